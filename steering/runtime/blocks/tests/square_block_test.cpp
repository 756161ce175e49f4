// Square blocks through the caller's loop: convergence to known roots, the scalar bracketing,
// damping at limits, fallbacks and their message texts.
#include <algorithm>
#include <cmath>

#include "block_fixture.h"

namespace {

using blocktest::BlockSetup;
using blocktest::BlockTest;

// x^3 - 2: zero derivative at x = 0.
bool CubeRoot(void*, const double* v, double* r, double* j) {
  r[0] = v[0] * v[0] * v[0] - 2.0;
  // j is null when just the residuals are wanted, so each of these functions fills r first and
  // guards its derivatives.
  if (j) j[0] = 3.0 * v[0] * v[0];
  return true;
}

// x^2 + y^2 - 4 = 0, x - y = 0: root (sqrt 2, sqrt 2).
bool Circle(void*, const double* v, double* r, double* j) {
  r[0] = v[0] * v[0] + v[1] * v[1] - 4.0;
  r[1] = v[0] - v[1];
  if (j) {
    // The Jacobian is stored column by column: both equations' derivatives in x come first, then
    // both in y. Swapping j[1] and j[2] would hand the solver the transpose.
    j[0] = 2.0 * v[0];
    j[1] = 1.0;
    j[2] = 2.0 * v[1];
    j[3] = -1.0;
  }
  return true;
}

// x^2 - 4 (root 2 for x > 0).
bool Square(void*, const double* v, double* r, double* j) {
  r[0] = v[0] * v[0] - 4.0;
  if (j) j[0] = 2.0 * v[0];
  return true;
}

// x^2 + 1: no real root.
bool NoRoot(void*, const double* v, double* r, double* j) {
  // The residual is never below 1, so no search along x can find a sign change, and at x = 0 the
  // slope vanishes as well.
  r[0] = v[0] * v[0] + 1.0;
  if (j) j[0] = 2.0 * v[0];
  return true;
}

// x = 1 and x = 3, y free: the Jacobian's second column is zero, also by finite differences.
bool Unreachable(void*, const double* v, double* r, double* j) {
  // The two residuals differ by 2 at every x. Solving the first equation gives x = 1 and leaves -2
  // in the second, which no change of y can remove.
  r[0] = v[0] - 1.0;
  r[1] = v[0] - 3.0;
  if (j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[2] = 0.0;
    j[3] = 0.0;
  }
  return true;
}

// Linear x - 2 = 0, y = 0.
bool Pinned(void*, const double* v, double* r, double* j) {
  // Linear with a unit Jacobian, so a full Newton step lands on (2, 0) from wherever it starts.
  r[0] = v[0] - 2.0;
  r[1] = v[1];
  if (j) {
    j[0] = 1.0;
    j[1] = 0.0;
    j[2] = 0.0;
    j[3] = 1.0;
  }
  return true;
}

// The circle, failing everywhere except at the start point (1, 0.5).
bool CircleFailingAway(void* c, const double* v, double* r, double* j) {
  // The exact comparison works because 1.0 and 0.5 have exact binary forms. A trial point that
  // differs at all from the start is reported as a failed evaluation.
  if (v[0] != 1.0 || v[1] != 0.5) return false;
  return Circle(c, v, r, j);
}

// At x = 0 the residual is -2 and the slope 0, so there is no Newton step to take and the root,
// about 1.26, has to be reached through the bracketing. Both ways of obtaining the slope are run.
TEST_F(BlockTest, ScalarWithZeroStartDerivativeIsBracketed) {
  for (bool fd : {false, true}) {
    NUV_Block* b =
        MakeBlock({1, 1, fd ? std::vector<int32_t>{0} : std::vector<int32_t>{}, {"x"}, 1e-8});
    double x = 0.0;
    const blocktest::DriveResult r = Run(b, &x, CubeRoot, nullptr, NUV_SolveSquareBlock);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.sawBracketing);
    EXPECT_NEAR(x, std::cbrt(2.0), 1e-7) << (fd ? "finite differences" : "analytic");
    EXPECT_EQ(b->state, NUV_BLOCK_EVENT_CHECK);
  }
}

