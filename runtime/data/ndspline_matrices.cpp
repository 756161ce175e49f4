// The constant coefficient matrices of cubic n-dimensional cells: the d-fold tensor product
// of the cubic Hermite matrix, generated from its rule on first request and kept until the
// library is unloaded.
#include <vector>

#include "kormemory.h"
#include "ndspline_internal.h"
#include "sparse.h"
#include "unit_kept.h"

namespace {

// Rows: coefficients of t^0..t^3; columns: f(0), f(1), h f'(0), h f'(1).
constexpr double kHermite[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};

// The axis sets of the derivative groups as bit masks: the empty set, the single axes,
// then the pairs, triples, ... each in lexicographic order, the set of all axes last.
std::vector<int> DerivativeSets(int d) {
  std::vector<int> sets;
  for (int size = 0; size <= d; ++size) {
    std::vector<int> pick(static_cast<size_t>(size));
    for (int k = 0; k < size; ++k) pick[k] = k;
    while (true) {
      int mask = 0;
      for (int k : pick) mask |= 1 << k;
      sets.push_back(mask);
      int k = size - 1;
      while (k >= 0 && pick[k] == d - size + k) --k;
      if (k < 0) break;
      ++pick[k];
      for (int j = k + 1; j < size; ++j) pick[j] = pick[j - 1] + 1;
    }
  }
  return sets;
}

// Entries of one column, rows ascending: the products over the axes of the Hermite
// entries (e_i, j_i), row = sum e_i 4^i.
void ColumnEntries(const int* j, int axis, int row, double value, std::vector<int>* rows,
                   std::vector<double>* values) {
  if (axis < 0) {
    rows->push_back(row);
    values->push_back(value);
    return;
  }
  for (int e = 0; e < 4; ++e) {
    double h = kHermite[e][j[axis]];
    if (h != 0.0) ColumnEntries(j, axis - 1, row + e * PowerOf4(axis), value * h, rows, values);
  }
}

// One matrix per dimension, shared by every spline of every system. They are read only while a
// spline is created, so they go back with the library (unit_kept.h): a unit loaded afresh for
// every run would otherwise lose them each time.
struct CoefMatrices {
  SparseMatrix* byDimension[kNdSplineMaxCubicDimension + 1] = {};
  ~CoefMatrices() {
    for (SparseMatrix* m : byDimension) FreeSparseMatrix(m);
  }
};
UnitKept<CoefMatrices> coefMatrices;

SparseMatrix* BuildCoefMatrix(int d) {
  int size = PowerOf4(d);
  int corners = 1 << d;
  SparseMatrix* m = GetSparseMatrixPtr(size, size, 1);
  std::vector<int> sets = DerivativeSets(d);
  std::vector<int> rows;
  std::vector<double> values;
  const char* where = "NCubicCoefMatrix";
  for (int s = 0; s < corners; ++s)
    for (int c = 0; c < corners; ++c) {
      int j[kNdSplineMaxCubicDimension];
      for (int i = 0; i < d; ++i) j[i] = 2 * ((sets[s] >> i) & 1) + ((c >> i) & 1);
      rows.clear();
      values.clear();
      ColumnEntries(j, d - 1, 0, 1.0, &rows, &values);
      int column = s * corners + c;
      int count = static_cast<int>(rows.size());
      m->columnRows[column] = static_cast<int32_t*>(KorMalloc(sizeof(int32_t) * count, where));
      m->columnValues[column] = static_cast<double*>(KorMalloc(sizeof(double) * count, where));
      for (int k = 0; k < count; ++k) {
        m->columnRows[column][k] = rows[k];
        m->columnValues[column][k] = values[k];
      }
      m->columnCount[column] = count;
      m->columnCapacity[column] = count;
    }
  return m;
}

}  // namespace

SparseMatrix* NCubicCoefMatrix1() { return BuildCoefMatrix(1); }
SparseMatrix* NCubicCoefMatrix2() { return BuildCoefMatrix(2); }
SparseMatrix* NCubicCoefMatrix3() { return BuildCoefMatrix(3); }
SparseMatrix* NCubicCoefMatrix4() { return BuildCoefMatrix(4); }
SparseMatrix* NCubicCoefMatrix5() { return BuildCoefMatrix(5); }

const SparseMatrix* NCubicCoefMatrix(int d) {
  static SparseMatrix* (*const builders[])() = {nullptr,           NCubicCoefMatrix1,
                                                NCubicCoefMatrix2, NCubicCoefMatrix3,
                                                NCubicCoefMatrix4, NCubicCoefMatrix5};
  if (d < 1 || d > kNdSplineMaxCubicDimension) return nullptr;
  SparseMatrix*& matrix = coefMatrices->byDimension[d];
  if (!matrix) matrix = builders[d]();
  return matrix;
}
