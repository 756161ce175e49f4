/*
 * Drives the moving average block through its init and calculation entry points and compares what
 * it returns with averages worked out by hand. Block holds the parameters, the stored values and
 * the integral that the two entry points share, so Init must come before Simulate on the same
 * Block. Simulate plays the part of the integrator: it calls the block at each accepted point,
 * then advances the integral with the derivative the block returned. The run parameters are global
 * to the process, so the fixture saves them before a test and puts them back after it.
 */
#include "moving_average.h"

#include <cmath>
#include <functional>

#include "delay_lines.h"
#include "signal_test_support.h"

namespace {

class MovingAverageTest : public SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    // Fixed step is the default here because only a variable-step run lets the init lower the
    // maximum step; the last test switches over with 0.
    SetFixedStepRun(204);
    saved_ = *GetRunParameters();
  }
  void TearDown() override {
    // The start time goes back first, since ForceMaxStep writes the current start time again along
    // with everything else.
    SetStartTime(saved_.startTime);
    double restored = saved_.maxStep;
    if (GetRunParameters()->maxStep < restored) ForceMaxStep(restored);
    SignalTest::TearDown();
  }
  // The setter takes the whole parameter set at once, so the other values are read back and passed
  // unchanged; only h is new.
  static void ForceMaxStep(double h) {
    const RunParameters& p = *GetRunParameters();
    const RunParametersMasterCopy& m = p.masterCopy;
    SetRunParameters(p.errorType, p.tolerance, m.outputAtDiscontinuities,
                     static_cast<int>(m.runStatistics), m.reserved, m.maxStepFromPrint, m.runType,
                     m.messageMode, m.printInterval, p.startTime, p.finalTime, h);
  }

  // The stored values start at -1 so that a test can see which of them the init has written.
  struct Block {
    double rp[2];
    int ip[1];
    double rs[2] = {-1, -1};
    int is[1] = {-1};
    double integral = 0, dintegral = 0, delayed = 0, average = 0;
    Block(double period, double u0, int option) : rp{period, u0}, ip{option} {}
  };

  // Gives no value when the init returns normally and 1 when it stops with a fatal error.
  std::optional<int> Init(Block& b, int instance = 1) {
    return Run([&] { sigmovavg0in_(&instance, b.rp, b.ip, b.rs, b.is, &b.integral); });
  }
  // Accepted points from t0 to t1 with step h; the integral advanced exactly for an input
  // held over each step. Returns the averages seen.
  std::vector<double> Simulate(Block& b, double t0, double t1, double h,
                               const std::function<double(double)>& input) {
    std::vector<double> averages;
    const int instance = 1, flag = 0;
    system->firstCall = 1;
    // Rounded because the quotient can land just below a whole number; 0 to 2 with step 0.01 gives
    // 200 steps and 201 averages.
    const int steps = static_cast<int>(std::lround((t1 - t0) / h));
    for (int k = 0; k <= steps; ++k) {
      const double t = t0 + k * h, u = input(t);
      sigmovavg0_(&instance, &b.average, &u, &b.integral, &b.dintegral, &b.delayed, b.rp, b.ip,
                  b.rs, b.is, &flag, &t);
      system->firstCall = 0;
      averages.push_back(b.average);
      // Advanced after the call, so the integral seen at t holds the input up to t but not the
      // step that starts there.
      b.integral += h * b.dintegral;
    }
    return averages;
  }

 private:
  RunParameters saved_{};
};

TEST_F(MovingAverageTest, ConstantInputEqualToTheStartingValue) {
  Block b(0.5, 2.5, 1);
  ASSERT_EQ(Init(b), std::nullopt);
  // Period times starting value: 0.5 * 2.5 = 1.25.
  EXPECT_EQ(b.integral, 1.25);
  EXPECT_EQ(b.rs[0], 1.25);
  for (double a : Simulate(b, 0, 2, 0.01, [](double) { return 2.5; })) EXPECT_NEAR(a, 2.5, 1e-12);
}

TEST_F(MovingAverageTest, StepInputRampsOverOnePeriod) {
  const double T = 0.5, h = 0.01;
  Block b(T, 0, 1);
  ASSERT_EQ(Init(b), std::nullopt);
  const std::vector<double> a = Simulate(b, 0, 2, h, [](double) { return 1.0; });
  for (size_t k = 0; k < a.size(); ++k) {
    const double t = k * h;
    // With T = 0.5 the point k = 25 lies at t = 0.25 and must give 0.5; from k = 50 on the average
    // stays at 1.
    EXPECT_NEAR(a[k], std::min(t / T, 1.0), 1e-9) << t;
  }
}

