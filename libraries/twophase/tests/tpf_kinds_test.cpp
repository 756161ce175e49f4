// The fluid database fill, the exponential ideal gas, the Helmholtz mixtures, the
// Peng-Robinson equation and the simple fluid, against closed forms, published values,
// direct sums and differences.
#include <gtest/gtest.h>

#include <cmath>

#include "helmholtz_terms.h"
#include "tpf_simplefluid.h"
#include "twophase_test_support.h"

// Checks the property functions of the fluid kinds against values obtained independently: fixed
// numbers, sums over mixture components, derivatives of an energy rebuilt in the test, and central
// differences. Outside the simple fluid tests, a test first declares or loads a database row and
// variant, which gives a slot, and works from the EOS records of that slot. The property functions
// find their constants through a record index and a set or model number, so the slot must exist
// before they are called. The simple fluid has no slot; its tests initialise one global root
// instead.
class KindsTest : public TwoPhaseDataTest {};

// --- database ------------------------------------------------------------------------------------

TEST_F(KindsTest, WaterFillsItsRecordAndNoOther) {
  const int slot = Declare(5, 1), e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  EXPECT_STREQ(r->name, "H2O");
  EXPECT_STREQ(tpf_get_fluid(slot)->name, "H2O");
  EXPECT_EQ(r->fluidNumber, 5);
  EXPECT_EQ(r->eosKind, TPF_EOS_HELMHOLTZ);
  EXPECT_EQ(r->eosModel, 11);
  // Molar mass is in g/mol, so the factor 1000 turns J/(mol K) into J/(kg K): 1000 * 8.31447 /
  // 18.0153 is about 461.52.
  EXPECT_DOUBLE_EQ(r->specificGasConstant, 1000 * 8.31447 / 18.0153);
  EXPECT_EQ(r->muKind, 4);
  EXPECT_EQ(r->lambdaKind, 5);
  EXPECT_EQ(r->cpModel, 10);
  // The record keeps the reciprocal of the amplitude, about 20.16, so code using it multiplies
  // instead of dividing.
  EXPECT_DOUBLE_EQ(r->critInvGamma0, 1 / 0.0496);
  EXPECT_DOUBLE_EQ(r->extraCoefficients[9], 1.0037);
  // A pure fluid names only the first record of its block. A name in a later record would mean
  // that the fill wrote a component or reference that this row does not have.
  for (int k = 1; k < TPF_EOS_PER_SLOT; ++k) EXPECT_EQ(tpf_get_eos(e + k)->name[0], '\0') << k;
}

TEST_F(KindsTest, BlendsAndReferencesFillTheirSlots) {
  // R410A: R125 (variant 2) and R32 (variant 1) as components, nitrogen (variant 2) as the
  // reference of both transport models.
  int slot = Declare(25, 1), e = FirstEosIndex(slot);
  // Components sit four records apart, starting at e + 4, while e + 2 and e + 3 hold the viscosity
  // and conductivity references.
  EXPECT_STREQ(tpf_get_eos(e + 4)->name, "R125");
  EXPECT_EQ(tpf_get_eos(e + 4)->eosModel, 41);
  EXPECT_STREQ(tpf_get_eos(e + 8)->name, "R32");
  EXPECT_EQ(tpf_get_eos(e + 8)->eosModel, 17);
  EXPECT_STREQ(tpf_get_eos(e + 2)->name, "N2");
  EXPECT_EQ(tpf_get_eos(e + 2)->eosModel, 12);
  EXPECT_EQ(tpf_get_eos(e + 3)->eosModel, 12);
  EXPECT_STREQ(tpf_get_fluid(slot)->name, "R410A");
  // R22: R134a (variant 2) as reference.
  slot = Declare(8, 1);
  e = FirstEosIndex(slot);
  EXPECT_STREQ(tpf_get_eos(e + 2)->name, "R134A");
  EXPECT_EQ(tpf_get_eos(e + 2)->eosModel, 3);
  EXPECT_EQ(tpf_get_eos(e + 3)->eosModel, 3);
  // R236EA: the reference fluid of its corresponding-states row in the record after it.
  slot = Declare(16, 1);
  e = FirstEosIndex(slot);
  EXPECT_EQ(tpf_get_eos(e + 1)->eosModel, 3);
  // The unnamed mixture of row 40: -1 cells are the mole-fraction sums of the components.
  slot = Declare(40, 1);
  e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  double R = 0;
  // The stride of four visits the records e + 4, e + 8 and e + 12. Weighting molar gas constants
  // by mole fraction gives the molar constant of the blend.
  for (int i = 0; i < 3; ++i) R += r->fractions[i] * tpf_get_eos(e + 4 + 4 * i)->gasConstant;
  EXPECT_DOUBLE_EQ(r->gasConstant, R);
  EXPECT_DOUBLE_EQ(r->specificGasConstant, 1000 * R / r->molarMass);
}

