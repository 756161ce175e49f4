// Path following from lambda = 0 to lambda = 1: predictor (Euler or a quadratic Bezier through
// the last corrected point), quick corrector, step adaptation by the angle between tangents,
// scaling by the running range of each unknown, zero-crossing events on the way, and the final
// solve of the actual initialization at lambda = 1.
#include <cstdlib>
#include <vector>

#include "homotopy_internal.h"
#include "nuv_zero_functions.h"

using namespace nuv_homotopy;

namespace {

// The event flag is raised only for this one evaluation and cleared again before returning, so
// evaluations that follow run with it at 0. NUV_SolveHomotopy relies on this and has to raise the
// flag anew after its last event handling.
void EvaluateEvent(NUV_SystemData* sd, NUV_HomotopyData* d) {
  sd->messages.event = 1;
  NUV_HomotopyEvaluate(sd, d);
  NUV_SavePreValues(sd);
  sd->messages.event = 0;
}

// Reaching or leaving zero counts as a change as well as crossing it: -1 to 0 and 0 to 2 both give
// true, while 0 to 0 gives false.
bool SignsDiffer(double before, double after) {
  return (before < 0.0 && after >= 0.0) || (before >= 0.0 && after < 0.0) ||
         (before > 0.0 && after <= 0.0) || (before <= 0.0 && after > 0.0);
}

}  // namespace

// Clears *d before any check, so a failed call leaves no stale pointers in it. The range [a, b)
// must lie inside w and hold at least two entries, lambda and one more unknown. Returns sd->w on
// success and nullptr on bad arguments or a failed allocation.
double* NUV_InitHomotopy(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c,
                         int32_t a, int32_t b, int32_t m, double absTol, double relTol,
                         NUV_HomotopyModelFn model) {
  *d = NUV_HomotopyData{};
  if (!sd || !sd->w || a < 0 || b - a < 2 || b > sd->size.nw || m < 1) return nullptr;
  d->model = model;
  NUV_InitHomotopyStepControl(c, absTol, relTol);
  // calloc rather than malloc: if the chain below stops before NUV_AllocHomotopyLimits runs, the
  // cleanup still finds zeroed fields instead of garbage.
  auto* limits = static_cast<NUV_HomotopyLimits*>(std::calloc(1, sizeof(NUV_HomotopyLimits)));
  if (NUV_AllocHomotopyData(d, a, b, m, sd->size.nzf) != 0 || !limits ||
      NUV_AllocHomotopyLimits(limits, b - a) != 0) {
    NUV_FreeHomotopyData(d);
    NUV_FreeHomotopyLimits(limits);
    std::free(limits);
    return nullptr;
  }
  // From here sd owns the limits, and NUV_FreeHomotopy releases them through this pointer.
  sd->homotopyLimits = limits;
  sd->w[a] = 1.0;
  return sd->w;
}

// The limits pointer is reset after the release, so a second call does not free it twice. The
// residual and Jacobian pointers are cleared only if they point at this d's arrays; those set up
// elsewhere stay.
void NUV_FreeHomotopy(NUV_SystemData* sd, NUV_HomotopyData* d) {
  if (sd && sd->homotopyLimits) {
    NUV_FreeHomotopyLimits(sd->homotopyLimits);
    std::free(sd->homotopyLimits);
    sd->homotopyLimits = nullptr;
  }
  // The residual and Jacobian pointers must not outlive the arrays they point into.
  if (sd && d && sd->homotopyResiduals == d->F) sd->homotopyResiduals = nullptr;
  if (sd && d && sd->homotopyJacobian == d->J) sd->homotopyJacobian = nullptr;
  NUV_FreeHomotopyData(d);
}

