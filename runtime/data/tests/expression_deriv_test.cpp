/*
 * Checks the symbolic derivatives of parsed expressions against central differences, closed forms
 * and known branch slopes. Each expression becomes an index into a shared registry, and the
 * fixture's helpers evaluate its value, first derivative or second derivative through that index.
 * Variables are numbered from 1 in the order of the names given to the parser, normally x then y.
 * The later tests cover evaluation errors, global parameters and expressions replaced by their own
 * derivative.
 */
#include <cmath>

#include "data_test_support.h"

namespace {

class DerivTest : public DataTest {
 protected:
  // Uses EXPECT because gtest's fatal assertions work only in functions returning void. After a
  // failed parse the negative index is therefore still returned to the caller.
  int Make(const char* text) {
    Names names{"x", "y"};
    int index = expinit(text, 2, names.get());
    EXPECT_GE(index, 0) << text << Err();
    return index;
  }
  double Value(int index, double x, double y) {
    // Starting from NAN makes a call that writes no result fail the comparison, since NAN equals
    // nothing and is near nothing.
    double v[2] = {x, y}, r = NAN;
    expeval(&index, v, &r);
    return r;
  }
  // Symbolic first derivative by the 1-based variable; *ok receives the status.
  double Slope(int index, int variable, double x, double y, int* ok = nullptr) {
    double v[2] = {x, y}, r = NAN;
    // The status is handed back rather than checked here, because the lsqrta test needs the slope
    // even when the status is 0.
    int status = expevald(&index, &variable, v, &r);
    if (ok) *ok = status;
    return r;
  }
  double Curvature(int index, int i, int j, double x, double y) {
    double v[2] = {x, y}, r = NAN;
    int pair[2] = {i, j};
    EXPECT_EQ(expevald2(&index, pair, v, &r), 1);
    return r;
  }
  // Central difference of the expression's value by variable (1-based).
  double Numeric(int index, int variable, double x, double y) {
    // The step grows with the variable: at x = 0.7 it is 1.7e-6. That keeps rounding error near
    // 1e-10 for values around 1, well inside the 1e-6 tolerance used below.
    double h = 1e-6 * (1.0 + std::fabs(variable == 1 ? x : y));
    double up = variable == 1 ? Value(index, x + h, y) : Value(index, x, y + h);
    double down = variable == 1 ? Value(index, x - h, y) : Value(index, x, y - h);
    return (up - down) / (2.0 * h);
  }
};

TEST_F(DerivTest, FirstDerivativesMatchCentralDifferences) {
  const char* texts[] = {
      "x^3",          "2^x",
      "x^y",          "x^2.5",
      "(x+y)^(x-y)",  "x*y",
      "x/y",          "sin(x)*cos(y)",
      "tan(x)",       "asin(x/2)",
      "acos(x/2)",    "atan(x*y)",
      "atan2(y,x)",   "abs(x-y)",
      "fabs(y-2*x)",  "sqrt(x*x+y)",
      "exp(-x*y)",    "log(x+y)",
      "log10(x*y)",   "max(x,y)",
      "min(x,y)",     "max(x,y,x*y)",
      "min(y,3,x+y)", "sinh(x)",
      "cosh(y)",      "tanh(x*y)",
      "asinh(x-y)",   "acosh(x+2)",
      "atanh(x/3)",   "sign(x*y,y)",
      "mod(x*3,2)",   "floor(x)+x",
      "ceil(y)*x",    "round(x)+y^2",
      "smin(x,y)",    "smax(x,y)",
      "sabs(x,0.1)",  "exp(sin(x))/(1+y^2)",
      "x*(x>y)+y",    "-x^2*y",
      "-(x-y)/(x+y)", "2^-x",
      "pi*x",
  };
  // Both points must stay inside the functions' domains and away from kinks and jumps, where a
  // central difference would straddle two branches. x < y at the first and x > y at the second, so
  // max, min, abs(x-y) and x>y are tried on both sides.
  const double points[][2] = {{0.7, 1.3}, {1.2, 0.4}};
  for (const char* text : texts) {
    int index = Make(text);
    for (const auto& p : points)
      for (int variable = 1; variable <= 2; ++variable) {
        int ok = 0;
        double symbolic = Slope(index, variable, p[0], p[1], &ok);
        double numeric = Numeric(index, variable, p[0], p[1]);
        EXPECT_EQ(ok, 1) << text;
        EXPECT_NEAR(symbolic, numeric, 1e-6 * (1.0 + std::fabs(numeric)))
            << text << " by variable " << variable << " at (" << p[0] << ", " << p[1] << ")";
      }
  }
}

TEST_F(DerivTest, SecondDerivativesMatchClosedForms) {
  const double x = 0.8, y = 1.7;
  int product = Make("x^2*y^3");
  EXPECT_NEAR(Curvature(product, 1, 2, x, y), 6 * x * y * y, 1e-12);
  EXPECT_NEAR(Curvature(product, 2, 2, x, y), 6 * x * x * y, 1e-12);
  EXPECT_NEAR(Curvature(product, 1, 1, x, y), 2 * y * y * y, 1e-12);
  int wave = Make("sin(x*y)");
  // The variables are given as (2, 1) here, so the mixed derivative is asked for in the opposite
  // order to the product above.
  EXPECT_NEAR(Curvature(wave, 2, 1, x, y), std::cos(x * y) - x * y * std::sin(x * y), 1e-12);
  int mixed = Make("exp(x)*log(y)");
  EXPECT_NEAR(Curvature(mixed, 1, 1, x, y), std::exp(x) * std::log(y), 1e-12);
  EXPECT_NEAR(Curvature(mixed, 1, 2, x, y), std::exp(x) / y, 1e-12);
  // (2, 1) and (1, 2) share one cached tree.
  ExpressionEntry& entry = GetExpressionRegistry()->entries[wave];
  // Only the pair (2, 1) has been evaluated for this expression, so slot 1 is the one holding the
  // mixed derivative.
  ExpressionTree* cached = entry.secondDerivatives[1];
  ASSERT_NE(cached, nullptr);
  Curvature(wave, 1, 2, x, y);
  // An unchanged pointer shows that the swapped pair reused the tree instead of building another.
  EXPECT_EQ(entry.secondDerivatives[1], cached);
}

TEST_F(DerivTest, PiecewiseFunctionsFollowTheirBranches) {
  int max = Make("max(x,2)");
  EXPECT_EQ(Slope(max, 1, 3, 0), 1);
  EXPECT_EQ(Slope(max, 1, 1, 0), 0);
  EXPECT_EQ(Slope(max, 1, 2, 0), 1);  // ties go to the first argument
  // At the tie min picks the constant 2, so the slope is 0, whereas max above picks x.
  EXPECT_EQ(Slope(Make("min(x,2)"), 1, 2, 0), 0);
  EXPECT_EQ(Slope(Make("abs(x)"), 1, 0, 0), 1);
  // The slope is a full -1 even though |x| = 0.05 is below the second argument 0.1.
  EXPECT_EQ(Slope(Make("sabs(x,0.1)"), 1, -0.05, 0), -1);
  EXPECT_EQ(Slope(Make("mod(x,2)"), 1, 5.5, 0), 1);
  EXPECT_EQ(Slope(Make("floor(x)"), 1, 5.5, 0), 0);
  EXPECT_EQ(Slope(Make("sign(x,y)"), 1, 5, -3), -1);
  EXPECT_DOUBLE_EQ(Slope(Make("x^3"), 1, 2, 0), 12);
  EXPECT_DOUBLE_EQ(Slope(Make("2^x"), 1, 2, 0), 4 * std::log(2.0));
  EXPECT_DOUBLE_EQ(Slope(Make("x*y"), 2, 3, 5), 3);
  Names yx{"y", "x"};
  // With y named first, variable 1 is y, and the slope is x / (x^2 + y^2) = 1/2 at (1, 1). By x it
  // would be -1/2, so the sign reveals a mix-up of the order.
  int angle = expinit("atan2(y,x)", 2, yx.get());
  EXPECT_DOUBLE_EQ(Slope(angle, 1, 1, 1), 0.5);
}

TEST_F(DerivTest, LsqrtaMeetsTheRootOfANegativeNumberInAnUnselectedBranch) {
  // The slope is 1 at x = 0.5 and 1 / (2 sqrt(4)) = 0.25 at x = 4. The status is 0 in both cases
  // because a branch that is not selected still takes the root of a negative number, so here a
  // zero status comes with a correct slope.
  int index = Make("lsqrta(x,1)");
  int ok = 1;
  EXPECT_DOUBLE_EQ(Slope(index, 1, 0.5, 0, &ok), 1);
  EXPECT_EQ(ok, 0);
  EXPECT_NE(Err().find("unable to compute sqrt(-0.500000)"), std::string::npos);
  EXPECT_DOUBLE_EQ(Slope(index, 1, 4, 0, &ok), 0.25);
  EXPECT_EQ(ok, 0);
  int level = 2;
  // Level 2 silences the message without changing the computed slope.
  expsetquieteval(&level);
  capture.Clear();
  EXPECT_DOUBLE_EQ(Slope(index, 1, 4, 0, &ok), 0.25);
  EXPECT_EQ(Err(), "");
}

// These stand at namespace scope so that the captureless callbacks below can return them and the
// pointers stay valid after each call. The fixture's TearDown sets the callbacks back to null.
const char* const kGlobal[] = {"g"};
const double kGlobalValue[] = {1.75};
TEST_F(DerivTest, GlobalParametersDifferentiateAsConstants) {
  SetExpressionGlobalParams(
      [](int* n) -> const char* const* {
        *n = 1;
        return kGlobal;
      },
      [](int* n) -> const double* {
        *n = 1;
        return kGlobalValue;
      },
      [](int) { return 1; });
  // g is not among the names Make passes, so it is resolved through the callbacks; the derivative
  // of x*g by x is then g itself.
  EXPECT_DOUBLE_EQ(Slope(Make("x*g"), 1, 3, 0), 1.75);
}

TEST_F(DerivTest, ExpinitderivReplacesTheTreeByRepeatedDerivatives) {
  Names names{"x", "y"};
  int count = 2;
  int twice[] = {1, 1};
  // The list names the variable of each successive differentiation: x^3 by x twice gives 6x, which
  // is 9 at 1.5. Evaluating the index then yields the derivative, not the original expression.
  int index = expinitderiv("x^3", 2, names.get(), &count, twice);
  ASSERT_GE(index, 0);
  EXPECT_DOUBLE_EQ(Value(index, 1.5, 0), 6 * 1.5);
  int mixed[] = {1, 2};
  index = expinitderiv("x^2*y^2", 2, names.get(), &count, mixed);
  EXPECT_DOUBLE_EQ(Value(index, 1.5, 2), 4 * 1.5 * 2);
  // The second entry, 3, exceeds the two variables; the message counts list positions from 1.
  int bad[] = {1, 3};
  capture.Clear();
  EXPECT_EQ(expinitderiv("x", 2, names.get(), &count, bad), -1);
  EXPECT_EQ(Err(), "The derivation index 2 is 3 and is out of range [1,2]");
  int used = 0;
  // Counts entries that hold a tree rather than trusting the registry's count. The expected 2 are
  // the two successful calls above, which relies on the registry being empty when the test starts.
  for (int i = 0; i < GetExpressionRegistry()->count; ++i)
    used += GetExpressionRegistry()->entries[i].tree != nullptr;
  EXPECT_EQ(used, 2);  // the refused expression left no slot behind
}

}  // namespace