TEST_F(BlockTest, TwoByTwoConvergesToKnownRoot) {
  struct Case {
    std::vector<int32_t> fdColumns;
    int32_t linearSolver;
    int32_t event;
  };
  // Each row gives the finite-difference columns, the linear solver and the event flag. {1} mixes
  // an analytic x column with a differenced y column, and -1 is the setting that may switch to
  // least squares by itself.
  const Case cases[] = {
      {{}, 0, 1}, {{}, 0, 0}, {{0, 1}, 0, 1}, {{1}, 0, 1}, {{}, 1, 1}, {{0, 1}, -1, 0},
  };
  for (const Case& c : cases) {
    md().event = c.event;
    NUV_Block* b = MakeBlock({2, 2, c.fdColumns, {"x", "y"}, 1e-10, c.linearSolver});
    double v[2] = {1.0, 0.5};
    const blocktest::DriveResult r = Run(b, v, Circle, nullptr, NUV_SolveSquareBlock);
    EXPECT_FALSE(r.failed);
    EXPECT_NEAR(v[0], std::sqrt(2.0), 1e-9) << c.fdColumns.size() << " " << c.linearSolver;
    EXPECT_NEAR(v[1], std::sqrt(2.0), 1e-9);
    EXPECT_EQ(r.outerPasses, 2);  // the Newton round and the event-check round
  }
}

// Both residuals are exactly 0 at (2, 0), so the values are compared without a tolerance. One
// Jacobian is still evaluated before the block is found converged.
TEST_F(BlockTest, ZeroResidualAtStartConvergesWithoutStep) {
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
  double v[2] = {2.0, 0.0};
  const blocktest::DriveResult r = Run(b, v, Pinned, nullptr, NUV_SolveSquareBlock);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(r.jacobianEvaluations, 1);
}

TEST_F(BlockTest, StepOverMaximumIsDampedWithMessage) {
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
  b->hasMax[1] = 1;
  b->xMax[1] = 1.5;
  // Settle comes after the limits are written, and the assertion on checkLimits stops the test if
  // limit checking was not turned on, since the message below depends on it.
  Settle(b);
  ASSERT_EQ(b->checkLimits, 1);
  double v[2] = {1.0, 0.5};
  md().event = 1;
  // At (1, 0.5) the residuals are -2.75 and 0.5, which gives a y step of 1.25 and hence 1.75. The
  // factor is (1.5 - 0.5) / 1.25 * 0.5 = 0.4, so y goes to 1. The root's y, about 1.414, lies
  // below the maximum and stays reachable.
  const blocktest::DriveResult r = Run(b, v, Circle, nullptr, NUV_SolveSquareBlock);
  EXPECT_FALSE(r.failed);
  EXPECT_NEAR(v[1], std::sqrt(2.0), 1e-9);
  // The first Newton step would reach y = 1.75: half the way to the maximum is taken.
  EXPECT_EQ(
      Texts().front(),
      "Step 1: The value 1.75 exceeds the maximum (1.5) of y (Damping factor: 0.40000000000000002).");
}

TEST_F(BlockTest, ScalarStepOverMaximumIsDampedWithMessage) {
  for (bool fd : {false, true}) {
    // The messages outlive a block. Without clearing them, the second round would read the first
    // round's text as its front entry.
    NUV_ClearMessages(&md());
    NUV_Block* b = MakeBlock({1, 1, fd ? std::vector<int32_t>{0} : std::vector<int32_t>{}, {"x"}});
    b->hasMax[0] = 1;
    b->xMax[0] = 3.0;
    Settle(b);
    double x = 0.5;
    // From 0.5 the residual is -3.75 and the slope 1, so the full step leads to 4.25. The factor
    // is (3 - 0.5) / 3.75 * 0.5 = 1/3, and the damped step ends at 1.75.
    const blocktest::DriveResult r = Run(b, &x, Square, nullptr, NUV_SolveSquareBlock);
    EXPECT_FALSE(r.failed);
    EXPECT_NEAR(x, 2.0, 1e-9);
    ASSERT_FALSE(Texts().empty());
    // A differenced slope is not exactly 1, so the printed digits may differ from the analytic
    // case; there the test asks just for some message.
    if (!fd) {
      EXPECT_EQ(
          Texts().front(),
          "Step 2: The value 4.25 exceeds the maximum (3) of x (Damping factor: 0.33333333333333331).");
    }
  }
}

