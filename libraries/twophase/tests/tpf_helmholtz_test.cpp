// Helmholtz equations of state against an independent evaluation of the same published
// equations: the terms summed directly from the data file with hyper-dual numbers, which
// give the derivatives in density and temperature exactly, without the library's chain
// rule, fast power tables or caches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "helmholtz_terms.h"
#include "splines.h"
#include "hyperdual.h"
#include "twophase_test_support.h"

namespace {

using tpftest::Block;
using tpftest::BlockOf;
using tpftest::Phi;

// A(rho, T) = T phi_r at the reduced state of the row's reduction.
struct Fluid {
  Block b;
  const TpfEosRecord* r;
  const TpfEosRecord* reference;
  HD A(HD rho, HD T) const {
    if (b.reduction == 4) {
      const double* c = b.ecs.data() + 1;
      const int k = static_cast<int>(b.ecs[0]);
      const double K = reference->reduceRho * r->molarMass;
      const HD tau =
          reference->reduceT * (c[2] + c[3] * log(T) + c[4] * T + c[5] * rho) / (c[0] + c[1] * T);
      const HD delta = (c[k - 3] + c[k - 2] * log(T) + c[k - 1] * T) * rho / K;
      return T * Phi(b, delta, tau);
    }
    return T * Phi(b, rho * r->reduceV, r->reduceT / T);
  }
};

// cp0 / R of a slot of data/ideal_gas_cpexp.csv, summed directly (no hyperbolic rows here
// need the general triple; every one has (-2, -1, -2)).
double Cp0(int slot, double T) {
  static const auto rows = ReadDataRows(std::string(TWOPHASE_DATA_DIR) + "/ideal_gas_cpexp.csv", 1);
  const std::vector<double>& r = rows[static_cast<size_t>(slot)];
  const double tau = T / r[0];
  const int np = static_cast<int>(r[2]), ne = static_cast<int>(r[3]);
  const int nc = static_cast<int>(r[4]), ns = static_cast<int>(r[5]);
  const double* c = &r[6];
  const double* x = c + np + ne + 2 * nc + 2 * ns;
  double F = 0;
  for (int i = 0; i < np; ++i) F += c[i] * std::pow(tau, x[i]);
  for (int i = 0; i < ne; ++i) {
    const double u = x[np + i] / tau;
    F += c[np + i] * u * u * std::exp(u) / ((std::exp(u) - 1) * (std::exp(u) - 1));
  }
  for (int i = 0; i < nc; ++i)
    F += c[np + ne + 2 * i] * std::pow(tau, -2) /
         std::pow(std::cosh(c[np + ne + 2 * i + 1] / tau), 2);
  for (int i = 0; i < ns; ++i)
    F += c[np + ne + 2 * nc + 2 * i] * std::pow(tau, -2) /
         std::pow(std::sinh(c[np + ne + 2 * nc + 2 * i + 1] / tau), 2);
  return r[1] * F;
}

struct Expected {
  double p, dpdrho, dpdT, cv, cp, w, u, s;
};

// Properties from the hyper-dual derivatives of A; residual u and s, total cv, cp and w.
Expected Evaluate(const Fluid& f, double rho, double T) {
  const double R = f.r->specificGasConstant;
  const Partials A = Differentiate([&](HD x, HD y) { return f.A(x, y); }, rho, T);
  const double cv0 = (Cp0(f.r->cpModel, T) - f.r->idealGasConstant) / f.r->molarMassT * 1000;
  Expected e{};
  e.p = R * rho * (T + rho * A.x);
  e.dpdrho = R * (T + 2 * rho * A.x + rho * rho * A.xx);
  e.dpdT = R * rho * (1 + rho * A.xy);
  e.cv = cv0 - R * T * A.yy;
  e.cp = e.cv + T * e.dpdT * e.dpdT / (rho * rho * e.dpdrho);
  e.w = std::sqrt(e.cp / e.cv * e.dpdrho);
  e.u = R * (A.f - T * A.y);
  e.s = -R * A.y;
  return e;
}

void ExpectNear(double got, double want, double relative, const std::string& what) {
  EXPECT_NEAR(got, want, relative * std::fabs(want) + 1e-300) << what;
}

}  // namespace

