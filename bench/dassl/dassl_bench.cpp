// The implicit integrator of the runtime against the installed library's IDA on the same
// DAEs at the same tolerances, each at three model costs (the bare problem, 0.5 us and 5 us
// per residual evaluation): the median processor times as ratios, the counts of steps, residual
// evaluations and Jacobians, and the error of each side at 100 output times against a
// tightly integrated reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DASSL.h"
#include "bench_support.h"
#include "dae_problem_system.h"
#include "dae_problems.h"
#include "korcore.h"
#include "sparse.h"

namespace dassl_bench {
namespace {

using dae_bench::Problem;
using dae_bench::RunResult;

// The work arrays of the integrator for one problem, beside its system.
class DasslRunner {
 public:
  explicit DasslRunner(const Problem& p)
      : system_(p), n_(p.n), outputTimes_(dae_bench::OutputTimesOf(p)) {
    matrix_ = GetSparseMatrixPtr(p.n, p.n, 0);
    size_t n = static_cast<size_t>(p.n);
    // The n * n term has room for a dense iteration matrix: with n = 3 this is 40 + 27 + 9 + 10 =
    // 86 doubles, and iwork_ below gets 24 ints.
    rwork_.assign(40 + 9 * n + n * n + 10, 0.0);
    iwork_.assign(n + 21, 0);
    rtol_.assign(n, p.rtol);
    atol_.assign(n, p.atol);
    yBefore_.resize(n);
    ypBefore_.resize(n);
    markers_.assign(n, 0);
  }
  ~DasslRunner() { FreeSparseMatrix(matrix_); }
  // matrix_ is a raw pointer freed by the destructor, so a copied runner would free the same
  // matrix twice.
  DasslRunner(const DasslRunner&) = delete;
  DasslRunner& operator=(const DasslRunner&) = delete;

  // Can be called repeatedly on one runner: y and yp are fresh copies of the initial values, and
  // the zeroed info makes the first ddassl call start a new problem, although the work arrays
  // still hold the last run's contents.
  RunResult Run() {
    RunResult result;
    GlobalSystem* system = system_.Begin();
    std::vector<double> y = system_.problem().y0, yp = system_.problem().yp0;
    int info[20] = {};
    int idid = 0, lrw = static_cast<int>(rwork_.size()), liw = static_cast<int>(iwork_.size());
    double t = 0, minStep = 1e30, maxStep = -1e30, tret = 0;
    int64_t bdf[5] = {};
    std::optional<int> stop = KorGuard([&] {
      for (double target : outputTimes_) {
        double tout = target;
        ddassl(system, matrix_, &n_, &t, y.data(), yp.data(), &tout, info, rtol_.data(),
               atol_.data(), &idid, rwork_.data(), &lrw, iwork_.data(), &liw, &minStep, &maxStep,
               bdf, markers_.data(), &tret, yBefore_.data(), ypBefore_.data());
        // idid 3 means the integrator stepped past tout and interpolated y back to it. Anything
        // else ends the run, so result.y holds one entry per output time reached.
        if (idid != 3) break;
        info[0] = 1;  // continue the same problem
        result.y.push_back(y);
      }
    });
    // Folds every outcome but success into a negative flag, which is what main tests: a stop
    // caught by KorGuard gives -1, idid -7 stays -7, and an idid of 1 becomes -1.
    result.flag = stop ? -1 : idid != 3 ? std::min(idid, -1) : 0;
    result.reached = t;
    // DASSL's documented IWORK(11) and IWORK(13), shifted to zero-based indices: the steps taken
    // and the matrix evaluations.
    result.steps = iwork_[10];
    result.jacobians = iwork_[12];
    result.residuals = system_.Evaluations();
    return result;
  }

