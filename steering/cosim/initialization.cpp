// Initialization of a solver instance: reset and start values, consistent initial values,
// the initial event iteration with the exact time-event counters, and the integrator set-up.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cv_dense.h"
#include "cv_sparse.h"
#include "nuv_blocks.h"
#include "nuv_curves.h"
#include "nuv_homotopy.h"
#include "nuv_runtime.h"
#include "nuv_solver.h"
#include "nuv_state_image.h"
#include "nuv_tables.h"
#include "nuv_trace_files.h"

using namespace steering_cv;
using nuv_layer::Send;

namespace {

constexpr const char* kWarningTitle = "CVODE Warning";
constexpr const char* kErrorTitle = "CVODE Error";

// A string slot without storage gets a two-byte buffer of the persistent pool set; every slot
// is left empty.
void PrepareStrings(NUV_SolverInstance* si, NUV_ValueSet* set, int32_t n) {
  // A set without a string array is skipped as a whole, because the loop condition tests it before
  // any slot is read.
  for (int32_t i = 0; set->strings && i < n; ++i) {
    if (set->capacities && set->capacities[i] == 0) {
      set->strings[i] = si->modelFunctions.allocCharMemory(&si->sd.persistentMemory, 1);
      // The capacity is raised only when the allocation gave a buffer, so a failed slot stays at 0
      // and the next initialization tries it again. A slot that has its buffer is only emptied.
      if (set->strings[i]) set->capacities[i] = 1;
    }
    if (set->strings[i]) set->strings[i][0] = '\0';
  }
}

void ZeroReals(double* values, int32_t n) {
  // The test for n > 0 also keeps a negative count from turning into a huge size_t length.
  if (values && n > 0) std::memset(values, 0, sizeof(double) * static_cast<size_t>(n));
}

void ZeroInts(int32_t* values, int32_t n) {
  if (values && n > 0) std::memset(values, 0, sizeof(int32_t) * static_cast<size_t>(n));
}

// Puts every curve-state record back to its default value and then marks the first record of each
// non-empty group with interval -1.
void ResetCurveStates(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  for (int32_t k = 0; k < sd->size.ncurveStates; ++k) {
    // Without a table of counts each group counts as empty, so its curveStates pointer is never
    // followed.
    const int32_t count = si->tables.curveStateCounts ? si->tables.curveStateCounts[k] : 0;
    for (int32_t j = 0; j < count; ++j) sd->curveStates[k][j] = NUV_CurveState{};
    if (count > 0) sd->curveStates[k][0].interval = -1;
  }
}

// Closes an accepted point: the model's hook runs first, then the delay buffers and hysteresis
// records move on. NUV_ExitInitEvents calls it twice, before the first evaluation after
// initialization and again after the "validStep" evaluation.
void ValidStepBookkeeping(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  si->modelFunctions.validStepHook(sd);
  NUV_AdvanceDelayBuffers(sd->delays, sd->size.ndelay);
  NUV_ShiftValueRecords(sd->hysteresis, sd->size.nvr);
}

// Hands the status back as well as storing it, so that callers can leave with a single return
// statement.
int32_t Fail(NUV_SolverInstance* si, int32_t status) {
  NUV_FlushMessages(&si->sd.messages);
  si->status = status;
  return status;
}

// The linear-solver module by effJac, with the Jacobian pattern and its column groups for the
// grouped choices. False when a module or the pattern could not be made.
bool AttachLinearSolver(NUV_SolverInstance* si, int32_t nv) {
  void* mem = si->cvodeMem;
  const int32_t effJac = si->settings.effJac;
  // The plain dense choice needs no pattern and leaves here, so neither si->jacPattern nor the
  // group count is touched.
  if (effJac == 0) {
    return CVDense(mem, nv) == CVDENSE_SUCCESS &&
           CVDenseSetJacFn(mem, NUV_DenseJacobian, mem) == CVDENSE_SUCCESS;
  }
  // Both factors are widened before the multiplication. With 50000 states the product is 2.5e9,
  // which no longer fits into an int32_t.
  std::vector<uint8_t> incidence(static_cast<size_t>(nv) * static_cast<size_t>(nv), 0);
  // The pattern belongs to the instance and outlives the integrator; a repeated set-up fills the
  // same zeroed allocation again instead of making a new one.
  if (!si->jacPattern) {
    si->jacPattern = static_cast<NUV_JacobianPattern*>(std::calloc(1, sizeof(NUV_JacobianPattern)));
    if (!si->jacPattern) return false;
  }
  // nv is also 1 for a model without states, so this case is settled without asking the model for
  // a pattern.
  if (nv == 1) {
    incidence[0] = 1;
  } else if (si->modelFunctions.jacobianPattern) {
    si->modelFunctions.jacobianPattern(incidence.data());
  } else {
    // Without a pattern of the model every derivative is taken to depend on every state.
    std::fill(incidence.begin(), incidence.end(), uint8_t{1});
  }
  int32_t groups = 0;
  if (effJac == 2) {
    // The sparse module has to be attached first, because the pattern is built directly into the
    // memory that it leaves in lmem. The column index and the saved pattern are then derived from
    // that filled structure.
    if (CVSparse(mem, nv) != CVSPARSE_SUCCESS) return false;
    auto* sparse = static_cast<CVSparseMem>(static_cast<CVodeMem>(mem)->lmem);
    if (NUV_BuildJacobianPattern(sparse, si->jacPattern, incidence.data(), nv, &groups) != 0)
      return false;
    si->stats.groups = static_cast<uint32_t>(groups);
    CVSparseBuildColumnIndex(sparse);
    CVSparseSavePattern(sparse);
    return CVSparseSetJacFn(mem, NUV_GroupedSparseJacobian, mem) == CVSPARSE_SUCCESS;
  }
  // Every effJac other than 0 and 2 comes here. The solver itself is dense, so the sparse
  // structure is needed only while the groups are built; it is freed before the result is tested,
  // and the failure path does not leak it.
  CVSparseMem scratch = CVSparseCreateMem(nullptr, nv);
  if (!scratch) return false;
  const int32_t built =
      NUV_BuildJacobianPattern(scratch, si->jacPattern, incidence.data(), nv, &groups);
  CVSparseFreeMem(scratch);
  if (built != 0) return false;
  si->stats.groups = static_cast<uint32_t>(groups);
  return CVDense(mem, nv) == CVDENSE_SUCCESS &&
         CVDenseSetJacFn(mem, NUV_GroupedDenseJacobian, mem) == CVDENSE_SUCCESS;
}

// The equation blocks solve below both integrator tolerances; `report` says so when they do not.
void ReduceBlockTolerance(NUV_SolverInstance* si, bool report) {
  NUV_SolverSettings& s = si->settings;
  // Equality counts as too large. With relTol 1e-4, absTol 1e-6 and blockTol 1e-5, the second test
  // holds and the new value is 1e-6 / 10 = 1e-7.
  if (s.blockTol >= s.relTol || s.blockTol >= s.absTol) {
    const double reduced = (s.absTol <= s.relTol ? s.absTol : s.relTol) / 10.0;
    if (report)
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "The tolerance for solving implicit blocks (%g) must be smaller than absolute and relative tolerance. "
          "It is reduced to %g.",
          s.blockTol, reduced);
    // The setting itself is overwritten, so a later call with unchanged tolerances finds nothing
    // to reduce and sends no second warning.
    s.blockTol = reduced;
  }
}

