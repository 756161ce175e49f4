// Iteration matrices of the implicit integrator and of the consistent start from the
// linear-analysis columns, and the rank of a sparse matrix.
#include <cmath>
#include <utility>
#include <vector>

#include "DASSL.h"
#include "dsparse.h"
#include "extra.h"
#include "kormessage.h"
#include "runstats.h"
#include "sparse.h"

void ComputeIterationMatrixByLA(GlobalSystem* system, SparseMatrix* PD, double t, int n, double cj,
                                double* y, double* yp, int* info) {
  SparseMatrix* negYp = GetSparseMatrixPtr(PD->nColumns, PD->nRows, PD->isSparse);
  ClearSparseMatrix(PD);
  bool built = BuildImplicitE(system, n, n, t, y, yp, 1, negYp) &&
               BuildImplicitA(system, n, n, t, y, yp, 1, PD);
  if (!built) {
    ClearSparseMatrix(PD);
  } else if (PD->isSparse) {
    for (int j = 0; j < n; ++j)
      AddSparseColumns(negYp->columnValues[j], negYp->columnRows[j], negYp->columnCount[j], PD, j,
                       -cj, 0);
  } else {
    size_t total = static_cast<size_t>(n) * static_cast<size_t>(n);
    for (size_t k = 0; k < total; ++k) PD->dense[k] -= cj * negYp->dense[k];
  }
  FreeSparseMatrix(negYp);
  if (PD->isSparse)
    SparseLUFactor(PD, info);
  else
    lufactor(PD->dense, &n, PD->pivotRow, info);
  CountJacobianEvaluation(system);
}

int BuildConsistentStartMatrices(GlobalSystem* system, int n, double t, double* y, double* yp,
                                 int* lockFlags, double h, SparseMatrix* M, double* work,
                                 SparseMatrix* E, SparseMatrix* negA) {
  if (n < 1) return 0;
  if (!BuildImplicitE(system, n, n, t, y, yp, 1, E) ||
      !BuildImplicitA(system, n, n, t, y, yp, 1, negA)) {
    // Both are released, whichever builder failed, so that the caller holds neither.
    FreeSparseMatrix(E);
    FreeSparseMatrix(negA);
    return -1;
  }
  if (negA->isSparse) {
    for (int j = 0; j < n; ++j)
      for (int q = 0; q < negA->columnCount[j]; ++q)
        negA->columnValues[j][q] = -negA->columnValues[j][q];
  } else {
    size_t total = static_cast<size_t>(n) * static_cast<size_t>(n);
    for (size_t k = 0; k < total; ++k) negA->dense[k] = -negA->dense[k];
  }
  AssembleConsistentJacobian(n, lockFlags, h, work, M, E, negA);
  return 0;
}

int SparseRank(SparseMatrix* m) {
  int n = m->nColumns;
  int32_t* perm = m->pivotRow;
  for (int k = 0; k < n; ++k) perm[k] = k;
  std::vector<double> l;
  std::vector<int32_t> rows;
  for (int i = 0; i + 1 < n; ++i) {
    double* values = m->columnValues[i];
    int32_t* rowIndex = m->columnRows[i];
    int count = m->columnCount[i];
    int p = 0;  // the diagonal entry or the first one below it
    while (p < count && rowIndex[p] < i) ++p;
    int b = i;  // pivot row; later columns exchange rows i and b as they are processed
    int best = p;
    for (int q = p + 1; q < count; ++q)
      if (std::fabs(values[q]) > std::fabs(values[best])) best = q;
    // Entries stored with the value 0 count as absent.
    if (p < count && values[best] != 0.0) {
      b = rowIndex[best];
      if (b != i) {
        if (rowIndex[p] == i)
          std::swap(values[p], values[best]);
        else
          SwapSparseRowsInColumn(m, i, i, b);
      }
    } else {
      int pivotRow = i, pivotColumn = i;
      if (SparsePivotSearch(m, i, &pivotRow, &pivotColumn) == 0.0) return i;
      if (pivotColumn != i) std::swap(perm[i], perm[pivotColumn]);
      b = i;  // the search has exchanged the rows of every column
      values = m->columnValues[i];
      rowIndex = m->columnRows[i];
      count = m->columnCount[i];
      p = 0;
      while (p < count && rowIndex[p] < i) ++p;
    }
    // The pivot now stands at position p (row i); scale what lies below it.
    double scale = -1.0 / values[p];
    l.clear();
    rows.clear();
    for (int q = p + 1; q < count; ++q) {
      values[q] *= scale;
      l.push_back(values[q]);
      rows.push_back(rowIndex[q]);
    }
    for (int j = i + 1; j < n; ++j) {
      double t = b != i ? SwapSparseRowsInColumn(m, j, i, b) : GetSparseMatrixElement(m, i, j);
      if (t != 0.0 && !l.empty())
        AddSparseColumns(l.data(), rows.data(), static_cast<int>(l.size()), m, j, t, i + 1);
    }
  }
  return GetSparseMatrixElement(m, n - 1, n - 1) != 0.0 ? n : n - 1;
}