 private:
  dae_bench::ProblemSystem system_;
  int n_;
  const std::vector<double> outputTimes_;
  SparseMatrix* matrix_ = nullptr;
  std::vector<double> rwork_, rtol_, atol_, yBefore_, ypBefore_;
  std::vector<int> iwork_, markers_;
};

// Builds a runner on first use and keeps it until the program exits, so later runs reuse its
// arrays. The key is the name alone: two problems with the same name would share the first one's
// runner.
DasslRunner& RunnerOf(const Problem& p) {
  static std::map<std::string, std::unique_ptr<DasslRunner>> runners;
  auto& runner = runners[p.name];
  if (!runner) runner = std::make_unique<DasslRunner>(p);
  return *runner;
}

enum class Side { Dassl, Ida };

// The dassl side goes through its cached runner, while RunIda creates and frees its solver inside
// each call. RunIda and OutputTimesOf are found through the namespace of p's type.
RunResult RunSide(Side side, const Problem& p) {
  return side == Side::Dassl ? RunnerOf(p).Run() : RunIda(p, p.rtol, p.atol, OutputTimesOf(p));
}

const char* SideName(Side side) { return side == Side::Dassl ? "dassl" : "ida"; }

void Integrate(benchmark::State& state, Side side, const Problem& p) {
  dae_bench::TimeRuns(state, [side, &p] { return RunSide(side, p); });
}

}  // namespace
}  // namespace dassl_bench

int main(int argc, char** argv) {
  using namespace dassl_bench;
  using namespace dae_bench;
  // The lambdas run only later, inside RunBenchmarks, and hold p by reference, so the problems
  // must outlive this loop; side is a loop variable and is captured by value.
  for (const Problem& p : Problems())
    for (Side side : {Side::Dassl, Side::Ida})
      bench::RegisterAtEveryCost(SideName(side), p.name,
                                 [side, &p](benchmark::State& st) { Integrate(st, side, p); });
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;

  std::printf(
      "\nCounts (both with dense difference Jacobians). dassl's residuals include the\n"
      "end-of-step discontinuity check of every step and, where a one-sided difference matrix is\n"
      "singular, the linear-analysis matrix built instead; 'err' is the largest error at %d output\n"
      "times against ida at rtol 1e-12, atol 1e-14, in units of the tolerance asked for.\n",
      kOutputCount);
  std::printf("%-12s %7s %9s %5s %8s   %7s %9s %5s %8s\n", "problem", "steps", "residuals", "jac",
              "err", "steps", "residuals", "jac", "err");
  std::printf("%-12s %32s   %s\n", "", "------------- dassl -------------",
              "-------------- ida --------------");
  int failures = 0;
  for (const Problem& p : Problems()) {
    // Counts and errors come from these separate runs, not from the timed ones, so the table has a
    // row even for a problem whose benchmarks were filtered out.
    RunResult a = RunnerOf(p).Run();
    RunResult b = RunIda(p, p.rtol, p.atol, OutputTimesOf(p));
    RunResult reference = RunIda(p, 1e-12, 1e-14, OutputTimesOf(p));
    // Counts a problem once even if both sides fail; a nonzero total makes the exit status 1.
    if (a.flag < 0 || b.flag < 0) ++failures;
    std::printf("%-12s %7ld %9ld %5ld %8.3g   %7ld %9ld %5ld %8.3g\n", p.name, a.steps, a.residuals,
                a.jacobians, bench::ErrorInTolerances(a.y, reference.y, p.rtol, p.atol), b.steps,
                b.residuals, b.jacobians,
                bench::ErrorInTolerances(b.y, reference.y, p.rtol, p.atol));
  }

  // Robertson's problem in both forms; the plain one is solved with the linear-analysis
  // matrix where the one-sided differences of y2 and y3 at 0 vanish against y1 = 1.
  PrintRobertsonHeader();
  // One reference, computed from the first form, serves every row below, so the forms must share
  // their solution and output times.
  const RunResult robertsonReference =
      RunIda(RobertsonForms()[0], 1e-12, 1e-14, OutputTimesOf(RobertsonForms()[0]));
  for (const Problem& p : RobertsonForms()) {
    // A temporary runner, built for this run alone and outside the map of RunnerOf.
    RunResult a = DasslRunner(p).Run();
    RunResult b = RunIda(p, p.rtol, p.atol, OutputTimesOf(p));
    if (a.flag < 0 || b.flag < 0) ++failures;
    PrintRobertsonRow(p, "dassl", a, robertsonReference);
    PrintRobertsonRow(p, "ida", b, robertsonReference);
  }

  std::vector<std::string> names;
  for (const Problem& p : Problems()) names.emplace_back(p.name);
  bench::PrintTimings(reporter, names, "dassl", "ida");
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