TEST_F(BlockTest, StepLimitingTracksTheLimitWithFiniteDifferences) {
  // With finite differences the scalar step is applied through the Jacobian restart; the
  // limit must hold there too: no iterate may pass the maximum.
  NUV_Block* b = MakeBlock({1, 1, {0}, {"x"}});
  b->hasMax[0] = 1;
  b->xMax[0] = 3.0;
  Settle(b);
  struct Track {
    double largest = 0.0;
  } track;
  // The lambda captures nothing, so it can serve as a plain function pointer; the record travels
  // through the context argument instead. It sees each point that is evaluated, including those
  // shifted for finite differences.
  auto eval = [](void* c, const double* v, double* r, double* j) {
    auto* t = static_cast<Track*>(c);
    if (v[0] > t->largest) t->largest = v[0];
    return Square(nullptr, v, r, j);
  };
  double x = 0.5;
  const blocktest::DriveResult r = Run(b, &x, eval, &track, NUV_SolveSquareBlock);
  EXPECT_FALSE(r.failed);
  EXPECT_NEAR(x, 2.0, 1e-9);
  // Strictly below the maximum: a step over the limit is cut to half the way, so not even the
  // limit itself is evaluated.
  EXPECT_LT(track.largest, 3.0);
}

TEST_F(BlockTest, VariableAtItsMinimumEndsWithBorderError) {
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
  b->hasMin[1] = 1;
  b->xMin[1] = 0.0;
  Settle(b);
  // y starts on its minimum with its equation already satisfied, and x alone has a way to go, from
  // 0 to 2. The block still has to end with the border error that names y.
  double v[2] = {0.0, 0.0};
  const blocktest::DriveResult r = Run(b, v, Pinned, nullptr, NUV_SolveSquareBlock);
  EXPECT_TRUE(r.failed);
  const std::vector<std::string> texts = Texts();
  // This must stop the test, not merely report: with fewer than two texts the index texts.size() -
  // 2 below would wrap around.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.back(), "Step 1: y exceeds a border.");
  const std::string& reduced = texts[texts.size() - 2];
  // Prefix and suffix are compared separately, because the damping factor printed between them is
  // not fixed by the test. The suffix is 14 characters long, its leading space included.
  EXPECT_EQ(reduced.rfind("Step 1: Reducing the damping factor to ", 0), 0u) << reduced;
  EXPECT_EQ(reduced.substr(reduced.size() - 14), " because of y.");
}

TEST_F(BlockTest, FailureTexts) {
  struct Case {
    int32_t n;
    blocktest::EvalFn eval;
    double start[2];
    int32_t maxIterations;
    const char* text;
    bool prefixOnly;
  };
  // The rows provoke four different ends: no sign change to bracket, an equation outside the
  // Jacobian's image, a step limit of 2 that is too low for a start at (10, 1), and evaluations
  // that fail at every point but the start.
  const Case cases[] = {
      {1,
       NoRoot,
       {0.5, 0},
       100,
       "Problem during solving equation for x.\nAn initial bracket for the root of equation could not be found.",
       false},
      {2,
       Unreachable,
       {0, 0},
       100,
       "Problem during solving system of equations for x, y.\nAfter 22 steps residual is not in the image of the Jacobian.",
       false},
      {2,
       Circle,
       {10, 1},
       2,
       "Problem during solving system of equations for x, y.\nMore than 2 steps.",
       false},
      {2,
       CircleFailingAway,
       {1, 0.5},
       100,
       "Problem during solving system of equations for x, y.\nAfter 1 steps lambda is too small (||S|| = ",
       true},
  };
  for (const Case& c : cases) {
    NUV_ClearMessages(&md());
    md().event = 1;
    // Two names are given even for the scalar row, whose expected text mentions x alone.
    NUV_Block* b = MakeBlock({c.n, c.n, {}, {"x", "y"}});
    // The start is copied because Run works on the array it is given, while the table is const.
    double v[2] = {c.start[0], c.start[1]};
    const blocktest::DriveResult r =
        Run(b, v, c.eval, nullptr, NUV_SolveSquareBlock, c.maxIterations);
    EXPECT_TRUE(r.failed) << c.text;
    const std::string newest = Newest();
    // The last text contains a computed norm, so just its beginning and its closing characters are
    // compared.
    if (c.prefixOnly) {
      EXPECT_EQ(newest.rfind(c.text, 0), 0u) << newest;
      EXPECT_EQ(newest.substr(newest.size() - 2), ").");
    } else {
      EXPECT_EQ(newest, c.text);
    }
  }
}

