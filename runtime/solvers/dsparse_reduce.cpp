// The reduction of the linearised implicit system E x' = A x + B u to explicit form, in
// the dense form (column-major blocks) and the sparse form (column lists), and the
// correction of the outputs. Both forms make the same operations in the same order, so
// that they give the same numbers.
#include <cmath>
#include <vector>

#include "dsparse.h"
#include "kormessage.h"
#include "sparse.h"

namespace {

// The control matrices: level 0 is B, levels 1 to 3 the coefficients of u', u'', u'''
// as the differentiation passes create them (in the caller's B1..B3 and D1..D3).
struct Levels {
  SparseMatrix* b = nullptr;
  // These point at the caller's own pointers, so a matrix created during a pass belongs to the
  // caller at once, also when the reduction fails later.
  SparseMatrix** bk[3];
  SparseMatrix** dk[3];
  int m = 0;  // controls
  int p = 0;  // observers
  // The existing levels, B first.
  std::vector<SparseMatrix*> Existing() const {
    // Levels are created in the order B1, B2, B3, so the index in this list equals the order of
    // the derivative of u. The Dk are left out because the elimination does not touch them; they
    // stay zero until the outputs are corrected.
    std::vector<SparseMatrix*> levels;
    if (!b) return levels;
    levels.push_back(b);
    for (SparseMatrix** k : bk)
      if (*k) levels.push_back(*k);
    return levels;
  }
};

Levels MakeLevels(SparseMatrix* B, SparseMatrix* C, SparseMatrix** B1, SparseMatrix** B2,
                  SparseMatrix** B3, SparseMatrix** D1, SparseMatrix** D2, SparseMatrix** D3) {
  Levels levels;
  levels.b = B;
  levels.bk[0] = B1;
  levels.bk[1] = B2;
  levels.bk[2] = B3;
  levels.dk[0] = D1;
  levels.dk[1] = D2;
  levels.dk[2] = D3;
  // Absent matrices count as size 0, which switches off the creation of levels in the
  // differentiation passes.
  levels.m = B ? B->nColumns : 0;
  levels.p = C ? C->nRows : 0;
  return levels;
}

inline double& At(SparseMatrix* m, int r, int c) {
  // Columns lie one after another: with 3 rows, row 2 of column 1 is element 1 * 3 + 2 = 5.
  return m->dense[static_cast<size_t>(c) * static_cast<size_t>(m->nRows) + static_cast<size_t>(r)];
}

void SetIdentity(int32_t* perm, int n) {
  for (int k = 0; k < n; ++k) perm[k] = k;
}

// Columns i and c of E changed places: the states that stood there change positions.
void RecordColumnExchange(int32_t* perm, int n, int i, int c) {
  // perm[state] is a position, so the states have to be searched by position, and both must be
  // found before either entry changes. From {0, 1, 2}, exchanging columns 0 and 2 gives {2, 1, 0};
  // exchanging 1 and 2 then gives {1, 2, 0}.
  int a = FindInList(perm, n, i);
  int b = FindInList(perm, n, c);
  if (a >= 0 && b >= 0) {
    perm[a] = c;
    perm[b] = i;
  }
}

// Steps 1 to 4 of a differentiation pass: the count and the new coefficient matrices.
bool BeginDifferentiationPass(int* nu, int n, const SparseMatrix* E, Levels* levels) {
  ++*nu;
  bool ok = true;
  // Pass 1 creates B1, pass 2 B2 and pass 3 B3, each with its D partner when there are observers.
  // Passes 4 to 6 create nothing and are allowed only without controls or without observers. A
  // seventh pass is refused, which also bounds the restarts of the elimination.
  if (*nu <= 3) {
    if (levels->m > 0) {
      *levels->bk[*nu - 1] = GetSparseMatrixPtr(levels->m, n, E->isSparse);
      if (levels->p > 0)
        *levels->dk[*nu - 1] = GetSparseMatrixPtr(levels->m, levels->p, E->isSparse);
    }
  } else if (*nu <= 6) {
    ok = levels->m == 0 || levels->p == 0;
  } else {
    ok = false;
  }
  if (!ok) {
    KorFprintf(stderr, "\n\nUnable to complete linearization.\n");
    KorFprintf(stderr, "Was not able to reduce implicit system.\n");
  }
  return ok;
}

void ReportIrreducibleRows() {
  KorFprintf(stderr, "\n\nUnable to complete linearization.\n");
  KorFprintf(stderr, "\n\nWas not able to reduce implicit system.\n");
}

// ---- Dense form -------------------------------------------------------------------

void PermuteRows(SparseMatrix* m, const int32_t* perm) {
  int n = m->nRows;
  // The column is gathered in a buffer first, since writing in place would overwrite rows that are
  // still to be read.
  std::vector<double> column(static_cast<size_t>(n));
  for (int c = 0; c < m->nColumns; ++c) {
    for (int k = 0; k < n; ++k) column[static_cast<size_t>(k)] = At(m, perm[k], c);
    for (int k = 0; k < n; ++k) At(m, k, c) = column[static_cast<size_t>(k)];
  }
}

void SwapRowsFull(SparseMatrix* m, int a, int b) {
  for (int c = 0; c < m->nColumns; ++c) std::swap(At(m, a, c), At(m, b, c));
}

// Pivot search over rows and columns i..n-1 of E and the interchanges; the magnitude.
double DoFullPivoting(SparseMatrix* E, SparseMatrix* A, const Levels& levels, int i) {
  int n = E->nColumns;
  double largest = 0.0;
  int pivotRow = i, pivotColumn = i;
  for (int c = i; c < n; ++c)
    for (int r = i; r < n; ++r) {
      double a = std::fabs(At(E, r, c));
      // The strict comparison keeps the first of equal magnitudes. SparsePivotSearch walks in the
      // same order with the same test, so that ties are settled alike in both forms.
      if (a > largest) {
        largest = a;
        pivotRow = r;
        pivotColumn = c;
      }
    }
  // The columns left of i are already eliminated in these rows, so a zero block here means that
  // rows i..n-1 of E are zero altogether.
  if (largest == 0.0) return 0.0;
  if (pivotRow != i) {
    SwapRowsFull(E, i, pivotRow);
    // A row is one equation, so its A and B parts must move along with its E part.
    SwapRowsFull(A, i, pivotRow);
    for (SparseMatrix* level : levels.Existing()) SwapRowsFull(level, i, pivotRow);
  }
  if (pivotColumn != i) {
    // All rows take part, including those above i, because the finished upper triangle is needed
    // in the back substitution. A keeps its columns in state order; only the permutation records
    // the exchange.
    for (int r = 0; r < n; ++r) std::swap(At(E, r, i), At(E, r, pivotColumn));
    RecordColumnExchange(E->pivotRow, n, i, pivotColumn);
  }
  return largest;
}

// Elimination below the pivot (i, i).
void DoFullRowOps(SparseMatrix* E, SparseMatrix* A, const Levels& levels, int i) {
  int n = E->nColumns;
  double pivot = At(E, i, i);
  std::vector<SparseMatrix*> existing = levels.Existing();
  for (int r = i + 1; r < n; ++r) {
    // With pivot 2 and an entry of 4 below it, l is 2 and twice row i is taken from row r in E, A
    // and every control level.
    double l = At(E, r, i) / pivot;
    if (l == 0.0) continue;
    // The eliminated part is set to exact zero and not computed, so no rounding remnant is left
    // there. Pivots are tested against exactly 0, and a remnant would pass that test.
    for (int c = 0; c <= i; ++c) At(E, r, c) = 0.0;
    for (int c = i + 1; c < n; ++c) At(E, r, c) = RoundoffSafeDiff(At(E, r, c), l * At(E, i, c));
    for (int c = 0; c < A->nColumns; ++c)
      At(A, r, c) = RoundoffSafeDiff(At(A, r, c), l * At(A, i, c));
    for (SparseMatrix* level : existing)
      for (int c = 0; c < level->nColumns; ++c) At(level, r, c) -= l * At(level, i, c);
  }
}

// Rows i..n-1 of E are zero: each becomes the derivative of its algebraic equation.
bool DifferentiateZeroRowsFull(int* nu, int i, SparseMatrix* E, SparseMatrix* A, Levels* levels) {
  int n = E->nColumns;
  if (!BeginDifferentiationPass(nu, n, E, levels)) return false;
  // E has had its columns exchanged and A has not, so column j of A belongs in column perm[j] of
  // E. With perm {1, 0} an A row (3, 5) becomes the E row (-5, -3).
  const int32_t* perm = E->pivotRow;
  bool moved = false;
  for (int r = i; r < n; ++r)
    for (int j = 0; j < n; ++j) {
      double a = At(A, r, j);
      if (a != 0.0) moved = true;
      // Differentiating 0 = A x + B u gives -A x' = B u': the A row enters E with its sign turned,
      // and the B row becomes a coefficient of u'.
      At(E, r, perm[j]) = -a;
      At(A, r, j) = 0.0;
    }
  // The list is taken after the pass has begun, so it includes the level just created, which
  // receives the rows of the level below it.
  std::vector<SparseMatrix*> existing = levels->Existing();
  // Going from the highest level down reads each source before it is overwritten: B2 takes B1, B1
  // takes B, and B becomes zero in these rows.
  for (size_t k = existing.size(); k-- > 0;)
    for (int c = 0; c < levels->m; ++c)
      for (int r = i; r < n; ++r) At(existing[k], r, c) = k > 0 ? At(existing[k - 1], r, c) : 0.0;
  // If the A rows were zero too, the rows of E are zero again and no later pass could produce a
  // pivot from them.
  if (!moved) ReportIrreducibleRows();
  return moved;
}

void FullBackSubstitute(SparseMatrix* E, SparseMatrix* A, const Levels& levels) {
  int n = E->nColumns;
  std::vector<SparseMatrix*> targets = levels.Existing();
  // A and the control levels are right-hand sides of the same triangular system and get the same
  // treatment.
  targets.insert(targets.begin(), A);
  // The last unknown comes first, as the rows above need it. For E = [2 1; 0 4] and the right side
  // (4, 8), row 0 becomes 4 - (1 / 4) * 8 = 2, row 1 becomes 8 / 4 = 2, and row 0 ends as 2 / 2 =
  // 1.
  for (int c = n - 1; c >= 0; --c) {
    double pivot = At(E, c, c);
    for (SparseMatrix* m : targets)
      for (int j = 0; j < m->nColumns; ++j) {
        double x = At(m, c, j);
        // The quotient is formed before the product. The sparse form groups it the same way, which
        // matters for equal rounding.
        for (int r = 0; r < c; ++r) At(m, r, j) -= (At(E, r, c) / pivot) * x;
        At(m, c, j) = x / pivot;
      }
    for (int r = 0; r < c; ++r) At(E, r, c) = 0.0;
    At(E, c, c) = 1.0;
  }
}

void PermuteReducedRowsFull(const int32_t* perm, SparseMatrix* A, const Levels& levels) {
  PermuteRows(A, perm);
  for (SparseMatrix* level : levels.Existing()) PermuteRows(level, perm);
}

// ---- Sparse form ------------------------------------------------------------------

// Position of row r in column j, or -1.
int Position(const SparseMatrix* m, int j, int r) {
  for (int q = 0; q < m->columnCount[j]; ++q)
    if (m->columnRows[j][q] == r) return q;
  // A row that is not in the list stands for a zero entry.
  return -1;
}

// Sparse column j as a dense vector x of nRows values.
void ExpandColumn(const SparseMatrix* m, int j, double* x) {
  // Clearing first matters because the buffer is reused from column to column and the list names
  // only the stored rows.
  for (int r = 0; r < m->nRows; ++r) x[r] = 0.0;
  for (int q = 0; q < m->columnCount[j]; ++q) x[m->columnRows[j][q]] = m->columnValues[j][q];
}

// First position in column j of a row at or below r.
int TailStart(const SparseMatrix* m, int j, int r) {
  // This relies on the rows of a column being in ascending order. For rows {0, 3, 5} and r = 4 the
  // result is 2; when no row qualifies it is the column count, an empty tail.
  int q = 0;
  while (q < m->columnCount[j] && m->columnRows[j][q] < r) ++q;
  return q;
}

void SparseInterchangeRows(SparseMatrix* m, int a, int b) {
  if (a > b) std::swap(a, b);
  for (int j = 0; j < m->nColumns; ++j) SwapSparseRowsInColumn(m, j, a, b);
}

void SwapSparseColumns(SparseMatrix* m, int a, int b) {
  // Only the pointers and sizes change places, no entries are copied. The capacity has to go with
  // its buffers, or a later insertion would work with the wrong limit.
  std::swap(m->columnValues[a], m->columnValues[b]);
  std::swap(m->columnRows[a], m->columnRows[b]);
  std::swap(m->columnCount[a], m->columnCount[b]);
  std::swap(m->columnCapacity[a], m->columnCapacity[b]);
}

void DoSparseRowOps(SparseMatrix* E, SparseMatrix* A, const Levels& levels, int i) {
  int n = E->nColumns;
  // The pivot has been moved to (i, i) before this call, so its entry is expected in the list of
  // column i.
  int p = Position(E, i, i);
  if (p < 0) {
    KorFprintf(stderr, "A pivot has not been found in DoSparseRowOps\n");
    return;
  }
  double pivot = E->columnValues[i][p];
  std::vector<double> l;
  std::vector<int32_t> rows;
  // Rows ascend, so the entries after the pivot are exactly those below it. Their multipliers must
  // be saved before the column is cut short.
  for (int q = p + 1; q < E->columnCount[i]; ++q) {
    double value = E->columnValues[i][q] / pivot;
    if (value == 0.0) continue;
    l.push_back(value);
    rows.push_back(E->columnRows[i][q]);
  }
  E->columnCount[i] = p + 1;  // the column ends at its pivot
  int count = static_cast<int>(l.size());
  if (count == 0) return;
  // Columns left of i have nothing in row i, and column i has just been finished, so only the
  // columns to the right change in E.
  for (int j = i + 1; j < n; ++j) {
    // The factor is the entry of the pivot row in this column; where it is zero the column stays
    // as it is and no new entries are created.
    double factor = GetSparseMatrixElement(E, i, j);
    if (factor != 0.0) SubtractSparseColumns(l.data(), rows.data(), count, E, j, factor, i + 1);
  }
  // A is not triangular, so every one of its columns takes part.
  for (int j = 0; j < A->nColumns; ++j) {
    double factor = GetSparseMatrixElement(A, i, j);
    if (factor != 0.0) SubtractSparseColumns(l.data(), rows.data(), count, A, j, factor, i + 1);
  }
  for (SparseMatrix* level : levels.Existing())
    for (int j = 0; j < level->nColumns; ++j) {
      double factor = GetSparseMatrixElement(level, i, j);
      // This routine adds, so the factor is negated to subtract. The dense form also treats the
      // levels apart, with a plain difference where E and A use RoundoffSafeDiff.
      if (factor != 0.0) AddSparseColumns(l.data(), rows.data(), count, level, j, -factor, i + 1);
    }
}

// Rows i.. of column j of target := rows i.. of column j of source (none when source is
// null); returns whether a non-zero value moved.
bool MoveSparseRows(SparseMatrix* target, int targetColumn, const SparseMatrix* source,
                    int sourceColumn, int i, double factor) {
  // The old tail is cut off before anything is added, so the new rows replace the old ones and are
  // not summed with them.
  target->columnCount[targetColumn] = TailStart(target, targetColumn, i);
  if (!source) return false;
  int q = TailStart(source, sourceColumn, i);
  int count = source->columnCount[sourceColumn] - q;
  if (count <= 0) return false;
  const double* values = source->columnValues[sourceColumn] + q;
  bool nonZero = false;
  // A stored entry may itself be zero, so having entries in the tail does not yet mean that
  // something was moved.
  for (int k = 0; k < count; ++k)
    if (values[k] != 0.0) nonZero = true;
  // The source keeps its tail; removing it is left to the caller.
  AddSparseColumns(values, source->columnRows[sourceColumn] + q, count, target, targetColumn,
                   factor, i);
  return nonZero;
}

bool DifferentiateZeroRowsSparse(int* nu, int i, SparseMatrix* E, SparseMatrix* A, Levels* levels) {
  int n = E->nColumns;
  if (!BeginDifferentiationPass(nu, n, E, levels)) return false;
  const int32_t* perm = E->pivotRow;
  bool moved = false;
  for (int j = 0; j < n; ++j) {
    // Each column of A goes with its sign turned to the place where its state now stands in E, as
    // in the dense form.
    if (MoveSparseRows(E, perm[j], A, j, i, -1.0)) moved = true;
    // Cutting the tail clears these rows of A, and must wait until they have been copied into E.
    A->columnCount[j] = TailStart(A, j, i);
  }
  std::vector<SparseMatrix*> existing = levels->Existing();
  // The highest level goes first. Each source loses its own tail when its turn as target comes,
  // and level 0, without a source, is simply emptied in these rows.
  for (size_t k = existing.size(); k-- > 0;)
    for (int c = 0; c < levels->m; ++c)
      if (MoveSparseRows(existing[k], c, k > 0 ? existing[k - 1] : nullptr, c, i, 1.0))
        moved = true;
  if (!moved) ReportIrreducibleRows();
  return moved;
}

// Solves with the upper triangle of E, column by column of the targets, in the order of
// operations of the dense form.
void SparseBackSubstitute(const SparseMatrix* E, SparseMatrix* A, const Levels& levels) {
  int n = E->nColumns;
  std::vector<SparseMatrix*> targets = levels.Existing();
  targets.insert(targets.begin(), A);
  std::vector<double> x(static_cast<size_t>(n));
  for (SparseMatrix* m : targets)
    for (int j = 0; j < m->nColumns; ++j) {
      // The solution can fill rows that had no entry, so each column is solved in dense form and
      // then stored back as a list.
      ExpandColumn(m, j, x.data());
      for (int c = n - 1; c >= 0; --c) {
        int d = Position(E, c, c);
        double pivot = d >= 0 ? E->columnValues[c][d] : 0.0;
        double xc = x[static_cast<size_t>(c)];
        for (int q = 0; q < E->columnCount[c]; ++q) {
          int r = E->columnRows[c][q];
          // Only entries above the pivot feed the rows still to be solved. E is read but not
          // changed, because the same triangle serves every column of every target.
          if (r < c) x[static_cast<size_t>(r)] -= (E->columnValues[c][q] / pivot) * xc;
        }
        x[static_cast<size_t>(c)] = xc / pivot;
      }
      IncludeExpandedColumnToSparseMatrix(m, x.data(), j);
    }
}

void InterchangeReducedRows(const int32_t* perm, SparseMatrix* A, const Levels& levels) {
  std::vector<SparseMatrix*> targets = levels.Existing();
  targets.insert(targets.begin(), A);
  for (SparseMatrix* m : targets) {
    int n = m->nRows;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int j = 0; j < m->nColumns; ++j) {
      ExpandColumn(m, j, x.data());
      // The solved rows stand in position order; state k is at position perm[k], so its row is
      // fetched from there.
      for (int k = 0; k < n; ++k) y[static_cast<size_t>(k)] = x[static_cast<size_t>(perm[k])];
      IncludeExpandedColumnToSparseMatrix(m, y.data(), j);
    }
  }
}

