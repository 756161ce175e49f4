#include "synchronizers.h"

#include <vector>

#include "mechanical_test_support.h"

namespace {

using SynchronizerTest = MechanicalTest;

// A half synchronizer of the gearbox: command input 1, coupling model 1, threshold
// 1 rev/min, synchronization torque 200 Nm, 100 Nm/degree, 0.1 Nm/(rev/min).
struct Sync {
  std::vector<double> rp{1, 200, 100, 0.1};
  int ip[3] = {1, 1, 1};
  double rs[2] = {9, 9};
  double st = 0, are = 0, dare = -1;
  bool variantB = false;

  void Init(int instance = 1) {
    if (variantB)
      trsy2bin_(&instance, rp.data(), ip, rs, nullptr, &st, &are, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr);
    else
      trsy2ain_(&instance, rp.data(), ip, rs, nullptr, &st, &are, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr);
  }
  // Torque on the idle gear for a command and a sliding speed [rev/min] (for TRSY2A the shaft
  // at that speed and the idle gear at rest; for TRSY2B the idle gear at it, shaft at rest).
  double Out(double command, double slip) {
    const int instance = 1;
    const double zero = 0;
    return variantB ? trsy2bout_(&instance, &command, &slip, &zero, &st, &are, rp.data(), ip, rs)
                    : trsy2aout_(&instance, &command, &slip, &zero, &st, &are, rp.data(), ip, rs);
  }
  // The calculation: shaft torque passed on and the three powers (flag B).
  double Calc(double torq3, double slip, double other, double p[3]) {
    const int instance = 1, request = 1;
    const double zero = 0;
    double torque = 0;
    if (variantB)
      trsy2b_(&instance, nullptr, &other, &torq3, &slip, &torque, &zero, &st, &are, &dare, nullptr,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &request, &p[0], nullptr,
              nullptr, &p[1], nullptr, nullptr, &p[2], rp.data(), ip, rs, nullptr, nullptr);
    else
      trsy2a_(&instance, nullptr, &torque, &slip, &torq3, &zero, &other, &st, &are, &dare, nullptr,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &request, &p[0], nullptr,
              nullptr, &p[1], nullptr, nullptr, &p[2], rp.data(), ip, rs, nullptr);
    return torque;
  }
};

TEST_F(SynchronizerTest, ParametersAreCheckedByTheirOptions) {
  const struct {
    std::vector<double> rp;
    std::vector<int> ip;
    const char* messages;
  } cases[] = {
      {{1, 200, 100, 0.1}, {1, 1, 1}, ""},
      {{0, -1, 0, -0.1},
       {1, 1, 2},
       "\nsynchronization torque must be >= 0\nstiffness when coupled must be > 0\ndamper "
       "rating when coupled must be >= 0\nrotary velocity threshold for coupling must be > 0"},
      {{1, 0.1, 50, 90}, {2, 2, 1}, ""},
      {{1, -0.1, 0, 30}, {2, 2, 1}, "\nfriction coefficient must be >= 0\nmean radius must be > 0"},
      // The sine of the cone half angle divides the axial force: only a zero sine is refused.
      {{1, 0.1, 50, 0}, {2, 2, 1}, "\ncone half angle must not be 0"},
      {{1, 0.1, 50, 95}, {2, 2, 1}, ""},
      {{1, 0.1, 50, -30}, {2, 2, 1}, ""},
      {{1, 200},
       {0, 3, 3},
       "\ncommand input must be in range [1..2].\n\ncoupling model must be in range "
       "[1..2].\n\ncommand/force to uncouple must be in range [1..2].\n"},
  };
  for (bool b : {false, true}) {
    for (const auto& c : cases) {
      capture.Clear();
      Sync s;
      s.variantB = b;
      s.rp = c.rp;
      std::copy(c.ip.begin(), c.ip.end(), s.ip);
      auto code = Run([&] { s.Init(); });
      if (*c.messages == 0) {
        EXPECT_EQ(code, std::nullopt);
      } else {
        EXPECT_EQ(code, 1) << c.messages;
        EXPECT_EQ(capture.Err(), c.messages + FatalClosing(b ? "TRSY2B" : "TRSY2A"));
      }
    }
  }
}

TEST_F(SynchronizerTest, InitialisationConvertsThePackedParameters) {
  Sync torque;
  torque.Init();
  EXPECT_NEAR(torque.rp[0], kRpm, 1e-15);
  EXPECT_EQ(torque.rp[1], 200);
  EXPECT_NEAR(torque.rp[2], 100 / kDeg, 1e-9);
  EXPECT_NEAR(torque.rp[3], 0.1 / kRpm, 1e-12);
  EXPECT_EQ(torque.rs[0], 0);  // no cone data with command input 1
  EXPECT_EQ(torque.rs[1], 0);
  // Command input 2, friction only: threshold, mu, R, angle. 50 mm at 30 degree with
  // mu = 0.1 gives 0.05 * 0.1 / 0.5 Nm per newton.
  Sync force;
  force.rp = {2, 0.1, 50, 30};
  force.ip[0] = 2, force.ip[1] = 2;
  force.Init();
  EXPECT_NEAR(force.rs[0], 0.01, 1e-15);
  EXPECT_NEAR(force.rp[3], 30 * kDeg, 1e-15);
  // Any other angle is taken as it is: 150 degree has the sine of 30 degree.
  Sync obtuse = force;
  obtuse.rp = {2, 0.1, 50, 150};
  obtuse.Init();
  EXPECT_NEAR(obtuse.rs[0], 0.01, 1e-15);
}

TEST_F(SynchronizerTest, SlipLockAndReleaseAtAcceptedPoints) {
  Sync s;
  s.Init();
  EXPECT_EQ(s.Out(0, 10), 0);  // no command: neutral
  EXPECT_EQ(s.st, 0);
  // Engaged at 10 rev/min of slip: synchronizing on the cone.
  EXPECT_NEAR(s.Out(1, 10), 200 * std::tanh(20.0), 1e-12);
  EXPECT_EQ(s.st, 1);
  double p[3] = {-1, -1, -1};
  EXPECT_NEAR(s.Calc(200, 10, 30, p), 230, 1e-12);  // torq2 = torq3 + T4
  EXPECT_NEAR(p[0], 200 * 10 * kRpm, 1e-9);         // friction power in state 1
  EXPECT_EQ(s.dare, 0);
  // Exactly at the threshold it is still synchronizing.
  s.Out(1, -1);
  EXPECT_EQ(s.st, 1);
  // Below the threshold it couples; the twist starts where the spring-damper carries the
  // synchronization torque: (200 - 0.1 * 0.5) / 100 degree.
  EXPECT_NEAR(s.Out(1, 0.5), 200, 1e-9);
  EXPECT_EQ(s.st, 2);
  EXPECT_NEAR(s.are, 1.9995, 1e-12);
  EXPECT_NEAR(s.Calc(200, 0.5, 0, p), 200, 1e-9);
  EXPECT_NEAR(s.dare, 3, 1e-10);  // the slip, 0.5 rev/min, in degree/s
  EXPECT_EQ(p[0], 0);
  EXPECT_NEAR(p[1], 0.1 / kRpm * std::pow(0.5 * kRpm, 2), 1e-12);
  EXPECT_NEAR(p[2], 100 * 1.9995 * 0.5 * kRpm, 1e-9);
  // Coupled, the torque follows the twist and the slip.
  s.are = 2.5;
  EXPECT_NEAR(s.Out(1, -0.2), 250 - 0.1 * 0.2, 1e-9);
  // Released: neutral with no twist.
  EXPECT_EQ(s.Out(0, -0.2), 0);
  EXPECT_EQ(s.st, 0);
  EXPECT_EQ(s.are, 0);
  EXPECT_NEAR(s.Calc(0, -0.2, 7, p), 7, 1e-12);
  EXPECT_EQ(s.dare, 0);
}

TEST_F(SynchronizerTest, CouplingIsReachedOnlyThroughSynchronization) {
  Sync s;
  s.Init();
  EXPECT_EQ(s.Out(1, 0.5), 0);
  EXPECT_EQ(s.st, 0);
  // A command of 0.5 and of 5 give the same torque.
  const double small = s.Out(0.5, 3);
  s.st = 0;
  EXPECT_EQ(s.Out(5, 3), small);
  EXPECT_NEAR(small, 200 * std::tanh(6.0), 1e-12);
  // Negative commands release too.
  EXPECT_EQ(s.Out(-1, 3), 0);
  EXPECT_EQ(s.st, 0);
}

TEST_F(SynchronizerTest, TransitionsAreOnlyReportedWhileLocating) {
  Sync s;
  s.Init();
  s.Out(1, 10);
  SetMode(2);
  EXPECT_NEAR(s.Out(1, 0.5), 200 * std::tanh(1.0), 1e-12);  // kept synchronizing
  EXPECT_EQ(s.st, 1);
  EXPECT_EQ(s.are, 0);
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  s.Out(1, 0.5);
  EXPECT_EQ(s.st, 2);
}

TEST_F(SynchronizerTest, AxialForceCommandScalesTheConeTorque) {
  Sync s;
  s.rp = {1, 0.1, 50, 30};
  s.ip[0] = 2, s.ip[1] = 2;
  s.Init();
  // 1000 N on the cone: 10 Nm of synchronization torque.
  EXPECT_NEAR(s.Out(1000, 5), 10 * std::tanh(10.0), 1e-12);
  EXPECT_EQ(s.st, 1);
  // A negative axial force: no torque, and released.
  EXPECT_EQ(s.Out(-1000, 5), 0);
  EXPECT_EQ(s.st, 0);
  // Friction only: the coupled state keeps the cone torque.
  s.Out(1000, 5);
  EXPECT_NEAR(s.Out(1000, 0.5), 10 * std::tanh(1.0), 1e-12);
  EXPECT_EQ(s.st, 2);
  double p[3] = {-1, -1, -1};
  s.Calc(10, 0.5, 0, p);
  EXPECT_NEAR(p[0], 10 * 0.5 * kRpm, 1e-12);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(s.dare, -1);  // no twist state with coupling model 2
}

TEST_F(SynchronizerTest, VariantBSlidesWithTheIdleGearMinusTheShaft) {
  Sync s;
  s.variantB = true;
  s.Init();
  const int instance = 1;
  const double command = 1, w = 300;
  // No slip from neutral: stays neutral.
  EXPECT_EQ(trsy2bout_(&instance, &command, &w, &w, &s.st, &s.are, s.rp.data(), s.ip, s.rs), 0);
  EXPECT_EQ(s.st, 0);
  EXPECT_NEAR(s.Out(1, -4), -200 * std::tanh(8.0), 1e-12);
  double p[3];
  EXPECT_NEAR(s.Calc(-200, -4, 50, p), 250, 1e-12);  // torq4 = T2 - torq3
}

}  // namespace
