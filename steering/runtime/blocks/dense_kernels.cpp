// Unblocked BLAS and LAPACK operations in the reference operation order (see dense_kernels.h).
#include "dense_kernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nuv_dense {

namespace {

// Position of element i of a vector with a positive increment.
inline ptrdiff_t Pos(int32_t i, int32_t inc) { return static_cast<ptrdiff_t>(i) * inc; }

// sqrt(x^2 + y^2) without needless overflow; a NaN argument is returned.
double Dlapy2(double x, double y) {
  if (std::isnan(x)) return x;
  if (std::isnan(y)) return y;
  const double xa = std::fabs(x), ya = std::fabs(y);
  const double w = std::max(xa, ya), z = std::min(xa, ya);
  // A zero z returns w at once, which also avoids 0/0 when both arguments are zero, and an
  // infinite w returns before inf/inf could make a NaN. For 3 and 4, q is 0.75 and the result is 4
  // * sqrt(1.5625) = 5.
  if (z == 0.0 || w > 1.7976931348623157e308) return w;
  const double q = z / w;
  return w * std::sqrt(1.0 + q * q);
}

// Last row (1-based count) of A(m x n) with a nonzero entry, 0 for none.
int32_t LastNonzeroRow(int32_t m, int32_t n, const double* a, int32_t lda) {
  if (m == 0) return 0;
  // Two corner reads settle the usual dense case without a scan. They need n of at least 1, which
  // Dlarf ensures by returning first when v has no nonzero entry.
  if (At(a, lda, m - 1, 0) != 0.0 || At(a, lda, m - 1, n - 1) != 0.0) return m;
  int32_t last = 0;
  for (int32_t j = 0; j < n; ++j) {
    int32_t i = m;
    while (i >= 1 && At(a, lda, i - 1, j) == 0.0) --i;
    last = std::max(last, i);
  }
  return last;
}

// Last column (1-based count) of A(m x n) with a nonzero entry, 0 for none.
int32_t LastNonzeroColumn(int32_t m, int32_t n, const double* a, int32_t lda) {
  if (n == 0) return 0;
  if (At(a, lda, 0, n - 1) != 0.0 || At(a, lda, m - 1, n - 1) != 0.0) return n;
  // Scanning from the right lets the first column with a nonzero entry be the answer, so a dense
  // matrix costs very little.
  for (int32_t j = n; j >= 1; --j)
    for (int32_t i = 0; i < m; ++i)
      if (At(a, lda, i, j - 1) != 0.0) return j;
  return 0;
}

// H C or C H with H = I - tau v v', v of l entries acting on the first row (left) or
// column (right) of C and on its last l rows or columns.
void Dlarz(bool left, int32_t m, int32_t n, int32_t l, const double* v, int32_t incv, double tau,
           double* c, int32_t ldc, double* work) {
  if (tau == 0.0) return;
  if (left) {
    // The leading 1 of v is implied and not stored. The first row of C therefore goes into work
    // unchanged, and Dgemv with beta 1 adds the part from the last l rows, making work = C' v.
    Dcopy(n, c, ldc, work, 1);
    Dgemv(true, l, n, 1.0, Address(c, ldc, m - l, 0), ldc, v, incv, 1.0, work, 1);
    Daxpy(n, -tau, work, 1, c, ldc);
    // Only the first row and the last l rows change. The rows between them meet zeros of v and are
    // left alone.
    Dger(l, n, -tau, v, incv, work, 1, &At(c, ldc, m - l, 0), ldc);
  } else {
    Dcopy(m, c, 1, work, 1);
    Dgemv(false, m, l, 1.0, Address(c, ldc, 0, n - l), ldc, v, incv, 1.0, work, 1);
    Daxpy(m, -tau, work, 1, c, 1);
    Dger(m, l, -tau, work, 1, v, incv, &At(c, ldc, 0, n - l), ldc);
  }
}

// QR without pivoting of A (m x n); tau: min(m, n); work: n.
void Dgeqr2(int32_t m, int32_t n, double* a, int32_t lda, double* tau, double* work) {
  const int32_t k = std::min(m, n);
  for (int32_t i = 0; i < k; ++i) {
    // In the last row there is nothing below the diagonal. The min keeps the address inside A, and
    // Dlarfg then gets n = 1 and returns without reading x.
    Dlarfg(m - i, &At(a, lda, i, i), &At(a, lda, std::min(i + 1, m - 1), i), 1, &tau[i]);
    if (i < n - 1) {
      // The diagonal holds an entry of R, but Dlarf needs the whole of v with its leading 1. The 1
      // is stored only for the call and the R entry is then put back.
      const double aii = At(a, lda, i, i);
      At(a, lda, i, i) = 1.0;
      Dlarf(true, m - i, n - i - 1, &At(a, lda, i, i), 1, tau[i], &At(a, lda, i, i + 1), lda, work);
      At(a, lda, i, i) = aii;
    }
  }
}

// QR with column pivoting of the columns of A (m x n) below row offset, the rows above
// already transformed; vn1, vn2: the partial and exact column norms; work: n.
void Dlaqp2(int32_t m, int32_t n, int32_t offset, double* a, int32_t lda, int32_t* jpvt,
            double* tau, double* vn1, double* vn2, double* work) {
  const int32_t mn = std::min(m - offset, n);
  const double tol3z = std::sqrt(kEpsilon);
  for (int32_t i = 0; i < mn; ++i) {
    const int32_t offpi = offset + i;
    // Idamax counts from the start of the remaining columns, so i is added. On equal norms the
    // leftmost column wins.
    const int32_t pvt = i + Idamax(n - i, &vn1[i], 1);
    if (pvt != i) {
      // All m rows are exchanged, including the finished rows of R above offpi, so that R keeps
      // matching the permutation in jpvt.
      Dswap(m, &At(a, lda, 0, pvt), 1, &At(a, lda, 0, i), 1);
      std::swap(jpvt[pvt], jpvt[i]);
      // The norms are copied one way only, since column i is factored in this step and its norms
      // are not read again.
      vn1[pvt] = vn1[i];
      vn2[pvt] = vn2[i];
    }
    // In the last row of A there is no entry below to annihilate. The other branch passes a valid
    // address and gets tau = 0.
    if (offpi < m - 1)
      Dlarfg(m - offpi, &At(a, lda, offpi, i), &At(a, lda, offpi + 1, i), 1, &tau[i]);
    else
      Dlarfg(1, &At(a, lda, m - 1, i), &At(a, lda, m - 1, i), 1, &tau[i]);
    if (i < n - 1) {
      const double aii = At(a, lda, offpi, i);
      At(a, lda, offpi, i) = 1.0;
      Dlarf(true, m - offpi, n - i - 1, &At(a, lda, offpi, i), 1, tau[i], &At(a, lda, offpi, i + 1),
            lda, work);
      At(a, lda, offpi, i) = aii;
    }
    // Downdate the partial norms; recompute one that has lost too many digits.
    for (int32_t j = i + 1; j < n; ++j) {
      if (vn1[j] == 0.0) continue;
      // Row offpi now belongs to R, so its entry leaves the partial norm: the new norm is vn1 *
      // sqrt(1 - r^2). A norm of 5 with an entry of 3 gives temp = 0.64 and a new norm of 4. The
      // max guards the square root against a slightly negative value from rounding.
      const double r = std::fabs(At(a, lda, offpi, j)) / vn1[j];
      const double temp = std::max(1.0 - r * r, 0.0);
      const double q = vn1[j] / vn2[j];
      const double temp2 = temp * q * q;
      // temp2 is the square of the remaining norm relative to vn2, the last norm computed
      // directly. Below about 1e-8 repeated subtraction has cancelled too many digits to choose
      // pivots by, so the norm is taken afresh from the rows still active.
      if (temp2 <= tol3z) {
        if (offpi < m - 1) {
          vn1[j] = Dnrm2(m - offpi - 1, &At(a, lda, offpi + 1, j), 1);
          vn2[j] = vn1[j];
        } else {
          vn1[j] = 0.0;
          vn2[j] = 0.0;
        }
      } else {
        vn1[j] *= std::sqrt(temp);
      }
    }
  }
}

}  // namespace

