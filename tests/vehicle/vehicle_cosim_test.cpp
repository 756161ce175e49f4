// The vehicle through its four packaged units at a communication step of 0.01 s over the whole
// driving schedule (wiring and road model in vehicle_cosim.h): every call succeeds, the
// outputs are physically what the schedule asks for, and a rerun under the other convention of
// the resources URI gives the same outputs bit for bit. Short runs to stop times on and off the
// grids of several steps end at the stop time, also through vehicle_run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "command_output.h"
#include "vehicle_cosim.h"

namespace {

using vehicle::Sample;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// One run of the whole default schedule.
vehicle::RunResult ScheduleRun(bool trailingSlash) {
  vehicle::RunOptions options;
  options.trailingSlash = trailingSlash;
  return vehicle::RunVehicle(options);
}

// The steering mechanism at rest, as its geometry gives it, for a rack at x under the rack
// force F: the steering-wheel angle that puts the rack there and the torque on the wheel, for
// a friction ratio g on the tooth flanks.
//  - rack helix angle beta2(x): the linear interpolation of the rack's curve (its corner
//    rounding moves it by a fraction of a degree);
//  - pinion angle phi with x cos(beta2) = 0.024 phi (pinion radius 0.024 m, backlash neglected);
//  - cardan joint of bend 22 degree: tan(phi2) = cos22 tan(phi), so the wheel torque is the
//    pinion torque times dphi/dphi2;
//  - pinion torque 0.024 F (1 + g tan beta1) / (g sin beta2 - cos beta2), beta1 = -22 degree -
//    beta2 (normal pressure angle 20 degree in g's bound);
//  - torsion bar and column spring in series, 60000 N m/rad, between wheel and column.
struct SteeringRest {
  double angle, torque;
};
double RackHelixAngle(double x) {
  static const double xs[] = {-0.2, -0.1, -0.05, -0.02, 0.0, 0.02, 0.05, 0.1, 0.2};
  static const double degrees[] = {10, 10, 8, -5, -10, -15, -18, -20, -20};
  if (x <= xs[0]) return degrees[0] * kDeg;
  for (int i = 1; i < 9; ++i)
    if (x <= xs[i])
      return (degrees[i - 1] +
              (degrees[i] - degrees[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1])) *
             kDeg;
  return degrees[8] * kDeg;
}
SteeringRest AtRest(double x, double force, double g) {
  const double c = std::cos(22 * kDeg);
  const double beta2 = RackHelixAngle(x), beta1 = -22 * kDeg - beta2;
  const double phi = x * std::cos(beta2) / 0.024;
  const double phi2 = std::atan(c * std::tan(phi));
  const double dphi2dphi =
      c / (std::cos(phi) * std::cos(phi) + c * c * std::sin(phi) * std::sin(phi));
  const double pinionTorque =
      0.024 * force * (1 + g * std::tan(beta1)) / (g * std::sin(beta2) - std::cos(beta2));
  const double torque = pinionTorque / dphi2dphi;
  return {phi2 + torque / 60000.0, torque};
}

void CheckEveryOutputFinite(const vehicle::RunResult& r) {
  for (const Sample& s : r.samples) {
    const double values[] = {s.engineSpeed, s.clutchSpeed,  s.propshaftTorque,
                             s.steerTorque, s.rackPosition, s.y0,
                             s.y1,          s.y2,           s.vehicleSpeed};
    for (double v : values) ASSERT_TRUE(std::isfinite(v)) << "t = " << s.t;
  }
}

// The steering torque against the angle, with the rack force the tyres put on the rack over
// the step (the master's, from the rack position at the step's start).
// - Held still for 0.3 s with the wheel turned, the mechanism is at rest: the wheel angle is
//   where the rack's position puts it, and the torque lies in the band that flank friction
//   (at most 0.100001 of the normal force, stuck) leaves about the frictionless value.
// - Turned on the driver's sine (0.7 Hz, far below the mechanism's own frequencies: the rack
//   on the tyres' spring near 11 Hz, the column above 50 Hz), it follows quasi-statically:
//   the angle within the lag of the wheel's filter (0.001 s at up to 3.5 rad/s), the torque
//   between 0.95 and 1.15 times the frictionless value (sliding flank friction, about 4 % each
//   way, on top of the slope of the rack's helix curve and the inertia terms).
// Near the centre (|angle| < 0.1 rad) the rack crosses its backlash, and in the 0.1 s
// after each kink of the angle (the sine's start and its holds) the master's interpolation,
// one step behind, jerks the wheel and its filter rings (316 rad/s, damping ratio 0.16): both
// are left out.
void CheckSteeringStaticGain(const vehicle::RunResult& r) {
  const double gMax = 0.100001 / std::cos(20 * kDeg);
  int atRest = 0, turning = 0, left = 0, right = 0, held = 0;
  double lastKink = -1.0;
  for (size_t i = 2; i < r.samples.size(); ++i) {
    const Sample& s = r.samples[i];
    const double force = r.samples[i - 1].rackForce;
    held = s.steerAngle == r.samples[i - 1].steerAngle ? held + 1 : 0;
    if (std::fabs(s.steerAngle - 2 * r.samples[i - 1].steerAngle + r.samples[i - 2].steerAngle) >
        5e-3)
      lastKink = s.t;
    if (std::fabs(s.steerAngle) <= 0.1 || (lastKink >= 0.0 && s.t - lastKink < 0.1)) continue;
    (s.steerAngle > 0 ? left : right) += 1;
    const SteeringRest free = AtRest(s.rackPosition, force, 0.0);
    if (held >= 30) {
      ++atRest;
      EXPECT_NEAR(free.angle, s.steerAngle, 2e-3) << "t = " << s.t;
      const double a = AtRest(s.rackPosition, force, gMax).torque,
                   b = AtRest(s.rackPosition, force, -gMax).torque;
      EXPECT_GE(s.steerTorque, std::fmin(a, b) - 0.2)
          << "t = " << s.t << ", frictionless " << free.torque;
      EXPECT_LE(s.steerTorque, std::fmax(a, b) + 0.2)
          << "t = " << s.t << ", frictionless " << free.torque;
    } else if (held == 0) {
      ++turning;
      EXPECT_NEAR(free.angle, s.steerAngle, 5e-3) << "t = " << s.t;
      EXPECT_GE(s.steerTorque / free.torque, 0.95)
          << "t = " << s.t << ", frictionless " << free.torque;
      EXPECT_LE(s.steerTorque / free.torque, 1.15)
          << "t = " << s.t << ", frictionless " << free.torque;
    }
  }
  // The schedule turns the wheel both ways and holds it turned.
  EXPECT_GT(left, 30);
  EXPECT_GT(right, 30);
  EXPECT_GT(atRest, 10);
  EXPECT_GT(turning, 100);
}

// The phases of the schedule as the driver's outputs give them: runs of constant clutch action,
// load and gear.
struct Phase {
  size_t first, last;  // sample indices, inclusive
  double clutch, load, gear;
};
std::vector<Phase> Phases(const std::vector<Sample>& samples) {
  std::vector<Phase> phases;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (phases.empty() || s.clutch != phases.back().clutch || s.load != phases.back().load ||
        s.gear != phases.back().gear)
      phases.push_back({i, i, s.clutch, s.load, s.gear});
    else
      phases.back().last = i;
  }
  return phases;
}