// The course of the reduction, common to both forms: pivot(i) returns the pivot
// magnitude after the interchanges, differentiate(i) makes one pass over rows i..n-1.
template <class Pivot, class RowOps, class Differentiate, class BackSubstitute, class Permute>
int Reduce(int* nu, SparseMatrix* E, Pivot pivot, RowOps rowOps, Differentiate differentiate,
           BackSubstitute backSubstitute, Permute permute) {
  int n = E->nColumns;
  // A nonzero count on entry keeps the permutation already stored in E, so a caller starting
  // afresh must pass 0.
  if (*nu == 0) SetIdentity(E->pivotRow, n);
  int i = 0;
  // Example: x1' = x2 with 0 = x1. The first pass turns the second equation into -x1' = 0, which
  // elimination reduces to 0 = x2; the second pass gives -x2' = 0. E is then regular and the count
  // is 2.
  while (i < n) {
    if (pivot(i) != 0.0) {
      rowOps(i);
      ++i;
    } else {
      if (!differentiate(i)) return 0;
      // The new rows may have entries in columns that were already eliminated, so the triangle has
      // to be built again from the first column.
      i = 0;
    }
  }
  // The solution comes out by position, so the rows can be put in state order only after it is
  // complete.
  backSubstitute();
  permute();
  return 1;
}

}  // namespace

