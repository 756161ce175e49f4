// Older registration forms (constant properties, the 7-coefficient NASA format, the cp
// polynomial), the gas on a two-phase fluid, user-defined gases, and the derived and
// isentropic relations against closed forms and an isentrope found by iteration.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gas_library_test_support.h"
#include "twophase.h"

using namespace gastest;

namespace {

using FormsTest = GasTest;

// N2 in the 7-coefficient NASA format (GRI-Mech 3.0, Smith et al. 1999): the high range
// 1000-5000 K at positions 5..11, the low range 300-1000 K at 12..18.
std::vector<double> N2Nasa7() {
  std::vector<double> t(19, 0.0);
  t[2] = 300;
  t[3] = 5000;
  t[4] = 1000;
  const double high[7] = {2.92664,       1.4879768e-3, -5.68476e-7, 1.0097038e-10,
                          -6.753351e-15, -922.7977,    5.980528};
  const double low[7] = {3.298677,      1.4082404e-3, -3.963222e-6, 5.641515e-9,
                         -2.444854e-12, -1020.8999,   3.950372};
  for (int j = 0; j < 7; ++j) t[5 + j] = high[j], t[12 + j] = low[j];
  return t;
}

// Transport array of the old laws: reference temperature, factors, span and polynomials.
std::vector<double> OldTransport() {
  std::vector<double> t(19, 0.0);
  t[2] = 300;     // reference temperature
  t[5] = 1.8e-5;  // viscosity factor
  t[6] = 0.026;   // conductivity factor
  t[7] = 200;
  t[8] = 1500;
  t[12] = 0.01, t[13] = 1e-3, t[14] = -2e-7;  // mu = c0 10^(c1 + c2 d + c3 d^2)
  t[15] = 1.0, t[16] = 2e-3, t[17] = 1e-7;    // lambda = c0 (c1 + c2 d + c3 d^2)
  return t;
}

double OldMu(double T) {
  const double d = T - 300;
  return 1.8e-5 * std::pow(10.0, 0.01 + 1e-3 * d - 2e-7 * d * d);
}
double OldLambda(double T) {
  const double d = std::min(std::max(T, 200.0), 1500.0) - 300;
  return 0.026 * (1.0 + 2e-3 * d + 1e-7 * d * d);
}

TEST_F(FormsTest, AConstantGasHasItsGasConstantAndEnthalpyByHand) {
  yeb_register_cst_gas_(1000, 713, 1.8e-5, 0.026, "air", 3);
  EXPECT_DOUBLE_EQ(R(3), 287.0);
  double M = 0;
  const int two = 2, three = 3;
  yeb_get_gas_param_(&two, &M, &three);
  EXPECT_DOUBLE_EQ(M, 8.3145 / 287);
  for (double T : {50.0, 300.0, 999.0, 5000.0}) {
    EXPECT_NEAR(Cp(1e5, T, 3), 1000, 1e-9) << T;
    EXPECT_NEAR(H(1e5, T, 3), 1000 * T, 1e-7 * T) << T;
    EXPECT_NEAR(S(1, T, 3), 1000 * std::log(T), 1e-9) << T;
    EXPECT_NEAR(Cv(1e5, T, 3), 713, 1e-9) << T;
    EXPECT_DOUBLE_EQ(Mu(1e5, T, 3), 1.8e-5);
    EXPECT_DOUBLE_EQ(Lam(1e5, T, 3), 0.026);
    EXPECT_DOUBLE_EQ(Rho(2e5, T, 3), 2e5 / (287 * T));
    EXPECT_EQ(Dhdp(2e5, T, 3), 0);
  }
  double Tmin, Tmax, mid;
  GetGasCpDomain(&Tmin, &Tmax, &mid, 3);
  EXPECT_EQ(Tmin, 100);
  EXPECT_EQ(Tmax, 1000);
  const TpGas* gas = GetTpGas(3);
  EXPECT_EQ(gas->gasTypeFlag, TPGAS_OBSOLETE_V1500);
  EXPECT_EQ(gas->dataForm, 1);
  EXPECT_EQ(gas->eosind, EOSIND_PERFECT);
  EXPECT_EQ(gas->eosTmin, 100);
  EXPECT_EQ(gas->eosTmax, 1000);
  EXPECT_STREQ(gas->name, "air");
}

TEST_F(FormsTest, TheDomainFormNamesTheGasAndNarrowsCpAndEquationOfState) {
  yeb_register_cst_gas_domain_(1000, 713, 1.8e-5, 0.026, 250, 400, 7);
  const TpGas* gas = GetTpGas(7);
  EXPECT_STREQ(gas->name, "gas with index = 7");
  double Tmin, Tmax, mid;
  GetGasCpDomain(&Tmin, &Tmax, &mid, 7);
  EXPECT_EQ(Tmin, 250);
  EXPECT_EQ(Tmax, 400);
  EXPECT_EQ(gas->eosTmin, 250);
  EXPECT_EQ(gas->eosTmax, 400);
  EXPECT_EQ(gas->muBounds[0], 100);
  EXPECT_EQ(gas->muBounds[gas->muRangeCount - 2], 1000);
  EXPECT_EQ(gas->lamBounds[gas->lamRangeCount - 2], 1000);
  EXPECT_NEAR(Cp(1e5, 300, 7), 1000, 1e-9);
}

TEST_F(FormsTest, ANonPositiveViscosityStopsTheRun) {
  struct Case {
    void (*call)();
  } cases[] = {{[] { yeb_register_cst_gas_(1000, 713, 0, 0.026, "x", 3); }}, {[] {
                 std::vector<double> poly = OldTransport();
                 poly[4] = 287;
                 poly[5] = -1e-5;
                 yeb_register_poly_gas_(poly.data(), "x", 3);
               }}};
  for (const Case& c : cases) {
    EndRun();
    capture.Clear();
    auto code = Run([&] { c.call(); });
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(Err(),
              "\nError in pneumatic data of gas 3.\n\nAbsolute viscosity should be greater than "
              "zero.");
    EXPECT_EQ(GetTpGas(3)->gasTypeFlag, TPGAS_OBSOLETE_V1500);
  }
  // The constant form has its cp ranges when it stops.
  EXPECT_EQ(GetTpGas(3)->cpRangeCount, 0);
  EndRun();
  Run([] { yeb_register_cst_gas_(1000, 713, 0, 0.026, "x", 3); });
  EXPECT_EQ(GetTpGas(3)->cpRangeCount, 4);
}

TEST_F(FormsTest, TheSevenCoefficientFormFollowsJanafAndTheOldTransportLaws) {
  const double eos[6] = {kMN2, 126.192, 3.3958e6, 0.0372, 250, 2000};
  const auto thermo = N2Nasa7(), transport = OldTransport();
  const int eosind = 0, index = 4;
  yeb_register_nasa7_gas_("N2", eos, thermo.data(), transport.data(), &eosind, &index);
  EXPECT_EQ(Out(),
            "\nEoS validity domain for real gas 4: [Tmin = 250.000 K ; Tmax = 2000.000 K]\n");
  // NIST-JANAF (Chase 1998): cp, S in J/(mol K), H - H(298.15) in kJ/mol; the GRI fit is
  // within 0.2 % of it.
  struct Row {
    double T, cp, S, dH;
  } rows[] = {{300, 29.125, 191.789, 0.054},
              {500, 29.580, 206.739, 5.911},
              {1000, 32.697, 228.170, 21.463},
              {1500, 34.852, 241.880, 38.405},
              {2000, 35.987, 252.074, 56.137}};
  for (const Row& r : rows) {
    EXPECT_NEAR(Cp(1e5, r.T, 4) * kMN2, r.cp, 0.003 * r.cp) << r.T;
    EXPECT_NEAR((H(1e5, r.T, 4) - H(1e5, 298.15, 4)) * kMN2 / 1000, r.dH, 0.02) << r.T;
    EXPECT_NEAR(S(1, r.T, 4) * kMN2, r.S, 0.15) << r.T;
  }
  // Linear beyond the bounds, with the slope of the high polynomial at 5000 K.
  const double Te = 5000;
  const double slope = R(4) * (1.4879768e-3 + 2 * -5.68476e-7 * Te + 3 * 1.0097038e-10 * Te * Te +
                               4 * -6.753351e-15 * Te * Te * Te);
  EXPECT_NEAR(Cp(1e5, 5200, 4) - Cp(1e5, 5000, 4), 200 * slope, 1e-9);
  for (double T : {100.0, 300.0, 800.0, 1600.0}) {
    EXPECT_NEAR(Mu(1e5, T, 4), OldMu(T), 1e-12 * OldMu(T)) << T;
    EXPECT_NEAR(Lam(1e5, T, 4), OldLambda(T), 1e-12) << T;
  }
  const TpGas* gas = GetTpGas(4);
  EXPECT_EQ(gas->extraConstant, 999999999999999.0);
  EXPECT_EQ(gas->dataForm, 0);

  // A new thermodynamic array replaces the cp ranges.
  auto flat = N2Nasa7();
  for (int j = 5; j < 19; ++j) flat[j] = 0;
  flat[5] = flat[12] = 4.0;
  yeb_update_nasa7_cp_(flat.data(), 4);
  EXPECT_NEAR(Cp(1e5, 700, 4), 4.0 * R(4), 1e-9);
  EXPECT_EQ(GetTpGas(4)->dataForm, 3);
}

TEST_F(FormsTest, ThePolynomialFormHasItsEnthalpyAtTheReferenceTemperature) {
  std::vector<double> poly = OldTransport();
  poly[3] = 1.2;  // cp factor
  poly[4] = 287;  // r
  poly[9] = 1000, poly[10] = 0.1, poly[11] = 1e-4;
  yeb_register_poly_gas_(poly.data(), "poly", 5);
  auto cp = [](double T) { return 1.2 * (1000 + 0.1 * (T - 300) + 1e-4 * (T - 300) * (T - 300)); };
  EXPECT_NEAR(H(1e5, 300, 5), cp(300) * 300, 1e-7);
  for (double T : {200.0, 700.0, 1500.0}) EXPECT_NEAR(Cp(1e5, T, 5), cp(T), 1e-9) << T;
  // Linear beyond: the slope of the polynomial at the bound.
  const double g = 1.2 * (0.1 + 2e-4 * (1500 - 300));
  EXPECT_NEAR(Cp(1e5, 1600, 5), cp(1500) + 100 * g, 1e-8);
  EXPECT_NEAR(Cp(1e5, 150, 5), cp(200) - 50 * 1.2 * (0.1 + 2e-4 * (200 - 300)), 1e-8);
  EXPECT_NEAR(Mu(1e5, 400, 5), OldMu(400), 1e-12 * OldMu(400));
  EXPECT_NEAR(Lam(1e5, 100, 5), OldLambda(100), 1e-12);
  const TpGas* gas = GetTpGas(5);
  EXPECT_EQ(gas->dataForm, 2);
  EXPECT_EQ(gas->eosTmax, 1e15);
}

// Nitrogen (built-in row 3) on its MBWR equation, h = 0 and s = 0 at 25 degC and 1 bar.
TEST_F(FormsTest, AGasOnATwoPhaseFluidHasTheFluidsProperties) {
  const int index = 9, fluid = 3, mode = 1, variant = 1, instance = 1;
  const double reference[5] = {25, 1e5, 0, 0, 0.75};
  TpGas* gas = nullptr;
  ASSERT_FALSE(Run([&] {
                 gas = yeb_register_tpf_gas_("N2", &index, &fluid, &mode, reference, &variant,
                                             &instance);
               }).has_value())
      << Err();
  ASSERT_EQ(gas, GetTpGas(index));
  EXPECT_EQ(gas->gasTypeFlag, TPGAS_TPF);
  EXPECT_STREQ(gas->name, "N2");
  EXPECT_STREQ(gas->submodelName, "DARUV05");
  EXPECT_EQ(gas->instance, -1);
  EXPECT_EQ(gas->eosind, EOSIND_UNUSED);
  EXPECT_EQ(gas->extraConstant, 0.75);
  const int slot = gas->tpfSlot;
  const TpfEosRecord* eos = tpf_get_first_eos(slot);
  EXPECT_EQ(tpf_get_fluid(slot)->fluidIndex, 109);  // a pneumatic fluid
  EXPECT_EQ(R(index), eos->specificGasConstant);
  EXPECT_DOUBLE_EQ(*gas->molarMass, kR / eos->specificGasConstant);
  char domain[128];
  std::snprintf(domain, sizeof domain,
                "\nEoS validity domain for real gas 9: [Tmin = %.3f K ; Tmax = %.3f K].\n",
                eos->minT, eos->maxT);
  EXPECT_EQ(Out(), domain);
  EXPECT_EQ(gas->eosTmin, eos->minT);
  EXPECT_EQ(gas->eosTmax, eos->maxT);
  EXPECT_EQ(Err(), "");

  // The gas gives what the two-phase library gives at the same state.
  for (const auto& state : {std::pair{1e5, 300.0}, {5e6, 250.0}, {2e5, 80.0}}) {
    // Plain variables, not structured bindings: clang before 16 refuses a lambda capturing a
    // binding.
    double p = state.first, T = state.second;
    int phase = -1, crossed = 0;
    double v = 0, h = 0, cp = 0, cv = 0, dpdT = 0, dpdv = 0, mu = 0, lambda = 0;
    KorGuard([&] {
      const double one = 1;
      v = tpf_pt_to_v2_(&p, &T, &phase, &crossed, &slot);
      h = tpf_h_(&v, &T, &slot);
      cp = tpf_cp_(&v, &T, &slot);
      cv = tpf_cvtot_(&v, &T, &slot);
      dpdT = tpf_dpdt_(&v, &T, &slot);
      dpdv = tpf_dpdv_(&v, &T, &slot);
      mu = tpf_mu_(&p, &v, &T, &one, &slot);
      lambda = tpf_lambda_(&p, &v, &T, &one, &slot);
    });
    EXPECT_DOUBLE_EQ(Rho(p, T, index), 1 / v) << p << " " << T;
    EXPECT_DOUBLE_EQ(H(p, T, index), h) << p << " " << T;
    EXPECT_DOUBLE_EQ(Cp(p, T, index), cp) << p << " " << T;
    EXPECT_DOUBLE_EQ(Cv(p, T, index), cv) << p << " " << T;
    EXPECT_DOUBLE_EQ(DpdT(p, T, index), dpdT) << p << " " << T;
    EXPECT_DOUBLE_EQ(Dvdp(p, T, index), 1 / dpdv) << p << " " << T;
    EXPECT_DOUBLE_EQ(DvdT(p, T, index), -dpdT / dpdv) << p << " " << T;
    EXPECT_DOUBLE_EQ(Mu(p, T, index), mu) << p << " " << T;
    EXPECT_DOUBLE_EQ(Lam(p, T, index), lambda) << p << " " << T;
  }
  // Lemmon and Jacobsen (Int. J. Thermophys. 25, 2004): 17.90 uPa s and 25.97 mW/(m K).
  EXPECT_NEAR(Mu(1e5, 300, index), 17.90e-6, 0.01 * 17.90e-6);
  EXPECT_NEAR(Lam(1e5, 300, index), 25.97e-3, 0.01 * 25.97e-3);
  // Published nitrogen at 300 K and 0.1 MPa (Span et al., J. Phys. Chem. Ref. Data 29, 2000):
  // 1.1233 kg/m3 and cp 1.0413 kJ/(kg K); the enthalpy starts from the reference state.
  EXPECT_NEAR(Rho(1e5, 300, index), 1.1233, 2e-4);
  EXPECT_NEAR(Cp(1e5, 300, index), 1041.3, 2);
  EXPECT_NEAR(H(1e5, 298.15, index), 0, 1e-6);
  EXPECT_NEAR(S(1e5, 298.15, index), 0, 1e-9);
  EXPECT_NEAR(H(1e5, 300, index), 1041.3 * 1.85, 2);

  // As a species of a mixture it makes the mixture a simple one.
  RegisterFlat(2, {0, kMN2, 126.192, 3.3958e6, 0.0372, 200, 1000, 0});
  capture.Clear();
  const int n = 2, kind = TPGAS_MIXT_PN, mixture = 20;
  const int32_t species[2] = {2, 9};
  const double w[2] = {0.3, 0.7};
  yebcgp(mixture, nullptr, nullptr, &kind);
  EXPECT_EQ(yeb_register_mixture_composition_(w, species, &n, &mixture), 0);
  EXPECT_EQ(GetTpGas(mixture)->gasTypeFlag, TPGAS_MIXT_PN_SIMP);
  EXPECT_EQ(Out(),
            "\nIn the mixture index 20, the species #2 with index 9 is a gas using TPF "
            "properties. Simple mixing rules will apply, whatever the setting for other "
            "species.\n");
  EXPECT_NEAR(Rho(1e5, 300, mixture), 1 / (0.3 / Rho(1e5, 300, 2) + 0.7 / Rho(1e5, 300, 9)), 1e-12);
}

TEST_F(FormsTest, AGasOnATwoPhaseFluidThatCannotBeLoadedStopsTheRun) {
  // A two-phase fluid already holds the index of fluid that gas 9 would take (109).
  KorGuard([] {
    tpf_init_globals();
    int number = 3, tag = 109, variant = 1;
    const int instance = 4, mode = 1, option = 1, lib = 0;
    const double aux = 0, T0 = 273.15;
    const int slot = tpfkor_props_init_3_(&number, &tag, &variant, &instance);
    tpf_load_init_lib_(&number, &slot, &aux, &T0, &mode, &option, &lib);
  });
  capture.Clear();
  const int index = 9, fluid = 3, mode = 1, variant = 1, instance = 1;
  const double reference[5] = {25, 1e5, 0, 0, 0};
  auto code = Run(
      [&] { yeb_register_tpf_gas_("N2", &index, &fluid, &mode, reference, &variant, &instance); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(Err(),
            "\nIndex of fluid 109 already used by another fluid (TPF_FP01 instance 4)"
            "\nproperty definition submodel !"
            "\nFatal error while trying creating the N2 gas (TPF fluid properties).\n"
            "Terminating the program.\n");
  // A fluid number or variant outside the database stops before anything is read.
  for (const auto& fluidVariant : {std::pair{0, 1}, {42, 1}, {3, 6}}) {
    int number = fluidVariant.first, v = fluidVariant.second;
    capture.Clear();
    const int other = 10 + number;
    code =
        Run([&] { yeb_register_tpf_gas_("X", &other, &number, &mode, reference, &v, &instance); });
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(Err(), "\nTwo-phase fluid number " + std::to_string(number) + " with variant " +
                         std::to_string(v) + " is not in the fluid database.\n");
  }
}

TEST_F(FormsTest, AUserGasTakesTheDefaultUserFunctions) {
  yeb_create_user_gas_(2);
  yeb_set_user_eos_(2);
  for (auto [p, T] : {std::pair{1e5, 300.0}, {3e6, 900.0}}) {
    EXPECT_EQ(Rho(p, T, 2), 1);
    EXPECT_EQ(Cp(p, T, 2), 1);
    EXPECT_EQ(Cv(p, T, 2), 1);
    EXPECT_EQ(H(p, T, 2), 1);
    EXPECT_EQ(S(p, T, 2), 1);
    EXPECT_EQ(Mu(p, T, 2), 1);
    EXPECT_EQ(Lam(p, T, 2), 1);
    EXPECT_EQ(Dvdp(p, T, 2), -1);
    EXPECT_EQ(DvdT(p, T, 2), -1);
    EXPECT_EQ(Dhdp(p, T, 2), 1);
    int g = 2;
    EXPECT_EQ(yeb_gamma_(&p, &T, &g), 1);
  }
  const double x = 3;
  EXPECT_EQ(UserGasUnary(&x), 1);
}

TEST_F(FormsTest, APerfectGasTakesTheTextbookIsentropicRelations) {
  RegisterFlat(1, {0, 0.028965, 0, 0, 0, 100, 3000, 0}, 3.5);  // gamma = 1.4
  int g = 1;
  const double p = 2e5, T = 400, r = kR / 0.028965;
  EXPECT_NEAR(yeb_gamma_(&p, &T, &g), 1.4, 1e-12);
  EXPECT_NEAR(yeb_critical_ratio_(&p, &T, &g), std::pow(2 / 2.4, 3.5), 1e-12);
  EXPECT_NEAR(yeb_inv_kappa_(&p, &T, &g), 1 / 1.4, 1e-12);
  for (double x : {0.2, 0.5, 1.0, 3.0}) {
    EXPECT_NEAR(yeb_mean_inv_kappa_(&x, &p, &T, &g), 1 / 1.4, 1e-12) << x;
    const double k = 1.4;
    const double flux =
        std::sqrt(2 * k / ((k - 1) * r) * (std::pow(x, 2 / k) - std::pow(x, (k + 1) / k)));
    if (x <= 1) {
      EXPECT_NEAR(yeb_isentropic_flux_(&x, &p, &T, &g), flux, 1e-12) << x;
    } else {
      EXPECT_TRUE(std::isfinite(yeb_isentropic_flux_(&x, &p, &T, &g))) << x;
    }
  }
  const double same = p, twice = 2 * p;
  EXPECT_DOUBLE_EQ(yeb_isentropic_T_(&p, &T, &same, &g), T);
  EXPECT_NEAR(yeb_isentropic_T_(&p, &T, &twice, &g), T * std::pow(2.0, 0.4 / 1.4), 1e-10);
  EXPECT_NEAR(yeb_alpha_(&p, &T, &g), 1 / T, 1e-15);
  EXPECT_NEAR(yeb_sound_speed_(&p, &T, &g), std::sqrt(1.4 * r * T), 1e-9);
  EXPECT_DOUBLE_EQ(yeb_z_(&p, &T, &g), 1);
  EXPECT_DOUBLE_EQ(yeb_nu_(&p, &T, &g), Mu(p, T, 1) / Rho(p, T, 1));
}

TEST_F(FormsTest, ARealGasFollowsItsIsentrope) {
  // CO2 on Peng-Robinson, an isentrope found by Newton steps on s(p, T) with (ds/dT)_p = cp/T.
  RegisterFlat(1, {EOSIND_PR, 0.0440098, 304.1282, 7.3773e6, 0.22394, 100, 3000, 0}, 4.5);
  int g = 1;
  const double p1 = 5e6, T1 = 400;
  const double s1 = S(p1, T1, 1);
  auto isentrope = [&](double p2) {
    double T = T1;
    for (int k = 0; k < 50; ++k) T -= (S(p2, T, 1) - s1) * T / Cp(p2, T, 1);
    return T;
  };
  // Speed of sound: c^2 = (dp/drho)_s.
  const double dp = 1e3;
  const double Ta = isentrope(p1 - dp), Tb = isentrope(p1 + dp);
  const double c2 = 2 * dp / (Rho(p1 + dp, Tb, 1) - Rho(p1 - dp, Ta, 1));
  EXPECT_NEAR(yeb_sound_speed_(&p1, &T1, &g), std::sqrt(c2), 1e-5 * std::sqrt(c2));
  // The end temperature of a small isentropic change, to second order in the ratio.
  const double p2 = p1 * 1.001;
  EXPECT_NEAR(yeb_isentropic_T_(&p1, &T1, &p2, &g), isentrope(p2), 1e-5);
  // The mean exponent of no expansion is the exponent itself; no flow without a drop.
  const double one = 1;
  EXPECT_NEAR(yeb_mean_inv_kappa_(&one, &p1, &T1, &g), yeb_inv_kappa_(&p1, &T1, &g), 1e-12);
  EXPECT_EQ(yeb_isentropic_flux_(&one, &p1, &T1, &g), 0);
  // 1/kappa = -(p/v) (dv/dp)_s: by the isentrope again.
  const double v = 1 / Rho(p1, T1, 1);
  const double dvdps = (1 / Rho(p1 + dp, Tb, 1) - 1 / Rho(p1 - dp, Ta, 1)) / (2 * dp);
  EXPECT_NEAR(yeb_inv_kappa_(&p1, &T1, &g), -p1 / v * dvdps, 1e-5);
  EXPECT_NEAR(yeb_z_(&p1, &T1, &g), p1 * v / (R(1) * T1), 1e-14);
}

}  // namespace
