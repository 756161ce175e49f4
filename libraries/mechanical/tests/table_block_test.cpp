/*
 * Drives the SIGFXA01 table block from table file to output value. Apart from the negative-count
 * case, a test fills a TableBlock with the parameter arrays, runs Init under the fixture's guard
 * or directly, and reads results through Eval or messages through capture. Init and Eval pass the
 * same arrays, and Init comes first wherever outputs are read. Since the tests change single
 * entries of ip, they depend on the layout that the constructor builds.
 */
#include "table_block.h"

#include <cmath>

#include "signal_test_support.h"

namespace {

using TableBlockTest = SignalTest;

// One SIGFXA01 instance with n outputs; ip in the block's order.
struct TableBlock {
  // Number of outputs, one per requested column. It sets the length of ip, n + 9, and the place of
  // the entries behind the columns.
  int n;
  // Five settings, then n columns, then four more settings. With n = 1 the column is ip[5], the
  // output value ip[6], the range action ip[7], the stairs mode ip[8] and the initialization
  // method ip[9].
  std::vector<int> ip;
  double rp[2] = {0, 0};
  // Holds raw pointers into its own strings, so a copied TableBlock would still point at the texts
  // of its source.
  TextParams tp;
  // Integer store of n + 1 entries. It starts at 99 rather than 0, so that an entry the block
  // fails to set is not hidden by a convenient zero.
  std::vector<int> is;
  TableBlock(const std::string& file, std::vector<int> columns, int interpolation = 1,
             int outputValue = 1)
      : n(static_cast<int>(columns.size())), tp{file}, is(columns.size() + 1, 99) {
    ip = {interpolation, 2, 1, 1, 1};
    ip.insert(ip.end(), columns.begin(), columns.end());
    ip.insert(ip.end(), {outputValue, 1, 1, 1});
  }
  int& linearMode() { return ip[1]; }
  int& boundary() { return ip[3]; }
  int& rangeAction() { return ip[n + 6]; }
  void Init() {
    const int instance = 1;
    sigfxa01in_(&instance, &n, rp, ip.data(), tp.get(), is.data());
  }
  // Returns the n outputs at x. The -999 fill makes an output that the block leaves unwritten show
  // up in the comparison. There is no guard here, so a caller that expects a fatal stop wraps the
  // call in Run.
  std::vector<double> Eval(double x) {
    const int instance = 1;
    std::vector<double> u(n, -999);
    sigfxa01_(&instance, &n, u.data(), &x, rp, ip.data(), tp.get(), is.data());
    return u;
  }
};

// The line y = 10 x on [0, 1], so expected values can be read off directly and both extrapolation
// sides are easy to reach.
const char* kLine = "# Table format: 1D\n0 0\n1 10\n";

TEST_F(TableBlockTest, LinearTableValueSlopeAndExtrapolation) {
  const std::string file = WriteFile("line.txt", kLine);
  // Mode 1 extends the end segments, so x = 2 gives 20 and x = -1 gives -10, while mode 2 holds
  // the end value and x = 2 gives 10. Output value 2 asks for the slope, which is 10 at both inner
  // points.
  const struct {
    int mode, outputValue;
    double x, expected;
  } cases[] = {
      {2, 1, 0.5, 5},  {2, 1, 2, 10},   {1, 1, 2, 20},
      {1, 1, -1, -10}, {2, 2, 0.3, 10}, {2, 2, 0.9, 10},
  };
  for (const auto& c : cases) {
    TableBlock block(file, {1}, 1, c.outputValue);
    block.linearMode() = c.mode;
    ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt) << capture.Err();
    EXPECT_NEAR(block.Eval(c.x)[0], c.expected, 1e-12) << c.mode << " " << c.x;
  }
  // Cyclic mode repeats the table with its x range as the period.
  TableBlock cyclic(WriteFile("tooth.txt", "# Table format: 1D\n0 0\n1 10\n2 0\n"), {1});
  cyclic.linearMode() = 3;
  ASSERT_EQ(Run([&] { cyclic.Init(); }), std::nullopt) << capture.Err();
  // The period is 2: 2.5 falls back to 0.5 on the rising side and gives 5, while -0.25 and 7.75
  // both land on 1.75 on the falling side and give 2.5.
  EXPECT_NEAR(cyclic.Eval(2.5)[0], 5, 1e-12);
  EXPECT_NEAR(cyclic.Eval(-0.25)[0], 2.5, 1e-12);
  EXPECT_NEAR(cyclic.Eval(7.75)[0], 2.5, 1e-12);
}

