// UD00 against its stages written out by hand: stage times, the line of every stage,
// the held stage outside accepted points, time events, the cyclic repetition, the
// undefined-stage warning and the refused settings.
#include <cmath>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "discon.h"
#include "driver_sources.h"

namespace {

// Start time 1; stage 1 from 0 to 10 over 2 s, stage 2 at 4 for 1 s, stage 3 from 10
// down to 2 over 4 s: stage times 1, 3, 4, 8.
struct StagedSource {
  double rp[kUd00RealParameters] = {1, 0, 10, 2, 4, 4, 1, 10, 2, 4};
  int ip[kUd00IntegerParameters] = {3, 1};
  double rs[kUd00RealStore] = {};
  int is[kUd00IntegerStore] = {};
  int instance = 3;

  void Init() { ud00in_(&instance, rp, ip, rs, is); }
  double At(double t, int flag) {
    double out = -1;
    ud00_(&instance, &out, rp, ip, rs, is, &flag, &t);
    return out;
  }
};

// The example's output written from its stages.
double ByHand(double t) {
  if (t < 1) return 0;
  if (t < 3) return 10 * (t - 1) / 2;
  if (t < 4) return 4;
  if (t < 8) return 10 - 8 * (t - 4) / 4;
  return 2;
}

class StagedSourceTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    const int notFinal = 0;
    SetDisconFinalStep(&notFinal);
  }
  // Opens a located interval (a, b]: mode and flag 2 for the next calls.
  void Locate(double a, double b) {
    BeginDisconStep(a);
    SetDisconTime(b);
    const int two = 2;
    SetDisconModeAndFlag(&two);
  }
  StagedSource source;
};