TEST_F(KindsTest, TheFillCountsTheRowFromOneAndLeavesItFromZero) {
  int number = 6, tag = 3, variant = 1;
  const int slot = Declare(0, 1), e = FirstEosIndex(slot);
  // The row number is passed by address and comes back one lower, 6 becoming 5, so a caller cannot
  // reuse its variable as the original number.
  KorGuard([&] { tpf_fluid_data_init_(&number, &variant, &tag, &slot, &e); });
  EXPECT_EQ(number, 5);
  EXPECT_EQ(tpf_get_eos(e)->userIndex, 3);
}

TEST_F(KindsTest, UserRecordsReadOnlyInsideTheDatabase) {
  // Four slots hold the records 0 .. 63; 20 lies inside the database rows, 55 beyond them.
  for (int i = 0; i < 4; ++i) Declare(0, 1);
  // One value of 1 stands in for all the remaining arguments, so any factor other than 1 in the
  // record comes from the unit conversion in the init function.
  const double M = 20, R = 0.0831447, v = 1;
  const int kind = 5;
  for (int e : {20, 55}) {
    KorGuard([&] {
      tpf_eos_user_init_(&e, &kind, &M, &R, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v,
                         &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v, &v,
                         &v, &v, &v, &v);
    });
    const TpfEosRecord* r = tpf_get_eos(e);
    // The gas constant is scaled by 100 on the way in, 0.0831447 becoming 8.31447, and the triple
    // pressure below by 1/1000.
    EXPECT_DOUBLE_EQ(r->gasConstant, 8.31447);
    EXPECT_DOUBLE_EQ(r->tripleP, 0.001);
    EXPECT_DOUBLE_EQ(r->critRho, 1 / M);
    EXPECT_EQ(r->muReference, e);
    // The condition also protects the test's own table read: record 20 is compared with row 20,
    // while for 55 no row exists and the field must be 0.
    EXPECT_DOUBLE_EQ(r->prAcentric, e < TPF_FLUID_ROWS ? TpfFluidData[e][11] : 0);
    // prA in Pa m6/kg2 as the database fill forms it: Tc 1 K, pc 1 Pa.
    const double Rs = 1000 * 8.31447 / M;
    // With Tc and pc both 1, a = 0.45724 Rs^2 Tc^2 / pc reduces to its first two factors. Rs is
    // about 415.72, which gives a near 7.9e4 and b near 32.3.
    EXPECT_NEAR(r->prA, 0.45724 * Rs * Rs, 1e-12 * r->prA);
    EXPECT_NEAR(r->prB, 0.0778 * Rs, 1e-12 * r->prB);
  }
}

// --- ideal gas
// ------------------------------------------------------------------------------------