TEST_F(TableBlockTest, ClampedCubicReproducesACubicPolynomial) {
  // With the end slopes given, the C2 spline through samples of a cubic is that cubic.
  auto f = [](double x) { return x * x * x - 2 * x; };
  std::string text = "# Table format: 1D\n";
  // std::to_string prints six decimals, which loses nothing here because f is whole at the
  // samples: 0, -1, 4, 21, 56. A fractional sample would be rounded and could miss the 1e-9
  // tolerance.
  for (int i = 0; i <= 4; ++i) text += std::to_string(i) + " " + std::to_string(f(i)) + "\n";
  const std::string file = WriteFile("cubic.txt", text);
  for (int outputValue : {1, 2, 3}) {
    // Column 2 is requested here and column 1 in the line tests, yet both deliver y, because a
    // two-column 1D table has only one curve to offer.
    TableBlock block(file, {2}, 2, outputValue);
    // Boundary condition 2 goes with the end slopes in rp. Without the exact slopes the spline
    // would not have to be the cubic itself.
    block.boundary() = 2;
    block.rp[0] = -2;  // f'(0)
    block.rp[1] = 46;  // f'(4)
    ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt) << capture.Err();
    for (double x : {0.25, 1.5, 2.5, 3.75}) {
      // Value, slope and second derivative, picked by outputValue - 1. At x = 1.5 they are 0.375,
      // 4.75 and 9.
      const double expected[] = {f(x), 3 * x * x - 2, 6 * x};
      EXPECT_NEAR(block.Eval(x)[0], expected[outputValue - 1], 1e-9) << outputValue << " " << x;
    }
  }
}

TEST_F(TableBlockTest, DerivativesThatAreZeroByConstructionWarnAndGiveZero) {
  const std::string file = WriteFile("line.txt", kLine);
  const struct {
    int interpolation, outputValue;
    const char* warning;
  } cases[] = {
      {3, 2, "\nDerivatives are always zero with stairs interpolation.\n"},
      {3, 3, "\nDerivatives are always zero with stairs interpolation.\n"},
      {1, 3, "\nSecond derivative is always zero with linear interpolation.\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    TableBlock block(file, {1}, c.interpolation, c.outputValue);
    ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt);
    // The whole captured text is compared, so the warning must appear once, with its closing line
    // and nothing else, while Init still returns normally.
    EXPECT_EQ(capture.Err(), std::string(c.warning) + "\nWarning in SIGFXA01 instance 1.\n");
    for (double x : {0.2, 0.7}) EXPECT_EQ(block.Eval(x)[0], 0);
  }
  // Stairs values hold the value of the step below.
  TableBlock stairs(file, {1}, 3, 1);
  stairs.Init();
  // 0.7 lies on the step that starts at x = 0 and gives 0; 1.2 is past the last point and keeps
  // that point's 10.
  EXPECT_EQ(stairs.Eval(0.7)[0], 0);
  EXPECT_EQ(stairs.Eval(1.2)[0], 10);
}

TEST_F(TableBlockTest, XyTableFeedsOneSplinePerColumn) {
  const std::string file = WriteFile("xy.txt", "# Table format: XY\n0 0 5\n1 10 7\n2 30 3\n");
  // Columns count from 1 and include x. At x = 1.5, halfway between the last two rows, column 2
  // gives (10 + 30) / 2 = 20, column 3 gives (7 + 3) / 2 = 5, and column 1 returns x.
  TableBlock block(file, {2, 3, 1});
  ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt) << capture.Err();
  const std::vector<double> u = block.Eval(1.5);
  EXPECT_NEAR(u[0], 20, 1e-12);
  EXPECT_NEAR(u[1], 5, 1e-12);
  EXPECT_NEAR(u[2], 1.5, 1e-12);

  capture.Clear();
  TableBlock beyond(file, {4});
  EXPECT_EQ(Run([&] { beyond.Init(); }), 1);
  const std::string err = capture.Err();
  const std::string expected = "\nTrying to use column 4 for u whereas the file\n'" + file +
                               "' has only 3 columns.\nPlease check parameter 'column to use for "
                               "u 1'." +
                               FatalClosing("SIGFXA01");
  // Only the end of the text is compared, so other messages may come before it. The size must be
  // asserted first, since the unsigned subtraction below would wrap on a shorter text and substr
  // would throw.
  ASSERT_GE(err.size(), expected.size());
  EXPECT_EQ(err.substr(err.size() - expected.size()), expected);
}

TEST_F(TableBlockTest, TwoColumnTableWithALargerColumnOnlyWarns) {
  const std::string file = WriteFile("line.txt", kLine);
  // The same kind of mistake is fatal for the XY table above; with a 1D header it is a warning and
  // the single curve is used, so 0.5 still gives 5.
  TableBlock block(file, {3});
  ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt);
  EXPECT_NE(capture.Err().find("\nTrying to use column 3 for u whereas the file\n'" + file +
                               "' has only 2 columns.\nPlease check parameter 'column to use for "
                               "u 1'.\nWarning in SIGFXA01 instance 1.\n"),
            std::string::npos)
      << capture.Err();
  EXPECT_NEAR(block.Eval(0.5)[0], 5, 1e-12);
}

