// Test driver: the caller's side of the reverse-communication protocol, as generated model code
// runs it for a block without relations. It stores the variables into the block by state,
// evaluates, calls the solver, moves the variables as the new state asks, retries once with a
// full finite-difference Jacobian, and runs the outer passes up to the event check of state 11.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "nuv_blocks.h"

namespace blocktest {

// Residuals (m) at v; the Jacobian (column-major, m rows) only when jacobian is not null.
// False reports an evaluation failure, as a trapped exception would.
using EvalFn = bool (*)(void* context, const double* v, double* residual, double* jacobian);
using SolverFn = void (*)(NUV_Block* block, NUV_MessageData* md);

struct DriveResult {
  bool failed = false;
  int outerPasses = 0;
  int evaluations = 0;
  int jacobianEvaluations = 0;
  bool sawFinalCheck = false;  // state 19 was requested
  bool sawBracketing = false;  // the scalar bracket search ran
  int fullFdRetries = 0;
};

inline bool FdInUse(const NUV_Block* b) { return b->fdColumnCount > 0 || b->fullFd == 1; }

inline void RestartRule(NUV_Block* b, NUV_MessageData* md) {
  if (FdInUse(b)) {
    b->state = NUV_BLOCK_FD_JACOBIAN;
    b->fdPosition = -1;
  } else {
    b->state = NUV_BLOCK_NEWTON;
    md->calcModeName = b->savedCalcMode;
  }
}

// Runs one block solve; v holds the model's copy of the iteration variables.
inline DriveResult Drive(NUV_Block* b, NUV_MessageData* md, double* v, EvalFn eval, void* context,
                         SolverFn solver, int32_t maxIterations = 100, int16_t startState = 0) {
  DriveResult r;
  const uint32_t m = b->nEquations, n = b->nVariables;
  b->firstPass = 1;
  b->fullFd = 0;
  b->fdPosition = -1;
  b->state = startState;
  for (int pass = 0; pass < 39; ++pass) {
    r.outerPasses = pass + 1;
    for (uint32_t k = 0; k < m * n; ++k) b->jacobian[k] = 0.0;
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
    b->undamped = 0;
    while (b->iterating) {
      for (uint32_t i = 0; i < n; ++i) {
        double w = v[i];
        if (b->firstPass && !std::isfinite(w) && md->initialization) w = b->xNominal[i];
        b->xPrevious[i] = w;
        if ((b->fdPosition == -1 && b->state == 0) || b->state == 2 || b->state == 5)
          b->xBase[i] = w;
        if (b->saveStart) b->xSaved[i] = w;
        if (b->state == 1) b->xStart[i] = w;
        b->x[i] = w;
        b->fdIncrement[i] =
            std::fmin(std::fmax(std::fabs(w) * std::sqrt(2.220446049250313e-16), 1e-5), 1e-3);
        v[i] = w;
      }
      b->saveStart = 0;
      b->failed = 0;
      const bool wantJacobian =
          (b->state == 1 || b->state == 6 || b->state == 19) && b->fullFd == 0;
      ++r.evaluations;
      if (wantJacobian) ++r.jacobianEvaluations;
      if (!eval(context, v, b->residual, wantJacobian ? b->jacobian : nullptr)) {
        if (b->firstPass) {
          r.failed = true;
          return r;
        }
        b->failed = 1;
      }
      solver(b, md);
      b->firstPass = 0;
      if (b->state == NUV_BLOCK_FINAL_CHECK) r.sawFinalCheck = true;
      if (b->scalarPhase == 2) r.sawBracketing = true;
      if (b->failed == 1) {
        if (!(b->relationMode == -1 && b->state == 15)) {
          for (uint32_t i = 0; i < n; ++i) v[i] = b->xSaved[i];
        }
      } else {
        const bool fromBase = FdInUse(b) && b->state < 10;
        const double f = b->lambda * b->limitFactor;
        for (uint32_t i = 0; i < n; ++i) {
          double w = fromBase ? b->xBase[i] : v[i];
          switch (b->state) {
            case 0:
              w -= b->step[i];
              break;
            case 2:
            case 3:
              w -= f * b->direction * b->step[i];
              break;
            case 4:
              w -= b->simplifiedStep[i] * b->limitFactor;
              break;
            case 5:
              w = b->xStart[i] - f * b->step[i];
              break;
            case 6:
            case 7:
            case 13:
              w = b->x[i] - f * b->direction * b->step[i];
              break;
            case 8:
              w = b->xSaved[i];
              break;
            default:
              break;
          }
          v[i] = w;
        }
        if (b->state == 8 || b->state == 13) RestartRule(b, md);
      }
      if (b->relationMode == -1 && b->state == 15) {
        b->failed = 0;
        b->iterating = 1;
        RestartRule(b, md);
      }
      if ((b->relationMode == 1 || b->undamped == 1) && b->state == 2) RestartRule(b, md);
      if (b->failed == 1 && b->fullFd == 0) {
        ++r.fullFdRetries;
        b->fullFd = 1;
        b->fdPosition = -1;
        b->state = 0;
        b->lambda = 1.0;
        b->iterating = 1;
        b->failed = 0;
      }
    }
    if (b->failed == 1) {
      r.failed = true;
      return r;
    }
    if (b->state == NUV_BLOCK_EVENT_CHECK) return r;  // no relation crossed: solved
    if (b->state == NUV_BLOCK_EVENT_RESTART) RestartRule(b, md);
    if (b->state == NUV_BLOCK_CONVERGED) b->state = NUV_BLOCK_EVENT_CHECK;
  }
  return r;
}

}  // namespace blocktest
