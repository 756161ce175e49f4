// The steering unit's integrator against the installed library's CVODE on the same problems
// and tolerances, each at three model costs (the bare problem, 0.5 us and 5 us per
// right-hand-side evaluation): the median processor times as ratios, the counts of steps,
// right-hand-side, Jacobian and root-function evaluations, and the error of each side at the
// output times against the installed library at tight tolerances.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bench_problems.h"
#include "bench_support.h"

namespace bench_integrator {
namespace {

enum class Side { Project, Reference };

RunStats RunOnce(Side side, Problem p) {
  return side == Side::Project ? RunProject(p) : RunReference(p);
}

const char* SideName(Side side) { return side == Side::Project ? "project" : "reference"; }

void Integrate(benchmark::State& state, Side side, Problem p) {
  RunStats stats;
  for (auto _ : state) {
    stats = RunOnce(side, p);
    benchmark::DoNotOptimize(stats.y.data());
  }
  if (stats.flag < 0) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(stats.steps);
  state.counters["rhs"] = static_cast<double>(stats.rhsEvals);
  state.counters["jac"] = static_cast<double>(stats.jacEvals);
  state.counters["g"] = static_cast<double>(stats.rootEvals);
}

double Error(const RunStats& run, const RunStats& reference, const ProblemSetup& s) {
  return bench::ErrorInTolerances(run.y, reference.y, s.rtol,
                                  std::vector<double>(s.atol, s.atol + s.size));
}

}  // namespace
}  // namespace bench_integrator

int main(int argc, char** argv) {
  using namespace bench_integrator;
  for (Problem p : kProblems)
    for (Side side : {Side::Project, Side::Reference})
      bench::RegisterAtEveryCost(SideName(side), SetupOf(p).name,
                                 [side, p](benchmark::State& st) { Integrate(st, side, p); });
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;

  std::printf(
      "\nCounts and errors ('err': the largest error at the output times against the installed library\n"
      "at rtol 1e-12, in units of the tolerance asked for, atol + rtol |y|)\n");
  std::printf("%-14s %7s %7s %5s %6s %8s   %7s %7s %5s %6s %8s\n", "problem", "steps", "rhs", "jac",
              "g", "err", "steps", "rhs", "jac", "g", "err");
  std::printf("%-14s %37s   %s\n", "", "--------------- project ---------------",
              "-------------- reference --------------");
  int failures = 0;
  for (Problem p : kProblems) {
    const ProblemSetup s = SetupOf(p);
    const RunStats a = RunProject(p);
    const RunStats b = RunReference(p);
    const RunStats reference = RunReference(p, true);
    if (a.flag < 0 || b.flag < 0) ++failures;
    std::printf("%-14s %7ld %7ld %5ld %6ld %8.3g   %7ld %7ld %5ld %6ld %8.3g\n", s.name, a.steps,
                a.rhsEvals, a.jacEvals, a.rootEvals, Error(a, reference, s), b.steps, b.rhsEvals,
                b.jacEvals, b.rootEvals, Error(b, reference, s));
  }

  std::vector<std::string> names;
  for (Problem p : kProblems) names.emplace_back(SetupOf(p).name);
  bench::PrintTimings(reporter, names, "project", "reference");
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
