// Array constructors: shapes, value lists, fill, ranges and linspace.
#include <cmath>

#include "array_fixture.h"

namespace {

using arraytest::ArrayFixture;
using V = std::vector<int32_t>;
using R = std::vector<double>;

// Checks the functions that create arrays: ranges, linspace, fills, value and reference lists,
// promoted scalars and bare shapes, together with the element count and the size comparison. Most
// calls write into one record r, whose sizes, values and null pointers are then compared. Trailing
// arguments are variadic, so the count passed before them must match their number and each must
// have the exact type that the function reads.
class SteeringArrayConstructorsTest : public ArrayFixture {};

TEST_F(SteeringArrayConstructorsTest, IntegerRanges) {
  NUV_Array r;
  struct Case {
    int32_t start, step, stop;
    V values;
  };
  // An empty range, a falling one, one whose step misses the stop (1, 4, 7, since 10 is beyond 8),
  // a plain one, and a single value where start equals stop.
  for (const Case& c : {Case{1, 1, 0, {}}, Case{5, -2, 1, {5, 3, 1}}, Case{1, 3, 8, {1, 4, 7}},
                        Case{1, 1, 4, {1, 2, 3, 4}}, Case{3, -1, 3, {3}}}) {
    IntRangeArray(&r, &md(), wm(), c.start, c.step, c.stop);
    EXPECT_EQ(Dims(r), V{static_cast<int32_t>(c.values.size())})
        << c.start << ":" << c.step << ":" << c.stop;
    EXPECT_EQ(IntValues(r), c.values);
  }
  IntRangeArray(&r, &md(), wm(), 1, 1, 0);
  EXPECT_EQ(r.intValues, nullptr);  // empty: no storage
  EXPECT_TRUE(Reports().empty());
  IntRangeArray(&r, &md(), wm(), 1, 0, 5);
  // A step that points away from the stop is reported for Integers, except that 1:1:0 above is
  // simply empty.
  IntRangeArray(&r, &md(), wm(), 1, -1, 5);
  EXPECT_EQ(Reports(),
            (Texts{"IntRangeArray : range is not valid.", "IntRangeArray : range is not valid."}));
  EXPECT_EQ(Dims(r), V{0});
}

TEST_F(SteeringArrayConstructorsTest, RealRangesCountAStepThatDoesNotDivideExactly) {
  NUV_Array r;
  // In doubles 0.3 / 0.1 is slightly below 3, so rounding the quotient down would lose the last
  // value. Four elements are required, although the last, 3 * 0.1, lies a little above 0.3.
  RealRangeArray(&r, &md(), wm(), 0.0, 0.1, 0.3);
  ASSERT_EQ(Dims(r), V{4});
  EXPECT_EQ(r.realValues[3], 3 * 0.1);  // computed as i * step + start
  EXPECT_EQ(r.realValues[1], 0.1);
  RealRangeArray(&r, &md(), wm(), 0.0, 0.25, 1.1);
  EXPECT_EQ(RealValues(r), (R{0.0, 0.25, 0.5, 0.75, 1.0}));
  RealRangeArray(&r, &md(), wm(), 2.0, -0.5, 0.9);
  EXPECT_EQ(RealValues(r), (R{2.0, 1.5, 1.0}));
  RealRangeArray(&r, &md(), wm(), 1.0, 1.0, 0.0);
  EXPECT_EQ(Dims(r), V{0});
  // Unlike the Integer range 1:-1:5, a Real step in the wrong direction gives an empty array
  // without a report; only the zero step below is reported.
  RealRangeArray(&r, &md(), wm(), 0.0, -1.0, 1.0);
  EXPECT_EQ(Dims(r), V{0});
  EXPECT_EQ(r.realValues, nullptr);
  EXPECT_TRUE(Reports().empty());
  RealRangeArray(&r, &md(), wm(), 0.0, 0.0, 1.0);
  EXPECT_EQ(Reports(), Texts{"RealRangeArray : range is not valid."});
  EXPECT_EQ(Dims(r), V{0});
}

TEST_F(SteeringArrayConstructorsTest, Linspace) {
  NUV_Array r;
  LinspaceArray(&r, &md(), wm(), 0.0, 1.0, 5);
  EXPECT_EQ(RealValues(r), (R{0.0, 0.25, 0.5, 0.75, 1.0}));
  // The spacing is (2 - (-1)) / (4 - 1) = 1.
  LinspaceArray(&r, &md(), wm(), -1.0, 2.0, 4);
  EXPECT_EQ(RealValues(r), (R{-1.0, 0.0, 1.0, 2.0}));
  EXPECT_TRUE(Reports().empty());
  LinspaceArray(&r, &md(), wm(), 3.0, 4.0, 1);
  EXPECT_EQ(Reports(), Texts{"Linspace number of elements have to be greater than 1."});
  EXPECT_EQ(RealValues(r), R{3.0});  // no division by a zero spacing
}

TEST_F(SteeringArrayConstructorsTest, FilledArrays) {
  NUV_Array r;
  // The arguments after the pool are the value 0, the number of sizes 2, and then the sizes 3 and
  // 1.
  FillIntArray(&r, wm(), 0, 2, 3, 1);
  EXPECT_EQ(Dims(r), (V{3, 1}));
  EXPECT_EQ(IntValues(r), (V{0, 0, 0}));
  FillRealArray(&r, wm(), 2.5, 1, 2);
  EXPECT_EQ(RealValues(r), (R{2.5, 2.5}));
  FillIntArrayWithArray(&r, wm(), Ints({2}, {1, 2}), 1, 3);
  EXPECT_EQ(Dims(r), (V{3, 2}));
  EXPECT_EQ(IntValues(r), (V{1, 2, 1, 2, 1, 2}));
  // The source of shape {2, 1} enters as one trailing size, its element count 2, which gives {1,
  // 2, 2}. Its Integer values are converted to Real.
  FillRealArrayWithArray(&r, wm(), Ints({2, 1}, {4, 5}), 2, 1, 2);
  EXPECT_EQ(Dims(r), (V{1, 2, 2}));
  EXPECT_EQ(RealValues(r), (R{4, 5, 4, 5}));

  const char* word = "abc";
  FillStrArray(&r, wm(), word, 2, 2, 2);
  ASSERT_EQ(r.valueType, NUV_TYPE_STRING);
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(r.strValues[i], "abc");
    EXPECT_NE(r.strValues[i], word);  // each its own copy
  }
  EXPECT_NE(r.strValues[0], r.strValues[1]);
  // A null text leaves the slots null instead of making empty strings.
  FillStrArray(&r, wm(), nullptr, 1, 2);
  EXPECT_EQ(r.strValues[0], nullptr);
}

