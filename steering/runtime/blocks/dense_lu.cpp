// LU factorization with column exchanges at zero pivots, and the solves built on it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "dense_kernels.h"
#include "nuv_dense.h"

using namespace nuv_dense;

namespace {

// Panel width of the blocked factorization (what the reference ILAENV gives for DGETRF).
constexpr int32_t kLuBlock = 64;

// Expects the positive argument position; callers holding a negative INFO negate it first.
void ReportIllegal(const char* routine, int32_t parameter) {
  std::printf("** On entry to %6s, parameter number %2i had an illegal value\n", routine,
              parameter);
}

// Looks at the first character only, so "No transpose" matches 'N'; letter must be upper case. A
// null option matches nothing. The cast keeps toupper defined for negative char values.
bool Is(const char* option, char letter) {
  return option && std::toupper(static_cast<unsigned char>(option[0])) == letter;
}

// Checks shared by the two factorizations; prints under the given routine name.
bool CheckFactorArguments(const char* routine, int32_t m, int32_t n, int32_t lda, int32_t* info) {
  *info = 0;
  if (m < 0) {
    *info = -1;
  } else if (n < 0) {
    *info = -2;
  } else if (lda < std::max(1, m)) {
    *info = -4;
  }
  if (*info == 0) return true;
  ReportIllegal(routine, -*info);
  return false;
}

// Right-looking elimination, one column per step, leaving unit lower L and U in a. Sets *info only
// for the first step without a pivot, so the caller must pass it as zero. For rows (0 1) and (0
// 2), step 0 takes the 2 through ipiv = 2, jpiv = 2; step 1 finds nothing and *info becomes 2.
void Getf2(int32_t m, int32_t n, double* a, int32_t lda, int32_t* ipiv, int32_t* jpiv,
           int32_t* info) {
  const int32_t mn = std::min(m, n);
  for (int32_t j = 0; j < mn; ++j) {
    const int32_t len = m - j;
    int32_t p = j + Idamax(len, &At(a, lda, j, j), 1);
    int32_t k = j;
    bool pivotFound = At(a, lda, p, j) != 0.0;
    // A zero column: take the first later column with a nonzero entry in the remaining rows.
    for (int32_t c = j + 1; !pivotFound && c < n; ++c) {
      const int32_t q = j + Idamax(len, &At(a, lda, j, c), 1);
      if (At(a, lda, q, c) != 0.0) {
        pivotFound = true;
        p = q;
        k = c;
      }
    }
    // Recorded even when no pivot exists; p and k then name valid positions, so the exchanges can
    // be replayed without a special case.
    ipiv[j] = p + 1;
    jpiv[j] = k + 1;
    if (pivotFound) {
      // The exchange spans all n columns, including the multipliers already stored on the left, so
      // L matches the final row order.
      if (p != j) Dswap(n, &At(a, lda, j, 0), lda, &At(a, lda, p, 0), lda);
      // All m rows move, because the finished rows of U above j must follow their column.
      if (k != j) Dswap(m, &At(a, lda, 0, j), 1, &At(a, lda, 0, k), 1);
      if (j < m - 1) Dscal(m - j - 1, 1.0 / At(a, lda, j, j), &At(a, lda, j + 1, j), 1);
    } else if (*info == 0) {
      *info = j + 1;
    }
    // In the last step either no rows or no columns remain, and the addresses below would lie
    // outside the matrix. Without a pivot the multipliers are all zero, so the update changes
    // nothing.
    if (j < mn - 1)
      Dger(m - j - 1, n - j - 1, -1.0, &At(a, lda, j + 1, j), 1, &At(a, lda, j, j + 1), lda,
           &At(a, lda, j + 1, j + 1), lda);
  }
}

}  // namespace

void NUV_dgetf2(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv,
                int32_t* jpiv, int32_t* info) {
  if (!CheckFactorArguments("DGETF2", *m, *n, *lda, info)) return;
  if (*m == 0 || *n == 0) return;
  Getf2(*m, *n, a, *lda, ipiv, jpiv, info);
}

