// The SparseMatrix record, its sparse LU, the dense LINPACK-style LU and the condition
// estimates, checked against LAPACK's solver as an independent reference.
#include "sparse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core_test_support.h"
#include "equilibration.h"
#include "extra.h"
#include "korcore.h"

// Hand-computed matrices of up to six rows pin the storage rules and error codes, and generated
// systems of 50 and 60 unknowns compare three solvers. A generated system starts as a column-major
// array, is multiplied by a known x to give b, and is then copied for each solver, because
// factorising overwrites the matrix and solving overwrites b. Row, column and pivot numbers of the
// sparse record count from 0, those of the LINPACK-style and LAPACK routines from 1. A
// factorisation has to run before its solve, which reads the factors and pivots left behind.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, int* info);

namespace {

// Ties the record to FreeSparseMatrix, so a test that leaves early on a failed ASSERT still
// releases it.
struct MatrixDeleter {
  void operator()(SparseMatrix* m) const { FreeSparseMatrix(m); }
};
using Matrix = std::unique_ptr<SparseMatrix, MatrixDeleter>;

// The last argument 1 selects the sparse form; with 0 the record holds one dense array instead.
Matrix Sparse(int n) { return Matrix(GetSparseMatrixPtr(n, n, 1)); }

// Copies the stored row numbers in storage order, so a test sees whether an entry exists and not
// just its value: an explicit zero counts, an absent one does not.
std::vector<int> Rows(const SparseMatrix* m, int j) {
  return std::vector<int>(m->columnRows[j], m->columnRows[j] + m->columnCount[j]);
}

// A test matrix (column-major) that needs pivoting: a weak diagonal, a band and a few
// scattered entries, some of them far below the diagonal.
std::vector<double> PivotingMatrix(int n, unsigned seed) {
  // The seed fixes the engine's sequence, so a failing matrix can be produced again with the same
  // library.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  auto at = [&](int i, int j) -> double& { return a[i + static_cast<size_t>(j) * n]; };
  for (int i = 0; i < n; ++i) {
    // The diagonal stays within 0.01 while the entry just below it starts between 1 and 3, which
    // makes partial pivoting exchange rows.
    at(i, i) = 0.01 * value(random);
    if (i + 1 < n) at(i + 1, i) = 2.0 + value(random);
    if (i + 1 < n) at(i, i + 1) = value(random);
    // Added, not assigned, because the place may already be taken: for n = 50 and i = 8 the row is
    // 59 % 50 = 9, the entry just below the diagonal. The band entry of a place is assigned before
    // anything is added to it, so no addition is lost.
    at((i * 7 + 3) % n, i) += value(random);
    at(i, (i * 11 + 5) % n) += 0.5 * value(random);
  }
  return a;
}

Matrix ToSparse(const std::vector<double>& a, int n) {
  Matrix m = Sparse(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (a[i + static_cast<size_t>(j) * n] != 0.0)
        SetSparseMatrixElement(m.get(), i, j, a[i + static_cast<size_t>(j) * n]);
  return m;
}

// Gives the right-hand side for a chosen x, so the solution is known before any solver runs.
std::vector<double> Multiply(const std::vector<double>& a, const std::vector<double>& x, int n) {
  std::vector<double> b(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) b[i] += a[i + static_cast<size_t>(j) * n] * x[j];
  return b;
}

class SparseMatrixTest : public SystemTest {};

TEST_F(SparseMatrixTest, ElementsInsertRemoveAndCopyOut) {
  // A matrix without columns yields no record at all.
  EXPECT_EQ(GetSparseMatrixPtr(0, 5, 1), nullptr);
  Matrix m = Sparse(3);
  SetSparseMatrixElement(m.get(), 2, 0, 0.0);  // absent: nothing happens
  EXPECT_EQ(m->columnCount[0], 0);
  Matrix tall(GetSparseMatrixPtr(1, 6, 1));
  // The rows arrive as 5, 1, 3 and must end up sorted, so insertion has to find the place and
  // shift later entries.
  for (int row : {5, 1, 3}) SetSparseMatrixElement(tall.get(), row, 0, row * 1.5);
  EXPECT_EQ(Rows(tall.get(), 0), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(IsSparseMatrixSorted(tall.get()), 1);
  SetSparseMatrixElement(tall.get(), 3, 0, 0.0);
  EXPECT_EQ(Rows(tall.get(), 0), (std::vector<int>{1, 5}));
  EXPECT_EQ(GetSparseMatrixElement(tall.get(), 5, 0), 7.5);
  EXPECT_EQ(GetSparseMatrixElement(tall.get(), 3, 0), 0.0);

  // The column count comes first: this is 2 columns by 3 rows. Entry (2, 1) therefore lands at 2 +
  // 1 * 3 = 5 of the column-major output, and the absent entries overwrite the -1 fill with zeros.
  Matrix wide(GetSparseMatrixPtr(2, 3, 1));
  SetSparseMatrixElement(wide.get(), 2, 1, 5.0);
  std::vector<double> out(6, -1.0);
  SparseMatrixToArray(wide.get(), out.data());
  EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0, 0, 5.0}));

