// Classic problems against independent truth: a linear system against its matrix exponential,
// Robertson's kinetics against published values, and an oscillator over many periods.
#include <gtest/gtest.h>

#include <cmath>

#include "cv_dense.h"
#include "cv_test_support.h"

namespace {

using namespace cvtest;

// A = P D P^-1 with D a decaying rotation and one real eigenvalue, so exp(A t) is known.
struct ExponentialCase {
  double lambda3;
  // The columns are the basis in which the system splits into a rotating pair and one real mode.
  // The determinant is 0.92 - 0.13 - 0.008 = 0.782, so the inverse exists.
  double P[3][3] = {{1.0, 0.5, 0.2}, {0.3, 1.0, 0.4}, {0.1, 0.2, 1.0}};
  double Pinv[3][3];
  LinearProblem problem;

  explicit ExponentialCase(double l3) : lambda3(l3) {
    const double(*p)[3] = P;
    const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                       p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                       p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Adjugate: cofactor of (j, i).
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        // Cyclic indices carry the cofactor sign, so no (-1)^(i+j) appears. For i = 0, j = 1 this
        // gives 0.2 * 0.2 - 1.0 * 0.5 = -0.46, divided by 0.782.
        Pinv[i][j] = (p[r0][c0] * p[r1][c1] - p[r0][c1] * p[r1][c0]) / det;
      }
    // The upper block has eigenvalues -0.5 +- 2i. Its signs must match the rotation in Exact, or
    // the reference would turn the other way.
    double D[3][3] = {{-0.5, -2.0, 0.0}, {2.0, -0.5, 0.0}, {0.0, 0.0, lambda3}};
    Multiply(P, D, Pinv, problem.A);
  }

  // Forms out = a b c through a temporary. The output must not be the array c, which is still read
  // while out is being written.
  static void Multiply(const double a[3][3], const double b[3][3], const double c[3][3],
                       double out[3][3]) {
    double ab[3][3] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) ab[i][j] += a[i][k] * b[k][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        out[i][j] = 0.0;
        for (int k = 0; k < 3; ++k) out[i][j] += ab[i][k] * c[k][j];
      }
  }

  // Uses exp(A t) = P exp(D t) P^-1, where the rotating block becomes a rotation by 2t scaled by
  // exp(-0.5 t). At t = 0 it returns y0. The two vectors must be different arrays, since y is
  // filled while y0 is still read.
  void Exact(double t, const double y0[3], double y[3]) const {
    const double e = std::exp(-0.5 * t);
    double E[3][3] = {{e * std::cos(2 * t), -e * std::sin(2 * t), 0.0},
                      {e * std::sin(2 * t), e * std::cos(2 * t), 0.0},
                      {0.0, 0.0, std::exp(lambda3 * t)}};
    double M[3][3];
    Multiply(P, E, Pinv, M);
    for (int i = 0; i < 3; ++i) y[i] = M[i][0] * y0[0] + M[i][1] * y0[1] + M[i][2] * y0[2];
  }
};

struct Configuration {
  int lmm;
  int iter;
  int maxord;
  double lambda3;
  double rtol;
  // Absolute bound on each component's error. It is looser than rtol because the tolerance
  // controls the error of a step, not the error accumulated over the run.
  double accuracy;
  // Also becomes the test's name suffix, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
};

class LinearSystem : public testing::TestWithParam<Configuration> {};