TEST_F(SteeringArrayConstructorsTest, ShapesValueListsAndQueries) {
  NUV_Array r;
  CreateRealArray(&r, wm(), 2, 2, 3);
  EXPECT_EQ(Dims(r), (V{2, 3}));
  EXPECT_EQ(RealValues(r), R(6, 0.0));  // fresh pool storage reads as zero
  EXPECT_EQ(r.intValues, nullptr);
  CreateIntArray(&r, wm(), 0);
  EXPECT_EQ(ArrayElementCount(r), 1);  // no dimensions: one element
  EXPECT_NE(r.intValues, nullptr);

  NUV_Array text = Shaped({2}, NUV_TYPE_STRING);
  CreateArrayLike(&r, wm(), text);
  EXPECT_EQ(Dims(r), V{2});
  EXPECT_EQ(r.valueType, NUV_TYPE_STRING);
  EXPECT_EQ(r.strValues, nullptr);
  EXPECT_EQ(r.dims == text.dims, false);  // a copy of the sizes
  // Only shape and type are taken over; the values 1 to 4 are not copied.
  CreateArrayLike(&r, wm(), Ints({2, 2}, {1, 2, 3, 4}));
  EXPECT_EQ(IntValues(r), (V{0, 0, 0, 0}));

  IntArrayFromValues(&r, wm(), 3, 7, -1, 4);
  EXPECT_EQ(IntValues(r), (V{7, -1, 4}));
  // The values must be written as doubles: an Integer literal passed through the variable
  // arguments is not converted and would be misread.
  RealArrayFromValues(&r, wm(), 2, 0.5, -2.0);
  EXPECT_EQ(RealValues(r), (R{0.5, -2.0}));
  double a = 1.5, b = -3.0, c = 8.0, d = 0.0;
  const double* refs[] = {&a, &b, &c, &d};
  // The values are read through the pointers in row-major order, so a and b form the first row.
  RealArrayFromRefs(&r, wm(), refs, 2, 2, 2);
  EXPECT_EQ(RealValues(r), (R{1.5, -3.0, 8.0, 0.0}));
  int32_t i0 = 9, i1 = 8;
  const int32_t* irefs[] = {&i0, &i1};
  IntArrayFromRefs(&r, wm(), irefs, 1, 2);
  EXPECT_EQ(IntValues(r), (V{9, 8}));
  IntArrayFromScalar(&r, wm(), 42);
  EXPECT_EQ(Dims(r), V{1});
  EXPECT_EQ(IntValues(r), V{42});
  PromoteRealScalar(&r, wm(), 2.5, 3);
  EXPECT_EQ(Dims(r), (V{1, 1, 1}));
  EXPECT_EQ(RealValues(r), R{2.5});

  // The tested function takes a va_list, which only a variadic function can produce, hence this
  // small wrapper.
  auto shape = [&](int32_t n, ...) {
    va_list ap;
    va_start(ap, n);
    ShapeRealArrayPlus(&r, wm(), n, 4, ap);
    va_end(ap);
  };
  // The two listed sizes 3 and 5 come first, and the fixed 4 is appended as the last one.
  shape(2, 3, 5);
  EXPECT_EQ(Dims(r), (V{3, 5, 4}));
  EXPECT_EQ(r.realValues, nullptr);
  EXPECT_EQ(r.valueType, NUV_TYPE_REAL);

  EXPECT_EQ(ArrayElementCount(Ints({2, 3, 4}, {})), 24);
  EXPECT_EQ(ArrayElementCount(Ints({2, 0}, {})), 0);
  EXPECT_EQ(ArrayElementCount(Ints({2, -3}, {})), 0);  // a negative size holds nothing
  // The product is 2^32, which would wrap to 0 in 32 bits and look like an empty array.
  EXPECT_EQ(ArrayElementCount(Ints({65536, 65536}, {})), INT32_MAX);  // beyond 32 bits: saturated
  EXPECT_EQ(SameArraySizes(Ints({2, 3}, {}), Reals({2, 3}, {})), 1);  // types are not compared
  EXPECT_EQ(SameArraySizes(Ints({2, 3}, {}), Ints({3, 2}, {})), 0);
  EXPECT_EQ(SameArraySizes(Ints({2}, {}), Ints({2, 1}, {})), 0);

  NUV_Array v = Ints({2}, {1, 2});
  ClearArrayValues(&v);
  EXPECT_EQ(v.intValues, nullptr);
  AllocArrayValues(wm(), &v, NUV_TYPE_REAL, 2);
  EXPECT_NE(v.realValues, nullptr);
  EXPECT_EQ(v.valueType, NUV_TYPE_INT);  // the type is not changed
}

}  // namespace