// The engine drives the vehicle through the gear the driver chose: with the clutch closed the
// clutch turns with the engine and the propshaft at the gear's ratio, higher gears have lower
// ratios, the engine speeds up under load and falls when the clutch opens for a shift.
//
// First gear is left out of the settled checks. The driveline's first torsional mode is lightly
// damped (the torsion damper's damping ratio 0.01 and first gear's synchronizer's damper rating
// 0.1 N m per rev/min in the unit's defaults), and after the launch, with the engine near stall
// at 10 % load and then given 50 % load, the engine, whose torque rises with its speed there,
// feeds it: the driveline oscillates at some 8 Hz with a growing swing, the engine speed
// reversing, until the shift; the same happens at a communication step of 1 ms, so it is the
// model's own behaviour, not the coupling's. Its run is checked for finite values only.
void CheckPowertrain(const vehicle::RunResult& r) {
  const std::vector<Sample>& samples = r.samples;
  std::vector<double> ratioOfGear[6];
  int drivePhases = 0, shiftPhases = 0;
  for (const Phase& p : Phases(samples)) {
    const double duration = samples[p.last].t - samples[p.first].t;
    const Sample& a = samples[p.first];
    const Sample& b = samples[p.last];
    if (p.clutch == 1.0 && p.gear >= 2 && p.gear <= 5 && duration >= 0.3) {
      ++drivePhases;
      // Settled after the engagement: from 0.3 s on.
      for (size_t i = p.first; i <= p.last; ++i) {
        const Sample& s = samples[i];
        if (s.t - a.t < 0.3) continue;
        EXPECT_GT(s.engineSpeed, 0.0) << "t = " << s.t;
        EXPECT_LT(s.engineSpeed, 750.0) << "t = " << s.t;  // 7200 rev/min
        EXPECT_NEAR(s.clutchSpeed, s.engineSpeed, 0.02 * std::fabs(s.engineSpeed) + 1.0)
            << "t = " << s.t;
        if (std::fabs(s.propshaftSpeed) > 10.0)
          ratioOfGear[static_cast<int>(p.gear)].push_back(s.clutchSpeed /
                                                          std::fabs(s.propshaftSpeed));
      }
      if (p.load >= 0.5) {
        EXPECT_GT(b.engineSpeed, a.engineSpeed) << "drive phase from t = " << a.t;
        EXPECT_GT(b.vehicleSpeed, a.vehicleSpeed) << "drive phase from t = " << a.t;
      }
    }
    if (p.clutch == 0.0 && p.load < 0.1 && p.gear >= 3 && duration >= 0.3) {
      ++shiftPhases;
      EXPECT_LT(b.engineSpeed, a.engineSpeed) << "shift from t = " << a.t;
    }
  }
  EXPECT_GE(drivePhases, 4);  // second to fifth gear
  EXPECT_GE(shiftPhases, 3);  // into third, fourth and fifth
  double previous = 1e300;
  for (int g = 2; g <= 5; ++g) {
    std::vector<double>& ratios = ratioOfGear[g];
    ASSERT_GT(ratios.size(), 10u) << "gear " << g;
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    EXPECT_LT(median, previous) << "gear " << g;
    // Most of the time in the gear, clutch and propshaft turn at its ratio.
    const double low = ratios[ratios.size() / 10], high = ratios[ratios.size() * 9 / 10];
    EXPECT_LT(high - low, 0.1 * median) << "gear " << g << " ratio " << median;
    previous = median;
  }
}

