// Subscripts, element access, assignment, concatenation and stacking, with their reports.
#include <cstdlib>
#include <functional>

#include "array_fixture.h"
#include "nuv_fp_traps.h"
#include "nuv_system_data.h"

namespace {

using arraytest::ArrayFixture;
using V = std::vector<int32_t>;
using R = std::vector<double>;

// Drives the subscript functions over small arrays, from flat positions and single elements up to
// sub-arrays, assignment, joining and stacking. Two numberings meet here: GetArrayIndex and the
// element functions count from 0, while the NUV_SUB selectors count from 1. A selector list gives
// one selector per dimension, each followed by its own arguments, and must close with NUV_SUB_END.
// Failed checks leave a report and a harmless result, such as zeros or an unchanged target, and
// the tests compare both. Reading the reports empties them for the next step.
class SteeringArraySubscriptsTest : public ArrayFixture {
 protected:
  // The 3 x 4 matrix with element (i, j) = 10 i + j (1-based).
  NUV_Array M34() { return Ints({3, 4}, {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34}); }
};

// Flat positions run row by row, with the last subscript moving fastest. Reads outside the array
// or of a wrong type give 0 or null.
TEST_F(SteeringArraySubscriptsTest, FlatPositionsAndElementReads) {
  const NUV_Array m = M34();
  // Row 2, column 1 counted from 0 is 2*4 + 1 = 9, the element 32.
  EXPECT_EQ(GetArrayIndex(m, "dd", 2, 1), 9);
  EXPECT_EQ(GetArrayIndex(Ints({5}, {}), "d", 2), 2);
  // The weights are the products of the later sizes: 1*12 + 2*4 + 3 = 23.
  EXPECT_EQ(GetArrayIndex(Ints({2, 3, 4}, {}), "ddd", 1, 2, 3), 12 + 8 + 3);
  EXPECT_EQ(GetIntFromArray(m, 9), 32);
  EXPECT_EQ(GetIntFromMatrix(m, 2, 1), 32);
  EXPECT_EQ(GetRealFromMatrix(m, 0, 3), 14.0);
  // Twelve elements end at position 11, so 12 is the first one outside; this causes no report.
  EXPECT_EQ(GetIntFromArray(m, 12), 0);  // outside the array: 0, nothing read
  EXPECT_EQ(GetIntFromArray(m, -1), 0);
  EXPECT_TRUE(Reports().empty());

  const NUV_Array r = Reals({3}, {2.9, -2.9, 0.5});
  // Conversion to integer cuts toward zero, so 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(GetIntFromArray(r, 0), 2);
  EXPECT_EQ(GetIntFromArray(r, 1), -2);
  EXPECT_EQ(GetRealFromArray(m, 0), 11.0);
  EXPECT_EQ(GetIntFromArray(Shaped({2}, NUV_TYPE_INT), 0), 0);  // no storage

  char one[] = "one";
  char* texts[] = {one};
  NUV_Array s = Shaped({1}, NUV_TYPE_STRING);
  s.strValues = texts;
  EXPECT_EQ(GetStrFromArray(s, 0), one);
  // Reports without a message record go to the current instance.
  EXPECT_EQ(GetArrayIndex(m, "dx", 1), 4);
  // Text and numbers do not convert into each other; each such read is reported and returns 0 or
  // null.
  EXPECT_EQ(GetIntFromArray(s, 0), 0);
  EXPECT_EQ(GetRealFromArray(s, 0), 0.0);
  EXPECT_EQ(GetStrFromArray(m, 0), nullptr);
  EXPECT_EQ(GetStrFromArray(r, 0), nullptr);
  EXPECT_EQ(Reports(),
            (Texts{"Index type is not valid", "Can not convert NUV_char to NUV_int",
                   "Can not convert NUV_char to NUV_real", "Can not convert NUV_int to NUV_char*",
                   "Can not convert NUV_real NUV_char*"}));
}

TEST_F(SteeringArraySubscriptsTest, ElementWrites) {
  NUV_Array i = Ints({2}, {0, 0}), r = Reals({2}, {0, 0});
  SetIntInArray(&md(), i, 1, 5);
  // An integer may go into a real array and is stored as 7.0; the reverse is refused below.
  SetIntInArray(&md(), r, 0, 7);
  SetRealInArray(&md(), r, 1, 2.5);
  EXPECT_EQ(IntValues(i), (V{0, 5}));
  EXPECT_EQ(RealValues(r), (R{7.0, 2.5}));
  EXPECT_TRUE(Reports().empty());
  // Four refused writes: a real into an integer array, a position just past the end, one before
  // the start, and a text into an integer array. The integer array must come out unchanged.
  SetRealInArray(&md(), i, 0, 1.5);
  SetIntInArray(&md(), i, 2, 1);
  SetRealInArray(&md(), r, -1, 1.0);
  char t[] = "t";
  SetStrInArray(&md(), i, 0, t);
  EXPECT_EQ(IntValues(i), (V{0, 5}));
  EXPECT_EQ(Reports(),
            (Texts{"SetRealInArray : value needs compatible array type",
                   "SetIntInArray : index is not valid", "SetRealInArray : index is not valid",
                   "SetStrInArray : value needs compatible array type"}));
  char* slots[2] = {nullptr, nullptr};
  NUV_Array s = Shaped({2}, NUV_TYPE_STRING);
  s.strValues = slots;
  SetStrInArray(&md(), s, 1, t);
  EXPECT_EQ(slots[1], t);  // the caller's address, not a copy
  SetIntInArray(&md(), s, 0, 1);
  SetStrInArray(&md(), s, 2, t);
  EXPECT_EQ(Reports(), (Texts{"SetIntInArray : value needs compatible array type",
                              "SetStrInArray : index is not valid"}));

  // The element is named by its address and the position counts from 0. With a count of 2 the
  // search ends before the third element and gives -1.
  double values[3] = {1, 2, 3};
  EXPECT_EQ(FindRealIndex(values, 3, &values[2]), 2);
  EXPECT_EQ(FindRealIndex(values, 2, &values[2]), -1);
}

// An index selector removes its dimension from the result, while all, range, step and vector keep
// theirs, even with size 0.
TEST_F(SteeringArraySubscriptsTest, SubArraysByIndexRangeAndVector) {
  const NUV_Array m = M34();
  NUV_Array r;
  // Row 2 is fixed, so the result is a vector of four and not a 1 x 4 matrix.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_INDEX, 2, NUV_SUB_ALL, NUV_SUB_END);
  EXPECT_EQ(Dims(r), V{4});
  EXPECT_EQ(IntValues(r), (V{21, 22, 23, 24}));
  // The step arguments are start, step and stop: 1, 2, 3 picks rows 1 and 3, and column 4 then
  // gives 14 and 34.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_STEP, 1, 2, 3, NUV_SUB_INDEX, 4, NUV_SUB_END);
  EXPECT_EQ(IntValues(r), (V{14, 34}));
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_INDEX, 3, NUV_SUB_END);  // trailing dimension whole
  EXPECT_EQ(IntValues(r), (V{31, 32, 33, 34}));
  // A vector selector keeps the order of its entries, so row 3 comes before row 1.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_VECTOR, Ints({2}, {3, 1}), NUV_SUB_RANGE, 2, 3,
                    NUV_SUB_END);
  EXPECT_EQ(Dims(r), (V{2, 2}));
  EXPECT_EQ(IntValues(r), (V{32, 33, 12, 13}));
  // A stop one below the start is a valid empty selection and gives no report.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_RANGE, 2, 1, NUV_SUB_ALL, NUV_SUB_END);
  EXPECT_EQ(Dims(r), (V{0, 4}));
  EXPECT_TRUE(Reports().empty());

  std::vector<int32_t> cube;
  for (int i = 1; i <= 12; ++i) cube.push_back(i);
  // The two dimensions without a selector are taken whole: the second block of 3 x 2 holds 7 to
  // 12.
  SubArrayFromArray(&r, &md(), wm(), Ints({2, 3, 2}, cube), NUV_SUB_INDEX, 2, NUV_SUB_END);
  EXPECT_EQ(Dims(r), (V{3, 2}));
  EXPECT_EQ(IntValues(r), (V{7, 8, 9, 10, 11, 12}));
  SubArrayFromArray(&r, &md(), wm(), Reals({2, 2}, {0.5, 1.5, 2.5, 3.5}), NUV_SUB_ALL,
                    NUV_SUB_INDEX, 2, NUV_SUB_END);
  EXPECT_EQ(RealValues(r), (R{1.5, 3.5}));
}

