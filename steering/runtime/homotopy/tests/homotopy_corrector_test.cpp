// Tangent, rank, angle, perturbation and limit damping of the homotopy corrector.
#include <cmath>

#include "homotopy_fixture.h"

namespace {

using homotopytest::HomotopyTest;
using homotopytest::ModelDefinition;

// The start point lies on the path: at lambda = 0 and x = 1 the residual is 0 + 1 - 1 = 0.
ModelDefinition LinearSum() {  // F = lambda + x - 1: J = [1, 1]
  ModelDefinition s;
  s.residual = [](double lambda, const double* x, double* F) { F[0] = lambda + x[0] - 1.0; };
  s.start = [](double* x) { x[0] = 1.0; };
  return s;
}

TEST(HomotopyAngles, WeightedAngleOfOppositeAndZeroVectors) {
  const double p[2] = {1.0, 2.0}, q[2] = {-2.0, -4.0}, zero[2] = {0.0, 0.0}, w[2] = {1.0, 3.0};
  // Since q = -2p, the cosine is -1 and the angle is pi under these weights too. A zero vector has
  // no direction and must give exactly 0, not the NaN of a division by its norm.
  EXPECT_DOUBLE_EQ(NUV_WeightedAngle(p, q, w, 2), 3.14159265358979323846);
  EXPECT_EQ(NUV_WeightedAngle(p, zero, w, 2), 0.0);
  const double e0[2] = {1.0, 0.0}, e1[2] = {0.0, 1.0}, ones[2] = {1.0, 1.0};
  EXPECT_NEAR(NUV_WeightedAngle(e0, e1, ones, 2), std::acos(0.0), 1e-15);
}

TEST_F(HomotopyTest, TangentOfOneResidualInTwoUnknowns) {
  Prepare(LinearSum());
  w_[1] = 0.0;
  w_[2] = 1.0;
  NUV_HomotopyEvaluate(sd_.get(), &data_);
  // The kernel of [1, 1] is spanned by (1, -1) with either sign. The tangent held before the call
  // picks the sign: (1, 0) has a positive product with (1, -1), so lambda must come out positive.
  data_.tangent[0] = 1.0;
  data_.tangent[1] = 0.0;
  ASSERT_EQ(NUV_HomotopyTangent(sd_.get(), &data_, &control_), 0);
  EXPECT_EQ(data_.kernelDim, 1);
  EXPECT_NEAR(data_.tangent[0], 1.0 / std::sqrt(2.0), 1e-8);
  EXPECT_NEAR(data_.tangent[1], -1.0 / std::sqrt(2.0), 1e-8);
  // Turned to agree with the tangent so far, and normalized in the weighted norm.
  data_.tangent[0] = -1.0;
  data_.tangent[1] = 0.0;
  // The weight changes the length of the tangent, not its direction, so the checks are on the
  // sign, the weighted norm and the opposite components.
  data_.weights[1] = 2.0;
  ASSERT_EQ(NUV_HomotopyTangent(sd_.get(), &data_, &control_), 0);
  EXPECT_LT(data_.tangent[0], 0.0);
  EXPECT_NEAR(NUV_WeightedNorm(data_.tangent, data_.weights, 2), 1.0, 1e-12);
  EXPECT_NEAR(data_.tangent[0], -data_.tangent[1], 1e-8);
}

TEST_F(HomotopyTest, RankDropsRelativelyTinySingularValues) {
  ModelDefinition s = LinearSum();
  s.unknowns = 3;
  s.residuals = 2;
  Prepare(s);
  // J = [1 0 0; 0 1e-16 0]: the second singular value is 1e-16 of the first.
  std::fill(data_.J, data_.J + 6, 0.0);
  data_.J[0] = 1.0;
  // J is stored by columns with two rows, so row 1, column 1 is at 1 + 2 * 1 = 3. Dropping this
  // value leaves rank 1 and a kernel of 3 - 1 = 2 dimensions; 1e-14 below still counts, giving 3 -
  // 2 = 1.
  data_.J[3] = 1e-16;
  ASSERT_EQ(NUV_HomotopyRank(sd_.get(), &data_), 0);
  EXPECT_EQ(data_.kernelDim, 2);
  std::fill(data_.J, data_.J + 6, 0.0);
  data_.J[0] = 1.0;
  data_.J[3] = 1e-14;
  ASSERT_EQ(NUV_HomotopyRank(sd_.get(), &data_), 0);
  EXPECT_EQ(data_.kernelDim, 1);
}

TEST_F(HomotopyTest, KernelWithoutLambdaComponentRotates) {
  ModelDefinition s;
  s.unknowns = 3;
  s.residual = [](double lambda, const double*, double* F) {
    F[0] = lambda - 0.5;
  };  // kernel: x1, x2
  s.start = [](double*) {};
  Prepare(s);
  // The rotation counter moves on by one per call and wraps from 3 to 0. Whichever kernel
  // direction is taken, its lambda component stays zero.
  const int32_t expected[] = {1, 2, 3, 0, 1};
  for (int32_t next : expected) {
    ASSERT_EQ(NUV_HomotopyTangent(sd_.get(), &data_, &control_), 0);
    EXPECT_EQ(data_.kernelDim, 2);
    EXPECT_EQ(control_.kernelRotation, next);
    EXPECT_NEAR(data_.tangent[0], 0.0, 1e-12);
  }
}

TEST_F(HomotopyTest, LargeUnknownIsPerturbedByTheCap) {
  ModelDefinition s;
  s.residual = [](double lambda, const double* x, double* F) { F[0] = x[0] - 1e6 - lambda; };
  s.start = [](double* x) { x[0] = 1e6; };
  Prepare(s);
  w_[2] = 1e6;
  NUV_HomotopyEvaluate(sd_.get(), &data_);
  // Doubles near 1e6 are about 1.2e-10 apart, so a difference quotient over a step of 0.001 can be
  // off by about 1.2e-7, which the tolerance below has to admit.
  NUV_HomotopyJacobian(sd_.get(), &data_, &control_);
  // dF/dx = 1 within the rounding of 1e6 + 0.001; the unknown is back at its value.
  EXPECT_NEAR(data_.J[1], 1.0, 2e-7);
  EXPECT_EQ(w_[2], 1e6);
  EXPECT_EQ(md().homotopyPhase, 2);
}

TEST_F(HomotopyTest, LimitDampingMessagesAndFactor) {
  Prepare(LinearSum());
  NUV_HomotopyLimits* L = sd_->homotopyLimits;
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->active, 0);
  L->hasMin[1] = 1;
  L->minima[1] = 0.0;
  L->names[1] = "s1";
  w_[2] = 1.0;
  // Limit index 1 belongs to w_[2], as index 0 is lambda. The full step leads from 1 to 1 - 3 =
  // -2. A third of it would reach the minimum 0, and the expected factor 1/6 is half of that.
  const double delta[2] = {0.5, -3.0};
  NUV_HomotopyLimitDamping(sd_.get(), &data_, delta);
  EXPECT_DOUBLE_EQ(data_.limitDamping, 1.0 / 6.0);
  EXPECT_EQ(
      Newest(),
      "The value -2 is below the minimum (0) of the Embedding state s1 (Damping factor: 0.16666666666666666).");

