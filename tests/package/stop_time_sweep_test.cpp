// Every packaged unit run to the stop time of fmi2SetupExperiment as masters run it, with the
// inputs of the README's examples. The stop times are the numbers a user writes: t0 + k h for
// k = 1 to 40 and h = 0.01, 0.001 and 0.1 s (for Torkvale also 0.05, 0.2 and 0.5 s, over 2 s),
// from t0 = 0, 1 and a start a few ulps off a grid point, reached on the master's grid
// t_i = t0 + i h by a last step t_k - t_(k-1), which may end on the stop time or an ulp before or
// after it; and stop times half a step off the grid, t0 + (k - 1/2) h, reached by a last step of
// h / 2 from t_(k-1). After the last step every output must be what the same calls without a stop
// time give, where a last step that ends after the stop time (which the unit cuts there) ends at
// the stop time; and the step must have ended at the stop time: fmi2OK, or fmi2Discard with
// fmi2Terminated true (which the masters ask after it) and the stop time as the last successful
// time. Where the unit cut the last step, Torkvale's outputs are
// also those of the step as the master asked for it, without a stop time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fresh_unit.h"
#include "decimal_time.h"
#include "package_units.h"

namespace {

using testmaster::FreshUnit;

struct Input {
  fmi2ValueReference vr;
  double value;
};

struct UnitDrive {
  const char* unit;
  std::vector<Input> inputs;  // held over the run, as the README's example sets them
  std::vector<fmi2ValueReference> outputs;
  bool startsAnywhere;      // Ostrand runs from t = 0 only
  bool lastSuccessfulTime;  // fmi2GetRealStatus tells where a step that was cut ended
  // Every stop time, or (for the units whose runs take about a second each) the first stop
  // time of each kind of last step: on and off the grid, ending on it, before or after it.
  bool everyStopTime;
  // Relative; 0 for bit for bit. The stop time changes Rydmoor's first integrator step (it
  // aims at the next print time, which the stop time bounds). Quellmark stops at the stop time
  // counted in whole minimum steps, up to an ulp or two before it, and its outputs at the end of
  // a step move by up to 1.5e-9 of their value when the end moves by two ulps, stop time or not.
  double tolerance;
  // A last step the unit cut at the stop time also gives, within this of their size, the
  // outputs of the same step without a stop time, which ends an ulp or two after it; < 0: not
  // compared.
  double uncutTolerance;
  // Grids coarser than 0.1 s, the steps in a second and the last point of each: the steps of
  // 1000 and more fixed steps of Torkvale's.
  std::vector<std::pair<int, int>> coarseGrids;
};

const std::vector<UnitDrive>& Drives() {
  static const std::vector<UnitDrive> drives = {
      {.unit = "Rydmoor",
       .inputs = {},
       .outputs = {KorRef(2, 0), KorRef(2, 1), KorRef(2, 2), KorRef(2, 3)},
       .startsAnywhere = true,
       .lastSuccessfulTime = true,
       .everyStopTime = true,
       .tolerance = 1e-9,
       .uncutTolerance = -1,
       .coarseGrids = {}},
      // Npropshaft, Gear_position, Engine_load, Clutch_action.
      {.unit = "Torkvale",
       .inputs =
           {{KorRef(1, 0), -100.0}, {KorRef(1, 1), 2.0}, {KorRef(1, 2), 0.3}, {KorRef(1, 3), 1.0}},
       .outputs = {KorRef(2, 0), KorRef(2, 1), KorRef(2, 2)},
       .startsAnywhere = true,
       .lastSuccessfulTime = true,
       .everyStopTime = false,
       .tolerance = 0.0,
       .uncutTolerance = 1e-9,
       .coarseGrids = {{20, 40}, {5, 10}, {2, 4}}},
      // steerAngle, rackForce.
      {.unit = "Quellmark",
       .inputs = {{NuvRef(2, 0), 0.5}, {NuvRef(2, 1), -1000.0}},
       .outputs = {NuvRef(4, 0), NuvRef(4, 1)},
       .startsAnywhere = true,
       .lastSuccessfulTime = false,
       .everyStopTime = false,
       .tolerance = 1e-8,
       .uncutTolerance = -1,
       .coarseGrids = {}},
      // U0, U1, U2.
      {.unit = "Ostrand",
       .inputs = {{0, 1.0}, {1, 0.1}, {2, 0.1}},
       .outputs = {3, 4, 5},
       .startsAnywhere = false,
       .lastSuccessfulTime = false,
       .everyStopTime = true,
       .tolerance = 0.0,
       .uncutTolerance = -1,
       .coarseGrids = {}},
  };
  return drives;
}

const UnitDrive* DriveOf(const std::string& unit) {
  for (const UnitDrive& d : Drives())
    if (unit == d.unit) return &d;
  return nullptr;
}

// The communication steps of every unit, as their number in a second, and the last point.
constexpr std::pair<int, int> kGrids[] = {{100, 40}, {1000, 40}, {10, 40}};

// A start three ulps above 0.3, so that no point of its grid is a round number.
double OffGridStart() {
  double t = 0.3;
  for (int i = 0; i < 3; ++i) t = std::nextafter(t, 1.0);
  return t;
}

double GridPoint(double t0, double h, int i) { return t0 + i * h; }

// One stop time and the last step that reaches it.
struct StopCase {
  int k;
  bool offGrid;  // t0 + (k - 1/2) h, reached by a step of h / 2; else t0 + k h
  double stop;
  double lastStep;  // from t_(k-1)
};

// The stop times of one grid: all, or the first of each kind of last step.
std::vector<StopCase> StopCases(double t0, int perSecond, int lastPoint, bool every) {
  const double h = 1.0 / perSecond;
  std::vector<StopCase> cases;
  bool seen[2][3] = {};
  for (int k = 1; k <= lastPoint; ++k) {
    for (bool offGrid : {false, true}) {
      const double from = GridPoint(t0, h, k - 1);
      const StopCase c{
          k, offGrid,
          offGrid ? DecimalTime(t0, 2 * k - 1, 2 * perSecond) : DecimalTime(t0, k, perSecond),
          offGrid ? h / 2 : GridPoint(t0, h, k) - from};
      const double end = from + c.lastStep;
      bool& first = seen[offGrid][end < c.stop ? 0 : end == c.stop ? 1 : 2];
      if (every || !first) cases.push_back(c);
      first = true;
    }
  }
  return cases;
}

// The calls of one run: gridSteps steps on the grid t_i = t0 + i h, each from t_i to t_(i+1) as
// the master computes them, then one step of lastStep when it is not 0.
struct Calls {
  double t0;
  double h;
  int gridSteps;
  double lastStep;
  bool stopDefined;
  double stop;
};

struct Outcome {
  std::string failure;                       // the first call that failed, with the unit's log
  std::vector<std::vector<double>> outputs;  // after the exit from initialization, every step
  fmi2Status lastStatus = fmi2OK;
  double lastSuccessfulTime = NAN;
  // After fmi2Discard, fmi2GetBooleanStatus(fmi2Terminated): the masters end the run there only
  // when it answers fmi2OK and true.
  bool terminated = false;
};

Outcome RunCalls(FreshUnit& unit, const UnitDrive& d, const Calls& calls) {
  testmaster::TestMaster& m = unit.master;
  Outcome out;
  m.ClearLog();
  fmi2Component c = unit.Instantiate(d.unit, false);
  if (!c) {
    out.failure = "fmi2Instantiate failed\n" + m.LogText();
    return out;
  }
  const auto outputs = [&] {
    std::vector<double> values;
    const bool ok = m.GetReals(c, d.outputs, &values) == fmi2OK;
    out.outputs.push_back(values);
    return ok;
  };
  // A step before the last must succeed; the last may be cut to the stop time.
  const auto step = [&](double t, double h, bool last) {
    out.lastStatus = m.DoStep(c, t, h);
    if ((out.lastStatus == fmi2OK || (last && out.lastStatus == fmi2Discard)) && outputs())
      return true;
    out.failure = "fmi2DoStep from " + std::to_string(t) + " failed\n" + m.LogText();
    return false;
  };
  bool ok = m.SetupExperiment(c, calls.t0, calls.stopDefined, calls.stop) == fmi2OK &&
            m.EnterInitialization(c) == fmi2OK;
  for (const Input& in : d.inputs) ok = ok && m.SetReal(c, in.vr, in.value) == fmi2OK;
  ok = ok && m.ExitInitialization(c) == fmi2OK && outputs();
  if (!ok) out.failure = "initialization failed\n" + m.LogText();
  for (int i = 0; ok && i < calls.gridSteps; ++i) {
    const double t = GridPoint(calls.t0, calls.h, i);
    ok = step(t, GridPoint(calls.t0, calls.h, i + 1) - t,
              i + 1 == calls.gridSteps && calls.lastStep == 0.0);
  }
  if (ok && calls.lastStep != 0.0)
    ok = step(GridPoint(calls.t0, calls.h, calls.gridSteps), calls.lastStep, true);
  if (ok && out.lastStatus == fmi2Discard)
    out.terminated =
        m.GetBooleanStatus(c, fmi2Terminated, &out.terminated) == fmi2OK && out.terminated;
  double t = NAN;
  if (ok && d.lastSuccessfulTime &&
      unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t) == fmi2OK)
    out.lastSuccessfulTime = t;
  m.FreeInstance(c);
  return out;
}