TEST_F(SteeringArraySubscriptsTest, SubArrayReportsAndCopiesNothingAfterAFailedCheck) {
  const NUV_Array m = M34();
  NUV_Array r;
  // This range is empty too, but its stop 0 lies below the first valid subscript, so it is
  // reported. The result keeps the shape 0 x 4.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_RANGE, 1, 0, NUV_SUB_ALL, NUV_SUB_END);
  EXPECT_EQ(Dims(r), (V{0, 4}));
  // Row 4 does not exist. The result has the size the selection would have had, but holds zeros.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_INDEX, 4, NUV_SUB_END);
  EXPECT_EQ(IntValues(r), (V{0, 0, 0, 0}));
  // Going from 3 to 1 with a positive step is refused as a range.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_STEP, 3, 1, 1, NUV_SUB_END);
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_RANGE, 0, 2, NUV_SUB_END);
  EXPECT_EQ(Reports(), (Texts{"SubArrayFromArray(): stop index out of range",
                              "SubArrayFromArray(): scalar index out of range",
                              "SubArrayFromArray(): range is not valid",
                              "SubArrayFromArray(): start index out of range"}));
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_VECTOR, Ints({1, 2}, {1, 2}), NUV_SUB_END);
  // Column 4 exists and column 5 does not. One bad entry stops the whole copy, so the valid column
  // stays zero as well and all 3*2 elements are 0.
  SubArrayFromArray(&r, &md(), wm(), m, NUV_SUB_ALL, NUV_SUB_VECTOR, Ints({2}, {4, 5}),
                    NUV_SUB_END);
  EXPECT_EQ(Reports(), (Texts{"SubArrayFromArray(): indices have to be a vector",
                              "SubArrayFromArray(): vector index out of range"}));
  EXPECT_EQ(IntValues(r), V(6, 0));
}

