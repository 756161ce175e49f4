// Factorizations and solves against LAPACK's own routines and hand solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "nuv_dense.h"
#include "nuv_lapack.h"

namespace {

using Matrix = std::vector<double>;  // column-major

// Entries are uniform between -1 and 1 and repeat for the same seed. The cast makes the size
// product run in size_t.
Matrix RandomMatrix(int m, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Matrix a(static_cast<size_t>(m) * n);
  for (double& v : a) v = d(gen);
  return a;
}

// Result of one factorization. The array a holds both factors: U on and above the diagonal, and L
// below it with its unit diagonal not stored. ipiv and jpiv are 1-based exchange lists, and info
// is 0 or the 1-based position of the first zero pivot.
struct Lu {
  Matrix a;
  std::vector<int32_t> ipiv, jpiv;
  int32_t info = 0;
};

// Takes the matrix by value because the factorization overwrites it; callers keep the original for
// comparison or for a second factorization.
Lu Factor(Matrix a, int m, int n) {
  Lu f{std::move(a), std::vector<int32_t>(std::min(m, n)), std::vector<int32_t>(std::min(m, n)), 0};
  const int32_t lda = std::max(1, m);
  NUV_dgetrf(&m, &n, f.a.data(), &lda, f.ipiv.data(), f.jpiv.data(), &f.info);
  return f;
}

// Largest entry of |P A Q - L U| with the recorded row and column exchanges applied to A.
double ReconstructionError(const Matrix& original, const Lu& f, int m, int n) {
  Matrix pa = original;
  const int mn = std::min(m, n);
  // The exchanges must run in recorded order, since each one refers to the rows as the earlier
  // ones left them. The lists are 1-based, hence the subtraction.
  for (int j = 0; j < mn; ++j) {
    const int p = f.ipiv[j] - 1;
    for (int c = 0; c < n; ++c) std::swap(pa[j + c * m], pa[p + c * m]);
  }
  for (int j = 0; j < mn; ++j) {
    const int q = f.jpiv[j] - 1;
    for (int r = 0; r < m; ++r) std::swap(pa[r + j * m], pa[r + q * m]);
  }
  double err = 0.0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      // L is zero for k > i and U for k > j, so the product needs only the terms up to the smaller
      // index. At k = i the factor is the unit diagonal of L, because the stored entry there
      // belongs to U.
      for (int k = 0; k <= std::min({i, j, mn - 1}); ++k) {
        const double l = (k == i) ? 1.0 : f.a[i + k * m];
        s += l * f.a[k + j * m];
      }
      err = std::max(err, std::fabs(s - pa[i + j * m]));
    }
  }
  return err;
}

// Returns A x, summed column by column to follow the storage order.
std::vector<double> Multiply(const Matrix& a, int m, int n, const std::vector<double>& x) {
  std::vector<double> y(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) y[i] += a[i + j * m] * x[j];
  return y;
}