// Ostrand, stepped on the run's signals, stays bounded and answers them: its first input
// integrates the steering angle, so its outputs move once the wheel turns.
void CheckBlockDiagram(const vehicle::RunResult& r) {
  double before = 0.0, after = 0.0;
  for (const Sample& s : r.samples) {
    (s.t < 5.0 ? before : after) =
        std::fmax(s.t < 5.0 ? before : after, std::fabs(s.y0) + std::fabs(s.y1) + std::fabs(s.y2));
  }
  EXPECT_GT(after, before);
  EXPECT_LT(after, 1e6);
}

TEST(VehicleCosimulation, WholeSchedulePlausibleWithEveryUnitOk) {
  const vehicle::RunResult r = ScheduleRun(true);
  ASSERT_TRUE(r.ok) << r.failure;
  {
    SCOPED_TRACE("finite outputs");
    CheckEveryOutputFinite(r);
  }
  {
    SCOPED_TRACE("powertrain");
    CheckPowertrain(r);
  }
  {
    SCOPED_TRACE("steering");
    CheckSteeringStaticGain(r);
  }
  {
    SCOPED_TRACE("block diagram");
    CheckBlockDiagram(r);
  }
}

// The same run again, after every unit was freed and reloaded, with the resources folder
// given without its trailing slash: the same outputs bit for bit.
TEST(VehicleCosimulation, RerunWithTheOtherResourcesConventionIsBitIdentical) {
  const vehicle::RunResult a = ScheduleRun(true);
  const vehicle::RunResult b = ScheduleRun(false);
  ASSERT_TRUE(a.ok) << a.failure;
  ASSERT_TRUE(b.ok) << b.failure;
  ASSERT_EQ(a.samples.size(), b.samples.size());
  for (size_t i = 0; i < a.samples.size(); ++i)
    ASSERT_EQ(std::memcmp(&a.samples[i], &b.samples[i], sizeof(Sample)), 0)
        << "t = " << a.samples[i].t;
}

