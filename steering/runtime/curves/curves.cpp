// Characteristic curves: records, column values, interval search, families.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "curve_range.h"
#include "nuv_curves.h"
#include "nuv_messages.h"
#include "nuv_settings.h"

namespace nuv_curves {

// Writes only d; the state changes later, in CommitRange. An x inside the range, or NaN, keeps the
// defaults. The periodic case returns first, so mirror and extrapolation flags have no effect on a
// periodic column.
void DecideRange(const NUV_Curve* curve, const NUV_CurveState* state, NUV_MessageData* md, double x,
                 int32_t flags, bool mirrorFlag, bool freeMode, bool report, RangeDecision* d) {
  const int32_t n = curve->n;
  const double x0 = curve->x[0], xL = curve->x[n - 1], period = xL - x0;
  d->x = x;
  d->periodCount = 0.0;
  d->extrapolating = 0;
  d->mirrored = 0;
  if (!(x > xL || x < x0)) return;

  if (flags & NUV_RANGE_PERIODIC) {
    double r = std::fmod(x - x0, period);
    // fmod keeps the sign of x - x0, so a remainder from below x0 is lifted into the period.
    if (r < 0.0) r += period;
    // Adding 0.5 before floor rounds to the nearest integer, so rounding errors cannot drop a
    // period. With x0 = 0, xL = 10 and x = 23, r is 3 and k is 2.
    const double k = std::floor((x - r) / period + 0.5);
    double xp = r + x0;
    if (xp < x0) {
      xp += period;
    } else if (xp > xL) {
      xp -= period;
    }
    if (!freeMode) {
      // Held: stay in the period of the last commit until an event moves on.
      const double held = state->periodCount;
      // With x0 = 0, a period of 10, held = 2 and x = 19.8, k is 1 and xp is 9.8. The step back
      // gives -0.2, so the start of the curve is extended instead of jumping to its end.
      if (held > k) {
        xp -= period;
        if (xp < x0) d->extrapolating = 1;
      } else if (held < k) {
        xp += period;
        if (xp > xL) d->extrapolating = 1;
      }
    }
    d->x = xp;
    d->periodCount = k;
    return;
  }
  // With x0 = 0 and xL = 10, x = -4 returns from here, while x = -12 stays marked as mirrored and
  // goes on to the extrapolation or the report.
  if (mirrorFlag && x < x0) {
    d->mirrored = 1;
    if (x >= 2.0 * x0 - xL) return;  // the image lies in range
  }
  if (flags & NUV_RANGE_EXTRAPOLATE) {
    d->extrapolating = 1;
    return;
  }
  if (report) {
    // Cutting the name at 400 characters leaves room for the rest of the text. extrapolating stays
    // 0, so the caller goes on to search an interval.
    char text[512];
    std::snprintf(text, sizeof text, "%.400s: x-value %g is out of range (no extrapolation)",
                  curve->name ? curve->name : "", x);
    NUV_Assert(0, nullptr, text, md, 0, -1, 0.0, nullptr);
  }
}

void CommitRange(NUV_CurveState* state, const NUV_MessageData* md, const double* indicator,
                 const RangeDecision& d) {
  // With an indicator, the stored range changes only at an event. Without one, every call commits.
  if (!md->event && indicator) return;
  state->periodCount = NUV_TruncateToInt32(d.periodCount);
  state->extrapolating = d.extrapolating;
  state->mirrored = d.mirrored;
}

double PrepareArgument(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                       const double* indicator, double x, int32_t kind, int32_t flags,
                       bool mirrorFlag, bool report, RangeDecision* d, bool* freeMode) {
  const bool smooth = kind == NUV_INTERP_CUBIC || NUV_IsCornerKind(kind);
  *freeMode = smooth || !indicator || md->event;
  DecideRange(curve, state, md, x, flags, mirrorFlag, *freeMode, report, d);
  CommitRange(state, md, indicator, *d);
  // Uses the stored mirror, not d->mirrored, so x can cross x0 between events without changing
  // sides. With x0 = 0, a stored mirror and x = 0.2, the argument is -0.2.
  return state->mirrored ? 2.0 * curve->x[0] - d->x : d->x;
}

const NUV_InterpCoefficients* ColumnCoefficients(const NUV_Curve* curve, int32_t j) {
  return curve->coefficients ? curve->coefficients[j] : nullptr;
}

NUV_InterpLine ColumnLine(const NUV_Curve* curve, int32_t j) {
  NUV_InterpLine line;
  line.n = curve->n;
  line.x = curve->x;
  line.y = curve->y[j];
  line.coefficients = ColumnCoefficients(curve, j);
  // There can be fewer caches than columns, for example none after a failed allocation in
  // NUV_CopyCurves.
  line.scaleCache = curve->scaleCaches && static_cast<uint32_t>(j) < curve->scaleCacheCount
                        ? &curve->scaleCaches[j]
                        : nullptr;
  return line;
}

// With points 0, 10 and 20, x = 9.9 in interval 0 gives 0.1 and x = 10.1 in interval 1 gives -0.1.
// If interval 0 is still held at 10.1, the result is -0.1 too, so the sign change marks the
// crossing.
double NearerDistance(const double* xs, int32_t n, int32_t i, double x) {
  const double d0 = x - xs[i];
  // At the last point of a constant column there is no right end.
  const double d1 = i + 1 < n ? xs[i + 1] - x : d0;
  const double r = std::fabs(d0) > std::fabs(d1) ? d1 : d0;
  return (i & 1) ? -r : r;
}

}  // namespace nuv_curves