TEST_F(TableBlockTest, UndeterminedFormatIsReadAsPairs) {
  const std::string file = WriteFile("plain.txt", "0 0\n1 10\n");
  TableBlock block(file, {1});
  ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt) << capture.Err();
  EXPECT_NE(
      capture.Err().find("\nUndetermined format in table '" + file + "'.\nAssuming 1D table.\n"),
      std::string::npos)
      << capture.Err();
  EXPECT_NE(capture.Err().find("\nWarning in SIGFXA01 instance 1.\n"), std::string::npos);
  EXPECT_NEAR(block.Eval(0.25)[0], 2.5, 1e-12);
}

TEST_F(TableBlockTest, InitRefusals) {
  const std::string file = WriteFile("line.txt", kLine);
  const struct {
    int position;  // element of ip to spoil (n = 1), -1: the file
    int value;
    std::string message;
  } cases[] = {
      {0, 4, "\ninterpolation type must be in range [1..3].\n"},
      {1, 0, "\nlinear data out of range mode must be in range [1..3].\n"},
      {2, 3, "\ndiscontinuity handling must be in range [1..2].\n"},
      {3, 4, "\nboundary conditions must be in range [1..3].\n"},
      {4, 3, "\ncubic data out of range mode must be in range [1..2].\n"},
      {5, 0, "\ncolumn to use for u 1 must be in range [1..1000].\n"},
      {5, 1001, "\ncolumn to use for u 1 must be in range [1..1000].\n"},
      {6, 4, "\noutput value must be in range [1..3].\n"},
      {7, 0, "\nout of range input action must be in range [1..3].\n"},
      {8, 3, "\nstairs data out of range mode must be in range [1..2].\n"},
      {9, 5, "\ninitialization method must be in range [1..4].\n"},
      {-1, 0, "\nImpossible to open file 'missing.txt'.\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    TableBlock block(c.position < 0 ? "missing.txt" : file, {1});
    if (c.position >= 0) block.ip[c.position] = c.value;
    EXPECT_EQ(Run([&] { block.Init(); }), 1) << c.message;
    const std::string err = capture.Err();
    // A spoiled parameter must have its message followed directly by the closing text. For the
    // missing file other lines may stand between the two, so the closing text is looked for
    // separately.
    EXPECT_NE(err.find(c.message + (c.position < 0 ? "" : FatalClosing("SIGFXA01"))),
              std::string::npos)
        << err;
    if (c.position < 0) {
      EXPECT_NE(err.find(FatalClosing("SIGFXA01")), std::string::npos);
    }
  }
}

TEST_F(TableBlockTest, NegativeOutputCountStopsBeforeReadingTheParameters) {
  const int instance = 1, n = -7;
  int ip[2] = {1, 1}, is[1] = {5};
  TextParams tp{"none.txt"};
  // The null rp and the two-entry ip make the order of checks matter: init has to stop on the
  // count before it touches rp or the later parameters.
  EXPECT_EQ(Run([&] { sigfxa01in_(&instance, &n, nullptr, ip, tp.get(), is); }), 1);
  EXPECT_EQ(capture.Err(),
            "Size of integer store array must be positive.\n" + FatalClosing("SIGFXA01"));
}

TEST_F(TableBlockTest, OutOfRangeInputIsReportedOncePerExcursion) {
  const std::string file = WriteFile("line.txt", kLine);
  TableBlock block(file, {1});
  block.rangeAction() = 2;
  ASSERT_EQ(Run([&] { block.Init(); }), std::nullopt);
  capture.Clear();
  int reports = 0;
  // The input leaves the table twice, at k = 2 (1.2) and at k = 6 (-0.3). The following points 1.5
  // and -0.6 stay silent because they continue an excursion, and the return to 0.8 at k = 4 lets
  // the next one be reported.
  const double ramp[] = {0.5, 0.9, 1.2, 1.5, 0.8, 0.2, -0.3, -0.6, 0.1};
  std::string expected;
  for (int k = 0; k < 9; ++k) {
    const double t = 0.1 * k;
    // The time is part of the message, so it has to be set before the evaluation.
    SetDisconTime(t);
    SetMode(0);
    ASSERT_EQ(Run([&] { block.Eval(ramp[k]); }), std::nullopt);
    if (k == 2 || k == 6) {
      ++reports;
      char line[160];
      std::snprintf(line, sizeof line,
                    "\nInput data (%g) is out of bounds in SIGFXA01 instance 1 (t=%g).\n", ramp[k],
                    t);
      expected += line;
    }
  }
  EXPECT_EQ(capture.Err(), expected);
  EXPECT_EQ(reports, 2);

  // Action 3 takes effect without a new Init. The time is still that of the last loop pass, 0.1 *
  // 8, hence t=0.8 in the expected message.
  block.rangeAction() = 3;
  capture.Clear();
  SetMode(0);
  EXPECT_EQ(Run([&] { block.Eval(0.5); }), std::nullopt);
  EXPECT_EQ(Run([&] { block.Eval(2); }), 1);
  EXPECT_EQ(capture.Err(),
            "\nInput data (2) is out of bounds in SIGFXA01 instance 1 (t=0.8).\n"
            "Terminating the program.\n");
}

}  // namespace
