// Zero-flow points, mirroring and reversal of flow tables.
#include <vector>

#include "flow_table_shaping.h"
#include "gas_test_support.h"

namespace {

using Values = std::vector<double>;

// Checks how flow tables are brought to zero flow at zero pressure drop, and how they are mirrored
// or reversed. A Find call inspects a table and reports through its return value, a position or
// status, a warning level and a message; the matching Insert, Append or Mirror call then changes
// the table in place. Axes lie one after another in a single vector, and values run fastest along
// the first axis. Recorded messages are cleared before a test compares the text of a second one.
class ShapingTest : public LossTest {};

FlowGrid Grid1D(Values dp, Values flow) {
  return FlowGrid{1, {static_cast<int>(dp.size())}, dp, flow};
}

TEST_F(ShapingTest, AMissingZeroPointBelongsWhereTheSignOfThePressureDropChanges) {
  struct Case {
    // The index is where the new point would stand: in -3, -1, 2, 5 it goes between -1 and 2, so
    // 2. An axis of one sign gets it at the end nearer zero, which depends on the direction: 1, 2,
    // 3 gives 0 but 3, 2, 1 gives 3. A lone -2 counts as increasing and gives 1.
    Values axis;
    int index;
  } cases[] = {{{-3, -1, 2, 5}, 2}, {{5, 2, -1}, 2}, {{-4, -3, -1}, 3}, {{1, 2, 3}, 0},
               {{3, 2, 1}, 3},      {{2, 2, 5}, 0},  {{-2}, 1},         {{}, 0}};
  // For the empty axis data() may be null, so the length of 0 has to be honoured before anything
  // is read.
  for (const Case& c : cases)
    EXPECT_EQ(ZeroInsertionIndex(c.axis.data(), static_cast<int>(c.axis.size())), c.index);
}

TEST_F(ShapingTest, AZeroPointIsFoundInsertedOrRefused) {
  // Two rows (second axis 10, 20); the zero point has flow 0.1 in the second row.
  FlowGrid refused{2, {3, 2}, {-1, 0, 1, 10, 20}, {-1, 0, 1, -2, 0.1, 2}};
  // The starting values differ from the expected results, so an output left untouched fails the
  // test.
  int position = 5, zeroIndex = 5, warning = 1;
  EXPECT_EQ(FindZeroDpPoint("t.txt", refused, &position, &zeroIndex, &warning), -1);
  // A position of -1 means there is nothing to insert. It is returned both for a refused table
  // and, further down, for one whose zero point is already right; the return value and the warning
  // level tell the two apart.
  EXPECT_EQ(position, -1);
  EXPECT_EQ(zeroIndex, 1);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(
      Err(),
      "\nThe input table t.txt contains a point which leads to a non-zero                                     flow rate at zero pressure drop.\n"
      "\nPlease check the point (0.000000, 0.100000).\n");
  InsertZeroDpPoint(refused, position);  // a plain copy
  EXPECT_EQ(refused.sizes[0], 3);

  capture.Clear();
  FlowGrid missing{2, {4, 2}, {-3, -1, 2, 5, 10, 20}, {-3, -1, 2, 5, -6, -2, 4, 10}};
  // Back to 0, so that the 1 expected below comes from this call and not from the refused table
  // before it.
  warning = 0;
  EXPECT_EQ(FindZeroDpPoint("m.txt", missing, &position, &zeroIndex, &warning), 0);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(Err(),
            "\nThe input table m.txt does not contain a point at zero pressure drop.\n"
            "\nIt is added so that the flow rate is zero for a zero pressure drop.\n");
  InsertZeroDpPoint(missing, position);
  EXPECT_EQ(missing.sizes, (std::vector<int>{5, 2}));
  EXPECT_EQ(missing.axes, (Values{-3, -1, 0, 2, 5, 10, 20}));
  // One zero goes into each row at index 2, so the 4 x 2 values grow from 8 to 10.
  EXPECT_EQ(missing.values, (Values{-3, -1, 0, 2, 5, -6, -2, 0, 4, 10}));

  FlowGrid present = Grid1D({0, 1}, {0, 3});
  warning = 0;
  EXPECT_EQ(FindZeroDpPoint("p.txt", present, &position, &zeroIndex, &warning), 0);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(warning, 0);
}

TEST_F(ShapingTest, SymmetricTablesAreMirroredAroundZero) {
  // Changing a sign is exact in floating point, so the mirrored values can be compared without a
  // tolerance.
  const double a = 0.3, b = 0.7;
  FlowGrid t = Grid1D({0, 1, 2}, {0, a, b});
  MirrorSymmetricTable(t);
  // The zero point is shared by both halves: 3 points become 2 * 3 - 1 = 5.
  EXPECT_EQ(t.sizes[0], 5);
  EXPECT_EQ(t.axes, (Values{-2, -1, 0, 1, 2}));
  EXPECT_EQ(t.values, (Values{-b, -a, 0, a, b}));
  // Rows of a 2D table are mirrored each, the second axis follows.
  FlowGrid two{2, {2, 2}, {0, 4, 7, 8}, {0, a, 0, b}};
  MirrorSymmetricTable(two);
  EXPECT_EQ(two.axes, (Values{-4, 0, 4, 7, 8}));
  EXPECT_EQ(two.values, (Values{-a, 0, a, -b, 0, b}));
  // A table given in decreasing order is put in increasing order first.
  FlowGrid decreasing = Grid1D({2, 1}, {b, a});
  int position = 0, zeroIndex = 0, warning = 0;
  FindZeroDpPoint("d.txt", decreasing, &position, &zeroIndex, &warning);
  // In the decreasing axis 2, 1 zero belongs after the last point, giving 2, 1, 0 before the
  // mirroring.
  EXPECT_EQ(position, 2);
  InsertZeroDpPoint(decreasing, position);
  MirrorSymmetricTable(decreasing);
  EXPECT_EQ(decreasing.axes, (Values{-2, -1, 0, 1, 2}));
  EXPECT_EQ(decreasing.values, (Values{-b, -a, 0, a, b}));
}

TEST_F(ShapingTest, TheSecondTableOfATwoTableOrificeIsReversed) {
  const double a = 0.3, b = 0.7;
  FlowGrid t = Grid1D({0, 1, 2}, {0, a, b});
  ReverseTableDirection(t);
  // Both the signs and the order are turned, so the axis still increases. Since -0.0 == 0.0, the
  // comparison does not depend on the sign of the zero.
  EXPECT_EQ(t.axes, (Values{-2, -1, -0.0}));
  EXPECT_EQ(t.values, (Values{-b, -a, -0.0}));
  FlowSlices s{{3, 2}, {0, 1, 2, 1, 3}, {5, 6}, {0, a, b, 1, 2}};
  ReverseDirectionT1D(s);
  // Each slice is reversed within its own points: 0, 1, 2 becomes -2, -1, 0 and 1, 3 becomes -3,
  // -1, while the slices keep their order.
  EXPECT_EQ(s.x, (Values{-2, -1, 0, -3, -1}));
  EXPECT_EQ(s.flows, (Values{-b, -a, 0, -2, -1}));
}

TEST_F(ShapingTest, SlicesGetTheirZeroPointsOneByOne) {
  const double a = 1, b = 2, c = 3;
  FlowSlices s{{3, 3}, {1, 2, 3, 0, 1, 2}, {10, 20}, {a, b, c, 0, a, b}};
  std::vector<int> positions;
  int warning = 0;
  EXPECT_EQ(FindZeroDpPointT1D("s.txt", s, &positions, &warning), 0);
  // One entry per slice: an index from 0 up is where to insert, -1 means the zero point is there,
  // and -2, seen below, marks a slice with flow at zero.
  EXPECT_EQ(positions, (std::vector<int>{0, -1}));
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(
      Err(),
      "\nThe input table s.txt \n             does not contain a point at zero abscissa for slice 1.\n"
      "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n");
  // Mirroring and plain insertion both start from the same slices and positions, hence the copy.
  FlowSlices mirrored = s;
  MirrorSymmetricT1D(mirrored, positions);
  // Mirroring adds the missing zero point itself: slice 1 gets 2 * 3 + 1 = 7 points, slice 2,
  // which has its zero, 2 * 3 - 1 = 5.
  EXPECT_EQ(mirrored.counts, (std::vector<int>{7, 5}));
  EXPECT_EQ(mirrored.x, (Values{-3, -2, -1, 0, 1, 2, 3, -2, -1, 0, 1, 2}));
  EXPECT_EQ(mirrored.flows, (Values{-c, -b, -a, 0, a, b, c, -b, -a, 0, a, b}));
  InsertZeroDpPointT1D(s, positions);
  EXPECT_EQ(s.counts, (std::vector<int>{4, 3}));
  EXPECT_EQ(s.x, (Values{0, 1, 2, 3, 0, 1, 2}));
  EXPECT_EQ(s.flows, (Values{0, a, b, c, 0, a, b}));

  capture.Clear();
  FlowSlices bad{{2, 2}, {0, 1, 0, 1}, {1, 2}, {0, 1, 0.5, 1}};
  warning = 0;
  EXPECT_EQ(FindZeroDpPointT1D("b.txt", bad, &positions, &warning), -1);
  EXPECT_EQ(positions[1], -2);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(
      Err(),
      "\nThe input table b.txt \n             contains a point at zero abscissa which leads to a non-zero             flow rate at zero pressure drop (see slice 2).\n");
}

TEST_F(ShapingTest, OpeningTablesGetAZeroPressureDropRow) {
  // Openings 0.5, 1; pressure drops -1, 1; two temperature blocks.
  FlowGrid t{3, {2, 2, 2}, {0.5, 1, -1, 1, 300, 400}, {-1, -2, 1, 2, -3, -4, 3, 4}};
  int position = 0, zeroIndex = 0, warning = 0;
  EXPECT_EQ(FindZeroDpRow("o.txt", t, &position, &zeroIndex, &warning), 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(zeroIndex, -1);
  EXPECT_EQ(Err(),
            "\nThe input table o.txt does not contain points at zero pressure drop.\n"
            "\nIt is added so that the flow rate is zero for a zero pressure drop.\n");
  InsertZeroDpRow(t, position);
  EXPECT_EQ(t.sizes, (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(t.axes, (Values{0.5, 1, -1, 0, 1, 300, 400}));
  // The new row holds one zero per opening in each temperature block, so 8 values become 12.
  EXPECT_EQ(t.values, (Values{-1, -2, 0, 0, 1, 2, -3, -4, 0, 0, 3, 4}));
  // A non-zero flow in the zero row of the second block names its temperature.
  capture.Clear();
  // A block now has 2 openings * 3 rows = 6 values, so index 6 + 2 + 1 = 9 is block 2, the zero
  // row, opening 1.
  t.values[2 * 3 + 2 + 1] = 0.25;
  warning = 0;
  EXPECT_EQ(FindZeroDpRow("o.txt", t, &position, &zeroIndex, &warning), -1);
  // A refused row gives -2 here, whereas FindZeroDpPoint gives -1 for a refused point.
  EXPECT_EQ(position, -2);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(
      Err(),
      "\nThe input table o.txt contains a point which leads to a non-zero                                     flow rate at zero pressure drop.\n"
      "\nPlease check the point (x=1.000000, dp=0.000000, T=400.000000).\n");
}

TEST_F(ShapingTest, OpeningSlicesGetAZeroPressureDropSlice) {
  Values openings = {0.1, 0.3, 0.5, 0.7, 0.9};
  FlowSlices s{{5, 5}, {}, {1, 2}, {}};
  for (int k = 0; k < 2; ++k)
    for (double o : openings) {
      s.x.push_back(o);
      s.flows.push_back(o * (k + 1));
    }
  int status = 0, warning = 0;
  EXPECT_EQ(FindZeroDpSlice("v.txt", s, &status, &warning), 0);
  // Status 1 asks for a zero slice to be appended; -1, after the append, says that one exists.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(Err(),
            "\nThe input table v.txt \n          does not contain a slice at zero pressure drop.\n"
            "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n");
  AppendZeroDpSlice(s);
  EXPECT_EQ(s.counts, (std::vector<int>{5, 5, 3}));
  // The new slice goes to the end, so the slice values are no longer in increasing order.
  EXPECT_EQ(s.sliceValues, (Values{1, 2, 0}));
  EXPECT_EQ(Values(s.x.end() - 3, s.x.end()), (Values{0.1, 0.5, 0.9}));
  EXPECT_EQ(Values(s.flows.end() - 3, s.flows.end()), (Values{0, 0, 0}));
  EXPECT_EQ(FindZeroDpSlice("v.txt", s, &status, &warning), 0);
  EXPECT_EQ(status, -1);
  s.flows.back() = 1;
  capture.Clear();
  EXPECT_EQ(FindZeroDpSlice("v.txt", s, &status, &warning), -1);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(
      Err(),
      "\nThe input table v.txt \n          contains a slice at zero pressure drop which leads to a non-zero          flow rate.\n");
}

TEST_F(ShapingTest, SetsOfOpeningSlicesGetTheirZeroSliceWhereItIsMissing) {
  // Set 1 (T = 300) has slices at dp 0 and 1; set 2 (T = 400) at dp 1 and 2.
  FlowSliceSets sets{{2, 2},       {2, 2, 2, 2}, {0.2, 0.8, 0.2, 0.8, 0.2, 0.8, 0.2, 0.8},
                     {0, 1, 1, 2}, {300, 400},   {0, 0, 1, 2, 3, 4, 5, 6}};
  std::vector<int> status;
  int warning = 0;
  EXPECT_EQ(FindZeroDpSliceT3D("w.txt", sets, &status, &warning), 0);
  EXPECT_EQ(status, (std::vector<int>{-1, 1}));
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(
      Err(),
      "\nThe input table w.txt \n             does not contain a slice at zero pressure drop for set 2.\n"
      "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n");
  AppendZeroDpSliceT3D(sets, status);
  EXPECT_EQ(sets.slicesPerSet, (std::vector<int>{2, 3}));
  EXPECT_EQ(sets.pointsPerSlice, (std::vector<int>{2, 2, 2, 2, 3}));
  EXPECT_EQ(sets.sliceValues, (Values{0, 1, 1, 2, 0}));
  // The new slice has three openings: both ends and their midpoint, (0.2 + 0.8) / 2 = 0.5, which
  // is not an opening of the other slices.
  EXPECT_EQ(Values(sets.x.end() - 3, sets.x.end()), (Values{0.2, 0.5, 0.8}));
  // Only set 2 grows: 4 slices of 2 points plus one of 3 make 11 flows.
  EXPECT_EQ(sets.flows.size(), 11u);
  EXPECT_EQ(sets.setValues, (Values{300, 400}));

  capture.Clear();
  sets.flows[1] = 0.5;  // set 1's zero slice
  EXPECT_EQ(FindZeroDpSliceT3D("w.txt", sets, &status, &warning), -1);
  EXPECT_EQ(warning, 2);
  EXPECT_EQ(
      Err(),
      "\nThe input table w.txt \n             contains a slice at zero pressure drop which leads to a non-zero             flow rate (see set 1).\n");
}

}  // namespace
