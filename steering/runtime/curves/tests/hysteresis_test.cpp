// Hysteresis characteristics driven through rising and falling inputs the way an integrator
// drives them: continuous calls, an event pass whenever a work-array element changed sign, and
// the previous values taken over after each accepted step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "curve_fixture.h"
#include "nuv_hysteresis.h"

namespace {

using curvetest::ColumnData;
using curvetest::TestCurve;

// Base y = x; upper branch x + 0.5, lower branch x - 0.5 (offsets in columns 1 and 2).
const std::vector<double> kX = {0.0, 1.0, 2.0, 3.0};

TestCurve* MakeBand(int32_t baseFlags = NUV_RANGE_EXTRAPOLATE) {
  return new TestCurve(kX,
                       {{NUV_INTERP_LINEAR, baseFlags, {0.0, 1.0, 2.0, 3.0}, {}},
                        {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, {0.5, 0.5, 0.5, 0.5}, {}},
                        {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, {-0.5, -0.5, -0.5, -0.5}, {}}},
                       "band");
}

class SteeringHysteresisTest : public curvetest::CurveFixture {
 protected:
  void SetUp() override {
    curvetest::CurveFixture::SetUp();
    band_.reset(MakeBand());
    for (auto& s : states_) s = Fresh();
    record_.states = states_;
  }
  double Call(double x, double v) {
    return NUV_HysteresisValue(band_->get(), &states_[0], &record_, &md(), cur_, prev_, x, v, rate_,
                               &settings_);
  }
  // One accepted step: a continuous call, event passes while elements changed sign (until the
  // branch state settles), then the previous values follow.
  double Step(double x, double v) {
    md().event = 0;
    double out = Call(x, v);
    bool crossed = false;
    for (int i = 0; i < 7; ++i)
      crossed |=
          std::signbit(cur_[i]) != std::signbit(prev_[i]) || (cur_[i] == 0) != (prev_[i] == 0);
    if (crossed) {
      md().event = 1;
      for (int pass = 0; pass < 5; ++pass) {
        const int32_t before = record_.branch;
        out = Call(x, v);
        if (record_.branch == before) break;
      }
    }
    Accept();
    return out;
  }
  void Accept() {
    std::memcpy(prev_, cur_, sizeof prev_);
    record_.previousOutput = record_.currentOutput;
  }
  // The initialization pass at x: event and initialization flags set.
  double Initialize(double x, double v) {
    md().event = 1;
    md().initialization = 1;
    const double out = Call(x, v);
    md().initialization = 0;
    Accept();
    return out;
  }