class HelmholtzTest : public TwoPhaseDataTest {};

TEST_F(HelmholtzTest, EveryRowAgreesWithTheDirectSumOfItsPublishedTerms) {
  // Supercritical states from a dilute gas to twice the critical density, where every
  // row is single-phase, plus a state in the liquid at 0.7 Tc.
  for (int n = 0; n <= 46; ++n) {
    int row = 0, variant = 0;
    ASSERT_TRUE(FindVariant(TPF_EOS_HELMHOLTZ, n, &row, &variant)) << n;
    const int slot = Declare(row, variant), e = FirstEosIndex(slot);
    const Fluid f{BlockOf(n), tpf_get_eos(e), tpf_get_eos(e + 1)};
    const double M = f.r->molarMass, Tc = f.r->critT, rc = f.r->critRho * M;
    const double states[][2] = {{0.05, 1.3}, {0.8, 1.1}, {2.0, 1.5}, {2.6, 0.7}};
    for (const auto& state : states) {
      const double rho = state[0] * rc, T = state[1] * Tc;
      const Expected want = Evaluate(f, rho, T);
      const int model = n;
      const std::string at =
          std::to_string(n) + " at " + std::to_string(rho) + " kg/m3, " + std::to_string(T) + " K";
      const double v = 1 / rho;
      double p = 0, dpdv = 0, dpdT = 0, cv = 0, cp = 0, w = 0, u = 0, s = 0, h = 0;
      KorGuard([&] {
        p = helmholtz_p_(&rho, &T, &model, &e);
        dpdv = helmholtz_dpdv_(&rho, &T, &model, &e);
        dpdT = helmholtz_dpdt_(&rho, &T, &model, &e);
        u = helmholtz_u_(&rho, &T, &model, &e);
        s = helmholtz_s_(&rho, &T, &model, &e);
        h = helmholtz_h_(&rho, &T, &model, &e);
        cv = tpf_cv_(&v, &T, &slot);
        cp = tpf_cp_(&v, &T, &slot);
        w = tpf_w_(&v, &T, &slot);
      });
      // The liquid pressure is a small difference of large terms.
      const double pScale = rho * want.dpdrho;
      EXPECT_NEAR(p, want.p, 1e-11 * pScale + 1e-9 * std::fabs(want.p)) << "p " << at;
      ExpectNear(-dpdv / (rho * rho), want.dpdrho, 1e-9, "dp/drho " + at);
      ExpectNear(dpdT, want.dpdT, 1e-9, "dp/dT " + at);
      ExpectNear(cv, want.cv, 1e-9, "cv " + at);
      ExpectNear(cp, want.cp, 1e-8, "cp " + at);
      ExpectNear(w, want.w, 1e-9, "w " + at);
      EXPECT_NEAR(u, want.u, 1e-10 * std::fabs(want.u) + 1e-9 * f.r->specificGasConstant * T)
          << "u " << at;
      EXPECT_NEAR(s, want.s, 1e-10 * std::fabs(want.s) + 1e-9 * f.r->specificGasConstant)
          << "s " << at;
      EXPECT_DOUBLE_EQ(h, u + p / rho) << at;
    }
  }
}

// A system holds 40 slots (plus one per user fluid): the fluid table is emptied after each
// row.
TEST_F(HelmholtzTest, EveryBuiltInVariantLoadsThroughTheGasLibrarySequence) {
  for (int row = 0; row < TPF_BUILTIN_FLUIDS; ++row) {
    for (int variant = 1; variant <= TpfFluidVariantCount[row]; ++variant) {
      capture.Clear();
      const int slot = Load(row, variant);
      const TpfEosRecord* r = tpf_get_first_eos(slot);
      for (int h : r->satSplines) EXPECT_GE(h, 0) << row << "/" << variant << Err();
    }
    ResetTPFIconesp(0, GetGlobalTPFIconesp());
  }
}

