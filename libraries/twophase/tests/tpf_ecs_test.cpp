// Transport by extended corresponding states on the library's own data: the conformal state
// of the reference fluid, viscosity and conductivity of a refrigerant (R22 on R134a) and of a
// blend (R410A on nitrogen) against published values within the accuracy of the method, the
// dilute-gas mixture rule against Wilke's approximation, and the behaviour at the edges of
// the searches and eliminations.
#include <gtest/gtest.h>

#include <cmath>

#include "twophase_test_support.h"

namespace {

constexpr int kR22 = 8, kR410A = 25;

// Dilute-gas viscosity of kinetic theory in Pa s (M g/mol, sigma nm, epsK K).
double ChapmanEnskog(double M, double T, double sigma, double epsK) {
  return 0.026692e-6 * std::sqrt(M * T) / (sigma * sigma * collision_omega_(2, 2, T / epsK));
}

}  // namespace

class EcsTest : public TwoPhaseDataTest {
 protected:
  // Saturated liquid and vapour densities (kg/m3) of a slot at T.
  void Saturation(int slot, double T, double* rhoL, double* rhoV) {
    double vV = 0, vL = 0, p = 0;
    KorGuard([&] { tpf_sat_t_(&T, &vV, &vL, &p, &slot); });
    *rhoL = 1 / vL;
    *rhoV = 1 / vV;
  }
  static double Mu(int slot, double rho, double T) {
    const double v = 1 / rho, one = 1;
    double mu = 0;
    KorGuard([&] { mu = tpf_mu_(&one, &v, &T, &one, &slot); });
    return mu;
  }
  static double Lambda(int slot, double rho, double T) {
    const double v = 1 / rho, one = 1;
    double lambda = 0;
    KorGuard([&] { lambda = tpf_lambda_(&one, &v, &T, &one, &slot); });
    return lambda;
  }
};

// Saturated liquid at 0 degC (refrigerant property tables of the ASHRAE Handbook -
// Fundamentals): R22 210 uPa s and 94.9 mW/(m K), R410A 160 uPa s and 103 mW/(m K). The method
// claims a few per cent for the viscosity and about five for the conductivity.
TEST_F(EcsTest, RefrigerantAndBlendMatchPublishedLiquidValues) {
  struct Case {
    int row;
    double mu, lambda;
  } const cases[] = {{kR22, 210e-6, 94.9e-3}, {kR410A, 160e-6, 103e-3}};
  for (const Case& c : cases) {
    const int slot = Load(c.row, 1);
    const TpfEosRecord* r = tpf_get_first_eos(slot);
    ASSERT_EQ(r->muKind, 5);
    ASSERT_EQ(r->lambdaKind, 6);
    double rhoL = 0, rhoV = 0;
    Saturation(slot, 273.15, &rhoL, &rhoV);
    EXPECT_NEAR(Mu(slot, rhoL, 273.15), c.mu, 0.05 * c.mu) << c.row << Err();
    EXPECT_NEAR(Lambda(slot, rhoL, 273.15), c.lambda, 0.06 * c.lambda) << c.row << Err();
  }
}

// R22 gas at 300 K and 0.1 MPa: 12.9 uPa s (measured, Takahashi et al. 1987); at that density
// the viscosity is the kinetic-theory value of its Lennard-Jones pair within a per cent.
TEST_F(EcsTest, DiluteRefrigerantFollowsKineticTheory) {
  const int slot = Load(kR22, 1);
  const TpfEosRecord* r = tpf_get_first_eos(slot);
  double p = 1e5, T = 300, v = 0;
  int phase = -1, crossed = 0;
  KorGuard([&] { v = tpf_pt_to_v2_(&p, &T, &phase, &crossed, &slot); });
  const double mu = Mu(slot, 1 / v, T);
  EXPECT_NEAR(mu, 12.9e-6, 0.04 * 12.9e-6);
  EXPECT_NEAR(mu, ChapmanEnskog(r->molarMass, T, r->ljSigma, r->ljEpsK), 0.01 * mu);
}