  std::unique_ptr<TestCurve> band_;
  NUV_CurveState states_[3];
  NUV_HysteresisRecord record_{};
  NUV_HysteresisSettings settings_{1, 0, 0.0, 1, 1e-3};
  double cur_[8] = {0};
  double prev_[8] = {0};
  double rate_ = 4.0;
};

TEST_F(SteeringHysteresisTest, BranchesScalesAndMirroredBranches) {
  NUV_CurveState* s = &states_[0];
  EXPECT_DOUBLE_EQ(NUV_HysteresisUpperValue(1.3, band_->get(), s, &md()), 1.8);
  EXPECT_DOUBLE_EQ(NUV_HysteresisLowerValue(1.3, band_->get(), s, &md()), 0.8);
  EXPECT_DOUBLE_EQ(NUV_HysteresisBranchValue(1.3, 1, band_->get(), s, &md(), nullptr), 1.8);
  EXPECT_DOUBLE_EQ(NUV_HysteresisUpperSlope(1.3, band_->get(), s, &md()), 1.0);
  EXPECT_DOUBLE_EQ(NUV_HysteresisMidValue(1.3, band_->get(), s, &md(), nullptr), 1.3);
  const NUV_HysteresisSettings plain{0, 0, 0.0, 0, 0.0};
  EXPECT_TRUE(NUV_HysteresisIsPlain(&plain));
  EXPECT_FALSE(NUV_HysteresisIsPlain(&settings_));

  // Scales of the three columns, the branch columns with the base added.
  TestCurve shaped(kX, {{NUV_INTERP_LINEAR, 0, {0.0, 1.0, 2.0, 3.0}, {}},
                        {NUV_INTERP_LINEAR, 0, {0.5, 0.7, 0.5, 1.0}, {}},
                        {NUV_INTERP_LINEAR, 0, {-0.5, -0.5, -0.5, -0.5}, {}}});
  NUV_HysteresisCurveScales(shaped.get());
  EXPECT_DOUBLE_EQ(shaped.get()->scaleCaches[0].scale, 1.0);
  EXPECT_DOUBLE_EQ(shaped.get()->scaleCaches[1].scale, 3.5 / 3.0);
  EXPECT_DOUBLE_EQ(shaped.get()->scaleCaches[2].scale, 1.0);
  EXPECT_TRUE(shaped.get()->scaleCaches[2].computed);

  // Point symmetry below the first abscissa: the branches swap and change sign, and the
  // slopes are the derivatives of those values.
  std::unique_ptr<TestCurve> mirrored(MakeBand(NUV_RANGE_MIRROR | NUV_RANGE_EXTRAPOLATE));
  const NUV_Curve* c = mirrored->get();
  EXPECT_DOUBLE_EQ(NUV_HysteresisUpperValue(-1.2, c, s, &md()), -(1.2 - 0.5));
  EXPECT_DOUBLE_EQ(NUV_HysteresisLowerValue(-1.2, c, s, &md()), -(1.2 + 0.5));
  const double h = 1e-6;
  for (double x : {-1.2, -0.4, 0.7}) {
    auto fd = [&](double (*f)(double, const NUV_Curve*, NUV_CurveState*, NUV_MessageData*)) {
      return (f(x + h, c, s, &md()) - f(x - h, c, s, &md())) / (2 * h);
    };
    EXPECT_NEAR(NUV_HysteresisUpperSlope(x, c, s, &md()), fd(NUV_HysteresisUpperValue), 1e-8) << x;
    EXPECT_NEAR(NUV_HysteresisLowerSlope(x, c, s, &md()), fd(NUV_HysteresisLowerValue), 1e-8) << x;
    const double mid = (NUV_HysteresisMidValue(x + h, c, s, &md(), nullptr) -
                        NUV_HysteresisMidValue(x - h, c, s, &md(), nullptr)) /
                       (2 * h);
    EXPECT_NEAR(NUV_HysteresisMidSlope(x, c, s, &md(), nullptr), mid, 1e-8) << x;
  }
  EXPECT_EQ(
      NUV_HysteresisValue(nullptr, s, &record_, &md(), cur_, prev_, 0.0, 1.0, 1.0, &settings_),
      0.0);
}

TEST_F(SteeringHysteresisTest, PlainSwitchingFollowsTheLowerBranchUpAndTheUpperBranchDown) {
  settings_.mode = 1;
  EXPECT_DOUBLE_EQ(Step(0.0, 1.0), -0.5);  // first call with v > 0: state 1, the lower branch
  EXPECT_EQ(record_.branch, 1);
  for (double x = 0.13; x < 2.0; x += 0.13) EXPECT_NEAR(Step(x, 1.0), x - 0.5, 1e-12) << x;
  for (double x = 1.9; x > 0.4; x -= 0.17) EXPECT_NEAR(Step(x, -1.0), x + 0.5, 1e-12) << x;
  EXPECT_EQ(record_.branch, -1);
  EXPECT_NEAR(Step(0.6, 1.0), 0.1, 1e-12);  // rising again: back to the lower branch
  EXPECT_EQ(record_.branch, 1);
  EXPECT_DOUBLE_EQ(cur_[0], 1.0 + 1e-3);  // velocity shifted by the width in its direction
}

TEST_F(SteeringHysteresisTest, SwitchingWithHoldingStateCrossesTheBandAtConstantOutput) {
  settings_.mode = 0;
  settings_.initialSelection = 1;
  EXPECT_DOUBLE_EQ(Initialize(0.0, 1.0), -0.5);
  EXPECT_EQ(record_.branch, 0);
  for (double x = 0.13; x < 2.0; x += 0.13) EXPECT_NEAR(Step(x, 1.0), x - 0.5, 1e-12) << x;
  EXPECT_EQ(record_.branch, 1);
  const double top = record_.previousOutput;
  // Falling: the output holds until it meets the upper branch, then follows it.
  for (double x = 1.9; x > 0.0; x -= 0.07) {
    const double expected = x + 0.5 > top ? top : x + 0.5;
    EXPECT_NEAR(Step(x, -1.0), expected, 1e-12) << x;
  }
  EXPECT_EQ(record_.branch, -1);
}

TEST_F(SteeringHysteresisTest, SmoothTransitionBlendsFromTheSwitchPoint) {
  settings_.mode = 2;
  settings_.initialSelection = 0;  // start on the upper branch
  EXPECT_DOUBLE_EQ(Initialize(0.0, 1.0), 0.5);
  EXPECT_EQ(record_.branch, 1);
  EXPECT_EQ(record_.switchArgument, 0.0);
  EXPECT_EQ(record_.blendStart, 0.0);
  // out = U + tanh(c (x - xs)) (L - U): from the upper towards the lower branch.
  for (double x : {0.0, 0.2, 0.5, 1.5}) {
    EXPECT_NEAR(Step(x, 1.0), (x + 0.5) - std::tanh(rate_ * x), 1e-12) << x;
  }
  // The slope is the derivative of that output.
  const double x = 0.3, h = 1e-6;
  md().event = 0;
  const double fd = (Call(x + h, 1.0) - Call(x - h, 1.0)) / (2 * h);
  const double slope = NUV_HysteresisSlope(band_->get(), &states_[0], &record_, &md(), cur_, prev_,
                                           x, 1.0, rate_, &settings_);
  EXPECT_NEAR(slope, fd, 1e-7);
  EXPECT_NEAR(slope, 1.0 - rate_ / std::pow(std::cosh(rate_ * x), 2), 1e-9);
}

TEST_F(SteeringHysteresisTest, SlopeFollowsTheActiveBranchAndIsZeroWhileHolding) {
  settings_.mode = 0;
  settings_.initialSelection = 1;
  Initialize(0.0, 1.0);
  md().event = 0;
  EXPECT_EQ(NUV_HysteresisSlope(band_->get(), &states_[0], &record_, &md(), cur_, prev_, 0.5, 1.0,
                                rate_, &settings_),
            0.0);
  Step(0.5, 1.0);
  ASSERT_EQ(record_.branch, 1);
  EXPECT_EQ(NUV_HysteresisSlope(band_->get(), &states_[0], &record_, &md(), cur_, prev_, 0.6, 1.0,
                                rate_, &settings_),
            1.0);
  // During initialization a clamped initial value follows the branch it is clamped to.
  settings_.initialSelection = 3;
  settings_.initialValue = 9.0;
  md().initialization = 1;
  EXPECT_EQ(NUV_HysteresisSlope(band_->get(), &states_[0], &record_, &md(), cur_, prev_, 0.6, 1.0,
                                rate_, &settings_),
            1.0);
  settings_.initialValue = 0.3;
  EXPECT_EQ(NUV_HysteresisSlope(band_->get(), &states_[0], &record_, &md(), cur_, prev_, 0.6, 1.0,
                                rate_, &settings_),
            0.0);
  EXPECT_DOUBLE_EQ(Call(0.6, 1.0), 0.3);  // inside the band: the initial value itself
  md().initialization = 0;
}

TEST_F(SteeringHysteresisTest, TouchingBranchesKeepTheDirectionAndAZeroWidthIsRaised) {
  TestCurve touching(kX, {{NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, {0.0, 1.0, 2.0, 3.0}, {}},
                          {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, {0.0, 0.0, 0.0, 0.0}, {}},
                          {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, {0.0, 0.0, 0.0, 0.0}, {}}});
  settings_.mode = 1;
  settings_.width = 0.0;
  md().event = 0;
  prev_[0] = 0.25;
  NUV_HysteresisValue(touching.get(), &states_[0], &record_, &md(), cur_, prev_, 1.5, -1.0, rate_,
                      &settings_);
  EXPECT_EQ(cur_[0], 0.25);  // the previous direction indicator
  NUV_HysteresisValue(band_->get(), &states_[0], &record_, &md(), cur_, prev_, 1.5, -1.0, rate_,
                      &settings_);
  EXPECT_EQ(cur_[0], -1.0 + 1e-10);
  // Without work arrays the scratch array serves.
  EXPECT_NE(NUV_HysteresisValue(band_->get(), &states_[0], &record_, &md(), nullptr, nullptr, 1.5,
                                -1.0, rate_, &settings_),
            0.0);
}

}  // namespace
