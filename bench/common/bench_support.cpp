/*
 * Runs the registered benchmarks with repetitions, files the times of successful runs under their
 * names, and turns them into medians, spreads and a table comparing two sides. The library reports
 * into MedianReporter, and the summary functions then look the results up by the names used at
 * registration. Apart from that, a calibrated loop burns processor time per model evaluation:
 * SetModelCost stores its length in file-level state and SpendModelCost reads it, so the cost must
 * be set before the evaluations it applies to.
 */
#include "bench_support.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bench {

// Pointers are taken only once storage_ is complete, because a growing vector may move its strings
// and leave earlier pointers dangling. The closing null is not counted: a bare program name gives
// a count of 3.
Arguments::Arguments(int argc, char** argv) {
  storage_.emplace_back(argc > 0 ? argv[0] : "benchmark");
  storage_.push_back("--benchmark_repetitions=" + std::to_string(kDefaultRepetitions));
  // Repetitions of different benchmarks in turn, so that a change of the machine's load
  // falls on all of them alike.
  storage_.emplace_back("--benchmark_enable_random_interleaving=true");
  for (int i = 1; i < argc; ++i) storage_.emplace_back(argv[i]);
  for (std::string& s : storage_) pointers_.push_back(s.data());
  count_ = static_cast<int>(storage_.size());
  pointers_.push_back(nullptr);
}

// Single repetitions are collected but kept off the console, where their aggregates appear
// instead. A failed run is shown but not collected, so a benchmark with no successful run yields
// zeros from Find.
void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  std::vector<Run> shown;
  bool aggregated = false;
  for (const Run& run : runs) {
    if (run.run_type == Run::RT_Aggregate) {
      aggregated = true;
      if (run.aggregate_name == "median" || run.aggregate_name == "cv") shown.push_back(run);
      continue;
    }
    if (run.error_occurred) {
      shown.push_back(run);
      continue;
    }
    const std::string& args = run.run_name.args;
    // Lookups need this exact spelling: BM_Step with args 10 is stored as BM_Step/10, and without
    // args there is no slash.
    const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
    // The multiplier is units per second, 1e6 for microseconds, so 250 us is stored as 0.00025 s.
    const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
    cpu_[name].push_back(run.GetAdjustedCPUTime() / unit);
    wall_[name].push_back(run.GetAdjustedRealTime() / unit);
    if (run.repetitions <= 1) shown.push_back(run);
  }
  if (!aggregated && shown.empty()) return;
  ConsoleReporter::ReportRuns(shown);
}

// Sorts a copy, as the stored samples are const here. Five samples give s[2] as the median, four
// the mean of s[1] and s[2].
Timing MedianReporter::Find(const Samples& samples, const std::string& name) {
  Timing timing;
  const auto it = samples.find(name);
  if (it == samples.end() || it->second.empty()) return timing;
  std::vector<double> s = it->second;
  std::sort(s.begin(), s.end());
  const size_t n = s.size();
  timing.median = n % 2 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]);
  timing.smallest = s.front();
  timing.largest = s.back();
  timing.repetitions = static_cast<int>(n);
  return timing;
}

namespace {

std::string WithUnit(double seconds) {
  const char* unit = seconds >= 1.0 ? "s" : seconds >= 1e-3 ? "ms" : seconds >= 1e-6 ? "us" : "ns";
  const double scale = seconds >= 1.0 ? 1.0 : seconds >= 1e-3 ? 1e3 : seconds >= 1e-6 ? 1e6 : 1e9;
  char text[32];
  std::snprintf(text, sizeof text, "%.4g %s", seconds * scale, unit);
  return text;
}

}  // namespace

std::string MedianReporter::Describe(const std::string& name) const {
  const Timing cpu = Of(name), wall = WallOf(name);
  char text[160];
  std::snprintf(text, sizeof text, "cpu %s (spread %.0f %%), wall %s (spread %.0f %%), %d runs",
                WithUnit(cpu.median).c_str(), 100.0 * cpu.Spread(), WithUnit(wall.median).c_str(),
                100.0 * wall.Spread(), cpu.repetitions);
  return text;
}

// Compacts argv in place: arguments that do not match slide down over the removed ones. The
// closing null needs room for one entry past the last argument, as main's argv has. A flag without
// "=" stays in.
std::string TakeFlag(int* argc, char** argv, const std::string& flag, const std::string& absent) {
  const std::string prefix = flag + "=";
  std::string value = absent;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      value = argv[i] + prefix.size();
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
  return value;
}

int RunMain(int argc, char** argv) {
  MedianReporter reporter;
  const bool ran = RunBenchmarks(argc, argv, reporter);
  benchmark::Shutdown();
  return ran ? 0 : 1;
}