// The dilute-gas rule of a blend is the first Chapman-Enskog approximation: for two
// components of Lennard-Jones gases it is the closed binary form of Hirschfelder, Curtiss and
// Bird (1954, eq. 8.2-22); with a component's own dilute correlation its term scales.
TEST_F(EcsTest, BlendDiluteViscosityIsTheChapmanEnskogMixture) {
  const int slot = Load(kR410A, 1), n = FirstEosIndex(slot);
  const TpfEosRecord* blend = tpf_get_eos(n);
  ASSERT_EQ(blend->componentCount, 2);
  TpfEosRecord* c[2] = {tpf_get_eos(n + 4), tpf_get_eos(n + 8)};
  const int ownReference = c[0]->muReference;
  c[0]->muReference = -1;  // both components by kinetic theory
  const double M1 = c[0]->molarMass, M2 = c[1]->molarMass;
  const double x1 = blend->fractions[0], x2 = blend->fractions[1];
  const double s12 = 0.5 * (c[0]->ljSigma + c[1]->ljSigma);
  const double e12 = std::sqrt(c[0]->ljEpsK * c[1]->ljEpsK);
  const int index = blend->muModel;
  for (double T : {250.0, 300.0, 400.0}) {
    const double eta1 = ChapmanEnskog(M1, T, c[0]->ljSigma, c[0]->ljEpsK);
    const double eta2 = ChapmanEnskog(M2, T, c[1]->ljSigma, c[1]->ljEpsK);
    const double eta12 = ChapmanEnskog(2 * M1 * M2 / (M1 + M2), T, s12, e12);
    const double A = collision_omega_(2, 2, T / e12) / collision_omega_(1, 1, T / e12);
    const double q = (M1 + M2) * (M1 + M2) / (4 * M1 * M2);
    const double X = x1 * x1 / eta1 + 2 * x1 * x2 / eta12 + x2 * x2 / eta2;
    const double Y =
        0.6 * A *
        (x1 * x1 / eta1 * M1 / M2 + 2 * x1 * x2 / eta12 * q * eta12 * eta12 / (eta1 * eta2) +
         x2 * x2 / eta2 * M2 / M1);
    const double Z = 0.6 * A *
                     (x1 * x1 * M1 / M2 + 2 * x1 * x2 * (q * (eta12 / eta1 + eta12 / eta2) - 1) +
                      x2 * x2 * M2 / M1);
    const double binary = (1 + Z) / (X + Y);
    double mix = 0;
    KorGuard([&] { mix = ecs_mu0_mix_(&T, &index, &n); });
    EXPECT_NEAR(mix, binary, 1e-9 * binary) << T;
  }
  c[0]->muReference = ownReference;
}

