// Element-wise arithmetic, scalar functions, reductions, comparison and conversion.
#include <cmath>

#include "array_fixture.h"

namespace {

using arraytest::ArrayFixture;
using V = std::vector<int32_t>;
using R = std::vector<double>;

// Checks element-wise operators, scalar functions, reductions, comparisons and casts on small
// literal arrays. The operands come from the fixture helpers and live in the work-memory pool;
// most tests pass one result record r to call after call and look at its type, sizes and values in
// between. Reports() clears the message ring when it is read, so a check for no reports covers the
// calls since the previous read, and the order of calls decides the order of the expected texts.
// Values are compared exactly, without a tolerance.
class SteeringArrayArithmeticTest : public ArrayFixture {};

TEST_F(SteeringArrayArithmeticTest, ScalarFunctionsByTypeWithTheirDomainChecks) {
  NUV_Array r;
  ApplyScalarFuncOnArray(&r, &md(), wm(), Ints({3}, {-5, 0, 7}), NUV_FN_SIGN);
  EXPECT_EQ(r.valueType, NUV_TYPE_INT);
  EXPECT_EQ(IntValues(r), (V{-1, 0, 1}));
  // NaN is neither above nor below zero, so its expected sign is 0.0. A NaN passed through would
  // fail the comparison, because NaN is not equal even to itself.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({3}, {-2.5, 0.0, NAN}), NUV_FN_SIGN);
  EXPECT_EQ(RealValues(r), (R{-1.0, 0.0, 0.0}));
  // Floor gives an Integer array and rounds down: -1.5 becomes -2, where a plain cast would give
  // -1.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({2}, {-1.5, 2.7}), NUV_FN_FLOOR);
  EXPECT_EQ(r.valueType, NUV_TYPE_INT);
  EXPECT_EQ(IntValues(r), (V{-2, 2}));
  // Ceil keeps Real storage for the same input, unlike floor.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({2}, {-1.5, 2.7}), NUV_FN_CEIL);
  EXPECT_EQ(RealValues(r), (R{-1.0, 3.0}));
  // The absolute value has one code per type, NUV_FN_ABS for Integer and NUV_FN_FABS for Real; the
  // swapped pairs are tried at the end of this test.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Ints({2}, {-3, 4}), NUV_FN_ABS);
  EXPECT_EQ(IntValues(r), (V{3, 4}));
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({2}, {-3.5, 4}), NUV_FN_FABS);
  EXPECT_EQ(RealValues(r), (R{3.5, 4}));
  // Integer inputs of the Real functions give Real results.
  struct Case {
    int32_t code;
    // The exact pointer type selects the double overload of each std function.
    double (*f)(double);
  };
  // Asin and acos are left out because the input 2 is outside their domain; 1 and 2 are valid for
  // every function in this list, log and sqrt included.
  for (const Case& c :
       {Case{NUV_FN_SIN, std::sin}, Case{NUV_FN_COS, std::cos}, Case{NUV_FN_TAN, std::tan},
        Case{NUV_FN_ATAN, std::atan}, Case{NUV_FN_SINH, std::sinh}, Case{NUV_FN_COSH, std::cosh},
        Case{NUV_FN_TANH, std::tanh}, Case{NUV_FN_EXP, std::exp}, Case{NUV_FN_LOG, std::log},
        Case{NUV_FN_LOG10, std::log10}, Case{NUV_FN_SQRT, std::sqrt}}) {
    ApplyScalarFuncOnArray(&r, &md(), wm(), Ints({2}, {1, 2}), c.code);
    EXPECT_EQ(r.valueType, NUV_TYPE_REAL) << c.code;
    EXPECT_EQ(RealValues(r), (R{c.f(1.0), c.f(2.0)})) << c.code;
  }
  EXPECT_TRUE(Reports().empty());

  // An element outside the domain is reported and stays 0.0, while its valid neighbour is still
  // computed.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({2}, {0.5, 2.0}), NUV_FN_ASIN);
  EXPECT_EQ(RealValues(r), (R{std::asin(0.5), 0.0}));
  EXPECT_EQ(Reports(), Texts{"ApplyScalarFuncOnArray: asin(x) x is not valid (-1<=x<=1)."});
  // The bounds -1 and 1 belong to the domain, so only the element 2 is reported.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Ints({4}, {-1, 0, 1, 2}), NUV_FN_ACOS);
  EXPECT_EQ(Reports(), Texts{"ApplyScalarFuncOnArray: acos(x) x is not valid (-1<=x<=1)."});
  // Reports come per element, not per call: -1 and -2 give the same text twice.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({3}, {-1, 4, -2}), NUV_FN_SQRT);
  EXPECT_EQ(RealValues(r), (R{0.0, 2.0, 0.0}));
  EXPECT_EQ(Reports(), (Texts{"ApplyScalarFuncOnArray: sqrt(x) x is not valid (x>=0).",
                              "ApplyScalarFuncOnArray: sqrt(x) x is not valid (x>=0)."}));
  // A wrong element type is reported once per call, although the array has two elements, and the
  // result keeps its zeros.
  ApplyScalarFuncOnArray(&r, &md(), wm(), Ints({2}, {-1, 2}), NUV_FN_FABS);
  EXPECT_EQ(IntValues(r), (V{0, 0}));
  ApplyScalarFuncOnArray(&r, &md(), wm(), Reals({2}, {-1, 2}), NUV_FN_ABS);
  EXPECT_EQ(RealValues(r), (R{0, 0}));
  EXPECT_EQ(Reports(), (Texts{"ApplyScalarFuncOnArray: fabs() needs real values.",
                              "ApplyScalarFuncOnArray: abs() needs int values."}));
}

