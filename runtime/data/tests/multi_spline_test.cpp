// Multiple splines and multiple 3-D splines.
#include <cmath>
#include <limits>
#include <vector>

#include "spline_test_support.h"
#include "splines.h"

namespace {

// One member of a multiple spline: the points (x, z) of a curve that belongs to a single y. x and
// z must have equal length, because Make takes the point count from x alone.
struct Curve {
  double y;
  std::vector<double> x, z;
};

// Fixture that turns a list of curves into the flat arrays msplinit_ expects and evaluates through
// the returned handle. An evaluation works in two steps: the members on either side of y are
// evaluated at x, and their results are blended linearly in y.
class MultiSplineTest : public SplineTest {
 protected:
  // top and bottom are the out-of-range indicators in y, left and right those of the members in x.
  // Type 0 makes linear members and type 1 cubic ones. A refused creation returns -1.
  int Make(const std::vector<Curve>& curves, int top, int bottom, int type = 0, int left = 1,
           int right = 1) {
    // The curves lie one after another in x and z, and counts tells where each one ends. The
    // members may therefore differ in length and in their nodes.
    std::vector<int> counts;
    std::vector<double> x, y, z;
    for (const Curve& c : curves) {
      counts.push_back(static_cast<int>(c.x.size()));
      y.push_back(c.y);
      x.insert(x.end(), c.x.begin(), c.x.end());
      z.insert(z.end(), c.z.begin(), c.z.end());
    }
    int n = static_cast<int>(curves.size()), natural = 1;
    // Both ends of the cubic members are natural ones, and the same zero slope is passed for each.
    double slope = 0.0;
    return msplinit_(&n, counts.data(), x.data(), y.data(), z.data(), &top, &bottom, &natural,
                     &slope, &natural, &slope, &left, &right, &type);
  }
  double Value(int h, double x, double y, int disc = 0) { return getmspl_(&h, &x, &y, &disc); }
  double Dx(int h, double x, double y) {
    int disc = 0;
    return getmspdx_(&h, &x, &y, &disc);
  }
  double Dy(int h, double x, double y) {
    int disc = 0;
    return getmspdy_(&h, &x, &y, &disc);
  }
};

TEST_F(MultiSplineTest, MembersAreSortedAndBlendedLinearlyInY) {
  // Members of 3 and 5 points, given in decreasing y.
  int h = Make({{2.0, {0, 2, 4, 6, 8}, {10, 12, 14, 16, 18}}, {1.0, {0, 1, 4}, {0, 1, 4}}}, 2, 2);
  ASSERT_GE(h, 0);
  // The member at y = 1 was given second but is stored first, so member numbers follow rising y
  // and not the order of the call.
  EXPECT_EQ(GetMultiSplineRegistry()->records[h].y[0], 1.0);
  EXPECT_DOUBLE_EQ(Value(h, 3.0, 1.0), 3.0);
  EXPECT_DOUBLE_EQ(Value(h, 3.0, 2.0), 13.0);
  // y = 1.25 lies a quarter of the way from 1 to 2: 0.75 * 3 + 0.25 * 13 = 5.5. The derivative in
  // y is the difference of the two members over their distance, (13 - 3) / 1 = 10.
  EXPECT_DOUBLE_EQ(Value(h, 3.0, 1.25), 0.75 * 3.0 + 0.25 * 13.0);
  EXPECT_DOUBLE_EQ(Dx(h, 3.0, 1.25), 0.75 * 1.0 + 0.25 * 1.0);
  EXPECT_DOUBLE_EQ(Dy(h, 3.0, 1.25), 10.0);
  // Beyond the members: held (2) or extrapolated from the two end members (1).
  EXPECT_DOUBLE_EQ(Value(h, 3.0, 0.0), 3.0);
  EXPECT_DOUBLE_EQ(Dy(h, 3.0, 5.0), 0.0);
  // At x = 3 the members give 3 and 13, so the slope in y is 10 and one step below y = 1 the value
  // is 3 - 10 = -7.
  int extended = Make({{1.0, {0, 4}, {0, 4}}, {2.0, {0, 8}, {10, 18}}}, 1, 1);
  EXPECT_DOUBLE_EQ(Value(extended, 3.0, 0.0), 3.0 - 10.0);
  EXPECT_DOUBLE_EQ(Dy(extended, 3.0, 5.0), 10.0);
}

TEST_F(MultiSplineTest, CubicMembers) {
  // Straight members are reproduced by cubic splines with natural ends.
  int h = Make({{0.0, {0, 1, 2}, {0, 2, 4}}, {1.0, {0, 1, 2, 3}, {1, 2, 3, 4}}}, 2, 2, 1);
  ASSERT_GE(h, 0);
  EXPECT_NEAR(Value(h, 1.5, 0.5), 0.5 * 3.0 + 0.5 * 2.5, 1e-13);
  EXPECT_NEAR(Dx(h, 1.5, 0.5), 0.5 * 2.0 + 0.5 * 1.0, 1e-13);
}

TEST_F(MultiSplineTest, KeepsItsMemberIntervalWhileLocating) {
  // The members are constant at 0, 1 and 4, so the result depends on y alone and shows which pair
  // of members was used.
  int h = Make({{0.0, {0, 1}, {0, 0}}, {1.0, {0, 1}, {1, 1}}, {2.0, {0, 1}, {4, 4}}}, 1, 1);
  const int disc = 1;
  // This evaluation leaves the interval between members 0 and 1 in the record for the mode 2 call.
  EXPECT_DOUBLE_EQ(Value(h, 0.5, 0.5, disc), 0.5);
  LeaveFirstCall();
  SetMode(2);
  EXPECT_DOUBLE_EQ(Value(h, 0.5, 1.5, disc), 1.5);  // members 0 and 1 continued
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  // In mode 0 the pair is chosen again, members 1 and 2: 1 + 3 * 0.5 = 2.5.
  EXPECT_DOUBLE_EQ(Value(h, 0.5, 1.5, disc), 2.5);
}

TEST_F(MultiSplineTest, RefusedCreations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case is refused for one reason, and splines and points are numbered from 1 in the
  // messages. Left indicator 3 asks each member to close in x, whereas top indicator 3 compares
  // the first and last members. The cubic case with two points is refused while a member is being
  // created, so the member's own message comes first and that of the multiple spline follows.
  struct Case {
    std::vector<Curve> curves;
    int top, bottom, type, left;
    const char* message;
  } cases[] = {
      {{{0.0, {0, 1}, {0, 1}}},
       1,
       1,
       0,
       1,
       "\n\nFor multiple splines there must be at least 2 splines!\n\n"},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0}, {0}}},
       1,
       1,
       0,
       1,
       "\n\nFor multiple splines, each spline must have at least 2 data points.\nThis is not the case for "
       "the spline # 2\n\n"},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0, 1}, {0, 1}}, {2.0, {0, 1, 2}, {0, nan, 1}}},
       1,
       1,
       0,
       1,
       "\n\nError in multiple splines: the 2th z-value of the spline # 3 is NaN of Inf."},
      {{{0.0, {0, 1}, {0, 1}}, {nan, {0, 1}, {0, 1}}},
       1,
       1,
       0,
       1,
       "\n\nError in multiple splines: the 2th y-value is NaN of Inf."},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0, 2, 2}, {0, 1, 2}}},
       1,
       1,
       0,
       1,
       "\n\nError in multiple splines: the x-values of the spline # 2 are not strictly monotonic (see "
       "items 2 and 3 which values are 2 and 2).\n\n"},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0, 1}, {0, 1}}},
       1,
       1,
       2,
       1,
       "\n\nFor multiple splines, the spline type indicator must be 0 or 1.\n\n"},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0, 1}, {0, 1}}},
       4,
       1,
       0,
       1,
       "\n\nFor multiple splines the top data out of range indicator must be 1, 2 or 3.\n\n"},
      {{{0.0, {0, 1}, {0, 0}}, {1.0, {0, 1}, {0, 1}}},
       1,
       1,
       0,
       3,
       "\n\nError in multiple splines: for cyclic linear splines the first and last z-values must be the "
       "same.\nThis is not the case in the spline 2.\n\n"},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0, 1, 2}, {0, 1, 2}}},
       3,
       1,
       0,
       1,
       "\n\nError in multiple splines: for cyclic linear splines the first and last splines must have the "
       "same number of points.\n\n"},
      {{{0.0, {0, 1}, {0, 1}}, {1.0, {0, 1}, {0, 1}}},
       1,
       1,
       1,
       1,
       "\n\nFor cubic splines there must be at least 3 data points.\n\n\nError in multiple spline "
       "structure initialisation.\nTerminating program\n\n"},
      {{{1.0, {0, 1}, {0, 1}}, {1.0, {0, 1}, {0, 1}}},
       1,
       1,
       0,
       1,
       "\n\nError in multiple splines: the y-values are not strictly monotonic (see items which values "
       "are 1).\n\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    EXPECT_EQ(Make(c.curves, c.top, c.bottom, c.type, c.left), -1);
    EXPECT_EQ(Err(), c.message);
  }
  // The records left by refusals after their creation are not usable handles.
  int count = GetMultiSplineRegistry()->count;
  ASSERT_GT(count, 0);
  capture.Clear();
  EXPECT_EQ(Fatal([&] { Value(count - 1, 0.0, 0.0); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to getmspl_ with invalid index 1\nNo multiple spline with this index has been "
      "created.\nTerminating program.\n\n");
}

// Fixture for splines over x, y and z, built as slices at fixed z that are themselves multiple
// splines. Make samples a function on the slices, and the tests call the library evaluators
// directly with the returned handle.
class MultiSpline3dTest : public SplineTest {
 protected:
  // Slices of two straight curves each, the slice at z holding w = f(x, y, z).
  template <class F>
  int Make(const std::vector<double>& zs, const std::vector<double>& ys, F f, int top, int bottom) {
    // Two levels of counts describe the flat arrays: counts holds the points of each curve, curves
    // the number of curves in each slice.
    std::vector<int> counts, curves;
    std::vector<double> x, y, w;
    for (double z : zs) {
      curves.push_back(static_cast<int>(ys.size()));
      for (double yv : ys) {
        counts.push_back(2);
        y.push_back(yv);
        // Two points per curve suffice, since the functions used here are straight lines in x.
        for (double xv : {0.0, 2.0}) {
          x.push_back(xv);
          w.push_back(f(xv, yv, z));
        }
      }
    }
    // total is the number of curves over all slices, which is the length of counts and y, while zs
    // has one entry per slice.
    int n = static_cast<int>(zs.size()), total = static_cast<int>(counts.size()), end = 1, left = 1,
        type = 0;
    double slope = 0.0;
    return m3dsplinit_(&n, &total, counts.data(), curves.data(), x.data(), y.data(), zs.data(),
                       w.data(), &top, &bottom, &end, &slope, &end, &slope, &left, &left, &type);
  }
};

// The function is linear in each coordinate taken alone, so blending in x, y and z reproduces it
// exactly. The product term makes each derivative depend on the other two coordinates, which would
// expose a mix-up of the axes.
double Trilinear(double x, double y, double z) { return 1 + x + 2 * y + 3 * z + x * y * z; }

TEST_F(MultiSpline3dTest, ReproducesATrilinearFunctionFromSlicesInAnyOrder) {
  int h = Make({3.0, 1.0, 0.0}, {0.0, 1.0}, Trilinear, 2, 2);
  ASSERT_GE(h, 0);
  // The slices were given from z = 3 down to 0, but the record holds them in rising order.
  EXPECT_EQ(GetMultiSpline3dRegistry()->records[h].z[0], 0.0);
  const int disc = 0;
  for (double x : {0.5, 1.5})
    for (double y : {0.25, 0.75})
      for (double z : {0.0, 0.5, 1.0, 2.2}) {
        EXPECT_NEAR(getm3dspl_(&h, &x, &y, &z, &disc), Trilinear(x, y, z), 1e-12);
        EXPECT_NEAR(getm3dspdx_(&h, &x, &y, &z, &disc), 1 + y * z, 1e-12);
        EXPECT_NEAR(getm3dspdy_(&h, &x, &y, &z, &disc), 2 + x * z, 1e-12);
        EXPECT_NEAR(getmspdz_(&h, &x, &y, &z, &disc), 3 + x * y, 1e-12);
      }
  double x = 1.0, y = 0.5, z = 10.0;
  // With top indicator 2 the slice at z = 3 is held for z = 10, and the derivative in z is exactly
  // zero there.
  EXPECT_NEAR(getm3dspl_(&h, &x, &y, &z, &disc), Trilinear(1.0, 0.5, 3.0), 1e-12);
  EXPECT_EQ(getmspdz_(&h, &x, &y, &z, &disc), 0.0);
}

TEST_F(MultiSpline3dTest, FirstDerivativeWhileLocatingTakesTheIntervalFound) {
  // All intervals in z give the same derivative, 3 + 1 * 0.5 = 3.5, so the value cannot tell which
  // one was used; the memory checked at the end does.
  int h = Make({0.0, 1.0, 2.0}, {0.0, 1.0}, Trilinear, 2, 2);
  const int disc = 1;
  double x = 1.0, y = 0.5, z = 1.5;
  // No evaluation came before, so there is no interval to keep even in mode 2. The search finds
  // [1, 2], stores its number 1 in the memory for the derivative and reports flag 2.
  SetMode(2);
  EXPECT_NEAR(getmspdz_(&h, &x, &y, &z, &disc), 3.5, 1e-12);
  EXPECT_EQ(Flag(), 2);
  EXPECT_EQ(GetMultiSpline3dRegistry()->records[h].zDerivMemory, 1);
}

// Here the refusals concern the z-direction: equal slice positions, a single slice, slices of one
// curve and a bottom indicator of 0. The count of curves per slice is checked slice by slice, so
// the first slice is the one named.
TEST_F(MultiSpline3dTest, RefusedCreations) {
  capture.Clear();
  EXPECT_EQ(Make({1.0, 1.0}, {0.0, 1.0}, Trilinear, 1, 1), -1);
  EXPECT_EQ(
      Err(),
      "\n\nError in multiple splines: the z-values are not strictly monotonic (see items 1 and 2 "
      "which values are 1 and 1).\n\n");
  capture.Clear();
  EXPECT_EQ(Make({1.0}, {0.0, 1.0}, Trilinear, 1, 1), -1);
  EXPECT_EQ(Err(),
            "\n\nFor multiple splines there must be at least 2 splines in the z-direction!\n\n");
  capture.Clear();
  EXPECT_EQ(Make({0.0, 1.0}, {0.0}, Trilinear, 1, 1), -1);
  EXPECT_EQ(
      Err(),
      "\n\nFor multiple splines, each z-direction must have at least 2 data points.\nThis is not the "
      "case for the spline # 1\n\n");
  capture.Clear();
  EXPECT_EQ(Make({0.0, 1.0}, {0.0, 1.0}, Trilinear, 1, 0), -1);
  EXPECT_EQ(
      Err(),
      "\n\nFor multiple splines the bottom data out of range indicator must be 1, 2 or 3.\n\n");
  capture.Clear();
  int bad = 5;
  // One zero serves as x, y and z, because the call stops at the invalid index.
  double v = 0;
  const int disc = 0;
  EXPECT_EQ(Fatal([&] { getmspdz_(&bad, &v, &v, &v, &disc); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to getmspdz_ with invalid index 5\nNo multiple spline with this index has been "
      "created.\nTerminating program.\n\n");
  capture.Clear();
  EXPECT_EQ(Fatal([&] { getm3dspl_(&bad, &v, &v, &v, &disc); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to getm3dspl_ with invalid index 5\nNo multiple 3d spline with this index has been "
      "created.\nTerminating program.\n\n");
}

}  // namespace
