// The vehicle at communication steps coarser than the default 0.01 s. Driving straight on, the
// tyres' aligning force on the rack is small and changes sign from step to step, which takes
// the steering gear's flanks off load while its friction is stuck; the run goes on, every call
// fmi2OK, and the steering's outputs stay near those of the 0.01 s run. What a failed run
// leaves: vehicle_run writes the rows up to the failure and says where the run ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "vehicle_cosim.h"

namespace {

using vehicle::Sample;

constexpr double kCoarseSteps[] = {0.04, 0.05, 0.1};

struct Range {
  double low = HUGE_VAL, high = -HUGE_VAL;
  void Add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

// The steering's outputs of a run: the steering torque and the rack position.
struct SteeringRange {
  Range torque, position;
};
SteeringRange SteeringOf(const vehicle::RunResult& r) {
  SteeringRange s;
  for (const Sample& p : r.samples) {
    s.torque.Add(p.steerTorque);
    s.position.Add(p.rackPosition);
  }
  return s;
}

vehicle::RunResult Run(double step, double endTime) {
  vehicle::RunOptions options;
  options.step = step;
  options.endTime = endTime;
  options.logging = false;
  return vehicle::RunVehicle(options);
}

// Every output finite, and the steering's within those of the 0.01 s run widened by a fifth
// of their size: the master holds the rack force a whole step, and at 0.1 s the tyres' damper,
// fed the rack speed a step late, lets the rack swing some 16 % further in the turn.
void CheckAgainstFine(const vehicle::RunResult& coarse, const vehicle::RunResult& fine) {
  for (const Sample& s : coarse.samples) {
    const double values[] = {s.engineSpeed, s.clutchSpeed,  s.propshaftTorque,
                             s.steerTorque, s.rackPosition, s.y0,
                             s.y1,          s.y2,           s.vehicleSpeed};
    for (double v : values) ASSERT_TRUE(std::isfinite(v)) << "t = " << s.t;
  }
  const SteeringRange c = SteeringOf(coarse), f = SteeringOf(fine);
  const auto within = [](const Range& got, const Range& ref, const char* what) {
    const double reach = 0.2 * std::max(std::fabs(ref.low), std::fabs(ref.high));
    EXPECT_GE(got.low, ref.low - reach) << what << " from " << ref.low;
    EXPECT_LE(got.high, ref.high + reach) << what << " to " << ref.high;
  };
  within(c.torque, f.torque, "steering torque");
  within(c.position, f.position, "rack position");
}

void RunCoarse(double endTime) {
  const vehicle::RunResult fine = Run(0.01, endTime);
  ASSERT_TRUE(fine.ok) << fine.failure;
  for (double step : kCoarseSteps) {
    SCOPED_TRACE("step " + std::to_string(step) + " s");
    const vehicle::RunResult r = Run(step, endTime);
    EXPECT_TRUE(r.ok) << r.failure;
    ASSERT_FALSE(r.samples.empty());
    EXPECT_EQ(r.samples.back().t, endTime);
    CheckAgainstFine(r, fine);
  }
}

// Past the straight run after the turn, where the rack force is a fraction of a newton.
TEST(VehicleCoarseSteps, RunsPastTheStraightRunAfterTheTurn) { RunCoarse(10.5); }

// The whole schedule at each step, against the whole 0.01 s run: four runs of 70 s.
TEST(VehicleCoarseStepsWide, DISABLED_RunsTheWholeSchedule) { RunCoarse(70.0); }

// A unit that fails part way through (a made-up failure of Quellmark's step at 0.3 s): the run
// exits with 1, has written the rows of the points every unit reached, from t = 0 to the last
// before the failed step, and says on the standard error where it ended.
TEST(VehicleRunFailure, WritesTheRowsUpToTheFailedStep) {
  const std::string file = ProcessTempPath("vehicle-failed", ".csv");
  std::remove(file.c_str());
  for (const char* step : {"0.01", "0.1"}) {
    SCOPED_TRACE(std::string("step ") + step);
    std::vector<std::string> printed;
    EXPECT_FALSE(CommandLines(std::string("VEHICLE_RUN_FAIL_AT=0.3 ") + VEHICLE_RUN +
                                  " --stop-time 1 --step-size " + step + " " + file,
                              &printed));
    std::ifstream in(file);
    std::vector<std::string> times;
    for (std::string row; std::getline(in, row);) times.push_back(row.substr(0, row.find(',')));
    std::remove(file.c_str());
    const double h = std::stod(step);
    const size_t rows = static_cast<size_t>(std::lround(0.3 / h)) + 1;  // t = 0 to 0.3
    ASSERT_EQ(times.size(), rows + 1);                                  // the header first
    EXPECT_EQ(times[0], "time");
    char last[32];
    std::snprintf(last, sizeof last, "%.10g", static_cast<double>(rows - 1) * h);
    EXPECT_EQ(times.back(), last);
    const std::string said = file + ": the run ended early, at t = " + last +
                             " s: " + std::to_string(rows) + " rows written";
    EXPECT_NE(std::find(printed.begin(), printed.end(), said), printed.end()) << said;
  }
}

}  // namespace
