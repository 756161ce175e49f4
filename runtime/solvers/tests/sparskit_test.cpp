// The sparse toolkit of the incomplete-LU preconditioner against dense computations:
// factorisations and solves, scaling, conversions, permutations, sums and level sets.
#include "sparskit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A matrix in 1-based CSR storage built from a dense row-major table (zeros not stored).
struct Csr {
  // The order of the fields matters, since the sums below fill a Csr by position: n, ncol, a, ja,
  // ia.
  int n = 0, ncol = 0;
  std::vector<double> a;
  // Row i occupies positions ia(i) to ia(i + 1) - 1 of a and ja, so ia has n + 1 entries. For {{3,
  // -4}, {0, 2}} ja is 1, 2, 2 and ia is 1, 3, 4.
  std::vector<int> ja, ia;

  // The table needs at least one row, because the column count is read from the first, and rows of
  // equal length.
  static Csr FromDense(const std::vector<std::vector<double>>& m) {
    Csr c;
    c.n = static_cast<int>(m.size());
    c.ncol = static_cast<int>(m[0].size());
    c.ia.push_back(1);
    for (const auto& row : m) {
      for (size_t j = 0; j < row.size(); ++j)
        if (row[j] != 0.0) {
          c.a.push_back(row[j]);
          c.ja.push_back(static_cast<int>(j) + 1);
        }
      // Pushed for an empty row too, which then repeats the previous pointer; without it the later
      // rows would shift up by one.
      c.ia.push_back(static_cast<int>(c.a.size()) + 1);
    }
    return c;
  }
  // Entries stored twice are summed. Only positions below the last row pointer are read, so a and
  // ja may be longer than the matrix, as the output arrays of the sums are.
  std::vector<std::vector<double>> Dense() const {
    std::vector<std::vector<double>> m(static_cast<size_t>(n),
                                       std::vector<double>(static_cast<size_t>(ncol), 0.0));
    for (int i = 1; i <= n; ++i)
      for (int k = ia[static_cast<size_t>(i - 1)]; k < ia[static_cast<size_t>(i)]; ++k)
        m[static_cast<size_t>(i - 1)][static_cast<size_t>(ja[static_cast<size_t>(k - 1)] - 1)] +=
            a[static_cast<size_t>(k - 1)];
    return m;
  }
};

