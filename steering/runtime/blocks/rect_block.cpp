// Rectangular blocks (m equations, n unknowns, either more equations or more unknowns):
// minimum-norm Newton corrections, variables at a limit taken out of the correction, and a
// scaled residual check before convergence.
#include <algorithm>
#include <cmath>

#include "block_internal.h"
#include "nuv_dense.h"
#include "nuv_messages.h"
#include "text_buffer.h"

using namespace nuv_blocks;

namespace {

// Minimum-norm solve with the LU factors in jacobian; rhs has max(m, n) entries.
int32_t SolveMinNorm(NUV_Block* b, int32_t m, int32_t n, double* rhs) {
  // The factors, pivots and rankThreshold come from the last NewtonCorrection. The solution
  // overwrites rhs, so callers pass step or simplifiedStep itself.
  NUV_NullSpaceWork* ns = b->nullSpace;
  int32_t info = 0;
  NUV_dgetrsMinNorm(&m, &n, b->jacobian, b->rowPivots, b->colPivots, rhs, &info, ns->basis,
                    ns->basisCopy, ns->rhs, ns->lsqWork, ns->pivots, b->rankThreshold);
  return info;
}

// Residual then zeros up to n.
void LoadResidual(const NUV_Block* b, int32_t m, int32_t n, double* v) {
  std::copy(b->residual, b->residual + m, v);
  if (n > m) std::fill(v + m, v + n, 0.0);
}

// True when variables at a limit were frozen: the step is then dropped and the next Newton
// correction runs without them.
bool FreezeBoundVariables(NUV_Block* b, int32_t m, int32_t n, NUV_MessageData* md) {
  const int32_t count = NUV_LimitRectStep(b, n, md);
  // At least m variables must stay free. With m = 2 and n = 3, freezing one leaves a 2 by 2
  // system; freezing two would leave one unknown for two equations, so the limited step is kept.
  if (count == 0 || n - b->boundCount < m) return false;
  ClearSteps(b->step, n);
  RestartJacobian(b, md);
  return true;
}

// Columns are scaled first so that the row factors see the column-scaled matrix. NUV_ScaleRows
// also takes the residual, so the norm tested here is the scaled one.
void ResidualCheck(NUV_Block* b, int32_t m, int32_t n, NUV_MessageData* md) {
  NUV_ScaleColumns(b->jacobian, b->x, b->colScale, m, n);
  NUV_ScaleRows(b->jacobian, b->residual, b->rowScale, m, n);
  if (NUV_RmsNorm(b->residual, m) <= b->tolerance) {
    Converge(b);
  } else if (b->switchSolver == 1) {
    NUV_SwitchLinearSolver(b);
  } else {
    NUV_NotInImage(b, md, n);
  }
}

void NewtonCorrection(NUV_Block* b, int32_t m, int32_t n, NUV_MessageData* md) {
  b->lambdaReduced = 0;
  md->blockStatus = 0;
  // The matrix is stored column after column: with m = 2, variable 3 owns entries 6 and 7. A zero
  // column adds nothing to the equations, so the minimum-norm solution gives that variable a zero
  // step. This must precede the factorization.
  for (int32_t k = 0; k < b->boundCount; ++k) {
    const int32_t v = b->boundList[k];
    std::fill(b->jacobian + static_cast<size_t>(v) * m,
              b->jacobian + static_cast<size_t>(v + 1) * m, 0.0);
    char text[NUV_BLOCK_NAMES_SIZE + 200];
    nuv::FormatInto(
        text, sizeof text,
        "Problem during solving system of equations for %s.\nStep %i: The Newton update is set to zero.",
        (b->varNames && b->varNames[v]) ? b->varNames[v] : "", b->iteration + 1);
    NUV_PushWarning(text, md);
  }
  if (NUV_RmsNorm(b->residual, m) == 0.0) {
    Converge(b);
    return;
  }
  int32_t info = 0;
  if (b->leastSquares == 0) {
    // The rank threshold follows the largest sum of term magnitudes in an equation, with a floor
    // of 4.44e-13. The sum takes over above about 444; a sum of 1e6 gives 1e-9. It must be
    // computed before NUV_dgetrf overwrites the matrix with its factors.
    double threshold = 4.44089209850063e-13;
    for (int32_t i = 0; i < m; ++i) {
      double sum = std::fabs(b->residual[i]);
      for (int32_t j = 0; j < n; ++j)
        sum += std::fabs(b->jacobian[i + static_cast<size_t>(j) * m] * b->xSaved[j]);
      threshold = std::max(threshold, 1e-15 * sum);
    }
    b->rankThreshold = threshold;
    int32_t factorInfo = 0;
    NUV_dgetrf(&m, &n, b->jacobian, &m, b->rowPivots, b->colPivots, &factorInfo);
    LoadResidual(b, m, n, b->step);
    info = SolveMinNorm(b, m, n, b->step);
  } else {
    LoadResidual(b, m, n, b->step);
    std::fill(b->lsq.jpvt, b->lsq.jpvt + n, 0);
    b->lsq.b = b->step;
    b->lsq.m = m;
    b->lsq.n = n;
    NUV_LeastSquaresFactor(&b->lsq);
    // Rank 0 gives no direction, so the step is zero while info stays 0. With a positive tolerance
    // the small-step branch below then leaves the verdict to the final check.
    if (b->lsq.rank == 0) {
      ClearSteps(b->step, std::max(m, n));
    } else {
      NUV_LeastSquaresSolve(&b->lsq);
    }
  }
  if (info > 0) {
    md->blockStatus = info;
    // A failure here still goes on to the trial state and its step limiting, which clears the
    // bound list (no variable is frozen after an inexact solve).
    if (b->relationMode == 1 || b->undamped == 1) {
      NUV_NotInImage(b, md, n);
    } else {
      NUV_SingularStepWarning(b, md, static_cast<uint32_t>(m), static_cast<uint32_t>(n), n);
    }
  } else {
    b->stepNorm = NUV_RmsNorm(b->step, n);
    // A short step alone does not prove a root: with more equations than unknowns the correction
    // also vanishes at a least-squares minimum whose residual is not zero. Hence the final check
    // instead of Converge.
    if (b->stepNorm < b->tolerance) {
      if (!(b->checkLimits && FreezeBoundVariables(b, m, n, md))) b->state = NUV_BLOCK_FINAL_CHECK;
      return;
    }
    APrioriDamping(b, n, false);
    if (IterationLimit(b, md, n, false)) return;
  }
  // TRIAL is set first so that a restart inside FreezeBoundVariables can still replace it.
  b->state = NUV_BLOCK_TRIAL;
  if (b->checkLimits && !FreezeBoundVariables(b, m, n, md)) b->boundCount = 0;
}

void Accept(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  ClearSteps(b->step, n);
  b->iteration += 1;
  RestartJacobian(b, md);
}

void DampingDecision(NUV_Block* b, int32_t m, int32_t n, NUV_MessageData* md) {
  if (b->lambda >= b->lambdaMin) {
    if (md->blockStatus < 1) {
      // The result goes straight into iterating: 1 accepts the step, 0 reports convergence, and
      // NUV_BLOCK_RETRY asks for another evaluation with the changed lambda, without passing
      // through Accept.
      b->iterating = NUV_RectDamping(b, m, n, md, b->nullSpace);
      if (b->iterating == 1) Accept(b, n, md);
    } else if (b->relationMode == -1) {
      ReleaseRelations(b, md);
    } else if (b->hasRelations && b->iteration < 21) {
      b->iterating = 1;
      // The step came from a failed solve, so its norms are no basis for damping the next one and
      // the history starts again.
      b->previousStepNorm = kStepNormStart;
      b->simplifiedNorm = kStepNormStart;
      Accept(b, n, md);
    } else if (NUV_RmsNorm(b->residual, m) >= b->tolerance) {
      if (b->switchSolver == 1) {
        NUV_SwitchLinearSolver(b);
      } else {
        NUV_NotInImage(b, md, n);
      }
    } else {
      char text[200];
      nuv::FormatInto(
          text, sizeof text,
          "Equation %d failed. However, residual norm is less than the block tolerance.",
          md->blockStatus);
      NUV_PushWarning(text, md);
      Converge(b);
    }
    return;
  }
  if (b->relationMode == -1) {
    ReleaseRelations(b, md);
  } else if (b->switchSolver == 1) {
    NUV_SwitchLinearSolver(b);
  } else if (b->undamped == 0) {
    // The flag makes this fallback single use: the next time lambda falls too low, the last branch
    // runs. It also turns a later singular solve into a failure instead of a warning.
    b->undamped = 1;
    b->iteration = 0;
    b->lambda = 1.0;
    b->state = NUV_BLOCK_RESTART;
    b->failed = 0;
  } else {
    NUV_LambdaTooSmall(b, md, n);
    if (NUV_RmsNorm(b->residual, m) <= b->tolerance) b->failed = 0;
  }
}

}  // namespace