TEST_F(KindsTest, WaterIdealGasMatchesItsTellingRowAndJanaf) {
  const int slot = Declare(5, 1), e = FirstEosIndex(slot);
  const int set = 10;
  double T = 300;
  // The telling row with M = 18.01528 g/mol and R = 8.314472 J/(mol K).
  TpfEosRecord* r = tpf_get_eos(e);
  // The heat capacity functions read these fields at each call, so overwriting the record changes
  // the units basis of the checks below.
  r->molarMassT = 18.01528;
  r->idealGasConstant = 8.314472;
  // The expected ratio is taken over 8.31434, not over the 8.314472 stored in the record; mixing
  // the two would shift the result by more than the tolerance.
  EXPECT_NEAR(cpexp_cp0_(&T, &set, &e) / 8.31434, 4.040669, 5e-7);
  // cp0 is molar but cv0 is per kilogram: 4.040669 * 8.31434 = 33.5955, less 8.314472 leaves
  // 25.2810, and 1000 / 18.01528 times that is 1403.31 J/(kg K).
  EXPECT_NEAR(cpexp_cv0_(&T, &set, &e), 1403.31, 0.005);
  // NIST-JANAF (Chase 1998): cp0 of water at 1000 K is 41.268 J/(mol K).
  T = 1000;
  EXPECT_NEAR(cpexp_cp0_(&T, &set, &e), 41.268, 0.005);
}

TEST_F(KindsTest, EnthalpyAndEntropyAreTheIntegralsOfTheHeatCapacity) {
  // Slot 27 carries the hyperbolic terms, 0 and 10 the Planck-Einstein terms, 4 the powers.
  const int slot = Declare(32, 1), e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  // The coefficient sets are independent of the fluid declared above, whose record only supplies
  // the molar mass and the gas constant.
  for (int set : {27, 0, 10, 4, 38}) {
    for (double T : {150.0, 400.0, 900.0}) {
      // A relative step of 1e-3 leaves a central difference error of the order of 1e-6, which is
      // why the tolerances below are 1e-6 of cp.
      const double h = 1e-3 * T, rho = 2;
      const double Tp = T + h, Tm = T - h;
      const double cp = cpexp_cp0_(&T, &set, &e) / r->molarMassT * 1000;
      const double dh = (cpexp_h0_(Tp, set, e) - cpexp_h0_(Tm, set, e)) / (2 * h);
      EXPECT_NEAR(dh, cp, 1e-6 * cp) << set << " " << T;
      const double du = (cpexp_u0_(&Tp, &set, &e) - cpexp_u0_(&Tm, &set, &e)) / (2 * h);
      EXPECT_NEAR(du, cpexp_cv0_(&T, &set, &e), 1e-6 * cp) << set;
      // Both entropies are taken at the same density, so its contribution cancels and T ds/dT
      // gives cv0, not cp0.
      const double ds = (cpexp_s0_(&rho, &Tp, &set, &e) - cpexp_s0_(&rho, &Tm, &set, &e)) / (2 * h);
      EXPECT_NEAR(ds * T, cpexp_cv0_(&T, &set, &e), 1e-6 * cp) << set;
    }
  }
}

TEST_F(KindsTest, MixtureIdealGasMixesItsComponents) {
  const int slot = Declare(40, 1), e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  const int set = r->cpModel;
  ASSERT_EQ(set, 44);
  double T0 = 273.15;
  EXPECT_NEAR(cpexp_h0_mix_(&T0, &set, &e), 0, 1e-9);
  // Enthalpy is zero at 273.15 K, and u = h - R T then fixes the energy there at -R T0.
  EXPECT_NEAR(cpexp_u0_mix_(&T0, &set, &e), -r->specificGasConstant * T0, 1e-9);
  for (double T : {220.0, 350.0}) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      const int ce = e + 4 + 4 * i, cs = tpf_get_eos(ce)->cpModel;
      // Each component is evaluated with its own coefficient set and its own record, because the
      // mixture's set number does not describe a component.
      sum += r->fractions[i] * cpexp_cp0_(&T, &cs, &ce);
    }
    const double cv0 = cpexp_cv0_mix_(&T, &set, &e);
    // Dividing the molar sum by the molar gas constant makes it dimensionless, subtracting 1 goes
    // from cp to cv, and the specific constant brings back J/(kg K).
    EXPECT_NEAR(cv0, r->specificGasConstant * (sum / r->idealGasConstant - 1), 1e-10 * cv0);
    const double h = 1e-3 * T, Tp = T + h, Tm = T - h, rho = 3;
    const double du = (cpexp_u0_mix_(&Tp, &set, &e) - cpexp_u0_mix_(&Tm, &set, &e)) / (2 * h);
    EXPECT_NEAR(du, cv0, 1e-6 * cv0);
    const double ds =
        (cpexp_s0_mix_(rho, Tp, &set, &e) - cpexp_s0_mix_(rho, Tm, &set, &e)) / (2 * h);
    EXPECT_NEAR(ds * T, cv0, 1e-6 * cv0);
  }
}

