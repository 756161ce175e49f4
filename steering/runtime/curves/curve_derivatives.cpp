// Curve derivatives: slope and curvature cores, families, time-derivative entries.
#include <cmath>

#include "curve_range.h"
#include "nuv_curves.h"

using namespace nuv_curves;

namespace {

// Slope of the straight line between points i and i + 1, so i may be at most n - 2. The divisor
// passes through NUV_GuardedSpacing instead of being the bare difference of the x values.
double Secant(const NUV_Curve* curve, const double* yj, int32_t i, int16_t relative) {
  const double* xs = curve->x;
  return (NUV_CurvePointValue(yj, curve, i + 1, relative) -
          NUV_CurvePointValue(yj, curve, i, relative)) /
         NUV_GuardedSpacing(xs[i + 1] - xs[i], xs[i], xs[i + 1]);
}

// dy/dx (order 1) or d2y/dx2 (order 2) of column j. Never reports: outside the range without
// extrapolation the boundary interval's formula continues.
double ColumnDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                        double* indicator, double x, int32_t j, int16_t relative, int order) {
  // Returns from here up to the kind test leave the indicator and the state untouched, so a caller
  // must not count on a fresh indicator when it gets 0.
  if (!curve || !state || !md) return 0.0;
  const int32_t n = curve->n;
  if (n < 2 || !ValidColumn(curve, j)) return 0.0;
  const int32_t kind = curve->columns[j].kind;
  const int32_t flags = curve->columns[j].flags;
  // A constant curve has no slope and a linear one no curvature, so the argument is not even
  // mapped or looked up.
  if (kind == NUV_INTERP_CONSTANT || (order == 2 && kind == NUV_INTERP_LINEAR)) return 0.0;

  const double* xs = curve->x;
  const double* yj = curve->y[j];
  RangeDecision d;
  bool freeMode;
  const double xe = PrepareArgument(curve, state, md, indicator, x, kind, flags,
                                    (flags & NUV_RANGE_MIRROR) != 0, false, &d, &freeMode);
  const double x0 = xs[0], xL = xs[n - 1];

  const NUV_InterpCoefficients* coef = ColumnCoefficients(curve, j);
  const int32_t periodic = (flags & NUV_RANGE_PERIODIC) != 0;
  double r = 0.0;
  int32_t i;
  // Beyond the ends the curve goes on as a straight line: the slope is that of the end, and for
  // order 2 r keeps its 0. With n = 4 the interval is 2 above the range and 0 below it.
  if (d.extrapolating) {
    const bool above = xe > xL;
    i = above ? n - 2 : 0;
    if (order == 1) {
      r = kind == NUV_INTERP_CUBIC
              ? NUV_CubicSlope(above ? xL : x0, i, xs, yj, coef, periodic, curve, relative)
              : Secant(curve, yj, i, relative);
    }
  } else {
    i = NUV_CurveFindInterval(curve, state, md, xe, 0, freeMode || state->extrapolating);
    if (kind == NUV_INTERP_CUBIC) {
      r = order == 1 ? NUV_CubicSlope(xe, i, xs, yj, coef, periodic, curve, relative)
                     : NUV_CubicCurvature(xe, i, xs, yj, coef, periodic);
    } else if (NUV_IsCornerKind(kind)) {
      // Corner kinds are evaluated around the nearer point. Between points at 0 and 1, an argument
      // of 0.6 takes the right one, while 0.4 and the tie at 0.5 take the left.
      const int32_t k = xe - xs[i] <= xs[i + 1] - xe ? i : i + 1;
      const NUV_InterpLine line = ColumnLine(curve, j);
      r = NUV_CornerKernel(kind, order, &line, xe, k, xs[k]);
    } else if (order == 1) {
      // Order 2 has no branch for the remaining kinds, so their curvature stays 0.
      r = Secant(curve, yj, i, relative);
    }
  }
  // The mirrored value 2 y0 - f(2 x0 - x) keeps the slope of f and flips its curvature.
  if (order == 2 && state->mirrored) r = -r;

  // The indicator is built from distances to the places where the formula changes and is 0 there.
  // It is taken from the mapped argument xe, not from x, and negated at the end for a mirrored
  // state.
  if (indicator) {
    double ind;
    if (NUV_IsCornerKind(kind)) {
      ind = d.mirrored ? xe - x0 : 1.0;
    } else if (kind == NUV_INTERP_CUBIC) {
      if (periodic) {
        ind = 1.0;
      } else if (!d.extrapolating) {
        // Negative inside the range and 0 at both ends. For a range from 0 to 4, an argument of 1
        // gives (1 - 4) * (1 - 0) = -3; the extrapolating branch gives -1 at 5.
        ind = (xe - xL) * (xe - x0);
      } else {
        ind = xe > xL ? xL - xe : xe - x0;
      }
    } else if (!d.extrapolating || periodic) {
      ind = NearerDistance(xs, n, i, xe);
    } else if (xe > xL) {
      // The sign above the range depends on the number of points: one unit past the end gives 1
      // for n = 3 and -1 for n = 4. Below the range the value is negative for both.
      ind = (n & 1) ? -(xL - xe) : xL - xe;
    } else {
      ind = xe - x0;
    }
    *indicator = state->mirrored ? -ind : ind;
  }
  return r;
}

