// Path following on synthetic models with known paths and known solutions at lambda = 1.
#include <algorithm>
#include <cmath>

#include "homotopy_fixture.h"

namespace {

using homotopytest::HomotopyTest;
using homotopytest::ModelDefinition;
using homotopytest::Record;

ModelDefinition Linear() {
  ModelDefinition s;
  s.residual = [](double lambda, const double* x, double* F) { F[0] = x[0] - 3.0 * lambda; };
  s.start = [](double* x) { x[0] = 0.0; };
  return s;
}

// lambda = (x^3 - 3x)/4 + 0.3: up to 0.8 at x = -1, down to -0.2 at x = 1, then up to 1.
ModelDefinition Fold() {
  ModelDefinition s;
  s.residual = [](double lambda, const double* x, double* F) {
    F[0] = (x[0] * x[0] * x[0] - 3.0 * x[0]) / 4.0 + 0.3 - lambda;
  };
  s.start = [](double* x) {
    double v = -2.0;  // the root of x^3 - 3x + 1.2 left of the fold
    for (int k = 0; k < 50; ++k) v -= (v * v * v - 3.0 * v + 1.2) / (3.0 * v * v - 3.0);
    x[0] = v;
  };
  return s;
}

// Real root of x^3 + p x + q = 0 with one real root (Cardano).
double CardanoRoot(double p, double q) {
  const double disc = std::sqrt(q * q / 4.0 + p * p * p / 27.0);
  return std::cbrt(-q / 2.0 + disc) + std::cbrt(-q / 2.0 - disc);
}

TEST_F(HomotopyTest, LinearPathEndsAtTheSolution) {
  ASSERT_EQ(Prepare(Linear()), 1);  // the plain initialization fails from x = 0
  EXPECT_EQ(NUV_SolveHomotopy(sd_.get(), &data_, &control_), 0) << Newest();
  EXPECT_EQ(Lambda(), 1.0);
  EXPECT_NEAR(X(), 3.0, 1e-12);
  EXPECT_LT(Record().finalEntryResidual, 1e-9);  // the path itself arrived at the solution
  EXPECT_EQ(md().homotopyPhase, 0);
  EXPECT_FALSE(Record().pathLambdas.empty());
}

TEST_F(HomotopyTest, CurvedPathThroughTwoFoldsEndsAtTheSolution) {
  ASSERT_EQ(Prepare(Fold()), 1);
  ASSERT_EQ(NUV_SolveHomotopy(sd_.get(), &data_, &control_), 0) << Newest();
  EXPECT_EQ(Lambda(), 1.0);
  EXPECT_NEAR(X(), CardanoRoot(-3.0, -2.8), 1e-12);
  EXPECT_LT(Record().finalEntryResidual, 1e-3);
  // The path went over the first fold (lambda 0.8) and through the dip below zero.
  const std::vector<double>& path = Record().pathLambdas;
  const auto top = std::max_element(path.begin(), path.end());
  ASSERT_NE(top, path.end());
  EXPECT_GT(*top, 0.75);
  EXPECT_LT(*std::min_element(top, path.end()), -0.15);
}

TEST_F(HomotopyTest, TwoResidualPathEndsAtTheSolution) {
  ModelDefinition s;
  s.unknowns = 3;
  s.residuals = 2;
  s.residual = [](double lambda, const double* x, double* F) {
    F[0] = x[0] - 2.0 * lambda;
    F[1] = x[1] * x[1] + x[1] - 6.0 * lambda;
  };
  s.start = [](double* x) {
    x[0] = 0.0;
    x[1] = 0.0;
  };
  ASSERT_EQ(Prepare(s), 1);
  ASSERT_EQ(NUV_SolveHomotopy(sd_.get(), &data_, &control_), 0) << Newest();
  EXPECT_NEAR(X(0), 2.0, 1e-6);
  EXPECT_NEAR(X(1), 2.0, 1e-6);
}

TEST_F(HomotopyTest, ZeroCrossingOnThePathIsProcessedAsEvent) {
  ModelDefinition s = Linear();
  s.zeroFunction = [](double, const double* x) { return x[0] - 1.5; };
  ASSERT_EQ(Prepare(s), 1);
  Record().eventEvaluations = 0;
  ASSERT_EQ(NUV_SolveHomotopy(sd_.get(), &data_, &control_), 0) << Newest();
  EXPECT_NEAR(X(), 3.0, 1e-6);
  EXPECT_GT(Record().eventEvaluations, 1);  // the crossing at lambda 0.5 and the final solve
  EXPECT_EQ(ints_[0], 1);
  EXPECT_EQ(preInts_[0], 1);
}

TEST_F(HomotopyTest, FailureTexts) {
  struct Case {
    const char* name;
    ModelDefinition def;
    int32_t maxSteps;
    const char* text;
  };
  ModelDefinition noStart = Linear();
  noStart.failStart = true;
  ModelDefinition neverConsistent = Linear();
  neverConsistent.window = -1.0;  // phase 0 never accepts
  ModelDefinition turnsBack;      // lambda = 0.5 - x^2 falls below -0.5 on both sides
  turnsBack.residual = [](double lambda, const double* x, double* F) {
    F[0] = 0.5 - x[0] * x[0] - lambda;
  };
  turnsBack.start = [](double* x) { x[0] = -std::sqrt(0.5); };
  const Case cases[] = {
      {"start", noStart, 1000,
       "Error: Cannot compute consistent initial values of the start point of the curve for lambdaHomotopy=0.0.\n"},
      {"no steps", Linear(), 0, "Error: Homotopy fails after 0 steps (lambdaHomotopy=0).\n"},
      {"stop point", neverConsistent, 1000,
       "Error: Homotopy fails at the stop point of the curve for lambdaHomotopy=1.0.\n"},
      {"direction", turnsBack, 1000,
       "Error: The embedding path goes in the wrong embedding parameter direction."},
  };
  for (const Case& c : cases) {
    if (initialized_) NUV_FreeHomotopy(sd_.get(), &data_);
    NUV_ClearMessages(&md());
    Prepare(c.def);
    control_.maxSteps = c.maxSteps;
    EXPECT_EQ(NUV_SolveHomotopy(sd_.get(), &data_, &control_), 1) << c.name;
    EXPECT_EQ(Newest(), c.text) << c.name;
  }
}

TEST_F(HomotopyTest, StepAdaptationByAngleAndEndOvershoot) {
  Prepare(Linear());
  struct Case {
    double lambda, h, angle, expected;
  };
  const Case cases[] = {
      {0.5, 0.1, 0.015, 0.2},           // small angle: doubled
      {0.5, 0.1, 0.3, 0.05},            // the largest angle: halved
      {0.95, 0.1, 0.015, 0.05 * 1.01},  // would pass 1: aims at 1 + 0.01 (1 - lambda)
  };
  for (const Case& c : cases) {
    w_[homotopytest::kHomotopyIndex] = c.lambda;
    std::fill(data_.tangent, data_.tangent + data_.n, 0.0);
    data_.tangent[0] = 1.0;
    control_.h = c.h;
    control_.angle = c.angle;
    control_.growth = control_.reduce;
    control_.hmax = control_.hmaxDefault;
    NUV_HomotopyAdaptStep(sd_.get(), &data_, &control_);
    EXPECT_NEAR(control_.h, c.expected, 1e-15) << c.lambda << " " << c.angle;
  }
}

}  // namespace
