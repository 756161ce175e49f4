// The model's passes through their slots: start values, initialization, equations and outputs,
// their trap frame, the assertion, and the analytic Jacobians of the gear blocks.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "model_harness.h"
#include "model_internal.h"

namespace {

using steeringtest::ModelInstance;
using steeringtest::NewestMessage;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

const char* const kDivideByZero = "\n\n***Floating Point exception!***\n\n***Divide by zero***";

struct FpControl {
  int enabled = fegetexcept();
  int rounding = fegetround();
  bool operator==(const FpControl& o) const {
    return enabled == o.enabled && rounding == o.rounding;
  }
};

TEST(SteeringStartValues, DefaultStart) {
  ModelInstance m;
  ASSERT_EQ(m.EnterInitialization(), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.x(i), 0.0) << i;
  for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(m.it(i), 0.0) << i;
  EXPECT_EQ(m.z(0), 0);
  EXPECT_EQ(m.preZ(0), 0);
  EXPECT_EQ(m.preZ(3), 12);
  // Without flank contact there is no friction force: mode 6.
  EXPECT_EQ(m.z(3), 6);
  for (int k = 0; k <= 36; ++k) {
    int expected = k <= 24 ? 1 : 0;
    if (k == 10) expected = 0;
    if (k == 12) expected = 12;
    if (k >= 27 && k <= 32) expected = 0;
    if (k == 25 || k == 26 || k == 36) expected = 1;
    if (k == 33) expected = 2;
    if (k == 34) expected = 3;
    if (k == 35) expected = 0;
    EXPECT_EQ(m.iv(k), expected) << "iv[" << k << "]";
  }
  EXPECT_EQ(m.v(39), 0.15);
  EXPECT_EQ(m.v(40), 0.15);
  EXPECT_EQ(m.v(111), 8.0);
  EXPECT_EQ(m.v(4), 1e-08);
  EXPECT_EQ(m.v(5), 0.0);
  EXPECT_EQ(m.v(6), 6.0);
  EXPECT_EQ(m.v(91), 14000000000.0);
  // gs1.c0 = B1 / B3 = 1e5, gs1.c1 = B2 / B3 = 100.
  EXPECT_DOUBLE_EQ(m.v(160), 1e5);
  EXPECT_DOUBLE_EQ(m.v(161), 100.0);
  // The transfer-function rows: array variable 0 ends as the 1 x 1 matrix {c1 * 0}, 1 as {0}.
  const NUV_Array& terms = m.sd()->arrays[0];
  ASSERT_EQ(terms.ndims, 2);
  EXPECT_EQ(terms.dims[0], 1);
  EXPECT_EQ(terms.dims[1], 1);
  EXPECT_EQ(terms.valueType, NUV_TYPE_REAL);
  EXPECT_EQ(m.sd()->arrays[1].realValues[0], 0.0);
  EXPECT_EQ(m.it(2), 0.0);
}

// The profile contact ratio subtracts two terms of about 3e6, so its grouping shows in the
// last digits: the start values divide the whole sum by the normal pitch once, and they leave
// the helper variables of the equation pass (v[230], v[234], v[235]) unset until the
// initialization computes them.
TEST(SteeringStartValues, ContactRatioGroupingOfTheStartPass) {
  ModelInstance m;
  ASSERT_EQ(m.EnterInitialization(), 0);
  const double c = std::cos(m.v(60)), a = m.v(59);
  const double expected = ((std::sqrt(std::fabs(m.v(72) * m.v(72) - m.v(74) * m.v(74))) -
                            std::sqrt(std::fabs(m.v(73) * m.v(73) - m.v(75) * m.v(75)))) *
                               c +
                           std::sin(a) * 2999999.9760000003) /
                          (std::cos(a) * 0.01884955592153876);
  EXPECT_EQ(m.v(68), expected);
  EXPECT_EQ(m.v(67), m.v(69) + expected);
  // Helix angle -10 degrees at the rack centre (the curve meets its knot to about 1e-9):
  // beta1 = -12 degrees, ra1 = 0.024 / cos + 0.006.
  EXPECT_NEAR(m.v(60), -12.0 * kDeg, 1e-9);
  EXPECT_EQ(m.v(72), 0.024 / c + 0.006);
  for (int k : {230, 234, 235}) EXPECT_EQ(m.v(k), 0.0) << "v[" << k << "]";
  ASSERT_EQ(m.ConsistentInitialValues(), 0);
  EXPECT_EQ(m.v(234), 0.024 / c);
  EXPECT_EQ(m.v(230), 1.0 / (c * c));
  // Both groupings give the same ratio to within their rounding.
  EXPECT_NEAR(m.v(68), expected, 1e-7 * expected);
}

TEST(SteeringStartValues, EnteringTwiceGivesTheSameValues) {
  ModelInstance m;
  ASSERT_EQ(m.EnterInitialization(), 0);
  const NUV_SystemData* sd = m.sd();
  const std::vector<double> v(sd->v.reals, sd->v.reals + 358), w(sd->w, sd->w + 8);
  const std::vector<int32_t> iv(sd->v.ints, sd->v.ints + 37), z(sd->z.ints, sd->z.ints + 5),
      pz(sd->pre_z.ints, sd->pre_z.ints + 5);
  ASSERT_EQ(m.EnterInitialization(), 0);
  EXPECT_EQ(v, std::vector<double>(sd->v.reals, sd->v.reals + 358));
  EXPECT_EQ(w, std::vector<double>(sd->w, sd->w + 8));
  EXPECT_EQ(iv, std::vector<int32_t>(sd->v.ints, sd->v.ints + 37));
  EXPECT_EQ(z, std::vector<int32_t>(sd->z.ints, sd->z.ints + 5));
  EXPECT_EQ(pz, std::vector<int32_t>(sd->pre_z.ints, sd->pre_z.ints + 5));
}

TEST(SteeringStartValues, ZeroDenominatorIsMaskedThenTrapped) {
  ModelInstance m;
  m.p(3) = 0.0;  // gs1.B[3]
  const FpControl before;
  // Masked: B1 / 0 and B2 / 0 are infinite, c1 * 0 is not a number; the pass succeeds.
  EXPECT_EQ(m.EnterInitialization(), 0);
  EXPECT_TRUE(std::isinf(m.v(160)));
  EXPECT_TRUE(std::isinf(m.v(161)));
  EXPECT_TRUE(std::isnan(m.it(2)));
  EXPECT_EQ(m.md().messageCount, 0);
  // Trapped: the initialization divides by B3 and fails with the filter's message.
  EXPECT_EQ(m.ConsistentInitialValues(), 1);
  EXPECT_EQ(NewestMessage(m.md()), kDivideByZero);
  EXPECT_TRUE(FpControl() == before);
}

TEST(SteeringInitialization, DefaultStartIsConsistent) {
  ModelInstance m;
  ASSERT_EQ(m.EnterInitialization(), 0);
  for (int i = 0; i < 8; ++i) m.der(i) = 7.0;  // the pass leaves the derivatives alone
  m.y(0) = 7.0;
  m.z(4) = 7;
  ASSERT_EQ(m.ConsistentInitialValues(), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.x(i), 0.0);
    EXPECT_EQ(m.it(i), 0.0) << i;
    EXPECT_EQ(m.der(i), 7.0);
  }
  EXPECT_EQ(m.y(0), 7.0);
  EXPECT_EQ(m.z(4), 7);
  EXPECT_EQ(m.preZ(3), 12);
  EXPECT_EQ(m.z(0), 0);
  EXPECT_EQ(m.z(1), 0);
  EXPECT_EQ(m.z(2), 0);
  EXPECT_EQ(m.preZ(0), 0);
  EXPECT_EQ(m.z(3), 6);
  EXPECT_EQ(m.v(30), 0.0);
  EXPECT_EQ(m.v(39), 0.15);
  EXPECT_EQ(m.v(40), 0.15);
  EXPECT_EQ(m.v(2), 0.0);
  // The rack lies between its stops: rack position - l1 < 0, l2 + rack position > 0.
  EXPECT_LT(m.sd()->zf[0], 0.0);
  EXPECT_LT(m.sd()->zf[2], 0.0);
  EXPECT_GT(m.sd()->zf[3], 0.0);
  // Transfer-function state: it[2] = 0, both rows of the state vector 0.
  EXPECT_EQ(m.v(245), 0.0);
  EXPECT_EQ(m.v(246), 0.0);
  EXPECT_EQ(m.iv(26), 1);
  EXPECT_EQ(m.iv(33), 2);
  EXPECT_EQ(m.iv(34), 3);
}

