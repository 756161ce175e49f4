// Delay buffers: capacities, linear interpolation of the past, held integers, constant
// stretches and event points of a delayed step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime_test_support.h"

namespace {

struct Delay {
  explicit Delay(int32_t size, int32_t type = NUV_TYPE_REAL) {
    const NUV_DelayEntry entry = {size, type};
    NUV_AllocDelayBuffers(&buffer, 1, &entry, nullptr);
  }
  ~Delay() { NUV_FreeDelayBuffers(&buffer, 1, nullptr); }
  // One accepted evaluation: store the sample, then commit it.
  double Step(double value, double delay, double time, const NUV_MessageData* md = nullptr,
              double* distance = nullptr) {
    const double r = NUV_DelayReal(&buffer, value, delay, time, md, distance);
    NUV_AdvanceDelayBuffers(&buffer, 1);
    return r;
  }
  NUV_DelayBuffer buffer{};
};

TEST(DelayBuffer, CapacityFromTheModelSize) {
  const struct {
    int32_t size, capacity;
  } cases[] = {{0, 655360},      {400000, 655360}, {1000, 2000},
               {327680, 655360}, {327679, 655358}, {-1, 655360}};
  for (const auto& c : cases) {
    Delay d(c.size);
    EXPECT_EQ(d.buffer.capacity, c.capacity) << c.size;
    EXPECT_EQ(d.buffer.located, -1);
    EXPECT_EQ(d.buffer.eventAfter, 0);
  }
}

TEST(DelayBuffer, NonPositiveDelayGivesTheValueAndStillStoresIt) {
  Delay d(10);
  EXPECT_EQ(NUV_DelayReal(&d.buffer, 4.0, 0.0, 0.0, nullptr, nullptr), 4.0);
  EXPECT_EQ(d.buffer.reals[0], 4.0);
  EXPECT_EQ(NUV_DelayReal(&d.buffer, 5.0, -1.0, 0.0, nullptr, nullptr), 5.0);
  EXPECT_EQ(d.buffer.reals[0], 5.0);
  EXPECT_EQ(NUV_DelayReal(nullptr, 6.0, 1.0, 3.0, nullptr, nullptr), 6.0);
}

TEST(DelayBuffer, BeforeTheDelayHasPassedTheFirstSampleIsReturned) {
  Delay d(10);
  d.Step(2.0, 1.0, 0.0);
  EXPECT_EQ(d.Step(3.0, 1.0, 0.5), 2.0);
}

TEST(DelayBuffer, TwoSamplesInterpolateForRealsAndHoldForIntegers) {
  Delay real(10);
  real.Step(1.0, 1.0, 0.0);
  real.Step(3.0, 1.0, 1.0);
  EXPECT_DOUBLE_EQ(NUV_DelayReal(&real.buffer, 9.0, 1.0, 1.25, nullptr, nullptr), 1.5);

  Delay integer(10, NUV_TYPE_INT);
  NUV_MessageData event{};
  event.event = 1;
  NUV_DelayInt(&integer.buffer, 1, 1.0, 0.0, &event, nullptr);
  NUV_AdvanceDelayBuffers(&integer.buffer, 1);
  NUV_DelayInt(&integer.buffer, 3, 1.0, 1.0, &event, nullptr);
  NUV_AdvanceDelayBuffers(&integer.buffer, 1);
  EXPECT_EQ(NUV_DelayInt(&integer.buffer, 9, 1.0, 1.25, nullptr, nullptr), 1);
}

TEST(DelayBuffer, APiecewiseLinearSignalIsReproducedAtEveryDelayedTime) {
  // x(t) = 2 t + 1 for t < 2, then 5 - (t - 2): linear interpolation of its samples is exact
  // wherever both samples lie on one piece.
  const auto signal = [](double t) { return t < 2.0 ? 2.0 * t + 1.0 : 5.0 - (t - 2.0); };
  const double delay = 0.37;
  Delay d(100);
  double t = 0.0;
  std::vector<double> steps = {0.01, 0.05, 0.013, 0.2, 0.03, 0.11};
  for (int k = 0; t < 4.0; ++k) {
    const double value = d.Step(signal(t), delay, t);
    const double past = t - delay;
    if (past > 0.05 && std::fabs(past - 2.0) > 0.25) {
      EXPECT_NEAR(value, signal(past), 1e-12) << "t = " << t;
    }
    t += steps[k % steps.size()];
  }
  EXPECT_GT(d.buffer.writePos, 10);
}

TEST(DelayBuffer, ConstantStretchKeepsTwoSamples) {
  Delay d(10);
  d.Step(7.0, 1.0, 0.0);
  d.Step(7.0, 1.0, 0.1);
  EXPECT_EQ(d.buffer.writePos, 2);
  NUV_DelayReal(&d.buffer, 7.0, 1.0, 0.2, nullptr, nullptr);
  NUV_AdvanceDelayBuffers(&d.buffer, 1);
  EXPECT_EQ(d.buffer.writePos, 2);    // did not advance
  EXPECT_EQ(d.buffer.times[1], 0.2);  // the middle sample moved up
  d.Step(8.0, 1.0, 0.3);
  EXPECT_EQ(d.buffer.writePos, 3);
}

TEST(DelayBuffer, RingKeepsTheRecentPastAfterWrapping) {
  Delay d(4);  // 8 samples
  for (int k = 0; k <= 40; ++k) {
    const double t = 0.1 * k;
    const double v = d.Step(10.0 * t, 0.25, t);
    if (t > 0.3) {
      EXPECT_NEAR(v, 10.0 * (t - 0.25), 1e-9) << k;
    }
  }
}

// A step of the delayed signal from 0 to 1 at t = 1: the event stores two samples at t = 1.
class DelayedStep : public ::testing::Test {
 protected:
  void SetUp() override {
    event_.event = 1;
    for (double t = 0.0; t < 1.0 - 1e-9; t += 0.25) d_.Step(0.0, delay_, t);
    d_.Step(0.0, delay_, 1.0, &event_);
    d_.Step(1.0, delay_, 1.0, &event_);
    for (double t = 1.25; t < 1.6; t += 0.25) d_.Step(1.0, delay_, t);
  }
  Delay d_{50};
  NUV_MessageData event_{};
  NUV_MessageData residuals_{};
  const double delay_ = 0.5;
};

TEST_F(DelayedStep, TheEventInstantIsStoredTwice) {
  const NUV_DelayBuffer& b = d_.buffer;
  int pairs = 0;
  for (int j = 0; j + 1 < b.writePos; ++j) {
    if (b.times[j] == 1.0 && b.times[j + 1] == 1.0) {
      ++pairs;
      EXPECT_EQ(b.reals[j], 0.0);
      EXPECT_EQ(b.reals[j + 1], 1.0);
    }
  }
  EXPECT_EQ(pairs, 1);
}

TEST_F(DelayedStep, DistanceToTheDelayedEventServesAsAZeroFunction) {
  double distance = 0.0;
  // Delayed time 0.9: the jump is 0.1 ahead.
  EXPECT_EQ(NUV_DelayReal(&d_.buffer, 1.0, delay_, 1.4, &residuals_, &distance), 0.0);
  EXPECT_NEAR(distance, 0.1, 1e-12);
  ASSERT_GE(d_.buffer.eventAfter, 0);
  EXPECT_EQ(d_.buffer.times[d_.buffer.eventAfter], 1.0);
  // Past the jump a residual pass does not move across it: the value before the jump holds
  // and the distance turns negative, so the integrator locates the crossing.
  EXPECT_EQ(NUV_DelayReal(&d_.buffer, 1.0, delay_, 1.55, &residuals_, &distance), 0.0);
  EXPECT_NEAR(distance, -0.05, 1e-12);
  // The event pass moves on to the new value; from then on the jump lies behind.
  EXPECT_EQ(NUV_DelayReal(&d_.buffer, 1.0, delay_, 1.55, &event_, &distance), 1.0);
  EXPECT_EQ(d_.buffer.searchNeeded, 1);
  EXPECT_EQ(NUV_DelayReal(&d_.buffer, 1.0, delay_, 1.55, &residuals_, &distance), 1.0);
  EXPECT_NEAR(distance, 0.05, 1e-12);
}

TEST(DelayBufferLookup, EventDistanceWithoutKnownPointsIsOne) {
  Delay d(10);
  d.buffer.eventAfter = -1;
  EXPECT_EQ(NUV_DelayEventDistance(&d.buffer, 3.0), 1.0);
}

}  // namespace
