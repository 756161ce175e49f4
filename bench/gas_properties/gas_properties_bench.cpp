// Cost of one gas property at (p, T, gas index): cp and h of a NASA gas with two ranges,
// the density of a Peng-Robinson gas solved afresh and served from its volume cache, and the
// viscosity of a two-species mixture by Wilke's rule.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gas_library.h"
#include "korcore.h"

namespace {

// N2, NASA Glenn coefficients (McBride, Zehe and Gordon 2002) and transport (Svehla 1995).
const double kLow[9] = {2.210371497e+04,  -3.818461820e+02, 6.082738360e+00,
                        -8.530914410e-03, 1.384646189e-05,  -9.625793620e-09,
                        2.519705809e-12,  7.108460860e+02,  -1.076003744e+01};
const double kHigh[9] = {5.877124060e+05,  -2.239249073e+03, 6.066949220e+00,
                         -6.139685500e-04, 1.491806679e-07,  -1.923105485e-11,
                         1.061954386e-15,  1.283210415e+04,  -1.586640027e+01};
const double kMu[2][4] = {{0.62526577, -31.779652, -1640.7983, 1.7454992},
                          {0.87395209, 561.52222, -173948.09, -0.39335958}};

std::vector<double> Ranges(const std::vector<double>& bounds,
                           const std::vector<const double*>& blocks, int size) {
  std::vector<double> d{double(bounds.size() - 1)};
  d.insert(d.end(), bounds.begin(), bounds.end());
  for (const double* b : blocks) d.insert(d.end(), b, b + size);
  return d;
}

// One system for the whole run: N2 (gas 1), N2 on Peng-Robinson (gas 2), a light gas (3) and
// their mixture (4).
struct Gases {
  GlobalSystem* system = nullptr;
  Gases() {
    KorGuard([&] {
      system = InitGlobalSystem(1, 1, 1, 0);
      SetGlobalSystem(system);
      const auto cp = Ranges({200, 1000, 6000}, {kLow, kHigh}, 9);
      const auto mu = Ranges({200, 1000, 5000}, {kMu[0], kMu[1]}, 4);
      int instance = 1;
      for (int g : {1, 2}) {
        const double eos[8] = {
            g == 1 ? 0.0 : 4.0, 0.0280134, 126.192, 3.3958e6, 0.0372, 200, 6000, 0};
        yeb_register_gas_(eos, cp.data(), mu.data(), mu.data(), "N2", &g, "BENCH", &instance);
      }
      const double flat[9] = {0, 0, 2.5, 0, 0, 0, 0, 0, 0}, t[4] = {0, 0, 0, 5.3};
      const auto c = Ranges({100, 5000}, {flat}, 9), m = Ranges({100, 5000}, {t}, 4);
      const double eos[8] = {0, 0.0040026, 5.2, 2.27e5, -0.39, 100, 5000, 0};
      int light = 3, mixture = 4;
      yeb_register_gas_(eos, c.data(), m.data(), m.data(), "He", &light, "BENCH", &instance);
      const int kind = TPGAS_MIXT_PN, n = 2;
      yebcgp(mixture, "BENCH", &instance, &kind);
      const double w[2] = {0.7, 0.3};
      const int32_t species[2] = {1, 3};
      yeb_register_mixture_(w, species, &n, &mixture);
    });
  }
};

Gases& World() {
  static Gases gases;
  SetGlobalSystem(gases.system);
  return gases;
}

void BM_NasaCpAndEnthalpy(benchmark::State& state) {
  World();
  int g = 1;
  double p = 2e5, T = 300;
  for (auto _ : state) {
    T = T < 2500 ? T + 1.7 : 300;
    benchmark::DoNotOptimize(yeb_cp_(&p, &T, &g) + yeb_h_(&p, &T, &g));
  }
}
BENCHMARK(BM_NasaCpAndEnthalpy);

void BM_PengRobinsonDensity(benchmark::State& state) {
  World();
  int g = 2;
  double p = 5e6, T = 300;
  const bool fresh = state.range(0) != 0;
  for (auto _ : state) {
    if (fresh) T = T < 900 ? T + 0.37 : 300;
    benchmark::DoNotOptimize(yeb_rho_(&p, &T, &g));
  }
}
BENCHMARK(BM_PengRobinsonDensity)->Arg(1)->Arg(0);

void BM_MixtureViscosity(benchmark::State& state) {
  World();
  int g = 4;
  double p = 1e5, T = 400;
  for (auto _ : state) {
    T = T < 2000 ? T + 1.3 : 400;
    benchmark::DoNotOptimize(yeb_mu_(&p, &T, &g));
  }
}
BENCHMARK(BM_MixtureViscosity);

}  // namespace

BENCHMARK_MAIN();
