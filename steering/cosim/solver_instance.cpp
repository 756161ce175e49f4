// The solver instance: creation from the model's sizes and tables, release, settings, callbacks.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nuv_blocks.h"
#include "nuv_curves.h"
#include "nuv_runtime.h"
#include "nuv_solver.h"
#include "nuv_tables.h"

using namespace steering_cv;

namespace {

// Zero-filled storage of at least one element, so that null always means exhausted memory.
template <class T>
T* Zeroed(int64_t n) {
  // A count of 0 still asks for one element, since calloc may return null for an empty request.
  // The zero fill also matters to the cleanup, which takes null pointers inside a record as not
  // yet allocated.
  return static_cast<T*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(T)));
}

// Clearing the caller's pointer makes a second release harmless, since free accepts null.
template <class T>
void Release(T*& p) {
  std::free(p);
  p = nullptr;
}

void DestroyOwned(N_Vector& v) {
  DestroyVector(v);
  v = nullptr;
}

// A failed set is left partly filled; nothing is undone here, because the creation routine
// releases the whole instance on failure. The string slots start as null pointers, and capacities
// stays null when it is not requested.
bool AllocPlainSet(NUV_ValueSet* set, int32_t nReal, int32_t nInt, int32_t nString,
                   bool capacities) {
  set->reals = Zeroed<double>(nReal);
  set->ints = Zeroed<int32_t>(nInt);
  set->strings = Zeroed<char*>(nString);
  set->capacities = capacities ? Zeroed<uint64_t>(nString) : nullptr;
  return set->reals && set->ints && set->strings && (!capacities || set->capacities);
}

// Releases a value set whose strings are heap texts of its own.
void FreeHeapSet(NUV_ValueSet* set, int32_t nString) {
  // The texts must go before the array that holds their pointers. The test on the array covers a
  // set whose allocation failed.
  for (int32_t i = 0; set->strings && i < nString; ++i) std::free(set->strings[i]);
  NUV_FreeValueSetIfAny(set);
}

// Creation and the helpers below call several of these slots without testing them, so a model that
// lacks one is refused before anything is allocated.
bool EssentialSlotsPresent(const NUV_ModelFunctions& f) {
  return f.startValues && f.initEquations && f.outputs && f.equations && f.stateCount &&
         f.blockCount && f.getSizes;
}

void NoHook(NUV_SystemData*) {}
void NoBlockVariables(NUV_Block*) {}

// Empty hooks may be left out by a model; the runtime's pools serve the work-memory slots.
void FillOptionalSlots(NUV_ModelFunctions* f) {
  // These six slots share one signature, so a loop over member pointers can give them the same
  // empty function. Callers may then call them without a null test.
  for (auto hook : {&NUV_ModelFunctions::exitInitHook, &NUV_ModelFunctions::validStepHook,
                    &NUV_ModelFunctions::eventStepHook, &NUV_ModelFunctions::terminate,
                    &NUV_ModelFunctions::createHook, &NUV_ModelFunctions::freeHook})
    if (!(f->*hook)) f->*hook = NoHook;
  if (!f->blockVariables) f->blockVariables = NoBlockVariables;
  if (!f->createWorkMemory) f->createWorkMemory = NUV_CreateWorkMemory;
  if (!f->freeWorkMemory) f->freeWorkMemory = NUV_FreeWorkMemory;
  if (!f->resetWorkMemory) f->resetWorkMemory = NUV_ResetWorkMemory;
  if (!f->allocCharMemory) f->allocCharMemory = NUV_AllocCharMemory;
}

// The creation of a pool set is judged by its first integer, real and character blocks; if one is
// missing, the creation of the instance fails.
bool PoolsExist(const NUV_WorkMemory& wm) { return wm.intFirst && wm.realFirst && wm.charFirst; }

