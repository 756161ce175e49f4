// Per-interval formulas shared by curves, tables and their derivatives: the cubic in its
// Hermite and periodic forms, the three corner-smoothing kinds, the scale factor the corner
// kinds work in, and the spacing tolerance of difference quotients. The model generator
// computes every coefficient; these functions only evaluate them.
#pragma once

#include "nuv_model.h"

// Tolerance below which a spacing b - a is replaced in a difference quotient.
double NUV_SpacingTolerance(double a, double b);
// d, or copysign(tolerance, d) when |d| is below the spacing tolerance of a and b.
double NUV_GuardedSpacing(double d, double a, double b);

// Ordinate i of an ordinate array. With a curve: 0 outside 0 <= i < n, and column 0's
// ordinate added when relative is set. Without a curve: element i for i >= 0.
double NUV_CurvePointValue(const double* y, const NUV_Curve* curve, int32_t i, int16_t relative);

// count scale caches with their computed flags clear; null when count is 0 or the allocation
// failed (null allocate: the C runtime's zeroing allocation).
NUV_ScaleCache* NUV_NewScaleCaches(uint32_t count, NUV_AllocFn allocate);
void NUV_ClearScaleCaches(NUV_ScaleCache* caches, uint32_t count);

// y-to-x scale factor of a line, cached in its scale cache; 1.0 without a line or cache.
double NUV_ColumnScale(const NUV_InterpLine* line);
// Fills column j's scale cache (ordinates plus column 0 when relative) unless computed.
void NUV_CurveColumnScale(const NUV_Curve* curve, int32_t j, int16_t relative);

// Cubic on interval i (x[i] <= x < x[i+1] for interpolation). A curve passed makes the value
// and slope read ordinates through NUV_CurvePointValue; the curvature reads y directly.
double NUV_CubicValue(double x, int32_t i, const double* xs, const double* ys,
                      const NUV_InterpCoefficients* c, int32_t periodic, const NUV_Curve* curve,
                      int16_t relative);
double NUV_CubicSlope(double x, int32_t i, const double* xs, const double* ys,
                      const NUV_InterpCoefficients* c, int32_t periodic, const NUV_Curve* curve,
                      int16_t relative);
double NUV_CubicCurvature(double x, int32_t i, const double* xs, const double* ys,
                          const NUV_InterpCoefficients* c, int32_t periodic);

// Corner kernels at knot k (abscissa xk): the offset from y[k], dy/dx and d2y/dx2.
double NUV_HyperbolicCornerValue(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_HyperbolicCornerSlope(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_HyperbolicCornerCurvature(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_CircularCornerValue(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_CircularCornerSlope(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_CircularCornerCurvature(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_ParabolicCornerValue(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_ParabolicCornerSlope(const NUV_InterpLine* line, double x, int32_t k, double xk);
double NUV_ParabolicCornerCurvature(const NUV_InterpLine* line, double x, int32_t k, double xk);

// Kernel of a corner kind (4, 5 or 6) by derivative order (0 value, 1 slope, 2 curvature);
// 0 for any other kind.
double NUV_CornerKernel(int32_t kind, int32_t order, const NUV_InterpLine* line, double x,
                        int32_t k, double xk);
inline bool NUV_IsCornerKind(int32_t kind) {
  return kind == NUV_INTERP_HYPERBOLIC || kind == NUV_INTERP_CIRCULAR ||
         kind == NUV_INTERP_PARABOLIC;
}

// Interval search over the half-open intervals [a[i], a[i+1]) of n >= 2 abscissae, starting
// from the cached interval in *slot, which receives the result. Held (not free): a known
// interval is returned unchanged. With lastPoint an argument at or beyond a[n-1] gives n-1.
int32_t NUV_SearchInterval(const double* a, int32_t n, double x, int32_t* slot, bool lastPoint,
                           bool free);