TEST_F(BlockTest, SingularStepWarningNamesTheEquationAndRetriesWithFiniteDifferences) {
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
  double v[2] = {0.0, 0.0};
  const blocktest::DriveResult r = Run(b, v, Unreachable, nullptr, NUV_SolveSquareBlock);
  EXPECT_TRUE(r.failed);
  // Differencing finds the same zero column as the analytic Jacobian, so the retry cannot help,
  // and the test expects exactly one before the block gives up.
  EXPECT_EQ(r.fullFdRetries, 1);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(
      texts[texts.size() - 2],
      "Problem during solving system of equations for x, y.\nStep 22: Residual is not in the image of the 2*2-Jacobian: Equation 2");
  EXPECT_NEAR(v[0], 0.0, 0.0);  // restored from the saved point
}

TEST_F(BlockTest, SwitchableSolverMovesToLeastSquaresOnceAndConverges) {
  // Rows x + y - 2 and (x + y - 2)^2: parallel gradients with an inconsistent zero pivot for LU;
  // the least-squares correction still drives x + y to 2.
  auto parallel = [](void*, const double* v, double* r, double* j) {
    // At (3, 1) d is 2, so the residuals are 2 and 4 and the Jacobian rows (1, 1) and (4, 4). The
    // first row asks for a change of x + y by -2, the second by -1. Least squares settles on
    // -18/17, which brings d down to about 0.94.
    const double d = v[0] + v[1] - 2.0;
    r[0] = d;
    r[1] = d * d;
    if (j) {
      j[0] = 1.0;
      j[1] = 2.0 * d;
      j[2] = 1.0;
      j[3] = 2.0 * d;
    }
    return true;
  };
  md().event = 1;
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}, 1e-10, -1});
  double v[2] = {3.0, 1.0};
  const blocktest::DriveResult r = Run(b, v, parallel, nullptr, NUV_SolveSquareBlock);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(b->leastSquares, 1);
  // The sum alone is checked, since neither equation determines x - y.
  EXPECT_NEAR(v[0] + v[1], 2.0, 1e-8);
  EXPECT_EQ(
      Texts().front(),
      "Problem during solving system of equations for x, y.\nStep 1: Residual is not in the image of the 2*2-Jacobian: Equation 2");
}

TEST_F(BlockTest, ValidStepModeSkipsTheLastCorrection) {
  md().calcModeName = "validStep";
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}, 1e-6});
  double v[2] = {1.0, 0.5};
  const blocktest::DriveResult r = Run(b, v, Circle, nullptr, NUV_SolveSquareBlock);
  EXPECT_FALSE(r.failed);
  // The accuracy asked for is that of the block tolerance, 1e-6, and not the 1e-9 of the other
  // circle tests.
  EXPECT_NEAR(v[0], std::sqrt(2.0), 1e-6);
}

TEST_F(BlockTest, EvaluationFailureHalvesTheStepAndReversesIt) {
  NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
  md().event = 1;
  // The members are set as a failed evaluation of a trial point would leave them, so that a single
  // solver call shows the reaction.
  b->state = NUV_BLOCK_TRIAL;
  b->lambda = 0.5;
  b->failed = 1;
  NUV_SolveSquareBlock(b, &md());
  EXPECT_EQ(b->lambda, 0.25);
  EXPECT_EQ(b->failed, 0);
  EXPECT_EQ(b->direction, -1.0);
  // Half of this is 7.5e-9. The failure now stands and the iteration ends, which shows that the
  // halving has a lower bound.
  b->lambda = 1.5e-8;
  b->failed = 1;
  NUV_SolveSquareBlock(b, &md());
  EXPECT_EQ(b->failed, 1);
  EXPECT_EQ(b->iterating, 0);
}