TEST_F(SteeringArrayArithmeticTest, ElementwiseOperations) {
  NUV_Array r;
  // Integer division truncates toward zero: -7 / 2 gives -3, not the -4 of rounding down.
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_DIV, Ints({2}, {7, -7}), Ints({2}, {2, 2}));
  EXPECT_EQ(IntValues(r), (V{3, -3}));
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_POW, Ints({1}, {2}), Ints({1}, {-1}));
  EXPECT_EQ(IntValues(r), V{0});  // 0.5 truncated
  // With a Real base the negative exponent keeps its fraction: 4 to the power -1 is 0.25.
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_POW, Reals({2}, {2, 4}), Ints({2}, {3, -1}));
  EXPECT_EQ(RealValues(r), (R{8.0, 0.25}));
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_POW, Reals({1}, {4}), Reals({1}, {0.5}));
  EXPECT_EQ(RealValues(r), R{2.0});
  AddArrays(&r, &md(), wm(), Ints({2}, {1, 2}), Reals({2}, {0.5, 0.5}));
  EXPECT_EQ(r.valueType, NUV_TYPE_REAL);
  EXPECT_EQ(RealValues(r), (R{1.5, 2.5}));
  SubtractArrays(&r, &md(), wm(), Ints({2, 2}, {5, 5, 5, 5}), Ints({2, 2}, {1, 2, 3, 4}));
  EXPECT_EQ(Dims(r), (V{2, 2}));
  EXPECT_EQ(IntValues(r), (V{4, 3, 2, 1}));
  ArrayOperation(&r, &md(), wm(), Reals({2}, {3, 4}), Ints({2}, {2, 8}), NUV_OP_MUL);
  EXPECT_EQ(RealValues(r), (R{6, 32}));
  EXPECT_TRUE(Reports().empty());

  AddArrays(&r, &md(), wm(), Ints({2}, {1, 2}), Ints({3}, {1, 2, 3}));
  // Both operands hold two elements, but {2} and {1, 2} differ in their number of dimensions, so
  // equal element counts are not enough.
  SubtractArrays(&r, &md(), wm(), Ints({2}, {1, 2}), Ints({1, 2}, {1, 2}));
  EXPECT_EQ(Reports(), (Texts{"Add of arrays needs matching arguments (size, type)",
                              "Subtract of arrays needs matching arguments (size, type)"}));
  // Operands of different sizes are read only as far as both reach.
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_MUL, Ints({3}, {1, 2, 3}), Ints({2}, {4, 5}));
  // The products are 1*4 and 2*5; the 3 has no partner. IntValues reads as many values as r's
  // sizes give, so this also fixes the result at two elements.
  EXPECT_EQ(IntValues(r), (V{4, 10}));
  // An Integer division by zero is reported instead of stopping the process.
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_DIV, Ints({2}, {1, 4}), Ints({2}, {0, 2}));
  EXPECT_EQ(IntValues(r), (V{0, 2}));
  // Only the division appears here, so the multiplication with unequal sizes above must not report
  // anything.
  EXPECT_EQ(Reports(), Texts{"Integer division by zero in an array operation"});
  // The true quotient 2147483648 does not fit into 32 bits, and the plain C++ division would be
  // undefined. The expected result is the wrapped value INT32_MIN.
  ArrayElementwiseOp(&r, &md(), wm(), NUV_OP_DIV, Ints({1}, {INT32_MIN}), Ints({1}, {-1}));
  EXPECT_EQ(IntValues(r), V{INT32_MIN});
}

