// Transport by extended corresponding states on the library's own data: the viscosity and
// conductivity of a refrigerant (R22 on R134a) and of a blend (R410A on nitrogen) against the
// method evaluated here with a conformal state solved independently, the dilute-gas mixture
// rule against the closed binary form of kinetic theory, the conformal search, and the
// behaviour at the edges of the searches and eliminations.
#include <gtest/gtest.h>

#include <cmath>

#include "twophase_test_support.h"

namespace {

constexpr int kR22 = 8, kR410A = 25;

// Dilute-gas viscosity of kinetic theory in Pa s (M g/mol, sigma nm, epsK K).
double ChapmanEnskog(double M, double T, double sigma, double epsK) {
  return 0.026692e-6 * std::sqrt(M * T) / (sigma * sigma * collision_omega_(2, 2, T / epsK));
}

// The reduced residual Helmholtz energy and compressibility factor of record e at (rho, T).
void Targets(int e, double rho, double T, double* phir, double* Z) {
  KorGuard([&] {
    *phir = tpf_phir_eos_(&rho, &T, &e);
    *Z = tpf_z_eos_(&rho, &T, &e);
  });
}

// The state (T0 in K, rho0 in mol/L) of the fluid of record ref with the given phir and Z:
// Newton's method on ln T0 and ln rho0 with difference quotients, from the given start.
bool SolveConformal(int ref, double phir, double Z, double* T0, double* rho0) {
  const double M = tpf_get_eos(ref)->molarMass;
  auto residuals = [&](double lt, double lr, double* f1, double* f2) {
    double p = 0, z = 0;
    Targets(ref, std::exp(lr) * M, std::exp(lt), &p, &z);
    *f1 = p - phir;
    *f2 = z - Z;
  };
  double lt = std::log(*T0), lr = std::log(*rho0);
  for (int pass = 0; pass < 200; ++pass) {
    double f1, f2, a1, a2, b1, b2;
    const double step = 1e-7;
    residuals(lt, lr, &f1, &f2);
    if (std::fabs(f1) + std::fabs(f2) < 1e-12) {
      *T0 = std::exp(lt);
      *rho0 = std::exp(lr);
      return true;
    }
    residuals(lt + step, lr, &a1, &a2);
    residuals(lt, lr + step, &b1, &b2);
    const double j11 = (a1 - f1) / step, j12 = (b1 - f1) / step;
    const double j21 = (a2 - f2) / step, j22 = (b2 - f2) / step, det = j11 * j22 - j12 * j21;
    const double dt = (-f1 * j22 + f2 * j12) / det, dr = (-f2 * j11 + f1 * j21) / det;
    lt += std::fmax(-0.2, std::fmin(0.2, dt));
    lr += std::fmax(-0.2, std::fmin(0.2, dr));
  }
  return false;
}

// Shape factors f = T / T0 and h = rho0 / rho of a fluid (critical point Tc, rhoc in mol/L,
// gas constant R) at T and molar density rhoM onto the fluid of record target: the ratios of
// the critical constants for a dilute gas away from the target's critical point, else the
// conformal state.
struct Shape {
  double f, h, T0, rho0;
};
Shape ShapeOnto(int target, double Tc, double rhoc, double R, double T, double rhoM, double phir,
                double Z) {
  const TpfEosRecord* t = tpf_get_eos(target);
  double T0 = T * t->critT / Tc, rho0 = rhoM * t->critRho / rhoc;
  if (Z > 0.3 && Z * R * T0 * rho0 < 1.1 * t->critP && rho0 < t->critRho)
    return {Tc / t->critT, t->critRho / rhoc, T0, rho0};
  EXPECT_TRUE(SolveConformal(target, phir, Z, &T0, &rho0));
  return {T / T0, rho0 / rhoM, T0, rho0};
}

Shape ShapeOf(int e, double T, double rho) {
  const TpfEosRecord* r = tpf_get_eos(e);
  double phir = 0, Z = 0;
  Targets(e, rho, T, &phir, &Z);
  return ShapeOnto(e + 2, r->critT, r->critRho, r->gasConstant, T, rho / r->molarMass, phir, Z);
}

// Residual viscosity (Pa s) of the composite model of record ref at T0 and molar density x.
double CompositeExcess(int ref, double T0, double x) {
  const int model = tpf_get_eos(ref)->muModel;
  double mu = 0;
  KorGuard([&] { mu = compmu_mu_excess(&T0, &x, &model, &ref); });
  return mu;
}
double CompositeLambdaResidual(int ref, int e, double T0, double x) {
  const int model = tpf_get_eos(ref)->lambdaModel;
  double lambda = 0;
  KorGuard([&] { lambda = complam_lambda_residual(&T0, &x, &model, &e); });
  return lambda;
}

// The residual viscosity (Pa s) of the pure fluid of record e mapped onto its reference at
// the conformal state, with the density correction c0 + c1 rho_r of its viscosity index.
double PureResidualMu(int e, double T, double rho, double c0, double c1) {
  const TpfEosRecord* r = tpf_get_eos(e);
  const double rhoM = rho / r->molarMass, rr = rhoM / r->critRho,
               M0 = tpf_get_eos(e + 2)->molarMass;
  const Shape s = ShapeOf(e, T, rho);
  return CompositeExcess(e + 2, s.T0, rhoM * s.h * (c0 + c1 * rr)) *
         std::sqrt(s.f * r->molarMass / M0) * std::pow(s.h, -2.0 / 3);
}

// Molar ideal-gas heat capacity of record e with the gas constant R.
double Cp0(int e, double T, double R) {
  double cv0 = 0;
  KorGuard([&] { cv0 = tpf_cv0_eos_(&T, &e); });
  return cv0 * tpf_get_eos(e)->molarMass / 1000 + R;
}

double Enhancement(int e, double T, double rho) {
  double c = 0;
  KorGuard([&] { c = tpf_lambda_crit_(&T, &rho, &e); });
  return c;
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

// R22 on R134a: the kinetic-theory dilute gas plus the reference's residual at the conformal
// state, with the density corrections psi = 1.0272423 - 0.0198493 rho_r and chi = 1.075 -
// 0.038574 rho_r of its viscosity and conductivity indices 0, and translational and internal
// dilute-gas conductivities with its Eucken factor; in the saturated liquid at 0 degC the
// conformal state is searched, in the gas at 300 K and 0.1 MPa it is the ratio of the
// critical constants, and there the viscosity is within a per cent of kinetic theory.
TEST_F(EcsTest, PureFluidIsItsReferenceAtTheConformalState) {
  const int slot = Load(kR22, 1), n = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(n);
  ASSERT_EQ(r->muKind, 5);
  ASSERT_EQ(r->lambdaKind, 6);
  ASSERT_EQ(r->muModel, 0);
  ASSERT_EQ(r->lambdaModel, 0);
  double rhoL = 0, rhoV = 0, v = 0, p = 1e5, T300 = 300;
  Saturation(slot, 273.15, &rhoL, &rhoV);
  int phase = -1, crossed = 0;
  KorGuard([&] { v = tpf_pt_to_v2_(&p, &T300, &phase, &crossed, &slot); });
  const double M = r->molarMass, R = r->gasConstant, M0 = tpf_get_eos(n + 3)->molarMass;
  for (auto [T, rho] : {std::pair{273.15, rhoL}, {300.0, 1 / v}}) {
    const double eta = ChapmanEnskog(M, T, r->ljSigma, r->ljEpsK);
    const double mu = eta + PureResidualMu(n, T, rho, 1.0272423, -0.0198493);
    EXPECT_NEAR(Mu(slot, rho, T) / mu, 1, 1e-5) << T << Err();
    const Shape s = ShapeOf(n, T, rho);
    const double rhoM = rho / M, rr = rhoM / r->critRho, etaMicro = eta * 1e6;
    const double fint = 7.7817e-4 + 1.2636e-6 * T;
    const double background =
        0.015 * R * etaMicro / (4 * M) + fint * etaMicro / M * (Cp0(n, T, R) - 2.5 * R) +
        CompositeLambdaResidual(n + 3, n, s.T0, rhoM * s.h * (1.075 - 0.038574 * rr)) *
            std::sqrt(s.f * M0 / M) * std::pow(s.h, -2.0 / 3);
    const double lambda = background + std::fmin(Enhancement(n, T, rho), background);
    EXPECT_NEAR(Lambda(slot, rho, T) / lambda, 1, 1e-5) << T;
    if (T == 300) {
      EXPECT_NEAR(Mu(slot, rho, T) / eta, 1, 0.01);
    }
  }
}

// R410A (R125 and R32) on nitrogen: the one-fluid rule with effective molar masses from the
// residuals of its components (R125 on its own correlation, R32 mapped onto propane with its
// psi = 0.795399 + 0.0542658 rho_r) at their shape factors, the Chapman-Enskog mixture dilute
// gas, and for the conductivity the interaction k3 = -0.15, l3 = 0.16 of its pair and the
// Eucken dilute parts of the components; the saturated liquid at 0 degC.
TEST_F(EcsTest, BlendIsTheOneFluidMixtureOfItsComponents) {
  const int slot = Load(kR410A, 1), n = FirstEosIndex(slot);
  const TpfEosRecord* b = tpf_get_eos(n);
  ASSERT_EQ(b->componentCount, 2);
  const double T = 273.15;
  double rho = 0, rhoV = 0;
  Saturation(slot, T, &rho, &rhoV);
  const double rhoM = rho / b->molarMass, R = b->gasConstant;
  double phir = 0, Z = 0;
  Targets(n, rho, T, &phir, &Z);
  const Shape blend = ShapeOnto(n + 2, b->critT, b->critRho, R, T, rhoM, phir, Z);
  const int comp[2] = {n + 4, n + 8};
  double f[2], h[2], x[2], M[2], Mmu[2], Mlam[2], eta[2], inner[2], g[2];
  const double M0 = tpf_get_eos(n + 2)->molarMass;
  const double Dmu = CompositeExcess(n + 2, blend.T0, blend.rho0);
  const double Dlam = CompositeLambdaResidual(n + 3, n, blend.T0, blend.rho0);
  const double fint[2] = {1.18189e-3 + 6.63334e-7 * T, 4.36654e-4 + 1.78134e-6 * T};
  for (int j = 0; j < 2; ++j) {
    const TpfEosRecord* c = tpf_get_eos(comp[j]);
    const Shape s = ShapeOnto(comp[j], b->critT, b->critRho, R, T, rhoM, phir, Z);
    f[j] = blend.f / s.f;
    h[j] = blend.h / s.h;
    x[j] = b->fractions[j];
    M[j] = c->molarMass;
    const double Tj = T * f[j] / blend.f, xj = rhoM * blend.h / h[j];
    const double Dj = c->muReference == c->fluidNumber
                          ? CompositeExcess(comp[j], Tj, xj)
                          : PureResidualMu(comp[j], Tj, xj * M[j], 0.795399, 0.0542658);
    Mmu[j] = M0 * std::pow(Dj / Dmu / std::sqrt(f[j]) * std::pow(h[j], 2.0 / 3), 2);
    ASSERT_EQ(c->lambdaReference, c->fluidNumber);
    eta[j] = ChapmanEnskog(M[j], T, c->ljSigma, c->ljEpsK) * 1e6;
    inner[j] = fint[j] * eta[j] / M[j] * (Cp0(comp[j], T, R) - 2.5 * R);
    const int model = c->lambdaModel;
    double dilute = 0;
    KorGuard([&] { dilute = complam_lambda_dilute(&T, &model, &comp[j]); });
    g[j] = dilute - inner[j];
    const double Dlj = CompositeLambdaResidual(comp[j], comp[j], Tj, xj);
    Mlam[j] = M0 * std::pow(Dlam / Dlj * std::sqrt(f[j]) / std::pow(h[j], 2.0 / 3), 2);
  }
  ASSERT_NE(tpf_get_eos(comp[1])->muReference, tpf_get_eos(comp[1])->fluidNumber);
  double Smu = 0, Slam = 0;
  for (int a = 0; a < 2; ++a)
    for (int c = 0; c < 2; ++c) {
      const double k = a == c ? 0 : -0.15, l = a == c ? 0 : 0.16;
      const double root = std::cbrt(h[a]) + std::cbrt(h[c]), hab = root * root * root / 8;
      const double Mab = 2 * Mmu[a] * Mmu[c] / (Mmu[a] + Mmu[c]);
      Smu += x[a] * x[c] * std::sqrt(std::sqrt(f[a] * f[c]) * Mab) * std::pow(hab, 4.0 / 3);
      const double Lab = 2 * Mlam[a] * Mlam[c] / (Mlam[a] + Mlam[c]);
      Slam += x[a] * x[c] * std::sqrt(std::sqrt(f[a] * f[c]) * (1 - k) / Lab) *
              std::pow(hab * (1 - l), 4.0 / 3);
    }
  const int viscIndex = b->muModel;
  double mix = 0;
  KorGuard([&] { mix = ecs_mu0_mix_(&T, &viscIndex, &n); });
  const double mu = mix + Dmu * Smu / (blend.h * blend.h) / std::sqrt(M0);
  EXPECT_NEAR(Mu(slot, rho, T) / mu, 1, 1e-5) << Err();
  double dilute = 0;
  for (int j = 0; j < 2; ++j) {
    double W = 0;
    for (int i = 0; i < 2; ++i) {
      const double w = 1 + std::sqrt(eta[j] / eta[i]) * std::pow(M[j] / M[i], 0.25);
      W += x[i] * w * w / std::sqrt(8 * (1 + M[j] / M[i]));
    }
    dilute += x[j] * (inner[j] + g[j]) / W;
  }
  const double background = dilute + Dlam * Slam / (blend.h * blend.h) * std::sqrt(M0);
  const double lambda = background + std::fmin(Enhancement(n, T, rho), background);
  EXPECT_NEAR(Lambda(slot, rho, T) / lambda, 1, 1e-5);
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