  // At the minimum with no step: the factor is divided down to zero, then the border message.
  w_[2] = 0.0;
  const double none[2] = {0.5, 0.0};
  NUV_HomotopyLimitDamping(sd_.get(), &data_, none);
  EXPECT_EQ(data_.limitDamping, 0.0);
  const std::vector<std::string> ring = nuvtest::RingEntries(md());
  EXPECT_EQ(Newest(), "DAE state s1 exceeds a border.");
  EXPECT_EQ(ring[ring.size() - 2].rfind("Warning|Reducing the damping factor to ", 0), 0u);
}

TEST_F(HomotopyTest, NewtonCorrectorReturnsToThePath) {
  ModelDefinition s;
  s.residual = [](double lambda, const double* x, double* F) {
    F[0] = x[0] * x[0] * x[0] + x[0] - 10.0 * lambda;
  };
  s.start = [](double* x) { x[0] = 0.0; };
  Prepare(s);
  // This point is off the path: 2.5^3 + 2.5 - 10 = 8.125. The corrector may move lambda as well as
  // x, so the test checks the residual and not a fixed end point.
  w_[1] = 1.0;
  w_[2] = 2.5;
  ASSERT_EQ(NUV_HomotopyNewtonCorrector(sd_.get(), &data_, &control_), 0) << Newest();
  const double lambda = w_[1], x = w_[2];
  EXPECT_NEAR(x * x * x + x - 10.0 * lambda, 0.0, 1e-6);
}

TEST_F(HomotopyTest, DampedNewtonBothTypesConverge) {
  for (int32_t type : {1, 2}) {
    ModelDefinition s;
    s.residual = [](double lambda, const double* x, double* F) {
      F[0] = std::exp(x[0]) - 1.0 - lambda;
    };
    s.start = [](double* x) { x[0] = 0.0; };
    // Prepare initializes again in the second pass, so the data of the first must be released
    // before; TearDown releases the last one.
    if (initialized_) NUV_FreeHomotopy(sd_.get(), &data_);
    Prepare(s);
    w_[1] = 1.0;
    w_[2] = 1.0;
    NUV_HomotopyEvaluate(sd_.get(), &data_);
    NUV_HomotopyJacobian(sd_.get(), &data_, &control_);
    ASSERT_EQ(NUV_HomotopyRank(sd_.get(), &data_), 0);
    ASSERT_EQ(NUV_HomotopyDampedNewton(sd_.get(), &data_, &control_, type), 0)
        << type << " " << Newest();
    EXPECT_NEAR(std::exp(w_[2]) - 1.0 - w_[1], 0.0, 1e-6) << type;
  }
}

}  // namespace
