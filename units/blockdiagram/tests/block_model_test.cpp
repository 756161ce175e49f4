/*
 * Drives the block model directly through its start, outputs, update and terminate functions,
 * without the FMI wrapper, and checks the non-finite constants by themselves. A run begins with
 * start and one outputs pass; each further step is an update followed by outputs, because the
 * update integrates what the previous pass computed. Each model test creates and terminates its
 * own model. The error record is not part of the model and outlives it, so the test that raises an
 * error also clears it.
 */
#include "block_fmu.h"
#include "block_model.h"
#include "non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// What the wrapper does at setup and at each major step.
void StartRun(BlockModel* model) {
  BlockModelStart(model);
  // Overwritten by the outputs pass below: a stop time still at -1 afterwards would show that the
  // pass had not set the next one.
  model->solverInfo->solverStopTime = -1.0;
  BlockModelOutputs(model, 0);
}

// Needs StartRun first. The update moves states and time forward by one step of 5e-5, then outputs
// evaluates the signals at the new time and leaves the derivatives for the next update.
void MajorStep(BlockModel* model) {
  BlockModelUpdate(model, 0);
  model->solverInfo->solverStopTime = -1.0;
  BlockModelOutputs(model, 0);
}

// Comparing bits is the only way to check a NaN, which is unequal even to itself. The float
// overload keeps a float from being widened to double, which would give a different pattern.
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(OstrandModel, IsCreatedWithItsSizesClocksAndSolverInformation) {
  BlockModel* model = CreateBlockModel();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->errorStatus, nullptr);
  EXPECT_EQ(model->stepKind, kBlockMajorStep);
  EXPECT_STREQ(model->solverInfo->solverName, "ode4");
  EXPECT_EQ(model->solverInfo->fixedStepSize, 5e-5);
  // Compares addresses: timing and solverInfo must be one object, so a stop time written through
  // either is seen through both.
  EXPECT_EQ(model->timing, model->solverInfo);
  EXPECT_EQ(model->continuousStateCount, 6);
  EXPECT_EQ(model->inputCount, 3);
  EXPECT_EQ(model->outputCount, 3);
  EXPECT_EQ(model->sampleTimeCount, 2);
  EXPECT_EQ(model->blockCount, 41);
  EXPECT_EQ(model->signalCount, 6);
  EXPECT_EQ(model->parameterCount, 25);
  EXPECT_EQ(model->sampleTimes[0], 0.0);
  EXPECT_EQ(model->sampleTimes[1], 5e-5);
  EXPECT_EQ(model->taskIds[1], 1);
  EXPECT_EQ(model->sampleHits[0], 1);
  EXPECT_EQ(model->sampleHits[1], 1);
  EXPECT_EQ(model->finalTime, 10.0);
  for (const BlockTaskClock& clock : model->clock) {
    EXPECT_EQ(clock.tickLow, 0u);
    EXPECT_EQ(clock.tickHigh, 0u);
    EXPECT_EQ(clock.stepSize, 5e-5);
  }
  EXPECT_EQ(std::memcmp(model->parameters, BlockModelDefaultParameters,
                        sizeof BlockModelDefaultParameters),
            0);
  // Other tests write to model->parameters; with a shared block those writes would change the
  // defaults of models created later.
  EXPECT_NE(model->parameters, BlockModelDefaultParameters) << "a block of its own";
  BlockModelTerminate(model);
}

// Exact comparison is justified because zero states and inputs produce only zero products and
// sums, so no rounding can creep in over the 2000 steps.
TEST(OstrandModel, StaysExactlyAtRestWithDefaultParametersAndZeroInputs) {
  BlockModel* model = CreateBlockModel();
  StartRun(model);
  for (int step = 0; step < 2000; ++step) {
    MajorStep(model);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(model->states[i], 0.0) << "step " << step;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(model->signals[i], 0.0) << "step " << step;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(model->outputs[i], 0.0) << "step " << step;
  }
  BlockModelTerminate(model);
}

TEST(OstrandModel, FirstMajorStepEndsAtOneStepWithTheNextStopTimeSet) {
  BlockModel* model = CreateBlockModel();
  StartRun(model);
  // At tick 0 the next stop is (0 + 1) * 5e-5; after one step the same rule gives 2 * 5e-5.
  EXPECT_EQ(model->solverInfo->solverStopTime, 5e-5);
  MajorStep(model);
  EXPECT_EQ(model->timeArray[0], 5e-5);
  EXPECT_EQ(model->timeArray[1], 5e-5);
  EXPECT_EQ(model->solverInfo->solverStopTime, 2 * 5e-5);
  EXPECT_EQ(model->stepKind, kBlockMajorStep);
  BlockModelTerminate(model);
}