bool HasAll(const NUV_Curve* curve, const NUV_CurveState* state, const NUV_MessageData* md) {
  return curve && state && md;
}

bool InColumns(const NUV_Curve* curve, int32_t j) {
  // The sign is tested first, so the cast sees no negative j and keeps its value.
  return j >= 0 && static_cast<uint32_t>(j) < curve->m;
}

// Chain rule f'(x) * der2 + f''(x) * der^2: slope 2, curvature 3, der 4 and der2 5 give 10 + 48 =
// 58. Terms with a zero factor are not evaluated, so with both rates at 0 the indicator is not
// written; with both terms present, the curvature call writes it last.
double SecondTimeDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j, double der, double der2) {
  double r = der2 != 0.0 ? ColumnDerivative(curve, state, md, indicator, x, j, 0, 1) * der2 : 0.0;
  if (der != 0.0) r += ColumnDerivative(curve, state, md, indicator, x, j, 0, 2) * der * der;
  return r;
}

// The bracketing column pair of p and the weight between them; false when there is none.
struct FamilyPair {
  // Column indices; both are equal when a single column applies.
  int32_t lo, hi;
  double span;  // key difference, 0 for a single column
  double w;
};

bool FamilyPairOf(const NUV_Curve* curve, double p, FamilyPair* f) {
  // The indices start at -1 so that a lookup that sets nothing is recognised as no pair.
  f->lo = f->hi = -1;
  NUV_CurveFindColumns(curve, p, &f->lo, &f->hi);
  if (f->lo < 0 || f->hi < 0) return false;
  f->span = f->lo == f->hi ? 0.0 : curve->columns[f->hi].key - curve->columns[f->lo].key;
  // For keys 10 and 20, p = 12.5 gives span 10 and w 0.25. Two columns with equal keys get span 0
  // and are treated like a single one, which also avoids the division by 0.
  f->w = f->span != 0.0 ? (p - curve->columns[f->lo].key) / f->span : 0.0;
  return true;
}

// Partial of the family in x (which 0) or the mixed/parameter partial (which 1), order 1 or 2.
double FamilyPartial(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                     double* indicator, double x, double p, int16_t which, int order) {
  if (!HasAll(curve, state, md)) return 0.0;
  FamilyPair f;
  if (!FamilyPairOf(curve, p, &f)) return 0.0;
  if (which == 0) {
    // The derivatives of the two columns are blended like the values: 2 and 6 with w = 0.25 give
    // 3. Both calls share state and indicator, so the upper column, evaluated second, has the last
    // word on them.
    const double lo = ColumnDerivative(curve, state, md, indicator, x, f.lo, 0, order);
    if (f.span == 0.0) return lo;
    return lo + (ColumnDerivative(curve, state, md, indicator, x, f.hi, 0, order) - lo) * f.w;
  }
  // A single column does not vary with p, so its parameter and mixed partials are 0. This also
  // keeps the divisions below from a zero span.
  if (f.span == 0.0) return 0.0;
  // d/dp of the value for order 1, d2/dxdp (the slopes' quotient) for order 2.
  if (order == 1) {
    return (NUV_CurveColumnValue(curve, state, md, indicator, x, f.hi, 0) -
            NUV_CurveColumnValue(curve, state, md, indicator, x, f.lo, 0)) /
           f.span;
  }
  return (ColumnDerivative(curve, state, md, indicator, x, f.hi, 0, 1) -
          ColumnDerivative(curve, state, md, indicator, x, f.lo, 0, 1)) /
         f.span;
}

}  // namespace

double NUV_CurveColumnSlope(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j, int16_t relative) {
  return ColumnDerivative(curve, state, md, indicator, x, j, relative, 1);
}

double NUV_CurveColumnCurvature(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                double* indicator, double x, int32_t j) {
  return ColumnDerivative(curve, state, md, indicator, x, j, 0, 2);
}

double NUV_CurveSlopeAt(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                        double* indicator, double x, int32_t j) {
  return j < 0 ? 0.0 : ColumnDerivative(curve, state, md, indicator, x, j, 0, 1);
}

