/*
 * Checks the rotary springs, inertias, fixed frame, sensor signs and force multiplexer against
 * torques, speeds and powers worked out by hand in rev/min and degree. Each test runs a model's
 * init before its calculation call, because the init validates the parameters and may convert them
 * in place or fill the stored values that the calculation reads. Fatal errors are caught by Run,
 * which gives 1, and their text is compared with the captured error output. Output variables start
 * at -1 where a test must show that a model left them alone.
 */
#include "rotary_components.h"

#include "mechanical_sensors.h"
#include "mechanical_test_support.h"

namespace {

using RotaryTest = MechanicalTest;

TEST_F(RotaryTest, SpringDamperChecksStiffnessAndDampingBeforeStopping) {
  using Init = void (*)(const int*, double*);
  // Brings both inits to one signature so that the same cases run on each; RSD00 also needs a
  // deflection to start from, which RSD00A takes from its angles.
  const Init rsd00 = [](const int* i, double* rp) {
    double are = 0;
    rsd00in_(i, rp, nullptr, &are, nullptr, nullptr, nullptr, nullptr);
  };
  const Init rsd00a = [](const int* i, double* rp) {
    rsd00ain_(i, rp, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  const struct {
    double k, c;
    const char* messages;
  } cases[] = {
      {1, 0, ""},
      {0, 1, "\nRotary stiffness must be > 0"},
      {-2, 1, "\nRotary stiffness must be > 0"},
      {1, -0.1, "\nRotary damping must be >= 0"},
      {0, -1, "\nRotary stiffness must be > 0\nRotary damping must be >= 0"},
  };
  const struct {
    Init init;
    const char* code;
  } models[] = {{rsd00, "RSD00"}, {rsd00a, "RSD00A"}};
  const int instance = 2;
  for (const auto& model : models) {
    for (const auto& c : cases) {
      capture.Clear();
      // Built anew for each case since a successful init overwrites it. The third value is the
      // preload, which only RSD00A has.
      double rp[] = {c.k, c.c, 0};
      auto code = Run([&] { model.init(&instance, rp); });
      // An empty text marks a case that must be accepted.
      if (*c.messages == 0) {
        EXPECT_EQ(code, std::nullopt);
        EXPECT_EQ(capture.Err(), "");
        // The stored values are per radian and per rad/s: a stiffness of 1 Nm/degree becomes about
        // 57.3 Nm/rad.
        EXPECT_NEAR(rp[0], c.k / kDeg, 1e-12);
        EXPECT_NEAR(rp[1], c.c / kRpm, 1e-12);
      } else {
        EXPECT_EQ(code, 1);
        // With both values wrong the two messages come in this order, followed by a single closing
        // text, so the stop must wait until both checks have run.
        EXPECT_EQ(capture.Err(), c.messages + FatalClosing(model.code, instance));
      }
    }
  }
}

// Torques and powers from the units of the variables: 2 Nm/degree over 3 degree, 0.5
// Nm/(rev/min) over 60 rev/min of relative speed, which is 1 rev/s = 360 degree/s.
TEST_F(RotaryTest, SpringDamperIntegratesItsDeflectionFromThePortSpeeds) {
  const int instance = 1;
  double rp[] = {2, 0.5};
  double are = 3;
  rsd00in_(&instance, rp, nullptr, &are, nullptr, nullptr, nullptr, nullptr);
  // The relative speed is the sum of the port speeds, 100 - 40 = 60 rev/min, since each port has
  // its own sign.
  const double w1 = 100, w2 = -40;
  double to1, dare, tspring, tdamper, sAbs = -1, sHidden = -1, s = -1, dAbs = -1, dHidden = -1,
                                      d = -1;
  // Both requests are on: a asks for the absolute powers and b for the signed ones.
  int a = 1, b = 1;
  rsd00_(&instance, &to1, &w1, &w2, &are, &dare, &a, &sAbs, &sHidden, &b, &s, nullptr, &dAbs,
         &dHidden, nullptr, &d, &tspring, &tdamper, rp, nullptr);
  EXPECT_NEAR(tspring, 6, 1e-12);
  EXPECT_NEAR(tdamper, 30, 1e-12);
  EXPECT_NEAR(to1, 36, 1e-12);
  EXPECT_NEAR(dare, 360, 1e-10);
  EXPECT_NEAR(s, 6 * 2 * M_PI, 1e-10);  // torque times relative speed of 2 pi rad/s
  EXPECT_NEAR(d, 30 * 2 * M_PI, 1e-10);
  // Spring and damper power are both positive here, so the absolute values equal the signed ones.
  EXPECT_EQ(sAbs, s);
  EXPECT_EQ(dAbs, d);
  EXPECT_EQ(sHidden, -1);  // not an output evaluation with power outputs
  EXPECT_EQ(w1, 100);      // inputs are left exactly as they were
  EXPECT_EQ(are, 3);

  // Without damping the damper carries nothing.
  double undamped[] = {2, 0};
  // Needs its own array because rp already holds converted values. The power requests stay on, so
  // d must be overwritten with 0 and not keep its earlier value.
  rsd00in_(&instance, undamped, nullptr, &are, nullptr, nullptr, nullptr, nullptr);
  rsd00_(&instance, &to1, &w1, &w2, &are, &dare, &a, &sAbs, &sHidden, &b, &s, nullptr, &dAbs,
         &dHidden, nullptr, &d, &tspring, &tdamper, undamped, nullptr);
  EXPECT_EQ(tdamper, 0);
  EXPECT_EQ(d, 0);
}

TEST_F(RotaryTest, AngleDrivenSpringDamperCarriesItsPreloadAtZeroAngles) {
  const int instance = 1;
  double rp[] = {4, 0.2, 12};
  rsd00ain_(&instance, rp, nullptr, nullptr, nullptr, nullptr, nullptr);
  double t1, rtheta, tspring, tdamper;
  double zero = 0, w1 = 30, w2 = 20, th1 = 10, th2 = 5;
  // All speeds and angles are zero, so what remains is the preload alone.
  rsd00a_(&instance, &t1, &zero, &zero, &zero, &zero, &rtheta, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &tspring, &tdamper, rp, nullptr);
  EXPECT_NEAR(rtheta, 12.0 / 4, 1e-12);  // T0 / k in degree
  EXPECT_NEAR(t1, 12, 1e-12);
  // The angles add 10 + 5 = 15 degree to the 3 from the preload, and the speeds add up to 50
  // rev/min: 4 * 18 = 72 Nm plus 0.2 * 50 = 10 Nm.
  rsd00a_(&instance, &t1, &w1, &th1, &w2, &th2, &rtheta, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &tspring, &tdamper, rp, nullptr);
  EXPECT_NEAR(rtheta, 3 + 15, 1e-12);
  EXPECT_NEAR(tspring, 4 * 18, 1e-12);
  EXPECT_NEAR(tdamper, 0.2 * 50, 1e-12);
  EXPECT_NEAR(t1, 72 + 10, 1e-12);
}

TEST_F(RotaryTest, InertiaAcceleratesWithTheTorqueDifference) {
  const int instance = 1;
  double rp[] = {0.25}, w = 600;
  rl02in_(&instance, rp, nullptr, &w, nullptr, nullptr);
  double dw, accel, pAbs = -1, pHidden = -1, p = -1;
  const double t1 = 10.25, t2 = 10;  // T1 - T2 = J x 1 rad/s/s
  int a = 1, b = 1;
  rl02_(&instance, &t1, &w, &dw, &t2, &accel, &a, &pAbs, &pHidden, &b, &p, rp, nullptr);
  EXPECT_NEAR(accel, 1, 1e-12);
  EXPECT_NEAR(dw, 30 / M_PI, 1e-9);  // 1 rad/s/s in rev/min per second
  // Inertia times acceleration times speed: 0.25 * 1 * 62.8 rad/s, about 15.7 W.
  EXPECT_NEAR(p, 0.25 * 600 * kRpm, 1e-10);
  EXPECT_EQ(pHidden, -1);
  // Equal torques must give exactly zero, and the power from the call before must be overwritten.
  const double same = 10;
  rl02_(&instance, &same, &w, &dw, &t2, &accel, &a, &pAbs, &pHidden, &b, &p, rp, nullptr);
  EXPECT_EQ(accel, 0);
  EXPECT_EQ(p, 0);

  double zero[] = {0};
  capture.Clear();
  EXPECT_EQ(Run([&] { rl02in_(&instance, zero, nullptr, &w, nullptr, nullptr); }), 1);
  EXPECT_EQ(capture.Err(), "\nMoment of inertia must be > 0.\n" + FatalClosing("RL02"));
}

// The three power routes: request A absolute values, request B signed values, and the hidden
// variable only while the power outputs are on in an output evaluation.
TEST_F(RotaryTest, PowerOutputsFollowTheirRequests) {
  const int instance = 1;
  double rp[] = {2}, w = -300;
  rl02in_(&instance, rp, nullptr, &w, nullptr, nullptr);
  // The net torque of 5 - 1 = 4 Nm against a negative speed gives about -125.7 W, so the absolute
  // and the signed output can be told apart.
  const double t1 = 5, t2 = 1, power = 4 * -300 * kRpm;
  double dw, accel;
  const struct {
    bool a, b, on;
    double abs, hidden, sign;
  } cases[] = {
      {false, false, false, -1, -1, -1},
      {true, false, false, -power, -1, -1},
      {false, true, false, -1, -1, power},
      {false, false, true, -1, power, -1},
  };
  for (const auto& c : cases) {
    // Nothing switches the power outputs off again inside the loop, so the case that needs them
    // has to stay last in the table.
    if (c.on) EnablePowerOutputs();
    double pAbs = -1, pHidden = -1, p = -1;
    int flag = 1;
    // A null request means that the output is not wanted, and its variable must keep the -1.
    rl02_(&instance, &t1, &w, &dw, &t2, &accel, c.a ? &flag : nullptr, &pAbs, &pHidden,
          c.b ? &flag : nullptr, &p, rp, nullptr);
    EXPECT_NEAR(pAbs, c.abs, 1e-10);
    EXPECT_NEAR(pHidden, c.hidden, 1e-10);
    EXPECT_NEAR(p, c.sign, 1e-10);
  }
}

TEST_F(RotaryTest, InertiaWithModuloAngleChecksItsOptionAndInertia) {
  const struct {
    double j;
    int option;
    const char* messages;
  } cases[] = {
      {1, 1, ""},
      {1, 3, ""},
      {1, 0, "\nmodulo option must be in range [1..3].\n"},
      {1, 4, "\nmodulo option must be in range [1..3].\n"},
      {-1, 2, "\nMoment of inertia must be > 0.\n"},
      {0, 4, "\nMoment of inertia must be > 0.\n\nmodulo option must be in range [1..3].\n"},
  };
  const int instance = 3;
  for (const auto& c : cases) {
    capture.Clear();
    // The stored values start at 7 so that a skipped write would show up.
    double rp[] = {30, c.j}, rs[2] = {7, 7}, w = 0, theta = 0;
    const int ip[] = {c.option};
    auto code =
        Run([&] { rl02ain_(&instance, rp, ip, rs, nullptr, &w, &theta, nullptr, nullptr); });
    if (*c.messages == 0) {
      EXPECT_EQ(code, std::nullopt);
      // The offset is kept negated and in radian, ready to be added to the angle; the other stored
      // value starts at 0.
      EXPECT_NEAR(rs[1], -30 * kDeg, 1e-15);
      EXPECT_EQ(rs[0], 0);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("RL02A", instance));
    }
  }
}

// Keeps the parameters together with the stored values that must survive from one call to the
// next.
struct ModuloRun {
  double rp[2];
  int ip[1];
  double rs[2] = {};
};

// The inertia of 0.5 only has to pass the check, as the tests built on this look at angles and not
// at accelerations.
ModuloRun InitModulo(int option, double offsetDegree) {
  ModuloRun m{{offsetDegree, 0.5}, {option}};
  const int instance = 1;
  double w = 0, theta = 0;
  rl02ain_(&instance, m.rp, m.ip, m.rs, nullptr, &w, &theta, nullptr, nullptr);
  return m;
}

// Evaluates the angle outputs of theta [degree] at speed 60 rev/min.
std::pair<double, double> Wrap(ModuloRun& m, double theta, double* dtheta = nullptr) {
  // One zero serves as the torque on both sides, so the inertia does not accelerate. The run is
  // taken by reference because the cycle count must carry over to the next call.
  const int instance = 1;
  const double t = 0, w = 60;
  double dw, dth, accel, wrapped, cycles;
  rl02a_(&instance, &t, &w, &dw, &theta, &dth, &t, &accel, &wrapped, &cycles, nullptr, nullptr,
         nullptr, nullptr, nullptr, m.rp, m.ip, m.rs, nullptr);
  if (dtheta) *dtheta = dth;
  return {wrapped, cycles};
}

// Option 1 only subtracts the offset, option 2 wraps after 360 degree and option 3 after 720. The
// count rounds down, so -10 degree is cycle -1 with 350 left over, and 730 under option 3 is cycle
// 1 with 10 left over.
TEST_F(RotaryTest, ModuloAngleWrapsPastAFullTurnAndBelowZero) {
  const struct {
    int option;
    double offset, theta, wrapped, cycles;
  } cases[] = {
      {2, 0, 370, 10, 1},  {2, 0, -10, 350, -1},  {3, 0, 370, 370, 0}, {3, 0, 730, 10, 1},
      {1, 30, 100, 70, 0}, {1, 30, 1000, 970, 0}, {2, 90, 500, 50, 1},  // 500 - 90 = 410 degree
  };
  for (const auto& c : cases) {
    ModuloRun m = InitModulo(c.option, c.offset);
    // Each case starts a new run, and its first call must find the cycle straight from the angle.
    SetFirstCall(true);
    double dtheta;
    auto [wrapped, cycles] = Wrap(m, c.theta, &dtheta);
    EXPECT_NEAR(wrapped, c.wrapped, 1e-9) << c.option << " " << c.theta;
    EXPECT_NEAR(cycles, c.cycles, 1e-12);
    EXPECT_NEAR(dtheta, 360, 1e-9);  // 60 rev/min
  }
}

TEST_F(RotaryTest, ModuloCounterFollowsAcceptedPointsAndFreezesWhileLocating) {
  ModuloRun m = InitModulo(2, 0);
  SetFirstCall(true);
  EXPECT_NEAR(Wrap(m, 350).first, 350, 1e-9);
  SetFirstCall(false);
  // While locating, the counter is kept and the angle leaving its range is reported.
  SetMode(2);
  // The cycle is still 0 from the 350 degree point, so 365 comes back unwrapped although it is
  // past the full turn.
  auto located = Wrap(m, 365);
  EXPECT_NEAR(located.first, 365, 1e-9);
  EXPECT_EQ(located.second, 0);
  EXPECT_EQ(Flag(), 3);
  SetMode(0);
  // The same angle at an accepted point now moves the count on: 365 - 360 = 5 degree in cycle 1.
  auto accepted = Wrap(m, 365);
  EXPECT_NEAR(accepted.first, 5, 1e-9);
  EXPECT_NEAR(accepted.second, 1, 1e-12);
  // 1085 = 3 * 360 + 5, so the count goes from 1 to 3 in a single call. Repeating the call must
  // leave it at 3.
  EXPECT_NEAR(Wrap(m, 1085).first, 5, 1e-9);  // three turns
  EXPECT_NEAR(Wrap(m, 1085).second, 3, 1e-12);
}

TEST_F(RotaryTest, FixedFrameTakesItsPositionAndAnIdentityMatrix) {
  const int instance = 1;
  double rp[] = {1000, 0, -500};
  double v[3] = {0.5, 0.5, 0.5}, o[3] = {1, 2, 3}, omega[3] = {}, euler[3] = {}, grid[3] = {};
  double index = 0, matrix[9], a[3] = {}, da[3] = {};
  // Filled with 9 so that each element, including the zeros, has to be written by the init.
  for (double& e : matrix) e = 9;
  vdsrv03d0in_(&instance, rp, v, o, omega, euler, grid, &index, matrix, a, da);
  // The position in mm is added to what o already holds: 1 + 1 = 2, 2 + 0 = 2 and 3 - 0.5 = 2.5 m.
  EXPECT_NEAR(o[0], 2, 1e-15);
  EXPECT_NEAR(o[1], 2, 1e-15);
  EXPECT_NEAR(o[2], 2.5, 1e-15);
  // The velocity given by the caller must come through unchanged.
  EXPECT_EQ(v[0], 0.5);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], i == 0 || i == 4 || i == 8 ? 1 : 0);
}

