// Selection blocks: m equations for m of n candidate variables, the candidates chosen at run
// time by elimination on the Jacobian with respect to all candidates. The permutation record's
// index array holds, per candidate v, v when it is selected and n + r when it is the r-th
// unselected one; entry n + r names that candidate. The solver moves the candidates itself in
// selValues.
#include <algorithm>
#include <cmath>

#include "block_internal.h"
#include "nuv_dense.h"
#include "nuv_messages.h"
#include "text_buffer.h"

using namespace nuv_blocks;

namespace {

constexpr double kSelectedWeight = 1.0;
// The lower weight gives the current selection a small advantage in NUV_CheckSelection. Against a
// selected pivot of 1.0, an unselected 1.005 counts as 0.995 and loses, while 1.02 counts as
// 1.0098 and wins. This keeps near ties from switching the selection back and forth.
constexpr double kUnselectedWeight = 0.99;

bool Selected(const NUV_PermutationSet* p, int32_t v) { return p->indices[v] == v; }

// Calls f(k, v) for the k-th selected candidate v, in candidate order.
template <class F>
void ForSelected(const NUV_Block* b, const NUV_PermutationSet* p, F f) {
  // k numbers the selected candidates without gaps. Jacobian columns, colScale and step use k,
  // while selValues uses v; this loop is what ties the two numberings together, so its order must
  // be the same for filling, scaling and moving.
  int32_t k = 0;
  for (int32_t v = 0; v < static_cast<int32_t>(b->nVariables); ++v) {
    if (Selected(p, v)) f(k++, v);
  }
}

// selValues of the selected candidates := base - factor * step.
void MoveSelected(NUV_Block* b, const NUV_PermutationSet* p, const double* base, double factor,
                  const double* step) {
  // The step is subtracted because it solves J * step = residual. Unselected candidates keep their
  // values. base may be selValues itself, to move on from the current point, or xStart, to replace
  // an earlier trial.
  ForSelected(b, p, [&](int32_t k, int32_t v) { b->selValues[v] = base[v] - factor * step[k]; });
}

// Gaussian elimination on a copy of selJacobian (m rows of n candidates, row after row) with
// column pivoting by weighted magnitude (the first of equal ones wins). onPivot(v) is told of
// each pivot candidate and stops the elimination by returning false.
template <class Weight, class OnPivot>
void Eliminate(NUV_Block* b, int32_t m, int32_t n, Weight weightOf, OnPivot onPivot) {
  double* w = b->selWork;
  int32_t* order = b->selOrder;
  // Working on a copy keeps selJacobian intact, since NUV_PrepareSelection still takes the
  // selected columns from it afterwards.
  std::copy(b->selJacobian, b->selJacobian + static_cast<size_t>(m) * n, w);
  for (int32_t k = 0; k < n; ++k) order[k] = k;
  for (int32_t i = 0; i < m; ++i) {
    int32_t best = i;
    double bestValue = std::fabs(w[static_cast<size_t>(i) * n + order[i]]) * weightOf(order[i]);
    for (int32_t k = i + 1; k < n; ++k) {
      const double value = std::fabs(w[static_cast<size_t>(i) * n + order[k]]) * weightOf(order[k]);
      if (value > bestValue) {
        best = k;
        bestValue = value;
      }
    }
    // Only the order list is permuted; the matrix columns stay in place. After a full run,
    // order[0] to order[m - 1] are the pivot candidates and the rest are the ones left over.
    std::swap(order[i], order[best]);
    if (!onPivot(order[i])) return;
    const double pivot = w[static_cast<size_t>(i) * n + order[i]];
    // A zero pivot means that the remaining candidates are all zero in this row, so there is
    // nothing to eliminate with. The candidate still counts as a pivot, so m candidates are chosen
    // even from a singular matrix.
    if (pivot == 0.0) continue;
    for (int32_t r = i + 1; r < m; ++r) {
      const double f = w[static_cast<size_t>(r) * n + order[i]] / pivot;
      if (f == 0.0) continue;
      // Columns before position i are already eliminated in the rows below. For rows (2, 4) and
      // (1, 3) the pivot is 4, f is 0.75, and the entry left in the second row is 1 - 0.75 * 2 =
      // -0.5.
      for (int32_t k = i; k < n; ++k) {
        w[static_cast<size_t>(r) * n + order[k]] -= f * w[static_cast<size_t>(i) * n + order[k]];
      }
    }
  }
}

void LimitAndMove(NUV_Block* b, NUV_PermutationSet* p, int32_t n, NUV_MessageData* md) {
  // Limiting comes before the move because the move uses limitFactor. The damping retries apply
  // the same factor again from xStart.
  if (b->checkLimits) NUV_LimitSelectionStep(b, p, n, md);
  MoveSelected(b, p, b->selValues, b->lambda * b->limitFactor, b->step);
}

void NewtonCorrection(NUV_Block* b, NUV_PermutationSet* p, int32_t m, int32_t n,
                      NUV_MessageData* md) {
  // This fills b->jacobian with the selected columns, so it has to run before the scaling and
  // solving below.
  NUV_PrepareSelection(b, p, md, n - m, n);
  // A selection request outside initialization ends here: the selection has been updated or
  // checked, and no correction is computed.
  if (md->selectionRequest && !md->initialization) {
    Converge(b);
    return;
  }
  md->blockStatus = 0;
  b->lambdaReduced = 0;
  int32_t info = 0;
  if (m == 1) {
    if (b->jacobian[0] != 0.0) {
      b->colScale[0] = 1.0;
      b->step[0] = b->residual[0] / b->jacobian[0];
      b->stepNorm = std::fabs(b->step[0]);
    } else {
      b->step[0] = 0.0;
      b->stepNorm = 0.0;
      // With a zero derivative no step can be formed. A negligible residual still counts as
      // solved; otherwise info = 1 takes the singular path with a zero step.
      if (std::fabs(b->residual[0]) <= NUV_ZERO_PIVOT_RESIDUAL) {
        Converge(b);
        return;
      }
      info = 1;
    }
  } else {
    NUV_ScaleSelectedColumns(b, p, m, n);
    NUV_ScaleRows(b->jacobian, b->residual, b->rowScale, m, m);
    info = ScaledCorrection(b, m, md);
  }
  if (info >= 1) {
    md->blockStatus = info;
    if (b->relationMode == 1 || b->undamped == 1) {
      NUV_NotInImage(b, md, n);
    } else {
      NUV_SingularStepWarning(b, md, static_cast<uint32_t>(m), static_cast<uint32_t>(m), n);
    }
  } else {
    if (b->stepNorm < b->tolerance) {
      // A zero step, or a mode that IsValidStep accepts, ends the iteration at the present point.
      // Otherwise the short step is still applied, and LAST_STEP converges on the next call
      // without another test.
      if (b->stepNorm == 0.0 || IsValidStep(b->savedCalcMode)) {
        Converge(b);
        return;
      }
      LimitAndMove(b, p, n, md);
      b->state = NUV_BLOCK_LAST_STEP;
      return;
    }
    // The damping must be settled before LimitAndMove multiplies the step by lambda.
    APrioriDamping(b, m, true);
    if (IterationLimit(b, md, n, true)) return;
  }
  LimitAndMove(b, p, n, md);
  b->state = NUV_BLOCK_TRIAL;
}

void DampingDecision(NUV_Block* b, NUV_PermutationSet* p, int32_t m, int32_t n,
                     NUV_MessageData* md) {
  SquareDampingDecision(b, m, n, md, true, [&] { return NUV_SelectionDamping(b, p, m, n, md); });
}

}  // namespace