// Steps 2 to 8 of the integrator set-up; false when any of them failed.
bool SetUpIntegrator(NUV_SolverInstance* si, int32_t nv) {
  NUV_SolverSettings& s = si->settings;
  NUV_SystemData* sd = &si->sd;
  // Mode 1 selects BDF with Newton iteration; any other value selects Adams with functional
  // iteration. The permitted order range follows from this choice.
  const bool bdf = s.mode == 1;
  const int32_t orderLimit = bdf ? BDF_Q_MAX : ADAMS_Q_MAX;
  // Tested before anything is created, so the caller finds no integrator to free on this path.
  if (s.maxOrder < 1 || s.maxOrder > orderLimit) {
    Send(si, NUV_MSG_ERROR, kErrorTitle,
         "The maximum order %d is not available for this integration method (1 to %d).", s.maxOrder,
         orderLimit);
    return false;
  }
  si->cvodeMem = CVodeCreate(bdf ? CV_BDF : CV_ADAMS, bdf ? CV_NEWTON : CV_FUNCTIONAL, s.maxOrder);
  if (!si->cvodeMem) return false;
  void* mem = si->cvodeMem;
  // The handler first, so that the set-up's own reports reach the logger.
  if (CVodeSetErrHandlerFn(mem, NUV_CvodeErrorHandler, si) != CV_SUCCESS) return false;
  if (CVodeSetFdata(mem, si) != CV_SUCCESS) return false;
  // The relative tolerance is one scalar and the absolute tolerance a vector, which
  // StartInitialization filled with one value for all entries. si->y must already hold the
  // consistent initial state.
  if (CVodeMalloc(mem, NUV_CvodeRhs, s.tStart, si->y, CV_SV, si->relTol, si->absTolVector) !=
      CV_SUCCESS)
    return false;
  // The integrator fills its work vectors only as it needs them: cleared, every state image of
  // one state holds the same, defined bytes.
  auto* m = static_cast<CVodeMemRec*>(mem);
  // Starts at 1 because zn[0] already holds the initial state that CVodeMalloc copied from si->y.
  for (int32_t j = 1; j <= m->qmax_alloc; ++j) N_VConst(0.0, m->zn[j]);
  for (N_Vector v : {m->ewt, m->acor, m->tempv, m->ftemp}) N_VConst(0.0, v);
  if (s.parJac != 0) {
    Send(si, NUV_MSG_WARNING, kWarningTitle,
         "The Jacobian will not be computed in parallel because OpenMP is not available.");
    // The setting is cleared along with the warning, so another set-up of this instance does not
    // repeat it.
    s.parJac = 0;
  }
  if (!AttachLinearSolver(si, nv)) return false;
  // Root finding is attached only for zeros equal to 1. The sign array passed on is zfOldSign, the
  // one that zfSignInUse was switched to after the initial equations.
  if (s.zeros == 1) {
    if (CVodeRootInit(mem, sd->size.nzf, NUV_CvodeRoots, si) != CV_SUCCESS) return false;
    CVodeSetRootSignMemory(mem, sd->zfOldSign);
    CVodeSetHysteresis(mem, s.hysteresis);
    CVodeSetHysteresisEpsilon(mem, s.epsilon);
  }
  // The event iteration may have left this flag at 1; from here on, evaluations no longer count as
  // initialization.
  sd->messages.initialization = 0;
  if (s.limitdtMin > 0 && CVodeSetMinStep(mem, s.dtMin) != CV_SUCCESS) return false;
  // A negative limit turns off CVODE's warnings about steps so small that t + h equals t.
  CVodeSetMaxHnilWarns(mem, -1);
  if (CVodeSetMaxStep(mem, s.dtMax) != CV_SUCCESS) return false;
  // Allows more failed error tests within one step than CVODE's default of 7.
  return CVodeSetMaxErrTestFails(mem, 12) == CV_SUCCESS;
}

