// Cost of one whole driving schedule of Rydmoor through its exports: instantiation,
// initialisation and 7000 communication steps of 10 ms from 0 to 70 s, then freeing.
#include "bench_support.h"
#include "fresh_unit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr fmi2ValueReference kOutputs[] = {0x10000000u, 0x10000001u, 0x10000002u, 0x10000003u};
constexpr double kStep = 0.01;
constexpr long kSteps = 7000;

void BM_RydmoorSchedule(benchmark::State& state) {
  setenv("KOR", "/tmp", 1);
  testmaster::FreshUnit unit("Rydmoor");
  const testmaster::Fmi2Functions& fmi = unit.fmi();
  double outputs[4] = {};
  bool failed = false;
  for (auto _ : state) {
    fmi2Component c = unit.Instantiate("bench", false);
    if (!c || unit.master.SetupExperiment(c, 0.0, true, 70.0) != fmi2OK ||
        unit.master.EnterInitialization(c) != fmi2OK ||
        unit.master.ExitInitialization(c) != fmi2OK) {
      state.SkipWithError("cannot initialise Rydmoor");
      return;
    }
    for (long step = 0; step < kSteps; ++step) {
      failed =
          fmi.fmi2DoStep(c, static_cast<double>(step) * kStep, kStep, fmi2True) != fmi2OK || failed;
      fmi.fmi2GetReal(c, kOutputs, 4, outputs);
    }
    benchmark::DoNotOptimize(outputs);
    unit.master.FreeInstance(c);
  }
  // At 70 s: clutch closed, throttle 0.5, fifth gear, steering back at rest.
  if (failed || outputs[0] != 1 || outputs[1] != 0.5 || outputs[2] != 5 ||
      !(std::fabs(outputs[3]) < 1e-6))
    state.SkipWithError("the schedule did not run through");
  state.SetLabel("0-70 s at 10 ms, instantiation and initialisation included");
}

BENCHMARK(BM_RydmoorSchedule)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
