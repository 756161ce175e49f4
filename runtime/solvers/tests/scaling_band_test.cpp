// Equilibration of iteration matrices (against LAPACK's scale factors), band LU and the
// solver constants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bandlu.h"
#include "equilibration.h"
#include "extra.h"
#include "sparse.h"

// These tests run the same small matrices through dense and sparse equilibration, factor and solve
// systems whose solution is known beforehand, and read and set the solver message settings.
// Matrices are written as flat column-major vectors, entry (i, j) at a[i + j * n], and helpers
// turn them into dense, sparse or band storage. The scaling switch and the message settings are
// process-wide, so a test that changes them has to put them back for the tests that follow.
extern "C" void dgeequ_(const int* m, const int* n, const double* a, const int* lda, double* r,
                        double* c, double* rowcnd, double* colcnd, double* amax, int* info);

namespace {

// Ties the matrix to scope, so it is also released when a failed ASSERT returns early from a test.
struct MatrixDeleter {
  void operator()(SparseMatrix* m) const { FreeSparseMatrix(m); }
};
using Matrix = std::unique_ptr<SparseMatrix, MatrixDeleter>;

// Leaves the process-wide switch off again, whatever the test does.
struct ScalingOn {
  ScalingOn() { SetMatrixScaling(1); }
  // Sets 0 instead of the earlier value, so these guards do not nest: the inner one ending would
  // switch scaling off for the outer one too.
  ~ScalingOn() { SetMatrixScaling(0); }
};

Matrix DenseOf(const std::vector<double>& a, int n) {
  Matrix m(GetSparseMatrixPtr(n, n, 0));
  // The loop runs over a.size(), so a must hold no more than n * n values.
  for (size_t i = 0; i < a.size(); ++i) m->dense[i] = a[i];
  return m;
}

Matrix SparseOf(const std::vector<double>& a, int n) {
  Matrix m(GetSparseMatrixPtr(n, n, 1));
  // Zeros are never stored, so a zero row or column of a becomes one without entries in the sparse
  // form.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (a[i + j * n] != 0) SetSparseMatrixElement(m.get(), i, j, a[i + j * n]);
  return m;
}

TEST(Equilibration, SwitchOffChangesNothing) {
  EXPECT_EQ(IsMatrixScaling(), 0);
  // Values other than 0 and 1 must not turn the switch on.
  for (int value : {2, -1}) {
    SetMatrixScaling(value);
    EXPECT_EQ(IsMatrixScaling(), 0);
  }
  // The row maxima are 1e6 and 3, a spread that would call for row scaling if the switch were on.
  std::vector<double> a = {1e6, 1, 2, 3};
  Matrix dense = DenseOf(a, 2), sparse = SparseOf(a, 2);
  EquilibrateDenseMatrix(dense.get());
  EquilibrateSparseMatrix(sparse.get());
  EXPECT_EQ(dense->dense[0], 1e6);
  EXPECT_EQ(GetSparseMatrixElement(sparse.get(), 0, 0), 1e6);
  EXPECT_EQ(dense->rowScaled + dense->columnScaled + sparse->rowScaled + sparse->columnScaled, 0);
  // Factors of 10 would show at once as 20 or 30, so the unchanged 2 and 3 prove that the calls
  // did nothing.
  double v[] = {2, 3}, s[] = {10, 10};
  ApplyScaleVector(2, v, s);
  EXPECT_EQ(v[0], 2);
  ApplyEquilibrationScale(2, v, s);
  EXPECT_EQ(v[1], 3);
}

TEST(Equilibration, ScaleFactorsAreThoseOfLapack) {
  const int n = 3;
  // The rows have maxima 1e-3, 3e3 and 7, so the row factors are 1e3, 1/3e3 and 1/7 and rowcnd is
  // about 3.3e-7. After that scaling every column has maximum 1, which makes the column factors 1.
  std::vector<double> a = {1e-3, 4e2, 0, 2e-4, 0, 7, 5e-5, 3e3, 0.5};
  std::vector<double> r(n), c(n), rl(n), cl(n);
  double rowcnd, colcnd, amax, rowcndL, colcndL, amaxL;
  int info = -1, infoL = -1;
  DenseEquilibrationScales(n, n, a.data(), r.data(), c.data(), &rowcnd, &colcnd, &amax, &info);
  dgeequ_(&n, &n, a.data(), &n, rl.data(), cl.data(), &rowcndL, &colcndL, &amaxL, &infoL);
  EXPECT_EQ(info, infoL);
  for (int i = 0; i < n; ++i) {
    EXPECT_DOUBLE_EQ(r[i], rl[i]);
    EXPECT_DOUBLE_EQ(c[i], cl[i]);
  }
  EXPECT_DOUBLE_EQ(rowcnd, rowcndL);
  EXPECT_DOUBLE_EQ(colcnd, colcndL);
  EXPECT_DOUBLE_EQ(amax, amaxL);
  Matrix sparse = SparseOf(a, n);
  std::vector<double> rs(n), cs(n);
  double rowcndS, colcndS, amaxS;
  SparseEquilibrationScales(sparse.get(), rs.data(), cs.data(), &rowcndS, &colcndS, &amaxS, &info);
  // Exact equality is meant here: the sparse code must give the same bits as the dense code, while
  // the comparison with LAPACK allows a few units in the last place.
  EXPECT_EQ(rs, r);
  EXPECT_EQ(cs, c);

  // Zero rows and columns.
  std::vector<double> zeroRow = {0, 1, 0, 2};  // row 0 is zero
  DenseEquilibrationScales(2, 2, zeroRow.data(), r.data(), c.data(), &rowcnd, &colcnd, &amax,
                           &info);
  // info is a one-based row number, so zero row 0 is reported as 1.
  EXPECT_EQ(info, 1);
  std::vector<double> zeroColumn = {1, 2, 0, 0};  // column 1 is zero
  DenseEquilibrationScales(2, 2, zeroColumn.data(), r.data(), c.data(), &rowcnd, &colcnd, &amax,
                           &info);
  // Columns are numbered after the rows: 2 rows, plus column index 1, plus 1 for counting from
  // one.
  EXPECT_EQ(info, 2 + 1 + 1);
  Matrix sparseZero = SparseOf(zeroColumn, 2);
  SparseEquilibrationScales(sparseZero.get(), r.data(), c.data(), &rowcnd, &colcnd, &amax, &info);
  EXPECT_EQ(info, 4);
}

TEST(Equilibration, CodesAndEquilibratedSolve) {
  // Must live until the end of the test, because ApplyScaleVector also does nothing while the
  // switch is off.
  ScalingOn on;
  struct Case {
    std::vector<double> a;
    int rowScaled, columnScaled;
  };
  // Well scaled; rows of very different size with balanced columns.
  for (const Case& c : {Case{{1, 0.5, 0.5, 1}, 0, 0}, Case{{1, 1e6, 1, 2e6}, 1, 0}}) {
    // In the second case the rows are (1, 1) and (1e6, 2e6). Dividing them by 1 and 2e6 leaves (1,
    // 1) and (0.5, 1), whose column maxima are both 1, so only rows get scaled.
    Matrix dense = DenseOf(c.a, 2), sparse = SparseOf(c.a, 2);
    EquilibrateDenseMatrix(dense.get());
    EquilibrateSparseMatrix(sparse.get());
    EXPECT_EQ(dense->rowScaled, c.rowScaled);
    EXPECT_EQ(dense->columnScaled, c.columnScaled);
    EXPECT_EQ(sparse->rowScaled, c.rowScaled);
    EXPECT_EQ(sparse->columnScaled, c.columnScaled);
  }
  char code = 0;
  // Row factors 1e8 and 1e-8 already bring both column maxima to 1, so the code stands for rows
  // only although the columns look just as uneven at first.
  std::vector<double> both = {1e-8, 0, 0, 1e8};
  std::vector<double> r(2), c(2);
  double rowcnd, colcnd, amax;
  int info;
  DenseEquilibrationScales(2, 2, both.data(), r.data(), c.data(), &rowcnd, &colcnd, &amax, &info);
  DenseApplyScales(2, 2, both.data(), r.data(), c.data(), rowcnd, colcnd, amax, &code);
  EXPECT_EQ(code, 'R');

  // A badly scaled system solved through the scaled factors gives the solution.
  const int n = 3;
  // Row maxima are 2e6, 4 and 7e-6, which forces row scaling. The right-hand side is built from
  // the unscaled a, and gives 2.5e5, -6 and 4.5e-6.
  std::vector<double> a = {2e6, 1, 3e-6, 1e6, 4, 1e-6, 5e5, 2, 7e-6};
  std::vector<double> x = {1, -2, 0.5}, b(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) b[i] += a[i + j * n] * x[j];
  for (int sparseForm : {0, 1}) {
    Matrix m = sparseForm ? SparseOf(a, n) : DenseOf(a, n);
    std::vector<double> rhs = b;
    int factorInfo = 0;
    if (sparseForm) {
      EquilibrateSparseMatrix(m.get());
      SparseLUFactor(m.get(), &factorInfo);
    } else {
      EquilibrateDenseMatrix(m.get());
      int order = n;
      lufactor(m->dense, &order, m->pivotRow, &factorInfo);
    }
    ASSERT_EQ(factorInfo, 0);
    EXPECT_EQ(m->rowScaled, 1);
    // The factors belong to R*A*C, so the system solved is (R*A*C)y = R*b. The right-hand side
    // therefore needs the row factors before the solve, and the result needs the column factors
    // after it, since x = C*y.
    if (m->rowScaled) ApplyScaleVector(n, rhs.data(), m->rowScale);
    if (sparseForm) {
      SparseLUSolve(m.get(), rhs.data());
    } else {
      int order = n;
      lusolve(m->dense, &order, m->pivotRow, rhs.data());
    }
    if (m->columnScaled) ApplyScaleVector(n, rhs.data(), m->columnScale);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(rhs[i], x[i], 1e-9) << sparseForm;
  }
}

// Band storage of a(i, j) (1-based) at abd(i - j + m, j), m = ml + mu + 1.
std::vector<double> BandOf(const std::vector<double>& a, int n, int ml, int mu, int lda) {
  std::vector<double> abd(static_cast<size_t>(lda) * n, 0.0);
  // With ml = 2 and mu = 3, m is 6: the diagonal lands in zero-based row 5, the outermost
  // superdiagonal in row 2 and the lowest subdiagonal in row 7. Rows 0 and 1 stay zero as room for
  // fill-in from row interchanges, hence lda of at least 2 * ml + mu + 1.
  int m = ml + mu + 1;
  for (int j = 1; j <= n; ++j)
    for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i)
      abd[(i - j + m - 1) + static_cast<size_t>(j - 1) * lda] =
          a[(i - 1) + static_cast<size_t>(j - 1) * n];
  return abd;
}

