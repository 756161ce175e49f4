// Interpolation kernels: cubic, corner smoothing, scale factor, spacing tolerance, search.
#include "nuv_interp_kernels.h"

#include <cmath>
#include <cstdlib>

namespace {

// Distance from 1.0 to the next larger double (2^-52). NUV_CircularCornerValue multiplies it by 10
// and |c1| to decide when two slopes count as equal.
constexpr double kEpsilon = 2.220446049250313e-16;

// Coefficient array `which` at knot k; missing records and arrays read as 0.
double Coef(const NUV_InterpCoefficients* c, int which, int32_t k) {
  // k has no upper check here, so the caller must keep it inside the array; Terms also reads knot
  // i + 1.
  if (!c || k < 0) return 0.0;
  const double* a = nullptr;
  switch (which) {
    case 0:
      a = c->c0;
      break;
    case 1:
      a = c->c1;
      break;
    case 2:
      a = c->c2;
      break;
    case 3:
      a = c->c3;
      break;
    case 4:
      a = c->c4;
      break;
    case 5:
      a = c->c5;
      break;
    case 6:
      a = c->c6;
      break;
    default:
      break;
  }
  return a ? a[k] : 0.0;
}

// With a curve, an index outside the grid reads as 0; without one, ys is indexed directly and i
// must be valid.
double Ordinate(const double* ys, const NUV_Curve* curve, int32_t i, int16_t relative) {
  return curve ? NUV_CurvePointValue(ys, curve, i, relative) : ys[i];
}

// Scale of n ordinates (plus a second set when given) over the abscissae; 1.0 when flat.
double ScaleOf(int32_t n, const double* xs, const double* ys, const double* base) {
  // Ratio of y range to x range: abscissae 0..10 with ordinates 0..5 give 0.5. With base, the
  // range is taken over the sums, since the extremes of a sum cannot be derived from the extremes
  // of its parts.
  if (n <= 0 || !xs || !ys) return 1.0;
  double ymin = ys[0] + (base ? base[0] : 0.0), ymax = ymin;
  double xmin = xs[0], xmax = xmin;
  for (int32_t i = 1; i < n; ++i) {
    const double y = ys[i] + (base ? base[i] : 0.0);
    if (y > ymax) ymax = y;
    if (y < ymin) ymin = y;
    if (xs[i] > xmax) xmax = xs[i];
    if (xs[i] < xmin) xmin = xs[i];
  }
  // A single abscissa has no x range: dividing by it would trap inside a model call.
  if (!(xmax - xmin > 0.0)) return 1.0;
  const double s = (ymax - ymin) / (xmax - xmin);
  // A flat line would give factor 0, and the corner kernels multiply by it, which would wipe out
  // every offset and slope.
  return s == 0.0 ? 1.0 : s;
}

// Geometry of one interval: h its width, t and u the distances of x from the left and right knots,
// d the secant slope, yi the left ordinate. g0 and g1 are c0 at the two knots: knot slopes in the
// Hermite form, a sixth of the second derivative in the periodic form.
struct CubicTerms {
  double h, t, u, d, g0, g1, yi;
};

bool Terms(double x, int32_t i, const double* xs, const double* ys, const NUV_InterpCoefficients* c,
           const NUV_Curve* curve, int16_t relative, CubicTerms* k) {
  // Needs i + 1 to be a valid knot and strictly increasing abscissae, because h is a divisor. On
  // false, k is left unfilled and the callers return 0.
  if (!xs || !ys || !c || i < 0) return false;
  k->h = xs[i + 1] - xs[i];
  k->t = x - xs[i];
  k->u = xs[i + 1] - x;
  k->yi = Ordinate(ys, curve, i, relative);
  k->d = (Ordinate(ys, curve, i + 1, relative) - k->yi) / k->h;
  k->g0 = Coef(c, 0, i);
  k->g1 = Coef(c, 0, i + 1);
  return true;
}

}  // namespace

double NUV_SpacingTolerance(double a, double b) {
  const double m = std::fmax(std::fabs(a), std::fabs(b));
  // Ten epsilons relative to the larger magnitude: 1000 gives about 2.2e-12. The floor is the
  // square of that factor, so the two branches meet at the threshold and the result stays positive
  // even for a = b = 0.
  return m > 2.220446049250313e-15 ? m * 2.220446049250313e-15 : 4.930380657631324e-30;
}

double NUV_GuardedSpacing(double d, double a, double b) {
  const double t = NUV_SpacingTolerance(a, b);
  // The sign of d survives, so a quotient keeps its direction; d = +0 becomes +t. A NaN fails the
  // comparison and passes through.
  return std::fabs(d) < t ? std::copysign(t, d) : d;
}

