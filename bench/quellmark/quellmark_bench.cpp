// Cost per simulated second of Quellmark through fmi2DoStep: the steering wheel turned to and
// fro (0.5 rad at 1 Hz, its slope handed to the unit) against a rack force of 2 kN at 0.5 Hz,
// with communication steps of 1 ms and 10 ms.
#include "fresh_unit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

constexpr fmi2ValueReference kSteerAngle = 0x20000000u, kRackForce = 0x20000001u;
constexpr fmi2ValueReference kSteerTorque = 0x40000000u, kRackPosition = 0x40000001u;
constexpr double kPi = 3.141592653589793;

void BM_QuellmarkDoStep(benchmark::State& state) {
  const double h = 1e-3 * static_cast<double>(state.range(0));
  const int stepsPerSecond = static_cast<int>(std::lround(1.0 / h));
  testmaster::FreshUnit unit("Quellmark");
  fmi2Component c = unit.Instantiate("bench", false);
  if (!c || unit.master.Initialize(c) != fmi2OK) {
    state.SkipWithError("cannot instantiate Quellmark");
    return;
  }
  const testmaster::Fmi2Functions& fmi = unit.fmi();
  const fmi2ValueReference inputs[] = {kSteerAngle, kRackForce};
  const fmi2Integer first[] = {1, 1};
  long step = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < stepsPerSecond; ++i, ++step) {
      const double t = static_cast<double>(step) * h;
      const fmi2Real values[] = {0.5 * std::sin(2 * kPi * t), 2000.0 * std::sin(kPi * t)};
      const fmi2Real slopes[] = {kPi * std::cos(2 * kPi * t), 2000.0 * kPi * std::cos(kPi * t)};
      fmi.fmi2SetReal(c, inputs, 2, values);
      fmi.fmi2SetRealInputDerivatives(c, inputs, 2, first, slopes);
      failed = fmi.fmi2DoStep(c, t, h, fmi2True) != fmi2OK || failed;
    }
  }
  double torque = 0.0, position = 0.0;
  unit.master.GetReal(c, kSteerTorque, &torque);
  unit.master.GetReal(c, kRackPosition, &position);
  if (failed || !std::isfinite(torque) || !std::isfinite(position)) state.SkipWithError("a step failed");
  benchmark::DoNotOptimize(torque);
  state.SetLabel("per simulated second, communication step " + std::to_string(state.range(0)) + " ms");
  state.counters["simulated_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
  unit.master.FreeInstance(c);
}

// One iteration is one simulated second: the time column is the cost per simulated second,
// the counter how many simulated seconds one second of computing gives.
BENCHMARK(BM_QuellmarkDoStep)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
