// The implicit integrator of the runtime against the installed library's IDA on the same
// DAEs at the same tolerances: wall time and residual evaluations, printed as ratios of
// the medians over repetitions, with the error of each side against a tightly
// integrated reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DASSL.h"
#include "bench_support.h"
#include "korcore.h"
#include "problems.h"
#include "sparse.h"

namespace dassl_bench {
namespace {

constexpr int kRepetitions = 5;

// The work arrays of the integrator for one problem.
class DasslRunner {
 public:
  explicit DasslRunner(const Problem& p) : system_(p), n_(p.n) {
    matrix_ = GetSparseMatrixPtr(p.n, p.n, 0);
    size_t n = static_cast<size_t>(p.n);
    rwork_.assign(40 + 9 * n + n * n + 10, 0.0);
    iwork_.assign(n + 21, 0);
    rtol_.assign(n, p.rtol);
    atol_.assign(n, p.atol);
    yBefore_.resize(n);
    ypBefore_.resize(n);
    markers_.assign(n, 0);
  }
  ~DasslRunner() { FreeSparseMatrix(matrix_); }
  DasslRunner(const DasslRunner&) = delete;
  DasslRunner& operator=(const DasslRunner&) = delete;

  RunResult Run() {
    RunResult result;
    GlobalSystem* system = system_.Begin();
    const Problem& problem = system_.problem();
    std::vector<double> y = problem.y0, yp = problem.yp0;
    int info[20] = {};
    int idid = 0, lrw = static_cast<int>(rwork_.size()), liw = static_cast<int>(iwork_.size());
    double t = 0, tout = problem.tEnd, minStep = 1e30, maxStep = -1e30, tret = 0;
    int64_t bdf[5] = {};
    std::optional<int> stop = KorGuard([&] {
      ddassl(system, matrix_, &n_, &t, y.data(), yp.data(), &tout, info, rtol_.data(),
             atol_.data(), &idid, rwork_.data(), &lrw, iwork_.data(), &liw, &minStep, &maxStep, bdf,
             markers_.data(), &tret, yBefore_.data(), ypBefore_.data());
    });
    result.flag = (stop || idid != 3) ? -1 : 0;
    result.steps = iwork_[10];
    result.jacobians = iwork_[12];
    result.residuals = system_.Evaluations();
    result.y = y;
    return result;
  }

 private:
  ProblemSystem system_;
  int n_;
  SparseMatrix* matrix_ = nullptr;
  std::vector<double> rwork_, rtol_, atol_, yBefore_, ypBefore_;
  std::vector<int> iwork_, markers_;
};

DasslRunner& RunnerOf(const Problem& p) {
  static std::map<std::string, std::unique_ptr<DasslRunner>> runners;
  auto& runner = runners[p.name];
  if (!runner) runner = std::make_unique<DasslRunner>(p);
  return *runner;
}

enum class Side { Dassl, Ida };

RunResult RunSide(Side side, const Problem& p) {
  return side == Side::Dassl ? RunnerOf(p).Run() : RunIda(p, p.rtol, p.atol);
}

void Integrate(benchmark::State& state, Side side, const Problem& p) {
  RunResult result;
  for (auto _ : state) {
    result = RunSide(side, p);
    benchmark::DoNotOptimize(result.y.data());
  }
  if (result.flag < 0) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(result.steps);
  state.counters["residuals"] = static_cast<double>(result.residuals);
  state.counters["jac"] = static_cast<double>(result.jacobians);
}


std::string Name(Side side, const Problem& p) {
  return std::string(side == Side::Dassl ? "dassl/" : "ida/") + p.name;
}


}  // namespace
}  // namespace dassl_bench

int main(int argc, char** argv) {
  using namespace dassl_bench;
  for (const Problem& p : Problems())
    for (Side side : {Side::Dassl, Side::Ida})
      benchmark::RegisterBenchmark(Name(side, p).c_str(),
                                   [side, &p](benchmark::State& st) { Integrate(st, side, p); })
          ->Unit(benchmark::kMicrosecond)
          ->Repetitions(kRepetitions)
          ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\ndassl / ida (medians of %d repetitions; both with dense difference Jacobians)\n",
              kRepetitions);
  std::printf(
      "(dassl's residuals include the end-of-step discontinuity check of every step and, where\n"
      " a one-sided difference matrix is singular, the linear-analysis matrix built instead)\n");
  std::printf("%-12s %8s %10s %8s %8s   %12s %12s\n", "problem", "time", "residuals", "steps",
              "jac", "err dassl", "err ida");
  int failures = 0;
  for (const Problem& p : Problems()) {
    RunResult a = RunnerOf(p).Run();
    RunResult b = RunIda(p, p.rtol, p.atol);
    RunResult reference = RunIda(p, 1e-12, 1e-14);
    if (a.flag < 0 || b.flag < 0) ++failures;
    const double time = reporter.TimeRatio(Name(Side::Dassl, p), Name(Side::Ida, p));
    std::printf("%-12s %8.3f %10.3f %8.3f %8.3f   %12.3g %12.3g\n", p.name, time,
                CountRatio(a.residuals, b.residuals), CountRatio(a.steps, b.steps),
                CountRatio(a.jacobians, b.jacobians), RelativeError(a.y, reference.y),
                RelativeError(b.y, reference.y));
  }
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