void NUV_SelectionFdJacobian(NUV_Block* b, NUV_MessageData* md) {
  md->calcModeName = "jacobian";
  const int32_t m = static_cast<int32_t>(b->nEquations);
  const int32_t n = static_cast<int32_t>(b->nVariables);
  // Position -1 is the call with unperturbed candidates, whose residual is the base of the
  // differences. Three columns therefore take four calls, and whoever starts a new Jacobian must
  // set the position back to -1.
  if (b->fdPosition == -1) {
    std::copy(b->residual, b->residual + m, b->residualBase);
  } else {
    // fdCurrentIncrement holds the unperturbed value of the candidate here.
    const int32_t c = b->fdColumns[b->fdPosition];
    // The candidate is restored before the next one is moved, so one at a time is perturbed. A
    // residual going from 2.0 to 2.3 with increment 0.1 gives an entry of 3. The increment must
    // not be zero.
    b->selValues[c] = b->fdCurrentIncrement;
    for (int32_t i = 0; i < m; ++i) {
      b->selJacobian[static_cast<size_t>(i) * n + c] =
          (b->residual[i] - b->residualBase[i]) / b->fdIncrement[c];
    }
  }
  b->fdPosition += 1;
  if (b->fdPosition < b->fdColumnCount) {
    const int32_t c = b->fdColumns[b->fdPosition];
    b->fdCurrentIncrement = b->selValues[c];
    b->selValues[c] += b->fdIncrement[c];
  } else {
    b->state = NUV_BLOCK_NEWTON;
    md->calcModeName = b->savedCalcMode;
  }
}

