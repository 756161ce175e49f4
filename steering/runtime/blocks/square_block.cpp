// Square blocks: damped Newton with a-priori and a-posteriori damping for n >= 2; for n = 1
// Newton steps, then a bracketing search and Newton steps safeguarded by bisection.
#include <algorithm>
#include <cmath>

#include "block_internal.h"
#include "nuv_dense.h"
#include "nuv_messages.h"
#include "text_buffer.h"

using namespace nuv_blocks;

namespace {

// This limit applies to the iteration counter shared with the scalar Newton steps, so the bracket
// search gets what those have left over.
constexpr int32_t kBracketSteps = 50;
constexpr int32_t kScalarNewtonSteps = 10;

// Residual check of state 9: the row-scaled residual against the tolerance.
void ResidualCheck(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  double largest = 0.0;
  for (int32_t i = 0; i < n; ++i)
    largest = std::max(largest, std::fabs(b->residual[i] * b->rowScale[i]));
  double r = largest;
  // Dividing by the largest entry keeps the squares from overflowing, and the test avoids 0 / 0.
  // For 3 and 4 the sum is 0.5625 + 1, and 4 * sqrt(1.5625 / 2) gives 3.54, the root mean square.
  if (largest > 0.0) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double q = b->residual[i] * b->rowScale[i] / largest;
      sum += q * q;
    }
    r = largest * std::sqrt(sum / n);
  }
  if (r <= b->tolerance) {
    Converge(b);
  } else if (b->hasRelations == 0) {
    NUV_NotInImage(b, md, n);
    b->state = NUV_BLOCK_NOT_IN_IMAGE;
  } else if (n == 1) {
    b->state = NUV_BLOCK_NEWTON;
    md->calcModeName = b->savedCalcMode;
  } else {
    RestartJacobian(b, md);
  }
}

void NewtonCorrection(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  if (NUV_RmsNorm(b->residual, n) == 0.0) {
    Converge(b);
    return;
  }
  md->blockStatus = 0;
  b->lambdaReduced = 0;
  // Columns come first so that the row factors are taken from the column-scaled matrix. The same
  // rowScale serves ResidualCheck later.
  NUV_ScaleColumns(b->jacobian, b->x, b->colScale, n, n);
  NUV_ScaleRows(b->jacobian, b->residual, b->rowScale, n, n);

  const int32_t info = ScaledCorrection(b, n, md);
  if (info > 0) {
    md->blockStatus = info;
    if (b->relationMode == 1 || b->undamped == 1) {
      // Failed; the step is still limited and posed as a trial, as after the warning below.
      NUV_NotInImage(b, md, n);
    } else {
      NUV_SingularStepWarning(b, md, n, n, n);
      // After a switch of the linear solver no trial is posed, as the step came from the solve
      // that failed.
      if (b->switchSolver == 1) {
        NUV_SwitchLinearSolver(b);
        return;
      }
    }
  } else {
    if (b->stepNorm < b->tolerance) {
      // A nonzero short step is still handed over for a last move, after limiting, and LAST_STEP
      // converges on the next call. A zero step leaves nothing to apply.
      if (b->stepNorm > 0.0 && !IsValidStep(b->savedCalcMode)) {
        if (b->checkLimits) NUV_LimitBlockStep(b, n, md);
        b->state = NUV_BLOCK_LAST_STEP;
      } else {
        Converge(b);
      }
      return;
    }
    APrioriDamping(b, n, true);
    if (IterationLimit(b, md, n, false)) return;
  }
  if (b->checkLimits) NUV_LimitBlockStep(b, n, md);
  b->state = NUV_BLOCK_TRIAL;
}

void DampingDecision(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  SquareDampingDecision(b, n, n, md, false, [&] { return NUV_SquareDamping(b, n, md); });
}

// Limits the scalar step; with finite differences the step is applied through state 0, which
// knows no limit factor, so the factor is folded into the step there.
void LimitScalarStep(NUV_Block* b, NUV_MessageData* md, bool throughFd) {
  if (!b->checkLimits) return;
  NUV_LimitBlockStep(b, 1, md);
  if (throughFd && b->iterating) {
    // Resetting the factor to 1 keeps the limit from being applied twice. A step of 4 with factor
    // 0.25 becomes a step of 1 with factor 1.
    b->step[0] *= b->limitFactor;
    b->limitFactor = 1.0;
  }
}

