// Automatic linear analysis: while it is on, the integrators hand it the current
// solution at regular times and, through the step trigger, at suspicious steps; each
// time it linearises the model (the state matrix A only), computes the eigenvalues of A
// and records a job. The jobs are written as "LA" event lines to the run's performance
// file at the end of each communication step, and the file's footer sums up the run:
// the largest stable explicit Euler step, whether an unstable eigenvalue was seen, the
// number of analyses and, on request, every eigenvalue.
//
// One record per GlobalSystem, created all zero (off) with the system. It is switched on
// with LASetParam(1, ...) and started by ALA_Init, which the performance file calls when
// it opens. Every query acts on the current system's record; without one the analysis
// counts as off.
#pragma once

#include <cstdint>

#include "autolinearrecord.h"

struct GlobalSystem;
struct SparseMatrix;

struct LinearAnalysisJob {
  int32_t number;
  double time;
  SparseMatrix* matrix;  // n x n, owned by the job
  int32_t n;
  double* realParts;
  double* imagParts;
  int32_t state;     // 0 matrix not valid, 1 valid, 2 eigenvalues computed, 3 line written
  double eulerStep;  // largest stable explicit Euler step (0 for implicit analyses)
  double frequency;  // largest eigenvalue modulus / 2 pi
  double damping;    // -Re / |lambda| of that eigenvalue; -1 when it is 0
  LinearAnalysisJob* next;
};

// mode 1 switches on with the footer's eigenvalue output and the analysis interval,
// mode 0 switches off and keeps the rest; any other mode stops the run.
void LASetParam(int mode, int eigenvalueOutput, double interval);
// Switches the analysis off (the linear-analysis file reader, on an error).
void ALA_SwitchOff();
// The start of a run from t0 to tf (only when active).
void ALA_Init(double t0, double tf);

int ALA_IsActive();
int ALA_IsEveryStep();
int ALA_IsSuspended();
void ALA_Suspend();
void ALA_Resume();
double ALA_GetNextTime();
void ALA_AdvanceNextTime();
void ALA_SetFinalTime(double t);
double ALA_GetFinalTime();
int ALA_GetJobCounter();
void ALA_SetJobCounter(int counter);
void ALA_IncrementJobCounter();
int ALA_CountJobs();

// 1 when a time-based analysis is due at t.
int ALA_IsTimeDue(double t);
// Called at every new iteration matrix of an integrator; 1 when an analysis is due.
int ALA_StepTrigger(double t);

// One analysis at t: kind 2 an explicit model (yp is not read), 1 an implicit one.
void ALA_DoLinearAnalysis(int kind, GlobalSystem* system, int nStates, double t, double* y,
                          double* yp);
// The "LA" line of every job with eigenvalues.
void ALA_WriteJobs();
// Forgets the analyses at or after t (the first job stays).
void ALA_DropJobsAfter(double t);
// The footer of the performance file; releases every job.
void ALA_WriteFooter();

// The explicit model's state matrix A of the free states at (t, y); valid 0 when it
// could not be built.
SparseMatrix* ALA_ExplicitJacobian(GlobalSystem* system, int nStates, double t, double* y,
                                   int* valid);
LinearAnalysisJob* ALA_SetJob(double t, SparseMatrix* matrix, int valid);
void ALA_ExecJob(LinearAnalysisJob* job);
void ALA_AppendJob(LinearAnalysisJob* job);
void ALA_OrderList();
void ALA_WriteJob(LinearAnalysisJob* job);
void ALA_FreeJob(LinearAnalysisJob* job);
// The smallest -2 Re / |lambda|^2 over the eigenvalues with Re < -1e-12 (1e30 when none);
// an eigenvalue with Re >= -1e-12 marks numerical instability.
double ALA_MaxEulerStep(int n, const double* re, const double* im);
void ALA_MaxFrequency(int n, const double* re, const double* im, double* frequency,
                      double* damping);
void ALA_ResetNextTime(double x);
