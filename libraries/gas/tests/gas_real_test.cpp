// Real gases on cubic equations of state: the closed-form volume against an independent
// solution of the compressibility cubic and the published Peng-Robinson critical
// compressibility, the root choice, the series form, the volume cache, the departures and
// derivatives against thermodynamic identities by finite differences, the sensitivities to the
// constants, the perfect gas, and the temperature from enthalpy.
#include "gas_real.h"

#include <cmath>
#include <vector>

#include "gas_internal.h"
#include "gas_library_test_support.h"

using namespace gastest;

namespace {

// CO2: critical point and acentric factor (Span and Wagner, J. Phys. Chem. Ref. Data 25 (1996)
// 1509), molar mass in kg/mol.
constexpr double kCO2Tc = 304.1282, kCO2pc = 7.3773e6, kCO2Omega = 0.22394, kMCO2 = 0.0440098;

std::vector<double> CO2(int eosind) {
  return {double(eosind), kMCO2, kCO2Tc, kCO2pc, kCO2Omega, 100, 3000, 0};
}

// Peng and Robinson (Ind. Eng. Chem. Fundam. 15 (1976) 59) in molar form, with the library's
// values of their constants: the real roots of
// Z^3 - (1 - B) Z^2 + (A - 3 B^2 - 2 B) Z - (A B - B^2 - B^3) = 0, found by bisection between
// the sign changes of a fine scan.
std::vector<double> PengRobinsonZ(double p, double T) {
  const double R = kR, k = 0.37464 + 1.54226 * kCO2Omega - 0.26992 * kCO2Omega * kCO2Omega;
  const double alpha = std::pow(1 + k * (1 - std::sqrt(T / kCO2Tc)), 2);
  const double a = 0.457235583 * R * R * kCO2Tc * kCO2Tc / kCO2pc * alpha;
  const double b = 0.07779607 * R * kCO2Tc / kCO2pc;
  const double A = a * p / (R * R * T * T), B = b * p / (R * T);
  auto f = [&](double Z) {
    return ((Z - (1 - B)) * Z + (A - 3 * B * B - 2 * B)) * Z - (A * B - B * B - B * B * B);
  };
  std::vector<double> roots;
  const int steps = 200000;
  for (int i = 0; i < steps; ++i) {
    double lo = B + (2.0 - B) * i / steps, hi = B + (2.0 - B) * (i + 1) / steps;
    if (f(lo) == 0) roots.push_back(lo);
    if ((f(lo) < 0) != (f(hi) < 0) && f(hi) != 0) {
      for (int k2 = 0; k2 < 200; ++k2) {
        const double mid = 0.5 * (lo + hi);
        ((f(lo) < 0) == (f(mid) < 0) ? lo : hi) = mid;
      }
      roots.push_back(0.5 * (lo + hi));
    }
  }
  return roots;
}

class RealGasTest : public GasTest {
 protected:
  // A gas with the given equation-of-state data and a constant cp/r of 3.5.
  int Gas(int index, const std::vector<double>& eos) {
    RegisterFlat(index, eos);
    return index;
  }
  static double V(double p, double T, int g) { return 1 / Rho(p, T, g); }
};

TEST_F(RealGasTest, PengRobinsonDensityOfSupercriticalCO2MatchesAnIndependentCubicSolve) {
  const int g = Gas(1, CO2(EOSIND_PR));
  for (auto [p, T] : {std::pair{10e6, 350.0}, {20e6, 320.0}, {8e6, 310.0}, {30e6, 500.0}}) {
    const std::vector<double> Z = PengRobinsonZ(p, T);
    ASSERT_EQ(Z.size(), 1u) << p << " " << T;
    const double rho = p * kMCO2 / (Z[0] * kR * T);
    EXPECT_NEAR(Rho(p, T, g), rho, 1e-7 * rho) << p << " " << T;
  }
  // At the critical point the equation has a triple root, Zc = 0.3074 (Peng and Robinson).
  // The ninth digit of the library's constant moves the root by the cube root of its error:
  // the computed largest root stays within 1 % of it.
  const double Zc = kCO2pc * V(kCO2pc, kCO2Tc, g) / (R(g) * kCO2Tc);
  EXPECT_NEAR(Zc, 0.3074, 0.003);
  EXPECT_NEAR(Zc, PengRobinsonZ(kCO2pc, kCO2Tc).back(), 1e-6);
}

TEST_F(RealGasTest, WhereThreeRootsExistTheLargestIsTaken) {
  const int g = Gas(1, CO2(EOSIND_PR));
  // 280 K: below the critical temperature; 4.5 MPa lies above the vapour pressure, where the
  // liquid-like root would be the stable one.
  for (double p : {3e6, 4.5e6}) {
    const std::vector<double> Z = PengRobinsonZ(p, 280);
    ASSERT_EQ(Z.size(), 3u) << p;
    const double Zgas = p * V(p, 280, g) / (R(g) * 280);
    EXPECT_NEAR(Zgas, Z[2], 1e-9) << p;
  }
}

TEST_F(RealGasTest, TheDepressedCubicRootIsTheLargestRealRootOnBothSidesOfTheSeriesSwitch) {
  // The series form applies for |4 P^3 / (27 Q^2)| below 4 (0.04)^3 / 27, that is for P below
  // 0.04 |Q|^(2/3); both forms give the same root at the switch.
  OptsRG2_init();  // done by the first registry of the process
  EXPECT_EQ(OptsRG2_defaultTolerance(), 9.481481481481483e-06);
  const double below = RealGasDepressedRoot(0.04 * (1 - 1e-9), 1.0);
  const double above = RealGasDepressedRoot(0.04 * (1 + 1e-9), 1.0);
  EXPECT_NEAR(below, -0.986667467, 5e-10);
  EXPECT_NEAR(above, below, 1e-10);
  struct Case {
    double P, Q;
  } cases[] = {{0.04, 1},  {-3, 1}, {-3, -1},     {-3, -2}, {2, 5},    {1e-5, -8},
               {-1e-4, 3}, {0, 0},  {-0.1, 1e-3}, {5, 0},   {-12, -16}};
  for (const Case& c : cases) {
    const double y = RealGasDepressedRoot(c.P, c.Q);
    const double scale = std::max({1.0, std::fabs(c.P), std::fabs(c.Q)});
    EXPECT_NEAR((y * y + c.P) * y + c.Q, 0.0, 1e-12 * scale) << c.P << " " << c.Q;
    // The two other roots solve x^2 + y x + y^2 + P = 0; real ones lie at or below y.
    const double d = -3 * y * y - 4 * c.P;
    if (d >= 0) {
      EXPECT_LE((-y + std::sqrt(d)) / 2, y + 1e-7) << c.P << " " << c.Q;
    }
  }
  EXPECT_EQ(RealGasCbrt(-8), -2);
  EXPECT_EQ(RealGasCbrt(27), 3);
  EXPECT_FALSE(std::signbit(RealGasCbrt(-0.0)));
}

TEST_F(RealGasTest, AtLowPressureEveryEquationIsNearlyAPerfectGas) {
  for (int eos : {EOSIND_VDW, EOSIND_RK, EOSIND_SRK, EOSIND_PR}) {
    const int g = Gas(eos, CO2(eos));
    const double ideal = R(g) * 300 / 1000;
    EXPECT_NEAR(V(1000, 300, g), ideal, 0.002 * ideal) << eos;
    // The departures vanish as the volume grows.
    const double v = V(1, 300, g), p = 1, T = 300;
    const TpGas* gas = GetTpGas(g);
    const double r = R(g);
    EXPECT_NEAR(RealGasHDeparture(&v, &p, &T, gas), 0, 1e-6 * r * T) << eos;
    EXPECT_NEAR(RealGasSDeparture(&v, &p, &T, gas), 0, 1e-6 * r) << eos;
    EXPECT_NEAR(RealGasCpDeparture(&v, &p, &T, gas), 0, 1e-6 * r) << eos;
    const int index = g;
    EXPECT_NEAR(realgas_z_(&v, &p, &T, &index), 1, 1e-6) << eos;
  }
}

TEST_F(RealGasTest, PropertiesObeyTheThermodynamicIdentities) {
  for (int eos : {EOSIND_VDW, EOSIND_RK, EOSIND_SRK, EOSIND_PR}) {
    const int g = Gas(eos, CO2(eos));
    for (auto [p, T] : {std::pair{5e6, 400.0}, {12e6, 330.0}, {2e6, 260.0}}) {
      const double dp = p * 1e-5, dT = 1e-3;
      const double v = V(p, T, g);
      const double dvdp = (V(p + dp, T, g) - V(p - dp, T, g)) / (2 * dp);
      const double dvdT = (V(p, T + dT, g) - V(p, T - dT, g)) / (2 * dT);
      EXPECT_NEAR(Dvdp(p, T, g), dvdp, 1e-6 * std::fabs(dvdp)) << eos << " " << p;
      EXPECT_NEAR(DvdT(p, T, g), dvdT, 1e-6 * std::fabs(dvdT)) << eos << " " << p;
      EXPECT_NEAR(DpdT(p, T, g), -dvdT / dvdp, 1e-6 * std::fabs(dvdT / dvdp)) << eos << " " << p;
      // cp = (dh/dT)_p, (ds/dT)_p = cp / T, (ds/dp)_T = -(dv/dT)_p, (dh/dp)_T = v - T (dv/dT)_p.
      const double cp = (H(p, T + dT, g) - H(p, T - dT, g)) / (2 * dT);
      EXPECT_NEAR(Cp(p, T, g), cp, 1e-6 * cp) << eos << " " << p;
      const double dsdT = (S(p, T + dT, g) - S(p, T - dT, g)) / (2 * dT);
      EXPECT_NEAR(dsdT, Cp(p, T, g) / T, 1e-6 * dsdT) << eos << " " << p;
      const double dsdp = (S(p + dp, T, g) - S(p - dp, T, g)) / (2 * dp);
      EXPECT_NEAR(dsdp, -dvdT, 1e-5 * std::fabs(dvdT)) << eos << " " << p;
      const double dhdp = (H(p + dp, T, g) - H(p - dp, T, g)) / (2 * dp);
      EXPECT_NEAR(Dhdp(p, T, g), dhdp, 1e-5 * std::fabs(dhdp)) << eos << " " << p;
      EXPECT_NEAR(dhdp, v - T * dvdT, 1e-5 * std::fabs(dhdp)) << eos << " " << p;
      // cv = cp - T (dv/dT)_p (dp/dT)_v
      EXPECT_NEAR(Cv(p, T, g), Cp(p, T, g) + T * dvdT * dvdT / dvdp, 1e-5 * Cp(p, T, g));
    }
  }
}

TEST_F(RealGasTest, VanDerWaalsHeatCapacityDepartureHasItsClosedForm) {
  const int g = Gas(1, CO2(EOSIND_VDW));
  const TpGas* gas = GetTpGas(g);
  const double p = 6e6, T = 350, v = V(p, T, g), r = R(g);
  const double a = gas->eosConstants[0], b = gas->eosConstants[1];
  const double X = 2 * a * (v - b) * (v - b) / (r * T * v * v * v);
  EXPECT_NEAR(RealGasCpDeparture(&v, &p, &T, gas), r * X / (1 - X), 1e-9 * r);
  EXPECT_NEAR(RealGasDvdT(&v, &p, &T, gas),
              -RealGasDvdp(&v, &p, &T, gas) * RealGasDpdT(&v, &p, &T, gas), 1e-9 * v / T);
}

TEST_F(RealGasTest, SensitivitiesToTheConstantsMatchFiniteDifferences) {
  for (int eos : {EOSIND_VDW, EOSIND_RK, EOSIND_SRK, EOSIND_PR}) {
    const int g = Gas(eos, CO2(eos));
    TpGas* gas = GetTpGas(g);
    const double p = 5e6, T = 350;
    const double v = V(p, T, g);
    // The volume with one constant changed (the cache is reset for every solve).
    auto volumeWith = [&](double* field, double value) {
      const double kept = *field;
      *field = value;
      ResetGasVolumeCache(gas);
      double out = 0;
      RealGasVolume(&out, &p, &T, gas);
      *field = kept;
      ResetGasVolumeCache(gas);
      return out;
    };
    auto hWith = [&](double* field, double value) {
      const double kept = *field;
      *field = value;
      const double h = RealGasHDeparture(&v, &p, &T, gas);
      *field = kept;
      return h;
    };
    struct Constant {
      double* field;
      double (*dv)(const double*, const double*, const double*, const int*);
      double (*dh)(const double*, const double*, const double*, const int*);
    } constants[] = {{&gas->eosConstants[0], realgas_dvda_, realgas_dhda_},
                     {&gas->eosConstants[1], realgas_dvdb_, realgas_dhdb_},
                     {gas->gasConstant, realgas_dvdr_, realgas_dhdr_}};
    for (const Constant& c : constants) {
      const double x = *c.field, d = x * 1e-6;
      const double dv = (volumeWith(c.field, x + d) - volumeWith(c.field, x - d)) / (2 * d);
      const double dh = (hWith(c.field, x + d) - hWith(c.field, x - d)) / (2 * d);
      EXPECT_NEAR(c.dv(&v, &p, &T, &g), dv, 1e-6 * std::fabs(dv)) << eos << " " << x;
      EXPECT_NEAR(c.dh(&v, &p, &T, &g), dh, 1e-6 * std::fabs(dh)) << eos << " " << x;
    }
  }
}

TEST_F(RealGasTest, APerfectGasHasTheTextbookForms) {
  const int g = Gas(1, {0, 0.028965, 132.5, 3.77e6, 0.035, 100, 3000, 0});
  const double r = kR / 0.028965, p = 1e5, T = 300;
  EXPECT_DOUBLE_EQ(R(g), r);
  EXPECT_DOUBLE_EQ(Rho(p, T, g), p / (r * T));
  EXPECT_DOUBLE_EQ(Cv(p, T, g), Cp(p, T, g) - r);
  EXPECT_DOUBLE_EQ(Cp(p, T, g), 3.5 * r);
  EXPECT_EQ(Dhdp(p, T, g), 0);
  const double v = 1 / Rho(p, T, g);
  EXPECT_DOUBLE_EQ(DvdT(p, T, g), v / T);
  EXPECT_DOUBLE_EQ(Dvdp(p, T, g), -v / p);
  EXPECT_DOUBLE_EQ(DpdT(p, T, g), p / T);
  const TpGas* gas = GetTpGas(g);
  EXPECT_EQ(RealGasHDeparture(&v, &p, &T, gas), 0);
  EXPECT_EQ(RealGasSDeparture(&v, &p, &T, gas), 0);
  EXPECT_EQ(RealGasCpDeparture(&v, &p, &T, gas), 0);
  for (auto f : {realgas_dvda_, realgas_dvdb_, realgas_dhda_, realgas_dhdb_, realgas_dhdr_})
    EXPECT_EQ(f(&v, &p, &T, &g), 0);
  EXPECT_DOUBLE_EQ(realgas_dvdr_(&v, &p, &T, &g), T / p);
  EXPECT_DOUBLE_EQ(realgas_z_(&v, &p, &T, &g), 1);
}

TEST_F(RealGasTest, TheConstantsOfTheCubicsComeFromTheCriticalPoint) {
  // eosind 2.6 is read as 3; 0 keeps Tc and gives no a, b, m.
  Gas(1, {2.6, kMCO2, kCO2Tc, kCO2pc, kCO2Omega, 100, 3000, 0});
  EXPECT_EQ(GetTpGas(1)->eosind, EOSIND_SRK);
  const double r = kR / kMCO2;
  const double* c = GetTpGas(1)->eosConstants;
  EXPECT_DOUBLE_EQ(c[0], 0.42748024 * r * r * kCO2Tc * kCO2Tc / kCO2pc);
  EXPECT_DOUBLE_EQ(c[1], 0.08664035 * r * kCO2Tc / kCO2pc);
  EXPECT_DOUBLE_EQ(c[2], 0.48 + 1.574 * kCO2Omega - 0.176 * kCO2Omega * kCO2Omega);
  EXPECT_EQ(c[3], kCO2Tc);
  Gas(2, CO2(0));
  EXPECT_EQ(GetTpGas(2)->eosConstants[0], 0);
  EXPECT_EQ(GetTpGas(2)->eosConstants[1], 0);
  EXPECT_EQ(GetTpGas(2)->eosConstants[2], 0);
  EXPECT_EQ(GetTpGas(2)->eosConstants[3], kCO2Tc);
  // van der Waals at its critical point: Zc = 3/8.
  const int g = Gas(3, CO2(EOSIND_VDW));
  EXPECT_NEAR(kCO2pc * V(kCO2pc, kCO2Tc, g) / (R(g) * kCO2Tc), 0.375, 1e-4);
}

TEST_F(RealGasTest, TheVolumeCacheHoldsForBitIdenticalStatesOnly) {
  const int g = Gas(1, CO2(EOSIND_PR));
  TpGas* gas = GetTpGas(g);
  double p = 5e6, T = 350, v = 0;
  RealGasVolume(&v, &p, &T, gas);
  EXPECT_EQ(gas->lastP, p);
  EXPECT_EQ(gas->lastT, T);
  EXPECT_EQ(gas->lastV, v);
  gas->lastV = 42;  // marks a volume taken from the cache
  double again = 0;
  RealGasVolume(&again, &p, &T, gas);
  EXPECT_EQ(again, 42);
  const double p2 = std::nextafter(p, 1e300);
  RealGasVolume(&again, &p2, &T, gas);
  EXPECT_NEAR(again, v, 1e-9 * v);

  // New constants: the volume of the old ones is not handed out again.
  Gas(2, {EOSIND_PR, kMCO2, 350, 9e6, 0.3, 100, 3000, 0});
  const double fresh = V(p, T, 2);
  gas = GetTpGas(g);  // the registry may have moved when it grew
  RealGasVolume(&again, &p, &T, gas);
  SetGasEosConstants(std::vector<double>{EOSIND_PR, kMCO2, 350, 9e6, 0.3, 100, 3000, 0}.data(), g);
  RealGasVolume(&again, &p, &T, gas);
  EXPECT_EQ(again, fresh);

  // A GM mixture solves every time and leaves the cache alone.
  const int gm = TPGAS_MIXT_GM;
  yebcgp(3, nullptr, nullptr, &gm);
  SetGasEosConstants(CO2(EOSIND_PR).data(), 3);
  TpGas* mix = GetTpGas(3);
  RealGasVolume(&v, &p, &T, mix);
  EXPECT_EQ(mix->lastP, -1.0);
  EXPECT_EQ(mix->lastT, -10.0);
  EXPECT_EQ(mix->lastV, 0.0);
}

TEST_F(RealGasTest, TemperatureFromEnthalpyConvergesOrReportsItsPassLimit) {
  Register(N2TwoRanges(), 1);
  int g = 1, passes = 0;
  const double p = 1e5;
  double h = H(p, 1234.5, 1), T = 300;
  EXPECT_EQ(yeb_temperature_from_h_(&p, &h, &g, &T, &passes), 0);
  EXPECT_NEAR(T, 1234.5, 1e-9);
  EXPECT_LE(passes, 11);
  T = 1234.5;
  EXPECT_EQ(yeb_h_to_T_(&p, &h, &g, &T, &passes), 0);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(T, 1234.5);
  // cp/r = 3.5 - 0.01 T: h has its maximum at 350 K, so a higher enthalpy is never reached.
  const double block[9] = {0, 0, 3.5, -0.01, 0, 0, 0, 0, 0};
  const auto data = Ranges({100, 3000}, {block}, 9);
  SetGasCpRanges(data.data(), 9, 1);
  h = H(p, 350, 1) + 1000;
  T = 300;
  EXPECT_EQ(yeb_temperature_from_h_(&p, &h, &g, &T, &passes), 1);
  EXPECT_EQ(passes, 11);
}

}  // namespace