void ScalarNewtonStep(NUV_Block* b, NUV_MessageData* md) {
  const double x = b->x[0];
  // No Newton step exists for a zero derivative, so the block restarts in phase 1, the bracketing
  // search.
  if (b->jacobian[0] == 0.0) {
    b->scalarPhase = 1;
    b->state = NUV_BLOCK_RESTART;
    return;
  }
  b->step[0] = b->residual[0] / b->jacobian[0];
  b->stepNorm = std::fabs(b->step[0]);
  // The tolerance is relative for large x and absolute near zero: x = 9 and a tolerance of 1e-6
  // accept steps below 1e-5.
  if (b->stepNorm < (std::fabs(x) + 1.0) * b->tolerance) {
    // The comparison asks whether the step changes x at all in floating point; if not, a last move
    // would be pointless.
    if (x - b->step[0] != x && !IsValidStep(b->savedCalcMode)) {
      if (b->checkLimits) NUV_LimitBlockStep(b, 1, md);
      b->state = NUV_BLOCK_LAST_STEP;
    } else {
      Converge(b);
    }
    return;
  }
  b->iteration += 1;
  // The tenth step is still a Newton step; the eleventh hands over to bracketing.
  if (b->iteration <= kScalarNewtonSteps) {
    const bool fd = FdInUse(b);
    LimitScalarStep(b, md, fd);
    if (fd) {
      b->state = NUV_BLOCK_FD_JACOBIAN;
      // Position -1 makes the differences start again with a fresh base residual at the new point.
      b->fdPosition = -1;
    } else {
      b->state = NUV_BLOCK_SCALAR_STEP;
      md->calcModeName = b->savedCalcMode;
    }
  } else {
    b->scalarPhase = 1;
    b->state = NUV_BLOCK_RESTART;
  }
}

void ScalarNewton(NUV_Block* b, NUV_MessageData* md) {
  switch (b->state) {
    case NUV_BLOCK_NEWTON: {
      if (b->residual[0] == 0.0) {
        Converge(b);
        return;
      }
      // These factors are kept for ResidualCheck. For x = -4 and a derivative of 0.5, colScale is
      // 4 and rowScale is 0.5, which brings the scaled derivative to magnitude 1.
      b->colScale[0] = std::max(std::fabs(b->x[0]), 1.0);
      const double d = std::fabs(b->jacobian[0] * b->colScale[0]);
      b->rowScale[0] = d == 0.0 ? 1.0 : 1.0 / d;
      b->lambda = 1.0;
      b->state = NUV_BLOCK_SCALAR_STEP;
      ScalarNewtonStep(b, md);
      return;
    }
    case NUV_BLOCK_LAST_STEP:
      Converge(b);
      return;
    case NUV_BLOCK_SCALAR_STEP:
      ScalarNewtonStep(b, md);
      return;
    case NUV_BLOCK_CHECK:
      ResidualCheck(b, 1, md);
      return;
    default:
      return;
  }
}

// Bracket refinement: Newton steps, replaced by bisection when they leave the bracket or do
// not shrink fast enough.
void Refine(NUV_Block* b, NUV_MessageData* md) {
  double& x = b->x[0];
  // Limiting may have changed step[0] since, so the unlimited step is taken from lastStep.
  b->step[0] = b->lastStep;
  if ((std::fabs(x) + 1.0) * 1e-16 >= std::fabs(b->step[0])) {
    Converge(b);
    return;
  }
  const double r = b->residual[0];
  const double j = b->jacobian[0];
  // From here on bracketPos has a positive residual and bracketNeg one that is zero or negative,
  // so a continuous function has a root between them.
  if (r > 0.0) {
    b->bracketPos = x;
  } else {
    b->bracketNeg = x;
  }
  const double t1 = (x - b->bracketPos) * j;
  const double t2 = (x - b->bracketNeg) * j;
  // The Newton point x - r / j lies inside the bracket exactly when r lies between t1 and t2. With
  // x = 2, bracket ends 2 and 0, j = 1 and r = 3, they are 0 and 2, and the Newton point -1 is
  // outside. A zero derivative makes both terms zero and so also leads to bisection, which keeps
  // the division below from meeting j = 0.
  const bool sameSide = (r <= t1 && r <= t2) || (r >= t1 && r >= t2);
  // Bisection also takes over when the Newton step would be longer than half the previous step.
  const bool bisect = sameSide || std::fabs(2.0 * r) > std::fabs(j * b->previousStep);
  b->previousStep = b->step[0];
  if (bisect) {
    b->step[0] = (b->bracketNeg - b->bracketPos) / 2;
    // x moves to the bracketNeg end so that x - step is the midpoint. For ends 4 and 1 the step is
    // -1.5, x becomes 1, and 1 + 1.5 gives 2.5.
    x = (b->bracketPos + b->bracketNeg) / 2 + b->step[0];
  } else {
    b->step[0] = r / j;
  }
  if (x - b->step[0] == x) {
    Converge(b);
    return;
  }
  // Saved before limiting, because the next Refine call compares and continues with the unlimited
  // step.
  b->lastStep = b->step[0];
  if (b->checkLimits) NUV_LimitBlockStep(b, 1, md);
  if (FdInUse(b)) {
    b->fdPosition = -1;
    b->state = NUV_BLOCK_SCALAR_JACOBIAN;
  } else {
    md->calcModeName = b->savedCalcMode;
  }
}