// Initialize removes the flags it knows and lowers the count, so whatever remains after the
// program name is unknown and ends the call before a benchmark runs.
bool RunBenchmarks(int argc, char** argv, MedianReporter& reporter) {
  Arguments arguments(argc, argv);
  benchmark::Initialize(arguments.count(), arguments.values());
  if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.values())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return true;
}

namespace {

// The chain: each multiply-add waits for the one before, so its time does not depend on what
// the processor could overlap, and the value stays bounded.
double chainValue = 1.0;
long chainLength = 0;

// 1 is the fixed point, 1 * 0.999999 + 1e-6, so x stays near its start. Being noinline, the same
// code serves the calibration and the benchmarks.
__attribute__((noinline)) void RunChain(long length) {
  double x = chainValue;
  for (long i = 0; i < length; ++i) x = x * 0.999999 + 1e-6;
  benchmark::DoNotOptimize(x);
  chainValue = x;
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Nanoseconds per link of the chain: the median of a few timings of the processor time of this
// thread, so that other work on the machine counts as little as possible.
double NanosecondsPerLink() {
  // The static calibrates once, at the first positive cost, and later calls reuse the figure. Of
  // the 7 sorted samples, index 3 is the median.
  static const double perLink = [] {
    constexpr long kLinks = 2000000;
    std::vector<double> samples;
    for (int i = 0; i < 7; ++i) {
      const double start = ThreadSeconds();
      RunChain(kLinks);
      samples.push_back((ThreadSeconds() - start) * 1e9 / kLinks);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  }();
  return perLink;
}

}  // namespace

// At 2 ns per link, 500 ns becomes 250 links. A cost of zero or less needs no calibration.
void SetModelCost(double nanoseconds) {
  chainLength = nanoseconds > 0.0 ? std::lround(nanoseconds / NanosecondsPerLink()) : 0;
}

void SpendModelCost() {
  if (chainLength > 0) RunChain(chainLength);
}

std::string CostName(double nanoseconds) {
  if (nanoseconds <= 0.0) return "bare";
  char text[32];
  std::snprintf(text, sizeof text, "%gus", nanoseconds / 1000.0);
  return text;
}

std::string CostedName(const std::string& side, const std::string& problem, double nanoseconds) {
  return side + "/" + problem + "/" + CostName(nanoseconds);
}

// A ratio below 1 means side took less processor time than otherSide. A dash stands where either
// lacks a positive median.
void PrintTimings(const MedianReporter& reporter, const std::vector<std::string>& problems,
                  const std::string& side, const std::string& otherSide) {
  std::printf("\nMedian processor time of a whole run, %s / %s, by the cost of one evaluation\n",
              side.c_str(), otherSide.c_str());
  std::printf("%-14s", "problem");
  for (double cost : ModelCosts()) std::printf(" %14s", CostName(cost).c_str());
  std::printf("\n");
  for (const std::string& problem : problems) {
    std::printf("%-14s", problem.c_str());
    for (double cost : ModelCosts()) {
      const double a = reporter.Of(CostedName(side, problem, cost)).median;
      const double b = reporter.Of(CostedName(otherSide, problem, cost)).median;
      if (a > 0.0 && b > 0.0)
        std::printf(" %14.3f", a / b);
      else
        std::printf(" %14s", "-");
    }
    std::printf("\n");
  }
  std::printf("\nMedian times (spread: largest minus smallest repetition, over the median)\n");
  for (double cost : ModelCosts())
    for (const std::string& problem : problems)
      for (const std::string& s : {side, otherSide}) {
        const std::string name = CostedName(s, problem, cost);
        if (reporter.Of(name).repetitions == 0) continue;  // filtered out or failed
        std::printf("  %-34s %s\n", name.c_str(), reporter.Describe(name).c_str());
      }
}

// count must be at least 1, since back() needs an element. With 100 logarithmic times the first is
// about 1.2e-9 tEnd, and each is about 1.23 times the one before.
std::vector<double> OutputTimes(double tEnd, int count, bool logarithmic) {
  std::vector<double> times;
  for (int k = 1; k <= count; ++k) {
    const double share = static_cast<double>(k) / count;
    times.push_back(logarithmic ? tEnd * std::pow(1e9, share - 1.0) : tEnd * share);
  }
  times.back() = tEnd;
  return times;
}

// With atol and rtol both 1e-6 and a reference of 1, a difference of 4e-6 scores 2. Components
// beyond the end of atol are not compared.
double ErrorInTolerances(const Trajectory& y, const Trajectory& reference, double rtol,
                         const std::vector<double>& atol) {
  double worst = 0.0;
  const size_t points = std::min(y.size(), reference.size());
  for (size_t k = 0; k < points; ++k)
    for (size_t i = 0; i < y[k].size() && i < reference[k].size() && i < atol.size(); ++i)
      worst = std::max(worst, std::fabs(y[k][i] - reference[k][i]) /
                                  (atol[i] + rtol * std::fabs(reference[k][i])));
  return worst;
}

}  // namespace bench
