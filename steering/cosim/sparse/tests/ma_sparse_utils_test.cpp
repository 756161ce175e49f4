// Kernel basis and the matrix utilities of the sparse package.
#include <gtest/gtest.h>

#include <cstdio>

#include "sparse_test_support.h"

namespace {

using namespace sparsetest;

// A x for a dense table.
std::vector<double> Apply(const Dense& d, const std::vector<double>& x) {
  // The result has one entry per line of d. The inner loop runs over x, so x must not be longer
  // than a line of d.
  std::vector<double> y(d.size(), 0.0);
  for (size_t i = 0; i < d.size(); ++i)
    for (size_t j = 0; j < x.size(); ++j) y[i] += d[i][j] * x[j];
  return y;
}

// The single equation x0 + x1 = 0 leaves x1 free: setting it to 1 gives x0 = -1, the one basis
// vector expected below.
TEST(SparseKernel, BasisOfOneLine) {
  OwnedMatrix a(Dense{{1.0, 1.0}});
  OwnedCode code;
  ASSERT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 0);
  EXPECT_EQ(code.c.rank, 1);
  EXPECT_EQ(std::vector<int32_t>(code.c.ker, code.c.ker + code.c.kerLength),
            (std::vector<int32_t>{1, 0, 0}));
  MA_SparseMatrix k{};
  MA_InitSparse(&k);
  ASSERT_EQ(MA_LequSparseKernel(&a.m, &code.c, &k, nullptr), 0);
  ASSERT_EQ(k.nlin, 2);
  ASSERT_EQ(k.ncol, 1);
  double* v = MA_FullMatrixValues(&k);
  EXPECT_DOUBLE_EQ(v[0], -1.0);
  EXPECT_DOUBLE_EQ(v[1], 1.0);
  MA_FreeSparse(&k);
}

TEST(SparseKernel, BasisVectorsSolveTheHomogeneousSystem) {
  const Dense d = {
      {1.0, 2.0, 0.0, 1.0, 0.0}, {0.0, 1.0, 3.0, 0.0, 1.0}, {2.0, 5.0, 3.0, 2.0, 1.0}};  // rank 2
  // The third line is twice the first plus the second (5 = 2 * 2 + 1 in column 1), so 5 columns
  // less rank 2 leave 3 basis vectors.
  OwnedMatrix a(d, 20);
  OwnedCode code;
  MA_LequSparseCodegen(&a.m, &code.c, nullptr);
  ASSERT_EQ(code.c.rank, 2);
  MA_SparseMatrix k{};
  MA_InitSparse(&k);
  ASSERT_EQ(MA_LequSparseKernel(&a.m, &code.c, &k, nullptr), 0);
  ASSERT_EQ(k.nlin, 5);
  ASSERT_EQ(k.ncol, 3);
  for (int c = 0; c < 3; ++c) {
    // The values lie column by column, 5 to a basis vector: vector 2 occupies entries 10 to 14.
    std::vector<double> x(k.value + c * 5, k.value + c * 5 + 5);
    for (double r : Apply(d, x)) EXPECT_NEAR(r, 0.0, 1e-14);
  }
  MA_FreeSparse(&k);
}

TEST(SparseKernel, RegularAndUndecomposedMatrices) {
  OwnedMatrix regular(Dense{{2.0, 1.0}, {0.0, 3.0}});
  OwnedCode code;
  MA_LequSparseCodegen(&regular.m, &code.c, nullptr);
  MA_SparseMatrix k{};
  MA_InitSparse(&k);
  // At full rank only the zero vector solves the homogeneous system, so the call answers 1 and k
  // stays 0 by 0.
  EXPECT_EQ(MA_LequSparseKernel(&regular.m, &code.c, &k, nullptr), 1);
  EXPECT_EQ(k.nlin, 0);
  EXPECT_EQ(k.ncol, 0);
  OwnedMatrix fresh(Dense{{1.0}});
  FILE* f = std::tmpfile();
  // The code record still holds the elimination of the other matrix; the refusal comes from fresh
  // never having been decomposed.
  EXPECT_EQ(MA_LequSparseKernel(&fresh.m, &code.c, &k, f), 3);
  // A stream open for update must be repositioned between writing and reading.
  std::rewind(f);
  char text[128] = {};
  EXPECT_NE(std::fgets(text, sizeof text, f), nullptr);
  EXPECT_STREQ(text, "MA_LequSparseKernel: System matrix is not decomposed  \n");
  std::fclose(f);
}

