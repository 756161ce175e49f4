// Sparse LU: recorded elimination, its replay on new values of the same pattern against a
// dense solve, pivot choice, singular and inconsistent systems, settings and printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sparse_test_support.h"

namespace {

using namespace sparsetest;

std::vector<int32_t> Code(const int32_t* list, int32_t length) { return {list, list + length}; }

std::string Captured(const std::function<void(FILE*)>& write) {
  FILE* f = std::tmpfile();
  write(f);
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  return text;
}

// New values for the positions of the original pattern, as the owner writes them before a replay.
void WritePatternValues(MA_SparseMatrix& a, const int32_t* startline, const int32_t* col,
                        const Dense& d) {
  for (int32_t i = 0; i < a.nlin; ++i)
    for (int32_t k = startline[i]; k < startline[i + 1]; ++k) a.value[k] = d[i][col[k]];
}

TEST(SparseLU, OneByOne) {
  OwnedMatrix a(Dense{{4.0}});
  OwnedCode code;
  ASSERT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 0);
  EXPECT_EQ(Code(code.c.dec, code.c.decLength), (std::vector<int32_t>{0, -1, -1}));
  EXPECT_EQ(Code(code.c.sol, code.c.solLength), (std::vector<int32_t>{0, 0, -1}));
  EXPECT_EQ(code.c.rank, 1);
  double r[1] = {2.0}, x[1] = {0.0};
  EXPECT_EQ(MA_LequSparseSolve(&a.m, &code.c, r, x), 0);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
  EXPECT_TRUE(a.m.flags & MA_DECOMPOSED_FLAG);
  EXPECT_EQ(a.m.follower, nullptr);
}

TEST(SparseLU, CodeGeneratedOnceIsReplayedForNewValuesAndMatchesADenseSolve) {
  std::mt19937 rng(1234);
  for (int n : {2, 5, 12, 30}) {
    for (double density : {0.1, 0.3}) {
      const Dense first = RandomSparse(n, density, rng);
      OwnedMatrix a(first, n * n);
      const std::vector<int32_t> startline(a.m.startline, a.m.startline + n + 1);
      const std::vector<int32_t> col(a.m.col, a.m.col + a.m.nel);
      OwnedCode code;
      ASSERT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 0) << n;
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      std::vector<double> b(n);
      for (double& v : b) v = u(rng);
      for (int round = 0; round < 4; ++round) {
        // Same pattern, new values (round 0 solves with the generated factors themselves).
        Dense d = first;
        if (round > 0) {
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
              if (d[i][j] != 0.0) d[i][j] = u(rng) + (i == j ? 4.0 : 0.0);
          WritePatternValues(a.m, startline.data(), col.data(), d);
          ASSERT_EQ(MA_LequSparseDecomp(&a.m, &code.c), 0);
        }
        std::vector<double> r = b, x(n);
        ASSERT_EQ(MA_LequSparseSolve(&a.m, &code.c, r.data(), x.data()), 0);
        const std::vector<double> exact = DenseSolve(d, b);
        for (int i = 0; i < n; ++i)
          EXPECT_NEAR(x[i], exact[i], 1e-12 * (1.0 + std::fabs(exact[i]))) << n << " " << i;
      }
    }
  }
}

TEST(SparseLU, FillInBeyondTheCapacityGrowsTheStorage) {
  // A cycle that cannot be eliminated without fill-in, stored without spare room.
  const Dense d = {
      {2.0, 1.0, 0.0, 0.0}, {0.0, 3.0, 1.0, 0.0}, {0.0, 0.0, 4.0, 1.0}, {1.0, 0.0, 0.0, 5.0}};
  OwnedMatrix a(d);
  const int32_t nmax0 = a.m.nmax;
  OwnedCode code;
  ASSERT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 0);
  EXPECT_GT(a.m.nel, nmax0);
  EXPECT_GE(a.m.nmax, a.m.nel);
  std::vector<double> r = {1.0, 2.0, 3.0, 4.0}, x(4);
  MA_LequSparseSolve(&a.m, &code.c, r.data(), x.data());
  const std::vector<double> exact = DenseSolve(d, {1.0, 2.0, 3.0, 4.0});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], exact[i], 1e-14);
}