void BracketStart(NUV_Block* b, NUV_MessageData* md) {
  const double x = b->x[0];
  const double c = (std::fabs(x) + 1.0) * b->tolerance;
  double step = b->jacobian[0] != 0.0 ? b->residual[0] / b->jacobian[0] : c;
  // A very short or zero Newton step would not move the search, so it is raised to c, which also
  // makes it positive.
  if (std::fabs(step) < c) step = c;
  b->step[0] = step;
  b->bracketPos = x;
  b->bracketNeg = x;
  b->bracketResidual = b->residual[0];
  b->iteration += 1;
  b->lastStep = step;
  b->state = NUV_BLOCK_BRACKET;
  b->scalarPhase = 2;
  if (b->checkLimits) NUV_LimitBlockStep(b, 1, md);
}

void BracketSearch(NUV_Block* b, NUV_MessageData* md) {
  const double x = b->x[0];
  const double r = b->residual[0];
  b->iteration += 1;
  // Until a sign change shows up, the two stored ends are not sorted by sign. The swap below gives
  // the new point its proper side and uses an earlier point, whose residual had the other sign, as
  // the opposite end.
  if ((r > 0.0 && b->bracketResidual < 0.0) || (r < 0.0 && b->bracketResidual > 0.0)) {
    if (r > 0.0) {
      b->bracketNeg = b->bracketPos;
      b->bracketPos = x;
    } else {
      b->bracketPos = b->bracketNeg;
      b->bracketNeg = x;
    }
    b->state = NUV_BLOCK_SCALAR_STEP;
    // The full bracket width serves as previous step for the first shrink test in Refine, which
    // runs at once on the residual already at hand.
    b->previousStep = std::fabs(b->bracketNeg - b->bracketPos);
    b->lastStep = b->step[0];
    Refine(b, md);
    return;
  }
  // The count includes the Newton steps before; a search resumed after the relations were
  // released is past the limit at once, and must still end.
  if (b->iteration >= kBracketSteps) {
    // Before giving up, the search is restarted from phase 1 with the relations released.
    if (b->relationMode == -1) {
      b->relationMode = 1;
      b->scalarPhase = 1;
      b->state = NUV_BLOCK_RESTART;
    } else {
      char text[NUV_BLOCK_NAMES_SIZE + 200];
      const char* name = (b->varNames && b->varNames[0]) ? b->varNames[0] : "";
      nuv::FormatInto(
          text, sizeof text,
          "Problem during solving equation for %s.\nAn initial bracket for the root of equation could not be found.",
          name);
      NUV_PushWarning(text, md);
      b->iterating = 0;
      b->failed = 1;
    }
    return;
  }
  // If the residual did not get smaller, the search turns round with a longer step, 1 becoming
  // -1.6; if it did, it goes on the same way faster, 1 becoming 2.6.
  if (std::fabs(b->bracketResidual) <= std::fabs(r)) {
    b->bracketNeg = x;
    b->step[0] *= -1.6;
  } else {
    b->bracketPos = x;
    b->step[0] *= 2.6;
  }
  b->bracketResidual = r;
  if (b->checkLimits) NUV_LimitBlockStep(b, 1, md);
}

void ScalarBracketing(NUV_Block* b, NUV_MessageData* md) {
  int32_t state = b->state;
  // Phase 2 means that a search has already begun. Treating NEWTON as a refinement step here keeps
  // BracketStart from throwing the bracket away.
  if (state == NUV_BLOCK_NEWTON && b->scalarPhase == 2) state = NUV_BLOCK_SCALAR_STEP;
  switch (state) {
    case NUV_BLOCK_NEWTON:
      BracketStart(b, md);
      return;
    case NUV_BLOCK_BRACKET:
      BracketSearch(b, md);
      return;
    case NUV_BLOCK_SCALAR_STEP:
      b->state = NUV_BLOCK_SCALAR_STEP;
      Refine(b, md);
      return;
    default:
      return;
  }
}

}  // namespace

