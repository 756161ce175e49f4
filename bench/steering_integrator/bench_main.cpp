// Wall time, steps and right-hand side evaluations of the steering unit's integrator against
// the installed library's CVODE on the same problems and tolerances, printed as ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cmath>
#include <map>
#include <string>

#include "bench_problems.h"

namespace bench_integrator {
namespace {

enum class Side { Project, Reference };

RunStats RunOnce(Side side, Problem p) { return side == Side::Project ? RunProject(p) : RunReference(p); }

void Integrate(benchmark::State& state, Side side, Problem p) {
  RunStats stats;
  for (auto _ : state) {
    stats = RunOnce(side, p);
    benchmark::DoNotOptimize(stats.y[0]);
  }
  if (stats.flag < 0) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(stats.steps);
  state.counters["rhs"] = static_cast<double>(stats.rhsEvals);
  state.counters["jac"] = static_cast<double>(stats.jacEvals);
  state.counters["g"] = static_cast<double>(stats.rootEvals);
}

// Keeps the measured times for the ratio table while the console shows the usual report.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Name(Side side, Problem p) {
  return std::string(side == Side::Project ? "project/" : "reference/") + SetupOf(p).name;
}

double Ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// A ratio column, or "-" where neither side counted anything.
std::string Column(double a, double b) {
  if (a == 0.0 && b == 0.0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", Ratio(a, b));
  return text;
}

}  // namespace
}  // namespace bench_integrator

int main(int argc, char** argv) {
  using namespace bench_integrator;
  for (Problem p : kProblems)
    for (Side side : {Side::Project, Side::Reference})
      benchmark::RegisterBenchmark(Name(side, p).c_str(), [side, p](benchmark::State& st) { Integrate(st, side, p); })
          ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nproject / reference (same problems and tolerances)\n");
  std::printf("%-16s %10s %10s %10s %10s   %s\n", "problem", "time", "steps", "rhs", "g", "largest |y - y_ref|");
  int failures = 0;
  for (Problem p : kProblems) {
    const RunStats a = RunProject(p);
    const RunStats b = RunReference(p);
    if (a.flag < 0 || b.flag < 0) ++failures;
    double diff = 0.0;
    for (int i = 0; i < SetupOf(p).size; ++i) diff = std::max(diff, std::fabs(a.y[i] - b.y[i]));
    const auto ta = reporter.seconds.find(Name(Side::Project, p));
    const auto tb = reporter.seconds.find(Name(Side::Reference, p));
    const double time =
        (ta != reporter.seconds.end() && tb != reporter.seconds.end()) ? Ratio(ta->second, tb->second) : 0.0;
    std::printf("%-16s %10.3f %10s %10s %10s   %.3g\n", SetupOf(p).name, time,
                Column(static_cast<double>(a.steps), static_cast<double>(b.steps)).c_str(),
                Column(static_cast<double>(a.rhsEvals), static_cast<double>(b.rhsEvals)).c_str(),
                Column(static_cast<double>(a.rootEvals), static_cast<double>(b.rootEvals)).c_str(), diff);
  }
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