TEST(SparseLU, PivotChoiceInALine) {
  struct Case {
    Dense d;
    int32_t pivotLine;
    int32_t pivotColumn;
  };
  const Case cases[] = {
      {{{0.05, 1.0}}, 0, 1},  // 0.05 is below a tenth of the line's largest magnitude
      {{{1.0, 0.5}}, 0, 0},   // equal column counts: the larger element wins
      {{{0.5, 1.0}}, 0, 1},
      {{{0.5, 1.0, 0.0}, {0.0, 1.0, 1.0}, {0.0, 1.0, 1.0}},
       0,
       0},                               // within the threshold the sparser column wins
      {{{0.5, 1.0}, {0.0, 1.0}}, 1, 1},  // a line with one element is the cheapest pivot line
  };
  for (const Case& c : cases) {
    OwnedMatrix a(c.d);
    OwnedCode code;
    MA_LequSparseCodegen(&a.m, &code.c, nullptr);
    EXPECT_EQ(code.c.isort[0], c.pivotLine) << c.d[0][0] << " " << c.d[0][1];
    EXPECT_EQ(code.c.jsort[0], c.pivotColumn) << c.d[0][0] << " " << c.d[0][1];
  }
  // Equal costs: the line at the earlier position becomes the first pivot line.
  OwnedMatrix diag(Dense{{3.0, 0.0}, {0.0, 5.0}});
  OwnedCode code;
  MA_LequSparseCodegen(&diag.m, &code.c, nullptr);
  EXPECT_EQ(code.c.isort[0], 0);
  EXPECT_EQ(code.c.isort[1], 1);
}

TEST(SparseLU, SingularSystemsKeepWhatCanBeEliminated) {
  {
    // An empty line: structural singularity.
    OwnedMatrix a(Dense{{2.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 4.0}});
    OwnedCode code;
    EXPECT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 1);
    EXPECT_EQ(code.c.criticalLine, 1);
    EXPECT_EQ(code.c.rank, 2);
    std::vector<double> r = {3.0, 0.0, 8.0}, x(3, 9.0);
    EXPECT_EQ(MA_LequSparseSolve(&a.m, &code.c, r.data(), x.data()), 0);
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_DOUBLE_EQ(x[1], 0.0);
    EXPECT_DOUBLE_EQ(x[2], 2.0);
  }
  {
    // A line whose largest magnitude is below the absolute pivot tolerance.
    OwnedMatrix a(Dense{{1.0, 0.0}, {0.0, 5e-16}});
    OwnedCode code;
    EXPECT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 1);
    EXPECT_EQ(code.c.rank, 1);
    EXPECT_EQ(code.c.criticalLine, 1);
    EXPECT_EQ(code.c.criticalColumn, 1);
  }
}

// Rank deficient: the right-hand side must lie in the range, and the solve says whether it does.
// The back substitution takes, for each unknown without a pivot, the residual that the forward
// part left in its line (rho, 0 when consistent); the unknown itself is delivered as 0.
TEST(SparseLU, RankDeficientSystemsWithConsistentAndInconsistentRightHandSides) {
  struct Case {
    Dense a;
    std::vector<double> r;
    int32_t rank;
    int consistency;
    std::vector<double> x;
  };
  // The last line is the sum of the ones before: rho = r2 - r0 - r1; the pivot equations
  // x0 + x2 = r0 and x1 + x2 = r1 with x2 = rho.
  const Dense sum = {{1.0, 0.0, 1.0}, {0.0, 1.0, 1.0}, {1.0, 1.0, 2.0}};
  const Case cases[] = {
      // rho = r1 - r0, x0 = r0 - rho.
      {{{1.0, 1.0}, {1.0, 1.0}}, {1.0, 2.0}, 1, 1, {0.0, 0.0}},
      {{{1.0, 1.0}, {1.0, 1.0}}, {1.0, 1.0}, 1, 0, {1.0, 0.0}},
      // rho = r1 - 2 r0, x0 = (r0 - rho) / 2.
      {{{2.0, 1.0}, {4.0, 2.0}}, {1.0, 5.0}, 1, 1, {-1.0, 0.0}},
      {{{2.0, 1.0}, {4.0, 2.0}}, {1.0, 2.0}, 1, 0, {0.5, 0.0}},
      {sum, {1.0, 2.0, 4.0}, 2, 1, {0.0, 1.0, 0.0}},
      {sum, {1.0, 2.0, 3.0}, 2, 0, {1.0, 2.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.r));
    OwnedMatrix a(c.a);
    OwnedCode code;
    EXPECT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 1);
    EXPECT_EQ(code.c.rank, c.rank);
    std::vector<double> r = c.r, x(c.x.size(), 9.0);
    EXPECT_EQ(MA_LequSparseSolve(&a.m, &code.c, r.data(), x.data()), c.consistency);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_DOUBLE_EQ(x[j], c.x[j]) << j;
  }
}