TEST(BandLU, AgreesWithTheDenseSolveAndItsTranspose) {
  const int n = 12, ml = 2, mu = 3, lda = 2 * ml + mu + 1;
  // Cosines stay within 1 in size, so the added 3 makes the second subdiagonal at least 2. In
  // column 0 the entries are about 0.54, -0.65 and 3.75, so the first pivot must come from the
  // third row.
  std::vector<double> a(n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = std::max(0, j - mu); i <= std::min(n - 1, j + ml); ++i)
      a[i + j * n] =
          std::cos(1.0 + i * 3 + j) + (i == j + 2 ? 3.0 : 0.0);  // pivots below the diagonal
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = 1.0 + 0.1 * i;
  for (int job : {0, 1}) {
    std::vector<double> b(n, 0.0);
    // Job 0 builds b = A*x, job 1 swaps the roles of i and j and builds b from the transpose.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) b[job ? j : i] += a[i + j * n] * x[job ? i : j];
    // Rebuilt for each job, because factoring overwrites the band array.
    std::vector<double> abd = BandOf(a, n, ml, mu, lda);
    std::vector<int> ipvt(n);
    int info = -1;
    bandlufactor(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
    ASSERT_EQ(info, 0);
    bool interchanged = false;
    // Pivot indices are one-based, so k + 1 means that row k stayed in place. Without an
    // interchange the solve would leave the pivoting code untested.
    for (int k = 0; k < n; ++k) interchanged |= ipvt[k] != k + 1;
    EXPECT_TRUE(interchanged);
    DGBSL(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), b.data(), &job);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-11) << job << " " << i;
  }
}

