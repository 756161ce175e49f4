// Level-1 vector kernels of the dense, banded and sparse LU routines (unit stride).
// Plain loops in the reference summation order: the last bits of a factorisation do not
// depend on the BLAS build, and the short vectors of the integrators pay no call overhead.
#pragma once

#include <cmath>

namespace blas1 {

// 0-based index of the first element of largest magnitude; 0 for n < 1.
inline int idamax(int n, const double* x) {
  int index = 0;
  double largest = n > 0 ? std::fabs(x[0]) : 0.0;
  for (int i = 1; i < n; ++i) {
    double a = std::fabs(x[i]);
    if (a > largest) {
      largest = a;
      index = i;
    }
  }
  return index;
}

inline void dscal(int n, double a, double* x) {
  for (int i = 0; i < n; ++i) x[i] *= a;
}

// y += a x
inline void daxpy(int n, double a, const double* x, double* y) {
  if (a == 0.0) return;
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

inline double ddot(int n, const double* x, const double* y) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

inline double dasum(int n, const double* x) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::fabs(x[i]);
  return sum;
}

}  // namespace blas1
