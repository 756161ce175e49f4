// Block records: allocation from a model's block table, settings, release of every array.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "nuv_blocks.h"

namespace {

// Allocation hooks that keep the set of live allocations.
std::set<void*>& Live() {
  static std::set<void*> live;
  return live;
}
void* CountingCalloc(size_t count, size_t size) {
  void* p = std::calloc(count, size);
  Live().insert(p);
  return p;
}
void CountingFree(void* p) {
  EXPECT_EQ(Live().erase(p), 1u) << "released twice or never allocated";
  std::free(p);
}

// The steering model's three blocks and a selection block with 4 candidates for 1 equation.
const NUV_BlockInfo kTable[] = {
    {5, 5, 0, 1, 0, 43, -1, 1}, {3, 1, 0, 0, 0, 0, -1, 0}, {5, 5, 0, 2, 0, 43, -1, 1},
    {0, 0, 2, 0, 3, 0, 0, 0},   {2, 4, 0, 0, 0, 0, -1, 0},
};
const int32_t kLists[] = {5, 0, 1, 2, 3, 4, 0, 5, 0, 1, 2, 3, 4, 1, 2, 0};
const NUV_PermutationEntry kPermutations[] = {{3, 4}};

class BlockRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Live().clear();
    ASSERT_EQ(NUV_AllocBlocks(blocks_, 5, kTable, kLists, kPermutations, CountingCalloc), 0);
  }
  void TearDown() override {
    NUV_FreeBlocks(blocks_, 5, CountingFree);
    EXPECT_TRUE(Live().empty()) << Live().size() << " arrays not released";
  }
  NUV_Block blocks_[5] = {};
};

TEST_F(BlockRecordsTest, SizesColumnListsAndWorkFollowTheTable) {
  const NUV_Block& b0 = blocks_[0];
  EXPECT_EQ(b0.nEquations, 5u);
  EXPECT_EQ(b0.fdColumnCount, 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(b0.fdColumns[k], k);
  EXPECT_EQ(b0.lambdaMin, 1e-8);
  EXPECT_EQ(b0.firstPass, 1);
  EXPECT_EQ(b0.hasRelations, 1);
  EXPECT_NE(b0.blockInts, nullptr);
  EXPECT_EQ(b0.blockReals, nullptr);  // length 0: not allocated
  // m = n: no null space, but the right-hand side copy and the 32-entry work exist.
  ASSERT_NE(b0.nullSpace, nullptr);
  EXPECT_EQ(b0.nullSpace->basis, nullptr);
  EXPECT_EQ(b0.nullSpace->pivots, nullptr);
  EXPECT_NE(b0.nullSpace->rhs, nullptr);
  EXPECT_NE(b0.nullSpace->lsqWork, nullptr);
  EXPECT_EQ(b0.lsq.a, b0.jacobian);
  EXPECT_EQ(b0.lsq.ldb, 5);
  EXPECT_GE(b0.lsq.lwork, 5 + 6 + 10);

  const NUV_Block& b1 = blocks_[1];  // 3 equations, 1 unknown, empty list
  EXPECT_EQ(b1.nEquations, 3u);
  EXPECT_EQ(b1.nVariables, 1u);
  EXPECT_EQ(b1.fdColumnCount, 0);
  EXPECT_EQ(b1.fdColumns[0], -1);
  EXPECT_EQ(b1.lsq.m, 3);
  EXPECT_EQ(b1.lsq.n, 1);
  EXPECT_EQ(b1.lsq.ldb, 3);
  EXPECT_EQ(blocks_[2].fdColumnCount, 5);

  const NUV_Block& sel = blocks_[3];  // permutation {3, 4}: 4 candidates, 1 equation
  EXPECT_EQ(sel.nVariables, 4u);
  EXPECT_EQ(sel.nEquations, 1u);
  EXPECT_NE(sel.selJacobian, nullptr);
  EXPECT_NE(sel.selStart, nullptr);
  EXPECT_EQ(sel.fdColumnCount, 1);
  EXPECT_EQ(sel.fdColumns[0], 2);
  ASSERT_NE(sel.nullSpace->basis, nullptr);  // t = 3
  EXPECT_EQ(sel.nullSpace->pivots[2], 0);

  const NUV_Block& wide = blocks_[4];  // the list for this block is the trailing 0
  EXPECT_EQ(wide.fdColumnCount, 0);
  EXPECT_EQ(wide.fdColumns[0], -1);
}

TEST_F(BlockRecordsTest, SettingsAndRelationReset) {
  blocks_[1].hasMax[0] = 1;
  NUV_SetBlockSettings(5, blocks_, 1e-8, -1, 0);
  EXPECT_EQ(blocks_[0].tolerance, 1e-8);
  EXPECT_EQ(blocks_[0].switchSolver, 1);
  EXPECT_EQ(blocks_[0].leastSquares, 0);
  EXPECT_EQ(blocks_[0].checkLimits, 0);
  EXPECT_EQ(blocks_[1].checkLimits, 1);
  NUV_SetBlockSettings(5, blocks_, 1e-7, 1, 1);
  EXPECT_EQ(blocks_[0].switchSolver, 0);
  EXPECT_EQ(blocks_[0].leastSquares, 1);
  EXPECT_EQ(blocks_[0].ignoreMinMax, 1);
  EXPECT_EQ(blocks_[1].checkLimits, 1);  // never cleared once set

  NUV_Block fresh = {};
  const NUV_BlockInfo limited = {1, 1, 0, 0, 0, 0, -1, 0};
  const int32_t empty[] = {0};
  ASSERT_EQ(NUV_AllocBlocks(&fresh, 1, &limited, empty, nullptr, CountingCalloc), 0);
  fresh.hasMin[0] = 1;
  NUV_SetBlockSettings(1, &fresh, 1e-7, 0, 1);
  EXPECT_EQ(fresh.checkLimits, 0);  // ignoreMinMax leaves the limits unchecked
  NUV_FreeBlocks(&fresh, 1, CountingFree);

  for (int k = 0; k < 43; ++k) blocks_[2].relationValues[k] = k + 1.0;
  NUV_ClearBlockWork(5, blocks_, kTable);
  for (int k = 0; k < 43; ++k) EXPECT_EQ(blocks_[2].relationValues[k], 0.0);
}

}  // namespace
