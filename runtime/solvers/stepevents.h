// What the implicit integrators (DASSL and DASKR) do after an accepted step: the check
// for discontinuities at its end, the count of consecutive restarts, the location of a
// reported discontinuity by bisection on the interpolant, and the discrete updates and
// linear analyses that fall into the step.
#pragma once

#include <limits>

struct GlobalSystem;

// Restart bookkeeping of one integrator; process-wide in its owner.
struct StepRestartCounters {
  int acceptedSinceRestart = 0;  // accepted steps since the last located discontinuity
  int consecutiveRestarts = 0;   // restarts on the first checked step, in a row
  // Time events are looked for from here, just below the last fresh start, until a checked
  // step has looked (NaN: from the start of each step).
  double timeEventsFrom = std::numeric_limits<double>::quiet_NaN();
};

// Opens the discontinuity step of an attempt from told. A time event at the time of a fresh
// start (a restart one ulp before it, the start of the run) or in a first step after it that
// is not checked lies at or before the start of the step that checks: its window reaches
// back to just below the fresh start.
void BeginImplicitStep(StepRestartCounters* counters, double told, bool freshStart);

// The residual with a mode word (the evaluation flag of the discontinuity protocol,
// raised by the model when it reports).
struct StepResidual {
  void (*evaluate)(GlobalSystem* system, double t, double* y, double* yp, double* delta, int* mode,
                   void* context);
  void* context;
  // Before a bisection the model is evaluated once with mode 0 at the start of the
  // step (for models that keep their own copy of the states).
  bool resetAtStepStart;
};

// After the step (told, tn] was accepted, with y and y' at tn and the difference array
// (phi, psi, kold) anchored there. The first accepted step after a restart is not
// checked. restartLimit consecutive restarts stop the run. Returns 1 when no
// discontinuity lies in the step (updates and analyses served), or 4 when one was
// located: tdisc is the time just after it with y and y' there, tret with yBefore and
// ypBefore the time and state just before it. tout is the next output time; outputs that
// the discrete updates write advance it.
int FinishAcceptedStep(GlobalSystem* system, const StepResidual& residual,
                       StepRestartCounters* counters, int restartLimit, double told,
                       const double* tn, const int* neq, const int* kold, const double* phi,
                       const double* psi, double* y, double* yp, double* delta, double* tdisc,
                       double* tret, double* yBefore, double* ypBefore, double* tout);