double NUV_CurvePointValue(const double* y, const NUV_Curve* curve, int32_t i, int16_t relative) {
  if (!y) return 0.0;
  if (!curve) return i >= 0 ? y[i] : 0.0;
  if (i < 0 || i >= curve->n) return 0.0;
  double v = y[i];
  // The offset is added whichever column y is, so passing column 0 itself with relative set counts
  // it twice.
  if (relative && curve->y && curve->m > 0 && curve->y[0]) v += curve->y[0][i];
  return v;
}

NUV_ScaleCache* NUV_NewScaleCaches(uint32_t count, NUV_AllocFn allocate) {
  if (count == 0) return nullptr;
  // A supplied allocator takes (count, size) like calloc. The clearing pass is still needed, as a
  // neutral scale is 1.0 rather than zero bytes, and it tolerates a failed allocation.
  auto* caches = static_cast<NUV_ScaleCache*>(
      (allocate ? allocate : std::calloc)(count, sizeof(NUV_ScaleCache)));
  NUV_ClearScaleCaches(caches, count);
  return caches;
}

void NUV_ClearScaleCaches(NUV_ScaleCache* caches, uint32_t count) {
  for (uint32_t i = 0; caches && i < count; ++i) {
    // Must run again after ordinates or abscissae change; a set computed flag keeps the old factor
    // in use.
    caches[i].scale = 1.0;
    caches[i].computed = 0;
  }
}

// Computes on first use and writes through the line's cache pointer although the line is const. It
// uses the line's own ordinates without a base column, so a cache meant to hold a relative scale
// has to be filled by NUV_CurveColumnScale beforehand; whichever runs first decides the value.
double NUV_ColumnScale(const NUV_InterpLine* line) {
  if (!line || !line->scaleCache) return 1.0;
  NUV_ScaleCache* cache = line->scaleCache;
  if (cache->computed) return cache->scale;
  cache->scale = ScaleOf(line->n, line->x, line->y, nullptr);
  cache->computed = 1;
  return cache->scale;
}

void NUV_CurveColumnScale(const NUV_Curve* curve, int32_t j, int16_t relative) {
  if (!curve || j < 0 || static_cast<uint32_t>(j) >= curve->m || !curve->y ||
      static_cast<uint32_t>(j) >= curve->scaleCacheCount || !curve->scaleCaches)
    return;
  NUV_ScaleCache* cache = &curve->scaleCaches[j];
  if (cache->computed) return;
  // The range covers the summed ordinates, matching what NUV_CurvePointValue returns for a
  // relative column.
  cache->scale = ScaleOf(curve->n, curve->x, curve->y[j], relative ? curve->y[0] : nullptr);
  cache->computed = 1;
}

double NUV_CubicValue(double x, int32_t i, const double* xs, const double* ys,
                      const NUV_InterpCoefficients* c, int32_t periodic, const NUV_Curve* curve,
                      int16_t relative) {
  CubicTerms k;
  if (!Terms(x, i, xs, ys, c, curve, relative, &k)) return 0.0;
  if (periodic) {
    // At t = 0 the cubic term h*h*g0 cancels against the constant and leaves yi; at t = h the sum
    // is yi + d*h, so both knots are hit exactly in theory.
    return (k.u * k.u * k.u * k.g0 + k.t * k.t * k.t * k.g1) / k.h +
           (k.d - (k.g1 - k.g0) * k.h) * k.t + (k.yi - k.h * k.h * k.g0);
  }
  // The bracket's second term vanishes at the right knot, where the rest adds up to yi + d*h.
  return k.yi + k.g0 * k.t +
         (k.t * k.t / k.h) * ((k.d - k.g0) + (k.g1 - 2.0 * k.d + k.g0) * (x - xs[i + 1]) / k.h);
}

double NUV_CubicSlope(double x, int32_t i, const double* xs, const double* ys,
                      const NUV_InterpCoefficients* c, int32_t periodic, const NUV_Curve* curve,
                      int16_t relative) {
  CubicTerms k;
  if (!Terms(x, i, xs, ys, c, curve, relative, &k)) return 0.0;
  if (periodic)
    return 3.0 * (k.t * k.t * k.g1 - k.u * k.u * k.g0) / k.h + (k.d - (k.g1 - k.g0) * k.h);
  // Derivative of the Hermite value: g0 at t = 0, and g0 + (g1 - 2d + g0) + 2(d - g0) = g1 at t =
  // h.
  return k.g0 + (k.t / k.h) * ((k.g1 - 2.0 * k.d + k.g0) * (2.0 * (x - xs[i + 1]) + k.t) / k.h +
                               2.0 * (k.d - k.g0));
}

