/*
 * Stores a matrix either as one dense block or as per-column arrays of values and row numbers, and
 * supplies the arithmetic, in-place LU factorization and solve that work on it. The sparse
 * routines rest on one rule: row numbers within a column ascend strictly, because FindRow searches
 * by bisection and MergeColumns walks two sorted lists. SparseLUFactor swaps rows, merges
 * multiples of the pivot column into later columns, and leaves the factors, pivotRow and
 * diagonalIndex in the matrix for SparseLUSolve, which must run after a successful factorization.
 * The merge and norm scratch and the sparse or dense Jacobian choice are shared by the whole
 * process. The last functions are floating-point comparisons, one of which also cleans up
 * cancellation in sparse subtraction.
 */
#include "sparse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "blas1.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "process_vector.h"
#include "unit_kept.h"

namespace {

// Scratch of the merges and of MatrixNorm, process-wide and reused; it grows with the
// largest column met, so a later, larger system never overruns it. It goes back to the heap
// with the library (unit_kept.h).
struct MergeScratch {
  double* values = nullptr;
  int32_t* rows = nullptr;
  // Entries that fit in each of the two arrays, which grow together.
  int capacity = 0;
  ~MergeScratch() {
    std::free(values);
    std::free(rows);
  }
};
UnitKept<MergeScratch> mergeScratch;
ProcessVector<double> normScratch;

// -1 means undecided; otherwise 0 or 1, kept for later calls by UseSparseJacobian or
// SetUseSparseJacobian.
int sparseJacobianChoice = -1;

// The old contents are not carried over, so this must run before a merge writes its first entry.
// Growth at least doubles: with capacity 100, a request for 120 gives 200 and a request for 250
// gives 250.
void EnsureMergeScratch(int size, const char* where) {
  if (size <= mergeScratch->capacity) return;
  int capacity = size > 2 * mergeScratch->capacity ? size : 2 * mergeScratch->capacity;
  auto* values = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(capacity)));
  auto* rows = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(capacity)));
  if (!values || !rows) {
    std::free(values);
    std::free(rows);
    memoryerror(where);
  }
  std::free(mergeScratch->values);
  std::free(mergeScratch->rows);
  mergeScratch->values = values;
  mergeScratch->rows = rows;
  mergeScratch->capacity = capacity;
}

// Grows column j's arrays to hold at least size entries (exactly capacity entries).
void GrowColumn(SparseMatrix* m, int j, int capacity, const char* where) {
  if (m->columnCapacity[j] >= capacity) return;
  auto* values = static_cast<double*>(
      std::realloc(m->columnValues[j], sizeof(double) * static_cast<size_t>(capacity)));
  if (!values) memoryerror(where);
  // Stored before the second realloc, because the old block may already be gone. The capacity is
  // raised once both arrays have grown, so it never promises more than the shorter one holds.
  m->columnValues[j] = values;
  auto* rows = static_cast<int32_t*>(
      std::realloc(m->columnRows[j], sizeof(int32_t) * static_cast<size_t>(capacity)));
  if (!rows) memoryerror(where);
  m->columnRows[j] = rows;
  m->columnCapacity[j] = capacity;
}

// Position of row i in column j, or -(insertion position) - 1 when absent.
int FindRow(const SparseMatrix* m, int j, int i) {
  // With rows {2, 5, 9}, looking for 5 gives 1, and looking for 6 gives -3, that is, insertion
  // position 2. The extra -1 keeps "absent, insert at 0" distinct from "found at 0"; callers
  // decode with -p - 1.
  const int32_t* rows = m->columnRows[j];
  int lo = 0, hi = m->columnCount[j] - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (rows[mid] < i)
      lo = mid + 1;
    else if (rows[mid] > i)
      hi = mid - 1;
    else
      return mid;
  }
  return -lo - 1;
}