// x = A^-1 b by Gaussian elimination with partial pivoting (the independent reference).
std::vector<double> DenseSolve(std::vector<std::vector<double>> m, std::vector<double> b) {
  // Matrix and right-hand side were passed by value, so the elimination can destroy them while the
  // caller keeps its own. The matrix must be nonsingular, as no pivot is tested for zero.
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[p][k])) p = i;
    std::swap(m[k], m[p]);
    std::swap(b[k], b[p]);
    for (size_t i = k + 1; i < n; ++i) {
      double f = m[i][k] / m[k][k];
      for (size_t j = k; j < n; ++j) m[i][j] -= f * m[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  // The test reads i before it is decremented, so the body sees n - 1 down to 0 and the unsigned
  // index never has to be negative.
  for (size_t i = n; i-- > 0;) {
    double s = b[i];
    for (size_t j = i + 1; j < n; ++j) s -= m[i][j] * x[j];
    x[i] = s / m[i][i];
  }
  return x;
}

// The factors of ILUT or ILUTP with their work arrays.
struct Factors {
  // room is both the length of alu and jlu and the limit handed to the routines as iwk, so the two
  // must stay equal for the overflow codes to come before a write past the end.
  explicit Factors(int n, int room)
      : n(n),
        iwk(room),
        alu(static_cast<size_t>(room)),
        jlu(static_cast<size_t>(room)),
        ju(static_cast<size_t>(n)),
        w(static_cast<size_t>(n + 1)),
        jw(2 * static_cast<size_t>(n)),
        iperm(2 * static_cast<size_t>(n)) {}
  int Ilut(const Csr& m, int lfil, double droptol) {
    // Starts at a value the tests never expect, so a call that failed to set it could not pass for
    // success.
    int ierr = 99;
    ILUT(&n, m.a.data(), m.ja.data(), m.ia.data(), &lfil, &droptol, alu.data(), jlu.data(),
         ju.data(), &iwk, w.data(), jw.data(), &ierr);
    return ierr;
  }
  // Takes the matrix as non-const because ILUTP may renumber its columns in place; a caller that
  // still needs the matrix passes a copy.
  int Ilutp(Csr& m, int lfil, double droptol, double permtol, int mbloc) {
    int ierr = 99;
    ILUTP(&n, m.a.data(), m.ja.data(), m.ia.data(), &lfil, &droptol, &permtol, &mbloc, alu.data(),
          jlu.data(), ju.data(), &iwk, w.data(), jw.data(), iperm.data(), &ierr);
    return ierr;
  }
  // Usable only after a successful factorisation. After ILUTP the result is in the permuted order
  // of the columns and has to be mapped back through iperm.
  std::vector<double> Solve(const std::vector<double>& b) const {
    std::vector<double> x(b.size());
    lusol(&n, b.data(), x.data(), alu.data(), jlu.data(), ju.data());
    return x;
  }
  // The first n + 1 entries of jlu point to the starts of the rows, so last minus first is the
  // number of entries kept in L and U together, without the diagonal.
  int StoredOffDiagonal() const { return jlu[static_cast<size_t>(n)] - jlu[0]; }
  int n, iwk;
  // The first n places hold the inverted pivots, place n + 1 is spare, and the rows of L and U
  // follow from n + 2. ju tells where the U part of each row begins.
  std::vector<double> alu;
  std::vector<int> jlu, ju;
  std::vector<double> w;
  std::vector<int> jw, iperm;
};

// In each row the diagonal exceeds the sum of the other magnitudes, for example 4 against 1.5 in
// row 1, so elimination without pivoting is stable.
const std::vector<std::vector<double>> kNonsymmetric = {
    {4, -1, 0, 0.5, 0}, {-2, 5, 1, 0, 0}, {0, 1, 6, -1, 2}, {1, 0, -1, 5, 1}, {0, 0.5, 2, 1, 7}};

// ASSERT_EQ needs a void function and leaves only this helper, not the calling test; it keeps the
// loop from reading past the shorter vector.
void ExpectVectorsNear(const std::vector<double>& a, const std::vector<double>& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

TEST(Ilut, WithoutDroppingTheFactorsSolveExactly) {
  Csr m = Csr::FromDense(kNonsymmetric);
  Factors f(m.n, 100);
  // A fill limit of n with a drop tolerance of 0 discards nothing, so the incomplete factorisation
  // becomes a complete LU.
  ASSERT_EQ(f.Ilut(m, m.n, 0.0), 0);
  const std::vector<double> b = {1, -2, 3, 0.5, 4};
  ExpectVectorsNear(f.Solve(b), DenseSolve(kNonsymmetric, b), 1e-13);
}

TEST(Ilut, FillZeroKeepsTheDiagonalAlone) {
  Csr m = Csr::FromDense(kNonsymmetric);
  Factors f(m.n, 100);
  // lfil limits the entries kept per row in L and in U separately; 0 leaves neither any.
  ASSERT_EQ(f.Ilut(m, 0, 0.0), 0);
  EXPECT_EQ(f.StoredOffDiagonal(), 0);
  // Only row 1 is untouched by elimination: its pivot is the diagonal 4.
  EXPECT_DOUBLE_EQ(f.alu[0], 0.25);
}

TEST(Ilut, ErrorCodesAndTheReplacedDiagonal) {
  Factors f(3, 50);
  // The second row has no entry at all, so there is no norm to scale the dropping with. The next
  // case is refused for its negative fill limit.
  EXPECT_EQ(f.Ilut(Csr::FromDense({{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}), 3, 0.0), -5);
  EXPECT_EQ(f.Ilut(Csr::FromDense({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), -1, 0.0), -4);
  // Off-diagonal entries start at n + 2 = 5, so a room of 5 holds one of them, while the first row
  // already needs two in U.
  EXPECT_EQ(Factors(3, 5).Ilut(Csr::FromDense({{1, 1, 1}, {1, 2, 1}, {1, 1, 3}}), 3, 0.0), -3);
  // Storage starts at 6 and ends at 7. The last row has three entries in L and the third no longer
  // fits, hence a code different from that for U.
  EXPECT_EQ(Factors(4, 7).Ilut(
                Csr::FromDense({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}), 4, 0.0),
            -2);
  // A missing diagonal becomes (1e-4 in single precision + droptol) times the mean
  // magnitude of the row.
  ASSERT_EQ(f.Ilut(Csr::FromDense({{2, 0, 0}, {0, 0, 3}, {0, 0, 1}}), 3, 0.0), 0);
  // The mean is taken over the stored entries: row 2 stores only the 3, so it is 3 and not 3 / 3 =
  // 1. alu holds the reciprocal of the pivot.
  EXPECT_DOUBLE_EQ(f.alu[1], 1.0 / (static_cast<double>(0.0001f) * 3.0));
}

TEST(Ilutp, WithoutPermutationItMatchesIlut) {
  Csr m = Csr::FromDense(kNonsymmetric), copy = m;
  Factors a(m.n, 100), b(m.n, 100);
  ASSERT_EQ(a.Ilut(m, 2, 0.05), 0);
  // With permtol 0 no column is ever exchanged, so iperm stays the identity and the factors must
  // match in structure as well as in value.
  ASSERT_EQ(b.Ilutp(copy, 2, 0.05, 0.0, m.n), 0);
  for (int i = 0; i < m.n; ++i) EXPECT_EQ(b.iperm[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(a.jlu, b.jlu);
  ExpectVectorsNear(a.alu, b.alu, 1e-15);
}

// A matrix whose diagonal is small: ILUTP swaps columns, and the solve with the column
// permutation applied gives the exact solution.
TEST(Ilutp, PivotingPermutesColumnsAndStillSolves) {
  const std::vector<std::vector<double>> dense = {{0.001, 5, 0}, {4, 0.001, 1}, {0, 2, 3}};
  Csr m = Csr::FromDense(dense);
  Factors f(3, 50);
  ASSERT_EQ(f.Ilutp(m, 3, 0.0, 0.5, 3), 0);
  // In row 1 the 5 times permtol 0.5 is 2.5, well above the diagonal 0.001, so the column of the 5
  // is moved to the front.
  EXPECT_NE(f.iperm[0], 1);
  const std::vector<double> b = {1, 2, 3};
  // The factors are those of A with columns permuted: x_old(iperm(k)) = x_new(k).
  std::vector<double> xNew = f.Solve(b), x(3);
  for (int k = 0; k < 3; ++k)
    x[static_cast<size_t>(f.iperm[static_cast<size_t>(k)] - 1)] = xNew[static_cast<size_t>(k)];
  ExpectVectorsNear(x, DenseSolve(dense, b), 1e-12);
}

TEST(Qsplit, SplitsAroundTheCutAndIgnoresCutsOutOfRange) {
  std::vector<double> a = {1, -7, 3, 0.5, -4, 2};
  std::vector<int> ind = {1, 2, 3, 4, 5, 6};
  // By magnitude the values are 7, 4, 3, 2, 1, 0.5, so a cut at 3 puts the 3 in third place. The
  // order within either side is left open, which is why the checks compare only with the cut.
  int n = 6, ncut = 3;
  qsplit(a.data(), ind.data(), &n, &ncut);
  for (int i = 0; i < 2; ++i) EXPECT_GE(std::fabs(a[static_cast<size_t>(i)]), std::fabs(a[2]));
  for (int i = 3; i < 6; ++i) EXPECT_LE(std::fabs(a[static_cast<size_t>(i)]), std::fabs(a[2]));
  EXPECT_DOUBLE_EQ(std::fabs(a[2]), 3.0);
  // ind must travel with the values: each one is looked up at its former position.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(a[static_cast<size_t>(i)],
              std::vector<double>(
                  {1, -7, 3, 0.5, -4, 2})[static_cast<size_t>(ind[static_cast<size_t>(i)] - 1)]);
  const std::vector<double> before = a;
  for (int cut : {0, 7}) {
    qsplit(a.data(), ind.data(), &n, &cut);
    EXPECT_EQ(a, before);
  }
}

TEST(Lusol, TheIdentityFactorsReturnTheRightHandSide) {
  Csr eye = Csr::FromDense({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  Factors f(3, 20);
  ASSERT_EQ(f.Ilut(eye, 3, 0.0), 0);
  EXPECT_EQ(f.Solve({3, -1, 2}), std::vector<double>({3, -1, 2}));
}

TEST(Scaling, RowNormsAndScalings) {
  Csr m = Csr::FromDense({{3, -4}, {0, 2}});
  int nrow = 2;
  std::vector<double> diag(2);
  // One pair for each nrm, for the rows (3, -4) and (0, 2): the largest magnitude, the sum of
  // magnitudes, the Euclidean length and the sum of squares, such as 4, 7, 5 and 25.
  const double expected[4][2] = {{4, 2}, {7, 2}, {5, 2}, {25, 4}};
  for (int nrm = 0; nrm < 4; ++nrm) {
    rnrms(&nrow, &nrm, m.a.data(), m.ja.data(), m.ia.data(), diag.data());
    EXPECT_DOUBLE_EQ(diag[0], expected[nrm][0]) << nrm;
    EXPECT_DOUBLE_EQ(diag[1], expected[nrm][1]) << nrm;
  }
  std::vector<double> b(m.a.size());
  std::vector<int> jb(m.ja.size()), ib(m.ia.size());
  const int job = 1, nrm = 1;
  int ierr = -1;
  // Each row is divided by its own norm, 7 and 2. The result goes to b, jb and ib, so m stays
  // unscaled for the column scaling that follows.
  roscal(&nrow, &job, &nrm, m.a.data(), m.ja.data(), m.ia.data(), diag.data(), b.data(), jb.data(),
         ib.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(b, std::vector<double>({3.0 / 7, -4.0 / 7, 1.0}));
  EXPECT_EQ(jb, m.ja);
  const std::vector<double> columns = {10, 100};
  // Column j is multiplied by its factor: 3 * 10, -4 * 100 and 2 * 100.
  amudia(&nrow, &job, m.a.data(), m.ja.data(), m.ia.data(), columns.data(), b.data(), jb.data(),
         ib.data());
  EXPECT_EQ(b, std::vector<double>({30, -400, 200}));
  Csr zero = Csr::FromDense({{1, 0}, {0, 0}});
  // A row without entries has norm 0 and cannot be scaled; ierr is the number of that row.
  roscal(&nrow, &job, &nrm, zero.a.data(), zero.ja.data(), zero.ia.data(), diag.data(), b.data(),
         jb.data(), ib.data(), &ierr);
  EXPECT_EQ(ierr, 2);
}

TEST(Conversions, CoordinatesToRowsKeepTheOrderOfEachRow) {
  const std::vector<double> a = {5, 1, 2, 7};
  const std::vector<int> ir = {2, 1, 2, 1}, jc = {3, 2, 1, 1};
  int nrow = 2, nnz = 4;
  std::vector<double> ao(4);
  std::vector<int> jao(4), iao(3);
  // Row 1 receives its entries as they come in the input, column 2 before column 1, so the output
  // rows are not sorted by column.
  coocsr(&nrow, &nnz, a.data(), ir.data(), jc.data(), ao.data(), jao.data(), iao.data());
  EXPECT_EQ(iao, std::vector<int>({1, 3, 5}));
  EXPECT_EQ(ao, std::vector<double>({1, 7, 5, 2}));
  EXPECT_EQ(jao, std::vector<int>({2, 1, 3, 1}));
  // The in-place form gives the same rows.
  std::vector<double> a2 = a;
  // ia2 enters with one row number per entry and leaves with the row pointers in its first nrow +
  // 1 places, so it needs the larger of the two lengths.
  std::vector<int> ja2 = jc, ia2 = {2, 1, 2, 1}, iwk(3);
  const int job = 1;
  coicsr(&nrow, &nnz, &job, a2.data(), ja2.data(), ia2.data(), iwk.data());
  EXPECT_EQ(std::vector<int>(ia2.begin(), ia2.begin() + 3), std::vector<int>({1, 3, 5}));
  Csr back;
  back.n = 2;
  back.ncol = 3;
  back.a = a2;
  back.ja = ja2;
  back.ia = {ia2[0], ia2[1], ia2[2]};
  // Compared as dense tables, because the in-place form may order the entries within a row
  // differently.
  EXPECT_EQ(back.Dense(), std::vector<std::vector<double>>({{7, 1, 0}, {2, 0, 5}}));
}

TEST(Conversions, TransposingTwiceSortsTheRows) {
  Csr m;
  m.n = 2;
  m.ncol = 3;
  m.a = {1, 2, 3};
  m.ja = {3, 1, 2};
  m.ia = {1, 3, 4};
  int n = 2, ncol = 3, job = 1, ipos = 1;
  std::vector<double> t(3), back(3);
  std::vector<int> jt(3), it(4), jback(3), iback(3);
  // The transpose has ncol rows and therefore ncol + 1 = 4 pointers. It is filled row by row from
  // the source, so its column numbers ascend, and a second transposition returns the matrix with
  // sorted rows.
  csrcsc2(&n, &ncol, &job, &ipos, m.a.data(), m.ja.data(), m.ia.data(), t.data(), jt.data(),
          it.data());
  csrcsc2(&ncol, &n, &job, &ipos, t.data(), jt.data(), it.data(), back.data(), jback.data(),
          iback.data());
  EXPECT_EQ(back, std::vector<double>({2, 1, 3}));
  EXPECT_EQ(jback, std::vector<int>({1, 3, 2}));
  EXPECT_EQ(iback, m.ia);
  // Row numbers of every entry in place of the row pointers.
  std::vector<int> shared = m.ia;
  // The array serves as input pointers and as output row numbers, so it must hold n + 1 of the
  // former and nnz of the latter; both are 3 here.
  shared.resize(3);
  int nnz = 0, nzmax = 3, ierr = -1;
  // With this job neither values nor column numbers are written, so null may stand for those
  // outputs.
  const int rowsOnly = 1;
  csrcoo(&n, &rowsOnly, &nzmax, m.a.data(), m.ja.data(), shared.data(), &nnz, nullptr,
         shared.data(), nullptr, &ierr);
  EXPECT_EQ(nnz, 3);
  EXPECT_EQ(shared, std::vector<int>({1, 1, 2}));
  // Three entries do not fit into two places, which is reported through ierr.
  nzmax = 2;
  csrcoo(&n, &rowsOnly, &nzmax, m.a.data(), m.ja.data(), m.ia.data(), &nnz, nullptr, jt.data(),
         nullptr, &ierr);
  EXPECT_EQ(ierr, 1);
}

TEST(Conversions, DenseBandAndDiagonalForms) {
  const std::vector<std::vector<double>> tri = {
      {2, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 2}};
  Csr m = Csr::FromDense(tri);
  int n = 4, ierr = -1;
  std::vector<double> dns(16);
  csrdns(&n, &n, m.a.data(), m.ja.data(), m.ia.data(), dns.data(), &n, &ierr);
  EXPECT_EQ(ierr, 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(dns[static_cast<size_t>(i + 4 * j)],
                tri[static_cast<size_t>(i)][static_cast<size_t>(j)]);
  // Row 3 is the first with an entry in column 4, outside the three columns allowed, and ierr
  // gives its number.
  int three = 3;
  csrdns(&n, &three, m.a.data(), m.ja.data(), m.ia.data(), dns.data(), &n, &ierr);
  EXPECT_EQ(ierr, 3);

  // lowd = 0 asks the routine to choose the lowest row itself, ml + mu + 1 = 3. The last two calls
  // set it and are held to it.
  int ml = 0, mu = 0, lowd = 0, nabd = 5, job = 1;
  std::vector<double> abd(20, 9.0);
  csrbnd(&n, m.a.data(), m.ja.data(), m.ia.data(), &job, abd.data(), &nabd, &lowd, &ml, &mu, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ml, 1);
  EXPECT_EQ(mu, 1);
  EXPECT_EQ(lowd, 3);
  // Entry (i, j) at abd(i - j + lowd - ml, j): the diagonal in row 2, the superdiagonal in
  // row 1, the subdiagonal in row 3.
  EXPECT_EQ(abd[1 + 5 * 0], 2.0);
  EXPECT_EQ(abd[0 + 5 * 1], -1.0);
  EXPECT_EQ(abd[2 + 5 * 0], -1.0);
  // Three diagonals do not fit into two rows.
  int small = 2;
  lowd = 2;
  csrbnd(&n, m.a.data(), m.ja.data(), m.ia.data(), &job, abd.data(), &small, &lowd, &ml, &mu,
         &ierr);
  EXPECT_EQ(ierr, -2);
  // The lowest row 6 would lie outside the 5 rows of abd.
  lowd = 6;
  csrbnd(&n, m.a.data(), m.ja.data(), m.ia.data(), &job, abd.data(), &nabd, &lowd, &ml, &mu, &ierr);
  EXPECT_EQ(ierr, -1);

  // The two fullest diagonals (main, then the first of the equally full off-diagonals by
  // offset); the rest stays in row storage.
  int idiag = 2, ndiag = 4;
  const int diaJob = 11;
  std::vector<double> diag(8), ao(10);
  // ind has one counter for each of the 2n - 1 = 7 possible diagonals.
  std::vector<int> ioff(2), jao(10), iao(5), ind(7);
  csrdia(&n, &idiag, &diaJob, m.a.data(), m.ja.data(), m.ia.data(), &ndiag, diag.data(),
         ioff.data(), ao.data(), jao.data(), iao.data(), ind.data());
  EXPECT_EQ(idiag, 2);
  EXPECT_EQ(ioff, std::vector<int>({0, -1}));
  EXPECT_EQ(std::vector<double>(diag.begin(), diag.begin() + 4), std::vector<double>({2, 2, 2, 2}));
  // Of the 10 entries, 4 + 3 go to the two diagonals. The superdiagonal remains, one entry in each
  // of rows 1 to 3, and the repeated 4 marks row 4 as empty.
  EXPECT_EQ(iao, std::vector<int>({1, 2, 3, 4, 4}));
  EXPECT_EQ(std::vector<int>(jao.begin(), jao.begin() + 3), std::vector<int>({2, 3, 4}));
}

TEST(Permutations, VectorsRowsAndColumns) {
  std::vector<double> x = {10, 20, 30};
  std::vector<int> perm = {2, 3, 1};
  int n = 3;
  // Entry i moves to place perm(i): 10 goes to place 2, 20 to 3 and 30 to 1. perm has to come back
  // unchanged, since the calls below use it again.
  dvperm(&n, x.data(), perm.data());
  EXPECT_EQ(x, std::vector<double>({30, 10, 20}));
  EXPECT_EQ(perm, std::vector<int>({2, 3, 1}));
  std::vector<int> ix = {10, 20, 30};
  ivperm(&n, ix.data(), perm.data());
  EXPECT_EQ(ix, std::vector<int>({30, 10, 20}));
  std::vector<int> identity = {1, 2, 3};
  // With the identity each cycle has length one, and the cycle walk must still end.
  dvperm(&n, x.data(), identity.data());
  EXPECT_EQ(x, std::vector<double>({30, 10, 20}));

  // P A P^T against the dense permutation.
  Csr m = Csr::FromDense({{1, 2, 0}, {0, 3, 4}, {5, 0, 6}});
  // Copied only to get arrays of the right size; dperm fills them.
  Csr out = m;
  const int job = 1;
  dperm(&n, m.a.data(), m.ja.data(), m.ia.data(), out.a.data(), out.ja.data(), out.ia.data(),
        perm.data(), perm.data(), &job);
  auto a = m.Dense(), b = out.Dense();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(b[static_cast<size_t>(perm[static_cast<size_t>(i)] - 1)]
                 [static_cast<size_t>(perm[static_cast<size_t>(j)] - 1)],
                a[static_cast<size_t>(i)][static_cast<size_t>(j)]);
}

TEST(Sums, MergedAndUnsortedSumsAgree) {
  Csr a = Csr::FromDense({{1, 0, 2}, {0, 0, 0}, {0, 3, 0}});
  // Entry (1, 3) sums to 2 - 2 = 0 but stays stored, so row 1 counts three entries, not two.
  Csr b = Csr::FromDense({{0, 4, -2}, {0, 0, 0}, {5, 0, 0}});
  int n = 3, job = 1, nzmax = 10, ierr = -1;
  std::vector<double> c(10), c1(10);
  std::vector<int> jc(10), ic(4), jc1(10), ic1(4), iw(3);
  aplb(&n, &n, &job, a.a.data(), a.ja.data(), a.ia.data(), b.a.data(), b.ja.data(), b.ia.data(),
       c.data(), jc.data(), ic.data(), &nzmax, iw.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  aplb1(&n, &n, &job, a.a.data(), a.ja.data(), a.ia.data(), b.a.data(), b.ja.data(), b.ia.data(),
        c1.data(), jc1.data(), ic1.data(), &nzmax, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ic1, std::vector<int>({1, 4, 4, 6}));  // the empty row stays empty
  Csr sum{3, 3, c, jc, ic}, merged{3, 3, c1, jc1, ic1};
  EXPECT_EQ(sum.Dense(), merged.Dense());
  // The merged sum walks two sorted rows side by side and so keeps the columns ascending. The
  // other sum promises no order, hence the dense comparison above.
  EXPECT_EQ(std::vector<int>(jc1.begin(), jc1.begin() + 5), std::vector<int>({1, 2, 3, 1, 2}));
  const double s = 0.5;
  // Computes A + s B: the cancelled entry becomes 2 + 0.5 * -2 = 1, and entries found only in B
  // are halved.
  aplsb1(&n, &n, a.a.data(), a.ja.data(), a.ia.data(), &s, b.a.data(), b.ja.data(), b.ia.data(),
         c1.data(), jc1.data(), ic1.data(), &nzmax, &ierr);
  EXPECT_EQ(std::vector<double>(c1.begin(), c1.begin() + 5),
            std::vector<double>({1, 2, 1, 2.5, 3}));
  // Exactly nzmax entries is refused by the merged sum, accepted by the other.
  nzmax = 5;
  aplb1(&n, &n, &job, a.a.data(), a.ja.data(), a.ia.data(), b.a.data(), b.ja.data(), b.ia.data(),
        c1.data(), jc1.data(), ic1.data(), &nzmax, &ierr);
  // ierr is the row in which the limit was reached: three entries come from row 1, and row 3
  // brings the total to 5.
  EXPECT_EQ(ierr, 3);
  aplb(&n, &n, &job, a.a.data(), a.ja.data(), a.ia.data(), b.a.data(), b.ja.data(), b.ia.data(),
       c.data(), jc.data(), ic.data(), &nzmax, iw.data(), &ierr);
  EXPECT_EQ(ierr, 0);
}

TEST(Sums, ShiftInsertsTheMissingDiagonalsInPlace) {
  Csr m = Csr::FromDense({{0, 1, 0}, {2, 0, 3}, {0, 4, 0}});
  // The matrix has four entries and lacks all three diagonals, so the arrays need 7 places before
  // the call; the routine works in place and cannot enlarge them.
  m.a.resize(7);
  m.ja.resize(7);
  int n = 3;
  const double scal = 10;
  std::vector<int> iw(3);
  aplsca(&n, m.a.data(), m.ja.data(), m.ia.data(), &scal, iw.data());
  Csr shifted = m;
  EXPECT_EQ(shifted.Dense(),
            std::vector<std::vector<double>>({{10, 1, 0}, {2, 10, 3}, {0, 4, 10}}));
  EXPECT_EQ(m.ja, std::vector<int>({1, 2, 1, 2, 3, 2, 3}));
  std::vector<int> idiag(3);
  diapos(&n, m.ja.data(), m.ia.data(), idiag.data());
  // iw comes back with the positions of the diagonal entries, here 1, 4 and 7, as diapos finds
  // them.
  EXPECT_EQ(idiag, iw);
  std::vector<double> x = {1, 2, 3}, y(3);
  amux(&n, x.data(), y.data(), m.a.data(), m.ja.data(), m.ia.data());
  // For x = (1, 2, 3): 10 + 2 = 12, 2 + 20 + 9 = 31 and 8 + 30 = 38.
  EXPECT_EQ(y, std::vector<double>({12, 31, 38}));
}

// The graph of a path 1-2-3 and an edge 4-5.
Csr TwoComponents() {
  return Csr::FromDense(
      {{1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}});
}

TEST(LevelSets, BreadthFirstLevelsOverComponents) {
  Csr g = TwoComponents();
  int n = 5, nfirst = 1, maskval = 1, nlev = 0;
  // The search starts from the nfirst nodes at the head of riord, here node 2. A zero in iperm(1)
  // selects the natural order for picking the next start, so one element is enough.
  std::vector<int> iperm = {0}, mask(5, 1), riord = {2, 0, 0, 0, 0}, levels(6);
  BFS(&n, g.ja.data(), g.ia.data(), &nfirst, iperm.data(), mask.data(), &maskval, riord.data(),
      levels.data(), &nlev);
  // {2}, {1, 3}; the second component starts at its lowest node, a level of its own.
  EXPECT_EQ(nlev, 4);
  EXPECT_EQ(riord, std::vector<int>({2, 1, 3, 4, 5}));
  // Level k fills riord from levels(k) to levels(k + 1) - 1, and the 6 closes the fourth level.
  // The last 0 is simply never written.
  EXPECT_EQ(levels, std::vector<int>({1, 2, 4, 5, 6, 0}));
  // Visited nodes are marked in mask during the search, and the marks are undone before it
  // returns.
  EXPECT_EQ(mask, std::vector<int>(5, 1));
  rversp(&n, riord.data());
  EXPECT_EQ(riord, std::vector<int>({5, 4, 3, 1, 2}));
  int node = 3;
  // Row 3 stores columns 2 and 3, so the diagonal entry counts towards the degree.
  EXPECT_EQ(maskdeg(g.ja.data(), g.ia.data(), &node, mask.data(), &maskval), 2);
}

TEST(LevelSets, APseudoPeripheralNodeOfAPathIsAnEnd) {
  Csr path = Csr::FromDense(
      {{1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {0, 1, 1, 1, 0}, {0, 0, 1, 1, 1}, {0, 0, 0, 1, 1}});
  int n = 5, init = 3, maskval = 1, nlev = 0;
  std::vector<int> mask(5, 1), riord(5), levels(6);
  // init is both the start and the result. From the middle node 3 there are three levels, from
  // either end five, so the search moves outward; which end it reaches is left open.
  perphn(&n, path.ja.data(), path.ia.data(), &init, mask.data(), &maskval, &nlev, riord.data(),
         levels.data());
  EXPECT_TRUE(init == 1 || init == 5) << init;
  EXPECT_EQ(nlev, 5);
}

TEST(LevelSets, StripesCutOneLevelIntoEqualDomains) {
  std::vector<int> riord = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, levels = {1, 11}, map(10), mapptr(4);
  int nlev = 1, ip = 2, ndom = 0;
  // Ten nodes for two domains make five each, so the cut falls inside the single level. mapptr
  // then starts the domains at 1 and 6 and closes at 11.
  stripes(&nlev, riord.data(), levels.data(), &ip, map.data(), mapptr.data(), &ndom);
  EXPECT_EQ(ndom, 2);
  EXPECT_EQ(std::vector<int>(mapptr.begin(), mapptr.begin() + 3), std::vector<int>({1, 6, 11}));
  EXPECT_EQ(map, riord);

  // The two-way partition of the path graph: every node in exactly one domain.
  Csr path = Csr::FromDense({{1, 1, 0, 0, 0, 0},
                             {1, 1, 1, 0, 0, 0},
                             {0, 1, 1, 1, 0, 0},
                             {0, 0, 1, 1, 1, 0},
                             {0, 0, 0, 1, 1, 1},
                             {0, 0, 0, 0, 1, 1}});
  int n = 6, ip1 = 2, ip2 = 2, nfirst = 1;
  std::vector<int> r = {1, 0, 0, 0, 0, 0}, m(6), ptr(8), mask(6), lev(8), iwk(20);
  dblstr(&n, path.ja.data(), path.ia.data(), &ip1, &ip2, &nfirst, r.data(), &ndom, m.data(),
         ptr.data(), mask.data(), lev.data(), iwk.data());
  EXPECT_GE(ndom, 2);
  // The exact number of domains is left open. The pointers must span six nodes, and the sorted
  // list shows that none is missing or repeated.
  EXPECT_EQ(ptr[static_cast<size_t>(ndom)] - ptr[0], 6);
  std::vector<int> sorted(m.begin(), m.begin() + 6);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, std::vector<int>({1, 2, 3, 4, 5, 6}));
}

TEST(Bandwidth, LowerAndUpperBandwidths) {
  Csr m = Csr::FromDense({{1, 0, 2}, {0, 1, 0}, {3, 0, 1}});
  int n = 3, ml = 0, mu = 0;
  getbwd(&n, m.a.data(), m.ja.data(), m.ia.data(), &ml, &mu);
  // The widest entry below the diagonal is (3, 1), 3 - 1 = 2; above it (1, 3) gives the same
  // distance.
  EXPECT_EQ(ml, 2);
  EXPECT_EQ(mu, 2);
  std::vector<int> ind(5);
  int idiag = 0;
  infdia(&n, m.ja.data(), m.ia.data(), ind.data(), &idiag);
  EXPECT_EQ(idiag, 3);
  // Diagonal j - i is counted at place j - i + n, so offsets -2, 0 and 2 fall on 1, 3 and 5. idiag
  // counts the places that are not zero.
  EXPECT_EQ(ind, std::vector<int>({1, 0, 3, 0, 1}));
}

}  // namespace
