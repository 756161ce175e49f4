/*
 * Checks a detailed gear contact by calling its pointer-argument routines directly and comparing
 * forces, speeds, losses and message texts with formulas worked out in the tests. A test
 * initialises from real, integer and text parameters, which fills the work arrays, then asks for
 * the output speed or evaluates the contact with those same arrays. The cases go from a rigid mesh
 * through constant, Hertz, varying and tabulated stiffness to rejected input. Calls that may stop
 * the program go through Run, whose empty result means a normal return and whose value 1 means a
 * fatal stop.
 */
#include "detailed_gear_contact.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

// Holds the arguments of the contact routines as members, because one test passes the same
// parameters, work arrays and states through several calls. Init has to come first; a test then
// sets the inputs it needs, calls Evaluate and reads the results from the members.
class DetailedContactTest : public GearTest {
 protected:
  // Loads the parameters and runs the initialisation. The start displacement x0 is in mm and goes
  // into x before the call, since the routine receives its address and checks it when there is
  // backlash.
  std::optional<int> Init(std::vector<double> reals, std::vector<int> ints, double x0 = 0,
                          std::vector<std::string> texts = {}) {
    rp = std::move(reals);
    ip = std::move(ints);
    names = std::move(texts);
    tp.clear();
    // The pointers refer into the strings held by names, so they are taken after the move and stay
    // valid until names is next changed. The tp.clear() before the loop drops those of an earlier
    // Init.
    for (std::string& t : names) tp.push_back(t.data());
    x = x0;
    // This number reappears in the warnings as "instance 1", so the expected texts depend on it.
    const int instance = 1;
    return Run([&] {
      trgt01cin_(&instance, rp.data(), ip.data(), tp.data(), rs, is, angles, &axial, &x, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  // One evaluation with every variable present.
  std::optional<int> Evaluate() {
    const int instance = 1;
    return Run([&] {
      // Some output positions share one member: the first two magnitudes both go to magnitudes[0],
      // and signedPowers[0] is also bound twice. A test therefore sees just the value written last
      // to such an element.
      trgt01c_(&instance, &force, &v1, mating, &axial, &w2, &t2, &t3, &wg0, &nu12, &normalForce,
               &loadPerWidth, &flow[0], &flow[1], &flow[2], &flow[3], &contactLoss, &rollingLoss,
               &powerBody, &powerTeeth, &lost, &x, &dx, &omega, &domega, &theta, &dtheta,
               &stiffness, &dampingPower, &magnitudes[0], &magnitudes[0], nullptr, &magnitudes[1],
               nullptr, &magnitudes[2], &balance, &pairs, &powers[0], &signedPowers[0],
               &signedPowers[0], &powers[1], nullptr, &signedPowers[1], &powers[2], nullptr,
               &signedPowers[2], rp.data(), ip.data(), tp.data(), rs, is);
    });
  }
  // Gives the gear speed in rev/min. A rigid mesh derives it from v1 and the radius, whereas an
  // elastic mesh returns the state omega unchanged, so v1 or omega must be set beforehand.
  double Output() {
    const int instance = 1, zero = 0;
    return trgt01cout_(&instance, &v1, &omega, rp.data(), ip.data(), tp.data(), rs, is, &zero);
  }

  std::vector<double> rp;
  std::vector<int> ip;
  std::vector<std::string> names;
  std::vector<char*> tp;
  // Filled by the initialisation and handed on to the other calls. Init does not clear these
  // arrays, so in a loop over cases they still hold the values of the previous case.
  double rs[26] = {};
  int is[18] = {};
  // axial starts at a nonzero value so that the zero expected after initialisation shows that it
  // was written.
  double angles[2] = {}, axial = 5;
  // The mating gear pair: 40 mm, contact assumption 4, steel.
  double mating[7] = {40, 42, 2.1e11, 0.3, 0, 4, 0};
  // Units differ between members: speeds are in rev/min, x in mm, dx in mm/s, theta in degrees and
  // v1 in m/s. Expected values in the tests are converted to SI units first.
  double force = 0, v1 = 0, w2 = 0, t2 = 0, t3 = 0, wg0 = 0, nu12 = 0, normalForce = 0,
         loadPerWidth = 0, flow[4] = {}, contactLoss = 0, rollingLoss = 0, powerBody = 0,
         powerTeeth = 0, lost = 0, x = 0, dx = 0, omega = 0, domega = 0, theta = 0, dtheta = 0,
         stiffness = 0, dampingPower = 0, magnitudes[3] = {}, balance = 0, pairs = 0,
         powers[3] = {}, signedPowers[3] = {};
};

TEST_F(DetailedContactTest, RigidContactInTheModelsCallForm) {
  // R = 60 mm, helix 0, pressure angle 20 degrees, c_v = 0.01 Nm/(rev/min).
  ASSERT_EQ(Init({60, 0, 20, 0.01}, {1, 1, 1}), std::nullopt);
  EXPECT_EQ(axial, 0);
  // The angles come back as pressure angle, then helix angle, the reverse of their order in the
  // parameters.
  EXPECT_EQ(angles[0], 20);
  EXPECT_EQ(angles[1], 0);
  SetFirstCall(true);
  SetPowerOutputs(true);
  const int instance = 1, zero = 0;
  // The powers start at -1 so that the zeros expected later for p2 and p3 prove that both were
  // written.
  double v = 4.0, placeholder = 0, speed, torque2 = 30, torque3 = -2, secondary, efficiency, total,
         p1 = -1, p2 = -1, p3 = -1;
  speed = trgt01cout_(&instance, &v, nullptr, rp.data(), ip.data(), nullptr, rs, is, &zero);
  trgt01c_(&instance, &force, &v, mating, &placeholder, &speed, &torque2, &torque3, &secondary,
           &efficiency, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, &total, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &p1,
           nullptr, nullptr, &p2, nullptr, nullptr, &p3, nullptr, nullptr, rp.data(), ip.data(),
           nullptr, rs, is);
  EXPECT_EQ(capture.Err(), "") << "the rigid contact needs nothing of the mating gear";
  // The gear follows the mating gear through the radii, in the opposite sense.
  const double wg = -v / 0.06;
  // With v = 4 m/s and R = 0.06 m, wg is -66.67 rad/s, or about -636.6 rev/min.
  EXPECT_NEAR(speed * kRpm, wg, 1e-12);
  EXPECT_NEAR(secondary * kRpm, wg, 1e-12);
  // Torque balance of the massless gear: R F = T2 - T3 + c_v wg.
  const double viscous = 0.01 * 9.54929658551372;
  // In numbers, the viscous torque is 0.0955 * -66.67 = -6.37 Nm, so R F = 32 - 6.37 = 25.63 Nm
  // and F is about 427 N.
  EXPECT_NEAR(0.06 * force, torque2 - torque3 + viscous * wg, 1e-12);
  EXPECT_NEAR(total, viscous * wg * wg, 1e-9);
  EXPECT_EQ(efficiency, 1);
  EXPECT_EQ(p1, total);
  EXPECT_EQ(p2, 0);
  EXPECT_EQ(p3, 0);
}

// In the powertrain's call form the initialisation gets no state for the relative displacement
// and no text parameters: an elastic mesh or a table chosen through the integers stops there
// with its reason (a rigid mesh with a constant efficiency needs neither).
TEST_F(DetailedContactTest, WhatTheModelsCallFormCannotHoldStopsTheInitialisation) {
  // Each text is the complete report of one reason. When both apply, the elastic message comes
  // first and the table message follows before the single stop, so the checks must gather their
  // messages.
  const std::string elastic =
      "\nAn elastic mesh is not possible in this model: it has no state for the relative "
      "displacement.\n";
  const std::string table =
      "\nA stiffness or efficiency table is not possible in this model: it has no text parameter "
      "for it.\n";
  const struct {
    std::vector<double> rp;
    // The first integer selects the stiffness, 1 being rigid. An elastic mesh has a backlash
    // integer next, so the loss option is second in a rigid list but third in an elastic one.
    std::vector<int> ip;
    std::string messages;  // "" accepted
  } cases[] = {
      {{60, 0, 20, 0.01}, {1, 1, 1}, ""},
      {{60, 0, 20, 1.0, 10, 0}, {1, 2, 1}, ""},
      {{60, 0, 20, 0, 0.01, 1e8, 0}, {2, 1, 1, 1}, elastic},
      {{60, 0, 20, 0, 0.01, 1e8, 0, 210000, 0.3, 1}, {3, 1, 1, 1}, elastic},
      {{60, 0, 20, 0, 0.01, 0}, {5, 1, 1, 1, 20, 1}, elastic + table},
      {{60, 0, 20, 10, 0}, {1, 3, 1, 2, 1}, table},
      {{60, 0, 20, 10, 0}, {1, 4, 1, 2, 1}, table},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ip));
    capture.Clear();
    // The parameters are set by hand because Init would pass the address of x, and with it the
    // state whose absence is under test.
    rp = c.rp;
    ip = c.ip;
    const int instance = 1;
    const auto code = Run([&] {
      trgt01cin_(&instance, rp.data(), ip.data(), nullptr, rs, is, angles, &axial, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    if (c.messages.empty()) {
      EXPECT_EQ(code, std::nullopt) << capture.Err();
      EXPECT_EQ(capture.Err(), "");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("TRGT01C"));
    }
  }
}

TEST_F(DetailedContactTest, RigidMeshWithAGearPairConservesPower) {
  double pair[17] = {}, pairReal[] = {40, 0};
  int pairInt[] = {1, 1}, pairStore[6] = {};
  const int instance = 1, zero = 0;
  trgt01bin_(&instance, pairReal, pairInt, pair, pairStore, mating, nullptr, nullptr);
  ASSERT_EQ(Init({60, 0, 20, 0}, {1, 1, 1}), std::nullopt);
  double pairSpeed = 1500, pairT2 = 100, pairT3, pairGear, pairLost;
  // The calls form a chain that must keep this order: the pair's speed gives the contact velocity,
  // this gives the gear speed, the evaluation gives the force, and the force gives the pair's free
  // torque. At 1500 rev/min the gear turns at -1000 rev/min.
  v1 = trgt01bout_(&instance, &pairSpeed, pairReal, pairInt, pair, pairStore, &zero);
  w2 = Output();
  t2 = 30, t3 = 0;
  ASSERT_EQ(Evaluate(), std::nullopt);
  trgt01b_(&instance, &v1, &force, &pairT2, &pairT3, &pairSpeed, &pairGear, nullptr, nullptr,
           nullptr, nullptr, nullptr, nullptr, &pairLost, nullptr, nullptr, nullptr, nullptr,
           nullptr, pairReal, pairInt, pair, pairStore);
  EXPECT_NEAR(w2 / pairSpeed, -40.0 / 60.0, 1e-12) << "speeds in the inverse ratio of the radii";
  // 30 Nm over 60 mm give 500 N. On the 40 mm pair this is 20 Nm, so pairT3 becomes 80 Nm and each
  // side carries about 3142 W.
  EXPECT_NEAR(force, 500, 1e-9);
  // Without losses the power leaving one shaft enters the other.
  const double pairPower = pairSpeed * kRpm * (pairT2 - pairT3);
  const double gearPower = w2 * kRpm * (t2 - t3);
  EXPECT_NEAR(pairPower, -gearPower, 1e-9);
}

TEST_F(DetailedContactTest, RigidContactWithConstantEfficiency) {
  // Efficiency 0.9, velocity threshold 10 rev/min.
  ASSERT_EQ(Init({60, 0, 20, 0.9, 10, 0}, {1, 2, 1}), std::nullopt);
  // The four sign combinations make the gear both driving and driven in each sense of rotation.
  for (double v : {-6.0, 6.0}) {
    for (double torque : {-40.0, 40.0}) {
      v1 = v, t2 = torque, t3 = 0;
      ASSERT_EQ(Evaluate(), std::nullopt);
      const double wg = -v / 0.06;
      // Far above the smoothing scales the loss is a tenth of the driving power, or a
      // ninth of the driven one: the mesh efficiency is 0.9 either way.
      EXPECT_NEAR(nu12, 0.9, 1e-9) << v << " " << torque;
      // The viscous coefficient is zero here, so the contact loss is the whole loss.
      EXPECT_NEAR(lost, contactLoss, 1e-12);
      // wg * torque is +4000 or -4000 W. The positive case loses 444.4 W, so 4444.4 W enter the
      // mesh for 4000 W out; the negative case loses 400 W of the 4000 W supplied.
      EXPECT_NEAR(contactLoss, std::fabs(wg * torque) * (wg * torque > 0 ? 1 / 0.9 - 1 : 0.1),
                  1e-9);
      // The loss torque carries the loss.
      EXPECT_NEAR((0.06 * force - (t2 - t3)) * wg, lost, 1e-9 * lost);
    }
  }
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(DetailedContactTest, ZeroEfficiencyPassesSilentlyAndStaysFinite) {
  // Accepted at initialisation and by the range check, but a driven gear cannot divide by it.
  ASSERT_EQ(Init({60, 0, 20, 0.0, 10, 0}, {1, 2, 1}), std::nullopt);
  // This gives wg = -100 rad/s and wg * t2 = +4000 W, the sign for which the loss formula contains
  // 1 / efficiency.
  v1 = 6, t2 = -40;
  ASSERT_EQ(Evaluate(), std::nullopt);
  EXPECT_EQ(capture.Err(), "");
  EXPECT_TRUE(std::isfinite(force));
  EXPECT_TRUE(std::isfinite(lost));
  EXPECT_TRUE(std::isfinite(nu12));
}

TEST_F(DetailedContactTest, ElasticContactStatesAndDerivatives) {
  // Constant stiffness 1e8 N/m, damping 1000 N s/m, J = 0.01 kg m2, c_v 0.001.
  ASSERT_EQ(Init({60, 0, 20, 1e8, 1000, 0.01, 0.001}, {2, 1, 1, 1}, 0.01), std::nullopt);
  // Assumption 3 raises no stiffness message, which the empty output expected below relies on.
  mating[5] = 3;
  SetFirstCall(true);
  v1 = 2, x = 0.01, omega = -300, theta = 45, t2 = 10, t3 = 2;
  w2 = Output();
  EXPECT_EQ(w2, omega);
  ASSERT_EQ(Evaluate(), std::nullopt);
  EXPECT_EQ(capture.Err(), "");
  const double w = -300 * kRpm, viscous = 0.001 * 9.54929658551372;
  // The approach speed is 2 - 0.06 * 31.416 = 0.115 m/s, the small difference of two surface
  // speeds.
  const double u = 2 + 0.06 * w;
  EXPECT_NEAR(dx, u / 0.001, 1e-9) << "mm/s";
  // x = 0.01 mm is 1e-5 m, so the spring gives 1000 N and the damper 115 N. Positive displacement
  // and approach both make the force negative, here about -1115 N.
  EXPECT_NEAR(force, -(1e8 * 1e-5 + 1000 * u), 1e-9);
  EXPECT_EQ(stiffness, 1e8);
  // The torques sum to -66.90 - 10 + 2 + 0.30 = -74.60 Nm, which gives about -7460 rad/s2 for J =
  // 0.01. The result member holds this in rev/min per second, hence the conversion in the check.
  const double acceleration = (0.06 * force - t2 + t3 - viscous * w) / 0.01;
  EXPECT_NEAR(domega * kRpm, acceleration, 1e-12 * std::fabs(acceleration));
  EXPECT_NEAR(dtheta, -1800, 1e-9) << "300 rev/min are 1800 degree/s";
  EXPECT_NEAR(dampingPower, 1000 * u * u, 1e-9);
  EXPECT_NEAR(lost, 1000 * u * u + viscous * w * w, 1e-9);
  EXPECT_NEAR(wg0, -300, 1e-10);
  EXPECT_EQ(x, 0.01) << "states are read, not written";
  EXPECT_EQ(omega, -300);
  // Power outputs by magnitude: losses, kinetic power J w dw/dt, contact power -u F - P_d.
  EXPECT_NEAR(magnitudes[0], lost, 1e-12);
  EXPECT_NEAR(magnitudes[1], std::fabs(0.01 * w * domega * kRpm), 1e-9);
  // -u F is 128.3 W and the damper takes 13.2 W. The remaining 115 W is the rate at which the
  // spring stores energy, 1000 N * 0.115 m/s.
  EXPECT_NEAR(signedPowers[2], -u * force - dampingPower, 1e-9);
}

TEST_F(DetailedContactTest, BacklashFlanks) {
  // gap 0.1 mm, stiffness 1e8, damping 500, damping penetration 0.01 mm.
  ASSERT_EQ(Init({60, 0, 20, 0.1, 1e8, 500, 0.01, 0.01, 0}, {2, 2, 1, 1}, -0.01), std::nullopt);
  // A start outside the gap is reported, yet the initialisation still returns normally.
  EXPECT_EQ(capture.Err(),
            "\nInitial relative displacement should be in the interval [0, gap]"
            "\nWarning in TRGT01C instance 1.\n");
  mating[5] = 3;
  // With the gear at rest the approach speed is v1 itself, which is the 0.5 in the expected
  // damping.
  v1 = 0.5, omega = 0;
  const struct {
    double x;
    // -1 stands for contact at x <= 0, 1 for contact at x >= gap, and 0 for free play between
    // them.
    double balance;
    double force;  // elastic part
  } cases[] = {    // At either end of the gap a flank touches, without force yet.
               {0.05, 0, 0},
               {0.0, -1, 0},
               {0.1, 1, 0},
               {0.13, 1, -1e8 * 0.03e-3},
               {-0.02, -1, 1e8 * 0.02e-3}};
  for (const auto& c : cases) {
    x = c.x;
    ASSERT_EQ(Evaluate(), std::nullopt);
    EXPECT_EQ(balance, c.balance) << c.x;
    EXPECT_EQ(stiffness, c.balance == 0 ? 0 : 1e8) << c.x;
    const double penetration = c.balance > 0 ? (c.x - 0.1) * 1e-3 : -c.x * 1e-3;
    // The factor grows from zero with penetration, so the damping does not jump on touching. At x
    // = 0.13 mm it is 1 - exp(-3) = 0.95, giving 237.6 N on top of 3000 N.
    const double damping = 500 * 0.5 * (1 - std::exp(-penetration / 1e-5));
    // The damping term keeps its sign on both flanks because the approach speed is the same: at x
    // = -0.02 mm it reduces the 2000 N to about 1784 N.
    EXPECT_NEAR(force, c.balance == 0 ? 0 : c.force - damping, 1e-9) << c.x;
  }
}

TEST_F(DetailedContactTest, VaryingStiffnessOverTheMeshPeriod) {
  // 20 teeth; km 3e8, ke 1e8, contact ratio 1.6, c2 0.9.
  ASSERT_EQ(Init({60, 0, 20, 3e8, 1e8, 1.6, 0.9, 100, 0.01, 0}, {4, 1, 1, 1, 20}), std::nullopt);
  mating[5] = 3;
  for (double angle : {10.0, -10.0}) {
    theta = angle, x = 0.001;
    ASSERT_EQ(Evaluate(), std::nullopt);
    // p is the position in mesh periods, 20 * 10 / 360 = 0.556. It is computed for +10 degrees and
    // also used for -10, so both angles must give the same stiffness.
    const double p = 20 * 10.0 / 360, km = 3e8, ke = 1e8, eps = 1.6, c2 = 0.9;
    int twoPairs = 0;
    EXPECT_NEAR(stiffness, trmeshstiffness_(&p, &km, &ke, &eps, &c2, &twoPairs), 1e-3);
    EXPECT_EQ(pairs, 2) << angle;
  }
  theta = 14;  // 0.778 periods: one pair
  ASSERT_EQ(Evaluate(), std::nullopt);
  // A contact ratio of 1.6 gives two pairs over 0.6 of the period: 0.556 lies within that part,
  // 0.778 beyond it.
  EXPECT_EQ(pairs, 1);
}

TEST_F(DetailedContactTest, HertzStiffnessAndTheMatingGearsAssumption) {
  // Hertz size 20 mm in series with 1e9 N/m; local steel 2.0e11, 0.29.
  const std::vector<double> reals = {60, 0, 20, 0.29, 2.0e11, 1e9, 100, 20, 0.01, 0};
  ASSERT_EQ(Init(reals, {3, 1, 1, 1}), std::nullopt);
  SetFirstCall(true);
  x = 0.002;
  ASSERT_EQ(Evaluate(), std::nullopt);
  EXPECT_EQ(capture.Err(), "");
  const double reduced = 1 / ((1 - 0.3 * 0.3) / 2.1e11 + (1 - 0.29 * 0.29) / 2.0e11);
  // The initialisation receives nothing of the mating gear, so this combination of both materials
  // can be formed no earlier than the evaluation.
  EXPECT_NEAR(rs[23], 2 * reduced, 1e-3);
  // The 20 mm size enters as half, 0.01 m, and x = 0.002 mm as 2e-6 m. This gives about 2.12e7
  // N/m, and 2.07e7 N/m in series with 1e9, so the Hertz part dominates.
  const double kh = 4.0 / 3.0 * reduced * std::sqrt(0.01) * std::sqrt(2e-6);
  EXPECT_NEAR(stiffness, 1 / (1 / 1e9 + 1 / kh), 1e-6 * stiffness);

  // A mating gear with materials but without the stiffness assumption: a warning.
  mating[5] = 2;
  capture.Clear();
  ASSERT_EQ(Evaluate(), std::nullopt);
  EXPECT_EQ(capture.Err(),
            "\nAssumption of contact stiffness not done in the connected gear.\n"
            "\nWarning in TRGT01C instance 1.\n");
  // Without materials the Hertz law cannot work: the fatal stop.
  mating[5] = 1;
  // The captured text accumulates, so the earlier warning has to go before the exact comparison
  // with the fatal report.
  capture.Clear();
  EXPECT_EQ(Evaluate(), 1);
  EXPECT_EQ(capture.Err(), "\nAssumption of contact stiffness not done in the connected gear.\n" +
                               FatalClosing("TRGT01C"));
}

TEST_F(DetailedContactTest, FirstEvaluationMessagesByOptions) {
  const struct {
    std::vector<double> rp;
    std::vector<int> ip;
    double assumption;
    const char* messages;
  } cases[] = {
      // Constant stiffness and constant efficiency: both messages for assumption 1.
      {{60, 0, 20, 0.9, 1e8, 100, 0.01, 10, 0},
       {2, 1, 2, 1},
       1,
       "\nAssumption of contact stiffness not done in the connected gear.\n"
       "\nAssumption of contact losses not done in the connected gear.\n"},
      {{60, 0, 20, 0.9, 1e8, 100, 0.01, 10, 0},
       {2, 1, 2, 1},
       2,
       "\nAssumption of contact stiffness not done in the connected gear.\n"},
      {{60, 0, 20, 0.9, 1e8, 100, 0.01, 10, 0},
       {2, 1, 2, 1},
       3,
       "\nAssumption of contact losses not done in the connected gear.\n"},
      // A rigid contact with a constant efficiency does not look at the mating gear.
      {{60, 0, 20, 0.9, 10, 0}, {1, 2, 1}, 1, ""},
  };
  for (const auto& c : cases) {
    capture.Clear();
    ASSERT_EQ(Init(c.rp, c.ip), std::nullopt);
    mating[5] = c.assumption;
    SetFirstCall(true);
    v1 = 1, t2 = 5;
    ASSERT_EQ(Evaluate(), std::nullopt);
    // An empty text means no output whatsoever. Otherwise one closing warning line follows, even
    // when two messages precede it.
    const std::string expected =
        *c.messages ? std::string(c.messages) + "\nWarning in TRGT01C instance 1.\n" : "";
    EXPECT_EQ(capture.Err(), expected) << c.assumption;
  }
}

TEST_F(DetailedContactTest, InitialisationChecksAndTables) {
  // The table spans 2 teeth, so 20 teeth fit its range ten times while 21 teeth do not. Its first
  // and last values agree, as the periodic spline requires.
  const std::string good = WriteFile("k.txt", "# Table format: 1D\n0 2e8\n1 1e8\n2 2e8\n");
  const std::string uneven = WriteFile("u.txt", "# Table format: 1D\n0 2e8\n1 1e8\n2 1e8\n");
  const std::string efficiency =
      WriteFile("e.txt", "# Table format: 2D\n2 2\n0 3000\n0 100\n0.9 0.95 0.92 0.97\n");
  const std::vector<double> stiffnessReals = {60, 0, 20, 100, 0.01, 0};
  // Limits are tested from both sides: efficiencies 0 and 1 and a helix of -90 degrees pass, while
  // 1.01 and 90.5 stop. Several bad integers in one list are reported together before the stop.
  const struct {
    std::vector<double> rp;
    std::vector<int> ip;
    std::vector<std::string> texts;
    std::string messages;
  } cases[] = {
      {stiffnessReals, {5, 1, 1, 1, 20, 1}, {good}, ""},
      {stiffnessReals,
       {5, 1, 1, 1, 21, 1},
       {good},
       "\nCheck gear variable stiffness data, the definition range must be a multiple of the "
       "number of teeth.\n" +
           FatalClosing("TRGT01C")},
      // The periodic spline refuses the table with its own reason first.
      {stiffnessReals,
       {5, 1, 1, 1, 20, 1},
       {uneven},
       "\n\nFor cyclic linear splines the first and last y-values must be the same.\n\n"
       "Terminating program\n\nCheck gear variable stiffness data.\n" +
           FatalClosing("TRGT01C")},
      {{60, 0, 20, 1.0, 10, 0}, {1, 2, 1}, {}, ""},
      {{60, 0, 20, 0.0, 10, 0}, {1, 2, 1}, {}, ""},
      {{60, 0, 20, 1.01, 10, 0},
       {1, 2, 1},
       {},
       "\nConstant gear efficiency at port 1 must be 0 < eff < 1" + FatalClosing("TRGT01C")},
      {{60, -90, 20, 0}, {1, 1, 1}, {}, ""},
      {{60, 90.5, 20, 0},
       {1, 1, 1},
       {},
       RangeReport("TRGT01C", 1, "helix angle unsuitable", "90.5")},
      {{60, 0, 20, 10, 0}, {1, 4, 1, 2, 1}, {efficiency}, ""},
      {{60, 0, 20, 10, 0},
       {1, 4, 1, 4, 0},
       {efficiency},
       "\n\nFor 2D linear splines the left-hand data out of range indicator must be 1 or 3.\n\n"
       "\nCheck gear efficiency data.\n"
       "\ninput data out of range 1 must be in range [1..3].\n"
       "\ndiscontinuity handling for variable efficiency 1 must be in range [1..2].\n" +
           FatalClosing("TRGT01C")},
      {{60, 0, 20, 0, 0.01, 0},
       {0, 3, 1, 1},
       {},
       "\ncontact stiffness must be in range [1..5].\n\nbacklash 1 must be in range [1..2].\n" +
           FatalClosing("TRGT01C")},
  };
  for (const auto& c : cases) {
    capture.Clear();
    const auto code = Init(c.rp, c.ip, 0, c.texts);
    // Every message in this table belongs to a fatal stop; none is a mere warning.
    EXPECT_EQ(code, c.messages.empty() ? std::nullopt : std::optional<int>(1)) << c.messages;
    EXPECT_EQ(capture.Err(), c.messages);
  }
  // The efficiency table's speed axis in rad/s: 1500 rev/min halfway.
  ASSERT_EQ(Init({60, 0, 20, 10, 0}, {1, 4, 1, 2, 1}, 0, {efficiency}), std::nullopt);
  EXPECT_EQ(is[5], 2);
  EXPECT_EQ(is[6], 2);
  int source = 3, warning = 0, disc = 1;
  double speed = 1500 * 0.10471975511965977, load = 50, vs = 1, fs = 0.1, constant = 0, eta, e;
  // The table is reached through is[7], so this call depends on the Init just before it.
  trgearefficiency_(&speed, &load, &vs, &fs, &constant, &is[7], &disc, &source, &eta, &e, &warning);
  // 1500 rev/min and a load of 50 are the midpoints of both axes, so bilinear interpolation gives
  // the mean of the four corners, 0.935.
  EXPECT_NEAR(eta, (0.9 + 0.95 + 0.92 + 0.97) / 4, 1e-12);
  // Module data come first: with paddling and teeth geometry 2 the radius is the third real.
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  ASSERT_EQ(Init({5, 150, 50, 55, 44, 0, 10, 20, 30, 10, 0}, {1, 1, 2, 1, 20, 2}), std::nullopt);
  v1 = 3;
  EXPECT_NEAR(Output() * kRpm, -3 / 0.05, 1e-12);
  // The oil value is found in the work array after initialisation, so the oil must be defined
  // before Init.
  EXPECT_EQ(rs[3], 0.0348);
}

}  // namespace
