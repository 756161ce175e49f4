/*
 * Drives three expression blocks through their init and evaluation calls and compares values,
 * symbolic derivatives and printed messages with hand-worked results. Two small wrappers own the
 * text, the selectors and the integer store that both calls share, so Init has to run before Eval
 * on the same object. The vector block is called directly with stores sized by the tests. Calls
 * that may stop the program go through Run, which yields nullopt or the exit code, while capture
 * holds the printed text.
 */
#include "expression_blocks.h"

#include <cmath>

#include "expression.h"
#include "signal_test_support.h"

namespace {

using ExpressionBlockTest = SignalTest;

// ip[0] selects the result, 1 for the value and 2 for the derivative; ip[1] is the discontinuity
// handling, 1 or 2. The store begins at -7, so a passing evaluation does not depend on zeroed
// memory.
struct Fx00 {
  TextParams tp;
  int ip[2];
  int is[1] = {-7};
  Fx00(const std::string& text, int outputValue, int handling = 1)
      : tp{text}, ip{outputValue, handling} {}
  void Init() {
    const int instance = 1;
    fx00in_(&instance, ip, tp.get(), is);
  }
  double Eval(double x) {
    const int instance = 1;
    // An output the block leaves untouched comes back as -12345 and fails the comparison instead
    // of matching by chance.
    double out = -12345;
    fx00_(&instance, &out, &x, ip, tp.get(), is);
    return out;
  }
};

// ip[0] selects 1 for the value, 2 for the derivative by x and 3 for the one by y. Handling is
// fixed at 1 here; the refusal test overwrites ip[1] before Init.
struct Fxy0 {
  TextParams tp;
  int ip[2];
  int is[1] = {-7};
  Fxy0(const std::string& text, int outputValue) : tp{text}, ip{outputValue, 1} {}
  void Init() {
    const int instance = 2;
    fxy0in_(&instance, ip, tp.get(), is);
  }
  double Eval(double x, double y) {
    const int instance = 2;
    double out = -12345;
    // y goes in before the output and x after it. Swapped, x*y at (2, 5) would give 2 instead of 5
    // for the derivative by x.
    fxy0_(&instance, &y, &out, &x, ip, tp.get(), is);
    return out;
  }
};

TEST_F(ExpressionBlockTest, FunctionOfXAndItsDerivative) {
  const struct {
    const char* text;
    double (*f)(double);
    double (*df)(double);
  } cases[] = {
      {"x*x", [](double x) { return x * x; }, [](double x) { return 2 * x; }},
      {"sin(x)+x^3", [](double x) { return std::sin(x) + x * x * x; },
       [](double x) { return std::cos(x) + 3 * x * x; }},
      {"exp(-2*x)", [](double x) { return std::exp(-2 * x); },
       [](double x) { return -2 * std::exp(-2 * x); }},
  };
  for (const auto& c : cases) {
    // Both blocks share instance 1 and the same text and are initialised before either is
    // evaluated, so neither the number nor the text can tell value from slope.
    Fx00 value(c.text, 1), slope(c.text, 2);
    ASSERT_EQ(Run([&] {
                value.Init();
                slope.Init();
              }),
              std::nullopt)
        << capture.Err();
    for (double x : {-1.5, 0.0, 0.3, 3.0}) {
      EXPECT_NEAR(value.Eval(x), c.f(x), 1e-12) << c.text << " at " << x;
      EXPECT_NEAR(slope.Eval(x), c.df(x), 1e-12) << c.text << " at " << x;
      // A central difference of the value agrees with the symbolic derivative.
      const double e = 1e-6;
      EXPECT_NEAR((value.Eval(x + e) - value.Eval(x - e)) / (2 * e), slope.Eval(x), 1e-6);
    }
  }
  Fx00 square("x*x", 2);
  square.Init();
  EXPECT_EQ(square.Eval(3), 6);
}

TEST_F(ExpressionBlockTest, FunctionOfXYAndItsPartialDerivatives) {
  const struct {
    const char* text;
    // The derivatives are worked by hand: x^2*y+3*y at (1.5, -2) has 2xy = -6 and x^2+3 = 5.25;
    // atan2(y,x) at (1, 1) has -y/(x^2+y^2) = -0.5 and x/(x^2+y^2) = 0.5.
    double x, y, f, dfdx, dfdy;
  } cases[] = {
      {"x*y", 2, 5, 10, 5, 2},
      {"x^2*y+3*y", 1.5, -2, 1.5 * 1.5 * -2 - 6, 2 * 1.5 * -2, 1.5 * 1.5 + 3},
      {"atan2(y,x)", 1, 1, M_PI / 4, -0.5, 0.5},
  };
  for (const auto& c : cases) {
    Fxy0 f(c.text, 1), fx(c.text, 2), fy(c.text, 3);
    ASSERT_EQ(Run([&] {
                f.Init();
                fx.Init();
                fy.Init();
              }),
              std::nullopt)
        << capture.Err();
    EXPECT_NEAR(f.Eval(c.x, c.y), c.f, 1e-12) << c.text;
    EXPECT_NEAR(fx.Eval(c.x, c.y), c.dfdx, 1e-12) << c.text;
    EXPECT_NEAR(fy.Eval(c.x, c.y), c.dfdy, 1e-12) << c.text;
  }
}

TEST_F(ExpressionBlockTest, InitRefusals) {
  const struct {
    bool twoInputs;
    const char* text;
    int outputValue, handling;
    // In the last case handling 3 reaches exphandledisc as 2, one less, so that function's
    // complaint is printed before the block's own range message.
    std::string messages;
  } cases[] = {
      {false, "x*(", 1, 1, "Cannot interpret expression 'x*('\n"},
      {false, "x+1", 3, 1, "\noutput value must be in range [1..2].\n"},
      {true, "x+y", 4, 2, "\noutput value must be in range [1..3].\n"},
      {true, "x+y", 0, 1, "\noutput value must be in range [1..3].\n"},
      {false, "x+1", 1, 3,
       "Call to exphandledisc with invalid argument\nhandle_disc flag must be 1 or 0 and is "
       "2.\n\ndiscontinuity handling must be in range [1..2].\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    std::optional<int> code;
    if (c.twoInputs) {
      Fxy0 block(c.text, c.outputValue);
      block.ip[1] = c.handling;
      code = Run([&] { block.Init(); });
      EXPECT_EQ(code, 1);
      // The whole output is compared, because these texts parse without complaint. The closing
      // lines must name instance 2, which Fxy0 uses.
      EXPECT_EQ(capture.Err(),
                c.messages + "\nFatal error in FXY0 instance 2.\nTerminating the program.\n");
    } else {
      Fx00 block(c.text, c.outputValue, c.handling);
      code = Run([&] { block.Init(); });
      EXPECT_EQ(code, 1);
      // If less text was printed than expected, the comparison starts at 0; the unsigned
      // subtraction would otherwise wrap and substr would throw.
      const std::string err = capture.Err();
      // The parser explains a refused text first; the block's lines close the report.
      EXPECT_EQ(err.substr(err.size() < c.messages.size() + FatalClosing("FX00").size()
                               ? 0
                               : err.size() - c.messages.size() - FatalClosing("FX00").size()),
                c.messages + FatalClosing("FX00"))
          << c.text;
    }
  }
}

TEST_F(ExpressionBlockTest, EvaluationFailureFollowsTheQuietLevel) {
  const struct {
    int quiet, outputValue;
    std::optional<int> code;
    std::string tail;  // the last texts printed
  } cases[] = {
      {0, 1, 1, "Please check expression 'sqrt(x)'\n" + FatalClosing("FX00")},
      {1, 1, std::nullopt, "Please check expression 'sqrt(x)'\n\nWarning in FX00 instance 1.\n"},
      {2, 1, std::nullopt, ""},
      {1, 2, std::nullopt,
       "Please check derivative of expression 'sqrt(x)'\n\nWarning in FX00 instance 1.\n"},
  };
  for (const auto& c : cases) {
    Fx00 block("sqrt(x)", c.outputValue);
    ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt);
    ASSERT_TRUE(expsetquieteval(&c.quiet));
    // Clearing after Init and the level change leaves just the evaluation's own text to compare.
    capture.Clear();
    double out = 0;
    auto code = Run([&] { out = block.Eval(-4); });
    EXPECT_EQ(code, c.code) << c.quiet;
    const std::string err = capture.Err();
    ASSERT_GE(err.size(), c.tail.size());
    EXPECT_EQ(err.substr(err.size() - c.tail.size()), c.tail) << c.quiet;
    // An empty tail matches any output, so silence at level 2 needs its own check.
    if (c.quiet == 2) {
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(ExpressionBlockTest, HandlingChoiceSwitchesCrossingReports) {
  for (int handling : {1, 2}) {
    Fx00 block("abs(x)", 1, handling);
    block.Init();
    // The evaluation in mode 0 settles abs on its positive branch, which gives the later call with
    // -1 a crossing to report.
    SetMode(0);
    EXPECT_EQ(block.Eval(1), 1);
    SetMode(2);
    block.Eval(-1);
    EXPECT_EQ(Flag(), handling == 2 ? 3 : 2) << handling;
  }
}

TEST_F(ExpressionBlockTest, VectorFunctionTakesInputsAndParametersInNameOrder) {
  const int instance = 1, ni = 6, no = 2, np = 1;
  TextParams tp{"u1+u6*p1", "u2-u3*u4/u5"};
  // The real store takes ni + np + 2 entries and the integer store no + 2.
  double rp[] = {10}, rs[ni + np + 2] = {}, out[2] = {};
  int is[no + 2] = {};
  ASSERT_EQ(Run([&] { dynfunc0in_(&instance, &ni, &no, &np, rp, tp.get(), rs, is); }),
            std::nullopt);
  const double u[ni] = {1, 2, 3, 4, 5, 6};
  dynfunc0_(&instance, &ni, &no, &np, out, u, rp, tp.get(), rs, is);
  EXPECT_EQ(out[0], 1 + 6 * 10);
  EXPECT_EQ(out[1], 2 - 3.0 * 4 / 5);
  // After the call the real store holds the inputs followed by the parameters: u6 at index 5 and
  // p1 at index 6.
  EXPECT_EQ(rs[5], 6);
  EXPECT_EQ(rs[6], 10);
}

TEST_F(ExpressionBlockTest, VectorFunctionNamesLongerThanFourDigits) {
  // Five-digit input and four-digit parameter numbers still get their full names.
  const int instance = 1, ni = 10001, no = 1, np = 1000;
  TextParams tp{"u10001*2+p1000-u1"};
  std::vector<double> rp(np, 0.0), rs(ni + np + 2), u(ni, 0.0);
  // Apart from u1, u10001 and p1000 all entries are zero. A name cut to u1000 would read 0 and
  // give -0.5 instead of 7.5.
  rp[np - 1] = 0.5;
  u[0] = 1;
  u[ni - 1] = 4;
  int is[no + 2] = {};
  ASSERT_EQ(Run([&] { dynfunc0in_(&instance, &ni, &no, &np, rp.data(), tp.get(), rs.data(), is); }),
            std::nullopt)
      << capture.Err();
  double out = 0;
  dynfunc0_(&instance, &ni, &no, &np, &out, u.data(), rp.data(), tp.get(), rs.data(), is);
  EXPECT_EQ(out, 4 * 2 + 0.5 - 1);
}

TEST_F(ExpressionBlockTest, VectorFunctionInitRefusals) {
  const int instance = 4, ni = 2, np = 0, no = 3;
  TextParams tp{"u1", "u3+", "u2"};
  double rs[8] = {};
  int is[8] = {};
  EXPECT_EQ(Run([&] { dynfunc0in_(&instance, &ni, &no, &np, nullptr, tp.get(), rs, is); }), 1);
  const std::string err = capture.Err();
  const std::string tail =
      "Cannot interpret expression 'u3+'\n\nFatal error in DYNFUNC0 instance 4.\n"
      "Terminating the program.\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  EXPECT_EQ(err.find("u2"), std::string::npos);  // no expression parsed after the refusal

  capture.Clear();
  // With -3 outputs the integer store size, no + 2, is -1. Zero inputs and parameters still leave
  // the real store 2 entries, so one message is expected.
  const int negative = -3, zero = 0;
  EXPECT_EQ(
      Run([&] { dynfunc0in_(&instance, &zero, &negative, &zero, nullptr, tp.get(), rs, is); }), 1);
  EXPECT_EQ(capture.Err(), "Size of integer stores array must be positive.\n" +
                               FatalClosing("DYNFUNC0", instance));
}

}  // namespace
