// Matrix and vector functions against hand-computed results, and their shape reports.
#include "array_fixture.h"

namespace {

using arraytest::ArrayFixture;
using V = std::vector<int32_t>;
using R = std::vector<double>;

// Calls the matrix and vector functions on small literal operands and compares the type, sizes and
// row-by-row values of the result. A test reuses one descriptor r as output, so an expectation has
// to follow the call it judges before the next call overwrites r. Faulty calls are often batched,
// and their texts are then compared in call order. Reading the reports also empties them, so each
// comparison covers just the calls since the previous read.
class SteeringArrayMatrixTest : public ArrayFixture {};

// The result stays integer while both operands are integer; one real operand on either side makes
// it real. A shape fault is reported and the call still returns, so several can run before one
// comparison.
TEST_F(SteeringArrayMatrixTest, ProductsFollowTheTypeRule) {
  NUV_Array r;
  const NUV_Array a = Ints({2, 3}, {1, 2, 3, 4, 5, 6});
  // A one-column matrix as second operand keeps the result a 2 x 1 matrix: 1+2+3 = 6 and 4+5+6 =
  // 15.
  MatrixMultiply(&r, &md(), wm(), a, Ints({3, 1}, {1, 1, 1}));
  EXPECT_EQ(r.valueType, NUV_TYPE_INT);
  EXPECT_EQ(Dims(r), (V{2, 1}));
  EXPECT_EQ(IntValues(r), (V{6, 15}));
  // [1 2 3; 4 5 6] * [0.5 -1; 2 0; 1 1.5] = [7.5 3.5; 18 5]
  MatrixMultiply(&r, &md(), wm(), a, Reals({3, 2}, {0.5, -1, 2, 0, 1, 1.5}));
  EXPECT_EQ(r.valueType, NUV_TYPE_REAL);
  EXPECT_EQ(RealValues(r), (R{7.5, 3.5, 18.0, 5.0}));
  // Here the left operand is the real one: 0.5*1 + 2*3 = 6.5 and 0.5*2 + 2*4 = 9.
  MatrixMultiply(&r, &md(), wm(), Reals({1, 2}, {0.5, 2}), Ints({2, 2}, {1, 2, 3, 4}));
  EXPECT_EQ(RealValues(r), (R{6.5, 9.0}));

  // The identity hands the vector back, so 3.5 proves that the integer matrix does not truncate
  // the real operand.
  MatrixTimesVector(&r, &md(), wm(), Ints({2, 2}, {1, 0, 0, 1}), Reals({2}, {3.5, -1}));
  EXPECT_EQ(r.valueType, NUV_TYPE_REAL);
  EXPECT_EQ(RealValues(r), (R{3.5, -1}));
  MatrixTimesVector(&r, &md(), wm(), a, Ints({3}, {1, 0, -1}));
  EXPECT_EQ(IntValues(r), (V{-2, -2}));
  // The vector weights the rows of a: 1-4, 2-5 and 3-6 each give -3.
  VectorTimesMatrix(&r, &md(), wm(), Ints({2}, {1, -1}), a);
  EXPECT_EQ(IntValues(r), (V{-3, -3, -3}));
  EXPECT_EQ(ScalarProduct(&md(), wm(), Ints({3}, {1, 2, 3}), Ints({3}, {4, 5, 6})), 32.0);
  EXPECT_EQ(ScalarProduct(&md(), wm(), Reals({2}, {0.5, 2}), Ints({2}, {4, -1})), 0.0);
  EXPECT_TRUE(Reports().empty());

  // Inner sizes 3 and 2 disagree. The result still gets the rows of the first operand and the
  // columns of the second, filled with zeros, so a caller can go on reading it.
  MatrixMultiply(&r, &md(), wm(), a, a);
  EXPECT_EQ(Reports(), Texts{"Matrix multiply requires that inner dimensions of operands match"});
  EXPECT_EQ(Dims(r), (V{2, 3}));
  EXPECT_EQ(IntValues(r), V(6, 0));
  // Each of these four calls breaks a different requirement: rank of the operands, rank of the
  // first, rank of the second, and 3 columns against 2 elements.
  MatrixMultiply(&r, &md(), wm(), Ints({3}, {1, 2, 3}), a);
  MatrixTimesVector(&r, &md(), wm(), Ints({3}, {1, 2, 3}), Ints({3}, {1, 2, 3}));
  MatrixTimesVector(&r, &md(), wm(), a, a);
  MatrixTimesVector(&r, &md(), wm(), a, Ints({2}, {1, 2}));
  EXPECT_EQ(Reports(), (Texts{"Matrix multiply requires that both operands are a matrix",
                              "Matrix times vector requires that the first operand is a matrix",
                              "Matrix times vector requires that the second operand is a vector",
                              "Matrix times vector requires: a1[j,k] a2[k]"}));
  VectorTimesMatrix(&r, &md(), wm(), a, a);
  VectorTimesMatrix(&r, &md(), wm(), Ints({2}, {1, 2}), Ints({2}, {1, 2}));
  VectorTimesMatrix(&r, &md(), wm(), Ints({3}, {1, 2, 3}), a);
  EXPECT_EQ(Reports(), (Texts{"Vector times matrix requires that the first operand is a vector",
                              "Vector times matrix requires that the second operand is a matrix",
                              "Vector times matrix requires: a1[k] a2[k, j]"}));
  // A wrong rank does not end the checks, so the first two calls give two texts each. The two rows
  // of a do not satisfy the size check either, although the vector has two elements. The third
  // call has valid ranks and gives the size text alone.
  EXPECT_EQ(ScalarProduct(&md(), wm(), a, Ints({2}, {1, 2})), 0.0);
  EXPECT_EQ(ScalarProduct(&md(), wm(), Ints({2}, {1, 2}), a), 0.0);
  EXPECT_EQ(ScalarProduct(&md(), wm(), Ints({2}, {1, 2}), Ints({3}, {1, 2, 3})), 0.0);
  EXPECT_EQ(Reports(), (Texts{"A scalar product needs a vector as first operand",
                              "A scalar product requires a matching vector size",
                              "A scalar product needs a vector as second operand",
                              "A scalar product requires a matching vector size",
                              "A scalar product requires a matching vector size"}));
}

TEST_F(SteeringArrayMatrixTest, OuterCrossAndSkew) {
  NUV_Array r;
  // Row i is the first vector's element i times the whole second vector: 1*(3,4,5), then
  // 2*(3,4,5).
  OuterProductArray(&r, &md(), wm(), Ints({2}, {1, 2}), Ints({3}, {3, 4, 5}));
  EXPECT_EQ(Dims(r), (V{2, 3}));
  EXPECT_EQ(IntValues(r), (V{3, 4, 5, 6, 8, 10}));
  OuterProductArray(&r, &md(), wm(), Reals({1}, {0.5}), Ints({2}, {2, 4}));
  EXPECT_EQ(RealValues(r), (R{1, 2}));
  ArrayCrossProduct(&r, &md(), wm(), Ints({3}, {1, 0, 0}), Ints({3}, {0, 1, 0}));
  EXPECT_EQ(IntValues(r), (V{0, 0, 1}));
  // Components are 2*6-3*5, 3*4-1*6 and 1*5-2*4; the real first operand makes the result real.
  ArrayCrossProduct(&r, &md(), wm(), Reals({3}, {1, 2, 3}), Ints({3}, {4, 5, 6}));
  EXPECT_EQ(RealValues(r), (R{-3, 6, -3}));
  SkewArray(&r, &md(), wm(), Ints({3}, {1, 2, 3}));
  EXPECT_EQ(Dims(r), (V{3, 3}));
  EXPECT_EQ(IntValues(r), (V{0, -3, 2, 3, 0, -1, -2, 1, 0}));
  // skew(x) * y equals cross(x, y).
  NUV_Array sy, xy;
  // r is an input of the next call, so the product needs its own output sy. Both sides come to (1,
  // 3.5, 6.5), which doubles hold exactly, hence the plain equality.
  SkewArray(&r, &md(), wm(), Reals({3}, {0.5, -2, 1}));
  MatrixTimesVector(&sy, &md(), wm(), r, Reals({3}, {3, 1, -1}));
  ArrayCrossProduct(&xy, &md(), wm(), Reals({3}, {0.5, -2, 1}), Reals({3}, {3, 1, -1}));
  EXPECT_EQ(RealValues(sy), RealValues(xy));
  EXPECT_TRUE(Reports().empty());

  // The rank counts, not just the number of elements: a 1 x 1 and a 3 x 1 matrix are refused as
  // vectors.
  OuterProductArray(&r, &md(), wm(), Ints({1, 1}, {1}), Ints({1}, {1}));
  ArrayCrossProduct(&r, &md(), wm(), Ints({3, 1}, {1, 2, 3}), Ints({3}, {1, 2, 3}));
  ArrayCrossProduct(&r, &md(), wm(), Ints({2}, {1, 2}), Ints({3}, {1, 2, 3}));
  ArrayCrossProduct(&r, &md(), wm(), Ints({3}, {1, 2, 3}), Ints({4}, {1, 2, 3, 4}));
  SkewArray(&r, &md(), wm(), Ints({2}, {1, 2}));
  EXPECT_EQ(Reports(), (Texts{"The arguments of the function outerProduct must be vectors.",
                              "The arguments of the function cross must be vectors.",
                              "The first argument of the function cross must be a 3-vector.",
                              "The second argument of the function cross must be a 3-vector.",
                              "The argument of the function skew must be a 3-vector."}));
}

TEST_F(SteeringArrayMatrixTest, TransposeSwapsTheFirstTwoDimensions) {
  NUV_Array r;
  TransposeArray(&r, &md(), wm(), Ints({2, 3}, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Dims(r), (V{3, 2}));
  EXPECT_EQ(IntValues(r), (V{1, 4, 2, 5, 3, 6}));
  // 2 x 3 x 2: element (i, j, t) moves to (j, i, t), blocks of two whole.
  std::vector<double> values;
  for (int i = 0; i < 12; ++i) values.push_back(i);
  TransposeArray(&r, &md(), wm(), Reals({2, 3, 2}, values));
  EXPECT_EQ(Dims(r), (V{3, 2, 2}));
  EXPECT_EQ(RealValues(r), (R{0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11}));
  EXPECT_TRUE(Reports().empty());
  // A plain vector has no second dimension to swap; it is reported and its values come back in
  // their old order.
  TransposeArray(&r, &md(), wm(), Ints({3}, {1, 2, 3}));
  EXPECT_EQ(Reports(), Texts{"The argument of the transpose function must be at least a matrix."});
  EXPECT_EQ(IntValues(r), (V{1, 2, 3}));
  // A descriptor that claims two dimensions but has no size list must yield an empty result
  // instead of being read.
  NUV_Array noSizes{2, nullptr, nullptr, nullptr, nullptr, NUV_TYPE_REAL};
  TransposeArray(&r, &md(), wm(), noSizes);
  EXPECT_EQ(r.ndims, 0);
  EXPECT_EQ(r.realValues, nullptr);

  NUV_Array m = Ints({2, 3}, {1, 2, 3, 4, 5, 6});
  // The address is kept to show that the in-place form reuses the buffer: 2 x 3 and 3 x 2 both
  // need six elements, so just the sizes and the order change.
  int32_t* storage = m.intValues;
  EXPECT_EQ(TransposeArrayInPlace(&md(), wm(), &m), &m);
  EXPECT_EQ(Dims(m), (V{3, 2}));
  EXPECT_EQ(m.intValues, storage);
  EXPECT_EQ(IntValues(m), (V{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(TransposeArrayInPlace(&md(), wm(), nullptr), nullptr);
}

TEST_F(SteeringArrayMatrixTest, SymmetricIdentityAndDiagonal) {
  NUV_Array r;
  // The upper triangle wins: the 3 below the diagonal is replaced by the 2 above it.
  SymmetricArray(&r, &md(), wm(), Ints({2, 2}, {1, 2, 3, 4}));
  EXPECT_EQ(IntValues(r), (V{1, 2, 2, 4}));
  // The nines below the diagonal must all disappear from the result.
  SymmetricArray(&r, &md(), wm(), Reals({3, 3}, {1, 2, 3, 9, 4, 5, 9, 9, 6}));
  EXPECT_EQ(RealValues(r), (R{1, 2, 3, 2, 4, 5, 3, 5, 6}));
  IdentityIntArray(&r, wm(), 3);
  EXPECT_EQ(IntValues(r), (V{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  DiagonalIntArray(&r, &md(), wm(), Ints({2}, {7, -1}));
  EXPECT_EQ(IntValues(r), (V{7, 0, 0, -1}));
  DiagonalRealArray(&r, &md(), wm(), Reals({2}, {0.5, 2}));
  EXPECT_EQ(RealValues(r), (R{0.5, 0, 0, 2}));
  EXPECT_TRUE(Reports().empty());
  SymmetricArray(&r, &md(), wm(), Ints({2, 3}, {1, 2, 3, 4, 5, 6}));
  DiagonalRealArray(&r, &md(), wm(), Reals({1, 2}, {3, 4}));
  EXPECT_EQ(Reports(), (Texts{"Symmetric function needs square matrix.",
                              "Diagonal operation needs a vector as input."}));
  EXPECT_EQ(RealValues(r), (R{3, 0, 0, 4}));  // the element count serves after the report
}

TEST_F(SteeringArrayMatrixTest, ViewsPromotionAndSizes) {
  NUV_Array r;
  const NUV_Array a = Ints({2, 3, 1}, {1, 2, 3, 4, 5, 6});
  MatrixFromArray(&r, &md(), wm(), a);
  EXPECT_EQ(Dims(r), (V{2, 3}));
  // Equal addresses mean that a write through the view also changes a.
  EXPECT_EQ(r.intValues, a.intValues);  // shares the storage
  MatrixFromArray(&r, &md(), wm(), Reals({4}, {1, 2, 3, 4}));
  EXPECT_EQ(Dims(r), (V{4, 1}));
  EXPECT_TRUE(Reports().empty());
  MatrixFromArray(&r, &md(), wm(), Ints({2, 3, 2}, std::vector<int32_t>(12, 1)));
  EXPECT_EQ(
      Reports(),
      Texts{
          "The higher dimensions (>2) of the argument of the matrix function must be of size 1."});
  // The third size 0 leaves no elements, while the 2 x 3 view would span six.
  MatrixFromArray(&r, &md(), wm(), Ints({2, 3, 0}, {}));
  EXPECT_EQ(r.intValues, nullptr);  // a view larger than the storage gets none
  // Drops what the call above reported, so that the empty check further down speaks for the later
  // calls alone.
  NUV_ClearMessages(&md());

  VectorFromArray(&r, wm(), Reals({2, 2}, {1, 2, 3, 4}));
  EXPECT_EQ(Dims(r), V{4});
  EXPECT_EQ(RealValues(r), (R{1, 2, 3, 4}));
  // Promotion appends sizes of 1 at the end, which leaves the element order as it was.
  PromoteArray(&r, wm(), Ints({3}, {1, 2, 3}), 3);
  EXPECT_EQ(Dims(r), (V{3, 1, 1}));
  EXPECT_EQ(IntValues(r), (V{1, 2, 3}));
  EXPECT_TRUE(Reports().empty());
  PromoteArray(&r, wm(), Ints({2, 2}, {1, 2, 3, 4}), 1);
  EXPECT_EQ(Reports(), Texts{"Promote operation can not decrease the dimension number."});
  // The sizes themselves are the values, so an array without elements still gives three entries.
  SizeArray(&r, wm(), Ints({2, 0, 5}, {}));
  EXPECT_EQ(IntValues(r), (V{2, 0, 5}));
}

}  // namespace