TEST_F(BlockTest, BracketSearchResumedAfterReleasedRelationsStillEnds) {
  NUV_Block* b = MakeBlock({1, 1, {}, {"x"}});
  // The 50th search step without a sign change, while frozen relations had changed sign.
  b->state = NUV_BLOCK_BRACKET;
  b->scalarPhase = 2;
  b->iteration = 49;
  b->relationMode = -1;
  b->iterating = 1;
  b->x[0] = 1.0;
  // Both residuals are positive, 2 here and 3 at the previous search point, so this step brings no
  // sign change either.
  b->residual[0] = 2.0;
  b->bracketResidual = 3.0;
  b->step[0] = 1.0;
  NUV_SolveSquareBlock(b, &md());
  // Running out of steps is not yet a failure while relations are frozen: they are released and a
  // restart is asked for. With relationMode at 1 that way out is gone, and the later call fails
  // the block.
  EXPECT_EQ(b->relationMode, 1);
  EXPECT_EQ(b->state, NUV_BLOCK_RESTART);
  // The caller restores the saved point; the search starts again past its step limit and ends.
  b->state = NUV_BLOCK_NEWTON;
  // A nonzero slope lets the Newton state hand over to the bracket search once more; the call
  // after that reports the failure.
  b->jacobian[0] = 2.0;
  NUV_SolveSquareBlock(b, &md());
  EXPECT_EQ(b->state, NUV_BLOCK_BRACKET);
  NUV_SolveSquareBlock(b, &md());
  EXPECT_EQ(b->failed, 1);
  EXPECT_EQ(b->iterating, 0);
  EXPECT_EQ(
      Newest(),
      "Problem during solving equation for x.\nAn initial bracket for the root of equation could not be found.");
}

// An inconsistent zero pivot once relations follow the iterate or in the undamped phase fails the
// block, and the step is still limited and posed as a trial. x = 1 and x = 3 from (0, 0): the
// zero-pivot solve gives the step (-1, 0), i.e. x = 1, over the maximum 0.5 of x: factor
// (0 - 0.5) / -1 * 0.5 = 0.25.
TEST_F(BlockTest, FailedSingularSolveStillLimitsTheStep) {
  struct Case {
    const char* phase;
    int32_t relationMode;
    int32_t undamped;
  };
  const Case cases[] = {{"relations released", 1, 0}, {"undamped phase", 0, 1}};
  for (const Case& c : cases) {
    NUV_ClearMessages(&md());
    NUV_Block* b = MakeBlock({2, 2, {}, {"x", "y"}});
    b->hasMax[0] = 1;
    b->xMax[0] = 0.5;
    Settle(b);
    // The residuals and the column-wise Jacobian of x = 1, x = 3 at (0, 0), written straight into
    // the block so that one call covers the solve and the limiting.
    const double r[2] = {-1.0, -3.0};
    const double j[4] = {1.0, 1.0, 0.0, 0.0};
    std::copy(r, r + 2, b->residual);
    std::copy(j, j + 4, b->jacobian);
    b->state = NUV_BLOCK_NEWTON;
    b->iterating = 1;
    b->lambda = 1.0;
    b->limitFactor = 1.0;
    b->relationMode = c.relationMode;
    b->undamped = c.undamped;
    NUV_SolveSquareBlock(b, &md());
    EXPECT_EQ(b->failed, 1) << c.phase;
    EXPECT_EQ(b->iterating, 0) << c.phase;
    EXPECT_EQ(b->state, NUV_BLOCK_TRIAL) << c.phase;
    // The step is subtracted from the variable: 0 - (-1) = 1 is the value that the limit message
    // reports.
    EXPECT_EQ(b->step[0], -1.0) << c.phase;
    EXPECT_EQ(b->step[1], 0.0) << c.phase;
    EXPECT_EQ(b->limitFactor, 0.25) << c.phase;
    // The order matters: the failed solve is reported first, and the limit message follows because
    // the same call still goes on to the step limiting.
    const std::vector<std::string> expected = {
        "Problem during solving system of equations for x, y.\nAfter 1 steps residual is not in the image of the Jacobian.",
        "Step 1: The value 1 exceeds the maximum (0.5) of x (Damping factor: 0.25)."};
    EXPECT_EQ(Texts(), expected) << c.phase;
  }
}

}  // namespace
