// The vehicle as a master of it would run it: the four packaged units, each freshly unpacked
// and loaded, connected output to input at every communication point, with a small road and
// tyre model of the master's own supplying the inputs that no unit produces.
//
// Wiring at every communication point t (all units step from t to t + h on the values at t):
//   Rydmoor  Clutch_action, Engine_load, Gear_position  -> Torkvale (same names)
//   road     Npropshaft (rad/s, from the vehicle speed)  -> Torkvale
//   Rydmoor  Steering_angle (rad)                        -> Quellmark steerAngle, with the
//            rate of its last step as the input's derivative (Quellmark interpolates inputs)
//   road     rackForce (N, tyre aligning force, from the rack position and its speed over
//            the last step)                              -> Quellmark
//   Torkvale Tqpropshaft (N m)                           -> road (drives the vehicle)
//   Quellmark rackPosition                               -> road (aligning force)
// Ostrand is stepped beside them as a monitor of the run: U0 = Steering_angle,
// U1 = rackPosition, U2 = steerTorque / 1000 (the controller inputs take small signals).
#pragma once

#include <string>
#include <vector>

namespace vehicle {

// The road and tyre model of the master. The vehicle rolls on driven wheels behind a final
// drive; the propshaft torque accelerates it against rolling and air resistance, and the
// tyres pull the rack back to the centre with a spring and a damper of their own. The damper
// matters: inside the steering gear's backlash the rack (about 10 kg) is held by the tyres
// alone, and on the spring alone it would ring there at 11 Hz from flank to flank for ever,
// which no tyre does; 700 N s/m damps it at about half the critical damping, also with the
// rack speed taken one communication step late.
struct RoadLoad {
  double mass = 1200.0;              // kg, with the rotating wheels' equivalent mass
  double wheelRadius = 0.3;          // m
  double finalDrive = 4.0;           // propshaft to wheel speed ratio
  double rollingResistance = 0.012;  // coefficient of rolling resistance
  double dragArea = 0.7;             // drag coefficient times frontal area, m2
  double airDensity = 1.2;           // kg/m3
  double gravity = 9.81;             // m/s2
  double aligningStiffness = 5e4;    // N per m of rack travel
  double aligningDamping = 700.0;    // N per m/s of rack speed
  double speedSign = -1.0;
  double torqueSign = -1.0;
};

// Outputs of every unit at one communication point, and the road model's inputs to them.
struct Sample {
  double t;
  // Rydmoor
  double clutch, load, gear, steerAngle;
  // Torkvale
  double engineSpeed, clutchSpeed, propshaftTorque;
  // Quellmark
  double steerTorque, rackPosition;
  // Ostrand
  double y0, y1, y2;
  // road model
  double vehicleSpeed, propshaftSpeed, rackForce;
};

enum Unit { kRydmoor, kTorkvale, kQuellmark, kOstrand, kUnitCount };
extern const char* const kUnitNames[kUnitCount];

struct RunOptions {
  double endTime = 70.0;      // s, the whole driving schedule
  double step = 0.01;         // s, the communication step
  bool trailingSlash = true;  // resources URI "file://…/resources/" or "…/resources"
  bool logging = true;        // the units' logging, kept for the report of a failed call
  // A made-up failure: the step of unit failUnit (none when -1) from the first communication
  // point at or after failStepAt is taken as refused, as if the unit had answered fmi2Error.
  int failUnit = -1;
  double failStepAt = 0.0;
  RoadLoad road;
};

struct RunResult {
  bool ok = false;                      // every call of every unit returned fmi2OK
  std::string failure;                  // the first call that did not, with the unit's log
  std::vector<Sample> samples;          // at t = 0 (after initialisation) and after every step
  double stepSeconds[kUnitCount] = {};  // wall time spent in each unit's fmi2DoStep
  double wallSeconds = 0.0;             // the whole run, loading and unpacking excluded
};

RunResult RunVehicle(const RunOptions& options);

// Value reference of a variable named in a model description text; -1 when absent.
long ValueReferenceOf(const std::string& modelDescription, const std::string& name);

}  // namespace vehicle