// Merges a sorted sparse vector into column j from fromRow downwards; vector entries above fromRow
// are ignored. combine receives the column's value, the vector's value, and true when the column
// has no entry in that row. The result is built in scratch, since writing it in place would
// overwrite column entries not yet read.
template <class Combine>
void MergeColumns(const double* values, const int32_t* rows, int count, SparseMatrix* m, int j,
                  int fromRow, bool dropZeros, const char* where, Combine combine) {
  int n = m->columnCount[j];
  EnsureMergeScratch(n + count, where);
  const int32_t* crows = m->columnRows[j];
  const double* cvalues = m->columnValues[j];
  int head = 0;  // entries of column j above fromRow stay in place
  while (head < n && crows[head] < fromRow) ++head;
  int v = 0;
  while (v < count && rows[v] < fromRow) ++v;
  int c = head, out = 0;
  double* sv = mergeScratch->values;
  int32_t* sr = mergeScratch->rows;
  // For column rows {1, 4}, vector rows {4, 6} and fromRow 2, head is 1, so row 1 stays untouched,
  // while rows 4 (combined) and 6 (vector alone) go to scratch. The total is then 1 + 2 = 3.
  while (c < n || v < count) {
    int32_t row;
    double value;
    if (v >= count || (c < n && crows[c] < rows[v])) {
      row = crows[c];
      value = cvalues[c++];
    } else if (c >= n || rows[v] < crows[c]) {
      row = rows[v];
      value = combine(0.0, values[v++], true);
    } else {
      row = crows[c];
      value = combine(cvalues[c++], values[v++], false);
    }
    // Also drops zeros that were already stored in the merged part of column j. NaN is not equal
    // to zero and is kept.
    if (dropZeros && value == 0.0) continue;
    sr[out] = row;
    sv[out++] = value;
  }
  int total = head + out;
  // The ten spare entries let later fill-in land without a realloc each time. Growing may move the
  // column's arrays, so the copy below fetches their addresses from the matrix again.
  if (total > m->columnCapacity[j]) GrowColumn(m, j, total + 10, where);
  // A column that stays empty may have no storage at all.
  if (out > 0) {
    std::memcpy(m->columnValues[j] + head, sv, sizeof(double) * static_cast<size_t>(out));
    std::memcpy(m->columnRows[j] + head, sr, sizeof(int32_t) * static_cast<size_t>(out));
  }
  m->columnCount[j] = total;
}

}  // namespace

// Returns null for a dimension below 1; a sparse argument other than 1 selects dense storage.
// Columns get no storage here: their pointers, counts and capacities must start at zero, so that
// the first GrowColumn turns realloc of a null pointer into a fresh allocation.
SparseMatrix* GetSparseMatrixPtr(int nColumns, int nRows, int sparse) {
  if (nColumns < 1 || nRows < 1) return nullptr;
  const char* where = "GetSparseMatrixPtr";
  auto* m = static_cast<SparseMatrix*>(KorCalloc(1, sizeof(SparseMatrix), where));
  m->nColumns = nColumns;
  m->nRows = nRows;
  m->isSparse = sparse == 1 ? 1 : 0;
  size_t columns = static_cast<size_t>(nColumns);
  if (m->isSparse) {
    m->columnValues = static_cast<double**>(KorCalloc(columns, sizeof(double*), where));
    m->columnRows = static_cast<int32_t**>(KorCalloc(columns, sizeof(int32_t*), where));
    m->diagonalIndex = static_cast<int32_t*>(KorCalloc(columns, sizeof(int32_t), where));
    m->columnCount = static_cast<int32_t*>(KorCalloc(columns, sizeof(int32_t), where));
    m->columnCapacity = static_cast<int32_t*>(KorCalloc(columns, sizeof(int32_t), where));
  } else {
    m->dense = static_cast<double*>(
        KorCalloc(columns * static_cast<size_t>(nRows), sizeof(double), where));
  }
  m->pivotRow = static_cast<int32_t*>(KorCalloc(columns, sizeof(int32_t), where));
  m->rowScale = static_cast<double*>(KorCalloc(static_cast<size_t>(nRows), sizeof(double), where));
  m->columnScale = static_cast<double*>(KorCalloc(columns, sizeof(double), where));
  return m;
}

void FreeSparseMatrix(SparseMatrix* m) {
  if (!m) return;
  // The per-column arrays exist in sparse storage alone; for a dense matrix columnValues is null
  // and must not be indexed. The frees that follow accept the null pointers of whichever storage
  // is not in use.
  if (m->isSparse) {
    for (int j = 0; j < m->nColumns; ++j) {
      std::free(m->columnValues[j]);
      std::free(m->columnRows[j]);
    }
  }
  std::free(m->columnValues);
  std::free(m->columnRows);
  std::free(m->diagonalIndex);
  std::free(m->columnCount);
  std::free(m->columnCapacity);
  std::free(m->dense);
  std::free(m->pivotRow);
  std::free(m->rowScale);
  std::free(m->columnScale);
  std::free(m);
}

