// The packaged unit's steering torque and rack position against values derived by hand from
// the model's equations and parameters.
//
// The mechanism (angles in rad, lengths in m, degrees written d):
// - Steering wheel: the transfer function 1e-5 y'' + 0.001 y' + y = steerAngle, so
//   y'' = 1e5 (u - y) - 100 y', with wn^2 = 1e5, a = 50, wd = sqrt(1e5 - 50^2) = sqrt(97500).
//   From rest, for a step to u: y = u (1 - e^(-a t) (cos wd t + a / wd sin wd t)),
//   y'' = u wn^2 / wd e^(-a t) (wd cos wd t - a sin wd t).
// - Steering torque = (0.001 + 0.01) y'' + torsion-bar torque, the bar being 120000 N m/rad and
//   50 N m s/rad between the wheel and the column inertia. Right after initialization every
//   state is 0, so the torque is 0.011 * 1e5 * steerAngle = 1100 steerAngle.
// - At rest the torsion bar and the column spring carry the same torque, and the cardan joint
//   (bend 22 d) turns the pinion to phi with tan(phi2) = cos22 tan(phi), phi2 the column angle;
//   the joint's ratio at phi = 0 is i = cos22.
// - Rack: mass 3 + 8 = 11 kg, free between the flanks while the normal approach
//   dxn = 0.024 phi - x cos(beta2) satisfies |dxn| cos20 <= jn / 2, jn = 1.8383e-5 m at the
//   centre. The rack's helix angle beta2 follows its curve: -10 d - 250 d/m x for |x| <= 0.01
//   (the corner rounding moves it by less than 1e-6 rad there), -20 d for x >= 0.125 and +10 d
//   for x <= -0.125.
// - Rack force F balanced by a flank alone (the left one for F > 0), with the friction force Ff
//   along the tooth line and FnLc = cos20 FnL: F = Ff sin(beta2) - FnLc cos(beta2) and the
//   torque on the pinion 0.024 (FnLc + Ff tan(beta1)), beta1 = -22 d - beta2. So the steering
//   torque per rack force is 0.024 / i (1 + g tan beta1) / (g sin beta2 - cos beta2) with
//   g = Ff / FnLc; stuck friction bounds |Ff| by 0.100001 FnL, |g| <= 0.100001 / cos20. Without
//   friction: -0.024 / (cos22 cos10d) = -0.0262841 m.
// - End stops at +-0.15 m, 1e8 N/m: a rack force F held by a stop alone puts the rack at
//   0.15 + |F| / 1e8.
#include <cmath>

#include "quellmark_unit.h"