// The conformal state is the reference state with the fluid's phir and Z: found again from
// starts off by a third. A search that uses all fifty passes leaves the start, also when its
// last pass converged: a start in the mechanically unstable region below the critical density
// first lowers tau by 4 % and then follows the search from there one pass behind, so when
// that one converges on pass 49 it converges on pass 50.
TEST_F(EcsTest, ConformalSearchFindsTheReferenceStateAndLeavesTheStartAfterFiftyPasses) {
  const int slot = Load(kR22, 1), e = FirstEosIndex(slot) + 2;
  const TpfEosRecord* ref = tpf_get_eos(e);
  auto targets = [&](double T, double rhoM, double* phir, double* Z) {
    const double rho = rhoM * ref->molarMass;
    KorGuard([&] {
      *phir = tpf_phir_eos_(&rho, &T, &e);
      *Z = tpf_z_eos_(&rho, &T, &e);
    });
  };
  const TpfTranspEcs* record = InitGlobalTPFTranspEcsIfNecessary();
  auto search = [&](double T0, double rho0, double phir, double Z, double* T, double* rhoM) {
    *T = T0;
    *rhoM = rho0;
    KorGuard([&] { transp_ecs_conformal_(rhoM, T, &phir, &Z, &e); });
    return record->passes;
  };
  const double T = 0.9 * ref->critT;
  double phir = 0, Z = 0, Tx = 0, rhox = 0;
  for (double reduced : {0.05, 2.5}) {
    const double rhoM = reduced * ref->critRho;
    targets(T, rhoM, &phir, &Z);
    EXPECT_LT(search(1.3 * T, 0.7 * rhoM, phir, Z, &Tx, &rhox), 50);
    EXPECT_NEAR(Tx, T, 1e-5 * T) << reduced;
    EXPECT_NEAR(rhox, rhoM, 1e-5 * rhoM) << reduced;
  }
  const double rhoM = 0.05 * ref->critRho;
  targets(T, rhoM, &phir, &Z);
  const double rho0 = 0.34 * rhoM, Tlate = 0.132 * T, Tlast = 0.96 * Tlate;
  // (dp/drho)_T < 0 at the start of the fifty-pass search.
  const double below = rho0 * ref->molarMass * (1 - 1e-6),
               above = rho0 * ref->molarMass * (1 + 1e-6);
  double zBelow = 0, zAbove = 0;
  KorGuard([&] {
    zBelow = tpf_z_eos_(&below, &Tlast, &e);
    zAbove = tpf_z_eos_(&above, &Tlast, &e);
  });
  ASSERT_LT(above * zAbove - below * zBelow, 0);
  ASSERT_LT(rho0, ref->critRho);
  EXPECT_EQ(search(Tlate, rho0, phir, Z, &Tx, &rhox), 49);
  EXPECT_NEAR(Tx, T, 1e-5 * T);
  EXPECT_NEAR(rhox, rhoM, 1e-5 * rhoM);
  for (double start : {Tlast, 0.5 * Tlate}) {
    EXPECT_EQ(search(start, rho0, phir, Z, &Tx, &rhox), 50) << start;
    EXPECT_EQ(Tx, start);
    EXPECT_EQ(rhox, rho0);
  }
}

TEST_F(EcsTest, ADiluteGasTakesTheRatiosOfTheCriticalConstants) {
  const int slot = Load(kR22, 1), n = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(n);
  const TpfEosRecord* ref = tpf_get_eos(n + 2);
  double T = 300, rho = 0.5, Z = 0, phir = 0, T0, rho0, f, h, fc[3], hc[3];
  KorGuard([&] {
    Z = tpf_z_eos_(&rho, &T, &n);
    phir = tpf_phir_eos_(&rho, &T, &n);
    transp_ecs_shape_factors_(&T, &rho, &Z, &phir, &n, &T0, &rho0, &f, &h, fc, hc);
  });
  EXPECT_DOUBLE_EQ(f, r->critT / ref->critT);
  EXPECT_DOUBLE_EQ(h, ref->critRho / r->critRho);
  EXPECT_DOUBLE_EQ(T0, T * ref->critT / r->critT);
  EXPECT_EQ(InitGlobalTPFTranspEcsIfNecessary()->keyEos, n);
}

// At a density so small that the residual viscosity of the reference underflows to zero the
// blend viscosity is its dilute-gas part, not 0/0; a blend whose fractions are all zero has a
// zero pivot in the dilute-gas elimination and a dilute viscosity of 0.
TEST_F(EcsTest, BlendViscosityAtVanishingDensityAndWithAZeroPivot) {
  const int slot = Load(kR410A, 1), n = FirstEosIndex(slot);
  TpfEosRecord* blend = tpf_get_eos(n);
  const int index = blend->muModel;
  double T = 300, rho = 1e-318, mu = -1, dilute = -1;
  KorGuard([&] {
    mu = ecs_mu_(&T, &rho, &index, &n);
    dilute = ecs_mu0_mix_(&T, &index, &n);
  });
  const int ref = n + 2, model = tpf_get_eos(ref)->muModel;
  double T0 = T, rho0 = rho / blend->molarMass;
  EXPECT_EQ(compmu_mu_excess(&T0, &rho0, &model, &ref), 0);
  ASSERT_TRUE(std::isfinite(mu)) << Err();
  EXPECT_NEAR(mu, dilute, 1e-12 * dilute);
  blend->fractions[0] = blend->fractions[1] = 0;
  KorGuard([&] { dilute = ecs_mu0_mix_(&T, &index, &n); });
  EXPECT_EQ(dilute, 0);
}