TEST_P(LinearSystem, FollowsTheMatrixExponential) {
  const Configuration cfg = GetParam();
  ExponentialCase ex(cfg.lambda3);
  const double y0[3] = {1.0, -0.5, 2.0};
  Vector y = MakeVector({y0[0], y0[1], y0[2]});
  Memory m(CVodeCreate(cfg.lmm, cfg.iter, cfg.maxord));
  double atol = 1e-12;
  ASSERT_EQ(CVodeMalloc(m.get(), LinearProblem::Rhs, 0.0, y.get(), CV_SS, cfg.rtol, &atol),
            CV_SUCCESS);
  // The integrator reads the matrix through this pointer at every right-hand side call, so ex must
  // outlive the integration.
  CVodeSetFdata(m.get(), &ex.problem);
  CVodeSetMaxNumSteps(m.get(), 20000);
  // Functional iteration solves no linear system; Newton needs a linear solver attached before the
  // first step.
  if (cfg.iter == CV_NEWTON) {
    ASSERT_EQ(CVDense(m.get(), 3), CVDENSE_SUCCESS);
  }

  Vector yout = MakeVector(3);
  // The times must increase, since one integration continues from output to output.
  for (double tout : {0.01, 0.3, 1.7, 4.0, 10.0}) {
    double t = 0.0;
    ASSERT_EQ(CVode(m.get(), tout, yout.get(), &t, CV_NORMAL), CV_SUCCESS) << cfg.name;
    // Exact equality holds because normal mode steps past tout, interpolates back and reports tout
    // itself.
    EXPECT_EQ(t, tout);
    double exact[3];
    ex.Exact(tout, y0, exact);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(At(yout, i), exact[i], cfg.accuracy) << cfg.name << " t=" << tout << " i=" << i;
  }
  long nsteps = 0;
  CVodeGetNumSteps(m.get(), &nsteps);
  EXPECT_GT(nsteps, 10);
}

// Functional iteration gets the mild eigenvalue -3, as it converges only with steps short against
// the fastest mode; the stiff -1000 is left to BDF with Newton. The order 2 case has a looser
// tolerance, and each bound is 1000 times its rtol.
INSTANTIATE_TEST_SUITE_P(
    IntegratorMethods, LinearSystem,
    testing::Values(Configuration{CV_ADAMS, CV_FUNCTIONAL, 12, -3.0, 1e-10, 1e-7,
                                  "adams_functional"},
                    Configuration{CV_ADAMS, CV_NEWTON, 12, -3.0, 1e-10, 1e-7, "adams_newton"},
                    Configuration{CV_BDF, CV_FUNCTIONAL, 5, -3.0, 1e-10, 1e-7, "bdf_functional"},
                    Configuration{CV_BDF, CV_NEWTON, 5, -1000.0, 1e-10, 1e-7, "bdf_newton_stiff"},
                    Configuration{CV_BDF, CV_NEWTON, 2, -1000.0, 1e-8, 1e-5, "bdf2_newton_stiff"}),
    [](const testing::TestParamInfo<Configuration>& info) { return std::string(info.param.name); });

// Reference values of Robertson's problem (Hairer & Wanner; the IVP test set for t = 1e11).
struct RobertsonPoint {
  double t;
  double y[3];
};
const RobertsonPoint kRobertson[] = {
    {0.4, {9.8517211e-01, 3.3863953e-05, 1.4794233e-02}},
    {40.0, {7.1582707e-01, 9.1855348e-06, 2.8416375e-01}},
    {1.0e11, {2.0833401e-08, 8.3333608e-14, 9.9999998e-01}},
};

TEST(IntegratorStiffKinetics, RobertsonMatchesPublishedValues) {
  Vector y = MakeVector({1.0, 0.0, 0.0});
  // The second component falls to about 8e-14, so a common tolerance such as 1e-12 would leave it
  // uncontrolled. Each component gets its own, far below its smallest reference value.
  Vector atol = MakeVector({1e-16, 1e-20, 1e-12});
  Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  ASSERT_EQ(CVodeMalloc(m.get(), RobertsonRhs, 0.0, y.get(), CV_SV, 1e-10, atol.get()), CV_SUCCESS);
  ASSERT_EQ(CVDense(m.get(), 3), CVDENSE_SUCCESS);
  CVodeSetMaxNumSteps(m.get(), 100000);
  Vector yout = MakeVector(3);
  for (const RobertsonPoint& p : kRobertson) {
    double t = 0.0;
    ASSERT_EQ(CVode(m.get(), p.t, yout.get(), &t, CV_NORMAL), CV_SUCCESS) << p.t;
    // A ratio is checked because the values run from about 1 down to 1e-13, where one absolute
    // bound would pass the small ones unseen.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(At(yout, i) / p.y[i], 1.0, 2e-5) << "t=" << p.t << " i=" << i;
    // The reactions only convert one species into another, so the sum must stay at its initial 1.
    EXPECT_NEAR(At(yout, 0) + At(yout, 1) + At(yout, 2), 1.0, 1e-10);
  }
  int32_t jacs = 0;
  long steps = 0;
  CVDenseGetNumJacEvals(m.get(), &jacs);
  CVodeGetNumSteps(m.get(), &steps);
  // A stiff solver reuses its Jacobian over many steps.
  EXPECT_LT(jacs, steps / 4);
}

