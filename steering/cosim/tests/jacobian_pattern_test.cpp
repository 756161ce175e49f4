// The sparse Jacobian pattern and its column groups, checked against the incidence matrix.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cv_sparse.h"
#include "nuv_solver.h"

using namespace steering_cv;

namespace {

struct Case {
  std::string name;
  int n;
  std::vector<std::pair<int, int>> entries;  // (row, column) with an incidence
  int minGroups;                             // the largest set of pairwise conflicting columns
  int maxGroups;
  int added;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Incidence(const Case& c) {
  std::vector<uint8_t> m(static_cast<size_t>(c.n * c.n), 0);
  for (auto [r, col] : c.entries) m[static_cast<size_t>(r * c.n + col)] = 1;
  return m;
}

std::vector<std::pair<int, int>> Tridiagonal(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < n; ++i)
    for (int j = i - 1; j <= i + 1; ++j)
      if (j >= 0 && j < n) e.push_back({i, j});
  return e;
}

std::vector<std::pair<int, int>> FullFirstRow(int n) {
  std::vector<std::pair<int, int>> e;
  for (int j = 0; j < n; ++j) e.push_back({0, j});
  for (int i = 1; i < n; ++i) e.push_back({i, i});
  return e;
}

class PatternCase : public ::testing::TestWithParam<Case> {};

TEST_P(PatternCase, GroupsAreValidAndTheElementsMatchTheIncidence) {
  const Case& c = GetParam();
  const std::vector<uint8_t> incidence = Incidence(c);
  CVSparseMem sparse = CVSparseCreateMem(nullptr, c.n);
  ASSERT_NE(sparse, nullptr);
  NUV_JacobianPattern pattern{};
  int32_t groups = -1;
  ASSERT_EQ(NUV_BuildJacobianPattern(sparse, &pattern, incidence.data(), c.n, &groups), 0);
  EXPECT_GE(groups, c.minGroups);
  EXPECT_LE(groups, c.maxGroups);
  EXPECT_EQ(sparse->nAddedDiag, c.added);
  EXPECT_EQ(pattern.nElements, static_cast<int32_t>(c.entries.size()) + c.added);

  // Every column is in exactly one group, and the columns of a group share no row.
  std::vector<int> seen(static_cast<size_t>(c.n), 0);
  for (int g = 0; g < groups; ++g) {
    std::set<int> rows;
    for (int k = 0; k < pattern.groupSize[g]; ++k) {
      const int col = pattern.groupColumns[g * c.n + k];
      seen[static_cast<size_t>(col)]++;
      EXPECT_EQ(pattern.groupOf[col], g);
      for (int r = 0; r < c.n; ++r)
        if (incidence[static_cast<size_t>(r * c.n + col)]) {
          EXPECT_TRUE(rows.insert(r).second) << "row " << r;
        }
    }
  }
  for (int col = 0; col < c.n; ++col)
    EXPECT_EQ(seen[static_cast<size_t>(col)], 1) << "column " << col;

  // The module's column index lists, per column, the elements of its incident rows in order
  // (an added diagonal keeps a last slot of its own).
  CVSparseBuildColumnIndex(sparse);
  for (int col = 0; col < c.n; ++col) {
    const int added = incidence[static_cast<size_t>(col * c.n + col)] ? 0 : 1;
    ASSERT_EQ(sparse->colStart[col + 1] - sparse->colStart[col], pattern.columnCount[col] + added);
    for (int k = 0; k < pattern.columnCount[col]; ++k) {
      const int element = sparse->colPos[sparse->colStart[col] + k];
      const int row = pattern.rowsOfColumn[col * c.n + k];
      EXPECT_EQ(sparse->A.col[element], col);
      EXPECT_GE(element, sparse->A.startline[row]);
      EXPECT_LT(element, sparse->A.startline[row + 1]);
    }
  }
  // Every line has its diagonal.
  for (int r = 0; r < c.n; ++r) EXPECT_EQ(sparse->A.col[sparse->diagPos[r]], r);
  NUV_FreeJacobianPattern(&pattern);
  CVSparseFreeMem(sparse);
}

INSTANTIATE_TEST_SUITE_P(
    Incidences, PatternCase,
    ::testing::Values(Case{"OneState", 1, {{0, 0}}, 1, 1, 0}, Case{"NoDependence", 3, {}, 1, 1, 3},
                      Case{"DiagonalOnly", 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 1, 1, 0},
                      Case{"FullFirstRow", 5, FullFirstRow(5), 5, 5, 0},
                      // The greedy grouping may use one group more than the fewest possible.
                      Case{"Tridiagonal", 7, Tridiagonal(7), 3, 4, 0},
                      Case{"StandInModel", 3, {{0, 0}}, 1, 1, 2},
                      Case{"OffDiagonal", 3, {{0, 1}, {1, 2}}, 1, 1, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
