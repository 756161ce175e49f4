/*
 * Checks how ApplyPrePostExpressions rewrites a grid in place: the pre-expressions change the axes
 * first, then the post-expression changes the values using the new axes.
 */
#include "data_test_support.h"
#include "ndindex.h"

namespace {

using PrePostTest = DataTest;

// The axes lie end to end, two x and then three y, and the first axis runs fastest in the values.
struct Grid {
  int dimension = 2;
  int sizes[2] = {2, 3};
  double axes[5] = {1, 2, 10, 20, 30};
  double values[6] = {1, 2, 3, 4, 5, 6};
};

TEST_F(PrePostTest, AxesAndValuesAreTransformedInPlace) {
  Grid g;
  const char* pre[] = {"2*x", "y"};
  const char* names[] = {"x", "y", "v"};
  ASSERT_EQ(ApplyPrePostExpressions(&g.dimension, g.sizes, g.axes, g.values, pre, "v+x+y", names),
            1);
  const double x[] = {2, 4}, y[] = {10, 20, 30};
  EXPECT_EQ(std::vector<double>(g.axes, g.axes + 5), (std::vector<double>{2, 4, 10, 20, 30}));
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) {
      int point[] = {i, j};
      int at = NdLinearIndex(point, g.sizes, 2);
      EXPECT_EQ(at, i + 2 * j);
      // For i = 1, j = 2 the index is 5, so the value is 6 + 4 + 30 = 40.
      EXPECT_EQ(g.values[at], (at + 1) + x[i] + y[j]) << i << ", " << j;
    }
}

TEST_F(PrePostTest, ARefusedPreExpressionLeavesItsAxis) {
  Grid g;
  const char* pre[] = {"(x", "y/10"};
  const char* names[] = {"x", "y", "v"};
  ASSERT_EQ(ApplyPrePostExpressions(&g.dimension, g.sizes, g.axes, g.values, pre, "v*y", names), 1);
  EXPECT_NE(Err().find("Please check the input data:\nThe pre-expression is '(x' for axis 1.\n"
                       "It is associated with variable name 'x'"),
            std::string::npos);
  // Only x keeps its points; y is still divided by 10 and the call succeeds.
  EXPECT_EQ(std::vector<double>(g.axes, g.axes + 5), (std::vector<double>{1, 2, 1, 2, 3}));
  // The post-expression sees the new y, 3 instead of 30.
  EXPECT_EQ(g.values[5], 6 * 3);
}

TEST_F(PrePostTest, ARefusedPostExpressionLeavesTheValues) {
  Grid g;
  const char* pre[] = {"x+1", "y"};
  const char* names[] = {"x", "y", "v"};
  // The axes are done before the post-expression is tried, so failure does not undo them.
  EXPECT_EQ(ApplyPrePostExpressions(&g.dimension, g.sizes, g.axes, g.values, pre, "v+", names), 0);
  EXPECT_NE(Err().find("Please check the post-expression string.\n"), std::string::npos);
  EXPECT_EQ(g.axes[0], 2);  // already transformed
  EXPECT_EQ(std::vector<double>(g.values, g.values + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