TEST(OstrandModel, TimesComeFromTheTickCountersNotFromSums) {
  BlockModel* model = CreateBlockModel();
  StartRun(model);
  double summed = 0.0;
  for (int step = 0; step < 1000; ++step) {
    MajorStep(model);
    summed += 5e-5;
  }
  // One multiplication rounds once, while the sum rounds at each of its 1000 additions and drifts
  // away from it.
  EXPECT_EQ(model->timeArray[0], 1000.0 * 5e-5);
  EXPECT_EQ(model->timeArray[1], 1000.0 * 5e-5);
  EXPECT_NE(summed, 1000.0 * 5e-5);  // what accumulation would have given
  EXPECT_EQ(model->clock[0].tickLow, 1000u);
  BlockModelTerminate(model);
}

TEST(OstrandModel, TickCounterCarriesIntoItsHighWord) {
  BlockModel* model = CreateBlockModel();
  StartRun(model);
  const double h = 5e-5;
  // Both clocks count separately, so both are placed one tick before the carry: 2 * 2^32 + (2^32 -
  // 1) ticks.
  model->clock[0].tickLow = 0xffffffffu;
  model->clock[0].tickHigh = 2;
  model->clock[1].tickLow = 0xffffffffu;
  model->clock[1].tickHigh = 2;
  BlockModelOutputs(model, 0);
  // The low word plus one wraps to 0, so the stop time must come from the high word plus one: 3 *
  // 2^32 ticks, about 644245 s. The factors stand in the order that makes the equality exact.
  EXPECT_EQ(model->solverInfo->solverStopTime, 3.0 * h * 4294967296.0);
  BlockModelUpdate(model, 0);
  EXPECT_EQ(model->clock[0].tickLow, 0u);
  EXPECT_EQ(model->clock[0].tickHigh, 3u);
  EXPECT_EQ(model->clock[1].tickLow, 0u);
  EXPECT_EQ(model->clock[1].tickHigh, 3u);
  EXPECT_EQ(model->timeArray[0], 3.0 * h * 4294967296.0);
  EXPECT_EQ(model->timeArray[1], 3.0 * h * 4294967296.0);
  // Below the wrap the ordinary form applies: (L + 1) h + H h 2^32.
  BlockModelOutputs(model, 0);
  EXPECT_EQ(model->solverInfo->solverStopTime, 1.0 * h + 3.0 * h * 4294967296.0);
  BlockModelTerminate(model);
}

TEST(OstrandModel, OutputsFollowTheirInputsAtOnceWithTheForwardGains) {
  BlockModel* model = CreateBlockModel();
  StartRun(model);
  const double* p = model->parameters;
  model->inputs[0] = 3.0;
  model->inputs[1] = 1.0;
  model->inputs[2] = 2.0;
  // Inputs take effect only in an outputs pass. No update has run, so the states are still zero
  // and the outputs show nothing but the direct paths from the inputs.
  BlockModelOutputs(model, 0);
  EXPECT_DOUBLE_EQ(model->outputs[1], p[2] * p[4] * 1.0);
  EXPECT_DOUBLE_EQ(model->outputs[2], p[7] * p[9] * 2.0);
  EXPECT_EQ(model->outputs[0], 0.0);  // Y0 sees no input
  // The input of X0 reaches only its derivative.
  EXPECT_DOUBLE_EQ(model->signals[5], 3.0 / p[24]);
  BlockModelTerminate(model);
}

TEST(OstrandModel, StartTakesTheInitialStatesFromTheirParameters) {
  BlockModel* model = CreateBlockModel();
  const int initial[6] = {0, 3, 5, 8, 10, 12};
  // Set before the start, which copies them into the states. The values 1 to 6 all differ, so two
  // swapped indices would show.
  for (int i = 0; i < 6; ++i) model->parameters[initial[i]] = 1.0 + i;
  BlockModelStart(model);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(model->states[i], 1.0 + i) << "X" << i;
  BlockModelTerminate(model);
}

