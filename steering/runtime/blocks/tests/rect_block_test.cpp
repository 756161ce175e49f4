// Rectangular blocks through the caller's loop: more equations than unknowns (as the steering
// model's 3 x 1 block) and fewer, limits that freeze a variable, and the failure texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "block_fixture.h"

namespace {

using blocktest::BlockSetup;
using blocktest::BlockTest;

// Three equations in x, consistent at every x (the second is a multiple of the first, the
// third holds no x): root 2.
bool ThreeByOne(void*, const double* v, double* r, double* j) {
  const double x = v[0];
  r[0] = x * x - 4.0;
  r[1] = 3.0 * (x * x - 4.0);
  r[2] = 0.0;
  if (j) {
    j[0] = 2.0 * x;
    j[1] = 6.0 * x;
    j[2] = 0.0;
  }
  return true;
}

// Like the steering model's initial-state block: x = c, x = c, and a row without x.
bool LinearThreeByOne(void*, const double* v, double* r, double* j) {
  r[0] = v[0] - 0.5;
  r[1] = v[0] - 0.5;
  r[2] = 0.25 - 0.25;
  if (j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[2] = 0.0;
  }
  return true;
}

// x + y + z = 3 and x - y = 0.
bool TwoByThree(void*, const double* v, double* r, double* j) {
  r[0] = v[0] + v[1] + v[2] - 3.0;
  r[1] = v[0] - v[1];
  if (j) {
    const double jac[6] = {1, 1, 1, -1, 1, 0};
    for (int k = 0; k < 6; ++k) j[k] = jac[k];
  }
  return true;
}

bool Line(void*, const double* v, double* r, double* j) {
  r[0] = v[0] + v[1] - 2.0;
  if (j) {
    j[0] = 1.0;
    j[1] = 1.0;
  }
  return true;
}

// x = 2 and x = 2 + 1e-9: inconsistent, but within the block tolerance.
bool NearlyConsistent(void*, const double* v, double* r, double* j) {
  r[0] = v[0] - 2.0;
  r[1] = v[0] - 2.0 - 1e-9;
  r[2] = 0.0;
  if (j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[2] = 0.0;
  }
  return true;
}

bool Inconsistent(void*, const double* v, double* r, double* j) {
  r[0] = v[0] - 2.0;
  r[1] = v[0] - 3.0;
  r[2] = 0.0;
  if (j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[2] = 0.0;
  }
  return true;
}

TEST_F(BlockTest, ConsistentThreeByOneConverges) {
  struct Case {
    std::vector<int32_t> fdColumns;
    int32_t linearSolver;
    double start;
    bool finalCheck;  // a start within the tolerance ends through the scaled residual check
  };
  const Case cases[] = {
      {{}, 0, 1.0, false},
      {{0}, 0, 1.0, false},
      {{}, 1, 1.0, false},
      {{}, 0, 2.0 + 1e-12, true},
  };
  for (const Case& c : cases) {
    md().event = 1;
    NUV_Block* b = MakeBlock({3, 1, c.fdColumns, {"gs1.z_0_"}, 1e-10, c.linearSolver});
    double x = c.start;
    const blocktest::DriveResult r = Run(b, &x, ThreeByOne, nullptr, NUV_SolveRectBlock);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.sawFinalCheck, c.finalCheck);
    EXPECT_NEAR(x, 2.0, 1e-10) << c.fdColumns.size() << " " << c.linearSolver;
  }
}

TEST_F(BlockTest, LinearThreeByOneIsSolvedInOneStepFromTheNewtonState) {
  NUV_Block* b = MakeBlock({3, 1, {}, {"gs1.z_0_"}, 1e-7});
  double x = 0.0;
  const blocktest::DriveResult r =
      Run(b, &x, LinearThreeByOne, nullptr, NUV_SolveRectBlock, 1, NUV_BLOCK_NEWTON);
  EXPECT_FALSE(r.failed);
  EXPECT_DOUBLE_EQ(x, 0.5);
  EXPECT_EQ(r.jacobianEvaluations, 1);
  EXPECT_EQ(r.evaluations, 3);  // Newton, trial point, event check
}

TEST_F(BlockTest, UnderdeterminedBlockTakesTheMinimumNormCorrection) {
  // From the origin the nearest solution of x + y + z = 3, x = y is (1, 1, 1).
  for (int32_t linearSolver : {0, 1}) {
    NUV_Block* b = MakeBlock({2, 3, {}, {"x", "y", "z"}, 1e-10, linearSolver});
    double v[3] = {0.0, 0.0, 0.0};
    const blocktest::DriveResult r = Run(b, v, TwoByThree, nullptr, NUV_SolveRectBlock);
    EXPECT_FALSE(r.failed);
    for (double value : v) EXPECT_NEAR(value, 1.0, 1e-14) << linearSolver;
  }
}

