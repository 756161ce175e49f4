// N-dimensional stairs and linear splines: creation, reduction of one-point axes,
// evaluation with derivatives, integrals, discontinuity reports and refusals; and the
// constant Hermite matrices of the cubic cells.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ndspline_internal.h"
#include "ndspline_test_support.h"
#include "sparse.h"

namespace {

// The table runs with the first axis fastest, so the four values are x + 2y on the unit square.
// That gives 0.5 + 1 = 1.5 in the middle and slopes 1 and 2. There is no xy term, hence the zero
// mixed derivative.
TEST_F(NdSplineTest, LinearSquareCell) {
  Grid g({{0, 1}, {0, 1}}, {0, 1, 2, 3});
  int h = Linear(g, {1, 1, 1, 1});
  EXPECT_DOUBLE_EQ(Value(h, {0.5, 0.5}), 1.5);
  EXPECT_DOUBLE_EQ(D1(h, 1, {0.5, 0.5}), 1.0);
  EXPECT_DOUBLE_EQ(D1(h, 2, {0.5, 0.5}), 2.0);
  EXPECT_DOUBLE_EQ(D2(h, 1, 2, {0.5, 0.5}), 0.0);
  EXPECT_DOUBLE_EQ(D2(h, 2, 2, {0.5, 0.5}), 0.0);
}

// A function linear in each variable separately is exact inside every cell, however uneven the
// grid. The points x = 3.5 and y = -1.5 lie outside the axes, so they also check that boundary
// code 1 continues the end cell instead of holding its edge value.
TEST_F(NdSplineTest, TrilinearFunctionIsReproduced) {
  auto f = [](const std::vector<double>& p) {
    return 1 + p[0] - 2 * p[1] + 3 * p[2] + p[0] * p[1] - p[1] * p[2] + 2 * p[0] * p[1] * p[2];
  };
  Grid g({{0, 1, 3}, {-1, 0.5, 2, 2.5}, {0, 2}}, f);
  int h = Linear(g, {1, 1, 1, 1, 1, 1});
  std::vector<double> all(3), second(6);
  for (double x : {0.2, 2.0, 3.5})
    for (double y : {-1.5, 0.0, 1.0})
      for (double z : {0.3, 1.9}) {
        std::vector<double> p = {x, y, z};
        EXPECT_NEAR(Value(h, p), f(p), 1e-12);
        ASSERT_EQ(splevalalld(&h, p.data(), all.data()), 1);
        EXPECT_NEAR(all[0], 1 + y + 2 * y * z, 1e-12);
        EXPECT_NEAR(all[1], -2 + x - z + 2 * x * z, 1e-12);
        EXPECT_NEAR(all[2], 3 - y + 2 * x * y, 1e-12);
        ASSERT_EQ(splevalalld2(&h, p.data(), second.data()), 1);
        // Second derivatives come packed as the upper triangle, row by row: (1,1), (1,2), (1,3),
        // (2,2), (2,3), (3,3). The pure ones vanish because no variable is squared.
        const double expected[] = {0, 1 + 2 * z, 2 * y, 0, -1 + 2 * x, 0};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(second[k], expected[k], 1e-12) << k;
        // The direction pair may be given in either order: (3, 2) must equal packed entry 4, which
        // stands for (2, 3).
        EXPECT_NEAR(D2(h, 3, 2, p), -1 + 2 * x, 1e-12);
      }
}

// Codes come in pairs, lower end then upper end: 1 continues the end interval and 2 holds the end
// value. Here the last interval has slope 2, so x = 3 gives 3 when held and 3 + 2 = 5 when
// continued. Below the axis the first interval has slope 1, giving -1 when continued and 0 when
// held.
TEST_F(NdSplineTest, HeldAndExtrapolatedEnds) {
  Grid g({{0, 1, 2}}, {0, 1, 3});
  int held = Linear(g, {1, 2});
  EXPECT_DOUBLE_EQ(Value(held, {3.0}), 3.0);
  EXPECT_DOUBLE_EQ(D1(held, 1, {3.0}), 0.0);
  EXPECT_DOUBLE_EQ(Value(held, {-1.0}), -1.0);
  int extended = Linear(g, {2, 1});
  EXPECT_DOUBLE_EQ(Value(extended, {3.0}), 5.0);
  EXPECT_DOUBLE_EQ(D1(extended, 1, {3.0}), 2.0);
  EXPECT_DOUBLE_EQ(Value(extended, {-1.0}), 0.0);
}

// A step belongs to the point that starts it, so x = 1.0 already gives 6 while 1.99 still does.
// Outside the axis the nearest end value is held, and the last point's value 7 begins exactly at x
// = 2.
TEST_F(NdSplineTest, StairsHoldTheValueOfTheLeftPoint) {
  Grid g({{0, 1, 2}}, {5, 6, 7});
  int h = Stairs(g, {1, 1});
  struct Case {
    double x, value;
  } cases[] = {{-3, 5}, {0.5, 5}, {1.0, 6}, {1.99, 6}, {2.0, 7}, {9.0, 7}};
  for (const Case& c : cases) EXPECT_EQ(Value(h, {c.x}), c.value) << c.x;
  // No first derivative (nothing written), but all derivatives are zero.
  int direction = 1;
  // The -1 is a marker: it must survive the refused single derivative and then be replaced by 0 in
  // the call for all derivatives.
  double x = 0.5, d = -1;
  EXPECT_EQ(splevald(&h, &direction, &x, &d), 0);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(splevalalld(&h, &x, &d), 1);
  EXPECT_EQ(d, 0.0);
  EXPECT_DOUBLE_EQ(D2(h, 1, 1, {0.5}), 0.0);
}

// The table has one point on the caller's second axis, so it is dropped from the record, but
// callers go on passing three coordinates and counting three directions. The coordinate -100 has
// no effect: 0.5 + 10 * 1.5 = 15.5.
TEST_F(NdSplineTest, OnePointAxesAreRemoved) {
  auto f = [](const std::vector<double>& p) { return p[0] + 10 * p[2]; };
  Grid g({{0, 1}, {7}, {0, 1, 2}}, f);
  int h = Linear(g, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(Record(h).dimension, 2);
  EXPECT_DOUBLE_EQ(Value(h, {0.5, -100.0, 1.5}), 15.5);
  EXPECT_DOUBLE_EQ(D1(h, 2, {0.5, 0.0, 1.5}), 0.0);
  EXPECT_DOUBLE_EQ(D1(h, 3, {0.5, 0.0, 1.5}), 10.0);
  // Both outputs are sized for the caller's three axes, not the two that remain. Filling them with
  // -1 shows that the entries of the removed axis are written as zeros and not skipped.
  std::vector<double> all(3, -1), second(6, -1);
  double p[] = {0.5, 0.0, 1.5};
  ASSERT_EQ(splevalalld(&h, p, all.data()), 1);
  EXPECT_EQ(all, (std::vector<double>{1.0, 0.0, 10.0}));
  ASSERT_EQ(splevalalld2(&h, p, second.data()), 1);
  EXPECT_EQ(second, (std::vector<double>(6, 0.0)));
  // Every axis of one point: a stairs spline of one value; linear and cubic refuse it.
  Grid single({{2}, {3}}, {4});
  // With no axis left after the reduction, the spline is the constant 4 at any coordinates, here
  // (0, 0), which is not the grid point (2, 3).
  int s = Stairs(single, {1, 1, 1, 1});
  EXPECT_EQ(Value(s, {0, 0}), 4.0);
  // Clearing first makes the comparison below see this refusal's text alone. The same step
  // precedes each message check in these tests.
  capture.Clear();
  EXPECT_EQ(Linear(single, {1, 1, 1, 1}), -1);
  EXPECT_EQ(
      Err(),
      "\n\nLinear interpolation requires at least 2 data points in each direction.\nPlease check axis 1.\n\n");
  capture.Clear();
  EXPECT_EQ(Cubic(single, {1, 1, 1, 1}, {2, 2, 2, 2}), -1);
  EXPECT_EQ(
      Err(),
      "\n\nCubic interpolation requires at least 2 data points in each direction.\nPlease check axis 1.\n\n");
}

TEST_F(NdSplineTest, DecreasingAxisAndCompactedLine) {
  // A decreasing axis is turned round together with its values. The boundary codes are not turned:
  // they mean the low and high end of x, not the first and last listed point. Both splines
  // therefore continue to 9.5 at x = 0 and hold 7 at x = 6, although their tables are listed in
  // opposite order.
  int down = Linear(Grid({{5, 3, 1}}, {7, 8, 9}), {1, 2});
  int up = Linear(Grid({{1, 3, 5}}, {9, 8, 7}), {1, 2});
  for (double x : {0.0, 2.0, 4.5, 6.0}) EXPECT_DOUBLE_EQ(Value(down, {x}), Value(up, {x}));
  // The point at x = 1 lies on the line from (0, 0) to (2, 2), so creation drops it. The point at
  // x = 2 stays because the slope changes there from 1 to 3. Stored sizes and point numbers may
  // thus differ from those the caller passed.
  int line = Linear(Grid({{0, 1, 2, 3}}, {0, 1, 2, 5}), {1, 1});
  ASSERT_EQ(Record(line).sizes[0], 3);
  EXPECT_EQ(std::vector<double>(Record(line).axes[0], Record(line).axes[0] + 3),
            (std::vector<double>{0, 2, 3}));
}

TEST_F(NdSplineTest, PeriodicAxis) {
  Grid g({{0, 1, 2, 4}}, {1, 3, 2, 1});
  // Code 3 at the lower end makes the whole axis periodic: the upper code 1 passed here is stored
  // as 3. The period is the length of the axis, 4, and the first and last values must agree, here
  // both 1.
  int h = Linear(g, {3, 1});
  ASSERT_GE(h, 0);
  EXPECT_EQ(Record(h).boundaryCodes[1], 3);
  for (double x : {0.5, 3.0}) EXPECT_NEAR(Value(h, {x + 4.0}), Value(h, {x}), 1e-12);
  capture.Clear();
  // The values at the two ends are 1 and 2, so the curve could not close and the creation is
  // refused.
  int refused = Linear(Grid({{0, 1, 2}}, {1, 3, 2}), {3, 1});
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(
      Err(),
      "\n\nFor cyclic mode, the first and the last u values must be identical.\nCheck the values of u in direction 1\n");
  // The refused record left its slot free for the next creation.
  EXPECT_EQ(Linear(Grid({{0, 1}}, {0, 1}), {1, 1}), h + 1);
}

// The first evaluation leaves the spline in interval [1, 2], where the values go from 1 to 4. In
// mode 2 that interval stays in force past its end, so x = 2.5 gives 1 + 3 * 1.5 = 5.5, and the
// crossing is only flagged. Mode 0 moves to the right interval and gives 4 + 5 * 0.5 = 6.5.
TEST_F(NdSplineTest, CrossingWhileLocatingStaysInTheOldCell) {
  Grid g({{0, 1, 2, 3}}, {0, 1, 4, 9});
  int h = Linear(g, {1, 1}, 1);
  EXPECT_DOUBLE_EQ(Value(h, {1.5}), 2.5);
  SetMode(2);
  EXPECT_DOUBLE_EQ(Value(h, {2.5}), 5.5);  // interval [1, 2] continued
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  EXPECT_DOUBLE_EQ(Value(h, {2.5}), 6.5);
  // On a time axis the crossing is a time event at the grid point.
  int axis = 0, on = 1;
  // The axis index of this call counts from 0, unlike the derivative directions, which count from
  // 1.
  ASSERT_EQ(splxtime(&h, &axis, &on), 1);
  EXPECT_DOUBLE_EQ(Value(h, {2.5}), 6.5);
  // This evaluation puts the spline back into interval [1, 2] while the mode is still 0. Without
  // it the next one at 2.5 would start in its own interval and there would be no crossing to
  // report.
  EXPECT_DOUBLE_EQ(Value(h, {1.5}), 2.5);
  BeginDisconStep(0.0);
  // The time set here lies beyond the grid point, so the crossing at 2.0 is the earlier one and
  // replaces it.
  SetDisconTime(10.0);
  SetMode(2);
  EXPECT_DOUBLE_EQ(Value(h, {2.5}), 5.5);
  EXPECT_EQ(Flag(), 6);
  EXPECT_DOUBLE_EQ(GetTimeDiscon(), 2.0);
}

TEST_F(NdSplineTest, IntegralFromZero) {
  // The integral starts at 0 although the axis starts at 1, so the continued line y = x counts on
  // [0, 1] too. The result at 3 is 9 / 2 = 4.5; over the data alone it would be 4.
  int h = Linear(Grid({{1, 3}}, {1, 3}), {1, 1});
  double x = 3.0, v = 0;
  ASSERT_EQ(splevali(&h, &x, &v), 1);
  EXPECT_DOUBLE_EQ(v, 4.5);
  x = 2.0;
  ASSERT_EQ(splevali(&h, &x, &v), 1);
  EXPECT_DOUBLE_EQ(v, 2.0);
  // A changed point changes the integral.
  int index = 1;
  // Point index 1 is the one at x = 3, since points count from 0. The line now rises from 1 to 5,
  // and an integral kept from the calls above would still give 4.5 instead of 9 - 3 = 6.
  double value = 5.0;
  ASSERT_EQ(splsetpt(&h, &index, &value), 1);
  x = 3.0;
  ASSERT_EQ(splevali(&h, &x, &v), 1);
  EXPECT_DOUBLE_EQ(v, 6.0);  // the integral of 2x - 1
  Grid square({{0, 1}, {0, 1}}, {0, 1, 2, 3});
  int flat = Linear(square, {1, 1, 1, 1});
  capture.Clear();
  EXPECT_EQ(splevali(&flat, &x, &v), 0);
  EXPECT_EQ(Err(), "\n\nCall to splevali with spline of dimension greater than 1.\n");
}

TEST_F(NdSplineTest, PointWritesAreChecked) {
  Grid square({{0, 1}, {0, 1}}, {0, 1, 2, 3});
  int h = Linear(square, {1, 1, 1, 1});
  // One index per axis, counted from 0, so {1, 0} is the point x = 1, y = 0. Index 2 is one past
  // the end of a two-point axis; the message repeats that index as given but counts the axis from
  // 1.
  int inside[] = {1, 0}, outside[] = {0, 2};
  double value = 10.0;
  ASSERT_EQ(splsetpt(&h, inside, &value), 1);
  EXPECT_DOUBLE_EQ(Value(h, {1.0, 0.0}), 10.0);
  capture.Clear();
  EXPECT_EQ(splsetpt(&h, outside, &value), 0);
  EXPECT_EQ(Err(), "\n\nCall to splsetpt with invalid grid index 2 on axis 2\n");
  // The indices are the valid ones used above, so the refusal comes from the kind of spline alone.
  int cubic = Cubic(square, {1, 1, 1, 1}, {2, 2, 2, 2});
  capture.Clear();
  EXPECT_EQ(splsetpt(&cubic, inside, &value), 0);
  EXPECT_EQ(Err(), "\n\nCall to splsetpt for cubic spline.\n");
}

TEST_F(NdSplineTest, ExtrapolationStateReportsEachExcursionOnce) {
  int h = Linear(Grid({{0, 1}}, {0, 1}), {1, 1});
  struct Step {
    double x;
    int mode, result;
  } steps[] = {{0.5, 0, 0}, {1.5, 0, 1}, {2.0, 0, 0}, {0.5, 0, 0}, {-1.0, 0, 1}, {3.0, 0, 1}};
  for (const Step& s : steps) {
    SetMode(s.mode);
    EXPECT_EQ(splextrapol(&h, &s.x), s.result) << s.x;
  }
  // The last step left the state above the axis. In mode 2 the state is kept, so a return to the
  // inside does not change the result; it raises the flag instead.
  SetMode(2);
  double x = 0.5;
  EXPECT_EQ(splextrapol(&h, &x), 0);
  EXPECT_EQ(Flag(), 3);
}

TEST_F(NdSplineTest, ExtrapolationStateTakesOneCoordinatePerInternalAxis) {
  // The caller's first axis has one point and is removed: internal axis 0 is the caller's
  // second axis, on [0, 1]; the coordinate of internal axis 0 comes first.
  int h = Linear(Grid({{5}, {0, 1}}, {0, 1}), {1, 1, 1, 1});
  ASSERT_EQ(Record(h).dimension, 1);
  // The second coordinate is chosen to give the wrong answer if it were used: in the first three
  // steps it lies inside when the first is outside, or the other way round.
  struct Step {
    double x[2];  // x[1] must not be read
    int result;
  } steps[] = {{{1.5, 0.5}, 1}, {{0.5, 7.0}, 0}, {{-2.0, 0.5}, 1}, {{-3.0, 0.5}, 0}};
  SetMode(0);
  for (const Step& s : steps) EXPECT_EQ(splextrapol(&h, s.x), s.result) << s.x[0];
}

// Reordering changes the internal storage, which is why the first stored axis now has 2 points.
// Evaluation still takes coordinates and directions in the caller's order: at (1.5, 2) the
// derivative in direction 1 is 1 + y = 3.
TEST_F(NdSplineTest, ReorderKeepsTheCallersAxisOrder) {
  auto f = [](const std::vector<double>& p) { return p[0] + 10 * p[1] + p[0] * p[1]; };
  Grid g({{0, 1, 2}, {0, 5}}, f);
  int h = Linear(g, {1, 1, 2, 2});
  int order[] = {1, 0};
  ASSERT_EQ(splreorder(&h, order), 1);
  EXPECT_EQ(Record(h).sizes[0], 2);
  EXPECT_NEAR(Value(h, {1.5, 2.0}), f({1.5, 2.0}), 1e-12);
  EXPECT_NEAR(D1(h, 1, {1.5, 2.0}), 1 + 2.0, 1e-12);
  // Axis 0 appears twice and axis 1 is absent, so this is no permutation and the call returns 0.
  int bad[] = {0, 0};
  capture.Clear();
  EXPECT_EQ(splreorder(&h, bad), 0);
  EXPECT_EQ(Err(), "\n\nCall to splreorder with an order that is no permutation of 0..1.\n");
}

TEST_F(NdSplineTest, FreedSlotsAreRefusedAndReused) {
  int h = Linear(Grid({{0, 1}}, {0, 1}), {1, 1});
  EXPECT_EQ(splfree(&h), 1);
  // Freeing a slot that is already free succeeds too, so callers need not track whether it was
  // done.
  EXPECT_EQ(splfree(&h), 1);
  capture.Clear();
  double x = 0.5, v = -1;
  EXPECT_EQ(spleval(&h, &x, &v), 0);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(Err(), "\n\nThe spline 0 seems to be freed.\n");
  int order[] = {0};
  capture.Clear();
  EXPECT_EQ(splreorder(&h, order), 0);
  EXPECT_EQ(Err(), "\n\nThe spline 0 seems to be freed.\n");
  // The new spline gets the freed slot and with it the same number. An old copy of the handle then
  // reads the new table, as the value 1.0 halfway to 2 shows; the old table would give 0.5.
  EXPECT_EQ(Linear(Grid({{0, 1}}, {0, 2}), {1, 1}), h);
  EXPECT_DOUBLE_EQ(Value(h, {0.5}), 1.0);
}

TEST_F(NdSplineTest, InvalidHandlesAndDirections) {
  int h = Linear(Grid({{0, 1}}, {0, 1}), {1, 1});
  // One spline exists, so index 4 names no record. Directions count from 1, which makes 2 too
  // large for a single axis and 0 too small, while the axis index of splxtime counts from 0, which
  // makes 1 too large.
  int bad = 4, direction = 2, directions[] = {1, 0}, axis = 1, flag = 1, index = 0;
  double x = 0.5, v = 0, all[3];
  struct Case {
    std::function<int()> call;
    std::string message;
  } cases[] = {
      {[&] { return spleval(&bad, &x, &v); }, "\n\nCall to spleval with invalid index 4\n"},
      {[&] { return splevald(&bad, &direction, &x, &v); },
       "\n\nCall to splevald with invalid index 4\n"},
      {[&] { return splevald(&h, &direction, &x, &v); },
       "\n\nCall to splevald with invalid direction 2\n"},
      {[&] { return splevald2(&h, directions, &x, &v); },
       "\n\nCall to splevald2 with invalid second direction : 0\n"},
      {[&] { return splevalalld(&bad, &x, all); },
       "\n\nCall to splevalalld with invalid index 4\n"},
      {[&] { return splevalalld2(&bad, &x, all); },
       "\n\nCall to splevalalld2 with invalid index 4\n"},
      {[&] { return splevali(&bad, &x, &v); }, "\n\nCall to splevali with invalid index 4\n"},
      {[&] { return splsetpt(&bad, &index, &v); }, "\n\nCall to splsetpt with invalid index 4\n"},
      {[&] { return splxtime(&h, &axis, &flag); },
       "\n\nCall to splxtime with invalid axis index 1\n"},
      {[&] { return splextrapol(&bad, &x); }, "\n\nCall to splextrapol with invalid index 4\n"},
      {[&] { return splfree(&bad); }, "\n\nCall to splfree with invalid index 4\n"},
      {[&] { return splevalv(&bad, &x, &v); }, "\n\nCall to splevalv with invalid index 4\n"},
      {[&] { return splevalvd(&h, &direction, &x, &v); },
       "\n\nCall to splevalvd with invalid direction 2\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(Err(), c.message);
  }
  // The vector entry point that refused the bad handle above gives the ordinary value for a good
  // one.
  EXPECT_EQ(splevalv(&h, &x, &v), 1);
  EXPECT_DOUBLE_EQ(v, 0.5);
}

TEST_F(NdSplineTest, RefusedCreations) {
  struct Case {
    std::function<int()> create;
    std::string message;
  };
  Grid good({{0, 1}}, {0, 1});
  // Two equal neighbours are enough to break strict monotonicity. The message counts items from 1
  // and adds the two x values in brackets, which are both 1 here.
  Grid equal({{0, 1, 1}}, {0, 1, 2});
  Grid bad({{0, 1}}, {0, std::nan("")});
  Grid empty({{0, 1}, {}}, {});
  Grid none({{}}, {});
  // Only the first code is valid; the rest are 0. The case with method 5 passes them and still
  // expects the message about the method, so the method has to be checked before the boundary
  // codes.
  int nine = 9, zero = 0, codes[18] = {1}, disc = 0;
  double slopes[18] = {};
  Case cases[] = {
      {[&] {
         // The arrays describe a single axis, so a dimension of nine must be refused before any
         // entry past the first is read.
         return lsplinitnd(&nine, good.sizes.data(), good.pointers.data(), good.values.data(),
                           codes, &disc);
       },
       "\n\nCall to lsplinitnd with dim=9.\nMaximum dimension is 8.\n"},
      {[&] {
         return csplinitnd(&zero, good.sizes.data(), good.pointers.data(), good.values.data(),
                           codes, &disc);
       },
       "\nThe dimension of splines must be strictly positive.\n"},
      {[&] {
         // The first axis is fine and the second has no points, which gives the general message
         // with the caller's axis number 2.
         return Linear(empty, {1, 1, 1, 1});
       },
       "\n\nSpline interpolation requires at least 1 data point in each direction.\nPlease check axis 2.\n\n"},
      // An empty axis that is the one effective axis gets the kind's minimum-points line.
      {[&] {
         return Stairs(none, {1, 1});
       },
       "\n\nConstant interpolation requires at least 1 data points in each direction.\nPlease check axis 1.\n\n"},
      {[&] {
         return Linear(none, {1, 1});
       },
       "\n\nLinear interpolation requires at least 2 data points in each direction.\nPlease check axis 1.\n\n"},
      {[&] {
         return Cubic(none, {1, 1}, {2, 2});
       },
       "\n\nCubic interpolation requires at least 2 data points in each direction.\nPlease check axis 1.\n\n"},
      {[&] {
         return Linear(good, {1, 5});
       },
       "\n\nSpline interpolation requires the boundary condition indicator be in range 1 to 4.\n\nPlease "
       "check the boundary conditions of axis 1.\n\n"},
      {[&] {
         // Stairs take codes 1 and 2 only, so the periodic code 3 that linear and cubic splines
         // accept is out of range here.
         return Stairs(good, {1, 3});
       },
       "\n\nConstant interpolation requires the boundary condition indicator be in range 1 to 2.\n\nPlease "
       "check the boundary conditions of axis 1.\n\n"},
      {[&] {
         return Linear(equal, {1, 1});
       },
       "\n\nSpline interpolation requires strictly monotonic x values.\nPlease check items 2 and 3 (resp. 1 "
       "and 1) of axis 1.\n\n"},
      {[&] {
         return Linear(bad, {1, 1});
       },
       "\n\nNaN or Inf found in table data.\nPlease check item 2 of table array.\n\n"},
      {[&] {
         int method = 5, d = 1, modes[] = {2, 2};
         return korsplinitnd(&method, &d, good.sizes.data(), good.pointers.data(),
                             good.values.data(), codes, slopes, modes, &disc);
       },
       "\n\nCall to korsplinitnd with invalid coefficient method (5). This argument mustbe in range [1,4]\n"},
      {[&] {
         return Cubic(good, {1, 1}, {1, 3});
       },
       "\n\nCubic interpolation requires the extrapolation mode indicator be in range 1 to 2.\n\nPlease "
       "check 'ext_mode' on axis 1.\n\n"},
      {[&] {
         // Each condition is valid alone, and the pair clashes at the upper end: code 4 asks for a
         // constant second derivative over the end interval, while mode 1 continues as a straight
         // line.
         return Cubic(good, {1, 4}, {2, 1});
       },
       "\n\nBoundary condition 'constant y\"' is not compatible with 'linear extrapolation' mode.\n\nPlease "
       "select 'cubic extrapolation' on axis 1.\n\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    EXPECT_EQ(c.create(), -1);
    EXPECT_EQ(Err(), c.message);
  }
}

// The limit of five applies after one-point axes are removed. Seven axes with two of one point
// leave five and are accepted; giving one of them a second point leaves six, and the message then
// reports both numbers, 7 and 6.
TEST_F(NdSplineTest, CubicDimensionLimitCountsEffectiveAxes) {
  std::vector<std::vector<double>> axes(7, std::vector<double>{0, 1});
  axes[2] = {0.5};
  axes[5] = {0.5};
  Grid five(axes, [](const std::vector<double>& p) { return p[0] + p[6]; });
  EXPECT_GE(Cubic(five, std::vector<int>(14, 1), std::vector<int>(14, 2)), 0);
  axes[5] = {0, 1};
  Grid six(axes, [](const std::vector<double>& p) { return p[0] + p[6]; });
  capture.Clear();
  EXPECT_EQ(Cubic(six, std::vector<int>(14, 1), std::vector<int>(14, 2)), -1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to korsplinitnd with dim=7.(simplified to 6).\nMaximum dimension is 5 for cubic interpolation.\n");
}

// --- Hermite coefficient matrices ----------------------------------------------------------

std::vector<double> Dense(SparseMatrix* m) {
  std::vector<double> out(static_cast<size_t>(m->nRows) * m->nColumns);
  SparseMatrixToArray(m, out.data());
  return out;  // (row r, column c) at c * nRows + r
}

TEST(NCubicCoefMatrix, OneDimensionIsTheHermiteMatrix) {
  SparseMatrix* m = NCubicCoefMatrix1();
  // Rows are the powers of t from 0 to 3; columns are the two end values, then the two end slopes.
  // Row 2 thus reads -3 f0 + 3 f1 - 2 m0 - m1. The matrix has 1 + 1 + 4 + 4 = 10 non-zero entries.
  const double H[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};
  std::vector<double> a = Dense(m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a[c * 4 + r], H[r][c]);
  FreeSparseMatrix(m);
}

// Entries for d axes are products of d one-axis entries, so the counts are powers. The one-axis
// columns hold 2 or 3 non-zeros, giving 2^d to 3^d per column and 10^d in total. Its last row is
// full and ends in 1, so the same holds for every d.
TEST(NCubicCoefMatrix, CountsAndKnownEntries) {
  SparseMatrix* (*builders[])() = {NCubicCoefMatrix1, NCubicCoefMatrix2, NCubicCoefMatrix3,
                                   NCubicCoefMatrix4, NCubicCoefMatrix5};
  for (int d = 1; d <= 5; ++d) {
    SparseMatrix* m = builders[d - 1]();
    int size = 1 << (2 * d), total = 0, lastRow = 0;
    double lastEntry = 0;
    for (int c = 0; c < size; ++c) {
      int count = m->columnCount[c];
      EXPECT_GE(count, 1 << d);
      EXPECT_LE(count, static_cast<int>(std::pow(3, d)));
      total += count;
      // Row numbers must rise strictly within a column, without duplicates. The test of the last
      // row below depends on it, since it looks only at a column's final entry.
      for (int k = 0; k + 1 < count; ++k) EXPECT_LT(m->columnRows[c][k], m->columnRows[c][k + 1]);
      if (m->columnRows[c][count - 1] == size - 1) {
        ++lastRow;
        if (c == size - 1) lastEntry = m->columnValues[c][count - 1];
      }
    }
    EXPECT_EQ(total, static_cast<int>(std::pow(10, d))) << d;
    EXPECT_EQ(lastRow, size) << d;
    EXPECT_EQ(lastEntry, 1.0) << d;
    FreeSparseMatrix(m);
  }
  SparseMatrix* a2 = NCubicCoefMatrix2();
  std::vector<int> rows(a2->columnRows[0], a2->columnRows[0] + a2->columnCount[0]);
  std::vector<double> values(a2->columnValues[0], a2->columnValues[0] + a2->columnCount[0]);
  // Column 0 of one axis is 1, 0, -3, 2. Its products fill row r0 + 4 r1: row 10 is r0 = r1 = 2,
  // giving (-3)(-3) = 9, and row 11 is r0 = 3, r1 = 2, giving 2 * (-3) = -6. Rows with a zero
  // factor are not stored.
  EXPECT_EQ(rows, (std::vector<int>{0, 2, 3, 8, 10, 11, 12, 14, 15}));
  EXPECT_EQ(values, (std::vector<double>{1, -3, 2, -3, 9, -6, 2, -6, 4}));
  std::vector<double> a = Dense(a2);
  // Columns go in blocks of four corners: values, slopes along axis 0, slopes along axis 1, mixed
  // derivatives. Each entry multiplies factors from 2, -2 for end values and 1, 1 for end slopes,
  // so the first block is 4, -4, -4, 4.
  const double row15[] = {4, -4, -4, 4, 2, 2, -2, -2, 2, -2, 2, -2, 1, 1, 1, 1};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(a[c * 16 + 15], row15[c]) << c;
  FreeSparseMatrix(a2);
}

TEST(NCubicCoefMatrix, MapsCornerDataToTheCoefficientsOfATensorCubic) {
  // p(t0, t1) = sum c[k0 + 4 k1] t0^k0 t1^k1 on a cell of widths h0, h1: its corner data
  // are values, h0 p_t0, h1 p_t1 and h0 h1 p_t0t1 in physical derivatives, i.e. the
  // derivatives in t.
  double c[16];
  for (int k = 0; k < 16; ++k) c[k] = std::sin(1.0 + k);
  auto p = [&](double t0, double t1, int d0, int d1) {
    double sum = 0;
    for (int k1 = 0; k1 < 4; ++k1)
      for (int k0 = 0; k0 < 4; ++k0) {
        // Derivative of t^k of the given order: k (k-1) ... times the lower power, so k = 3 once
        // derived at t = 1 gives 3. Orders above k return 0 without calling pow, which at t = 0
        // would get a negative exponent and yield infinity.
        auto term = [](int k, int order, double t) {
          double f = 1;
          for (int j = 0; j < order; ++j) f *= k - j;
          return k < order ? 0.0 : f * std::pow(t, k - order);
        };
        sum += c[k0 + 4 * k1] * term(k0, d0, t0) * term(k1, d1, t1);
      }
    return sum;
  };
  std::vector<double> corner;
  const int sets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // The corner data must follow the column order of the matrix: derivative set outside, corner
  // inside, with bit 0 of the corner choosing the end on axis 0 and bit 1 the end on axis 1.
  for (const auto& s : sets)
    for (int cc = 0; cc < 4; ++cc) corner.push_back(p(cc & 1, cc >> 1 & 1, s[0], s[1]));
  SparseMatrix* m = NCubicCoefMatrix2();
  std::vector<double> out(16);
  SparseMatrixVectorProduct(m, corner.data(), out.data());
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(out[k], c[k], 1e-12) << k;
  FreeSparseMatrix(m);
}

// The nested gathering takes the corners of the cell of the last evaluation in corner order:
// on a table of the grid indices (i0 + 10 i1 + 100 i2) corner c holds the index sum of
// interval j + bit j of c.
TEST_F(NdSplineTest, NestedCornerGatheringFollowsTheCornerBits) {
  // The first axis varies fastest, so it is the innermost loop. The three digits of each value
  // then tell which grid point it came from. The values are linear along each axis, so the
  // expected corners also need every collinear point to stay in the table.
  std::vector<double> table;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 3; ++i) table.push_back(i + 10 * j + 100 * k);
  Grid g({{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2}}, table);
  const int h = Linear(g, {1, 1, 1, 1, 1, 1});
  ASSERT_GE(h, 0);
  // The evaluation is needed for its effect: it leaves the cell in the record, and the gathering
  // starts from there.
  Value(h, {1.5, 2.2, 0.3});  // cell (1, 2, 0)
  NdSpline* r = &GetNdSplineRegistry()->records[h];
  // The evaluation may already have filled the corners, so they are overwritten with -1, a value
  // the table does not contain. Corner 0 must then read 21 and corner 7 must read 132.
  std::fill(r->corners, r->corners + 8, -1.0);
  GatherCornersNested(r);
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(r->corners[c], (1 + (c & 1)) + 10 * (2 + (c >> 1 & 1)) + 100 * (0 + (c >> 2 & 1)))
        << c;
}

// The interval number runs from -1, below the axis, to n - 1, at or above the last point. In these
// cases the result is 1 exactly when the number changes, so a stale number that is merely brought
// back into range counts as a change.
TEST_F(NdSplineTest, RefreshIntervalKeepsClampsOrSearches) {
  const double axis[] = {0.0, 1.0, 2.0, 4.0};
  const struct {
    double x;
    int before, after, result;
  } cases[] = {
      {1.5, 1, 1, 0},     // still inside
      {3.0, 1, 2, 1},     // moved on: searched
      {-1.0, -1, -1, 0},  // below the axis, kept
      {-1.0, -7, -1, 1},  // clamped to -1, where it lies
      {5.0, 9, 3, 1},     // clamped to n - 1, where it lies
      {4.0, 3, 3, 0},     // the last point belongs to n - 1
      {0.5, 9, 0, 1},     // clamped, then searched
      {2.0, 2, 2, 0},     // a grid point starts its interval
  };
  for (const auto& c : cases) {
    // The number is both input and output, so each case works on its own copy.
    int k = c.before;
    EXPECT_EQ(RefreshInterval(c.x, axis, 4, &k), c.result) << c.x << " from " << c.before;
    EXPECT_EQ(k, c.after) << c.x << " from " << c.before;
  }
}

}  // namespace
