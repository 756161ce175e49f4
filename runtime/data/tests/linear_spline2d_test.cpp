// Two-dimensional linear splines, and bilinear reproduction by every bilinear interpolant
// of the library.
#include <vector>

#include "ndspline.h"
#include "spline_test_support.h"
#include "splines.h"

namespace {

// Fixture that hides the pointer arguments of the library calls, so that tests can pass plain
// numbers. A spline is known by the integer handle that Make returns, and the evaluators take that
// handle first. Passing disc = 1 lets an evaluation take part in locating switches, where the cell
// remembered in the record matters; the default 0 is used for plain evaluation.
class LinearSpline2dTest : public SplineTest {
 protected:
  // z[i + n1 j] = f(x1[i], x2[j]).
  template <class F>
  static std::vector<double> Grid(const std::vector<double>& x1, const std::vector<double>& x2,
                                  F f) {
    // The loop over x2 must stay the outer one, because x1 runs fastest in z: the axes {0, 1} and
    // {0, 1} give f(0,0), f(1,0), f(0,1), f(1,1).
    std::vector<double> z;
    for (double b : x2)
      for (double a : x1) z.push_back(f(a, b));
    return z;
  }
  // The indicators l1 and r1 belong to the two ends of x1, l2 and r2 to those of x2; 1
  // extrapolates, 2 holds the end value and 3 on the left makes the axis periodic. The sizes come
  // from the axes alone, so z must hold n1 * n2 values. A refused creation returns -1.
  int Make(const std::vector<double>& x1, const std::vector<double>& x2,
           const std::vector<double>& z, int l1, int r1, int l2, int r2) {
    int n1 = static_cast<int>(x1.size()), n2 = static_cast<int>(x2.size());
    return lsplinit2_(&n1, &n2, x1.data(), x2.data(), z.data(), &l1, &r1, &l2, &r2);
  }
  double Value(int h, double a, double b, int disc = 0) { return getlspl2_(&h, &a, &b, &disc); }
  double Dx(int h, double a, double b, int disc = 0) { return getlspdx_(&h, &a, &b, &disc); }
  double Dy(int h, double a, double b, int disc = 0) { return getlsp2d_(&h, &a, &b, &disc); }
};

// Along either axis this is a straight line, so bilinear interpolation has no error on it whatever
// the node spacing; the x * y term makes each slope depend on the other coordinate.
double Bilinear(double x, double y) { return 1 + 2 * x - 3 * y + 0.5 * x * y; }

// Three implementations are compared on one grid: the handle-based 2D spline, linter2d on the
// caller's arrays and the n-dimensional spline. They all read z with x1 running fastest.
TEST_F(LinearSpline2dTest, BilinearFunctionIsReproducedExactly) {
  std::vector<double> x1 = {0, 1, 2.5, 4}, x2 = {-1, 0, 2};
  std::vector<double> z = Grid(x1, x2, Bilinear);
  int spline = Make(x1, x2, z, 1, 1, 1, 1);
  int n1 = 4, n2 = 3, extend = 1, codes[] = {1, 1, 1, 1}, dim = 2, disc = 0, sizes[] = {4, 3};
  const double* axes[] = {x1.data(), x2.data()};
  int nd = lsplinitnd(&dim, sizes, axes, z.data(), codes, &disc);
  ASSERT_GE(spline, 0);
  ASSERT_GE(nd, 0);
  // The value -2 marks both memories as not yet set; linter2d then carries them from point to
  // point.
  int pos1 = -2, pos2 = -2;
  // Inside, on nodes and, with linear extrapolation, outside the grid.
  for (double a : {0.0, 0.3, 1.0, 1.7, 3.9, 4.0, -0.5, 5.0})
    for (double b : {-1.0, -0.2, 0.0, 1.3, 2.0, -2.0, 3.5}) {
      double f = Bilinear(a, b);
      EXPECT_NEAR(Value(spline, a, b), f, 1e-12) << a << " " << b;
      EXPECT_NEAR(linter2d(&a, &b, &n1, x1.data(), &n2, x2.data(), z.data(), &pos1, &pos2, &extend),
                  f, 1e-12);
      double point[] = {a, b}, v = 0, d[2] = {};
      ASSERT_EQ(spleval(&nd, point, &v), 1);
      EXPECT_NEAR(v, f, 1e-12);
      // Slopes are compared strictly inside the grid. Inner nodes such as a = 1.0 are included,
      // because the cells on both sides have the same slopes for this function.
      if (a > 0 && a < 4 && b > -1 && b < 2) {
        EXPECT_NEAR(Dx(spline, a, b), 2 + 0.5 * b, 1e-12);
        EXPECT_NEAR(Dy(spline, a, b), -3 + 0.5 * a, 1e-12);
        ASSERT_EQ(splevalalld(&nd, point, d), 1);
        EXPECT_NEAR(d[0], 2 + 0.5 * b, 1e-12);
        EXPECT_NEAR(d[1], -3 + 0.5 * a, 1e-12);
      }
    }
}

TEST_F(LinearSpline2dTest, OutOfRangeIndicatorsOfEachEnd) {
  // These four values are the plane x1 + 2 * x2 on the unit square, so (0.5, 0.5) gives 0.5 + 1 =
  // 1.5. With all ends held, a point outside is moved to the nearest edge: (2, 3) becomes (1, 1),
  // which gives 3.
  int h = Make({0, 1}, {0, 1}, {0, 1, 2, 3}, 2, 2, 2, 2);
  EXPECT_DOUBLE_EQ(Value(h, 0.5, 0.5), 1.5);
  EXPECT_DOUBLE_EQ(Value(h, -1.0, 0.5), Value(h, 0.0, 0.5));
  EXPECT_DOUBLE_EQ(Value(h, 2.0, 3.0), 3.0);
  EXPECT_DOUBLE_EQ(Dx(h, -1.0, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(Dy(h, 0.5, 3.0), 0.0);
  int extended = Make({0, 1}, {0, 1}, {0, 1, 2, 3}, 1, 1, 1, 2);
  // Extrapolated along x1: -1 + 2 * 0.5 = 0.
  EXPECT_DOUBLE_EQ(Value(extended, -1.0, 0.5), 0.0);
  // Beyond x1 with extrapolation and beyond x2 held: along x1 on the last line.
  EXPECT_DOUBLE_EQ(Value(extended, 2.0, 3.5), 4.0);
  // x2 is held at 1 while x1 runs on: -1 + 2 * 1 = 1.
  EXPECT_DOUBLE_EQ(Value(extended, -1.0, 3.5), 1.0);
  // Extrapolation at the upper end of x2 keeps the slope 2 there, in contrast to the zero slope of
  // a held end.
  int secant = Make({0, 1}, {0, 1}, {0, 1, 2, 3}, 2, 2, 2, 1);
  EXPECT_DOUBLE_EQ(Dy(secant, 0.5, 3.0), 2.0);
}

TEST_F(LinearSpline2dTest, DecreasingAxisAndPeriodicAxis) {
  std::vector<double> x1 = {0, 1, 2}, x2 = {0, 1, 3};
  auto f = [](double a, double b) { return a * a + 2 * b; };
  int up = Make(x1, x2, Grid(x1, x2, f), 1, 1, 1, 1);
  // The grid is rebuilt on the reversed axis, so values and nodes still match. The points -1.0 and
  // 4.0 also check that extrapolation uses the proper end after the reversal.
  std::vector<double> x2down = {3, 1, 0};
  int down = Make(x1, x2down, Grid(x1, x2down, f), 1, 1, 1, 1);
  for (double a : {0.2, 1.5})
    for (double b : {-1.0, 0.5, 2.0, 4.0}) EXPECT_DOUBLE_EQ(Value(up, a, b), Value(down, a, b));
  // Periodic along x1: equal values at both ends of every line.
  std::vector<double> p1 = {0, 1, 2, 3};
  auto g = [](double a, double b) { return (a == 3 ? 0 : a * (3 - a)) + b; };
  // Left indicator 3 is enough to make x1 periodic, with period 3 - 0 = 3, although the right one
  // is 1.
  int periodic = Make(p1, x2, Grid(p1, x2, g), 3, 1, 1, 1);
  ASSERT_GE(periodic, 0);
  for (double a : {0.5, 2.25})
    EXPECT_NEAR(Value(periodic, a + 3.0, 0.7), Value(periodic, a, 0.7), 1e-12);
}

TEST_F(LinearSpline2dTest, PeriodicAxisKeepsItsCellAcrossThePeriodWhileLocating) {
  std::vector<double> x1 = {0, 1, 2, 3}, x2 = {0, 1};
  // Both lines hold the same values, so x2 = 0.5 does not affect the results.
  std::vector<double> z = {0, 2, 4, 0, 0, 2, 4, 0};
  int h = Make(x1, x2, z, 3, 3, 1, 1);
  const int disc = 1;
  // This evaluation, made before mode 2 is set, leaves the cell [2, 3] in the record: 4 - 4 * 0.5
  // = 2.
  EXPECT_DOUBLE_EQ(Value(h, 2.5, 0.5, disc), 2.0);
  SetMode(2);
  // Across the end of the period the last cell is continued: 4 - 4 * 1.1.
  EXPECT_NEAR(Value(h, 3.1, 0.5, disc), -0.4, 1e-12);
  EXPECT_EQ(Flag(), 3);
  // Back across the inner node the last cell is continued at the same place.
  SetMode(2);
  // The result is 4 - 4 * (1.9 - 2) = 4.4; the cell that really contains 1.9 would give 3.8.
  EXPECT_NEAR(Value(h, 1.9, 0.5, disc), 4.4, 1e-12);
}

TEST_F(LinearSpline2dTest, PointWritesAreRangeChecked) {
  int h = Make({0, 1}, {0, 1}, {0, 1, 2, 3}, 1, 1, 1, 1);
  // Point indices count from 0, so (1, 1) is the last node of the 2 x 2 grid and (2, 0) lies just
  // outside it. The refused write prints a message and returns.
  setlspl2point_(&h, 1, 1, 5.0);
  EXPECT_DOUBLE_EQ(Value(h, 1.0, 1.0), 5.0);
  capture.Clear();
  setlspl2point_(&h, 2, 0, 9.0);
  EXPECT_EQ(Err(), "\n\nCall to setlspl2point_ with point (2, 0) outside the 2 x 2 grid\n");
  capture.Clear();
  // The spline above has handle 0, so h + 1 is the first index without a record; evaluating it
  // ends the program, unlike the bad write.
  EXPECT_EQ(Fatal([&] { Value(h + 1, 0.0, 0.0); }), 1);
  EXPECT_EQ(Err(), "\n\nCall to getlspl2_ with invalid index 1\nTerminating program.\n\n");
}

TEST_F(LinearSpline2dTest, RefusedCreations) {
  // One rule is broken per case and the whole message is compared. Items, columns and rows in the
  // messages count from 1: in the x1-periodic case the first line (0, 0) closes, but the second
  // (2, 3) does not, so column 2 is named.
  struct Case {
    std::vector<double> x1, x2, z;
    int l1, r1, l2, r2;
    const char* message;
  } cases[] = {
      {{0},
       {0, 1},
       {0, 1},
       1,
       1,
       1,
       1,
       "\n\nFor 2D linear splines there must be at least 2 data points in each direction.\n\n"},
      {{0, 0},
       {0, 1},
       {0, 1, 2, 3},
       1,
       1,
       1,
       1,
       "\n\nFor 2D linear splines the x-values must be strictly monotonic (see items 1 and 2 which "
       "values are 0 and 0).\n\n"},
      {{0, 1},
       {1, 1},
       {0, 1, 2, 3},
       1,
       1,
       1,
       1,
       "\n\nFor 2D linear splines the y-values must be strictly monotonic (see items 1 and 2 which "
       "values are 1 and 1).\n\n"},
      {{0, 1},
       {0, 1},
       {0, 1, 2, 3},
       1,
       1,
       0,
       1,
       "\n\nFor 2D linear splines the left-hand data out of range indicator must be 1 or 3.\n\n"},
      {{0, 1},
       {0, 1},
       {0, 1, 2, 3},
       1,
       4,
       1,
       1,
       "\n\nFor 2D linear splines the right-hand data out of range indicator must be 1 or 3.\n\n"},
      {{0, 1},
       {0, 1},
       {0, 0, 2, 3},
       3,
       1,
       1,
       1,
       "\n\nFor cyclic 2D linear splines, the first and the last x1 values must be the same\nCheck "
       "the 2 column of z values\n"},
      {{0, 1},
       {0, 1},
       {0, 1, 0, 3},
       1,
       1,
       3,
       1,
       "\n\nFor cyclic 2D linear splines, the first and the last x2 values must be the same\nCheck "
       "the 2 row of z values\n"},
  };
  for (const Case& c : cases) {
    // Clearing leaves in Err() just the message of the current case.
    capture.Clear();
    EXPECT_EQ(Make(c.x1, c.x2, c.z, c.l1, c.r1, c.l2, c.r2), -1);
    EXPECT_EQ(Err(), c.message);
  }
}

}  // namespace
