// Run type and run phase of a system. The run type is fixed by SetRunType; until then
// the guarded queries (isconrun ... isbatchrun) stop the run.
#pragma once

#include <cstdint>

#include "korsystem.h"
#include "simoptions.h"

struct RunFlags {
  int32_t continuation;
  int32_t useOldFinalValues;
  int32_t stabilizing;
  int32_t dynamic;
  int32_t consistentStart;
  int32_t holdInputs;
  int32_t fixedStepCode;  // 0 variable step; 100 + order Adams-Bashforth; 200 + order Runge-Kutta
  int32_t linearAnalysis;
  int32_t initializing;
  int32_t initPassed;
  int32_t outputCall;
  int32_t outputsWanted;
  int32_t iterativeSolver;
  int32_t maxDaeOrder;
  int32_t spareFlag;
  double fixedTimeStep;
  int32_t ready;
  int32_t jacobianInProgress;
};

RunFlags* CreateKORRunFlags();
void ResetRunFlags(RunFlags* flags);
// Fixes the run type and begins a run: the full-Jacobian choice is the one of these bits,
// and every state assignment is judged by rounding again.
RunFlags* SetRunType(int bits);

// The runs of the process, numbered: every SetRunType begins the next (the process begins
// with run 1). State that the runtime keeps between calls but that belongs to one run keeps
// the number of the run it saw last and starts afresh when another has begun.
uint64_t KorRunNumber();
// 1 when the current run is not the one *seen names, which it then names; else 0. A
// zero *seen names no run.
int KorIsNewRun(uint64_t* seen);

void SetContinuationRun();
void ClearContinuationRun();
void SetUseOldFinalValues();
void ClearUseOldFinalValues();
void SetStabilizingRun();
void ClearStabilizingRun();
void SetDynamicRun();
void ClearDynamicRun();
void SetConsistentStartRun();
void ClearConsistentStartRun();
void SetHoldInputs();
void ClearHoldInputs();
void SetInitializing();
void SetInitPassed();
int SetFixedStepRun(int code);
void setfixedtimestep(double h);
void SetJacobianInProgress(int value);
void SetLinearAnalysisRun(int value);
void SetIterativeLinearSolver(int value);
void SetOutputCall(GlobalSystem* system);
void ClearOutputCall(GlobalSystem* system);
void SetOutputsWanted(GlobalSystem* system);
void ClearOutputsWanted(GlobalSystem* system);

// The run flags of the current system; a system without them stops the run, naming the
// caller.
[[noreturn]] void RunFlagsMissing(const char* caller);
inline RunFlags* KorRunFlags(const char* caller) {
  RunFlags* flags = KorRequireSystem(caller)->runFlags;
  if (!flags) [[unlikely]]
    RunFlagsMissing(caller);
  return flags;
}
// Prints the four-line message naming the query, then KorExit(1).
[[noreturn]] void RunFlagsNotReady(const char* name);
// The run flags once the run type is set.
inline RunFlags* KorReadyRunFlags(const char* name) {
  RunFlags* flags = KorRunFlags(name);
  if (!flags->ready) [[unlikely]]
    RunFlagsNotReady(name);
  return flags;
}

// Guarded: fatal before SetRunType. The queries that submodels make at every evaluation are
// inline.
int isconrun();
int isusefinval();
inline int isstabrun() { return KorReadyRunFlags("isstabrun")->stabilizing; }
int isdynrun();
int isconstartrun();
inline int holdinputs() { return KorReadyRunFlags("holdinputs")->holdInputs; }
int isinit();
int InitPassed();
int initnec();
inline int staborcs() {
  const RunFlags* flags = KorReadyRunFlags("staborcs");
  return (flags->stabilizing || flags->consistentStart) ? 1 : 0;
}
int isbatchrun();

inline int isfixedsteprun() { return KorRunFlags("isfixedsteprun")->fixedStepCode; }
double getfixedtimestep();
int IsJacobianInProgress();
int IsLinearAnalysisRun();
int UseIterativeLinearSolver();
int GetSpareRunFlag();
// Without run flags every evaluation counts as an output call that wants outputs.
inline int isoutputcall() {
  const GlobalSystem* system = KorRequireSystem("isoutputcall");
  return system->runFlags ? system->runFlags->outputCall : 1;
}
inline int AreOutputsWanted() {
  const GlobalSystem* system = KorRequireSystem("AreOutputsWanted");
  return system->runFlags ? system->runFlags->outputsWanted : 1;
}

// The linear analysis installs its "perturbation evaluation in progress" query here;
// without one the answer is 0.
void SetPerturbationCallQuery(int (*query)());
extern int (*korPerturbationCallQuery)();

inline int AreOutputsNeeded() {
  if (staborcs()) return 0;
  if (isoutputcall()) return 1;
  if (korPerturbationCallQuery && korPerturbationCallQuery()) return 1;
  return AreOutputsWanted() ? 1 : 0;
}

// 1 in an output call while the given bit of the output options is set.
inline int KorOutputOptionActive(int bit) {
  const GlobalSystem* system = KorRequireSystem("IsPowerOutputActive");
  return (system->simOptions && (system->simOptions->outputOptions & bit) && isoutputcall()) ? 1
                                                                                             : 0;
}
inline int IsPowerOutputActive() { return KorOutputOptionActive(2); }
inline int IsOutputOptionBit1Active() { return KorOutputOptionActive(1); }
inline int IsOutputOptionBit4Active() { return KorOutputOptionActive(4); }