using namespace nuv_curves;

// The record copy is shallow: x and y still point to the source's data, and only the scale caches
// are new. Caches the destination already held are overwritten, not released. A failed allocation
// returns 1, but the remaining records are still copied.
int32_t NUV_CopyCurves(NUV_Curve* destination, const NUV_Curve* source, int32_t count,
                       NUV_AllocFn allocate) {
  if (!destination || !source || count <= 0) return 0;
  int32_t failed = 0;
  for (int32_t k = 0; k < count; ++k) {
    NUV_Curve& c = destination[k];
    c = source[k];
    c.scaleCaches = NUV_NewScaleCaches(c.m, allocate);
    c.scaleCacheCount = c.scaleCaches ? c.m : 0;
    if (c.m > 0 && !c.scaleCaches) failed = 1;
  }
  return failed;
}

// release must match the allocator given to NUV_CopyCurves. Pointer and count are reset together,
// so a second call finds nothing to release.
void NUV_FreeCurveStates(NUV_Curve* curves, int32_t count, NUV_ReleaseFn release) {
  if (!curves) return;
  if (!release) release = std::free;
  for (int32_t k = 0; k < count; ++k) {
    if (curves[k].scaleCaches) release(curves[k].scaleCaches);
    curves[k].scaleCaches = nullptr;
    curves[k].scaleCacheCount = 0;
  }
}

void NUV_ClearCurveScales(NUV_Curve* curves, int32_t count) {
  for (int32_t k = 0; curves && k < count; ++k)
    NUV_ClearScaleCaches(curves[k].scaleCaches, curves[k].scaleCacheCount);
}

// ---------------------------------------------------------------------------------------------

int32_t NUV_CurveFindInterval(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                              double x, int16_t lastPoint, int32_t free) {
  if (!curve || !state || !md || curve->n <= 1 || !curve->x) return 0;
  return NUV_SearchInterval(curve->x, curve->n, x, &state->interval, lastPoint != 0, free != 0);
}

