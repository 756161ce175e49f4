// Synthetic homotopy models: the unknowns are w[1] = lambda and w[2], w[3], ...; the model
// writes its residuals through the residual pointer, solves its simplified system in phase 1 and,
// as a plain initialization would, accepts the actual system in phase 0 only close to its root.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nuv_homotopy.h"
#include "tests/runtime_test_support.h"

namespace homotopytest {

struct ModelDefinition {
  int32_t unknowns = 2;  // lambda included
  int32_t residuals = 1;
  // Residuals at (lambda, x...); x = unknowns after lambda.
  std::function<void(double lambda, const double* x, double* F)> residual;
  // The start point at lambda = 0.
  std::function<void(double* x)> start;
  // Phase 0 is the plain initialization: Newton in the unknowns after lambda, from a point whose
  // residuals are all within this window (and never when it is negative).
  double window = 0.05;
  bool failStart = false;
  // Zero function value (one zero function when set).
  std::function<double(double lambda, const double* x)> zeroFunction;
};

struct ModelRecord {
  const ModelDefinition* def = nullptr;
  std::vector<double> pathLambdas;  // lambda at every path evaluation (phase 2)
  int eventEvaluations = 0;
  int phaseZeroCalls = 0;
  double finalEntryResidual = -1.0;  // largest |F| where the path handed over to phase 0
};

inline ModelRecord& Record() {
  static ModelRecord record;
  return record;
}

constexpr int32_t kHomotopyIndex = 1;

inline double Largest(const double* F, int32_t m) {
  double r = 0.0;
  for (int32_t j = 0; j < m; ++j) r = std::fmax(r, std::fabs(F[j]));
  return r;
}

// Newton on F(lambda, x) = 0 in x (m unknowns, finite-difference Jacobian, Gaussian elimination).
inline bool PlainSolve(const ModelDefinition& def, double lambda, double* x, double* F) {
  const int32_t m = def.residuals;
  if (!(def.window >= 0.0) || !(Largest(F, m) <= def.window)) return false;
  for (int iteration = 0; iteration < 10 && Largest(F, m) > 1e-12; ++iteration) {
    double J[3][4];
    for (int32_t c = 0; c < m; ++c) {
      const double keep = x[c];
      const double h = 1e-7 * std::fmax(1.0, std::fabs(keep));
      x[c] = keep + h;
      double Fh[3];
      def.residual(lambda, x, Fh);
      x[c] = keep;
      for (int32_t r = 0; r < m; ++r) J[r][c] = (Fh[r] - F[r]) / h;
    }
    for (int32_t r = 0; r < m; ++r) J[r][m] = F[r];
    for (int32_t p = 0; p < m; ++p) {
      for (int32_t r = p + 1; r < m; ++r) {
        const double f = J[r][p] / J[p][p];
        for (int32_t c = p; c <= m; ++c) J[r][c] -= f * J[p][c];
      }
    }
    for (int32_t p = m - 1; p >= 0; --p) {
      double v = J[p][m];
      for (int32_t c = p + 1; c < m; ++c) v -= J[p][c] * J[c][m];
      J[p][m] = v / J[p][p];
      x[p] -= J[p][m];
    }
    def.residual(lambda, x, F);
  }
  return Largest(F, m) <= 1e-12;
}

inline int32_t SyntheticModel(NUV_SystemData* sd) {
  ModelRecord& rec = Record();
  const ModelDefinition& def = *rec.def;
  double* lambda = &sd->w[kHomotopyIndex];
  double* x = lambda + 1;
  const int32_t phase = sd->messages.homotopyPhase;
  if (phase == 1) {
    if (def.failStart) return 1;
    def.start(x);
  }
  def.residual(*lambda, x, sd->homotopyResiduals);
  if (def.zeroFunction) {
    sd->zf[0] = def.zeroFunction(*lambda, x);
    if (sd->messages.event) {
      ++rec.eventEvaluations;
      sd->z.ints[0] = sd->zf[0] > 0.0 ? 1 : 0;
    }
  }
  if (phase == 2) rec.pathLambdas.push_back(*lambda);
  if (phase == 0) {
    ++rec.phaseZeroCalls;
    if (rec.finalEntryResidual < 0.0)
      rec.finalEntryResidual = Largest(sd->homotopyResiduals, def.residuals);
    return PlainSolve(def, *lambda, x, sd->homotopyResiduals) ? 0 : 1;
  }
  return 0;
}

class HomotopyTest : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    nuvtest::SystemDataFixture::SetUp();
    Record() = ModelRecord{};
  }
  void TearDown() override {
    if (initialized_) NUV_FreeHomotopy(sd_.get(), &data_);
    EXPECT_EQ(sd_->homotopyLimits, nullptr);
    nuvtest::SystemDataFixture::TearDown();
  }

  // Sets the model up as the integration layer does: init, backup, plain initialization.
  // Returns the plain attempt's result.
  int32_t Prepare(const ModelDefinition& def) {
    definition_ = def;
    Record().def = &definition_;
    w_.assign(kHomotopyIndex + def.unknowns + 1, 0.0);
    sd_->w = w_.data();
    sd_->size.nw = static_cast<int32_t>(w_.size());
    if (def.zeroFunction) {
      zf_.assign(1, 0.0);
      ints_.assign(1, 0);
      preInts_.assign(1, 0);
      sd_->zf = zf_.data();
      sd_->size.nzf = 1;
      sd_->size.niz = 1;
      sd_->z.ints = ints_.data();
      sd_->pre_z.ints = preInts_.data();
    }
    const int32_t b = kHomotopyIndex + def.unknowns;
    EXPECT_EQ(NUV_InitHomotopy(sd_.get(), &data_, &control_, kHomotopyIndex, b, def.residuals, 1e-8,
                               1e-6, SyntheticModel),
              sd_->w);
    initialized_ = true;
    EXPECT_EQ(w_[kHomotopyIndex], 1.0);
    std::copy(w_.begin(), w_.begin() + b, data_.backup);
    md().homotopyPhase = 0;
    md().event = 1;
    const int32_t plain = NUV_HomotopyEvaluate(sd_.get(), &data_);
    Record().finalEntryResidual = -1.0;
    md().homotopyPhase = 2;  // unit tests of the corrector run as on the path
    md().event = 0;
    return plain;
  }

  std::string Newest() { return nuvtest::NewestText(md()); }
  double Lambda() const { return w_[kHomotopyIndex]; }
  double X(int k = 0) const { return w_[kHomotopyIndex + 1 + k]; }

  ModelDefinition definition_;
  NUV_HomotopyData data_{};
  NUV_HomotopyStepControl control_{};
  bool initialized_ = false;
  std::vector<double> w_, zf_;
  std::vector<int32_t> ints_, preInts_;
};

}  // namespace homotopytest
