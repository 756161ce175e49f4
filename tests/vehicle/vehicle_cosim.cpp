#include "vehicle_cosim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "fresh_unit.h"

namespace vehicle {

const char* const kUnitNames[kUnitCount] = {"Rydmoor", "Torkvale", "Quellmark", "Ostrand"};

long ValueReferenceOf(const std::string& modelDescription, const std::string& name) {
  const std::string key = "<ScalarVariable name=\"" + name + "\"";
  const size_t at = modelDescription.find(key);
  if (at == std::string::npos) return -1;
  const size_t end = modelDescription.find('>', at);
  const size_t vr = modelDescription.find("valueReference=\"", at);
  if (vr == std::string::npos || vr > end) return -1;
  return std::strtol(modelDescription.c_str() + vr + 16, nullptr, 10);
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One unit of the run: its unpacked package, the loaded library and the instance.
struct RunUnit {
  explicit RunUnit(Unit which) : unit(kUnitNames[which]) {}
  ~RunUnit() {
    if (c) unit.master.FreeInstance(c);
  }
  testmaster::FreshUnit unit;
  fmi2Component c = nullptr;

  fmi2ValueReference Ref(const std::string& name) const {
    const long vr = ValueReferenceOf(unit.fmu.modelDescription, name);
    if (vr < 0) throw std::runtime_error(unit.fmu.folder + ": no variable " + name);
    return static_cast<fmi2ValueReference>(vr);
  }
};

struct Connections {
  // Rydmoor outputs
  fmi2ValueReference driverClutch, driverLoad, driverGear, driverSteer;
  // Torkvale inputs and outputs
  fmi2ValueReference ptPropshaftSpeed, ptGear, ptLoad, ptClutch, ptEngineSpeed, ptClutchSpeed,
      ptPropshaftTorque;
  // Quellmark inputs and outputs
  fmi2ValueReference stAngle, stRackForce, stTorque, stRackPosition;
  // Ostrand inputs and outputs
  fmi2ValueReference bdU[3], bdY[3];
};

// The road model's state: the vehicle speed.
struct Road {
  RoadLoad p;
  double speed = 0.0;  // m/s

  double PropshaftSpeed() const { return p.speedSign * speed / p.wheelRadius * p.finalDrive; }
  double RackForce(double rackPosition, double rackSpeed) const {
    return -p.aligningStiffness * rackPosition - p.aligningDamping * rackSpeed;
  }
  // The propshaft torque held over the step; explicit Euler on the resistance, which
  // changes slowly against the step. The vehicle does not roll backwards.
  void Advance(double h, double propshaftTorque) {
    const double traction =
        p.speedSign * p.torqueSign * propshaftTorque * p.finalDrive / p.wheelRadius;
    const double rolling = speed > 0.0 ? p.rollingResistance * p.mass * p.gravity : 0.0;
    const double air = 0.5 * p.airDensity * p.dragArea * speed * speed;
    speed = std::fmax(0.0, speed + h * (traction - rolling - air) / p.mass);
  }
};

std::string Failure(const RunUnit& u, const char* call, double t) {
  return std::string(call) + " of " + u.unit.fmu.RootAttribute("modelName") +
         " at t = " + std::to_string(t) + "\n" + u.unit.master.LogText();
}

}  // namespace

RunResult RunVehicle(const RunOptions& options) {
  RunResult result;
  // The modelling-tool units look for their installation root; the run needs nothing of it.
  setenv("KOR", "/tmp", 0);

  std::unique_ptr<RunUnit> units[kUnitCount];
  for (int u = 0; u < kUnitCount; ++u) units[u] = std::make_unique<RunUnit>(static_cast<Unit>(u));
  RunUnit& driver = *units[kRydmoor];
  RunUnit& powertrain = *units[kTorkvale];
  RunUnit& steering = *units[kQuellmark];
  RunUnit& diagram = *units[kOstrand];

  Connections k{};
  k.driverClutch = driver.Ref("Clutch_action");
  k.driverLoad = driver.Ref("Engine_load");
  k.driverGear = driver.Ref("Gear_position");
  k.driverSteer = driver.Ref("Steering_angle");
  k.ptPropshaftSpeed = powertrain.Ref("Npropshaft");
  k.ptGear = powertrain.Ref("Gear_position");
  k.ptLoad = powertrain.Ref("Engine_load");
  k.ptClutch = powertrain.Ref("Clutch_action");
  k.ptEngineSpeed = powertrain.Ref("Neng");
  k.ptClutchSpeed = powertrain.Ref("Nclutch");
  k.ptPropshaftTorque = powertrain.Ref("Tqpropshaft");
  k.stAngle = steering.Ref("steerAngle");
  k.stRackForce = steering.Ref("rackForce");
  k.stTorque = steering.Ref("steerTorque");
  k.stRackPosition = steering.Ref("rackPosition");
  const char* const diagramInputs[3] = {"U0", "U1", "U2"};
  const char* const diagramOutputs[3] = {"Y0", "Y1", "Y2"};
  for (int i = 0; i < 3; ++i) {
    k.bdU[i] = diagram.Ref(diagramInputs[i]);
    k.bdY[i] = diagram.Ref(diagramOutputs[i]);
  }

  Road road{options.road};
  Sample s{};
  double previousSteerAngle = 0.0;
  double rackSpeed = 0.0;
  bool ok = true;
  const auto check = [&](RunUnit& u, fmi2Status status, const char* call, double t) {
    if (ok && status != fmi2OK) {
      ok = false;
      result.failure = Failure(u, call, t);
    }
    return ok;
  };
  const auto get = [&](RunUnit& u, fmi2ValueReference vr, double* value, double t) {
    check(u, u.unit.fmi().fmi2GetReal(u.c, &vr, 1, value), "fmi2GetReal", t);
  };
  const auto set = [&](RunUnit& u, fmi2ValueReference vr, double value, double t) {
    check(u, u.unit.fmi().fmi2SetReal(u.c, &vr, 1, &value), "fmi2SetReal", t);
  };
  const auto readDriver = [&](double t) {
    get(driver, k.driverClutch, &s.clutch, t);
    get(driver, k.driverLoad, &s.load, t);
    get(driver, k.driverGear, &s.gear, t);
    get(driver, k.driverSteer, &s.steerAngle, t);
  };
  const auto feedInputs = [&](double t) {
    s.propshaftSpeed = road.PropshaftSpeed();
    s.vehicleSpeed = road.speed;
    s.rackForce = road.RackForce(s.rackPosition, rackSpeed);
    set(powertrain, k.ptClutch, s.clutch, t);
    set(powertrain, k.ptLoad, s.load, t);
    set(powertrain, k.ptGear, s.gear, t);
    set(powertrain, k.ptPropshaftSpeed, s.propshaftSpeed, t);
    set(steering, k.stAngle, s.steerAngle, t);
    // The steering unit interpolates its inputs: over the step the angle goes on at the
    // rate of the last step, so that the wheel is turned, not jerked, at every point.
    const fmi2Integer order = 1;
    const fmi2Real rate = t > 0.0 ? (s.steerAngle - previousSteerAngle) / options.step : 0.0;
    check(steering,
          steering.unit.fmi().fmi2SetRealInputDerivatives(steering.c, &k.stAngle, 1, &order, &rate),
          "fmi2SetRealInputDerivatives", t);
    previousSteerAngle = s.steerAngle;
    set(steering, k.stRackForce, s.rackForce, t);
    set(diagram, k.bdU[0], s.steerAngle, t);
    set(diagram, k.bdU[1], s.rackPosition, t);
    set(diagram, k.bdU[2], s.steerTorque / 1000.0, t);
  };
  const auto readOthers = [&](double t) {
    get(powertrain, k.ptEngineSpeed, &s.engineSpeed, t);
    get(powertrain, k.ptClutchSpeed, &s.clutchSpeed, t);
    get(powertrain, k.ptPropshaftTorque, &s.propshaftTorque, t);
    get(steering, k.stTorque, &s.steerTorque, t);
    get(steering, k.stRackPosition, &s.rackPosition, t);
    for (int i = 0; i < 3; ++i) get(diagram, k.bdY[i], i == 0 ? &s.y0 : i == 1 ? &s.y1 : &s.y2, t);
  };

  const Clock::time_point start = Clock::now();
  for (auto& u : units) {
    std::string uri = u->unit.fmu.ResourcesUri();
    if (!options.trailingSlash) uri.pop_back();
    u->c = u->unit.master.Instantiate(u->unit.fmu.RootAttribute("modelName"), u->unit.guid, uri,
                                      options.logging);
    if (!u->c) check(*u, fmi2Error, "fmi2Instantiate", 0.0);
    if (ok)
      check(*u, u->unit.master.SetupExperiment(u->c, 0.0, true, options.endTime),
            "fmi2SetupExperiment", 0.0);
    if (ok) check(*u, u->unit.master.EnterInitialization(u->c), "fmi2EnterInitializationMode", 0.0);
  }
  // The driver has no inputs: initialised first, its outputs at t = 0 start the others.
  if (ok)
    check(driver, driver.unit.master.ExitInitialization(driver.c), "fmi2ExitInitializationMode",
          0.0);
  if (ok) readDriver(0.0);
  if (ok) feedInputs(0.0);
  for (RunUnit* u : {&powertrain, &steering, &diagram})
    if (ok) check(*u, u->unit.master.ExitInitialization(u->c), "fmi2ExitInitializationMode", 0.0);
  if (ok) readOthers(0.0);
  s.t = 0.0;
  if (ok) result.samples.push_back(s);

  // The communication points n h from t = 0, and the stop time itself as the last: n h may miss
  // a stop time of a whole number of steps by an ulp (70 × 0.01 is 0.7000000000000001 for 0.7),
  // and a stop time between two points ends a last step shorter than the others.
  const double whole = options.endTime / options.step;
  const bool onGrid = std::fabs(whole - std::round(whole)) <= 1e-9 * whole;
  const long steps = std::max(1L, onGrid ? std::lround(whole) : std::lround(std::ceil(whole)));
  for (long n = 0; ok && n < steps; ++n) {
    const double t = n * options.step;
    const bool last = n + 1 == steps;
    const double next = last ? options.endTime : (n + 1) * options.step;
    // The road model takes the steps as whole steps; the shortened last one as it is.
    const double length = last && !onGrid ? next - t : options.step;
    feedInputs(t);
    for (int u = 0; ok && u < kUnitCount; ++u) {
      const Clock::time_point before = Clock::now();
      const bool madeUp = u == options.failUnit && t >= options.failStepAt;
      check(*units[u], madeUp ? fmi2Error : units[u]->unit.master.DoStep(units[u]->c, t, next - t),
            madeUp ? "fmi2DoStep (a made-up failure)" : "fmi2DoStep", t);
      result.stepSeconds[u] += Seconds(Clock::now() - before);
    }
    if (!ok) break;
    readDriver(next);
    readOthers(next);
    road.Advance(length, s.propshaftTorque);
    rackSpeed = (s.rackPosition - result.samples.back().rackPosition) / length;
    s.t = next;
    s.vehicleSpeed = road.speed;
    s.propshaftSpeed = road.PropshaftSpeed();
    s.rackForce = road.RackForce(s.rackPosition, rackSpeed);
    result.samples.push_back(s);
  }
  for (auto& u : units)
    if (ok && u->c) check(*u, u->unit.master.Terminate(u->c), "fmi2Terminate", options.endTime);
  result.wallSeconds = Seconds(Clock::now() - start);
  result.ok = ok;
  return result;
}

}  // namespace vehicle