TEST_F(HelmholtzTest, FiftyTermRowsEqualTheirMbwrEquations) {
  // The fifty-term rows are the MBWR equations of the same fluids rewritten exactly.
  const int pairs[][2] = {{0, 0},  {1, 1},  {2, 2},  {3, 5},   {4, 7},   {5, 8},   {6, 9},
                          {7, 13}, {8, 18}, {9, 21}, {10, 23}, {11, 26}, {12, 27}, {13, 36}};
  for (const auto& pair : pairs) {
    int row = 0, variant = 0, helmRow = 0, helmVariant = 0;
    ASSERT_TRUE(FindVariant(TPF_EOS_MBWR, pair[0], &row, &variant));
    ASSERT_TRUE(FindVariant(TPF_EOS_HELMHOLTZ, pair[1], &helmRow, &helmVariant));
    ASSERT_EQ(row, helmRow);
    const int m = Declare(row, variant), h = Declare(row, helmVariant);
    const int em = FirstEosIndex(m), eh = FirstEosIndex(h);
    const TpfEosRecord* r = tpf_get_eos(em);
    const double rc = r->critRho * r->molarMass;
    for (const auto& state : {std::pair{0.1, 1.3}, std::pair{1.0, 1.05}, std::pair{2.2, 0.8}}) {
      const double rho = state.first * rc, T = state.second * r->critT;
      const int n = pair[0], k = pair[1];
      double pm = 0, ph = 0, cvm = 0, cvh = 0, um = 0, uh = 0;
      KorGuard([&] {
        pm = mbwr_p(&rho, &T, &n, &em);
        ph = helmholtz_p_(&rho, &T, &k, &eh);
        cvm = mbwr_cv_res(&rho, &T, &n, &em);
        cvh = helmholtz_cv_(&rho, &T, &k, &eh);
        um = mbwr_u_res(&rho, &T, &n, &em);
        uh = helmholtz_u_(&rho, &T, &k, &eh);
      });
      // The parahydrogen MBWR rows keep the exponential constant 0.004099999994 where the
      // fifty-term row was derived from the published 0.0041.
      const double tolerance = pair[0] <= 1 ? 1e-4 : 1e-9;
      const double RT = r->specificGasConstant * T;
      EXPECT_NEAR(ph, pm, tolerance * rho * RT) << pair[0];
      EXPECT_NEAR(cvh, cvm, tolerance * r->specificGasConstant) << pair[0];
      EXPECT_NEAR(uh - um, 0, tolerance * RT) << pair[0];
    }
  }
}

