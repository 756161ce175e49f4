// The integrators' choice of the sparse form, made once for the process by the first
// system that asks.
#include <gtest/gtest.h>

#include "core_test_support.h"
#include "sparse.h"

namespace {

class SparseChoice : public SystemTest {};

TEST_F(SparseChoice, FirstSystemWithFiftyOneUnknownsDecidesForTheProcess) {
  MakeCurrent(51, 1, 51, 0);
  EXPECT_EQ(UseSparseJacobian(), 1);
  MakeCurrent(50, 1, 50, 0);
  EXPECT_EQ(UseSparseJacobian(), 1);
  int invalid = 2, dense = 0;
  SetUseSparseJacobian(&invalid);
  EXPECT_EQ(UseSparseJacobian(), 1);
  SetUseSparseJacobian(&dense);
  EXPECT_EQ(UseSparseJacobian(), 0);
}

}  // namespace
