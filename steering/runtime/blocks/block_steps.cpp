// Newton-step pieces that the square, rectangular and selection solvers share.
#include <algorithm>
#include <cmath>

#include "block_internal.h"
#include "nuv_dense.h"

namespace nuv_blocks {

int32_t SolveWithLu(NUV_Block* b, int32_t n, double* rhs, int32_t factorInfo) {
  // Regular factors take the plain LU solve; singular ones report an unreachable equation.
  const int32_t one = 1;
  int32_t info = factorInfo;
  NUV_dgetrs("N", &n, &one, b->jacobian, &n, b->rowPivots, b->colPivots, rhs, &n, &info);
  // Factors without a zero pivot report 0 whatever the solve left in info, so a positive result
  // always comes from a singular matrix.
  return factorInfo == 0 ? 0 : info;
}

int32_t ScaledCorrection(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  int32_t info = 0;
  std::copy(b->residual, b->residual + n, b->step);
  if (b->leastSquares == 0) {
    int32_t factorInfo = 0;
    NUV_dgetrf(&n, &n, b->jacobian, &n, b->rowPivots, b->colPivots, &factorInfo);
    // Kept negated for ScaledSimplifiedCorrection, which turns it back into factorInfo when it
    // reuses these factors: 3 is stored as -3 and read as 3. Neither jacobian nor blockStatus may
    // change in between.
    if (factorInfo != 0) md->blockStatus = -factorInfo;
    info = SolveWithLu(b, n, b->step, factorInfo);
    if (info > 0 && b->fullFd == 0) b->failed = 1;
  } else {
    std::fill(b->lsq.jpvt, b->lsq.jpvt + n, 0);
    b->lsq.b = b->step;
    b->lsq.m = n;
    b->lsq.n = n;
    NUV_LeastSquaresFactor(&b->lsq);
    // Rank 0 offers no direction to move in, so the step is zero.
    if (b->lsq.rank == 0) {
      ClearSteps(b->step, n);
    } else {
      NUV_LeastSquaresSolve(&b->lsq);
    }
  }
  // The norm has to be taken before the next line returns the step to the variables' own units.
  b->stepNorm = NUV_RmsNorm(b->step, n);
  for (int32_t j = 0; j < n; ++j) b->step[j] *= b->colScale[j];
  return info;
}

double ScaledSimplifiedCorrection(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  for (int32_t i = 0; i < n; ++i) b->simplifiedStep[i] = b->residual[i] * b->rowScale[i];
  if (b->leastSquares != 0) {
    if (b->lsq.rank == 0) {
      ClearSteps(b->simplifiedStep, n);
    } else {
      b->lsq.b = b->simplifiedStep;
      NUV_LeastSquaresSolve(&b->lsq);
    }
  } else {
    SolveWithLu(b, n, b->simplifiedStep, md->blockStatus == 0 ? 0 : -md->blockStatus);
  }
  b->simplifiedNorm = NUV_RmsNorm(b->simplifiedStep, n);
  for (int32_t j = 0; j < n; ++j) {
    b->simplifiedStep[j] *= b->colScale[j];
    // Difference between the simplified correction and the (1 - lambda) * step that a linear
    // system would leave. With lambda = 1 only the simplified correction remains.
    b->workVector[j] = (b->lambda - 1.0) * b->step[j] + b->simplifiedStep[j];
  }
  return NUV_WeightedRmsNorm(b->workVector, b->colScale, n);
}

bool NotMonotone(const NUV_Block* b, const NUV_MessageData* md) {
  if (md->event == 0) {
    // Residual evaluation while integrating: some growth is tolerated.
    return b->stepNorm > 0.0 ? b->simplifiedNorm / b->stepNorm > 1.0 - b->lambda / 4
                             : b->simplifiedNorm > 0.0;
  }
  if (md->event == 1) return b->simplifiedNorm >= b->stepNorm;
  return false;
}

void APrioriDamping(NUV_Block* b, int32_t n, bool weighted) {
  if (b->iteration <= 0 || b->relationMode == 1 || b->undamped != 0) return;
  for (int32_t j = 0; j < n; ++j) b->workVector[j] = b->simplifiedStep[j] - b->step[j];
  const double w =
      weighted ? NUV_WeightedRmsNorm(b->workVector, b->colScale, n) : NUV_RmsNorm(b->workVector, n);
  if (w == 0.0) {
    b->lambda = 1.0;
    return;
  }
  // With norms 2 and 1, lambda 0.5, w 1 and stepNorm 4 this gives 2 * 1 * 0.5 / 4 = 0.25.
  const double mu = b->previousStepNorm * b->simplifiedNorm * b->lambda / (w * b->stepNorm);
  b->lambda = std::max(std::min(1.0, mu), b->lambdaMin);
}

bool IterationLimit(NUV_Block* b, NUV_MessageData* md, int32_t nNames, bool restartAfterSwitch) {
  if (b->relationMode == 1 || b->undamped == 1) b->iteration += 1;
  if (b->iteration <= b->maxIterations) return false;
  // The fallbacks run in a fixed order: frozen relations are released first, then the damped phase
  // gives way to the undamped one, and only then is the solver switched or the block failed.
  if (b->relationMode == -1) {
    ReleaseRelations(b, md);
    return true;
  }
  if (b->undamped == 1) {
    if (b->switchSolver == 1) {
      NUV_SwitchLinearSolver(b);
      if (restartAfterSwitch) RestartJacobian(b, md);
    } else {
      NUV_TooManySteps(b, md, nNames);
    }
    return true;
  }
  // The damped phase is over: go on undamped.
  b->undamped = 1;
  b->iteration = 0;
  b->lambda = 1.0;
  return false;
}

}  // namespace nuv_blocks