int32_t Idamax(int32_t n, const double* x, int32_t incx) {
  if (n < 1 || incx <= 0) return -1;
  int32_t best = 0;
  double largest = std::fabs(x[0]);
  for (int32_t i = 1; i < n; ++i) {
    const double v = std::fabs(x[Pos(i, incx)]);
    // The strict comparison keeps the first of equal magnitudes. A NaN after the first entry never
    // compares greater and is passed over, while a NaN in the first entry makes the result 0.
    if (v > largest) {
      best = i;
      largest = v;
    }
  }
  return best;
}

void Dswap(int32_t n, double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) std::swap(x[Pos(i, incx)], y[Pos(i, incy)]);
}

void Dscal(int32_t n, double alpha, double* x, int32_t incx) {
  for (int32_t i = 0; i < n; ++i) x[Pos(i, incx)] *= alpha;
}

void Dcopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i) y[Pos(i, incy)] = x[Pos(i, incx)];
}

void Daxpy(int32_t n, double alpha, const double* x, int32_t incx, double* y, int32_t incy) {
  // With alpha zero y stays untouched, even where x holds an infinity or a NaN.
  if (n <= 0 || alpha == 0.0) return;
  for (int32_t i = 0; i < n; ++i) y[Pos(i, incy)] += alpha * x[Pos(i, incx)];
}