// The source comes before the destination, and its sizes must match the selection once the indexed
// dimensions are removed. The destination is passed as a descriptor, yet the writes reach the
// caller's elements.
TEST_F(SteeringArraySubscriptsTest, SetArrayInSubArrayAssignsTheSelectedElements) {
  NUV_Array d = Ints({3, 4}, std::vector<int32_t>(12, 0));
  SetArrayInSubArray(&md(), wm(), Ints({4}, {1, 2, 3, 4}), d, NUV_SUB_INDEX, 2, NUV_SUB_END);
  // Rows 3 and 1 meet columns 2 and 4: 5 and 6 go to row 3, then 7 and 8 to row 1.
  SetArrayInSubArray(&md(), wm(), Ints({2, 2}, {5, 6, 7, 8}), d, NUV_SUB_VECTOR, Ints({2}, {3, 1}),
                     NUV_SUB_STEP, 2, 2, 4, NUV_SUB_END);
  EXPECT_EQ(IntValues(d), (V{0, 7, 0, 8, 1, 2, 3, 4, 0, 5, 0, 6}));
  NUV_Array column = Ints({3, 1}, {0, 0, 0});
  // Fixing row 3 leaves the column dimension of size 1, which the one-element source matches.
  SetArrayInSubArray(&md(), wm(), Ints({1}, {9}), column, NUV_SUB_INDEX, 3, NUV_SUB_ALL,
                     NUV_SUB_END);
  EXPECT_EQ(IntValues(column), (V{0, 0, 9}));
  // An empty range takes a source of size 0, writes nothing and reports nothing.
  SetArrayInSubArray(&md(), wm(), Ints({0, 1}, {}), column, NUV_SUB_RANGE, 3, 2, NUV_SUB_ALL,
                     NUV_SUB_END);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SteeringArraySubscriptsTest, SetArrayInSubArrayReportsEveryMismatchAndWritesNothing) {
  NUV_Array d = Ints({3, 4}, std::vector<int32_t>(12, 0));
  NUV_Array column = Ints({3, 1}, {0, 0, 0});
  const std::string p = "SetArrayInSubArray(): ";
  // Calls are stored with their expected reports and run later one at a time, so each list must
  // match exactly, order included.
  struct Case {
    std::function<void()> call;
    Texts reports;
  };
  const NUV_Array one = Ints({1}, {9}), two = Ints({2}, {1, 2}), three = Ints({3}, {1, 2, 3});
  const std::vector<Case> cases = {
      {[&] {
         // Subscripts 0 and 4 lie just outside the three rows on either side.
         SetArrayInSubArray(&md(), wm(), one, column, NUV_SUB_INDEX, 0, NUV_SUB_ALL, NUV_SUB_END);
       },
       {p + "scalar index out of range"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), one, column, NUV_SUB_INDEX, 4, NUV_SUB_ALL, NUV_SUB_END);
       },
       {p + "scalar index out of range"}},
      {[&] { SetArrayInSubArray(&md(), wm(), three, d, NUV_SUB_INDEX, 2, NUV_SUB_END); },
       {p + "subscripting error"}},
      {[&] {
         // The sizes clash as in the case above, 3 against 4, but a written-out selector for the
         // dimension gives a more specific text.
         SetArrayInSubArray(&md(), wm(), three, d, NUV_SUB_INDEX, 1, NUV_SUB_ALL, NUV_SUB_END);
       },
       {p + "Error (:) sizes don't match"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), two, d, NUV_SUB_INDEX, 1, NUV_SUB_RANGE, 1, 3,
                            NUV_SUB_END);
       },
       {p + "Error (range) sizes don't match"}},
      {[&] {
         // Columns 0 to 1 are two entries, the same as the source, so the start is the sole fault;
         // the next case does this for the stop.
         SetArrayInSubArray(&md(), wm(), two, d, NUV_SUB_INDEX, 1, NUV_SUB_RANGE, 0, 1,
                            NUV_SUB_END);
       },
       {p + "start index out of range"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), two, d, NUV_SUB_INDEX, 1, NUV_SUB_RANGE, 4, 5,
                            NUV_SUB_END);
       },
       {p + "stop index out of range"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), two, d, NUV_SUB_INDEX, 1, NUV_SUB_VECTOR,
                            Ints({2}, {1, 5}), NUV_SUB_END);
       },
       {p + "vector index out of bounds"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), three, d, NUV_SUB_INDEX, 1, NUV_SUB_VECTOR,
                            Ints({2}, {1, 2}), NUV_SUB_END);
       },
       {p + "subscripting error"}},  // the vector selects fewer entries than the source holds
      {[&] {
         // The count of three would fit, but a 1 x 3 matrix is not accepted as an index vector.
         SetArrayInSubArray(&md(), wm(), three, d, NUV_SUB_INDEX, 1, NUV_SUB_VECTOR,
                            Ints({1, 3}, {1, 2, 3}), NUV_SUB_END);
       },
       {p + "indices have to be a vector"}},
      {[&] {
         // The matrix has no third dimension for the last selector. That selector is reported
         // first and the dimension count after it, so one call gives two texts, or three where a
         // size check fails as well.
         SetArrayInSubArray(&md(), wm(), one, d, NUV_SUB_INDEX, 1, NUV_SUB_INDEX, 1, NUV_SUB_INDEX,
                            1, NUV_SUB_END);
       },
       {p + "Error (Index)", p + "unequal number of dimensions"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), one, d, NUV_SUB_INDEX, 1, NUV_SUB_INDEX, 1, NUV_SUB_ALL,
                            NUV_SUB_END);
       },
       {p + "Error (:)", p + "Error (:) sizes don't match", p + "unequal number of dimensions"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), two, d, NUV_SUB_INDEX, 1, NUV_SUB_INDEX, 1, NUV_SUB_RANGE,
                            1, 2, NUV_SUB_END);
       },
       {p + "Error (range)", p + "unequal number of dimensions"}},
      {[&] {
         SetArrayInSubArray(&md(), wm(), one, d, NUV_SUB_INDEX, 1, NUV_SUB_INDEX, 1, NUV_SUB_VECTOR,
                            Ints({1}, {1}), NUV_SUB_END);
       },
       {p + "Error (Vector)", p + "unequal number of dimensions"}},
      {[&] {
         // Both arrays hold twelve elements, but three dimensions do not go into two, even with a
         // last size of 1.
         SetArrayInSubArray(&md(), wm(), Ints({3, 4, 1}, std::vector<int32_t>(12, 1)), d,
                            NUV_SUB_ALL, NUV_SUB_END);
       },
       {p + "unequal number of dimensions"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i].call();
    EXPECT_EQ(Reports(), cases[i].reports) << "case " << i;
  }
  // After all the refused calls both targets still hold zeros, so no case wrote part of its source
  // before its check failed.
  EXPECT_EQ(IntValues(d), V(12, 0));
  EXPECT_EQ(IntValues(column), V(3, 0));

  // With enforced asserts a report ends the guarded model call.
  md().assertActive = 1;
  // The report leaves the callback before its return of 0 is reached, and the guard gives 1
  // instead. Outside such a guard there would be no such result to receive.
  const int32_t result = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    SetArrayInSubArray(&md(), wm(), one, column, NUV_SUB_INDEX, 0, NUV_SUB_ALL, NUV_SUB_END);
    return int32_t{0};
  });
  EXPECT_EQ(result, 1);
}