double NUV_CubicCurvature(double x, int32_t i, const double* xs, const double* ys,
                          const NUV_InterpCoefficients* c, int32_t periodic) {
  CubicTerms k;
  if (!Terms(x, i, xs, ys, c, nullptr, 0, &k)) return 0.0;
  // Linear between the knots, from 6*g0 on the left to 6*g1 on the right.
  if (periodic) return 6.0 * (k.u * k.g0 + k.t * k.g1) / k.h;
  return ((2.0 * (x - xs[i + 1]) + 4.0 * k.t) * (k.g1 - 2.0 * k.d + k.g0) / k.h +
          2.0 * (k.d - k.g0)) /
         k.h;
}

// ---------------------------------------------------------------------------------------------
// Hyperbolic corner: c0 mean slope, c4 half difference, c3 half band, c1 and c2 shape terms.

double NUV_HyperbolicCornerValue(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  // Outside the band the two straight lines have slopes (c0 - c4)*s and (c0 + c4)*s. The hyperbola
  // joins them in value and slope when c2 = c1*(c1 - 1)*c3*c3. With c1 = 2, c2 = 2, c3 = 1 and a =
  // 1, the root is 2, less 1 gives 1, hence (c4 + c0)*s as on the right line.
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k), c2 = Coef(c, 2, k), c3 = Coef(c, 3, k),
               c4 = Coef(c, 4, k);
  if (a < -c3) return (c0 - c4) * s * a;
  if (a > c3) return (c0 + c4) * s * a;
  return ((std::sqrt(c1 * a * a + c2) + (1.0 - c1) * c3) * c4 + c0 * a) * s;
}

double NUV_HyperbolicCornerSlope(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k), c2 = Coef(c, 2, k), c3 = Coef(c, 3, k),
               c4 = Coef(c, 4, k);
  if (a < -c3) return (c0 - c4) * s;
  if (a > c3) return (c0 + c4) * s;
  const double q = c1 * a * a + c2;
  // Prevents 0/0, for instance at a = 0 with c2 = 0; the mean slope stands in.
  if (q == 0.0) return c0 * s;
  return (c4 * c1 * a / std::sqrt(q) + c0) * s;
}

double NUV_HyperbolicCornerCurvature(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c1 = Coef(c, 1, k), c2 = Coef(c, 2, k), c3 = Coef(c, 3, k), c4 = Coef(c, 4, k);
  if (a < -c3 || a > c3) return 0.0;
  const double q = c1 * a * a + c2;
  if (q == 0.0) return 0.0;
  // The mean slope c0 drops out on differentiating; the bracket equals c2/q, so the bend is
  // strongest at the knot for positive c1 and c2.
  return (1.0 - c1 * a * a / q) * c4 * s * c1 / std::sqrt(q);
}

// ---------------------------------------------------------------------------------------------
// Circular corner: slopes c0 and c1, centre (c2, c3), squared radius c4, band (c5, c6).

double NUV_CircularCornerValue(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  // The arc is a circle in coordinates where y is divided by s, so slopes, centre and radius are
  // all scaled and s is applied last. Slopes -1 and 1 with centre (0, 2) and squared radius 2 give
  // 2 - sqrt(2) = 0.586 at the knot, and 2 - 1 = 1 at a = 1, where the line also gives 1.
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k);
  if (x <= xk + Coef(c, 5, k)) return c0 * s * a;
  if (x >= xk + Coef(c, 6, k)) return c1 * s * a;
  // Nearly equal slopes imply a huge radius, and subtracting the root from the centre ordinate
  // would lose the digits that matter; the straight line is used instead. For c1 = 1 the limit is
  // a difference of about 2.2e-15.
  if (std::fabs(c1) * kEpsilon * 10.0 > std::fabs(c0 - c1)) return c0 * s * a;
  const double b = a - Coef(c, 2, k), r = Coef(c, 4, k) - b * b;
  // A corner that turns upwards lies on the lower arc.
  return c0 < c1 ? (Coef(c, 3, k) - std::sqrt(r)) * s : (Coef(c, 3, k) + std::sqrt(r)) * s;
}

double NUV_CircularCornerSlope(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k);
  if (x <= xk + Coef(c, 5, k)) return c0 * s;
  if (x >= xk + Coef(c, 6, k)) return c1 * s;
  if (c0 == c1) return c0 * s;
  const double b = a - Coef(c, 2, k), r = Coef(c, 4, k) - b * b;
  // Derivative of the arc; the sign follows the same lower or upper choice as the value.
  return c0 < c1 ? b * s / std::sqrt(r) : -b * s / std::sqrt(r);
}

double NUV_CircularCornerCurvature(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k);
  if (x <= xk + Coef(c, 5, k) || x >= xk + Coef(c, 6, k) || c0 == c1) return 0.0;
  const double b = a - Coef(c, 2, k), r = Coef(c, 4, k) - b * b;
  // Second derivative of the root written as (b*b/r + 1)/sqrt(r); at the centre abscissa b = 0 and
  // it reduces to s over the radius.
  const double w = (b * b / r + 1.0) * s;
  return c0 < c1 ? w / std::sqrt(r) : -w / std::sqrt(r);
}

