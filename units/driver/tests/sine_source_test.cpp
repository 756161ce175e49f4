// VSIN0 against the closed form offset + amplitude sin(angle + phase), its angle turning
// at 360 degree per second and hertz.
#include <cmath>

#include <gtest/gtest.h>

#include "driver_sources.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(SineSource, OutputAndAngleRateAgainstTheClosedForm) {
  struct Case {
    double offset, amplitude, phaseDegree, frequency, angleDegree;
  } cases[] = {
      {0, 45, 0, 0.7, 0},    {0, 45, 0, 0.7, 270},   {0, 45, 0, 0, 126},
      {1.5, 2, 30, 2.5, 60}, {-3, 10, -90, 50, 1e4}, {0, 1, 180, -1, 45},
  };
  for (const Case& k : cases) {
    double rp[kVsin0RealParameters] = {k.offset, k.amplitude, k.phaseDegree};
    double rs[kVsin0RealStore] = {};
    int instance = 1;
    vsin0in_(&instance, rp, rs, nullptr);
    EXPECT_DOUBLE_EQ(rp[2], k.phaseDegree * kPi / 180);
    double output = 0, frequency = k.frequency, angle = k.angleDegree, derivative = 0;
    vsin0_(&instance, &output, &frequency, &angle, &derivative, rp, rs);
    EXPECT_NEAR(output,
                k.offset + k.amplitude * std::sin((k.angleDegree + k.phaseDegree) * kPi / 180),
                1e-12)
        << k.angleDegree;
    EXPECT_NEAR(derivative, 360 * k.frequency, 1e-12 * std::fabs(360 * k.frequency) + 1e-15);
    // The ports are back in their user units.
    EXPECT_DOUBLE_EQ(frequency, k.frequency);
    EXPECT_DOUBLE_EQ(angle, k.angleDegree);
  }
}

// The ports are converted to SI in place and back, so they come back as the round trip
// through the conversion factors leaves them (values worked out in binary64 apart from
// the code): 0.7 Hz and 60 degree do not survive it exactly.
TEST(SineSource, PortsComeBackThroughTheirConversionFactors) {
  struct Case {
    double frequency, angleDegree;
    double frequencyAfter, angleAfter;
  } cases[] = {
      {0.7, 60, 0.6999999999999998, 59.99999999999999},
      {126, 3.7, 126.00000000000001, 3.7000000000000006},
      {0.1, 270, 0.10000000000000002, 270},
      {45, 45, 45, 45},
  };
  for (const Case& k : cases) {
    double rp[kVsin0RealParameters] = {0, 1, 0};
    double rs[kVsin0RealStore] = {};
    int instance = 1;
    double output = 0, frequency = k.frequency, angle = k.angleDegree, derivative = 0;
    vsin0_(&instance, &output, &frequency, &angle, &derivative, rp, rs);
    EXPECT_EQ(frequency, k.frequencyAfter) << k.frequency;
    EXPECT_EQ(angle, k.angleAfter) << k.angleDegree;
  }
}

// Three quarters of a turn at 0.7 Hz take (3/4)/0.7 s and bring the output to -45.
TEST(SineSource, ThreeQuartersOfATurnAtTheDriverFrequency) {
  double rp[kVsin0RealParameters] = {0, 45, 0};
  double rs[kVsin0RealStore] = {};
  int instance = 1;
  vsin0in_(&instance, rp, rs, nullptr);
  double output = 0, frequency = 0.7, angle = 0, derivative = 0;
  vsin0_(&instance, &output, &frequency, &angle, &derivative, rp, rs);
  angle = derivative * (0.75 / 0.7);
  EXPECT_NEAR(angle, 270, 1e-9);
  vsin0_(&instance, &output, &frequency, &angle, &derivative, rp, rs);
  EXPECT_NEAR(output, -45, 1e-9);
}

}  // namespace
