// Support operations: norms, scaling, name joining, the finite-difference sequence.
#include <cfloat>
#include <cmath>
#include <string>

#include "block_fixture.h"

namespace {

using blocktest::BlockTest;

TEST(BlockNorms, RootMeanSquareWithoutOverflow) {
  const double zeros[3] = {0, 0, 0};
  EXPECT_EQ(NUV_RmsNorm(zeros, 3), 0.0);
  const double v[4] = {1, -2, 3, -4};
  EXPECT_NEAR(NUV_RmsNorm(v, 4), std::sqrt(30.0 / 4), 1e-15);
  const double huge[2] = {DBL_MAX, DBL_MAX};
  // Squaring DBL_MAX gives infinity, so this result needs the values scaled down before they are
  // squared.
  EXPECT_EQ(NUV_RmsNorm(huge, 2), DBL_MAX);
  const double w[4] = {1, 2, 3, 4};
  // Each ratio v/w is 1 or -1, so the mean of the squares is 1.
  EXPECT_NEAR(NUV_WeightedRmsNorm(v, w, 4), 1.0, 1e-15);
}

TEST(BlockScaling, ColumnsAboveOneAndNonzeroRows) {
  // Column-major 2 x 2: [1 2; 0 0]
  double a[4] = {1, 0, 2, 0};
  const double x[2] = {0.5, -4.0};
  double colScale[2], rowScale[2], f[2] = {3, 5};
  // A column's factor is |x| but at least 1: 0.5 gives 1, while -4 gives 4 and turns the entry 2
  // into 8.
  NUV_ScaleColumns(a, x, colScale, 2, 2);
  EXPECT_EQ(colScale[0], 1.0);
  EXPECT_EQ(colScale[1], 4.0);
  EXPECT_EQ(a[2], 8.0);
  // Row 0 now holds 1 and 8 from the column scaling, so its factor is 1/8, applied to f as well.
  NUV_ScaleRows(a, f, rowScale, 2, 2);
  EXPECT_EQ(rowScale[0], 1.0 / 8.0);
  EXPECT_EQ(rowScale[1], 1.0);  // zero row: unscaled
  EXPECT_EQ(f[0], 3.0 / 8.0);
  EXPECT_EQ(f[1], 5.0);
  double b[2] = {3, 3};
  // The pointers list x in reverse, so the first column takes the factor 4 and the second takes 1.
  const double* refs[2] = {&x[1], &x[0]};
  NUV_ScaleColumnsIndirect(b, refs, colScale, 1, 2);
  EXPECT_EQ(b[0], 12.0);
  EXPECT_EQ(b[1], 3.0);
}

TEST_F(BlockTest, JoinedNamesStopBeforeTheBufferLimit) {
  NUV_Block* b = MakeBlock({1, 3, {}, {"a", "bb", "ccc"}});
  char buffer[NUV_BLOCK_NAMES_SIZE] = {};
  NUV_JoinBlockNames(b, buffer, 3);
  EXPECT_STREQ(buffer, "a, bb, ccc");

  const std::string longName(400, 'n');
  NUV_Block* c = MakeBlock({1, 3, {}, {longName.c_str(), longName.c_str(), longName.c_str()}});
  char cut[NUV_BLOCK_NAMES_SIZE] = {};
  NUV_JoinBlockNames(c, cut, 3);
  // Two names with their separators make 804 characters; the third is left out whole, and the
  // separator before it stays.
  EXPECT_EQ(std::string(cut), longName + ", " + longName + ", ");
}

TEST_F(BlockTest, FiniteDifferenceSequence) {
  // Empty list: only the base point, then the Newton state.
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
  b->state = 0;
  b->fdPosition = -1;
  b->savedCalcMode = "event";
  NUV_BlockFdJacobian(b, &md());
  EXPECT_EQ(b->state, NUV_BLOCK_NEWTON);
  EXPECT_STREQ(md().calcModeName, "event");

  // Column 1 only, for r = (x + 3 y, 2 y): the perturbation moves y up by its increment.
  NUV_Block* c = MakeBlock({2, 2, {1}, {"x", "y"}});
  c->state = 0;
  c->fdPosition = -1;
  c->fdIncrement[1] = 0.5;
  c->residual[0] = 1.0;
  c->residual[1] = 2.0;
  NUV_BlockFdJacobian(c, &md());
  EXPECT_STREQ(md().calcModeName, "jacobian");
  EXPECT_EQ(c->state, NUV_BLOCK_FD_JACOBIAN);
  // The driver subtracts the step in state 0, so a step of -0.5 raises y by 0.5.
  EXPECT_EQ(c->step[1], -0.5);
  EXPECT_EQ(c->step[0], 0.0);
  c->residual[0] = 1.0 + 3 * 0.5;
  c->residual[1] = 2.0 + 2 * 0.5;
  // The second call divides the residual change by the increment: 1.5 / 0.5 = 3 and 1 / 0.5 = 2,
  // stored as column 1.
  NUV_BlockFdJacobian(c, &md());
  EXPECT_EQ(c->jacobian[2], 3.0);
  EXPECT_EQ(c->jacobian[3], 2.0);
  EXPECT_EQ(c->state, NUV_BLOCK_NEWTON);
}

}  // namespace
