// NASA coefficient laws: N2 on its published coefficients against the JANAF tables, the
// continuity corrections at inner bounds, the end blocks beyond the outer bounds, the block
// lookup, and the NASA transport laws against published dilute-gas values.
#include <cmath>

#include "gas_library_test_support.h"

using namespace gastest;

namespace {

// N2, ideal gas at 1 bar: cp and S in J/(mol K), H(T) - H(298.15) in kJ/mol (NIST-JANAF
// Thermochemical Tables, 4th edition, Chase 1998).
struct JanafRow {
  double T, cp, S, dH;
};
constexpr JanafRow kJanafN2[] = {
    {298.15, 29.124, 191.609, 0.0}, {300, 29.125, 191.789, 0.054},  {400, 29.249, 200.181, 2.971},
    {500, 29.580, 206.739, 5.911},  {600, 30.110, 212.176, 8.894},  {700, 30.754, 216.866, 11.937},
    {800, 31.433, 221.017, 15.046}, {900, 32.090, 224.757, 18.223}, {1000, 32.697, 228.170, 21.463},
};
constexpr JanafRow kJanafN2High[] = {{1500, 34.852, 241.880, 38.405},
                                     {2000, 35.987, 252.074, 56.137},
                                     {3000, 37.029, 266.891, 92.715}};

// A cp polynomial written out here: a1 T^-2 + a2 T^-1 + a3 + a4 T + ... + a7 T^4.
double CpPolynomial(const double* a, double T) {
  double s = 0;
  for (int k = 0; k < 7; ++k) s += a[k] * std::pow(T, k - 2);
  return s;
}

class NasaLawTest : public GasTest {
 protected:
  static double MolarCp(double T, int g) { return Cp(1e5, T, g) * kMN2; }
  static double MolarH(double T, int g) { return H(1e5, T, g) * kMN2; }
  // Entropy at the 1 Pa reference pressure of the library, where the pressure term vanishes.
  static double MolarS(double T, int g) { return S(1, T, g) * kMN2; }
  void ExpectJanaf(const JanafRow& row, int g) {
    EXPECT_NEAR(MolarCp(row.T, g), row.cp, 0.002 * row.cp) << row.T;
    EXPECT_NEAR((MolarH(row.T, g) - MolarH(298.15, g)) / 1000, row.dH, 0.003 + 2e-4 * row.dH)
        << row.T;
    EXPECT_NEAR(MolarS(row.T, g), row.S, 0.01) << row.T;
  }
};

TEST_F(NasaLawTest, N2AsOneRangeMatchesJanafHeatCapacityEnthalpyAndEntropy) {
  Register(N2OneRange(), 300);
  for (const JanafRow& row : kJanafN2) ExpectJanaf(row, 300);
  // A reference element: its enthalpy is zero at 298.15 K.
  EXPECT_NEAR(MolarH(298.15, 300), 0.0, 1.0);
  // Perfect gas: a tenfold pressure lowers the entropy by r ln 10 and leaves h alone.
  EXPECT_NEAR(S(1e5, 500, 300) - S(1e6, 500, 300), kR / kMN2 * std::log(10.0), 1e-9);
  EXPECT_EQ(H(1e5, 500, 300), H(1e7, 500, 300));
  EXPECT_EQ(Err(), "");
}

TEST_F(NasaLawTest, TwoRangesFollowJanafAndTheFirstRangeFixesTheReference) {
  Register(N2TwoRanges(), 1);
  for (const JanafRow& row : kJanafN2) ExpectJanaf(row, 1);
  for (const JanafRow& row : kJanafN2High) ExpectJanaf(row, 1);

  // Other h and s constants of the second range are overridden by the continuity corrections.
  GasData shifted = N2TwoRanges();
  const int high = 1 + 3 + 9;  // n, three bounds, the first block
  shifted.cp[high + 7] += 250;
  shifted.cp[high + 8] -= 3;
  shifted.cp[high + 2] += 0.01;  // and a cp offset, corrected at the bound
  Register(shifted, 2);
  for (double T : {1000.0, 1000.5, 2500.0}) {
    EXPECT_NEAR(H(1e5, T, 2), H(1e5, T, 1), 1e-7 * std::fabs(H(1e5, T, 1))) << T;
    EXPECT_NEAR(S(1e5, T, 2), S(1e5, T, 1), 1e-9 * S(1e5, T, 1)) << T;
  }
  const double dT = 1e-7;
  EXPECT_NEAR(Cp(1e5, 1000 - dT, 2), Cp(1e5, 1000 + dT, 2), 1e-6);
  EXPECT_NEAR(H(1e5, 1000 - dT, 2), H(1e5, 1000 + dT, 2), 1e-3);
}

TEST_F(NasaLawTest, TheQuadraticEndBlocksContinueCpWithItsSlopeAndStayContinuous) {
  Register(N2OneRange(), 1);
  for (double Te : {200.0, 1000.0}) {
    const double in = Te == 200 ? 1 : -1;  // direction into the range
    const double h = 1e-4;
    const double f1 = Cp(1e5, Te + in * h, 1), f2 = Cp(1e5, Te + 2 * in * h, 1);
    const double g = (f2 - f1) / (in * h);  // slope of the range law at the bound
    const double cp0 = 2 * f1 - f2;
    const double q = g * g / (2 * cp0);
    for (double d : {30.0, 60.0}) {
      const double dx = -in * d;
      EXPECT_NEAR(Cp(1e5, Te + dx, 1), cp0 + g * dx + q * dx * dx, 2e-4 * cp0) << Te << " " << dx;
    }
    EXPECT_NEAR(Cp(1e5, Te - 1e-9, 1), Cp(1e5, Te + 1e-9, 1), 1e-6) << Te;
    EXPECT_NEAR(H(1e5, Te - 1e-9, 1), H(1e5, Te + 1e-9, 1), 1e-4) << Te;
    EXPECT_NEAR(S(1e5, Te - 1e-9, 1), S(1e5, Te + 1e-9, 1), 1e-7) << Te;
    // h stays the integral of cp beyond the bound, s that of cp / T.
    const double T1 = Te - in * 30, T2 = Te - in * 31, Tm = (T1 + T2) / 2;
    EXPECT_NEAR((H(1e5, T1, 1) - H(1e5, T2, 1)) / (T1 - T2), Cp(1e5, Tm, 1), 1e-3);
    EXPECT_NEAR((S(1e5, T1, 1) - S(1e5, T2, 1)) / (T1 - T2), Cp(1e5, Tm, 1) / Tm, 1e-4);
  }
}

TEST_F(NasaLawTest, EndModesGiveConstantLinearQuadraticOrRepeatedLaws) {
  // cp/r = 3 + 0.004 T - 6e-6 T^2 on 300..700 K: rising at 300 K, falling at 700 K.
  const double block[9] = {0, 0, 3, 0.004, -6e-6, 0, 0, 10, 1};
  const auto data = Ranges({300, 700}, {block}, 9);
  RegisterFlat(1, {0, kMN2, 0, 0, 0, 100, 3000, 0});
  const double r = R(1);
  auto law = [&](double T) { return r * CpPolynomial(block, T); };
  auto slope = [&](double T) { return r * (0.004 - 12e-6 * T); };

  SetGasCpRanges(data.data(), 0, 1);
  EXPECT_NEAR(Cp(1e5, 250, 1), law(300), 1e-9);
  EXPECT_NEAR(Cp(1e5, 900, 1), law(700), 1e-9);
  EXPECT_NEAR(H(1e5, 250, 1), H(1e5, 300, 1) - 50 * law(300), 1e-6);

  SetGasCpRanges(data.data(), 1, 1);
  EXPECT_NEAR(Cp(1e5, 250, 1), law(300) - 50 * slope(300), 1e-9);
  EXPECT_NEAR(Cp(1e5, 800, 1), law(700) + 100 * slope(700), 1e-9);

  SetGasCpRanges(data.data(), 2, 1);
  // Beyond 700 K the falling law goes down to half its bound value and rises again.
  double lowest = 1e300, where = 0;
  for (double T = 700; T < 3000; T += 0.5)
    if (Cp(1e5, T, 1) < lowest) lowest = Cp(1e5, T, 1), where = T;
  EXPECT_NEAR(lowest, law(700) / 2, 1e-3);
  EXPECT_GT(where, 700);
  EXPECT_GT(Cp(1e5, 2999, 1), lowest);

  SetGasCpRanges(data.data(), 5, 1);
  for (double T : {100.0, 250.0, 900.0}) EXPECT_NEAR(Cp(1e5, T, 1), law(T), 1e-9) << T;
  for (double T : {300.0, 700.0}) {
    EXPECT_NEAR(H(1e5, T - 1e-9, 1), H(1e5, T + 1e-9, 1), 1e-4);
    EXPECT_NEAR(S(1e5, T - 1e-9, 1), S(1e5, T + 1e-9, 1), 1e-7);
  }
}

TEST_F(NasaLawTest, TheBlockInForceIsTheFirstWhoseBoundLiesAbove) {
  Register(N2TwoRanges(), 7);
  const int g = 7;
  double* block = nullptr;
  struct Case {
    double T;
    int k;
  } cases[] = {{150, 0},  {199.999, 0}, {200, 1},  {999.999, 1},
               {1000, 2}, {5999, 2},    {6000, 3}, {1e5, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(yeb_get_cp_range_(&c.T, &block, &g), c.k) << c.T;
    ASSERT_NE(block, nullptr);
  }
  // The first range is installed as given.
  const double T = 500;
  yeb_get_cp_range_(&T, &block, &g);
  for (int j = 0; j < 9; ++j) EXPECT_EQ(block[j], kN2Low[j]) << j;
  double Tmin = 0, Tmax = 0, mid = 0;
  GetGasCpDomain(&Tmin, &Tmax, &mid, 7);
  EXPECT_EQ(Tmin, 200);
  EXPECT_EQ(Tmax, 6000);
  EXPECT_EQ(mid, 3100);
}

TEST_F(NasaLawTest, N2TransportMatchesPublishedDiluteGasValues) {
  Register(N2TwoRanges(), 1);
  // Dilute-gas N2 at 300 K: 17.89 uPa s and 25.97 mW/(m K) (Lemmon and Jacobsen, Int. J.
  // Thermophys. 25 (2004) 21).
  EXPECT_NEAR(Mu(1e5, 300, 1), 17.89e-6, 0.01 * 17.89e-6);
  EXPECT_NEAR(Lam(1e5, 300, 1), 25.97e-3, 0.015 * 25.97e-3);
  // Beyond the last bound the last range is extrapolated, below the first the first.
  auto law = [](const double* t, double T, double f) {
    return f * std::exp(t[0] * std::log(T) + t[1] / T + t[2] / (T * T) + t[3]);
  };
  EXPECT_NEAR(Mu(1e5, 150, 1), law(kN2MuLow, 150, 1e-7), 1e-18);
  // (the second range is corrected by the small mismatch of the published ranges at 1000 K).
  EXPECT_NEAR(Lam(1e5, 7000, 1), law(kN2LamHigh, 7000, 1e-4), 1e-6 * Lam(1e5, 7000, 1));
}

TEST_F(NasaLawTest, TransportRangesAreMadeContinuousAtInnerBounds) {
  GasData d = N2TwoRanges();
  const int secondMu = 1 + 3 + 4;
  d.mu[secondMu + 3] += 0.2;  // t4 of the second range
  d.lam[secondMu + 3] -= 0.3;
  Register(d, 1);
  Register(N2TwoRanges(), 2);
  for (double T : {1000.0, 2000.0, 6000.0}) {
    EXPECT_NEAR(Mu(1e5, T, 1), Mu(1e5, T, 2), 1e-9 * Mu(1e5, T, 2)) << T;
    EXPECT_NEAR(Lam(1e5, T, 1), Lam(1e5, T, 2), 1e-9 * Lam(1e5, T, 2)) << T;
  }
  EXPECT_NEAR(Mu(1e5, 1000 - 1e-9, 1), Mu(1e5, 1000, 1), 1e-15);
}

TEST_F(NasaLawTest, TransportExponentIsCappedAndTheResultFloored) {
  const double big[4] = {0, 0, 0, 100}, tiny[4] = {0, 0, 0, -100};
  double result = 0;
  const double T = 300;
  EXPECT_EQ(*transport_mu(&T, big, &result), 1e-7 * std::exp(69.0));
  EXPECT_EQ(*transport_lambda(&T, big, &result), 1e-4 * std::exp(69.0));
  EXPECT_EQ(*transport_mu(&T, tiny, &result), 1e-15);
  EXPECT_EQ(*transport_lambda(&T, tiny, &result), 1e-15);
  // A zero bound is stored as 1e-15.
  const auto mu = Ranges({0, 1000}, {kN2MuLow}, 4);
  RegisterFlat(1, {0, kMN2, 0, 0, 0, 100, 3000, 0});
  SetGasMuRanges(mu.data(), 1);
  EXPECT_EQ(GetTpGas(1)->muBounds[0], 1e-15);
}

TEST_F(NasaLawTest, ReinstalledRangesReplaceTheirBlocks) {
  Register(N2TwoRanges(), 1);
  const auto one = Ranges({100, 3000}, {kN2Low}, 9);
  for (int k = 0; k < 50; ++k) SetGasCpRanges(one.data(), 2, 1);
  const TpGas* gas = GetTpGas(1);
  EXPECT_EQ(gas->cpRangeCount, 3);
  EXPECT_EQ(gas->cpBlockStoreCount, 3);
  EXPECT_EQ(gas->cpBlocks, gas->cpBlockStore);
  EXPECT_NEAR(Cp(1e5, 500, 1) * kMN2, 29.580, 0.06);
}

}  // namespace
