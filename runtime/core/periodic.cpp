#include "periodic.h"

#include <climits>
#include <cmath>

#include "discon.h"

namespace {

// The loops only correct the rounding of one truncated division; the bound keeps an
// input that rounding has made meaningless from spinning.
constexpr int kMaxCorrections = 64;

// r reduced onto [a0, a1) with its period number k.
double Reduce(double x, double a0, double a1, double period, double* k) {
  *k = std::trunc((x - a0) / period);
  double r = x - *k * period;
  if (!(std::fabs(r - a0) <= 4 * period)) {
    // The product lost the remainder (|x| far beyond the axis): fmod is exact.
    r = a0 + std::fmod(x - a0, period);
  }
  for (int i = 0; r < a0 && i < kMaxCorrections; ++i) {
    r += period;
    *k -= 1;
  }
  for (int i = 0; r >= a1 && i < kMaxCorrections; ++i) {
    r -= period;
    *k += 1;
    if (r < a0) r = a0;
  }
  return r;
}

int ClampToInt(double k) {
  if (k >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (k <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(k);
}

}  // namespace

double PeriodicReduce(const double* x, const double* axis, const int* n) {
  // An axis of fewer than two points has no period (and none to read before it).
  if (*n < 2) return *x;
  double a0 = axis[0];
  double a1 = axis[*n - 1];
  double period = a1 - a0;
  if (!(period > 0)) return *x;
  double k = 0;
  return Reduce(*x, a0, a1, period, &k);
}

double PeriodicReduceDisc(const double* x, const double* axis, const int* n, int* periodCount) {
  // An axis of fewer than two points has no period (and none to read before it).
  if (*n < 2) return *x;
  double a0 = axis[0];
  double a1 = axis[*n - 1];
  double period = a1 - a0;
  if (!(period > 0)) return *x;
  double k = 0;
  Reduce(*x, a0, a1, period, &k);
  int count = ClampToInt(k);
  if (GetDisconMode() == 0) {
    *periodCount = count;
  } else if (count != *periodCount) {
    const int changed = 1;
    ReportDiscontinuity(&changed);
  }
  return *x - *periodCount * period;
}

int CheckMonotonic(const double* values, int count, int* increasing, int* index) {
  *increasing = 0;
  *index = 0;
  bool nonIncreasing = false;
  for (int i = 0; i + 1 < count; ++i) {
    if (values[i + 1] >= values[i]) *increasing = 1;
    if (values[i] >= values[i + 1]) nonIncreasing = true;
    if (*increasing && nonIncreasing) {
      *index = i;
      return 0;
    }
  }
  return 1;
}