// Step 8 of creation: the runtime records sized from the model.
bool AllocRuntimeRecords(NUV_SolverInstance* si) {
  // Allocations go on after a failure while ok remembers it. Keeping the call to the left of "&&
  // ok" is what makes it run regardless. Whatever was obtained is released later by
  // NUV_FreeSolverInstance.
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  bool ok = true;
  sd->w = Zeroed<double>(s.nw);
  sd->wSaved = Zeroed<double>(s.nw);
  ok = sd->w && sd->wSaved;
  // Sets handed in by the caller are already in place and must not be replaced, so only owned ones
  // are allocated.
  if (si->ownOutputs) ok = AllocPlainSet(&sd->y, s.nry, s.niy, s.nsy, false) && ok;
  if (si->ownInputs) ok = AllocPlainSet(&sd->u, s.nru, s.niu, s.nsu, false) && ok;
  if (si->ownParameters) {
    ok = AllocPlainSet(&sd->p, s.nrp, s.nip, s.nsp, true) && ok;
    sd->parameterRecords = Zeroed<NUV_ValueSet>(s.npr);
    ok = sd->parameterRecords && ok;
  }
  ok = AllocPlainSet(&sd->v, s.nrv, s.niv, s.nsv, true) && ok;
  ok = AllocPlainSet(&sd->v2, s.nrv, s.niv, s.nsv, true) && ok;
  // The real array has room for the integer entries as well: with nrz = 10 and niz = 4 it holds 14
  // reals beside 4 integers. pre_z needs the same layout.
  ok = AllocPlainSet(&sd->z, s.nrz + s.niz, s.niz, s.nsz, true) && ok;
  ok = AllocPlainSet(&sd->pre_z, s.nrz + s.niz, s.niz, s.nsz, true) && ok;
  sd->stateSideInts = Zeroed<int32_t>(s.nx);
  sd->stateSideReals = Zeroed<double>(s.nx);
  ok = sd->stateSideInts && sd->stateSideReals && ok;
  // Success is judged by the arrays this call leaves in the system data, so an array added there
  // needs its own test below.
  NUV_AllocZeroFunctions(sd, si->tables.zeroCrossings, 1, nullptr);
  ok = sd->zf && sd->zfSign && sd->zfA && sd->zfB && sd->zfSaved && sd->zfOldSign && sd->zfActive &&
       sd->zfEvaluated && sd->zfDirection && sd->zfHysteresis && sd->zfCrossings && ok;
  sd->sampleFlags = Zeroed<int32_t>(s.isv);
  sd->sampleTimes = Zeroed<NUV_SampleTime>(s.isv);
  ok = sd->sampleFlags && sd->sampleTimes && ok;
  sd->tables2d = Zeroed<NUV_Table2D>(s.ntable2d);
  sd->curves = Zeroed<NUV_Curve>(s.ncurve);
  ok = sd->tables2d && sd->curves && ok;
  // Copying writes into the arrays just allocated, so it runs only while everything before it
  // succeeded; 0 from the copy means success.
  if (ok && s.ntable2d > 0)
    ok = NUV_CopyTables2D(sd->tables2d, si->tables.tables2d, s.ntable2d, nullptr) == 0;
  if (ok && s.ncurve > 0)
    ok = NUV_CopyCurves(sd->curves, si->tables.curves, s.ncurve, nullptr) == 0;
  return ok;
}

