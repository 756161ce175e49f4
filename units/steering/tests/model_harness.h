// A steering-model instance built the way the integration layer builds one: sizes from the
// model, records allocated through the runtime's own calls, parameters loaded from the table,
// and the initialization and event steps around the model's slots.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nuv_blocks.h"
#include "nuv_curves.h"
#include "nuv_messages.h"
#include "nuv_settings.h"
#include "nuv_system_data.h"
#include "nuv_work_memory.h"
#include "nuv_zero_functions.h"
#include "steering_model.h"

namespace steeringtest {

// Allocates with calloc, so the elements start as zero bytes and no constructor runs: T has to be
// a plain record or number type, and the memory goes back through std::free. A count of 0 or less
// still gets one element, so a model that has no entries of some kind does not hand calloc a zero
// size.
template <class T>
T* Zeroed(int32_t n) {
  return static_cast<T*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(T)));
}

inline void AllocValueSet(NUV_ValueSet* set, int32_t nReal, int32_t nInt, int32_t nString) {
  set->reals = Zeroed<double>(nReal);
  set->ints = Zeroed<int32_t>(nInt);
  set->strings = Zeroed<char*>(nString);
  set->capacities = Zeroed<uint64_t>(nString);
}

// Releases the four arrays and not the texts that the entries of strings may point to. Emptying
// the record afterwards leaves null pointers, on which std::free does nothing.
inline void FreeValueSet(NUV_ValueSet* set) {
  std::free(set->reals);
  std::free(set->ints);
  std::free(set->strings);
  std::free(set->capacities);
  *set = NUV_ValueSet{};
}

// One model with its records, settings and state vectors. The constructor allocates and loads the
// parameters but runs no pass; a test then sets inputs or parameters and calls Initialize, or
// EnterInitialization and ConsistentInitialValues by themselves. After that, Residuals,
// ComputeOutputs and EventIteration can be called repeatedly. The passes share the mode flags of
// the message record and zfSignInUse, which selects the current or the old zero-function signs.
class ModelInstance {
 public:
  // The order matters: getSizes fills the counts that the allocations below use, and the hooks and
  // runtime calls get sd with the records made so far.
  ModelInstance() : f_(NUV_SteeringModelFunctions()), t_(NUV_SteeringModelTables()) {
    sd_ = Zeroed<NUV_SystemData>(1);
    NUV_SystemData* sd = sd_;
    NUV_DefaultSettings(&settings_);
    sd->settings = &settings_;
    NUV_ClearMessages(&sd->messages);
    f_->getSizes(&sd->size);
    const NUV_ModelSizes& s = sd->size;
    f_->createWorkMemory(&sd->workMemory, nullptr, nullptr, nullptr);
    f_->createWorkMemory(&sd->persistentMemory, nullptr, nullptr, nullptr);
    // getSizes leaves nperm out, so it is computed here from the permutation table.
    sd->size.nperm = NUV_PermutationSize(t_->permutations, s.npermsets);
    NUV_SetCurrentInstance(&sd->messages, &sd->workMemory);

    sd->w = Zeroed<double>(s.nw);
    sd->wSaved = Zeroed<double>(s.nw);
    AllocValueSet(&sd->y, s.nry, s.niy, s.nsy);
    AllocValueSet(&sd->u, s.nru, s.niu, s.nsu);
    AllocValueSet(&sd->p, s.nrp, s.nip, s.nsp);
    AllocValueSet(&sd->v, s.nrv, s.niv, s.nsv);
    AllocValueSet(&sd->v2, s.nrv, s.niv, s.nsv);
    AllocValueSet(&sd->z, s.nrz + s.niz, s.niz, s.nsz);
    AllocValueSet(&sd->pre_z, s.nrz + s.niz, s.niz, s.nsz);
    sd->stateSideInts = Zeroed<int32_t>(s.nx);
    sd->stateSideReals = Zeroed<double>(s.nx);
    NUV_AllocZeroFunctions(sd, t_->zeroCrossings, 1, nullptr);
    // The instance gets its own curve records, so a test can point one at other data without
    // touching the constant table that all instances share.
    sd->curves = Zeroed<NUV_Curve>(s.ncurve);
    NUV_CopyCurves(sd->curves, t_->curves, s.ncurve, nullptr);
    f_->createHook(sd);
    NUV_AllocArrayVariablesOf(sd, s.narr, t_->arrayVariables, nullptr);
    sd->curveStates = Zeroed<NUV_CurveState*>(s.ncurveStates);
    for (int32_t k = 0; k < s.ncurveStates; ++k) {
      sd->curveStates[k] = Zeroed<NUV_CurveState>(t_->curveStateCounts[k]);
      sd->curveStates[k][0].interval = -1;
    }
    sd->blockCount = f_->blockCount();
    sd->blocks = Zeroed<NUV_Block>(sd->blockCount);
    // The result is only stored; a test reads it through blocksAllocated(), where 0 means success.
    blocksAllocated_ = NUV_AllocBlocks(sd->blocks, sd->blockCount, t_->blocks, t_->blockColumnLists,
                                       t_->permutations, nullptr);
    f_->blockVariables(sd->blocks);
    sd->stateLimits = Zeroed<NUV_StateLimits>(1);
    NUV_AllocStateLimits(sd->stateLimits, f_->stateCount());
    NUV_AllocAssertWarnings(&sd->messages.warnings, s.nwarn, nullptr);
    x_.assign(static_cast<size_t>(s.nx), 0.0);
    xdot_.assign(static_cast<size_t>(s.nx), 0.0);
    // sd borrows the vectors' storage, so x_ and xdot_ must keep their size from here on; later
    // code only fills them in place.
    sd->x = x_.data();
    sd->xdot = xdot_.data();

    // Parameters in table order, by value type.
    int32_t ri = 0, ii = 0;
    // Reals and integers have separate counters because the table mixes the types: rows real,
    // integer, real go to reals[0], ints[0], reals[1]. String rows are passed over.
    for (int32_t k = 0; k < s.nrp + s.nip + s.nsp; ++k) {
      const NUV_ParameterEntry& e = t_->parameters[k];
      if (e.valueType == NUV_TYPE_REAL) sd->p.reals[ri++] = e.start;
      if (e.valueType == NUV_TYPE_INT) sd->p.ints[ii++] = static_cast<int32_t>(e.start);
    }
  }

