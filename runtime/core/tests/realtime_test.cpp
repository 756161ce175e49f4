/*
 * Checks how simulated time is paced against wall time, without any real waiting. The fixture
 * installs a clock that moves only through Advance and a sleep that stores the requested
 * milliseconds; a test sets the mode, starts the clock, moves it and looks at the sleeps. A
 * recorded sleep does not move the clock.
 */
#include "realtime.h"

#include "core_test_support.h"
#include "fixedstepstate.h"

namespace {

// A clock that the test moves, and a sleep that only records.
int64_t fakeTicks = 0;
std::vector<int64_t> sleeps;

class CoreRealTime : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // Not zero, so that a nowTicks of 0 shows that the clock was not read.
    fakeTicks = 1000;
    sleeps.clear();
    SetRealTimeClockSource([] { return fakeTicks; }, [](int64_t ms) { sleeps.push_back(ms); });
  }
  void TearDown() override {
    SetRealTimeClockSource(nullptr, nullptr);
    SystemTest::TearDown();
  }
  // There are ten million ticks to a second: half a second adds 5000000.
  static void Advance(double seconds) { fakeTicks += static_cast<int64_t>(seconds * 1e7); }
};

TEST_F(CoreRealTime, UnconfiguredReadsNoClock) {
  RealTimeClock* clock = system->realTimeClock;
  RealTimeSynchronize(5);
  double elapsed = -1, slack = -1;
  RealTimeSynchronizeFixedStep(&elapsed, &slack);
  EXPECT_EQ(clock->nowTicks, 0);
  EXPECT_EQ(elapsed, -1);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(CoreRealTime, ModeZeroMeasuresWithoutSleeping) {
  SetRealTimeMode(0, 1);
  StartRealTimeClock();
  Advance(0.5);
  RealTimeSynchronize(5);
  EXPECT_DOUBLE_EQ(system->realTimeClock->elapsed, 0.5);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(CoreRealTime, SleepsWhileAheadInWholeMilliseconds) {
  SetFinalTime(10);
  SetRealTimeMode(1, 1);
  StartRealTimeClock();
  Advance(1.0);
  RealTimeSynchronize(1.0004);
  EXPECT_TRUE(sleeps.empty()) << "0.4 ms truncates to nothing";
  RealTimeSynchronize(1.0016);
  EXPECT_EQ(sleeps, std::vector<int64_t>{1});
  // The target is cut to the final time of 10; with 1 s elapsed, 9 s remain.
  RealTimeSynchronize(50);
  EXPECT_EQ(sleeps.back(), 9000) << "never aims past the final time";
  Advance(20);
  RealTimeSynchronize(10);
  double elapsed = 0, slack = 7;
  GetRealTimeStatus(&elapsed, &slack);
  EXPECT_DOUBLE_EQ(elapsed, 21);
  EXPECT_EQ(slack, 0) << "behind: no slack";
  SetFinalTime(100);
}

TEST_F(CoreRealTime, FixedStepPacingAdvancesOncePerStep) {
  SetFixedStepRun(204);
  setfixedtimestep(0.01);
  FixedStepState state{0, 0, 0};
  system->fixedStep = &state;
  SetRealTimeMode(1, 2.0);  // two wall seconds per simulated second
  StartRealTimeClock();
  double elapsed = 0, slack = 0;
  RealTimeSynchronizeFixedStep(&elapsed, &slack);
  // One step of 0.01 s at two wall seconds per simulated second.
  EXPECT_DOUBLE_EQ(slack, 0.02);
  EXPECT_EQ(sleeps, std::vector<int64_t>{20});
  state.inStage = 1;
  slack = 0.003;
  RealTimeSynchronizeFixedStep(&elapsed, &slack);
  EXPECT_EQ(system->realTimeClock->simulatedTime, 0.01) << "stages do not advance the clock";
  EXPECT_EQ(slack, 0.003);
  state.inStage = 0;
  Advance(1);
  RealTimeSynchronizeFixedStep(&elapsed, &slack);
  EXPECT_EQ(slack, 0) << "behind";
  EXPECT_DOUBLE_EQ(elapsed, 1);
  // The state is a local variable, so the system must not keep its address after the test.
  system->fixedStep = nullptr;
}

TEST_F(CoreRealTime, EndOfRunSwitchesPacingOff) {
  SetRealTimeMode(1, 1);
  KorcallAtEnd(0);
  EXPECT_EQ(system->realTimeClock->configured, 0);
  RealTimeSynchronize(5);
  EXPECT_TRUE(sleeps.empty());
  double seconds = 0.0016;
  SleepSeconds(&seconds);
  // 1.6 ms is truncated, as in the pacing.
  EXPECT_EQ(sleeps, std::vector<int64_t>{1});
}

}  // namespace
