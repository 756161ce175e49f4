#include "end_stops.h"

#include "mechanical_test_support.h"

namespace {

using EndStopTest = MechanicalTest;

// Stops at -10 and +10 degree, 100 Nm/degree, 0.5 Nm/(degree/s), damping over 0.001 degree.
struct Clearance {
  double rp[5] = {-10, 10, 100, 0.5, 0.001};
  int is[2] = {5, 5};
  double gap1 = 0, gap2 = 0, springAbs = -1, springHidden = -1, spring = -1, dampingAbs = -1,
         dampingHidden = -1, damping = -1;
  void Init() {
    const int instance = 1;
    mccl0aain_(&instance, rp, nullptr, is, nullptr, nullptr, nullptr, nullptr);
  }
  // Contact torque at relative angle theta1 + theta2 [degree] and speed w1 + w2 [rev/min].
  double Torque(double w1, double theta1, double w2, double theta2, bool powers = false) {
    const int instance = 1, request = 1;
    double t = 0;
    mccl0aa_(&instance, &t, &w1, &theta1, &w2, &theta2, &gap1, &gap2, powers ? &request : nullptr,
             &springAbs, &springHidden, powers ? &request : nullptr, &spring, nullptr, &dampingAbs,
             &dampingHidden, nullptr, &damping, rp, nullptr, is);
    return t;
  }
};

TEST_F(EndStopTest, ParametersAreCheckedInOrder) {
  const struct {
    double x1, x2, k, c, x0;
    const char* messages;
  } cases[] = {
      {-10, 10, 0, 0, 0.001, ""},
      {10, 10, 1, 1, 1,
       "\nrelative displacement at the upper endstop\nmust be greater than at the lower endstop"},
      {0, 1, -1, -1, 0,
       "\nthe spring stiffness must be >= 0\nthe viscous damper value must be >= 0"
       "\nTune of lower limit contact damping \n(see documentation) must be > 0"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    Clearance stop;
    stop.rp[0] = c.x1, stop.rp[1] = c.x2, stop.rp[2] = c.k, stop.rp[3] = c.c, stop.rp[4] = c.x0;
    auto code = Run([&] { stop.Init(); });
    if (*c.messages == 0) {
      EXPECT_EQ(code, std::nullopt);
      EXPECT_NEAR(stop.rp[1], 10 * kDeg, 1e-15);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("MCCL0AA"));
    }
  }
}

TEST_F(EndStopTest, TorqueAndGapsAsTheAnglePassesALimit) {
  Clearance stop;
  stop.rp[3] = 0;
  stop.Init();
  // Inside the clearance nothing is transmitted.
  EXPECT_EQ(stop.Torque(30, 4, -10, 1), 0);
  EXPECT_NEAR(stop.gap1, 15, 1e-12);
  EXPECT_NEAR(stop.gap2, 5, 1e-12);
  EXPECT_EQ(stop.is[0], -1);
  EXPECT_EQ(stop.is[1], -1);
  // 2 degree into the upper stop at rest: 200 Nm against the motion.
  EXPECT_NEAR(stop.Torque(0, 7, 0, 5), 200, 1e-9);
  EXPECT_NEAR(stop.gap1, 22, 1e-12);
  EXPECT_NEAR(stop.gap2, -2, 1e-12);
  EXPECT_EQ(stop.is[1], 0);
  // 3 degree below the lower stop: -300 Nm.
  EXPECT_NEAR(stop.Torque(0, -8, 0, -5), -300, 1e-9);
  // Exactly at the lower stop: in contact without force.
  EXPECT_EQ(stop.Torque(0, -10, 0, 0), 0);
  EXPECT_EQ(stop.is[0], 0);
}

TEST_F(EndStopTest, DampingGrowsWithThePenetration) {
  Clearance stop;
  stop.Init();
  // d = 0.002 degree beyond the upper stop, closing at 1 rev/min = 6 degree/s:
  // K d + c (1 - exp(-d / x0)) w in degree units.
  const double d = 0.002, w = 6;
  const double expected = 100 * d + 0.5 * (1 - std::exp(-d / 0.001)) * w;
  EXPECT_NEAR(stop.Torque(1, 10 + d, 0, 0, true), expected, 1e-9);
  // Spring power K d w and damping power (F - K d) w, both in W.
  EXPECT_NEAR(stop.spring, 100 * d * w * kDeg, 1e-9);
  EXPECT_NEAR(stop.damping, (expected - 100 * d) * w * kDeg, 1e-9);
  EXPECT_EQ(stop.springAbs, stop.spring);
  // Opening out of the lower stop: the damping pulls, and the damping power of the lower
  // stop has the sign of the upper stop's (damping torque times closing speed).
  const double t = stop.Torque(1, -10 - d, 0, 0, true);
  EXPECT_NEAR(t, -(100 * d + 0.5 * (1 - std::exp(-d / 0.001)) * -w), 1e-9);
  EXPECT_NEAR(stop.spring, 100 * d * -w * kDeg, 1e-9);
  EXPECT_NEAR(stop.damping, 0.5 * (1 - std::exp(-d / 0.001)) * w * w * kDeg, 1e-9);
  EXPECT_GT(stop.damping, 0);
  EXPECT_EQ(stop.springAbs, -stop.spring);
}

TEST_F(EndStopTest, ContactIsLocatedAsADiscontinuity) {
  Clearance stop;
  stop.Init();
  stop.Torque(0, 9, 0, 0);
  SetMode(2);
  EXPECT_EQ(stop.Torque(0, 11, 0, 0), 0);  // the upper stop stays free while locating
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  EXPECT_NEAR(stop.Torque(0, 11, 0, 0), 100, 1e-9);
}

}  // namespace
