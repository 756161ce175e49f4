// Cost of one liquid property at (p, T, fluid index) for a liquid with characteristic
// polynomials, one with a Tait law and one with gas release (a temporary node each call),
// and of a density served from the cache of a registered node.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "korcore.h"
#include "thermohydraulic.h"

namespace {

enum Liquid { kPolynomial = 1, kTait = 2, kGasRelease = 3 };

// Characteristic data of a polynomial oil: reference 1e5 Pa and 40 degC, 850 kg/m3.
std::vector<double> Characteristic(double degree) {
  std::vector<double> v(71, 0.0);
  const double head[] = {20,   degree, 1e5,    40,   1 / 850.0, 0.03,   1900,   0.13,  1e3,
                         5e7,  -20,    150,    7e-4, 1e-7,      -6e-10, -3e-12, 2e-19, -0.012,
                         5e-5, 2e-9,   1.5e-3, 1e-7, 1e-13,     -2e-11, -6e-4,  1e-7};
  for (size_t i = 0; i < std::size(head); ++i) v[i] = head[i];
  const double gas[] = {1, 1.4, 1.8e-5, 2000, 1000, 1e-5, 200, 1.29, 1004, 1800, 0.026, 0.015};
  for (size_t i = 0; i < std::size(gas); ++i) v[59 + i] = gas[i];
  return v;
}

// One system for the whole run, with the three liquids and one registered node.
struct Liquids {
  GlobalSystem* system = nullptr;
  double p = 5e6, t = 60, xtot = 0, xu = 0, node = -1;
  Liquids() {
    KorGuard([&] {
      system = InitGlobalSystem(1, 1, 1, 0);
      SetGlobalSystem(system);
      SetRunType(8);
      char title[] = "oil";
      std::vector<double> polynomial = Characteristic(20);
      RegisterThFluidCharData_(polynomial.data(), title, kPolynomial, 0);
      std::vector<double> none = Characteristic(200);
      RegisterThFluidCharData_(none.data(), title, kTait, 0);
      int fi = kTait, bdftype = 2, kind = 1, zero = 0;
      double ranges[6] = {1e5, 40, 1e3, 1e8, -20, 150};
      double tait[7] = {1092, 6.5e-4, 0.0894, 4e8, -6e5, 200, -0.1}, cp[3] = {1900, 3, 0.002};
      char empty[] = "";
      RegisterThFluidBdProp_(&fi, title, ranges, tait, cp, &kind, &zero, &zero, empty, &zero, empty,
                             &bdftype);
      RegisterThFluidCharData_(polynomial.data(), title, kGasRelease, 2);
      int polynomialIndex = kPolynomial, role = 1, aeropt = -1, mode = 1, err = 0;
      tfregisternode2(&p, &t, &xtot, &xu, &polynomialIndex, role, &node, &aeropt, &mode, &err,
                      "BENCH", 1);
    });
  }
  ~Liquids() {
    SetGlobalSystem(system);
    KorGuard([] { KorcallAtEnd(0); });
    FreeGlobalSystem(system);
    SetGlobalSystem(nullptr);
  }
};

Liquids& TheLiquids() {
  static Liquids liquids;
  return liquids;
}

void BM_Density(benchmark::State& state) {
  TheLiquids();
  int fi = static_cast<int>(state.range(0));
  double p = 5e6, t = 60;
  for (auto _ : state) benchmark::DoNotOptimize(tfrhopti_(&p, &t, &fi));
}
BENCHMARK(BM_Density)->Arg(kPolynomial)->Arg(kTait)->Arg(kGasRelease);

void BM_EngineProperties(benchmark::State& state) {
  TheLiquids();
  int fi = static_cast<int>(state.range(0));
  double p = 5e6, t = 60;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tfrhopti_(&p, &t, &fi));
    benchmark::DoNotOptimize(tfh_(&p, &t, &fi));
    benchmark::DoNotOptimize(tfcp_(&p, &t, &fi));
  }
  state.SetLabel("density, enthalpy and cp");
}
BENCHMARK(BM_EngineProperties)->Arg(kPolynomial)->Arg(kTait)->Arg(kGasRelease);

void BM_CachedNodeDensity(benchmark::State& state) {
  Liquids& l = TheLiquids();
  for (auto _ : state) benchmark::DoNotOptimize(tfrhonode_(&l.node));
}
BENCHMARK(BM_CachedNodeDensity);

}  // namespace

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
