// Scalar root finder.
#include <cmath>

#include "data_test_support.h"
#include "nlsolve.h"

namespace {

// Runs nlsolv and nlsolvb on small functions and checks the root, the success flag, the error text
// and the cost of the search. Both take the two ends and the start by address, and nlsolvb also
// takes the function values at the ends. Each test function raises this shared counter, which the
// fixture clears before every test, so a test that counts a second search must clear it again by
// hand.
int evaluations = 0;

// The classic cubic with its single real root 2.0945514815423265...
double Cubic(double* x) {
  ++evaluations;
  return *x * *x * *x - 2 * *x - 5;
}
double Shifted(double* x) {
  ++evaluations;
  return *x - 0.5;
}
// Jumps from -1 to 1 at 0.3 and never returns 0, so a search can only narrow the bracket around
// the jump.
double Step(double* x) {
  ++evaluations;
  return *x < 0.3 ? -1.0 : 1.0;
}

class RootTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    evaluations = 0;
  }
};

constexpr double kRoot = 2.0945514815423265;

TEST_F(RootTest, CubicWithAKnownRoot) {
  // flo and fhi are the cubic at the ends: 8 - 4 - 5 = -1 and 27 - 6 - 5 = 16.
  double lo = 2, hi = 3, x = 2.5, flo = -1, fhi = 16;
  int max = 100, ok = -1;
  nlsolvb(&lo, &x, &hi, &flo, &fhi, Cubic, &max, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_NEAR(x, kRoot, 1e-12);
  EXPECT_LT(evaluations, 20);
  // Either order of the ends, any start (outside the bracket: the midpoint).
  x = 10;
  ok = -1;
  nlsolv(&hi, &x, &lo, Cubic, &max, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_NEAR(x, kRoot, 1e-12);
  EXPECT_EQ(Err(), "");
}

TEST_F(RootTest, ExactZerosEndTheSearchAtOnce) {
  double lo = 0.5, hi = 0.5, x = 7;
  int max = 10, ok = 0;
  nlsolv(&lo, &x, &hi, Shifted, &max, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(x, 0.5);
  // The first end is already a zero, so one call suffices and the equal ends raise no error; equal
  // ends at a nonzero value are refused in FailuresAreReported.
  EXPECT_EQ(evaluations, 1);
  evaluations = 0;
  lo = 0, hi = 1, x = 0.5;
  double flo = -0.5, fhi = 0.5;
  ok = 0;
  nlsolvb(&lo, &x, &hi, &flo, &fhi, Shifted, &max, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(x, 0.5);
  // The end values were handed in, so the only call is the one at the start, which hits the zero.
  EXPECT_EQ(evaluations, 1);
}

TEST_F(RootTest, SignChangeWithoutAZeroEndsOnNeighbouringNumbers) {
  double lo = 0, hi = 1, x = 0.9;
  int max = 200, ok = 0;
  nlsolv(&lo, &x, &hi, Step, &max, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_NEAR(x, 0.3, 1e-12);
}

TEST_F(RootTest, FailuresAreReported) {
  double lo = 2, hi = 3, x = 2.5, flo = -1, fhi = 16;
  int ok = -1, one = 1, none = 0;
  nlsolv(&lo, &x, &hi, Cubic, &one, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Err(), "Convergence not obtained in nlsolv using 1 iterations\n");
  capture.Clear();
  // A limit of 0 counts as missing convergence here, while nlsolv rejects it as an argument error
  // in the first case below.
  nlsolvb(&lo, &x, &hi, &flo, &fhi, Cubic, &none, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Err(), "Convergence not obtained in nlsolvb using 0 iterations\n");
  struct Case {
    double lo, hi;
    int max;
    const char* message;
  } cases[] = {{2, 3, 0, "Error detected in nlsolv. max must be positive.\n"},
               {2, 2, 5, "Error detected in nlsolv. xl and xr must be distinct.\n"},
               {3, 4, 5, "Error detected in nlsolv.\nfunc(xl) and func(xr) have the same sign.\n"}};
  for (const Case& c : cases) {
    capture.Clear();
    ok = -1;
    nlsolv(&c.lo, &x, &c.hi, Cubic, &c.max, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Err(), c.message);
  }
}

}  // namespace
