/*
 * Advances a system of differential equations with a constant step, by Adams-Bashforth or
 * Runge-Kutta formulas, and evaluates outputs at the communication times. A step updates y and t
 * but leaves the first block of d stale; the integration loop then evaluates the model there, and
 * the next step starts from that result. Further blocks of d hold past derivatives or stages,
 * depending on the scheme. The step counter kept with the system tells a step whether it must make
 * the first evaluation itself and how much history exists.
 */
#include "fixedstep.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"

namespace {

// The discontinuity flags of the fixed-step evaluations, one per entry: 0 at load, never
// reset here; only the model's submodel checks change them.
int adamsBashforthFlag = 0;
int rungeKuttaFlag = 0;
int integrateFlag = 0;

// The wrap lands on 10, above the highest order 4, so a long run neither overflows the counter nor
// falls back into the start-up phase.
constexpr int kCounterWrapFrom = 9999998;
constexpr int kCounterWrapTo = 10;

void AdvanceCounter(FixedStepState* state) {
  state->stepCounter =
      state->stepCounter == kCounterWrapFrom ? kCounterWrapTo : state->stepCounter + 1;
}

// Clamps to 1 to 4: order 7 runs as 4, and 0 or a negative order as 1.
int EffectiveOrder(int order) { return order > 3 ? 4 : (order < 1 ? 1 : order); }

void Evaluate(GlobalSystem* system, double* derivatives, double* y, double t, int* flag) {
  system->evaluateSlot(system, derivatives, y, t, flag);
}

// Clearing the pointer lets a later InitFixedStepState allocate afresh.
void ReleaseFixedStep(GlobalSystem* system) {
  std::free(system->fixedStep);
  system->fixedStep = nullptr;
}

// Trial state y + c h k for a stage.
inline void Trial(int n, double* trial, const double* y, double ch, const double* k) {
  for (int i = 0; i < n; ++i) trial[i] = y[i] + ch * k[i];
}

// Marks an output evaluation for as long as it runs, also when it stops fatally.
struct OutputCallMark {
  explicit OutputCallMark(GlobalSystem* s) : system(s) { SetOutputCall(system); }
  ~OutputCallMark() { ClearOutputCall(system); }
  GlobalSystem* system;
};

// Next output time after t, never a time already reached.
double AdvanceOutputTime(double T, double t, double interval) {
  while ((t >= T || (T - t) / interval < 1e-10) && interval > 0 && T + interval > T) T += interval;
  // The loop ends with T beyond t, unless the interval is not positive or is too small to change T
  // in double arithmetic.
  return T;
}

}  // namespace

FixedStepState* InitFixedStepState(GlobalSystem* system) {
  KorCheckSystem(system, "InitFixedStepState");
  if (!system->fixedStep) {
    system->fixedStep =
        static_cast<FixedStepState*>(KorCalloc(1, sizeof(FixedStepState), "InitFixedStepState"));
    system->releaseFixedStepSlot = ReleaseFixedStep;
  }
  // A repeated call keeps the allocation but resets everything in use: the next step evaluates its
  // own first derivative, Adams-Bashforth restarts at order 1, and a variant chosen earlier is
  // lost.
  system->fixedStep->variant = 0;
  system->fixedStep->inStage = 0;
  system->fixedStep->stepCounter = 0;
  return system->fixedStep;
}

// Requires an initialised state and, after the first step, derivatives at the current t in the
// first block of d. For order p, d must have room for p blocks of n doubles.
void AdamsBashforthStep(GlobalSystem* system, int n, int order, double* t, double h, double* y,
                        double* d) {
  FixedStepState* state = system->fixedStep;
  order = EffectiveOrder(order);
  AdvanceCounter(state);
  // The order grows with the history: with order 4, the first steps use orders 1, 2, 3 and then 4.
  int m = state->stepCounter < order ? state->stepCounter : order;
  if (state->stepCounter == 1) Evaluate(system, d, y, *t, &adamsBashforthFlag);

  const double* f0 = d;
  const double* f1 = d + n;
  const double* f2 = d + 2 * n;
  const double* f3 = d + 3 * n;
  // The weights in each formula add up to 1, so a constant derivative f moves y by h f at every
  // order.
  switch (m) {
    case 1:
      for (int i = 0; i < n; ++i) y[i] += h * f0[i];
      break;
    case 2:
      for (int i = 0; i < n; ++i) y[i] += h * (3.0 / 2 * f0[i] - 1.0 / 2 * f1[i]);
      break;
    case 3:
      for (int i = 0; i < n; ++i)
        y[i] += h * (23.0 / 12 * f0[i] - 16.0 / 12 * f1[i] + 5.0 / 12 * f2[i]);
      break;
    default:
      for (int i = 0; i < n; ++i)
        y[i] += h * (55.0 / 24 * f0[i] - 59.0 / 24 * f1[i] + 37.0 / 24 * f2[i] - 9.0 / 24 * f3[i]);
      break;
  }
  if (order > 1) {
    // Block j holds the derivatives of j steps back at the next step.
    int k = state->stepCounter < order - 1 ? state->stepCounter : order - 1;
    // Source and target overlap once more than one block moves, which memcpy does not allow. At
    // order 4 the first step shifts one block, the second two and later ones three; the oldest
    // block is overwritten.
    std::memmove(d + n, d, static_cast<size_t>(k) * static_cast<size_t>(n) * sizeof(double));
  }
  *t += h;
}

