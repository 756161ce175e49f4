// Level-1 vector kernels of the dense, banded and sparse LU routines and of the Krylov
// iteration (unit stride).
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

// Euclidean norm, accumulated as scale^2 * ssq to avoid overflow and underflow.
inline double dnrm2(int n, const double* x) {
  double scale = 0.0, ssq = 1.0;
  for (int i = 0; i < n; ++i) {
    if (x[i] == 0.0) continue;
    double a = std::fabs(x[i]);
    if (scale < a) {
      ssq = 1.0 + ssq * (scale / a) * (scale / a);
      scale = a;
    } else {
      ssq += (a / scale) * (a / scale);
    }
  }
  return scale * std::sqrt(ssq);
}

inline void dcopy(int n, const double* x, double* y) {
  for (int i = 0; i < n; ++i) y[i] = x[i];
}

}  // namespace blas1