// A sparse matrix keeps its column arrays and capacities, so refilling it with a similar pattern
// needs no new allocation.
void ClearSparseMatrix(SparseMatrix* m) {
  if (!m) return;
  if (m->isSparse)
    std::memset(m->columnCount, 0, sizeof(int32_t) * static_cast<size_t>(m->nColumns));
  else
    std::memset(m->dense, 0,
                sizeof(double) * static_cast<size_t>(m->nColumns) * static_cast<size_t>(m->nRows));
}

double GetSparseMatrixElement(const SparseMatrix* m, int i, int j) {
  if (!m->isSparse)
    return m
        ->dense[static_cast<size_t>(i) * static_cast<size_t>(m->nRows) + static_cast<size_t>(j)];
  int p = FindRow(m, j, i);
  return p >= 0 ? m->columnValues[j][p] : 0.0;
}

int SetSparseMatrixElement(SparseMatrix* m, int i, int j, double x) {
  if (!m->isSparse) {
    m->dense[static_cast<size_t>(i) * static_cast<size_t>(m->nRows) + static_cast<size_t>(j)] = x;
    return 0;
  }
  int p = FindRow(m, j, i);
  int n = m->columnCount[j];
  // Storing zero removes the entry, closing the gap in both arrays, so setting elements one by one
  // adds no explicit zeros.
  if (x == 0.0) {
    if (p < 0) return 0;
    std::memmove(m->columnValues[j] + p, m->columnValues[j] + p + 1,
                 sizeof(double) * static_cast<size_t>(n - p - 1));
    std::memmove(m->columnRows[j] + p, m->columnRows[j] + p + 1,
                 sizeof(int32_t) * static_cast<size_t>(n - p - 1));
    m->columnCount[j] = n - 1;
    return 0;
  }
  if (p >= 0) {
    m->columnValues[j][p] = x;
    return 0;
  }
  // Turns FindRow's negative result back into the insertion position, which keeps the rows
  // ascending. Growth here is by exactly one entry, so filling a column without spare capacity
  // reallocates at each insertion.
  p = -p - 1;
  if (n + 1 > m->columnCapacity[j]) GrowColumn(m, j, n + 1, "SetSparseMatrixElement");
  std::memmove(m->columnValues[j] + p + 1, m->columnValues[j] + p,
               sizeof(double) * static_cast<size_t>(n - p));
  std::memmove(m->columnRows[j] + p + 1, m->columnRows[j] + p,
               sizeof(int32_t) * static_cast<size_t>(n - p));
  m->columnValues[j][p] = x;
  m->columnRows[j][p] = i;
  m->columnCount[j] = n + 1;
  return 0;
}

// Replaces the whole of sparse column j with the nonzeros of a full-length column. Counting first
// lets the arrays be sized once, and scanning rows upwards yields the ascending order the other
// routines need.
void IncludeExpandedColumnToSparseMatrix(SparseMatrix* m, const double* column, int j) {
  int count = 0;
  for (int r = 0; r < m->nRows; ++r)
    if (column[r] != 0.0) ++count;  // NaN compares unequal: kept
  if (count > m->columnCapacity[j])
    GrowColumn(m, j, 2 * count, "IncludeExpandedColumnToSparseMatrix");
  // Fetched after GrowColumn, which may have moved both arrays.
  double* values = m->columnValues[j];
  int32_t* rows = m->columnRows[j];
  int k = 0;
  for (int r = 0; r < m->nRows; ++r) {
    if (column[r] != 0.0) {
      values[k] = column[r];
      rows[k++] = r;
    }
  }
  m->columnCount[j] = count;
}

// The output holds nColumns * nRows values, column after column: with 3 rows, the entry in row 2
// of column 1 lands at out[1 * 3 + 2] = out[5].
void SparseMatrixToArray(const SparseMatrix* m, double* out) {
  size_t total = static_cast<size_t>(m->nColumns) * static_cast<size_t>(m->nRows);
  if (!m->isSparse) {
    std::memcpy(out, m->dense, sizeof(double) * total);
    return;
  }
  std::memset(out, 0, sizeof(double) * total);
  for (int j = 0; j < m->nColumns; ++j) {
    double* column = out + static_cast<size_t>(j) * static_cast<size_t>(m->nRows);
    for (int k = 0; k < m->columnCount[j]; ++k) column[m->columnRows[j][k]] = m->columnValues[j][k];
  }
}