TEST_F(SteeringArraySubscriptsTest, ArrayAssignCopiesShapeAndValues) {
  // An array variable as the system data holds it: sizes 0, storage of its own or none.
  NUV_ArrayVariableEntry table[] = {{2, 0, NUV_TYPE_REAL}, {1, 1, NUV_TYPE_REAL}};
  NUV_Array vars[2];
  NUV_AllocArrayVariables(vars, 2, table, nullptr);
  ArrayAssign(wm(), &md(), &vars[0], Reals({3, 1}, {1, 2, 3}));
  EXPECT_EQ(Dims(vars[0]), (V{3, 1}));
  EXPECT_EQ(RealValues(vars[0]), (R{1, 2, 3}));
  EXPECT_TRUE(NUV_InWorkMemory(vars[0].realValues, wm(), NUV_POOL_REAL));  // no storage of its own
  double* own = vars[1].realValues;
  // The entry with one element has storage of its own: the value is copied into it and the pointer
  // stays.
  ArrayAssign(wm(), &md(), &vars[1], Reals({1}, {4.5}));
  EXPECT_EQ(vars[1].realValues, own);
  EXPECT_EQ(own[0], 4.5);
  EXPECT_TRUE(Reports().empty());
  // A different value type and a different number of dimensions are each refused, and the 4.5
  // survives.
  ArrayAssign(wm(), &md(), &vars[1], Ints({1}, {1}));
  ArrayAssign(wm(), &md(), &vars[1], Reals({1, 1}, {1}));
  EXPECT_EQ(Reports(), (Texts{"ArrayAssign: The value type must be the same.",
                              "ArrayAssign: Dimensions must have the same sizes."}));
  EXPECT_EQ(own[0], 4.5);
  // Both size lists and the second variable's storage are released here. The first variable's
  // values lie in working memory, as checked above, and must not be passed to free.
  std::free(vars[0].dims);
  std::free(vars[1].dims);
  std::free(own);

  char a[] = "alpha";
  char* src[] = {a, nullptr};
  char old[] = "old";
  // The two slots cover both cases: an empty one that receives a copy, and a filled one whose
  // source is null.
  char* dst[] = {nullptr, old};
  NUV_Array s = Shaped({2}, NUV_TYPE_STRING), d = Shaped({2}, NUV_TYPE_STRING);
  s.strValues = src;
  d.strValues = dst;
  ArrayAssign(wm(), &md(), &d, s);
  EXPECT_STREQ(dst[0], "alpha");
  EXPECT_NE(dst[0], a);
  EXPECT_EQ(dst[1], old);  // a null source text keeps the old text
}