// Factors a panel with Getf2, replays its exchanges on the rest of the matrix, then updates the
// trailing part. With min(M, N) = 100 the panels start at j = 1 and j = 65 and are 64 and 36
// columns wide.
void NUV_dgetrf(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv,
                int32_t* jpiv, int32_t* info) {
  if (!CheckFactorArguments("DGETRF", *m, *n, *lda, info)) return;
  const int32_t M = *m, N = *n, LDA = *lda;
  if (M == 0 || N == 0) return;
  const int32_t mn = std::min(M, N);
  const int32_t nb = kLuBlock;
  if (nb >= mn) {
    Getf2(M, N, a, LDA, ipiv, jpiv, info);
    return;
  }
  for (int32_t j = 1; j <= mn; j += nb) {
    const int32_t jb = std::min(mn - j + 1, nb);
    const int32_t panelRows = M - j + 1;
    int32_t panelInfo = 0;
    Getf2(panelRows, jb, &At(a, LDA, j - 1, j - 1), LDA, &ipiv[j - 1], &jpiv[j - 1], &panelInfo);
    // The panel counts from its own first column: panelInfo = 3 in the panel at j = 65 gives 67.
    // The first zero pivot is kept.
    if (*info == 0 && panelInfo > 0) *info = panelInfo + j - 1;
    const int32_t last = std::min(M, j + jb - 1);
    for (int32_t i = j; i <= last; ++i) {
      // Pivots become positions in the whole matrix, which the exchanges below and the later
      // solves index with.
      ipiv[i - 1] += j - 1;
      jpiv[i - 1] += j - 1;
    }
    const int32_t k2 = j + jb - 1;
    // Rows j .. M of the panel columns were exchanged inside the panel; the rows above follow.
    const int32_t above = j - 1;
    if (above > 0) {
      // Here j - 1 counts the finished columns left of the panel; in the next call it counts the
      // rows above it.
      Dlaswp(above, a, LDA, j, k2, ipiv, 1);
      NUV_dlaswpColumns(&above, a, &LDA, &j, &k2, jpiv);
    }
    if (j + jb <= N) {
      const int32_t cols = N - j - jb + 1;
      // Row exchanges must reach the right-hand columns before the triangular solve, which assumes
      // the row order of the panel's L.
      Dlaswp(cols, &At(a, LDA, 0, j + jb - 1), LDA, j, k2, ipiv, 1);
      // Turns the block right of the panel into rows of U; the product below needs it finished.
      Dtrsm(true, false, false, true, jb, cols, 1.0, &At(a, LDA, j - 1, j - 1), LDA,
            &At(a, LDA, j - 1, j + jb - 1), LDA);
      if (j + jb <= M)
        Dgemm(M - j - jb + 1, cols, jb, -1.0, &At(a, LDA, j + jb - 1, j - 1), LDA,
              &At(a, LDA, j - 1, j + jb - 1), LDA, 1.0, &At(a, LDA, j + jb - 1, j + jb - 1), LDA);
    }
  }
}

// Works in strips of 32 rows, replaying the whole exchange sequence on each. Rows are independent,
// so the strips don't affect the result.
void NUV_dlaswpColumns(const int32_t* nrows, double* a, const int32_t* lda, const int32_t* k1,
                       const int32_t* k2, const int32_t* jpiv) {
  constexpr int32_t kRowBlock = 32;
  const int32_t rows = *nrows, LDA = *lda;
  for (int32_t r0 = 0; r0 < rows; r0 += kRowBlock) {
    const int32_t r1 = std::min(rows, r0 + kRowBlock);
    // Exchanges that share a column don't commute, so k must ascend as in the factorization.
    for (int32_t k = *k1; k <= *k2; ++k) {
      const int32_t other = jpiv[k - 1];
      if (other == k) continue;
      for (int32_t r = r0; r < r1; ++r) std::swap(At(a, LDA, r, k - 1), At(a, LDA, r, other - 1));
    }
  }
}