TEST(OstrandModel, ZeroTimeConstantGivesNonFiniteSignalsWithoutFailing) {
  BlockModel* model = CreateBlockModel();
  model->parameters[24] = 0.0;
  model->inputs[0] = 1.0;
  StartRun(model);
  // The derivative of X0 is (1 - 0) / 0, an infinity; with the input back at 0 it becomes 0 / 0, a
  // NaN. No update follows, so neither value reaches a state.
  EXPECT_TRUE(IsInfinite(model->signals[5]));
  model->inputs[0] = 0.0;
  BlockModelOutputs(model, 0);
  EXPECT_TRUE(IsNotANumber(model->signals[5]));
  EXPECT_EQ(BlockModelCurrentError()->flag, 0) << "states and outputs are still finite";
  BlockModelTerminate(model);
}

TEST(OstrandModel, AStateOrOutputNoLongerFiniteRaisesTheModelErrorOnce) {
  BlockModel* model = CreateBlockModel();
  model->parameters[24] = 0.0;  // dX0 = (U0 - c) / 0 = 0 / 0
  StartRun(model);
  ASSERT_EQ(BlockModelCurrentError()->flag, 0);
  // The start left X0 at its finite initial value; this update is the first to integrate the NaN
  // derivative, hence the time 5e-05 in the message.
  MajorStep(model);
  EXPECT_TRUE(IsNotANumber(model->states[0]));
  EXPECT_EQ(BlockModelCurrentError()->flag, 1);
  EXPECT_STREQ(BlockModelCurrentError()->message,
               "State X0 of the model is no longer a finite number (NaN) at time 5e-05");
  MajorStep(model);
  EXPECT_STREQ(BlockModelCurrentError()->message,
               "State X0 of the model is no longer a finite number (NaN) at time 5e-05")
      << "the first value lost is the one kept";
  BlockModelTerminate(model);

  // Only an output: an infinite gain on B0 = -U1.
  BlockModelClearError();
  // The record keeps the first error, so without the clear above the message about X0 would still
  // stand here.
  model = CreateBlockModel();
  model->parameters[4] = std::numeric_limits<double>::infinity();
  model->inputs[1] = 1.0;
  StartRun(model);
  // B0 is -1 and the infinite gain makes Y1 -inf during the first outputs pass, while the states
  // are still finite; so the message names an output and time 0.
  EXPECT_STREQ(BlockModelCurrentError()->message,
               "Output Y1 of the model is no longer a finite number (-inf) at time 0");
  BlockModelTerminate(model);
  BlockModelClearError();
}

TEST(OstrandNonFinite, ConstantsHaveTheirBitPatterns) {
  // Both NaN patterns expected here belong to little-endian machines; the constants take other NaN
  // patterns on big-endian ones.
  EXPECT_EQ(Bits(BlockNonFinite.nan), 0xfff8000000000000ull);
  EXPECT_EQ(Bits(BlockNonFinite.nanF), 0xffc00000u);
  EXPECT_EQ(Bits(BlockNonFinite.infinity), 0x7ff0000000000000ull);
  EXPECT_EQ(Bits(BlockNonFinite.infinityF), 0x7f800000u);
  EXPECT_EQ(Bits(BlockNonFinite.minusInfinity), 0xfff0000000000000ull);
  EXPECT_EQ(Bits(BlockNonFinite.minusInfinityF), 0xff800000u);
  EXPECT_EQ(Bits(MakeNaN()), 0xfff8000000000000ull);
  EXPECT_EQ(Bits(MakeNaNF()), 0xffc00000u);
  EXPECT_EQ(MakeInfinity(), HUGE_VAL);
  EXPECT_EQ(MakeMinusInfinityF(), -HUGE_VALF);
}

TEST(OstrandNonFinite, ClassifiesValues) {
  EXPECT_TRUE(IsInfinite(HUGE_VAL));
  EXPECT_TRUE(IsInfinite(-HUGE_VAL));
  // Just below the largest double, about 1.8e308: large finite values must not count as infinite.
  // The float check with 3.4e38 does the same near its own limit.
  EXPECT_FALSE(IsInfinite(1e308));
  EXPECT_FALSE(IsInfinite(std::nan("")));
  EXPECT_TRUE(IsInfiniteF(-HUGE_VALF));
  EXPECT_FALSE(IsInfiniteF(3.4e38f));
  EXPECT_TRUE(IsNotANumber(std::nan("")));
  EXPECT_FALSE(IsNotANumber(HUGE_VAL));
  EXPECT_TRUE(IsNotANumberF(std::nanf("")));
  EXPECT_FALSE(IsNotANumberF(0.0f));
}

}  // namespace