TEST_F(MovingAverageTest, AverageOfASineAgainstItsClosedForm) {
  // Mean of sin(w s) over [t - T, t] = (cos(w (t - T)) - cos(w t)) / (w T) once t >= T;
  // the integral is advanced exactly here so that only the delay line is tested.
  const double T = 0.4, w = 5, h = 0.002;
  Block b(T, 0, 1);
  ASSERT_EQ(Init(b), std::nullopt);
  const int instance = 1, flag = 0;
  system->firstCall = 0;
  for (int k = 0; k <= 1000; ++k) {
    const double t = k * h, u = std::sin(w * t);
    b.integral = (1 - std::cos(w * t)) / w;
    sigmovavg0_(&instance, &b.average, &u, &b.integral, &b.dintegral, &b.delayed, b.rp, b.ip, b.rs,
                b.is, &flag, &t);
    EXPECT_EQ(b.dintegral, u);
    // Before T the window reaches back past the start, where the closed form does not hold. The
    // margin skips t = T itself, so the first point compared is k = 201, t = 0.402.
    if (t >= T + 1e-12) {
      EXPECT_NEAR(b.average, (std::cos(w * (t - T)) - std::cos(w * t)) / (w * T), 1e-9) << t;
    }
  }
}

TEST_F(MovingAverageTest, StartingValueFromTheFirstInput) {
  // Option 2 must ignore the given starting value of 99; the stored 0.5 * 3 = 1.5 comes from the
  // first input.
  Block b(0.5, 99, 2);
  ASSERT_EQ(Init(b), std::nullopt);
  EXPECT_EQ(b.integral, 0);
  const std::vector<double> a = Simulate(b, 0, 1.5, 0.01, [](double) { return 3.0; });
  EXPECT_EQ(b.rs[0], 1.5);
  for (double v : a) EXPECT_NEAR(v, 3.0, 1e-12);
}

TEST_F(MovingAverageTest, LaterStartTimeShiftsTheIncompleteHistory) {
  // Has to precede Init, which stores the start time in rs[1]; the ramp then counts from 2,
  // reaching 0.5 at t = 2.25.
  SetStartTime(2);
  const double T = 0.5;
  Block b(T, 0, 1);
  ASSERT_EQ(Init(b), std::nullopt);
  EXPECT_EQ(b.rs[1], 2);
  const std::vector<double> a = Simulate(b, 2, 3, 0.01, [](double) { return 1.0; });
  for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], std::min(k * 0.01 / T, 1.0), 1e-9);
}

TEST_F(MovingAverageTest, StabilizingRunPassesTheInputThrough) {
  KorGuard([] { SetRunType(4); });
  Block b(0.5, 0, 1);
  ASSERT_EQ(Init(b), std::nullopt);
  const double before = b.integral;
  // The averages are dropped because only the state after the last point matters: t = 1, where the
  // input is 1 + 1 = 2.
  for (double a : Simulate(b, 0, 1, 0.1, [](double t) { return 1 + t; })) (void)a;
  EXPECT_EQ(b.integral, before);
  EXPECT_EQ(b.average, 2);
  EXPECT_EQ(b.dintegral, 0);
}

TEST_F(MovingAverageTest, InitChecks) {
  const struct {
    double period;
    int option;
    std::string messages;
  } cases[] = {
      {0, 1, "\nThe period must be strictly positive.\n"},
      {-1, 2, "\nThe period must be strictly positive.\n"},
      {1, 3, "\nstarting value must be in range [1..2].\n"},
      {0, 0,
       "\nThe period must be strictly positive.\n\nstarting value must be in range [1..2].\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    Block b(c.period, 0, c.option);
    // The last case has both values wrong and expects both messages, so the init must go through
    // all its checks before it stops.
    EXPECT_EQ(Init(b), 1);
    EXPECT_EQ(capture.Err(), c.messages + FatalClosing("SIGMOVAVG0"));
    EXPECT_EQ(GetDelayLineTable()->count, 0);  // no line before the checks pass
  }
}

TEST_F(MovingAverageTest, VariableStepRunLowersTheMaximumStepOnce) {
  SetFixedStepRun(0);
  // Set above the period of 0.25 so that the first init has something to lower. The second has the
  // same period, finds 0.25 already in place and must stay silent.
  ForceMaxStep(1.0);
  Block first(0.25, 0, 1), second(0.25, 0, 1);
  ASSERT_EQ(Init(first, 1), std::nullopt);
  EXPECT_EQ(capture.Out(), "\nSIGMOVAVG0 instance 1 reduced the maximum time step to 0.25s.\n");
  EXPECT_EQ(GetRunParameters()->maxStep, 0.25);
  capture.Clear();
  ASSERT_EQ(Init(second, 2), std::nullopt);
  EXPECT_EQ(capture.Out(), "");
  // Each init takes its own delay line, numbered from 0 in the order of the calls.
  EXPECT_EQ(first.is[0], 0);
  EXPECT_EQ(second.is[0], 1);
  // A fixed-step run leaves the maximum step alone.
  SetFixedStepRun(204);
  // A period of 0.1 is below the current 0.25, so a variable-step run would have lowered the step
  // here.
  Block fixed(0.1, 0, 1);
  ASSERT_EQ(Init(fixed, 3), std::nullopt);
  EXPECT_EQ(capture.Out(), "");
  EXPECT_EQ(GetRunParameters()->maxStep, 0.25);
}

}  // namespace