// --- Helmholtz mixtures
// ---------------------------------------------------------------------------

TEST_F(KindsTest, AMixtureWithoutDeparturesIsTheMoleFractionSumOfItsComponents) {
  const int slot = Declare(39, 1), e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  const int mixture = r->eosModel;
  ASSERT_EQ(mixture, 2);
  const double rho = 300, T = 320;
  double delta = rho * r->reduceV, tau = r->reduceT / T;
  using Entry = double (*)(const double*, const double*, const int*);
  // This table, the next one, the scale factors and the mixture table share one order, since a
  // single k indexes all four. A new derivative must go in the same place in each.
  const Entry power[] = {helm1_phir_,    helm1_phir_t_,  helm1_phir_d_,  helm1_phir_dd_,
                         helm1_phir_tt_, helm1_phir_dt_, helm1_phir_ddd_};
  const Entry gauss[] = {helm2_phir_,    helm2_phir_t_,  helm2_phir_d_,  helm2_phir_dd_,
                         helm2_phir_tt_, helm2_phir_dt_, helm2_phir_ddd_};
  // The mixture functions return derivatives already multiplied by their powers of delta and tau,
  // while the component functions return them bare. The mixed derivative at k = 5, for example,
  // needs delta * tau.
  const double scale[] = {
      1, tau, delta, delta * delta, tau * tau, delta * tau, delta * delta * delta};
  using Mix = double (*)(const double*, const double*, const int*, const int*);
  const Mix mix[] = {helm_mix_phir_,    helm_mix_phir_t_,  helm_mix_phir_d_,  helm_mix_phir_dd_,
                     helm_mix_phir_tt_, helm_mix_phir_dt_, helm_mix_phir_ddd_};
  for (int k = 0; k < 7; ++k) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      const int c = tpf_get_eos(e + 4 + 4 * j)->eosModel;
      sum += r->fractions[j] * scale[k] * (power[k](&delta, &tau, &c) + gauss[k](&delta, &tau, &c));
    }
    // The mixture functions take density and temperature and reduce them themselves. The added 1
    // keeps the tolerance usable when a sum is close to zero.
    EXPECT_NEAR(mix[k](&rho, &T, &mixture, &e), sum, 1e-13 * (std::fabs(sum) + 1)) << k;
  }
}