// Step 10 of creation: records whose allocation follows the model's create hook.
bool AllocModelRecords(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  bool ok = true;
  sd->sideReals = Zeroed<double>(s.ns64);
  ok = sd->sideReals != nullptr;
  NUV_AllocArrayVariablesOf(sd, s.narr, si->tables.arrayVariables, nullptr);
  ok = sd->arrays && ok;
  sd->curveStates = Zeroed<NUV_CurveState*>(s.ncurveStates);
  ok = sd->curveStates && ok;
  for (int32_t k = 0; sd->curveStates && k < s.ncurveStates; ++k) {
    // Without a table of counts the count is 0, yet Zeroed still delivers one element, so writing
    // to element 0 below stays within the allocation.
    const int32_t count = si->tables.curveStateCounts ? si->tables.curveStateCounts[k] : 0;
    sd->curveStates[k] = Zeroed<NUV_CurveState>(count);
    if (!sd->curveStates[k]) {
      ok = false;
      // The loop goes on after a failure; the failed entry stays null, which free accepts during
      // the release.
      continue;
    }
    // The zero fill would leave interval 0, so the first record gets its -1 explicitly; the others
    // keep 0.
    sd->curveStates[k][0].interval = -1;
  }
  sd->hysteresis = Zeroed<NUV_HysteresisRecord>(s.nvr);
  ok = sd->hysteresis && ok;
  for (int32_t k = 0; sd->hysteresis && k < s.nvr; ++k) {
    // Each hysteresis record owns three curve states, and only the first is marked with -1.
    sd->hysteresis[k].states = Zeroed<NUV_CurveState>(3);
    if (!sd->hysteresis[k].states) {
      ok = false;
      continue;
    }
    sd->hysteresis[k].states[0].interval = -1;
  }
  sd->delays = Zeroed<NUV_DelayBuffer>(s.ndelay);
  ok = sd->delays && ok;
  if (sd->delays && s.ndelay > 0) {
    // A buffer is complete when it has its times and either real or integer values, so the check
    // below asks for one of the two value arrays, not both.
    NUV_AllocDelayBuffers(sd->delays, s.ndelay, si->tables.delays, nullptr);
    for (int32_t k = 0; k < s.ndelay; ++k)
      ok = sd->delays[k].times && (sd->delays[k].reals || sd->delays[k].ints) && ok;
  }
  sd->permutations = Zeroed<NUV_PermutationSet>(s.npermsets);
  ok = sd->permutations && ok;
  if (sd->permutations && s.npermsets > 0) {
    NUV_AllocPermutations(sd->permutations, &sd->permutationIndices, si->tables.permutations,
                          s.npermsets, nullptr);
    ok = sd->permutationIndices && ok;
  }
  // This length was computed from the permutation tables during creation, after the model had
  // reported its sizes.
  sd->permutationLength = s.nperm;
  // The block count comes from the model's function, not from the sizes record, and is stored
  // because the release needs the same number.
  sd->blockCount = si->modelFunctions.blockCount();
  sd->blocks = Zeroed<NUV_Block>(sd->blockCount);
  ok = sd->blocks && ok;
  if (sd->blocks && sd->blockCount > 0) {
    if (NUV_AllocBlocks(sd->blocks, sd->blockCount, si->tables.blocks, si->tables.blockColumnLists,
                        si->tables.permutations, nullptr) != 0) {
      ok = false;
    } else {
      // The model may attach its variables only to blocks that were fully allocated.
      si->modelFunctions.blockVariables(sd->blocks);
    }
  }
  sd->stateLimits = Zeroed<NUV_StateLimits>(1);
  ok = sd->stateLimits && ok;
  if (sd->stateLimits) {
    // The limits are sized by the model's state count function, while the state vectors use nx
    // from the sizes record.
    const int32_t count = si->modelFunctions.stateCount();
    NUV_AllocStateLimits(sd->stateLimits, count);
    ok = sd->stateLimits->lowerStates && sd->stateLimits->upperStates &&
         sd->stateLimits->lowerValues && sd->stateLimits->upperValues && ok;
  }
  NUV_AllocAssertWarnings(&sd->messages.warnings, s.nwarn, nullptr);
  // Without warnings a null statesA is acceptable; otherwise it means that the allocation failed.
  ok = (s.nwarn <= 0 || sd->messages.warnings.statesA) && ok;
  return ok;
}

