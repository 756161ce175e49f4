// The vehicle co-simulation of the tests (four packaged units, 0.01 s communication step,
// the driver's schedule from t = 0) over a fixed simulated horizon: wall seconds per
// simulated second, and the share of it that each unit's fmi2DoStep takes. The remainder is
// the master's own work (value exchange, road model). Loading and unpacking are not timed.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "vehicle_cosim.h"

namespace {

void VehicleRun(benchmark::State& state) {
  vehicle::RunOptions options;
  options.endTime = state.range(0) / 100.0;
  options.logging = false;
  double wall = 0.0, unit[vehicle::kUnitCount] = {};
  for (auto _ : state) {
    const vehicle::RunResult r = vehicle::RunVehicle(options);
    if (!r.ok) {
      state.SkipWithError(r.failure.c_str());
      return;
    }
    wall += r.wallSeconds;
    for (int u = 0; u < vehicle::kUnitCount; ++u) unit[u] += r.stepSeconds[u];
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["wall_per_sim_s"] = wall / runs / options.endTime;
  for (int u = 0; u < vehicle::kUnitCount; ++u)
    state.counters[std::string(vehicle::kUnitNames[u]) + "_share"] = unit[u] / wall;
}

}  // namespace

// 0.2 s (the smoke run) and 20 s of the schedule: launch, all five gears and the steering turn.
BENCHMARK(VehicleRun)
    ->Arg(20)
    ->Arg(2000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