TEST(SparseLU, ReplayRefusesASmallPivotAndBadSizes) {
  OwnedMatrix a(Dense{{1.0, 0.0}, {0.0, 1.0}});
  OwnedCode code;
  ASSERT_EQ(MA_LequSparseCodegen(&a.m, &code.c, nullptr), 0);
  a.m.value[0] = 1.0;
  a.m.value[1] = 5e-5;
  EXPECT_EQ(MA_LequSparseDecomp(&a.m, &code.c), 1);
  a.m.value[1] = 2e-4;
  EXPECT_EQ(MA_LequSparseDecomp(&a.m, &code.c), 0);
  a.m.nmax = 1;
  EXPECT_EQ(MA_LequSparseDecomp(&a.m, &code.c), 2);
  OwnedCode none;
  EXPECT_EQ(MA_LequSparseDecomp(&a.m, &none.c), 2);
  double r[2] = {1.0, 1.0}, x[2];
  EXPECT_EQ(MA_LequSparseSolve(&a.m, &none.c, r, x), 1);
  EXPECT_EQ(x[0], 0.0);
}

TEST(SparseLU, RefusesFullAndEmptyMatrices) {
  MA_SparseMatrix full{};
  MA_InitSparse(&full);
  ASSERT_EQ(MA_MakeFullMatrix(&full, 2, 2), 0);
  OwnedCode code;
  EXPECT_EQ(Captured([&](FILE* f) { EXPECT_EQ(MA_LequSparseCodegen(&full, &code.c, f), 5); }),
            "System matrix used as a full description  \n");
  MA_FreeSparse(&full);
  MA_SparseMatrix empty{};
  MA_InitSparse(&empty);
  EXPECT_EQ(MA_LequSparseCodegen(&empty, &code.c, nullptr), 2);
  empty.nlin = empty.ncol = 2;
  EXPECT_EQ(MA_LequSparseCodegen(&empty, &code.c, nullptr), 1);
}

TEST(SparseLU, MessagesAndOptions) {
  const char* text = "unchanged";
  EXPECT_EQ(MA_LequSparseMessage(1, &text), 1);
  EXPECT_STREQ(text, "MA_LequSparseCodegen: matrix singular");
  EXPECT_EQ(MA_LequSparseMessage(3, &text), 2);
  EXPECT_STREQ(text, "MA_LequSparseCodegen: not enough memory");
  EXPECT_EQ(MA_LequSparseMessage(0, &text), 0);
  EXPECT_STREQ(text, "");
  text = "unchanged";
  EXPECT_EQ(MA_LequSparseMessage(9, &text), 0);
  EXPECT_STREQ(text, "unchanged");

  const double value = 0.25;
  const int32_t level = 3;
  EXPECT_EQ(MA_SetSparseOption(nullptr, "egpivsw", nullptr, &value), 1);  // no record
  OwnedCode code;
  EXPECT_EQ(MA_SetSparseOption(&code.c, "egpivsw", nullptr, &value), 0);
  EXPECT_EQ(code.c.gener_piv_scope, 0.25);
  EXPECT_EQ(MA_SetSparseOption(&code.c, "decomp_piv_scope", nullptr, &value), 0);
  EXPECT_EQ(code.c.decomp_piv_scope, 0.25);
  EXPECT_EQ(MA_SetSparseOption(&code.c, "gener", nullptr, &value), 1);
  EXPECT_EQ(MA_SetSparseOption(&code.c, "piv_abs_tol", nullptr, nullptr), 1);
  EXPECT_EQ(MA_SetSparseOption(&code.c, "SparseDebug", &level, nullptr), 0);
  EXPECT_EQ(code.c.SparseDebug, 3);
  EXPECT_EQ(MA_SetSparseOption(&code.c, "SparseDebug", nullptr, &value), 1);
  EXPECT_EQ(Captured([&](FILE* f) { MA_PrintSparseSettings(&code.c, f); }),
            "\n  sparse matrix solver"
            "\n  piv_abs_tol  piv_rel_tol  gener_piv_scope  decomp_piv_scope  SparseDebug"
            "\n      1.0e-15      1.0e-10          2.5e-01           2.5e-01            3");
}

