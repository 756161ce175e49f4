/*
 * Checks the numeric helpers: periodic and modulo reduction, limiters, smooth blends, inverse
 * hyperbolics, a tridiagonal solver and the floating-point set-up. Several helpers keep a branch
 * or wrap count in a caller's variable and share the discontinuity mode and flag. In mode 0 they
 * choose the branch anew; in mode 2 they hold it and raise the flag to 3 when the value no longer
 * fits. Mode must therefore be set before each call whose flag is read. Expected values come from
 * hand calculation, the C library or a second solver.
 */
#include "numerics.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core_test_support.h"
#include "discon.h"
#include "periodic.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// Infinity is exact, so it can be compared with EXPECT_EQ; NaN can't and needs std::isnan.
constexpr double kInf = std::numeric_limits<double>::infinity();

class CoreNumericHelpers : public SystemTest {
 protected:
  // Setting the mode also resets the flag to the mode's number, which is why 2 reads as "no
  // change" and 3 as "branch left".
  void Mode(int mode) { SetDisconModeAndFlag(&mode); }
  int Flag() { return GetDisconFlag(); }
};

TEST_F(CoreNumericHelpers, PeriodicAxes) {
  const double axis[] = {0, 90, 180, 360};
  const int n = 4;
  struct Case {
    double x, reduced;
  };
  // The period is the last axis point minus the first, 360. Hence 370 gives 10, -10 gives 350 and
  // 725 gives 725 - 2 * 360 = 5, while the upper end 360 maps to 0. The value for 1e300 must equal
  // fmod, so subtracting a rounded multiple of the period won't do.
  for (Case c : {Case{370, 10}, Case{-10, 350}, Case{360, 0}, Case{0, 0}, Case{725, 5},
                 Case{-720, 0}, Case{1e300, std::fmod(1e300, 360.0)}}) {
    EXPECT_EQ(PeriodicReduce(&c.x, axis, &n), c.reduced) << c.x;
  }
  // Equal end points make a period of 0, by which nothing can be divided. The caller's count must
  // stay at 7 too.
  const double flat[] = {5, 5};
  const int two = 2;
  double x = 12.5;
  EXPECT_EQ(PeriodicReduce(&x, flat, &two), 12.5) << "no period: x as it is";
  int count = 7;
  EXPECT_EQ(PeriodicReduceDisc(&x, flat, &two, &count), 12.5);
  EXPECT_EQ(count, 7);
  const double single[] = {5};
  // A period needs two points. With a count of 1, 0 or even -3 the value passes through unchanged.
  for (int points : {1, 0, -3}) {
    EXPECT_EQ(PeriodicReduce(&x, single, &points), 12.5) << points << " points";
    EXPECT_EQ(PeriodicReduceDisc(&x, single, &points, &count), 12.5) << points << " points";
    EXPECT_EQ(count, 7);
  }
  x = std::nan("");
  EXPECT_TRUE(std::isnan(PeriodicReduce(&x, axis, &n)));
  // An infinite x has no remainder and gives NaN here, unlike modulo further down, which returns
  // the infinity.
  x = kInf;
  EXPECT_TRUE(std::isnan(PeriodicReduce(&x, axis, &n)));

  x = 370;
  count = 0;
  Mode(0);
  EXPECT_EQ(PeriodicReduceDisc(&x, axis, &n, &count), 10);
  EXPECT_EQ(count, 1);
  // The held count of 0 is used as it stands: 370 - 0 * 360 = 370. The result may thus lie outside
  // the period while the mode is 2.
  count = 0;
  Mode(2);
  EXPECT_EQ(PeriodicReduceDisc(&x, axis, &n, &count), 370) << "the count is held";
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Flag(), 3) << "the period change is reported";
}