TEST(BandLU, SmallAndDiagonalMatrices) {
  int one = 1, zero = 0, lda = 1, info = -1, ipvt[3];
  double single[] = {0.0};
  // A 1 by 1 zero matrix has a zero pivot at step 1, which info reports as a one-based index.
  DGBFA(single, &lda, &one, &zero, &zero, ipvt, &info);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(info, 1);
  int n = 3;
  // Without off-diagonals the band array is just the diagonal, with lda = 1. Powers of two make
  // the quotients 1/2 and 1/8 exact, so they can be compared with ==.
  double diagonal[] = {2, 4, 8}, b[] = {1, 1, 1};
  bandlufactor(diagonal, &lda, &n, &zero, &zero, ipvt, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(ipvt[1], 2);
  bandlusolve(diagonal, &lda, &n, &zero, &zero, ipvt, b, &zero);
  EXPECT_EQ(b[0], 0.5);
  EXPECT_EQ(b[2], 0.125);
}

TEST(SolverConstants, UnitRoundoffAndMessageSettings) {
  EXPECT_EQ(unitroundoff(nullptr), std::ldexp(1.0, -52));
  double a = 1, b = 2, c = 0;
  forcedsum(&a, &b, &c);
  EXPECT_EQ(c, 3);
  // The first argument of msgsetting selects the unit (1) or the flag (2). With a last argument of
  // 0 the value 9 is ignored and the call only reads.
  int unit = 1, flag = 2, nine = 9, no = 0, yes = 1;
  EXPECT_EQ(msgsetting(&unit, &nine, &no), 6);
  int invalid = 0;
  // A unit of 0 is refused and the earlier 6 stays.
  setmsgunit(&invalid);
  EXPECT_EQ(msgsetting(&unit, &nine, &no), 6);
  setmsgunit(&nine);
  EXPECT_EQ(msgsetting(&unit, &nine, &no), 9);
  EXPECT_EQ(msgsetting(&flag, &nine, &no), 1);
  int two = 2;
  // A flag of 2 is refused, while 0 below is accepted.
  setmsgflag(&two);
  EXPECT_EQ(msgsetting(&flag, &nine, &no), 1);
  setmsgflag(&no);
  // Even when asked to set, the call returns the value held before, here 0 and not 9.
  EXPECT_EQ(msgsetting(&flag, &nine, &yes), 0);
  int other = 3;
  EXPECT_EQ(msgsetting(&other, &nine, &yes), 0);
  // Process-wide and never reset: back to the settings at load.
  int six = 6;
  setmsgunit(&six);
  setmsgflag(&yes);
}

}  // namespace
