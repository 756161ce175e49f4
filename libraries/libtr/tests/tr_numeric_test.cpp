#include "tr_numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

int calls = 0;
double Identity(const double* x) {
  ++calls;
  return *x;
}
double Square(const double* x) {
  ++calls;
  return *x * *x;
}
double Sine(const double* x) { return std::sin(*x); }

TEST(TransmissionNumerics, TrapezoidAgainstClosedForms) {
  const struct {
    TrIntegrand f;
    double a, b;
    int n;
    double expected;
  } cases[] = {
      {Identity, 0, 1, 4, 0.5},   // exact for a straight line
      {Square, 0, 1, 2, 0.375},   // 1/3 + (b - a) h^2 / 6 with h = 1/2
      {Square, 0, 2, 1, 4.0},     // one trapezoid: 2 (0 + 4) / 2
      {Identity, 3, 1, 5, -4.0},  // reversed bounds give the negative
  };
  for (const auto& c : cases) {
    calls = 0;
    EXPECT_DOUBLE_EQ(trtrapezoid_(&c.a, &c.b, &c.n, c.f), c.expected);
    EXPECT_EQ(calls, 2 * c.n) << "every step calls the integrand at both ends";
  }
  const double a = 0, b = 1;
  const int none = 0;
  calls = 0;
  EXPECT_EQ(trtrapezoid_(&a, &b, &none, Identity), 0.0);
  EXPECT_EQ(calls, 0);
  // The composite rule's error of the integral of sin over [0, pi] is (pi^3 / 12 n^2) times
  // the mean of sin, close to 2 pi^2 / (12 n^2) relative to the exact 2.
  const double pi = 3.141592653589793;
  const int n = 100;
  const double integral = trtrapezoid_(&a, &pi, &n, Sine);
  EXPECT_NEAR(2 - integral, 2 * pi * pi / (12.0 * n * n), 1e-7);
}

// Slope and intercept of the centred least-squares form, written independently of the
// sums that the fit uses.
void CentredFit(const std::vector<double>& x, const std::vector<double>& y, double* s, double* c) {
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= x.size(), my /= y.size();
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < x.size(); ++i)
    sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
  *s = sxy / sxx;
  *c = my - *s * mx;
}

TEST(TransmissionNumerics, LineFitAndItsStatus) {
  const struct {
    std::vector<double> x, y;
    int status;
  } cases[] = {
      {{0, 1, 2}, {1, 3, 5}, kTrFitDone},
      {{1, 2}, {4, 10}, kTrFitDone},  // two points: an exact line, nothing to estimate
      {{0.1, 0.4, 0.5, 0.9, 1.3}, {2.0, 2.9, 3.1, 4.4, 5.2}, kTrFitDone},
      // Scatter much larger than the spread of x: the standard errors exceed 1.
      {{0, 0.1, 0.2, 0.3}, {0, 50, -40, 10}, kTrFitImprecise},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.x.size());
    int status = -1;
    double slope = 0, intercept = 0, s, i;
    trlinfit_(&n, c.x.data(), c.y.data(), &status, &slope, &intercept);
    CentredFit(c.x, c.y, &s, &i);
    EXPECT_EQ(status, c.status);
    EXPECT_NEAR(slope, s, 1e-12 * (1 + std::fabs(s)));
    EXPECT_NEAR(intercept, i, 1e-12 * (1 + std::fabs(i)));
  }
  // No fit: fewer than two points, or all abscissae equal.
  const std::vector<double> x = {2, 2, 2}, y = {1, 2, 3};
  for (int n : {0, 1, 3}) {
    int status = -1;
    double slope = 7, intercept = 8;
    trlinfit_(&n, x.data(), y.data(), &status, &slope, &intercept);
    EXPECT_EQ(status, kTrFitSingular);
    EXPECT_EQ(slope, 7);
    EXPECT_EQ(intercept, 8);
  }
}

}  // namespace