TEST_F(CoreNumericHelpers, MonotonicArrays) {
  struct Case {
    std::vector<double> values;
    int result, increasing, index;
  };
  // Equal neighbours count as a failure, and index is the left element of the pair that breaks the
  // run: 1 for {1, 2, 2}. Arrays of one or no element pass with both outputs 0.
  const Case cases[] = {
      {{1, 2, 2}, 0, 1, 1}, {{3, 2, 1}, 1, 0, 0}, {{1, 2, 3}, 1, 1, 0},
      {{3, 2, 4}, 0, 1, 1}, {{5}, 1, 0, 0},       {{}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that both outputs are written in each case, also for the empty array.
    int increasing = -1, index = -1;
    EXPECT_EQ(
        CheckMonotonic(c.values.data(), static_cast<int>(c.values.size()), &increasing, &index),
        c.result);
    EXPECT_EQ(increasing, c.increasing);
    EXPECT_EQ(index, c.index);
  }
}

TEST_F(CoreNumericHelpers, BranchHoldingLimiters) {
  double lo = -1, hi = 1;
  // The 9 isn't a branch number; mode 0 has to overwrite it without reading a meaning into it.
  int state = 9;
  Mode(0);
  double x = 1;
  EXPECT_EQ(dlimit(&x, &lo, &hi, &state), 1);
  EXPECT_EQ(state, 1) << "x at hi takes the upper branch";
  Mode(2);
  EXPECT_EQ(dlimit(&x, &lo, &hi, &state), 1);
  EXPECT_EQ(Flag(), 2) << "still on the branch";
  // 0.5 lies between the limits, but the stored upper branch still returns hi. Only the flag tells
  // the caller that the branch should change.
  x = 0.5;
  EXPECT_EQ(dlimit(&x, &lo, &hi, &state), 1) << "held";
  EXPECT_EQ(Flag(), 3);
  Mode(0);
  EXPECT_EQ(dlimit(&x, &lo, &hi, &state), 0.5);
  EXPECT_EQ(state, 0);
  // The reverse case: the stored middle branch passes -3 through, below lo, until mode 0 chooses
  // again.
  x = -3;
  Mode(2);
  EXPECT_EQ(dlimit(&x, &lo, &hi, &state), -3);
  EXPECT_EQ(Flag(), 3);

  // A value equal to the limit belongs to the limited branch, so when x rises to 3 in mode 2 the
  // result stays at the limit, 2.
  double limit = 2;
  x = 2;
  Mode(0);
  EXPECT_EQ(llimit(&x, &limit, &state), 2);
  EXPECT_EQ(state, -1);
  x = 3;
  Mode(2);
  EXPECT_EQ(llimit(&x, &limit, &state), 2);
  EXPECT_EQ(Flag(), 3);

  int sign = 0;
  x = -2;
  Mode(0);
  EXPECT_EQ(absdis(&x, &sign), 2);
  EXPECT_EQ(sign, -1);
  // The result is the stored sign times x, -1 * 0.5, so an absolute value can be negative while
  // the sign is held.
  x = 0.5;
  Mode(1);
  EXPECT_EQ(absdis(&x, &sign), -0.5) << "held outside mode 0";
  EXPECT_EQ(Flag(), 1) << "reported only in mode 2";
}

TEST_F(CoreNumericHelpers, ModuloKeepsItsWrapCount) {
  double offset = 0, lo = 0, hi = 360, wraps = 0;
  double x = 370;
  Mode(0);
  // 370 - 1 * 360 = 10. The count is a double that the caller keeps from one call to the next.
  EXPECT_EQ(modulo(&x, &offset, &lo, &hi, &wraps), 10);  // first evaluation
  EXPECT_EQ(wraps, 1);
  x = 360;
  EXPECT_EQ(modulo(&x, &offset, &lo, &hi, &wraps), 0) << "first evaluation: truncated count";
  EXPECT_EQ(wraps, 1);
  // After the first call a stored count is kept as long as it fits. With count 0, x = 360 still
  // lies in the closed range, so the same x gives 360 here and 0 above.
  system->firstCall = 0;
  wraps = 0;
  EXPECT_EQ(modulo(&x, &offset, &lo, &hi, &wraps), 360) << "the upper end is included";
  EXPECT_EQ(wraps, 0);
  system->firstCall = 1;
  x = -10;
  EXPECT_EQ(modulo(&x, &offset, &lo, &hi, &wraps), 350);
  EXPECT_EQ(wraps, -1);

  // The held count gives 400 - 0 * 360 = 400. With handling 0 the mode is disregarded and the
  // result is 400 - 1 * 360 = 40.
  system->firstCall = 0;
  wraps = 0;
  x = 400;
  Mode(2);
  EXPECT_EQ(modulo(&x, &offset, &lo, &hi, &wraps), 400) << "locating keeps the count";
  EXPECT_EQ(wraps, 0);
  EXPECT_EQ(Flag(), 3);
  const int free = 0;
  EXPECT_EQ(moduloflag(&x, &offset, &lo, &hi, &wraps, &free), 40) << "handling 0 always wraps";
  EXPECT_EQ(wraps, 1);

  Mode(0);
  // The call has to come back: stepping an infinite value into the range one wrap at a time would
  // never end.
  x = kInf;
  EXPECT_EQ(modulo(&x, &offset, &lo, &hi, &wraps), kInf) << "returns, out of range";
  // Doubles near 1e20 are 16384 apart, far more than the range of 360, so only the bounds of the
  // result are checked and not its value.
  for (double far : {1e20, -3e15, 1e300}) {
    wraps = 0;
    double r = modulo(&far, &offset, &lo, &hi, &wraps);
    EXPECT_GE(r, 0) << far;
    EXPECT_LE(r, 360) << far;
  }
  double flat = 0;
  x = 5;
  EXPECT_EQ(modulo(&x, &offset, &lo, &flat, &wraps), 5) << "no range";
}

TEST_F(CoreNumericHelpers, LinearisedSquareRoot) {
  double xcrit = 1, x = -4;
  int branch = 0;
  Mode(0);
  // Beyond xcrit the result is the root with the sign of x: -4 gives -2.
  EXPECT_EQ(lsqrtadisc(&x, &xcrit, &branch), -2);
  EXPECT_EQ(branch, -1);
  // Inside xcrit the linear part is used: with xcrit 1 it returns 0.25 itself, where the root
  // would be 0.5.
  x = 0.25;
  EXPECT_EQ(lsqrtadisc(&x, &xcrit, &branch), 0.25);
  EXPECT_EQ(branch, 0);
  x = 4;
  Mode(2);
  EXPECT_EQ(lsqrtadisc(&x, &xcrit, &branch), 4) << "held on the linear part";
  EXPECT_EQ(Flag(), 3);
  const int free = 0;
  // Resets the flag, which the previous call left at 3; otherwise the check for 2 would fail.
  Mode(2);
  EXPECT_EQ(lsqrtaflag(&x, &xcrit, &branch, &free), 2);
  EXPECT_EQ(Flag(), 2) << "handling 0 follows the value";
  xcrit = 0;
  EXPECT_EQ(KorGuard([&] { lsqrtadisc(&x, &xcrit, &branch); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\nThe value of xcrit must be strictly positive\nxcrit = 0\nTerminating program.\n");
}

TEST_F(CoreNumericHelpers, SmoothFunctions) {
  double limit = 2, band = 1;
  double x = 2;
  // At the limit itself the blend lies a quarter of the band below it: 2 - 1 / 4 = 1.75.
  EXPECT_DOUBLE_EQ(smoothmin(&x, &limit, &band), 1.75);
  // The blend meets both lines with their slopes.
  for (double at : {1.0, 3.0}) {
    double below = at - 1e-6, above = at + 1e-6;
    double v0 = smoothmin(&below, &limit, &band), v1 = smoothmin(&above, &limit, &band);
    // Over a step of 2e-6 the line y = x rises by 2e-6 and the constant limit by 0. The tolerance
    // of 1e-11 is small enough to expose a kink at either end of the blend.
    EXPECT_NEAR(v1 - v0, at == 1 ? 2e-6 : 0, 1e-11);
  }
  x = 5;
  EXPECT_EQ(smoothmin(&x, &limit, &band), 2);
  x = -5;
  EXPECT_EQ(smoothmin(&x, &limit, &band), -5);
  x = -2;
  // The mirror image of smoothmin: changing the sign of x and limit changes the sign of the
  // result.
  double mlimit = -2;
  EXPECT_DOUBLE_EQ(smoothmax(&x, &mlimit, &band), -1.75);
  double lo = 0, hi = 10, small = 0.5;
  x = 5;
  EXPECT_EQ(smoothlimit(&x, &lo, &hi, &small), 5);
  x = 20;
  EXPECT_EQ(smoothlimit(&x, &lo, &hi, &small), 10);
  double xcrit = 0.5;
  x = 0;
  // At zero the rounded corner stands at half of xcrit, 0.25. At -1, outside xcrit, the exact
  // absolute value is back.
  EXPECT_EQ(smoothabs(&x, &xcrit), 0.25);
  x = -1;
  EXPECT_EQ(smoothabs(&x, &xcrit), 1);

  double a = 1, b = 3, x0 = 0, x1 = 1;
  x = 0.5;
  EXPECT_DOUBLE_EQ(tanhblend(&a, &b, &x, &x0, &x1), 2);
  // Outside x0 to x1 both blends must return a or b exactly, not nearly.
  for (auto blend : {smoothblend5, smoothblend2}) {
    x = -1;
    EXPECT_EQ(blend(&a, &b, &x, &x0, &x1), 1);
    x = 2;
    EXPECT_EQ(blend(&a, &b, &x, &x0, &x1), 3);
  }
  x = 0.5;
  EXPECT_DOUBLE_EQ(smoothblend5(&a, &b, &x, &x0, &x1), 2) << "symmetric about the middle";
  // w is the weight of a: 0.5625 * 1.375 = 0.7734375, so the result is 3 - 2 * 0.7734375 =
  // 1.453125.
  x = 0.25;
  // w = 0.75^2 (1 + 0.5 - 0.25 + 0.125)
  EXPECT_DOUBLE_EQ(smoothblend2(&a, &b, &x, &x0, &x1), 0.5625 * 1.375 * (1 - 3) + 3);
}

TEST_F(CoreNumericHelpers, PlainFunctions) {
  // Comparisons with NaN are false, so it is neither below nor above the range and goes unreported
  // even with the stop argument set to 1.
  checkvalue(std::nan(""), 0, 1, "GEAR", 1, "Ratio out of range", 1);
  checkvalue(0.5, 0, 1, "GEAR", 1, "Ratio out of range", 1);
  EXPECT_EQ(capture.Err(), "") << "a NaN passes";
  // The last argument chooses between reporting and returning, 0, and reporting and stopping with
  // code 1.
  checkvalue(2.5, 0, 1, "GEAR", 3, "Ratio out of range", 0);
  EXPECT_EQ(capture.Err(), "\nSubmodel GEAR instance 3\nRatio out of range\nValue is 2.5\n\n");
  capture.Clear();
  EXPECT_EQ(KorGuard([] { checkvalue(-1, 0, 1, "GEAR", 3, "Ratio", 1); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\nSubmodel GEAR instance 3\nRatio\nValue is -1\n\nTerminating program\n\n");

  struct Round {
    double x, r;
  };
  // Halves go up, not away from zero: 2.5 becomes 3, but -2.5 becomes -2. std::round would give
  // -3.
  for (Round c : {Round{2.5, 3}, Round{-2.5, -2}, Round{2.4999, 2}, Round{-2.6, -3}, Round{7, 7}})
    EXPECT_EQ(roundnearest(&c.x), c.r) << c.x;

  EXPECT_EQ(isbadnum(kInf), 1);
  EXPECT_EQ(isbadnum(-kInf), 1);
  EXPECT_EQ(isbadnum(std::nan("")), 1);
  EXPECT_EQ(isbadnum(DBL_MAX), 0);
  const double values[] = {1, kInf, std::nan("")};
  // The result is the position of the first bad value counted from 1, so that 0 can mean none.
  // With a count of 1 the infinity behind it isn't looked at.
  EXPECT_EQ(findbadnum(3, values), 2);
  EXPECT_EQ(findbadnum(1, values), 0);

  struct Sign {
    double a, b, r;
  };
  // A second argument of -0.0 counts as positive and gives 3, where std::copysign would give -3.
  for (Sign c :
       {Sign{3, -0.0, 3}, Sign{3, -1, -3}, Sign{-3, 2, 3}, Sign{-3, -2, -3}, Sign{3, 0, 3}})
    EXPECT_EQ(kor_d_sign(&c.a, &c.b), c.r);

  // 1 + 1e-20 rounds to 1, so taking the logarithm of the sum would return 0 and lose the value.
  EXPECT_EQ(w32log1p(1e-20), 1e-20);
  EXPECT_EQ(w32log1p(kInf), kInf);
  EXPECT_EQ(w32log1p(-1), -kInf);
}

// Distance in units in the last place between two doubles of the same sign.
int64_t UlpDistance(double a, double b) {
  // Settles equal infinities, and zeros of opposite sign, before any bits are compared.
  if (a == b) return 0;
  int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  // The bit patterns of negative doubles grow as the value falls. Mirroring them at INT64_MIN puts
  // them in numeric order; -0.0, whose pattern is INT64_MIN, lands on 0 like +0.0.
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

TEST_F(CoreNumericHelpers, InverseHyperbolicsMatchTheCLibrary) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-30, 30);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<double> wide, inside;
  for (int i = 0; i < 20000; ++i) {
    // Drawing the exponent instead of the value spreads the samples evenly over sixty decades; a
    // uniform draw would hardly ever yield a small number.
    double v = std::pow(10.0, exponent(random));
    wide.push_back(v);
    wide.push_back(-v);
    inside.push_back(unit(random));
  }
  for (double v :
       {1.0, 1.5, 2.0, 2.0000001, 0x1p28, 0x1p-28, 1e300, 0.5, 0.4999999, 0.9999999999}) {
    wide.push_back(v);
    // atanh is finite only between -1 and 1, so the larger points are replaced by 0.5.
    inside.push_back(v < 1 ? v : 0.5);
  }
  int64_t worst = 0;
  for (double x : wide) {
    int64_t d = UlpDistance(w32asinh(x), std::asinh(x));
    EXPECT_LE(d, 2) << "asinh " << x;
    worst = std::max(worst, d);
    // acosh is defined from 1 upwards; the smaller samples would give NaN, for which a distance
    // means nothing.
    if (x >= 1) {
      d = UlpDistance(w32acosh(x), std::acosh(x));
      EXPECT_LE(d, 2) << "acosh " << x;
      worst = std::max(worst, d);
    }
  }
  for (double x : inside) {
    int64_t d = UlpDistance(w32atanh(x), std::atanh(x));
    EXPECT_LE(d, 2) << "atanh " << x;
    worst = std::max(worst, d);
  }
  EXPECT_LE(worst, 2);

  EXPECT_TRUE(std::isnan(w32acosh(0.5)));
  EXPECT_TRUE(std::isnan(w32acosh(-2)));
  EXPECT_EQ(w32acosh(1), 0);
  EXPECT_EQ(w32acosh(kInf), kInf);
  EXPECT_TRUE(std::isnan(w32acosh(std::nan(""))));
  EXPECT_EQ(w32asinh(-kInf), -kInf);
  EXPECT_EQ(w32asinh(1e-300), 1e-300);
  EXPECT_TRUE(std::isnan(w32atanh(1.5)));
  EXPECT_EQ(w32atanh(1), kInf);
  EXPECT_EQ(w32atanh(-1), -kInf);
  // The cubic term of the series, about 3e-31, is far below the spacing of doubles at 1e-10, so
  // the correctly rounded result is x itself.
  EXPECT_EQ(w32atanh(-1e-10), -1e-10);
}

TEST_F(CoreNumericHelpers, ThomasSolveMatchesADenseSolve) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> off(-1, 1);
  for (int n : {1, 2, 5, 40}) {
    std::vector<double> sub(n), diag(n), super(n), rhs(n), x(n);
    for (int i = 0; i < n; ++i) {
      // The first sub-diagonal and the last super-diagonal element lie outside the matrix and are
      // set to 0.
      sub[i] = i > 0 ? off(random) : 0;
      super[i] = i < n - 1 ? off(random) : 0;
      // The diagonal lies between 2 and 4, while the two neighbours together don't exceed 2 in
      // size.
      diag[i] = 3 + off(random);  // diagonally dominant: no pivoting needed
      rhs[i] = 10 * off(random);
    }
    // Dense Gaussian elimination with partial pivoting on the same system.
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int i = 0; i < n; ++i) {
      a[i][i] = diag[i];
      if (i > 0) a[i][i - 1] = sub[i];
      if (i < n - 1) a[i][i + 1] = super[i];
      // Column n holds the right-hand side, so each row operation covers it as well.
      a[i][n] = rhs[i];
    }
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
      std::swap(a[c], a[p]);
      for (int r = c + 1; r < n; ++r) {
        double m = a[r][c] / a[c][c];
        for (int k = c; k <= n; ++k) a[r][k] -= m * a[c][k];
      }
    }
    std::vector<double> dense(n);
    // Back substitution runs from the last row up, because each unknown needs those below it.
    for (int r = n - 1; r >= 0; --r) {
      double s = a[r][n];
      for (int k = r + 1; k < n; ++k) s -= a[r][k] * dense[k];
      dense[r] = s / a[r][r];
    }
    const int size = n;
    // The dense solve has worked on its own copy of the system, so it doesn't depend on what this
    // call does with the arrays.
    thomassolve(&size, sub.data(), diag.data(), super.data(), rhs.data(), x.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(x[i], dense[i], 1e-13 * (1 + std::fabs(dense[i]))) << n << " " << i;
  }
}

TEST_F(CoreNumericHelpers, FloatingPointSetUpMasksExceptionsAndKeepsDenormals) {
  // Starts from the opposite of the wanted state, so that the checks pass only if w32fpinit really
  // changes it.
  feenableexcept(FE_DIVBYZERO);
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | 0x8040);  // flush to zero and denormals are zero
#endif
  w32fpinit();
  EXPECT_EQ(fegetexcept(), 0);
#if defined(__x86_64__) || defined(__i386__)
  // SSE arithmetic has its own control register, so it is checked besides fegetexcept. A mask bit
  // that is set means that the exception doesn't trap.
  unsigned csr = _mm_getcsr();
  EXPECT_EQ(csr & 0x1F80u, 0x1F80u) << "all six exceptions masked";
  EXPECT_EQ(csr & 0x8040u, 0u) << "no flush to zero, no denormals as zero";
#endif
  // volatile keeps the compiler from working out the results beforehand, which would bypass the
  // settings under test.
  volatile double zero = 0, tiny = DBL_MIN;
  EXPECT_EQ(1 / zero, kInf);
  // Half of DBL_MIN is below the normal range and would become 0 with flush to zero on. Halving
  // and doubling are exact here, so the last check needs no tolerance.
  volatile double half = tiny / 2;
  EXPECT_GT(half, 0) << "a denormal result is kept";
  EXPECT_EQ(half * 2, DBL_MIN);
}

}  // namespace
