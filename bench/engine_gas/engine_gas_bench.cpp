// Cost of the properties of the engine's three-gas mixture (air, fuel, burned gas) with the
// PN and Janaf laws: cp, h, the flow function, and the viscosity by Wilke's rule and by the
// fraction-weighted sum of fixed-step runs.
#include <benchmark/benchmark.h>

#include "engine_gas.h"
#include "gas_test_data.h"
#include "korcore.h"

namespace {

// One system for the whole run with mixture 3 of the PN data and mixture 4 of the Janaf data.
struct Mixtures {
  GlobalSystem* system = nullptr;
  Mixtures() {
    KorGuard([&] {
      system = InitGlobalSystem(1, 1, 1, 0);
      SetGlobalSystem(system);
      SetRunType(8);
      RegisterFileMixture(3, 3);
      RegisterFileMixture(4, 4);
    });
  }
  ~Mixtures() {
    SetGlobalSystem(system);
    KorGuard([] { KorcallAtEnd(0); });
    FreeGlobalSystem(system);
    SetGlobalSystem(nullptr);
  }
};

void Setup() { static Mixtures mixtures; }

const double kY[3] = {0.72, 0.05, 0.23}, kR[3] = {288.3, 72.9, 290.8};

void BM_HeatCapacityAndEnthalpy(benchmark::State& state) {
  Setup();
  const int m = static_cast<int>(state.range(0));
  const double p = 2e5, T = 900;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engmixcp_(&p, &T, kY, 3, &m));
    benchmark::DoNotOptimize(engmixh_(&p, &T, kY, 3, &m));
  }
  state.SetLabel(m == 3 ? "PN" : "Janaf");
}
BENCHMARK(BM_HeatCapacityAndEnthalpy)->Arg(3)->Arg(4);

void BM_Viscosity(benchmark::State& state) {
  Setup();
  const int m = static_cast<int>(state.range(0));
  const bool fixedStep = state.range(1) != 0;
  KorGuard([&] { SetFixedStepRun(fixedStep ? 204 : 0); });
  const double p = 2e5, T = 900;
  for (auto _ : state) benchmark::DoNotOptimize(engmixmu_(&p, &T, kY, 3, &m));
  KorGuard([] { SetFixedStepRun(0); });
  state.SetLabel(fixedStep ? "fraction-weighted" : "Wilke");
}
BENCHMARK(BM_Viscosity)->Args({3, 0})->Args({3, 1})->Args({4, 0})->Args({4, 1});

void BM_FlowFunction(benchmark::State& state) {
  Setup();
  const int m = 4;
  const double pr = 0.8, p = 2e5, T = 900;
  for (auto _ : state) benchmark::DoNotOptimize(engmixflowfn_(&pr, &p, &T, kY, 3, &m, kR));
}
BENCHMARK(BM_FlowFunction);

}  // namespace

BENCHMARK_MAIN();