// Adds up the columns scaled by x[j]. y is cleared before x is read, so the two must not overlap.
void SparseMatrixVectorProduct(const SparseMatrix* m, const double* x, double* y) {
  // M x has nRows entries: clearing nColumns of them would overrun y of a wide matrix.
  std::memset(y, 0, sizeof(double) * static_cast<size_t>(m->nRows));
  for (int j = 0; j < m->nColumns; ++j) {
    double xj = x[j];
    if (m->isSparse) {
      for (int k = 0; k < m->columnCount[j]; ++k)
        y[m->columnRows[j][k]] += xj * m->columnValues[j][k];
    } else {
      blas1::daxpy(m->nRows, xj, m->dense + static_cast<size_t>(j) * static_cast<size_t>(m->nRows),
                   y);
    }
  }
}

// Adds factor times the vector to column j from fromRow down. Sums that come out as zero stay
// stored, so the column's pattern can gain rows but not lose them.
void AddSparseColumns(const double* values, const int32_t* rows, int count, SparseMatrix* m, int j,
                      double factor, int fromRow) {
  MergeColumns(values, rows, count, m, j, fromRow, false, "AddSparseColumns",
               [factor](double a, double v, bool) { return a + factor * v; });
}

// Like AddSparseColumns but subtracting, and with cancelled entries removed: RoundoffSafeDiff
// turns a difference of mere rounding size into an exact zero, which the merge then drops. Where
// the column has no entry there is nothing to cancel, so the product is stored negated as it is.
void SubtractSparseColumns(const double* values, const int32_t* rows, int count, SparseMatrix* m,
                           int j, double factor, int fromRow) {
  MergeColumns(values, rows, count, m, j, fromRow, true, "SubtractSparseColumns",
               [factor](double a, double v, bool onlyVector) {
                 return onlyVector ? -factor * v : RoundoffSafeDiff(a, factor * v);
               });
}

// Exchanges rows a and b within sparse column j and returns the value that row a holds afterwards,
// 0 if none. When just one of the rows is present its entry has to move to keep the order, and the
// shifts assume a < b, as in SparseLUFactor, where the pivot row lies below row k.
double SwapSparseRowsInColumn(SparseMatrix* m, int j, int a, int b) {
  if (a == b) {
    int p = FindRow(m, j, a);
    return p >= 0 ? m->columnValues[j][p] : 0.0;
  }
  int pa = FindRow(m, j, a);
  int pb = FindRow(m, j, b);
  double* values = m->columnValues[j];
  int32_t* rows = m->columnRows[j];
  if (pa >= 0 && pb >= 0) {
    double t = values[pa];
    values[pa] = values[pb];
    values[pb] = t;
    return values[pa];
  }
  if (pa >= 0) {
    // Row a's entry moves down to row b: shift the entries between up by one.
    double v = values[pa];
    // For rows {1, 4, 7} with a = 1 and b = 5, FindRow gives pb = -3 and target is 1: row 4 shifts
    // up and the result is {4, 5, 7}.
    int target = -pb - 1 - 1;  // last position with a row below b once pa is removed
    std::memmove(values + pa, values + pa + 1, sizeof(double) * static_cast<size_t>(target - pa));
    std::memmove(rows + pa, rows + pa + 1, sizeof(int32_t) * static_cast<size_t>(target - pa));
    values[target] = v;
    rows[target] = b;
    return 0.0;
  }
  if (pb >= 0) {
    double v = values[pb];
    // For rows {2, 5, 7} with a = 3 and b = 7, pa is -2 and target is 1: row 5 shifts down and the
    // result is {2, 3, 5}.
    int target = -pa - 1;  // first position with a row above a
    std::memmove(values + target + 1, values + target,
                 sizeof(double) * static_cast<size_t>(pb - target));
    std::memmove(rows + target + 1, rows + target,
                 sizeof(int32_t) * static_cast<size_t>(pb - target));
    values[target] = v;
    rows[target] = a;
    return v;
  }
  return 0.0;
}

// Computes c += a * b one element at a time. b must be in sparse storage, since its columns are
// walked directly, and c must be a separate matrix because it changes while a and b are still
// being read. A result that cancels to zero is removed from a sparse c by SetSparseMatrixElement.
void AddSparseProduct(const SparseMatrix* a, const SparseMatrix* b, SparseMatrix* c) {
  for (int i = 0; i < b->nColumns; ++i) {
    for (int j = 0; j < a->nRows; ++j) {
      double sum = 0.0;
      for (int k = 0; k < b->columnCount[i]; ++k)
        sum += GetSparseMatrixElement(a, j, b->columnRows[i][k]) * b->columnValues[i][k];
      if (sum != 0.0) SetSparseMatrixElement(c, j, i, GetSparseMatrixElement(c, j, i) + sum);
    }
  }
}