TEST_F(BlockTest, VariableAtItsLimitIsFrozenAndTheOthersTakeTheStep) {
  NUV_Block* b = MakeBlock({1, 2, {}, {"x", "y"}});
  b->hasMax[1] = 1;
  b->xMax[1] = 0.5;
  Settle(b);
  double v[2] = {0.0, 0.0};
  const blocktest::DriveResult r = Run(b, v, Line, nullptr, NUV_SolveRectBlock);
  EXPECT_FALSE(r.failed);
  EXPECT_NEAR(v[0], 2.0, 1e-14);
  EXPECT_EQ(v[1], 0.0);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  // The minimum-norm step to (1, 1) is computed by a least-squares fit, so only nearly exact.
  double value = 0, maximum = 0, factor = 0;
  ASSERT_EQ(
      std::sscanf(texts[0].c_str(),
                  "Step 1: The value %lf exceeds the maximum (%lf) of y (Damping factor: %lf).",
                  &value, &maximum, &factor),
      3)
      << texts[0];
  EXPECT_NEAR(value, 1.0, 1e-14);
  EXPECT_EQ(maximum, 0.5);
  EXPECT_NEAR(factor, 0.25, 1e-14);
  EXPECT_EQ(
      texts[1],
      "Problem during solving system of equations for y.\nStep 1: The Newton update is set to zero.");
}

TEST_F(BlockTest, InexactSolveBelowTheToleranceIsAcceptedWithWarning) {
  NUV_Block* b = MakeBlock({3, 1, {}, {"x"}, 1e-7});
  double x = 1.0;
  const blocktest::DriveResult r = Run(b, &x, NearlyConsistent, nullptr, NUV_SolveRectBlock);
  EXPECT_FALSE(r.failed);
  EXPECT_NEAR(x, 2.0, 1e-12);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(
      texts[0],
      "Problem during solving system of equations for x.\nStep 1: Residual is not in the image of the 3*1-Jacobian: Equation 2");
  EXPECT_EQ(texts[1],
            "Equation 2 failed. However, residual norm is less than the block tolerance.");
}

TEST_F(BlockTest, InconsistentBlockFailsWithNotInImage) {
  NUV_Block* b = MakeBlock({3, 1, {}, {"x"}, 1e-7});
  double x = 1.0;
  const blocktest::DriveResult r = Run(b, &x, Inconsistent, nullptr, NUV_SolveRectBlock);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.fullFdRetries, 1);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(
      Newest(),
      "Problem during solving equation for x.\nAfter 1 steps residual is not in the image of the Jacobian.");
}

TEST_F(BlockTest, RectangularEvaluationFailureHalvesAndJudgesTheBuffer) {
  NUV_Block* b = MakeBlock({3, 1, {}, {"x"}});
  b->state = NUV_BLOCK_TRIAL;
  b->lambda = 1.0;
  b->failed = 1;
  b->iterating = 1;
  b->stepNorm = 1.0;
  b->step[0] = 1.0;
  b->residual[0] = 0.25;  // what the interrupted evaluation left
  b->jacobian[0] = 1.0;
  md().event = 1;
  NUV_SolveRectBlock(b, &md());
  EXPECT_EQ(b->direction, -1.0);
  EXPECT_EQ(b->failed, 0);
  // The damping decision ran on the buffer in the same call: 0.25 < 1 is monotone, accepted.
  EXPECT_EQ(b->state, NUV_BLOCK_NEWTON);
  EXPECT_EQ(b->lambda, 0.5);
}

// The same for a rectangular block: the failed inexact solve goes on to the trial state, whose
// step limiting reports the limit but freezes nothing and clears the bound list. Two equations
// x = 1, x = 3 in x, y from (0, 0): minimum-norm step (-1, 0) against the maximum 0.5 of x.
TEST_F(BlockTest, FailedInexactRectangularSolveStillLimitsTheStep) {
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
    NUV_SolveRectBlock(b, &md());
    EXPECT_EQ(b->failed, 1) << c.phase;
    EXPECT_EQ(b->iterating, 0) << c.phase;
    EXPECT_EQ(md().blockStatus, 2) << c.phase;
    EXPECT_EQ(b->state, NUV_BLOCK_TRIAL) << c.phase;
    EXPECT_EQ(b->step[0], -1.0) << c.phase;
    EXPECT_EQ(b->step[1], 0.0) << c.phase;
    EXPECT_EQ(b->boundCount, 0) << c.phase;
    const std::vector<std::string> expected = {
        "Problem during solving system of equations for x, y.\nAfter 1 steps residual is not in the image of the Jacobian.",
        "Step 1: The value 1 exceeds the maximum (0.5) of x (Damping factor: 0.25)."};
    EXPECT_EQ(Texts(), expected) << c.phase;
  }
}

}  // namespace