TEST_F(StagedSourceTest, StageTimesAreTheRunningSumOfTheDurations) {
  source.is[1] = 5;
  source.is[2] = 1;
  source.Init();
  const double expected[] = {1, 3, 4, 8};
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(source.rs[k], expected[k]) << k;
  EXPECT_EQ(source.is[1], 0);
  EXPECT_EQ(source.is[2], 0);
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(StagedSourceTest, AcceptedPointsFollowEveryStageLine) {
  source.Init();
  for (double t : {0.0, 0.5, 1.0, 1.5, 2.99, 3.0, 3.5, 4.0, 5.0, 7.9, 8.0, 9.0, 100.0})
    EXPECT_NEAR(source.At(t, 0), ByHand(t), 1e-12) << t;
}

// Outside accepted points the stored stage stays in force: its line is followed beyond
// its end, and while locating its end time becomes the pending time event.
TEST_F(StagedSourceTest, OtherEvaluationsHoldTheStageAndReportItsEnd) {
  source.Init();
  EXPECT_NEAR(source.At(2.0, 0), 5, 1e-12);
  EXPECT_NEAR(source.At(3.5, 1), 12.5, 1e-12);  // stage 1's line, 2.5 s after its start
  EXPECT_EQ(GetDisconFlag(), 0);                // no report outside location
  Locate(2.0, 3.5);
  EXPECT_NEAR(source.At(3.5, 2), 12.5, 1e-12);
  EXPECT_EQ(GetDisconFlag(), 6);
  EXPECT_EQ(GetTimeDiscon(), 3.0);
  // The accepted point at the event takes the next stage.
  EXPECT_NEAR(source.At(3.0, 0), 4, 1e-12);
}

TEST_F(StagedSourceTest, StartTimeIsATimeEventBeforeTheFirstStage) {
  source.Init();
  EXPECT_EQ(source.At(0.5, 0), 0);
  Locate(0.5, 1.25);
  EXPECT_EQ(source.At(1.25, 2), 0);  // still the start value of stage 1
  EXPECT_EQ(GetDisconFlag(), 6);
  EXPECT_EQ(GetTimeDiscon(), 1.0);
}

TEST_F(StagedSourceTest, RunningOutOfStagesWarnsOnceAndHoldsTheLastEndValue) {
  source.Init();
  source.At(7.0, 0);
  EXPECT_EQ(capture.Err(), "");
  EXPECT_EQ(source.At(8.5, 1), 10 - 8 * 4.5 / 4);  // not an accepted point: no stage change yet
  EXPECT_EQ(capture.Err(), "");
  EXPECT_EQ(source.At(8.5, 0), 2);
  EXPECT_EQ(source.At(9.0, 0), 2);
  std::vector<std::string> texts;
  for (const CapturedMessage& m : capture.messages) texts.push_back(m.text);
  const std::vector<std::string> expected = {
      "\nEntering into stage 4 which has not been defined (t=8.5s).",
      "\nThe stages are set for time up to 8s.",
      "\nOutput value will remain constant to 2.",
      "\nWarning in UD00 instance 3\n",
  };
  EXPECT_EQ(texts, expected);
}

TEST_F(StagedSourceTest, EightStagesRunOutSilently) {
  for (int k = 1; k <= 8; ++k) {
    source.rp[3 * k - 2] = k;
    source.rp[3 * k - 1] = k + 1;
    source.rp[3 * k] = 0.5;
  }
  source.ip[0] = 8;
  source.Init();
  EXPECT_EQ(source.rs[8], 5.0);
  EXPECT_NEAR(source.At(4.75, 0), 8.5, 1e-12);  // half-way through stage 8
  EXPECT_EQ(source.At(6.0, 0), 9);
  EXPECT_EQ(capture.Err(), "");
}

// Period 7 s (stage times 1 .. 8): the output repeats, before the start time it is the
// start value of stage 1, and the wrap from the last stage to the first is an event.
TEST_F(StagedSourceTest, CyclicSourceRepeatsWithItsPeriod) {
  source.ip[1] = 2;
  source.Init();
  EXPECT_EQ(source.At(0.5, 0), 0);
  for (double t : {1.5, 2.5, 3.5, 5.0, 7.9}) {
    EXPECT_NEAR(source.At(t, 0), ByHand(t), 1e-12) << t;
    EXPECT_NEAR(source.At(t + 7, 0), ByHand(t), 1e-9) << t + 7;
    EXPECT_NEAR(source.At(t + 7e6, 0), ByHand(t), 1e-6) << t + 7e6;  // a far jump at once
    EXPECT_NEAR(source.At(t, 0), ByHand(t), 1e-12) << "back to " << t;
  }
  EXPECT_EQ(capture.Err(), "");
  EXPECT_NEAR(source.At(7.5, 0), ByHand(7.5), 1e-12);
  Locate(7.5, 8.25);
  EXPECT_NEAR(source.At(8.25, 2), 10 - 8 * 4.25 / 4, 1e-12);  // stage 3 held past its end
  EXPECT_EQ(GetDisconFlag(), 6);
  EXPECT_EQ(GetTimeDiscon(), 8.0);
  EXPECT_NEAR(source.At(8.25, 0), ByHand(1.25), 1e-12);  // next cycle, stage 1
}

TEST_F(StagedSourceTest, RefusedSettingsStopWithTheirTexts) {
  struct Case {
    const char* what;
    int stages, cyclic, zeroStage;  // zeroStage: a stage given duration 0, or 0 for none
    std::vector<std::string> texts;
  } cases[] = {
      {"no stages", 0, 1, 0, {"\nnumber of stages must be in range [1..8].\n"}},
      {"nine stages", 9, 2, 0, {"\nnumber of stages must be in range [1..8].\n"}},
      {"cyclic 0", 3, 0, 0, {"\ncyclic must be in range [1..2].\n"}},
      {"both",
       12,
       3,
       0,
       {"\nnumber of stages must be in range [1..8].\n", "\ncyclic must be in range [1..2].\n"}},
      {"stage 2 of 0 s", 3, 1, 2, {"Stage 2 has duration 0\n", "This is not possible"}},
      {"stage 2 of 0 s and cyclic 3",
       3,
       3,
       2,
       {"Stage 2 has duration 0\n", "This is not possible", "\ncyclic must be in range [1..2].\n"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StagedSource s;
    s.ip[0] = k.stages;
    s.ip[1] = k.cyclic;
    if (k.zeroStage) s.rp[3 * k.zeroStage] = 0;
    capture.Clear();
    EXPECT_EQ(KorGuard([&] { s.Init(); }), std::optional<int>(1));
    std::vector<std::string> texts;
    for (const CapturedMessage& m : capture.messages) texts.push_back(m.text);
    std::vector<std::string> expected = k.texts;
    expected.push_back("\nFatal error in UD00 instance 3.\n");
    expected.push_back("Terminating the program.\n");
    EXPECT_EQ(texts, expected);
  }
}

// A number of stages changed after the initialisation would index past the instance's
// arrays: the evaluation stops with the range text instead.
TEST_F(StagedSourceTest, NumberOfStagesChangedAfterInitialisationIsFatal) {
  source.Init();
  source.ip[0] = 40;
  EXPECT_EQ(KorGuard([&] { source.At(2.0, 0); }), std::optional<int>(1));
  EXPECT_EQ(
      capture.Err(),
      "\nnumber of stages must be in range [1..8].\n\nFatal error in UD00 instance 3.\nTerminating the program.\n");
}

}  // namespace
