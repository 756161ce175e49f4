// The driver model's Jacobian column, called directly: only column 0 (the sine's angle)
// computes anything, and the variables are left as they were in every column.
#include <algorithm>
#include <array>

#include "core_test_support.h"
#include "cosim_model.h"

namespace {

class DriverJacobianColumn : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    columnSystem = MakeCurrent(1, 15, 1, 0);
    for (int i = 0; i < 15; ++i) ModelStaticData.variables[i] = 10.0 + i;
    ModelStaticData.variables[6] = 0.7;  // sine frequency [Hz]
    std::copy(ModelStaticData.variables, ModelStaticData.variables + 15, before.begin());
  }
  void TearDown() override {
    DriverModelResetStatics();
    SystemTest::TearDown();
  }
  bool VariablesUnchanged() const {
    return std::equal(before.begin(), before.end(), ModelStaticData.variables);
  }
  GlobalSystem* columnSystem = nullptr;
  std::array<double, 15> before{};
};

TEST_F(DriverJacobianColumn, OnlyTheAngleColumnComputesAndVariablesAreRestored) {
  double y[1] = {90};
  for (int column : {1, 2, -1, 14}) {
    double derivative[1] = {-7};
    DriverModelJacobianColumn(columnSystem, derivative, y, 1.0, column);
    EXPECT_EQ(derivative[0], -7) << column;
    EXPECT_TRUE(VariablesUnchanged()) << column;
  }
  double derivative[1] = {-7};
  DriverModelJacobianColumn(columnSystem, derivative, y, 1.0, 0);
  EXPECT_NEAR(derivative[0], 360 * 0.7, 1e-9);
  EXPECT_TRUE(VariablesUnchanged());
}

}  // namespace
