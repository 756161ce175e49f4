// One-dimensional cubic splines, checked against values worked out by hand from the
// moment equations of the interpolating cubic spline.
#include <cmath>
#include <vector>

#include "spline_test_support.h"
#include "splines.h"

namespace {

// Creates splines through splinit_ and checks their values, slopes, second derivatives and error
// messages. Make returns an integer handle into a registry of records, and the three small
// evaluators pass that handle and the point by address. The tests go from solved cases through
// argument order, periodic data and a remembered interval to refusals and freed handles. Messages
// are compared as whole strings, so the capture is cleared before the call whose text is checked.
class CubicSplineTest : public SplineTest {
 protected:
  // End condition 1 is the natural end, where the slope argument plays no part; 2 clamps the end
  // to the given slope; 3 on the left makes the spline periodic. Extrapolation 2 continues the end
  // cubic beyond the data, and 1 continues along the end tangent. The result is a handle of at
  // least 0, or -1 when the data are refused.
  int Make(const std::vector<double>& x, const std::vector<double>& y, int leftEnd,
           double leftSlope, int rightEnd, double rightSlope, int leftExtrap = 2,
           int rightExtrap = 2) {
    int n = static_cast<int>(x.size());
    return splinit_(&n, x.data(), y.data(), &leftEnd, &leftSlope, &rightEnd, &rightSlope,
                    &leftExtrap, &rightExtrap);
  }
  double Value(int h, double x) { return getspl(&h, &x); }
  double Slope(int h, double x) { return getspd(&h, &x); }
  double Curvature(int h, double x, int* memory) { return getsp2(&h, &x, memory); }
};

// Natural spline through (0,0), (1,1), (2,0), (3,1): the moment equations
// 4 M1 + M2 = 6 (D1 - D0) = -12 and M1 + 4 M2 = 6 (D2 - D1) = 12 give M1 = -4, M2 = 4, so
// on [0,1] S(x) = 5x/3 - 2x^3/3 and the data are symmetric under x -> 3 - x, y -> 1 - y.
TEST_F(CubicSplineTest, NaturalSplineMatchesTheHandSolution) {
  int h = Make({0, 1, 2, 3}, {0, 1, 0, 1}, 1, 0.0, 1, 0.0);
  ASSERT_GE(h, 0);
  const CubicSpline& r = GetCubicSplineRegistry()->records[h];
  // The moments are the second derivatives at the data points. Only the two inner ones need
  // solving, since natural ends fix the outer two at zero.
  EXPECT_NEAR(r.m[1], -4.0, 1e-14);
  EXPECT_NEAR(r.m[2], 4.0, 1e-14);
  struct Point {
    double x, value;
  } points[] = {{0.0, 0.0}, {0.5, 0.75}, {1.5, 0.5}, {2.25, 0.03125}, {3.0, 1.0}};
  for (const Point& p : points) EXPECT_NEAR(Value(h, p.x), p.value, 1e-14) << p.x;
  EXPECT_NEAR(Slope(h, 0.0), 5.0 / 3, 1e-14);
  EXPECT_NEAR(Slope(h, 0.5), 5.0 / 3 - 2 * 0.25, 1e-14);
  EXPECT_NEAR(Slope(h, 3.0), 5.0 / 3, 1e-14);
  // Starting at -2 means no interval has been remembered yet. The call stores the zero-based
  // interval it used, so 0.5 in [0,1] leaves 0 here.
  int memory = -2;
  EXPECT_NEAR(Curvature(h, 0.5, &memory), -2.0, 1e-14);
  EXPECT_EQ(memory, 0);
  // Below the first point the first cubic is continued: S(-1) = -5/3 + 2/3.
  EXPECT_NEAR(Value(h, -1.0), -1.0, 1e-14);
  // Same data with straight extrapolation: from slope 5/3 at x = 0, one unit to the left gives
  // -5/3 instead of the cubic's -1, and the second derivative out there is exactly 0.
  int straight = Make({0, 1, 2, 3}, {0, 1, 0, 1}, 1, 0.0, 1, 0.0, 1, 1);
  EXPECT_NEAR(Value(straight, -1.0), -5.0 / 3, 1e-14);
  EXPECT_NEAR(Slope(straight, -1.0), 5.0 / 3, 1e-14);
  EXPECT_NEAR(Value(straight, 4.0), 1.0 + 5.0 / 3, 1e-14);
  EXPECT_EQ(Curvature(straight, -1.0, &memory), 0.0);
}

// A line has zero second derivative, so natural ends reproduce it even on uneven spacing. x^2 has
// second derivative 2 up to its ends, which natural ends would force to 0; it therefore needs
// clamped ends with the true slopes.
TEST_F(CubicSplineTest, LinesAndClampedQuadraticsAreReproduced) {
  int line = Make({0, 1, 3, 4}, {1, 3, 7, 9}, 1, 0.0, 1, 0.0);
  for (double x : {0.3, 1.7, 3.5}) {
    EXPECT_NEAR(Value(line, x), 1 + 2 * x, 1e-13);
    EXPECT_NEAR(Slope(line, x), 2.0, 1e-13);
  }
  // f = x^2 with the true end slopes 0 and 6.
  int quadratic = Make({0, 0.5, 2, 3}, {0, 0.25, 4, 9}, 2, 0.0, 2, 6.0);
  for (double x : {0.1, 1.3, 2.6}) {
    EXPECT_NEAR(Value(quadratic, x), x * x, 1e-13);
    EXPECT_NEAR(Slope(quadratic, x), 2 * x, 1e-13);
  }
  EXPECT_NEAR(Slope(quadratic, 0.0), 0.0, 1e-13);
}

TEST_F(CubicSplineTest, DecreasingAbscissaeGiveTheSameFunction) {
  int up = Make({0, 1, 2, 4}, {1, 0, 2, 1}, 1, 0.0, 2, 0.5);
  // Only the points are reversed; the end conditions are not swapped. Left and right thus refer to
  // the smallest and largest x, not to the first and last array element: slope 0.5 applies at x =
  // 4 in both splines.
  int down = Make({4, 2, 1, 0}, {1, 2, 0, 1}, 1, 0.0, 2, 0.5);
  for (double x : {-0.5, 0.3, 1.5, 3.0, 4.5}) EXPECT_DOUBLE_EQ(Value(up, x), Value(down, x)) << x;
}

TEST_F(CubicSplineTest, PeriodicSplineRepeatsItsPeriod) {
  const double pi = std::acos(-1.0);
  std::vector<double> x, y;
  for (int i = 0; i <= 8; ++i) {
    x.push_back(i * pi / 4);
    // The last value is written as 0.0 because sin(2 pi) in floating point is about -2.4e-16,
    // while periodic data must have equal first and last y-values.
    y.push_back(i == 8 ? 0.0 : std::sin(i * pi / 4));
  }
  int h = Make(x, y, 3, 0.0, 7, 0.0);  // the right condition is not used
  ASSERT_GE(h, 0);
  for (double t : {0.3, 2.0, 5.5}) {
    EXPECT_NEAR(Value(h, t + 2 * pi), Value(h, t), 1e-12);
    EXPECT_NEAR(Value(h, t), std::sin(t), 2e-3);
  }
  // The second point lies just below the end of the period, so this compares the slope of the last
  // cubic with that of the first where they join.
  EXPECT_NEAR(Slope(h, 0.0), Slope(h, 2 * pi - 1e-15), 1e-8);
  int memory = -2;
  capture.Clear();
  EXPECT_EQ(Fatal([&] { Curvature(h, 1.0, &memory); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to getsp2 for cyclic data.\nThis is not supported.\nTerminating program.\n\n");
}

TEST_F(CubicSplineTest, CurvatureKeepsItsIntervalWhileLocating) {
  int h = Make({0, 1, 2, 3}, {0, 1, 0, 1}, 1, 0.0, 1, 0.0);
  int memory = -2;
  SetMode(2);
  // A memory never set is chosen afresh instead of being read as an interval.
  EXPECT_NEAR(Curvature(h, 1.5, &memory), 0.0, 1e-14);
  EXPECT_EQ(memory, 1);
  EXPECT_EQ(Flag(), 2);
  // The point lies in [2,3], where the second derivative would be 2, but the remembered interval
  // [1,2] is kept. Its line from -4 to 4 reaches 8 at 2.5, and the flag goes from 2 to 3 to report
  // the point outside the interval.
  EXPECT_NEAR(Curvature(h, 2.5, &memory), 8.0, 1e-13);  // interval 1 continued: 0.5 * 4 + 1.5 * 4
  EXPECT_EQ(memory, 1);
  EXPECT_EQ(Flag(), 3);
}

TEST_F(CubicSplineTest, RefusedCreationsAndInvalidHandles) {
  struct Case {
    std::vector<double> x, y;
    int leftEnd, rightEnd;
    const char* message;
  } cases[] = {
      {{0, 1}, {0, 1}, 1, 1, "\n\nFor cubic splines there must be at least 3 data points.\n\n"},
      {{0, 2, 1},
       {0, 1, 2},
       1,
       1,
       "\n\nFor cubic splines the x-values must be strictly monotonic (see items 2 and 3 which values "
       "are 2 and 1).\n\n"},
      {{0, 1, 2},
       {0, 1, 2},
       4,
       1,
       "\n\nFor cubic splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n"},
      {{0, 1, 2},
       {0, 1, 2},
       3,
       1,
       "\n\nFor cyclic cubic splines the first and last y-values must be the same.\n\n"},
      {{0, 1, 2},
       {0, 1, 2},
       1,
       3,
       "\n\nFor cubic splines the right-hand data is inconsistent with the left-hand indicator.\n\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    EXPECT_EQ(Make(c.x, c.y, c.leftEnd, 0.0, c.rightEnd, 0.0), -1);
    EXPECT_EQ(Err(), c.message);
  }
  // The messages below name index 0 for this spline, so the refused creations above did not use up
  // a slot.
  int first = Make({0, 1, 2}, {0, 1, 0}, 1, 0.0, 1, 0.0);
  int second = Make({0, 1, 2}, {0, 2, 0}, 1, 0.0, 1, 0.0);
  freespl(&first);
  capture.Clear();
  freespl(&first);
  EXPECT_EQ(
      Err(),
      "\n\nWarning.\n\nCall to freespl with index 0\nThis cubic spline has already been freed.\n"
      "Non-fatal error.\n\n");
  capture.Clear();
  EXPECT_EQ(Fatal([&] { Value(first, 0.5); }), 1);
  EXPECT_EQ(Err(),
            "\n\nCall to getspl with invalid index 0\nThis cubic spline has been freed.\n"
            "Terminating program.\n\n");
  freespl(&second);
  // Both slots are free by now, and the new spline gets the one freed last. A handle kept after
  // freespl may therefore come to denote a different spline.
  EXPECT_EQ(Make({0, 1, 2}, {0, 1, 0}, 1, 0.0, 1, 0.0), second);
  capture.Clear();
  // An index that was never handed out is fatal like a freed one, but has its own message.
  int bad = 3;
  double x = 0.0;
  EXPECT_EQ(Fatal([&] { getspd(&bad, &x); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to getspd with invalid index 3\nNo cubic spline with this index has been created.\n"
      "Terminating program.\n\n");
}

}  // namespace
