// The pieces of the DASKR benchmark around the integrators: a system whose residual slots
// are a problem's residual, the median time of every benchmark, and the error of a result
// against a reference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "daskr_problems.h"
#include "korcore.h"

namespace daskr_bench {

// A system whose residual slots evaluate the problem, counting the evaluations; made once
// per problem so that a run measures the integration only.
class ProblemSystem {
 public:
  explicit ProblemSystem(const Problem& p) : problem_(p) {
    KorGuard([&] {
      system_ = InitGlobalSystem(p.n, 1, p.n, 0);
      SetGlobalSystem(system_);
      SetRunType(KOR_RUN_DYNAMIC);
    });
    system_->residualSlot = Residual;
    system_->residualColumnSlot = Column;
  }
  ~ProblemSystem() {
    SetGlobalSystem(system_);
    KorGuard([] { KorcallAtEnd(0); });
    KorGuard([] { KorcallAtExit(); });
    FreeGlobalSystem(system_);
    SetGlobalSystem(nullptr);
  }
  ProblemSystem(const ProblemSystem&) = delete;
  ProblemSystem& operator=(const ProblemSystem&) = delete;

  // Makes the system current for a run and restarts the count.
  GlobalSystem* Begin() {
    SetGlobalSystem(system_);
    current_ = this;
    evaluations_ = 0;
    return system_;
  }
  long Evaluations() const { return evaluations_; }
  const Problem& problem() const { return problem_; }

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

  static inline ProblemSystem* current_ = nullptr;
  const Problem& problem_;
  GlobalSystem* system_ = nullptr;
  long evaluations_ = 0;
};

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

}  // namespace daskr_bench
