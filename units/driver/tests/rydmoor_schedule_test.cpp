// The driving schedule through the exports: outputs inside every stage against the
// stages written out by hand from the global-parameter defaults, a changed global
// parameter moving the schedule, and the warnings when stages run out.
#include <map>
#include <vector>

#include "fresh_rydmoor.h"

namespace {

// One time inside each stage of every source (never on a boundary: an evaluation there
// may still follow the line of the stage that just ended).
const ScheduleSample kDefaultSchedule[] = {
    // launch: clutch ramps 0 -> 40/1000 over 1.5 s, launch throttle, first gear
    {0.30, 0.30 * 0.04 / 1.5, 0.1, 1},
    {1.20, 1.20 * 0.04 / 1.5, 0.1, 1},
    {2.00, 1, 0.5, 1},
    // shift to second at 3 s: clutch open and shifting throttle for 0.5 s
    {3.25, 0, 0.02, 2},
    {5.00, 1, 0.5, 2},
    {7.25, 0, 0.02, 3},
    {9.00, 1, 0.5, 3},
    {11.25, 0, 0.02, 4},
    {14.00, 1, 0.5, 4},
    // after the launch phase (16 s) the late sources take over
    {16.25, 0, 0.02, 5},
    {30.00, 1, 0.5, 5},
    {65.50, 1, 0.5, 5},
    // past the last defined stage everything holds its last end value
    {67.00, 1, 0.5, 5},
    {69.99, 1, 0.5, 5},
};

constexpr double kSteeringSamples[] = {1.0, 4.99, 5.2, 5.5, 5.9, 6.2, 6.5, 6.7, 6.85, 7.5, 20.0};

long StepOf(double t) { return std::lround(t / kStep); }

TEST(RydmoorSchedule, OutputsInsideEveryStageOfTheDefaultSchedule) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  std::map<long, const ScheduleSample*> schedule;
  for (const ScheduleSample& s : kDefaultSchedule) schedule[StepOf(s.t)] = &s;
  std::map<long, double> steering;
  for (double t : kSteeringSamples) steering[StepOf(t)] = t;
  int checked = 0;
  ASSERT_TRUE(unit.RunUntil(c, 70.0, [&](double t) {
    long step = StepOf(t);
    if (auto s = schedule.find(step); s != schedule.end()) {
      EXPECT_NEAR(unit.master.Real(c, kClutch), s->second->clutch, 1e-12) << "clutch at " << t;
      EXPECT_NEAR(unit.master.Real(c, kLoad), s->second->load, 1e-12) << "load at " << t;
      EXPECT_NEAR(unit.master.Real(c, kGear), s->second->gear, 1e-12) << "gear at " << t;
      ++checked;
    }
    if (auto s = steering.find(step); s != steering.end()) {
      double expected = DefaultSteeringDegrees(s->second);
      EXPECT_NEAR(unit.master.Real(c, kSteering), expected * kPi / 180, 1e-6)
          << "steering at " << t;
      ++checked;
    }
  }));
  EXPECT_EQ(checked, static_cast<int>(schedule.size() + steering.size()));
  unit.master.FreeInstance(c);
}

TEST(RydmoorSchedule, SineAngleIsTheStateAndTurnsAt360TimesTheFrequency) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(unit.RunUntil(c, 5.5));
  EXPECT_NEAR(unit.master.Real(c, kFrequencyVariable), 0.7, 1e-15);
  EXPECT_NEAR(unit.master.Real(c, kAngleDerivative), 252.0, 1e-9);
  EXPECT_NEAR(unit.master.Real(c, kAngleState), 252.0 * 0.5, 1e-4);
  ASSERT_TRUE(unit.RunUntil(c, 6.3));  // the hold at three quarters of a turn
  EXPECT_NEAR(unit.master.Real(c, kAngleState), 270.0, 1e-4);
  EXPECT_NEAR(unit.master.Real(c, kAngleDerivative), 0.0, 0.0);
  EXPECT_NEAR(unit.master.Real(c, kSteering), -45 * kPi / 180, 1e-9);
  ASSERT_TRUE(unit.RunUntil(c, 8.0));  // one whole turn, then at rest
  EXPECT_NEAR(unit.master.Real(c, kAngleState), 360.0, 1e-4);
  unit.master.FreeInstance(c);
}