// ---------------------------------------------------------------------------------------------
// Parabolic corner: slopes c0 and c1, half band c2.

double NUV_ParabolicCornerValue(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k), c2 = Coef(c, 2, k);
  // The inclusive limits also cover a zero half band: any ordinary a then satisfies one of them,
  // so the division by c2 is not reached.
  if (a <= -c2) return c0 * s * a;
  if (a >= c2) return c1 * s * a;
  if (c0 == c1) return c0 * s * a;
  // At a = c2 only the c1 term remains and gives c1*s*c2, the right line; at a = -c2 the left line
  // follows likewise. Slopes 0 and 1 with c2 = 1 and s = 1 give 0.25 at the knot.
  return ((c2 + a) * (c2 + a) * c1 - (a - c2) * (a - c2) * c0) * s / (4.0 * c2);
}

double NUV_ParabolicCornerSlope(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k), c2 = Coef(c, 2, k);
  if (a <= -c2) return c0 * s;
  if (a >= c2) return c1 * s;
  if (c0 == c1) return c0 * s;
  // Blends linearly from c0*s at -c2 to c1*s at c2.
  return ((c2 + a) * c1 - (a - c2) * c0) * s / (2.0 * c2);
}

double NUV_ParabolicCornerCurvature(const NUV_InterpLine* line, double x, int32_t k, double xk) {
  if (!line) return 0.0;
  const NUV_InterpCoefficients* c = line->coefficients;
  const double s = NUV_ColumnScale(line), a = x - xk;
  const double c0 = Coef(c, 0, k), c1 = Coef(c, 1, k), c2 = Coef(c, 2, k);
  if (a <= -c2 || a >= c2 || c0 == c1) return 0.0;
  // Constant across the band: the slope change spread over the width 2*c2.
  return (c1 - c0) * s / (2.0 * c2);
}

double NUV_CornerKernel(int32_t kind, int32_t order, const NUV_InterpLine* line, double x,
                        int32_t k, double xk) {
  using Kernel = double (*)(const NUV_InterpLine*, double, int32_t, double);
  // Rows follow the kind numbers and columns the derivative order, so the kinds must stay
  // consecutive in this sequence. The range test below must precede the lookup.
  static constexpr Kernel kKernels[3][3] = {
      {NUV_HyperbolicCornerValue, NUV_HyperbolicCornerSlope, NUV_HyperbolicCornerCurvature},
      {NUV_CircularCornerValue, NUV_CircularCornerSlope, NUV_CircularCornerCurvature},
      {NUV_ParabolicCornerValue, NUV_ParabolicCornerSlope, NUV_ParabolicCornerCurvature}};
  if (!NUV_IsCornerKind(kind) || order < 0 || order > 2) return 0.0;
  return kKernels[kind - NUV_INTERP_HYPERBOLIC][order](line, x, k, xk);
}

// ---------------------------------------------------------------------------------------------

int32_t NUV_SearchInterval(const double* a, int32_t n, double x, int32_t* slot, bool lastPoint,
                           bool free) {
  // The cached index is first brought into range: below -1 counts as unknown (-1), and n - 1 is
  // kept only with lastPoint.
  int32_t h = *slot;
  if (h < -1) {
    h = -1;
  } else if (h <= n - 2 || lastPoint) {
    h = h < n - 1 ? h : n - 1;
  } else {
    h = n - 2;
  }
  // An unknown interval is searched even when held, since there is nothing to hold yet.
  if (!free && h >= 0) {
    *slot = h;
    return h;
  }
  if (h < 0) h = 0;
  // Keeps a[h + 1] readable when the cache holds the last point n - 1.
  if (h > n - 2) h = n - 2;
  int32_t i = h;
  if (x < a[h]) {
    // Stays 0 when x lies below the whole grid, so the first interval serves for extrapolation.
    i = 0;
    for (int32_t k = h - 1; k >= 0; --k) {
      if (a[k] <= x && x < a[k + 1]) {
        i = k;
        break;
      }
    }
  } else if (x >= a[h + 1]) {
    // With a = {0, 1, 2, 3} and x = 5 the scan runs to i = 3, is pulled back to interval 2, and
    // becomes 3 only with lastPoint.
    i = h + 1;
    while (i <= n - 2 && !(x < a[i + 1])) ++i;
    if (i > n - 2) i = n - 2;
    if (lastPoint && x >= a[n - 1]) i = n - 1;
  }
  *slot = i;
  // A NaN argument fails both comparisons and keeps the starting interval.
  return i;
}
