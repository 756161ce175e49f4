/*
 * Finds factors that bring the largest entries of rows and columns to about 1, applies them where
 * the spread of magnitudes justifies it, and factors a sparse matrix while estimating its
 * reciprocal condition. Sparse and dense storage share the same templates: each supplies a walker
 * that hands row, column and value to a visitor. Scales are computed first, then applied, and the
 * row and column flags set last record which vectors went into the matrix. The scaling switch and
 * the Jacobian flag are plain process globals without locking.
 */
#include "equilibration.h"

#include <cctype>
#include <cfloat>
#include <cmath>

#include "blas1.h"
#include "conditionestimate.h"
#include "sparse.h"

namespace {

// A flag, not a count: one ClearInJacobian lowers it however often it was raised.
int inJacobian = 0;
int matrixScaling = 0;

// LAPACK DLAMCH("S") and DLAMCH("P") for IEEE doubles.
constexpr double kSafeMinimum = DBL_MIN;
constexpr double kPrecision = DBL_EPSILON;
constexpr double kThreshold = 0.1;

// Walks the entries twice, first for the row maxima, then for the column maxima of the row-scaled
// matrix. For rows (100, 0) and (2, 4) the row maxima are 100 and 4, so r is 0.01 and 0.25 and
// rowcnd 0.04; both scaled columns then peak at 1, so c is 1, 1 and colcnd 1.
template <class ForEach>
void ComputeScales(int m, int n, ForEach forEach, double* r, double* c, double* rowcnd,
                   double* colcnd, double* amax, int* info) {
  *info = 0;
  // An empty matrix reports perfect ratios and leaves r and c unwritten.
  if (m <= 0 || n <= 0) {
    *rowcnd = 1.0;
    *colcnd = 1.0;
    *amax = 0.0;
    return;
  }
  const double smlnum = kSafeMinimum;
  const double bignum = 1.0 / smlnum;
  for (int i = 0; i < m; ++i) r[i] = 0.0;
  forEach([&](int i, int, double a) { r[i] = std::fmax(r[i], std::fabs(a)); });
  double rcmin = bignum, rcmax = 0.0;
  for (int i = 0; i < m; ++i) {
    rcmax = std::fmax(rcmax, r[i]);
    rcmin = std::fmin(rcmin, r[i]);
  }
  *amax = rcmax;
  // On this exit r still holds the maxima rather than their reciprocals, and c, rowcnd and colcnd
  // are not set, so the results are usable only when info is 0.
  if (rcmin == 0.0) {
    for (int i = 0; i < m; ++i)
      if (r[i] == 0.0) {
        *info = i + 1;
        return;
      }
  }
  // The clamp keeps the reciprocal finite: a row maximum of 1e-310 would otherwise overflow to
  // infinity.
  for (int i = 0; i < m; ++i) r[i] = 1.0 / std::fmin(std::fmax(r[i], smlnum), bignum);
  *rowcnd = std::fmax(rcmin, smlnum) / std::fmin(rcmax, bignum);
  for (int j = 0; j < n; ++j) c[j] = 0.0;
  // Measured after row scaling, so c corrects only what r leaves uneven.
  forEach([&](int i, int j, double a) { c[j] = std::fmax(c[j], std::fabs(a) * r[i]); });
  rcmin = bignum;
  rcmax = 0.0;
  for (int j = 0; j < n; ++j) {
    rcmin = std::fmin(rcmin, c[j]);
    rcmax = std::fmax(rcmax, c[j]);
  }
  // Column indexes are offset by m to stay distinct from rows: with m = 3, a zero second column
  // gives 5.
  if (rcmin == 0.0) {
    for (int j = 0; j < n; ++j)
      if (c[j] == 0.0) {
        *info = m + j + 1;
        return;
      }
  }
  for (int j = 0; j < n; ++j) c[j] = 1.0 / std::fmin(std::fmax(c[j], smlnum), bignum);
  *colcnd = std::fmax(rcmin, smlnum) / std::fmin(rcmax, bignum);
}

// DLAQGE: which scaling is worth applying.
char ChooseScaling(int m, int n, double rowcnd, double colcnd, double amax) {
  if (m <= 0 || n <= 0) return 'N';
  const double small = kSafeMinimum / kPrecision;
  const double large = 1.0 / small;
  // Rows are left alone only if their maxima lie within a factor of ten and amax is far from
  // underflow and overflow. A rowcnd of 0.04 with colcnd 1 gives 'R'; 0.5 with 0.05 gives 'C' for
  // a moderate amax.
  if (rowcnd >= kThreshold && amax >= small && amax <= large)
    return colcnd >= kThreshold ? 'N' : 'C';
  return colcnd < kThreshold ? 'B' : 'R';
}

// Code 'N' matches no branch, so the walker is not run and the values stay untouched.
template <class ForEachMutable>
void ApplyScales(char code, const double* r, const double* c, ForEachMutable forEach) {
  if (code == 'C')
    forEach([&](int, int j, double& a) { a *= c[j]; });
  else if (code == 'B')
    forEach([&](int i, int j, double& a) { a *= r[i] * c[j]; });
  else if (code == 'R')
    forEach([&](int i, int, double& a) { a *= r[i]; });
}

// Visits stored entries only. A row without any keeps the maximum 0 in ComputeScales and is
// reported as a zero row. The walker holds the pointer, so the matrix must outlive it.
auto SparseEntries(const SparseMatrix* matrix) {
  return [matrix](auto&& visit) {
    for (int j = 0; j < matrix->nColumns; ++j)
      for (int k = 0; k < matrix->columnCount[j]; ++k)
        visit(matrix->columnRows[j][k], j, matrix->columnValues[j][k]);
  };
}

// Passes a reference into the array, so one walker serves both reading for the scales and writing
// in ApplyScales. The leading dimension is m, with no padding between columns.
auto DenseEntries(int m, int n, double* a) {
  return [m, n, a](auto&& visit) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) visit(i, j, a[i + static_cast<long>(j) * m]);
  };
}