double Ddot(int32_t n, const double* x, int32_t incx, const double* y, int32_t incy) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += x[Pos(i, incx)] * y[Pos(i, incy)];
  return sum;
}

double Dnrm2(int32_t n, const double* x, int32_t incx) {
  if (n < 1 || incx < 1) return 0.0;
  if (n == 1) return std::fabs(x[0]);
  // After each step the sum of squares so far equals scale^2 * ssq, with scale the largest
  // magnitude seen, so no entry is squared at full size. For 3 and 4, scale goes 3 then 4, ssq
  // goes 1 then 1 + 0.75^2 = 1.5625, and the result is 5.
  double scale = 0.0, ssq = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    const double v = x[Pos(i, incx)];
    // Skipping zeros also prevents 0/0 while scale is still zero.
    if (v == 0.0) continue;
    const double absxi = std::fabs(v);
    if (scale < absxi) {
      const double q = scale / absxi;
      ssq = 1.0 + ssq * q * q;
      scale = absxi;
    } else {
      const double q = absxi / scale;
      ssq += q * q;
    }
  }
  return scale * std::sqrt(ssq);
}

void Dgemv(bool transpose, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
           const double* x, int32_t incx, double beta, double* y, int32_t incy) {
  // With an empty A the return comes before the scaling, so y keeps its old contents even for beta
  // = 0.
  if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
  const int32_t leny = transpose ? n : m;
  if (beta != 1.0) {
    for (int32_t i = 0; i < leny; ++i) {
      double& yi = y[Pos(i, incy)];
      // Beta zero assigns instead of multiplying, so old contents of y, a NaN included, cannot
      // leak through. Dlarf relies on this when it passes work without clearing it.
      yi = beta == 0.0 ? 0.0 : beta * yi;
    }
  }
  if (alpha == 0.0) return;
  if (!transpose) {
    for (int32_t j = 0; j < n; ++j) {
      const double temp = alpha * x[Pos(j, incx)];
      for (int32_t i = 0; i < m; ++i) y[Pos(i, incy)] += temp * At(a, lda, i, j);
    }
  } else {
    for (int32_t j = 0; j < n; ++j) {
      double temp = 0.0;
      for (int32_t i = 0; i < m; ++i) temp += At(a, lda, i, j) * x[Pos(i, incx)];
      y[Pos(j, incy)] += alpha * temp;
    }
  }
}

void Dger(int32_t m, int32_t n, double alpha, const double* x, int32_t incx, const double* y,
          int32_t incy, double* a, int32_t lda) {
  if (m == 0 || n == 0 || alpha == 0.0) return;
  for (int32_t j = 0; j < n; ++j) {
    const double yj = y[Pos(j, incy)];
    // A zero in y leaves its whole column of A untouched, so an infinity or NaN in x does not
    // spread there.
    if (yj == 0.0) continue;
    const double temp = alpha * yj;
    for (int32_t i = 0; i < m; ++i) At(a, lda, i, j) += x[Pos(i, incx)] * temp;
  }
}