int32_t NUV_RectDamping(NUV_Block* b, int32_t m, int32_t n, NUV_MessageData*, NUV_NullSpaceWork*) {
  if (n == 1) {
    const int32_t e = b->equationIndex;
    const double j = b->jacobian[e];
    b->simplifiedStep[0] = j != 0.0 ? b->residual[e] / j : 0.0;
  } else {
    LoadResidual(b, m, n, b->simplifiedStep);
    if (b->leastSquares != 0) {
      if (b->lsq.rank == 0) {
        ClearSteps(b->simplifiedStep, std::max(m, n));
      } else {
        b->lsq.b = b->simplifiedStep;
        NUV_LeastSquaresSolve(&b->lsq);
      }
    } else {
      SolveMinNorm(b, m, n, b->simplifiedStep);
    }
  }
  b->simplifiedNorm = NUV_RmsNorm(b->simplifiedStep, n);
  // If the residual were linear in x, a step shortened by lambda would leave the simplified step
  // at (1 - lambda) * step and this sum at zero. For lambda = 0.5, step 2 and simplified step 1 it
  // is -1 + 1 = 0, so its norm measures the nonlinearity.
  for (int32_t j = 0; j < n; ++j)
    b->workVector[j] = (b->lambda - 1.0) * b->step[j] + b->simplifiedStep[j];
  const double w = NUV_RmsNorm(b->workVector, n);
  double mu = DampingEstimate(b->stepNorm, b->lambda, w);
  if (b->simplifiedNorm >= b->stepNorm) {
    b->lambda = ReducedLambda(b, mu);
    b->lambdaReduced = 1;
    b->state = NUV_BLOCK_RETRY;
    return NUV_BLOCK_RETRY;
  }
  mu = std::min(mu, 1.0);
  if (b->lambda == 1.0 && mu == 1.0) {
    if (b->state == NUV_BLOCK_TRIAL && b->simplifiedNorm <= b->tolerance) {
      b->state = NUV_BLOCK_CONVERGED;
      return 0;
    }
  } else if (mu >= 4.0 * b->lambda && b->lambdaReduced == 0) {
    // Lambda is raised only by a factor of four or more, and not after a reduction in the same
    // iteration, which could make it swing back and forth. From 0.1 an estimate of 0.5 is tried,
    // while 0.3 accepts the present step.
    b->lambda = mu;
    b->state = NUV_BLOCK_RETRY;
    return NUV_BLOCK_RETRY;
  }
  b->previousStepNorm = b->stepNorm;
  return 1;
}

