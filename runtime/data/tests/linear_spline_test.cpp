// One-dimensional linear splines.
#include <cmath>
#include <string>
#include <vector>

#include "spline_test_support.h"
#include "splines.h"

namespace {

// Fixture for one-dimensional splines that are created by Make and then used through the returned
// handle. Value, Slope and Integral evaluate with disc = 0 unless a test wants the record's
// interval memory to matter while switches are being located. Record looks behind the handle,
// which is the index into the registry's records, to see what was really stored.
class LinearSplineTest : public SplineTest {
 protected:
  // The indicators are 1 to extrapolate, 2 to hold and 3 for a periodic spline; a refused creation
  // returns -1.
  int Make(const std::vector<double>& x, const std::vector<double>& y, int left, int right) {
    int n = static_cast<int>(x.size());
    return lsplinit_(&n, x.data(), y.data(), &left, &right);
  }
  double Value(int h, double x, int disc = 0) { return getlspl(&h, &x, &disc); }
  double Slope(int h, double x, int disc = 0) { return getlspd(&h, &x, &disc); }
  double Integral(int h, double x, int disc = 0) { return getlspi(&h, &x, &disc); }
  const LinearSpline& Record(int h) { return GetLinearSplineRegistry()->records[h]; }
};

// An inner point on the straight line through its neighbours adds nothing and is not stored. The
// record can therefore be shorter than the input, and interval numbers refer to the stored points.
TEST_F(LinearSplineTest, RedundantPointsAreDropped) {
  int flat = Make({0, 1, 2, 3}, {1, 1, 1, 2}, 1, 1);
  ASSERT_EQ(Record(flat).n, 3);
  EXPECT_EQ(std::vector<double>(Record(flat).x, Record(flat).x + 3),
            (std::vector<double>{0, 2, 3}));
  int straight = Make({0, 1, 2, 3}, {0, 1, 2, 5}, 1, 1);
  ASSERT_EQ(Record(straight).n, 3);
  EXPECT_EQ(std::vector<double>(Record(straight).y, Record(straight).y + 3),
            (std::vector<double>{0, 2, 5}));
  // The point at x = 1 is no longer stored, yet the line from (0, 0) to (2, 2) still gives 1
  // there.
  EXPECT_DOUBLE_EQ(Value(straight, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(Value(straight, 2.5), 3.5);
}

TEST_F(LinearSplineTest, DecreasingAbscissaeGiveTheSameFunction) {
  // The same three points in reverse order; 0.0 and 4.0 check that both extrapolated ends follow
  // the reversal.
  int down = Make({3, 2, 1}, {30, 20, 15}, 1, 1);
  int up = Make({1, 2, 3}, {15, 20, 30}, 1, 1);
  for (double x : {0.0, 1.0, 1.5, 2.0, 2.7, 3.0, 4.0})
    EXPECT_DOUBLE_EQ(Value(down, x), Value(up, x)) << x;
}

TEST_F(LinearSplineTest, OutOfRangeIndicators) {
  int held = Make({0, 1, 2}, {1, 3, 4}, 2, 3);
  EXPECT_DOUBLE_EQ(Value(held, -1.0), 1.0);
  EXPECT_DOUBLE_EQ(Slope(held, -1.0), 0.0);
  EXPECT_DOUBLE_EQ(Value(held, 5.0), 4.0);  // right 3 without a periodic left holds
  int extended = Make({0, 1, 2}, {1, 3, 4}, 1, 1);
  // The first interval has slope 2, so 1 + 2 * (-1 - 0) = -1; at the other end 4 + 1 * (3 - 2) =
  // 5.
  EXPECT_DOUBLE_EQ(Value(extended, -1.0), -1.0);
  EXPECT_DOUBLE_EQ(Slope(extended, -1.0), 2.0);
  EXPECT_DOUBLE_EQ(Value(extended, 3.0), 5.0);
  int single = Make({2}, {7}, 1, 1);
  EXPECT_DOUBLE_EQ(Value(single, -3.0), 7.0);
  EXPECT_DOUBLE_EQ(Slope(single, 4.0), 0.0);
  // With a single point the integral runs from that point's own abscissa: 7 * (5 - 2) = 21.
  EXPECT_DOUBLE_EQ(Integral(single, 5.0), 21.0);
}

TEST_F(LinearSplineTest, PeriodicSplineRepeatsItsPeriod) {
  // Left indicator 3 makes the spline periodic and requires equal first and last y. The shifts by
  // +3 and -6 are one period forwards and two back.
  int h = Make({0, 1, 2, 3}, {0, 2, 1, 0}, 3, 1);
  ASSERT_GE(h, 0);
  for (double x : {0.25, 1.5, 2.9}) {
    EXPECT_NEAR(Value(h, x + 3.0), Value(h, x), 1e-12);
    EXPECT_NEAR(Value(h, x - 6.0), Value(h, x), 1e-12);
  }
}

TEST_F(LinearSplineTest, NodeCrossingWhileLocatingKeepsTheInterval) {
  int h = Make({0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}, 1, 1);
  const int disc = 1;
  EXPECT_DOUBLE_EQ(Value(h, 2.5, disc), 6.5);  // mode 0: interval 2 is remembered
  // The interval remembered by the evaluation above has to exist before mode 2 is entered,
  // otherwise there would be nothing to keep.
  LeaveFirstCall();
  SetMode(2);
  EXPECT_DOUBLE_EQ(Value(h, 3.5, disc), 11.5);  // interval [2, 3] continued: 4 + 5 * 1.5
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  // Back in mode 0 the interval is chosen again, now [3, 4]: 9 + 7 * 0.5 = 12.5.
  EXPECT_DOUBLE_EQ(Value(h, 3.5, disc), 12.5);
}

// With the time event switched on, x is taken as time. The crossed node at x = 3 therefore becomes
// the event time, replacing the later 10.0 set beforehand, and the flag is 6 instead of the 3 of
// an ordinary crossing.
TEST_F(LinearSplineTest, TimeEventAtTheCrossedNode) {
  int h = Make({0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}, 1, 1);
  const int on = 1, disc = 1;
  setlsptimeevent_(&h, &on);
  Value(h, 2.5, disc);
  LeaveFirstCall();
  BeginDisconStep(0.0);
  SetDisconTime(10.0);
  SetMode(2);
  Value(h, 3.5, disc);
  EXPECT_EQ(Flag(), 6);
  EXPECT_DOUBLE_EQ(GetTimeDiscon(), 3.0);
}

TEST_F(LinearSplineTest, CallerMemoryNotYetSetIsChosenAfresh) {
  int h = Make({0, 1, 2, 3}, {0, 1, 4, 9}, 1, 1);
  const int disc = 1;
  // The caller owns this memory. 1000 is no interval of the spline, so [2, 3] is chosen, giving 4
  // + 5 * 0.5 = 6.5, and its index 2 is written back.
  int memory = 1000;
  double x = 2.5;
  LeaveFirstCall();
  SetMode(2);
  EXPECT_DOUBLE_EQ(getlsplh(&h, &x, &disc, &memory), 6.5);
  EXPECT_EQ(memory, 2);
  EXPECT_EQ(Flag(), 2);
}

TEST_F(LinearSplineTest, IntegralsCountFromZero) {
  // The first point lies at x = 1, but the integral starts at 0, so the held value 1 counts over
  // [0, 1] as well: 1 * 2 = 2.
  int flat = Make({1, 3}, {1, 1}, 2, 2);
  EXPECT_DOUBLE_EQ(Integral(flat, 2.0), 2.0);
  int ramp = Make({0, 2}, {0, 2}, 1, 1);
  EXPECT_DOUBLE_EQ(Integral(ramp, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(Integral(ramp, 3.0), 4.5);
  // The extrapolated line y = x is negative below 0 and is integrated backwards, which makes the
  // result positive: (-1)^2 / 2 = 0.5.
  EXPECT_DOUBLE_EQ(Integral(ramp, -1.0), 0.5);
}

TEST_F(LinearSplineTest, InverseIntegralIsTheLogarithmOfALine) {
  // y = 1 + x: the integral of 1/y from 0 is ln(1 + x).
  int h = Make({0, 1, 2}, {1, 2, 3}, 1, 1);
  double x = 1.5;
  EXPECT_NEAR(intinvbm(&h, &x), std::log(2.5), 1e-14);
  x = 3.0;
  // Past the last point y is held at 3 here, although the spline itself extrapolates: ln 3 + (3 -
  // 2) / 3.
  EXPECT_NEAR(intinvbm(&h, &x), std::log(3.0) + 1.0 / 3.0, 1e-14);
  x = -0.5;
  // Before the first point y is held at 1, so the result is -0.5 / 1.
  EXPECT_DOUBLE_EQ(intinvbm(&h, &x), -0.5);
  int single = Make({0}, {1}, 1, 1);
  EXPECT_EQ(Fatal([&] { intinvbm(&single, &x); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to intinvbm with invalid index 1\nThis linear spline has only one data point.\n"
      "The function intinvbm does not support linear splines\nwith 1 data point.\n"
      "Terminating program.\n\n");
}

TEST_F(LinearSplineTest, RefusedCreations) {
  // Each case breaks one rule. Item numbers in the messages count from 1, so the equal x-values at
  // indices 1 and 2 are reported as items 2 and 3.
  struct Case {
    std::vector<double> x, y;
    int left, right;
    const char* message;
  } cases[] = {
      {{}, {}, 1, 1, "\n\nFor linear splines there must be at least 1 data points.\n\n"},
      {{0, 1, 1},
       {0, 1, 2},
       1,
       1,
       "\n\nFor linear splines the x-values must be strictly monotonic (see items 2 and 3 which values "
       "are 1 and 1).\n\n"},
      {{0, 1},
       {0, 1},
       4,
       1,
       "\n\nFor linear splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n"},
      {{0, 1},
       {0, 1},
       1,
       0,
       "\n\nFor linear splines the right-hand data out of range indicator must be 1, 2 or 3.\n\n"},
      {{0, 1},
       {0, 1},
       3,
       1,
       "\n\nFor cyclic linear splines the first and last y-values must be the same.\n\nTerminating "
       "program\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    EXPECT_EQ(Make(c.x, c.y, c.left, c.right), -1);
    EXPECT_EQ(Err(), c.message);
  }
}

// Freeing a wrong or already freed handle just warns, while evaluating through one ends the
// program. Freeing index 0 leaves index 1 where it was, so the handles of other splines stay
// valid.
TEST_F(LinearSplineTest, FreeingTwiceWarnsAndEvaluatingAfterwardsStops) {
  int first = Make({0, 1}, {0, 1}, 1, 1);
  int second = Make({0, 1}, {0, 2}, 1, 1);
  freelsp(&first);
  capture.Clear();
  freelsp(&first);
  EXPECT_EQ(Err(),
            "\n\nWarning.\n\nCall to freelsp with index 0\nThis linear spline has already been "
            "freed.\nNon-fatal error.\n\n");
  capture.Clear();
  EXPECT_EQ(Fatal([&] { Value(first, 0.5); }), 1);
  EXPECT_EQ(Err(),
            "\n\nCall to linear spline function with invalid index 0\nThis linear spline has been "
            "freed.\nTerminating program.\n\n");
  // Freeing the last record gives its index out again.
  freelsp(&second);
  EXPECT_EQ(Make({0, 1}, {0, 3}, 1, 1), second);
  capture.Clear();
  // An index that was not handed out gets a different message from a freed one.
  EXPECT_EQ(Fatal([&] { Value(7, 0.5); }), 1);
  EXPECT_EQ(
      Err(),
      "\n\nCall to linear spline function with invalid index 7\nNo linear spline with this index "
      "has been created.\nTerminating program.\n\n");
  capture.Clear();
  int bad = 9;
  freelsp(&bad);
  EXPECT_EQ(
      Err(),
      "\n\nWarning.\n\nCall to freelsp with invalid index 9\nNo linear spline with this index has "
      "been created.\nNon-fatal error.\n\n");
}

}  // namespace