TEST(SteeringInitialization, TransferStateMustAgreeWithItsInitialValues) {
  // The element's initial value is 0: a steering-wheel angle other than 0 at the start leaves
  // equation x[2] = 0 of block 1 unsatisfiable.
  ModelInstance m;
  ASSERT_EQ(m.EnterInitialization(), 0);
  m.v(14) = 0.1;  // start variable of x[2]
  EXPECT_EQ(m.ConsistentInitialValues(), 1);
  EXPECT_NE(NewestMessage(m.md()).find("gs1.z_0_"), std::string::npos);
}

TEST(SteeringInitialization, HelixAngleAssertion) {
  // A curve copy whose helix angle is exactly pi/2 everywhere (zero corner coefficients).
  static const double y[9] = {1.5707963267948966, 1.5707963267948966, 1.5707963267948966,
                              1.5707963267948966, 1.5707963267948966, 1.5707963267948966,
                              1.5707963267948966, 1.5707963267948966, 1.5707963267948966};
  static const double zeros[9] = {};
  static const double* const ys[1] = {y};
  static const NUV_InterpCoefficients flat = {zeros, zeros, zeros, zeros, zeros, nullptr, nullptr};
  static const NUV_InterpCoefficients* const flats[1] = {&flat};
  for (int16_t assertOn : {1, 0}) {
    ModelInstance m;
    for (int k = 0; k < 3; ++k) {
      m.sd()->curves[k].y = ys;
      m.sd()->curves[k].coefficients = flats;
    }
    m.settings().assertOn = assertOn;
    ASSERT_EQ(m.EnterInitialization(), 0);
    const int32_t r = m.ConsistentInitialValues();
    if (assertOn) {
      EXPECT_EQ(r, 1);
      bool found = false;
      for (int k = 0; k < m.md().messageCount; ++k) {
        found =
            found ||
            std::strstr(m.md().ring[k].text,
                        "In Quellmark assert failed: Please enter a value not equal to 90 deg") !=
                nullptr;
      }
      EXPECT_TRUE(found);
    } else {
      EXPECT_EQ(r, 0);
    }
  }
}

