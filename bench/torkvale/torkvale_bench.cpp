// Torkvale at 20 % load in neutral with the clutch open:
// - BM_TorkvaleSimulatedSecond: 100 communication steps of 10 ms through the packaged unit
//   (its own library, loaded by the test master), that is one simulated second;
// - BM_TorkvaleStepAgainstEvaluations: one communication step of 10 ms through the exports
//   linked into this program, timed alone, then the same number of bare ModelEvaluate calls
//   at the times and states the step evaluated; the counter "ratio" is the step's time over
//   the bare calls' time (the aim is below 1.2), and "evaluation_us" the time of one bare call
//   in microseconds. Before the evaluation's repeated work was taken out (decoding, look-ups,
//   libm calls on numbers already seen, runtime queries out of line) and the unit was linked
//   with link-time optimisation, a bare call took 16.8 us (median of 18, one core of the 2 GHz
//   machine of those measurements) and 73.8k instructions (valgrind's callgrind, the 2 s
//   part-load run of torkvale_reference); after, 7.3 us and 34.6k, with bit-identical results
//   (torkvale_reference compares two builds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "component_instance.h"
#include "cosim_model.h"
#include "fmi2_api.h"
#include "fresh_unit.h"
#include "korsystem.h"

namespace {

constexpr fmi2ValueReference kInputs[4] = {0x08000000u, 0x08000001u, 0x08000002u, 0x08000003u};
constexpr double kInputValues[4] = {0, 0, 0.2,
                                    0};  // propshaft at rest, neutral, 20 % load, clutch open
constexpr fmi2ValueReference kEngineSpeed = 0x10000000u;
constexpr double kStep = 0.01;
constexpr int kStates = 63;

void BM_TorkvaleSimulatedSecond(benchmark::State& state) {
  testmaster::FreshUnit unit("Torkvale");
  setenv("KOR", unit.fmu.folder.c_str(), 1);
  const testmaster::Fmi2Functions& fmi = unit.fmi();
  fmi2Component c = unit.Instantiate("bench", false);
  if (!c || unit.master.SetupExperiment(c, 0.0) != fmi2OK ||
      unit.master.EnterInitialization(c) != fmi2OK ||
      fmi.fmi2SetReal(c, kInputs, 4, kInputValues) != fmi2OK ||
      unit.master.ExitInitialization(c) != fmi2OK) {
    state.SkipWithError("cannot initialise Torkvale");
    return;
  }
  long steps = 0;
  bool failed = false;
  for (auto _ : state)
    for (int i = 0; i < 100; ++i, ++steps)
      failed = fmi.fmi2DoStep(c, static_cast<double>(steps) * kStep, kStep, fmi2True) != fmi2OK ||
               failed;
  double speed = 0;
  fmi.fmi2GetReal(c, &kEngineSpeed, 1, &speed);
  if (failed || !std::isfinite(speed)) state.SkipWithError("the run failed");
  unit.master.FreeInstance(c);
  state.SetLabel("one simulated second, 100 steps of 10 ms");
}

// The evaluations of one communication step, as the integrator made them.
struct Recorded {
  std::vector<double> times;
  std::vector<double> states;  // kStates per evaluation
};
Recorded recorded;

void RecordingEvaluate(GlobalSystem* system, double* ydot, double* y, double t, int* flag) {
  recorded.times.push_back(t);
  recorded.states.insert(recorded.states.end(), y, y + kStates);
  ModelEvaluate(system, ydot, y, t, flag);
}

void Silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

void BM_TorkvaleStepAgainstEvaluations(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  setenv("KOR", "/nonexistent", 1);
  fmi2CallbackFunctions callbacks{Silent, std::calloc, std::free, nullptr, nullptr};
  fmi2Component c = fmi2Instantiate("bench", fmi2CoSimulation, "", "file:///nonexistent",
                                    &callbacks, fmi2False, fmi2False);
  if (!c || fmi2SetupExperiment(c, fmi2False, 0, 0.0, fmi2False, 0) != fmi2OK ||
      fmi2EnterInitializationMode(c) != fmi2OK ||
      fmi2SetReal(c, kInputs, 4, kInputValues) != fmi2OK ||
      fmi2ExitInitializationMode(c) != fmi2OK) {
    state.SkipWithError("cannot initialise Torkvale");
    return;
  }
  GlobalSystem* system = static_cast<ComponentInstance*>(c)->system;
  system->evaluateSlot = RecordingEvaluate;
  recorded.times.reserve(1024);
  recorded.states.reserve(1024 * kStates);
  std::vector<double> y(kStates), ydot(kStates);
  double stepSeconds = 0, bareSeconds = 0;
  long steps = 0, evaluations = 0;
  bool failed = false;
  for (auto _ : state) {
    recorded.times.clear();
    recorded.states.clear();
    Clock::time_point start = Clock::now();
    failed = fmi2DoStep(c, static_cast<double>(steps) * kStep, kStep, fmi2True) != fmi2OK || failed;
    double step = std::chrono::duration<double>(Clock::now() - start).count();
    // The same evaluations, bare: plain evaluations (flag 1) that write back no state.
    start = Clock::now();
    for (size_t k = 0; k < recorded.times.size(); ++k) {
      std::copy_n(recorded.states.begin() + static_cast<long>(k * kStates), kStates, y.begin());
      int flag = 1;
      ModelEvaluate(system, ydot.data(), y.data(), recorded.times[k], &flag);
    }
    bareSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    stepSeconds += step;
    state.SetIterationTime(step);
    evaluations += static_cast<long>(recorded.times.size());
    ++steps;
  }
  double speed = 0;
  fmi2GetReal(c, &kEngineSpeed, 1, &speed);
  if (failed || !std::isfinite(speed)) state.SkipWithError("the run failed");
  fmi2FreeInstance(c);
  if (steps > 0 && bareSeconds > 0) {
    state.counters["evaluations"] = static_cast<double>(evaluations) / static_cast<double>(steps);
    state.counters["ratio"] = stepSeconds / bareSeconds;
    state.counters["evaluation_us"] = 1e6 * bareSeconds / static_cast<double>(evaluations);
  }
  state.SetLabel("one step of 10 ms; ratio = step / bare evaluations");
}

BENCHMARK(BM_TorkvaleSimulatedSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorkvaleStepAgainstEvaluations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