TEST_F(KindsTest, MixturePropertiesFollowTheirResidualEnergy) {
  // Mixture 1 has three pairs with departures; its pressure, energies and heat capacity
  // against the direct sum of its components' terms and its departure terms.
  const int slot = Declare(24, 2), e = FirstEosIndex(slot);
  const TpfEosRecord* r = tpf_get_eos(e);
  const int mixture = r->eosModel;
  // Written for HD arguments so that Differentiate can supply first and second derivatives of the
  // same expression, without differences.
  auto phi = [&](HD delta, HD tau) {
    HD sum = 0;
    for (int j = 0; j < r->componentCount; ++j)
      sum = sum +
            r->fractions[j] *
                tpftest::Phi(tpftest::BlockOf(tpf_get_eos(e + 4 + 4 * j)->eosModel), delta, tau);
    for (int i = 0; i < 2; ++i) {
      for (int j = i + 1; j < 3; ++j) {
        // Maps the pairs (0,1), (0,2) and (1,2) to 0, 1 and 2. The formula holds for three
        // components only.
        const int p = i + j - 1;
        const double* D = MixDepartureTable[MixPairDeparture[mixture][p]];
        // After the count N come four runs of N cells: coefficients, tau exponents, delta
        // exponents, and the delta powers inside the exponential. With N = 2 these start at D[1],
        // D[3], D[5] and D[7].
        const int N = static_cast<int>(D[0]);
        for (int k = 0; k < N; ++k)
          sum = sum + r->fractions[i] * r->fractions[j] * MixPairFactor[mixture][p] * D[1 + k] *
                          pow(delta, D[1 + 2 * N + k]) * pow(tau, D[1 + N + k]) *
                          exp(-pow(delta, D[1 + 3 * N + k]));
      }
    }
    return sum;
  };
  const double R = r->specificGasConstant;
  for (double rho : {20.0, 900.0}) {
    const double T = 330, delta = rho * r->reduceV, tau = r->reduceT / T;
    const Partials f = Differentiate(phi, delta, tau);
    // Pressure includes the ideal part through the leading 1, whereas the energy, entropy and heat
    // capacity below are residual only and have no such term.
    const double p = rho * R * T * (1 + delta * f.x);
    EXPECT_NEAR(cpexp_helmholtz_p_(&rho, &T, &mixture, &e), p,
                1e-11 * rho * R * T * (1 + std::fabs(delta * f.x)));
    EXPECT_NEAR(cpexp_helmholtz_u_(&rho, &T, &mixture, &e), R * T * tau * f.y, 1e-10 * R * T);
    EXPECT_NEAR(cpexp_helmholtz_s_(&rho, &T, &mixture, &e), R * (tau * f.y - f.f), 1e-10 * R);
    EXPECT_NEAR(cpexp_helmholtz_cv_(&rho, &T, &mixture, &e), -R * tau * tau * f.yy, 1e-10 * R);
    const double dpdrho = R * T * (1 + 2 * delta * f.x + delta * delta * f.xx);
    // Since v = 1 / rho, dp/dv = -rho^2 dp/drho; the sign and the division undo that before the
    // comparison.
    EXPECT_NEAR(-cpexp_helmholtz_dpdv_(&rho, &T, &mixture, &e) / (rho * rho), dpdrho,
                1e-10 * std::fabs(dpdrho));
    const double dpdT = rho * R * (1 + delta * f.x - delta * tau * f.xy);
    EXPECT_NEAR(cpexp_helmholtz_dpdt_(&rho, &T, &mixture, &e), dpdT, 1e-10 * std::fabs(dpdT));
  }
}

// --- Peng-Robinson -------------------------------------------------------------------------------

TEST_F(KindsTest, PengRobinsonWater) {
  const int slot = Declare(5, 2), e = FirstEosIndex(slot);
  // For scale, an ideal gas would give about 184609 Pa here, so the attraction lowers the pressure
  // by roughly 1.3 %.
  double rho = 1, T = 400;
  // The published Peng-Robinson equation with the translation of the database row
  // (M = 18.0153 g/mol): 182162.6 Pa and 138021.2 Pa.
  EXPECT_NEAR(peng_robinson_p_(&rho, &T, &e), 182162.6, 0.1);
  rho = 0.5;
  T = 600;
  EXPECT_NEAR(peng_robinson_p_(&rho, &T, &e), 138021.2, 0.1);
}