bool Close(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) <= tolerance * std::max(std::fabs(a[i]), std::fabs(b[i])) ||
          a[i] == b[i]))
      return false;
  return true;
}

std::string Text(const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.17g", text.empty() ? "" : " ", v);
    text += number;
  }
  return text;
}

// What went wrong with the run to the stop time against the same calls without it, "" when
// nothing did: the outputs at every point (the stop time may change the variable-step
// integrator's first step, not what it gives) and a last step that ended at the stop time.
std::string Mismatch(const UnitDrive& d, const Outcome& run, const Outcome& without, double stop) {
  if (!run.failure.empty()) return run.failure;
  if (run.outputs.size() != without.outputs.size())
    return std::to_string(run.outputs.size()) + " points instead of " +
           std::to_string(without.outputs.size());
  for (size_t i = 0; i < run.outputs.size(); ++i)
    if (!Close(run.outputs[i], without.outputs[i], d.tolerance))
      return (i + 1 == run.outputs.size() ? "after the last step: "
                                          : "at point " + std::to_string(i) + ": ") +
             Text(run.outputs[i]) + " instead of " + Text(without.outputs[i]);
  if (run.lastStatus == fmi2Discard && !run.terminated)
    return "fmi2Discard without fmi2Terminated true: the masters take the run for failed";
  if (run.lastStatus == fmi2Discard && d.lastSuccessfulTime && run.lastSuccessfulTime != stop) {
    char text[96];
    std::snprintf(text, sizeof text, "cut to %.17g, not to the stop time", run.lastSuccessfulTime);
    return text;
  }
  return "";
}