double NUV_CurveCurvatureAt(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j) {
  return j < 0 ? 0.0 : ColumnDerivative(curve, state, md, indicator, x, j, 0, 2);
}

double NUV_CurveDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                           double* indicator, double x, double der) {
  // Defined for curves with exactly one column. A zero rate returns before the evaluation, so the
  // indicator then stays as it was.
  if (!HasAll(curve, state, md) || der == 0.0 || curve->m != 1) return 0.0;
  return ColumnDerivative(curve, state, md, indicator, x, 0, 0, 1) * der;
}

double NUV_CurveSecondDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                 double* indicator, double x, double der, double der2) {
  if (!HasAll(curve, state, md)) return 0.0;
  return SecondTimeDerivative(curve, state, md, indicator, x, 0, der, der2);
}

double NUV_CurveDerivativeOfColumn(const NUV_Curve* curve, NUV_CurveState* state,
                                   NUV_MessageData* md, double* indicator, double x, int32_t j,
                                   double der) {
  // Unlike NUV_CurveDerivative, a zero rate does not return early here, so the column is still
  // evaluated and may update the indicator.
  if (!HasAll(curve, state, md) || !InColumns(curve, j)) return 0.0;
  return ColumnDerivative(curve, state, md, indicator, x, j, 0, 1) * der;
}

double NUV_CurveSecondDerivativeOfColumn(const NUV_Curve* curve, NUV_CurveState* state,
                                         NUV_MessageData* md, double* indicator, double x,
                                         int32_t j, double der, double der2) {
  if (!HasAll(curve, state, md) || !InColumns(curve, j)) return 0.0;
  return SecondTimeDerivative(curve, state, md, indicator, x, j, der, der2);
}

void NUV_CurveAllDerivatives(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                             double* indicator, double x, double der, double* out) {
  if (!HasAll(curve, state, md) || !out) return;
  // out needs room for m values. The columns share one indicator, so after the loop it holds what
  // the last evaluated column wrote.
  for (uint32_t j = 0; j < curve->m; ++j) {
    out[j] = der == 0.0 ? 0.0 : ColumnDerivative(curve, state, md, indicator, x, j, 0, 1) * der;
  }
}

void NUV_CurveAllSecondDerivatives(const NUV_Curve* curve, NUV_CurveState* state,
                                   NUV_MessageData* md, double* indicator, double x, double der,
                                   double der2, double* out) {
  if (!HasAll(curve, state, md) || !out) return;
  // Here too out takes m values, and each column applies the chain rule with the same two rates.
  for (uint32_t j = 0; j < curve->m; ++j) {
    out[j] = SecondTimeDerivative(curve, state, md, indicator, x, j, der, der2);
  }
}

double NUV_CurveFamilySlope(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, double p, int16_t which) {
  return FamilyPartial(curve, state, md, indicator, x, p, which, 1);
}

double NUV_CurveFamilyCurvature(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                double* indicator, double x, double p, int16_t which) {
  return FamilyPartial(curve, state, md, indicator, x, p, which, 2);
}

// Total derivative along a path on which x and p both move: the partial in x times derX plus the
// partial in p times derP. A resting argument costs no evaluation.
double NUV_CurveParamDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                double* indicator, double x, double p, double derX, double derP) {
  if (!HasAll(curve, state, md)) return 0.0;
  double r = 0.0;
  if (derX != 0.0) r += FamilyPartial(curve, state, md, indicator, x, p, 0, 1) * derX;
  if (derP != 0.0) r += FamilyPartial(curve, state, md, indicator, x, p, 1, 1) * derP;
  return r;
}

// Second time derivative of f(x, p) by the chain rule. There is no term in derP * derP, because
// between two columns the family is linear in p and its second partial there is 0.
double NUV_CurveParamSecondDerivative(const NUV_Curve* curve, NUV_CurveState* state,
                                      NUV_MessageData* md, double* indicator, double x, double p,
                                      double derX, double derP, double der2X, double der2P) {
  if (!HasAll(curve, state, md)) return 0.0;
  double r = 0.0;
  if (der2X != 0.0) r += FamilyPartial(curve, state, md, indicator, x, p, 0, 1) * der2X;
  if (derX != 0.0) r += FamilyPartial(curve, state, md, indicator, x, p, 0, 2) * derX * derX;
  // The mixed partial counts twice and matters just when both arguments move: a mixed partial of
  // 0.5 with rates 2 and 3 adds 2 * 0.5 * 2 * 3 = 6.
  if (derX != 0.0 && derP != 0.0)
    r += 2.0 * FamilyPartial(curve, state, md, indicator, x, p, 1, 2) * derX * derP;
  if (der2P != 0.0) r += FamilyPartial(curve, state, md, indicator, x, p, 1, 1) * der2P;
  return r;
}