// Stop times as a user gives them: whole numbers of steps that the grid n h misses by an ulp
// (35 × 0.01 is 0.35000000000000003, 3 × 0.1 is 0.30000000000000004), whole numbers it hits,
// and stop times between two points, reached by a shorter last step.
struct StopTime {
  const char* stop;
  const char* step;
  size_t samples;  // t = 0 and every point after it
};
constexpr StopTime kStopTimes[] = {
    {"0.01", "0.01", 2},
    {"0.1", "0.01", 11},
    {"0.3", "0.01", 31},
    {"0.35", "0.01", 36},
    {"0.41", "0.01", 42},
    {"0.47", "0.01", 48},
    {"0.7", "0.01", 71},
    {"2.3", "0.01", 231},
    {"0.001", "0.01", 2},
    {"0.015", "0.01", 3},
    {"0.305", "0.01", 32},
    {"0.1", "0.1", 2},
    {"0.25", "0.1", 4},
    {"0.3", "0.1", 4},
    {"0.6", "0.1", 7},
    {"0.7", "0.1", 8},
    {"0.15", "0.05", 4},
    {"0.35", "0.05", 8},
    {"0.009", "0.001", 10},
    {"0.013", "0.001", 14},
    {"0.018", "0.001", 19},
    {"0.026", "0.001", 27},
    {"0.0305", "0.001", 32},
    // 7 x 0.01 is 0.07000000000000001: an exact test of the grid would end with a step of 0.
    {"0.07", "0.01", 8},
    // In the steering turn, where the rack moves.
    {"5.305", "0.01", 532},
};

std::string Printed(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", t);
  return text;
}

// vehicle_run, each in a process of its own (every run loads fresh copies of the four units):
// exit status 0, a row at every point of the grid and the last at the stop time.
TEST(VehicleStopTimes, VehicleRunEndsEveryRunAtItsStopTime) {
  const std::string file = ProcessTempPath("vehicle-stop-time", ".csv");
  for (const StopTime& c : kStopTimes) {
    const std::string run = std::string("--stop-time ") + c.stop + " --step-size " + c.step;
    std::vector<std::string> printed;
    EXPECT_TRUE(CommandLines(std::string(VEHICLE_RUN) + " " + run + " " + file, &printed))
        << run << ":\n"
        << (printed.empty() ? "" : printed.back());
    std::ifstream in(file);
    std::vector<std::string> times;
    for (std::string row; std::getline(in, row);) times.push_back(row.substr(0, row.find(',')));
    std::remove(file.c_str());
    EXPECT_EQ(times.size(), c.samples + 1) << run;  // the header first
    if (times.size() != c.samples + 1) continue;
    for (size_t i = 1; i + 1 < times.size(); ++i)
      EXPECT_EQ(times[i], Printed(static_cast<double>(i - 1) * std::stod(c.step))) << run;
    EXPECT_EQ(times.back(), Printed(std::stod(c.stop))) << run;
  }
}

