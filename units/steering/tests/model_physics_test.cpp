// The steering mechanism's physics: responses to the steering angle and the rack force, the
// gear's force transmission, friction modes, the rack end stops, and the equation blocks
// converging to hand-derived solutions.
//
// Hand derivations used below (degrees written d):
// - Helix angle of the rack: beta2 = -10 d at x[0] = 0 (curve point), -20 d for x[0] in
//   [0.15, 0.2] and +10 d for x[0] in [-0.2, -0.1] (flat ends of the curve). The pinion's helix
//   angle is beta1 = -22 d - beta2: -12 d at the centre.
// - Flank approach along the tooth normal: dxn = 0.024 phi - x cos(beta2) (pinion angle phi,
//   rack position x; from dxn = (r1 phi - x cos22) cos(beta1) + x sin22 sin(beta1) with
//   r1 = 0.024 / cos(beta1)). The right flank's approach is cos20 dxn.
// - Normal backlash at the centre: jn = 2e-5 cos20 cos(asin(cos(an) sin 12d / cos20)) with
//   at = 20d / cos 12d, tan(an) = tan(at) cos 12d: jn = 1.838335115646246e-05 m.
// - Tooth stiffness at the centre: kbn = (ea + eb) 1.12e9 / cos^2(betab) with the contact ratio
//   of a pinion on a rack ea = (sqrt(ra1^2 - rb1^2) - r1 sin(at) + 0.006 / sin(at)) / pbt
//   (ra1 = r1 + 0.006, rb1 = r1 cos(at), pbt = 0.006 pi cos(at) / cos 12d) = 1.58952, the
//   overlap eb = 0.08 sin 12d / (0.006 pi) = 0.88240 and cos^2(betab) = 1 - sin^2 12d cos^2 20d:
//   kbn = 2.878429224e9 N/m.
// - The contact used below: right-flank spring compression delta = 1e-6 m at x = 0, so
//   phi = (delta + jn / 2) / (0.024 cos20) = 4.51906442276636e-4 rad, FnR = kbn delta =
//   2878.4292 N, its share along the pinion FnRc = cos20 FnR = 2704.8387 N.
// - Gear forces of the right flank with a friction force Ff along the tooth line (b1 = beta1):
//   on the rack Frack = (Ff cos b1 - FnRc sin b1)(-sin22) - (FnRc cos b1 + Ff sin b1) cos22,
//   which is -FnRc cos(22d + b1) = -FnRc cos(beta2) for Ff = 0; on the pinion
//   tauGear = 0.024 / cos b1 (FnRc cos b1 + Ff sin b1), which is 0.024 FnRc for Ff = 0.
// - Masses: rack 3 + 8 = 11 kg; pinion shaft 0.0005 + 0.0015 = 0.002 kg m^2; column 0.002.
// - Cardan joint: tan(phi2) = cos22 tan(phi), ratio i = cos22 / (cos^2 phi + cos^2 22 sin^2 phi);
//   at phi above phi2 = 4.19000361056204e-4 rad and i = 0.927183881138145.
#include <gtest/gtest.h>

#include <cmath>

#include "model_harness.h"

