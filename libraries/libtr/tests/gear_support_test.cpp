// The layouts kept per parameter array: decoded again exactly when an integer they were
// read from has changed, and right for every array however many there are.
#include "gear_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A layout of the kind the gear submodels decode: ip[0] says how many integers follow,
// and the layout is their sum.
struct SumLayout {
  int sum;
};
int decodes = 0;
SumLayout DecodeSum(const int* ip, int* used) {
  ++decodes;
  SumLayout l{0};
  for (int k = 1; k <= ip[0]; ++k) l.sum += ip[k];
  *used = 1 + ip[0];
  return l;
}

TEST(DecodedLayouts, DecodedAgainOnlyWhenAnIntegerTheyWereReadFromChanges) {
  DecodedLayouts<SumLayout, 8, 4> layouts(DecodeSum);
  decodes = 0;
  std::vector<int> a = {2, 10, 20, 99}, b = {1, 5, 0, 0};
  EXPECT_EQ(layouts.Of(a.data()).sum, 30);
  EXPECT_EQ(layouts.Of(b.data()).sum, 5);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(layouts.Of(a.data()).sum, 30);
    EXPECT_EQ(layouts.Of(b.data()).sum, 5);
  }
  EXPECT_EQ(decodes, 2);
  a[3] = 7;  // not read
  EXPECT_EQ(layouts.Of(a.data()).sum, 30);
  EXPECT_EQ(decodes, 2);
  a[2] = 25;  // read: a parameter set from outside
  EXPECT_EQ(layouts.Of(a.data()).sum, 35);
  EXPECT_EQ(decodes, 3);
  a[0] = 3;  // now one integer more is read
  EXPECT_EQ(layouts.Of(a.data()).sum, 42);
  a[3] = 8;
  EXPECT_EQ(layouts.Of(a.data()).sum, 43);
  EXPECT_EQ(layouts.Of(b.data()).sum, 5);
  EXPECT_EQ(decodes, 5);
}

TEST(DecodedLayouts, MoreArraysThanTheTableHoldsKeepTheirOwnLayouts) {
  DecodedLayouts<SumLayout, 8, 4> layouts(DecodeSum);
  std::vector<std::vector<int>> arrays;
  for (int i = 0; i < 9; ++i) arrays.push_back({1, 100 + i});
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(layouts.Of(arrays[i].data()).sum, 100 + i) << i;
  // A decoder that reads more than the copy holds is asked at every call.
  decodes = 0;
  std::vector<int> wide = {9, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(layouts.Of(wide.data()).sum, 9);
  wide[9] = 2;
  EXPECT_EQ(layouts.Of(wide.data()).sum, 10);
  EXPECT_EQ(decodes, 2);
}

}  // namespace