// The rows vehicle_run writes, each a list of its printed fields.
std::vector<std::vector<std::string>> VehicleRunRows(const std::string& arguments) {
  const std::string file = ProcessTempPath("vehicle-last-row", ".csv");
  std::vector<std::string> printed;
  EXPECT_TRUE(CommandLines(std::string(VEHICLE_RUN) + " " + arguments + " " + file, &printed))
      << arguments;
  std::ifstream in(file);
  std::vector<std::vector<std::string>> rows;
  std::string header;
  std::getline(in, header);
  for (std::string row; std::getline(in, row);) {
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    rows.push_back(fields);
  }
  std::remove(file.c_str());
  return rows;
}

// The fields of a sample in vehicle_run's columns and form.
std::vector<double> Fields(const Sample& s) {
  return {s.t,
          s.clutch,
          s.load,
          s.gear,
          s.steerAngle,
          s.engineSpeed,
          s.clutchSpeed,
          s.propshaftTorque,
          s.steerTorque,
          s.rackPosition,
          s.y0,
          s.y1,
          s.y2,
          s.vehicleSpeed,
          s.propshaftSpeed,
          s.rackForce};
}
constexpr const char* kFieldNames[] = {"time",
                                       "Clutch_action",
                                       "Engine_load",
                                       "Gear_position",
                                       "Steering_angle",
                                       "Neng",
                                       "Nclutch",
                                       "Tqpropshaft",
                                       "steerTorque",
                                       "rackPosition",
                                       "Y0",
                                       "Y1",
                                       "Y2",
                                       "road.speed",
                                       "road.Npropshaft",
                                       "road.rackForce"};

// A row as vehicle_run prints it against the values it should hold: within the printing's ten
// digits, and within 1e-9 of their size beyond that (Rydmoor's outputs follow the stop time that
// bounds its integrator's first step by as much).
constexpr size_t kColumnCount = std::size(kFieldNames);
// Rydmoor's steering angle follows its stop time by a few ulps, and Quellmark's integrator, whose
// steps adapt to its inputs, turns that into differences at its tolerances once the wheel turns
// (from 5 s): from there only the time, Rydmoor's, Torkvale's and the vehicle's columns, which
// no output of Quellmark feeds, are compared with a run to another stop time.
constexpr double kTurnStart = 5.0;
constexpr size_t kBesideTheSteering = 8;
constexpr size_t kVehicleColumns[] = {13, 14};

void ExpectRow(const std::vector<std::string>& row, const std::vector<double>& expected,
               const std::string& what, size_t columns = kColumnCount) {
  ASSERT_EQ(row.size(), expected.size()) << what;
  std::vector<size_t> compared;
  for (size_t k = 0; k < columns; ++k) compared.push_back(k);
  if (columns < kColumnCount)
    compared.insert(compared.end(), std::begin(kVehicleColumns), std::end(kVehicleColumns));
  for (size_t k : compared) {
    const double value = std::stod(row[k]);
    EXPECT_LE(std::fabs(value - expected[k]), 2e-9 * std::fabs(expected[k]) + 1e-300)
        << what << ": " << kFieldNames[k] << " is " << row[k] << ", not " << Printed(expected[k]);
  }
}