// Global parameters set before initialisation move every stage that depends on them:
// a first gear of 2 s (launch ramp over 1 s, shifts 1 s earlier, last stage ends at 65 s)
// and a steering amplitude of 30 degree.
TEST(RydmoorSchedule, GlobalParametersSetBeforeInitialisationMoveTheSchedule) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready([&](fmi2Component c) {
    EXPECT_EQ(unit.master.SetReal(c, kDuration1st, 2.0), fmi2OK);
    EXPECT_EQ(unit.master.SetReal(c, kThetaMax, 30.0), fmi2OK);
  });
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(unit.master.Real(c, kDuration1st), 2.0);
  const ScheduleSample moved[] = {
      {0.50, 0.02, 0.1, 1}, {0.90, 0.9 * 0.04, 0.1, 1}, {1.20, 1, 0.5, 1},  {1.90, 1, 0.5, 1},
      {2.25, 0, 0.02, 2},   {2.75, 1, 0.5, 2},          {6.25, 0, 0.02, 3}, {10.25, 0, 0.02, 4},
      {15.25, 0, 0.02, 5},  {15.75, 1, 0.5, 5},         {64.9, 1, 0.5, 5},
  };
  std::map<long, const ScheduleSample*> schedule;
  for (const ScheduleSample& s : moved) schedule[StepOf(s.t)] = &s;
  int checked = 0;
  double warningTime = -1;
  ASSERT_TRUE(unit.RunUntil(c, 66.0, [&](double t) {
    if (auto s = schedule.find(StepOf(t)); s != schedule.end()) {
      EXPECT_NEAR(unit.master.Real(c, kClutch), s->second->clutch, 1e-12) << "clutch at " << t;
      EXPECT_NEAR(unit.master.Real(c, kLoad), s->second->load, 1e-12) << "load at " << t;
      EXPECT_NEAR(unit.master.Real(c, kGear), s->second->gear, 1e-12) << "gear at " << t;
      ++checked;
    }
    if (StepOf(t) == StepOf(5.5)) {  // the steering does not depend on the first gear
      EXPECT_NEAR(unit.master.Real(c, kSteering), DefaultSteeringDegrees(5.5) * 30 / 45 * kPi / 180,
                  1e-6);
    }
    if (warningTime < 0 && unit.master.Logged("Entering into stage")) warningTime = t;
  }));
  EXPECT_EQ(checked, static_cast<int>(schedule.size()));
  // The first accepted point past 65 s lies in the step that ends at 65 s or the next.
  EXPECT_GT(warningTime, 65.0 - 0.5 * kStep);
  EXPECT_LT(warningTime, 65.0 + 1.5 * kStep);
  EXPECT_EQ(unit.Count("\nEntering into stage 6 which has not been defined (t=65s)."), 1)
      << unit.master.LogText();
  EXPECT_EQ(unit.Count("\nThe stages are set for time up to 65s."), 3);
  unit.master.FreeInstance(c);
}

// UD00 instances 1, 5 and 6 have fewer than eight stages, all ending at 66 s: each
// warns once, at the first accepted point past 66 s, and the run goes on.
TEST(RydmoorSchedule, StagesRunningOutWarnOncePerInstance) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(unit.RunUntil(c, 65.99));
  EXPECT_FALSE(unit.master.Logged("Entering into stage")) << unit.master.LogText();
  unit.master.ClearLog();
  ASSERT_TRUE(unit.RunUntil(c, 70.0));
  const std::vector<std::string> expected = {
      "\nEntering into stage 6 which has not been defined (t=66s).",
      "\nThe stages are set for time up to 66s.",
      "\nOutput value will remain constant to 5.",
      "\nWarning in UD00 instance 1\n",
      "\nEntering into stage 4 which has not been defined (t=66s).",
      "\nThe stages are set for time up to 66s.",
      "\nOutput value will remain constant to 0.5.",
      "\nWarning in UD00 instance 5\n",
      "\nEntering into stage 4 which has not been defined (t=66s).",
      "\nThe stages are set for time up to 66s.",
      "\nOutput value will remain constant to 1.",
      "\nWarning in UD00 instance 6\n",
  };
  std::vector<std::string> model;
  for (const testmaster::LogRecord& r : unit.master.log()) {
    if (r.category != "model") continue;
    EXPECT_EQ(r.status, fmi2Warning) << r.message;
    EXPECT_EQ(r.instanceName, "driver");
    model.push_back(r.message);
  }
  EXPECT_EQ(model, expected) << unit.master.LogText();
  EXPECT_EQ(unit.master.Real(c, kGear), 5.0);
  unit.master.FreeInstance(c);
}

}  // namespace

namespace {

// The linearisation about the running schedule: only the steering output depends on the
// sine's angle, by d/dθ of 45 sin θ in radian per degree, and the angle's rate does not
// depend on the angle itself.
TEST(RydmoorSchedule, DirectionalDerivativesAboutTheTurningSine) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(unit.RunUntil(c, 5.5));
  const double degree = kPi / 180;
  const double angle = 126 * degree;  // 252 degree/s for 0.5 s
  struct Case {
    fmi2ValueReference unknown;
    double expected;
  } cases[] = {
      {kSteering, 45 * std::cos(angle) * degree * degree},
      {kGear, 0},
      {kClutch, 0},
      {kAngleDerivative, 0},
  };
  const fmi2ValueReference known = kAngleState;
  const double seed = 1;
  for (const Case& k : cases) {
    double result = -1;
    ASSERT_EQ(unit.fmi().fmi2GetDirectionalDerivative(c, &k.unknown, 1, &known, 1, &seed, &result),
              fmi2OK)
        << unit.master.LogText();
    EXPECT_NEAR(result, k.expected, 1e-6 * std::fabs(k.expected) + 1e-12) << k.unknown;
  }
  // The linearisation leaves the run as it was.
  EXPECT_NEAR(unit.master.Real(c, kSteering), DefaultSteeringDegrees(5.5) * degree, 1e-6);
  ASSERT_TRUE(unit.RunUntil(c, 5.9));
  EXPECT_NEAR(unit.master.Real(c, kSteering), DefaultSteeringDegrees(5.9) * degree, 1e-6);
  unit.master.FreeInstance(c);
}

}  // namespace