void Dgemm(int32_t m, int32_t n, int32_t k, double alpha, const double* a, int32_t lda,
           const double* b, int32_t ldb, double beta, double* c, int32_t ldc) {
  // An empty inner dimension k alone does not end the call: with beta other than 1, C must still
  // be scaled.
  if (m == 0 || n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
  for (int32_t j = 0; j < n; ++j) {
    if (beta == 0.0) {
      for (int32_t i = 0; i < m; ++i) At(c, ldc, i, j) = 0.0;
    } else if (beta != 1.0) {
      for (int32_t i = 0; i < m; ++i) At(c, ldc, i, j) *= beta;
    }
    if (alpha == 0.0) continue;
    for (int32_t l = 0; l < k; ++l) {
      const double temp = alpha * At(b, ldb, l, j);
      for (int32_t i = 0; i < m; ++i) At(c, ldc, i, j) += temp * At(a, lda, i, l);
    }
  }
}

void Dtrsm(bool left, bool upper, bool transpose, bool unitDiagonal, int32_t m, int32_t n,
           double alpha, const double* a, int32_t lda, double* b, int32_t ldb) {
  if (m == 0 || n == 0) return;
  const bool nounit = !unitDiagonal;
  auto B = [&](int32_t i, int32_t j) -> double& { return At(b, ldb, i, j); };
  auto A = [&](int32_t i, int32_t j) { return At(a, lda, i, j); };
  if (alpha == 0.0) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) B(i, j) = 0.0;
    return;
  }
  // Alpha goes onto the right-hand side before substitution starts. The left transposed loops
  // scale each entry as they reach it instead.
  auto scaleColumn = [&](int32_t j) {
    if (alpha != 1.0)
      for (int32_t i = 0; i < m; ++i) B(i, j) *= alpha;
  };
  if (left) {
    if (!transpose) {
      for (int32_t j = 0; j < n; ++j) {
        scaleColumn(j);
        if (upper) {
          // Back substitution: once B(k, j) is final, its multiple is removed from the rows above.
          // With A = [2 1; 0 4] and b = (4, 8), the last unknown is 2, the first row becomes 4 - 2
          // = 2, and the first unknown is 1.
          for (int32_t k = m - 1; k >= 0; --k) {
            if (B(k, j) == 0.0) continue;
            if (nounit) B(k, j) /= A(k, k);
            for (int32_t i = 0; i < k; ++i) B(i, j) -= B(k, j) * A(i, k);
          }
        } else {
          for (int32_t k = 0; k < m; ++k) {
            if (B(k, j) == 0.0) continue;
            if (nounit) B(k, j) /= A(k, k);
            for (int32_t i = k + 1; i < m; ++i) B(i, j) -= B(k, j) * A(i, k);
          }
        }
      }
    } else {
      for (int32_t j = 0; j < n; ++j) {
        if (upper) {
          // The transpose of an upper triangle is lower, so the solve runs forward. Each entry
          // subtracts a product over the entries above it, which are already solved.
          for (int32_t i = 0; i < m; ++i) {
            double temp = alpha * B(i, j);
            for (int32_t k = 0; k < i; ++k) temp -= A(k, i) * B(k, j);
            if (nounit) temp /= A(i, i);
            B(i, j) = temp;
          }
        } else {
          for (int32_t i = m - 1; i >= 0; --i) {
            double temp = alpha * B(i, j);
            for (int32_t k = i + 1; k < m; ++k) temp -= A(k, i) * B(k, j);
            if (nounit) temp /= A(i, i);
            B(i, j) = temp;
          }
        }
      }
    }
    return;
  }
  if (!transpose) {
    // Column j of the solution depends on columns from .. to - 1, which must be solved already.
    // The callers thus go left to right for an upper A and right to left for a lower one.
    auto column = [&](int32_t j, int32_t from, int32_t to) {
      scaleColumn(j);
      for (int32_t k = from; k < to; ++k) {
        if (A(k, j) == 0.0) continue;
        for (int32_t i = 0; i < m; ++i) B(i, j) -= A(k, j) * B(i, k);
      }
      if (nounit) {
        // Multiplying by the reciprocal can round differently from dividing each entry, so
        // exchanging the two would change results in the last digits.
        const double temp = 1.0 / A(j, j);
        for (int32_t i = 0; i < m; ++i) B(i, j) = temp * B(i, j);
      }
    };
    if (upper) {
      for (int32_t j = 0; j < n; ++j) column(j, 0, j);
    } else {
      for (int32_t j = n - 1; j >= 0; --j) column(j, j + 1, n);
    }
    return;
  }
  auto column = [&](int32_t k, int32_t from, int32_t to) {
    if (nounit) {
      const double temp = 1.0 / A(k, k);
      for (int32_t i = 0; i < m; ++i) B(i, k) = temp * B(i, k);
    }
    for (int32_t j = from; j < to; ++j) {
      const double temp = A(j, k);
      if (temp == 0.0) continue;
      for (int32_t i = 0; i < m; ++i) B(i, j) -= temp * B(i, k);
    }
    // Alpha comes last here because the other columns were updated with the unscaled column k
    // while they were unscaled too. Column k is not read again, and scaling it earlier would apply
    // alpha twice to the others.
    if (alpha != 1.0)
      for (int32_t i = 0; i < m; ++i) B(i, k) = alpha * B(i, k);
  };
  if (upper) {
    for (int32_t k = n - 1; k >= 0; --k) column(k, 0, k);
  } else {
    for (int32_t k = 0; k < n; ++k) column(k, k + 1, n);
  }
}