// vehicle_run's last row at each stop time, against a run of the same grid that goes on beyond
// it: a stop time that a point of the grid hits ends with the row of that point; a stop time
// before the first point with the row of a run whose step is that stop time. Where the stop time
// lies between two later points the grids agree up to the point before it; between two points the
// road model's inputs of the last row are those of its equations over the shorter last step from
// there, on the units' outputs of that row: the vehicle driven on for it, and the rack's speed over
// it.
TEST(VehicleStopTimes, VehicleRunsLastRowIsThatOfTheSameGrid) {
  std::map<std::string, vehicle::RunResult> beyond;  // by step, past every stop time of the step
  const auto reference = [&](double step, double end) -> const vehicle::RunResult& {
    const std::string key = Printed(step);
    if (!beyond.count(key)) {
      double last = end;
      for (const StopTime& c : kStopTimes)
        if (Printed(std::stod(c.step)) == key) last = std::max(last, std::stod(c.stop));
      vehicle::RunOptions options;
      options.step = step;
      options.endTime = static_cast<double>(std::lround(last / step) + 3) * step;
      beyond[key] = vehicle::RunVehicle(options);
      EXPECT_TRUE(beyond[key].ok) << "step " << step << ": " << beyond[key].failure;
    }
    return beyond[key];
  };
  const vehicle::RoadLoad road;
  for (const StopTime& c : kStopTimes) {
    const std::string run = std::string("--stop-time ") + c.stop + " --step-size " + c.step;
    SCOPED_TRACE(run);
    const double stop = std::stod(c.stop), step = std::stod(c.step);
    const std::vector<std::vector<std::string>> rows = VehicleRunRows(run);
    ASSERT_EQ(rows.size(), c.samples);
    const double whole = stop / step;
    const long points = std::lround(std::floor(whole + 1e-9 * whole));
    const bool onGrid = std::fabs(whole - std::round(whole)) <= 1e-9 * whole;
    if (points == 0) {
      const vehicle::RunResult& r = reference(stop, stop);
      ASSERT_GT(r.samples.size(), 1u);
      ExpectRow(rows.back(), Fields(r.samples[1]),
                std::string("the first point of the run at step ") + c.stop);
      continue;
    }
    const vehicle::RunResult& r = reference(step, stop);
    ASSERT_GT(r.samples.size(), size_t(points));
    // On the grid the last row is that of its point, also where n h misses the stop time by an
    // ulp: Torkvale's fixed steps do not follow that ulp.
    const size_t agree = onGrid ? rows.size() : rows.size() - 1;
    for (size_t i = 0; i < agree; ++i)
      ExpectRow(rows[i], Fields(r.samples[i]), "the row at t = " + Printed(r.samples[i].t),
                r.samples[i].t < kTurnStart ? kColumnCount : kBesideTheSteering);
    if (onGrid) continue;
    // The road model over the last step, from the row before it.
    const std::vector<std::string>& before = rows[rows.size() - 2];
    const double beforeT = std::stod(before[0]), beforeSpeed = std::stod(before[13]);
    const double shorter = stop - beforeT;
    ASSERT_GT(shorter, 0.0);
    const double torque = std::stod(rows.back()[7]), rack = std::stod(rows.back()[9]);
    const double traction = torque * road.finalDrive / road.wheelRadius;
    const double rolling =
        beforeSpeed > 0.0 ? road.rollingResistance * road.mass * road.gravity : 0.0;
    const double air = 0.5 * road.airDensity * road.dragArea * beforeSpeed * beforeSpeed;
    const double speed =
        std::fmax(0.0, beforeSpeed + shorter * (traction - rolling - air) / road.mass);
    const double expectedRoad[] = {
        speed, -speed / road.wheelRadius * road.finalDrive,
        -road.aligningStiffness * rack -
            road.aligningDamping * (rack - std::stod(before[9])) / shorter};
    for (size_t k : {13, 14, 15}) {
      const double value = std::stod(rows.back()[k]), expected = expectedRoad[k - 13];
      EXPECT_LE(std::fabs(value - expected), 1e-8 * std::fabs(expected) + 1e-9)
          << kFieldNames[k] << " of the last row is " << rows.back()[k] << ", not "
          << Printed(expected);
    }
    EXPECT_EQ(rows.back()[0], c.stop);
  }
}