TEST_F(KindsTest, PengRobinsonFollowsItsHelmholtzEnergy) {
  const int variants[][2] = {{5, 2}, {13, 1}, {6, 2}, {2, 4}, {36, 2}};
  for (const auto& rv : variants) {
    const int row = rv[0], slot = Declare(row, rv[1]), e = FirstEosIndex(slot);
    const TpfEosRecord* r = tpf_get_eos(e);
    ASSERT_EQ(r->eosKind, TPF_EOS_PENG_ROBINSON);
    const double R = r->specificGasConstant, a = r->prA, b = r->prB, c = r->prShift;
    const double k = r->prKappa, Tc = r->critT, s2 = std::sqrt(2.0);
    // A = -minus_a: the volume- and temperature-dependent Helmholtz energy.
    auto A = [&](HD v, HD T) {
      // The translation c shifts the volume before it enters the equation, so the co-volume limit
      // applies to v + c and not to v.
      const HD vp = v + c;
      const HD f = 1 + k * (1 - sqrt(T / Tc));
      // The logarithm is negative because its numerator is the smaller one, which makes the
      // attractive part of the energy negative.
      const HD L = log((vp + b * (1 - s2)) / (vp + b * (1 + s2)));
      return -R * T * log(vp - b) + a * f * f * L / (2 * s2 * b);
    };
    // The critical density is stored per mole; the molar mass turns it into the mass density that
    // the functions expect.
    const double rc = r->critRho * r->molarMass;
    for (double rho : {0.05 * rc, 0.5 * rc, 2.5 * rc}) {
      // Above the critical temperature there is no two-phase region, so all three densities are
      // single-phase states.
      const double T = 1.2 * Tc, v = 1 / rho;
      if (v + c - b <= 0) continue;  // beyond the co-volume of the translated equation
      const Partials d = Differentiate(A, v, T);
      const std::string at = std::to_string(row) + " " + std::to_string(rho);
      EXPECT_NEAR(peng_robinson_p_(&rho, &T, &e), -d.x, 1e-10 * std::fabs(d.x)) << at;
      EXPECT_NEAR(peng_robinson_dpdv_(&rho, &T, &e), -d.xx, 1e-9 * std::fabs(d.xx)) << at;
      EXPECT_NEAR(peng_robinson_dpdt_(&rho, &T, &e), -d.xy, 1e-9 * std::fabs(d.xy)) << at;
      EXPECT_NEAR(peng_robinson_cv_(&rho, &T, &e), -T * d.yy, 1e-9 * (std::fabs(T * d.yy) + R))
          << at;
      EXPECT_NEAR(peng_robinson_u_(&rho, &T, &e), d.f - T * d.y, 1e-9 * R * T) << at;
      // Subtracting R ln v removes the ideal gas volume term, so the function returns an entropy
      // that tends to zero as the volume grows.
      EXPECT_NEAR(peng_robinson_s_(&rho, &T, &e), -d.y - R * std::log(v), 1e-9 * R) << at;
      // This is the identity du/dv = T dp/dT - p with p = -d.x, hence the plus sign on the last
      // term.
      EXPECT_NEAR(peng_robinson_dudv_(&rho, &T, &e), T * (-d.xy) + d.x, 1e-9 * std::fabs(d.x))
          << at;
      // The second volume derivative of pressure is a third derivative of A, beyond what
      // Differentiate returns, so it is checked by differencing dpdv. The step is in volume, but
      // the functions take density.
      const double h = 1e-5 * v, vp = v + h, vm = v - h;
      const double rp = 1 / vp, rm = 1 / vm;
      EXPECT_NEAR(peng_robinson_d2pdv2_(&rho, &T, &e),
                  (peng_robinson_dpdv_(&rp, &T, &e) - peng_robinson_dpdv_(&rm, &T, &e)) / (2 * h),
                  1e-5 * std::fabs(peng_robinson_d2pdv2_(&rho, &T, &e)))
          << at;
    }
  }
}

