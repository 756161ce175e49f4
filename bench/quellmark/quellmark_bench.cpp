// Cost of one simulated second of Quellmark through fmi2DoStep, from a fresh instance, at
// communication steps of 1 ms and 10 ms: the steering wheel turned to and fro (0.5 rad at
// 1 Hz, its slope handed to the unit) against a rack force of 2 kN at 0.5 Hz. After the
// timing each step size runs once at the default tolerances and once at tight ones, and the
// outputs at every communication point give the error of the default run. --host=plain, info or
// busy runs it in such a host (see host_process.h); the default host leaves SIGFPE at its
// default action. --against=<package of Quellmark> times this build's unit against another
// build's, in turns.
#include "bench_support.h"
#include "fresh_unit.h"
#include "host_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr fmi2ValueReference kSteerAngle = 0x20000000u, kRackForce = 0x20000001u;
constexpr fmi2ValueReference kSteerTorque = 0x40000000u, kRackPosition = 0x40000001u;
constexpr double kPi = 3.141592653589793;
constexpr double kTightTolerance = 1e-9;
const int kStepsInMilliseconds[] = {1, 10};

testmaster::FreshUnit& Unit() {
  static testmaster::FreshUnit unit("Quellmark");
  return unit;
}

// A fresh instance initialised at time 0, at the default tolerances or at `tolerance` for
// both the absolute and the relative one; null when that fails.
fmi2Component Start(testmaster::FreshUnit& unit, double tolerance = 0.0) {
  fmi2Component c = unit.Instantiate("bench", false);
  if (!c) return nullptr;
  if (unit.master.SetupExperiment(c, 0.0, false, 0.0, tolerance > 0.0, tolerance) != fmi2OK ||
      unit.master.EnterInitialization(c) != fmi2OK || unit.master.ExitInitialization(c) != fmi2OK) {
    unit.master.FreeInstance(c);
    return nullptr;
  }
  return c;
}

// One communication step: the inputs and their slopes at t, then the step.
bool Step(testmaster::FreshUnit& unit, fmi2Component c, double t, double h) {
  const testmaster::Fmi2Functions& fmi = unit.fmi();
  const fmi2ValueReference inputs[] = {kSteerAngle, kRackForce};
  const fmi2Integer first[] = {1, 1};
  const fmi2Real values[] = {0.5 * std::sin(2 * kPi * t), 2000.0 * std::sin(kPi * t)};
  const fmi2Real slopes[] = {kPi * std::cos(2 * kPi * t), 2000.0 * kPi * std::cos(kPi * t)};
  return fmi.fmi2SetReal(c, inputs, 2, values) == fmi2OK &&
         fmi.fmi2SetRealInputDerivatives(c, inputs, 2, first, slopes) == fmi2OK &&
         fmi.fmi2DoStep(c, t, h, fmi2True) == fmi2OK;
}

// Every communication step of one simulated second; false when one of them failed.
bool StepThroughSecond(testmaster::FreshUnit& unit, fmi2Component c, double h) {
  const int steps = static_cast<int>(std::lround(1.0 / h));
  bool failed = false;
  for (int i = 0; i < steps; ++i) failed = !Step(unit, c, i * h, h) || failed;
  return !failed;
}

void BM_QuellmarkSecond(benchmark::State& state) {
  const double h = 1e-3 * static_cast<double>(state.range(0));
  testmaster::FreshUnit& unit = Unit();
  bool failed = false;
  double torque = 0.0, position = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fmi2Component c = Start(unit);
    if (!c) {
      state.SkipWithError("cannot instantiate Quellmark");
      return;
    }
    state.ResumeTiming();
    failed = !StepThroughSecond(unit, c, h) || failed;
    state.PauseTiming();
    unit.master.GetReal(c, kSteerTorque, &torque);
    unit.master.GetReal(c, kRackPosition, &position);
    unit.master.FreeInstance(c);
    state.ResumeTiming();
  }
  if (failed || !std::isfinite(torque) || !std::isfinite(position))
    state.SkipWithError("a step failed");
  benchmark::DoNotOptimize(torque);
  state.SetLabel("one simulated second, communication step " + std::to_string(state.range(0)) +
                 " ms");
}

BENCHMARK(BM_QuellmarkSecond)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// --against=<package>: the same second on this build's unit and on the unit of another package
// of it, in turns within every iteration (the order changing each time), so that both meet the
// same load of the machine; the ratio of their processor times, pair by pair.
std::string g_againstPackage;
std::vector<double> g_pairRatios;

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Processor seconds of one simulated second from a fresh instance, or a negative value when it
// failed.
double TimedSecond(testmaster::FreshUnit& unit, double h) {
  fmi2Component c = Start(unit);
  if (!c) return -1.0;
  const double begin = ThreadSeconds();
  const bool stepped = StepThroughSecond(unit, c, h);
  const double seconds = ThreadSeconds() - begin;
  unit.master.FreeInstance(c);
  return stepped ? seconds : -1.0;
}

