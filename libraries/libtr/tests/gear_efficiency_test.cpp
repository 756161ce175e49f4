#include "gear_efficiency.h"

#include <cmath>

#include "gear_test_support.h"
#include "splines.h"

namespace {

using GearEfficiencyTest = GearTest;

struct Efficiency {
  double eta = -1, factor = -1;
  int warning = 0;
};

Efficiency Factor(double v, double f, double constant, int source = 1, int spline = -1) {
  Efficiency e;
  const double vs = 1, fs = 0.1;
  const int disc = 2;
  trgearefficiency_(&v, &f, &vs, &fs, &constant, &spline, &disc, &source, &e.eta, &e.factor,
                    &e.warning);
  return e;
}

TEST_F(GearEfficiencyTest, FactorOnTheTransmittedForce) {
  EXPECT_NEAR(Factor(100, 100, 0.95).factor, 0.95, 1e-12) << "driving";
  EXPECT_NEAR(Factor(-100, -100, 0.95).factor, 0.95, 1e-12);
  EXPECT_NEAR(Factor(100, -100, 0.95).factor, 1 / 0.95, 1e-12) << "driven";
  EXPECT_NEAR(Factor(0, 50, 0.8).factor, (0.8 + 1 / 0.8) / 2, 1e-15) << "at rest";
  EXPECT_NEAR(Factor(3, 0, 0.8).factor, (0.8 + 1 / 0.8) / 2, 1e-15) << "unloaded";
  for (double v : {-2.0, 0.1, 7.0}) EXPECT_DOUBLE_EQ(Factor(v, -0.03, 1.0).factor, 1.0);
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(GearEfficiencyTest, EfficiencyOutOfRangeIsReportedAndUsed) {
  // Reported below -1e-5 and above 1.00001 only: an efficiency of exactly 0 passes.
  const struct {
    double eta;
    bool reported;
  } cases[] = {{1.000005, false},  {1.0001, true}, {-0.5, true}, {-0.0001, true},
               {-0.000005, false}, {0.0, false},   {1e-7, false}};
  for (const auto& c : cases) {
    capture.Clear();
    const Efficiency e = Factor(5, 5, c.eta);
    EXPECT_EQ(e.eta, c.eta);
    EXPECT_EQ(e.warning, c.reported ? 1 : 0) << c.eta;
    EXPECT_EQ(capture.Err(), c.reported ? "\nGear efficiency must be 0 < nu < 1" : "") << c.eta;
    EXPECT_TRUE(std::isfinite(e.factor)) << c.eta;
  }
  // The value is used all the same: a driven gear needs 1/eta times the force.
  EXPECT_NEAR(Factor(5, 5, 1.0001).factor, 1.0001, 1e-9);
  for (double eta : {1e-7, -0.5})
    EXPECT_NEAR(Factor(5, -5, eta).factor, 1 / eta, std::fabs(1e-8 / eta));
  // Only an efficiency of 0, whose inverse is infinite, is replaced by 1e-5 in the factor.
  EXPECT_NEAR(Factor(5, -5, 0.0).factor, 1e5, 1e-3);
  EXPECT_EQ(Factor(5, -5, 0.0).factor, Factor(5, -5, 1e-5).factor);
}

TEST_F(GearEfficiencyTest, EfficiencyFromATable) {
  // Speed by load, first axis fastest.
  const int nx = 2, ny = 2, side = 2;
  const double speed[] = {-100, 100}, load[] = {-10, 10};
  const double eta[] = {0.80, 0.90, 0.84, 0.94};
  const int spline = lsplinit2_(&nx, &ny, speed, load, eta, &side, &side, &side, &side);
  ASSERT_GE(spline, 0);
  EXPECT_NEAR(Factor(0, 0, 0.5, 3, spline).eta, 0.87, 1e-15);
  EXPECT_NEAR(Factor(-50, 5, 0.5, 3, spline).eta, 0.80 + 0.25 * 0.10 + 0.75 * 0.04, 1e-15);
  EXPECT_NEAR(Factor(-50, -5, 0.5, 2, spline).eta, Factor(50, 5, 0.5, 3, spline).eta, 1e-15);
  EXPECT_EQ(Factor(-50, -5, 0.5, 7, spline).eta, 0.5) << "any other source: the constant";
}

struct MeshLosses {
  double fn, w, sliding, rolling;
};

MeshLosses Mesh(double ft, double omega, double viscosity, int n, double rw2 = 0.05) {
  MeshLosses m;
  const double alphaP = 2e-8, gf = 0.01, g = 0.02, beta = 0, alpha = 20 * kPiTest / 180;
  const double rw1 = 0.05, width = 0.02, modulus = 2.2e11;
  trmeshlosses_(&ft, &omega, &viscosity, &alphaP, &gf, &g, &beta, &alpha, &rw1, &rw2, &width,
                &modulus, &n, &m.fn, &m.w, &m.sliding, &m.rolling);
  return m;
}

TEST_F(GearEfficiencyTest, SlidingAndRollingLosses) {
  const double alpha = 20 * kPiTest / 180;
  MeshLosses m = Mesh(1000, 10, 1e-12, 20);
  EXPECT_NEAR(m.fn, 1000 / std::cos(alpha), 1e-9);
  EXPECT_NEAR(m.w, m.fn / 0.02, 1e-6);
  // With equal radii the sliding speed over omega is |2x - g|; a thin enough oil gives the
  // upper friction coefficient 0.1 all along, so the mean loss is 0.1 Fn omega g / 2.
  EXPECT_NEAR(m.sliding, 0.1 * m.fn * 10 * 0.02 / 2, 1e-9 * m.sliding);
  EXPECT_GT(m.rolling, 0);

  const MeshLosses reversed = Mesh(-1000, 10, 1e-12, 20);
  EXPECT_EQ(reversed.sliding, m.sliding);
  EXPECT_EQ(reversed.rolling, m.rolling);
  const MeshLosses atRest = Mesh(1000, 0, 0.03, 20);
  EXPECT_EQ(atRest.sliding, 0);
  EXPECT_EQ(atRest.rolling, 0);
  const MeshLosses none = Mesh(1000, 10, 0.03, 0);
  EXPECT_EQ(none.sliding, 0);
  EXPECT_EQ(none.rolling, 0);
  // A thicker oil film carries more of the load: less sliding friction, more rolling loss.
  const MeshLosses thin = Mesh(1000, 100, 0.001, 50, 0.1);
  const MeshLosses thick = Mesh(1000, 100, 0.1, 50, 0.1);
  EXPECT_LT(thick.sliding, thin.sliding);
  EXPECT_GT(thick.rolling, thin.rolling);
}

}  // namespace