TEST(SparseUtilities, ComplexToRealForm) {
  OwnedMatrix a(Dense{{2.0}});
  OwnedMatrix b(Dense{{3.0}});
  MA_SparseMatrix r{};
  MA_InitSparse(&r);
  ASSERT_EQ(MA_SparseComplexToReal(&r, &a.m, &b.m, 1.0, 1.0), 0);
  EXPECT_EQ(r.nlin, 2);
  EXPECT_EQ(r.ncol, 2);
  EXPECT_EQ(*MA_SparseElementAddress(&r, 0, 0), 2.0);
  // The real form of A + iB is the block matrix with A, -B above B, A; the minus comes from i * i
  // = -1.
  EXPECT_EQ(*MA_SparseElementAddress(&r, 0, 1), -3.0);
  EXPECT_EQ(*MA_SparseElementAddress(&r, 1, 0), 3.0);
  EXPECT_EQ(*MA_SparseElementAddress(&r, 1, 1), 2.0);
  // Applying it to (x, y) is the complex product (2 + 3i)(x + iy).
  const double x[2] = {1.0, 2.0};
  double y[2];
  ASSERT_EQ(MA_SparseMultiply(&r, x, y), 0);
  // (2 + 3i)(1 + 2i) = -4 + 7i. Small whole numbers are exact in a double, so no tolerance is
  // needed.
  EXPECT_EQ(y[0], 2.0 - 6.0);
  EXPECT_EQ(y[1], 3.0 + 4.0);
  OwnedMatrix wide(Dense{{1.0, 2.0}});
  EXPECT_EQ(MA_SparseComplexToReal(&r, &wide.m, &b.m, 1.0, 1.0), 1);
  MA_FreeSparse(&r);
}

TEST(SparseUtilities, CopyKeepsOrGrowsTheCapacity) {
  OwnedMatrix s(Dense{{1.0, 2.0}, {0.0, 3.0}}, 6);
  // Three nonzero elements plus 6 spare places.
  ASSERT_EQ(s.m.nmax, 9);
  MA_SparseMatrix t{};
  MA_InitSparse(&t);
  // A request of 5 is below the source's capacity of 9, which the copy keeps. The later request of
  // 12 exceeds it and gives 14, while nel stays 3.
  ASSERT_EQ(MA_CopySparse(&s.m, &t, 5), 0);
  EXPECT_EQ(t.nmax, 9);
  ASSERT_EQ(MA_CopySparse(&s.m, &t, 12), 0);
  EXPECT_EQ(t.nmax, 14);
  EXPECT_EQ(t.nel, 3);
  EXPECT_EQ(*MA_SparseElementAddress(&t, 1, 1), 3.0);
  MA_FreeSparse(&t);
}

TEST(SparseUtilities, TransposeMultiplyAndLookup) {
  const Dense d = {{1.0, 0.0, 2.0}, {0.0, 3.0, 0.0}, {4.0, 5.0, 6.0}};
  OwnedMatrix s(d);
  MA_SparseMatrix t{};
  MA_InitSparse(&t);
  ASSERT_EQ(MA_TransposeSparse(&s.m, &t), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Element (i, j) of the transpose is (j, i) of the table; a zero was never stored, so its
      // lookup must give null.
      const double* v = MA_SparseElementAddress(&t, i, j);
      if (d[j][i] == 0.0)
        EXPECT_EQ(v, nullptr);
      else
        EXPECT_EQ(*v, d[j][i]);
    }
  const double x[3] = {1.0, -1.0, 2.0};
  double y[3];
  ASSERT_EQ(MA_SparseMultiply(&s.m, x, y), 0);
  const std::vector<double> exact = Apply(d, {1.0, -1.0, 2.0});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(y[i], exact[i]);
  // Null covers both a position inside the matrix without an element and, next, a line beyond the
  // last one.
  EXPECT_EQ(MA_SparseElementAddress(&s.m, 1, 0), nullptr);
  EXPECT_EQ(MA_SparseElementAddress(&s.m, 3, 0), nullptr);
  EXPECT_EQ(MA_SparseLines(&s.m), 3);
  EXPECT_EQ(MA_SparseColumns(&s.m), 3);
  MA_FreeSparse(&t);
}

TEST(SparseUtilities, FullMatrices) {
  MA_SparseMatrix f{};
  MA_InitSparse(&f);
  EXPECT_EQ(MA_MakeFullMatrix(&f, 0, 3), 1);
  EXPECT_EQ(MA_FullMatrixValues(&f), nullptr);
  ASSERT_EQ(MA_MakeFullMatrix(&f, 2, 3), 0);
  EXPECT_TRUE(MA_IsFullMatrix(&f));
  double* v = MA_FullMatrixValues(&f);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], 0.0);
  MA_SparseMatrix copy{};
  MA_InitSparse(&copy);
  // v points into the storage of f, so this write changes the matrix itself; the last of the 6
  // values shows that the copy covers the full length.
  v[5] = 7.0;
  ASSERT_EQ(MA_CopySparse(&f, &copy, 0), 0);
  EXPECT_EQ(MA_FullMatrixValues(&copy)[5], 7.0);
  EXPECT_EQ(MA_SparseMultiply(&f, v, v), 1);
  f.dim = 0;
  EXPECT_TRUE(MA_SparseDimensionIsZero(&f));
  MA_FreeSparse(&f);
  MA_FreeSparse(&copy);
  // The record itself outlives its arrays and can still be queried: freeing also takes back its
  // mark as a full matrix.
  EXPECT_FALSE(MA_IsFullMatrix(&f));
}

}  // namespace