TEST(SteeringOutputs, OutputsAreTorqueAndRackPosition) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  m.x(0) = 0.01;
  m.x(4) = 2.0;
  m.u(0) = 0.02;
  ASSERT_EQ(m.ComputeOutputs(), 0);
  EXPECT_EQ(m.y(0), m.v(2));
  EXPECT_EQ(m.y(1), m.x(0));
  // No rack force: the power terms of the rack force are 0 whatever the velocity.
  EXPECT_EQ(m.v(26), 0.0);
  EXPECT_EQ(m.v(29), 0.0);
}

TEST(SteeringOutputs, EndStopStateCode) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  const int32_t cases[][2] = {{1, 1}, {10, 1}, {2, 2}, {20, 2}, {0, 0}, {3, 3}, {11, 11}};
  for (const auto& c : cases) {
    m.z(2) = c[0];
    ASSERT_EQ(m.f()->outputs(m.sd()), 0);
    EXPECT_EQ(m.v(35), c[1]) << c[0];
  }
}

TEST(SteeringOutputs, DivisionByZeroEndsThePass) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  m.x(1) = 0.5;
  m.v(233) = 0.0;  // cardan denominator: the output angle divides by it
  m.y(0) = -3.0;
  const FpControl before;
  EXPECT_EQ(m.f()->outputs(m.sd()), 1);
  EXPECT_TRUE(FpControl() == before);
  EXPECT_EQ(NewestMessage(m.md()), kDivideByZero);
  EXPECT_EQ(m.y(0), -3.0);  // the outputs come last and were not written
}

