// The explicit-model co-simulation driver: runs a model given by the evaluateSlot of a
// GlobalSystem with the variable-step integrator (lsoda.h) under a co-simulation master.
//
// The export layer's road:
//   start of a variable-step run   Integrate(system, t0, t0)                 -> 1
//   every communication step       system->integrationEndTime = tOut;
//                                  IntegrateStep(system, t, tOut)            -> 1, 0 on failure
//   destruction                    FreeGlobalSystem calls FreeIntegrate through the
//                                  system's releaseIntegratorWorkSlot
// IntegrateStep leaves the states at tOut in system->y, their derivatives in system->ydot and
// the model evaluated there. A communication point that the integrator reaches without an
// event is passed without restart (the history, step and order carry over to the next call).
#pragma once

#include <cstdint>

struct GlobalSystem;
struct SparseMatrix;
struct LsodaState;

// The driver's work record, one per system (system->integratorWork).
struct IntegrateData {
  double* errorEstimate;         // n: the last step's correction; scratch of output derivatives
  double* savedDerivatives;      // n: derivatives at the predicted point
  double* errorWeights;          // n
  int32_t* zeroDerivativeFlags;  // n: 1 while a state's derivative has stayed exactly 0
  double* absTol;                // n
  double* relTol;                // n
  double epsilon;                // machine epsilon
  double finalTime;
  SparseMatrix* jacobian;  // n x n iteration matrix
  double* derivatives;     // n: derivatives of the output evaluations
  int32_t forcedMethod;
  double continueTime;   // the integrator's time when it stopped at a communication point
  int32_t continueFlag;  // 1: the next IntegrateStep continues from continueTime
  int32_t itol;
  int64_t* discontinuityCount;  // in the system's RunStats
  int64_t* adamsSteps;          // 12 counters
  int64_t* bdfSteps;            // 5 counters
  int32_t stepCount;
  double nextPrintTime;
  double* smallestStep;
  double* largestStep;
  int32_t callStepCount;  // the method's own count; never advanced
  LsodaState* method;     // the integrator's working state of this system
};

int Integrate(GlobalSystem* system, double t0, double t0Again);
int IntegrateStep(GlobalSystem* system, double t, double tOut);
void FreeIntegrate(GlobalSystem* system);
// The restart of the integrator at t (istate 1, outputs and counts); returns n.
int RestartIntegration(GlobalSystem* system, int* itol, int* istate, int64_t* discontinuityCounter,
                       int32_t* zeroDerivativeFlags, int first, int outputAtDiscontinuities, int n,
                       double t, double* y, double* interval, double* nextPrintTime,
                       double* derivatives, double epsilon, int messageMode, int noCount);

// The explicit model as a residual for the implicit solvers: delta = f(t, y) - yp. The
// column form recomputes only what state `column` affects and leaves every other entry
// of delta as the caller filled it (the unperturbed residual).
void IntegrateResidual(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                       int* ires);
void IntegrateResidualColumn(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                             int column);

// The next print time of the driver (1e-30 without a record); used by system snapshots.
double GetNextPrintTime(GlobalSystem* system);
void SetNextPrintTime(GlobalSystem* system, double value);
IntegrateData* SetIntegrateFinalTime(GlobalSystem* system, double value);
int IntegrateNoop(GlobalSystem* system, double t, double tOut);

int GetTwoInitPasses();
void SetTwoInitPasses(const int* value);
void ForceLastStep();
int IsLastStepForced();
void ClearSolverFlag();
int GetSolverFlag();