TEST_F(SteeringArrayArithmeticTest, ScalarOperations) {
  NUV_Array r;
  // Dividing an Integer array by an Integer scalar gives Real values, 1 / 2 = 0.5, whereas the
  // division of two Integer arrays truncates.
  DivideArrayByInt(&r, &md(), wm(), Ints({2}, {1, 3}), 2);
  EXPECT_EQ(r.valueType, NUV_TYPE_REAL);
  EXPECT_EQ(RealValues(r), (R{0.5, 1.5}));
  MultiplyArrayByInt(&r, &md(), wm(), Ints({2}, {1, 3}), 2);
  EXPECT_EQ(IntValues(r), (V{2, 6}));
  // The last argument 1 puts the scalar on the left: 10 - 1 = 9 and 10 - 3 = 7.
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_SUB, Ints({2}, {1, 3}), 10, 1);
  EXPECT_EQ(IntValues(r), (V{9, 7}));
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_DIV, Ints({2}, {4, 8}), 2, 1);
  EXPECT_EQ(RealValues(r), (R{0.5, 0.25}));
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_POW, Ints({2}, {2, 3}), 3, 0);
  EXPECT_EQ(IntValues(r), (V{8, 27}));
  // The same operands as in the call before with the sides swapped: 3^2 = 9 instead of 2^3 = 8.
  // The second element is 3^3 = 27 either way.
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_POW, Ints({2}, {2, 3}), 3, 1);
  EXPECT_EQ(IntValues(r), (V{9, 27}));
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_POW, Reals({2}, {2, 0.5}), 2, 1);
  EXPECT_EQ(RealValues(r), (R{4.0, std::sqrt(2.0)}));
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_SUB, Reals({1}, {0.5}), 2, 0);
  EXPECT_EQ(RealValues(r), R{-1.5});
  MultiplyArrayByReal(&r, &md(), wm(), Ints({2}, {1, 3}), 0.5);
  EXPECT_EQ(RealValues(r), (R{0.5, 1.5}));
  DivideArrayByReal(&r, &md(), wm(), Reals({1}, {3}), 4.0);
  EXPECT_EQ(RealValues(r), R{0.75});
  ArrayRealScalarOp(&r, &md(), wm(), NUV_OP_POW, Ints({2}, {2, 3}), 2.0, 1);
  EXPECT_EQ(RealValues(r), (R{4.0, 8.0}));
  ArrayRealScalarOp(&r, &md(), wm(), NUV_OP_SUB, Reals({1}, {1}), 5.0, 1);
  EXPECT_EQ(RealValues(r), R{4.0});
  EXPECT_TRUE(Reports().empty());
  // A String array with sizes but no value storage; both scalar operations must turn it down by
  // its type.
  NUV_Array text = Shaped({2}, NUV_TYPE_STRING);
  ArrayIntScalarOp(&r, &md(), wm(), NUV_OP_ADD, text, 1, 0);
  ArrayRealScalarOp(&r, &md(), wm(), NUV_OP_MUL, text, 1.0, 0);
  EXPECT_EQ(Reports(), (Texts{"Scale operation needs a compatible array type",
                              "Scale operation needs a compatible array type"}));

  // Negating 0.0 must give -0.0, which 0 - x would not. Since -0.0 == 0.0 is true, only the sign
  // bit shows the difference.
  NegateArray(&r, wm(), Reals({2}, {0.0, -2.0}));
  EXPECT_TRUE(std::signbit(r.realValues[0]));
  EXPECT_EQ(r.realValues[1], 2.0);
  // The negation of INT32_MIN does not fit into 32 bits, so the value is expected to come back
  // unchanged.
  NegateArray(&r, wm(), Ints({2}, {3, INT32_MIN}));
  EXPECT_EQ(IntValues(r), (V{-3, INT32_MIN}));
}

TEST_F(SteeringArrayArithmeticTest, Reductions) {
  const NUV_Array empty = Reals({0}, {});
  // Without elements a sum is 0 and a product is 1, the neutral values of the two operations.
  EXPECT_EQ(SumRealArray(empty), 0.0);
  EXPECT_EQ(ProductIntArray(Ints({0}, {})), 1);
  EXPECT_EQ(SumIntArray(Ints({3}, {INT32_MAX, 1, 5})), INT32_MIN + 5);  // wraps
  EXPECT_EQ(SumRealArray(Reals({3}, {0.5, 0.25, 1})), 1.75);
  EXPECT_EQ(ProductIntArray(Ints({3}, {2, -3, 4})), -24);
  EXPECT_EQ(ProductRealArray(Reals({2}, {0.5, 6})), 3.0);
  EXPECT_EQ(MaxIntArray(Ints({4}, {3, 9, 9, -1})), 9);
  EXPECT_EQ(MinIntArray(Ints({4}, {3, 9, -1, -1})), -1);
  EXPECT_EQ(MaxRealArray(Reals({3}, {1.0, NAN, 0.5})), 1.0);  // a later NaN is never taken
  // The minimum 0.5 comes after the NaN. Had the NaN been taken as the running value, every later
  // comparison with it would be false and 0.5 would be missed.
  EXPECT_EQ(MinRealArray(Reals({3}, {1.0, NAN, 0.5})), 0.5);
  EXPECT_EQ(SumIntArray(Reals({2}, {1, 2})), 0);  // reads Integer storage only
  // One element is enough for a scalar, whatever the number of dimensions.
  EXPECT_EQ(ScalarRealArray(&md(), Reals({1, 1}, {4.5})), 4.5);
  EXPECT_TRUE(Reports().empty());
  // Two elements are reported, and the call still returns the first one.
  EXPECT_EQ(ScalarIntArray(&md(), Ints({2}, {7, 8})), 7);
  EXPECT_EQ(Reports(), Texts{"The argument 1 of function \"scalar\" has to be a simple value."});
}

