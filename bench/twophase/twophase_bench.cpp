// Costs of the MBWR equation on parahydrogen held in an EOS record filled here: the
// dispatched pressure, the residual enthalpy and the temperature from (p, rho).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "korcore.h"
#include "tpf_mbwr.h"
#include "tpf_models.h"
#include "twophase.h"

namespace {

// Stands in as the fluid data loader: Fixture installs it as a hook, and it fills the record that
// e selects from constants. The fluid number arrives one-based and is stored zero-based, so 1
// becomes 0.
void Load(const int* number, const int*, const int* index, const int* slot, const int* e) {
  TpfEosRecord* r = tpf_get_eos(*e);
  // Clears the record first, so every field not assigned below reads as zero; clearing later would
  // wipe the constants.
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  std::strcpy(r->name, "PH2");
  r->userIndex = *index;
  r->fluidSlot = *slot;
  r->fluidNumber = *number - 1;
  r->eosKind = TPF_EOS_MBWR;
  r->molarMass = r->molarMassT = 2.01594;
  r->gasConstant = 8.31434;
  // Dividing by g/mol and multiplying by 1000 gives J/(kg K), here about 4124.3.
  r->specificGasConstant = 8.31434 / 2.01594 * 1000;
  r->critT = 32.938;
  r->critP = 1283.77;
  r->critRho = 15.556;
  r->componentCount = 1;
}

struct Fixture {
  GlobalSystem* system = nullptr;
  int slot = 0;
  Fixture() {
    KorGuard([&] {
      system = InitGlobalSystem(1, 1, 1, 0);
      SetGlobalSystem(system);
      // The hook has to be in place before the property initialisation below asks for the fluid.
      tpf_models.data.fluidDataLoad = Load;
      tpf_init_globals();
      const int number = 1, index = 1, variant = 1, instance = 0;
      slot = tpfkor_props_init_3_(&number, &index, &variant, &instance);
    });
  }
};

// The static is built on the first call only, so the benchmarks share one setup, made before their
// timed loops.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_MbwrPressure(benchmark::State& state) {
  const int slot = Shared().slot;
  double rho = 40, T = 30;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tpf_p_2_(&rho, &T, &slot));
    // Gives each call a new density, yet a million passes move it only from 40 to 40.001.
    rho += 1e-9;
  }
}
BENCHMARK(BM_MbwrPressure);

void BM_MbwrResidualEnthalpy(benchmark::State& state) {
  Shared();  // the EOS record, whichever benchmark runs first
  const int n = 0, e = 0;
  double rho = 40, T = 30;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mbwr_h_dep(&rho, &T, &n, &e));
    rho += 1e-9;
  }
}
BENCHMARK(BM_MbwrResidualEnthalpy);

void BM_MbwrTemperatureFromPressureAndDensity(benchmark::State& state) {
  Shared();
  const int n = 0, e = 0;
  double p = 3e6, rho = 40, T0 = 40;
  for (auto _ : state) {
    int passes = 0;
    benchmark::DoNotOptimize(mbwr_prho_to_t2(&p, &rho, &T0, &passes, &n, &e));
    p += 1e-3;
  }
}
BENCHMARK(BM_MbwrTemperatureFromPressureAndDensity);

}  // namespace

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