  // Goes from the inside out: the hook runs while the data still exists, each runtime call that
  // frees a record's contents comes before the free of the array holding it, and sd goes last
  // because s refers into it.
  ~ModelInstance() {
    NUV_SystemData* sd = sd_;
    const NUV_ModelSizes& s = sd->size;
    f_->freeHook(sd);
    NUV_FreeCurveStates(sd->curves, s.ncurve, nullptr);
    std::free(sd->curves);
    for (int32_t k = 0; k < s.ncurveStates; ++k) std::free(sd->curveStates[k]);
    std::free(sd->curveStates);
    NUV_FreeBlocks(sd->blocks, sd->blockCount, nullptr);
    std::free(sd->blocks);
    NUV_FreeStateLimits(sd->stateLimits);
    std::free(sd->stateLimits);
    NUV_FreeArrayVariablesOf(sd, s.narr, nullptr);
    NUV_FreeAssertWarnings(&sd->messages.warnings, nullptr);
    NUV_FreeZeroFunctions(sd, 1, nullptr);
    for (NUV_ValueSet* set : {&sd->y, &sd->u, &sd->p, &sd->v, &sd->v2, &sd->z, &sd->pre_z})
      FreeValueSet(set);
    std::free(sd->w);
    std::free(sd->wSaved);
    std::free(sd->stateSideInts);
    std::free(sd->stateSideReals);
    f_->freeWorkMemory(&sd->workMemory);
    f_->freeWorkMemory(&sd->persistentMemory);
    NUV_ReleaseCurrentInstance(&sd->messages);
    std::free(sd);
  }

  // A copy would free the same records twice, and its sd would still point at the settings and
  // state vectors of the source.
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;

  NUV_SystemData* sd() { return sd_; }
  const NUV_ModelFunctions* f() const { return f_; }
  const NUV_ModelTables* tables() const { return t_; }
  NUV_SolverSettings& settings() { return settings_; }
  bool blocksAllocated() const { return blocksAllocated_ == 0; }

  // The accessors return references into the live records without checking the index, so a write
  // takes effect in the next pass that reads the entry.
  double& x(int i) { return sd_->x[i]; }
  double& der(int i) { return sd_->xdot[i]; }
  double& it(int i) { return sd_->w[i]; }
  double& v(int i) { return sd_->v.reals[i]; }
  int32_t& iv(int i) { return sd_->v.ints[i]; }
  int32_t& z(int i) { return sd_->z.ints[i]; }
  int32_t& preZ(int i) { return sd_->pre_z.ints[i]; }
  double& u(int i) { return sd_->u.reals[i]; }
  double& y(int i) { return sd_->y.reals[i]; }
  double& p(int i) { return sd_->p.reals[i]; }
  NUV_MessageData& md() { return sd_->messages; }