// Prepares the argument, extrapolates or interpolates, then undoes the mirror and sets the
// indicator. Invalid input gives 0 and a single point gives its own value at any x; neither path
// writes *indicator.
double NUV_CurveColumnValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j, int16_t relative) {
  if (!curve || !state || !md) return 0.0;
  const int32_t n = curve->n;
  if (n <= 0 || !ValidColumn(curve, j)) return 0.0;
  const double* yj = curve->y[j];
  if (n == 1) return NUV_CurvePointValue(yj, curve, 0, relative);

  const double* xs = curve->x;
  const int32_t kind = curve->columns[j].kind;
  const int32_t flags = curve->columns[j].flags;
  // A relative column mirrors with its base column.
  const bool mirrorFlag = ((relative ? curve->columns[0].flags : flags) & NUV_RANGE_MIRROR) != 0;
  const bool smooth = kind == NUV_INTERP_CUBIC || NUV_IsCornerKind(kind);
  RangeDecision d;
  bool freeMode;
  const double xe =
      PrepareArgument(curve, state, md, indicator, x, kind, flags, mirrorFlag, true, &d, &freeMode);
  const double x0 = xs[0], xL = xs[n - 1];

  const NUV_InterpCoefficients* coef = ColumnCoefficients(curve, j);
  const int32_t periodic = (flags & NUV_RANGE_PERIODIC) != 0;
  double value = 0.0;
  int32_t i;
  // Continues in a straight line from the end point ia. Kinds other than cubic and constant take
  // the slope of the end interval: points (8, 4) and (10, 6) give slope 1, hence 8 at x = 12.
  if (d.extrapolating) {
    const bool above = xe > xL;
    const int32_t ia = above ? n - 1 : 0, ib = above ? n - 2 : 1;
    i = above ? n - 2 : 0;
    const double xa = xs[ia], ya = NUV_CurvePointValue(yj, curve, ia, relative);
    double slope;
    if (kind == NUV_INTERP_CUBIC) {
      slope = NUV_CubicSlope(xa, i, xs, yj, coef, periodic, curve, relative);
    } else if (kind == NUV_INTERP_CONSTANT) {
      slope = 0.0;
    } else {
      const double yb = NUV_CurvePointValue(yj, curve, ib, relative);
      slope = (yb - ya) / NUV_GuardedSpacing(xs[ib] - xa, xa, xs[ib]);
    }
    value = ya + (xe - xa) * slope;
  } else {
    // A constant column may also land on its last point. A stored extrapolation lifts the hold on
    // the interval, because the extrapolating path does not update it.
    i = NUV_CurveFindInterval(curve, state, md, xe, kind == NUV_INTERP_CONSTANT,
                              freeMode || state->extrapolating);
    const double yi = NUV_CurvePointValue(yj, curve, i, relative);
    // Corner kinds are left out because their kernel term belongs to the value at the point as
    // well.
    if (xe == xs[i] && !NUV_IsCornerKind(kind)) {
      value = yi;
    } else if (kind == NUV_INTERP_LINEAR) {
      value = yi + (NUV_CurvePointValue(yj, curve, i + 1, relative) - yi) * (xe - xs[i]) /
                       (xs[i + 1] - xs[i]);
    } else if (kind == NUV_INTERP_CUBIC) {
      value = NUV_CubicValue(xe, i, xs, yj, coef, periodic, curve, relative);
    } else if (kind == NUV_INTERP_CONSTANT) {
      value = yi;
    } else if (NUV_IsCornerKind(kind)) {
      // Halfway between two points the left one is taken.
      const int32_t k = xe - xs[i] <= xs[i + 1] - xe ? i : i + 1;
      const NUV_InterpLine line = ColumnLine(curve, j);
      value = NUV_CurvePointValue(yj, curve, k, relative) +
              NUV_CornerKernel(kind, 0, &line, xe, k, xs[k]);
    }
  }
  // Reflects through the first point: an ordinate of 1 there and a value of 5 at the image give
  // -3.
  if (state->mirrored) value = 2.0 * NUV_CurvePointValue(yj, curve, 0, relative) - value;

  if (indicator) {
    double ind;
    if (smooth) {
      ind = d.mirrored ? xe - x0 : 1.0;
    } else if (!d.extrapolating) {
      ind = NearerDistance(xs, n, i, xe);
    } else if (xe > xL) {
      // Continues the alternating signs of NearerDistance past xL. With n = 3, a distance of 0.1
      // gives -0.1 inside the range and 0.1 outside.
      ind = (n & 1) ? -(xL - xe) : xL - xe;
    } else if (!(flags & NUV_RANGE_PERIODIC) && !mirrorFlag) {
      ind = xe - x0;
    } else {
      ind = NearerDistance(xs, n, 0, xe);
    }
    *indicator = state->mirrored ? -ind : ind;
  }
  return value;
}