void BM_AgainstOtherPackage(benchmark::State& state) {
  static testmaster::FreshUnit other("Quellmark", g_againstPackage);
  const double h = 1e-3 * static_cast<double>(state.range(0));
  bool otherFirst = false;
  for (auto _ : state) {
    double ours = 0.0, theirs = 0.0;
    if (otherFirst) theirs = TimedSecond(other, h);
    ours = TimedSecond(Unit(), h);
    if (!otherFirst) theirs = TimedSecond(other, h);
    otherFirst = !otherFirst;
    if (ours <= 0.0 || theirs <= 0.0) {
      state.SkipWithError("a step failed");
      return;
    }
    g_pairRatios.push_back(ours / theirs);
  }
  state.SetLabel("this build and the other package in turns");
}

// Steering torque and rack position after every communication step of one second; empty
// when a step failed.
bench::Trajectory Outputs(double h, double tolerance) {
  bench::Trajectory outputs;
  fmi2Component c = Start(Unit(), tolerance);
  if (!c) return outputs;
  const int steps = static_cast<int>(std::lround(1.0 / h));
  for (int i = 0; i < steps; ++i) {
    std::vector<double> y;
    if (!Step(Unit(), c, i * h, h) ||
        Unit().master.GetReals(c, {kSteerTorque, kRackPosition}, &y) != fmi2OK) {
      outputs.clear();
      break;
    }
    outputs.push_back(y);
  }
  Unit().master.FreeInstance(c);
  return outputs;
}

// The largest error of each output over the run, relative to the output's largest value in
// the reference; the larger of the two.
double RelativeError(const bench::Trajectory& y, const bench::Trajectory& reference) {
  double worst = 0.0;
  for (size_t i = 0; i < 2; ++i) {
    double error = 0.0, scale = 0.0;
    for (size_t k = 0; k < reference.size(); ++k) {
      error = std::max(error, std::fabs(y[k][i] - reference[k][i]));
      scale = std::max(scale, std::fabs(reference[k][i]));
    }
    worst = std::max(worst, scale > 0.0 ? error / scale : error);
  }
  return worst;
}

const char* HostDescription(const std::string& host) {
  if (host == "plain") return "SIGFPE under a plain handler of the host";
  if (host == "info")
    return "SIGFPE under a SA_SIGINFO handler of the host, 300 other libraries loaded";
  if (host == "busy")
    return "as info, with four host threads loading and unloading libraries, trapping in their "
           "own code and installing their SIGFPE handler again, all the time";
  return "SIGFPE at its default action";
}

}  // namespace

int main(int argc, char** argv) {
  g_againstPackage = bench::TakeFlag(&argc, argv, "--against", "");
  if (!g_againstPackage.empty())
    benchmark::RegisterBenchmark("BM_AgainstOtherPackage", BM_AgainstOtherPackage)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
  const std::string host = bench::TakeHostOption(&argc, argv);
  if (host.empty()) {
    std::fprintf(stderr, "--host= takes default, plain, info or busy\n");
    return 2;
  }
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;
  std::printf("\nHost: %s\n", HostDescription(host));
  std::printf(
      "\nOne simulated second (median; spread: largest minus smallest repetition, over the median)\n");
  std::printf(
      "and the largest output error at the communication points against tolerances of %g,\n",
      kTightTolerance);
  std::printf("relative to the output's largest value\n");
  int failures = 0;
  for (int ms : kStepsInMilliseconds) {
    const double h = 1e-3 * ms;
    const bench::Trajectory run = Outputs(h, 0.0);
    const bench::Trajectory reference = Outputs(h, kTightTolerance);
    if (run.empty() || reference.size() != run.size()) {
      std::printf("  %2d ms: the comparison runs failed\n", ms);
      ++failures;
      continue;
    }
    const std::string name = "BM_QuellmarkSecond/" + std::to_string(ms);
    const std::string timing =
        reporter.Of(name).repetitions > 0 ? reporter.Describe(name) : "not timed";
    std::printf("  %2d ms: %s, error %.3g\n", ms, timing.c_str(), RelativeError(run, reference));
  }
  if (!g_pairRatios.empty()) {
    std::vector<double> r = g_pairRatios;
    std::sort(r.begin(), r.end());
    std::printf(
        "  against %s at 1 ms: this build's time over the other's, median %.3f of %zu pairs"
        " (quartiles %.3f to %.3f)\n",
        g_againstPackage.c_str(), r[r.size() / 2], r.size(), r[r.size() / 4], r[3 * r.size() / 4]);
  }
  benchmark::Shutdown();
  const std::string hostReport = bench::EndHost();
  if (!hostReport.empty()) std::printf("%s\n", hostReport.c_str());
  return failures == 0 ? 0 : 1;
}