class StopTimes : public testing::TestWithParam<std::string> {};

TEST_P(StopTimes, TheLastStepEndsAtTheStopTimeWithTheOutputsOfThatPoint) {
  const UnitDrive* d = DriveOf(GetParam());
  ASSERT_NE(d, nullptr);
  FreshUnit unit(d->unit);
  const std::vector<double> starts =
      d->startsAnywhere ? std::vector<double>{0.0, 1.0, OffGridStart()} : std::vector<double>{0.0};
  int cases = 0;
  std::vector<std::string> failures;
  std::vector<std::pair<int, int>> grids(std::begin(kGrids), std::end(kGrids));
  grids.insert(grids.end(), d->coarseGrids.begin(), d->coarseGrids.end());
  for (const auto& [perSecond, lastStop] : grids) {
    const double h = 1.0 / perSecond;
    for (double t0 : starts) {
      const std::vector<StopCase> stops = StopCases(t0, perSecond, lastStop, d->everyStopTime);
      // One run without a stop time serves the stop times that the grid's steps reach.
      int lastPoint = 0;
      for (const StopCase& s : stops) lastPoint = std::max(lastPoint, s.k);
      const Outcome grid = RunCalls(unit, *d, {t0, h, lastPoint, 0.0, false, 0.0});
      ASSERT_EQ(grid.failure, "") << "t0 " << t0 << ", h " << h;
      for (const StopCase& s : stops) {
        char name[128];
        std::snprintf(name, sizeof name, "t0 %.17g, h %g, stop time %.17g (t0 + %g h)", t0, h,
                      s.stop, s.k - (s.offGrid ? 0.5 : 0.0));
        // Without the stop time: the same calls, where the unit must cut the last step (it ends
        // after the stop time) the same step ending at the stop time.
        const double from = GridPoint(t0, h, s.k - 1);
        const bool cut = from + s.lastStep > s.stop;
        Outcome without;
        ASSERT_TRUE(!cut || from + (s.stop - from) == s.stop) << name;
        if (cut || s.offGrid) {
          without =
              RunCalls(unit, *d, {t0, h, s.k - 1, cut ? s.stop - from : s.lastStep, false, 0.0});
          ASSERT_EQ(without.failure, "") << name;
        } else {
          without = grid;
          without.outputs.resize(static_cast<size_t>(s.k) + 1);
        }
        ++cases;
        const Outcome run = RunCalls(unit, *d, {t0, h, s.k - 1, s.lastStep, true, s.stop});
        std::string mismatch = Mismatch(*d, run, without, s.stop);
        if (mismatch.empty() && cut && d->uncutTolerance >= 0) {
          // The step as the master asked for it, an ulp or two longer.
          Outcome uncut = grid;
          if (s.offGrid) {
            uncut = RunCalls(unit, *d, {t0, h, s.k - 1, s.lastStep, false, 0.0});
            ASSERT_EQ(uncut.failure, "") << name;
          }
          const std::vector<double>& asked = uncut.outputs.at(static_cast<size_t>(s.k));
          if (!Close(run.outputs.back(), asked, d->uncutTolerance))
            mismatch = "after the last step: " + Text(run.outputs.back()) + " instead of " +
                       Text(asked) + " without the stop time";
        }
        if (!mismatch.empty()) failures.push_back(std::string(name) + ": " + mismatch);
      }
    }
  }
  std::string shown;
  for (size_t i = 0; i < failures.size() && i < 12; ++i) shown += "\n" + failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases
                                << " stop times fail:" << shown;
}

INSTANTIATE_TEST_SUITE_P(Units, StopTimes, testing::ValuesIn(PackageUnits()),
                         [](const auto& info) { return info.param; });

}  // namespace