// Everything the initial values are computed from, reset or set from the settings, the
// parameters and the inputs as they are now.
int32_t StartInitialization(NUV_SolverInstance* si, bool reportBlockTolerance) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  NUV_SolverSettings& s = si->settings;
  const NUV_ModelSizes& size = sd->size;
  const int32_t n = size.nx;
  // The integrator and its vectors need at least one entry, so a model without states runs with
  // one dummy state: nx = 0 gives nv = 1.
  const int32_t nv = n > 1 ? n : 1;

  // The stop time takes one more counter behind those of the sample times. With three sample times
  // and a stop time there are four counters, and index 3 belongs to the stop time.
  si->sampleCounterCount = size.isv + (s.stopTimeDefined ? 1 : 0);
  si->status = NUV_STATUS_CONTINUE;
  si->phase = NUV_PHASE_ENTER;
  si->eventSpare = 0;
  // These copies record which tolerances this initialization used; NUV_TolerancesChanged later
  // compares the settings with them.
  si->relTol = s.relTol;
  si->absTol = s.absTol;
  si->t = sd->time = s.tStart;
  si->nextIsStop = 0;

  ZeroReals(sd->v.reals, size.nrv);
  ZeroReals(sd->w, size.nw);
  PrepareStrings(si, &sd->v, size.nsv);
  PrepareStrings(si, &sd->z, size.nsz);
  PrepareStrings(si, &sd->pre_z, size.nsz);
  ZeroReals(sd->z.reals, size.nrz + size.niz);
  ZeroReals(sd->pre_z.reals, size.nrz + size.niz);
  ZeroInts(sd->z.ints, size.niz);
  ZeroInts(sd->pre_z.ints, size.niz);

  NUV_ClearCurveScales(sd->curves, size.ncurve);
  NUV_ClearTableScales(sd->tables2d, size.ntable2d);
  for (int32_t k = 0; k < size.nvr; ++k) sd->hysteresis[k].initialized = 0;
  ResetCurveStates(si);

  NUV_ResetZeroFunctions(sd);
  // The reset of the whole structure would lose this pointer, so it is carried across.
  double* zeroData = si->stats.zeroData;
  si->stats = NUV_SolverStatistics{};
  si->stats.zeroData = zeroData;
  NUV_ResetStatistics(&si->stats, n);

  NUV_ResetDelayBuffers(sd->delays, size.ndelay);
  NUV_ResetAssertWarnings(&md->warnings);
  NUV_ResetPermutations(sd->permutations, si->tables.permutations, size.npermsets);

  // Has to come before NUV_SetBlockSettings, which passes the possibly reduced tolerance on to the
  // equation blocks.
  ReduceBlockTolerance(si, reportBlockTolerance);

  si->timeEvent = si->stopReached = si->stateSelection = 0;
  md->initialization = 1;
  md->event = 1;
  md->secondEvent = 1;
  md->stepFlag = 0;
  md->terminateRequested = 0;
  md->eventMode = 1;
  md->selectionRequest = md->selectionChangeNeeded = md->selectionChanged = 0;
  md->reinitRequest = 0;
  md->otherEvent = 0;
  md->calcModeName = "event";
  md->defaultModeName = "residuals";
  md->pendingText[0] = '\0';
  md->outputPass = 1;
  sd->hysteresisActive = 0;
  sd->lastAcceptedTime = 0.0;
  md->stepSize = 0.0;

  NUV_SetBlockSettings(sd->blockCount, sd->blocks, s.blockTol, s.blockLinSolv, s.ignoreMinMax);
  NUV_ClearBlockWork(sd->blockCount, sd->blocks, si->tables.blocks);

  md->assertReport = s.assertOn;
  md->assertTrace = s.assertTraceOn;
  md->assertActive = 0;
  md->secondJumpArmed = 0;
  md->homotopyPhase = 0;
  sd->homotopyStart = 0;

  // y is set back to the instance's own array before the start values are computed, whatever array
  // it pointed to until now.
  N_VSetArrayPointer(si->yOwnData, si->y);
  NUV_UseOwnVectors(si);
  std::memset(sd->x, 0, sizeof(double) * static_cast<size_t>(nv));
  std::memset(sd->xdot, 0, sizeof(double) * static_cast<size_t>(nv));
  // The start values are evaluated with zfSign in use, and zfOldSign takes over right after the
  // call. NUV_ConsistentInitialValues makes the same switch around the initial equations.
  sd->zfSignInUse = sd->zfSign;
  si->stats.statsStep = s.dtMin;

  // The start values may depend on the inputs, so these are read first. A failure leaves before
  // the model's start function has run and before the system is marked as initialized.
  if (nuv_layer::InputsFail(si, s.tStart)) return Fail(si, NUV_STATUS_INPUT_FAILURE);

  // The result is kept and judged only further down, after the temporaries are reset and the
  // states have been filled, so this clean-up also happens on failure.
  const int32_t r = si->modelFunctions.startValues(sd);
  nuv_layer::ResetTemporaries(si);
  sd->zfSignInUse = sd->zfOldSign;
  sd->initialized = 1;

  N_VConst(si->absTol, si->absTolVector);
  const int32_t stateEntries = si->modelFunctions.stateCount();
  const NUV_StateEntry* states = si->tables.states;
  for (int32_t k = 0; states && k < stateEntries; ++k) {
    const NUV_StateEntry& e = states[k];
    // An index of -1 means that the state has no start value among the variables; x keeps what it
    // has.
    if (e.startValueIndex == -1) continue;
    // Entries with an index outside either array are passed over. An entry with stateIndex 1 and
    // startValueIndex 4 copies v.reals[4] to x[1].
    if (e.stateIndex >= 0 && e.stateIndex < n && e.startValueIndex >= 0 &&
        e.startValueIndex < size.nrv)
      sd->x[e.stateIndex] = sd->v.reals[e.startValueIndex];
  }
  if (s.ignoreMinMax == 0) NUV_InitStateLimits(sd, states, stateEntries, si->absTol);

  // A failed start function takes precedence over a termination request made during the same call.
  if (r >= 1) {
    NUV_FlushMessages(md);
    Send(si, NUV_MSG_ERROR, kErrorTitle, "Initialization of model failed.");
    si->status = NUV_STATUS_INIT_FAILURE;
    return si->status;
  }
  if (md->terminateRequested) {
    NUV_FlushMessages(md);
    si->stopReached = 1;
    si->status = NUV_STATUS_TERMINATE;
    return NUV_STATUS_TERMINATE;
  }
  return NUV_STATUS_CONTINUE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t NUV_EnterInitialization(NUV_SolverInstance* si) { return StartInitialization(si, true); }

