// The variable-step integrator of the runtime against the installed library's CVODE on
// the same stiff and non-stiff problems at the same tolerances: wall time and
// right-hand-side evaluations, printed as ratios, with the error of each side against a
// tightly integrated reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korcore.h"
#include "lsoda.h"
#include "problems.h"
#include "sparse.h"

namespace lsoda_bench {
namespace {

// A system whose evaluation slot is the problem's right-hand side, with the work arrays
// of the integrator; made once per problem so that a run measures the integration only.
class LsodaRunner {
 public:
  explicit LsodaRunner(const Problem& p) : problem_(p) {
    KorGuard([&] {
      system_ = InitGlobalSystem(p.n, 1, p.n, 0);
      SetGlobalSystem(system_);
      SetRunType(KOR_RUN_DYNAMIC);
    });
    system_->evaluateSlot = Evaluate;
    matrix_ = GetSparseMatrixPtr(p.n, p.n, 0);
    state_ = CreateLsodaState();
    size_t n = static_cast<size_t>(p.n);
    yh_.resize(13 * n);
    tmp_.resize(n);
    acor_.resize(n);
    ewt_.resize(n);
    savf_.resize(n);
    rtol_.assign(n, p.rtol);
    atol_.assign(n, p.atol);
    zero_.resize(n);
  }
  ~LsodaRunner() {
    FreeLsodaState(state_);
    FreeSparseMatrix(matrix_);
    SetGlobalSystem(system_);
    KorGuard([] { KorcallAtEnd(0); });
    KorGuard([] { KorcallAtExit(); });
    FreeGlobalSystem(system_);
    SetGlobalSystem(nullptr);
  }

  RunResult Run() {
    RunResult result;
    SetGlobalSystem(system_);
    SetFinalTime(problem_.tEnd);
    SelectLsodaState(state_);
    ResetLsodaStatistics();
    current_ = this;
    evaluations_ = 0;
    std::copy(problem_.y0.begin(), problem_.y0.end(), system_->y);
    std::fill(zero_.begin(), zero_.end(), 1);
    int n = problem_.n, itol = 1, istate = 1, steps = 0, callSteps = 0, discFlag = 1, outputs = 0,
        forced = 0, continueFlag = 0;
    double t = 0, tout = problem_.tEnd, tcrit = 2 * problem_.tEnd, tOut = problem_.tEnd,
           smallest = 1e30, largest = -1e30, interval = problem_.tEnd, hmax = 1e30,
           continueTime = 0;
    int64_t adams[12] = {}, bdf[5] = {};
    std::optional<int> stop = KorGuard([&] {
      while (t < problem_.tEnd && istate > 0) {
        discFlag = 1;
        lsoda(system_, matrix_, &n, system_->y, &t, &tout, &tcrit, &tOut, &itol, rtol_.data(),
              atol_.data(), &istate, yh_.data(), tmp_.data(), acor_.data(), ewt_.data(),
              savf_.data(), adams, bdf, &steps, &callSteps, &smallest, &largest, &discFlag,
              &interval, &outputs, &hmax, &forced, zero_.data(), 0, &continueFlag, &continueTime);
      }
    });
    LsodaStatistics statistics = GetLsodaStatistics();
    SelectLsodaState(nullptr);
    result.flag = (stop || istate < 0) ? -1 : 0;
    result.steps = static_cast<long>(statistics.steps);
    result.jacobians = static_cast<long>(statistics.jacobians);
    result.rhsEvals = evaluations_;
    result.y.assign(system_->y, system_->y + problem_.n);
    return result;
  }

 private:
  static void Evaluate(GlobalSystem*, double* ydot, double* y, double t, int*) {
    ++current_->evaluations_;
    current_->problem_.f(t, y, ydot);
  }

  static inline LsodaRunner* current_ = nullptr;
  const Problem& problem_;
  GlobalSystem* system_ = nullptr;
  SparseMatrix* matrix_ = nullptr;
  LsodaState* state_ = nullptr;
  long evaluations_ = 0;
  std::vector<double> yh_, tmp_, acor_, ewt_, savf_, rtol_, atol_;
  std::vector<int> zero_;
};

LsodaRunner& RunnerOf(const Problem& p) {
  static std::map<std::string, std::unique_ptr<LsodaRunner>> runners;
  auto& runner = runners[p.name];
  if (!runner) runner = std::make_unique<LsodaRunner>(p);
  return *runner;
}

enum class Side { Lsoda, Cvode };

RunResult RunSide(Side side, const Problem& p) {
  return side == Side::Lsoda ? RunnerOf(p).Run() : RunCvode(p, p.rtol, p.atol);
}

void Integrate(benchmark::State& state, Side side, const Problem& p) {
  RunResult result;
  for (auto _ : state) {
    result = RunSide(side, p);
    benchmark::DoNotOptimize(result.y.data());
  }
  if (result.flag < 0) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(result.steps);
  state.counters["rhs"] = static_cast<double>(result.rhsEvals);
  state.counters["jac"] = static_cast<double>(result.jacobians);
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Name(Side side, const Problem& p) {
  return std::string(side == Side::Lsoda ? "lsoda/" : "cvode/") + p.name;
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
}  // namespace lsoda_bench

int main(int argc, char** argv) {
  using namespace lsoda_bench;
  for (const Problem& p : Problems())
    for (Side side : {Side::Lsoda, Side::Cvode})
      benchmark::RegisterBenchmark(Name(side, p).c_str(), [side, &p](benchmark::State& st) {
        Integrate(st, side, p);
      })->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\nlsoda / cvode (cvode: BDF with dense Newton on stiff problems, Adams otherwise)\n");
  std::printf("%-12s %8s %8s %8s %8s   %12s %12s\n", "problem", "time", "rhs", "steps", "jac",
              "err lsoda", "err cvode");
  int failures = 0;
  for (const Problem& p : Problems()) {
    RunResult a = RunnerOf(p).Run();
    RunResult b = RunCvode(p, p.rtol, p.atol);
    RunResult reference = RunCvode(p, 1e-12, 1e-14, true);
    if (a.flag < 0 || b.flag < 0) ++failures;
    auto ta = reporter.seconds.find(Name(Side::Lsoda, p));
    auto tb = reporter.seconds.find(Name(Side::Cvode, p));
    double time = ta != reporter.seconds.end() && tb != reporter.seconds.end()
                      ? ta->second / tb->second
                      : 0.0;
    auto ratio = [](long x, long y) {
      return y > 0 ? static_cast<double>(x) / static_cast<double>(y) : 0.0;
    };
    std::printf("%-12s %8.3f %8.3f %8.3f %8.3f   %12.3g %12.3g\n", p.name, time,
                ratio(a.rhsEvals, b.rhsEvals), ratio(a.steps, b.steps),
                ratio(a.jacobians, b.jacobians), RelativeError(a.y, reference.y),
                RelativeError(b.y, reference.y));
  }
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
