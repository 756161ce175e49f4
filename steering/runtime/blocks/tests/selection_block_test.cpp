// Selection blocks: the choice of iteration variables and a solve in which the solver moves the
// candidates itself.
#include <cmath>
#include <vector>

#include "block_fixture.h"

namespace {

using blocktest::BlockTest;

// Fixture for the smallest selection problem. MakeSelection allocates the block and ties perm_ to
// indices_, and Solve then runs evaluation and solver in turn until the block has converged and
// passed its event check, or has failed. Tests that need one solver decision skip Solve, set the
// block's members by hand and call the solver directly.
class SelectionTest : public BlockTest {
 protected:
  // One equation, two candidates: permutation entry {1, 2}.
  NUV_Block* MakeSelection() {
    blocks_.push_back(std::make_unique<NUV_Block>());
    NUV_Block* b = blocks_.back().get();
    const NUV_BlockInfo info{0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t lists[] = {2, 0, 1};
    const NUV_PermutationEntry entry{1, 2};
    EXPECT_EQ(NUV_AllocBlocks(b, 1, &info, lists, &entry, nullptr), 0);
    b->varNames[0] = "x";
    b->varNames[1] = "y";
    NUV_SetBlockSettings(1, b, 1e-12, 0, 0);
    // The set holds a pointer into the fixture, so a reselection by the solver shows up directly
    // in indices_, which is what the tests read.
    perm_.indices = indices_;
    return b;
  }

  // The caller's loop for a selection block: candidates live in selValues.
  bool Solve(NUV_Block* b, double (*residual)(const double*)) {
    const uint32_t n = b->nVariables;
    b->firstPass = 1;
    b->fdPosition = -1;
    b->state = 0;
    // The bound ends a block that keeps leaving the converged and event-check states; running out
    // of rounds counts as a failure.
    for (int pass = 0; pass < 39; ++pass) {
      b->iterating = 1;
      b->savedCalcMode = md().calcModeName;
      b->saveStart = 1;
      b->iteration = 0;
      b->limitFactor = 1.0;
      b->lambda = 1.0;
      b->maxIterations = 100;
      b->relationMode = 0;
      b->undamped = 0;
      while (b->iterating) {
        for (uint32_t v = 0; v < n; ++v) {
          if (b->state == 1) b->xStart[v] = b->selValues[v];
          // saveStart is 1 just for the first evaluation of a round, so xSaved keeps the point at
          // which the round began while selValues moves on.
          if (b->saveStart) b->xSaved[v] = b->selValues[v];
          // The factor is 2^-26, the square root of the double epsilon. The floor of 1e-5 wins
          // while the value's magnitude is below about 671.
          b->fdIncrement[v] = std::fmax(std::fabs(b->selValues[v]) * 1.4901161193847656e-08, 1e-5);
        }
        b->saveStart = 0;
        b->failed = 0;
        // The residual is evaluated anew before each solver call, because the call may have moved
        // selValues.
        b->residual[0] = residual(b->selValues);
        NUV_SolveSelectionBlock(b, &perm_, &md());
        b->firstPass = 0;
      }
      if (b->failed) return false;
      if (b->state == NUV_BLOCK_EVENT_CHECK) return true;
      // Convergence alone is not the end: the state is turned into the event check and one more
      // round must finish in that state.
      if (b->state == NUV_BLOCK_CONVERGED) b->state = NUV_BLOCK_EVENT_CHECK;
    }
    return false;
  }

  NUV_PermutationSet perm_{};
  int32_t indices_[3] = {2, 1, 0};  // y selected, x the unselected one
};

// At y = 1 the slopes are 2 in x and 0.2 in y, so x is the stronger candidate; with y held, x = (4
// - 0.1) / 2 = 1.95.
double Curve(const double* v) { return 2.0 * v[0] + 0.1 * v[1] * v[1] - 4.0; }

TEST_F(SelectionTest, SelectsTheStrongerCandidateAndSolvesForIt) {
  NUV_Block* b = MakeSelection();
  b->selValues[0] = 0.0;
  b->selValues[1] = 1.0;
  md().selectionRequest = 1;
  md().initialization = 1;
  perm_.reselect = 1;
  ASSERT_TRUE(Solve(b, Curve));
  EXPECT_EQ(indices_[0], 0);  // x selected
  EXPECT_EQ(indices_[1], 2);
  EXPECT_EQ(indices_[2], 1);
  EXPECT_EQ(md().selectionChanged, 1);
  EXPECT_NEAR(b->selValues[0], 1.95, 1e-12);
  // Exact equality, since the unselected candidate must not be touched by the solve.
  EXPECT_EQ(b->selValues[1], 1.0);
  EXPECT_EQ(b->selStart[2], 1.0);  // the unselected candidate's value at the reselection
}

TEST_F(SelectionTest, NearlyAsGoodCandidateKeepsTheSelection) {
  NUV_Block* b = MakeSelection();
  indices_[0] = 0;
  indices_[1] = 2;
  indices_[2] = 1;
  b->selJacobian[0] = 1.0;
  b->selJacobian[1] = 1.005;  // within one percent
  // The last two arguments repeat the permutation entry {1, 2}. This call has to leave reselect at
  // 0, or the check after the second call would prove nothing.
  NUV_CheckSelection(b, &perm_, 1, 2);
  EXPECT_EQ(perm_.reselect, 0);
  b->selJacobian[1] = 1.02;
  NUV_CheckSelection(b, &perm_, 1, 2);
  EXPECT_EQ(perm_.reselect, 1);
}

TEST_F(SelectionTest, EventIterationOnlySelects) {
  NUV_Block* b = MakeSelection();
  b->selJacobian[0] = 3.0;
  b->selJacobian[1] = 1.0;
  md().selectionRequest = 1;
  md().initialization = 0;
  perm_.reselect = 1;
  b->state = NUV_BLOCK_NEWTON;
  b->iterating = 1;
  b->residual[0] = 1.0;
  // The residual of 1 is far from solved, yet the block ends converged: outside initialization the
  // call picks x by its slope 3 against 1 and takes no Newton step.
  NUV_SolveSelectionBlock(b, &perm_, &md());
  EXPECT_EQ(b->state, NUV_BLOCK_CONVERGED);
  EXPECT_EQ(b->iterating, 0);
  EXPECT_EQ(indices_[0], 0);
}

TEST_F(SelectionTest, ZeroDerivativeConvergesOnlyOnATinyResidual) {
  NUV_Block* b = MakeSelection();
  indices_[0] = 0;
  indices_[1] = 2;
  indices_[2] = 1;
  b->state = NUV_BLOCK_NEWTON;
  b->iterating = 1;
  // The slopes are left unset here. 4e-13 lies under the 1e-12 given in MakeSelection, while the
  // 1e-3 used below lies far above it.
  b->residual[0] = 4e-13;
  NUV_SolveSelectionBlock(b, &perm_, &md());
  EXPECT_EQ(b->state, NUV_BLOCK_CONVERGED);
  // The first call ended the iteration, so state and iterating are put back before the second
  // residual is judged.
  b->state = NUV_BLOCK_NEWTON;
  b->iterating = 1;
  b->residual[0] = 1e-3;
  NUV_SolveSelectionBlock(b, &perm_, &md());
  EXPECT_EQ(md().blockStatus, 1);
  EXPECT_EQ(
      Newest(),
      "Problem during solving system of equations for x, y.\nStep 1: Residual is not in the image of the 1*1-Jacobian: Equation 1");
}

// A one-equation selection block with a zero derivative fails in the undamped phase and still
// goes on to the trial state with its zero step.
TEST_F(SelectionTest, ZeroDerivativeFailureInTheUndampedPhaseGoesToTheTrialState) {
  NUV_Block* b = MakeSelection();
  indices_[0] = 0;
  indices_[1] = 2;
  indices_[2] = 1;
  b->selValues[0] = 1.5;
  b->state = NUV_BLOCK_NEWTON;
  b->iterating = 1;
  b->lambda = 1.0;
  b->limitFactor = 1.0;
  // This flag is what separates the case from the previous test: the same residual of 1e-3 now
  // fails the block instead of giving a step warning.
  b->undamped = 1;
  b->residual[0] = 1e-3;
  NUV_SolveSelectionBlock(b, &perm_, &md());
  EXPECT_EQ(b->failed, 1);
  EXPECT_EQ(b->iterating, 0);
  EXPECT_EQ(b->state, NUV_BLOCK_TRIAL);
  EXPECT_EQ(b->selValues[0], 1.5);
  EXPECT_EQ(
      Newest(),
      "Problem during solving system of equations for x, y.\nAfter 1 steps residual is not in the image of the Jacobian.");
}

}  // namespace