// Handles one state per call. DampingDecision judges the residual of the trial point, so the
// caller has to evaluate it there between calls.
void NUV_SolveRectBlock(NUV_Block* b, NUV_MessageData* md) {
  const int32_t m = static_cast<int32_t>(b->nEquations);
  const int32_t n = static_cast<int32_t>(b->nVariables);
  if (b->failed) {
    // Then judge what the interrupted evaluation left in the residual buffer.
    if (!HalveAfterFailure(b, md, n)) return;
  } else {
    b->direction = 1.0;
  }
  switch (b->state) {
    case NUV_BLOCK_FD_JACOBIAN:
      NUV_BlockFdJacobian(b, md);
      return;
    case NUV_BLOCK_NEWTON:
      NewtonCorrection(b, m, n, md);
      return;
    case NUV_BLOCK_TRIAL:
    case NUV_BLOCK_RETRY:
      DampingDecision(b, m, n, md);
      return;
    case NUV_BLOCK_LAST_STEP:
    case NUV_BLOCK_SIMPLIFIED:
      Converge(b);
      return;
    case NUV_BLOCK_EVENT_CHECK:
    case NUV_BLOCK_EVENT_RESTART:
      b->iterating = 0;
      return;
    case NUV_BLOCK_CHECK:
      b->state = NUV_BLOCK_FINAL_CHECK;
      return;
    case NUV_BLOCK_FINAL_CHECK:
      ResidualCheck(b, m, n, md);
      return;
    default:
      return;
  }
}