void NUV_dtrsmZeroPivot(const char* side, const char* uplo, const char* transa, const char* diag,
                        const int32_t* m, const int32_t* n, const double* alpha, const double* a,
                        const int32_t* lda, double* b, const int32_t* ldb, int32_t* info) {
  const bool left = Is(side, 'L');
  const bool upper = Is(uplo, 'U');
  const bool nounit = Is(diag, 'N');
  const bool notrans = Is(transa, 'N');
  const int32_t M = *m, N = *n, LDA = *lda, LDB = *ldb;
  // A multiplies from the left with order M, from the right with order N.
  const int32_t rowsA = left ? M : N;
  *info = 0;
  if (!left && !Is(side, 'R')) {
    *info = 1;
  } else if (!upper && !Is(uplo, 'L')) {
    *info = 2;
  } else if (!notrans && !Is(transa, 'T') && !Is(transa, 'C')) {
    *info = 3;
  } else if (!nounit && !Is(diag, 'U')) {
    *info = 4;
  } else if (M < 0) {
    *info = 5;
  } else if (N < 0) {
    *info = 6;
  } else if (LDA < std::max(1, rowsA)) {
    *info = 9;
  } else if (LDB < std::max(1, M)) {
    *info = 11;
  }
  // Argument errors are positive here, unlike the negative codes of the LU routines, so no sign
  // change is needed.
  if (*info != 0) {
    ReportIllegal("DTRSM ", *info);
    return;
  }
  if (M == 0 || N == 0) return;
  // Zero pivots are handled only for a left, upper, non-unit matrix; other combinations go to the
  // plain kernel.
  if (!(left && upper && nounit)) {
    Dtrsm(left, upper, !notrans, !nounit, M, N, *alpha, a, LDA, b, LDB);
    return;
  }
  const double s = *alpha;
  for (int32_t j = 0; j < N; ++j) {
    double* col = b + static_cast<size_t>(j) * LDB;
    if (s == 0.0) {
      std::fill(col, col + M, 0.0);
      continue;
    }
    if (s != 1.0) {
      for (int32_t i = 0; i < M; ++i) col[i] *= s;
    }
    if (notrans) {
      for (int32_t k = M - 1; k >= 0; --k) {
        // A zero component contributes nothing to the rows above, and its diagonal needs no check.
        if (col[k] == 0.0) continue;
        const double d = At(a, LDA, k, k);
        if (d != 0.0) {
          col[k] /= d;
        } else {
          // Rows run upwards and later hits overwrite earlier ones, so the smallest row of the
          // last offending column is reported. For U = (2 1; 0 0) and b = (4, 1e-15) the tiny
          // residual passes silently and x = (2, 0).
          if (std::fabs(col[k]) > NUV_ZERO_PIVOT_RESIDUAL) *info = k + 1;
          col[k] = 0.0;
        }
        const double bk = col[k];
        for (int32_t i = 0; i < k; ++i) col[i] -= bk * At(a, LDA, i, k);
      }
    } else {
      // The transpose of U is lower triangular, so this runs forwards, reading column i of U as
      // row i.
      for (int32_t i = 0; i < M; ++i) {
        double t = col[i];
        for (int32_t k = 0; k < i; ++k) t -= At(a, LDA, k, i) * col[k];
        const double d = At(a, LDA, i, i);
        if (d != 0.0) {
          t /= d;
        } else if (t != 0.0) {
          if (std::fabs(t) > NUV_ZERO_PIVOT_RESIDUAL) *info = i + 1;
          t = 0.0;
        }
        col[i] = t;
      }
    }
  }
}

void NUV_dgetrs(const char* trans, const int32_t* n, const int32_t* nrhs, const double* a,
                const int32_t* lda, const int32_t* ipiv, const int32_t* jpiv, double* b,
                const int32_t* ldb, int32_t* info) {
  // Must be read before *info is reset; it selects the zero-pivot path.
  const bool singular = *info != 0;
  const bool notrans = Is(trans, 'N');
  const int32_t N = *n, NRHS = *nrhs;
  *info = 0;
  // Codes follow the argument order of DGETRS, which has no jpiv, so ldb is reported as 8.
  if (!notrans && !Is(trans, 'T') && !Is(trans, 'C')) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  } else if (NRHS < 0) {
    *info = -3;
  } else if (*lda < std::max(1, N)) {
    *info = -5;
  } else if (*ldb < std::max(1, N)) {
    *info = -8;
  }
  if (*info != 0) {
    ReportIllegal("DGETRS", -*info);
    return;
  }
  if (N == 0 || NRHS == 0) return;
  const int32_t LDA = *lda, LDB = *ldb;
  const double one = 1.0;
  if (notrans) {
    Dlaswp(NRHS, b, LDB, 1, N, ipiv, 1);
    Dtrsm(true, false, false, true, N, NRHS, 1.0, a, LDA, b, LDB);
    // For a square matrix a column exchange leaves a zero column that ends in a zero pivot.
    // Nonsingular factors therefore have no column exchanges to undo.
    if (!singular) {
      Dtrsm(true, true, false, false, N, NRHS, 1.0, a, LDA, b, LDB);
      return;
    }
    NUV_dtrsmZeroPivot("Left", "Upper", "No transpose", "Non-unit", n, nrhs, &one, a, lda, b, ldb,
                       info);
    // The solution is in the exchanged column order; running the exchanges backwards restores the
    // unknowns.
    Dlaswp(NRHS, b, LDB, 1, N, jpiv, -1);
    return;
  }
  if (singular) {
    // Transposing swaps the roles: column exchanges act on the right-hand side first, row
    // exchanges on the solution last.
    Dlaswp(NRHS, b, LDB, 1, N, jpiv, 1);
    NUV_dtrsmZeroPivot("Left", "Upper", "Transpose", "Non-unit", n, nrhs, &one, a, lda, b, ldb,
                       info);
  } else {
    Dtrsm(true, true, true, false, N, NRHS, 1.0, a, LDA, b, LDB);
  }
  Dtrsm(true, false, true, true, N, NRHS, 1.0, a, LDA, b, LDB);
  Dlaswp(NRHS, b, LDB, 1, N, ipiv, -1);
}