// Compares with the values of the previous check, not with those at the start of the step, and
// then makes the new values the next reference. A second call at an unchanged point therefore
// reports no change.
int32_t NUV_HomotopyZeroSignsChanged(NUV_SystemData* sd, NUV_HomotopyData* d) {
  NUV_HomotopySaveZeroFunctions(sd, d, d->zfNew);
  int32_t changed = 0;
  // No early exit after the first hit: every entry of zfCompared must be refreshed for the next
  // comparison.
  for (int32_t k = 0; k < d->nzf; ++k) {
    if (SignsDiffer(d->zfCompared[k], d->zfNew[k])) changed = 1;
    d->zfCompared[k] = d->zfNew[k];
  }
  return changed;
}

// Returns 1 if nothing was crossed and 0 if an event evaluation was made. Mode 0 also shortens the
// step, mode 1 only detects, mode 2 goes back to the signs stored in zfStart, and other modes just
// record the current values as the start.
int32_t NUV_HomotopyCheckZeroCrossings(NUV_SystemData* sd, NUV_HomotopyData* d,
                                       NUV_HomotopyStepControl* c, int32_t mode) {
  if (mode == 2) {
    std::copy(d->zfStart, d->zfStart + d->nzf, d->zfCompared);
    EvaluateEvent(sd, d);
    return 0;
  }
  if (mode != 0 && mode != 1) {
    NUV_HomotopySaveZeroFunctions(sd, d, d->zfStart);
    return 1;
  }
  if (!NUV_HomotopyZeroSignsChanged(sd, d)) {
    std::copy(d->zfNew, d->zfNew + d->nzf, d->zfStart);
    return 1;
  }
  if (mode == 0) {
    // Shorten the step so that a repetition stops short of the first crossing.
    double sigma = 1.0;
    // Linear interpolation along the step: z0 = -1 and z1 = 3 cross at 1 / 4 = 0.25 of it. The
    // smallest fraction wins. Values that start or end exactly at zero are left out and keep sigma
    // at 1.
    for (int32_t k = 0; k < d->nzf; ++k) {
      const double z0 = d->zfStart[k], z1 = d->zfNew[k];
      if ((z0 < 0.0 && z1 > 0.0) || (z0 > 0.0 && z1 < 0.0))
        sigma = std::min(sigma, std::fabs(z0 / (z0 - z1)));
    }
    // With sigma = 0.25 the repeated step covers 0.225 of the distance to the previous point, just
    // before the crossing. Without an interpolated crossing the step shrinks by at least one
    // percent, unless hmin stops it.
    const double f = sigma < 1.0 ? 0.9 * sigma : 0.99;
    if (f > 0.0) {
      c->repeat = 1;
      c->h = std::max(c->hmin, std::min(0.99 * c->h, f * NUV_HomotopyDistance(sd, d)));
    }
  }
  EvaluateEvent(sd, d);
  return 0;
}

// Returns 0 if there was no event, the number of corrector runs if the discrete state settled, and
// -1 if the event was undone and the step must be repeated.
int32_t NUV_HomotopyHandleEvents(NUV_SystemData* sd, NUV_HomotopyData* d,
                                 NUV_HomotopyStepControl* c) {
  if (NUV_HomotopyCheckZeroCrossings(sd, d, c, 0) != 0) return 0;
  double* x = Unknowns(sd, d);
  std::copy(x, x + d->n, d->savedUnknowns);
  int32_t i = 1;
  for (; i < c->maxEventRestarts; ++i) {
    // Drops the repeat request made by the crossing check. The shortened h survives only if the
    // restart fails, because success replaces it with h0.
    c->repeat = 0;
    if (NUV_HomotopyNewtonCorrector(sd, d, c) != 0) {
      c->repeat = 1;
      break;
    }
    // The new discrete state may move the solution across another zero, so the loop goes on until
    // a corrected point brings no further sign change.
    if (!NUV_HomotopyZeroSignsChanged(sd, d)) {
      std::copy(d->zfNew, d->zfNew + d->nzf, d->zfStart);
      c->h = c->h0;
      break;
    }
    EvaluateEvent(sd, d);
  }
  if (i >= c->maxEventRestarts) {
    i -= 1;
    c->repeat = 1;
  }
  if (c->repeat == 0) return i;
  // Undo the event: back to the previous point with its discrete state, then the corrected point.
  std::copy(d->previousPoint, d->previousPoint + d->n, x);
  // Must run while x holds the previous point, since the event evaluation is made there. zfStart
  // still has that point's values, as only the exits without a crossing overwrite it. The
  // corrected point is put back afterwards because a curved predictor bends through it on the
  // retry.
  NUV_HomotopyCheckZeroCrossings(sd, d, c, 2);
  std::copy(d->savedUnknowns, d->savedUnknowns + d->n, x);
  return -1;
}