// Uses d as workspace: one block of n per stage and one more for the trial state, so order 4 needs
// 5n doubles.
void RungeKuttaStep(GlobalSystem* system, int n, int order, double* t, double h, double* y,
                    double* d) {
  FixedStepState* state = system->fixedStep;
  order = EffectiveOrder(order);
  // Tested before the counter advances, so only the first step evaluates k1 itself; later steps
  // rely on the caller having refreshed the first block of d.
  if (state->stepCounter == 0) Evaluate(system, d, y, *t, &rungeKuttaFlag);
  AdvanceCounter(state);
  // Raised after the k1 evaluation and lowered once y is updated, so it marks the intermediate
  // stage evaluations.
  state->inStage = 1;

  const bool variant0 = state->variant == 0;
  double* k1 = d;
  double* k2 = d + n;
  double* k3 = d + 2 * n;
  double* k4 = d + 3 * n;
  // Stages are evaluated on this copy because y must keep the starting state until the final
  // weighted sum.
  double* trial = d + static_cast<ptrdiff_t>(order) * n;
  double t0 = *t;
  switch (order) {
    case 1:
      for (int i = 0; i < n; ++i) y[i] += h * k1[i];
      break;
    case 2:
      if (variant0) {  // midpoint
        Trial(n, trial, y, h / 2, k1);
        Evaluate(system, k2, trial, t0 + h / 2, &rungeKuttaFlag);
        for (int i = 0; i < n; ++i) y[i] += h * k2[i];
      } else {  // Heun
        Trial(n, trial, y, h, k1);
        Evaluate(system, k2, trial, t0 + h, &rungeKuttaFlag);
        for (int i = 0; i < n; ++i) y[i] += h / 2 * (k1[i] + k2[i]);
      }
      break;
    case 3:
      if (variant0) {
        Trial(n, trial, y, h / 3, k1);
        Evaluate(system, k2, trial, t0 + h / 3, &rungeKuttaFlag);
        Trial(n, trial, y, 2 * h / 3, k2);
        Evaluate(system, k3, trial, t0 + 2 * h / 3, &rungeKuttaFlag);
        for (int i = 0; i < n; ++i) y[i] += h * (1.0 / 4 * k1[i] + 3.0 / 4 * k3[i]);
      } else {
        Trial(n, trial, y, h / 2, k1);
        Evaluate(system, k2, trial, t0 + h / 2, &rungeKuttaFlag);
        Trial(n, trial, y, 3 * h / 4, k2);
        Evaluate(system, k3, trial, t0 + 3 * h / 4, &rungeKuttaFlag);
        for (int i = 0; i < n; ++i) y[i] += h * (2 * k1[i] + 3 * k2[i] + 4 * k3[i]) / 9;
      }
      break;
    default:
      // Both variants take the classic stages; variant 0 weights them 1/8, 3/8, 3/8, 1/8.
      Trial(n, trial, y, h / 2, k1);
      Evaluate(system, k2, trial, t0 + h / 2, &rungeKuttaFlag);
      Trial(n, trial, y, h / 2, k2);
      Evaluate(system, k3, trial, t0 + h / 2, &rungeKuttaFlag);
      Trial(n, trial, y, h, k3);
      Evaluate(system, k4, trial, t0 + h, &rungeKuttaFlag);
      if (variant0)
        for (int i = 0; i < n; ++i) y[i] += h / 8 * (k1[i] + 3 * k2[i] + 3 * k3[i] + k4[i]);
      else
        for (int i = 0; i < n; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
      break;
  }
  state->inStage = 0;
  *t += h;
}

// Returns the configured communication interval, stretched to a whole number of steps if it is not
// one already. An interval equal to currentInterval comes back unchanged, without that check.
double AlignIntervalToFixedStep(double h, double currentInterval) {
  double c = GetCommunicationInterval();
  if (c == currentInterval) return c;
  double q = c / h;
  double r = q - std::floor(q);
  // The quotient fell just short of an integer through rounding. Going slightly under c keeps the
  // output at the intended step instead of slipping to the next one.
  if (r > 0.999999) return q * h * 0.99999999;  // just under c
  // For c = 0.1 and h = 0.03, q is about 3.33; m starts at 3, 0.09 is still below 0.1, so m
  // becomes 4 and the result is 0.12.
  if (r > 1e-6) {
    double m = std::floor(q);
    while (m * h < c) m += 1;
    return m * h;
  }
  return c;
}

// Caps the returned time at tFinal, while adjustedInterval receives the uncapped interval.
double NextFixedStepTime(double* adjustedInterval, double t, double tFinal, double printInterval,
                         double h) {
  double a = AlignIntervalToFixedStep(h, printInterval);
  *adjustedInterval = a;
  return std::fmin(t + a, tFinal);
}

// Returns 0 without storing anything when there is no system or its state has not been created.
int SetFixedStepInStage(GlobalSystem* system, int value) {
  if (!system || !system->fixedStep) return 0;
  system->fixedStep->inStage = value;
  return 1;
}

// The state must exist already, otherwise the value is dropped and null returned.
FixedStepState* SetFixedStepVariant(int value) {
  GlobalSystem* system = GetGlobalSystem();
  if (!system || !system->fixedStep) return nullptr;
  system->fixedStep->variant = value;
  return system->fixedStep;
}

int GetFixedStepVariant() {
  GlobalSystem* system = GetGlobalSystem();
  return (system && system->fixedStep) ? system->fixedStep->variant : 0;
}

void WarnStepNotSubmultiple(double h, double interval) {
  KorFprintf(stdout, "\n\nFixed step integration:\n");
  KorFprintf(stdout, "   The step size (%g) is not an integer submultiple\n", h);
  KorFprintf(stdout, "   of the communication interval (%g).\n", interval);
  KorFprintf(stdout, "   Output will occur at the next integration step after\n");
  KorFprintf(stdout, "   the communication time.\n\n");
}

int FixedStepIntegrate(GlobalSystem* system, int n, double t, double tFinal, double printInterval,
                       double* y, double* d, int scheme, int order, double h) {
  KorCheckSystem(system, "FixedStepIntegrate");
  // An existing state is kept, so a variant set beforehand survives and the step counter carries
  // on from earlier calls.
  if (!system->fixedStep) InitFixedStepState(system);
  CpuTimer(0);
  if (h > printInterval) {
    WarnStepNotSubmultiple(h, printInterval);
  } else {
    // With an interval of 0.3 and h = 0.1 the double quotient is 2.9999999999999996, so r exceeds
    // 0.999999 and the interval shrinks to about 0.299999997 with no warning. An interval of 0.1
    // with h = 0.03 does warn.
    double q = printInterval / h;
    double r = q - std::floor(q);
    if (r > 0.999999)
      printInterval = q * h * 0.99999999;
    else if (r > 1e-6)
      WarnStepNotSubmultiple(h, printInterval);
  }
  // The starting point is output before any step is taken.
  if (system->outputCallSlot) system->outputCallSlot(system, t, y, d, &integrateFlag);

  printInterval = AlignIntervalToFixedStep(h, printInterval);
  double T = std::fmin(t + printInterval, tFinal);
  // A step that does not advance time would never end the run.
  if (!(h > 0)) return 1;
  // The step is not shortened at the end, so t may pass tFinal by less than one step. A stop
  // request takes effect between steps.
  while (tFinal >= t && (tFinal - t) / printInterval > 1e-10 && system->stopRequest == 0) {
    // Read on every pass, so a step size changed during the run applies from the next step.
    double configured = getfixedtimestep();
    if (configured > 0) h = configured;
    if (scheme == 1)
      AdamsBashforthStep(system, n, order, &t, h, y, d);
    else
      RungeKuttaStep(system, n, order, &t, h, y, d);

    // The relative tolerance accepts a t that rounding left just short of T.
    if (t >= T || (T - t) / printInterval < 1e-10) {
      CpuTimer(1);
      {
        // The inner scope ends the output mark before the results are recorded.
        OutputCallMark mark(system);
        Evaluate(system, d, y, t, &integrateFlag);
      }
      if (system->resultsRecordSlot) system->resultsRecordSlot(system, t);
      // Recomputed after each output, so a changed communication interval or step size shapes the
      // next output time.
      printInterval = AlignIntervalToFixedStep(h, printInterval);
      T = std::fmin(AdvanceOutputTime(T, t, printInterval), tFinal);
    } else {
      // Refreshes the derivatives the next step starts from; the output branch does the same
      // through its own evaluation.
      Evaluate(system, d, y, t, &integrateFlag);
    }
  }
  return 1;
}
