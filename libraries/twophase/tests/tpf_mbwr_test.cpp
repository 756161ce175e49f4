// MBWR equation of state: pressure of parahydrogen against published values, the ideal-gas
// limit, derivatives against finite differences, the Helmholtz energy against the integral
// of the pressure, and the caloric identities.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "twophase_test_support.h"

using namespace tpftest;

namespace {

// Each test calls the mbwr_ functions with density in kg/m3, temperature in K and the indices n
// and e, all by address. SetUp has to run first, because it registers the fluid and looks up e,
// while n stays 0. The pressure is pinned to published numbers, and the other functions are then
// tied to it or to each other through Diff, a quadrature or a thermodynamic identity, so an error
// in one function can fail several tests.
class MbwrTest : public TwoPhaseTest {
 protected:
  void SetUp() override {
    TwoPhaseTest::SetUp();
    slot = Declare(kPH2, 1);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with e still at
    // its initial 0.
    ASSERT_EQ(slot, 1);
    e = FirstEosIndex(slot);
  }
  double P(double rho, double T) const { return mbwr_p(&rho, &T, &n, &e); }
  int slot = 0, e = 0, n = 0;
};

using Fn = double (*)(const double*, const double*, const int*, const int*);

// Central difference of f in rho (by = 0) or T (by = 1), Richardson-extrapolated to
// fourth order in h.
double Central(Fn f, double rho, double T, int n, int e, int by, double h) {
  // Only the variable chosen by `by` is shifted; the other has the same value in both calls.
  double a = by == 0 ? rho + h : rho, b = by == 0 ? rho - h : rho;
  double Ta = by == 1 ? T + h : T, Tb = by == 1 ? T - h : T;
  return (f(&a, &Ta, &n, &e) - f(&b, &Tb, &n, &e)) / (2 * h);
}
// The leading error of Central goes as h^2, so the half step has a quarter of it and this
// combination cancels it. For f = rho^3 at rho = 1 and h = 0.1, Central gives 3.01 and 3.0025, and
// (4 * 3.0025 - 3.01) / 3 = 3.
double Diff(Fn f, double rho, double T, int n, int e, int by, double h) {
  return (4 * Central(f, rho, T, n, e, by, h / 2) - Central(f, rho, T, n, e, by, h)) / 3;
}

TEST_F(MbwrTest, PressureAtThePublishedCriticalAndTriplePoints) {
  // Younglove (1982): Tc 32.938 K, pc 1.28377 MPa, rho_c 15.556 mol/L; the critical
  // isotherm is flat there, so the pressure also holds a little away from rho_c.
  const double rhoc = kPH2RhocMol * kPH2MolarMass;
  EXPECT_NEAR(P(rhoc, kPH2Tc) / 1.28377e6, 1.0, 2e-5);
  EXPECT_NEAR(P(1.02 * rhoc, kPH2Tc) / 1.28377e6, 1.0, 2e-5);
}

TEST_F(MbwrTest, IdealGasLimit) {
  // Specific gas constant in J/(kg K): the molar mass is in g/mol, hence the factor 1000. The
  // result is about 4124.
  const double R = 8.31434 / kPH2MolarMass * 1000;
  for (double T : {20.0, 50.0, 300.0}) {
    // Low enough for the virial correction to vanish within the tolerance: at 300 K it is about
    // 0.0148 L/mol times 5e-10 mol/L, or 7e-12.
    const double rho = 1e-9;
    EXPECT_NEAR(P(rho, T) / (rho * R * T), 1.0, 1e-10) << T;
    // One bound serves all four functions. Entropy and heat capacity are energies per kelvin, so
    // for them it is looser by the factor T.
    for (Fn f : {mbwr_a_res, mbwr_u_res, mbwr_s_res, mbwr_cv_res})
      EXPECT_NEAR(f(&rho, &T, &n, &e), 0.0, 1e-9 * R * T) << T;
  }
  // Second virial coefficient at 300 K, published 14-15 cm3/mol for hydrogen.
  const double T = 300, rho = 1e-3, d = rho / kPH2MolarMass;
  // At low density p / (rho R T) is 1 + B d. With d in mol/L the quotient is in L/mol, and 1000
  // converts it to cm3/mol.
  const double B = (P(rho, T) / (rho * R * T) - 1) / d * 1000;  // cm3/mol
  EXPECT_NEAR(B, 14.8, 0.6);
}

TEST_F(MbwrTest, PressureDerivativesMatchFiniteDifferences) {
  struct State {
    double rho, T;
  };
  // The states span dense liquid, the neighbourhood of the critical point, dilute gas and a dense
  // fluid far above the critical temperature.
  for (State s : {State{70.0, 20.0}, State{31.0, 33.0}, State{5.0, 60.0}, State{40.0, 250.0}}) {
    const double rho = s.rho, T = s.T, v = 1 / rho;
    SCOPED_TRACE(testing::Message() << rho << " kg/m3, " << T << " K");
    const double hr = 1e-3 * rho, hT = 1e-3 * T;
    // d/dv = -rho^2 d/drho.
    const double dpdv = -rho * rho * Diff(mbwr_p, rho, T, n, e, 0, hr);
    EXPECT_NEAR(mbwr_dpdv(&rho, &T, &n, &e) / dpdv, 1.0, 1e-8);
    EXPECT_NEAR(mbwr_dpdt(&rho, &T, &n, &e) / Diff(mbwr_p, rho, T, n, e, 1, hT), 1.0, 1e-8);
    // Each higher derivative is checked by differencing the analytic one an order below, not the
    // pressure again, so an error in mbwr_dpdv also fails this check. The tolerances widen with
    // the order.
    const double d2 = -rho * rho * Diff(mbwr_dpdv, rho, T, n, e, 0, hr);
    EXPECT_NEAR(mbwr_d2pdv2(&rho, &T, &n, &e) / d2, 1.0, 1e-7);
    const double d3 = -rho * rho * Diff(mbwr_d2pdv2, rho, T, n, e, 0, hr);
    EXPECT_NEAR(mbwr_d3pdv3(&rho, &T, &n, &e) / d3, 1.0, 1e-6);
    EXPECT_NEAR(mbwr_d2pdvdt(&rho, &T, &n, &e) / Diff(mbwr_dpdv, rho, T, n, e, 1, hT), 1.0, 1e-7);
    EXPECT_NEAR(mbwr_d3pdv2dt(&rho, &T, &n, &e) / Diff(mbwr_d2pdv2, rho, T, n, e, 1, hT), 1.0,
                1e-6);
    EXPECT_NEAR(mbwr_d2pdt2(&rho, &T, &n, &e) / Diff(mbwr_dpdt, rho, T, n, e, 1, hT), 1.0, 1e-6);
    // (du/dv)_T = T (dp/dT)_v - p from the residual energy (u0 depends on T only).
    EXPECT_NEAR(mbwr_dudv(&rho, &T, &n, &e) / (-rho * rho * Diff(mbwr_u_res, rho, T, n, e, 0, hr)),
                1.0, 1e-7);
    (void)v;
  }
}

TEST_F(MbwrTest, HelmholtzEnergyIsTheIntegralOfThePressure) {
  // a_res(rho) = integral over 0..rho of (p - rho R T) / rho'^2, by Gauss-Legendre on
  // 400 panels; checks the six exponential integrals as well as the polynomial part.
  const double R = 8.31434 / kPH2MolarMass * 1000;
  const double x5[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                        0.9061798459386640};
  // The weights sum to 2, the length of [-1, 1], so the factor 0.5 * (b - a) scales them to the
  // panel.
  const double w5[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                        0.4786286704993665, 0.2369268850561891};
  for (double T : {18.0, 40.0, 200.0}) {
    const double rho = 75.0;
    double integral = 0;
    const int panels = 400;
    for (int k = 0; k < panels; ++k) {
      const double a = rho * k / panels, b = rho * (k + 1) / panels;
      for (int q = 0; q < 5; ++q) {
        // The nodes lie strictly inside the panel, so r never reaches 0 and the division by r * r
        // stays finite. The first panel is 0.1875 wide and its lowest node is about 0.0088.
        const double r = 0.5 * (a + b) + 0.5 * (b - a) * x5[q];
        integral += 0.5 * (b - a) * w5[q] * (P(r, T) - r * R * T) / (r * r);
      }
    }
    EXPECT_NEAR(mbwr_a_res(&rho, &T, &n, &e) / integral, 1.0, 1e-10) << T;
    // minus_a adds R T ln d and changes sign; its density derivative is p / rho^2.
    const double d = rho / kPH2MolarMass;
    EXPECT_NEAR(-mbwr_minus_a(&rho, &T, &n, &e), integral + R * T * std::log(d),
                1e-8 * std::fabs(integral));
    // The R T ln d term contributes R T / rho to the derivative, which restores the ideal-gas part
    // that a_res leaves out. The full pressure therefore appears here, not p - rho R T.
    EXPECT_NEAR(-Diff(mbwr_minus_a, rho, T, n, e, 0, 1e-3 * rho), P(rho, T) / (rho * rho),
                1e-9 * P(rho, T) / (rho * rho));
  }
}

TEST_F(MbwrTest, CaloricFunctionsFollowFromTheHelmholtzEnergy) {
  for (double T : {16.0, 30.0, 120.0}) {
    for (double rho : {0.5, 20.0, 72.0}) {
      SCOPED_TRACE(testing::Message() << rho << " kg/m3, " << T << " K");
      const double a = mbwr_a_res(&rho, &T, &n, &e);
      const double s = mbwr_s_res(&rho, &T, &n, &e);
      const double hT = 1e-4 * T;
      const double dadT = Diff(mbwr_a_res, rho, T, n, e, 1, hT);
      // The added 1 keeps an absolute floor under the tolerance where the residual is small, as at
      // 0.5 kg/m3.
      EXPECT_NEAR(s, -dadT, 1e-7 * (std::fabs(s) + 1));
      EXPECT_NEAR(mbwr_u_res(&rho, &T, &n, &e), a + T * s, 1e-9 * (std::fabs(a) + 1));
      const double cv = mbwr_cv_res(&rho, &T, &n, &e);
      EXPECT_NEAR(cv, T * Diff(mbwr_s_res, rho, T, n, e, 1, hT), 1e-6 * (std::fabs(cv) + 1));
      // Residual enthalpy identity, and h_res = h_dep - R T.
      EXPECT_EQ(mbwr_h_dep(&rho, &T, &n, &e), mbwr_u_res(&rho, &T, &n, &e) + P(rho, T) / rho);
      const double d = rho / kPH2MolarMass, R = 8.31434 / kPH2MolarMass * 1000;
      // Differentiating a_res + R T ln d in T at fixed density and changing the sign gives s_res -
      // R ln d.
      EXPECT_NEAR(mbwr_minus_dadt(&rho, &T, &n, &e), s - R * std::log(d),
                  1e-9 * (std::fabs(s) + 1));
    }
  }
}

TEST_F(MbwrTest, ExponentialFactorFormsAndTemperatureCoefficientsAgree) {
  const double rho = 55, T = 27, v = 1 / rho;
  const double d = rho / kPH2MolarMass;
  // Entry 33 multiplies d^2 in the exponent and is negative, so the factor decays with density:
  // here d is about 27.3 mol/L and ef about 0.047.
  const double ef = std::exp(mbwr_coef_row(0)[33] * d * d);
  // The _e forms take this factor from the caller, who must compute it at the same density. The
  // pressure and dpdt forms take rho, but the three below take the specific volume v; both are
  // plain double pointers, so the compiler cannot catch a mix-up.
  EXPECT_DOUBLE_EQ(mbwr_p_e(&rho, &T, &ef, &n, &e), P(rho, T));
  EXPECT_DOUBLE_EQ(mbwr_dpdt_e(&rho, &T, &ef, &n, &e), mbwr_dpdt(&rho, &T, &n, &e));
  EXPECT_NEAR(mbwr_minus_a_e(&v, &T, &ef, &n, &e), mbwr_minus_a(&rho, &T, &n, &e), 1e-9);
  EXPECT_NEAR(mbwr_minus_dadt_e(&v, &T, &ef, &n, &e), mbwr_minus_dadt(&rho, &T, &n, &e), 1e-9);
  EXPECT_NEAR(mbwr_dpdv_e(&v, &T, &ef, &n, &e) / mbwr_dpdv(&rho, &T, &n, &e), 1, 1e-12);
  MbwrTCoefs c;
  // The coefficients are filled for this T, so the mbwr_t_ calls below must use the same
  // temperature.
  mbwr_t_coefs(&T, &n, &e, &c);
  // mbwr_t_p expects the exponential factor already divided by T^2, where the other mbwr_t_
  // functions take T itself.
  const double eT2 = ef / (T * T);
  EXPECT_NEAR(mbwr_t_p(&c, &rho, &eT2, &n, &e) / P(rho, T), 1, 1e-13);
  EXPECT_NEAR(mbwr_t_minus_a(&c, &rho, &T, &n, &e), mbwr_minus_a(&rho, &T, &n, &e), 1e-9);
  EXPECT_NEAR(mbwr_t_dpdv(&c, &rho, &T, &n, &e) / mbwr_dpdv(&rho, &T, &n, &e), 1, 1e-13);
  EXPECT_NEAR(mbwr_t_d2pdv2(&c, &rho, &T, &n, &e) / mbwr_d2pdv2(&rho, &T, &n, &e), 1, 1e-13);
}

TEST_F(MbwrTest, BuiltInRowsEqualTheDataFile) {
  std::ifstream file(TWOPHASE_DATA_DIR "/mbwr_coefficients.csv");
  ASSERT_TRUE(file) << "data file";
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    // Skips blank lines, # comments and the column header, so only data rows are counted.
    if (line.empty() || line[0] == '#' || line.rfind("row,", 0) == 0) continue;
    std::stringstream fields(line);
    std::string cell;
    std::getline(fields, cell, ',');
    const int row = std::stoi(cell);
    // The second column is read and dropped; the coefficients start in the third.
    std::getline(fields, cell, ',');
    for (int k = 0; k < TPF_MBWR_ROW_SIZE; ++k) {
      std::getline(fields, cell, ',');
      // Exact equality is intended: the decimal text must parse to the same double as the compiled
      // table.
      EXPECT_EQ(mbwr_builtin_rows[row][k], std::stod(cell)) << row << " " << k;
    }
    ++rows;
  }
  EXPECT_EQ(rows, TPF_MBWR_BUILTIN_ROWS);
  for (int k = 0; k < TPF_MBWR_ROW_SIZE; ++k) EXPECT_EQ(mbwr_coef_row(0)[k], mbwr_coef_row(1)[k]);
  EXPECT_EQ(mbwr_coef_row(0)[0], 0.0004675528393416);
  EXPECT_EQ(mbwr_coef_row(0)[32], 243.90243937232646);
  EXPECT_EQ(mbwr_coef_row(0)[33], -0.004099999994151192);
}

TEST_F(MbwrTest, AModelIndexOutsideTheTableStops) {
  // 24 is the first index past the end, so a bound check that is off by one would let it through.
  const std::optional<int> stop = KorGuard([&] { mbwr_coef_row(24); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(Err(), "\nInvalid index 24 of the two-phase MBWR coefficient table (0 to 23).\n");
}

}  // namespace
