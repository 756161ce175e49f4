// SparseMatrix: the one matrix record of the runtime (iteration matrices of the
// integrators, the linearisation matrices A, B, C and D), dense or sparse.
//
// A record has nColumns column lists of nRows entries each.
// - Sparse form: per column the non-zero entries in strictly increasing row order.
// - Dense form: a column-major block; column j is dense[j * nRows .. j * nRows + nRows - 1].
// The element accessors of the two forms take their indexes in different orders:
//   sparse  Get/SetSparseMatrixElement(M, row, column)
//   dense   Get/SetSparseMatrixElement(M, column, row)   (offset column * nRows + row)
// SparseMatrixToArray copies either form column by column: entry (row r, column c) lands
// at c * nRows + r.
//
// The record carries the pivots of its in-place LU factorisation and the scale vectors
// of the equilibration (equilibration.h).
#pragma once

#include <cstdint>

struct SparseMatrix {
  int32_t isSparse;
  double** columnValues;    // sparse: values per column (null until the column gets an entry)
  int32_t** columnRows;     // sparse: row indexes per column, strictly increasing
  int32_t* diagonalIndex;   // sparse, after SparseLUFactor: position of the pivot in each column
  int32_t* columnCount;     // sparse: entries per column
  int32_t* columnCapacity;  // sparse: allocated length of each column's arrays
  double* dense;            // dense: nColumns x nRows values
  int32_t nColumns;
  int32_t nRows;
  int32_t* pivotRow;    // after the LU: the pivot row of each column (0-based sparse,
                        // 1-based for the dense routines of extra.h)
  double* rowScale;     // nRows
  double* columnScale;  // nColumns
  int32_t rowScaled;
  int32_t columnScaled;
};

// A new zero record; null when a dimension is below 1. sparse == 1 gives the sparse form.
SparseMatrix* GetSparseMatrixPtr(int nColumns, int nRows, int sparse);
void FreeSparseMatrix(SparseMatrix* matrix);
void ClearSparseMatrix(SparseMatrix* matrix);

double GetSparseMatrixElement(const SparseMatrix* matrix, int i, int j);
int SetSparseMatrixElement(SparseMatrix* matrix, int i, int j, double x);
// Replaces sparse column j by the non-zero entries (NaN included) of the dense vector
// column (nRows values).
void IncludeExpandedColumnToSparseMatrix(SparseMatrix* matrix, const double* column, int j);
// out: nColumns x nRows doubles, column by column.
void SparseMatrixToArray(const SparseMatrix* matrix, double* out);
// y (nRows values) = M x (nColumns values).
void SparseMatrixVectorProduct(const SparseMatrix* matrix, const double* x, double* y);

// Column j = column j + factor * vector, for rows >= fromRow (rows of column j above it
// are kept); zero sums stay stored.
void AddSparseColumns(const double* values, const int32_t* rows, int count, SparseMatrix* matrix,
                      int j, double factor, int fromRow);
// Column j = column j - factor * vector, for rows >= fromRow; differences within round-off
// of their operands (RoundoffSafeDiff) are zero and dropped.
void SubtractSparseColumns(const double* values, const int32_t* rows, int count,
                           SparseMatrix* matrix, int j, double factor, int fromRow);
// Interchanges rows a <= b in sparse column j, keeping the column sorted; returns the
// value that ends in row a (0 when none).
double SwapSparseRowsInColumn(SparseMatrix* matrix, int j, int a, int b);
// C(j, i) += sum over the entries (r, v) of sparse column i of B of A(j, r) v, through
// the element accessors of A and C.
void AddSparseProduct(const SparseMatrix* a, const SparseMatrix* b, SparseMatrix* c);
// max over rows r of w[r] * sum over columns c of |M(r, c)| / w[c] (square matrices).
double MatrixNorm(const SparseMatrix* matrix, const double* w);

// In-place LU with partial pivoting of a square sparse record (LINPACK DGEFA order);
// info 0, or the 1-based column at which it stopped on a zero pivot.
void SparseLUFactor(SparseMatrix* matrix, int* info);
// Solves with the factors in place of b.
void SparseLUSolve(const SparseMatrix* matrix, double* b);
int IsSparseMatrixSorted(const SparseMatrix* matrix);
// Prints "diff in the matrix\n" for each element (i, j) that differs from a[i + n j].
int CompareSparseWithArray(const SparseMatrix* matrix, const double* a);

// Process-wide choice of the integrators' matrix form: decided on first use as
// (unknowns of the current system > 50) and then kept.
int UseSparseJacobian();
void SetUseSparseJacobian(const int* value);

int IsNegligibleIncrement(double a, double b, int c);
int EqualInSinglePrecision(const double* x, const double* y, const int* mask, int count);
int EqualWithinTolerance(const double* x, const double* y, const int* mask, int count);
// a - b, or 0 when the difference is below 100 units in the last place of the operands.
double RoundoffSafeDiff(double a, double b);
double RoundoffTolerance(double a, double b);
