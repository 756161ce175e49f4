// Validity domains: the run-time warnings with their texts, strict bounds, the count limit of
// 16 per kind and run, output evaluations only, unphysical states, the kinds left unchecked,
// and the freezing of a gas at an operating temperature.
#include <cmath>
#include <string>
#include <vector>

#include "gas_library_test_support.h"

using namespace gastest;

namespace {

// Fixture that puts the system in an output call at t = 2.5 s. Validity warnings are printed in
// output calls, and the time appears in their text as 2.500000 s, so both settings must be in
// place before a Check whose messages are compared.
class ValidityTest : public GasTest {
 protected:
  void SetUp() override {
    GasTest::SetUp();
    SetOutputCall(system);
    SetDisconTime(2.5);
  }
  // CO2-like real gas with distinct domains: EOS 250..1200 K, cp 200..1000 K, viscosity
  // 150..2000 K, conductivity 180..2500 K.
  void RegisterWithDomains(int index, int eosind = EOSIND_PR) {
    // The third entry is the constant term of cp/r, so cp/r is 4.5 at every temperature before the
    // departure of the equation of state is added.
    const double cpBlock[9] = {0, 0, 4.5, 0, 0, 0, 0, 0, 0};
    // Viscosity and conductivity share these coefficients; just their temperature domains differ,
    // which lets a test tell their warnings apart.
    const double t[4] = {0.6, 0, 0, 2};
    const std::vector<double> eos{double(eosind), 0.0440098, 304.1282, 7.3773e6,
                                  0.22394,        250,       1200,     0};
    const auto cp = Ranges({200, 1000}, {cpBlock}, 9);
    const auto mu = Ranges({150, 2000}, {t}, 4);
    const auto lam = Ranges({180, 2500}, {t}, 4);
    int instance = 1;
    yeb_register_gas_(eos.data(), cp.data(), mu.data(), lam.data(), "CO2", &index, "TEST",
                      &instance);
  }
  // Takes its arguments by value because the library wants addresses. The default pressure is
  // physical, so a test that passes just T varies the temperature alone.
  void Check(double T, int g, double p = 1e5) { yeb_check_validity_(&p, &T, &g); }
  // The pattern stops at the m, which begins both minimum and maximum, so low and high warnings
  // are counted together.
  int Warnings() const { return Count(Err(), "\nWarning: m"); }
};

// At 90 K the state lies below all the domains, and the messages come in a fixed order: equation
// of state, cp, residual part, mu, lambda. The residual part is checked against the 250 K of the
// equation of state, not the 200 K of cp.
TEST_F(ValidityTest, BelowEveryDomainOneEvaluationPrintsFiveWarnings) {
  RegisterWithDomains(4);
  capture.Clear();
  Check(90, 4);
  EXPECT_EQ(Err(),
            "\nWarning: minimum temperature of validity domain for equation of state has been "
            "reached (T = 90.000K < Tmin = 250.000K) at t = 2.500000 s"
            "\nusing pneumatic gas 4 (CO2).\n"
            "\nWarning: minimum temperature of validity domain for Cp, h and s has been reached "
            "(T = 90.000K < Tmin = 200.000K) at t = 2.500000 s"
            "\nusing pneumatic gas 4 (CO2).\n"
            "\nWarning: minimum temperature of validity domain for Cp, h and s has been reached "
            "for residual part that depends on the equation of state (T = 90.000K < Tmin = "
            "250.000K) at t = 2.500000 s"
            "\nusing pneumatic gas 4 (CO2).\n"
            "\nWarning: minimum temperature of validity domain for mu has been reached (T = "
            "90.000K < Tmin = 150.000K) at t = 2.500000 s"
            "\nusing pneumatic gas 4 (CO2).\n"
            "\nWarning: minimum temperature of validity domain for lambda has been reached (T = "
            "90.000K < Tmin = 180.000K) at t= 2.500000 s"
            "\nusing pneumatic gas 4 (CO2).\n");
  EXPECT_EQ(GetGasProps()->warnLowCount, 5);
  capture.Clear();
  // 3000 K lies above the largest upper bound, 2500 K, so the same five kinds warn again, now
  // counted in warnHighCount.
  Check(3000, 4);
  EXPECT_EQ(Warnings(), 5);
  EXPECT_NE(Err().find("\nWarning: maximum temperature of validity domain for lambda has been "
                       "reached (T = 3000.000K > Tmax = 2500.000K) at t = 2.500000 s"),
            std::string::npos);
  EXPECT_EQ(GetGasProps()->warnHighCount, 5);
}

// A perfect gas has no residual part, so four warnings remain of the five. The comparisons are
// strict: 100 K and 3000 K, exactly on the bounds of gas 2, print nothing.
TEST_F(ValidityTest, APerfectGasHasNoResidualWarningAndBoundsAreInside) {
  RegisterWithDomains(1, EOSIND_PERFECT);
  capture.Clear();
  Check(90, 1);
  EXPECT_EQ(Warnings(), 4);
  EXPECT_EQ(Err().find("residual"), std::string::npos);
  RegisterFlat(2, {0, kMN2, 0, 0, 0, 100, 3000, 0});  // every domain 100..3000 K
  capture.Clear();
  Check(100, 2);
  Check(3000, 2);
  EXPECT_EQ(Err(), "");
}

// The low counter is shared by all gases. The loop checks gases 1, 2 and 1 for 3 x 5 = 15
// warnings; the fourth check has five to give but prints one, which makes 16. From then on both
// gases are silent below their domains, while the high counter still starts from 0.
TEST_F(ValidityTest, EachKindOfWarningStopsAfterSixteenInARun) {
  RegisterWithDomains(1);
  RegisterWithDomains(2);
  capture.Clear();
  for (int k = 0; k < 3; ++k) Check(90, 1 + k % 2);
  Check(90, 2);
  EXPECT_EQ(Warnings(), 16);
  EXPECT_EQ(GetGasProps()->warnLowCount, 16);
  capture.Clear();
  Check(50, 1);
  Check(50, 2);
  EXPECT_EQ(Err(), "");
  Check(3000, 2);
  EXPECT_EQ(Warnings(), 5);
  EXPECT_EQ(Count(Err(), "maximum"), 5);
  // A new run starts counting again.
  EndRun();
  // Ending the run released the gases along with the counters, so gas 1 has to be registered again
  // before it can be checked.
  RegisterWithDomains(1);
  capture.Clear();
  Check(90, 1);
  EXPECT_EQ(Warnings(), 5);
}

// Evaluations outside output calls neither print nor count, so they cannot use up the 16 warnings.
TEST_F(ValidityTest, OnlyOutputEvaluationsWarn) {
  RegisterWithDomains(1);
  ClearOutputCall(system);
  capture.Clear();
  Check(90, 1);
  Check(3000, 1);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(GetGasProps()->warnLowCount, 0);
  EXPECT_EQ(GetGasProps()->warnHighCount, 0);
}

// While firstCall is set, 0 K is handled as an ordinary low temperature and gives five warnings.
// Afterwards the same state raises panicRequested and prints nothing.
TEST_F(ValidityTest, AnUnphysicalStateAfterTheFirstEvaluationAsksForASmallerStep) {
  RegisterWithDomains(1);
  capture.Clear();
  Check(0, 1);  // first evaluation of the run: checked like any state
  EXPECT_EQ(Warnings(), 5);
  system->firstCall = 0;
  capture.Clear();
  system->discontinuity->panicRequested = 0;
  Check(0, 1);
  EXPECT_EQ(system->discontinuity->panicRequested, 1);
  // The flag is cleared so that the next check has to raise it by itself. 300 K is inside all the
  // domains, which leaves the pressure of -1 as the sole cause.
  system->discontinuity->panicRequested = 0;
  Check(300, 1, -1);
  EXPECT_EQ(system->discontinuity->panicRequested, 1);
  EXPECT_EQ(Err(), "");
}

// A TPF gas and a user gas carry no temperature laws here, so even 1 K and 1e6 K give no warning.
TEST_F(ValidityTest, GasesWithoutLawsOfTheirOwnAreNotChecked) {
  const int tpf = TPGAS_TPF;
  yebcgp(1, nullptr, nullptr, &tpf);
  yeb_create_user_gas_(2);
  capture.Clear();
  Check(1, 1);
  Check(1e6, 2);
  EXPECT_EQ(Err(), "");
}

TEST_F(ValidityTest, FreezingInsideTheDomainsIsSilentAndMakesThePropertiesConstant) {
  RegisterWithDomains(3);
  GetTpGas(3)->extraConstant = 4.25;
  int g = 3;
  const double p = 2e6, T = 600;
  // These must be read before the freeze, which overwrites the laws they come from. Cp at 2 MPa
  // includes the departure of the equation of state, so the frozen cp holds it as well, although
  // the gas is perfect afterwards.
  const double cp = Cp(p, T, 3), mu = Mu(p, T, 3), lam = Lam(p, T, 3), M = *GetTpGas(3)->molarMass;
  capture.Clear();
  EXPECT_EQ(yeb_constant_props_(&p, &T, &g), 0);
  EXPECT_EQ(Err(), "");
  const TpGas* gas = GetTpGas(3);
  EXPECT_EQ(gas->eosind, EOSIND_PERFECT);
  EXPECT_EQ(gas->eosTmin, 0);
  EXPECT_EQ(gas->eosTmax, 1e15);
  EXPECT_NEAR(*gas->molarMass, M, 1e-15);
  EXPECT_EQ(gas->extraConstant, 4.25);
  // 50 K and 4000 K lie outside the former domains. Enthalpy becomes cp T, which is zero at 0 K.
  for (double t : {50.0, 600.0, 4000.0}) {
    EXPECT_NEAR(Cp(1e5, t, 3), cp, 1e-9 * cp) << t;
    EXPECT_NEAR(H(1e5, t, 3), cp * t, 1e-9 * cp * t) << t;
    EXPECT_NEAR(Mu(1e5, t, 3), mu, 1e-12 * mu) << t;
    EXPECT_NEAR(Lam(1e5, t, 3), lam, 1e-12 * lam) << t;
    EXPECT_DOUBLE_EQ(Rho(1e5, t, 3), 1e5 / (R(3) * t));
  }
}

// A return of 1 reports that the temperature was outside a domain, yet the freeze goes ahead. The
// laws are evaluated at 150 K regardless, and the messages quote the resulting constants in the
// order cp, mu, lambda.
TEST_F(ValidityTest, FreezingOutsideADomainSaysSoAndStillFreezes) {
  Register(N2OneRange(), 1);  // every domain 200..1000 K
  int g = 1;
  const double p = 1e5, T = 150;
  const double cp = Cp(p, T, 1), mu = Mu(p, T, 1), lam = Lam(p, T, 1);
  capture.Clear();
  EXPECT_EQ(yeb_constant_props_(&p, &T, &g), 1);
  char expected[2048];
  std::snprintf(expected, sizeof expected,
                "\nOperating temperature (150.0000 K) is outside the validity domain for cp "
                "[Tmin = 200.000 K ; Tmax = 1000.000 K],\n"
                "\nresulting constant specific heat (cp = %.4f J/kg/K) might be irrelevant.\n"
                "\nOperating temperature (150.0000 K) is outside the validity domain for mu "
                "[Tmin = 200.000 K ; Tmax = 1000.000 K],\n"
                "\nresulting constant absolute viscosity (mu = %.4e Pa.s) might be irrelevant.\n"
                "\nOperating temperature (150.0000 K) is outside the validity domain for lam "
                "[Tmin = 200.000 K ; Tmax = 1000.000 K],\n"
                "\nresulting constant thermal conductivity (lam = %.4f W/m/K) might be "
                "irrelevant.\n",
                cp, mu, lam);
  EXPECT_EQ(Err(), expected);
  // 800 K was inside the old domain, so getting the 150 K value here shows that the law itself was
  // replaced.
  EXPECT_NEAR(Cp(p, 800, 1), cp, 1e-9 * cp);
}

// For a gas registered through the old form, freezing leaves the viscosity law in force. From 300
// K to 800 K it gives 1.8e-5 x 10^(0.001 x 500), about 5.69e-5 Pa.s; a value frozen at 500 K would
// be about 2.85e-5.
TEST_F(ValidityTest, FreezingKeepsTheOldTransportLawsOfTheOldForms) {
  std::vector<double> t(19, 0.0), thermo(19, 0.0);
  t[2] = 300, t[5] = 1.8e-5, t[6] = 0.026, t[7] = 200, t[8] = 1500, t[13] = 1e-3, t[15] = 1;
  thermo[2] = 200, thermo[3] = 2000, thermo[4] = 1000, thermo[5] = thermo[12] = 3.5;
  const double eos[6] = {kMN2, 126.2, 3.4e6, 0.04, 200, 2000};
  const int perfect = 0, index = 2;
  yeb_register_nasa7_gas_("N2", eos, thermo.data(), t.data(), &perfect, &index);
  int g = 2;
  const double p = 1e5, T = 500;
  yeb_constant_props_(&p, &T, &g);
  EXPECT_NEAR(Mu(p, 800, 2), 1.8e-5 * std::pow(10.0, 1e-3 * 500), 1e-15);
}

}  // namespace