int32_t NUV_SquareDamping(NUV_Block* b, int32_t n, NUV_MessageData* md) {
  double w = 0.0;
  if (n == 1) {
    b->simplifiedStep[0] = b->jacobian[0] != 0.0 ? b->residual[0] / b->jacobian[0] : 0.0;
    b->simplifiedNorm = std::fabs(b->simplifiedStep[0]);
    // The norm above is taken in scaled units, while simplifiedStep is kept in units of x like
    // step[0]. The sum for w is therefore divided by colScale again.
    b->simplifiedStep[0] *= b->colScale[0];
    w = std::fabs((b->lambda - 1.0) * b->step[0] + b->simplifiedStep[0]) / b->colScale[0];
  } else {
    w = ScaledSimplifiedCorrection(b, n, md);
  }
  double mu = DampingEstimate(b->stepNorm, b->lambda, w);
  if (NotMonotone(b, md)) {
    b->lambda = ReducedLambda(b, mu);
    b->lambdaReduced = 1;
    b->state = NUV_BLOCK_RETRY;
    return NUV_BLOCK_RETRY;
  }
  mu = std::min(mu, 1.0);
  if (b->lambda == 1.0 && mu == 1.0) {
    // Only the first evaluation after a Newton correction may end the solve here. After a retry
    // the step is accepted instead, and a new correction follows.
    if (b->state == NUV_BLOCK_TRIAL && b->simplifiedNorm <= b->tolerance) {
      if (b->simplifiedNorm > 0.0 && !IsValidStep(b->savedCalcMode)) {
        b->state = NUV_BLOCK_SIMPLIFIED;
        return NUV_BLOCK_SIMPLIFIED;
      }
      b->state = NUV_BLOCK_CONVERGED;
      return 0;
    }
  } else if (mu >= 4.0 * b->lambda && b->lambdaReduced == 0) {
    b->lambda = mu;
    b->state = NUV_BLOCK_RETRY;
    return NUV_BLOCK_RETRY;
  }
  b->previousStepNorm = b->stepNorm;
  return 1;
}

void NUV_SolveSquareBlock(NUV_Block* b, NUV_MessageData* md) {
  const int32_t n = static_cast<int32_t>(b->nEquations);
  if (b->failed) {
    // The last evaluation failed.
    if (n == 1 && b->scalarPhase == 0) {
      // The first failed evaluation during plain scalar Newton steps switches to bracketing
      // instead of halving the step. Later failures go through HalveAfterFailure.
      b->scalarPhase = 1;
      if (FdInUse(b)) {
        b->state = NUV_BLOCK_FD_JACOBIAN;
        b->fdPosition = -1;
      } else {
        b->state = NUV_BLOCK_NEWTON;
      }
      return;
    }
    HalveAfterFailure(b, md, n);
    return;
  }
  b->direction = 1.0;
  // The scalar paths do no damping, so a lambda left below 1 must not shorten their steps.
  if (n == 1) b->lambda = 1.0;
  // This comes before the split by size because scalar and larger blocks share the
  // finite-difference Jacobian.
  if (b->state == NUV_BLOCK_FD_JACOBIAN) {
    NUV_BlockFdJacobian(b, md);
    return;
  }
  if (b->state == NUV_BLOCK_EVENT_CHECK || b->state == NUV_BLOCK_EVENT_RESTART) {
    b->iterating = 0;
    return;
  }
  if (n == 1) {
    if (b->scalarPhase == 0) {
      ScalarNewton(b, md);
    } else {
      ScalarBracketing(b, md);
    }
    // A failed scalar solve holds no valid bracket: the caller's retry starts afresh instead of
    // refining one (which could end "converged" at a point that is no root).
    if (b->failed && !b->iterating) b->scalarPhase = 0;
    return;
  }
  switch (b->state) {
    case NUV_BLOCK_NEWTON:
      NewtonCorrection(b, n, md);
      return;
    case NUV_BLOCK_TRIAL:
    case NUV_BLOCK_RETRY:
      DampingDecision(b, n, md);
      return;
    case NUV_BLOCK_LAST_STEP:
    case NUV_BLOCK_SIMPLIFIED:
      Converge(b);
      return;
    case NUV_BLOCK_CHECK:
      ResidualCheck(b, n, md);
      return;
    default:
      return;
  }
}