// In a cold blend vapour the residual viscosity of the reference (R134a at the conformal
// state) is negative, as its second viscosity virial coefficient is: the blend's viscosity
// then falls below its dilute-gas part as the density rises, and stays close to it.
TEST_F(EcsTest, ANegativeReferenceResidualLowersTheBlendViscosity) {
  const int slot = Load(40, 1), n = FirstEosIndex(slot);
  const int index = tpf_get_eos(n)->muModel;
  double T = 253.46, rho = 3.26, dilute = 0, residual = 0;
  const TpfTranspEcs* record = InitGlobalTPFTranspEcsIfNecessary();
  KorGuard([&] {
    ecs_mu_(&T, &rho, &index, &n);
    dilute = ecs_mu0_mix_(&T, &index, &n);
    const int ref = n + 2, model = tpf_get_eos(ref)->muModel;
    double T0 = record->t0, rho0 = record->rho0;
    residual = compmu_mu_excess(&T0, &rho0, &model, &ref);
  });
  ASSERT_LT(residual, 0);
  double last = dilute;
  for (double r : {0.1, 1.0, 3.26, 10.0}) {
    double mu = 0;
    KorGuard([&] { mu = ecs_mu_(&T, &r, &index, &n); });
    EXPECT_LT(mu, last) << r;
    EXPECT_GT(mu, 0.95 * dilute) << r;
    last = mu;
  }
}

TEST_F(EcsTest, EuckenFactorsAndCollisionIntegrals) {
  const int slot = Load(kR410A, 1), n = FirstEosIndex(slot);
  double T = 300;
  EXPECT_DOUBLE_EQ(ecs_fint_(&T, &n), 0.00132);  // a type without a factor of its own
  // Collision integrals of the Lennard-Jones potential (Hirschfelder, Curtiss and Bird 1954,
  // table I-M): Omega(1,1) 1.439 and 0.7424, Omega(2,2) 1.593 and 0.8242 at T* = 1 and 10.
  EXPECT_NEAR(collision_omega_(1, 1, 1.0), 1.439, 2e-3);
  EXPECT_NEAR(collision_omega_(1, 1, 10.0), 0.7424, 2e-3);
  EXPECT_NEAR(collision_omega_(2, 2, 1.0), 1.593, 2e-3);
  EXPECT_NEAR(collision_omega_(2, 2, 10.0), 0.8242, 2e-3);
}

// The generic crossover enhancement vanishes where the susceptibility reaches its reference
// value (at the reference temperature) and is positive near the critical point; helium's
// special form holds only from 3.5 to 12 K, and a fluid without one has none.
TEST_F(EcsTest, CriticalEnhancement) {
  const int r134a = Load(12, 1), e = FirstEosIndex(r134a);
  const TpfEosRecord* r = tpf_get_eos(e);
  ASSERT_GT(r->critNu, 0);
  double T = r->critTref, rho = 800, atReference = -1, near = -1;
  KorGuard([&] { atReference = tpf_lambda_crit_(&T, &rho, &e); });
  EXPECT_EQ(atReference, 0);
  T = 1.01 * r->critT;
  rho = r->critRho * r->molarMassT;
  KorGuard([&] { near = tpf_lambda_crit_(&T, &rho, &e); });
  EXPECT_GT(near, 0);
  EXPECT_LT(near, 0.1);

  const int helium = Load(36, 1), he = FirstEosIndex(helium);
  double outside = -1, inside = -1, noDensity = -1;
  T = 20, rho = 60;
  KorGuard([&] { outside = tpf_lambda_crit_(&T, &rho, &he); });
  T = 5.5;
  KorGuard([&] { inside = tpf_lambda_crit_(&T, &rho, &he); });
  double zero = 0;
  KorGuard([&] { noDensity = tpf_lambda_crit_(&T, &zero, &he); });
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
  EXPECT_EQ(noDensity, 0);

  const int krypton = Load(37, 1), kr = FirstEosIndex(krypton);
  double none = -1;
  T = 220, rho = 900;
  KorGuard([&] { none = tpf_lambda_crit_(&T, &rho, &kr); });
  EXPECT_EQ(none, 0);
  EXPECT_EQ(Err(), "");
}
