// The synchronizer, crank-train and shaft function sets called the way the powertrain model
// and its Jacobian columns call them: the model's own argument lists, 0 for every
// unconnected optional argument and power request, stores of the model's sizes and its
// hidden power variables.
#include "mechanical_test_support.h"
#include "sync_crank_library.h"

namespace {

using SyncCrankCallFormTest = MechanicalTest;

TEST_F(SyncCrankCallFormTest, T000AndTrsh0a) {
  const int instance = 1;
  double tzero = 0;
  t000in_(&instance, &tzero);
  trsh0ain_(&instance);
  EXPECT_EQ(tzero, 0);
}

// The gearbox synchronizers: command input 1, coupling model 1, uncouple 1, 1 rev/min,
// 200 Nm, 100 Nm/degree, 0.1 Nm/(rev/min).
struct ModelSync {
  double rp[4] = {1, 200, 100, 0.1}, rs[3] = {};
  int ip[3] = {1, 1, 1}, is[7] = {};
  double st = 0, are = 0, dare = 0, hidden[3] = {-1, -1, -1};
};

TEST_F(SyncCrankCallFormTest, Trsy2aoutAndTrsy2a) {
  const int instance = 2;
  ModelSync s;
  trsy2ain_(&instance, s.rp, s.ip, s.rs, s.is, &s.st, &s.are, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  double command = 1, shaft = 800, idle = -790, t4 = 50, torq2;
  int zero = 0;
  const double torq3 =
      trsy2aout_(&instance, &command, &shaft, &idle, &s.st, &s.are, s.rp, s.ip, s.rs, s.is, &zero);
  EXPECT_EQ(s.st, 1);
  EXPECT_NEAR(torq3, 200 * std::tanh(20.0), 1e-12);
  double torq3Variable = torq3;
  trsy2a_(&instance, &command, &torq2, &shaft, &torq3Variable, &idle, &t4, &s.st, &s.are, &s.dare,
          0, 0, 0, 0, 0, 0, &s.hidden[0], 0, 0, &s.hidden[1], 0, 0, &s.hidden[2], 0, 0, s.rp, s.ip,
          s.rs, s.is);
  EXPECT_NEAR(torq2, torq3 + 50, 1e-12);
  EXPECT_EQ(s.dare, 0);
  EXPECT_EQ(s.hidden[0], -1);
}

TEST_F(SyncCrankCallFormTest, Trsy2boutAndTrsy2b) {
  const int instance = 1;
  ModelSync s;
  trsy2bin_(&instance, s.rp, s.ip, s.rs, s.is, &s.st, &s.are, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  double command = 1, idle = 1000.5, shaft = 1000, t2 = 30, torq4;
  int status = 0, zero = 0;
  s.st = 1;  // synchronizing; below the threshold it couples
  const double torq3 = trsy2bout_(&instance, &command, &idle, &shaft, &s.st, &s.are, s.rp, s.ip,
                                  s.rs, s.is, &status, &zero);
  EXPECT_EQ(s.st, 2);
  EXPECT_NEAR(s.are, 1.9995, 1e-12);
  EXPECT_NEAR(torq3, 200, 1e-9);
  double torq3Variable = torq3;
  trsy2b_(&instance, &command, &t2, &torq3Variable, &idle, &torq4, &shaft, &s.st, &s.are, &s.dare,
          0, 0, 0, 0, 0, 0, &s.hidden[0], 0, 0, &s.hidden[1], 0, 0, &s.hidden[2], 0, 0, s.rp, s.ip,
          s.rs, s.is, &status);
  EXPECT_NEAR(torq4, 30 - torq3, 1e-9);
  EXPECT_NEAR(s.dare, 3, 1e-9);  // 0.5 rev/min of slip in degree/s
}

// The engine's crank train: four pistons with throws at 0, 180, 180 and 0 degree, cylinder
// angles 0, throw centres of gravity opposite the crank pins, no friction, orientation 1.
struct ModelCrank {
  static constexpr int n = 4;
  double rp[9 * n + 16] = {};
  int ip[2] = {1, 1}, is[4] = {};
  double rs[78] = {};
  ModelCrank() {
    rp[0] = 43, rp[1] = 0.35, rp[2] = 136, rp[3] = 0.5, rp[4] = 36, rp[8] = 0.0015;
    for (int i = 0; i < n; ++i) {
      rp[9 + i] = 2.5;
      rp[9 + n + i] = 25;
      rp[9 + 2 * n + i] = 180;
      rp[16 + 7 * n + i] = i == 1 || i == 2 ? 180 : 0;
      rp[16 + 8 * n + i] = 90 * i;
    }
    rp[15 + 6 * n] = 0.04;
  }
};

TEST_F(SyncCrankCallFormTest, Trcs005inAndTrcs005) {
  const int instance = 1, n = 4;
  ModelCrank c;
  double nvel = 0, angle = 0;
  trcs005in_(&instance, &n, c.rp, c.ip, c.rs, c.is, &nvel, &angle, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  double n1 = 0, t1 = 120, vrel[4], x[4], fgas[4] = {}, n3 = 0, t3 = 20, ftot[3], mtot[3];
  double position[3] = {}, rotvel[3] = {}, euler[3] = {}, ogrid[3] = {}, matrix[9] = {};
  double dnvel, dangle, tfb[4], tin[4], tpr[4], ffp[4], tfp[4];
  double fcrankx[4], fcranky[4], fconx[4], fcony[4], fpisx[4], fpisy[4];
  double frictionHidden = -1, kineticHidden = -1;
  trcs005_(&instance, &n, &n1, &t1, vrel, x, fgas, &n3, &t3, ftot, mtot, position, rotvel, euler,
           ogrid, matrix, &nvel, &dnvel, &angle, &dangle, tfb, tin, tpr, ffp, tfp, 0, 0, 0, 0,
           fcrankx, fcranky, fconx, fcony, fpisx, fpisy, &frictionHidden, 0, 0, &kineticHidden, 0,
           0, c.rp, c.ip, c.rs, c.is);
  // All pistons at a dead centre at rest: each adds m_t f^2 + m_r (R (1 - a/L))^2 + I_r (R/L)^2.
  const double r = 0.043, l = 0.136, a = 0.036;
  const double j = 0.04 + 4 * (2.5 * 0.025 * 0.025 + 0.5 * std::pow(r * (1 - a / l), 2) +
                               0.0015 * std::pow(r / l, 2));
  EXPECT_NEAR(dnvel * kRpm, 100 / j, 1e-9);
  EXPECT_EQ(dangle, 0);
  EXPECT_NEAR(x[1], -2 * r, 1e-15);  // at bottom dead centre
  EXPECT_EQ(frictionHidden, -1);
}

TEST_F(SyncCrankCallFormTest, Trcs005out1AndOut2) {
  const int instance = 1, n = 4;
  ModelCrank c;
  double nvel = 0, angle = 0;
  trcs005in_(&instance, &n, c.rp, c.ip, c.rs, c.is, &nvel, &angle, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  nvel = 2500;
  int zero = 0;
  EXPECT_EQ(trcs005out1_(&instance, &n, &nvel, c.rp, c.ip, c.rs, c.is, &zero), -2500);
  EXPECT_EQ(trcs005out2_(&instance, &n, &nvel, c.rp, c.ip, c.rs, c.is, &zero), 2500);
  EXPECT_EQ(nvel, 2500);
}

TEST_F(SyncCrankCallFormTest, EngGetPatm) { EXPECT_EQ(eng_get_patm(), 101300.0); }

}  // namespace