TEST_F(HelmholtzTest, SaturationAndInversionsOfAPureFluid) {
  const int slot = Load(5, 1), e = FirstEosIndex(slot);
  const int row = 11;
  const TpfEosRecord* r = tpf_get_eos(e);
  double rhoV, rhoL, p;
  const double T = 450;
  // At x = 0 and 1 the equation's pressure at the corrected liquid and vapour densities.
  for (double x : {0.0, 1.0}) {
    KorGuard([&] { helmholtz_sat_tx_(&T, &x, &rhoV, &rhoL, &p, &row, &e); });
    const double rho = x == 0 ? rhoL : rhoV;
    EXPECT_DOUBLE_EQ(p, helmholtz_p_(&rho, &T, &row, &e)) << x;
  }
  // Supercritical answers carry no liquid; the saturation pressure never passes pc.
  const double hot = 700, pc = 1000 * r->critP, above = 1.1 * pc;
  helmholtz_sat_t_(&hot, &rhoV, &rhoL, &p, &row, &e);
  EXPECT_EQ(rhoL, -1);
  EXPECT_EQ(p, pc);
  double Ts;
  helmholtz_sat_p_(&above, &rhoV, &rhoL, &Ts, &row, &e);
  EXPECT_EQ(Ts, r->critT);
  EXPECT_EQ(rhoL, -1);
  for (double t = 640; t <= r->critT; t += 1) {
    helmholtz_sat_t_(&t, &rhoV, &rhoL, &p, &row, &e);
    EXPECT_LE(p, pc);
  }
  // (p, T) to volume on both sides of the saturation curve, and back to T from (p, rho).
  const double pp = 1e6;
  int passes = 0;
  for (double t : {400.0, 500.0}) {
    double v = 0;
    KorGuard([&] { v = helmholtz_pt_to_v_(&pp, &t, &row, &passes, &e); });
    const double rho = 1 / v;
    EXPECT_NEAR(helmholtz_p_(&rho, &t, &row, &e), pp, 1e-8 * pp) << t;
    EXPECT_LT(passes, 51);
    EXPECT_EQ(t < 453 ? rho > 800 : rho < 10, true) << t;
    const double guess = t + 30;
    const int useGuess = 1;
    EXPECT_NEAR(helmholtz_pv_to_t_(&pp, &rho, &guess, &useGuess, &passes, &row, &e), t, 1e-6);
  }
  // Inside the dome the temperature is the saturation temperature, without iterating.
  double vV, vL, Tsat;
  tpf_dpdtsat_(&pp, &vV, &vL, &Tsat, &slot);
  const double inside = 2 / (vV + vL);
  const double start = 300;
  const int noGuess = 0;
  EXPECT_DOUBLE_EQ(helmholtz_pv_to_t_(&pp, &inside, &start, &noGuess, &passes, &row, &e), Tsat);
  EXPECT_EQ(passes, 0);
  // The two-phase pressure is the saturation pressure inside the dome.
  double psat;
  const double p2 = helmholtz_p2ph_(&inside, &Tsat, &psat, &row, &e);
  EXPECT_EQ(p2, psat);
  EXPECT_NEAR(psat, pp, 1e-6 * pp);
}

TEST_F(HelmholtzTest, BlendsUseTheLinearLawInsideTheirDome) {
  const int slot = Load(23, 1), e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  const int row = r->eosModel;
  const double T = 280;
  double rhoV, rhoL, pb, pd;
  const double zero = 0, one = 1, half = 0.5;
  helmholtz_sat_tx_(&T, &zero, &rhoV, &rhoL, &pb, &row, &e);
  helmholtz_sat_tx_(&T, &one, &rhoV, &rhoL, &pd, &row, &e);
  EXPECT_GT(pb, pd);
  // Strictly between dew and bubble pressure: the volume of the linear law, no crossing.
  const double p = 0.5 * (pb + pd);
  int phase = 0, crossed = 5;
  double v = 0;
  KorGuard([&] { v = helmholtz_pt_to_v2_(&p, &T, &phase, &crossed, &row, &e); });
  EXPECT_EQ(crossed, 0);
  double rho = 1 / v, pLaw;
  helmholtz_sat_trho_(&T, &rho, &rhoV, &rhoL, &pLaw, &row, &e);
  EXPECT_NEAR(pLaw, p, 1e-6 * p);
  // Its dp/dT inside the dome grows linearly with the density.
  double s1, s2, s3;
  const double r1 = 100, r2 = 200, r3 = 300;
  helmholtz_dpdtsat_(&T, &r1, &s1, &row, &e);
  helmholtz_dpdtsat_(&T, &r2, &s2, &row, &e);
  helmholtz_dpdtsat_(&T, &r3, &s3, &row, &e);
  EXPECT_NEAR(s3 - s2, s2 - s1, 1e-9 * std::fabs(s2));
  // The saturation temperature at (p, h) lies between bubble and dew temperature.
  double hV, hL, Tph;
  KorGuard([&] { tpf_hsat_tx_(&T, &half, &hV, &hL, &slot); });
  const double hMid = 0.5 * (hV + hL);
  KorGuard([&] { tpf_sat_ph_(&p, &hMid, &rhoV, &rhoL, &Tph, &slot); });
  const double Tb = getspl(&r->satSplines[TPF_SAT_T_P_LIQ], &p);
  const double Td = getspl(&r->satSplines[TPF_SAT_T_P_VAP], &p);
  EXPECT_GE(Tph, std::fmin(Tb, Td));
  EXPECT_LE(Tph, std::fmax(Tb, Td));
}