TEST(SteeringEquations, StartValuesAndCardanJoint) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  ASSERT_EQ(m.Residuals(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.der(i), 0.0);
  // At phi = 0 the cardan joint's ratio is cos 22 degrees.
  m.x(5) = 2.0;
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_EQ(m.v(233), 1.0);
  EXPECT_EQ(m.v(129), 0.0);
  EXPECT_NEAR(m.v(244), std::cos(22 * kDeg), 1e-15);
  EXPECT_NEAR(m.v(209), std::cos(22 * kDeg) * 2.0, 1e-14);
  EXPECT_EQ(m.der(1), 2.0);
  // At phi = pi/2 the output angle is pi/2 and the ratio 1 / cos 22 degrees;
  // at phi = 0.3 tan(phi2) = cos 22 tan(phi) and the ratio is cos 22 / (cos^2 phi + cos^2 22 sin^2
  // phi).
  m.x(5) = 0.0;
  m.x(1) = kPi / 2;
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_NEAR(m.v(129), kPi / 2, 1e-12);
  EXPECT_NEAR(m.v(244), 1.0 / std::cos(22 * kDeg), 1e-12);
  m.x(1) = 0.3;
  ASSERT_EQ(m.Residuals(), 0);
  const double c22 = std::cos(22 * kDeg);
  EXPECT_NEAR(m.v(129), std::atan(c22 * std::tan(0.3)), 1e-14);
  EXPECT_NEAR(m.v(244),
              c22 / (std::cos(0.3) * std::cos(0.3) + c22 * c22 * std::sin(0.3) * std::sin(0.3)),
              1e-14);
}

TEST(SteeringEquations, BlockUnknownsHandedToTheSolver) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  // Finite-difference increments: 1e-5 for an unknown at 0 (the right flank's friction force),
  // 1e-3 for one at 1e6 (the free rack's acceleration under 1.1e7 N).
  m.u(1) = 1.1e7;
  ASSERT_EQ(m.Residuals(), 0);
  const NUV_Block& b = m.sd()->blocks[2];
  ASSERT_NEAR(m.it(4), 1e6, 1e-6);
  EXPECT_EQ(b.fdIncrement[0], 1e-05);
  EXPECT_EQ(b.fdIncrement[1], 0.001);
  m.u(1) = 0.0;
  // An unknown that is not a number at the start of an initial event iteration starts from its
  // nominal value and is solved.
  m.it(6) = std::numeric_limits<double>::quiet_NaN();
  m.md().initialization = 1;
  ASSERT_GE(m.EventIteration(), 1);
  EXPECT_EQ(m.it(6), 0.0);
  EXPECT_EQ(b.xPrevious[0], 0.0);
}

TEST(SteeringEquations, FirstBlockEvaluationFaultFailsThePass) {
  ModelInstance m;
  m.u(1) = 10.0;
  ASSERT_EQ(m.Initialize(), 0);
  const double der4 = m.der(4);
  m.v(24) = 0.0;  // the rack's mass divisor: residual 2 divides by it
  const FpControl before;
  EXPECT_EQ(m.Residuals(), 1);
  EXPECT_TRUE(FpControl() == before);
  EXPECT_EQ(NewestMessage(m.md()), kDivideByZero);
  EXPECT_EQ(m.der(4), der4);  // the derivatives are written only at the end of the pass
}

// A five-unknown block on block 2's record with residuals exp(w) - 1 (root w = 0) and a Jacobian
// by finite differences: from w near 100 the damped Newton steps come down by about 1 each, six
// evaluations apiece, so that the first round takes more than a thousand evaluations.
constexpr int32_t kSlowUnknowns[5] = {3, 4, 5, 6, 7};
int slowEvaluations = 0;

int32_t SlowResiduals(NUV_SystemData* sd, bool) {
  ++slowEvaluations;
  for (int32_t j = 0; j < 5; ++j)
    sd->blocks[2].residual[j] = std::exp(sd->w[kSlowUnknowns[j]]) - 1.0;
  return 0;
}