TEST(IntegratorNonStiffOscillator, KeepsPhaseAndAmplitudeOverAHundredPeriods) {
  // With this frequency one period lasts 1, so tout counts periods and 100.0 ends at full phase.
  Oscillator osc{2.0 * M_PI};
  Vector y = MakeVector({1.0, 0.0});
  Memory m(CVodeCreate(CV_ADAMS, CV_FUNCTIONAL, 12));
  double atol = 1e-12;
  ASSERT_EQ(CVodeMalloc(m.get(), Oscillator::Rhs, 0.0, y.get(), CV_SS, 1e-11, &atol), CV_SUCCESS);
  CVodeSetFdata(m.get(), &osc);
  CVodeSetMaxNumSteps(m.get(), 100000);
  Vector yout = MakeVector(2);
  for (double tout : {12.34, 57.8, 100.0}) {
    double t = 0.0;
    ASSERT_EQ(CVode(m.get(), tout, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_NEAR(At(yout, 0), std::cos(osc.omega * tout), 2e-7) << tout;
    // The velocity amplitude is omega, about 6.28, hence a bound ten times that of the position.
    EXPECT_NEAR(At(yout, 1), -osc.omega * std::sin(osc.omega * tout), 2e-6) << tout;
  }
  int q = 0;
  CVodeGetLastOrder(m.get(), &q);
  // A smooth non-stiff problem at tight tolerance runs at high order.
  EXPECT_GE(q, 4);
}

// A lightly damped fast oscillation (eigenvalues -5 +- 100i) that has died out beside slow
// components: BDF of order 3 to 5 is then limited by stability near the imaginary axis.
int FastOscillationAndSlowDrift(double t, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  const double w = 100.0;
  d[0] = v[1];
  d[1] = -w * w * v[0] - 0.1 * w * v[1];
  // The last two components have the closed forms sin(t) and exp(-0.1 t), which the test compares
  // at t = 200.
  d[2] = std::cos(t);
  d[3] = -0.1 * v[3];
  return 0;
}

TEST(IntegratorStiffKinetics, StabilityLimitDetectionReducesTheOrderOnlyWhenOn) {
  // The run with detection off is the control: it must finish with no reductions, so those counted
  // in the other run come from the detection.
  for (int detection : {0, 1}) {
    Vector y = MakeVector({1.0, 0.0, 0.0, 1.0});
    Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
    // Loose tolerances let accuracy allow long steps, so that stability becomes the limit once the
    // oscillation has died out.
    double atol = 1e-7;
    ASSERT_EQ(CVodeMalloc(m.get(), FastOscillationAndSlowDrift, 0.0, y.get(), CV_SS, 1e-4, &atol),
              CV_SUCCESS);
    ASSERT_EQ(CVDense(m.get(), 4), CVDENSE_SUCCESS);
    ASSERT_EQ(CVodeSetStabLimDet(m.get(), detection), CV_SUCCESS);
    CVodeSetMaxNumSteps(m.get(), 100000);
    Vector yout = MakeVector(4);
    double t = 0.0;
    ASSERT_EQ(CVode(m.get(), 200.0, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_NEAR(At(yout, 2), std::sin(200.0), 1e-2);
    EXPECT_NEAR(At(yout, 3), std::exp(-20.0), 1e-6);
    // Starts at -1 so that a getter that wrote nothing would fail both checks.
    long reductions = -1;
    CVodeGetNumStabLimOrderReds(m.get(), &reductions);
    if (detection)
      EXPECT_GT(reductions, 0);
    else
      EXPECT_EQ(reductions, 0);
  }
}

}  // namespace