TEST_F(KindsTest, PengRobinsonSaturationIsAnEquilibriumAndTracksPhases) {
  // Load is used here instead of Declare because loading also builds the saturation curves.
  const int slot = Load(5, 2), e = FirstEosIndex(slot);
  const int set = 5;
  const double T = 450;
  double vV, vL, p;
  KorGuard([&] { peng_robinson_sat_t_(&T, &vV, &vL, &p, &set, &e); });
  const double rV = 1 / vV, rL = 1 / vL;
  EXPECT_NEAR(peng_robinson_p_(&rV, &T, &e), peng_robinson_p_(&rL, &T, &e), 1e-6 * p);
  // Specific Gibbs energy is A + p v, and the function returns A with its sign reversed, hence the
  // subtraction.
  const double gV = peng_robinson_p_(&rV, &T, &e) * vV - peng_robinson_minus_a_(&rV, &T, &e);
  const double gL = peng_robinson_p_(&rL, &T, &e) * vL - peng_robinson_minus_a_(&rL, &T, &e);
  EXPECT_NEAR(gV, gL, 1e-7 * tpf_get_eos(e)->specificGasConstant * T);
  // Above the critical temperature: the critical point and no liquid.
  const double hot = 700;
  peng_robinson_sat_t_(&hot, &vV, &vL, &p, &set, &e);
  // A liquid volume of -1 marks that no liquid exists, so callers must test for it before taking a
  // reciprocal.
  EXPECT_EQ(vL, -1);
  EXPECT_EQ(p, 22064000);
  // Tracking off (-1): neither a warning nor a discontinuity.
  int phase = -1, warning = 7;
  // At 1e5 Pa water is liquid at 300 K and vapour at 500 K, so going from one to the other crosses
  // the saturation curve.
  double pp = 1e5, Tl = 300, Tv = 500;
  capture.Clear();
  KorGuard([&] {
    peng_robinson_pt_to_v2_(&pp, &Tl, &phase, &warning, &set, &e);
    peng_robinson_pt_to_v2_(&pp, &Tv, &phase, &warning, &set, &e);
  });
  EXPECT_EQ(phase, -1);
  EXPECT_EQ(warning, 0);
  EXPECT_EQ(Err(), "");
  // Tracking on, accepted point after the first evaluation: the crossing warns once and
  // updates the flag.
  GetGlobalSystem()->firstCall = 0;
  // Starts from the liquid flag while the state asked for is vapour; the flag must become 1.
  phase = 0;
  KorGuard([&] { peng_robinson_pt_to_v2_(&pp, &Tv, &phase, &warning, &set, &e); });
  EXPECT_EQ(phase, 1);
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(Err(), "\nWarning: saturation curve crossed ! ");
  // Volume from (p, T) and temperature from (p, rho) invert each other.
  int passes = 0;
  const double v = peng_robinson_pt_to_v_(&pp, &Tl, &set, &passes, &e), rho = 1 / v;
  EXPECT_NEAR(peng_robinson_p_(&rho, &Tl, &e), pp, 1e-6 * pp);
  const double guess = 280;
  const int useGuess = 1;
  // The guess starts 20 K below the answer, so agreement with 300 K shows that the solver iterated
  // away from it.
  EXPECT_NEAR(peng_robinson_pv_to_t_(&pp, &rho, &guess, &useGuess, &passes, &set, &e), Tl, 1e-7);
}

// --- simple fluid
// ---------------------------------------------------------------------------------