// Overwrites both flags, so 'N' clears what an earlier scaling left.
void SetScaledFlags(SparseMatrix* matrix, char code) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(code)));
  matrix->rowScaled = (upper == 'R' || upper == 'B') ? 1 : 0;
  matrix->columnScaled = (upper == 'C' || upper == 'B') ? 1 : 0;
}

// The factors of SparseLUFactor as the condition estimate reads them: in column k the
// pivot at diagonalIndex[k], U above it, the negated multipliers of L below it.
struct SparseFactors {
  const SparseMatrix* m;
  double Pivot(int k) const { return m->columnValues[k][m->diagonalIndex[k]]; }
  // Searches linearly, so the rows of a column need not be sorted; an entry that is not stored
  // counts as 0.
  double Upper(int k, int j) const {  // row k of U, found in column j
    const int32_t* rows = m->columnRows[j];
    for (int q = 0; q < m->diagonalIndex[j]; ++q)
      if (rows[q] == k) return m->columnValues[j][q];
    return 0.0;
  }
  // The stored multipliers already carry the minus sign, so this sum and LowerAxpy add where the
  // plain L factor would be subtracted.
  double LowerDot(int k, const double* z) const {
    double sum = 0.0;
    for (int q = m->diagonalIndex[k] + 1; q < m->columnCount[k]; ++q)
      sum += m->columnValues[k][q] * z[m->columnRows[k][q]];
    return sum;
  }
  void LowerAxpy(int k, double t, double* z) const {
    for (int q = m->diagonalIndex[k] + 1; q < m->columnCount[k]; ++q)
      z[m->columnRows[k][q]] += t * m->columnValues[k][q];
  }
  void UpperAxpy(int k, double t, double* z) const {
    for (int q = 0; q < m->diagonalIndex[k]; ++q)
      z[m->columnRows[k][q]] += t * m->columnValues[k][q];
  }
  int PivotRow(int k) const { return m->pivotRow[k]; }
};

}  // namespace

void SetInJacobian() { inJacobian = 1; }
void ClearInJacobian() { inJacobian = 0; }
int IsInJacobian() { return inJacobian; }

void SetMatrixScaling(int value) {
  if (value == 0 || value == 1) matrixScaling = value;
}
int IsMatrixScaling() { return matrixScaling; }