// The times of the samples themselves, where the grid misses the stop time by an ulp and where
// the stop time lies between two points.
TEST(VehicleStopTimes, TheLastSampleIsAtTheStopTime) {
  for (const StopTime& c : {kStopTimes[3], kStopTimes[10], kStopTimes[13]}) {
    vehicle::RunOptions options;
    options.endTime = std::stod(c.stop);
    options.step = std::stod(c.step);
    const vehicle::RunResult r = vehicle::RunVehicle(options);
    EXPECT_TRUE(r.ok) << c.stop << ", step " << c.step << ": " << r.failure;
    ASSERT_EQ(r.samples.size(), c.samples) << c.stop << ", step " << c.step;
    for (size_t i = 0; i + 1 < r.samples.size(); ++i)
      EXPECT_EQ(r.samples[i].t, static_cast<double>(i) * options.step) << c.stop;
    EXPECT_EQ(r.samples.back().t, options.endTime) << "step " << c.step;
  }
}

// A stop time or a step that is no positive number, or whose steps the run cannot count, is a
// wrong command line: a line that names the argument and says why, the usage and exit status 2,
// before any unit is loaded.
TEST(VehicleRunCommandLine, RefusesAStopTimeOrStepItCannotRun) {
  const std::string printed = ProcessTempPath("vehicle-run-usage", ".txt");
  const std::string file = ProcessTempPath("vehicle-run-refused", ".csv");
  const std::string notPositive = ": not a positive finite number of seconds";
  const std::string tooMany = ") exceeds 2^53, which a double counts exactly";
  // The arguments before the output file (none where `file` is false).
  const struct {
    const char* arguments;
    std::string message;
    bool file = true;
  } rows[] = {
      {"--stop-time -1", "--stop-time -1" + notPositive},
      {"--stop-time nan", "--stop-time nan" + notPositive},
      {"--stop-time inf", "--stop-time inf" + notPositive},
      {"--stop-time 0", "--stop-time 0" + notPositive},
      {"--stop-time 1e400", "--stop-time 1e400" + notPositive},
      {"--step-size -0", "--step-size -0" + notPositive},
      {"--step-size 0.01s", "--step-size 0.01s" + notPositive},
      {"--stop-time 1e20",
       "--stop-time 1e20 (at the step of 0.01 s): the number of communication steps (1e+22" +
           tooMany},
      {"--stop-time 1e300",
       "--stop-time 1e300 (at the step of 0.01 s): the number of communication steps (1e+302" +
           tooMany},
      {"--step-size 1e-300",
       "--step-size 1e-300 (to the stop time of 70 s): the number of communication steps (7e+301" +
           tooMany},
      {"--stop-time 1e14 --step-size 0.001",
       "--stop-time 1e14 with --step-size 0.001: the number of communication steps (1e+17" +
           tooMany},
      {"--stop-time 1e300 --step-size 1e-300",
       "--stop-time 1e300 with --step-size 1e-300: the number of communication steps (inf" +
           tooMany},
      // Just past 2^53 steps (2^53 + 2, as a double rounds it).
      {"--stop-time 90071992547409.93 --step-size 0.01",
       "--stop-time 90071992547409.93 with --step-size 0.01: the number of communication steps "
       "(9.0072e+15" +
           tooMany},
      {"--stop-time", "--stop-time: no value follows", false},
      {"--frames 3", "--frames: no such option"},
      {"", "no output file given", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    const int status = std::system((std::string(VEHICLE_RUN) + " " + row.arguments + " " +
                                    (row.file ? file : std::string()) + " > " + printed + " 2>&1")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream in(printed);
    std::string message, usage, more;
    std::getline(in, message);
    std::getline(in, usage);
    EXPECT_EQ(message, "vehicle_run: " + row.message);
    EXPECT_EQ(usage, std::string("usage: ") + VEHICLE_RUN +
                         " [--stop-time <s>] [--step-size <s>] <file.csv>");
    EXPECT_FALSE(std::getline(in, more)) << "and then " << more;
    EXPECT_FALSE(std::ifstream(file).good());
  }
  std::remove(printed.c_str());
}

}  // namespace
