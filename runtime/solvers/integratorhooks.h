// Services that the explicit-model driver and LSODA call in modules built apart from
// them: the automatic linear analysis, the CFD-1D dual-process state and the
// consistent start of a stabilizing run. Each module installs its table when it starts;
// until then every call is inert (the automatic analysis counts as off, the CFD-1D polls
// answer 0, a stabilizing run skips the consistent start).
#pragma once

#include <cstdint>

struct GlobalSystem;
struct SparseMatrix;

struct AutoLinearAnalysisHooks {
  int (*isActive)();
  void (*writeJobs)();
  int (*isTimeDue)(double t);
  double (*getNextTime)();
  double (*getFinalTime)();
  void (*advanceNextTime)();
  void (*doLinearAnalysis)(int mode, GlobalSystem* system, int n, double t, double* y);
  int (*isEveryStep)();
  int (*stepTrigger)(double t);
  void (*dropJobsAfter)(double t);
  // LASetParam(mode, trigger, step): (0, 0, 0.1) switches the analysis off.
  void (*setParam)(int mode, int trigger, double step);
};
// A null table (or a null entry) switches the analysis off again.
void SetAutoLinearAnalysisHooks(const AutoLinearAnalysisHooks* hooks);

struct CfdDpHooks {
  int (*isSlaveProcess)();
  int (*isSnapshotRequested)();
  void (*clearSnapshotRequest)();
  int (*isSlaveStopped)();
};
void SetCfdDpHooks(const CfdDpHooks* hooks);

// The consistent start of an explicit model in a stabilizing run.
using ExplicitConsistentStart = void (*)(GlobalSystem* system, SparseMatrix* matrix, int n,
                                         double t0, double* y, double* work, double* rwork,
                                         int* iwork, double epsilon, double* relTol, double* absTol,
                                         int64_t* bdfSteps, int64_t* discontinuityCount,
                                         int startOptions, int stateProtection);
void SetExplicitConsistentStart(ExplicitConsistentStart start);

// The calls as the integrators make them.
int ALA_IsActive();
void ALA_WriteJobs();
int ALA_IsTimeDue(double t);
double ALA_GetNextTime();
double ALA_GetFinalTime();
void ALA_AdvanceNextTime();
void ALA_DoLinearAnalysis(int mode, GlobalSystem* system, int n, double t, double* y);
int ALA_IsEveryStep();
int ALA_StepTrigger(double t);
void ALA_DropJobsAfter(double t);
void ALA_SwitchOff();

int IsSlaveProcess();
int IsDpSnapshotRequested();
void ClearDpSnapshotRequest();
int IsCfdDpSlaveStopped();

ExplicitConsistentStart GetExplicitConsistentStart();