// Exact comparison is right here because the copies were assigned from the settings and not
// computed, so any difference is a real change.
int32_t NUV_TolerancesChanged(const NUV_SolverInstance* si) {
  return si->settings.absTol != si->absTol || si->settings.relTol != si->relTol;
}

// Repeats the complete reset. The comparison is evaluated as an argument, before
// StartInitialization overwrites the tolerance copies that it reads.
int32_t NUV_RestartInitialization(NUV_SolverInstance* si) {
  // The reduction of the block tolerance was reported as the initialization began, unless the
  // tolerances it was reduced below have changed since.
  return StartInitialization(si, NUV_TolerancesChanged(si) != 0);
}

// Solves the initial equations directly and falls back on homotopy if that fails. On success the
// status is returned as it was, so NUV_EnterInitialization must have left it at
// NUV_STATUS_CONTINUE.
int32_t NUV_ConsistentInitialValues(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const NUV_ModelSizes& size = sd->size;
  si->phase = NUV_PHASE_CONSISTENT;

  NUV_HomotopyData homotopy{};
  NUV_HomotopyStepControl control{};
  bool withHomotopy = false;
  // A negative index means that the model has no homotopy. If the preparation returns null, the
  // direct attempt still runs, only without a fallback.
  if (size.homotopyIndex >= 0) {
    withHomotopy = NUV_InitHomotopy(sd, &homotopy, &control, size.homotopyIndex, size.homotopyEnd,
                                    size.nHomotopyResiduals, si->absTol, si->relTol,
                                    si->modelFunctions.initEquations) != nullptr;
  }
  sd->zfSignInUse = sd->zfSign;
  NUV_CommitZeroSigns(sd);
  if (nuv_layer::InputsFail(si, si->settings.tStart)) {
    // The homotopy data was set up before the inputs were read, so this early exit has to release
    // it too.
    if (withHomotopy) NUV_FreeHomotopy(sd, &homotopy);
    return Fail(si, NUV_STATUS_INPUT_FAILURE);
  }
  // Saved before the direct attempt, which may overwrite these leading entries of w.
  if (withHomotopy && homotopy.backup && size.homotopyEnd > 0)
    std::memcpy(homotopy.backup, sd->w, sizeof(double) * static_cast<size_t>(size.homotopyEnd));

  md->initEquations = 1;
  md->assertActive = md->assertReport;
  int32_t r = si->modelFunctions.initEquations(sd);
  md->initEquations = 0;
  nuv_layer::ResetTemporaries(si);
  sd->zfSignInUse = sd->zfOldSign;

  // The direct attempt is abandoned together with its messages and any termination request it
  // raised. From here only the homotopy result in r decides about success.
  if (r > 0 && withHomotopy) {
    NUV_ClearMessages(md);
    md->terminateRequested = 0;
    NUV_SetDiscreteValues(sd, &sd->pre_z);
    r = NUV_SolveHomotopy(sd, &homotopy, &control);
  }
  if (r > 0) {
    NUV_FlushMessages(md);
    Send(si, NUV_MSG_ERROR, kErrorTitle, "Computation of consistent initial values failed.");
    si->status = NUV_STATUS_INIT_FAILURE;
  }
  if (withHomotopy) NUV_FreeHomotopy(sd, &homotopy);
  return si->status;
}

