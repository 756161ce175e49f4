// Variable-order, variable-step integration of an explicit model y' = f(t, y) (f from
// the evaluateSlot) that switches automatically between the Adams methods (orders 1 to
// 12, functional iteration) for non-stiff phases and the BDF methods (orders 1 to 5,
// chord Newton iteration with an internally generated Jacobian) for stiff ones, on a
// Nordsieck history array of 13 blocks of n doubles (block j = h^j y^(j) / j!).
//
// Around the method the driver runs the discontinuity protocol of the runtime: an
// accepted step whose end-of-step evaluation (flag 2) reports an event is located by
// bisection (state events) or stopped just after the event time (time events); the end
// of the communication step is a smooth time event across which the integration
// continues without restart.
//
// The working state of the method (step, order, coefficients, counters) lives in an
// LsodaState. The explicit-model driver gives each system its own (SelectLsodaState);
// without a selection a process-wide one serves.
#pragma once

#include <cstdint>

struct GlobalSystem;
struct SparseMatrix;
struct LsodaState;

// istate: 1 start, 2 continue, 3 continue after changed inputs; out 2, or -2 too much
// accuracy, -3 illegal input, -4 repeated error-test failures, -5 repeated corrector
// failures, -8 panic step reductions. discFlag in 1, out 1 (target reached) or 4 (stopped
// at an event or the communication point).
void lsoda(GlobalSystem* system, SparseMatrix* jacobian, int* neq, double* y, double* t,
           double* tout, double* tcrit, double* tOut, int* itol, double* rtol, double* atol,
           int* istate, double* yh, double* tmp, double* acor, double* ewt, double* savf,
           int64_t* adamsSteps, int64_t* bdfSteps, int* stepCount, int* callStepCount,
           double* smallestStep, double* largestStep, int* discFlag, double* interval,
           int* outputAtDiscontinuities, double* hmax, int* forcedMethod, int* zeroDerivativeFlags,
           int stateProtection, int* continueFlag, double* continueTime);

// One step attempt loop of the method; kflag (LsodaKflag) 0 success, -1 error test failed
// repeatedly, -2 corrector failed repeatedly, -4 stop requested; or the panic flag.
void stoda(GlobalSystem* system, SparseMatrix* matrix, int* neq, double* y, double* yh, double* ewt,
           double* savf, double* acor, double* tmp, double* told, double* hmax, int* forcedMethod,
           int* zeroDerivativeFlags, int* discFlag, int* stepCount);
// The iteration matrix I - h l0 J by differences (Jacobian-column slot from 4 states up)
// and its LU; ierpj 1 when singular.
void jaclu(GlobalSystem* system, SparseMatrix* matrix, int* neq, double* y, double* savf,
           double* ewt, double* tn, double* uround, double* srur, double* el0, double* h,
           double* pdnorm, int* ierpj);
// One corrector iteration; the weighted norm of the correction, or -1 when it is not finite.
double CorrectChord(int* neq, double* y, double* yh, double* savf, double* ewt, double* acor,
                    SparseMatrix* matrix, int* zeroDerivativeFlags);
double CorrectFunctional(int* neq, double* y, double* yh, double* savf, double* ewt, double* acor,
                         int* zeroDerivativeFlags);

// Coefficients: elco[q][1..q+1] and tesco[q][1..3] for order q (1-based, Adams 1 to 12
// for meth 1, BDF 1 to 5 for meth 2).
using LsodaElco = double[13][14];
using LsodaTesco = double[13][4];
void cfode(const int* meth, LsodaElco elco, LsodaTesco tesco);

double vmnorm(const int* n, const double* v, const double* w);
// The same, and the 1-based index of the first largest component.
double MaxWeightedComponent(const int* n, const double* v, const double* w, int* index);
// Weighted norm of a dense n x n matrix stored by columns.
double fnorm(const int* n, const double* a, const double* w);
void PredictNordsieck(const int* n, double* yh);
void RetractNordsieck(int n, double* yh);
void ScaleNordsieck(int n, double rh, double* yh);
int IsEventTooNearForSwitch(int n);

// The model evaluation of the integrator (state protection: on a copy of the states).
void evalfunc(GlobalSystem* system, double* derivatives, double* y, double t, int* flag);
// ewt[i] = 1 / (rtol[i] |y[i]| + atol[i]); tight caps both tolerances at 1e-10.
void ewset(int n, int itol, const double* rtol, const double* atol, const double* ycur, double* ewt,
           int tight);
// k-th derivative at t of the interpolating polynomial; iflag -1 for k outside 0 .. nq.
void intdy(const int* n, const double* t, const int* k, const double* yh, double* out, int* iflag);
double kor_pow_di(const double* x, const int* n);
// The scheduled discrete updates inside an accepted step that ends at t.
void DiscreteUpdateInStep(GlobalSystem* system, int* neq, double* yh, double* tmp, double t,
                          double* acor, double* tout, double interval, double tcrit);

// Working states.
LsodaState* CreateLsodaState();
void FreeLsodaState(LsodaState* state);
// Makes state the one that lsoda works on (null: the process-wide one); returns the
// previous selection.
LsodaState* SelectLsodaState(LsodaState* state);

// What the method did with the selected state since it was created or last reset.
struct LsodaStatistics {
  int64_t steps;        // accepted steps
  int64_t evaluations;  // model evaluations of the integrator (evalfunc and Jacobian columns)
  int64_t jacobians;    // iteration matrices formed
  int64_t switchesToBdf;
  int64_t switchesToAdams;
  int64_t errorTestFailures;
  int64_t correctorFailures;
  int32_t method;  // 1 Adams, 2 BDF (current)
  int32_t order;
  double step;  // next step size
  double lastSwitchTime;
};
LsodaStatistics GetLsodaStatistics();
void ResetLsodaStatistics();
