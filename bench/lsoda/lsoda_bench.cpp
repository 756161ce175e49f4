// The variable-step integrator of the runtime against the installed library's CVODE on the
// same stiff and non-stiff problems at the same tolerances, each at three model costs (the
// bare problem, 0.5 us and 5 us per right-hand-side evaluation): the median processor times as
// ratios, the counts of steps, right-hand-side evaluations and Jacobians, and the error of
// each side at 100 output times against a tightly integrated reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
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
  // Keeps a reference to the problem, so p must outlive the runner; the static vector behind
  // Problems() does.
  explicit LsodaRunner(const Problem& p) : problem_(p), outputTimes_(OutputTimesOf(p)) {
    KorGuard([&] {
      system_ = InitGlobalSystem(p.n, 1, p.n, 0);
      SetGlobalSystem(system_);
      SetRunType(KOR_RUN_DYNAMIC);
    });
    // Inside the class this name means the static member below, which hides the namespace's
    // function of the same name.
    system_->evaluateSlot = Evaluate;
    matrix_ = GetSparseMatrixPtr(p.n, p.n, 0);
    state_ = CreateLsodaState();
    size_t n = static_cast<size_t>(p.n);
    // Room for 13 vectors of length n: 520 values for the brusselator with its 40 unknowns.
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
    // The end calls take no system argument and another problem's runner may have been the last to
    // run, so this runner's system is made current first. Each call has its own guard, so a stop
    // in one does not skip the next or the release of the system.
    SetGlobalSystem(system_);
    KorGuard([] { KorcallAtEnd(0); });
    KorGuard([] { KorcallAtExit(); });
    FreeGlobalSystem(system_);
    SetGlobalSystem(nullptr);
  }
  // The runner owns raw pointers that its destructor frees, so a copy would free them twice.
  LsodaRunner(const LsodaRunner&) = delete;
  LsodaRunner& operator=(const LsodaRunner&) = delete;

  // Integrates the problem once from its initial values and can be repeated. The runners of all
  // problems stay alive together, so each run selects its own system, integrator state and
  // callback target again before it resets the counters.
  RunResult Run() {
    RunResult result;
    SetGlobalSystem(system_);
    SetFinalTime(problem_.tEnd);
    SelectLsodaState(state_);
    ResetLsodaStatistics();
    current_ = this;
    evaluations_ = 0;
    endOfStepEvaluations_ = 0;
    // The previous run left its final solution in system_->y, so the start values are copied in
    // again.
    std::copy(problem_.y0.begin(), problem_.y0.end(), system_->y);
    std::fill(zero_.begin(), zero_.end(), 1);
    int n = problem_.n, itol = 1, istate = 1, steps = 0, callSteps = 0, discFlag = 1, outputs = 0,
        forced = 0, continueFlag = 0;
    // tcrit lies at twice the end time, beyond every output time: 40 for the decay problem, which
    // ends at 20.
    double t = 0, tcrit = 2 * problem_.tEnd, tOut = problem_.tEnd, smallest = 1e30, largest = -1e30,
           interval = problem_.tEnd, hmax = 1e30, continueTime = 0;
    int64_t adams[12] = {}, bdf[5] = {};
    std::optional<int> stop = KorGuard([&] {
      for (double target : outputTimes_) {
        double tout = target;
        // A call may return before the target, so it is repeated until t arrives. t, istate and
        // the work arrays carry over from one output time to the next, which makes the whole run
        // one continued integration; only istate = 1 at the start marks a new problem.
        while (t < target && istate > 0) {
          discFlag = 1;
          lsoda(system_, matrix_, &n, system_->y, &t, &tout, &tcrit, &tOut, &itol, rtol_.data(),
                atol_.data(), &istate, yh_.data(), tmp_.data(), acor_.data(), ewt_.data(),
                savf_.data(), adams, bdf, &steps, &callSteps, &smallest, &largest, &discFlag,
                &interval, &outputs, &hmax, &forced, zero_.data(), 0, &continueFlag, &continueTime);
        }
        // A failed run keeps the points it reached, so result.y is then shorter than the list of
        // output times.
        if (istate < 0) break;
        result.y.emplace_back(system_->y, system_->y + problem_.n);
      }
    });
    LsodaStatistics statistics = GetLsodaStatistics();
    SelectLsodaState(nullptr);
    // A stop caught by the guard leaves istate as it was, so both are checked and folded into the
    // negative flag that RunCvode also uses for failure.
    result.flag = (stop || istate < 0) ? -1 : 0;
    result.steps = static_cast<long>(statistics.steps);
    result.jacobians = static_cast<long>(statistics.jacobians);
    result.rhsEvals = evaluations_;
    result.endOfStepEvals = endOfStepEvaluations_;
    return result;
  }

 private:
  // Flag 2 marks the evaluation at the end of an accepted step, in which submodels report
  // their discontinuities.
  static void Evaluate(GlobalSystem*, double* ydot, double* y, double t, int* flag) {
    // The slot is a plain function pointer with no user data, so the counters and the problem are
    // reached through current_, which Run sets before integrating.
    ++current_->evaluations_;
    if (*flag == 2) ++current_->endOfStepEvaluations_;
    lsoda_bench::Evaluate(current_->problem_, t, y, ydot);
  }

  // One pointer shared by all runners: two runs must not overlap, or evaluations would be counted
  // for the wrong problem.
  static inline LsodaRunner* current_ = nullptr;
  const Problem& problem_;
  const std::vector<double> outputTimes_;
  GlobalSystem* system_ = nullptr;
  SparseMatrix* matrix_ = nullptr;
  LsodaState* state_ = nullptr;
  long evaluations_ = 0;
  long endOfStepEvaluations_ = 0;
  std::vector<double> yh_, tmp_, acor_, ewt_, savf_, rtol_, atol_;
  std::vector<int> zero_;
};

