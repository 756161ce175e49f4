/*
 * Factors a dense matrix by columns, solves with the factors and estimates how close the matrix is
 * to singular. The factors and pivot indexes left by the factorisation are the shared state: both
 * the solve and the condition estimate read them, so it must run first.
 */
#include "extra.h"

#include <cmath>

#include "blas1.h"
#include "conditionestimate.h"

namespace {

inline double& At(double* a, int n, int i, int j) { return a[i + static_cast<long>(j) * n]; }

// The factors of lufactor as the condition estimate reads them.
struct DenseFactors {
  const double* a;
  int n;
  const int* ipvt;
  double Pivot(int k) const { return a[k + static_cast<long>(k) * n]; }
  double Upper(int k, int j) const { return a[k + static_cast<long>(j) * n]; }
  double LowerDot(int k, const double* z) const {
    return blas1::ddot(n - k - 1, a + static_cast<long>(k) * n + k + 1, z + k + 1);
  }
  void LowerAxpy(int k, double t, double* z) const {
    blas1::daxpy(n - k - 1, t, a + static_cast<long>(k) * n + k + 1, z + k + 1);
  }
  void UpperAxpy(int k, double t, double* z) const {
    blas1::daxpy(k, t, a + static_cast<long>(k) * n, z);
  }
  // Turns the stored 1-based pivot index into a 0-based row.
  int PivotRow(int k) const { return ipvt[k] - 1; }
};

}  // namespace

void lufactor(double* a, const int* np, int* ipvt, int* info) {
  int n = *np;
  *info = 0;
  for (int k = 0; k < n - 1; ++k) {
    double* column = a + static_cast<long>(k) * n;
    int l = k + blas1::idamax(n - k, column + k);
    ipvt[k] = l + 1;
    // The whole remaining column is zero, so there is nothing to eliminate; skipping also avoids
    // dividing by zero below.
    if (column[l] == 0.0) {
      *info = k + 1;
      continue;
    }
    if (l != k) {
      double t = column[l];
      column[l] = column[k];
      column[k] = t;
    }
    blas1::dscal(n - k - 1, -1.0 / column[k], column + k + 1);
    // Rows are swapped only in the columns to the right, not in earlier multipliers. For columns
    // (2, 4) and (1, 3) the pivot is 4 and the stored multiplier -0.5; the second column becomes
    // (3, 1), then 1 + 3 * -0.5 = -0.5.
    for (int j = k + 1; j < n; ++j) {
      double t = At(a, n, l, j);
      if (l != k) {
        At(a, n, l, j) = At(a, n, k, j);
        At(a, n, k, j) = t;
      }
      blas1::daxpy(n - k - 1, t, column + k + 1, a + static_cast<long>(j) * n + k + 1);
    }
  }
  if (n >= 1) {
    ipvt[n - 1] = n;
    if (At(a, n, n - 1, n - 1) == 0.0) *info = n;
  }
}

void lusolve(const double* a, const int* np, const int* ipvt, double* b) {
  int n = *np;
  // Swaps and eliminations must alternate exactly as in lufactor, since the multipliers were not
  // permuted afterwards.
  for (int k = 0; k < n - 1; ++k) {
    int l = ipvt[k] - 1;
    double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    blas1::daxpy(n - k - 1, t, a + static_cast<long>(k) * n + k + 1, b + k + 1);
  }
  // Divides by each pivot, so the factors must have come with info 0.
  for (int k = n - 1; k >= 0; --k) {
    const double* column = a + static_cast<long>(k) * n;
    b[k] /= column[k];
    blas1::daxpy(k, -b[k], column, b);
  }
}

void lucond(double* a, int n, int* ipvt, double* rcond, double* z, int* info) {
  double anorm = 0.0;
  // Taken before lufactor replaces the matrix with its factors.
  for (int j = 0; j < n; ++j)
    anorm = std::fmax(anorm, blas1::dasum(n, a + static_cast<long>(j) * n));
  lufactor(a, &n, ipvt, info);
  if (*info >= 1) {
    *rcond = 0.0;
    return;
  }
  double ynorm = EstimateInverseNorm(n, DenseFactors{a, n, ipvt}, z);
  *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
  *info = 1.0 + *rcond == 1.0 ? 1 : 0;
}
