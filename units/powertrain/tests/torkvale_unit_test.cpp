// Torkvale through its exports, loaded by the test master from freshly unpacked copies: the
// initialisation messages, the values at the start, and a run of the engine at part load in
// neutral that a second instance repeats bit for bit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_torkvale.h"

namespace {

// Position of needle in haystack at or after from; haystack.size() when absent.
size_t FindFrom(const std::vector<std::string>& haystack, const std::string& needle, size_t from) {
  for (size_t i = from; i < haystack.size(); ++i)
    if (haystack[i] == needle) return i;
  return haystack.size();
}

// True when the lines appear in this order (not necessarily next to one another).
::testing::AssertionResult InOrder(const std::vector<std::string>& log,
                                   const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = FindFrom(log, line, at);
    if (at == log.size())
      return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\"";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The crank-slider position of a piston at crank angle theta [degree] below top dead centre,
// for crank radius r and rod length l [m], printed as the phasing table prints it.
std::string PistonLine(int cylinder, double theta, double r, double l) {
  double a = theta * kPi / 180;
  double position =
      r * std::cos(a) + std::sqrt(l * l - r * r * std::sin(a) * std::sin(a)) - (l + r);
  char text[80];
  std::snprintf(text, sizeof text, "\nPiston %d - posi. = %f m.\n", cylinder, position);
  return text;
}

TEST(TorkvaleInitialisation, LogsThePhasingTheGasDefinitionAndTheMissingCrankshaftsOnce) {
  FreshTorkvale unit;
  fmi2Component c = unit.Ready(true);
  ASSERT_NE(c, nullptr);
  std::vector<std::string> log = unit.ModelMessages();
  // Firing order 1-3-4-2 of a four-stroke engine: 180 degree between firings; bore 80 mm,
  // stroke 80 mm (crank radius 40 mm), rod 130 mm. The degree sign reaches the master in UTF-8.
  std::vector<std::string> phasing = {"\n--------------- Engine Phasing ---------------\n",
                                      "\nInitial phasing of the crankshaft :\n"};
  const int order[4] = {1, 3, 4, 2};
  for (int k = 0; k < 4; ++k) {
    const double angle = -180 * k;
    char cylinder[64];
    std::snprintf(cylinder, sizeof cylinder, "\nCyl %d - angle = %.2f\xc2\xb0.\n", order[k], angle);
    phasing.push_back(cylinder);
    phasing.push_back(PistonLine(order[k], angle, 0.040, 0.130));
  }
  phasing.push_back("\n------------------------------------------------\n");
  EXPECT_TRUE(InOrder(log, phasing)) << unit.master.LogText();
  EXPECT_TRUE(
      InOrder(log, {"\n--------------- Gas definition ---------------\n",
                    "\nConstant fluid properties defined in ENGMD02 are used for liquid fuel.\n",
                    "\n------------------------------------------------\n"}));
  EXPECT_EQ(
      unit.Count(
          "\nBe careful, 'constant' gas properties mode is used for the gas mixture index 1.\n"),
      1);
  EXPECT_EQ(
      unit.Count(
          "\nThis can lead to inaccurate results if the gas temperature is different from the "
          "temperature at which the properties are set.\n"),
      1);
  EXPECT_EQ(
      unit.Count("\nPlease, refer to the documentation of ENGMD02 instance 1 for more details.\n"),
      1);
  // No crankshaft submodel declares itself; the cylinder heads and chambers do.
  EXPECT_TRUE(InOrder(
      log, {"\nAll the 4 crankshafts are not defined.\n",
            "\nProblems might occur during simulation.\n", "\nWarning in ENGDEF02 instance 1.\n"}));
  EXPECT_EQ(unit.Count("\nAll the 4 cylinder heads are not defined.\n"), 0);
  EXPECT_EQ(unit.Count("\nAll the 4 chambers are not defined.\n"), 0);
  EXPECT_EQ(unit.master.CountLogged(fmi2Error) + unit.master.CountLogged(fmi2Fatal), 0u)
      << unit.master.LogText();
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(unit.master.DoStep(c, 0.01 * k, 0.01), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(unit.Count("\nAll the 4 crankshafts are not defined.\n"), 1);
  unit.master.FreeInstance(c);
}

// At t = 0 the engine turns at the initial speed of the global parameters (rev/min, shown in
// rad/s), the clutch shaft rests, and the mixture holds the stoichiometric ratio of octane.
TEST(TorkvaleStart, EngineAtItsInitialSpeedClutchAtRestStoichiometricOctane) {
  FreshTorkvale unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(unit.master.Real(c, kInitialEngineSpeed), kDefaultInitialSpeed);
  EXPECT_NEAR(unit.master.Real(c, kEngineSpeed), kDefaultInitialSpeed * kPi / 30,
              1e-12 * kDefaultInitialSpeed);
  EXPECT_EQ(unit.master.Real(c, kClutchSpeed), 0.0);
  // C8H18 + 12.5 (O2 + 79/21 N2): 12.5 x 100/21 kmol of air (28.85264 kg/kmol) per kmol of
  // fuel (8 x 12 + 18 x 1.008 kg/kmol).
  const double afr = 12.5 * 100 / 21 * 28.85264 / (8 * 12 + 18 * 1.008);
  EXPECT_NEAR(unit.master.Real(c, kAirFuelRatio), afr, 1e-12 * afr);
  EXPECT_NEAR(afr, 15.0461, 1e-4);
  unit.master.FreeInstance(c);

  // Set before the initialisation, the global parameter gives both speed states their start.
  fmi2Component d = unit.Ready(false, [&](fmi2Component d) {
    EXPECT_EQ(unit.master.SetReal(d, kInitialEngineSpeed, 1500), fmi2OK);
  });
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(unit.master.Real(d, kEngineSpeed), 1500 * kPi / 30, 1e-12 * 1500);
  EXPECT_EQ(unit.master.Real(d, kClutchSpeed), 0.0);
  unit.master.FreeInstance(d);
}

// What one run at 20 % load in neutral with the clutch open records, every 0.25 ms.
struct PartLoadRun {
  std::vector<double> time, engineSpeed, clutchSpeed, torque, intake;
  std::vector<double> cylinder[4], heat[4];  // pressure [barA], heat released in the cycle [J]
};

constexpr double kSample = 2.5e-4;  // five fixed steps
constexpr int kSamples = 8000;      // 2 s

bool RunPartLoad(FreshTorkvale& unit, PartLoadRun* run) {
  fmi2Component c = unit.Ready(false, [&](fmi2Component c) {
    EXPECT_EQ(unit.master.SetReals(c, {kPropshaftSpeed, kGearPosition, kEngineLoad, kClutchAction},
                                   {0, 0, 0.2, 0}),
              fmi2OK);
  });
  if (!c) return false;
  std::vector<fmi2ValueReference> refs = {kEngineSpeed, kClutchSpeed, kPropshaftTorque,
                                          kIntakePressure};
  refs.insert(refs.end(), kCylinderPressure, kCylinderPressure + 4);
  refs.insert(refs.end(), kHeatReleased, kHeatReleased + 4);
  std::vector<double> values;
  for (int k = 0; k < kSamples; ++k) {
    if (unit.master.DoStep(c, k * kSample, kSample) != fmi2OK) {
      ADD_FAILURE() << "step at " << k * kSample << " failed\n" << unit.master.LogText();
      unit.master.FreeInstance(c);
      return false;
    }
    unit.master.GetReals(c, refs, &values);
    run->time.push_back((k + 1) * kSample);
    run->engineSpeed.push_back(values[0]);
    run->clutchSpeed.push_back(values[1]);
    run->torque.push_back(values[2]);
    run->intake.push_back(values[3]);
    for (int i = 0; i < 4; ++i) {
      run->cylinder[i].push_back(values[4 + i]);
      run->heat[i].push_back(values[8 + i]);
    }
  }
  unit.master.FreeInstance(c);
  return true;
}

// The cylinders of the events from sample `from` on, in time order; event(i, k) tells whether
// cylinder i + 1 has one at sample k.
template <class Event>
std::vector<int> EventOrder(const PartLoadRun& run, size_t from, Event event) {
  std::vector<std::pair<double, int>> events;
  for (int i = 0; i < 4; ++i)
    for (size_t k = std::max<size_t>(from, 1); k + 1 < run.time.size(); ++k)
      if (event(i, k)) events.emplace_back(run.time[k], i + 1);
  std::sort(events.begin(), events.end());
  std::vector<int> order;
  for (const auto& [t, cylinder] : events) order.push_back(cylinder);
  return order;
}

// True when each cylinder follows the one before it in the firing order 1-3-4-2.
::testing::AssertionResult InFiringOrder(const std::vector<int>& order) {
  const int next[5] = {0, 3, 1, 4, 2};
  if (order.size() < 40)
    return ::testing::AssertionFailure() << "only " << order.size() << " events";
  for (size_t k = 1; k < order.size(); ++k)
    if (order[k] != next[order[k - 1]])
      return ::testing::AssertionFailure()
             << "event " << k << ": cylinder " << order[k] << " after " << order[k - 1];
  return ::testing::AssertionSuccess();
}

// The first sample at which the two series differ in any bit, or -1.
long FirstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0) return static_cast<long>(k);
  return -1;
}

TEST(TorkvaleRun, PartLoadInNeutralStaysPhysicalFiresInOrderAndRepeatsBitForBit) {
  FreshTorkvale unit;
  PartLoadRun run;
  ASSERT_TRUE(RunPartLoad(unit, &run));
  double highestIntake = 0, lowestCylinder = 1e30, highestCylinder[4] = {};
  const size_t lastSecond = kSamples / 2;
  for (size_t k = 0; k < run.time.size(); ++k) {
    ASSERT_TRUE(std::isfinite(run.engineSpeed[k]) && std::isfinite(run.clutchSpeed[k]) &&
                std::isfinite(run.torque[k]) && std::isfinite(run.intake[k]))
        << "at " << run.time[k];
    // 480 to 6700 rev/min.
    ASSERT_GT(run.engineSpeed[k], 50.0) << "at " << run.time[k];
    ASSERT_LT(run.engineSpeed[k], 700.0) << "at " << run.time[k];
    ASSERT_GT(run.intake[k], 0.0) << "at " << run.time[k];
    highestIntake = std::max(highestIntake, run.intake[k]);
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(std::isfinite(run.cylinder[i][k]))
          << "cylinder " << i + 1 << " at " << run.time[k];
      lowestCylinder = std::min(lowestCylinder, run.cylinder[i][k]);
      if (k >= lastSecond) highestCylinder[i] = std::max(highestCylinder[i], run.cylinder[i][k]);
    }
  }
  EXPECT_GT(lowestCylinder, 0.0);
  EXPECT_LT(highestIntake, 1.2);  // the throttled intake stays near or below the ambient
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(highestCylinder[i], 5.0) << "cylinder " << i + 1;
    EXPECT_GT(highestCylinder[i], 4 * highestIntake) << "cylinder " << i + 1;
  }
  // With the clutch open the clutch shaft stays (nearly) at rest.
  EXPECT_LT(std::fabs(run.clutchSpeed.back()), 0.01 * run.engineSpeed.back());

  // Over the last second the compression peaks and the starts of combustion (the heat released
  // in the cycle leaving 0) come cylinder after cylinder in the firing order.
  const double threshold = 0.5 * *std::min_element(highestCylinder, highestCylinder + 4);
  EXPECT_TRUE(InFiringOrder(EventOrder(run, lastSecond, [&](int i, size_t k) {
    const std::vector<double>& p = run.cylinder[i];
    return p[k] > threshold && p[k] >= p[k - 1] && p[k] > p[k + 1];
  })));
  EXPECT_TRUE(InFiringOrder(EventOrder(run, lastSecond, [&](int i, size_t k) {
    return run.heat[i][k - 1] == 0 && run.heat[i][k] > 0;
  })));

  // The model's statics are reset at free: a new instance in the same process repeats the run.
  PartLoadRun again;
  ASSERT_TRUE(RunPartLoad(unit, &again));
  EXPECT_EQ(FirstDifference(again.engineSpeed, run.engineSpeed), -1);
  EXPECT_EQ(FirstDifference(again.clutchSpeed, run.clutchSpeed), -1);
  EXPECT_EQ(FirstDifference(again.torque, run.torque), -1);
  EXPECT_EQ(FirstDifference(again.intake, run.intake), -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(FirstDifference(again.cylinder[i], run.cylinder[i]), -1) << "cylinder " << i + 1;
    EXPECT_EQ(FirstDifference(again.heat[i], run.heat[i]), -1) << "cylinder " << i + 1;
  }
}