// Minimum-norm least-squares solution by LAPACK's one-call driver.
std::vector<double> LapackMinNorm(Matrix a, int m, int n, const std::vector<double>& b) {
  // The driver takes b and returns x in the same array, so that array needs max(m, n) entries: for
  // a 2 x 5 system, two values go in and five come out.
  const int ldb = std::max(m, n), one = 1;
  std::vector<double> x(ldb, 0.0);
  std::copy(b.begin(), b.end(), x.begin());
  // Zero marks leave all columns free for pivoting.
  std::vector<int32_t> jpvt(n, 0);
  const double rcond = 1e-12;
  int rank = 0, info = 0, lwork = -1;
  double query = 0;
  // With lwork = -1 the driver only reports the workspace size it wants in query; the matrix and
  // the right-hand side stay intact for the real call below.
  dgelsy_(&m, &n, &one, a.data(), &m, x.data(), &ldb, jpvt.data(), &rcond, &rank, &query, &lwork,
          &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  dgelsy_(&m, &n, &one, a.data(), &m, x.data(), &ldb, jpvt.data(), &rcond, &rank, work.data(),
          &lwork, &info);
  // For m > n the entries past n are not part of the solution.
  x.resize(n);
  return x;
}

// Work arrays for NUV_dgetrsMinNorm, sized by t = n - m, the number of surplus unknowns, or 0 if
// there are none. A 2 x 5 system has t = 3, which gives 15 entries in w1 and w2 and 137 in w4. The
// lower bound of 1 keeps the arrays nonempty when t is 0.
struct MinNormWork {
  std::vector<double> w1, w2, w3, w4;
  std::vector<int32_t> w5;
  MinNormWork(int m, int n) {
    const int t = std::max(n - m, 0);
    w1.assign(std::max(n * t, 1), 0.0);
    w2.assign(std::max(n * t, 1), 0.0);
    w3.assign(n, 0.0);
    w4.assign(35 * t + 32, 0.0);
    w5.assign(std::max(t, 1), 0);
  }
};

// Factorizes a copy of A and returns the minimum-norm correction and its info.
std::vector<double> MinNormSolve(const Matrix& a, int m, int n, const std::vector<double>& b,
                                 int32_t* info, MinNormWork* work = nullptr,
                                 double threshold = 1e-12) {
  Lu f = Factor(a, m, n);
  MinNormWork local(m, n);
  // A caller that passes its own work keeps its contents from one call to the next; otherwise each
  // call starts from zeroed arrays.
  MinNormWork& w = work ? *work : local;
  // One array carries b in and x out, so it holds max(m, n) entries and is cut to n afterwards.
  std::vector<double> x(std::max(m, n), 0.0);
  std::copy(b.begin(), b.end(), x.begin());
  NUV_dgetrsMinNorm(&m, &n, f.a.data(), f.ipiv.data(), f.jpiv.data(), x.data(), info, w.w1.data(),
                    w.w2.data(), w.w3.data(), w.w4.data(), w.w5.data(), threshold);
  x.resize(n);
  return x;
}

TEST(DenseLu, RegularMatrixMatchesLapackFactors) {
  for (int n : {1, 3, 5, 100}) {  // 100 runs the blocked path
    const Matrix a = RandomMatrix(n, n, 7 + n);
    Lu ours = Factor(a, n, n);
    Matrix ref = a;
    std::vector<int32_t> ipiv(n);
    int info = 0;
    dgetrf_(&n, &n, ref.data(), &n, ipiv.data(), &info);
    EXPECT_EQ(ours.info, 0);
    // On a regular matrix the row choice must equal LAPACK's partial pivoting, and no column is
    // exchanged, so jpiv lists 1 to n.
    EXPECT_EQ(ours.ipiv, ipiv) << n;
    for (int j = 0; j < n; ++j) EXPECT_EQ(ours.jpiv[j], j + 1);
    for (size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(ours.a[k], ref[k], 1e-12) << n << " " << k;
  }
}

TEST(DenseLu, ZeroFirstColumnExchangesColumnsAndSolvesWithZeroComponent) {
  const Matrix a = {0.0, 0.0, 1.0, 2.0};  // [0 1; 0 2]
  // The zero first column is exchanged with the second, giving [1 0; 2 0]. The larger entry 2
  // brings row 2 up as the pivot row, and the second pivot is then 0, hence info 2.
  Lu f = Factor(a, 2, 2);
  EXPECT_EQ(f.info, 2);
  EXPECT_EQ(f.jpiv[0], 2);
  EXPECT_EQ(f.ipiv[0], 2);
  const int32_t n = 2, one = 1;
  struct Case {
    std::vector<double> b;
    std::vector<double> x;
    int32_t info;
  };
  // x2 is fixed by either row; the unreachable x1 comes back as 0.
  const Case cases[] = {
      {{1.0, 2.0}, {0.0, 1.0}, 0},
      {{1.0, 3.0}, {0.0, 1.5}, 2},                  // inconsistent rows
      {{1.0, 2.0 + 1e-13}, {0.0, 1.0 + 5e-14}, 0},  // residual below 4.44e-13
  };
  for (const Case& c : cases) {
    std::vector<double> x = c.b;
    // info goes both ways: it brings in the zero pivot position from the factorization and comes
    // back 0 if the system turns out consistent.
    int32_t info = f.info;
    NUV_dgetrs("N", &n, &one, f.a.data(), &n, f.ipiv.data(), f.jpiv.data(), x.data(), &n, &info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_NEAR(x[1], c.x[1], 1e-15);
  }
}

TEST(DenseLu, SingularMatricesFactorAsPermutedLu) {
  // Rank 2 of 3, a zero column, and a 100 x 100 matrix whose zero columns lie inside the first
  // panel of the blocked factorization.
  struct Case {
    Matrix a;
    int m, n;
    int32_t info;
  };
  Matrix big = RandomMatrix(100, 100, 3);
  // Zeroing two whole columns leaves the matrix with rank 98.
  for (int i = 0; i < 100; ++i) {
    big[i + 2 * 100] = 0.0;
    big[i + 40 * 100] = 0.0;
  }
  // In the first matrix the second column is twice the first, so elimination clears it and the
  // third column is exchanged into its place. The last pivot is then 0, hence info 3. In the 2 x 4
  // matrix both rows are equal, so the second pivot is already 0.
  const Case cases[] = {
      {{1, 2, 3, 2, 4, 6, 1, 0, 1}, 3, 3, 3},
      {{0, 0, 0, 1, 2, 3, 4, 5, 7}, 3, 3, 3},
      {{1, 1, 1, 1, 2, 2, 2, 2}, 2, 4, 2},
      // The two zero columns end up at the end of the first panel (64 wide): U(63, 63) = 0.
      {big, 100, 100, 63},
  };
  for (const Case& c : cases) {
    Lu f = Factor(c.a, c.m, c.n);
    EXPECT_EQ(f.info, c.info) << c.m << "x" << c.n;
    // The factors of a singular matrix are not unique, so the check multiplies them back instead
    // of comparing them with a reference.
    EXPECT_LT(ReconstructionError(c.a, f, c.m, c.n), 1e-12) << c.m << "x" << c.n;
  }
}

TEST(DenseLu, SingularConsistentSystemIsSolvedInBothDirections) {
  const int32_t n = 3, one = 1;
  const Matrix a = {1, 2, 3, 2, 4, 6, 1, 0, 1};  // columns (1,2,3), (2,4,6), (1,0,1)
  const std::vector<double> xTrue = {1.0, 0.0, -2.0};
  for (const char* trans : {"N", "T"}) {
    // op is the matrix the solve should act with, A or its transpose. Only the right-hand side and
    // the check use it; the factorization is of A in both cases.
    Matrix op = a;
    if (trans[0] == 'T') {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) op[i + 3 * j] = a[j + 3 * i];
    }
    // Building b from a known vector makes the singular system consistent. For "N" it is (1,2,3) -
    // 2 (1,0,1) = (-1, 2, 1).
    const std::vector<double> b = Multiply(op, 3, 3, xTrue);
    Lu f = Factor(a, 3, 3);
    std::vector<double> x = b;
    int32_t info = f.info;
    NUV_dgetrs(trans, &n, &one, f.a.data(), &n, f.ipiv.data(), f.jpiv.data(), x.data(), &n, &info);
    EXPECT_EQ(info, 0) << trans;
    // The solution is not unique, since adding a multiple of (2, -1, 0) leaves A x unchanged. The
    // test therefore compares A x with b and not x with xTrue.
    const std::vector<double> r = Multiply(op, 3, 3, x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], b[i], 1e-13) << trans;
  }
}

TEST(DenseLu, RegularTransposedSolveMatchesLapack) {
  const int32_t n = 4, one = 1;
  const Matrix a = RandomMatrix(4, 4, 11);
  Lu f = Factor(a, 4, 4);
  std::vector<double> b = {1, 2, 3, 4}, ref = b;
  int32_t info = 0;
  // The lowercase letter must be accepted like "T".
  NUV_dgetrs("t", &n, &one, f.a.data(), &n, f.ipiv.data(), f.jpiv.data(), b.data(), &n, &info);
  // The library routine knows nothing of jpiv. It can use these factors only because a regular
  // matrix causes no column exchanges.
  dgetrs_("T", &n, &one, f.a.data(), &n, f.ipiv.data(), ref.data(), &n, &info, 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(b[i], ref[i], 1e-13);
}

TEST(DenseMinNorm, MatchesLapackMinimumNormSolutions) {
  struct Case {
    Matrix a;
    int m, n;
    std::vector<double> b;
  };
  // For the single equation x1 + 2 x2 - x3 = 4 the shortest solution is the row times 4 / 6, that
  // is (2/3, 4/3, -2/3).
  const Case cases[] = {
      {RandomMatrix(4, 4, 1), 4, 4, {1, -2, 3, 0.5}},  // square: the LU solve
      {RandomMatrix(2, 5, 2), 2, 5, {1, 2}},           // underdetermined, full rank
      {{1.0, 2.0, -1.0}, 1, 3, {4}},                   // one equation, three unknowns
      {{0, 0, 0, 2, 1, 0}, 2, 3, {1, 1}},              // zero first column
      {{1, 1, 0}, 3, 1, {2, 2, 0}},                    // consistent 3 x 1
  };
  for (const Case& c : cases) {
    // The starting value is no valid result, so the first call has to write info itself.
    int32_t info = -99;
    // The work lives outside the loop so that the second call finds what the first one left in it.
    MinNormWork work(c.m, c.n);
    for (int call = 0; call < 2; ++call) {  // the second call factors without column pivoting
      const std::vector<double> x = MinNormSolve(c.a, c.m, c.n, c.b, &info, &work);
      const std::vector<double> ref = LapackMinNorm(c.a, c.m, c.n, c.b);
      EXPECT_EQ(info, 0);
      for (int j = 0; j < c.n; ++j)
        EXPECT_NEAR(x[j], ref[j], 1e-12) << c.m << "x" << c.n << " call " << call;
    }
  }
}

TEST(DenseMinNorm, InconsistentAndRankDeficientSystems) {
  int32_t info = 0;
  // More equations than unknowns: the excess row that cannot be reached is named.
  std::vector<double> x = MinNormSolve({1, 1, 0}, 3, 1, {2, 3, 0}, &info);
  EXPECT_EQ(info, 2);
  EXPECT_DOUBLE_EQ(x[0], 2.0);
  // Rank 1 of 2 with more unknowns, consistent: a solution (the free unknowns at zero), info 0.
  const Matrix a = {1, 2, 1, 2, 1, 2};  // rows (1,1,1) and (2,2,2)
  x = MinNormSolve(a, 2, 3, {1, 2}, &info);
  EXPECT_EQ(info, 0);
  // Many vectors solve this system, so the check is on A x and not on x.
  const std::vector<double> r = Multiply(a, 2, 3, x);
  EXPECT_NEAR(r[0], 1.0, 1e-14);
  EXPECT_NEAR(r[1], 2.0, 1e-14);
  // The same rows with contradicting right-hand sides.
  MinNormSolve(a, 2, 3, {1, 3}, &info);
  EXPECT_EQ(info, 2);
  // A residual below the threshold is not reported.
  MinNormSolve({1, 1, 0}, 3, 1, {2, 2 + 1e-14, 0}, &info, nullptr, 1e-12);
  EXPECT_EQ(info, 0);
}

TEST(DenseArguments, IllegalArgumentsPrintTheMessageAndChangeNothing) {
  Matrix a = {1, 2, 3, 4};
  const Matrix before = a;
  int32_t ipiv[2] = {7, 7}, jpiv[2] = {7, 7}, info = 0;
  const int32_t minusOne = -1, two = 2, one = 1, zero = 0;
  // The messages go to standard output, so the capture has to start before the first illegal call.
  testing::internal::CaptureStdout();
  NUV_dgetf2(&minusOne, &two, a.data(), &two, ipiv, jpiv, &info);
  EXPECT_EQ(info, -1);
  // The leading dimension 1 is smaller than the 2 rows, which makes the fourth argument illegal.
  NUV_dgetrf(&two, &two, a.data(), &one, ipiv, jpiv, &info);
  EXPECT_EQ(info, -4);
  // NUV_dgetrs also reads info, so the -4 from the previous call is cleared first.
  info = 0;
  NUV_dgetrs("X", &two, &one, a.data(), &two, ipiv, jpiv, a.data(), &two, &info);
  EXPECT_EQ(info, -1);
  const double alpha = 1.0;
  // The triangular solve reports the argument position as a positive number, unlike the negative
  // values of the three calls above.
  NUV_dtrsmZeroPivot("L", "U", "N", "N", &two, &one, &alpha, a.data(), &zero, a.data(), &two,
                     &info);
  EXPECT_EQ(info, 9);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "** On entry to DGETF2, parameter number  1 had an illegal value\n"
            "** On entry to DGETRF, parameter number  4 had an illegal value\n"
            "** On entry to DGETRS, parameter number  1 had an illegal value\n"
            "** On entry to DTRSM , parameter number  9 had an illegal value\n");
  // The calls all received this same array, the third one as right-hand side too, so a write by
  // one of them would show here.
  EXPECT_EQ(a, before);
  EXPECT_EQ(ipiv[0], 7);
  EXPECT_EQ(jpiv[1], 7);
}

TEST(DenseTriangular, OtherCombinationsMatchLapack) {
  const Matrix b0 = RandomMatrix(3, 2, 6);
  const int32_t m = 3, n = 2;
  const double alpha = 2.0;
  // The letters are side, triangle, transposition and diagonal, in the order of the BLAS
  // arguments.
  const char* combos[][4] = {
      {"L", "L", "N", "N"}, {"L", "U", "N", "U"}, {"R", "U", "T", "N"}, {"L", "U", "T", "N"}};
  for (auto& c : combos) {
    Matrix ours = b0, ref = b0;
    const int32_t rows = c[0][0] == 'L' ? m : n;
    const Matrix tri = RandomMatrix(rows, rows, 9);
    // The routine must replace this starting value with 0 when it meets no zero pivot.
    int32_t info = -5;
    NUV_dtrsmZeroPivot(c[0], c[1], c[2], c[3], &m, &n, &alpha, tri.data(), &rows, ours.data(), &m,
                       &info);
    dtrsm_(c[0], c[1], c[2], c[3], &m, &n, &alpha, tri.data(), &rows, ref.data(), &m, 1, 1, 1, 1);
    EXPECT_EQ(info, 0);
    for (size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(ours[k], ref[k], 1e-12);
  }
}

TEST(DenseColumns, ColumnExchangesFollowThePivotList) {
  Matrix a(3 * 4);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 3; ++i) a[i + 3 * j] = 10 * j + i;
  const int32_t jpiv[4] = {3, 2, 4, 4};  // 1<->3, then 3<->4
  const int32_t rows = 3, lda = 3, k1 = 1, k2 = 4;
  // k1 and k2 are 1-based and inclusive. An entry equal to its own position exchanges nothing, so
  // columns 0 1 2 3 become 2 1 0 3 and then 2 1 3 0.
  NUV_dlaswpColumns(&rows, a.data(), &lda, &k1, &k2, jpiv);
  const double firstRow[4] = {20, 10, 30, 0};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(a[3 * j], firstRow[j]);
}

// Least squares against the one-call LAPACK driver, several right-hand sides per factorization.
class LeastSquaresTest : public ::testing::Test {
 protected:
  // Factors once and then solves for each right-hand side, appending n values per solution to out.
  // The matrix comes by value because the factorization works in place on it.
  void Solve(Matrix a, int m, int n, const std::vector<std::vector<double>>& rhs,
             std::vector<std::vector<double>>* out) {
    NUV_LeastSquares ls{};
    ls.a = a.data();
    ls.m = m;
    ls.n = n;
    ls.ldb = std::max(m, n);
    // The dimensions must be set before this call, and the work array can be sized only after it,
    // because lwork comes from here.
    NUV_LeastSquaresInit(&ls);
    std::vector<double> work(ls.lwork);
    std::vector<int32_t> jpvt(n, 0);
    ls.work = work.data();
    ls.jpvt = jpvt.data();
    NUV_LeastSquaresFactor(&ls);
    rank_ = ls.rank;
    iascl_ = ls.iascl;
    for (const auto& r : rhs) {
      // b takes the right-hand side in and the solution out, so it needs max(m, n) entries.
      std::vector<double> b(ls.ldb, 0.0);
      std::copy(r.begin(), r.end(), b.begin());
      ls.b = b.data();
      // At rank 0 the solve is skipped, and the zero vector is the minimum-norm solution.
      if (ls.rank > 0) {
        NUV_LeastSquaresSolve(&ls);
      } else {
        std::fill(b.begin(), b.end(), 0.0);
      }
      b.resize(n);
      out->push_back(b);
    }
  }
  int32_t rank_ = -1;
  int32_t iascl_ = -1;
};

TEST_F(LeastSquaresTest, MatchesLapackDriverIncludingRankDeficiency) {
  struct Case {
    Matrix a;
    int m, n;
    int32_t rank;
  };
  Matrix deficient(3 * 4);  // rank 2: third and fourth columns combine the first two
  const Matrix base = RandomMatrix(3, 2, 21);
  for (int i = 0; i < 3; ++i) {
    deficient[i] = base[i];
    deficient[i + 3] = base[i + 3];
    deficient[i + 6] = base[i] + 2 * base[i + 3];
    deficient[i + 9] = base[i] - base[i + 3];
  }
  // Scaling the whole matrix leaves its rank at 3, but squares of such entries underflow or
  // overflow unless the factorization rescales them.
  Matrix tiny = RandomMatrix(3, 3, 23), huge = tiny;
  for (double& v : tiny) v *= 1e-295;
  for (double& v : huge) v *= 1e295;
  const Case cases[] = {
      {RandomMatrix(4, 2, 20), 4, 2, 2},
      {deficient, 3, 4, 2},
      {RandomMatrix(2, 3, 22), 2, 3, 2},
      {tiny, 3, 3, 3},
      {huge, 3, 3, 3},
  };
  for (const Case& c : cases) {
    // The second right-hand side is i - 1.5, for example -1.5, -0.5, 0.5, 1.5 with four rows. It
    // shows that the factors survive the first solve.
    const std::vector<std::vector<double>> rhs = {std::vector<double>(c.m, 1.0), [&] {
                                                    std::vector<double> r(c.m);
                                                    for (int i = 0; i < c.m; ++i) r[i] = i - 1.5;
                                                    return r;
                                                  }()};
    std::vector<std::vector<double>> ours;
    Solve(c.a, c.m, c.n, rhs, &ours);
    EXPECT_EQ(rank_, c.rank);
    for (size_t k = 0; k < rhs.size(); ++k) {
      std::vector<double> ref(std::max(c.m, c.n), 0.0);
      {
        // The driver overwrites its matrix, so each right-hand side needs a fresh copy.
        Matrix acopy = c.a;
        const int ldb = std::max(c.m, c.n), one = 1;
        std::copy(rhs[k].begin(), rhs[k].end(), ref.begin());
        std::vector<int32_t> jpvt(c.n, 0);
        const double rcond = 2.220446049250313e-16;
        int rank = 0, info = 0, lwork = 1000;
        std::vector<double> work(lwork);
        dgelsy_(&c.m, &c.n, &one, acopy.data(), &c.m, ref.data(), &ldb, jpvt.data(), &rcond, &rank,
                work.data(), &lwork, &info);
      }
      for (int j = 0; j < c.n; ++j) {
        // Solutions for the tiny matrix are near 1e295, so the tolerance grows with the reference
        // value.
        EXPECT_NEAR(ours[k][j], ref[j], 1e-10 * std::max(1.0, std::fabs(ref[j])))
            << c.m << "x" << c.n << " rhs " << k;
      }
    }
  }
}

TEST_F(LeastSquaresTest, ScalingAndZeroMatrix) {
  std::vector<std::vector<double>> out;
  // The matrix is diagonal, so the solution is 1e-300 / 1e-300 = 1 and 4e-300 / 2e-300 = 2. iascl
  // = 1 records that the entries were scaled up before factoring.
  Matrix tiny = {1e-300, 0, 0, 2e-300};
  Solve(tiny, 2, 2, {{1e-300, 4e-300}}, &out);
  EXPECT_EQ(iascl_, 1);
  EXPECT_NEAR(out[0][0], 1.0, 1e-14);
  EXPECT_NEAR(out[0][1], 2.0, 1e-14);
  out.clear();
  // A zero matrix has rank 0, which sends Solve through the branch that skips
  // NUV_LeastSquaresSolve.
  Solve(Matrix(6, 0.0), 3, 2, {{1, 2, 3}}, &out);
  EXPECT_EQ(rank_, 0);
}

}  // namespace
