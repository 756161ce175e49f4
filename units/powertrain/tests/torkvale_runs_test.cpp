// Torkvale run after run in one process: a later run, with the library kept loaded, against
// the same run in a freshly unpacked copy (a process of its own for the unit). The runs are
// stabilizing runs, whose consistent start takes its options from each run's settings.
#include <cstring>
#include <string>
#include <vector>

#include "fresh_torkvale.h"

namespace {

constexpr fmi2ValueReference kFlags = Ref(4, 4);        // solver.flags
constexpr fmi2ValueReference kOptionWord5 = Ref(4, 5);  // solver.optionWord5
constexpr int kStabilizingRun = 12;                     // a steady state, then a dynamic run
constexpr double kStep = 0.01;
constexpr int kSteps = 30;

// The three outputs at the start and after every step of a stabilizing run with the given
// optionWord5 (1: the consistent start takes pseudo time for all unknowns, and the maximum
// step is the print interval).
std::vector<double> Outputs(FreshTorkvale& unit, int optionWord5) {
  std::vector<double> out;
  fmi2Component c = unit.Ready(false, [&](fmi2Component c) {
    EXPECT_EQ(unit.master.SetInteger(c, kFlags, kStabilizingRun), fmi2OK);
    EXPECT_EQ(unit.master.SetInteger(c, kOptionWord5, optionWord5), fmi2OK);
    // At rest: the steady state of the idle engine is found in few passes.
    EXPECT_EQ(unit.master.SetReals(c, {kPropshaftSpeed, kGearPosition, kEngineLoad, kClutchAction},
                                   {0, 0, 0, 0}),
              fmi2OK);
  });
  if (!c) return out;
  std::vector<double> values;
  for (int k = 0; k <= kSteps; ++k) {
    if (k > 0 && unit.master.DoStep(c, (k - 1) * kStep, kStep) != fmi2OK) break;
    unit.master.GetReals(c, {kEngineSpeed, kClutchSpeed, kPropshaftTorque}, &values);
    out.insert(out.end(), values.begin(), values.end());
  }
  unit.master.FreeInstance(c);
  return out;
}

// The number of values that differ as bits; -1 for lists of different lengths.
int Differences(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::memcmp(&a[i], &b[i], sizeof(double)) != 0;
  return n;
}

// The first run's consistent-start options held for every later run of the process.
TEST(TorkvaleRuns, AStabilizingRunTakesItsOwnConsistentStartOptionsAfterAnother) {
  std::vector<double> alone;
  {
    FreshTorkvale unit;
    alone = Outputs(unit, 0);
  }
  ASSERT_EQ(alone.size(), 3u * (kSteps + 1));
  FreshTorkvale unit;
  const std::vector<double> first = Outputs(unit, 1);
  ASSERT_EQ(first.size(), alone.size());
  EXPECT_GT(Differences(first, alone), 0) << "the two settings give the same run";
  EXPECT_EQ(Differences(Outputs(unit, 0), alone), 0);
}

}  // namespace
