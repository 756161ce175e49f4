// The DASKR integrator of the runtime against the installed library's IDA on the same
// DAEs at the same tolerances: wall time, residual evaluations, steps and Jacobians (the
// direct paths) or preconditioner set-ups (the Krylov paths), printed as ratios of the
// medians over repetitions, with the error of each side against a tightly integrated
// reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DASKR.h"
#include "bench_support.h"
#include "daskr_ilu.h"
#include "daskr_problems.h"
#include "korcore.h"

namespace daskr_bench {
namespace {

constexpr int kRepetitions = 5;

// The ILU settings of the banded problems: tridiagonal difference groups, ILUT with
// reverse Cuthill-McKee ordering, row and column scaling.
constexpr int kIluSettings[11] = {1, 1, 5, 5, 1, 5, 1, 1, 1, 0, 1};
constexpr double kDropTolerance = 0.001, kPermutationTolerance = 0.01;

// The work arrays of DASKR for one problem and path.
class DaskrRunner {
 public:
  DaskrRunner(const Problem& p, bool krylov) : system_(p), n_(p.n), krylov_(krylov) {
    const size_t n = static_cast<size_t>(p.n);
    int lrw = 0, liw = 0;
    if (krylov) {
      for (int i = 0; i < 11; ++i) ipar_[static_cast<size_t>(i)] = kIluSettings[i];
      rpar_[0] = kDropTolerance;
      rpar_[1] = kPermutationTolerance;
      int big = 1 << 30, ierr = 0;
      DSPSETUP(&n_, &big, &big, rpar_.data(), ipar_.data(), &ierr, &lwp_, &liwp_);
      const int maxl = 5;
      lrw = lwp_ + (maxl + 3) * maxl + (maxl + 3) * n_ + 1 + 10 * n_ + 60;
      liw = 40 + liwp_;
    } else {
      lrw = n_ * n_ + 9 * n_ + 60;
      liw = 40 + n_;
    }
    rwork_.assign(static_cast<size_t>(lrw), 0.0);
    iwork_.assign(static_cast<size_t>(liw), 0);
    rtol_.assign(n, p.rtol);
    atol_.assign(n, p.atol);
    yBefore_.resize(n);
    ypBefore_.resize(n);
  }

  RunResult Run() {
    RunResult result;
    GlobalSystem* system = system_.Begin();
    const Problem& problem = system_.problem();
    std::vector<double> y = problem.y0, yp = problem.yp0;
    int info[20] = {};
    info[1] = 1;
    if (krylov_) {
      info[11] = 1;
      info[14] = 1;
      std::fill(iwork_.begin(), iwork_.end(), 0);
      iwork_[26] = lwp_;
      iwork_[27] = liwp_;
    }
    int idid = 0, lrw = static_cast<int>(rwork_.size()), liw = static_cast<int>(iwork_.size());
    const int nrt = 0;
    int jroot = 0;
    double t = 0, tout = problem.tEnd, minStep = 1e30, maxStep = -1e30, tret = 0;
    int64_t bdf[5] = {};
    std::optional<int> stop = KorGuard([&] {
      ddaskr(system, &n_, &t, y.data(), yp.data(), &tout, info, rtol_.data(), atol_.data(),
             &idid, rwork_.data(), &lrw, iwork_.data(), &liw, rpar_.data(), ipar_.data(), DJACILU,
             DPSOLILU, nullptr, &nrt, &jroot, &minStep, &maxStep, bdf, &tret, yBefore_.data(),
             ypBefore_.data());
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
  bool krylov_;
  int lwp_ = 0, liwp_ = 0;
  std::vector<double> rwork_, rtol_, atol_, yBefore_, ypBefore_;
  std::vector<double> rpar_ = std::vector<double>(4, 0.0);
  std::vector<int> iwork_;
  std::vector<int> ipar_ = std::vector<int>(30, 0);
};

enum class Side { Daskr, Ida };

struct Case {
  const Problem* problem;
  bool krylov;
  std::string Name(Side side) const {
    return std::string(side == Side::Daskr ? "daskr" : "ida") + (krylov ? "-krylov/" : "/") +
           problem->name;
  }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Problem& p : DirectProblems()) cases.push_back({&p, false});
  cases.push_back({&KrylovProblem(), true});
  return cases;
}

DaskrRunner& RunnerOf(const Case& c) {
  static std::map<std::string, std::unique_ptr<DaskrRunner>> runners;
  auto& runner = runners[c.Name(Side::Daskr)];
  if (!runner) runner = std::make_unique<DaskrRunner>(*c.problem, c.krylov);
  return *runner;
}

RunResult RunSide(Side side, const Case& c) {
  if (side == Side::Daskr) return RunnerOf(c).Run();
  return c.krylov ? RunIdaKrylov(*c.problem, c.problem->rtol, c.problem->atol, 1)
                  : RunIda(*c.problem, c.problem->rtol, c.problem->atol);
}

void Integrate(benchmark::State& state, Side side, const Case& c) {
  RunResult result;
  for (auto _ : state) {
    result = RunSide(side, c);
    benchmark::DoNotOptimize(result.y.data());
  }
  if (result.flag < 0) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(result.steps);
  state.counters["residuals"] = static_cast<double>(result.residuals);
  state.counters["jac"] = static_cast<double>(result.jacobians);
}

}  // namespace
}  // namespace daskr_bench

int main(int argc, char** argv) {
  using namespace daskr_bench;
  static const std::vector<Case> cases = Cases();
  for (const Case& c : cases)
    for (Side side : {Side::Daskr, Side::Ida})
      benchmark::RegisterBenchmark(c.Name(side).c_str(),
                                   [side, &c](benchmark::State& st) { Integrate(st, side, c); })
          ->Unit(benchmark::kMicrosecond)
          ->Repetitions(kRepetitions)
          ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\ndaskr / ida (medians of %d repetitions)\n", kRepetitions);
  std::printf(
      "(direct: both with dense difference Jacobians; krylov: daskr with its incomplete-LU\n"
      " preconditioner, ida with its band preconditioner, jac = preconditioner set-ups;\n"
      " daskr's residuals include the end-of-step discontinuity check of every step)\n");
  std::printf("%-18s %8s %10s %8s %8s   %12s %12s\n", "problem", "time", "residuals", "steps",
              "jac", "err daskr", "err ida");
  int failures = 0;
  for (const Case& c : cases) {
    RunResult a = RunnerOf(c).Run();
    RunResult b = RunSide(Side::Ida, c);
    RunResult reference = RunIda(*c.problem, 1e-12, 1e-14);
    if (a.flag < 0 || b.flag < 0) ++failures;
    const double time = reporter.TimeRatio(c.Name(Side::Daskr), c.Name(Side::Ida));
    const std::string label = std::string(c.krylov ? "krylov/" : "direct/") + c.problem->name;
    std::printf("%-18s %8.3f %10.3f %8.3f %8.3f   %12.3g %12.3g\n", label.c_str(), time,
                CountRatio(a.residuals, b.residuals), CountRatio(a.steps, b.steps),
                CountRatio(a.jacobians, b.jacobians), RelativeError(a.y, reference.y),
                RelativeError(b.y, reference.y));
  }
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