void NUV_SelectVariables(NUV_Block* b, NUV_PermutationSet* p, int32_t nUnselected, int32_t n) {
  const int32_t m = n - nUnselected;
  Eliminate(
      b, m, n, [](int32_t) { return kSelectedWeight; },
      [p](int32_t v) {
        p->indices[v] = v;
        return true;
      });
  // For n = 3, m = 2 and the elimination order 2, 0, 1, the index array becomes 0, 3, 2, 1:
  // candidate 1 is unselected, and entry 3 names it.
  for (int32_t r = 0; r < nUnselected; ++r) {
    const int32_t candidate = b->selOrder[m + r];
    p->indices[candidate] = n + r;
    p->indices[n + r] = candidate;
  }
  p->selectionChanged = 1;
  p->reselect = 0;
}

// Repeats the elimination without changing the selection. The first unselected candidate that wins
// a pivot sets reselect and stops the run, as one is enough to call for a change.
void NUV_CheckSelection(NUV_Block* b, NUV_PermutationSet* p, int32_t nUnselected, int32_t n) {
  p->reselect = 0;
  Eliminate(
      b, n - nUnselected, n,
      [p](int32_t v) { return Selected(p, v) ? kSelectedWeight : kUnselectedWeight; },
      [p](int32_t v) {
        if (Selected(p, v)) return true;
        p->reselect = 1;
        return false;
      });
}

void NUV_PrepareSelection(NUV_Block* b, NUV_PermutationSet* p, NUV_MessageData* md,
                          int32_t nUnselected, int32_t n) {
  // A change takes two passes: a check sets reselect and reports selectionChangeNeeded, and a
  // later call carrying the request carries it out. Without both flags the present selection stays
  // in use.
  if (md->selectionRequest == 1 && p->reselect == 1) {
    NUV_SelectVariables(b, p, nUnselected, n);
    // The slots of the unselected candidates must take over the current values of their new
    // owners, since NUV_CheckSelectionLimits pairs selStart[i] with the candidate named at index
    // i.
    for (int32_t r = 0; r < nUnselected; ++r) b->selStart[n + r] = b->selValues[p->indices[n + r]];
    md->selectionChanged = 1;
  } else {
    NUV_CheckSelection(b, p, nUnselected, n);
    if (p->reselect) md->selectionChangeNeeded = 1;
  }
  const int32_t m = n - nUnselected;
  ForSelected(b, p, [&](int32_t k, int32_t v) {
    // selJacobian is stored by rows and jacobian by columns. With m = 2, n = 3 and candidates 0
    // and 2 selected, jacobian receives entries 0, 3, 2 and 5.
    for (int32_t i = 0; i < m; ++i)
      b->jacobian[static_cast<size_t>(k) * m + i] = b->selJacobian[static_cast<size_t>(i) * n + v];
  });
}

void NUV_ScaleSelectedColumns(NUV_Block* b, const NUV_PermutationSet* p, int32_t m, int32_t) {
  ForSelected(b, p, [&](int32_t k, int32_t v) {
    // The magnitude of the value becomes the column scale, but never less than 1: a value of -250
    // gives 250, while 0.2 gives 1.
    const double s = std::fabs(b->selValues[v]);
    if (s > 1.0) {
      double* col = b->jacobian + static_cast<size_t>(k) * m;
      for (int32_t i = 0; i < m; ++i) col[i] *= s;
      b->colScale[k] = s;
    } else {
      b->colScale[k] = 1.0;
    }
  });
}

void NUV_LimitSelectionStep(NUV_Block* b, const NUV_PermutationSet* p, int32_t n,
                            NUV_MessageData* md) {
  int32_t selected = 0;
  for (int32_t v = 0; v < n; ++v) selected += Selected(p, v) ? 1 : 0;
  const int32_t count = std::min(selected, static_cast<int32_t>(b->nEquations));
  // This callback keeps its position between calls, so LimitSteps must ask for k in rising order,
  // once each. The count is capped at the number of selected candidates, which keeps the search
  // below n.
  int32_t next = 0;  // the k-th call takes the k-th selected candidate
  LimitSteps(
      b, md, count,
      [&](int32_t k) {
        while (!Selected(p, next)) ++next;
        const int32_t v = next++;
        return LimitTarget{b->selValues[v], b->step[k], v};
      },
      [](int32_t) {});
}

