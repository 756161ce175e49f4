// Transport modules: published check values of the correlations, the user slots and their
// limits, and the user MBWR fluids.
#include <gtest/gtest.h>

#include <cmath>

#include "splines.h"
#include "twophase_test_support.h"

using namespace tpftest;

namespace {

// The helpers let the tests state densities in mol/L, as the published tables do, while the
// library functions they call take kg/m3.
class TransportTest : public TwoPhaseTest {
 protected:
  // With the molar mass in g/mol, mol/L times molar mass is directly kg/m3: 25 mol/L of nitrogen
  // is 25 * 28.01348 = 700.337 kg/m3. The result is in Pa s.
  double Mu(int index, double T, double molarDensity, int e) {
    const double rho = molarDensity * tpf_get_eos(e)->molarMassT;
    return compmu_mu(&T, &rho, &index, &e);
  }
  double Lambda(int index, double T, double molarDensity, int e) {
    const double rho = molarDensity * tpf_get_eos(e)->molarMassT;
    return complam_lambda(&T, &rho, &index, &e);
  }
};

TEST_F(TransportTest, NitrogenViscosityMatchesItsPublishedCheckValues) {
  // Lemmon and Jacobsen (2004), table of check values: T (K), rho (mol/L), eta (uPa s).
  const int slot = Declare(kN2, 1), e = FirstEosIndex(slot);
  struct Case {
    double T, rho, eta;
  };
  // The states cover the dilute gas, dense fluid and a point next to the critical one, 126.2 K and
  // 11.21 mol/L in the fixture's record.
  for (Case c : {Case{100, 0, 6.90349}, Case{300, 0, 17.8771}, Case{100, 25, 79.7418},
                 Case{200, 10, 21.0810}, Case{300, 5, 20.7430}, Case{126.195, 11.18, 18.2978}}) {
    EXPECT_NEAR(Mu(6, c.T, c.rho, e) * 1e6, c.eta, 5e-5 * c.eta) << c.T << " " << c.rho;
  }
  // The dispatchers reach the same law from the slot.
  const double rho = 10 * 28.01348, T = 200;
  // Index 6 is the viscosity model that the fixture writes into the nitrogen record, so the slot
  // and the direct call must meet in the same law. The dispatcher takes the density before the
  // temperature.
  EXPECT_DOUBLE_EQ(tpf_mu_2_(&rho, &T, &slot), Mu(6, T, 10, e));
  const double v = 1 / rho;
  // The kinematic viscosity is the dynamic one times the specific volume, here 1 / 280.1348 m3/kg.
  EXPECT_DOUBLE_EQ(tpf_nu_(nullptr, &v, &T, nullptr, &slot), Mu(6, T, 10, e) * v);
}

TEST_F(TransportTest, NitrogenDiluteConductivityMatchesItsPublishedCheckValues) {
  // Lemmon and Jacobsen (2004): lambda (mW/(m K)) of the dilute gas; the critical
  // enhancement is zero there.
  const int slot = Declare(kN2, 1), e = FirstEosIndex(slot);
  EXPECT_NEAR(Lambda(6, 100, 0, e) * 1e3, 9.27749, 5e-5 * 9.27749);
  EXPECT_NEAR(Lambda(6, 300, 0, e) * 1e3, 25.9361, 5e-5 * 25.9361);
  // Dilute and residual terms add up; the residual vanishes at zero density.
  const double T = 200, x = 10, zero = 0;
  const int index = 6;
  // An exact zero is required, so that the total at zero density is the dilute term with no
  // rounding remainder.
  EXPECT_EQ(complam_lambda_residual(&T, &zero, &index, &e), 0);
  // The residual function takes the molar density x itself, whereas Lambda converts to kg/m3
  // first. The two terms make up the whole because the fixture's critical enhancement returns 0.
  EXPECT_NEAR(Lambda(6, T, x, e),
              complam_lambda_dilute(&T, &index, &e) + complam_lambda_residual(&T, &x, &index, &e),
              1e-15);
  const double rho = x * 28.01348, v = 1 / rho;
  EXPECT_DOUBLE_EQ(tpf_lambda_(nullptr, &v, &T, nullptr, &slot), Lambda(6, T, x, e));
}

TEST_F(TransportTest, SurfaceTensionOfWaterAndNitrogen) {
  // Water: the IAPWS correlation, 75.65 mN/m at 273.16 K, 71.97 at 298.15 K, 58.91 at
  // 373.15 K, zero at and above Tc.
  const int water = Declare(kH2O, 1);
  struct Case {
    double T, sigma;
  };
  for (Case c : {Case{273.16, 75.65}, Case{298.15, 71.97}, Case{373.15, 58.91}})
    EXPECT_NEAR(tpf_sigma_(nullptr, &c.T, &water) * 1e3, c.sigma, 0.01) << c.T;
  // Both the limit itself and a point beyond it are tried. Above Tc the base 1 - T / Tc is
  // negative and a fractional power of it would be NaN, so the cut-off must act before the
  // formula.
  const double Tc = 647.096, above = 700;
  EXPECT_EQ(tpf_sigma_(nullptr, &Tc, &water), 0);
  EXPECT_EQ(tpf_sigma_(nullptr, &above, &water), 0);
  // Nitrogen: the power law, 8.85 mN/m at the normal boiling point 77.355 K and 10.5 at
  // 70 K (published measurements).
  const int n2 = Declare(kN2, 2);
  const double nbp = 77.355, cold = 70;
  // The reference values are measurements, so the tolerance is about one percent and not the
  // rounding of a table.
  EXPECT_NEAR(tpf_sigma_(nullptr, &nbp, &n2) * 1e3, 8.85, 0.09);
  EXPECT_NEAR(tpf_sigma_(nullptr, &cold, &n2) * 1e3, 10.5, 0.11);
}

TEST_F(TransportTest, SurfaceTensionRowsAndSpecialCriticalTemperatures) {
  const int slot = Declare(kH2O, 1), e = FirstEosIndex(slot);
  TpfEosRecord* r = tpf_get_eos(e);
  const double T = 300;
  const int row = 12;
  // The record is changed in place to reach a special case: fluid number 20 makes the power law
  // use 395.37 K, and number 6 uses 730.15 K, although the record's own Tc is 647.096 K.
  r->fluidNumber = 20;
  EXPECT_DOUBLE_EQ(sigma_power_law(&T, &row, &e), 0.07216 * std::pow(1 - 300 / 395.37, 1.252));
  r->fluidNumber = 6;
  EXPECT_DOUBLE_EQ(sigma_power_law(&T, &row, &e), 0.07216 * std::pow(1 - 300 / 730.15, 1.252));
  // The reserved indexes return 0 instead of stopping, unlike indexes beyond the table.
  for (int reserved : {17, 22}) EXPECT_EQ(sigma_correlation(&T, &reserved, &e), 0);
  // Index 15 uses 543.87 K inside the formula but the record's Tc as the cut-off.
  const int i15 = 15;
  // Lowering the record's Tc to 500 K separates the two temperatures. 520 K is below 543.87 K yet
  // must give 0, while 450 K passes the cut-off and goes into the formula with u = 1 - 450 /
  // 543.87 = 0.1726.
  r->critT = 500;
  const double T520 = 520, T450 = 450;
  EXPECT_EQ(sigma_correlation(&T520, &i15, &e), 0);
  const double u = 1 - 450 / 543.87;
  EXPECT_DOUBLE_EQ(sigma_correlation(&T450, &i15, &e),
                   0.0476182 * std::pow(u, 1.1914) + 5.992036e-17 * std::pow(u, 2.1914));
}

// A user law as a callback. The result depends on both the datum and T, so 600 at 300 K with datum
// 2 shows that both arguments arrive.
double TwiceT(int* datum, const double* T) { return *datum * *T; }

TEST_F(TransportTest, SurfaceTensionUserSlots) {
  int first = 0;
  // Ten requests use up slots 23 to 32, so the next one has to fail.
  for (int i = 0; i < 10; ++i) {
    const int s = sigma_new_user_fluid();
    if (i == 0) first = s;
  }
  EXPECT_EQ(first, 23);
  capture.Clear();
  EXPECT_EQ(sigma_new_user_fluid(), -1);
  EXPECT_EQ(Err(), "\nReaching the maximum number of TPF fluids (10).\n");
  const int slot = Declare(kH2O, 1), e = FirstEosIndex(slot);
  const int index = 23, datum = 2;
  EXPECT_EQ(sigma_user_init(&index, nullptr, TwiceT, &datum), 0);
  const double T = 300, Tc = 647.096, above = 650;
  EXPECT_EQ(sigma_correlation(&T, &index, &e), 600);
  // A user law still applies at Tc itself and is cut to 0 only above it. The built-in correlations
  // checked earlier already give 0 at Tc.
  EXPECT_EQ(sigma_correlation(&Tc, &index, &e), 2 * Tc);
  EXPECT_EQ(sigma_correlation(&above, &index, &e), 0);
  const int second = 24;
  const std::string law = WriteFile("sigma.txt", "0.001*T\n");
  // With a null callback the law is read from the file as an expression: 0.001 * 300 gives 0.3.
  EXPECT_EQ(sigma_user_init(&second, law.c_str(), nullptr, &datum), 0);
  EXPECT_NEAR(sigma_correlation(&T, &second, &e), 0.3, 1e-15);
  capture.Clear();
  // A failed registration returns -1 and leaves two messages, the cause from opening the file and
  // then the consequence.
  EXPECT_EQ(sigma_user_init(&second, (dir_ + "/none.txt").c_str(), nullptr, &datum), -1);
  EXPECT_EQ(Err(), "\nUnable to open '" + dir_ +
                       "/none.txt'.\n\nUnable to initialize surface tension expression.\n");
  const double pair[2] = {0.05, 1.3};
  EXPECT_EQ(sigma_power_user_init(&second, pair), 0);
  EXPECT_EQ(sigma_power_row(24)[1], 1.3);
  // The end-of-run reset hands out slot 23 again.
  KorGuard([] { KorcallAtEnd(0); });
  // The initialisation follows the end-of-run call, as at the start of a new run, before slots are
  // requested again.
  KorGuard([] { tpf_init_globals(); });
  EXPECT_EQ(sigma_new_user_fluid(), 23);
}

TEST_F(TransportTest, YoungloveUserSlots) {
  // Slot 0 holds the built-in coefficients, so user slots run from 1 to 10.
  EXPECT_EQ(younglam_new_user_fluid(), 1);
  for (int i = 0; i < 9; ++i) younglam_new_user_fluid();
  capture.Clear();
  EXPECT_EQ(younglam_new_user_fluid(), -1);
  EXPECT_EQ(
      Err(),
      "\nReaching the maximum number of TPF Younglove thermal conductivity user fluids (10).\n");
  const int slot = 1;
  const double lim = 1;
  const std::string ten = WriteFile("ten.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  const std::string nine = WriteFile("nine.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  EXPECT_EQ(younglam_user_init(&slot, &lim, &lim, &lim, &lim, &lim, &lim, ten.c_str()), 0);
  // The tenth number of the file ends up in a[7], the last coefficient of the residual formula
  // used below.
  EXPECT_EQ(younglam_slot(1)->a[7], 10);
  capture.Clear();
  EXPECT_EQ(younglam_user_init(&slot, &lim, &lim, &lim, &lim, &lim, &lim, nine.c_str()), -1);
  EXPECT_NE(Err().find("\nNeed 10 coefficient for TPF Younglove lambda.\n"), std::string::npos);
  // At zero density the conductivity is the dilute (Eucken) term alone.
  tpf_models.idealGas.young2Cv0 = [](const double*, const int*, const int*) { return 1000.0; };
  const int n2 = Declare(kN2, 1), e = FirstEosIndex(n2);
  const int builtin = 0;
  const double T = 300, zero = 0, rho = 50;
  // The zero-density value is subtracted later, which leaves just the residual term to compare.
  // The replaced heat-capacity function makes this part a constant, and the fixture restores the
  // model table after the test.
  const double l0 = younglam_lambda(&T, &zero, &builtin, &e);
  const double x = rho / 28.01348;
  const double* a = younglam_slot(0)->a;
  // The three factors depend on temperature alone. Density enters through x in mol/L, here 50 /
  // 28.01348 = 1.785, not through the kg/m3 passed to the function.
  const double K1 = a[0] + (a[1] + a[2] / T) / T, K2 = a[3] + (a[4] + a[5] / T) / T,
               K3 = a[6] + a[7] / T;
  EXPECT_NEAR(younglam_lambda(&T, &rho, &builtin, &e) - l0, (K1 + K2 * x) * x / (1 + K3 * x),
              1e-15);
}

TEST_F(TransportTest, CompositeUserLaws) {
  const int slot = Declare(kN2, 1), e = FirstEosIndex(slot);
  TpfEosRecord* r = tpf_get_eos(e);
  // A user residual viscosity law is in micro-pascal seconds.
  const int user = compmu_new_user_fluid();
  EXPECT_EQ(user, 16);
  const std::string omega = WriteFile("omega.txt", "0.431\n-0.4623\n0.08406\n0.005341\n-0.00331\n");
  const std::string residual = WriteFile("residual.txt", "10\n");
  const int none = 0, kind1 = 1, datum = 0;
  const double energy = 1, prefactor = 1;
  EXPECT_EQ(compmu_user_init(&user, &none, &energy, &prefactor, &kind1, omega.c_str(), nullptr,
                             residual.c_str(), nullptr, &datum),
            0);
  const double T = 300, rho = 0;
  const double excess = 0;
  // The file holds the constant 10, so the law adds 10e-6 = 1e-5 Pa s even at zero density.
  // Subtracting the dilute term isolates it.
  EXPECT_NEAR(compmu_mu(&T, &rho, &user, &e) - compmu_mu_dilute(&T, &user, &e), 1e-5, 1e-18);
  EXPECT_NEAR(compmu_mu_excess(&T, &excess, &user, &e), 1e-5, 1e-18);
  // With the nitrogen collision integral the user dilute term equals the built-in one.
  EXPECT_DOUBLE_EQ(compmu_mu_dilute(&T, &user, &e), compmu_mu_dilute(&T, &r->muModel, &e));
  const std::string short9 = WriteFile("short.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  const int kind2 = 2;
  capture.Clear();
  // Kind 2 needs nine coefficients from its file, which has eight, so the registration is refused
  // with the count and the file name.
  EXPECT_EQ(compmu_user_init(&user, &kind2, &energy, &prefactor, &kind1, omega.c_str(),
                             short9.c_str(), residual.c_str(), nullptr, &datum),
            -1);
  EXPECT_EQ(Err(),
            "Not enough coefficients (8) read in " + short9 + ".\n9 coefficients are needed.\n ");
  // One slot was taken at the start of the test, so nine more fill the ten.
  for (int i = 0; i < 9; ++i) compmu_new_user_fluid();
  capture.Clear();
  EXPECT_EQ(compmu_new_user_fluid(), -1);
  EXPECT_EQ(Err(), "\nReaching the maximum number of TPF Composite viscosity user fluids (10).\n");
  // Composite conductivity registration.
  const int lam = complam_new_user_fluid();
  EXPECT_EQ(lam, 22);
  const int zeroCheck = 0, check = 1;
  const double one = 1;
  capture.Clear();
  // With the check flag at 0 the registration is refused without a message, whereas the call
  // below, with the flag at 1, fails on its missing file.
  EXPECT_EQ(complam_user_init(&lam, &one, &one, &one, &one, &zeroCheck, nullptr, nullptr, nullptr,
                              nullptr, &datum),
            -1);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(complam_user_init(&lam, &one, &one, &one, &one, &check, (dir_ + "/missing.txt").c_str(),
                              nullptr, nullptr, nullptr, &datum),
            -1);
  const std::string dilute = WriteFile("dilute.txt", "0.01+temp*0\n");
  const std::string res = WriteFile("res.txt", "temp*rho*1e-6\n");
  const double maxP = 5e6;
  EXPECT_EQ(complam_user_init(&lam, &one, &one, &maxP, &one, &check, dilute.c_str(), res.c_str(),
                              nullptr, nullptr, &datum),
            0);
  // The limit is passed in Pa and kept in kPa: 5e6 becomes 5000.
  EXPECT_EQ(complam_range(22)->maxP, 5000);
  // The conductivity function takes kg/m3, but rho in the user expression is the molar density.
  // With x = 2 the result is 0.01 + 300 * 2 * 1e-6 = 0.0106.
  const double x = 2, rhoMass = x * 28.01348;
  EXPECT_NEAR(complam_lambda(&T, &rhoMass, &lam, &e), 0.01 + 300 * 2 * 1e-6, 1e-15);
}

TEST_F(TransportTest, ModelIndexesOutsideTheirTablesStop) {
  const int slot = Declare(kN2, 1), e = FirstEosIndex(slot);
  const double T = 300;
  // The ten user rows start at 16, so 26 is the first index past the table. In the same way 33
  // follows 23 to 32, 32 follows 22 to 31, and 11 follows 0 to 10.
  for (int index : {-1, 26}) {
    capture.Clear();
    EXPECT_TRUE(KorGuard([&] { compmu_mu_dilute(&T, &index, &e); }).has_value());
    EXPECT_NE(Err().find("composite viscosity table"), std::string::npos);
  }
  const int sigma = 33;
  EXPECT_TRUE(KorGuard([&] { sigma_power_law(&T, &sigma, &e); }).has_value());
  const int lam = 32;
  EXPECT_TRUE(KorGuard([&] { complam_lambda_dilute(&T, &lam, &e); }).has_value());
  const int young = 11;
  EXPECT_TRUE(KorGuard([&] { younglam_slot(young); }).has_value());
}

class MbwrUserTest : public TwoPhaseTest {
 protected:
  // A user MBWR fluid on the parahydrogen coefficients, with the saturation table of the
  // stand-in generator.
  int Register(int rows, std::string* error) {
    // Loading also builds the saturation curves, and that fills SatTable, which the code below
    // writes out. Declare would leave the table unfilled.
    const int slot = Load(kPH2, 1);
    const int e = FirstEosIndex(slot);
    // Model 14 is the first user row. It must be set before registration, which takes the target
    // row from the record.
    tpf_get_eos(e)->eosModel = 14;
    std::string coefficients;
    const double* row = mbwr_coef_row(0);
    // Each line carries two of the 32 coefficients, so 16 lines are complete. Further lines hold
    // 9.0, a filler that would be noticed if it reached the row. Seventeen significant digits
    // bring a double back unchanged.
    for (int i = 0; i < rows; ++i) {
      char line[80];
      std::snprintf(line, sizeof line, "%.17g %.17g\n", i < 16 ? row[2 * i] : 9.0,
                    i < 16 ? row[2 * i + 1] : 9.0);
      coefficients += line;
    }
    const std::string coef = WriteFile("coef.txt", coefficients);
    std::string sat;
    const std::vector<double>& table = SatTable();
    // A table row has five values: T, the pressure twice, and the two specific volumes. The copy
    // of the pressure at i + 2 is skipped, which leaves the four columns the file needs.
    for (size_t i = 0; i < table.size(); i += 5) {
      char line[160];
      std::snprintf(line, sizeof line, "%.17g;%.17g;%.17g;%.17g\n", table[i], table[i + 1],
                    table[i + 3], table[i + 4]);
      sat += line;
    }
    const std::string satFile = WriteFile("sat.txt", sat);
    // Entry 32 of a row is the square of gamma over the molar mass, so this undoes the step that
    // the registration performs on its argument.
    const double M = kPH2MolarMass, gd = std::sqrt(row[32]) * M;
    capture.Clear();
    int result = 0;
    KorGuard([&] {
      result = mbwrx_user_init(&e, &M, &gd, &kPH2Tc, &kPH2pcKPa, &kPH2RhocMol, coef.c_str(),
                               satFile.c_str());
    });
    *error = Err();
    return result;
  }
};

TEST_F(MbwrUserTest, AUserFluidReproducesTheBuiltInEquation) {
  std::string err;
  ASSERT_EQ(Register(16, &err), 0) << err;
  const double* user = mbwr_coef_row(14);
  // The coefficients survive the trip through text exactly, so they are compared without
  // tolerance. Entry 33 is derived from gamma and may differ by rounding.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(user[k], mbwr_coef_row(0)[k]);
  EXPECT_NEAR(user[33] / mbwr_coef_row(0)[33], 1, 1e-14);
  const double rho = 40, T = 30;
  const int n0 = 0, n14 = 14, e = 0;
  EXPECT_NEAR(mbwr_p(&rho, &T, &n14, &e) / mbwr_p(&rho, &T, &n0, &e), 1, 1e-12);
  // The fixture marks a curve that has not been built with -1, so a value from 0 up means that a
  // spline exists.
  EXPECT_GE(tpf_get_eos(0)->satSplines[TPF_SAT_MEAN_OFFSET_T], 0);
}

TEST_F(MbwrUserTest, MoreThanSixteenRowsAreCutWithAWarning) {
  std::string err;
  ASSERT_EQ(Register(18, &err), 0);
  EXPECT_NE(err.find("has 18 rows; only the first 16 are read."), std::string::npos) << err;
  EXPECT_EQ(mbwr_coef_row(14)[31], mbwr_coef_row(0)[31]);
  EXPECT_NEAR(mbwr_coef_row(14)[32] / mbwr_coef_row(0)[32], 1, 1e-14);
}

TEST_F(MbwrUserTest, RefusalsAndLimits) {
  const int slot = Load(kPH2, 1), e = FirstEosIndex(slot);
  const double M = 2, zero = 0, one = 1;
  capture.Clear();
  // Gamma is refused before the files matter: neither name needs to exist, and the messages
  // mention gamma alone.
  EXPECT_EQ(mbwrx_user_init(&e, &M, &zero, &one, &one, &one, "a", "b"), -1);
  EXPECT_EQ(Err(), "\nGamma can not be equal to 0.\n\nUnable to initialize user TPF MBWR.\n");
  tpf_get_eos(e)->eosModel = 15;
  const std::string coef = WriteFile("c.txt", "1 2\n");
  const std::string three = WriteFile("s.txt", "1;2;3\n4;5;6\n7;8;9\n");
  capture.Clear();
  EXPECT_EQ(mbwrx_user_init(&e, &M, &one, &one, &one, &one, coef.c_str(), three.c_str()), -1);
  EXPECT_NE(Err().find("\nUser TPF MBWR saturation data file must contain at least 4 columns.\n"),
            std::string::npos);
  // The argument is the number of the user fluid counted from 1, and the result is its row: fluid
  // 1 has row 14 and fluid 10 row 23.
  const int eleven = 11, ten = 10;
  capture.Clear();
  EXPECT_EQ(mbwr_new_user_fluid(&eleven), -1);
  EXPECT_EQ(Err(), "\nReaching the maximum number of TPF MBWR user fluids (10).\n");
  EXPECT_EQ(mbwr_new_user_fluid(&ten), 23);
  // A built-in row cannot be overwritten.
  tpf_get_eos(e)->eosModel = 3;
  // This refusal is a stop of the run, not a return value of -1, so the guard must report a code.
  EXPECT_TRUE(KorGuard([&] {
                mbwrx_user_init(&e, &M, &one, &one, &one, &one, coef.c_str(), three.c_str());
              }).has_value());
}

// The user rows of the coefficient tables are process-wide: a second system, and the next
// run after the end-of-run resets, see the rows the first system registered, while the slot
// counts start again in every system.
TEST_F(MbwrUserTest, UserRowsOfTheCoefficientTablesAreProcessWide) {
  std::string err;
  ASSERT_EQ(Register(16, &err), 0) << err;
  // The rows are chosen directly, without asking for new slots, so the slot counters stay
  // untouched. They also lie away from the first rows that other tests write to.
  const int sigmaSlot = 30, youngSlot = 9, lamSlot = 29, muSlot = 24, check = 1;
  const double pair[2] = {0.07, 1.3}, one = 1, maxP = 7e6, energy = 410, prefactor = 0.03;
  const std::string ten = WriteFile("ten.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  const std::string omega = WriteFile("omega.txt", "0.431\n-0.4623\n0.08406\n0.005341\n-0.00331\n");
  const int none = 0, kind1 = 1, datum = 0;
  KorGuard([&] {
    sigma_power_user_init(&sigmaSlot, pair);
    younglam_user_init(&youngSlot, &one, &one, &one, &one, &one, &one, ten.c_str());
    complam_user_init(&lamSlot, &one, &one, &maxP, &one, &check, nullptr, nullptr, nullptr, nullptr,
                      &datum);
    compmu_user_init(&muSlot, &none, &energy, &prefactor, &kind1, omega.c_str(), nullptr, nullptr,
                     nullptr, &datum);
  });
  // The rows are read again through their accessors at each stage, so the same values are demanded
  // in every run and system. The conductivity limit of 7e6 Pa reads back as 7000 kPa.
  auto expectRows = [&](const char* where) {
    EXPECT_EQ(mbwr_coef_row(14)[0], mbwr_coef_row(0)[0]) << where;
    EXPECT_EQ(sigma_power_row(sigmaSlot)[1], 1.3) << where;
    EXPECT_EQ(younglam_slot(youngSlot)->a[7], 10) << where;
    EXPECT_EQ(complam_range(lamSlot)->maxP, 7000) << where;
    EXPECT_EQ(compmu_row(muSlot)->energy, 410) << where;
    EXPECT_EQ(compmu_row(muSlot)->a[2], 0.08406) << where;
  };
  KorGuard([] { KorcallAtEnd(0); });
  KorGuard([] { tpf_init_globals(); });
  expectRows("next run");
  // The switch to another system comes before the initialisation, which then sets up the globals
  // of that system and not those of the first.
  MakeCurrent(3, 10, 3, 1);
  KorGuard([] { tpf_init_globals(); });
  expectRows("second system");
  // The counters belong to the system, so the first free slots are 23 and 16 again although rows
  // 30 and 24 still hold data.
  EXPECT_EQ(sigma_new_user_fluid(), 23);
  EXPECT_EQ(compmu_new_user_fluid(), 16);
}

}  // namespace
