// The mechanical function sets called the way the powertrain model and its Jacobian columns
// call them: the model's own argument lists, with 0 for every unconnected optional argument
// and power request, stores of the model's sizes and its hidden power variables.
#include "mechanical_library.h"
#include "mechanical_test_support.h"

namespace {

using CallFormTest = MechanicalTest;

TEST_F(CallFormTest, Rsd00) {
  const int instance = 1;
  double rp[] = {10, 0.1}, rs[1] = {};
  int is[4] = {};
  double are = 2;
  // The init converts rp in place to radian units, so it must run once, before the first
  // calculation call, and not again on the same array.
  rsd00in_(&instance, rp, is, &are, 0, 0, 0, 0);
  double torque, dare, hiddenSpring = -1, hiddenDamper = -1, tspring, tdamper;
  // The port speeds add up to the relative speed: 1200 - 1190 = 10 rev/min. The spring then
  // carries 10 * 2 = 20 Nm and the damper 0.1 * 10 = 1 Nm.
  double w1 = 1200, w2 = -1190;
  rsd00_(&instance, &torque, &w1, &w2, &are, &dare, 0, 0, &hiddenSpring, 0, 0, 0, 0, &hiddenDamper,
         0, 0, &tspring, &tdamper, rp, rs);
  EXPECT_NEAR(torque, 10 * 2 + 0.1 * 10, 1e-10);
  EXPECT_NEAR(dare, 60, 1e-9);  // 10 rev/min
  EXPECT_EQ(hiddenSpring, -1);  // no power outputs asked for
  EnablePowerOutputs();
  rsd00_(&instance, &torque, &w1, &w2, &are, &dare, 0, 0, &hiddenSpring, 0, 0, 0, 0, &hiddenDamper,
         0, 0, &tspring, &tdamper, rp, rs);
  // Torque times relative speed in rad/s: 20 Nm at 10 rev/min is about 20.9 W, and the damper's 1
  // Nm about 1.05 W.
  EXPECT_NEAR(hiddenSpring, 20 * 10 * kRpm, 1e-9);
  EXPECT_NEAR(hiddenDamper, 1 * 10 * kRpm, 1e-9);
}

TEST_F(CallFormTest, Rsd00a) {
  const int instance = 1;
  // Stiffness 5, no damping, preload 20 Nm. The preload counts as 20 / 5 = 4 degree of deflection,
  // the port angles add 1 - 3 = -2, and the remaining 2 degree give 5 * 2 = 10 Nm.
  double rp[] = {5, 0, 20}, rs[1] = {};
  int is[4] = {};
  rsd00ain_(&instance, rp, is, 0, 0, 0, 0);
  double torque, rtheta, hidden1, hidden2, tspring, tdamper;
  double w1 = 0, th1 = 1, w2 = 0, th2 = -3;
  rsd00a_(&instance, &torque, &w1, &th1, &w2, &th2, &rtheta, 0, 0, &hidden1, 0, 0, 0, 0, &hidden2,
          0, 0, &tspring, &tdamper, rp, rs);
  EXPECT_NEAR(rtheta, 4 - 2, 1e-12);
  EXPECT_NEAR(torque, 10, 1e-10);
}

TEST_F(CallFormTest, Rl02) {
  const int instance = 1;
  double rp[] = {0.5}, rs[1] = {}, w = 800;
  int is[2] = {};
  rl02in_(&instance, rp, is, &w, 0, 0);
  double t1 = 3, t2 = 1, dw, accel, hidden;
  rl02_(&instance, &t1, &w, &dw, &t2, &accel, 0, 0, &hidden, 0, 0, rp, rs);
  // (3 - 1) / 0.5 = 4 rad/s/s, while the derivative of the speed is in rev/min per second, about
  // 38.2.
  EXPECT_EQ(accel, 4);
  EXPECT_NEAR(dw, 4 * 30 / M_PI, 1e-9);
}

TEST_F(CallFormTest, Rl02a) {
  const int instance = 1, ip[] = {3};
  // The offset comes first and the inertia second, unlike RL02, where the inertia is the first
  // parameter.
  double rp[] = {0, 0.2}, rs[2] = {};
  int is[4] = {};
  // Option 3 wraps after 720 degree, so 800 leaves 80 and one finished cycle. The speed of 1000
  // rev/min makes 6000 degree/s.
  double w = 1000, theta = 800;
  rl02ain_(&instance, rp, ip, rs, is, &w, &theta, 0, 0);
  double t1 = 1, t2 = 0, dw, dtheta, accel, wrapped, cycles, hidden;
  SetFirstCall(true);
  rl02a_(&instance, &t1, &w, &dw, &theta, &dtheta, &t2, &accel, &wrapped, &cycles, 0, 0, &hidden, 0,
         0, rp, ip, rs, is);
  EXPECT_NEAR(wrapped, 80, 1e-9);  // two turns per cycle
  EXPECT_NEAR(cycles, 1, 1e-12);
  EXPECT_NEAR(dtheta, 6000, 1e-8);
  EXPECT_EQ(accel, 5);
}

TEST_F(CallFormTest, Rcon00AndRcon00aAndVdsrv03d0) {
  const int instance = 1;
  // These two have no result to compare; the test only needs the calls to link and return.
  rcon00in_(&instance);
  rcon00ain_(&instance);
  double rp[] = {0, 250, 0}, v[3] = {}, o[3] = {}, omeg[3] = {}, euler[3] = {}, grid[3] = {},
         index = 0, matrix[9] = {}, acc[3] = {}, dacc[3] = {};
  vdsrv03d0in_(&instance, rp, v, o, omeg, euler, grid, &index, matrix, acc, dacc);
  // The position parameters are in mm and the stored position in m: 250 becomes 0.25.
  EXPECT_EQ(o[1], 0.25);
  EXPECT_EQ(matrix[4], 1);
}

TEST_F(CallFormTest, SensorInitialisations) {
  // Convention 2 turns each sensor's sign round, so the four results are the opposite of those for
  // convention 1.
  const int instance = 1, ip[] = {2};
  const double rp[] = {0, 1};
  double a, b, s, t;
  mecads1ain_(&instance, rp, ip, &a);
  mecads1bin_(&instance, rp, ip, &b);
  mecrss0ain_(&instance, rp, ip, &s);
  mects0ain_(&instance, rp, ip, &t);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(t, -1);
}

TEST_F(CallFormTest, Lmechmux0) {
  const int instance = 1, channels = 4, ip[] = {1};
  lmechmux0in_(&instance, &channels, ip);
  double scratch[12] = {10, 20, 30, 40};
  const double velocity[4] = {1, 2, 3, 4}, displacement[4] = {5, 6, 7, 8};
  double force[4];
  for (int i = 0; i < channels; ++i)
    force[i] = lmechmux0out1_(&instance, &channels, scratch, ip, &i);
  EXPECT_EQ(force[3], 40);
  // Passed by address as the trailing argument and set back to 0 before the next call, so that
  // both selectors start from the same value.
  int zero = 0;
  const int third = 2;
  EXPECT_EQ(lmechmux0out2_(&instance, &channels, &third, velocity, ip, &zero), 3);
  zero = 0;
  EXPECT_EQ(lmechmux0out3_(&instance, &channels, &third, displacement, ip, &zero), 7);
}

TEST_F(CallFormTest, Mccl0aa) {
  const int instance = 1;
  double rp[] = {-10, 10, 100, 0, 0.001}, rs[5] = {};
  int is[10] = {};
  mccl0aain_(&instance, rp, rs, is, 0, 0, 0, 0);
  double torque, gap1, gap2, hiddenSpring, hiddenDamping;
  double w1 = 0, th1 = 8, w2 = 0, th2 = 4;
  mccl0aa_(&instance, &torque, &w1, &th1, &w2, &th2, &gap1, &gap2, 0, 0, &hiddenSpring, 0, 0, 0, 0,
           &hiddenDamping, 0, 0, rp, rs, is);
  // The angles add up to 12 degree against stops at -10 and 10: gap1 = 12 + 10 = 22 and gap2 = 10
  // - 12 = -2. The 2 degree past the upper stop at 100 Nm/degree give 200 Nm.
  EXPECT_NEAR(torque, 200, 1e-9);
  EXPECT_NEAR(gap1, 22, 1e-12);
  EXPECT_NEAR(gap2, -2, 1e-12);
}

// The clutch: stick-slip with a stick angle of 1 degree, both maximum torques 1000 Nm.
TEST_F(CallFormTest, Mecfr2r0aClutchAndDamperHysteresis) {
  double rp[17] = {1000, 0, 0, 0, 10, 1000, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
  const int ip[] = {2, 1, 1, 1, 2};
  double rs[4];
  int is[4] = {};
  double tetdif = 0.25, dtetdif, hidden;
  const int one = 1;
  mecfr2r0ain_(&one, rp, ip, rs, is, &tetdif, 0, 0, 0, 0);
  // The speeds cancel, so there is no slip: the damping of the stuck state adds nothing and the
  // torque is the stick stiffness times 0.25 degree.
  double torque, w1 = 1, command = 0.5, w3 = -1;
  SetFirstCall(true);
  mecfr2r0a_(&one, &torque, &w1, &command, &w3, &tetdif, &dtetdif, 0, 0, 0, 0, 0, 0, &hidden, 0, 0,
             rp, ip, rs, is);
  EXPECT_NEAR(torque, 500 * 0.25, 1e-9);  // 500 Nm per degree of stick angle
  EXPECT_EQ(dtetdif, 0);

  // The damper hysteresis: tanh model with the signal as the torque, no states at all.
  double rp2[17] = {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int ip2[] = {1, 3, 1, 1, 1}, two = 2;
  double rs2[4];
  int is2[4] = {};
  mecfr2r0ain_(&two, rp2, ip2, rs2, is2, 0, 0, 0, 0, 0);
  // A slip of 5 rev/min in a band of 10 gives tanh(2 * 5 / 10) = tanh(1), so about 9.14 of the 12
  // Nm.
  double signal = 12, wa = 5, wb = 0;
  mecfr2r0a_(&two, &torque, &wa, &signal, &wb, 0, 0, 0, 0, 0, 0, 0, 0, &hidden, 0, 0, rp2, ip2, rs2,
             is2);
  EXPECT_NEAR(torque, 12 * std::tanh(1.0), 1e-12);
}

TEST_F(CallFormTest, Mecfr1r0a) {
  // The Coulomb and the stiction level are both 10 Nm, so with a signal of 1 the slipping torque
  // is 10 Nm with no drop at break-away.
  double rp[17] = {10, 0, 0, 0, 10, 10, 0, 0, 1, 0, 0.5, 0, 0, 0, 0, 0, 0};
  const int ip[] = {2, 1, 1, 1, 2}, instance = 1;
  double rs[4];
  int is[4] = {};
  double tetdif = 0, dtetdif, hidden;
  mecfr1r0ain_(&instance, rp, ip, rs, is, &tetdif, 0, 0, 0, 0);
  double torque, w = 100, signal = 1;
  SetFirstCall(true);
  tetdif = 2;  // beyond the stick angle while turning: slipping at 10 Nm
  mecfr1r0a_(&instance, &torque, &w, &signal, &tetdif, &dtetdif, 0, 0, 0, 0, 0, 0, &hidden, 0, 0,
             rp, ip, rs, is);
  SetFirstCall(false);
  // Only this second, ordinary call is checked; the one before it is the first call of the run, at
  // the same deflection.
  mecfr1r0a_(&instance, &torque, &w, &signal, &tetdif, &dtetdif, 0, 0, 0, 0, 0, 0, &hidden, 0, 0,
             rp, ip, rs, is);
  EXPECT_EQ(torque, 10);
}

}  // namespace
