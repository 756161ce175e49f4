// Every variant of every built-in fluid, created as a gas of the gas library (its loading
// sequence into the two-phase library, with the ideal gas at 298 K as reference state) and
// evaluated at a compressed liquid, a vapour and a supercritical state inside the validity
// domain its record declares for the equation of state and both transport models: the gas
// library's density, heat capacity, enthalpy, entropy, viscosity and conductivity and the
// two-phase pressure, speed of sound and surface tension are finite and physical.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gas_library.h"
#include "twophase_test_support.h"

namespace {

struct State {
  const char* name;
  double p, T;
};

struct Properties {
  double rho, cp, h, s, mu, lambda, p, w, sigma;
};

class BuiltinFluidTest : public TwoPhaseDataTest, public testing::WithParamInterface<int> {
 protected:
  // The fluid of row and variant as gas index through the gas library: its slot, or -1 when
  // the loading stopped the run.
  int Register(int row, int variant, int index) {
    const int fluid = row + 1, mode = 3, instance = 1;
    const double reference[5] = {25, 1e5, 0, 0, 0};
    const std::optional<int> stop = KorGuard([&] {
      yeb_register_tpf_gas_(TpfFluidNames[row], &index, &fluid, &mode, reference, &variant,
                            &instance);
    });
    return stop ? -1 : GetTpGas(index)->tpfSlot;
  }
  static Properties At(const State& s, int index, int slot) {
    Properties x{};
    int g = index;
    x.rho = yeb_rho_(&s.p, &s.T, &g);
    x.cp = yeb_cp_(&s.p, &s.T, &g);
    x.h = yeb_h_(&s.p, &s.T, &g);
    x.s = yeb_s_(&s.p, &s.T, &g);
    x.mu = yeb_mu_(&s.p, &s.T, &g);
    x.lambda = yeb_lam_(&s.p, &s.T, &g);
    const double v = 1 / x.rho, ignored = 0;
    x.p = tpf_p_(&v, &s.T, &slot);
    x.w = tpf_w_(&v, &s.T, &slot);
    x.sigma = tpf_sigma_(&ignored, &s.T, &slot);
    return x;
  }
};

// The Helmholtz-mixture variants of R407C and R410A load once their saturation tables exist.
bool MixtureTableMissing(int row, int variant, const std::string& err) {
  return (row == 24 || row == 25) && variant == 2 &&
         err.find("No built-in saturation table") != std::string::npos;
}

TEST_P(BuiltinFluidTest, EveryVariantGivesFinitePropertiesInsideItsDomain) {
  const int row = GetParam();
  for (int variant = 1; variant <= TpfFluidVariantCount[row]; ++variant) {
    const std::string where = std::string(TpfFluidNames[row]) + " (row " + std::to_string(row) +
                              ") variant " + std::to_string(variant);
    const int index = variant;
    capture.Clear();
    const int slot = Register(row, variant, index);
    if (slot < 0 && MixtureTableMissing(row, variant, Err())) continue;
    ASSERT_GT(slot, 0) << where << Err();
    const TpfEosRecord* r = tpf_get_first_eos(slot);
    const double Tc = r->critT, pc = r->critP * 1000;
    const double Tmin = std::fmax(r->minT, std::fmax(r->muMinT, r->lambdaMinT));
    const double Tmax = std::fmin(r->maxT, std::fmin(r->muMaxT, r->lambdaMaxT));
    const double pmax = 1000 * std::fmin(r->maxP, std::fmin(r->muMaxP, r->lambdaMaxP));
    const double rhoMax =
        r->molarMass * std::fmin(r->maxRho, std::fmin(r->muMaxRho, r->lambdaMaxRho));
    const double T = Tmin + 0.3 * (Tc - Tmin);
    double vV = 0, vL = 0, psat = 0;
    KorGuard([&] { tpf_sat_t_(&T, &vV, &vL, &psat, &slot); });
    const State states[3] = {{"liquid", std::fmin(2 * psat + 1e5, 0.5 * pmax), T},
                             {"vapour", 0.5 * psat, T},
                             {"supercritical", std::fmin(2 * pc, 0.5 * (pc + pmax)),
                              std::fmin(1.3 * Tc, 0.5 * (Tc + Tmax))}};
    ASSERT_GT(states[2].p, pc) << where;
    ASSERT_GT(states[2].T, Tc) << where;
    for (int k = 0; k < 3; ++k) {
      const State& s = states[k];
      const std::string at = where + ", " + s.name + " at " + std::to_string(s.p) + " Pa and " +
                             std::to_string(s.T) + " K";
      Properties x{};
      const std::optional<int> stop = KorGuard([&] { x = At(s, index, slot); });
      ASSERT_FALSE(stop.has_value()) << at << Err();
      for (double value : {x.rho, x.cp, x.h, x.s, x.mu, x.lambda, x.p, x.w, x.sigma})
        EXPECT_TRUE(std::isfinite(value)) << at;
      EXPECT_GT(x.rho, 0) << at;
      EXPECT_LT(x.rho, rhoMax) << at;
      EXPECT_NEAR(x.p / s.p, 1, 1e-6) << at;
      EXPECT_GT(x.cp, 0) << at;
      EXPECT_GT(x.w, 0) << at;
      EXPECT_GT(x.mu, 0) << at;
      EXPECT_GT(x.lambda, 0) << at;
      // The surface tension ends at the critical temperature; that of R1234yf at the 395.37 K
      // of its power law, and R1233zd's power-law row and the unnamed mixtures have none.
      const double sigmaEnd = row == 20 ? 395.37 : Tc;
      if (s.T < sigmaEnd && r->sigmaKind != 99 && row != 19)
        EXPECT_GT(x.sigma, 0) << at;
      else
        EXPECT_EQ(x.sigma, 0) << at;
      // The liquid is denser than its saturated liquid, the vapour lighter than its vapour.
      if (k == 0) {
        EXPECT_GT(x.rho * vL, 1) << at;
      } else if (k == 1) {
        EXPECT_LT(x.rho * vV, 1) << at;
      }
    }
    EXPECT_EQ(Err(), "") << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, BuiltinFluidTest, testing::Range(0, TPF_BUILTIN_FLUIDS));

}  // namespace