int FindInList(const int32_t* list, int count, int value) {
  for (int k = 0; k < count; ++k)
    if (list[k] == value) return k;
  return -1;
}

double SparsePivotSearch(SparseMatrix* matrix, int i, int* pivotRow, int* pivotColumn) {
  int n = matrix->nColumns;
  double largest = 0.0;
  *pivotRow = *pivotColumn = i;
  for (int c = i; c < n; ++c)
    for (int q = TailStart(matrix, c, i); q < matrix->columnCount[c]; ++q) {
      double a = std::fabs(matrix->columnValues[c][q]);
      if (a > largest) {
        largest = a;
        *pivotRow = matrix->columnRows[c][q];
        *pivotColumn = c;
      }
    }
  // Nothing has been exchanged in this case, and both output positions may still be i.
  if (largest == 0.0) return 0.0;
  if (*pivotRow != i) SparseInterchangeRows(matrix, i, *pivotRow);
  if (*pivotColumn != i) SwapSparseColumns(matrix, i, *pivotColumn);
  return largest;
}

int ReduceImplicitSystemFull(int* nu, SparseMatrix* E, SparseMatrix* A, SparseMatrix* B,
                             SparseMatrix* C, SparseMatrix*, SparseMatrix*, SparseMatrix** B1,
                             SparseMatrix** B2, SparseMatrix** B3, SparseMatrix** D1,
                             SparseMatrix** D2, SparseMatrix** D3) {
  // The D and F parameters are unused here. They keep the signature equal to that of the sparse
  // form, so that a caller can choose either through one function pointer.
  Levels levels = MakeLevels(B, C, B1, B2, B3, D1, D2, D3);
  return Reduce(
      nu, E, [&](int i) { return DoFullPivoting(E, A, levels, i); },
      [&](int i) { DoFullRowOps(E, A, levels, i); },
      [&](int i) { return DifferentiateZeroRowsFull(nu, i, E, A, &levels); },
      [&] { FullBackSubstitute(E, A, levels); },
      [&] { PermuteReducedRowsFull(E->pivotRow, A, levels); });
}

