// Small steps shared by the three block solvers.
#pragma once

#include <algorithm>
#include <cstring>

#include "nuv_blocks.h"

namespace nuv_blocks {

constexpr double kStepNormStart = 1e35;

inline bool FdInUse(const NUV_Block* b) { return b->fdColumnCount > 0 || b->fullFd == 1; }

inline bool IsValidStep(const char* mode) { return mode && std::strcmp(mode, "validStep") == 0; }

inline void Converge(NUV_Block* b) {
  b->state = NUV_BLOCK_CONVERGED;
  b->iterating = 0;
}

// Entry after a failed evaluation (rectangular and selection solvers): halve the step and
// reverse it, so that the caller's update moves back to the half step. False when lambda became
// too small (the block has then failed).
inline bool HalveAfterFailure(NUV_Block* b, NUV_MessageData* md, int32_t nNames) {
  b->lambda /= 2;
  if (b->lambda < b->lambdaMin) {
    NUV_LambdaTooSmall(b, md, nNames);
    return false;
  }
  b->failed = 0;
  b->direction = -1.0;
  return true;
}

// Next Jacobian: the finite-difference sequence from its base point, or the analytic one.
inline void RestartJacobian(NUV_Block* b, NUV_MessageData* md) {
  if (FdInUse(b)) {
    b->fdPosition = -1;
    b->state = NUV_BLOCK_FD_JACOBIAN;
  } else {
    b->state = NUV_BLOCK_NEWTON;
    md->calcModeName = b->savedCalcMode;
  }
}

// Relations frozen so far may now follow the iterate.
inline void ReleaseRelations(NUV_Block* b, NUV_MessageData* md) {
  b->relationMode = 1;
  RestartJacobian(b, md);
  b->iteration = 0;
  b->lambda = 1.0;
}

inline void ClearSteps(double* v, int32_t n) { std::fill(v, v + n, 0.0); }

// Step factor mu of the damping tests.
inline double DampingEstimate(double stepNorm, double lambda, double w) {
  double mu = 0.5 * stepNorm * lambda * lambda;
  return (w * 1e35 > mu) ? mu / w : 1e35;
}

// Reduced damping factor after a failed monotonicity test.
inline double ReducedLambda(const NUV_Block* b, double mu) {
  double next = std::min(mu, b->lambda / 2);
  if (b->lambda > b->lambdaMin && next <= b->lambdaMin) next = b->lambdaMin;
  return next;
}

// Solves with the LU factors in jacobian (n x n): the published solve for regular factors, the
// zero-pivot aware one otherwise. Returns that solve's info.
int32_t SolveWithLu(NUV_Block* b, int32_t n, double* rhs, int32_t factorInfo);
// Newton correction of an n x n block whose columns and rows are scaled already: step, stepNorm
// (of the scaled step), then step unscaled. Returns the solve's info (> 0: an equation that
// cannot be satisfied).
int32_t ScaledCorrection(NUV_Block* b, int32_t n, NUV_MessageData* md);
// Simplified correction at the trial point with the factors of the last correction; sets
// simplifiedStep, simplifiedNorm and workVector and returns the weighted norm of workVector.
double ScaledSimplifiedCorrection(NUV_Block* b, int32_t n, NUV_MessageData* md);
// Monotonicity test of the simplified correction, by the message record's event flag.
bool NotMonotone(const NUV_Block* b, const NUV_MessageData* md);
// Damping estimate from the previous step (weighted by colScale, or plain).
void APrioriDamping(NUV_Block* b, int32_t n, bool weighted);
// Iteration limit with its fallbacks; true when the solver call ends here.
bool IterationLimit(NUV_Block* b, NUV_MessageData* md, int32_t nNames, bool restartAfterSwitch);

// Damping decision of the square and selection solvers over n steps (messages name nNames
// variables). With restartAtOnce a switch of the linear solver and the entry into the undamped
// phase restart the Jacobian directly instead of passing through state 8.
template <class Damping>
void SquareDampingDecision(NUV_Block* b, int32_t n, int32_t nNames, NUV_MessageData* md,
                           bool restartAtOnce, Damping damping) {
  const auto switchSolver = [&] {
    NUV_SwitchLinearSolver(b);
    if (restartAtOnce) RestartJacobian(b, md);
  };
  if (b->lambda >= b->lambdaMin) {
    if (md->blockStatus < 1) {
      b->iterating = damping();
    } else {
      // The last solve was not exact.
      if (b->relationMode == -1) {
        ReleaseRelations(b, md);
        return;
      }
      if (b->iteration > 20) {
        if (b->switchSolver == 1) {
          switchSolver();
        } else {
          NUV_NotInImage(b, md, nNames);
        }
        return;
      }
      b->iterating = 1;
      b->previousStepNorm = kStepNormStart;
      b->simplifiedNorm = kStepNormStart;
    }
    if (b->iterating == 1) {
      ClearSteps(b->step, n);
      b->iteration += 1;
      RestartJacobian(b, md);
    }
    return;
  }
  if (b->relationMode == -1) {
    ReleaseRelations(b, md);
  } else if (b->switchSolver == 1) {
    switchSolver();
  } else if (b->undamped == 1) {
    NUV_LambdaTooSmall(b, md, nNames);
    // Close enough already: the caller need not treat the block as failed.
    if (NUV_RmsNorm(b->residual, n) <= b->tolerance) b->failed = 0;
  } else {
    b->undamped = 1;
    b->iteration = 0;
    b->lambda = 1.0;
    b->failed = 0;
    if (restartAtOnce) {
      RestartJacobian(b, md);
    } else {
      b->state = NUV_BLOCK_RESTART;
    }
  }
}

// Texts of the step limiting, with the value and step given explicitly (selection blocks keep
// their values apart from x).
void PushBelowMinimum(NUV_Block* b, NUV_MessageData* md, int32_t index, double value, double step);
void PushAboveMaximum(NUV_Block* b, NUV_MessageData* md, int32_t index, double value, double step);
void PushDampingReduced(NUV_Block* b, NUV_MessageData* md, int32_t index);

// One variable as the step limiting sees it.
struct LimitTarget {
  double value;   // current value
  double step;    // undamped step: value - step is the new value
  int32_t index;  // variable index for flags, limits and names
};

// Sets limitFactor so that no variable reaches its minimum or maximum. target(i) describes the
// i-th of count variables; onBound(index) is told of each variable whose undamped, nonzero step
// reaches a limit. False after a border error (the block has then failed).
template <class Target, class OnBound>
bool LimitSteps(NUV_Block* b, NUV_MessageData* md, int32_t count, Target target, OnBound onBound) {
  b->limitFactor = 1.0;
  for (int32_t i = 0; i < count; ++i) {
    const LimitTarget t = target(i);
    const int32_t v = t.index;
    if (b->hasMin[v] && t.value - t.step <= b->xMin[v]) {
      if (t.step != 0.0) {
        b->limitFactor = std::min(b->limitFactor, (t.value - b->xMin[v]) / t.step * 0.5);
        PushBelowMinimum(b, md, v, t.value, t.step);
        onBound(v);
      }
      while (t.value - t.step * b->limitFactor <= b->xMin[v] && b->limitFactor != 0.0) {
        b->limitFactor /= 10;
        PushDampingReduced(b, md, v);
      }
    }
    if (b->hasMax[v] && b->xMax[v] <= t.value - t.step) {
      if (t.step != 0.0) {
        b->limitFactor = std::min(b->limitFactor, (t.value - b->xMax[v]) / t.step * 0.5);
        PushAboveMaximum(b, md, v, t.value, t.step);
        onBound(v);
      }
      while (b->xMax[v] <= t.value - t.step * b->limitFactor && b->limitFactor != 0.0) {
        b->limitFactor /= 10;
        PushDampingReduced(b, md, v);
      }
    }
    if (b->limitFactor == 0.0) {
      NUV_BlockBorderError(b, md, v);
      return false;
    }
  }
  return true;
}

}  // namespace nuv_blocks