TEST(SparseLU, PrintingAndTrace) {
  OwnedMatrix a(Dense{{2.0, 0.0}, {1.0, 3.0}});
  EXPECT_EQ(Captured([&](FILE* f) { MA_PrintSparse(&a.m, f); }),
            "\n    line (nlin):  2  column (ncol): 2 elements (nel):  3   nmax: 3 \n"
            " not decomposed\n"
            "                value         col  startline\n"
            "       0     2.000000e+00       0          0   \n"
            "       1     1.000000e+00       0          1   \n"
            "       2     3.000000e+00       1          3   \n");
  OwnedCode code;
  code.c.SparseDebug = 5;
  const std::string trace =
      Captured([&](FILE* f) { EXPECT_EQ(MA_LequSparseCodegen(&a.m, &code.c, f), 0); });
  for (const char* piece :
       {"\n start lequsparse_codegen", "\n\n\n pivot step, niz = 2  \n\n", "decomposition code \n",
        "\n end of lequsparse_codegen \n\n", "    follower"})
    EXPECT_NE(trace.find(piece), std::string::npos) << piece;
  EXPECT_EQ(Captured([&](FILE* f) { MA_PrintSparseStatistics(&code.c, f); }),
            "\n  sparse matrix solver"
            "\n  fill_ins  dec_code_length  sol_code_length  fill_ins_after_dec"
            "\n         3                6                9                   3"
            "\n  sec_nonzero_elements      rank"
            "\n                     0         2 \n");
  MA_SparseMatrix empty{};
  MA_InitSparse(&empty);
  EXPECT_EQ(Captured([&](FILE* f) { MA_PrintSparse(&empty, f); }),
            "\n MA_PrintSparse:  matrix empty\n");
}

TEST(SparseLU, EveryTraceLevelLeavesTheResultAlone) {
  const Dense singular = {{1.0, 2.0, 0.0}, {0.0, 0.0, 0.0}, {3.0, 0.0, 1.0}};
  for (int level = 0; level <= 5; ++level) {
    OwnedMatrix a(singular, 9);
    OwnedCode code;
    code.c.SparseDebug = level;
    int result = -1;
    const std::string trace =
        Captured([&](FILE* f) { result = MA_LequSparseCodegen(&a.m, &code.c, f); });
    EXPECT_EQ(result, 1) << level;
    EXPECT_EQ(code.c.rank, 2) << level;
    EXPECT_EQ(trace.empty(), level == 0) << level;
    const bool reportsSingularity =
        trace.find("structural singular in decomposition step 0") != std::string::npos;
    EXPECT_EQ(reportsSingularity, level == 1 || level == 5) << level;
  }
}

TEST(SparseLU, SingularityNamesVariableAndEquation) {
  OwnedMatrix a(Dense{{1.0, 0.0}, {0.0, 0.0}});  // the second line holds no element
  OwnedCode code;
  MA_SetVariableNameFn(&code.c, [](int32_t c) { return c == 1 ? "x2" : "?"; });
  MA_SetEquationNameFn(&code.c, [](int32_t l) { return l == 1 ? "eq2" : "?"; });
  const std::string text =
      Captured([&](FILE* f) { EXPECT_EQ(MA_LequSparseCodegen(&a.m, &code.c, f), 1); });
  // Every pivot step meets the empty line again.
  EXPECT_EQ(text,
            "structural singular at variable: x2,  equation: eq2"
            "structural singular at variable: x2,  equation: eq2");
}

}  // namespace