int ReduceImplicitSystemSparse(int* nu, SparseMatrix* E, SparseMatrix* A, SparseMatrix* B,
                               SparseMatrix* C, SparseMatrix*, SparseMatrix*, SparseMatrix** B1,
                               SparseMatrix** B2, SparseMatrix** B3, SparseMatrix** D1,
                               SparseMatrix** D2, SparseMatrix** D3) {
  Levels levels = MakeLevels(B, C, B1, B2, B3, D1, D2, D3);
  int n = E->nColumns;
  // SparsePivotSearch has already exchanged rows and columns in E, so only A, the control levels
  // and the permutation are left to follow.
  auto pivot = [&](int i) {
    int pivotRow = i, pivotColumn = i;
    double largest = SparsePivotSearch(E, i, &pivotRow, &pivotColumn);
    if (largest == 0.0) return 0.0;
    if (pivotRow != i) {
      SparseInterchangeRows(A, i, pivotRow);
      for (SparseMatrix* level : levels.Existing()) SparseInterchangeRows(level, i, pivotRow);
    }
    if (pivotColumn != i) RecordColumnExchange(E->pivotRow, n, i, pivotColumn);
    return largest;
  };
  return Reduce(
      nu, E, pivot, [&](int i) { DoSparseRowOps(E, A, levels, i); },
      [&](int i) { return DifferentiateZeroRowsSparse(nu, i, E, A, &levels); },
      [&] { SparseBackSubstitute(E, A, levels); },
      [&] { InterchangeReducedRows(E->pivotRow, A, levels); });
}