TEST(SteeringEquations, MixedBlockRoundRunsUntilTheSolverEndsIt) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  for (int32_t j = 0; j < 5; ++j) m.it(kSlowUnknowns[j]) = 99.0 + 10.0 * j;
  m.sd()->blocks[2].fdColumnCount = 5;
  const steering_model::MixedBlock block = {2, kSlowUnknowns, nullptr, 0, nullptr,
                                            0, SlowResiduals};
  slowEvaluations = 0;
  EXPECT_EQ(steering_model::SolveMixedBlock(m.sd(), block), 0);
  EXPECT_GT(slowEvaluations, 1000);
  for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(m.it(kSlowUnknowns[j]), 0.0, 1e-9) << j;
}

// Block 1's record with equations that no value satisfies: x = 1, x = 2 and a third residual
// 0.5 that does not depend on x, with the block's own Jacobian {1, 1, 0}. The solve ends by
// itself with every linear solver: LU finds the residual outside the image of the Jacobian and
// fails, again after its restart on finite differences; least squares, chosen or switched to
// after LU, takes x = 1.5, where (x - 1)^2 + (x - 2)^2 is least.
int transferEvaluations = 0;

int32_t UnsatisfiableTransferResiduals(NUV_SystemData* sd, bool jacobian) {
  ++transferEvaluations;
  NUV_Block* b = &sd->blocks[1];
  if (jacobian) {
    b->jacobian[0] = 1.0;
    b->jacobian[1] = 1.0;
    b->jacobian[2] = 0.0;
  }
  b->residual[0] = sd->w[2] - 1.0;
  b->residual[1] = sd->w[2] - 2.0;
  b->residual[2] = 0.5;
  return 0;
}

TEST(SteeringInitialization, TransferBlockSolveEndsByItselfWithEveryLinearSolver) {
  struct Case {
    int32_t linearSolver;  // the blockLinSolv setting: 0 LU, 1 least squares, -1 switchable
    int32_t result;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.linearSolver);
    ModelInstance m;
    ASSERT_EQ(m.Initialize(), 0);
    NUV_SetBlockSettings(1, &m.sd()->blocks[1], 1e-7, c.linearSolver, 0);
    transferEvaluations = 0;
    EXPECT_EQ(steering_model::SolveTransferBlock(m.sd(), UnsatisfiableTransferResiduals), c.result);
    if (c.result == 0) {
      EXPECT_NEAR(m.it(2), 1.5, 1e-15);
    } else {
      EXPECT_NE(NewestMessage(m.md()).find("residual is not in the image of the Jacobian"),
                std::string::npos);
    }
    EXPECT_LT(transferEvaluations, 1000);  // ended by the solver, not by a bound on passes
  }
}

TEST(SteeringEquations, CalculationModeNames) {
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  // Right flank in contact (see the physics tests): the friction element has a limit.
  m.x(1) = 0.000451906442276636;
  ASSERT_GE(m.EventIteration(), 1);
  ASSERT_GT(m.v(102), 0.0);
  // Friction mode 0 (backward break-away limit); the mode cannot change outside events.
  m.z(3) = 0;
  m.preZ(3) = 0;
  m.md().calcModeName = "event";
  ASSERT_EQ(m.f()->equations(m.sd()), 0);
  EXPECT_EQ(m.z(3), 0);
  EXPECT_DOUBLE_EQ(m.v(98), -0.99 * m.v(102));
  EXPECT_EQ(m.v(105), 0.0);
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_DOUBLE_EQ(m.v(98), -m.v(102));
  EXPECT_EQ(m.v(105), m.v(207));
}

// ---------------------------------------------------------------------------------------------
// Analytic Jacobians of the gear blocks against central differences of their residuals.

using Evaluation = int32_t (*)(NUV_SystemData*, bool);

void CheckJacobian(ModelInstance& m, int block, const int32_t* unknowns, Evaluation evaluate) {
  NUV_SystemData* sd = m.sd();
  NUV_Block* b = &sd->blocks[block];
  ASSERT_EQ(evaluate(sd, true), 0);
  double analytic[25];
  std::memcpy(analytic, b->jacobian, sizeof analytic);
  for (int j = 0; j < 5; ++j) {
    double& w = sd->w[unknowns[j]];
    const double w0 = w, h = 1e-6 * std::fmax(1.0, std::fabs(w0));
    double plus[5], minus[5];
    w = w0 + h;
    ASSERT_EQ(evaluate(sd, false), 0);
    std::memcpy(plus, b->residual, sizeof plus);
    w = w0 - h;
    ASSERT_EQ(evaluate(sd, false), 0);
    std::memcpy(minus, b->residual, sizeof minus);
    w = w0;
    for (int i = 0; i < 5; ++i) {
      const double fd = (plus[i] - minus[i]) / (2.0 * h);
      EXPECT_NEAR(analytic[i + 5 * j], fd, 1e-6 * std::fmax(1.0, std::fabs(fd)))
          << "residual " << i << ", unknown " << j;
    }
  }
}