void Dlaswp(int32_t n, double* a, int32_t lda, int32_t k1, int32_t k2, const int32_t* ipiv,
            int32_t incx) {
  if (incx == 0 || n <= 0) return;
  // Exchanges do not commute, so the direction matters. Pivots (2, 3) turn rows a, b, c into b, c,
  // a going forward, and the backward pass restores a, b, c. Only the sign of incx counts: row i
  // reads ipiv[i - 1] either way.
  auto exchange = [&](int32_t i) {  // 1-based row i with row ipiv(i)
    const int32_t ip = ipiv[i - 1];
    if (ip == i) return;
    for (int32_t j = 0; j < n; ++j) std::swap(At(a, lda, i - 1, j), At(a, lda, ip - 1, j));
  };
  if (incx > 0) {
    for (int32_t i = k1; i <= k2; ++i) exchange(i);
  } else {
    for (int32_t i = k2; i >= k1; --i) exchange(i);
  }
}

double MaxAbs(int32_t m, int32_t n, const double* a, int32_t lda) {
  double value = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < m; ++i) {
      const double temp = std::fabs(At(a, lda, i, j));
      // A NaN fails every comparison, so it needs its own test to get in. Once value is a NaN, no
      // later number can replace it.
      if (value < temp || std::isnan(temp)) value = temp;
    }
  return value;
}

// The ratio is applied in several passes when it cannot be formed at once. For cfrom = 1e-200 and
// cto = 1e200 the first pass multiplies by bignum, about 4.5e307, and the second by the remaining
// 2.2e92. cfrom should be nonzero, since a zero goes straight to a division by it.
void Dlascl(double cfrom, double cto, int32_t m, int32_t n, double* a, int32_t lda) {
  const double smlnum = kSafeMinimum;
  const double bignum = 1.0 / smlnum;
  double cfromc = cfrom, ctoc = cto;
  bool done = false;
  while (!done) {
    double mul;
    const double cfrom1 = cfromc * smlnum;
    if (cfrom1 == cfromc) {
      // cfromc is infinite: a correctly signed zero for a finite target, else a NaN.
      mul = ctoc / cfromc;
      done = true;
    } else {
      const double cto1 = ctoc / bignum;
      if (cto1 == ctoc) {
        mul = ctoc;  // 0 or infinite: itself the factor
        done = true;
        cfromc = 1.0;
      } else if (std::fabs(cfrom1) > std::fabs(ctoc) && ctoc != 0.0) {
        mul = smlnum;
        cfromc = cfrom1;
      } else if (std::fabs(cto1) > std::fabs(cfromc)) {
        mul = bignum;
        ctoc = cto1;
      } else {
        mul = ctoc / cfromc;
        done = true;
        if (mul == 1.0) return;
      }
    }
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) At(a, lda, i, j) *= mul;
  }
}

void Dlarfg(int32_t n, double* alpha, double* x, int32_t incx, double* tau) {
  if (n <= 1) {
    *tau = 0.0;
    return;
  }
  double xnorm = Dnrm2(n - 1, x, incx);
  // tau = 0 makes H the identity and leaves alpha as it is, whatever its sign, so a diagonal entry
  // of R can have either sign.
  if (xnorm == 0.0) {
    *tau = 0.0;
    return;
  }
  // Beta takes the sign opposite to alpha, so alpha - beta adds magnitudes and cannot cancel. For
  // alpha = 3 and x = (4), beta is -5, tau is 1.6 and x becomes 4 / 8 = 0.5.
  double beta = -std::copysign(Dlapy2(*alpha, xnorm), *alpha);
  // This threshold is 2^-969. Its inverse is a power of two, so scaling up adds no rounding error
  // of its own.
  const double safmin = kSafeMinimum / kEpsilon;
  const double rsafmn = 1.0 / safmin;
  int32_t knt = 0;
  if (std::fabs(beta) < safmin) {
    // beta may be inaccurate: scale x and recompute.
    do {
      ++knt;
      Dscal(n - 1, rsafmn, x, incx);
      beta *= rsafmn;
      *alpha *= rsafmn;
    } while (std::fabs(beta) < safmin && knt < 20);
    xnorm = Dnrm2(n - 1, x, incx);
    beta = -std::copysign(Dlapy2(*alpha, xnorm), *alpha);
  }
  *tau = (beta - *alpha) / beta;
  Dscal(n - 1, 1.0 / (*alpha - beta), x, incx);
  // Only beta has to be scaled back, once per round. tau and v are ratios that do not depend on
  // the scale.
  for (int32_t j = 0; j < knt; ++j) beta *= safmin;
  *alpha = beta;
}