// The model's initial equations: a row-by-row product sum over an array variable.
TEST_F(SteeringArraySubscriptsTest, TheModelsArrayLoop) {
  NUV_ArrayVariableEntry table[] = {{2, 0, NUV_TYPE_REAL}, {1, 1, NUV_TYPE_REAL}};
  NUV_Array vars[2];
  NUV_AllocArrayVariables(vars, 2, table, nullptr);
  const double w[] = {0.5, 2.0, -1.0};
  const int32_t n = 3;
  NUV_Array range, zeros, cast;
  IntRangeArray(&range, &md(), wm(), 1, 1, n);
  FillIntArray(&zeros, wm(), 0, 2, ArrayElementCount(range), 1);
  // The zeros are integers and the variable is real. Assignment refuses differing types, so the
  // cast has to come first; the assignment then gives the variable its 3 x 1 shape and storage for
  // the loop.
  ArrayAssign(wm(), &md(), &vars[0], *CastArray(&cast, &md(), wm(), zeros, NUV_TYPE_REAL));
  for (int32_t row = 1; row <= ArrayElementCount(range); ++row) {
    // The loop counts rows from 1, so the flat position takes row - 1, while the selector below
    // takes row as it is.
    const int32_t k = GetIntFromArray(range, GetArrayIndex(range, "d", row - 1));
    // The variable starts with size 0, so the size must be set to 1 before it can serve as a
    // source.
    vars[1].dims[0] = 1;
    // The products are 0.5*1, 2*2 and -1*3, which add up to 1.5.
    vars[1].realValues[0] = w[k - 1] * k;
    SetArrayInSubArray(&md(), wm(), vars[1], vars[0], NUV_SUB_INDEX, row, NUV_SUB_ALL, NUV_SUB_END);
  }
  EXPECT_EQ(RealValues(vars[0]), (R{0.5, 4.0, -3.0}));
  EXPECT_DOUBLE_EQ(SumRealArray(vars[0]), 1.5);
  EXPECT_TRUE(Reports().empty());
  std::free(vars[0].dims);
  std::free(vars[1].dims);
  std::free(vars[1].realValues);
}