// Solves with L and U11, then subtracts the null-space part. For U = (2 4) and b = 6 the
// particular solution is (3, 0) and Z = (-2, 1); the fit gives y = -1.2 and x = (0.6, 1.2).
void NUV_dgetrsMinNorm(const int32_t* m, const int32_t* n, const double* a, const int32_t* ipiv,
                       const int32_t* jpiv, double* b, int32_t* info, double* w1, double* w2,
                       double* w3, double* w4, int32_t* w5, double threshold) {
  const int32_t M = *m, N = *n;
  *info = 0;
  if (M < 0) {
    *info = -1;
  } else if (N < 0) {
    *info = -2;
  }
  if (*info != 0) {
    ReportIllegal("DGETRS", -*info);
    return;
  }
  if (M == 0 || N == 0) return;
  const int32_t mn = std::min(M, N);
  // Number of free unknowns, and of null-space columns; zero unless N exceeds M.
  const int32_t t = N - mn;
  const int32_t LDA = M;

  for (int32_t j = 0; j < mn; ++j) {
    const int32_t p = ipiv[j] - 1;
    if (p != j) std::swap(b[j], b[p]);
  }
  for (int32_t j = 0; j < mn; ++j) {
    const double bj = b[j];
    if (bj == 0.0) continue;
    // Runs to M rather than mn, so the excess rows hold their residuals for the check below.
    for (int32_t i = j + 1; i < M; ++i) b[i] -= bj * At(a, LDA, i, j);
  }
  // More equations than unknowns: what is left in the excess rows cannot be reached.
  for (int32_t i = mn; i < M; ++i) {
    if (std::fabs(b[i]) > threshold) *info = i + 1;
  }
  bool rankDeficient = false;
  for (int32_t j = mn - 1; j >= 0; --j) {
    if (b[j] == 0.0) continue;
    const double d = At(a, LDA, j, j);
    if (d != 0.0) {
      b[j] /= d;
    } else {
      if (std::fabs(b[j]) > threshold) *info = j + 1;
      b[j] = 0.0;
      rankDeficient = true;
    }
    const double bj = b[j];
    for (int32_t i = 0; i < j; ++i) b[i] -= bj * At(a, LDA, i, j);
  }
  // A zero diagonal in U11 leaves no null-space basis to form, whatever b holds there.
  for (int32_t j = 0; j < mn && !rankDeficient; ++j) rankDeficient = At(a, LDA, j, j) == 0.0;
  if (!rankDeficient && t > 0) {
    // Particular solution with the free unknowns at zero, then the component along the null
    // space Z = [-inv(U11) U12; I] removed by a least-squares fit.
    for (int32_t i = mn; i < N; ++i) b[i] = 0.0;
    // Each pass solves U11 z = -U12 for one free unknown and sets that unknown to one.
    for (int32_t e = 0; e < t; ++e) {
      double* z = w1 + static_cast<size_t>(e) * N;
      for (int32_t i = 0; i < mn; ++i) z[i] = -At(a, LDA, i, mn + e);
      for (int32_t k = mn - 1; k >= 0; --k) {
        if (z[k] == 0.0) continue;
        // The scan above has ruled out a zero diagonal here.
        z[k] /= At(a, LDA, k, k);
        const double zk = z[k];
        for (int32_t i = 0; i < k; ++i) z[i] -= zk * At(a, LDA, i, k);
      }
      for (int32_t i = mn; i < N; ++i) z[i] = 0.0;
      z[mn + e] = 1.0;
    }
    const size_t basisSize = static_cast<size_t>(N) * t;
    // The least-squares routine overwrites its matrix and right-hand side, while w1 and b are
    // still needed for the subtraction.
    std::copy(w1, w1 + basisSize, w2);
    std::copy(b, b + N, w3);
    // w4 holds 35 t + 32 reals, more than the 4 t the solve needs.
    MinimumNormLeastSquares(N, t, w2, w3, w5, 1e-200, w4);
    for (int32_t e = 0; e < t; ++e) {
      const double y = w3[e];
      if (y == 0.0) continue;
      const double* z = w1 + static_cast<size_t>(e) * N;
      for (int32_t i = 0; i < N; ++i) b[i] -= z[i] * y;
    }
  }
  // Reordering doesn't change the norm, so the exchanges can wait until the minimum-norm solution
  // is complete.
  for (int32_t j = mn - 1; j >= 0; --j) {
    const int32_t q = jpiv[j] - 1;
    if (q != j) std::swap(b[j], b[q]);
  }
}
