// Hysteresis characteristics: branches, scale factors, output state machine and slope.
#include "nuv_hysteresis.h"

#include <cmath>
#include <utility>

#include "nuv_curves.h"

namespace {

constexpr double kTouching = 1e-65;

// The argument of the branch columns: below the first abscissa of a mirrored characteristic
// the image 2 x0 - x, with the branches swapped and negated.
struct Image {
  bool mirrored;
  double x;
  double sign;
};

// A null or empty curve gives the unchanged argument. With x0 = 0 and x = -3, the upper branch
// becomes minus column 2 at 3.
Image ImageOf(const NUV_Curve* curve, double x) {
  Image im{false, x, 1.0};
  if (curve && curve->n > 0 && curve->x && curve->columns && curve->m > 0 &&
      (curve->columns[0].flags & NUV_RANGE_MIRROR) && x < curve->x[0]) {
    im = {true, 2.0 * curve->x[0] - x, -1.0};
  }
  return im;
}

// Column 1 holds the upper and column 2 the lower branch; mirroring exchanges them.
int32_t BranchColumn(bool upper, const Image& im) { return (upper != im.mirrored) ? 1 : 2; }

double BranchValue(double x, bool upper, const NUV_Curve* curve, NUV_CurveState* state,
                   NUV_MessageData* md, double* indicator) {
  const Image im = ImageOf(curve, x);
  return im.sign *
         NUV_CurveColumnValue(curve, state, md, indicator, im.x, BranchColumn(upper, im), 1);
}

// The derivative of sign * f(2 x0 - x) is f'(2 x0 - x) when mirrored: the sign cancels.
double BranchSlope(double x, bool upper, const NUV_Curve* curve, NUV_CurveState* state,
                   NUV_MessageData* md, double* indicator) {
  const Image im = ImageOf(curve, x);
  return NUV_CurveColumnSlope(curve, state, md, indicator, im.x, BranchColumn(upper, im), 1);
}

double SignOf(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

struct Setup {
  double* cur;
  // May point to the same memory as cur, at an event or when no arrays are given. That is why
  // prev0 is copied before cur[0] is overwritten.
  const double* prev;
  double prev0;  // element 0 of the previous array before this call wrote anything
  double width;
};

// Common start of both operations: scales, work arrays and the record's first initialization.
Setup Begin(const NUV_Curve* curve, NUV_HysteresisRecord* record, const NUV_MessageData* md,
            double* current, const double* previous, double v, const NUV_HysteresisSettings* s,
            double* scratch) {
  NUV_HysteresisCurveScales(curve);
  Setup st;
  st.cur = current ? current : scratch;
  st.prev = previous ? previous : scratch;
  if (md->event) st.prev = st.cur;
  // The lower limit keeps the division by width in NUV_HysteresisValue away from zero.
  st.width = s->width < 1e-10 ? 1e-10 : s->width;
  // Whichever operation runs first sets the start state. Mode 0 starts in the holding branch 0;
  // other modes start in branch 1 for v > 0 and in -1 otherwise, including v = 0.
  if (!record->initialized) {
    for (int i = 0; i < 7; ++i) st.cur[i] = s->mode == 0 ? 0.0 : 1.0;
    record->branch = s->mode == 0 ? 0 : (v > 0.0 ? 1 : -1);
    record->initialized = 1;
  }
  st.prev0 = st.prev[0];
  return st;
}

// True when the branches are exchanged so that the first of the pair is the higher-valued
// (sign of upper - lower), again in the smooth mode and again with invert.
bool Swapped(double upperMinusLower, const NUV_HysteresisSettings* s) {
  // Each condition toggles the result, so two of them cancel: mode 2 together with invert leaves
  // the order to the sign alone.
  bool swap = upperMinusLower < 0.0;
  if (s->mode == 2) swap = !swap;
  if (s->invert) swap = !swap;
  return swap;
}

}  // namespace

void NUV_HysteresisCurveScales(const NUV_Curve* curve) {
  // Needs exactly three caches: one for column 0 and one for each branch, whose scales are taken
  // as relative columns.
  if (!curve || curve->scaleCacheCount != 3 || !curve->scaleCaches) return;
  for (int32_t j = 0; j < 3; ++j) NUV_CurveColumnScale(curve, j, j > 0 ? 1 : 0);
}

double NUV_HysteresisUpperValue(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md) {
  // The null indicator makes the column commit its range on every call, so a branch value does not
  // wait for an event.
  return BranchValue(x, true, curve, state, md, nullptr);
}

double NUV_HysteresisLowerValue(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md) {
  return BranchValue(x, false, curve, state, md, nullptr);
}

double NUV_HysteresisUpperSlope(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md) {
  return BranchSlope(x, true, curve, state, md, nullptr);
}

double NUV_HysteresisLowerSlope(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md) {
  return BranchSlope(x, false, curve, state, md, nullptr);
}

double NUV_HysteresisBranchValue(double x, int16_t which, const NUV_Curve* curve,
                                 NUV_CurveState* state, NUV_MessageData* md, double* indicator) {
  return BranchValue(x, which == 1, curve, state, md, indicator);
}

double NUV_HysteresisBranchSlope(double x, int16_t which, const NUV_Curve* curve,
                                 NUV_CurveState* state, NUV_MessageData* md, double* indicator) {
  return BranchSlope(x, which == 1, curve, state, md, indicator);
}

double NUV_HysteresisMidValue(double x, const NUV_Curve* curve, NUV_CurveState* state,
                              NUV_MessageData* md, double* indicator) {
  double r = NUV_CurveColumnValue(curve, state, md, indicator, x, 0, 0);
  const Image im = ImageOf(curve, x);
  // Adds constants made from the first ordinates. The checks on m keep missing branch columns from
  // being read.
  if (im.mirrored && curve->m >= 2) {
    r += curve->y[1][0] + curve->y[0][0];
    if (curve->m >= 3) r += curve->y[2][0] + curve->y[0][0];
  }
  return r;
}

double NUV_HysteresisMidSlope(double x, const NUV_Curve* curve, NUV_CurveState* state,
                              NUV_MessageData* md, double* indicator) {
  // The middle value differs from column 0 only by constants.
  return NUV_CurveColumnSlope(curve, state, md, indicator, x, 0, 0);
}

bool NUV_HysteresisIsPlain(const NUV_HysteresisSettings* settings) {
  return settings && settings->mode == 0;
}

// Computes the output for the present branch, stores the quantities whose signs steer the branch
// in current, and moves record->branch only at an event. A given array needs eight elements, since
// element 7 takes the indicator of the middle value.
double NUV_HysteresisValue(const NUV_Curve* curve, NUV_CurveState* state,
                           NUV_HysteresisRecord* record, NUV_MessageData* md, double* current,
                           const double* previous, double x, double v, double c,
                           const NUV_HysteresisSettings* settings) {
  if (!curve || !state || !record || !settings || !md) return 0.0;
  double scratch[8] = {0.0};
  const Setup st = Begin(curve, record, md, current, previous, v, settings, scratch);
  double* cur = st.cur;
  const int32_t mode = settings->mode;
  const bool invert = settings->invert != 0;
  const bool init = md->initialization != 0;

  // Shifts v by the width towards the last direction, so small reversals do not count. With width
  // 0.1 and a positive prev0, v = -0.05 gives 0.05; only v below -0.1 turns the sign.
  const double vs = v + SignOf(st.prev0) * st.width;
  const double U = NUV_HysteresisUpperValue(x, curve, state, md);
  const double L = NUV_HysteresisLowerValue(x, curve, state, md);
  double out = 0.0;
  if (init) {
    switch (settings->initialSelection) {
      case 0:
        out = U;
        break;
      case 1:
        out = L;
        break;
      case 2:
        out = NUV_HysteresisMidValue(x, curve, state, md, &cur[7]);
        break;
      default:
        out = std::fmin(std::fmax(settings->initialValue, std::fmin(U, L)), std::fmax(U, L));
        break;
    }
  }
  double d = std::fabs(U - L);
  double Us = 0.0, Ls = 0.0;
  if (mode == 0 || d <= kTouching) {
    Us = NUV_HysteresisUpperSlope(x, curve, state, md);
    Ls = NUV_HysteresisLowerSlope(x, curve, state, md);
  }
  // Branches that cross at different slopes are not touching: equal values with slopes 1 and 0.5
  // give d = 0.5.
  if (d <= kTouching) d += std::fabs(Us - Ls);
  cur[3] = U - L;

  double o = U, m = L, A = mode == 0 ? Ls : 0.0, B = mode == 0 ? Us : 0.0;
  // cur[3] has to be written before this. At an event prev is cur, so the new sign decides;
  // between events the sign in the previous array keeps the order of the branches. A stays the
  // slope of m and B that of o.
  if (Swapped(st.prev[3], settings)) {
    std::swap(o, m);
    std::swap(A, B);
  }
  if (!init) {
    if (mode == 2) {
      const double b0 = record->blendStart;
      const double F = std::tanh((x - record->switchArgument) * c);
      // Makes the blend reach a full branch at either end. With b0 = 0.25, branch 1 has w = 0.75
      // and runs from 0.25 at F = 0 to 1, which is o; branch -1 has w = 0.25 and falls to 0, which
      // is m, at F = -1.
      const double w = record->branch * (0.5 - b0) + 0.5;
      out = (F * w + b0) * (o - m) + m;
    } else {
      out = record->branch >= 1 ? m : (record->branch == 0 ? record->previousOutput : o);
    }
  }
  record->currentOutput = out;
  if (record->branch != 0) {
    cur[0] = vs;
  } else {
    // Blends the two slopes smoothly around vs = 0, where each has weight one half. A clearly
    // positive vs selects A, a clearly negative one B.
    const double E = std::tanh(2.0 * vs / st.width);
    cur[1] = out - m;
    cur[2] = o - out;
    cur[4] = (0.5 - 0.5 * E) * B + (0.5 * E + 0.5) * A;
  }
  if (record->branch == 2 || record->branch == -2) {
    cur[5] = A;
    cur[6] = B;
  }
  if (d <= kTouching) cur[0] = st.prev0;  // touching branches give no direction
  if (!md->event) return out;

  // Event: move the branch state by the work-array quantities that changed sign.
  const double Ai = invert ? -A : A, Bi = invert ? -B : B;
  // With invert the pair is exchanged, so distances and slopes change sign and the tests must turn
  // with them.
  auto negative = [invert](double e) { return invert ? e > 0.0 : e < 0.0; };
  auto positive = [invert](double e) { return invert ? e < 0.0 : e > 0.0; };
  int32_t next = record->branch;
  bool reversal = false;
  switch (record->branch) {
    case 0:
      // While holding, the output leaves for the branch it has passed. With m = 2, an output of
      // 1.9, vs = -0.3 and no invert, cur[1] is -0.1 and the next branch is 2, which follows m
      // against its usual direction.
      if (negative(cur[4])) {
        next = vs > 0.0 ? 1 : -1;
      } else if (negative(cur[1])) {
        next = vs >= 0.0 ? 1 : 2;
      } else if (negative(cur[2])) {
        next = vs <= 0.0 ? -1 : -2;
      }
      break;
    case 1:
      if (cur[0] < 0.0) {
        reversal = true;
        // Outside mode 0 a reversal only exchanges 1 and -1. In mode 0 the slopes decide: follow o
        // if its slope is negative, hold if the slope of m is positive, otherwise stay on m as
        // branch 2. Branch -1 does the same with A and B exchanged.
        next = mode != 0 ? -1 : (Bi < 0.0 ? -1 : (Ai > 0.0 ? 0 : 2));
      }
      break;
    case -1:
      if (cur[0] > 0.0) {
        reversal = true;
        next = mode != 0 ? 1 : (Ai < 0.0 ? 1 : (Bi > 0.0 ? 0 : -2));
      }
      break;
    case 2:
      // A return to the usual direction takes precedence over the slope tests. Branch -2 mirrors
      // this with the signs of vs and the slopes' roles exchanged.
      if (cur[0] > 0.0) {
        next = 1;
      } else if (negative(cur[6])) {
        next = -1;
      } else if (positive(cur[5])) {
        next = 0;
      }
      break;
    case -2:
      if (cur[0] < 0.0) {
        next = -1;
      } else if (negative(cur[5])) {
        next = 1;
      } else if (positive(cur[6])) {
        next = 0;
      }
      break;
    default:
      break;
  }
  record->branch = next;
  if (mode == 2 && (reversal || init)) {
    const double span = o - m, dev = out - m;
    record->switchArgument = x;
    if (span == 0.0 || std::fabs(dev) > std::fabs(span) || dev * span < 0.0) {
      // An output outside the pair has no usable fraction. These values make w zero, so branch 1
      // gives o and branch -1 gives m at once.
      record->blendStart = next == 1 ? 1.0 : 0.0;
    } else {
      // The blend restarts at the present output, so there is no jump: m = 2, o = 6 and an output
      // of 3 give 0.25, and 0.25 * 4 + 2 is 3 again.
      record->blendStart = dev / span;
    }
  }
  return out;
}

// Derivative of the output with respect to x for the stored branch. It may do the first
// initialization but does not move the branch.
double NUV_HysteresisSlope(const NUV_Curve* curve, NUV_CurveState* state,
                           NUV_HysteresisRecord* record, NUV_MessageData* md, double* current,
                           const double* previous, double x, double v, double c,
                           const NUV_HysteresisSettings* settings) {
  if (!curve || !state || !record || !settings || !md) return 0.0;
  double scratch[8] = {0.0};
  const Setup st = Begin(curve, record, md, current, previous, v, settings, scratch);
  const double U = NUV_HysteresisUpperValue(x, curve, state, md);
  const double L = NUV_HysteresisLowerValue(x, curve, state, md);
  const double Us = NUV_HysteresisUpperSlope(x, curve, state, md);
  const double Ls = NUV_HysteresisLowerSlope(x, curve, state, md);
  if (md->initialization) {
    switch (settings->initialSelection) {
      case 0:
        return Us;
      case 1:
        return Ls;
      case 2:
        return NUV_HysteresisMidSlope(x, curve, state, md, nullptr);
      default: {
        // A clamped initial value follows the branch it is clamped to.
        const double iv = settings->initialValue;
        if (iv < std::fmin(U, L)) return U < L ? Us : Ls;
        if (iv > std::fmax(U, L)) return U > L ? Us : Ls;
        return 0.0;
      }
    }
  }
  double o = U, m = L, os = Us, ms = Ls;
  // This function does not update element 3, so at an event the order follows the sign left by
  // NUV_HysteresisValue.
  if (Swapped(st.prev[3], settings)) {
    std::swap(o, m);
    std::swap(os, ms);
  }
  if (settings->mode == 2) {
    const double b0 = record->blendStart;
    const double a = (x - record->switchArgument) * c;
    const double w = record->branch * (0.5 - b0) + 0.5;
    double r = (std::tanh(a) * w + b0) * (os - ms) + ms;
    // Derivative of the tanh factor. For larger arguments the term is negligible and the square of
    // cosh nears the limit of double, so it is dropped.
    if (std::fabs(a) < 340.0) {
      const double ch = std::cosh(a);
      r += (o - m) * w * c / (ch * ch);
    }
    return r;
  }
  // A held output is constant, hence slope 0 in branch 0.
  return record->branch >= 1 ? ms : (record->branch == 0 ? 0.0 : os);
}
