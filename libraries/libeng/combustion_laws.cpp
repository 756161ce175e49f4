// Wiebe combustion laws and the table routine for runs of equal keys.
#include <cmath>

#include "engine_combustion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rate [1/rad] of one law. Where it has no finite value (at u = 0 with a negative form factor,
// where u^f is infinite, or before the start with a fractional one) it is 0.
double Wiebe(double theta, double a, double f, double dtheta) {
  const double u = theta / dtheta;
  const double rate = a / dtheta * (f + 1) * std::pow(u, f) * std::exp(-a * std::pow(u, f + 1));
  return std::isfinite(rate) ? rate : 0;
}

}  // namespace

void eng_wiebe_rate(const double* theta, const double* a, const double* f, const double* dtheta,
                    double* rate) {
  *rate = Wiebe(*theta, *a, *f, *dtheta);
}

void eng_wiebe2_rate(const double* theta, const double* a1, const double* f1, const double* a2,
                     const double* f2, const double* w, const double* dtheta, double* rate) {
  *rate = *w * Wiebe(*theta, *a1, *f1, *dtheta) + (1 - *w) * Wiebe(*theta, *a2, *f2, *dtheta);
}

void eng_wiebe_rate_peak(const double* theta, const double* m, const double* a,
                         const double* theta50, const double* k, double* rate) {
  const double e = 1 / (*m + 1);
  const double t0 = std::pow(std::log(1 / (1 - 0.5 / *a)), e);
  const double g = *m / (*m + 1);
  const double peak = *a * (*m + 1) * std::pow(g, g) * std::exp(-g);
  const double o = *k / peak;
  double t = o * (*theta * 180 / kPi - *theta50) + t0;
  if (t < 0) t = 0;
  *rate = *a * 57.29577951308232 * (*m + 1) * o * std::pow(t, *m) * std::exp(-std::pow(t, *m + 1));
}

void eng_merge_equal_keys(double* table, int n, int column) {
  auto key = [&](int row) -> double& { return table[6 * row + column]; };
  auto value = [&](int row) -> double& { return table[6 * row + column + 1]; };
  int i = 0;
  while (i + 1 < n) {
    int b = 1;
    while (i + b < n && key(i + b) == key(i)) ++b;
    for (int row = i; row <= i + b - 2; ++row) value(row) = (value(row) + value(row + 1)) / 2;
    value(i + b - 1) = 9999;
    const double last = key(i + b - 1);
    const double next = i + b < n ? key(i + b) : 199998 - last;
    for (int row = i; row < i + b; ++row) key(row) = (last + next) / 2;
    i += b;
  }
  if (i == n - 1) key(i) = 99999;
  if (n > 0) value(n - 1) = 9999;
}