void NUV_CheckSelectionLimits(NUV_Block* b, const int32_t* indexList, int32_t count, int32_t start,
                              NUV_MessageData* md) {
  for (int32_t i = start; i < start + count; ++i) {
    const int32_t v = indexList[i];
    const double value = b->selStart[i];
    const char* name = (b->varNames && b->varNames[v]) ? b->varNames[v] : "";
    char text[NUV_BLOCK_NAMES_SIZE + 200];
    // A value exactly on a limit is reported too. The first hit sets failed and ends the check, so
    // one call gives at most one warning.
    if (b->hasMin[v] && b->xMin[v] >= value) {
      nuv::FormatInto(text, sizeof text, "The value %-.17g is below the minimum (%-.17g) of %s.",
                      value, b->xMin[v], name);
    } else if (b->hasMax[v] && value >= b->xMax[v]) {
      nuv::FormatInto(text, sizeof text, "The value %-.17g exceeds the maximum (%-.17g) of %s.",
                      value, b->xMax[v], name);
    } else {
      continue;
    }
    NUV_PushWarning(text, md);
    b->failed = 1;
    return;
  }
}

int32_t NUV_SelectionDamping(NUV_Block* b, NUV_PermutationSet* p, int32_t m, int32_t,
                             NUV_MessageData* md) {
  double w = 0.0;
  if (m == 1) {
    b->simplifiedStep[0] = b->jacobian[0] != 0.0 ? b->residual[0] / b->jacobian[0] : 0.0;
    b->simplifiedNorm = std::fabs(b->simplifiedStep[0]);
    w = std::fabs((b->lambda - 1.0) * b->step[0] + b->simplifiedStep[0]);
  } else {
    w = ScaledSimplifiedCorrection(b, m, md);
  }
  double mu = DampingEstimate(b->stepNorm, b->lambda, w);
  if (NotMonotone(b, md)) {
    b->lambda = ReducedLambda(b, mu);
    b->lambdaReduced = 1;
    b->state = NUV_BLOCK_RETRY;
    // selValues holds the rejected trial, so the shorter step is taken from xStart; moving on from
    // selValues would add the two steps up.
    MoveSelected(b, p, b->xStart, b->limitFactor * b->lambda, b->step);
    return NUV_BLOCK_RETRY;
  }
  mu = std::min(mu, 1.0);
  if (b->lambda == 1.0 && mu == 1.0) {
    if (b->simplifiedNorm <= b->tolerance) {
      if (b->state == NUV_BLOCK_TRIAL && b->simplifiedNorm > 0.0 &&
          !IsValidStep(b->savedCalcMode)) {
        // The simplified step was computed at the trial point, so this move starts from selValues.
        // The next call finds SIMPLIFIED and converges without a further test.
        MoveSelected(b, p, b->selValues, b->limitFactor, b->simplifiedStep);
        b->state = NUV_BLOCK_SIMPLIFIED;
        return NUV_BLOCK_SIMPLIFIED;
      }
      b->state = NUV_BLOCK_CONVERGED;
      return 0;
    }
  } else if (mu >= 4.0 * b->lambda && b->lambdaReduced == 0) {
    b->lambda = mu;
    b->state = NUV_BLOCK_RETRY;
    MoveSelected(b, p, b->xStart, b->limitFactor * b->lambda, b->step);
    return NUV_BLOCK_RETRY;
  }
  b->previousStepNorm = b->stepNorm;
  return 1;
}

void NUV_SolveSelectionBlock(NUV_Block* b, NUV_PermutationSet* p, NUV_MessageData* md) {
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
      NUV_SelectionFdJacobian(b, md);
      return;
    case NUV_BLOCK_NEWTON:
      NewtonCorrection(b, p, m, n, md);
      return;
    case NUV_BLOCK_TRIAL:
    case NUV_BLOCK_RETRY:
      DampingDecision(b, p, m, n, md);
      return;
    case NUV_BLOCK_LAST_STEP:
    case NUV_BLOCK_SIMPLIFIED:
      Converge(b);
      return;
    // Unlike the other block kinds, a selection block makes no residual check here; it just stops
    // iterating.
    case NUV_BLOCK_CHECK:
    case NUV_BLOCK_EVENT_CHECK:
    case NUV_BLOCK_EVENT_RESTART:
      b->iterating = 0;
      return;
    default:
      return;
  }
}
