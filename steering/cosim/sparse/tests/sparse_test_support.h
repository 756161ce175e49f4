// Helpers of the sparse tests: matrices from dense tables, a dense reference solve, and the
// element pattern of the sparse module filled from an incidence table.
#pragma once

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "cv_sparse.h"

namespace sparsetest {

using namespace steering_cv;
using Dense = std::vector<std::vector<double>>;

// Owns the arrays of a matrix made from a dense table (zeros left out), with room to spare.
struct OwnedMatrix {
  MA_SparseMatrix m{};
  explicit OwnedMatrix(const Dense& d, int32_t extraCapacity = 0) {
    MA_InitSparse(&m);
    m.nlin = static_cast<int32_t>(d.size());
    m.ncol = d.empty() ? 0 : static_cast<int32_t>(d[0].size());
    int32_t nel = 0;
    for (const auto& row : d)
      for (double v : row) nel += v != 0.0;
    m.nmax = nel + extraCapacity;
    m.value = static_cast<double*>(
        std::calloc(static_cast<size_t>(m.nmax > 0 ? m.nmax : 1), sizeof(double)));
    m.col = static_cast<int32_t*>(
        std::calloc(static_cast<size_t>(m.nmax > 0 ? m.nmax : 1), sizeof(int32_t)));
    m.startline =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(m.nlin) + 2, sizeof(int32_t)));
    int32_t e = 0;
    for (int32_t i = 0; i < m.nlin; ++i) {
      m.startline[i] = e;
      for (int32_t j = 0; j < m.ncol; ++j)
        if (d[i][j] != 0.0) {
          m.value[e] = d[i][j];
          m.col[e] = j;
          ++e;
        }
    }
    m.startline[m.nlin] = e;
    m.nel = e;
  }
  ~OwnedMatrix() { MA_FreeSparse(&m); }
  OwnedMatrix(const OwnedMatrix&) = delete;
  OwnedMatrix& operator=(const OwnedMatrix&) = delete;
};

struct OwnedCode {
  MA_SparseCode c{};
  OwnedCode() { MA_InitSparseCode(&c); }
  ~OwnedCode() { MA_FreeSparseCode(&c); }
};

// Reference: the dense LU of the vector library on the same table.
inline std::vector<double> DenseSolve(const Dense& a, std::vector<double> b) {
  const auto n = static_cast<sunindextype>(a.size());
  DenseMat m = NewDenseMatrix(n, n);
  sunindextype* pivots = NewPivotArray(n);
  for (sunindextype j = 0; j < n; ++j)
    for (sunindextype i = 0; i < n; ++i) DenseColumn(m, j)[i] = a[i][j];
  if (DenseFactorLU(m, pivots) == 0) DenseSolveLU(m, pivots, b.data());
  DestroyPivotArray(pivots);
  DestroyDenseMat(m);
  return b;
}

// A random sparse, diagonally weighted n x n table with the given density off the diagonal.
inline Dense RandomSparse(int n, double density, std::mt19937& rng, bool fullDiagonal = true) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  Dense d(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if ((i == j && fullDiagonal) || pick(rng) < density) d[i][j] = u(rng) + (i == j ? 4.0 : 0.0);
  return d;
}

// Fills the module matrix from an incidence table the way the pattern builder does: row by
// row, columns ascending, a diagonal the incidence lacks added. rows[c] lists the rows of c.
inline void FillPattern(CVSparseMem s, const std::vector<std::vector<int>>& incidence,
                        std::vector<std::vector<int>>* rows) {
  const int n = static_cast<int>(incidence.size());
  MA_SparseMatrix& A = s->A;
  A.dim = n;
  A.nlin = n;
  A.ncol = n;
  A.nmax = n * n;
  rows->assign(n, {});
  int32_t e = 0;
  s->nAddedDiag = 0;
  for (int r = 0; r < n; ++r) {
    A.startline[r] = e;
    for (int c = 0; c < n; ++c) {
      if (r == c && !incidence[r][c]) {
        A.col[e] = c;
        s->diagPos[r] = e;
        s->addedDiag[s->nAddedDiag++] = e;
        ++e;
      } else if (incidence[r][c]) {
        (*rows)[c].push_back(r);
        A.col[e] = c;
        if (r == c) s->diagPos[r] = e;
        ++e;
      }
    }
  }
  A.startline[n] = e;
  A.nel = e;
  CVSparseBuildColumnIndex(s);
  CVSparseSavePattern(s);
}

}  // namespace sparsetest
