// A freshly unpacked Rydmoor loaded through the test master, with helpers to run its
// schedule at a communication step of 0.01 s and to read its outputs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "fresh_unit.h"

constexpr fmi2ValueReference Ref(int kind, unsigned index) {
  return (static_cast<fmi2ValueReference>(kind) << 27) | index;
}
constexpr fmi2ValueReference kClutch = Ref(2, 0);
constexpr fmi2ValueReference kLoad = Ref(2, 1);
constexpr fmi2ValueReference kGear = Ref(2, 2);
constexpr fmi2ValueReference kSteering = Ref(2, 3);  // radian
constexpr fmi2ValueReference kAngleState = Ref(6, 0);
constexpr fmi2ValueReference kAngleDerivative = Ref(7, 0);
constexpr fmi2ValueReference kFrequencyVariable = 6;  // internal variable: sine frequency [Hz]
constexpr fmi2ValueReference kDuration1st = Ref(5, 0);
constexpr fmi2ValueReference kThetaMax = Ref(5, 11);

constexpr double kStep = 0.01;
constexpr double kPi = 3.14159265358979323846;

struct FreshRydmoor : testmaster::FreshUnit {
  // KOR is defined so that the layer's warning about it joins no log a test reads.
  FreshRydmoor() : FreshUnit("Rydmoor") { setenv("KOR", "/tmp", 1); }

  // Instantiated, set up with a stop time of 70 s and initialised at 0; before the exit
  // from initialisation, beforeInit may set parameters.
  fmi2Component Ready(const std::function<void(fmi2Component)>& beforeInit = {}) {
    fmi2Component c = Instantiate("driver");
    EXPECT_NE(c, nullptr) << master.LogText();
    if (!c) return nullptr;
    EXPECT_EQ(master.SetupExperiment(c, 0.0, true, 70.0), fmi2OK);
    EXPECT_EQ(master.EnterInitialization(c), fmi2OK);
    if (beforeInit) beforeInit(c);
    EXPECT_EQ(master.ExitInitialization(c), fmi2OK) << master.LogText();
    return c;
  }

  // Steps from the current step count up to (and including) the step that ends at end,
  // calling atStep after every step with its end time.
  bool RunUntil(fmi2Component c, double end, const std::function<void(double)>& atStep = {}) {
    while ((steps + 1) * kStep <= end + 1e-9) {
      double t = steps * kStep;
      if (master.DoStep(c, t, kStep) != fmi2OK) {
        ADD_FAILURE() << "step at " << t << " failed\n" << master.LogText();
        return false;
      }
      ++steps;
      if (atStep) atStep(steps * kStep);
    }
    return true;
  }
  double Now() const { return steps * kStep; }

  int Count(const std::string& text) const {
    int n = 0;
    for (const testmaster::LogRecord& r : master.log())
      if (r.message == text) ++n;
    return n;
  }
  const testmaster::LogRecord* Find(const std::string& text) const {
    for (const testmaster::LogRecord& r : master.log())
      if (r.message == text) return &r;
    return nullptr;
  }

  long steps = 0;
};

// The schedule of the default global parameters, written out from its stages.
struct ScheduleSample {
  double t;
  double clutch;
  double load;
  double gear;
};

// Steering output [degree] of the default schedule: the sine's angle turns at 360 x 0.7
// degree/s from 5 s for three quarters of a period, holds at 270 degree for 0.5 s, then
// turns the last quarter to 360 degree.
inline double DefaultSteeringDegrees(double t) {
  const double rate = 360 * 0.7;
  const double t1 = 5.0, t2 = t1 + 0.75 / 0.7, t3 = t2 + 0.5, t4 = t3 + 0.25 / 0.7;
  double angle = t < t1   ? 0
                 : t < t2 ? rate * (t - t1)
                 : t < t3 ? 270
                 : t < t4 ? 270 + rate * (t - t3)
                          : 360;
  return 45 * std::sin(angle * kPi / 180);
}