namespace quellmark {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
const double kCos20 = std::cos(20 * kDeg);
const double kCos22 = std::cos(22 * kDeg);
// Half the free travel of the rack between the flanks at the centre, |x| cos10d cos20 = jn / 2.
const double kHalfBacklash = 1.838335115646246e-05 / 2 / (kCos20 * std::cos(10 * kDeg));

// The steering-wheel angle and its acceleration after a step from rest to u at t = 0.
struct WheelStep {
  double u;
  double y(double t) const {
    const double wd = std::sqrt(97500.0);
    return u * (1.0 - std::exp(-50.0 * t) * (std::cos(wd * t) + 50.0 / wd * std::sin(wd * t)));
  }
  double acceleration(double t) const {
    const double wd = std::sqrt(97500.0);
    return u * 1e5 / wd * std::exp(-50.0 * t) * (wd * std::cos(wd * t) - 50.0 * std::sin(wd * t));
  }
};

// Pinion angle under a column at rest at phi2 (|phi2| < pi/2).
double PinionAngle(double phi2) { return std::atan(std::tan(phi2) / kCos22); }

// Column angle for a pinion angle, continuous over turns.
double ColumnAngle(double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  return phi - std::atan(c * (1.0 - kCos22) * s / (s * s * kCos22 + c * c));
}

// Steering torque per rack force with the rack at rest on the left flank (beta2 = -10 d), for
// the friction ratio g = Ff / FnLc.
double TorquePerRackForce(double g) {
  const double beta2 = -10 * kDeg, beta1 = -22 * kDeg - beta2;
  return 0.024 / kCos22 * (1.0 + g * std::tan(beta1)) / (g * std::sin(beta2) - std::cos(beta2));
}

// The friction stuck bounds |g| by 0.100001 / cos20.
void ExpectWithinTheFrictionBand(double torque, double force) {
  const double gMax = 0.100001 / kCos20;
  const double measured = torque / force;
  EXPECT_GE(measured, std::fmin(TorquePerRackForce(gMax), TorquePerRackForce(-gMax))) << measured;
  EXPECT_LE(measured, std::fmax(TorquePerRackForce(gMax), TorquePerRackForce(-gMax))) << measured;
}

// The rack at rest on the left flank under the rack force, the column (two springs of
// 120000 N m/rad in series) letting the pinion turn back to phi2 = -torque / 60000: the rack
// follows beyond the free travel by the flank's compression FnL / kbn, FnL ~ F / (cos20 cos10d),
// kbn = 2.878429e9 N/m at the centre: x cos10d = 0.024 phi + (jn / 2 + FnL / kbn) / cos20.
double RestingRackPosition(double force, double torque) {
  const double phi = PinionAngle(-torque / 60000.0);
  const double compression = force / (kCos20 * std::cos(10 * kDeg)) / 2.878429224e9;
  return (0.024 * phi + (1.838335115646246e-05 / 2 + compression) / kCos20) / std::cos(10 * kDeg);
}

TEST(QuellmarkPhysics, StaticGainRightAfterInitialization) {
  const double cases[][2] = {{0.0, 0.0}, {0.2, 0.0}, {-0.5, 0.0}, {0.1, 2000.0}, {0.0, -800.0}};
  for (const auto& [angle, force] : cases) {
    Unit unit;
    fmi2Component c = unit.Ready(angle, force);
    EXPECT_NEAR(unit.master.Real(c, kSteerTorque), 1100.0 * angle, 1e-9) << angle << ", " << force;
    EXPECT_EQ(unit.master.Real(c, kRackPosition), 0.0);
  }
}

TEST(QuellmarkPhysics, StepOfTheSteeringAngle) {
  Unit unit;
  const WheelStep step{0.2};
  fmi2Component c = unit.Ready(step.u, 0.0, 1e-10);
  for (int k = 1; k <= 30; ++k) {
    const double t = 1e-3 * k;
    ASSERT_EQ(unit.master.DoStep(c, t - 1e-3, 1e-3), fmi2OK) << unit.master.LogText();
    EXPECT_NEAR(unit.master.Real(c, State(2)), step.y(t), 1e-8) << "wheel angle at t = " << t;
    // The torque beyond what the torsion bar carries is the wheel's inertia term.
    const double inertiaTerm = unit.master.Real(c, kSteerTorque) - unit.master.Real(c, Local(121));
    EXPECT_NEAR(inertiaTerm, 0.011 * step.acceleration(t), 1e-6 * 0.011 * 2e4) << "t = " << t;
  }
  // Settled: no torque, the pinion under the wheel, the rack where the pinion puts it, within
  // the free travel between the flanks: x cos(beta2(x)) = 0.024 phi.
  for (int k = 0; k < 47; ++k) ASSERT_EQ(unit.master.DoStep(c, 0.03 + 0.01 * k, 0.01), fmi2OK);
  EXPECT_NEAR(unit.master.Real(c, kSteerTorque), 0.0, 1e-3);
  const double phi = PinionAngle(step.u);
  EXPECT_NEAR(unit.master.Real(c, State(1)), phi, 1e-6);
  double x = 0.0;
  for (int i = 0; i < 20; ++i) x = 0.024 * phi / std::cos(-10 * kDeg - 250 * kDeg * x);
  EXPECT_NEAR(x, 0.0052683, 1e-7);  // 0.024 * 0.215243 / cos(11.3171 d)
  EXPECT_NEAR(unit.master.Real(c, kRackPosition), x, kHalfBacklash);
}

TEST(QuellmarkPhysics, RackForceFreeFlightThenTransmittedToTheWheel) {
  Unit unit;
  const double force = 1000.0;
  fmi2Component c = unit.Ready(0.0, force, 1e-10);
  // Free between the flanks the rack accelerates with F / 11 kg; the wheel feels nothing.
  for (int k = 1; k <= 4; ++k) {
    const double t = 1e-4 * k;
    ASSERT_EQ(unit.master.DoStep(c, t - 1e-4, 1e-4), fmi2OK) << unit.master.LogText();
    const double x = unit.master.Real(c, kRackPosition);
    ASSERT_LT(x, kHalfBacklash);
    EXPECT_NEAR(x, force / 11.0 * t * t / 2.0, 2e-10) << "t = " << t;  // the tolerance asked for
    EXPECT_EQ(unit.master.Real(c, kSteerTorque), 0.0);
  }
  for (int k = 0; k < 10; ++k) ASSERT_EQ(unit.master.DoStep(c, 4e-4 + 0.01 * k, 0.01), fmi2OK);
  // At rest on the left flank, the friction stuck: the torque per rack force within the
  // friction band, the rack where the column and the flank let it go.
  EXPECT_NEAR(TorquePerRackForce(0.0), -0.026284148356141297, 1e-8);
  const double torque = unit.master.Real(c, kSteerTorque);
  ExpectWithinTheFrictionBand(torque, force);
  EXPECT_NEAR(unit.master.Real(c, kRackPosition), RestingRackPosition(force, torque), 2e-8);
}

// One communication step of seconds from the start: the integrator takes some 30000 steps
// while the rack comes to rest on its flank, and the step ends there.
TEST(QuellmarkPhysics, LongCommunicationStepsFromTheStart) {
  const double force = 841.47;
  for (double h : {1.0, 10.0}) {
    SCOPED_TRACE(h);
    Unit unit;
    fmi2Component c = unit.Ready(0.0, force);
    ASSERT_EQ(unit.master.DoStep(c, 0.0, h), fmi2OK) << unit.master.LogText();
    const double torque = unit.master.Real(c, kSteerTorque);
    const double x = unit.master.Real(c, kRackPosition);
    ASSERT_TRUE(std::isfinite(torque) && std::isfinite(x)) << torque << ", " << x;
    ExpectWithinTheFrictionBand(torque, force);
    EXPECT_NEAR(x, RestingRackPosition(force, torque), 2e-8);
    EXPECT_EQ(unit.master.DoStep(c, h, h), fmi2OK) << unit.master.LogText();
  }
}

// The wheel turned slowly to where the pinion, relaxed, has the rack 0.001 m inside a stop
// between its flanks, with the rack force pushing that way: the stop alone holds the rack there,
// 0.15 + 1e5 / 1e8 = 0.151, and no torque reaches the wheel. On the right the helix angle is
// -20 d, on the left +10 d: phi = x cos(beta2) / 0.024.
TEST(QuellmarkPhysics, EndStopHoldsTheRack) {
  const struct {
    double position, beta2, force;
    int mode;
  } cases[] = {{0.151, -20 * kDeg, 1e5, 1}, {-0.151, 10 * kDeg, -1e5, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.position);
    Unit unit;
    const double phi = k.position * std::cos(k.beta2) / 0.024;
    const double target = ColumnAngle(phi);
    fmi2Component c = unit.Ready(0.0, k.force);
    const double h = 1e-3, rate = std::copysign(10.0, target);
    for (int i = 0; i < 1000; ++i) {
      const double t = i * h;
      ASSERT_EQ(unit.RampStep(c, t, h, target, rate), fmi2OK) << "t = " << t << "\n"
                                                              << unit.master.LogText();
      const double x = unit.master.Real(c, kRackPosition);
      ASSERT_LT(std::fabs(x), 0.1515) << "t = " << t;
    }
    EXPECT_EQ(unit.Integer(c, Discrete(0)), k.mode);
    EXPECT_NEAR(unit.master.Real(c, kRackPosition), k.position, 1e-8);
    EXPECT_NEAR(unit.master.Real(c, Local(30)), k.force, 1.0);  // the stop's force
    EXPECT_NEAR(unit.master.Real(c, State(1)), phi, 1e-6);
    EXPECT_NEAR(unit.master.Real(c, kSteerTorque), 0.0, 1e-3);
  }
}

}  // namespace
}  // namespace quellmark