TEST_F(SteeringArrayArithmeticTest, ComparisonAndCasts) {
  EXPECT_EQ(ArrayCompare(&md(), Ints({2}, {1, 2}), Reals({2}, {1.0, 2.0}), NUV_CMP_EQ), 1);
  // Equal values in different shapes count as unequal, and as a plain answer without a report.
  EXPECT_EQ(ArrayCompare(&md(), Ints({2}, {1, 2}), Ints({1, 2}, {1, 2}), NUV_CMP_EQ), 0);
  EXPECT_EQ(ArrayCompare(&md(), Ints({2}, {1, 2}), Ints({1, 2}, {1, 2}), NUV_CMP_NE), 1);
  EXPECT_EQ(ArrayCompare(&md(), Reals({1}, {NAN}), Reals({1}, {NAN}), NUV_CMP_EQ), 0);
  // Two empty arrays of the same size are equal even when their types differ.
  EXPECT_EQ(ArrayCompare(&md(), Reals({0}, {}), Ints({0}, {}), NUV_CMP_EQ), 1);
  EXPECT_EQ(ArrayCompare(&md(), Ints({2}, {1, 2}), Ints({2}, {1, 3}), NUV_CMP_EQ), 0);
  // The code 9 lies outside the enumeration and gives 0 silently, unlike NUV_CMP_UNKNOWN, which is
  // reported below.
  EXPECT_EQ(ArrayCompare(&md(), Ints({1}, {1}), Ints({1}, {1}), 9), 0);
  EXPECT_TRUE(Reports().empty());
  // The loop relies on the codes from NUV_CMP_GT to NUV_CMP_UNKNOWN being consecutive, 3 to 7; the
  // five calls give the five texts below in that order.
  for (int32_t op = NUV_CMP_GT; op <= NUV_CMP_UNKNOWN; ++op) {
    EXPECT_EQ(ArrayCompare(&md(), Ints({1}, {1}), Ints({1}, {1}), op), 0);
  }
  EXPECT_EQ(Reports(), (Texts{"ArrayCompare: Operator \">\" is not supported for arrays.",
                              "ArrayCompare: Operator \"<\" is not supported for arrays.",
                              "ArrayCompare: Operator \">=\" is not supported for arrays.",
                              "ArrayCompare: Operator \"<=\" is not supported for arrays.",
                              "ArrayCompare: Operator \"Unknown\" is not supported for arrays."}));

  NUV_Array r;
  // The cast truncates toward zero, so -2.9 becomes -2 and not -3.
  CastArray(&r, &md(), wm(), Reals({2}, {2.9, -2.9}), NUV_TYPE_INT);
  EXPECT_EQ(IntValues(r), (V{2, -2}));
  const NUV_Array ints = Ints({2}, {4, 5});
  CastArray(&r, &md(), wm(), ints, NUV_TYPE_INT);
  EXPECT_EQ(r.intValues, ints.intValues);  // the same storage
  CastArray(&r, &md(), wm(), ints, NUV_TYPE_REAL);
  EXPECT_EQ(RealValues(r), (R{4, 5}));
  EXPECT_EQ(r.intValues, nullptr);
  // A type code that is none of the known ones hands back the source storage without a report.
  CastArray(&r, &md(), wm(), ints, 7);
  EXPECT_EQ(r.intValues, ints.intValues);
  EXPECT_TRUE(Reports().empty());
  // Strings are refused in both directions, as target and as source.
  CastArray(&r, &md(), wm(), ints, NUV_TYPE_STRING);
  CastArray(&r, &md(), wm(), Shaped({1}, NUV_TYPE_STRING), NUV_TYPE_REAL);
  // After the refused cast the result has the type of the source, not the requested Real type.
  EXPECT_EQ(r.valueType, NUV_TYPE_STRING);
  EXPECT_EQ(Reports(), (Texts{"CastArray():Cast string is not supported.",
                              "CastArray():Cast string is not supported."}));
}

}  // namespace