void SparseEquilibrationScales(const SparseMatrix* matrix, double* r, double* c, double* rowcnd,
                               double* colcnd, double* amax, int* info) {
  ComputeScales(matrix->nRows, matrix->nColumns, SparseEntries(matrix), r, c, rowcnd, colcnd, amax,
                info);
}

// Takes the factors from the matrix's own vectors, so SparseEquilibrationScales must have been
// given those same vectors as r and c.
void SparseApplyScales(SparseMatrix* matrix, double rowcnd, double colcnd, double amax,
                       char* code) {
  *code = ChooseScaling(matrix->nRows, matrix->nColumns, rowcnd, colcnd, amax);
  ApplyScales(*code, matrix->rowScale, matrix->columnScale, [matrix](auto&& visit) {
    for (int j = 0; j < matrix->nColumns; ++j)
      for (int k = 0; k < matrix->columnCount[j]; ++k)
        visit(matrix->columnRows[j][k], j, matrix->columnValues[j][k]);
  });
}

void DenseEquilibrationScales(int m, int n, const double* a, double* r, double* c, double* rowcnd,
                              double* colcnd, double* amax, int* info) {
  // The cast only satisfies the shared walker: the visitors in ComputeScales take the value by
  // copy and do not write to a.
  ComputeScales(m, n, DenseEntries(m, n, const_cast<double*>(a)), r, c, rowcnd, colcnd, amax, info);
}

void DenseApplyScales(int m, int n, double* a, const double* r, const double* c, double rowcnd,
                      double colcnd, double amax, char* code) {
  *code = ChooseScaling(m, n, rowcnd, colcnd, amax);
  ApplyScales(*code, r, c, DenseEntries(m, n, a));
}

void EquilibrateSparseMatrix(SparseMatrix* matrix) {
  if (!matrixScaling) return;
  double rowcnd = 1, colcnd = 1, amax = 0;
  int info = 0;
  SparseEquilibrationScales(matrix, matrix->rowScale, matrix->columnScale, &rowcnd, &colcnd, &amax,
                            &info);
  if (info != 0) return;  // a zero row or column: singular, the factorisation reports it
  char code = 'N';
  SparseApplyScales(matrix, rowcnd, colcnd, amax, &code);
  SetScaledFlags(matrix, code);
}

void EquilibrateDenseMatrix(SparseMatrix* matrix) {
  if (!matrixScaling) return;
  int n = matrix->nColumns;
  double rowcnd = 1, colcnd = 1, amax = 0;
  int info = 0;
  DenseEquilibrationScales(n, n, matrix->dense, matrix->rowScale, matrix->columnScale, &rowcnd,
                           &colcnd, &amax, &info);
  // Leaves before any entry of the dense array is changed; only the scale vectors have been
  // written.
  if (info != 0) return;
  char code = 'N';
  DenseApplyScales(n, n, matrix->dense, matrix->rowScale, matrix->columnScale, rowcnd, colcnd, amax,
                   &code);
  SetScaledFlags(matrix, code);
}

// Looks at the global switch alone, not at rowScaled or columnScaled; choosing by those flags is
// up to the caller.
void ApplyScaleVector(int n, double* v, const double* s) {
  if (!matrixScaling) return;
  for (int i = 0; i < n; ++i) v[i] *= s[i];
}

void SparseLUCond(SparseMatrix* matrix, double* rcond, double* z, int* info) {
  int n = matrix->nColumns;
  double anorm = 0.0;
  // The 1-norm, the largest column sum of absolute values, has to be taken now because the
  // factorisation overwrites the values.
  for (int j = 0; j < n; ++j)
    anorm = std::fmax(anorm, blas1::dasum(matrix->columnCount[j], matrix->columnValues[j]));
  SparseLUFactor(matrix, info);
  // The factors of a singular matrix are incomplete (columns past the stop carry no
  // pivot): they admit no estimate.
  if (anorm == 0.0 || *info != 0) {
    *rcond = 0.0;
    return;
  }
  *rcond = EstimateInverseNorm(n, SparseFactors{matrix}, z) / anorm;
}