void Dlarf(bool left, int32_t m, int32_t n, const double* v, int32_t incv, double tau, double* c,
           int32_t ldc, double* work) {
  if (tau == 0.0) return;
  // Trailing zeros of v and zero columns (rows) of C take no part.
  int32_t lastv = left ? m : n;
  while (lastv > 0 && v[Pos(lastv - 1, incv)] == 0.0) --lastv;
  if (lastv == 0) return;
  if (left) {
    // Only the first lastv rows of C meet nonzero entries of v, so the search for zero columns
    // looks at those rows alone. If none is left, lastc is 0 and both calls below return at once.
    const int32_t lastc = LastNonzeroColumn(lastv, n, c, ldc);
    Dgemv(true, lastv, lastc, 1.0, c, ldc, v, incv, 0.0, work, 1);
    Dger(lastv, lastc, -tau, v, incv, work, 1, c, ldc);
  } else {
    const int32_t lastc = LastNonzeroRow(m, lastv, c, ldc);
    Dgemv(false, lastc, lastv, 1.0, c, ldc, v, incv, 0.0, work, 1);
    Dger(lastc, lastv, -tau, work, 1, v, incv, c, ldc);
  }
}

void Dgeqp3(int32_t m, int32_t n, double* a, int32_t lda, int32_t* jpvt, double* tau,
            double* work) {
  const int32_t minmn = std::min(m, n);
  // Columns marked on entry move to the front, in order.
  int32_t fixed = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (jpvt[j] != 0) {
      if (j != fixed) {
        Dswap(m, &At(a, lda, 0, j), 1, &At(a, lda, 0, fixed), 1);
        // Position fixed was passed earlier and already holds a 1-based column number, so it moves
        // along with its column. An entry jpvt = (0, 0, 1) becomes (3, 2, 1).
        jpvt[j] = jpvt[fixed];
        jpvt[fixed] = j + 1;
      } else {
        jpvt[j] = j + 1;
      }
      ++fixed;
    } else {
      jpvt[j] = j + 1;
    }
  }
  if (fixed > 0) {
    const int32_t na = std::min(m, fixed);
    Dgeqr2(m, na, a, lda, tau, work);
    // The remaining columns must receive Q' of the fixed block before their norms are taken,
    // because pivoting works on the transformed rows.
    if (na < n) Dorm2rLeftTranspose(m, n - na, na, a, lda, tau, &At(a, lda, 0, na), lda, work);
  }
  // Past this point fixed is less than both m and n, so the pivoted part has at least one row and
  // one column.
  if (fixed >= minmn) return;
  const int32_t sm = m - fixed;
  for (int32_t j = fixed; j < n; ++j) {
    // Norms cover only the rows below the fixed block. work splits into three parts of n: partial
    // norms, reference norms, and the scratch for Dlaqp2.
    work[j] = Dnrm2(sm, &At(a, lda, fixed, j), 1);
    work[n + j] = work[j];
  }
  // The columns are passed from row 0, with the finished rows given as offset, so that pivot
  // exchanges move those rows as well.
  Dlaqp2(m, n - fixed, fixed, &At(a, lda, 0, fixed), lda, &jpvt[fixed], &tau[fixed], &work[fixed],
         &work[n + fixed], &work[2 * n]);
}

void Dorm2rLeftTranspose(int32_t m, int32_t n, int32_t k, double* a, int32_t lda, const double* tau,
                         double* c, int32_t ldc, double* work) {
  if (m == 0 || n == 0 || k == 0) return;
  // Q is the product H1 H2 .. Hk, so Q' C applies H1 first and the loop must ascend.
  for (int32_t i = 0; i < k; ++i) {
    // A is written during the call and restored after each reflector, so no other thread may use
    // it meanwhile, and C must not overlap the reflectors.
    const double aii = At(a, lda, i, i);
    At(a, lda, i, i) = 1.0;
    Dlarf(true, m - i, n, &At(a, lda, i, i), 1, tau[i], &At(c, ldc, i, 0), ldc, work);
    At(a, lda, i, i) = aii;
  }
}