// Step 11 of creation: the state vectors and work vectors.
bool AllocVectors(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  const int32_t n = sd->size.nx;
  // A model without states still gets vectors of length 1, so nx = 0 gives nv = 1 and every vector
  // has a real data array.
  const sunindextype nv = n > 1 ? n : 1;
  // The list holds addresses of the members, so the loop can store each new vector in place. A
  // vector added here also needs an entry in the list of NUV_FreeSolverInstance.
  N_Vector* all[] = {&si->y,      &si->yDot,   &si->absTolVector, &si->yGrid,     &si->yEvent,
                     &si->spare1, &si->spare2, &si->yDotBefore,   &si->yDotAfter, &si->yDotCheck,
                     &si->vecA,   &si->vecB,   &si->vecZero};
  bool ok = true;
  for (N_Vector* v : all) {
    *v = NewSerialVector(nv);
    ok = *v && ok;
  }
  // The vectors are dereferenced below, so a missing one must end the function here.
  if (!ok) return false;
  // The vector's own array is remembered because the data pointer of y may be exchanged later; the
  // release puts this one back.
  si->yOwnData = N_VGetArrayPointer(si->y);
  // The model works directly on the vectors' storage: x is the data of y, and xdot and xdotBuffer
  // are both the data of yDot. No copying is needed between them.
  sd->x = si->yOwnData;
  sd->xdot = N_VGetArrayPointer(si->yDot);
  sd->xdotBuffer = sd->xdot;
  si->stateChanged = Zeroed<int16_t>(n);
  sd->terminateInts = Zeroed<int32_t>(sd->size.nterm);
  sd->discreteStringInts = Zeroed<int32_t>(sd->size.nsz);
  N_VConst(0.0, si->vecZero);
  // The statistics only borrow this array, so it is valid no longer than vecZero.
  si->stats.zeroData = N_VGetArrayPointer(si->vecZero);
  return si->stateChanged && sd->terminateInts && sd->discreteStringInts;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void NUV_DefaultPrinter(void*, int32_t type, const char* title, const char* text,
                        NUV_MessageData*) {
  // An unknown type prints an empty word before the colon. The words do not follow the constants'
  // names: a terminate message appears as "Information" and an info message as "Debug".
  const char* word = "";
  switch (type) {
    case NUV_MSG_TERMINATE:
      word = "Information";
      break;
    case NUV_MSG_WARNING:
      word = "Warning";
      break;
    case NUV_MSG_ERROR:
      word = "Error";
      break;
    case NUV_MSG_INFO:
      word = "Debug";
      break;
    default:
      break;
  }
  std::printf("\n%s: %s\n%s\n", word, title ? title : "", text ? text : "");
}

// Returns 1 with the instance in *out, or 0 with *out null. The order of the steps matters: the
// sizes come first, then the pools and runtime records, the model's create hook, the records that
// follow it and finally the start values of owned parameters.
int32_t NUV_CreateSolverInstance(NUV_SolverInstance** out, const NUV_ModelFunctions* functions,
                                 const NUV_ModelTables* tables, const NUV_ValueSet* outputs,
                                 const NUV_ValueSet* inputs, const NUV_ValueSet* parameters,
                                 NUV_Logger messageCallback) {
  if (out) *out = nullptr;
  if (!out || !functions || !tables || !EssentialSlotsPresent(*functions)) return 0;
  // Starting from zeros allows the release routine to run after a failure at any later step,
  // because whatever was not reached is null or 0.
  auto* si = Zeroed<NUV_SolverInstance>(1);
  if (!si) return 0;
  NUV_SystemData* sd = &si->sd;
  si->ownOutputs = si->ownInputs = si->ownParameters = 1;
  // This points into the same allocation, so the model sees changed settings at once, and an
  // instance cannot be duplicated by a plain structure copy.
  sd->settings = &si->settings;

  // The logger is set before the model's functions are called, so messages have a receiver from
  // the start.
  sd->messages.logger = messageCallback ? messageCallback : NUV_DefaultPrinter;
  si->modelFunctions = *functions;
  FillOptionalSlots(&si->modelFunctions);
  // Only the table record is copied. The arrays it points to still belong to the caller and must
  // exist while the instance uses them.
  si->tables = *tables;

  si->modelFunctions.getSizes(&sd->size);
  // A reference is needed here, because the permutation size computed below is written back into
  // the system data.
  NUV_ModelSizes& s = sd->size;
  si->modelFunctions.createWorkMemory(&sd->workMemory, nullptr, nullptr, nullptr);
  si->modelFunctions.createWorkMemory(&sd->persistentMemory, nullptr, nullptr, nullptr);
  s.nperm = NUV_PermutationSize(si->tables.permutations, s.npermsets);
  NUV_SetCurrentInstance(&sd->messages, &sd->workMemory);

  // A set that is passed in is borrowed: its pointers are copied, its arrays are not. Clearing the
  // flag keeps the instance from allocating over them and later from freeing them. The same holds
  // for inputs and parameters.
  if (outputs) {
    sd->y = *outputs;
    si->ownOutputs = 0;
  }
  if (inputs) {
    sd->u = *inputs;
    si->ownInputs = 0;
  }
  if (parameters) {
    sd->p = *parameters;
    si->ownParameters = 0;
  }

  bool ok =
      PoolsExist(sd->workMemory) && PoolsExist(sd->persistentMemory) && AllocRuntimeRecords(si);
  if (ok) {
    // The hook may rely on the runtime records but not yet on blocks, delays, curve states or
    // state vectors. The flag records that it ran, so that the matching free hook is called only
    // then.
    si->modelFunctions.createHook(sd);
    si->modelCreated = 1;
  }
  ok = ok && AllocModelRecords(si) && AllocVectors(si);
  // There is one counter more than there are samples, so a model with isv = 0 still has one.
  si->sampleCounterCount = s.isv + 1;
  si->samplePeriods = Zeroed<NUV_big_uint>(s.isv + 1);
  si->sampleRemaining = Zeroed<NUV_big_uint>(s.isv + 1);
  ok = ok && si->samplePeriods && si->sampleRemaining;
  if (!ok) {
    // The partly built instance goes through the normal release, and the caller's pointer stays
    // null.
    NUV_FreeSolverInstance(si);
    return 0;
  }
  si->jacPattern = nullptr;
  si->cvodeMem = nullptr;
  NUV_ClearMessages(&sd->messages);

  // Start values are loaded only into storage the instance owns; borrowed parameters keep the
  // caller's values. The count covers all three types, for example 20 reals, 3 integers and 1
  // string give 24.
  if (si->ownParameters && s.nrp + s.nip + s.nsp > 0 && si->tables.parameters)
    NUV_LoadParameters(sd, si->tables.parameters, nullptr, 0, s.nrp + s.nip + s.nsp);
  si->outputStarted = 0;
  si->eventSpare = 0;
  *out = si;
  return 1;
}

// Also serves a creation that failed midway, hence the tests before the loops and calls. The
// model's and the output's closing calls come first, while all data still exists, and the instance
// itself goes last.
void NUV_FreeSolverInstance(NUV_SolverInstance* si) {
  if (!si) return;
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  if (sd->initialized) si->modelFunctions.terminate(sd);
  // The output is closed only if it was started, and before the values it may want to read are
  // released.
  if (si->outputStarted && si->endOutput) si->endOutput(si);

  if (si->ownOutputs) FreeHeapSet(&sd->y, s.nsy);
  if (si->ownInputs) FreeHeapSet(&sd->u, s.nsu);
  if (si->ownParameters) {
    FreeHeapSet(&sd->p, s.nsp);
    for (int32_t k = 0; sd->parameterRecords && k < s.npr; ++k)
      NUV_FreeValueSetIfAny(&sd->parameterRecords[k]);
    Release(sd->parameterRecords);
  }

  Release(sd->w);
  Release(sd->wSaved);
  Release(sd->terminateInts);
  Release(sd->discreteStringInts);
  // The strings of these sets live in the persistent pool set.
  NUV_FreeValueSetIfAny(&sd->v);
  NUV_FreeValueSetIfAny(&sd->v2);
  NUV_FreeValueSetIfAny(&sd->z);
  NUV_FreeValueSetIfAny(&sd->pre_z);
  Release(sd->stateSideInts);
  Release(sd->stateSideReals);
  NUV_FreeZeroFunctions(sd, 1, nullptr);
  Release(sd->sampleFlags);
  Release(sd->sampleTimes);

  // The model's values, w and the owned input, output and parameter sets are gone by now, so a
  // free hook must not use them. Curves, tables, delays and blocks still exist.
  if (si->modelCreated) si->modelFunctions.freeHook(sd);

  if (sd->curves) NUV_FreeCurveStates(sd->curves, s.ncurve, nullptr);
  Release(sd->curves);
  if (sd->tables2d) NUV_FreeTableStates(sd->tables2d, s.ntable2d, nullptr);
  Release(sd->tables2d);
  // The inner arrays go first, since releasing the outer one loses their addresses.
  for (int32_t k = 0; sd->curveStates && k < s.ncurveStates; ++k) std::free(sd->curveStates[k]);
  Release(sd->curveStates);
  for (int32_t k = 0; sd->hysteresis && k < s.nvr; ++k) std::free(sd->hysteresis[k].states);
  Release(sd->hysteresis);
  if (sd->delays) NUV_FreeDelayBuffers(sd->delays, s.ndelay, nullptr);
  Release(sd->delays);
  if (sd->permutations)
    NUV_FreePermutations(sd->permutations, &sd->permutationIndices, s.npermsets, nullptr);
  Release(sd->permutations);
  // The count stored at creation is used, so the model is not asked again.
  if (sd->blocks) NUV_FreeBlocks(sd->blocks, sd->blockCount, nullptr);
  Release(sd->blocks);
  if (sd->stateLimits) NUV_FreeStateLimits(sd->stateLimits);
  Release(sd->stateLimits);
  Release(sd->sideReals);
  if (sd->arrays) NUV_FreeArrayVariablesOf(sd, s.narr, nullptr);

  if (si->jacPattern) NUV_FreeJacobianPattern(si->jacPattern);
  Release(si->jacPattern);
  sd->messages.messageList = nullptr;
  NUV_FreeAssertWarnings(&sd->messages.warnings, nullptr);

  if (si->modelFunctions.freeWorkMemory) {
    // The pools go only after the value sets above, whose string slots point into the persistent
    // one.
    si->modelFunctions.freeWorkMemory(&sd->workMemory);
    si->modelFunctions.freeWorkMemory(&sd->persistentMemory);
  }
  NUV_ReleaseCurrentInstance(&sd->messages);

  // If y currently points at another array, destroying it would act on that array and lose its
  // own. The test on yOwnData covers a creation that stopped before the vectors were complete.
  if (si->y && si->yOwnData) N_VSetArrayPointer(si->yOwnData, si->y);
  N_Vector* all[] = {&si->y,          &si->yDot,      &si->absTolVector, &si->yGrid,  &si->vecB,
                     &si->vecZero,    &si->vecA,      &si->yEvent,       &si->spare1, &si->spare2,
                     &si->yDotBefore, &si->yDotAfter, &si->yDotCheck};
  for (N_Vector* v : all) DestroyOwned(*v);
  Release(si->stateChanged);
  if (si->cvodeMem) CVodeFree(&si->cvodeMem);
  Release(si->samplePeriods);
  Release(si->sampleRemaining);
  std::free(si);
}

// The mask is derived here and replaces whatever the caller's record holds: saveMode 1 gives 2 <<
// 1 = 4. The largest accepted mode, 29, gives 2^30; one more would overflow a 32-bit int. Modes
// outside the range give an empty mask.
int32_t NUV_SetSettings(NUV_SolverInstance* si, const NUV_SolverSettings* settings) {
  if (!si || !settings) return 0;
  si->settings = *settings;
  const int32_t saveMode = si->settings.saveMode;
  si->settings.outputMask = (saveMode >= 0 && saveMode < 30) ? (2 << saveMode) : 0;
  return 1;
}

void NUV_SetComponent(NUV_SolverInstance* si, void* component) {
  if (!si) return;
  si->component = component;
  // The message data keeps its own copy of the pointer, so a logger, which receives only that
  // data, can find the component.
  si->sd.messages.owner = component;
}

void* NUV_GetComponent(const NUV_SolverInstance* si) { return si ? si->component : nullptr; }

int32_t NUV_GetInputCount(const NUV_SolverInstance* si) { return si ? si->sd.size.nru : 0; }

void NUV_SetInstanceResourceLocation(NUV_SolverInstance* si, const char* text) {
  if (si) NUV_SetResourceLocation(&si->sd, text);
}

// Every bit of b must be set in a: 6 and 2 give 1, while 4 and 6 give 0. An empty b always gives
// 1.
int32_t NUV_HasAllBits(int32_t a, int32_t b) { return (a & b) == b ? 1 : 0; }

// Unlike the functions above, this and the following setters need a valid instance. A null end or
// write function is allowed, as both are tested before they are called.
void NUV_SetOutputCallbacks(NUV_SolverInstance* si, NUV_InstanceFn begin, NUV_InstanceFn write,
                            NUV_InstanceFn end) {
  si->beginOutput = begin;
  si->writeOutput = write;
  si->endOutput = end;
}

// A positive result of the function counts as failure in InputsFail.
void NUV_SetInputFunction(NUV_SolverInstance* si, NUV_InputFn function) {
  si->inputFunction = function;
}
void NUV_SetAfterStep(NUV_SolverInstance* si, NUV_InstanceQueryFn function) {
  si->afterStep = function;
}
void NUV_SetAcceptedStep(NUV_SolverInstance* si, NUV_InstanceFn function) {
  si->acceptedStep = function;
}
void NUV_SetAfterEventIteration(NUV_SolverInstance* si, NUV_InstanceFn function) {
  si->afterEventIteration = function;
}
void NUV_SetBeforeEventIteration(NUV_SolverInstance* si, NUV_InstanceFn function) {
  si->beforeEventIteration = function;
}
void NUV_SetEventQuery(NUV_SolverInstance* si, NUV_InstanceQueryFn function) {
  si->eventQuery = function;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the layer

namespace nuv_layer {

// Longer texts are cut to NUV_MESSAGE_TEXT_MAX characters. The text lies on the stack, so a logger
// that wants to keep it must copy it before returning.
void Send(NUV_SolverInstance* si, int32_t type, const char* title, const char* format, ...) {
  char text[NUV_MESSAGE_TEXT_MAX + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  NUV_MessageData* md = &si->sd.messages;
  if (md->logger) md->logger(nullptr, type, title, text, md);
}

// Only the work memory is reset, not the persistent one. Results that lie in the work memory must
// not be used after this.
void ResetTemporaries(NUV_SolverInstance* si) {
  si->modelFunctions.resetWorkMemory(&si->sd.workMemory);
}

// The temporaries are reset whether or not the evaluation succeeded, so repeated calls do not pile
// them up.
int32_t Equations(NUV_SolverInstance* si) {
  const int32_t r = si->modelFunctions.equations(&si->sd);
  ResetTemporaries(si);
  return r;
}

// Without an input function nothing can fail. Zero and negative results count as success.
bool InputsFail(NUV_SolverInstance* si, double time) {
  return si->inputFunction && si->inputFunction(si, time, &si->sd.u) > 0;
}

int32_t Output(NUV_SolverInstance* si) {
  NUV_MessageData* md = &si->sd.messages;
  si->tLastOutput = si->t;
  md->outputPass = 1;
  const int32_t r = si->modelFunctions.outputs(&si->sd);
  ResetTemporaries(si);
  if (r > 0) return r;
  md->outputPass = 0;
  // The writer runs only after a successful evaluation and after the reset, so it must not depend
  // on temporaries of the model.
  if (si->writeOutput) si->writeOutput(si);
  return 0;
}

}  // namespace nuv_layer
