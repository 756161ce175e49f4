// The LINPACK DGECO estimate of the 1-norm of the inverse from LU factors, written once
// for the dense block and the sparse column lists. Factors stores the factorisation:
//   Pivot(k)              a(k, k)
//   Upper(k, j)           a(k, j) of U, j > k
//   LowerDot(k, z)        sum over the multipliers of column k of multiplier * z[row]
//   LowerAxpy(k, t, z)    z[row] += t * multiplier over the multipliers of column k
//   UpperAxpy(k, t, z)    z[row] += t * a(row, k) over the rows above k
//   PivotRow(k)           the 0-based row interchanged with k
// Returns ynorm; rcond = ynorm / anorm.
#pragma once

#include <cmath>

#include "blas1.h"

template <class Factors>
double EstimateInverseNorm(int n, const Factors& a, double* z) {
  // Solve trans(U) w = e, choosing the signs of e to make w large.
  double ek = 1.0;
  for (int j = 0; j < n; ++j) z[j] = 0.0;
  for (int k = 0; k < n; ++k) {
    double akk = a.Pivot(k);
    if (z[k] != 0.0) ek = std::copysign(ek, -z[k]);
    if (std::fabs(ek - z[k]) > std::fabs(akk)) {
      double s = std::fabs(akk) / std::fabs(ek - z[k]);
      blas1::dscal(n, s, z);
      ek *= s;
    }
    double wk = ek - z[k];
    double wkm = -ek - z[k];
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    if (akk != 0.0) {
      wk /= akk;
      wkm /= akk;
    } else {
      wk = 1.0;
      wkm = 1.0;
    }
    for (int j = k + 1; j < n; ++j) {
      double akj = a.Upper(k, j);
      sm += std::fabs(z[j] + wkm * akj);
      z[j] += wk * akj;
      s += std::fabs(z[j]);
    }
    if (s < sm) {
      double t = wkm - wk;
      wk = wkm;
      for (int j = k + 1; j < n; ++j) z[j] += t * a.Upper(k, j);
    }
    z[k] = wk;
  }
  blas1::dscal(n, 1.0 / blas1::dasum(n, z), z);
  // Solve trans(L) y = w.
  for (int k = n - 1; k >= 0; --k) {
    if (k < n - 1) z[k] += a.LowerDot(k, z);
    if (std::fabs(z[k]) > 1.0) blas1::dscal(n, 1.0 / std::fabs(z[k]), z);
    int l = a.PivotRow(k);
    double t = z[l];
    z[l] = z[k];
    z[k] = t;
  }
  blas1::dscal(n, 1.0 / blas1::dasum(n, z), z);
  double ynorm = 1.0;
  // Solve L v = y.
  for (int k = 0; k < n; ++k) {
    int l = a.PivotRow(k);
    double t = z[l];
    z[l] = z[k];
    z[k] = t;
    if (k < n - 1) a.LowerAxpy(k, t, z);
    if (std::fabs(z[k]) > 1.0) {
      double s = 1.0 / std::fabs(z[k]);
      blas1::dscal(n, s, z);
      ynorm *= s;
    }
  }
  double s = 1.0 / blas1::dasum(n, z);
  blas1::dscal(n, s, z);
  ynorm *= s;
  // Solve U z = v.
  for (int k = n - 1; k >= 0; --k) {
    double akk = a.Pivot(k);
    if (std::fabs(z[k]) > std::fabs(akk)) {
      double r = std::fabs(akk) / std::fabs(z[k]);
      blas1::dscal(n, r, z);
      ynorm *= r;
    }
    z[k] = akk != 0.0 ? z[k] / akk : 1.0;
    a.UpperAxpy(k, -z[k], z);
  }
  s = 1.0 / blas1::dasum(n, z);
  blas1::dscal(n, s, z);
  return ynorm * s;
}
