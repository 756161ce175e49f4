// Cubic n-dimensional splines: the four slope methods against values worked out by hand
// from their published formulas, and reproduction of the polynomials each construction
// represents exactly.
#include <cmath>
#include <vector>

#include "ndspline_internal.h"
#include "ndspline_test_support.h"

namespace {

using NdCubicTest = NdSplineTest;

using Point = std::vector<double>;

TEST_F(NdCubicTest, NaturalEndsGiveTheNaturalCubicSpline) {
  // The natural spline through (0,0), (1,1), (2,0), (3,1) is 5x/3 - 2x^3/3 on [0, 1], and
  // the data are symmetric under x -> 3 - x, y -> 1 - y (see the 1-D cubic spline test).
  int h = Cubic(Grid({{0, 1, 2, 3}}, {0, 1, 0, 1}), {1, 1}, {2, 2});
  ASSERT_GE(h, 0);
  struct Case {
    double x, value, slope, curvature;
  } cases[] = {
      {0.0, 0.0, 5.0 / 3, 0.0},
      {0.5, 0.75, 5.0 / 3 - 2 * 0.25, -2.0},
      {1.5, 0.5, -4.0 / 3, 0.0},
      {2.25, 1 - (5.0 / 3 * 0.75 - 2.0 / 3 * 0.75 * 0.75 * 0.75), 5.0 / 3 - 2 * 0.75 * 0.75, 3.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(Value(h, {c.x}), c.value, 1e-14) << c.x;
    EXPECT_NEAR(D1(h, 1, {c.x}), c.slope, 1e-13) << c.x;
    EXPECT_NEAR(D2(h, 1, 1, {c.x}), c.curvature, 1e-13) << c.x;
  }
}

TEST_F(NdCubicTest, MonotoneMethodMatchesTheHandSolution) {
  // x = 0, 1, 3 and y = 0, 2, 3: secants 2 and 0.5, widths 1 and 2.
  //   interior: 3 (1 + 2) 2 0.5 / (0.5 (1 + 4) + 2 (2 + 2)) = 9 / 10.5 = 6/7
  //   lower end: ((2 + 2) 2 - 0.5) / 3 = 2.5 (same sign as the secants, below 3 * 2)
  //   upper end: ((4 + 1) 0.5 - 2 * 2) / 3 = -0.5, opposite to the last secant: 0
  // Hermite cubic with t = 0.5: 0.5 y0 + 0.125 h m0 + 0.5 y1 - 0.125 h m1.
  int h = Cubic(Grid({{0, 1, 3}}, {0, 2, 3}), {1, 1}, {2, 2}, 4);
  ASSERT_GE(h, 0);
  EXPECT_NEAR(D1(h, 1, {0.0}), 2.5, 1e-14);
  EXPECT_NEAR(D1(h, 1, {1.0}), 6.0 / 7, 1e-14);
  EXPECT_NEAR(D1(h, 1, {3.0}), 0.0, 1e-14);
  EXPECT_NEAR(Value(h, {0.5}), 0.125 * 2.5 + 0.5 * 2 - 0.125 * 6.0 / 7, 1e-14);
  EXPECT_NEAR(Value(h, {2.0}), 0.5 * 2 + 0.125 * 2 * 6.0 / 7 + 0.5 * 3, 1e-14);
}

TEST_F(NdCubicTest, MonotoneMethodNeitherOvershootsNorTurns) {
  Point x = {0, 1, 2, 3, 4, 6}, y = {0, 0, 1, 1, 1.2, 5};
  int h = Cubic(Grid({x}, y), {1, 1}, {2, 2}, 4);
  double previous = -1;
  for (double t = 0; t <= 6; t += 0.01) {
    double v = Value(h, {t});
    EXPECT_GE(v, previous - 1e-14) << t;
    previous = v;
  }
  for (double t : {0.5, 2.5, 3.5}) {
    int i = static_cast<int>(t);
    EXPECT_GE(Value(h, {t}), y[i] - 1e-14);
    EXPECT_LE(Value(h, {t}), y[i + 1] + 1e-14);
  }
}

double Cubic3(double x) { return 1 - x + 2 * x * x - 0.5 * x * x * x; }
double Cubic3d(double x) { return -1 + 4 * x - 1.5 * x * x; }
double Cubic3dd(double x) { return 4 - 3 * x; }

TEST_F(NdCubicTest, GivenEndSlopesReproduceACubic) {
  Point x = {-1, 0, 0.5, 2, 3};
  Point y;
  for (double v : x) y.push_back(Cubic3(v));
  Grid g({x}, y);
  int cubic = Cubic(g, {2, 2}, {2, 2}, 1, {Cubic3d(-1), Cubic3d(3)});
  int linear = Cubic(g, {2, 2}, {1, 1}, 1, {Cubic3d(-1), Cubic3d(3)});
  for (double t : {-0.7, 0.2, 1.1, 2.9}) {
    EXPECT_NEAR(Value(cubic, {t}), Cubic3(t), 1e-12) << t;
    EXPECT_NEAR(D1(cubic, 1, {t}), Cubic3d(t), 1e-12) << t;
    EXPECT_NEAR(D2(cubic, 1, 1, {t}), Cubic3dd(t), 1e-11) << t;
  }
  // Beyond the data: the end cell's polynomial (mode 2) or the end tangent (mode 1).
  EXPECT_NEAR(Value(cubic, {4.0}), Cubic3(4.0), 1e-11);
  EXPECT_NEAR(Value(linear, {4.0}), Cubic3(3.0) + Cubic3d(3.0), 1e-12);
  EXPECT_NEAR(D1(linear, 1, {4.0}), Cubic3d(3.0), 1e-12);
  EXPECT_EQ(D2(linear, 1, 1, {4.0}), 0.0);
}

TEST_F(NdCubicTest, ConstantCurvatureEndsReproduceAParabola) {
  Point x = {0, 1, 1.5, 4};
  Point y;
  for (double v : x) y.push_back(3 - v + 0.5 * v * v);
  int h = Cubic(Grid({x}, y), {4, 4}, {2, 2});
  for (double t : {0.3, 1.2, 3.7}) {
    EXPECT_NEAR(Value(h, {t}), 3 - t + 0.5 * t * t, 1e-12);
    EXPECT_NEAR(D1(h, 1, {t}), -1 + t, 1e-12);
  }
  int line = Cubic(Grid({{0, 1, 3}}, {1, 3, 7}), {1, 1}, {2, 2});
  for (double t : {0.0, 1.0, 3.0, 2.2}) EXPECT_NEAR(D1(line, 1, {t}), 2.0, 1e-13);
}

TEST_F(NdCubicTest, PeriodicSplineJoinsItsEnds) {
  const double pi = std::acos(-1.0);
  Point x, y;
  for (int i = 0; i <= 8; ++i) {
    x.push_back(i * pi / 4);
    y.push_back(i == 8 ? 0.0 : std::sin(i * pi / 4));
  }
  int h = Cubic(Grid({x}, y), {3, 1}, {2, 2});
  ASSERT_GE(h, 0);
  EXPECT_NEAR(D1(h, 1, {0.0}), D1(h, 1, {2 * pi - 1e-12}), 1e-10);
  EXPECT_NEAR(D1(h, 1, {0.0}), 1.0, 2e-2);
  for (double t : {0.4, 3.0}) EXPECT_NEAR(Value(h, {t + 2 * pi}), Value(h, {t}), 1e-12);
}

TEST_F(NdCubicTest, SlopeMethodsOnSpecialData) {
  // Harmonic means: zero slope at a local extremum.
  int harmonic = Cubic(Grid({{0, 1, 2}}, {0, 1, 0}), {1, 1}, {2, 2}, 3);
  EXPECT_EQ(D1(harmonic, 1, {1.0}), 0.0);
  // Harmonic and monotone slopes never oppose two secants of the same sign.
  Point x = {0, 1, 2, 3, 4}, y = {0, 1, 3, 2, 2.5};
  for (int method : {3, 4}) {
    int h = Cubic(Grid({x}, y), {1, 1}, {2, 2}, method);
    for (int i = 1; i + 1 < 5; ++i) {
      double before = y[i] - y[i - 1], after = y[i + 1] - y[i], m = D1(h, 1, {x[i]});
      if (before * after > 0) {
        EXPECT_GT(m * before, 0.0) << method << " " << i;
      } else {
        EXPECT_EQ(m, 0.0) << method << " " << i;
      }
    }
  }
  // Akima: collinear equally spaced values keep their common slope.
  int akima = Cubic(Grid({{0, 1, 2, 3, 4}}, {1, 3, 5, 7, 9}), {1, 1}, {2, 2}, 2);
  for (double t : {0.0, 1.0, 2.5, 4.0}) EXPECT_NEAR(D1(akima, 1, {t}), 2.0, 1e-13);
  // Two points without given slopes: the secant at both, whatever the method.
  for (int method = 1; method <= 4; ++method) {
    int h = Cubic(Grid({{1, 3}}, {2, 6}), {1, 1}, {2, 2}, method);
    EXPECT_NEAR(D1(h, 1, {1.0}), 2.0, 1e-14) << method;
    EXPECT_NEAR(D1(h, 1, {3.0}), 2.0, 1e-14) << method;
  }
}

TEST_F(NdCubicTest, ProductOfTheAxesForEveryMethod) {
  Grid g({{0, 1, 2.5, 3}, {-1, 0, 2}}, [](const Point& p) { return p[0] * p[1]; });
  for (int method = 1; method <= 4; ++method) {
    int h = Cubic(g, {1, 1, 1, 1}, {2, 2, 2, 2}, method);
    for (double a : {0.3, 1.7, 2.8})
      for (double b : {-0.5, 1.5}) {
        EXPECT_NEAR(Value(h, {a, b}), a * b, 1e-12) << method;
        EXPECT_NEAR(D1(h, 2, {a, b}), a, 1e-12) << method;
        EXPECT_NEAR(D2(h, 1, 2, {a, b}), 1.0, 1e-12) << method;
      }
  }
}

TEST_F(NdCubicTest, SeparableCubicWithGivenSlopesIsReproduced) {
  auto f = [](const Point& p) { return p[0] * p[0] * p[0] + 2 * p[1] * p[1] * p[1] - p[1]; };
  Grid g({{-1, 0, 1.5, 2}, {0, 0.5, 1, 2, 3}}, f);
  std::vector<double> slopes = {3.0, 12.0, -1.0, 53.0};  // 3x^2 at x = -1, 2; 6y^2 - 1 at y = 0, 3
  int h = Cubic(g, {2, 2, 2, 2}, {2, 2, 2, 2}, 1, slopes);
  for (double a : {-0.5, 0.7, 1.9})
    for (double b : {0.2, 1.4, 2.6}) {
      EXPECT_NEAR(Value(h, {a, b}), f({a, b}), 1e-11);
      EXPECT_NEAR(D1(h, 1, {a, b}), 3 * a * a, 1e-11);
      EXPECT_NEAR(D1(h, 2, {a, b}), 6 * b * b - 1, 1e-11);
      EXPECT_NEAR(D2(h, 2, 2, {a, b}), 12 * b, 1e-10);
      EXPECT_NEAR(D2(h, 1, 2, {a, b}), 0.0, 1e-11);
    }
}

TEST_F(NdCubicTest, FiveAxesReproduceAMultilinearFunction) {
  auto f = [](const Point& p) {
    return 1 + p[0] - p[2] + 2 * p[4] + p[0] * p[1] * p[2] * p[3] * p[4] + p[1] * p[3];
  };
  Grid g(std::vector<std::vector<double>>(5, {0, 1, 3}), f);
  int h = Cubic(g, std::vector<int>(10, 1), std::vector<int>(10, 2));
  ASSERT_GE(h, 0);
  Point p = {0.5, 2.2, 1.3, 0.1, 2.9};
  EXPECT_NEAR(Value(h, p), f(p), 1e-11);
  std::vector<double> all(5);
  ASSERT_EQ(splevalalld(&h, p.data(), all.data()), 1);
  EXPECT_NEAR(all[4], 2 + p[0] * p[1] * p[2] * p[3], 1e-11);
  EXPECT_NEAR(D2(h, 2, 4, p), 1 + p[0] * p[2] * p[4], 1e-11);
}

TEST_F(NdCubicTest, ObsoleteEntryPrintsItsNotice) {
  Grid g({{0, 1, 2}}, {0, 1, 4});
  int d = 1, codes[] = {1, 1}, modes[] = {2, 2}, disc = 0;
  double slopes[] = {0, 0};
  EXPECT_GE(splinitnd(&d, g.sizes.data(), g.pointers.data(), g.values.data(), codes, slopes, modes,
                      &disc),
            0);
  EXPECT_EQ(
      Err(),
      "The utility splinitnd is considered as obsolete and is replaced by korsplinitnd\noffering more "
      "options for polynomial initialization.\n");
}

// Second derivatives of the 1-D builder against polynomials each end condition reproduces
// exactly, and against the closed form of the periodic spline of a sine on a uniform grid.
TEST_F(NdCubicTest, SplineMomentsOfOneAxisReproduceWhatTheirEndsRepresent) {
  const Point x = {0.0, 0.4, 1.0, 1.5, 2.5, 3.0};
  auto cubic = [](double v) { return v * v * v - 2 * v * v + v; };
  Point y;
  for (double v : x) y.push_back(cubic(v));
  // Given end slopes: the cubic itself, M = 6x - 4.
  int h = Cubic(Grid({x}, y), {2, 2}, {2, 2}, 1, {1.0, 3 * 9.0 - 4 * 3.0 + 1});
  ASSERT_GE(h, 0);
  NdSpline* r = &GetNdSplineRegistry()->records[h];
  const double slopes[] = {1.0, 3 * 9.0 - 4 * 3.0 + 1};
  ASSERT_EQ(SplineMoments1D(r, slopes), 1);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(r->moments[i], 6 * x[i] - 4, 1e-12) << i;
  // Equal second derivatives over the end intervals: a parabola, M = 2 everywhere.
  Point q;
  for (double v : x) q.push_back(v * v - v);
  h = Cubic(Grid({x}, q), {4, 4}, {2, 2});
  r = &GetNdSplineRegistry()->records[h];
  ASSERT_EQ(SplineMoments1D(r, slopes), 1);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(r->moments[i], 2.0, 1e-12) << i;
  // Natural ends: zero second derivatives there, and the spline is C1 at every interior point
  // (the slopes of the cubics on both sides agree).
  h = Cubic(Grid({x}, y), {1, 1}, {2, 2});
  r = &GetNdSplineRegistry()->records[h];
  ASSERT_EQ(SplineMoments1D(r, slopes), 1);
  const double* M = r->moments;
  EXPECT_EQ(M[0], 0.0);
  EXPECT_EQ(M[x.size() - 1], 0.0);
  for (size_t i = 1; i + 1 < x.size(); ++i) {
    const double hl = x[i] - x[i - 1], hr = x[i + 1] - x[i];
    const double left = (y[i] - y[i - 1]) / hl + hl / 6 * (M[i - 1] + 2 * M[i]);
    const double right = (y[i + 1] - y[i]) / hr - hr / 6 * (2 * M[i] + M[i + 1]);
    EXPECT_NEAR(left, right, 1e-12) << i;
  }
  // Periodic: sin(2 pi x) on 12 equal intervals gives M_i = lambda sin(2 pi x_i), with
  // lambda = 6 (cos t - 1) / (h^2 (cos t + 2)), t = 2 pi h.
  const int n = 13;
  const double pi = 3.14159265358979323846, step = 1.0 / (n - 1);
  Point px, py;
  for (int i = 0; i < n; ++i) {
    px.push_back(i * step);
    py.push_back(std::sin(2 * pi * i * step));
  }
  py[n - 1] = py[0];
  h = Cubic(Grid({px}, py), {3, 3}, {2, 2});
  ASSERT_GE(h, 0);
  r = &GetNdSplineRegistry()->records[h];
  ASSERT_EQ(SplineMoments1D(r, slopes), 1);
  const double t = 2 * pi * step;
  const double lambda = 6 * (std::cos(t) - 1) / (step * step * (std::cos(t) + 2));
  for (int i = 0; i < n; ++i) EXPECT_NEAR(r->moments[i], lambda * py[i], 1e-9) << i;
  // A record of two axes has no single axis to work on.
  h = Cubic(Grid({{0, 1}, {0, 1}}, {0, 1, 2, 3}), {1, 1, 1, 1}, {2, 2, 2, 2});
  EXPECT_EQ(SplineMoments1D(&GetNdSplineRegistry()->records[h], slopes), 0);
}

// The interval cubics in powers of x - x_i take the values and slopes of the method at both
// ends of their interval and give the spline's own values inside.
TEST_F(NdCubicTest, HermiteCoefficientsOfOneAxisAreTheSplinesCubics) {
  const Point x = {0, 1, 2, 3, 4, 6}, y = {0, 0, 1, 1, 1.2, 5};
  const double slopes[] = {0.5, -1.0};
  for (int method : {2, 3, 4}) {
    const int h = Cubic(Grid({x}, y), {2, 1}, {2, 2}, method, {0.5, -1.0});
    ASSERT_GE(h, 0) << method;
    NdSpline* r = &GetNdSplineRegistry()->records[h];
    ASSERT_EQ(HermiteCoefs1D(r, slopes), 5) << method;
    const double* m = r->firstDerivatives[0];
    EXPECT_EQ(m[0], 0.5) << method;  // the given lower slope
    for (int i = 0; i < 5; ++i) {
      const double* c = r->powerCoefficients + 4 * i;
      const double w = x[i + 1] - x[i];
      auto p = [&](double d) { return c[0] + d * (c[1] + d * (c[2] + d * c[3])); };
      auto dp = [&](double d) { return c[1] + d * (2 * c[2] + 3 * d * c[3]); };
      EXPECT_NEAR(p(0), y[i], 1e-14) << method << " " << i;
      EXPECT_NEAR(p(w), y[i + 1], 1e-13) << method << " " << i;
      EXPECT_NEAR(dp(0), m[i], 1e-13) << method << " " << i;
      EXPECT_NEAR(dp(w), m[i + 1], 1e-13) << method << " " << i;
      for (double f : {0.25, 0.5, 0.8})
        EXPECT_NEAR(p(f * w), Value(h, {x[i] + f * w}), 1e-12) << method << " " << i << " " << f;
    }
  }
  // The C2 spline of method 1 has no local slopes to build from.
  const int h = Cubic(Grid({x}, y), {1, 1}, {2, 2}, 1);
  EXPECT_EQ(HermiteCoefs1D(&GetNdSplineRegistry()->records[h], slopes), 0);
}

}  // namespace