void Dlaic1(int32_t job, int32_t j, const double* x, double sest, const double* w, double gamma,
            double* sestpr, double* s, double* c) {
  const double eps = kEpsilon;
  // With x the unit vector that gives sest, the grown problem shrinks to the 2 x 2 matrix [sest 0;
  // alpha gamma]. The unit pair (s, c) is chosen to make its product with this matrix longest or
  // shortest, and the new vector is (s x, c).
  const double alpha = Ddot(j, x, 1, w, 1);
  const double absalp = std::fabs(alpha);
  const double absgam = std::fabs(gamma);
  const double absest = std::fabs(sest);
  auto sign = [](double a, double b) { return std::copysign(std::fabs(a), b); };
  if (job == 1) {
    if (sest == 0.0) {
      const double s1 = std::max(absgam, absalp);
      if (s1 == 0.0) {
        *s = 0.0;
        *c = 1.0;
        *sestpr = 0.0;
      } else {
        *s = alpha / s1;
        *c = gamma / s1;
        const double tmp = std::sqrt(*s * *s + *c * *c);
        *s /= tmp;
        *c /= tmp;
        *sestpr = s1 * tmp;
      }
      return;
    }
    // This case and the next two handle a term negligible against another, where dividing by
    // absest in the general formula would lose accuracy or overflow.
    if (absgam <= eps * absest) {
      *s = 1.0;
      *c = 0.0;
      const double tmp = std::max(absest, absalp);
      const double s1 = absest / tmp, s2 = absalp / tmp;
      *sestpr = tmp * std::sqrt(s1 * s1 + s2 * s2);
      return;
    }
    if (absalp <= eps * absest) {
      if (absgam <= absest) {
        *s = 1.0;
        *c = 0.0;
        *sestpr = absest;
      } else {
        *s = 0.0;
        *c = 1.0;
        *sestpr = absgam;
      }
      return;
    }
    if (absest <= eps * absalp || absest <= eps * absgam) {
      const double s1 = absgam, s2 = absalp;
      if (s1 <= s2) {
        const double tmp = s1 / s2;
        const double root = std::sqrt(1.0 + tmp * tmp);
        *sestpr = s2 * root;
        *c = (gamma / s2) / root;
        *s = sign(1.0, alpha) / root;
      } else {
        const double tmp = s2 / s1;
        const double root = std::sqrt(1.0 + tmp * tmp);
        *sestpr = s1 * root;
        *s = (alpha / s1) / root;
        *c = sign(1.0, gamma) / root;
      }
      return;
    }
    const double zeta1 = alpha / absest, zeta2 = gamma / absest;
    const double b = (1.0 - zeta1 * zeta1 - zeta2 * zeta2) * 0.5;
    const double cc = zeta1 * zeta1;
    // t solves t^2 + 2 b t - cc = 0, and the form is picked by the sign of b so that nothing
    // cancels. With sest, alpha and gamma all 1, b is -0.5, t is 1.618 and the estimate is
    // sqrt(2.618) = 1.618.
    const double t = b > 0.0 ? cc / (b + std::sqrt(b * b + cc)) : std::sqrt(b * b + cc) - b;
    const double sine = -zeta1 / t;
    const double cosine = -zeta2 / (1.0 + t);
    const double tmp = std::sqrt(sine * sine + cosine * cosine);
    *s = sine / tmp;
    *c = cosine / tmp;
    *sestpr = std::sqrt(t + 1.0) * absest;
    return;
  }
  // Any other job returns with sestpr, s and c unwritten.
  if (job != 2) return;
  if (sest == 0.0) {
    *sestpr = 0.0;
    double sine = 1.0, cosine = 0.0;
    if (std::max(absgam, absalp) != 0.0) {
      // A singular triangle stays singular when it grows. The pair (-gamma, alpha) is orthogonal
      // to (alpha, gamma), so it keeps the estimate at zero.
      sine = -gamma;
      cosine = alpha;
    }
    const double s1 = std::max(std::fabs(sine), std::fabs(cosine));
    *s = sine / s1;
    *c = cosine / s1;
    const double tmp = std::sqrt(*s * *s + *c * *c);
    *s /= tmp;
    *c /= tmp;
    return;
  }
  if (absgam <= eps * absest) {
    *s = 0.0;
    *c = 1.0;
    *sestpr = absgam;
    return;
  }
  if (absalp <= eps * absest) {
    if (absgam <= absest) {
      *s = 0.0;
      *c = 1.0;
      *sestpr = absgam;
    } else {
      *s = 1.0;
      *c = 0.0;
      *sestpr = absest;
    }
    return;
  }
  if (absest <= eps * absalp || absest <= eps * absgam) {
    const double s1 = absgam, s2 = absalp;
    if (s1 <= s2) {
      const double tmp = s1 / s2;
      const double root = std::sqrt(1.0 + tmp * tmp);
      *sestpr = absest * (tmp / root);
      *s = -(gamma / s2) / root;
      *c = sign(1.0, alpha) / root;
    } else {
      const double tmp = s2 / s1;
      const double root = std::sqrt(1.0 + tmp * tmp);
      *sestpr = absest / root;
      *c = (alpha / s1) / root;
      *s = -sign(1.0, gamma) / root;
    }
    return;
  }
  const double zeta1 = alpha / absest, zeta2 = gamma / absest;
  // This is the largest row sum of the scaled 2 x 2 matrix [1 + zeta1^2, zeta1 zeta2; zeta1 zeta2,
  // zeta2^2]. It sizes the small term added under the square roots below to allow for rounding.
  const double norma = std::max(1.0 + zeta1 * zeta1 + std::fabs(zeta1 * zeta2),
                                std::fabs(zeta1 * zeta2) + zeta2 * zeta2);
  // The value is nonnegative exactly when the smaller eigenvalue of that matrix is at most one
  // half, which decides the point the root is measured from.
  const double test = 1.0 + 2.0 * (zeta1 - zeta2) * (zeta1 + zeta2);
  double sine, cosine;
  if (test >= 0.0) {
    // The root is close to zero: computed directly.
    const double b = (zeta1 * zeta1 + zeta2 * zeta2 + 1.0) * 0.5;
    const double cc = zeta2 * zeta2;
    // The product of the roots, cc, is divided by the larger root, which avoids subtracting close
    // numbers. With sest, alpha and gamma all 1, t = 1 / (1.5 + 1.118) = 0.382 and the estimate is
    // 0.618. The fabs guards against a negative value from rounding.
    const double t = cc / (b + std::sqrt(std::fabs(b * b - cc)));
    sine = zeta1 / (1.0 - t);
    cosine = -zeta2 / t;
    *sestpr = std::sqrt(t + 4.0 * eps * eps * norma) * absest;
  } else {
    // The root is closer to one: shifted by that amount.
    const double b = (zeta2 * zeta2 + zeta1 * zeta1 - 1.0) * 0.5;
    const double cc = zeta1 * zeta1;
    const double t = b >= 0.0 ? -cc / (b + std::sqrt(b * b + cc)) : b - std::sqrt(b * b + cc);
    sine = -zeta1 / t;
    cosine = -zeta2 / (1.0 + t);
    *sestpr = std::sqrt(1.0 + t + 4.0 * eps * eps * norma) * absest;
  }
  const double tmp = std::sqrt(sine * sine + cosine * cosine);
  *s = sine / tmp;
  *c = cosine / tmp;
}

