// Test curves whose columns the tests describe by kind and data; the corner coefficients are
// derived from the polyline as the model generator does (normalized slopes of the two segments
// at each knot, band half-widths below half the neighbouring intervals).
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nuv_curves.h"
#include "tests/runtime_test_support.h"

namespace curvetest {

struct ColumnData {
  int32_t kind;
  int32_t flags;
  std::vector<double> y;
  std::vector<double> c0;  // cubic: slopes or M/6; corners: derived when empty
  double key = 0.0;
};

class TestCurve {
 public:
  TestCurve(std::vector<double> x, std::vector<ColumnData> columns, const char* name = "testCurve")
      : x_(std::move(x)), columnData_(std::move(columns)), name_(name) {
    const size_t m = columnData_.size();
    columns_.resize(m);
    coef_.resize(m);
    arrays_.resize(m);
    for (size_t j = 0; j < m; ++j) {
      columns_[j] = NUV_CurveColumn{columnData_[j].kind, columnData_[j].key, columnData_[j].flags};
      ys_.push_back(columnData_[j].y.data());
      BuildCoefficients(j);
      coefPtrs_.push_back(&coef_[j]);
    }
    NUV_Curve source{};
    source.n = static_cast<int32_t>(x_.size());
    source.m = static_cast<uint32_t>(m);
    source.columns = columns_.data();
    source.x = x_.data();
    source.y = ys_.data();
    source.coefficients = coefPtrs_.data();
    source.name = name_.c_str();
    source.scaleCacheCount = static_cast<uint32_t>(m);
    source.reserved[0] = -1;
    NUV_CopyCurves(&curve_, &source, 1, nullptr);
  }
  ~TestCurve() { NUV_FreeCurveStates(&curve_, 1, nullptr); }
  TestCurve(const TestCurve&) = delete;
  TestCurve& operator=(const TestCurve&) = delete;

  const NUV_Curve* get() const { return &curve_; }
  NUV_Curve* mutableCurve() { return &curve_; }

  // Scale of column j the way the kernels compute it (own ordinates).
  static double Scale(const std::vector<double>& x, const std::vector<double>& y) {
    double ymin = y[0], ymax = y[0];
    for (double v : y) {
      ymin = std::fmin(ymin, v);
      ymax = std::fmax(ymax, v);
    }
    const double s = (ymax - ymin) / (x.back() - x.front());
    return s == 0.0 ? 1.0 : s;
  }

 private:
  void BuildCoefficients(size_t j) {
    const ColumnData& c = columnData_[j];
    auto& a = arrays_[j];
    const size_t n = x_.size();
    for (auto& v : a) v.assign(n, 0.0);
    if (!c.c0.empty()) a[0] = c.c0;
    if (NUV_IsCornerKind(c.kind) && c.c0.empty() && n >= 2) {
      const double s = Scale(x_, c.y);
      for (size_t k = 0; k < n; ++k) {
        const size_t l = k == 0 ? 0 : k - 1, r = k + 1 < n ? k : n - 2;
        const double pl = (c.y[l + 1] - c.y[l]) / (x_[l + 1] - x_[l]) / s;
        const double pr = (c.y[r + 1] - c.y[r]) / (x_[r + 1] - x_[r]) / s;
        const double hl = k == 0 ? 1e300 : x_[k] - x_[k - 1];
        const double hr = k + 1 < n ? x_[k + 1] - x_[k] : 1e300;
        const double half = 0.3 * std::fmin(hl, hr);
        if (c.kind == NUV_INTERP_HYPERBOLIC) {
          a[0][k] = 0.5 * (pl + pr);
          a[1][k] = 1.5;
          a[2][k] = 1.5 * 0.5 * half * half;
          a[3][k] = half;
          a[4][k] = 0.5 * (pr - pl);
        } else if (c.kind == NUV_INTERP_PARABOLIC) {
          a[0][k] = pl;
          a[1][k] = pr;
          a[2][k] = half;
        } else {
          // Circle tangent to both lines, radius chosen so the band stays within `half`.
          a[0][k] = pl;
          a[1][k] = pr;
          if (pl == pr) continue;  // no band: the straight line on both sides
          const double side = pl < pr ? 1.0 : -1.0;
          const double np = std::sqrt(1 + pl * pl), nq = std::sqrt(1 + pr * pr);
          double R = half;
          double cx, cy, t5, t6;
          for (;;) {
            cx = side * R * (np - nq) / (pr - pl);
            cy = pl * cx + side * R * np;
            t5 = (cx + pl * cy) / (1 + pl * pl);
            t6 = (cx + pr * cy) / (1 + pr * pr);
            if (std::fabs(t5) < half && std::fabs(t6) < half) break;
            R *= 0.5;
          }
          a[2][k] = cx;
          a[3][k] = cy;
          a[4][k] = R * R;
          a[5][k] = t5;
          a[6][k] = t6;
        }
      }
    }
    coef_[j] = NUV_InterpCoefficients{a[0].data(), a[1].data(), a[2].data(), a[3].data(),
                                      a[4].data(), a[5].data(), a[6].data()};
  }

  std::vector<double> x_;
  std::vector<ColumnData> columnData_;
  std::string name_;
  std::vector<NUV_CurveColumn> columns_;
  std::vector<const double*> ys_;
  std::vector<NUV_InterpCoefficients> coef_;
  std::vector<const NUV_InterpCoefficients*> coefPtrs_;
  std::vector<std::array<std::vector<double>, 7>> arrays_;
  NUV_Curve curve_{};
};

// A message record with asserts that report into the ring and return.
class CurveFixture : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    nuvtest::SystemDataFixture::SetUp();
    md().assertReport = 1;
    md().assertTrace = 1;
    md().assertActive = 0;
    md().event = 1;
  }
  NUV_CurveState Fresh() { return NUV_CurveState{-1, 0, 0, 0}; }
};

}  // namespace curvetest
