// Fixture of the gas-library tests: one current system with recorded messages (the registry
// is released at the end of each test), published gas data, and short forms of the calls.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "gas_library.h"
#include "gas_test_support.h"

namespace gastest {

constexpr double kR = 8.3145;       // the library's universal gas constant
constexpr double kMN2 = 0.0280134;  // kg/mol

// NASA Glenn 9-coefficient data of N2 (McBride, Zehe and Gordon, NASA/TP-2002-211556, 2002):
// a1..a7, b1, b2 of the ranges 200-1000 K and 1000-6000 K.
constexpr double kN2Low[9] = {2.210371497e+04,  -3.818461820e+02, 6.082738360e+00,
                              -8.530914410e-03, 1.384646189e-05,  -9.625793620e-09,
                              2.519705809e-12,  7.108460860e+02,  -1.076003744e+01};
constexpr double kN2High[9] = {5.877124060e+05,  -2.239249073e+03, 6.066949220e+00,
                               -6.139685500e-04, 1.491806679e-07,  -1.923105485e-11,
                               1.061954386e-15,  1.283210415e+04,  -1.586640027e+01};
// NASA transport coefficients of N2 (Svehla, NASA TM-4647, 1995): ln(mu / 1e-7 Pa s) and
// ln(lambda / 1e-4 W/(m K)) = t1 ln T + t2/T + t3/T^2 + t4, ranges 200-1000 K and 1000-5000 K.
constexpr double kN2MuLow[4] = {0.62526577, -31.779652, -1640.7983, 1.7454992};
constexpr double kN2MuHigh[4] = {0.87395209, 561.52222, -173948.09, -0.39335958};
constexpr double kN2LamLow[4] = {0.85439436, 105.73224, -12347.848, 0.47793128};
constexpr double kN2LamHigh[4] = {0.88407146, 133.57293, -11429.640, 0.24417019};

// A range array: n, the n + 1 bounds, then the blocks.
inline std::vector<double> Ranges(std::vector<double> bounds,
                                  std::initializer_list<const double*> blocks, int size) {
  std::vector<double> data{static_cast<double>(bounds.size() - 1)};
  data.insert(data.end(), bounds.begin(), bounds.end());
  for (const double* b : blocks) data.insert(data.end(), b, b + size);
  return data;
}

struct GasData {
  std::vector<double> eos, cp, mu, lam;
};

// N2 as one NASA range (200-1000 K) on the given equation of state.
inline GasData N2OneRange(int eosind = 0) {
  return {{double(eosind), kMN2, 126.192, 3.3958e6, 0.0372, 200, 1000, 0},
          Ranges({200, 1000}, {kN2Low}, 9),
          Ranges({200, 1000}, {kN2MuLow}, 4),
          Ranges({200, 1000}, {kN2LamLow}, 4)};
}

inline GasData N2TwoRanges() {
  return {{0, kMN2, 126.192, 3.3958e6, 0.0372, 200, 6000, 0},
          Ranges({200, 1000, 6000}, {kN2Low, kN2High}, 9),
          Ranges({200, 1000, 5000}, {kN2MuLow, kN2MuHigh}, 4),
          Ranges({200, 1000, 5000}, {kN2LamLow, kN2LamHigh}, 4)};
}

}  // namespace gastest

class GasTest : public LossTest {
 protected:
  void Register(const gastest::GasData& d, int index, const char* name = "N2",
                const char* submodel = "ENGMD02", int instance = 1) {
    yeb_register_gas_(d.eos.data(), d.cp.data(), d.mu.data(), d.lam.data(), name, &index, submodel,
                      &instance);
  }
  // A gas with one constant-cp range (cp/r = c) and constant transport laws.
  void RegisterFlat(int index, const std::vector<double>& eos, double cpOverR = 3.5) {
    const double block[9] = {0, 0, cpOverR, 0, 0, 0, 0, 0, 0};
    const double t[4] = {0, 0, 0, 5};
    auto cp = gastest::Ranges({100, 3000}, {block}, 9);
    auto tr = gastest::Ranges({100, 3000}, {t}, 4);
    int instance = 1;
    yeb_register_gas_(eos.data(), cp.data(), tr.data(), tr.data(), "flat", &index, "TEST",
                      &instance);
  }
  static double Rho(double p, double T, int g) { return yeb_rho_(&p, &T, &g); }
  static double Cp(double p, double T, int g) { return yeb_cp_(&p, &T, &g); }
  static double Cv(double p, double T, int g) { return yeb_cv_(&p, &T, &g); }
  static double H(double p, double T, int g) { return yeb_h_(&p, &T, &g); }
  static double S(double p, double T, int g) { return yeb_s_(&p, &T, &g); }
  static double Mu(double p, double T, int g) { return yeb_mu_(&p, &T, &g); }
  static double Lam(double p, double T, int g) { return yeb_lam_(&p, &T, &g); }
  static double DvdT(double p, double T, int g) { return yeb_dvdT_(&p, &T, &g); }
  static double Dvdp(double p, double T, int g) { return yeb_dvdp_(&p, &T, &g); }
  static double Dhdp(double p, double T, int g) { return yeb_dhdp_(&p, &T, &g); }
  static double DpdT(double p, double T, int g) { return yeb_dpdT_(&p, &T, &g); }
  static double R(int g) {
    double r = 0;
    const int one = 1;
    yeb_get_gas_param_(&one, &r, &g);
    return r;
  }
  // Ends the run the way the export layer does (end-of-run callbacks release the registry).
  void EndRun() {
    KorGuard([] { KorcallAtEnd(0); });
  }
};
