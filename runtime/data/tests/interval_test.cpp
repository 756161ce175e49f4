// Interval search, interpolation in caller arrays, dry friction and the cyclic solver.
#include <cmath>
#include <vector>

#include "matrix_utils.h"
#include "spline_test_support.h"
#include "splines.h"

namespace {

using IntervalTest = SplineTest;

TEST_F(IntervalTest, GetintFindsTheIntervalOfX) {
  const double xs[] = {0, 1, 2, 3, 4};
  const int n = 5;
  struct Case {
    double x;
    int interval;
  } cases[] = {{0.0, 0}, {4.0, 4}, {-1e-12, -1}, {2.5, 2}, {3.999, 3}, {1.0, 1}, {100.0, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(getint(&c.x, xs, &n), c.interval) << c.x;
    EXPECT_EQ(getint_bisect(&c.x, xs, &n), c.interval) << c.x;
  }
}

// pos is the starting guess on entry and the interval on return; the result is 1 when pos had to
// change and 0 when it was already right. The guesses -5 and n + 3 lie outside the array, so they
// cannot be used as an index as they stand.
TEST_F(IntervalTest, GetintFromClampsAndMovesInEitherDirection) {
  std::vector<double> xs(10);
  for (int i = 0; i < 10; ++i) xs[i] = i;
  const int n = 10;
  double below = -1.0;
  int pos = -5;
  EXPECT_EQ(getint_from(&below, xs.data(), &n, &pos), 1);
  EXPECT_EQ(pos, -1);
  double beyond = 20.0;
  pos = n + 3;
  EXPECT_EQ(getint_from(&beyond, xs.data(), &n, &pos), 1);
  EXPECT_EQ(pos, n - 1);
  double x = 7.5;
  pos = 2;
  EXPECT_EQ(getint_from(&x, xs.data(), &n, &pos), 1);
  EXPECT_EQ(pos, 7);
  x = 2.5;
  EXPECT_EQ(getint_from(&x, xs.data(), &n, &pos), 1);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(getint_from(&x, xs.data(), &n, &pos), 0);
  EXPECT_EQ(pos, 2);
}

TEST_F(IntervalTest, Linter1dHoldsOrExtrapolatesTheEnds) {
  const double xs[] = {0, 1, 2, 3, 4, 5};
  const double ys[] = {0, 1, 4, 9, 16, 25};
  const int n = 6, hold = 2, extend = 1;
  int pos = -2;
  double x = -1.0;
  EXPECT_DOUBLE_EQ(linter1d(&x, xs, ys, &n, &pos, &hold), 0.0);
  // Extending continues the first interval of slope 1: 0 + 1 * (-1 - 0) = -1, where holding stays
  // at ys[0] = 0.
  EXPECT_DOUBLE_EQ(linter1d(&x, xs, ys, &n, &pos, &extend), -1.0);
  EXPECT_DOUBLE_EQ(linter1dslope(&x, xs, ys, &n, &pos, &hold), 0.0);
  x = 0.5;
  EXPECT_DOUBLE_EQ(linter1dslope(&x, xs, ys, &n, &pos, &hold), 1.0);
  x = 6.0;
  // The last interval [4, 5] has slope 9: 25 + 9 * (6 - 5) = 34.
  EXPECT_DOUBLE_EQ(linter1d(&x, xs, ys, &n, &pos, &extend), 34.0);
  const int one = 1;
  const double single = 7.0;
  x = 123.0;
  EXPECT_DOUBLE_EQ(linter1d(&x, xs, &single, &one, &pos, &hold), 7.0);
}

TEST_F(IntervalTest, Linter1dKeepsItsIntervalWhileLocating) {
  const double xs[] = {0, 1, 2, 3, 4, 5};
  const double ys[] = {0, 1, 4, 9, 16, 25};
  const int n = 6, extend = 1;
  int pos = 3;
  double x = 4.5;
  // In mode 2 the remembered interval is kept although x has left it, and flag 3 reports that.
  SetMode(2);
  // Interval [3, 4] continued: 9 + 7 * 1.5.
  EXPECT_DOUBLE_EQ(linter1d(&x, xs, ys, &n, &pos, &extend), 19.5);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(Flag(), 3);
  // A memory that is no interval (never set) is chosen afresh instead of being read.
  pos = -2;
  SetMode(2);
  // The fresh choice is [4, 5], so 16 + 9 * 0.5 = 20.5, and flag 2 tells it apart from a kept
  // interval.
  EXPECT_DOUBLE_EQ(linter1d(&x, xs, ys, &n, &pos, &extend), 20.5);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(Flag(), 2);
  pos = 99;
  EXPECT_DOUBLE_EQ(linter1dslope(&x, xs, ys, &n, &pos, &extend), 9.0);
  EXPECT_EQ(pos, 4);
}

TEST_F(IntervalTest, Linter2dOfOneRowUsesTheSecondAxisOnly) {
  const double xs1[] = {5.0};
  const double xs2[] = {0, 1, 2};
  const double z[] = {1, 3, 7};
  const int n1 = 1, n2 = 3, extend = 1;
  int pos1 = -2, pos2 = -2;
  double x1 = 100.0, x2 = 1.5;
  // With a single row x1 has no influence and pos1 stays at -2; along x2 the result is 3 + (7 - 3)
  // * 0.5 = 5.
  EXPECT_DOUBLE_EQ(linter2d(&x1, &x2, &n1, xs1, &n2, xs2, z, &pos1, &pos2, &extend), 5.0);
  EXPECT_EQ(pos2, 1);
  EXPECT_EQ(pos1, -2);
}

TEST_F(IntervalTest, StickslipWithoutFrictionAndWhileStuck) {
  double m = 2, c1 = 0, f = 10, c2 = 0, fc = 0, fs = 0, c3 = 0, v = 0, a = 0;
  int state = 7;
  stickslip(&m, &c1, &f, &c2, &fc, &fs, &c3, &v, &a, &state);
  EXPECT_DOUBLE_EQ(a, 5.0);
  EXPECT_EQ(state, 7);

  // The drive of 10 stays below the static limit fs = 12, so the mass at rest does not move.
  fc = 2, fs = 12, state = 0;
  stickslip(&m, &c1, &f, &c2, &fc, &fs, &c3, &v, &a, &state);
  EXPECT_DOUBLE_EQ(a, 0.0);
  EXPECT_EQ(state, 0);

  // Now 10 exceeds fs = 3: the state turns to 1 and the sliding friction fc = 2 acts against the
  // drive.
  fs = 3;
  stickslip(&m, &c1, &f, &c2, &fc, &fs, &c3, &v, &a, &state);
  EXPECT_EQ(state, 1);
  EXPECT_DOUBLE_EQ(a, 4.0);  // (10 - 2) / 2
}

TEST_F(IntervalTest, ModthomasSolvesTheCyclicSystem) {
  // Cyclic system of 4 unknowns (diagonal 4, neighbours 1) written as 5 rows whose first
  // and last stand for the same point; checked against a dense solve.
  const int n = 5;
  const double rhs4[] = {1, 2, 3, 4};
  double dense[16] = {};
  for (int i = 0; i < 4; ++i) {
    dense[i + 4 * i] = 4;
    // The modulo closes the ring: row 0 has neighbours 1 and 3.
    dense[i + 4 * ((i + 1) % 4)] += 1;
    dense[i + 4 * ((i + 3) % 4)] += 1;
  }
  int four = 4;
  double expected[4];
  ASSERT_EQ(matsol(&four, dense, rhs4, expected), 1);
  // Row 4 repeats row 0, right-hand side included. Row 0 carries the right neighbour and row 4 the
  // left one, hence the zeros at sub[0] and sup[4].
  const double sub[] = {0, 1, 1, 1, 1};
  const double diag[] = {4, 4, 4, 4, 4};
  const double sup[] = {1, 1, 1, 1, 0};
  const double rhs[] = {1, 2, 3, 4, 1};
  double x[5];
  modthomas(&n, sub, diag, sup, rhs, x);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], expected[i], 1e-12) << i;
  EXPECT_NEAR(x[4], x[0], 1e-12);
}

}  // namespace
