// The DASKR integrator of the runtime against the installed library's IDA on the same
// DAEs at the same tolerances, one run to the end time each: the median processor time,
// residual evaluations, steps and Jacobians (the direct paths) or preconditioner set-ups
// (the Krylov paths), printed as ratios, with the error of each side at the end time against
// a tightly integrated reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DASKR.h"
#include "bench_support.h"
#include "dae_problem_system.h"
#include "dae_problems.h"
#include "daskr_ilu.h"
#include "korcore.h"

namespace daskr_bench {
namespace {

using dae_bench::Problem;
using dae_bench::RunResult;

// The ILU settings of the banded problems: tridiagonal difference groups, ILUT with
// reverse Cuthill-McKee ordering, row and column scaling; and of the three unknowns of
// Robertson's problem: the whole matrix, nothing dropped.
struct IluSettings {
  int ipar[11];
  double dropTolerance, permutationTolerance;
};
constexpr IluSettings kBandedIlu = {{1, 1, 5, 5, 1, 5, 1, 1, 1, 0, 1}, 0.001, 0.01};
constexpr IluSettings kFullIlu = {{2, 2, 3, 3, 1, 2, 1, 1, 1, 0, 1}, 0.0, 0.01};
// The half-bandwidth of ida's band preconditioner for a problem.
int BandwidthOf(const Problem& p) { return p.n <= 3 ? p.n - 1 : 1; }

// The work arrays of DASKR for one problem and path.
class DaskrRunner {
 public:
  DaskrRunner(const Problem& p, bool krylov) : system_(p), n_(p.n), krylov_(krylov) {
    const size_t n = static_cast<size_t>(p.n);
    int lrw = 0, liw = 0;
    if (krylov) {
      const IluSettings& ilu = p.n <= 3 ? kFullIlu : kBandedIlu;
      for (int i = 0; i < 11; ++i) ipar_[static_cast<size_t>(i)] = ilu.ipar[i];
      rpar_[0] = ilu.dropTolerance;
      rpar_[1] = ilu.permutationTolerance;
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

  // One run through the output times (by default the end time only).
  RunResult Run(const std::vector<double>& outputTimes = {}) {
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
    double t = 0, minStep = 1e30, maxStep = -1e30, tret = 0;
    int64_t bdf[5] = {};
    const std::vector<double> times =
        outputTimes.empty() ? std::vector<double>{problem.tEnd} : outputTimes;
    std::optional<int> stop = KorGuard([&] {
      for (double target : times) {
        double tout = target;
        ddaskr(system, &n_, &t, y.data(), yp.data(), &tout, info, rtol_.data(), atol_.data(), &idid,
               rwork_.data(), &lrw, iwork_.data(), &liw, rpar_.data(), ipar_.data(), DJACILU,
               DPSOLILU, nullptr, &nrt, &jroot, &minStep, &maxStep, bdf, &tret, yBefore_.data(),
               ypBefore_.data());
        if (idid != 3) break;
        info[0] = 1;  // continue the same problem
        result.y.push_back(y);
      }
    });
    result.flag = stop ? -1 : idid != 3 ? std::min(idid, -1) : 0;
    result.reached = t;
    result.steps = iwork_[10];
    result.jacobians = iwork_[12];
    result.residuals = system_.Evaluations();
    return result;
  }

 private:
  dae_bench::ProblemSystem system_;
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
  // Robertson's problem with its conservation law in the form DASKR's increments resolve.
  cases.push_back({&dae_bench::RobertsonProblemFromDeficit(), false});
  for (const Problem& p : dae_bench::Problems())
    if (p.residual != dae_bench::Robertson) cases.push_back({&p, false});
  cases.push_back({&dae_bench::LargeHeat(), false});
  cases.push_back({&dae_bench::LargeHeat(), true});
  return cases;
}

DaskrRunner& RunnerOf(const Case& c) {
  static std::map<std::string, std::unique_ptr<DaskrRunner>> runners;
  auto& runner = runners[c.Name(Side::Daskr)];
  if (!runner) runner = std::make_unique<DaskrRunner>(*c.problem, c.krylov);
  return *runner;
}

// The one output time of a run.
std::vector<double> EndOf(const Problem& p) { return {p.tEnd}; }

RunResult RunSide(Side side, const Case& c) {
  if (side == Side::Daskr) return RunnerOf(c).Run();
  const Problem& p = *c.problem;
  return c.krylov ? dae_bench::RunIdaKrylov(p, p.rtol, p.atol, BandwidthOf(p), EndOf(p))
                  : dae_bench::RunIda(p, p.rtol, p.atol, EndOf(p));
}

double CountRatio(long x, long y) {
  return y > 0 ? static_cast<double>(x) / static_cast<double>(y) : 0.0;
}

void Integrate(benchmark::State& state, Side side, const Case& c) {
  dae_bench::TimeRuns(state, [side, &c] { return RunSide(side, c); });
}

}  // namespace
}  // namespace daskr_bench

int main(int argc, char** argv) {
  using namespace daskr_bench;
  static const std::vector<Case> cases = Cases();
  for (const Case& c : cases)
    for (Side side : {Side::Daskr, Side::Ida})
      benchmark::RegisterBenchmark(c.Name(side).c_str(), [side, &c](benchmark::State& st) {
        Integrate(st, side, c);
      })->Unit(benchmark::kMicrosecond);
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;

  std::printf("\ndaskr / ida (median processor times)\n");
  std::printf(
      "(direct: both with dense difference Jacobians; krylov: daskr with its incomplete-LU\n"
      " preconditioner, ida with its band preconditioner, jac = preconditioner set-ups;\n"
      " daskr's residuals include the end-of-step discontinuity check of every step; 'err' is\n"
      " the error at the end time against ida at rtol 1e-12, atol 1e-14, in units of the\n"
      " tolerance asked for)\n");
  std::printf("%-18s %8s %10s %8s %8s   %12s %12s\n", "problem", "time", "residuals", "steps",
              "jac", "err daskr", "err ida");
  int failures = 0;
  for (const Case& c : cases) {
    const Problem& p = *c.problem;
    RunResult a = RunnerOf(c).Run();
    RunResult b = RunSide(Side::Ida, c);
    RunResult reference = dae_bench::RunIda(p, 1e-12, 1e-14, EndOf(p));
    if (a.flag < 0 || b.flag < 0) ++failures;
    const double da = reporter.Of(c.Name(Side::Daskr)).median;
    const double ib = reporter.Of(c.Name(Side::Ida)).median;
    const std::string label = std::string(c.krylov ? "krylov/" : "direct/") + p.name;
    std::printf("%-18s %8.3f %10.3f %8.3f %8.3f   %12.3g %12.3g\n", label.c_str(),
                da > 0.0 && ib > 0.0 ? da / ib : 0.0, CountRatio(a.residuals, b.residuals),
                CountRatio(a.steps, b.steps), CountRatio(a.jacobians, b.jacobians),
                bench::ErrorInTolerances(a.y, reference.y, p.rtol, p.atol),
                bench::ErrorInTolerances(b.y, reference.y, p.rtol, p.atol));
  }

  // Robertson's problem in both forms. With the plain form the difference increments of
  // y2 and y3 at 0 (the weights times sqrt(uround)) vanish against y1 = 1 in the third
  // equation: DASKR's direct path finds the matrix singular at the start, as ida's band
  // preconditioner fails there too. Those failures are shown, not counted.
  dae_bench::PrintRobertsonHeader();
  const dae_bench::RunResult reference =
      dae_bench::RunIda(dae_bench::RobertsonForms()[0], 1e-12, 1e-14,
                        dae_bench::OutputTimesOf(dae_bench::RobertsonForms()[0]));
  for (const Problem& p : dae_bench::RobertsonForms()) {
    const std::vector<double> times = dae_bench::OutputTimesOf(p);
    for (bool krylov : {false, true}) {
      RunResult r = DaskrRunner(p, krylov).Run(times);
      if (r.flag < 0 && (krylov || p.residual != dae_bench::Robertson)) ++failures;
      dae_bench::PrintRobertsonRow(p, krylov ? "daskr krylov" : "daskr direct", r, reference);
    }
    RunResult ida = dae_bench::RunIda(p, p.rtol, p.atol, times);
    RunResult idaKrylov = dae_bench::RunIdaKrylov(p, p.rtol, p.atol, BandwidthOf(p), times);
    if (ida.flag < 0 || (idaKrylov.flag < 0 && p.residual != dae_bench::Robertson)) ++failures;
    dae_bench::PrintRobertsonRow(p, "ida", ida, reference);
    dae_bench::PrintRobertsonRow(p, "ida krylov", idaKrylov, reference);
  }

  std::printf("\nMedian times (spread: largest minus smallest repetition, over the median)\n");
  for (const Case& c : cases)
    for (Side side : {Side::Daskr, Side::Ida}) {
      const std::string name = c.Name(side);
      if (reporter.Of(name).repetitions == 0) continue;  // filtered out or failed
      std::printf("  %-26s %s\n", name.c_str(), reporter.Describe(name).c_str());
    }
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