// Creates a runner on first use and then returns the same one, so the timed runs and the later
// table share it. The problem's name is the key, hence two problems must not have the same name.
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

const char* SideName(Side side) { return side == Side::Lsoda ? "lsoda" : "cvode"; }

// Every iteration integrates from the start values again; the failure check and the counters use
// the last iteration's result only.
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

}  // namespace
}  // namespace lsoda_bench

int main(int argc, char** argv) {
  using namespace lsoda_bench;
  // The lambda holds p by reference and runs after this loop has ended, which works because
  // Problems() returns a static vector. side is a loop variable and is copied.
  for (const Problem& p : Problems())
    for (Side side : {Side::Lsoda, Side::Cvode})
      bench::RegisterAtEveryCost(SideName(side), p.name,
                                 [side, &p](benchmark::State& st) { Integrate(st, side, p); });
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;

  std::printf(
      "\nCounts (cvode: BDF with dense Newton on stiff problems, Adams otherwise). lsoda's rhs\n"
      "include one evaluation at the end of every accepted step, in which submodels report their\n"
      "discontinuities; 'err' is the largest error at %d output times against cvode at\n"
      "rtol 1e-12, atol 1e-14, in units of the tolerance asked for (atol + rtol |y|).\n",
      kOutputCount);
  std::printf("%-12s %7s %7s %7s %5s %8s   %7s %7s %5s %8s\n", "problem", "steps", "rhs", "end",
              "jac", "err", "steps", "rhs", "jac", "err");
  std::printf("%-12s %37s   %s\n", "", "----------------- lsoda -----------------",
              "------------- cvode ------------");
  int failures = 0;
  for (const Problem& p : Problems()) {
    // The counts come from one more run of each side after the timing. The reference is forced to
    // BDF even where the timed CVODE run uses Adams, as for decay and arenstorf.
    RunResult a = RunnerOf(p).Run();
    RunResult b = RunCvode(p, p.rtol, p.atol);
    RunResult reference = RunCvode(p, 1e-12, 1e-14, true);
    if (a.flag < 0 || b.flag < 0) ++failures;
    // An err of 2 for decay near y = 1 means a deviation of about 2 * (1e-10 + 1e-8 * 1) =
    // 2.02e-8.
    std::printf("%-12s %7ld %7ld %7ld %5ld %8.3g   %7ld %7ld %5ld %8.3g\n", p.name, a.steps,
                a.rhsEvals, a.endOfStepEvals, a.jacobians,
                bench::ErrorInTolerances(a.y, reference.y, p.rtol, p.atol), b.steps, b.rhsEvals,
                b.jacobians, bench::ErrorInTolerances(b.y, reference.y, p.rtol, p.atol));
  }

  std::vector<std::string> names;
  for (const Problem& p : Problems()) names.emplace_back(p.name);
  // The problem names and the two side names are the same strings the benchmarks were registered
  // under, so a change to SideName must be repeated here.
  bench::PrintTimings(reporter, names, "lsoda", "cvode");
  benchmark::Shutdown();
  return failures == 0 ? 0 : 1;
}
