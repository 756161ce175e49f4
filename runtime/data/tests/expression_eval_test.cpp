/*
 * Creates expressions from text, evaluates them at chosen points and compares value, status and
 * error text with expectations. Make turns a text over x and y into an index, At evaluates that
 * index, and Value does both for a text used once. The branch mode and report counter are
 * file-level variables that the evaluator reaches through Mode and Report, so a test sets the mode
 * before a call and reads the counter after it. Call order matters: an index remembers branches
 * from earlier evaluations, so the kept-branch tests evaluate once in mode 0 before switching to
 * mode 2.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "data_test_support.h"

namespace {

// With discontinuity handling on, 0 picks each branch from the current values and 2 keeps the
// branch chosen by an earlier evaluation.
int disconMode = 0;
// Grows until a test clears it, so several expected counts below are running totals.
int reports = 0;
int Mode() { return disconMode; }
// Adds one per call with a non-zero flag, however many branches of the expression changed in that
// call.
void Report(const int* changed) { reports += *changed ? 1 : 0; }

class EvalTest : public DataTest {
 protected:
  // The mode and the counter outlive a fixture object, so what an earlier test left in them is
  // cleared before the callbacks are registered.
  void SetUp() override {
    DataTest::SetUp();
    disconMode = 0;
    reports = 0;
    SetDataDisconServices(Mode, Report);
  }
  // The order of the names fixes the order of the values: x is entry 0 and y entry 1 of the array
  // that At passes. The check is non-fatal because the ASSERT macros need a function returning
  // void.
  int Make(const char* text) {
    Names names{"x", "y"};
    int index = expinit(text, 2, names.get());
    EXPECT_GE(index, 0) << text << Err();
    return index;
  }
  // Value of the expression at (x, y); *ok receives expeval's result.
  double At(int index, double x, double y = 0.0, int* ok = nullptr) {
    double v[2] = {x, y};
    // Starts as NaN, which equals nothing, so an evaluation that writes no result fails the
    // caller's comparison.
    double result = NAN;
    int status = expeval(&index, v, &result);
    if (ok) *ok = status;
    return result;
  }
  // Creates a new expression at each call, so no branch kept by an earlier evaluation can
  // influence the value.
  double Value(const char* text, double x, double y = 0.0) { return At(Make(text), x, y); }
};

TEST_F(EvalTest, FunctionsAgreeWithTheirDefinitions) {
  // The two values put the arguments on both sides of the piecewise functions. For lsqrta with
  // limit 0.5, 4*x = 1.48 lies above it and gives the square root, x = 0.37 lies below it and
  // gives the line x/sqrt(0.5), and y = -1.9 gives the negated root of 1.9.
  const double x = 0.37, y = -1.9;
  // Some rows pin down conventions: mod(-1.9,1) is 0.1 and not negative, round sends ties upward
  // (2.5 to 3, -2.5 to -2), sign takes the size of its first argument and the sign of its second,
  // and sabs(x,1) follows the parabola x*x/2 + 0.5, which meets |x| at 1.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"sin(x)", std::sin(x)},
      {"cos(x)", std::cos(x)},
      {"tan(x)", std::tan(x)},
      {"asin(x)", std::asin(x)},
      {"acos(x)", std::acos(x)},
      {"atan(y)", std::atan(y)},
      {"atan2(y,x)", std::atan2(y, x)},
      {"atan2(-1,-1)", -0.75 * M_PI},
      {"abs(y)", 1.9},
      {"fabs(y)", 1.9},
      {"sqrt(x)", std::sqrt(x)},
      {"exp(y)", std::exp(y)},
      {"log(x)", std::log(x)},
      {"log10(x)", std::log10(x)},
      {"max(x,y)", x},
      {"min(x,y)", y},
      {"max(y,x,2*x)", 2 * x},
      {"min(x,3,y,0)", y},
      {"sinh(y)", std::sinh(y)},
      {"cosh(y)", std::cosh(y)},
      {"tanh(y)", std::tanh(y)},
      {"asinh(y)", std::asinh(y)},
      {"acosh(1-y)", std::acosh(1 - y)},
      {"atanh(x)", std::atanh(x)},
      {"sign(y,x)", 1.9},
      {"sign(x,y)", -x},
      {"lsqrta(4*x,0.5)", std::sqrt(4 * x)},
      {"lsqrta(y,0.5)", -std::sqrt(1.9)},
      {"lsqrta(x,0.5)", x / std::sqrt(0.5)},
      {"mod(x*20,3)", std::fmod(x * 20, 3)},
      {"mod(y,1)", y + 2},
      {"floor(y)", -2},
      {"ceil(y)", -1},
      {"round(x+2.13)", 3},
      {"round(2.5+x*0)", 3},
      {"round(-2.5+x*0)", -2},
      {"sabs(x,0.1)", x},
      {"sabs(x,1)", x * x / 2 + 0.5},
      {"smin(x,5)", x},
      {"smin(x,-5)", -5},
      {"smax(x,-5)", x},
      {"smax(x,5)", 5},
      {"x>y", 1},
      {"x>=x", 1},
      {"x<y", 0},
      {"x<=y", 0},
      {"x==x", 1},
      {"x!=y", 1},
      {"x&&y", 1},
      {"(x-x)&&y", 0},
      {"(x-x)||y", 1},
      {"(x-x)||(y-y)", 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(Value(c.text, x, y), c.expected, 1e-13) << c.text;
}

TEST_F(EvalTest, SmoothLimitsJoinTheirLinesContinuously) {
  // smin(x, l) is x below l - band and l above l + band, with band 1e-6 (1 + |l|).
  int index = Make("smin(x,y)");
  // For l = 2 the factor 1 + |l| is 3, so the transition runs from 2 - 3e-6 to 2 + 3e-6.
  const double l = 2.0, band = 1e-6 * 3.0;
  EXPECT_NEAR(At(index, l - band, l), l - band, 1e-15);
  EXPECT_NEAR(At(index, l + band, l), l, 1e-15);
  // At x = l, in the middle of the transition, the value must lie strictly between l - band and l;
  // a plain minimum would return exactly l and fail the next check.
  double inside = At(index, l, l);
  EXPECT_LT(inside, l);
  EXPECT_GT(inside, l - band);
  // smax mirrors smin: negating both arguments negates the result.
  EXPECT_NEAR(Value("smax(x,y)", -l, -l), -inside, 1e-15);
}

// A value outside a function's domain gives a finite replacement and status 0. Asin, acos and
// acosh answer as if the argument were moved to the nearest valid one, so acos(-3) is acos(-1) =
// pi; the logarithms and atanh use 1e30 with a sign.
TEST_F(EvalTest, DomainErrorsGiveReplacementValuesAndMessages) {
  int ok = 1;
  int index = Make("sqrt(x)");
  // The replacement is the root of the absolute value with the argument's sign: -sqrt(4) = -2.
  EXPECT_EQ(At(index, -4, 0, &ok), -2);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Err(),
            "\n\nExpression evaluation error : unable to compute sqrt(-4.000000)\n"
            "Expression variables values :\nx = -4.000000\ny = 0.000000\n");
  const struct {
    const char* text;
    double x;
    double expected;
    const char* message;
  } cases[] = {
      {"log(x)", 0, -1e30, "unable to compute log(0.000000)"},
      {"log10(x)", -1, -1e30, "unable to compute log10(-1.000000)"},
      {"asin(x)", 2, M_PI / 2, "unable to compute asin(2.000000)"},
      {"acos(x)", -3, M_PI, "unable to compute acos(-3.000000)"},
      {"acosh(x)", 0.5, 0, "unable to compute acosh(0.500000)"},
      {"atanh(x)", 1, 1e30, "unable to compute atanh(1.000000)"},
      {"atanh(x)", -2, -1e30, "unable to compute atanh(-2.000000)"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the message found below must come from this row's evaluation.
    capture.Clear();
    EXPECT_DOUBLE_EQ(At(Make(c.text), c.x, 0, &ok), c.expected) << c.text;
    EXPECT_EQ(ok, 0) << c.text;
    EXPECT_NE(Err().find(c.message), std::string::npos) << c.text << Err();
  }
  // At quiet level 2 the same value and result, without any text.
  int level = 2;
  // The index was created before this call, so the quiet level must take effect at evaluation and
  // not at creation.
  expsetquieteval(&level);
  capture.Clear();
  EXPECT_EQ(At(index, -4, 0, &ok), -2);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Err(), "");
}

// A zero divisor gives -1e30 for the numerator 0 and 1e30 for the numerator 2. The status depends
// on the kind of call: the same 0/0 returns 1 in an ordinary evaluation and 0 between
// SetOutputCall and ClearOutputCall.
TEST_F(EvalTest, DivisionAndPowerReplacements) {
  int ok = 1;
  int quotient = Make("x/y");
  EXPECT_EQ(At(quotient, 0, 0, &ok), -1e30);
  EXPECT_EQ(ok, 1);  // an error only in an output evaluation
  EXPECT_EQ(At(quotient, 2, 0, &ok), 1e30);
  SetOutputCall(system);
  EXPECT_EQ(At(quotient, 0, 0, &ok), -1e30);
  EXPECT_EQ(ok, 0);
  EXPECT_NE(Err().find("\n\nExpression evaluation error : attempt to divide by zero.\n"),
            std::string::npos);
  ClearOutputCall(system);
  int power = Make("x^y");
  // Zero to a negative power gives 1e30, while a negative base with a fractional exponent and an
  // overflow such as 10^400 give 0.
  EXPECT_EQ(At(power, 0, -1), 1e30);
  EXPECT_EQ(At(power, -8, 1.0 / 3.0), 0);
  EXPECT_EQ(At(power, 10, 400), 0);
  // An exponent of 0 gives 1 for every base tried, NaN and 0 included.
  EXPECT_EQ(At(power, std::nan(""), 0), 1);
  EXPECT_EQ(At(power, 0, 0), 1);
  SetOutputCall(system);
  capture.Clear();
  EXPECT_EQ(At(power, -8, 0.5, &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_NE(Err().find("unable to raise -8.000000 to power 0.500000\n"), std::string::npos);
  ClearOutputCall(system);
  // The constant text is folded at creation, without checks.
  int folded = Make("10^400");
  // Reads the constant at the root of the stored tree: folding 10^400 leaves infinity, whereas the
  // evaluation of x^y at the same numbers gave 0.
  EXPECT_TRUE(std::isinf(GetExpressionRegistry()->entries[folded].tree->value));
}

// Each block evaluates once in mode 0 to fix a branch and then moves to the other side in mode 2.
// For abs, x = 1 fixes the branch that returns x unchanged, so x = -1 gives -1 and one report.
TEST_F(EvalTest, KeptBranchesAreReportedWhenTheyNoLongerHold) {
  int abs = Make("abs(x)");
  EXPECT_EQ(At(abs, 1), 1);  // mode 0: chosen afresh
  disconMode = 2;
  EXPECT_EQ(At(abs, -1), -1);  // branch kept
  EXPECT_EQ(reports, 1);
  // With handling off for this index, mode 2 no longer keeps the branch: abs(-1) is 1 again and
  // nothing is reported.
  int off = 0;
  ASSERT_EQ(exphandledisc(&abs, &off), 1);
  reports = 0;
  EXPECT_EQ(At(abs, -1), 1);
  EXPECT_EQ(reports, 0);

  disconMode = 0;
  int max = Make("max(x,y)");
  EXPECT_EQ(At(max, 3, 2), 3);
  disconMode = 2;
  // The first argument was the larger at (3, 2), so it is still returned at (1, 2), although 2 is
  // now larger.
  EXPECT_EQ(At(max, 1, 2), 1);
  EXPECT_EQ(reports, 1);

  disconMode = 0;
  int floor = Make("floor(x)");
  EXPECT_EQ(At(floor, 2.7), 2);
  disconMode = 2;
  // The kept integer 2 holds while x lies in [2, 3). The value 3.1 leaves that range and is
  // reported; 2.2 below is back inside, so the count stays.
  EXPECT_EQ(At(floor, 3.1), 2);
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(At(floor, 2.2), 2);  // holds again
  EXPECT_EQ(reports, 2);

  disconMode = 0;
  int greater = Make("x>y");
  EXPECT_EQ(At(greater, 1, 0), 1);
  disconMode = 2;
  EXPECT_EQ(At(greater, -1, 0), 1);
  EXPECT_EQ(reports, 3);
  EXPECT_EQ(At(greater, std::nan(""), 0), 1);  // NaN never sets the flag of a comparison
  EXPECT_EQ(reports, 3);

  // Domain functions keep their branch outside mode 0 and name the side they left.
  disconMode = 0;
  int root = Make("sqrt(x)");
  EXPECT_EQ(At(root, 4), 2);
  disconMode = 2;
  capture.Clear();
  int ok = 0;
  // The value is the same -2 as in mode 0, but the status stays 1 and no message is printed; the
  // crossing shows only in the report counter.
  EXPECT_EQ(At(root, -4, 0, &ok), -2);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(reports, 4);
}

// With NaN on one side == gives 1, unlike the C++ operator. The second evaluation gives 0, so that
// answer does not stick in mode 0.
TEST_F(EvalTest, EqualityBranchesAndNaN) {
  int equal = Make("x==y");
  EXPECT_EQ(At(equal, std::nan(""), 1), 1);
  EXPECT_EQ(At(equal, 2, 1), 0);
  EXPECT_EQ(Value("x!=y", 2, 2), 0);
  EXPECT_EQ(Value("x==y", 2, 2), 1);
}

// An expression of comparisons, logic and arithmetic gives again what it gave when asked
// the same values in the same mode; checked call by call against a second copy of its tree
// walked directly (its own branches), through repeats in every mode, a kept branch that no
// longer holds (reported at each call), NaN and the discontinuity handling switched off.
TEST_F(EvalTest, RepeatedEvaluationsGiveWhatTheTreeWalkGives) {
  const double nan = std::nan("");
  // Neighbouring rows often repeat the same values, and others change just the mode or the
  // handling. In the fourth row y falls from 0.7 to 0.5 in mode 2, so the first text keeps y>0.63
  // as true and stays at 2, where a fresh choice would give 1.
  const struct {
    int mode;
    double x, y;
    int handling;
  } calls[] = {{0, 1, 0.7, 1},   {0, 1, 0.7, 1},   {1, 1, 0.7, 1},  {2, 1, 0.5, 1},
               {2, 1, 0.5, 1},   {2, 1, 0.5, 1},   {1, 1, 0.5, 1},  {0, 1, 0.5, 1},
               {0, 1, 0.5, 1},   {2, 0, 0.5, 1},   {2, 0, 0.5, 1},  {2, nan, 0.5, 1},
               {2, nan, 0.5, 1}, {0, nan, 0.5, 1}, {2, 1, 0.7, 0},  {2, 1, 0.7, 0},
               {2, 1, 0.5, 0},   {2, 1, 0.5, 1},   {0, -0.0, 0, 1}, {2, 0.0, 0, 1}};
  for (const char* text :
       {"((x==1)&&(y>0.63))*2+((x==1)&&(y<=0.63))", "1-((x==1)||(y==0))", "x>1e-12", "x*y-(x<y)"}) {
    disconMode = 0;
    const int index = Make(text);
    Names names{"x", "y"};
    ExpressionTree* walked = BuildTree(0, text, 2, names.get());
    ASSERT_NE(walked, nullptr) << text;
    int simplified = 1;
    // The second copy is simplified as well, because expinit also stores a simplified tree.
    LocalSimplifyTree(walked, &simplified, 0);
    int step = 0;
    for (const auto& c : calls) {
      disconMode = c.mode;
      // The registered expression keeps this switch as a setting, so it is set before each call;
      // the direct walk below receives it as an argument.
      ASSERT_EQ(exphandledisc(&index, &c.handling), 1);
      reports = 0;
      int ok = 0;
      const double value = At(index, c.x, c.y, &ok);
      const double v[2] = {c.x, c.y};
      int walkedOk = 1, changed = 0;
      const double expected = EvaluateTree(walked, v, &walkedOk, &changed, 0, c.handling);
      // Compares bits and not values, so equal NaN patterns pass and the two zeros stay distinct.
      // In the row with x = -0.0 and y = 0, x*y-(x<y) is -0.0; with x = 0.0 it is 0.0.
      EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ", call " << step;
      EXPECT_EQ(ok, walkedOk) << text << ", call " << step;
      EXPECT_EQ(reports, changed ? 1 : 0) << text << ", call " << step;
      ++step;
    }
    // The second copy belongs to the test, which has to free it for each text.
    FreeBinaryTree(walked);
  }
}

TEST_F(EvalTest, IntegralFunctionsHoldValuesBeyondThirtyTwoBits) {
  // 3e9 exceeds 2147483647, the largest signed 32-bit integer, and -1e300 exceeds 64 bits too, so
  // the integral part has to be kept as a double.
  int floor = Make("floor(x)");
  EXPECT_EQ(At(floor, 3e9 + 0.5), 3e9);
  EXPECT_EQ(At(floor, -1e300), -1e300);
  disconMode = 2;
  EXPECT_EQ(At(floor, 5e9), -1e300);  // kept, and reported
  EXPECT_EQ(reports, 1);
  disconMode = 0;
  EXPECT_EQ(Value("ceil(x)", 4.5e12 + 0.25), 4.5e12 + 1);
  // Between 2^52 and 2^53 doubles are whole numbers, so -7e15 - 0.5 is already rounded to -7e15
  // before the call.
  EXPECT_EQ(Value("round(x)", -7e15 - 0.5), -7e15);
}

// The result lies between 0 and the modulus for negative x too: -1 is -1 times 3 plus 2, where
// std::fmod would give -1.
TEST_F(EvalTest, ModuloWrapsWithItsCounter) {
  int mod = Make("mod(x,3)");
  EXPECT_EQ(At(mod, 7), 1);
  EXPECT_EQ(At(mod, 8.5), 2.5);
  EXPECT_EQ(At(mod, -1), 2);
  // Far jumps of x after the first evaluation wrap in one step.
  system->firstCall = 0;
  int tiny = Make("mod(x,1e-5)");
  // 5e9 holds 5e14 periods of 1e-5. The upper bound includes the period itself, which leaves room
  // for rounding.
  double r = At(tiny, 5e9);
  EXPECT_GE(r, 0.0);
  EXPECT_LE(r, 1e-5);
  int ok = 1;
  SetOutputCall(system);
  // A modulus of 1e-7 is refused in an output evaluation: x comes back unchanged with status 0.
  // The message shows it as 0.000000 because it prints six decimals.
  EXPECT_EQ(At(Make("mod(x,1e-7)"), 5, 0, &ok), 5);
  EXPECT_EQ(ok, 0);
  EXPECT_NE(Err().find("too small or negative modulo 0.000000\n"), std::string::npos);
  ClearOutputCall(system);
}

TEST_F(EvalTest, InvalidCallsAreRefusedWithTheirMessages) {
  int bad = 5;
  double v[2] = {0, 0}, result = 0;
  EXPECT_EQ(expeval(&bad, v, &result), 0);
  EXPECT_EQ(Err(),
            "Call to expeval with invalid index 5\nNo binary tree created with this index\n");
  capture.Clear();
  int level = 3;
  EXPECT_EQ(expsetquieteval(&level), 0);
  EXPECT_EQ(Err(), "Call to expsetquieteval requires flag value in range [0,2].\n");
  int index = Make("x");
  int flag = 2;
  capture.Clear();
  EXPECT_EQ(exphandledisc(&index, &flag), 0);
  EXPECT_EQ(
      Err(),
      "Call to exphandledisc with invalid argument\nhandle_disc flag must be 1 or 0 and is 2.\n");
  // Derivation indexes count from 1, so 0 is refused; below, 3 is refused because the expression
  // was created with two variables.
  int zero = 0;
  capture.Clear();
  EXPECT_EQ(expevald(&index, &zero, v, &result), 0);
  EXPECT_EQ(Err(), "Call to expevald with invalid derivation index 0\n");
  int pair[2] = {1, 3};
  capture.Clear();
  EXPECT_EQ(expevald2(&index, pair, v, &result), 0);
  EXPECT_EQ(Err(), "Call to expevald2 with invalid derivation indexes (1 and 3)\n");
  capture.Clear();
  // EvaluateExpression ends the program on a bad index instead of returning a status; KorGuard
  // turns that into an exit code the test can check.
  std::optional<int> code = KorGuard([&] { EvaluateExpression(9, v); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(Err(),
            "Call to EvaluateExpression with invalid index 9\n"
            "No binary tree created with this index\nTerminating Program\n");
  capture.Clear();
  code = KorGuard([&] { Value("lsqrta(x,0)", 1); });
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(Err().find("\nThe value of xcrit must be strictly positive\nxcrit = 0"),
            std::string::npos);
}

// A product adds exponents, a quotient subtracts them and a constant power multiplies them. With 1
// for s and 0 for kg and m, kg*m/s^2 gives 0 + 0 - 2 = -2.
TEST_F(EvalTest, UnitPowersCountDimensionsOfProductsQuotientsAndPowers) {
  Names names{"kg", "m", "s"};
  const struct {
    const char* text;
    int expected;  // time exponent with kg 0, m 0, s 1
  } cases[] = {{"kg*m/s^2", -2},
               {"1/s", -1},
               {"2*s", 1},
               {"s/2", 1},
               {"s**3", 3},
               {"(2*s)**2", 2},
               {"m*kg", 0},
               {"1/(s*s)", -2},
               // folded to the constant 1, which carries no dimension
               {"s/s", 0},
               {"s**2/s**2", 0},
               {"s**(4/2)", 2}};
  const int exponents[3] = {0, 0, 1};
  for (const auto& c : cases) {
    int index = expinit(c.text, 3, names.get());
    ASSERT_GE(index, 0) << c.text;
    // 99 is no expected exponent, so a result that is never written cannot pass as 0.
    int result = 99;
    EXPECT_EQ(EvaluateUnitPowers(index, exponents, &result), 1) << c.text;
    EXPECT_EQ(result, c.expected) << c.text;
  }
  // A sum has no rule for combining exponents, so the call returns 0 and names the node type it
  // met.
  int index = expinit("s+m", 3, names.get());
  int result = 0;
  capture.Clear();
  EXPECT_EQ(EvaluateUnitPowers(index, exponents, &result), 0);
  EXPECT_EQ(Err(), "\nLocalEvaluateUnitPowers : tree type 6 not defined.");
}

}  // namespace