// Evaluates the equations as a plain residual call with the event flags off, then computes the
// outputs with the caller's mode and flags restored. outputPass is not restored but ends at 0.
int32_t NUV_ComputeOutputs(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const char* mode = md->calcModeName;
  const int32_t event = md->event;
  const int32_t secondEvent = md->secondEvent;
  md->calcModeName = "residuals";
  md->event = md->secondEvent = 0;
  md->outputPass = 0;
  nuv_layer::Equations(si);
  md->calcModeName = mode;
  md->event = event;
  md->secondEvent = secondEvent;
  md->outputPass = 1;
  const int32_t r = si->modelFunctions.outputs(sd);
  md->outputPass = 0;
  nuv_layer::ResetTemporaries(si);
  nuv_layer::ResetTemporaries(si);
  return r;
}

// Runs only the model's output function, unlike NUV_ComputeOutputs, so the variables must already
// be up to date.
int32_t NUV_OutputPass(NUV_SolverInstance* si) {
  NUV_MessageData* md = &si->sd.messages;
  md->outputPass = 1;
  const int32_t r = si->modelFunctions.outputs(&si->sd);
  md->outputPass = 0;
  nuv_layer::ResetTemporaries(si);
  return r;
}

// Turns the sample times into whole multiples of dtMin, evaluates the model for the first time
// outside initialization, and runs the event iteration if anything asks for it. It continues from
// the values left by NUV_ConsistentInitialValues.
int32_t NUV_ExitInitEvents(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  NUV_SolverSettings& s = si->settings;
  const NUV_ModelSizes& size = sd->size;
  const int32_t nS = size.isv;

  si->relTol = s.relTol;
  si->absTol = s.absTol;
  // changed gathers the reasons for an event iteration: altered discrete values, a termination
  // request or a reinitialization request.
  int32_t changed = NUV_DiscreteValuesChanged(sd, si->absTol, si->relTol);
  if (md->terminateRequested) {
    si->stopReached = 1;
    si->status = NUV_STATUS_TERMINATE;
    changed = 1;
  }
  nuv_layer::ResetTemporaries(si);
  if (md->reinitRequest) {
    md->reinitRequest = 0;
    changed = 1;
  }
  si->modelFunctions.exitInitHook(sd);

  for (int32_t i = 0; i < nS; ++i) {
    NUV_SampleTime& sample = sd->sampleTimes[i];
    // Written as a negation so that a NaN period is rejected as well.
    if (!(sample.period > 0.0)) {
      Send(si, NUV_MSG_ERROR, kErrorTitle,
           "One of the sample times is zero or not constant. This is not allowed for this solver!");
      si->status = NUV_STATUS_INIT_FAILURE;
      return si->status;
    }
    if (sample.period < s.dtMin) {
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "The model contains a sample time of %g s which is smaller than the minimum step size dtMin (%g s). "
          "The minimum step size is reduced to that value in order to represent the sample time precisely.",
          sample.period, s.dtMin);
      // dtMin can only shrink in this loop, and all counters are multiples of it, so they are
      // computed only after every sample time has been seen. With dtMin 1e-3 and a period of 5e-4,
      // dtMin becomes 5e-4.
      s.dtMin = sample.period;
    }
    if (sample.offset > 0.0 && sample.offset < s.dtMin) {
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "The model contains a sample offset time of %g s which is smaller than the minimum step size dtMin "
          "(%g s). The minimum step size is reduced to that value in order to represent the sample offset time "
          "precisely.",
          sample.offset, s.dtMin);
      s.dtMin = sample.offset;
    }
  }
  // The largest representable time depends on dtMin and is therefore taken after the last
  // reduction.
  const double tMax = NUV_big_uint_max_real(s.dtMin);
  for (int32_t i = 0; i < nS; ++i) {
    NUV_SampleTime& sample = sd->sampleTimes[i];
    if (sample.period > tMax) {
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "The model contains a large sample time of %g s. This sample time cannot be expressed using the "
          "current setting for dtMin (%g s).\nThe biggest representable value is %g s. The sample time is reduced "
          "to that value.\nPlease consider an increasing of dtMin or a reduction of the sample time if this leads "
          "to wrong behaviour.",
          sample.period, s.dtMin, tMax);
      sample.period = tMax;
    }
    // The distance from tStart is what counts, since the counters start there and not at time
    // zero.
    if (std::fabs(sample.offset - s.tStart) > tMax) {
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "The model contains a large sample offset time of %g s. This offset time value cannot be expressed "
          "using the current setting for dtMin (%g s).\nThe biggest representable value is %g s. The sample time "
          "is reduced to that value.\nPlease consider an increasing of dtMin or a reduction of the offset time if "
          "this leads to wrong behaviour.",
          sample.offset, s.dtMin, tMax);
      sample.offset = tMax + s.tStart;
    }
  }
  for (int32_t i = 0; i < nS; ++i) {
    const NUV_SampleTime& sample = sd->sampleTimes[i];
    double d = sample.offset - s.tStart;
    // The offset lies before the start, so the wait until the next tick is needed. With offset 0,
    // tStart 0.25 and period 0.1, the ratio 2.5 leaves f = 0.5 and d = 0.05, which puts the tick
    // at 0.3.
    if (d < 0.0) {
      double f = std::fmod(std::fabs(d) / sample.period, 1.0);
      if (std::fabs(f) < 1e-12) f = 0.0;
      if (std::fabs(f - 1.0) < 1e-12) f = 1.0;
      d = (1.0 - f) * sample.period;
    }
    // The remaining wait as a number of dtMin steps: 0.05 s with dtMin 1e-3 gives 50.
    NUV_big_uint_from_ratio(&si->sampleRemaining[i], std::fabs(d), s.dtMin);
  }
  if (s.stopTimeDefined) {
    if (s.tStop - s.tStart > tMax) {
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "The stop time (%g s) is larger than the maximum representable time value. The stop time is reduced "
          "to the maximum value of %g s.",
          s.tStop, s.tStart + tMax);
      s.tStop = s.tStart + tMax;
    }
    // A stop time equal to the start time is accepted and gives a counter of zero.
    if (s.tStop < s.tStart) {
      Send(si, NUV_MSG_ERROR, kErrorTitle, "tStop must not be smaller than tStart.");
      si->status = NUV_STATUS_INIT_FAILURE;
      return si->status;
    }
    NUV_big_uint_from_ratio(&si->samplePeriods[nS], std::fabs(s.tStop - s.tStart), s.dtMin);
    // The stop time acts like a sample whose first tick ends the run: its period and its remaining
    // count are both the whole duration, 10000 for 10 s with dtMin 1e-3.
    NUV_big_uint_copy(&si->sampleRemaining[nS], &si->samplePeriods[nS]);
  }
  for (int32_t i = 0; i < nS; ++i) {
    NUV_big_uint_from_ratio(&si->samplePeriods[i], sd->sampleTimes[i].period, s.dtMin);
    // Nothing left to wait means that the sample is due at the start time itself, so the initial
    // event iteration has to handle it.
    if (NUV_big_uint_is_zero(&si->sampleRemaining[i])) si->timeEvent = 1;
  }

  // StartInitialization does not clear this flag, so a restarted initialization does not begin the
  // output a second time.
  if (!si->outputStarted) {
    si->outputStarted = 1;
    if (si->beginOutput) si->beginOutput(si);
  }
  NUV_CopyReals(sd->zf, sd->zfSaved, size.nzf);
  NUV_CommitZeroSigns(sd);
  NUV_SavePreValues(sd);
  ValidStepBookkeeping(si);
  if (nuv_layer::InputsFail(si, sd->time)) return Fail(si, NUV_STATUS_INPUT_FAILURE);

  si->stats.residualCalls++;
  md->defaultModeName = "residuals";
  // From here the model is evaluated as in normal operation; the initialization flag comes back
  // only for the event iteration below.
  md->initialization = md->event = md->secondEvent = md->stepFlag = 0;
  md->otherEvent = 0;
  md->eventMode = 1;
  md->calcModeName = "validInitialization";
  md->modeWord = 1;
  md->outputPass = 1;
  if (nuv_layer::Equations(si) != 0) {
    md->modeWord = 0;
    NUV_FlushMessages(md);
    Send(si, NUV_MSG_ERROR, kErrorTitle, "Error in first RHS call after initialization.");
    si->status = NUV_STATUS_INIT_FAILURE;
    return si->status;
  }
  if (si->writeOutput && (s.outputMask & NUV_OUT_INIT_PASS) && nuv_layer::Output(si) > 0)
    return Fail(si, NUV_STATUS_FAILURE);
  NUV_SetDiscreteValues(sd, &sd->pre_z);
  md->modeWord = 0;
  md->calcModeName = "residuals";

  // Needed only while nothing has asked for an event iteration yet: a second evaluation shows
  // whether discrete values still change now that the initialization flags are off.
  if (!changed && !md->otherEvent && !si->timeEvent) {
    si->stats.residualCalls++;
    if (nuv_layer::Equations(si) != 0) {
      si->status = NUV_STATUS_INIT_FAILURE;
      NUV_FlushMessages(md);
      Send(si, NUV_MSG_ERROR, kErrorTitle, "Error in first RHS call after initialization.");
      return si->status;
    }
    changed = NUV_DiscreteValuesChanged(sd, si->absTol, si->relTol);
    NUV_SetDiscreteValues(sd, &sd->pre_z);
  }

  si->stateEvent = NUV_DetectZeroCrossing(sd);
  // Several causes can hold at once. Each is counted in the statistics, but a single iteration
  // deals with them together.
  if (changed || md->otherEvent || si->timeEvent || si->stateEvent) {
    if (si->stateEvent) si->stats.stateEvents++;
    if (si->timeEvent) si->stats.timeEvents++;
    if (md->otherEvent) si->stats.otherEvents++;
    md->initialization = 1;
    si->status = NUV_EventIteration(si);
    si->timeEvent = si->stateEvent = 0;
    md->otherEvent = 0;
    // Any negative result is reported as a failed initialization; other results are kept as the
    // iteration returned them.
    if (si->status < 0) {
      si->status = NUV_STATUS_INIT_FAILURE;
      return si->status;
    }
  }

  md->calcModeName = "validStep";
  // Calls the model directly and not through nuv_layer::Equations, so the temporaries are reset
  // here on both paths.
  if (si->modelFunctions.equations(sd) >= 1) {
    nuv_layer::ResetTemporaries(si);
    return Fail(si, NUV_STATUS_FAILURE);
  }
  nuv_layer::ResetTemporaries(si);
  md->calcModeName = "residuals";
  ValidStepBookkeeping(si);
  NUV_ReportAssertWarnings(md);
  md->outputPass = 0;

  int32_t outputFailed = 0;
  // A terminating model gets the final output in place of the end-of-initialization output, never
  // both.
  if (md->terminateRequested) {
    si->status = NUV_STATUS_TERMINATE;
    if (si->writeOutput && (s.outputMask & NUV_OUT_FINAL)) outputFailed = nuv_layer::Output(si);
  } else if (si->writeOutput && (s.outputMask & NUV_OUT_INIT_END)) {
    outputFailed = nuv_layer::Output(si);
  }
  if (outputFailed > 0) return Fail(si, NUV_STATUS_FAILURE);
  if (si->afterEventIteration) si->afterEventIteration(si);
  return si->status;
}

