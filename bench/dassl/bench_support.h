// What the implicit integrators' benchmarks report alike: the median time of every
// benchmark, and the error of a result against a reference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace dassl_bench {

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
  // The ratio of the median times of two benchmarks (0 when one is missing).
  double TimeRatio(const std::string& a, const std::string& b) const {
    auto ta = seconds.find(a), tb = seconds.find(b);
    return ta != seconds.end() && tb != seconds.end() ? ta->second / tb->second : 0.0;
  }
};

// Largest error of a component, relative to the largest component of the reference.
inline double RelativeError(const std::vector<double>& y, const std::vector<double>& reference) {
  double worst = 0, scale = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    worst = std::max(worst, std::fabs(y[i] - reference[i]));
    scale = std::max(scale, std::fabs(reference[i]));
  }
  return scale > 0 ? worst / scale : worst;
}

inline double CountRatio(long x, long y) {
  return y > 0 ? static_cast<double>(x) / static_cast<double>(y) : 0.0;
}

}  // namespace dassl_bench