  // Entering initialization: runtime records reset, flags of the initial event pass, the
  // start-value slot, the state limits.
  int32_t EnterInitialization() {
    NUV_SystemData* sd = sd_;
    const NUV_ModelSizes& s = sd->size;
    // Keeps the block tolerance below both integrator tolerances. With relTol 1e-4, absTol 1e-6
    // and blockTol 1e-6 it becomes 1e-7. The changed value stays in settings_.
    if (settings_.blockTol >= settings_.relTol || settings_.blockTol >= settings_.absTol) {
      settings_.blockTol = std::fmin(settings_.relTol, settings_.absTol) / 10.0;
    }
    // Clearing these sets makes a second entry start like the first. u and p are left alone, so
    // inputs and parameters set beforehand reach the start-value pass.
    std::memset(sd->v.reals, 0, sizeof(double) * static_cast<size_t>(s.nrv));
    std::memset(sd->v.ints, 0, sizeof(int32_t) * static_cast<size_t>(s.niv));
    std::memset(sd->w, 0, sizeof(double) * static_cast<size_t>(s.nw));
    std::memset(sd->z.ints, 0, sizeof(int32_t) * static_cast<size_t>(s.niz));
    std::memset(sd->pre_z.ints, 0, sizeof(int32_t) * static_cast<size_t>(s.niz));
    NUV_ClearCurveScales(sd->curves, s.ncurve);
    for (int32_t k = 0; k < s.ncurveStates; ++k) {
      for (int32_t j = 0; j < t_->curveStateCounts[k]; ++j)
        sd->curveStates[k][j] = NUV_CurveState{-1, 0, 0, 0};
    }
    NUV_ResetZeroFunctions(sd);
    NUV_ResetAssertWarnings(&sd->messages.warnings);
    NUV_MessageData& m = sd->messages;
    m.initialization = 1;
    m.event = 1;
    m.secondEvent = 1;
    m.stepFlag = 0;
    m.terminateRequested = 0;
    m.eventMode = 1;
    m.calcModeName = "event";
    m.defaultModeName = "residuals";
    m.outputPass = 1;
    sd->hysteresisActive = 0;
    NUV_SetBlockSettings(sd->blockCount, sd->blocks, settings_.blockTol, settings_.blockLinSolv,
                         settings_.ignoreMinMax);
    NUV_ClearBlockWork(sd->blockCount, sd->blocks, t_->blocks);
    m.assertReport = settings_.assertOn;
    m.assertTrace = settings_.assertTraceOn;
    // Assertions stay inactive during the start values; ConsistentInitialValues activates them
    // according to assertReport.
    m.assertActive = 0;
    m.secondJumpArmed = 0;
    m.homotopyPhase = 0;
    std::fill(x_.begin(), x_.end(), 0.0);
    std::fill(xdot_.begin(), xdot_.end(), 0.0);
    sd->zfSignInUse = sd->zfSign;
    const int32_t r = f_->startValues(sd);
    f_->resetWorkMemory(&sd->workMemory);
    sd->zfSignInUse = sd->zfOldSign;
    sd->initialized = 1;
    // Comes after the start-value pass because that pass writes the states. It runs even if the
    // pass failed; r is only returned at the end.
    if (settings_.ignoreMinMax == 0)
      NUV_InitStateLimits(sd, t_->states, f_->stateCount(), settings_.absTol);
    return r;
  }

  // Consistent initial values: the initialization slot with the current signs in view.
  int32_t ConsistentInitialValues() {
    NUV_SystemData* sd = sd_;
    sd->zfSignInUse = sd->zfSign;
    // Takes the current signs as the old ones before the pass, so both views agree when it begins.
    NUV_CommitZeroSigns(sd);
    sd->messages.initEquations = 1;
    sd->messages.assertActive = sd->messages.assertReport;
    const int32_t r = f_->initEquations(sd);
    sd->messages.initEquations = 0;
    f_->resetWorkMemory(&sd->workMemory);
    sd->zfSignInUse = sd->zfOldSign;
    return r;
  }

