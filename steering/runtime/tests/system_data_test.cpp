// Companion records of the system data: strings, parameters, limits, permutations, array
// variables and the resource location.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime_test_support.h"

namespace {

// A null string with capacity 0 is a valid start: even the empty text then gets storage, one byte
// for its terminator.
TEST(StringValue, CapacityGrowsOnlyWhenTheTextDoesNotFit) {
  char* strings[1] = {nullptr};
  uint64_t capacities[1] = {0};
  NUV_ValueSet set{nullptr, nullptr, strings, capacities};
  NUV_SetStringValue(&set, "", 0, nullptr);
  EXPECT_EQ(capacities[0], 1u);
  EXPECT_STREQ(strings[0], "");

  // The text has ten characters and needs 11 bytes with its terminator. A capacity of 11 is just
  // enough and the buffer stays; a capacity of 10 is one short, and the new capacity is 20, more
  // than the 11 needed.
  const struct {
    uint64_t capacity;
    bool reused;
    uint64_t after;
  } cases[] = {{11, true, 11}, {10, false, 20}};
  for (const auto& c : cases) {
    std::free(strings[0]);
    strings[0] = static_cast<char*>(std::calloc(c.capacity, 1));
    capacities[0] = c.capacity;
    const char* before = strings[0];
    NUV_SetStringValue(&set, "0123456789", 0, nullptr);
    // The address is compared only for reuse, because the allocator may hand out any address for a
    // grown buffer.
    if (c.reused) {
      EXPECT_EQ(strings[0], before);
    }
    EXPECT_EQ(capacities[0], c.after);
    EXPECT_STREQ(strings[0], "0123456789");
  }
  std::free(strings[0]);
}

// The types are interleaved on purpose: each type is numbered on its own, so gs1.B[2], the fourth
// row, is reals[1]. The 2.7 of the integer row shows how a start value with a fraction is
// converted.
const NUV_ParameterEntry kParameters[] = {
    {"gs1.A[1]", "Numerator", 1.0, "-", "", 0, NUV_TYPE_REAL},
    {"count", "", 2.7, "-", "", 0, NUV_TYPE_INT},
    {"label", "", 0.0, "left", "", 0, NUV_TYPE_STRING},
    {"gs1.B[2]", "Denominator", 0.001, "-", "", 0, NUV_TYPE_REAL},
};

class ParameterTest : public nuvtest::SystemDataFixture {
 protected:
  void SetUp() override {
    SystemDataFixture::SetUp();
    // These counts must agree with the types in kParameters and with the 2, 1, 1 passed to the
    // allocation below.
    sd_->size.nrp = 2;
    sd_->size.nip = 1;
    sd_->size.nsp = 1;
    NUV_AllocValueSet(&sd_->p, kParameters, nullptr, 2, 1, 1);
  }
  void TearDown() override {
    // The text is a separate heap block and is freed while the strings array still exists. Where
    // no test loaded a text the pointer is null, which std::free accepts.
    std::free(sd_->p.strings[0]);
    NUV_FreeValueSet(&sd_->p, nullptr);
    EXPECT_EQ(sd_->p.reals, nullptr);
    SystemDataFixture::TearDown();
  }
};

TEST_F(ParameterTest, ValueSetTakesStartValuesInTableOrder) {
  EXPECT_EQ(sd_->p.reals[0], 1.0);
  EXPECT_EQ(sd_->p.reals[1], 0.001);
  EXPECT_EQ(sd_->p.ints[0], 2);  // truncated
  // Allocation leaves the string null; its start text "left" arrives only with NUV_LoadParameters.
  EXPECT_EQ(sd_->p.strings[0], nullptr);
}

TEST_F(ParameterTest, LoadingTakesGivenValuesFirstAndStartTextsForStrings) {
  // Two values for four table rows: 5.0 goes to gs1.A[1] and -3.9e12 to count, while label and
  // gs1.B[2] fall back to their table entries.
  const double given[] = {5.0, -3.9e12};
  NUV_LoadParameters(sd_.get(), kParameters, given, 2, 4);
  EXPECT_EQ(sd_->p.reals[0], 5.0);
  EXPECT_EQ(sd_->p.ints[0], INT32_MIN);  // out of range: clamped, not undefined
  EXPECT_STREQ(sd_->p.strings[0], "left");
  EXPECT_EQ(sd_->p.reals[1], 0.001);

  char text[] = "right";
  char* strings[] = {text};
  double reals[] = {7.0, 8.0};
  int32_t ints[] = {9};
  // The source set is read by type index, not by table row, so 8.0 reaches reals[1] although it
  // belongs to the fourth row. It needs no capacities.
  const NUV_ValueSet other{reals, ints, strings, nullptr};
  NUV_LoadParametersFrom(sd_.get(), kParameters, &other, 4, 4);
  EXPECT_EQ(sd_->p.reals[0], 7.0);
  EXPECT_EQ(sd_->p.reals[1], 8.0);
  EXPECT_EQ(sd_->p.ints[0], 9);
  EXPECT_STREQ(sd_->p.strings[0], "right");
  EXPECT_NE(sd_->p.strings[0], text);  // a copy the parameter set owns
}

TEST_F(ParameterTest, StateLimitsWidenByTheToleranceUnlessExact) {
  // The table rows refer to these arrays by index, with -1 for none. Row 1 takes its lower limit
  // from reals[0] and its upper limit from reals[1]; ints[1] = 1 makes the lower one exact, and
  // ints[0] = 0 lets the upper one widen.
  double reals[3] = {0.0, 2.0, 0.0};
  int32_t ints[2] = {0, 1};
  sd_->v.reals = reals;
  sd_->v.ints = ints;
  sd_->size.nrv = 3;
  sd_->size.niv = 2;
  NUV_StateLimits limits;
  NUV_AllocStateLimits(&limits, 3);
  sd_->stateLimits = &limits;
  const NUV_StateEntry table[] = {
      {0, 5, 0, -1, -1, -1, -1, -1, -1, {-1}, -1, -1},  // lower limit 0.0
      {1, 6, 0, 1, -1, -1, -1, 1, 0, {-1}, -1, -1},     // exact lower, widened upper 2.0
      {2, 7, -1, -1, -1, -1, -1, -1, -1, {-1}, -1, -1},
  };
  NUV_InitStateLimits(sd_.get(), table, 3, 1e-5);
  // The limit lists are packed: the third state has no limits and takes no slot, so a position in
  // a list is not a state number and lowerStates has to be consulted.
  ASSERT_EQ(limits.nLower, 2);
  ASSERT_EQ(limits.nUpper, 1);
  EXPECT_EQ(limits.lowerStates[0], 0);
  EXPECT_EQ(limits.lowerValues[0], -1e-5);
  EXPECT_EQ(limits.lowerStates[1], 1);
  EXPECT_EQ(limits.lowerValues[1], 0.0);
  EXPECT_EQ(limits.upperValues[0], 2.0 + 1e-5);
  NUV_FreeStateLimits(&limits);
  // The limits and the value arrays are locals of this test, so the system data must not keep
  // pointers to them.
  sd_->stateLimits = nullptr;
  sd_->v = NUV_ValueSet{};
}

TEST(Permutations, ResetPairsSelectedAndUnselectedIndices) {
  const NUV_PermutationEntry table[] = {{2, 4}, {0, 3}};
  // Each entry takes as many indices as its two numbers add up to: 2 + 4 = 6 and 0 + 3 = 3,
  // together 9. All sets share one array, so the second set starts at offset 6 and its numbering
  // starts again at 0.
  EXPECT_EQ(NUV_PermutationSize(table, 2), 9);
  NUV_PermutationSet sets[2] = {};
  int32_t* indices = nullptr;
  NUV_AllocPermutations(sets, &indices, table, 2, nullptr);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(std::vector<int32_t>(indices, indices + 9),
            (std::vector<int32_t>{4, 5, 2, 3, 0, 1, 0, 1, 2}));
  EXPECT_EQ(sets[1].indices, indices + 6);
  int32_t marker;
  // Four bytes are read as one number from the field's address. On a little-endian machine 0x10000
  // means that only the third of them is 1.
  std::memcpy(&marker, &sets[0].selectionChanged, sizeof marker);
  EXPECT_EQ(marker, 0x10000);
  NUV_FreePermutations(sets, &indices, 2, nullptr);
  EXPECT_EQ(indices, nullptr);
}

// Counts the releases of heap storage, to see that pool storage is left alone.
int g_released = 0;
void CountingRelease(void* p) {
  // Null pointers are not counted, so the total gives real heap blocks only.
  if (p) ++g_released;
  std::free(p);
}

class ArrayVariableTest : public nuvtest::SystemDataFixture {};

TEST_F(ArrayVariableTest, StorageFromTheTableAndPoolStorageIsNotReleased) {
  // The first number is the dimension count, the second the number of values. Array 0 has two
  // dimensions but no values yet, so its value pointer stays null.
  const NUV_ArrayVariableEntry table[] = {
      {2, 0, NUV_TYPE_REAL}, {1, 1, NUV_TYPE_REAL}, {0, 3, NUV_TYPE_INT}};
  NUV_AllocArrayVariablesOf(sd_.get(), 3, table, nullptr);
  NUV_Array* a = sd_->arrays;
  EXPECT_EQ(a[0].realValues, nullptr);
  EXPECT_EQ(a[0].ndims, 2);
  ASSERT_NE(a[1].realValues, nullptr);
  ASSERT_NE(a[2].intValues, nullptr);
  ASSERT_NE(a[2].dims, nullptr);  // at least one dimension slot
  // Nonzero values are written first so that the clearing below has something to undo.
  a[1].realValues[0] = 4.0;
  a[2].intValues[2] = 7;
  NUV_ClearArrayVariables(sd_.get(), 3, table);
  EXPECT_EQ(a[1].realValues[0], 0.0);
  EXPECT_EQ(a[2].intValues[2], 0);

  // Array 0 gets its shape and values from the pools, as the array library assigns it.
  std::free(a[0].dims);
  // These pointers lie inside a pool block and must never reach the release function. The heap
  // dims were freed just before, since nothing would refer to them after this assignment.
  a[0].dims = NUV_AllocIntMemory(&sd_->workMemory, 2);
  a[0].realValues = NUV_AllocRealMemory(&sd_->workMemory, 4);
  g_released = 0;
  NUV_FreeArrayVariablesOf(sd_.get(), 3, CountingRelease);
  EXPECT_EQ(g_released, 5);  // arrays 1 and 2: values and dims; then the records
  EXPECT_EQ(sd_->arrays, nullptr);
}

class ResourceTest : public nuvtest::SystemDataFixture {};

TEST_F(ResourceTest, ResourceUrisResolveAgainstTheLocation) {
  NUV_SetResourceLocation(sd_.get(), "/unit/resources/");
  EXPECT_STREQ(NUV_ResolveResourceUri(sd_.get(), "fmu://resources/table.txt"),
               "/unit/resources/table.txt");
  const char* plain = "file.txt";
  // A name without the resource prefix comes back as the same pointer, not as a copy.
  EXPECT_EQ(NUV_ResolveResourceUri(sd_.get(), plain), plain);

  // With the terminator this needs 1025 bytes, while 1023 characters need 1024 and fit. A location
  // that is too long is not cut off: it leaves the location empty, and the earlier one is gone
  // too.
  const std::string tooLong(1024, 'a');
  NUV_SetResourceLocation(sd_.get(), tooLong.c_str());
  EXPECT_STREQ(sd_->resourceLocation, "");
  const std::string fits(1023, 'b');
  NUV_SetResourceLocation(sd_.get(), fits.c_str());
  EXPECT_EQ(std::string(sd_->resourceLocation), fits);
}

int g_order[5];
int g_orderCount = 0;
// Notes the number behind the pointer instead of freeing it, because the five pointers refer to
// elements of a local array.
void RecordingRelease(void* p) { g_order[g_orderCount++] = *static_cast<int*>(p); }

TEST(RecordHelpers, IndexPairAndFiveArrays) {
  NUV_IndexPair pair{};
  ASSERT_EQ(NUV_AllocIndexPair(&pair, 3, 2, nullptr), 1);
  pair.first[2] = 5;
  NUV_ClearIndexPair(&pair, 3, 2);
  EXPECT_EQ(pair.first[2], 0);
  EXPECT_EQ(NUV_FreeIndexPair(&pair, nullptr), 0);
  EXPECT_EQ(pair.first, nullptr);

  int values[5] = {1, 2, 3, 4, 5};
  NUV_FiveArrays five{&values[0], &values[1], &values[2], &values[3], &values[4]};
  NUV_FreeFiveArrays(&five, RecordingRelease);
  // The release order is fixed and differs from the member order: fourth, first, second, fifth,
  // third.
  EXPECT_EQ(std::vector<int>(g_order, g_order + g_orderCount), (std::vector<int>{4, 1, 2, 5, 3}));
}

}  // namespace
