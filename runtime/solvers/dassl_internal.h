// State shared by the modules of the implicit integrator and the consistent start
// (DASSL.cpp, ddastp.cpp, myaini.cpp, consistentjacobian.cpp). All of it is process-wide.
#pragma once

#include <cstdlib>
#include <cstring>

#include "korexit.h"
#include "korsystem.h"
#include "process_vector.h"

// Settings and results of the consistent start that its iteration matrix reads or sets.
struct ConsistentStartSettings {
  int lockNonPropagating = 0;  // an all-zero free column turns its unknown into kind 3
  int diagnoseRank = 0;        // a rank-deficient first analysis prints the diagnosis
  int pseudoTimeForAll = 0;    // kinds 1, 2 and 3 get a pseudo-time term too
  int zeroColumnSeen = 0;      // some column of the last matrix was entirely zero
  int firstClassification = 1;
  int algebraicDerivatives = 0;
  double rcond = 1.0;
  double damping = 0.75;
  double sqrtRound = 0.0;
  int fullEvaluation = -1;  // -1: not chosen yet; then 1 full residual, 0 column slot
  int stateProtection = 0;  // of evalfunc, from the first consistent start
};
ConsistentStartSettings& ConsistentStart();

// Unknown kinds and pseudo-time divisors of the consistent start (neq entries).
int* ConsistentStartKinds(int neq);

// The number of unknowns of the running integration or consistent start (the entries
// evalfunc copies under state protection).
void SetDaeUnknowns(int neq);

// 1 when the last failed corrector of the step failed on a panic step reduction.
int& DasslPanicFailure();
// The automatic analyses whose time lies before `before`, on y and y' interpolated from
// the step that ended at tn.
void ServeDasslAutomaticJobs(GlobalSystem* system, const double* tn, const double* before,
                             double* y, double* yp, const int* neq, const int* kold,
                             const double* phi, const double* psi);

// The residual slot with a mode word.
inline void EvaluateResidual(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                             int mode) {
  system->residualSlot(system, t, y, yp, delta, &mode);
}