// Moves x to the fraction sigma of the curve, with 0 at the previous point and 1 at the corrected
// one, and sets the tangent to the derivative there. The index is negative for a step measured by
// weighted length, otherwise it names the unknown that steers the step.
void NUV_HomotopyCurvedPredictor(NUV_SystemData* sd, NUV_HomotopyData* d, int32_t index,
                                 double sigma) {
  const int32_t n = d->n;
  double* x = Unknowns(sd, d);
  const double* p = d->previousPoint;
  const double* T = d->previousTangent;
  const double* w = d->weights;
  double* D = d->work2;
  // D is taken first because x is overwritten further down.
  for (int32_t i = 0; i < n; ++i) D[i] = x[i] - p[i];
  const double f = NUV_WeightedNorm(T, w, n);
  if (!(f > 0.0)) return;  // no direction to leave p along: keep the corrected point
  const double q = NUV_WeightedDot(D, T, w, n) / f;
  const double distance = NUV_WeightedNorm(D, w, n);
  const double E = distance * distance;
  double H = E, g = q;
  // With a steering unknown, H / (2g) places the control point halfway along that unknown, which
  // makes it linear in sigma. The end game can thus aim at lambda = 1 directly.
  if (index >= 0) {
    H = w[index] * w[index] * D[index];
    g = w[index] * w[index] * T[index] / f;
  }
  // The first r is an upper bound for a control point far out along T. H / (2g) replaces it when
  // not larger in magnitude; for a negative index that point is equally far from p and x. With
  // unit weights, D = (1, 1) and T = (1, 0): q = 1, E = 2, the bound is about 1.91 and r becomes
  // 1. At sigma = 0.5 the offset from p is (0.75, 0.25).
  double r = std::sqrt(std::fabs(2.0 * (E - q * q))) + q / 2;
  if (g != 0.0 && std::fabs(H / 2) <= std::fabs(r * g)) r = (H / 2) / g;
  // Quadratic Bezier from p (leaving along T) through the control point p + r T / f to x.
  for (int32_t i = 0; i < n; ++i) {
    const double along = T[i] / f;
    x[i] = p[i] + sigma * sigma * D[i] + 2.0 * r * sigma * (1.0 - sigma) * along;
    d->tangent[i] = 2.0 * r * (1.0 - 2.0 * sigma) * along + 2.0 * sigma * D[i];
  }
}

// Starts from the previous point on each call, so retries with a smaller step do not add up. For a
// negative index step is a weighted length; otherwise it is a multiple of the tangent.
void NUV_HomotopyPredictor(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c,
                           int32_t index, double step) {
  const int32_t n = d->n;
  double* x = Unknowns(sd, d);
  const double* p = d->previousPoint;
  const double* T = d->previousTangent;
  double sigma = 0.0;
  bool euler = c->curved == 0;
  if (!euler) {
    if (index < 0) {
      const double distance = NUV_HomotopyDistance(sd, d);
      if (distance > 0.0) {
        sigma = step / distance;
      } else {
        euler = true;  // the corrected point is the previous one: nothing to bend through
      }
    } else {
      const double dk = x[index] - p[index];
      if (std::fabs(dk) < kEps) {
        Warn(
            sd,
            "The computed tangent vector of the embedding path has zero length at parameter value %e.",
            p[index]);
        sigma = step * T[index] * kTwoPow52;
      } else {
        // The fraction of the last correction in the steering unknown: a wanted change of 0.1
        // against dk = 0.2 gives sigma = 0.5.
        sigma = step * T[index] / dk;
      }
    }
  }
  if (euler) {
    const double length = NUV_WeightedNorm(T, d->weights, n);
    const bool tiny = length < kEps;
    if (tiny) {
      Warn(
          sd,
          "The computed tangent vector of the embedding path has zero length at parameter value %e.",
          p[0]);
    }
    // Only a step given as a length is divided by the tangent's length; a multiple of the tangent
    // is used as it is.
    const double factor = (tiny || index >= 0) ? step : step / length;
    for (int32_t i = 0; i < n; ++i) {
      x[i] = p[i] + factor * T[i];
      d->tangent[i] = T[i];
    }
  } else {
    NUV_HomotopyCurvedPredictor(sd, d, index, sigma);
  }
  // x is now a prediction, so bending through it again would be meaningless. The flag stays down
  // until a corrector delivers a new point.
  c->curved = 0;
}