TEST_F(KindsTest, SimpleFluidAtItsNormalBoilingPoint) {
  KorGuard([] { InitGlobalTPFSimplefIfNecessary(); });
  double vV, vL, p, T = 373.15;
  simplef_sat_t_(&T, &vV, &vL, &p);
  EXPECT_NEAR(p, 101320, 1e-9);
  EXPECT_NEAR(vV, 1.701153644668158, 1e-13);
  EXPECT_NEAR(vL, 1 / 958.39, 1e-16);
  double Ts;
  const double slope = simplef_dpdtsat_(&p, &vV, &vL, &Ts);
  EXPECT_NEAR(Ts, 373.15, 1e-10);
  // The slope has the form constant * p / T^2, which follows from ln p being linear in 1/T. Here
  // it is about 3557.24 Pa/K.
  EXPECT_NEAR(slope, 4888.60574259656 * 101320 / (373.15 * 373.15), 1e-9);
  const int sub = 0;
  EXPECT_NEAR(simplef_p_(&vL, &T, &sub), 101320, 1e-6);
  EXPECT_NEAR(simplef_p_(&vV, &T, &sub), 101320, 1e-6);
  // At its saturation temperature the volume at (p, T) is the liquid's.
  int flag = 5;
  EXPECT_DOUBLE_EQ(simplef_pt_to_v_(&p, &Ts, &sub, &flag, &sub), vL);
  EXPECT_EQ(flag, 0);
  // Halfway between the two saturated volumes the vapour mass fraction is 0.5, so each lever rule
  // result below is a plain average.
  const double mid = 0.5 * (vL + vV);
  double Tout;
  EXPECT_NEAR(simplef_pv_to_t_(&p, &mid, &Tout, &sub, &sub), Ts, 1e-12);
  // A volume of 3 lies above the saturated 1.701, so this is superheated vapour, whose energy does
  // not depend on volume.
  const double vapour = 3;
  EXPECT_EQ(simplef_dudv_(&vapour, &T, &sub), 0);
  // Inside the dome: saturation pressure, zero derivatives, lever rule of the energies.
  EXPECT_NEAR(simplef_p_(&mid, &T, &sub), 101320, 1e-6);
  EXPECT_EQ(simplef_dpdv_(&mid, &T, &sub), 0);
  EXPECT_EQ(simplef_dpdt_(&mid, &T, &sub), 0);
  const double uMid = simplef_u_(&mid, &T, &sub);
  EXPECT_NEAR(uMid, 0.5 * (simplef_u_(&vL, &T, &sub) + simplef_u_(&vV, &T, &sub)), 1e-6);
  // Transport constants of each phase, the lever rule between them, one surface tension.
  EXPECT_EQ(simplef_mu_(&vL, &T, &sub), 2.819e-4);
  EXPECT_EQ(simplef_mu_(&vapour, &T, &sub), 1.227e-5);
  EXPECT_NEAR(simplef_mu_(&mid, &T, &sub), 0.5 * (2.819e-4 + 1.227e-5), 1e-15);
  EXPECT_EQ(simplef_lambda_(&vL, &T, &sub), 0.679);
  EXPECT_EQ(simplef_lambda_(&vapour, &T, &sub), 0.025);
  EXPECT_NEAR(simplef_lambda_(&mid, &T, &sub), 0.5 * (0.679 + 0.025), 1e-12);
  EXPECT_EQ(simplef_sigma_(&T, &sub), 0.05892);
  // The end-of-run reset returns B to 0.
  ResetGlobalTPFSimplef(0, InitGlobalTPFSimplefIfNecessary());
  // Initialising again returns the root with B still 0, so the call does not recompute it after a
  // reset.
  EXPECT_EQ(InitGlobalTPFSimplefIfNecessary()->B, 0);
}

TEST_F(KindsTest, SimpleFluidLiquidIsConsistent) {
  KorGuard([] { InitGlobalTPFSimplefIfNecessary(); });
  const int sub = 0;
  double T = 350, vV, vL, p;
  simplef_sat_t_(&T, &vV, &vL, &p);
  // One percent less volume than the saturated liquid puts the state in the compressed liquid, and
  // the step of 1e-9 is small enough to keep both sides there.
  const double v = 0.99 * vL, h = 1e-9;
  const double vp = v + h, vm = v - h;
  EXPECT_NEAR(simplef_dpdv_(&v, &T, &sub),
              (simplef_p_(&vp, &T, &sub) - simplef_p_(&vm, &T, &sub)) / (2 * h), 1e-4 * 2.2e9 / v);
  EXPECT_NEAR(simplef_dudv_(&v, &T, &sub),
              (simplef_u_(&vp, &T, &sub) - simplef_u_(&vm, &T, &sub)) / (2 * h), 2e-3 * 6e8);
  // The pressure of the liquid rises linearly with temperature at fixed volume, so this derivative
  // is one constant.
  EXPECT_DOUBLE_EQ(simplef_dpdt_(&v, &T, &sub), 1650220);
  EXPECT_DOUBLE_EQ(simplef_h_(&v, &T, &sub),
                   simplef_u_(&v, &T, &sub) + simplef_p_(&v, &T, &sub) * v);
  double pc, vc, Tc;
  simplef_crit_(&pc, &vc, &Tc);
  EXPECT_EQ(pc, 3e7);
  // The same three variables now receive the limits, so Tc below no longer holds the critical
  // temperature.
  simplef_limits_(&pc, &vc, &Tc);
  EXPECT_EQ(Tc, 1007);
}