TEST_F(SteeringArraySubscriptsTest, ConcatenationAndStacking) {
  NUV_Array r;
  // The arguments after the working memory are the dimension to join along and the number of
  // arrays. One real operand turns the whole result real.
  ArrayCat(&r, &md(), wm(), 1, 2, Ints({2, 3}, {1, 2, 3, 4, 5, 6}), Reals({1, 3}, {0.5, 1.5, 2.5}));
  EXPECT_EQ(r.valueType, NUV_TYPE_REAL);
  EXPECT_EQ(Dims(r), (V{3, 3}));
  EXPECT_EQ(RealValues(r), (R{1, 2, 3, 4, 5, 6, 0.5, 1.5, 2.5}));
  // Joining along the second dimension interleaves the operands row by row: 1 then 3 4, and 2 then
  // 5 6.
  ArrayCat(&r, &md(), wm(), 2, 2, Ints({2, 1}, {1, 2}), Ints({2, 2}, {3, 4, 5, 6}));
  EXPECT_EQ(Dims(r), (V{2, 3}));
  EXPECT_EQ(IntValues(r), (V{1, 3, 4, 2, 5, 6}));
  ArrayCat(&r, &md(), wm(), 1, 3, Reals({2}, {2.9, 1}), Ints({1}, {7}), Ints({1}, {8}));
  EXPECT_EQ(RealValues(r), (R{2.9, 1, 7, 8}));
  EXPECT_TRUE(Reports().empty());
  // A vector and a matrix cannot be joined; after the report the result holds the first operand
  // alone.
  ArrayCat(&r, &md(), wm(), 1, 2, Ints({2}, {1, 2}), Ints({1, 1}, {3}));
  EXPECT_EQ(Reports(), Texts{"ArrayCat : Number of dimensions does not match."});
  EXPECT_EQ(IntValues(r), (V{1, 2}));
  // Operands whose other sizes differ are read only as far as they reach.
  ArrayCat(&r, &md(), wm(), 1, 2, Ints({1, 3}, {1, 2, 3}), Ints({1, 2}, {4, 5}));
  EXPECT_EQ(IntValues(r), (V{1, 2, 3, 4, 5, 0}));

  // Stacking adds a new first dimension, so three vectors of two become 3 x 2.
  ArrayFromArrays(&r, &md(), wm(), 3, Ints({2}, {1, 2}), Ints({2}, {3, 4}), Ints({2}, {5, 6}));
  EXPECT_EQ(Dims(r), (V{3, 2}));
  EXPECT_EQ(IntValues(r), (V{1, 2, 3, 4, 5, 6}));
  // Unlike joining, stacking does not convert: the integer operand is reported and its row stays
  // zero.
  ArrayFromArrays(&r, &md(), wm(), 2, Reals({2}, {1, 2}), Ints({2}, {3, 4}));
  EXPECT_EQ(Reports(), Texts{"ArrayFromArrays: Arrays needs matching arguments (size, type)"});
  EXPECT_EQ(RealValues(r), (R{1, 2, 0, 0}));
}

}  // namespace