// Widens the range of each unknown that left it and lowers its weight to match, then converts h to
// the new weights. Lambda at index 0 keeps its weight.
void NUV_HomotopyUpdateScaling(NUV_SystemData* sd, NUV_HomotopyData* d,
                               NUV_HomotopyStepControl* c) {
  const int32_t n = d->n;
  const double* x = Unknowns(sd, d);
  double* v = d->work2;  // the step vector at the weights before the change
  bool changed = false;
  for (int32_t i = 1; i < n; ++i) {
    if (x[i] > d->upper[i]) {
      // With widen = 2, a range from 0 to 1 and x = 3, the upper bound becomes 6 and the weight
      // falls from 1 to 1/6, or to its floor.
      d->upper[i] = d->lower[i] + c->widen * (x[i] - d->lower[i]);
    } else if (x[i] < d->lower[i]) {
      d->lower[i] = d->upper[i] + c->widen * (x[i] - d->upper[i]);
    } else {
      continue;
    }
    const double range = d->upper[i] - d->lower[i];
    if (range * d->weights[i] > 1.0) {
      if (!changed) {
        const double length = NUV_WeightedNorm(d->tangent, d->weights, n);
        double factor = c->h * kTwoPow52;
        if (length < kEps) {
          Warn(
              sd,
              "The computed tangent vector of the embedding path has zero length at parameter value %e.",
              Lambda(sd, d));
        } else {
          factor = c->h / length;
        }
        // Captured once, before the first weight changes; later the old weights are gone and h
        // could not be turned back into a step vector.
        for (int32_t k = 0; k < n; ++k) v[k] = factor * d->tangent[k];
        changed = true;
      }
      d->weights[i] = std::max(1.0 / range, d->weightFloors[i]);
    }
  }
  if (changed) {
    // Same step vector, new length. If that falls below hmin, the predictor limit goes down with
    // it, or NUV_HomotopyStep would skip its predictor loop.
    c->h = NUV_WeightedNorm(v, d->weights, n);
    c->hminPredictor = std::min(c->h, c->hmin);
  }
}

void NUV_HomotopyAdaptStep(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  const double length = NUV_WeightedNorm(d->tangent, d->weights, d->n);
  const double tau = length > 0.0 ? d->tangent[0] / length : 0.0;
  // A ratio below 1 lets the step grow. With reduce = 0.5, an angle of half the nominal one
  // doubles h, and twice the nominal angle halves it. The starting value reduce limits the growth.
  c->growth = std::max(c->growth, c->angle / c->nominalAngle);
  if (c->hmax * c->growth > c->h) {
    c->h = std::max(c->hmin, c->h / c->growth);
  } else {
    c->h = std::min(c->hmax, c->h / c->reduce);
  }
  const double lambda = Lambda(sd, d);
  // tau is the lambda share of the unit tangent. At lambda = 0.9 and tau = 0.5, h = 1 would reach
  // 1.4, so h becomes 0.2 * endOvershoot, but not less than hmin.
  if (tau > 0.0 && lambda + tau * c->h > 1.0)
    c->h = std::max(c->hmin, (1.0 - lambda) * c->endOvershoot / tau);
}

