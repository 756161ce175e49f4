// Interpolation kernels against closed forms: cubics that reproduce x^3 exactly, a circular
// fillet built from its geometry, and the published corner-kernel values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nuv_interp_kernels.h"

namespace {

TEST(SteeringCurveKernelSpacingTolerance, ScalesWithTheLargerMagnitudeAndHasAFloor) {
  EXPECT_EQ(NUV_SpacingTolerance(0.0, 0.0), 4.930380657631324e-30);
  EXPECT_DOUBLE_EQ(NUV_SpacingTolerance(1.0, 2.0), 4.440892098500626e-15);
  EXPECT_DOUBLE_EQ(NUV_SpacingTolerance(-3.0, 2.0), 3.0 * 2.220446049250313e-15);
  EXPECT_EQ(NUV_GuardedSpacing(1e-20, 1.0, 1.0), 2.220446049250313e-15);
  EXPECT_EQ(NUV_GuardedSpacing(-1e-20, 1.0, 1.0), -2.220446049250313e-15);
  EXPECT_EQ(NUV_GuardedSpacing(0.5, 1.0, 1.5), 0.5);
}

TEST(SteeringCurveKernelColumnScale, RatioOfRangesCachedAndFlatLinesGiveOne) {
  const double xs[] = {0.0, 1.0, 4.0};
  const double ys[] = {2.0, -6.0, 1.0};
  NUV_ScaleCache cache{0.0, 0};
  NUV_InterpLine line{3, xs, ys, nullptr, &cache};
  EXPECT_DOUBLE_EQ(NUV_ColumnScale(&line), 2.0);
  EXPECT_EQ(cache.computed, 1);
  cache.scale = 7.0;  // a computed cache is not recomputed
  EXPECT_EQ(NUV_ColumnScale(&line), 7.0);

  const double flat[] = {3.0, 3.0, 3.0};
  NUV_ScaleCache flatCache{0.0, 0};
  NUV_InterpLine flatLine{3, xs, flat, nullptr, &flatCache};
  EXPECT_EQ(NUV_ColumnScale(&flatLine), 1.0);
  line.scaleCache = nullptr;
  EXPECT_EQ(NUV_ColumnScale(&line), 1.0);
  EXPECT_EQ(NUV_ColumnScale(nullptr), 1.0);
}

// y = x^3 on knots 0, 1, 3: the Hermite form with exact slopes 3x^2 and the periodic form with
// exact second derivatives (c0 = M/6 = x) both reproduce the cubic itself.
TEST(SteeringCurveKernelCubic, BothFormsReproduceACubicWithItsDerivatives) {
  const double xs[] = {0.0, 1.0, 3.0};
  const double ys[] = {0.0, 1.0, 27.0};
  const double slopes[] = {0.0, 3.0, 27.0};
  const double sixthM[] = {0.0, 1.0, 3.0};
  const NUV_InterpCoefficients hermite{slopes,  nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr};
  const NUV_InterpCoefficients secondForm{sixthM,  nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr};
  for (int periodic = 0; periodic <= 1; ++periodic) {
    const NUV_InterpCoefficients* c = periodic ? &secondForm : &hermite;
    for (double x : {0.0, 0.3, 1.0, 1.7, 2.5, 3.0}) {
      const int32_t i = x < 1.0 ? 0 : 1;
      SCOPED_TRACE(testing::Message() << "periodic " << periodic << " x " << x);
      EXPECT_NEAR(NUV_CubicValue(x, i, xs, ys, c, periodic, nullptr, 0), x * x * x, 1e-12);
      EXPECT_NEAR(NUV_CubicSlope(x, i, xs, ys, c, periodic, nullptr, 0), 3.0 * x * x, 1e-12);
      EXPECT_NEAR(NUV_CubicCurvature(x, i, xs, ys, c, periodic), 6.0 * x, 1e-12);
    }
  }
  // Periodic curvature at x_i is 6 g0.
  EXPECT_DOUBLE_EQ(NUV_CubicCurvature(1.0, 1, xs, ys, &secondForm, 1), 6.0);
  EXPECT_EQ(NUV_CubicValue(0.5, 0, xs, ys, nullptr, 0, nullptr, 0), 0.0);  // no coefficients
}

NUV_InterpLine LineOf(const NUV_InterpCoefficients* c, NUV_ScaleCache* cache) {
  return NUV_InterpLine{1, nullptr, nullptr, c, cache};
}

TEST(SteeringCurveKernelCorners, PublishedValues) {
  NUV_ScaleCache one{1.0, 1}, two{2.0, 1};
  {  // parabola c0 = 0, c1 = 1, c2 = 1, s = 1
    const double c0[] = {0.0}, c1[] = {1.0}, c2[] = {1.0};
    const NUV_InterpCoefficients c{c0, c1, c2, nullptr, nullptr, nullptr, nullptr};
    const NUV_InterpLine l = LineOf(&c, &one);
    EXPECT_DOUBLE_EQ(NUV_ParabolicCornerValue(&l, 0.0, 0, 0.0), 0.25);
    EXPECT_DOUBLE_EQ(NUV_ParabolicCornerValue(&l, 1.0, 0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(NUV_ParabolicCornerValue(&l, -1.0, 0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(NUV_ParabolicCornerSlope(&l, 0.0, 0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(NUV_ParabolicCornerCurvature(&l, 0.3, 0, 0.0), 0.5);
    EXPECT_EQ(NUV_ParabolicCornerCurvature(&l, 1.0, 0, 0.0), 0.0);  // a = c2 lies outside
  }
  {  // hyperbola c0 = 0.5, c1 = 1, c2 = 0.25, c3 = 1, c4 = 0.5, s = 2
    const double c0[] = {0.5}, c1[] = {1.0}, c2[] = {0.25}, c3[] = {1.0}, c4[] = {0.5};
    const NUV_InterpCoefficients c{c0, c1, c2, c3, c4, nullptr, nullptr};
    const NUV_InterpLine l = LineOf(&c, &two);
    EXPECT_DOUBLE_EQ(NUV_HyperbolicCornerValue(&l, 0.0, 0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(NUV_HyperbolicCornerSlope(&l, 0.0, 0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(NUV_HyperbolicCornerCurvature(&l, 0.0, 0, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(NUV_HyperbolicCornerValue(&l, 2.0, 0, 0.0), 4.0);
    EXPECT_DOUBLE_EQ(NUV_HyperbolicCornerSlope(&l, 2.0, 0, 0.0), 2.0);
    EXPECT_EQ(NUV_HyperbolicCornerCurvature(&l, 2.0, 0, 0.0), 0.0);
  }
  {  // c2 = 0 and s = 1: the band formula is 0.5 |a| + 0.5 a, and the slope at a = 0 is c0 s
    const double c0[] = {0.5}, c1[] = {1.0}, c2[] = {0.0}, c3[] = {1.0}, c4[] = {0.5};
    const NUV_InterpCoefficients c{c0, c1, c2, c3, c4, nullptr, nullptr};
    const NUV_InterpLine l = LineOf(&c, &one);
    for (double a : {-0.7, -0.2, 0.4, 0.9}) {
      EXPECT_DOUBLE_EQ(NUV_HyperbolicCornerValue(&l, a, 0, 0.0), 0.5 * std::fabs(a) + 0.5 * a);
    }
    EXPECT_EQ(NUV_HyperbolicCornerSlope(&l, 0.0, 0, 0.0), 0.5);
  }
  {  // circle with slopes equal within ten machine epsilons: the straight line inside the band
    const double c0[] = {1.0}, c1[] = {1.0 + 4e-16}, c2[] = {0.0}, c3[] = {1.0}, c4[] = {1.0},
                 c5[] = {-0.5}, c6[] = {0.5};
    const NUV_InterpCoefficients c{c0, c1, c2, c3, c4, c5, c6};
    const NUV_InterpLine l = LineOf(&c, &one);
    EXPECT_DOUBLE_EQ(NUV_CircularCornerValue(&l, 0.2, 0, 0.0), 0.2);
  }
  EXPECT_EQ(NUV_ParabolicCornerValue(nullptr, 0.0, 0, 0.0), 0.0);
}

// A fillet of radius R between the lines y = p a and y = q a (normalized plane), built from its
// geometry: centre at distance R from both lines, tangent points at the feet of the normals.
struct Fillet {
  double c[7];
};

Fillet MakeFillet(double p, double q, double R) {
  const double side = p < q ? 1.0 : -1.0;  // centre above the lines of an upward corner
  const double np = std::sqrt(1.0 + p * p), nq = std::sqrt(1.0 + q * q);
  const double cx = side * R * (np - nq) / (q - p);
  const double cy = p * cx + side * R * np;
  return Fillet{
      {p, q, cx, cy, R * R, (cx + p * cy) / (1.0 + p * p), (cx + q * cy) / (1.0 + q * q)}};
}

TEST(SteeringCurveKernelCorners,
     CircularFilletMeetsItsLinesWithTheirSlopesAndHasCurvatureOneOverR) {
  NUV_ScaleCache cache{1.5, 1};
  const double s = 1.5;
  for (const auto& pq :
       std::vector<std::pair<double, double>>{{-1.0, 1.0}, {0.5, -2.0}, {0.2, 0.9}}) {
    const double R = 0.3;
    const Fillet f = MakeFillet(pq.first, pq.second, R);
    double arr[7][1];
    for (int i = 0; i < 7; ++i) arr[i][0] = f.c[i];
    const NUV_InterpCoefficients c{arr[0], arr[1], arr[2], arr[3], arr[4], arr[5], arr[6]};
    const NUV_InterpLine l = LineOf(&c, &cache);
    SCOPED_TRACE(testing::Message() << "p " << pq.first << " q " << pq.second);
    const double xk = 2.0;
    // Continuity of value and slope at both tangent points.
    for (int end = 5; end <= 6; ++end) {
      const double a = f.c[end], slope = end == 5 ? f.c[0] : f.c[1];
      const double inside = end == 5 ? 1e-9 : -1e-9;
      EXPECT_NEAR(NUV_CircularCornerValue(&l, xk + a + inside, 0, xk), slope * s * a, 1e-8);
      EXPECT_NEAR(NUV_CircularCornerSlope(&l, xk + a + inside, 0, xk), slope * s, 1e-6);
    }
    // Inside the band: the slope and curvature are the derivatives of the value, and the
    // curvature of the arc in the normalized plane is 1/R.
    const double mid = 0.5 * (f.c[5] + f.c[6]);
    const double h = 1e-5;
    const double v = NUV_CircularCornerValue(&l, xk + mid, 0, xk);
    const double fd1 = (NUV_CircularCornerValue(&l, xk + mid + h, 0, xk) -
                        NUV_CircularCornerValue(&l, xk + mid - h, 0, xk)) /
                       (2 * h);
    const double fd2 = (NUV_CircularCornerValue(&l, xk + mid + h, 0, xk) - 2 * v +
                        NUV_CircularCornerValue(&l, xk + mid - h, 0, xk)) /
                       (h * h);
    const double slope = NUV_CircularCornerSlope(&l, xk + mid, 0, xk);
    const double curvature = NUV_CircularCornerCurvature(&l, xk + mid, 0, xk);
    EXPECT_NEAR(slope, fd1, 1e-7);
    EXPECT_NEAR(curvature, fd2, 1e-3 * std::fabs(fd2));
    const double ys = slope / s;
    EXPECT_NEAR(std::fabs(curvature / s) / std::pow(1.0 + ys * ys, 1.5), 1.0 / R, 1e-9);
  }
}

// Hyperbolic and parabolic bands built so that they join their lines with the lines' slopes:
// hyperbola c2 = c1 (c1 - 1) c3^2; the parabola by its form.
TEST(SteeringCurveKernelCorners, HyperbolicAndParabolicBandsJoinTheirLinesSmoothly) {
  NUV_ScaleCache cache{0.8, 1};
  const double s = 0.8, pl = -0.5, pr = 1.25, half = 0.2;
  const double h0[] = {0.5 * (pl + pr)}, h1[] = {1.8}, h2[] = {1.8 * 0.8 * half * half},
               h3[] = {half}, h4[] = {0.5 * (pr - pl)};
  const NUV_InterpCoefficients hyper{h0, h1, h2, h3, h4, nullptr, nullptr};
  const double p0[] = {pl}, p1[] = {pr}, p2[] = {half};
  const NUV_InterpCoefficients para{p0, p1, p2, nullptr, nullptr, nullptr, nullptr};
  for (int32_t kind : {NUV_INTERP_HYPERBOLIC, NUV_INTERP_PARABOLIC}) {
    const NUV_InterpLine l = LineOf(kind == NUV_INTERP_HYPERBOLIC ? &hyper : &para, &cache);
    SCOPED_TRACE(kind);
    for (double edge : {-half, half}) {
      const double slope = (edge < 0 ? pl : pr) * s;
      const double in = edge < 0 ? 1e-9 : -1e-9;
      EXPECT_NEAR(NUV_CornerKernel(kind, 0, &l, edge + in, 0, 0.0), slope * edge, 1e-8);
      EXPECT_NEAR(NUV_CornerKernel(kind, 1, &l, edge + in, 0, 0.0), slope, 1e-6);
    }
    for (double a : {-0.15, -0.02, 0.0, 0.07, 0.19}) {
      const double h = 1e-5;
      const double fd1 = (NUV_CornerKernel(kind, 0, &l, a + h, 0, 0.0) -
                          NUV_CornerKernel(kind, 0, &l, a - h, 0, 0.0)) /
                         (2 * h);
      const double fd2 = (NUV_CornerKernel(kind, 1, &l, a + h, 0, 0.0) -
                          NUV_CornerKernel(kind, 1, &l, a - h, 0, 0.0)) /
                         (2 * h);
      EXPECT_NEAR(NUV_CornerKernel(kind, 1, &l, a, 0, 0.0), fd1, 1e-7);
      EXPECT_NEAR(NUV_CornerKernel(kind, 2, &l, a, 0, 0.0), fd2, 1e-5);
    }
  }
  EXPECT_EQ(NUV_CornerKernel(NUV_INTERP_LINEAR, 0, nullptr, 0.0, 0, 0.0), 0.0);
}

TEST(SteeringCurveKernelIntervalSearch, WalksFromTheHintAndHoldsWhenNotFree) {
  const double a[] = {0.0, 1.0, 2.0, 3.0};
  int32_t slot = -1;
  EXPECT_EQ(NUV_SearchInterval(a, 4, 2.5, &slot, false, true), 2);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(NUV_SearchInterval(a, 4, 0.5, &slot, false, true), 0);  // walk down
  EXPECT_EQ(NUV_SearchInterval(a, 4, 9.0, &slot, false, true), 2);  // clamped to n-2
  EXPECT_EQ(NUV_SearchInterval(a, 4, 3.0, &slot, true, true), 3);   // last point
  EXPECT_EQ(NUV_SearchInterval(a, 4, -4.0, &slot, false, true), 0);
  EXPECT_EQ(NUV_SearchInterval(a, 4, 1.0, &slot, false, true), 1);   // half-open intervals
  EXPECT_EQ(NUV_SearchInterval(a, 4, 2.9, &slot, false, false), 1);  // held
  slot = -5;
  EXPECT_EQ(NUV_SearchInterval(a, 4, 2.9, &slot, false, false), 2);  // unknown: searched
  slot = 7;
  EXPECT_EQ(NUV_SearchInterval(a, 4, 0.5, &slot, false, false), 2);  // a hint beyond n-2 is n-2
}

}  // namespace