TEST_F(RotaryTest, SensorsStoreTheSignOfTheirConvention) {
  using Init = void (*)(const int*, const double*, const int*, double*);
  // sign1 is the sign stored for convention 1; convention 2 must store its opposite.
  const struct {
    Init init;
    const char* code;
    double sign1;
  } sensors[] = {{mecads1ain_, "MECADS1A", -1},
                 {mecads1bin_, "MECADS1B", 1},
                 {mecrss0ain_, "MECRSS0A", -1},
                 {mects0ain_, "MECTS0A", 1}};
  const int instance = 1;
  const double rp[] = {10, 2};
  for (const auto& s : sensors) {
    for (int convention : {1, 2}) {
      double rs[1] = {};
      const int ip[] = {convention};
      ASSERT_EQ(Run([&] { s.init(&instance, rp, ip, rs); }), std::nullopt);
      EXPECT_EQ(rs[0], convention == 1 ? s.sign1 : -s.sign1) << s.code;
    }
    // One value just below and one just above the allowed range.
    for (int convention : {0, 3}) {
      capture.Clear();
      double rs[1] = {};
      const int ip[] = {convention};
      EXPECT_EQ(Run([&] { s.init(&instance, rp, ip, rs); }), 1);
      EXPECT_EQ(capture.Err(), "\nsign convention: positive from must be in range [1..2].\n" +
                                   FatalClosing(s.code));
    }
  }
  // The model's signal gain * (sign * measured - offset): convention 1 of MECADS1A at
  // 30 degree with offset 10 and gain 2 reads 2 * (-30 - 10).
  double rs[1];
  const int one[] = {1};
  mecads1ain_(&instance, rp, one, rs);
  // The stored sign is -1, so the reading is 2 * (-1 * 30 - 10) = -80.
  EXPECT_EQ(rp[1] * (rs[0] * 30 - rp[0]), -80);
}

TEST_F(RotaryTest, ForceMultiplexerHasOneMergeMethodAndSelectsByIndex) {
  const int instance = 1, n = 4, one[] = {1}, two[] = {2};
  EXPECT_EQ(Run([&] { lmechmux0in_(&instance, &n, one); }), std::nullopt);
  // Method 1 is the only one accepted, so 2 is already out of range. The additional null goes to
  // an optional last argument that the call above leaves out.
  EXPECT_EQ(Run([&] { lmechmux0in_(&instance, &n, two, nullptr); }), 1);
  EXPECT_EQ(capture.Err(),
            "\nmerge forces method must be in range [1..1].\n" + FatalClosing("LMECHMUX0"));
  const double forces[] = {1, 2, 3, 4}, velocities[] = {-1, -2, -3, -4}, x[] = {5, 6, 7, 8};
  // The index starts at 0, and each selector must return the entry of its own array at that index.
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(lmechmux0out1_(&instance, &n, forces, one, &i), forces[i]);
    EXPECT_EQ(lmechmux0out2_(&instance, &n, &i, velocities, one), velocities[i]);
    EXPECT_EQ(lmechmux0out3_(&instance, &n, &i, x, one), x[i]);
  }
}

}  // namespace