// Makes one accepted step, returning 0, or gives up with 1. The inner loop shrinks h until the
// corrector converges and the tangent turns by no more than maxAngle; the outer one repeats the
// step after an undone event.
int32_t NUV_HomotopyStep(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  c->growth = c->reduce;
  for (int32_t tries = 0; tries <= c->maxRetries; ++tries) {
    c->repeat = 0;
    while (c->h >= c->hminPredictor && c->h > 0.0) {
      NUV_HomotopyPredictor(sd, d, c, -1, c->h);
      const int32_t corrected = NUV_HomotopyQuickCorrector(sd, d, c);
      if (corrected == 1) return 1;
      if (corrected == 0) {
        // Set before the angle test, so that a point rejected for its angle still serves the next,
        // shorter prediction as the end of the curve.
        c->curved = 1;
        NUV_HomotopyEvaluate(sd, d);
        if (NUV_HomotopyTangent(sd, d, c) != 0) {
          Warn(sd, "Error: Tangent computation fails for lambdaHomotopy=%-.17g.\n", Lambda(sd, d));
          return 1;
        }
        NUV_HomotopyTangentAngle(d, c);
        if (c->angle <= c->maxAngle) break;
      }
      c->repeat = 0;
      c->h *= c->reduce;
    }
    // The loop ran out of step size instead of breaking off with a good point, so the Newton
    // corrector is the last resort.
    if (c->h < c->hminPredictor) {
      if (NUV_HomotopyNewtonCorrector(sd, d, c) != 0) return 1;
      c->curved = 1;
    }
    c->repeat = 0;
    const int32_t events = NUV_HomotopyHandleEvents(sd, d, c);
    if (events < 0) {
      c->repeat = 1;
      c->h = std::max(c->hmin, 0.99 * c->h);
    } else if (c->repeat == 0) {
      if (events > 0) {
        c->h = c->h0;
      } else if (c->h < c->hminPredictor) {
        c->h = c->hmin;
      } else {
        NUV_HomotopyAdaptStep(sd, d, c);
      }
      return 0;
    }
  }
  Warn(
      sd,
      "Error: The maximal number of %u retries (with reduced step size) after a repeated calculation of the current point has been exceeded in a homotopy step for lambdaHomotopy=%-.17g.\n",
      static_cast<unsigned>(c->maxRetries), Lambda(sd, d));
  return 1;
}

