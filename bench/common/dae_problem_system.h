// The runtime's side of the implicit-integrator benchmarks: a system whose residual slots
// evaluate a problem, counting the evaluations.
#pragma once

#include "dae_problems.h"
#include "korcore.h"

namespace dae_bench {

// Made once per problem so that a run measures the integration only.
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
    EvaluateResidual(current_->problem_, t, y, yp, delta);
  }
  // A difference column: the whole residual at the perturbed point, one evaluation.
  static void Column(GlobalSystem*, double t, double* y, double* yp, double* delta, int) {
    ++current_->evaluations_;
    EvaluateResidual(current_->problem_, t, y, yp, delta);
  }

  static inline ProblemSystem* current_ = nullptr;
  const Problem& problem_;
  GlobalSystem* system_ = nullptr;
  long evaluations_ = 0;
};

}  // namespace dae_bench
