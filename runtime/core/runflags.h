// Run type and run phase of a system. The run type is fixed by SetRunType; until then
// the guarded queries (isconrun ... isbatchrun) stop the run.
#pragma once

#include <cstdint>

struct GlobalSystem;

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
RunFlags* SetRunType(int bits);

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

// Guarded: fatal before SetRunType.
int isconrun();
int isusefinval();
int isstabrun();
int isdynrun();
int isconstartrun();
int holdinputs();
int isinit();
int InitPassed();
int initnec();
int staborcs();
int isbatchrun();
// Prints the four-line message naming the query, then KorExit(1).
[[noreturn]] void RunFlagsNotReady(const char* name);

int isfixedsteprun();
double getfixedtimestep();
int IsJacobianInProgress();
int IsLinearAnalysisRun();
int UseIterativeLinearSolver();
int GetSpareRunFlag();
int isoutputcall();
int AreOutputsWanted();
int AreOutputsNeeded();

// The linear analysis installs its "perturbation evaluation in progress" query here;
// without one the answer is 0.
void SetPerturbationCallQuery(int (*query)());