void CorrectOutputsFull(SparseMatrix* A, SparseMatrix* B, SparseMatrix* B1, SparseMatrix* B2,
                        SparseMatrix* B3, SparseMatrix* C, SparseMatrix* D, SparseMatrix* D1,
                        SparseMatrix* D2, SparseMatrix* D3, SparseMatrix* F) {
  // Without F the observers have no dependence on x' to replace.
  if (!F) return;
  // target += F source, column-major loops.
  auto add = [F](SparseMatrix* target, SparseMatrix* source) {
    // A level that was never created has no pair to correct.
    if (!target || !source) return;
    for (int c = 0; c < target->nColumns; ++c)
      for (int r = 0; r < target->nRows; ++r) {
        // With single entries F = 2, reduced A = 3 and C = 1, the new C is 1 + 2 * 3 = 7.
        double sum = 0.0;
        for (int k = 0; k < F->nColumns; ++k) sum += At(F, r, k) * At(source, k, c);
        At(target, r, c) += sum;
      }
  };
  // No target serves as a source of another product, so the five corrections do not depend on
  // their order.
  add(C, A);
  add(D, B);
  add(D1, B1);
  add(D2, B2);
  add(D3, B3);
}

void CorrectOutputsSparse(SparseMatrix* A, SparseMatrix* B, SparseMatrix* B1, SparseMatrix* B2,
                          SparseMatrix* B3, SparseMatrix* C, SparseMatrix* D, SparseMatrix* D1,
                          SparseMatrix* D2, SparseMatrix* D3, SparseMatrix* F) {
  if (!F) return;
  auto add = [F](SparseMatrix* target, SparseMatrix* source) {
    // AddSparseProduct takes the two factors first and the matrix to be increased last; pairs that
    // do not exist are skipped as in the dense form.
    if (target && source) AddSparseProduct(F, source, target);
  };
  add(C, A);
  add(D, B);
  add(D1, B1);
  add(D2, B2);
  add(D3, B3);
}