namespace {

using steeringtest::ModelInstance;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kPhiContact = 4.51906442276636e-4;  // right-flank compression 1e-6 m at x = 0
constexpr double kPhi2Contact = 4.19000361056204e-4;
constexpr double kFnR = 2878.429224392261;
constexpr double kFnRc = 2704.8387016159136;

void ExpectRelative(double actual, double expected, double tolerance, const char* what) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

TEST(SteeringPhysics, GainsRightAfterInitialization) {
  // At rest with the states 0 the steering torque is the transfer function's acceleration term
  // 0.011 der(yd) (0.001 + 0.01), der(yd) = A1 / B3 steerAngle = 1e5 steerAngle; the free rack
  // (no flank in contact) accelerates with rackForce / 11 kg. Along the tooth line it slides with
  // -der(v) sin(-beta2) = -der(v) sin 10d.
  ModelInstance m;
  m.u(0) = 0.1;
  m.u(1) = 110.0;
  ASSERT_EQ(m.Initialize(), 0);
  EXPECT_EQ(m.z(3), 6);  // no contact, no friction
  EXPECT_NEAR(m.y(0), 110.0, 1e-9);
  EXPECT_EQ(m.y(1), 0.0);
  EXPECT_NEAR(m.der(6), 1e4, 1e-9);
  EXPECT_NEAR(m.der(4), 10.0, 1e-12);
  EXPECT_NEAR(m.der(5), 0.0, 1e-9);
  EXPECT_NEAR(m.it(5), -10.0 * std::sin(10 * kDeg), 1e-6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.der(i), 0.0);
}

TEST(SteeringPhysics, TransferFunctionSecondOrderAndStaticGain) {
  // B3 y'' + B2 y' + B1 y = A1 u: y'' = 1e5 (u - y) - 100 y'; at y = u, y' = 0 it rests (static
  // gain A1 / B1 = 1).
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  const double cases[][3] = {{1.0, 0.0, 0.0}, {1.0, 0.25, 3.0}, {0.3, 0.3, 0.0}, {-0.2, 0.1, -2.0}};
  for (const auto& c : cases) {
    m.u(0) = c[0];
    m.x(2) = c[1];
    m.x(3) = c[1];  // torsion bar relaxed
    m.x(6) = c[2];
    m.x(7) = c[2];
    ASSERT_EQ(m.Residuals(), 0);
    EXPECT_NEAR(m.der(6), 1e5 * (c[0] - c[1]) - 100.0 * c[2], 1e-9);
    EXPECT_EQ(m.der(2), c[2]);
  }
}

TEST(SteeringPhysics, GearContactAccelerations) {
  // Right flank compressed by 1e-6 m, everything at rest, no rack force, column relaxed
  // (x[3] = phi2): the tooth force pushes the rack forward with FnRc cos(beta2) and turns the
  // pinion back with 0.024 FnRc; without friction (mode 6) the accelerations are
  // FnRc cos10d / 11 = 242.15874 m/s^2 and -0.024 FnRc / 0.002 = -32458.064 rad/s^2.
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  m.x(1) = kPhiContact;
  m.x(3) = kPhi2Contact;
  ASSERT_GE(m.EventIteration(), 1);
  m.z(3) = 6;
  m.preZ(3) = 6;
  ASSERT_EQ(m.Residuals(), 0);
  ExpectRelative(m.v(92), 2.878429224e9, 1e-6, "tooth stiffness");
  ExpectRelative(m.v(89), 1.838335115646246e-05, 1e-9, "normal backlash");
  ExpectRelative(m.v(47), kFnR, 1e-5, "right flank force");
  EXPECT_EQ(m.v(46), 0.0);  // left flank free
  ExpectRelative(m.der(4), kFnRc * std::cos(10 * kDeg) / 11.0, 1e-5, "rack acceleration");
  ExpectRelative(m.der(5), -12.0 * kFnRc, 1e-5, "pinion acceleration");
  EXPECT_NEAR(m.it(6), 0.0, 1e-9);  // no friction force
  // Virtual work: the torque on the pinion over the force on the rack is the kinematic ratio
  // d(x)/d(phi) = 0.024 / cos(beta2).
  ExpectRelative(m.v(203) / -m.v(53), 0.024 / std::cos(10 * kDeg), 1e-8, "effective pinion radius");
}

// The right flank compressed as above and held in equilibrium: the rack force balances the
// tooth force (u1 = -FnRc cos10d = -2663.7461 N), the column spring carries the pinion torque
// through the cardan joint (tauCol = 0.024 FnRc / i = 70.014298 N m, x[3] = phi2 + tauCol / 1.2e5),
// the torsion bar the same torque (x[2] = x[3] + tauCol / 1.2e5), and the transfer function
// rests at its input (steerAngle = x[2]). The steering torque per rack force is then
// -0.024 / (i cos10d) = -0.0262841 m.
void HoldInEquilibrium(ModelInstance& m) {
  const double tauCol = 70.0142983062815;
  m.x(1) = kPhiContact;
  m.x(3) = kPhi2Contact + tauCol / 120000.0;
  m.x(2) = m.x(3) + tauCol / 120000.0;
  m.u(0) = m.x(2);
  m.u(1) = -2663.746123998826;
}

TEST(SteeringPhysics, StaticEquilibriumTransmitsRackForceToSteeringTorque) {
  for (bool frictionFree : {true, false}) {
    SCOPED_TRACE(frictionFree ? "without friction" : "friction as the events decide");
    ModelInstance m;
    ASSERT_EQ(m.Initialize(), 0);
    HoldInEquilibrium(m);
    ASSERT_GE(m.EventIteration(), 1);
    if (frictionFree) {
      m.z(3) = 6;
      m.preZ(3) = 6;
    } else {
      // At rest with a friction limit the element sticks (via mode 5), marked stuck at an event.
      EXPECT_EQ(m.z(3), 2);
      EXPECT_EQ(m.z(4), 1);
    }
    ASSERT_EQ(m.ComputeOutputs(), 0);
    // Every acceleration vanishes (against their scales 242 m/s^2, 3.2e4 rad/s^2, 3.5e4 rad/s^2).
    EXPECT_NEAR(m.der(4), 0.0, 1e-3);
    EXPECT_NEAR(m.der(5), 0.0, 1e-1);
    EXPECT_NEAR(m.der(6), 0.0, 1e-9);
    EXPECT_NEAR(m.der(7), 0.0, 1e-1);
    EXPECT_NEAR(m.it(6), 0.0, 1e-2);  // no friction force needed (against FnR = 2878 N)
    ExpectRelative(m.y(0), 70.0142983062815, 1e-5, "steering torque");
    ExpectRelative(m.y(0) / m.u(1), -0.026284148356141297, 1e-5, "torque per rack force");
    EXPECT_EQ(m.y(1), 0.0);
  }
}

TEST(SteeringPhysics, SlidingFrictionAndTheTwoGearBlocksAgree) {
  // Right flank compressed, rack force 500 N, column relaxed. Sticking would need a friction
  // force of 7342 N along the tooth line, above the static limit 0.1 FnR 1.00001 = 287.85 N, so
  // the initialization's mixed block settles on sliding forward (mode 3) with the kinetic force
  // Ff = 0.1 FnR = 287.84292 N. With it, by hand:
  //   rack:   11 der(v) = 500 - Frack, Frack = (Ff cos b1 - FnRc sin b1)(-sin22) - (FnRc cos b1 +
  //           Ff sin b1) cos22                  -> der(v) = 292.15723 m/s^2
  //   pinion: 0.002 der(om) = -0.024 / cos b1 (FnRc cos b1 + Ff sin b1) -> -31723.870 rad/s^2
  // The equation pass solves the same physics with other iteration variables (block 2): its
  // accelerations and friction forces equal those of the initialization (block 0).
  ModelInstance m;
  m.u(1) = 500.0;
  ASSERT_EQ(m.EnterInitialization(), 0);
  m.v(11) = kPhiContact;    // start variable of x[1]
  m.v(146) = kPhi2Contact;  // of x[3]
  ASSERT_EQ(m.ConsistentInitialValues(), 0);
  EXPECT_EQ(m.z(3), 3);
  ExpectRelative(m.it(6), 0.1 * kFnR, 1e-5, "kinetic friction");
  EXPECT_EQ(m.it(1), 0.0);
  EXPECT_EQ(m.it(3), m.it(5));  // sliding: the friction state is the sliding acceleration
  ExpectRelative(m.it(4), 292.15722935770197, 1e-6, "rack acceleration (block 0)");
  ExpectRelative(m.it(7), -31723.869596654167, 1e-6, "pinion acceleration (block 0)");
  const double init[4] = {m.it(4), m.it(7), m.it(6), m.it(5)};

  NUV_CommitZeroSigns(m.sd());
  NUV_SavePreValues(m.sd());
  ASSERT_GE(m.EventIteration(), 1);
  EXPECT_EQ(m.z(3), 3);
  ASSERT_EQ(m.ComputeOutputs(), 0);
  ExpectRelative(m.it(4), init[0], 1e-9, "rack acceleration (block 2)");
  ExpectRelative(m.it(7), init[1], 1e-9, "pinion acceleration (block 2)");
  ExpectRelative(m.it(6), init[2], 1e-9, "friction force (block 2)");
  ExpectRelative(m.it(5), init[3], 1e-7, "sliding acceleration (block 2)");
  EXPECT_EQ(m.der(4), m.it(4));
  EXPECT_EQ(m.der(5), m.it(7));
  // The block's residuals are satisfied at the solution it left.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(m.sd()->blocks[2].residual[i], 0.0, 1e-6 * 3.2e4) << i;
}

TEST(SteeringPhysics, StuckFrictionKeepsTheFlanksFromSliding) {
  // Mode 2: the sliding acceleration is 0 and the friction force is sqrt(Fst_corr) Fstate.
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  m.x(1) = kPhiContact;
  m.x(3) = kPhi2Contact;
  m.u(1) = 100.0;
  ASSERT_GE(m.EventIteration(), 1);
  m.z(3) = 2;
  m.preZ(3) = 2;
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_NEAR(m.it(5), 0.0, 1e-9);
  ExpectRelative(m.it(6), std::sqrt(m.v(102)) * m.it(3), 1e-9, "stuck friction force");
  ExpectRelative(m.v(102), 0.1 * kFnR * 1.00001, 1e-5, "static friction limit");
}

// Rack near a stop with the pinion turned along, x[1] = x cos(beta2) / 0.024, so that the
// flanks carry no force.
void RackAt(ModelInstance& m, double position, double beta2Degrees) {
  m.x(0) = position;
  m.x(1) = position * std::cos(beta2Degrees * kDeg) / 0.024;
  m.x(3) = std::atan(std::cos(22 * kDeg) * std::tan(m.x(1)));
  m.x(2) = m.x(3);
  m.u(0) = m.x(2);
}

TEST(SteeringPhysics, EndStopEngagesAndPushesBack) {
  // 0.16 m is 0.01 m beyond the stop at l1 = 0.15 m: the stop engages (mode 1, contact 1,
  // state 1) and pushes with 1e8 N/m 0.01 m = 1e6 N, so der(v) = -1e6 / 11.
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  RackAt(m, 0.16, -20.0);
  ASSERT_GE(m.EventIteration(), 1);
  EXPECT_EQ(m.z(0), 1);
  EXPECT_EQ(m.z(1), 1);
  EXPECT_EQ(m.z(2), 1);
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_NEAR(m.v(47) + m.v(46), 0.0, 1e-6);  // the gear carries nothing
  EXPECT_NEAR(m.v(30), 1e6, 1e-3);
  EXPECT_NEAR(m.der(4), -1e6 / 11.0, 1e-3);
  // Moving into the stop at 2 m/s adds the damper's 1000 N s/m.
  m.x(4) = 2.0;
  m.x(5) = 2.0 * std::cos(20 * kDeg) / 0.024;
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_NEAR(m.v(30), 1e6 + 2000.0, 1e-3);

  // The left stop at -l2: mode 2, contact -1, state 2, force -1e6 N.
  ModelInstance left;
  ASSERT_EQ(left.Initialize(), 0);
  RackAt(left, -0.16, 10.0);
  ASSERT_GE(left.EventIteration(), 1);
  EXPECT_EQ(left.z(0), 2);
  EXPECT_EQ(left.z(1), -1);
  EXPECT_EQ(left.z(2), 2);
  ASSERT_EQ(left.Residuals(), 0);
  EXPECT_NEAR(left.v(30), -1e6, 1e-3);
  EXPECT_NEAR(left.der(4), 1e6 / 11.0, 1e-3);
}

TEST(SteeringPhysics, EndStopHoldsTheRackAgainstTheRackForce) {
  // A rack force of 1e5 N is held where the stop has been compressed by 1e5 / 1e8 = 0.001 m.
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  RackAt(m, 0.151, -20.0);
  m.u(1) = 1e5;
  ASSERT_GE(m.EventIteration(), 1);
  ASSERT_EQ(m.z(0), 1);
  ASSERT_EQ(m.ComputeOutputs(), 0);
  EXPECT_NEAR(m.v(30), 1e5, 1e-4);
  EXPECT_NEAR(m.der(4), 0.0, 1e-5);
  EXPECT_NEAR(m.y(1), 0.151, 1e-15);
  EXPECT_NEAR(m.y(0), 0.0, 1e-6);  // no torque reaches the steering wheel
}

TEST(SteeringPhysics, EndStopReleasesWhenItWouldPull) {
  // On the stop (mode 1) and moving away at 200 m/s the damper outweighs the spring
  // (1e5 N - 2e5 N < 0): at the event the stop lets go (mode 6) and exerts no force.
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  RackAt(m, 0.151, -20.0);
  ASSERT_GE(m.EventIteration(), 1);
  ASSERT_EQ(m.z(0), 1);
  m.x(4) = -200.0;
  m.x(5) = -200.0 * std::cos(20 * kDeg) / 0.024;
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_LT(m.v(30), 0.0);
  ASSERT_GE(m.EventIteration(), 1);
  EXPECT_EQ(m.z(0), 6);
  EXPECT_EQ(m.z(1), 0);
  EXPECT_EQ(m.z(2), 11);
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_EQ(m.v(30), 0.0);
  // Mode 3 (both stops) is left at once.
  m.preZ(0) = 3;
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_EQ(m.z(0), 0);
}

TEST(SteeringPhysics, StopModeHoldsDuringContinuousIntegration) {
  // Between events the relations keep their truth: moving back inside the stop range does not
  // release the stop until the next event.
  ModelInstance m;
  ASSERT_EQ(m.Initialize(), 0);
  RackAt(m, 0.16, -20.0);
  ASSERT_GE(m.EventIteration(), 1);
  ASSERT_EQ(m.z(0), 1);
  RackAt(m, 0.14, -20.0);
  ASSERT_EQ(m.Residuals(), 0);
  EXPECT_EQ(m.z(0), 1);
  EXPECT_NEAR(m.v(30), -1e6, 1e-3);  // 1e8 (0.14 - 0.15)
  EXPECT_LT(m.sd()->zf[8], 0.0);     // the integrator sees the crossing back
  ASSERT_GE(m.EventIteration(), 1);
  EXPECT_EQ(m.z(0), 0);
}

}  // namespace