// Engine speed and the heat released in cylinder 1 over the first 0.3 s at 20 % load in
// neutral; setParameters runs before the exit from initialisation.
std::vector<double> ShortRun(FreshTorkvale& unit,
                             const std::function<void(fmi2Component)>& setParameters) {
  std::vector<double> out;
  fmi2Component c = unit.Ready(false, [&](fmi2Component c) {
    EXPECT_EQ(unit.master.SetReals(c, {kPropshaftSpeed, kGearPosition, kEngineLoad, kClutchAction},
                                   {0, 0, 0.2, 0}),
              fmi2OK);
    setParameters(c);
  });
  if (!c) return out;
  std::vector<double> values;
  for (int k = 0; k < 1200; ++k) {
    if (unit.master.DoStep(c, k * kSample, kSample) != fmi2OK) break;
    unit.master.GetReals(c, {kEngineSpeed, kHeatReleased[0]}, &values);
    out.insert(out.end(), values.begin(), values.end());
  }
  unit.master.FreeInstance(c);
  return out;
}

// A parameter that the master sets holds its value for that instance only: the initialisation
// converts parameters to SI in place, so a later instance that does not set it reads it from
// its value text again, as the first instance of the process does.
TEST(TorkvaleRun, AParameterSetByTheMasterDoesNotCarryOverToTheNextInstance) {
  constexpr fmi2ValueReference kCombustionDuration = Ref(3, 1007);  // ENGCCSI10 #1 [degree]
  FreshTorkvale unit;
  const std::vector<double> set = ShortRun(unit, [&](fmi2Component c) {
    EXPECT_EQ(unit.master.SetReal(c, kCombustionDuration, 50), fmi2OK);  // its value text
  });
  const std::vector<double> after = ShortRun(unit, [](fmi2Component) {});
  ASSERT_EQ(set.size(), 2400u);
  double heat = 0;
  for (size_t k = 1; k < set.size(); k += 2) heat = std::max(heat, set[k]);
  EXPECT_GT(heat, 0);  // cylinder 1 fires
  EXPECT_EQ(FirstDifference(after, set), -1);
}

}  // namespace