double NUV_CurveValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                      double* indicator, double x) {
  return NUV_CurveColumnValue(curve, state, md, indicator, x, 0, 0);
}

double NUV_CurveValueOfColumn(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                              double* indicator, double x, int32_t j) {
  if (!curve || j < 0 || static_cast<uint32_t>(j) >= curve->m) return 0.0;
  return NUV_CurveColumnValue(curve, state, md, indicator, x, j, 0);
}

double NUV_CurveColumnAt(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                         double* indicator, double x, int32_t j) {
  if (j < 0) return 0.0;
  return NUV_CurveColumnValue(curve, state, md, indicator, x, j, 0);
}

// out needs room for m values. All columns share one state and one indicator, so *indicator ends
// with the last column that wrote it.
void NUV_CurveAllValues(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                        double* indicator, double x, double* out) {
  if (!curve || !out) return;
  for (uint32_t j = 0; j < curve->m; ++j)
    out[j] = NUV_CurveColumnValue(curve, state, md, indicator, x, j, 0);
}

// ---------------------------------------------------------------------------------------------
// Families

void NUV_CurveFindColumns(const NUV_Curve* curve, double p, int32_t* lower, int32_t* upper) {
  if (!curve || !curve->columns || curve->m == 0 || !lower || !upper) return;
  const int32_t m = static_cast<int32_t>(curve->m);
  const NUV_CurveColumn* c = curve->columns;
  // Keys must ascend, because the scan stops at the first one above p. With keys 0, 10 and 20, p =
  // 10 gives columns 1 and 1, while p = 15 and p = 25 both give 1 and 2.
  if (p > c[m - 1].key) {
    *lower = m - 2 > 0 ? m - 2 : 0;
    *upper = m - 1;
  } else if (p < c[0].key) {
    *lower = 0;
    *upper = m <= 2 ? m - 1 : 1;
  } else if (m == 1) {
    *lower = *upper = 0;
  } else {
    for (int32_t i = 1; i < m; ++i) {
      if (c[i].key == p) {
        *lower = *upper = i;
        return;
      }
      if (c[i].key > p) {
        *lower = i - 1;
        *upper = i;
        return;
      }
    }
  }
}

double NUV_CurveColumnKey(const NUV_Curve* curve, int32_t j) {
  if (!curve || !curve->columns || j < 0 || static_cast<uint32_t>(j) >= curve->m) return -1.0;
  return curve->columns[j].key;
}

double NUV_CurveFirstKey(const NUV_Curve* curve) {
  if (!curve || !curve->columns || curve->m == 0) return -1.0;
  return curve->columns[0].key;
}

double NUV_CurveLastKey(const NUV_Curve* curve) {
  if (!curve || !curve->columns || curve->m == 0) return -1.0;
  return curve->columns[curve->m - 1].key;
}

double NUV_CurveFamilyValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, double p) {
  if (!curve) return 0.0;
  // The -1 values survive when no columns are found, as for a curve without columns or a NaN p
  // over several columns.
  int32_t lo = -1, hi = -1;
  NUV_CurveFindColumns(curve, p, &lo, &hi);
  if (lo < 0 || hi < 0) return 0.0;
  const double vlo = NUV_CurveColumnValue(curve, state, md, indicator, x, lo, 0);
  const double span = curve->columns[hi].key - curve->columns[lo].key;
  // Columns with one key (the generator writes 0 to every key) act as the lower column.
  if (lo == hi || span == 0.0) return vlo;
  const double vhi = NUV_CurveColumnValue(curve, state, md, indicator, x, hi, 0);
  // The weight is not limited to 0 to 1, so the value is extrapolated beyond the outer keys. Keys
  // 10 and 20 with values 3 and 5 give 6 at p = 25.
  return vlo + (vhi - vlo) * ((p - curve->columns[lo].key) / span);
}

double NUV_CurveParamValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                           double* indicator, double x, double p) {
  if (!curve || !state || !md) return 0.0;
  return NUV_CurveFamilyValue(curve, state, md, indicator, x, p);
}
