// The model's side of the reverse-communication block solvers: the loop that hands the
// unknowns to the solver, evaluates where it asks, applies its steps, and, for blocks with
// relations, re-checks the relations and discrete integers at each solution.
#include <cmath>

#include "model_internal.h"
#include "nuv_blocks.h"
#include "nuv_fp_traps.h"

namespace steering_model {

namespace {

struct EvaluationCall {
  NUV_SystemData* sd;
  BlockEvaluation evaluate;
  bool jacobian;
};

int32_t RunEvaluation(void* context) {
  auto* call = static_cast<EvaluationCall*>(context);
  return call->evaluate(call->sd, call->jacobian);
}

// Residuals (and the Jacobian when the solver asks for one) inside the block's own guard:
// 1 when an exception ended the evaluation.
int32_t GuardedEvaluation(NUV_SystemData* sd, NUV_Block* b, BlockEvaluation evaluate) {
  EvaluationCall call{sd, evaluate,
                      (b->state == 1 || b->state == 6 || b->state == 19) && b->fullFd == 0};
  return NUV_GuardedCall(&sd->messages, NUV_GUARD_KEEP, RunEvaluation, &call) != 0 ? 1 : 0;
}

bool FdInUse(const NUV_Block* b) { return b->fdColumnCount > 0 || b->fullFd == 1; }

void RestartRule(NUV_Block* b) {
  if (FdInUse(b)) {
    b->state = 0;
    b->fdPosition = -1;
  } else {
    b->state = 1;
  }
}

// The restart after the event check, which hands the calculation mode of the round back.
void RestartRestoringMode(NUV_Block* b, NUV_MessageData* md) {
  RestartRule(b);
  if (b->state == 1) md->calcModeName = b->savedCalcMode;
}

void StartRound(NUV_Block* b, const NUV_MessageData* md, int32_t maxIterations) {
  const uint32_t entries = b->nEquations * b->nVariables;
  for (uint32_t k = 0; k < entries; ++k) b->jacobian[k] = 0.0;
  b->iterating = 1;
  b->savedCalcMode = md->calcModeName;
  b->saveStart = 1;
  b->failed = 0;
  b->iteration = 0;
  b->scalarPhase = 0;
  b->limitFactor = 1.0;
  b->relationMode = 0;
  if (b->switchSolver < 0) b->switchSolver = 1;
  b->lambda = 1.0;
  b->maxIterations = maxIterations;
}

// Hands unknown j with value w to the solver; returns the value to keep.
double CopyIn(NUV_Block* b, const NUV_MessageData* md, uint32_t j, double w) {
  if (b->firstPass == 1) {
    if (md->initialization && !std::isfinite(w)) w = b->xNominal[j];
    b->xPrevious[j] = w;
  }
  if ((b->fdPosition == -1 && b->state == 0) || b->state == 2 || b->state == 5) b->xBase[j] = w;
  if (b->saveStart == 1) b->xSaved[j] = w;
  if (b->state == 1) b->xStart[j] = w;
  b->x[j] = w;
  b->fdIncrement[j] =
      std::fmin(std::fmax(std::fabs(w) * std::sqrt(2.220446049250313e-16), 1e-05), 0.001);
  return w;
}

// The step the solver's phase asks for.
double Stepped(const NUV_Block* b, uint32_t j, double w) {
  if (FdInUse(b) && b->state < 10) w = b->xBase[j];
  const double f = b->lambda * b->limitFactor;
  switch (b->state) {
    case 0:
      return w - b->step[j];
    case 2:
    case 3:
      return w - f * b->direction * b->step[j];
    case 4:
      return w - b->simplifiedStep[j] * b->limitFactor;
    case 5:
      return b->xStart[j] - f * b->step[j];
    case 6:
    case 7:
    case 13:
      return b->x[j] - f * b->direction * b->step[j];
    case 8:
      return b->xSaved[j];
    default:
      return w;
  }
}

// After a relation changed sign while the solver could not continue: the solve goes on.
void ResumeAfterRelationChange(NUV_Block* b) {
  if (b->relationMode == -1 && b->state == 15) {
    b->failed = 0;
    b->iterating = 1;
    RestartRule(b);
  }
}

// A failed solve on analytic Jacobians starts again once with finite differences.
void RetryWithFiniteDifferences(NUV_Block* b) {
  if (b->failed == 1 && b->fullFd == 0) {
    b->fullFd = 1;
    b->fdPosition = -1;
    b->state = 0;
    b->lambda = 1.0;
    b->iterating = 1;
    b->failed = 0;
  }
}

int SignClass(double d) { return d < 0.0 ? -1 : (d > 0.0 ? 1 : (d == 0.0 ? 0 : 2)); }

}  // namespace

int32_t SolveMixedBlock(NUV_SystemData* sd, const MixedBlock& mixed) {
  NUV_Block* b = &sd->blocks[mixed.block];
  NUV_MessageData* md = &sd->messages;
  double* it = sd->w;
  const uint32_t n = b->nVariables;
  b->firstPass = 1;
  b->fullFd = 0;
  b->fdPosition = -1;
  b->state = 0;
  for (int32_t i = 0; i < mixed.discreteCount; ++i)
    b->blockInts[i] = sd->z.ints[mixed.discretes[i]];

  int32_t counter = 0;
  while (counter < 39) {
    double theta1 = 1.0, theta2 = 1.0;
    bool relationsChanged = false;
    StartRound(b, md, 100);
    b->undamped = 0;
    do {
      for (uint32_t j = 0; j < n; ++j)
        it[mixed.unknowns[j]] = CopyIn(b, md, j, it[mixed.unknowns[j]]);
      b->saveStart = 0;
      b->failed = 0;
      if (GuardedEvaluation(sd, b, mixed.evaluate) != 0) {
        if (b->firstPass == 1) return 1;
        b->failed = 1;
      }
      NUV_SolveSquareBlock(b, md);
      b->firstPass = 0;

      // Relations: crossing fractions between the accepted point and the new solution.
      const bool eventCheck = b->state == 11 || b->state == 12;
      for (int32_t i = 0; i < mixed.relationCount; ++i) {
        double& saved = b->relationValues[i];
        const double current = sd->zf[mixed.relations[i]];
        if (b->state == 11 && counter >= 2 &&
            ((saved > 0.0 && current < 0.0) || (saved < 0.0 && current > 0.0))) {
          const double theta = saved / (saved - current);
          if (theta < theta1) {
            if (theta < theta1 - 1e-12) theta2 = theta1;
            theta1 = theta;
          } else if (theta2 > theta && theta > theta1 + 1e-12) {
            theta2 = theta;
          }
        }
        if (eventCheck && ((saved <= 0.0 && 0.0 < current) || (saved >= 0.0 && 0.0 > current)))
          relationsChanged = true;
        if (b->relationMode == 0 && SignClass(saved) != SignClass(current)) b->relationMode = -1;
        if (eventCheck || b->relationMode == 0) saved = current;
      }
      if (eventCheck) {
        for (int32_t i = 0; i < mixed.discreteCount; ++i) {
          const int32_t value = sd->z.ints[mixed.discretes[i]];
          if (value != b->blockInts[i]) {
            b->blockInts[i] = value;
            relationsChanged = true;
          }
        }
      }

      for (uint32_t j = 0; j < n; ++j) {
        double w = it[mixed.unknowns[j]];
        if (b->failed == 1) {
          if (!(b->relationMode == -1 && b->state == 15)) w = b->xSaved[j];
        } else {
          w = Stepped(b, j, w);
          if (b->state == 11) {
            if (theta1 >= 0.999 || theta2 >= 1.0) {
              b->xPrevious[j] = w;
            } else {
              // Back to just past the first crossing.
              const double lambda = std::fmin((theta1 + theta2) * 0.5, theta1 + 0.001);
              w = (1.0 - lambda) * b->xPrevious[j] + lambda * w;
            }
          } else if (b->state == 12) {
            b->xPrevious[j] = w;
          }
        }
        it[mixed.unknowns[j]] = w;
      }
      if (b->state == 8 || b->state == 13) RestartRule(b);
      ResumeAfterRelationChange(b);
      if ((b->relationMode == 1 || b->undamped != 0) && b->state == 2) RestartRule(b);
      RetryWithFiniteDifferences(b);
    } while (b->iterating != 0);

    md->secondJumpArmed = 0;
    if (b->failed == 1) return 1;
    if (b->state == 12) RestartRestoringMode(b, md);
    if (b->state == 11) {
      if (theta1 < 0.999 && theta2 < 1.0) {
        b->state = 12;
      } else if (!relationsChanged) {
        return 0;
      } else {
        ++counter;
        RestartRestoringMode(b, md);
      }
    }
    if (b->state == 10) b->state = 11;
    ++counter;
  }
  // No consistent relations after 39 passes: the last values stand.
  return 0;
}

int32_t SolveTransferBlock(NUV_SystemData* sd, BlockEvaluation evaluate) {
  NUV_Block* b = &sd->blocks[1];
  NUV_MessageData* md = &sd->messages;
  double* it = sd->w;
  b->firstPass = 1;
  b->fullFd = 0;
  b->fdPosition = -1;
  b->state = 1;
  // At most one Newton iteration, and a regular undamped step is accepted at once: with the
  // solver's few fallbacks after an irregular one, the solve ends by itself within a few dozen
  // passes from any start.
  StartRound(b, md, 1);
  while (b->iterating > 0) {
    // Accepted at once when the last linear solve was regular and the step undamped.
    if ((b->state == 2 || b->state == 3 || b->state == 6) && md->blockStatus <= 0 &&
        b->limitFactor == 1.0) {
      b->state = 9;
      b->iterating = 0;
    }
    it[2] = CopyIn(b, md, 0, it[2]);
    b->saveStart = 0;
    b->failed = 0;
    if (GuardedEvaluation(sd, b, evaluate) != 0) {
      if (b->firstPass == 1) return 1;
      b->failed = 1;
    }
    NUV_SolveRectBlock(b, md);
    b->firstPass = 0;
    if (b->failed == 0) {
      it[2] = Stepped(b, 0, it[2]);
      if (b->state == 8 || b->state == 13) RestartRule(b);
    } else if (!(b->relationMode == -1 && b->state == 15)) {
      it[2] = b->xSaved[0];
    }
    ResumeAfterRelationChange(b);
    RetryWithFiniteDifferences(b);
  }
  return b->failed == 1 ? 1 : 0;
}

}  // namespace steering_model