// Runs in three phases, shown in homotopyPhase: 1 for the solve at lambda = 0, 2 along the path, 0
// for the actual initialization. Returns 0 on success and 1 on failure.
int32_t NUV_SolveHomotopy(NUV_SystemData* sd, NUV_HomotopyData* d, NUV_HomotopyStepControl* c) {
  const int32_t n = d->n;
  NUV_MessageData* md = &sd->messages;
  double* x = Unknowns(sd, d);
  std::copy(d->backup, d->backup + d->b, sd->w);
  c->h = c->h0;
  c->hminPredictor = c->hmin;
  c->hmax = c->hmaxDefault;
  x[0] = 0.0;
  std::fill(d->tangent, d->tangent + n, 0.0);
  d->tangent[0] = 1.0;
  md->homotopyPhase = 1;
  sd->homotopyStart = 1;
  c->curved = 0;
  if (NUV_HomotopyEvaluate(sd, d) > 0) {
    Warn(
        sd,
        "Error: Cannot compute consistent initial values of the start point of the curve for lambdaHomotopy=0.0.\n");
    return 1;
  }
  md->event = 0;
  // Gives the first sign comparison a reference at the start point; without it the check in
  // NUV_HomotopyHandleEvents would use old values.
  NUV_HomotopySaveZeroFunctions(sd, d, d->zfCompared);
  if (NUV_HomotopyHandleEvents(sd, d, c) < 0) {
    Warn(
        sd,
        "Error: Cannot compute consistent initial values of the start point of the curve for lambdaHomotopy=0.0.\n");
    return 1;
  }
  x[0] = 0.0;
  sd->homotopyStart = 0;
  md->homotopyPhase = 2;
  NUV_HomotopyUpdateScaling(sd, d, c);
  if (NUV_HomotopyTangent(sd, d, c) != 0) {
    Warn(sd, "Error: Tangent computation fails for lambdaHomotopy=0.0.\n");
    return 1;
  }
  // Kept for a restart in the opposite direction should the path run below lambdaMin.
  const std::vector<double> startPoint(x, x + n);
  const std::vector<double> startTangent(d->tangent, d->tangent + n);
  double lambdaOld = x[0];
  c->h = std::min(c->h, c->hmax);
  int32_t steps = 0;
  bool reversed = false;
  while (c->maxSteps > 0) {
    NUV_HomotopySavePoint(sd, d, c);
    c->hmax = c->hmaxDefault;
    ++steps;
    if (NUV_HomotopyStep(sd, d, c) != 0) return 1;
    const double lambda = x[0];
    // The tolerance grows with the last change in lambda, so a path advancing in large steps
    // enters the end game earlier.
    if (lambda >= 1.0 - (std::fabs(lambda - lambdaOld) * c->endRel + c->endAbs)) {
      // End game: a last prediction onto lambda = 1.
      if (d->previousTangent[0] != 0.0) {
        // Step chosen so that lambda lands on 1: from 0.9 with a tangent entry of 0.5 it is 0.1 /
        // 0.5 = 0.2.
        NUV_HomotopyPredictor(sd, d, c, 0, (1.0 - d->previousPoint[0]) / d->previousTangent[0]);
      } else {
        Warn(
            sd,
            "The computed tangent vector of the embedding path has zero length at parameter value %e.",
            d->previousPoint[0]);
      }
      break;
    }
    if (lambda < c->lambdaMin) {
      // The path may be turned round once. A second run below lambdaMin means that neither
      // direction leads to lambda = 1.
      if (reversed) {
        Warn(sd, "Error: The embedding path goes in the wrong embedding parameter direction.");
        return 1;
      }
      std::copy(startPoint.begin(), startPoint.end(), x);
      for (int32_t i = 0; i < n; ++i) d->tangent[i] = -startTangent[i];
      reversed = true;
    }
    // Checked before the rescaling, which may lower h below hmin legitimately along with
    // hminPredictor.
    if (c->h < c->hmin) {
      Warn(sd, "Error: The step size %g is smaller than the minimal step size %g.", c->h, c->hmin);
      return 1;
    }
    NUV_HomotopyUpdateScaling(sd, d, c);
    if (steps >= c->maxSteps) break;
    lambdaOld = x[0];
  }
  if (steps >= c->maxSteps) {
    Warn(sd, "Error: Homotopy fails after %u steps (lambdaHomotopy=%-.17g).\n",
         static_cast<unsigned>(c->maxSteps), x[0]);
    return 1;
  }
  // The actual initialization from the point reached.
  NUV_HomotopySavePoint(sd, d, c);
  std::fill(d->tangent, d->tangent + n, 0.0);
  // Pure lambda direction, keeping the sign in which the path was last travelled.
  d->tangent[0] = d->previousTangent[0] < 0.0 ? -1.0 : 1.0;
  x[0] = 1.0;
  md->homotopyPhase = 0;
  md->event = 1;
  const int32_t failed = NUV_HomotopyEvaluate(sd, d);
  const int32_t events = failed > 0 ? 0 : NUV_HomotopyHandleEvents(sd, d, c);
  // Event handling clears the flag if it evaluates an event, so it is raised again for the tangent
  // computation and the caller.
  md->event = 1;
  if (failed > 0 || events < 0) {
    Warn(sd, "Error: Homotopy fails at the stop point of the curve for lambdaHomotopy=1.0.\n");
    return 1;
  }
  if (NUV_HomotopyTangent(sd, d, c) != 0) {
    Warn(sd, "Error: Tangent computation fails for lambdaHomotopy=1.0.\n");
    return 1;
  }
  md->homotopyPhase = 0;
  return 0;
}
