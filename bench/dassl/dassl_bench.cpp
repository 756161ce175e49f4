// The implicit integrator of the runtime against the installed library's IDA on the same
// DAEs at the same tolerances: wall time and residual evaluations, printed as ratios of
// the medians over repetitions, with the error of each side against a tightly
// integrated reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DASSL.h"
#include "korcore.h"
#include "problems.h"
#include "sparse.h"

namespace dassl_bench {
namespace {

constexpr int kRepetitions = 5;

// A system whose residual slot is the problem's residual, with the work arrays of the
// integrator; made once per problem so that a run measures the integration only.
class DasslRunner {
 public:
  explicit DasslRunner(const Problem& p) : problem_(p), n_(p.n) {
    KorGuard([&] {
      system_ = InitGlobalSystem(p.n, 1, p.n, 0);
      SetGlobalSystem(system_);
      SetRunType(KOR_RUN_DYNAMIC);
    });
    system_->residualSlot = Residual;
    system_->residualColumnSlot = Column;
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
  ~DasslRunner() {
    FreeSparseMatrix(matrix_);
    SetGlobalSystem(system_);
    KorGuard([] { KorcallAtEnd(0); });
    KorGuard([] { KorcallAtExit(); });
    FreeGlobalSystem(system_);
    SetGlobalSystem(nullptr);
  }
  DasslRunner(const DasslRunner&) = delete;
  DasslRunner& operator=(const DasslRunner&) = delete;

  RunResult Run() {
    RunResult result;
    SetGlobalSystem(system_);
    current_ = this;
    evaluations_ = 0;
    std::vector<double> y = problem_.y0, yp = problem_.yp0;
    int info[20] = {};
    int idid = 0, lrw = static_cast<int>(rwork_.size()), liw = static_cast<int>(iwork_.size());
    double t = 0, tout = problem_.tEnd, minStep = 1e30, maxStep = -1e30, tret = 0;
    int64_t bdf[5] = {};
    std::optional<int> stop = KorGuard([&] {
      ddassl(system_, matrix_, &n_, &t, y.data(), yp.data(), &tout, info, rtol_.data(),
             atol_.data(), &idid, rwork_.data(), &lrw, iwork_.data(), &liw, &minStep, &maxStep, bdf,
             markers_.data(), &tret, yBefore_.data(), ypBefore_.data());
    });
    result.flag = (stop || idid != 3) ? -1 : 0;
    result.steps = iwork_[10];
    result.jacobians = iwork_[12];
    result.residuals = evaluations_;
    result.y = y;
    return result;
  }

 private:
  static void Residual(GlobalSystem*, double t, double* y, double* yp, double* delta, int*) {
    ++current_->evaluations_;
    current_->problem_.residual(t, y, yp, delta);
  }
  // A difference column: the whole residual at the perturbed point, one evaluation.
  static void Column(GlobalSystem*, double t, double* y, double* yp, double* delta, int) {
    ++current_->evaluations_;
    current_->problem_.residual(t, y, yp, delta);
  }

  static inline DasslRunner* current_ = nullptr;
  const Problem& problem_;
  int n_;
  GlobalSystem* system_ = nullptr;
  SparseMatrix* matrix_ = nullptr;
  long evaluations_ = 0;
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

// Keeps the median time of every benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred)
        seconds[run.run_name.function_name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Name(Side side, const Problem& p) {
  return std::string(side == Side::Dassl ? "dassl/" : "ida/") + p.name;
}

// Largest error of a component, relative to the largest component of the reference.
double RelativeError(const std::vector<double>& y, const std::vector<double>& reference) {
  double worst = 0, scale = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    worst = std::max(worst, std::fabs(y[i] - reference[i]));
    scale = std::max(scale, std::fabs(reference[i]));
  }
  return scale > 0 ? worst / scale : worst;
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
    auto ta = reporter.seconds.find(Name(Side::Dassl, p));
    auto tb = reporter.seconds.find(Name(Side::Ida, p));
    double time = ta != reporter.seconds.end() && tb != reporter.seconds.end()
                      ? ta->second / tb->second
                      : 0.0;
    auto ratio = [](long x, long y) {
      return y > 0 ? static_cast<double>(x) / static_cast<double>(y) : 0.0;
    };
    std::printf("%-12s %8.3f %10.3f %8.3f %8.3f   %12.3g %12.3g\n", p.name, time,
                ratio(a.residuals, b.residuals), ratio(a.steps, b.steps),
                ratio(a.jacobians, b.jacobians), RelativeError(a.y, reference.y),
                RelativeError(b.y, reference.y));
  }
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