// Largest weighted row sum: the maximum over r of w[r] times the sum of |m(r, c)| / w[c]. For rows
// (1, 2) and (3, 4) with w = {1, 2}, the sums are 2 and 5, the weighted values 2 and 10, and the
// norm is 10. Weights must be nonzero, and w is indexed by both row and column.
double MatrixNorm(const SparseMatrix* m, const double* w) {
  int n = m->nRows;
  double* sums = normScratch.Ensure(n, "MatrixNorm");
  // Ensure keeps the values of the previous call, so the sums have to be cleared each time.
  std::memset(sums, 0, sizeof(double) * static_cast<size_t>(n));
  for (int c = 0; c < m->nColumns; ++c) {
    double inverse = 1.0 / w[c];
    if (m->isSparse) {
      for (int k = 0; k < m->columnCount[c]; ++k)
        sums[m->columnRows[c][k]] += std::fabs(m->columnValues[c][k]) * inverse;
    } else {
      const double* column = m->dense + static_cast<size_t>(c) * static_cast<size_t>(n);
      for (int r = 0; r < n; ++r) sums[r] += std::fabs(column[r]) * inverse;
    }
  }
  double norm = 0.0;
  for (int r = 0; r < n; ++r) {
    double value = sums[r] * w[r];
    if (value > norm) norm = value;
  }
  return norm;
}

// Gaussian elimination with partial pivoting on a square matrix in sparse storage, overwriting it
// with U and the negated multipliers. info is 0 on success, or the 1-based column where no nonzero
// pivot was found; the matrix is then left partly factored. For rows (2, 1) and (4, 5), the pivot
// is 4 from row 1, the multiplier is -0.5 and the last pivot is 1 + 5 * (-0.5) = -1.5.
void SparseLUFactor(SparseMatrix* m, int* info) {
  int n = m->nColumns;
  *info = 0;
  if (n == 1) {
    m->pivotRow[0] = 0;
    m->diagonalIndex[0] = 0;
    if (m->columnCount[0] == 0 || m->columnValues[0][0] == 0.0) *info = 1;
    return;
  }
  for (int k = 0; k < n - 1; ++k) {
    int count = m->columnCount[k];
    if (count == 0) {
      *info = k + 1;
      return;
    }
    int p = FindRow(m, k, k);
    // Row k may be absent; its insertion position is then the first entry below the diagonal. If
    // that is past the end, the column has nothing to pivot on.
    if (p < 0) p = -p - 1;
    if (p >= count) {
      *info = k + 1;
      return;
    }
    // Valid after the swap too: if row k was absent, the pivot entry moves to exactly this
    // position. With k = 1 and rows {0, 3}, p is 1 and the swap gives rows {0, 1}.
    m->diagonalIndex[k] = p;
    double* values = m->columnValues[k];
    int32_t* rows = m->columnRows[k];
    int best = p;
    double largest = std::fabs(values[p]);
    for (int q = p + 1; q < count; ++q) {
      double a = std::fabs(values[q]);
      if (a > largest) {
        largest = a;
        best = q;
      }
    }
    int l = rows[best];
    m->pivotRow[k] = l;
    if (largest == 0.0) {
      *info = k + 1;
      return;
    }
    if (l != k) SwapSparseRowsInColumn(m, k, k, l);
    // The pivot now sits at position p (row k); below it the multipliers.
    double scale = -1.0 / values[p];
    // The multipliers are stored negated, so both the elimination here and the forward pass of
    // SparseLUSolve add instead of subtract.
    blas1::dscal(count - p - 1, scale, values + p + 1);
    for (int j = k + 1; j < n; ++j) {
      if (m->columnCount[j] == 0) continue;
      double t = l != k ? SwapSparseRowsInColumn(m, j, k, l) : GetSparseMatrixElement(m, k, j);
      // Starting at row k + 1 leaves the U part of column j alone. The merge may reallocate column
      // j but not column k, so values and rows stay valid throughout the loop.
      if (t != 0.0) AddSparseColumns(values, rows, count, m, j, t, k + 1);
    }
  }
  int last = n - 1;
  int count = m->columnCount[last];
  // Rows ascend, so a diagonal entry of the last column can sit nowhere but at its end.
  if (count == 0 || m->columnRows[last][count - 1] != last ||
      m->columnValues[last][count - 1] == 0.0) {
    *info = n;
    return;
  }
  m->pivotRow[last] = last;
  m->diagonalIndex[last] = count - 1;
}

