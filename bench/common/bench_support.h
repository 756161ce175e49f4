// What the project's benchmarks share so that their figures read the same way: repetitions by
// default, medians and spreads of the repetitions, and a model cost that gives the bare test
// problems the evaluation time of a real model.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

constexpr int kDefaultRepetitions = 5;

// The command line with the defaults in front (kDefaultRepetitions repetitions of every
// benchmark, run interleaved); flags given on the command line come after them and so take
// precedence.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  int* count() { return &count_; }
  char** values() { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
  int count_ = 0;
};

// Time per iteration of one benchmark over its repetitions, in seconds.
struct Timing {
  double median = 0.0;
  double smallest = 0.0;
  double largest = 0.0;
  int repetitions = 0;
  // (largest - smallest) / median.
  double Spread() const { return median > 0.0 ? (largest - smallest) / median : 0.0; }
};

// Collects every repetition and shows only the median and the coefficient of variation of
// each benchmark (or its single run when it ran once). Both clocks are kept: the processor
// time of the benchmark's thread, which other work on a shared machine disturbs far less,
// and the wall time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The timing of a benchmark by its registered name with its arguments ("BM_Step/10");
  // zero when it did not run or failed.
  Timing Of(const std::string& name) const { return Find(cpu_, name); }
  Timing WallOf(const std::string& name) const { return Find(wall_, name); }
  // "cpu 12.3 ms (spread 4 %), wall 13 ms (spread 9 %), 5 runs".
  std::string Describe(const std::string& name) const;

 private:
  using Samples = std::map<std::string, std::vector<double>>;
  static Timing Find(const Samples& samples, const std::string& name);
  Samples cpu_, wall_;
};

// Takes "<flag>=<value>" (say "--host=busy") off the command line and gives its value, or
// `absent` when it is not there; the last one counts.
std::string TakeFlag(int* argc, char** argv, const std::string& flag, const std::string& absent);

// Initializes the library with the defaults, runs the selected benchmarks into `reporter` and
// gives false when the command line held unknown flags.
bool RunBenchmarks(int argc, char** argv, MedianReporter& reporter);

// The whole main of a benchmark that needs no summary of its own.
int RunMain(int argc, char** argv);

// The cost of a model evaluation added to a bare test problem: a dependency chain of
// floating-point operations sized, at the first call of SetModelCost, to take the given time
// on this machine. It touches none of the problem's values.
void SetModelCost(double nanoseconds);
void SpendModelCost();
// The costs the integrator benchmarks run at: the bare problem, 0.5 us and 5 us.
inline const std::vector<double>& ModelCosts() {
  static const std::vector<double> costs = {0.0, 500.0, 5000.0};
  return costs;
}
// "bare", "0.5us", "5us".
std::string CostName(double nanoseconds);

// The name an integrator benchmark registers for one side, problem and model cost:
// "lsoda/robertson/0.5us".
std::string CostedName(const std::string& side, const std::string& problem, double nanoseconds);

// Registers run(state) as CostedName(side, problem, cost) for every model cost, the cost set
// around the run.
template <class Run>
void RegisterAtEveryCost(const std::string& side, const std::string& problem, Run run) {
  for (double cost : ModelCosts())
    benchmark::RegisterBenchmark(CostedName(side, problem, cost).c_str(),
                                 [run, cost](benchmark::State& state) {
                                   SetModelCost(cost);
                                   run(state);
                                   SetModelCost(0.0);
                                 })
        ->Unit(benchmark::kMicrosecond);
}

// For integrator benchmarks that compare two sides: the ratio of their median processor
// times by problem and model cost, then every median with its spread.
void PrintTimings(const MedianReporter& reporter, const std::vector<std::string>& problems,
                  const std::string& side, const std::string& otherSide);

// `count` output times ending at tEnd: evenly spaced, or evenly spaced in log(t) from
// tEnd / 1e9 on for problems whose solution changes over many decades of time.
std::vector<double> OutputTimes(double tEnd, int count, bool logarithmic);

// The solution at each output time, one vector of components each.
using Trajectory = std::vector<std::vector<double>>;

// The largest error of `y` against `reference` over every output time and component, in units
// of the requested tolerance: |y - y_ref| / (atol_i + rtol |y_ref|). 1 means an error as large
// as the tolerance asked for; the comparison ends with the shorter trajectory.
double ErrorInTolerances(const Trajectory& y, const Trajectory& reference, double rtol,
                         const std::vector<double>& atol);
inline double ErrorInTolerances(const Trajectory& y, const Trajectory& reference, double rtol,
                                double atol) {
  const size_t n = reference.empty() ? 0 : reference.front().size();
  return ErrorInTolerances(y, reference, rtol, std::vector<double>(n, atol));
}

}  // namespace bench