  Matrix dense(GetSparseMatrixPtr(2, 2, 0));
  EXPECT_EQ(dense->isSparse, 0);
  SetSparseMatrixElement(dense.get(), 1, 0, 4.0);
  // The dense form is stored by rows: entry (1, 0) is at 1 * 2 + 0 = 2, unlike the column-major
  // output above.
  EXPECT_EQ(dense->dense[2], 4.0);

  double column[3] = {0.0, std::numeric_limits<double>::quiet_NaN(), 2.0};
  // The column is replaced by the entries of the array that are not zero. NaN counts as such an
  // entry and is stored, so it is not silently lost.
  IncludeExpandedColumnToSparseMatrix(m.get(), column, 2);
  EXPECT_EQ(Rows(m.get(), 2), (std::vector<int>{1, 2}));
  double zeros[3] = {0, 0, 0};
  IncludeExpandedColumnToSparseMatrix(m.get(), zeros, 2);
  EXPECT_EQ(m->columnCount[2], 0);
}

TEST_F(SparseMatrixTest, MergesSwapsAndRoundoff) {
  Matrix m = Sparse(4);
  for (int row : {0, 1, 3}) SetSparseMatrixElement(m.get(), row, 0, 1.0 + row);
  // Column 0 is (1, 2, 0, 4). Add 2 x (10, -1, 7, 0) from row 1 on: row 0 is kept and
  // the sum 0 of row 1 stays stored.
  double values[] = {10, -1, 7};
  int32_t rows[] = {0, 1, 2};
  AddSparseColumns(values, rows, 3, m.get(), 0, 2.0, 1);
  EXPECT_EQ(Rows(m.get(), 0), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(GetSparseMatrixElement(m.get(), 0, 0), 1.0);
  EXPECT_EQ(GetSparseMatrixElement(m.get(), 1, 0), 0.0);
  EXPECT_EQ(GetSparseMatrixElement(m.get(), 2, 0), 14.0);
  // Subtracting the column from itself leaves it empty.
  std::vector<double> own(m->columnValues[0], m->columnValues[0] + m->columnCount[0]);
  // Values and rows are copied first, so that the source is not the storage being rewritten.
  // Unlike the addition above, this subtraction keeps no entry whose result is 0.
  std::vector<int32_t> ownRows(m->columnRows[0], m->columnRows[0] + m->columnCount[0]);
  SubtractSparseColumns(own.data(), ownRows.data(), static_cast<int>(own.size()), m.get(), 0, 1.0,
                        0);
  EXPECT_EQ(m->columnCount[0], 0);
  // An empty column of a source added to a column that never held anything (no storage yet).
  AddSparseColumns(nullptr, nullptr, 0, m.get(), 3, 1.0, 0);
  EXPECT_EQ(m->columnCount[3], 0);
  EXPECT_EQ(GetSparseMatrixElement(m.get(), 1, 3), 0.0);

  // Swaps keep the rows sorted: both present, one present, none.
  SetSparseMatrixElement(m.get(), 0, 1, 1.0);
  SetSparseMatrixElement(m.get(), 2, 1, 3.0);
  // The result is the value the first named row holds after the swap: rows 0 and 2 held 1 and 3,
  // so row 0 now holds 3. An absent entry counts as 0.
  EXPECT_EQ(SwapSparseRowsInColumn(m.get(), 1, 0, 2), 3.0);
  EXPECT_EQ(GetSparseMatrixElement(m.get(), 2, 1), 1.0);
  EXPECT_EQ(SwapSparseRowsInColumn(m.get(), 1, 2, 3), 0.0);  // row 2 moves to row 3
  EXPECT_EQ(Rows(m.get(), 1), (std::vector<int>{0, 3}));
  EXPECT_EQ(SwapSparseRowsInColumn(m.get(), 1, 1, 3), 1.0);  // row 3 moves to row 1
  EXPECT_EQ(Rows(m.get(), 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(SwapSparseRowsInColumn(m.get(), 1, 2, 3), 0.0);
  EXPECT_EQ(Rows(m.get(), 1), (std::vector<int>{0, 1}));

  // One unit in the last place of 1.0 is taken as rounding noise and gives exactly 0.
  EXPECT_EQ(RoundoffSafeDiff(1.0, 1.0 + std::ldexp(1.0, -52)), 0.0);
  EXPECT_EQ(RoundoffSafeDiff(1.0, 0.5), 0.5);
  EXPECT_EQ(IsNegligibleIncrement(1.0, 1.0, 5), 1);
  EXPECT_EQ(IsNegligibleIncrement(1.0, 0.0, 2), 0);
  double x[] = {1.0, 1.0}, close[] = {1.0 + 1e-9, 1.00001};
  // The integers switch components on or off. The first mask compares only 1 with 1 + 1e-9, which
  // round to the same float; the second compares only 1 with 1.00001, which is beyond the
  // tolerance.
  int first[] = {1, 0}, second[] = {0, 1};
  EXPECT_EQ(EqualInSinglePrecision(x, close, first, 2), 1);
  EXPECT_EQ(EqualWithinTolerance(x, close, first, 2), 1);
  EXPECT_EQ(EqualWithinTolerance(x, close, second, 2), 0);

  Matrix identity = Sparse(2);
  SetSparseMatrixElement(identity.get(), 0, 0, 1.0);
  SetSparseMatrixElement(identity.get(), 1, 1, 1.0);
  double w[] = {1.0, 2.0};
  EXPECT_EQ(MatrixNorm(identity.get(), w), 1.0);
}

TEST_F(SparseMatrixTest, SmallFactorisations) {
  Matrix m = Sparse(2);
  SetSparseMatrixElement(m.get(), 0, 0, 2.0);
  SetSparseMatrixElement(m.get(), 1, 0, 4.0);
  SetSparseMatrixElement(m.get(), 0, 1, 1.0);
  SetSparseMatrixElement(m.get(), 1, 1, 3.0);
  int info = -1;
  SparseLUFactor(m.get(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(m->pivotRow[0], 1);  // pivot on the 4
  // The matrix is [[2, 1], [4, 3]]. With the rows exchanged the multiplier is 2 / 4 = 0.5 and the
  // second pivot 1 - 0.5 * 3 = -0.5; then x1 = (3 - 3.5) / -0.5 = 1 and x0 = (7 - 3) / 4 = 1.
  double b[] = {3.0, 7.0};
  SparseLUSolve(m.get(), b);
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  EXPECT_DOUBLE_EQ(b[1], 1.0);

  Matrix gap = Sparse(3);
  SetSparseMatrixElement(gap.get(), 0, 0, 1.0);
  SetSparseMatrixElement(gap.get(), 2, 2, 1.0);
  // Column 1 has no entry to pivot on; info reports it counted from 1, hence 2.
  SparseLUFactor(gap.get(), &info);
  EXPECT_EQ(info, 2);

  // Dense LINPACK cases.
  double swap[] = {0, 1, 1, 0};
  int n = 2, ipvt[2];
  lufactor(swap, &n, ipvt, &info);
  EXPECT_EQ(info, 0);
  // Pivot numbers count from 1, and the last one is n itself because the last step has nothing
  // left to exchange.
  EXPECT_EQ(ipvt[0], 2);
  EXPECT_EQ(ipvt[1], 2);
  double zero[] = {0, 0, 0, 0};
  // Both pivots are zero and info names the later one, so the elimination goes on past a zero
  // pivot.
  lufactor(zero, &n, ipvt, &info);
  EXPECT_EQ(info, 2);
  int one = 1;
  double single[] = {0.0};
  lufactor(single, &one, ipvt, &info);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(info, 1);
  single[0] = 3.0;
  lufactor(single, &one, ipvt, &info);
  EXPECT_EQ(info, 0);

  double z[2], rcond = -1;
  double identity[] = {1, 0, 0, 1};
  lucond(identity, 2, ipvt, &rcond, z, &info);
  EXPECT_DOUBLE_EQ(rcond, 1.0);
  EXPECT_EQ(info, 0);
  // The pivot is 2 and the multiplier 0.5, so the second pivot is 4 / 2 - 0.5 * 4 = 0 exactly and
  // rcond is set to 0. The next case has no zero pivot, yet 1e-20 is far below double precision,
  // which info = 1 signals.
  double singular[] = {1, 2, 2, 4};
  lucond(singular, 2, ipvt, &rcond, z, &info);
  EXPECT_EQ(rcond, 0.0);
  EXPECT_EQ(info, 2);
  double tiny[] = {1, 0, 0, 1e-20};
  lucond(tiny, 2, ipvt, &rcond, z, &info);
  EXPECT_NEAR(rcond, 1e-20, 1e-21);
  EXPECT_EQ(info, 1);

  // The sparse condition estimate: identity and zero matrix.
  Matrix sparseIdentity = Sparse(2);
  SetSparseMatrixElement(sparseIdentity.get(), 0, 0, 1.0);
  SetSparseMatrixElement(sparseIdentity.get(), 1, 1, 1.0);
  SparseLUCond(sparseIdentity.get(), &rcond, z, &info);
  EXPECT_DOUBLE_EQ(rcond, 1.0);
  EXPECT_EQ(info, 0);
  Matrix sparseZero = Sparse(2);
  SparseLUFactorCond(sparseZero.get(), &rcond, z, &info);
  EXPECT_EQ(rcond, 0.0);
  EXPECT_NE(info, 0);
}

// Dense and sparse LU on 50 and 60 unknowns agree with each other and with LAPACK.
TEST_F(SparseMatrixTest, DenseAndSparseLUAgreeWithAnIndependentSolve) {
  // The solvers are called directly, so the choice of form by system size plays no part here.
  for (int n : {50, 60}) {
    std::vector<double> a = PivotingMatrix(n, 17u + static_cast<unsigned>(n));
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(1.0 + i);
    std::vector<double> b = Multiply(a, x, n);

    std::vector<double> dense = a, denseB = b;
    std::vector<int> ipvt(n);
    int info = -1;
    lufactor(dense.data(), &n, ipvt.data(), &info);
    ASSERT_EQ(info, 0);
    lusolve(dense.data(), &n, ipvt.data(), denseB.data());

    Matrix m = ToSparse(a, n);
    std::vector<double> sparseB = b;
    SparseLUFactor(m.get(), &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(IsSparseMatrixSorted(m.get()), 1);
    SparseLUSolve(m.get(), sparseB.data());

    std::vector<double> reference = a, referenceB = b;
    std::vector<int> pivots(n);
    int nrhs = 1;
    dgesv_(&n, &nrhs, reference.data(), &n, pivots.data(), referenceB.data(), &n, &info);
    ASSERT_EQ(info, 0);

    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(denseB[i], referenceB[i], 1e-11) << n << " " << i;
      EXPECT_NEAR(sparseB[i], referenceB[i], 1e-11) << n << " " << i;
      // The bound against x is looser, since b was already rounded when it was formed and the
      // conditioning of the matrix amplifies that error.
      EXPECT_NEAR(sparseB[i], x[i], 1e-9) << n << " " << i;
    }
    // Both factorisations chose the same pivots (LINPACK order, first of equal values).
    for (int k = 0; k < n - 1; ++k) EXPECT_EQ(m->pivotRow[k] + 1, ipvt[k]) << k;

    // The two condition estimates agree and bracket the true reciprocal condition.
    std::vector<double> z(n);
    double rcondDense = 0, rcondSparse = 0;
    // lucond factorises as well as estimates, so it needs an unfactored copy.
    std::vector<double> again = a;
    lucond(again.data(), n, ipvt.data(), &rcondDense, z.data(), &info);
    Matrix m2 = ToSparse(a, n);
    SparseLUCond(m2.get(), &rcondSparse, z.data(), &info);
    EXPECT_NEAR(rcondSparse, rcondDense, 1e-10 * rcondDense);
    std::vector<double> inverse(static_cast<size_t>(n) * n, 0.0), work = a;
    // With the identity as n right-hand sides, dgesv leaves the inverse in their place.
    for (int i = 0; i < n; ++i) inverse[i + static_cast<size_t>(i) * n] = 1.0;
    dgesv_(&n, &n, work.data(), &n, pivots.data(), inverse.data(), &n, &info);
    auto norm1 = [n](const std::vector<double>& v) {
      double largest = 0;
      for (int j = 0; j < n; ++j) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += std::fabs(v[i + static_cast<size_t>(j) * n]);
        largest = std::max(largest, sum);
      }
      return largest;
    };
    // The estimate replaces the norm of the inverse by a lower bound, so its rcond may exceed the
    // exact one but not fall below it; 0.999 allows for rounding.
    double exact = 1.0 / (norm1(a) * norm1(inverse));
    EXPECT_GE(rcondDense, exact * 0.999);
    EXPECT_LE(rcondDense, exact * 20);
  }
}

TEST_F(SparseMatrixTest, FiftyUnknownsGetDenseIterationMatrices) {
  GlobalSystem* fifty = MakeCurrent(50, 1, 50, 0);
  ASSERT_NE(fifty, nullptr);
  // The first system to ask settles the answer for the process, so this holds only if no larger
  // system has asked before.
  EXPECT_EQ(UseSparseJacobian(), 0);
  int invalid = 2;
  SetUseSparseJacobian(&invalid);
  EXPECT_EQ(UseSparseJacobian(), 0);
}

TEST_F(SparseMatrixTest, ProductAndComparison) {
  // C += A B with sparse A, B and C: [[1, 2], [0, 3]] [[4, 0], [5, 6]] = [[14, 12], [15, 18]].
  Matrix a = Sparse(2), b = Sparse(2), c = Sparse(2);
  SetSparseMatrixElement(a.get(), 0, 0, 1);
  SetSparseMatrixElement(a.get(), 0, 1, 2);
  SetSparseMatrixElement(a.get(), 1, 1, 3);
  SetSparseMatrixElement(b.get(), 0, 0, 4);
  SetSparseMatrixElement(b.get(), 1, 0, 5);
  SetSparseMatrixElement(b.get(), 1, 1, 6);
  AddSparseProduct(a.get(), b.get(), c.get());
  // Column-major, so 14 and 15 form the first column. C starts empty, and the product has to
  // insert its entries.
  double expected[] = {14, 15, 12, 18};
  capture.Clear();
  EXPECT_EQ(CompareSparseWithArray(c.get(), expected), 2);
  EXPECT_EQ(capture.Err(), "");
  expected[3] = 0;
  CompareSparseWithArray(c.get(), expected);
  EXPECT_EQ(capture.Err(), "diff in the matrix\n");
  double x[] = {1, 1}, y[] = {-1, -1};
  // y is overwritten, not added to: 14 + 12 = 26 in spite of the -1 it held.
  SparseMatrixVectorProduct(c.get(), x, y);
  EXPECT_EQ(y[0], 26);
  EXPECT_EQ(y[1], 33);
}

}  // namespace