// Right flank in contact with the rack and pinion moving: damping, curve and friction terms.
void MovingContact(ModelInstance& m) {
  m.x(1) = 0.000451906442276636;
  m.x(4) = 0.3;
  m.x(5) = 12.0;
  m.u(1) = 500.0;
}

TEST(SteeringJacobians, EquationBlockMatchesFiniteDifferences) {
  const int32_t unknowns[5] = {6, 4, 5, 3, 7};
  for (int mode : {2, 3, 6}) {
    ModelInstance m;
    ASSERT_EQ(m.Initialize(), 0);
    MovingContact(m);
    ASSERT_GE(m.EventIteration(), 1);
    m.z(3) = mode;
    m.preZ(3) = mode;
    ASSERT_EQ(m.Residuals(), 0);
    ASSERT_GT(m.v(47), 0.0);
    m.sd()->w[6] = 150.0;
    m.sd()->w[3] = 3.0;
    m.sd()->w[5] = -2.0;
    SCOPED_TRACE(mode);
    CheckJacobian(m, 2, unknowns, steering_model::EvaluateGearBlock);
  }
}

// Stuck friction with neither flank in contact (the rack at rest in the middle of the
// backlash): there is no friction force, so the rack is free, F / (3 + 8 kg), the friction
// state is 0 and the flanks' sliding acceleration is what the kinematics give; the block is
// solved, in each stuck mode and from a friction state left over from a loaded flank.
TEST(SteeringEquations, StuckFrictionWithoutNormalLoadLeavesTheRackFree) {
  const int32_t unknowns[5] = {6, 4, 5, 3, 7};
  for (int mode : {2, 5}) {
    SCOPED_TRACE(mode);
    ModelInstance m;
    ASSERT_EQ(m.Initialize(), 0);
    m.z(3) = mode;
    m.preZ(3) = mode;
    m.u(1) = 0.78;
    m.it(3) = 40.0;
    ASSERT_EQ(m.Residuals(), 0);
    ASSERT_EQ(m.v(46), 0.0);
    ASSERT_EQ(m.v(47), 0.0);
    EXPECT_EQ(m.v(98), 0.0);
    EXPECT_EQ(m.it(3), 0.0);
    EXPECT_EQ(m.it(6), 0.0);
    EXPECT_NEAR(m.der(4), 0.78 / 11.0, 1e-12);
    EXPECT_EQ(m.der(5), m.it(7));
    const double* r = m.sd()->blocks[2].residual;
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(r[i], 0.0, 1e-12) << "residual " << i;
    CheckJacobian(m, 2, unknowns, steering_model::EvaluateGearBlock);
  }
}

TEST(SteeringJacobians, InitialBlockMatchesFiniteDifferences) {
  const int32_t unknowns[5] = {0, 1, 3, 5, 4};
  for (int mode : {2, 3, 6}) {
    ModelInstance m;
    ASSERT_EQ(m.EnterInitialization(), 0);
    m.v(11) = 0.000451906442276636;  // start variables of x[1], x[4], x[5]
    m.v(112) = 0.3;
    m.v(10) = 12.0;
    m.u(1) = 500.0;
    ASSERT_EQ(m.ConsistentInitialValues(), 0);
    ASSERT_GT(m.v(47), 0.0);
    m.md().event = 0;  // keep the mode fixed
    m.z(3) = mode;
    m.sd()->w[0] = -10.0;
    m.sd()->w[3] = 3.0;
    m.sd()->w[5] = -2.0;
    SCOPED_TRACE(mode);
    CheckJacobian(m, 0, unknowns, steering_model::EvaluateInitialGearBlock);
  }
}

}  // namespace
