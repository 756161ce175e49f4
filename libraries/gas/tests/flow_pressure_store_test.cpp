// The flow-against-pressure-drop store: refusals, expressions, tables of both families with
// their zero points, mirrored symmetric orifices and reversed second tables.
#include <cmath>
#include <string>

#include "flow_tables.h"
#include "gas_test_support.h"

namespace {

// Writes small tables to disk or passes expressions, sets each one up as a store entry, then reads
// flows back through the returned index and compares them with hand-worked values. PressureDrop
// and Opening wrap the two set-up families, and Flow evaluates entries of both. They share one
// store, so a test can check that a refusal returns -1 and leaves the count alone. Several tests
// rely on the store being empty when they start: they expect capacity 0, a first index of 0, or
// the literal index 1 in a message.
class FlowStoreTest : public LossTest {
 protected:
  // SetUpFlowdPTable with linear splines, no unit conversion and no discontinuity handling.
  int PressureDrop(const std::string& text, int orificeKind, Names names, int direction = 1,
                   int flowUnit = 0, double density = 1000, int splineKind = 2, int disc = 0) {
    // The number of names matters as well as their text: the tests below get a 1D table demanded
    // for one name and accept a 2D or T1D table for two.
    int count = names.size();
    return SetUpFlowdPTable(text.c_str(), &flowUnit, &orificeKind, &direction, &density,
                            names.get(), &count, nullptr, &splineKind, &disc, &warning);
  }
  int Opening(const std::string& text, int orificeKind, Names names, int splineKind = 2) {
    int count = names.size(), flowUnit = 0, disc = 0;
    double density = 1000;
    int bcKinds[] = {1, 1, 1, 1, 1, 1, 1, 1};
    int extModes[] = {1, 1, 1, 1, 1, 1};
    double bcValues[] = {0, 0, 0, 0, 0, 0};
    return SetUpFlowXdPTable(text.c_str(), &flowUnit, &orificeKind, &density, names.get(), &count,
                             &splineKind, bcKinds, extModes, bcValues, &disc, nullptr, &warning);
  }
  // The values in args follow the order of the names given at set-up, so an opening table takes x
  // first and dp second. The vector is taken by value because the lookup is handed a plain pointer
  // to its data.
  static double Flow(int h, std::vector<double> args, int flowUnit = 0, double density = 1000) {
    // A lookup that wrote no result would show up as -999, which no test expects.
    double result = -999;
    get_flow_from_table_(&h, &flowUnit, &density, args.data(), &result);
    return result;
  }
  // Starts at -1, a value no test expects, so a set-up that left it unwritten would be noticed.
  // The tests see 0 for nothing to report, 1 for an added zero point and 2 for a non-zero flow at
  // zero pressure drop.
  int warning = -1;
};

TEST_F(FlowStoreTest, ADiscontinuityFlagOutsideZeroAndOneIsRefusedFirst) {
  EXPECT_EQ(PressureDrop("no such file", 2, {"dp"}, 1, 0, 1000, 2, 2), -1);
  EXPECT_EQ(Err(),
            "\nError in SetUpFlowdPTable utility: discontinuity flag must be in range [0,1].\n");
  EXPECT_EQ(warning, 0);
  // Capacity 0 shows that the refusal comes before the store allocates any room for entries.
  EXPECT_EQ(GetFlowdPTableStore()->capacity, 0);
}

TEST_F(FlowStoreTest, ExpressionsNeedAnUnchangedOrificeAndUseTheCallersNames) {
  for (int kind : {1, 3}) {
    // Err() is compared as a whole, so the text of the previous pass has to be cleared first.
    capture.Clear();
    EXPECT_EQ(PressureDrop("2*dp", kind, {"dp"}), -1);
    EXPECT_EQ(Err(), "\nError in SetUpFlowdPTable: expression'2*dp' is not valid in this case.\n");
  }
  int h = PressureDrop("2*dp+T", 2, {"dp", "T"});
  // Index 0 also shows that the two refusals above used up no index.
  ASSERT_EQ(h, 0);
  EXPECT_EQ(Flow(h, {3, 4}), 10);
  // Litres per minute become a mass flow with the density of the evaluation: 60 -> 1.
  int lpm = PressureDrop("60", 2, {"dp"});
  // 60 l/min is 0.001 m3/s, and times 1000 kg/m3 that is 1 kg/s. The next check reads the same
  // entry with unit 0 and gets the bare 60, so for an expression the unit is applied at
  // evaluation.
  EXPECT_DOUBLE_EQ(Flow(lpm, {0}, 1, 1000), 1.0);
  EXPECT_EQ(Flow(lpm, {0}, 0, 1000), 60);
}

TEST_F(FlowStoreTest, AMissingZeroPointIsAddedAndANonZeroFlowThereRefused) {
  std::string t = WriteFile("t.txt", "# Table format: 1D\n-2 -4\n-1 -1\n1 1\n2 4\n");
  int h = PressureDrop(t, 2, {"dp"});
  ASSERT_GE(h, 0);
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(Err(), "\nThe input table " + t +
                       " does not contain a point at zero pressure drop.\n"
                       "\nIt is added so that the flow rate is zero for a zero pressure drop.\n");
  EXPECT_EQ(Flow(h, {0}), 0);
  EXPECT_DOUBLE_EQ(Flow(h, {0.5}), 0.5);
  // Halfway between the points (-2, -4) and (-1, -1): (-4 - 1) / 2 = -2.5.
  EXPECT_DOUBLE_EQ(Flow(h, {-1.5}), -2.5);

  capture.Clear();
  std::string bad = WriteFile("bad.txt", "# Table format: 1D\n0 0.5\n1 1\n");
  // Read before the refused set-up, so that the comparison afterwards shows no entry was added.
  int count = GetFlowdPTableStore()->count;
  EXPECT_EQ(PressureDrop(bad, 2, {"dp"}), -1);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(GetFlowdPTableStore()->count, count);
}

TEST_F(FlowStoreTest, ASymmetricOrificeTableIsMirroredAroundZero) {
  // Q = Cd A sqrt(2 dp / rho) of a sharp orifice, given for positive pressure drops only.
  const double cdA = 0.6 * 1e-4, rho = 1000;
  auto Q = [&](double dp) { return cdA * std::sqrt(2 * dp / rho); };
  std::string text = "# Table format: 1D\n";
  // std::to_string keeps six decimals. A flow of about 2.68e-4 would be cut to 0.000268, so the
  // flows are written times 1e6, and the checks below use the same scale with a tolerance above
  // the rounding.
  for (double dp : {1e4, 2e4, 5e4, 1e5})
    text += std::to_string(dp) + " " + std::to_string(Q(dp) * 1e6) + "\n";
  std::string t = WriteFile("orifice.txt", text);
  int h = PressureDrop(t, 1, {"dp"});
  ASSERT_GE(h, 0);
  for (double dp : {1e4, 2e4, 5e4, 1e5}) {
    EXPECT_NEAR(Flow(h, {dp}), Q(dp) * 1e6, 1e-5) << dp;
    // Exact equality, not a tolerance: the mirrored half must be the precise negative of the given
    // one.
    EXPECT_EQ(Flow(h, {-dp}), -Flow(h, {dp})) << dp;
  }
  EXPECT_EQ(Flow(h, {0}), 0);
  EXPECT_EQ(Flow(h, {-3e4}), -Flow(h, {3e4}));
  // With pressure drops 1, 2 and flows a, b: -2 .. 2 with -b, -a, 0, a, b.
  std::string small = WriteFile("small.txt", "# Table format: 1D\n1 0.3\n2 0.7\n");
  int s = PressureDrop(small, 1, {"dp"});
  EXPECT_DOUBLE_EQ(Flow(s, {-2}), -0.7);
  EXPECT_DOUBLE_EQ(Flow(s, {-1}), -0.3);
  // Halfway between the mirrored point (-1, -0.3) and the zero point, which the file does not
  // contain.
  EXPECT_DOUBLE_EQ(Flow(s, {-0.5}), -0.15);
  // A symmetric orifice takes positive pressure drops only.
  capture.Clear();
  EXPECT_EQ(PressureDrop(WriteFile("neg.txt", "# Table format: 1D\n-1 -1\n1 1\n"), 1, {"dp"}), -1);
  EXPECT_NE(
      Err().find(
          "\n When using a symmetric orifice, only                         positive values are expected for pressure drop."),
      std::string::npos);
}

TEST_F(FlowStoreTest, TheReverseTableOfATwoTableOrificeServesNegativePressureDrops) {
  std::string t = WriteFile("back.txt", "# Table format: 1D\n0 0\n1 0.3\n2 0.7\n");
  // The file lists drops 0, 1, 2, but direction -1 stores them as -2, -1, 0 with flows -0.7, -0.3,
  // 0. It has its own zero point, so the warning stays 0.
  int h = PressureDrop(t, 3, {"dp"}, -1);
  ASSERT_GE(h, 0);
  EXPECT_EQ(warning, 0);
  EXPECT_DOUBLE_EQ(Flow(h, {-1}), -0.3);
  EXPECT_DOUBLE_EQ(Flow(h, {-2}), -0.7);
  EXPECT_EQ(Flow(h, {0}), 0);
  int forward = PressureDrop(t, 3, {"dp"}, 1);
  // The same file with direction 1 keeps its signs: halfway between 0.3 and 0.7 is 0.5.
  EXPECT_DOUBLE_EQ(Flow(forward, {1.5}), 0.5);
}

TEST_F(FlowStoreTest, TableFormatsAreCheckedAgainstTheFamilyAndTheVariables) {
  std::string t2 = WriteFile("t2.txt", "# Table format: 2D\n2 2\n0 1\n10 20\n0 1 0 2\n");
  EXPECT_EQ(PressureDrop(t2, 2, {"dp"}), -1);
  EXPECT_EQ(Err(), "\nTable format is expected to be 1D.\n");
  capture.Clear();
  std::string t3 =
      WriteFile("t3.txt", "# Table format: 3D\n2 2 2\n0 1\n0 1\n0 1\n0 1 2 3 4 5 6 7\n");
  EXPECT_EQ(PressureDrop(t3, 2, {"dp", "y"}), -1);
  EXPECT_EQ(Err(), "\nError in SetUpFlowdPTable: the table is not of the correct dimension for " +
                       t3 + ".\n");
  capture.Clear();
  EXPECT_EQ(PressureDrop(dir_ + "/absent.txt", 2, {"dp"}), -1);
  EXPECT_NE(
      Err().find("\nError in SetUpFlowdPTable: unable to open the file " + dir_ + "/absent.txt"),
      std::string::npos);
  // A 2D table over (dp, y) with one row per y.
  int h = PressureDrop(t2, 2, {"dp", "y"});
  ASSERT_GE(h, 0);
  // At dp = 0.5 the row y = 10 gives 0.5 and the row y = 20 gives 1; y = 15 lies midway, hence
  // 0.75.
  EXPECT_DOUBLE_EQ(Flow(h, {0.5, 15}), 0.75);
  // Orifice and spline kinds outside the model are refused with the spline message.
  capture.Clear();
  EXPECT_EQ(PressureDrop(t2, 4, {"dp", "y"}), -1);
  EXPECT_EQ(Err(),
            "\nError in SetUpFlowdPTable: unable to create spline.\n"
            "\nPlease check data from file '" +
                t2 + "'\n");
  capture.Clear();
  // The middle arguments only restate the defaults in order to reach the spline kind, 3.
  EXPECT_EQ(PressureDrop(t2, 2, {"dp", "y"}, 1, 0, 1000, 3), -1);
  EXPECT_NE(Err().find("unable to create spline"), std::string::npos);
}

TEST_F(FlowStoreTest, SlicedTablesOfThePressureDropFamily) {
  // Two slices at y = 10 and 20, curves of flow over dp without their zero points.
  std::string t = WriteFile("s.txt", "# Table format: T1D\n10 2\n1 1\n2 2\n20 2\n1 3\n2 6\n");
  int h = PressureDrop(t, 1, {"dp", "y"});
  ASSERT_GE(h, 0);
  EXPECT_EQ(warning, 1);
  EXPECT_DOUBLE_EQ(Flow(h, {1.5, 10}), 1.5);
  EXPECT_DOUBLE_EQ(Flow(h, {-1.5, 10}), -1.5);
  // Mirroring is done per slice: at dp = -2 the slices give -2 and -6, and y = 15 takes their
  // mean.
  EXPECT_DOUBLE_EQ(Flow(h, {-2, 15}), -4);
  EXPECT_EQ(Flow(h, {0, 15}), 0);
  int lpm = 1;
  int kind = 2, direction = 1, count = 2, spline = 2, disc = 0;
  double density = 600;
  Names names{"dp", "y"};
  int converted = SetUpFlowdPTable(t.c_str(), &lpm, &kind, &direction, &density, names.get(),
                                   &count, nullptr, &spline, &disc, &warning);
  // Converted with the density of the set-up; the density of the evaluation is not used.
  EXPECT_DOUBLE_EQ(Flow(converted, {2, 20}, 1, 1), 6 * 600 / 60000.0);
}

TEST_F(FlowStoreTest, OpeningTablesGetTheirZeroPressureDropRowOrSlice) {
  // Openings 0.5 and 1 over pressure drops 1 and 2.
  std::string grid = WriteFile("x.txt", "# Table format: 2D\n2 2\n0.5 1\n1 2\n1 2 2 4\n");
  int h = Opening(grid, 1, {"x", "dp"});
  ASSERT_GE(h, 0);
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(Flow(h, {0.75, 0}), 0);
  // The file follows flow = 2 x dp. At x = 0.75 the added row gives 0 and the row dp = 1 gives
  // 1.5, so dp = 0.5 gives 0.75.
  EXPECT_DOUBLE_EQ(Flow(h, {0.75, 0.5}), 0.75);
  EXPECT_DOUBLE_EQ(Flow(h, {1, 1.5}), 3);
  capture.Clear();
  EXPECT_EQ(Opening(grid, 2, {"x", "dp"}, 5), -1);
  EXPECT_EQ(Err(),
            "\nError in SetUpFlowXdPTable: unable to create spline.\n"
            "\nPlease check data from file '" +
                grid + "'\n");
  // T1D: slices at pressure drops 1 and 2 over openings 0.1 .. 0.9 get a zero slice.
  std::string slices = WriteFile(
      "xs.txt", "# Table format: T1D\n1 3\n0.1 1\n0.5 5\n0.9 9\n2 3\n0.1 2\n0.5 10\n0.9 18\n");
  // The third name is what lets this T1D file through, although the lookups below pass just x and
  // dp.
  int s = Opening(slices, 2, {"x", "dp", "T"});
  ASSERT_GE(s, 0);
  EXPECT_DOUBLE_EQ(Flow(s, {0.5, 0.5}), 2.5);
  EXPECT_EQ(Flow(s, {0.3, 0}), 0);
  // With two names a table of two variables is refused (format codes of 2 and more).
  capture.Clear();
  EXPECT_EQ(Opening(slices, 2, {"x", "dp"}), -1);
  EXPECT_EQ(Err(), "\nTable format is expected to be 2D.\n");
  // T3D: the set at T = 400 lacks its zero slice.
  std::string sets = WriteFile("x3.txt",
                               "# Table format: T3D\n300 2\n0 2\n0 0\n1 0\n1 2\n0 1\n1 2\n"
                               "400 2\n1 2\n0 2\n1 4\n2 2\n0 4\n1 8\n");
  capture.Clear();
  int t = Opening(sets, 2, {"x", "dp", "T"});
  ASSERT_GE(t, 0);
  EXPECT_NE(Err().find("does not contain a slice at zero pressure drop for set 2."),
            std::string::npos);
  // Sets are counted from 1 in the message. The set at T = 300 brings its own slice at zero
  // pressure drop, so it must not be reported.
  EXPECT_EQ(Err().find("for set 1."), std::string::npos);
  EXPECT_EQ(Flow(t, {0.5, 0, 400}), 0);
  EXPECT_DOUBLE_EQ(Flow(t, {0.5, 1, 300}), 1.5);
  // At x = 0.5 the slice dp = 1 of the second set lies midway between 2 and 4.
  EXPECT_DOUBLE_EQ(Flow(t, {0.5, 1, 400}), 3);
}

TEST_F(FlowStoreTest, AnIndexNeverHandedOutStopsTheEvaluation) {
  int h = PressureDrop("dp", 2, {"dp"});
  // One past the last index handed out; the expected text spells it as 1 because the entry above
  // is the first in the store.
  int index = h + 1, flowUnit = 0;
  double density = 1, args[] = {1}, result = 0;
  EXPECT_EQ(Run([&] { get_flow_from_table_(&index, &flowUnit, &density, args, &result); }), 1);
  EXPECT_EQ(Err(),
            "Call to get_flow_from_table_ with an invalid index 1\n"
            "No expression structure or spline has been created with this index\n");
}

}  // namespace