  // An equation pass as the integrator's right-hand side: mode "residuals", old signs in view.
  int32_t Residuals() {
    NUV_SystemData* sd = sd_;
    NUV_MessageData& m = sd->messages;
    // Sets the mode, both event flags and the sign view on each call, so it doesn't depend on what
    // the previous pass left behind. With the event flag clear, the discrete values z stay as they
    // are.
    m.calcModeName = "residuals";
    m.event = 0;
    m.secondEvent = 0;
    sd->zfSignInUse = sd->zfOldSign;
    const int32_t r = f_->equations(sd);
    f_->resetWorkMemory(&sd->workMemory);
    return r;
  }

  // The outputs after an equation pass in mode "residuals".
  int32_t ComputeOutputs() {
    NUV_SystemData* sd = sd_;
    NUV_MessageData& m = sd->messages;
    // Residuals overwrites these three fields; they are put back before the outputs slot runs, so
    // that slot sees the caller's mode. The sign view is not restored and stays on the old signs.
    const char* mode = m.calcModeName;
    const int32_t event = m.event, second = m.secondEvent;
    int32_t r = Residuals();
    m.calcModeName = mode;
    m.event = event;
    m.secondEvent = second;
    m.outputPass = 1;
    // The outputs read variables computed by the equation pass, so they are skipped if it failed.
    // outputPass is cleared either way.
    if (r == 0) r = f_->outputs(sd);
    m.outputPass = 0;
    f_->resetWorkMemory(&sd->workMemory);
    return r;
  }

  // The whole initialization: start values, consistent initial values, then, as the layer's
  // exit from initialization does, the signs and discrete values taken as the old ones, the
  // initial event iteration and the outputs.
  int32_t Initialize() {
    int32_t r = EnterInitialization();
    if (r == 0) r = ConsistentInitialValues();
    if (r != 0) return r;
    NUV_CommitZeroSigns(sd_);
    NUV_SavePreValues(sd_);
    if (EventIteration() < 0) return 1;
    // Cleared only now, so that the event iteration above still counts as part of initialization.
    // An earlier failure leaves the flag set.
    sd_->messages.initialization = 0;
    return ComputeOutputs();
  }

  // An event iteration: event passes with the current signs in view until the discrete
  // integers stop changing, pre values taken between passes. Returns the number of passes, or
  // -1 when a pass failed.
  int32_t EventIteration(int32_t maxPasses = 20) {
    NUV_SystemData* sd = sd_;
    NUV_MessageData& m = sd->messages;
    int32_t passes = 0;
    for (; passes < maxPasses; ++passes) {
      m.event = 1;
      // Only the first pass of an iteration has this flag set.
      m.secondEvent = passes == 0 ? 1 : 0;
      m.calcModeName = "event";
      sd->zfSignInUse = sd->zfSign;
      const int32_t r = f_->equations(sd);
      f_->resetWorkMemory(&sd->workMemory);
      // A failed pass takes no pre values and leaves the event flags and the current-sign view in
      // place; the next Residuals call resets them.
      if (r != 0) return -1;
      // Must be read before NUV_SavePreValues, which makes the new values the old ones and would
      // hide the change.
      const bool changed = NUV_DiscreteValuesChanged(sd, 0.0, 0.0) != 0;
      NUV_CommitZeroSigns(sd);
      NUV_SavePreValues(sd);
      if (!changed) {
        // The break skips the loop's own increment, so the settled pass is counted here: a change
        // in pass one and none in pass two gives 2. Reaching the limit also returns maxPasses, so
        // that result alone does not show that the values settled.
        ++passes;
        break;
      }
    }
    m.event = 0;
    m.secondEvent = 0;
    m.calcModeName = "residuals";
    sd->zfSignInUse = sd->zfOldSign;
    return passes;
  }

 private:
  const NUV_ModelFunctions* f_;
  const NUV_ModelTables* t_;
  NUV_SystemData* sd_ = nullptr;
  NUV_SolverSettings settings_{};
  std::vector<double> x_, xdot_;
  int32_t blocksAllocated_ = -1;
};

// The newest ring entry's text.
inline std::string NewestMessage(const NUV_MessageData& md) {
  // A negative index means no message yet and gives an empty string. The text is copied, so the
  // result stays valid when the ring entry is overwritten.
  return md.newestIndex < 0 ? std::string() : std::string(md.ring[md.newestIndex].text);
}

}  // namespace steeringtest