void Dtzrzf(int32_t m, int32_t n, double* a, int32_t lda, double* tau, double* work) {
  if (m == 0) return;
  // A square A is already triangular, and tau = 0 makes each reflector the identity.
  if (m == n) {
    for (int32_t i = 0; i < n; ++i) tau[i] = 0.0;
    return;
  }
  const int32_t l = n - m;
  // Rows go from the bottom up, and each reflector is applied only to the rows above it. The rows
  // below have zeros in column i and already keep their own reflectors in the trailing columns, so
  // they must not be touched.
  for (int32_t i = m - 1; i >= 0; --i) {
    // The reflector annihilates [A(i, i) A(i, n-l : n-1)].
    Dlarfg(l + 1, &At(a, lda, i, i), &At(a, lda, i, n - l), lda, &tau[i]);
    Dlarz(false, i, n - i, l, &At(a, lda, i, n - l), lda, tau[i], &At(a, lda, 0, i), lda, work);
  }
}

void Dormr3LeftTranspose(int32_t m, int32_t n, int32_t k, int32_t l, const double* a, int32_t lda,
                         const double* tau, double* c, int32_t ldc, double* work) {
  if (m == 0 || n == 0 || k == 0) return;
  // The stored parts of the reflectors lie along the rows of A in its last l columns, hence the
  // stride lda. For a 2 x 5 trapezoid m is 5, l is 3 and they start at column 2. Dlarz implies the
  // leading 1, so A can stay const here.
  const int32_t ja = m - l;
  for (int32_t i = 0; i < k; ++i)
    Dlarz(true, m - i, n, l, Address(a, lda, i, ja), lda, tau[i], &At(c, ldc, i, 0), ldc, work);
}

}  // namespace nuv_dense