// Creates the integrator from the consistent state and prepares the counters for stepping, so
// NUV_ExitInitEvents must have settled dtMin and the sample counters before.
int32_t NUV_ExitInitialization(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_SolverSettings& s = si->settings;
  const int32_t n = sd->size.nx;
  const int32_t nv = n > 1 ? n : 1;

  si->phase = NUV_PHASE_CREATE_INTEGRATOR;
  // An integrator from an earlier initialization is released first, since SetUpIntegrator
  // overwrites the pointer.
  if (si->cvodeMem) CVodeFree(&si->cvodeMem);
  if (!SetUpIntegrator(si, nv)) {
    // An integrator that is not completely set up is not kept: nothing may step or save it.
    if (si->cvodeMem) CVodeFree(&si->cvodeMem);
    NUV_FlushMessages(&sd->messages);
    Send(si, NUV_MSG_ERROR, kErrorTitle, "The integrator could not be set up.");
    si->status = NUV_STATUS_INIT_FAILURE;
    return si->status;
  }
  void* mem = si->cvodeMem;

  si->phase = NUV_PHASE_STEPPING;
  // Time is counted in whole dtMin steps, signed because the start may be negative: tStart -0.5
  // with dtMin 1e-3 gives -500.
  NUV_big_int_from_ratio(&si->timeCount, s.tStart, s.dtMin);
  if (s.stopTimeDefined && s.tStop - s.tStart >= 0.0) {
    NUV_big_uint_from_ratio(&si->stopCount, s.tStop - s.tStart, s.dtMin);
  } else {
    // Without a usable stop time the counter gets its largest value, so the run has no end of its
    // own.
    NUV_big_uint_set_max(&si->stopCount);
  }
  // Must come before CVodeSetStopTime, which takes the tNext determined here and keeps the
  // integrator from stepping past the next time event.
  NUV_NextTimeEvent(si);
  CVodeSetStopTime(mem, si->tNext);
  CVodeSetInitStep(mem, s.dtMin);
  si->tLastOutput = s.tStart;

  if (s.outputMask & NUV_OUT_GRID) {
    // The output grid cannot be finer than the time unit: dtProtMin 1e-3 with dtMin 1e-2 is raised
    // to 1e-2.
    if (s.dtMin > s.dtProtMin) {
      const int32_t d = NUV_DecimalPlaces(s.dtMin);
      char format[200];
      // The text is formatted twice. The first pass inserts the number of decimals, so d = 3
      // leaves "%.3f" in the format, and the second pass prints dtMin with it.
      std::snprintf(
          format, sizeof format,
          "Warning: dtProtMin < dtMin for equidistant saving is not allowed! Using dtProtMin = dtMin = "
          "%%.%df.",
          d);
      char text[300];
      std::snprintf(text, sizeof text, format, s.dtMin);
      // Passed through "%s" so that the finished text is not read as a format again.
      Send(si, NUV_MSG_WARNING, kWarningTitle, "%s", text);
      s.dtProtMin = s.dtMin;
    }
    // Tests the remainder of the division against a rounding margin. dtProtMin 0.025 with dtMin
    // 0.01 leaves 0.005 and warns.
    if (s.dtProtMin - std::floor(s.dtProtMin / s.dtMin) * s.dtMin >
        s.dtProtMin * 2.220446049250313e-16) {
      Send(
          si, NUV_MSG_WARNING, kWarningTitle,
          "\nWarning: dtMin is not a multiple of dtProtMin!\nThe solver will adjust dtProtMin automatically.\n\n");
    }
    NUV_big_uint_from_ratio(&si->gridStep, s.dtProtMin, s.dtMin);
    NUV_big_uint_zero(&si->gridSpare);
    NUV_big_int_from_ratio(&si->gridCount, s.tStart, s.dtMin);
    // The first grid point lies one grid step after the start. With tStart 0, dtMin 1e-3 and
    // dtProtMin 0.01, gridCount becomes 10 and tLastOutput 0.01.
    NUV_big_int_add_uint(&si->gridCount, &si->gridStep);
    si->tLastOutput = NUV_big_int_to_real(&si->gridCount, s.dtMin);
  }
  CVodeSetUserSerialization(mem, NUV_WriteModelStateHook, NUV_ReadModelStateHook,
                            NUV_ModelStateSizeHook, si);
  return NUV_STATUS_CONTINUE;
}

// The events run only when the initial values were found. The result is read from si->status
// because NUV_ExitInitEvents stores its outcome there on every path.
int32_t NUV_InitialValuesAndEvents(NUV_SolverInstance* si) {
  if (NUV_ConsistentInitialValues(si) == NUV_STATUS_CONTINUE) NUV_ExitInitEvents(si);
  return si->status;
}
