// Rydmoor's instances and parameters through the exports: one live instance at a time
// over the model's single static data, parameters by value reference, and the refusals
// of the staged sources' initialisation.
#include <vector>

#include "fresh_rydmoor.h"

namespace {

// Parameter-set indices: each UD00 has 25 reals and 2 integers, VSIN0 3 reals and its
// initial angle, GA00 its gain.
constexpr unsigned kUd00Entries = 27;
constexpr unsigned Ud00Entry(int instance, unsigned k) {
  return (instance - 1) * kUd00Entries + (instance <= 4 ? 0 : 4) + k;
}
constexpr fmi2ValueReference kGearStage1Start = Ref(3, Ud00Entry(1, 1));
constexpr fmi2ValueReference kGearStage1End = Ref(3, Ud00Entry(1, 2));
constexpr fmi2ValueReference kGearStage1Duration = Ref(3, Ud00Entry(1, 3));
constexpr fmi2ValueReference kGearStages = Ref(3, Ud00Entry(1, 25));
constexpr fmi2ValueReference kGearCyclic = Ref(3, Ud00Entry(1, 26));
constexpr fmi2ValueReference kClutchStage1End = Ref(3, Ud00Entry(2, 2));
constexpr fmi2ValueReference kLateClutchStage3Duration = Ref(3, Ud00Entry(6, 9));
constexpr fmi2ValueReference kWindowStages = Ref(3, Ud00Entry(8, 25));
constexpr fmi2ValueReference kSineAmplitude = Ref(3, 109);
constexpr fmi2ValueReference kSinePhase = Ref(3, 110);
constexpr fmi2ValueReference kInitialAngle = Ref(3, 111);
constexpr fmi2ValueReference kGain = Ref(3, 220);

TEST(RydmoorParameters, ReadBackAfterInitialisationWithTheirEvaluatedTexts) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  struct RealCase {
    fmi2ValueReference vr;
    double value;
  } reals[] = {
      {kGearStage1Start, 1},
      {kGearStage1End, 1},
      {kGearStage1Duration, 3},
      {kClutchStage1End, 40.0 / 1000},
      {kLateClutchStage3Duration, 50 - 0.5},
      {kSineAmplitude, 45},
      {kSinePhase, 0},
      {kInitialAngle, 0},
      {kGain, kPi / 180},
  };
  for (const RealCase& r : reals) EXPECT_DOUBLE_EQ(unit.master.Real(c, r.vr), r.value) << r.vr;
  int value = 0;
  EXPECT_EQ(unit.master.GetInteger(c, kGearStages, &value), fmi2OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(unit.master.GetInteger(c, kGearCyclic, &value), fmi2OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(unit.master.GetInteger(c, kWindowStages, &value), fmi2OK);
  EXPECT_EQ(value, 2);
  unit.master.FreeInstance(c);
}

// A phase of 90 degree set from outside is converted to radian once at initialisation:
// the steering starts at the amplitude, 45 degree.
TEST(RydmoorParameters, SinePhaseSetBeforeInitialisationShiftsTheSteering) {
  FreshRydmoor unit;
  fmi2Component c = unit.Ready(
      [&](fmi2Component c) { EXPECT_EQ(unit.master.SetReal(c, kSinePhase, 90), fmi2OK); });
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(unit.RunUntil(c, 1.0));
  EXPECT_NEAR(unit.master.Real(c, kSteering), 45 * kPi / 180, 1e-12);
  EXPECT_NEAR(unit.master.Real(c, kSinePhase), kPi / 2, 1e-12);
  unit.master.FreeInstance(c);
}

// Settings the staged source refuses stop the initialisation with its own texts.
TEST(RydmoorParameters, RefusedStageSettingsStopTheInitialisation) {
  struct Case {
    const char* what;
    fmi2ValueReference vr;
    double real;  // set as a real unless the reference is an integer parameter
    bool integer;
    std::vector<std::string> texts;
  } cases[] = {
      {"no stages", kGearStages, 0, true, {"\nnumber of stages must be in range [1..8].\n"}},
      {"nine stages", kGearStages, 9, true, {"\nnumber of stages must be in range [1..8].\n"}},
      {"cyclic 3", kGearCyclic, 3, true, {"\ncyclic must be in range [1..2].\n"}},
      {"first gear of 0 s",
       kDuration1st,
       0,
       false,
       {"Stage 1 has duration 0\n", "This is not possible"}},
      {"negative stage",
       kGearStage1Duration,
       -2,
       false,
       {"Stage 1 has duration -2\n", "This is not possible"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FreshRydmoor unit;
    fmi2Component c = unit.Instantiate("driver");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetupExperiment(c, 0.0, true, 70.0), fmi2OK);
    ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
    if (k.integer)
      ASSERT_EQ(unit.master.SetInteger(c, k.vr, static_cast<int>(k.real)), fmi2OK);
    else
      ASSERT_EQ(unit.master.SetReal(c, k.vr, k.real), fmi2OK);
    unit.master.ClearLog();
    EXPECT_NE(unit.master.ExitInitialization(c), fmi2OK);
    std::vector<std::string> model;
    for (const testmaster::LogRecord& r : unit.master.log())
      if (r.category == "model") model.push_back(r.message);
    std::vector<std::string> expected = k.texts;
    expected.push_back("\nFatal error in UD00 instance 1.\n");
    expected.push_back("Terminating the program.\n");
    EXPECT_EQ(model, expected) << unit.master.LogText();
    unit.master.FreeInstance(c);
  }
}

// The model's data are single copies in the process: a second live instance is refused
// and leaves the first one's run alone; once the first is freed, a new one starts from
// the compiled-in schedule again, whatever the first one changed.
TEST(RydmoorInstances, OneLiveInstanceAndANewOneStartsClean) {
  FreshRydmoor unit;
  fmi2Component first = unit.Ready([&](fmi2Component c) {
    EXPECT_EQ(unit.master.SetReal(c, kGearStage1Start, 7), fmi2OK);
    EXPECT_EQ(unit.master.SetReal(c, kGearStage1End, 7), fmi2OK);
    EXPECT_EQ(unit.master.SetReal(c, kDuration1st, 2.0), fmi2OK);
  });
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(unit.RunUntil(first, 1.0));
  EXPECT_EQ(unit.master.Real(first, kGear), 7.0);

  unit.master.ClearLog();
  EXPECT_EQ(unit.Instantiate("second"), nullptr);
  EXPECT_TRUE(unit.master.Logged("an instance of this model is already alive"))
      << unit.master.LogText();
  ASSERT_TRUE(unit.RunUntil(first, 2.75));
  EXPECT_EQ(unit.master.Real(first, kGear), 2.0);
  EXPECT_EQ(unit.master.Real(first, kClutch), 1.0);
  unit.master.FreeInstance(first);

  unit.steps = 0;
  fmi2Component next = unit.Ready();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(unit.master.Real(next, kDuration1st), 3.0);
  ASSERT_TRUE(unit.RunUntil(next, 2.5));
  EXPECT_EQ(unit.master.Real(next, kGear), 1.0);
  EXPECT_NEAR(unit.master.Real(next, kLoad), 0.5, 1e-12);
  ASSERT_TRUE(unit.RunUntil(next, 3.25));
  EXPECT_EQ(unit.master.Real(next, kGear), 2.0);
  unit.master.FreeInstance(next);
}

}  // namespace