// Overwrites b with the solution. Row swaps are applied step by step together with the
// multipliers, because the factorization does not permute the multipliers of earlier columns.
// Continuing the example at SparseLUFactor, b = {3, 9} becomes {9, 3}, then {9, -1.5}, and back
// substitution gives {1, 1}.
void SparseLUSolve(const SparseMatrix* m, double* b) {
  int n = m->nColumns;
  for (int k = 0; k < n - 1; ++k) {
    int l = m->pivotRow[k];
    double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    const double* values = m->columnValues[k];
    const int32_t* rows = m->columnRows[k];
    for (int q = m->diagonalIndex[k] + 1; q < m->columnCount[k]; ++q) b[rows[q]] += t * values[q];
  }
  // Back substitution by columns: once b[k] is known, its share is removed from the rows above,
  // whose entries precede diagonalIndex[k].
  for (int k = n - 1; k >= 0; --k) {
    const double* values = m->columnValues[k];
    const int32_t* rows = m->columnRows[k];
    int d = m->diagonalIndex[k];
    b[k] /= values[d];
    double t = -b[k];
    for (int q = 0; q < d; ++q) b[rows[q]] += t * values[q];
  }
}

// A repeated row number counts as unsorted too, since it would make FindRow's answer ambiguous.
int IsSparseMatrixSorted(const SparseMatrix* m) {
  for (int j = 0; j < m->nColumns; ++j)
    for (int k = 1; k < m->columnCount[j]; ++k)
      if (m->columnRows[j][k] <= m->columnRows[j][k - 1]) return 0;
  return 1;
}

// Compares exactly, over nColumns by nColumns elements, with a laid out column after column. Each
// mismatch prints a message; the return value is the order, whatever was found.
int CompareSparseWithArray(const SparseMatrix* m, const double* a) {
  int n = m->nColumns;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (GetSparseMatrixElement(m, i, j) != a[i + n * j])
        KorFprintf(stderr, "diff in the matrix\n");
  return n;
}

int UseSparseJacobian() {
  // Decided at the first call unless set before; a later change in the number of unknowns does not
  // alter it.
  if (sparseJacobianChoice == -1) sparseJacobianChoice = GetNumberOfUnknowns() > 50 ? 1 : 0;
  return sparseJacobianChoice;
}

void SetUseSparseJacobian(const int* value) {
  if (*value == 0 || *value == 1) sparseJacobianChoice = *value;
}

// Tells whether adding (a - b) / c leaves a unchanged in double precision. With a = 1 and a - b =
// 1e-10, c = 1000000 gives a step of 1e-16, which is lost, while c = 10 gives 1e-11, which is not.
int IsNegligibleIncrement(double a, double b, int c) { return a + (a - b) / c == a ? 1 : 0; }

int EqualInSinglePrecision(const double* x, const double* y, const int* mask, int count) {
  for (int i = 0; i < count; ++i)
    if (mask[i] && static_cast<float>(x[i]) != static_cast<float>(y[i])) return 0;
  return 1;
}

// The tolerance scales with x, not y: about 0.001 for x = 1000, and 1e-12 near zero. The negated
// comparison makes a NaN in an element selected by mask count as unequal.
int EqualWithinTolerance(const double* x, const double* y, const int* mask, int count) {
  for (int i = 0; i < count; ++i)
    if (mask[i] && !(std::fabs(x[i] - y[i]) <= 1e-12 + 1e-6 * std::fabs(x[i]))) return 0;
  return 1;
}

// A hundred times the gap between the larger magnitude and the next double above it, about 2.2e-14
// for magnitudes of 1.
double RoundoffTolerance(double a, double b) {
  double m = std::fmax(std::fabs(a), std::fabs(b));
  return 100.0 * (std::nextafter(m, std::numeric_limits<double>::infinity()) - m);
}

double RoundoffSafeDiff(double a, double b) {
  double d = a - b;
  // With a = 1, a difference near 1e-15 becomes 0 and one near 1e-13 is kept. A NaN difference
  // fails the comparison and is returned as it is.
  if (d != 0.0 && std::fabs(d) < RoundoffTolerance(a, b)) return 0.0;
  return d;
}
