// Fixture of the thermal-hydraulic tests: a current system with a dynamic run type,
// recorded messages and a scratch directory, and builders of the test liquids.
//
// The liquids are made-up mineral-oil-like fluids: their numbers only need to be smooth,
// positive where they are evaluated and exercise every term of the laws.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data_test_support.h"
#include "thermohydraulic.h"

class ThTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    KorGuard([] { SetRunType(8); });
    SetMode(0);
    capture.Clear();
  }
  // Mode of the running evaluation (0 accepted point, 1 output, 2 locating).
  static void SetMode(int mode) { SetDisconModeAndFlag(&mode); }
  template <class Body>
  std::optional<int> Run(Body&& body) {
    return KorGuard(body);
  }
  // Runs body and expects it to finish without a fatal stop.
  template <class Body>
  void Ok(Body&& body) {
    std::optional<int> code = KorGuard(body);
    ASSERT_FALSE(code.has_value()) << Err();
  }
};

// Characteristic data (71 values) of an oil with reference point (1e5 Pa, 40 degC).
inline std::vector<double> OilCharacteristic(double degree = 20) {
  std::vector<double> v(71, 0.0);
  v[0] = 20;  // ambient temperature
  v[1] = degree;
  v[2] = 1e5;        // reference pressure
  v[3] = 40;         // reference temperature
  v[4] = 1 / 850.0;  // specific volume
  v[5] = 0.03;       // viscosity
  v[6] = 1900;       // cp
  v[7] = 0.13;       // conductivity
  v[8] = 1e3;        // p_min, p_max, t_min, t_max
  v[9] = 5e7;
  v[10] = -20;
  v[11] = 150;
  // Specific volume relative to v_ref: dT, dT^2, dp, dp dT, dp^2.
  v[12] = 7e-4;
  v[13] = 1e-7;
  v[14] = -6e-10;
  v[15] = -3e-12;
  v[16] = 2e-19;
  // Viscosity exponent: dT, dT^2, dp.
  v[17] = -0.012;
  v[18] = 5e-5;
  v[19] = 2e-9;
  // cp relative to cp_ref: dT, dT^2, dp dT, dp.
  v[20] = 1.5e-3;
  v[21] = 1e-7;
  v[22] = 1e-13;
  v[23] = -2e-11;
  // Conductivity relative to lam_ref: dT, dT^2.
  v[24] = -6e-4;
  v[25] = 1e-7;
  // Specific volume: dp^2 dT, dp^2 dT^2, dp dT^2, dp^3, dp^3 dT, dp^3 dT^2.
  v[26] = 1e-22;
  v[27] = 2e-25;
  v[28] = 1e-14;
  v[29] = -1e-28;
  v[30] = 1e-31;
  v[31] = 1e-34;
  v[32] = -1e-11;  // viscosity dp dT
  // Viscosity: dp^2 ... dp^3 dT^3.
  const double visc[11] = {-1e-18, 1e-20, 1e-23, 2e-14, 1e-27, 1e-29,
                           1e-31,  -2e-7, 1e-14, 1e-22, 1e-31};
  for (int k = 0; k < 11; ++k) v[33 + k] = visc[k];
  // Conductivity relative to lam_ref: dp, dp dT, dp^2, dp^2 dT, dp^2 dT^2, dp dT^2, dp^3, ...
  const double lam[9] = {5e-10, 1e-12, -1e-18, 1e-21, 1e-23, 1e-14, 1e-27, 1e-29, 1e-31};
  for (int k = 0; k < 9; ++k) v[44 + k] = lam[k];
  // cp relative to cp_ref: dp^2, dp^2 dT, dp^3, dp^3 dT, dp^4, dp^4 dT.
  const double cp[6] = {1e-19, 1e-21, 1e-27, 1e-29, 1e-35, 1e-37};
  for (int k = 0; k < 6; ++k) v[53 + k] = cp[k];
  v[59] = 0;       // gas content in percent
  v[60] = 1.4;     // polytropic index
  v[61] = 1.8e-5;  // gas viscosity
  v[62] = 2000;    // pvaph
  v[63] = 1000;    // pvapl
  v[64] = 1e-5;    // vapour viscosity
  v[65] = 200;     // vapour molar mass
  v[66] = 1.29;    // gas density at the reference state
  v[67] = 1004;    // cp gas, cp vapour
  v[68] = 1800;
  v[69] = 0.026;  // conductivity gas, vapour
  v[70] = 0.015;
  return v;
}

// An oil with polynomial laws.
inline void DefineOil(int fi, double degree = 20, int cav_mode = 0) {
  std::vector<double> values = OilCharacteristic(degree);
  std::string title = "test oil";
  RegisterThFluidCharData_(values.data(), title.data(), fi, cav_mode);
}

struct TaitValues {
  double ranges[6] = {1e5, 40, 1e3, 1e8, -20, 150};
  double tait[7] = {1092, 6.5e-4, 0.0894, 4e8, -6e5, 200, -0.1};
  double cp[3] = {1900, 3, 0.002};
  int cp_kind = 1;
  int bdftype = 2;
  int visc_kind = 0, visc_mode = 0, lam_mode = 0;
};

// A liquid with a Tait law, over a characteristic record without polynomials (kind 200).
inline int DefineTaitOil(int fi, TaitValues t = {}, int cav_mode = 0,
                         std::vector<double> characteristic = OilCharacteristic(200)) {
  characteristic[1] = 200;
  std::string title = "tait oil";
  RegisterThFluidCharData_(characteristic.data(), title.data(), fi, cav_mode);
  std::string name = "tait oil", empty;
  // Viscosity and conductivity: exponent and linear laws in dT about the reference point.
  double visc[16] = {0.03, -0.012}, lam[12] = {0.13, -6e-4};
  RegisterThFluidViscCoefs_(visc, &fi);
  RegisterThFluidLamCoefs_(lam, &fi);
  return RegisterThFluidBdProp_(&fi, name.data(), t.ranges, t.tait, t.cp, &t.cp_kind, &t.visc_kind,
                                &t.visc_mode, empty.data(), &t.lam_mode, empty.data(), &t.bdftype);
}

// Property of fluid fi at (p, T) through its (p, T, fi) entry.
inline double At(double (*entry)(double*, double*, int*), double p, double t, int fi) {
  return entry(&p, &t, &fi);
}

// Central difference of an entry in p or T.
inline double DiffP(double (*entry)(double*, double*, int*), double p, double t, int fi, double h) {
  return (At(entry, p + h, t, fi) - At(entry, p - h, t, fi)) / (2 * h);
}
inline double DiffT(double (*entry)(double*, double*, int*), double p, double t, int fi, double h) {
  return (At(entry, p, t + h, fi) - At(entry, p, t - h, fi)) / (2 * h);
}

#define EXPECT_REL(actual, expected, tolerance) \
  EXPECT_NEAR((actual), (expected), (tolerance)*std::fabs(static_cast<double>(expected)))
