#include "rotary_friction.h"

#include <functional>

#include "mechanical_test_support.h"

namespace {

// A parameter set that passes every check of every model: Coulomb 100 Nm, coefficient 0.3,
// no offset, diameter 50 mm, stick velocity 10 rev/min, stiction 120 Nm and 0.4, Stribeck
// velocity 20 rev/min, stick angle 1 degree, stiffness 50 Nm/degree, stiction damping 2,
// Dahl alpha 1.5, contact stiffness 1e4, no bristle damping, viscous 0.1, Stribeck alpha 2.
struct Friction {
  double rp[17] = {100, 0.3, 0, 50, 10, 120, 0.4, 20, 1, 50, 2, 1.5, 1e4, 0, 0, 0.1, 2};
  int ip[5] = {1, 1, 1, 1, 2};
  double rs[4] = {};
  int is[3] = {};
  double tetdif = 0, dtetdif = 0, z = 0, dz = 0, f = 0, df = 0;
  double power = -1;

  Friction(int model, int signal, int invalid = 1) {
    ip[0] = model;
    ip[1] = signal;
    ip[2] = invalid;
  }
  void Init(int instance = 1) {
    mecfr2r0ain_(&instance, rp, ip, rs, is, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Friction torque at port speeds w1 and w3 [rev/min] with signal s.
  double Torque(double w1, double w3, double s) {
    const int instance = 1, request = 1;
    double t = 0;
    mecfr2r0a_(&instance, &t, &w1, &s, &w3, &tetdif, &dtetdif, &z, &dz, &f, &df, nullptr, nullptr,
               nullptr, &request, &power, rp, ip, rs, is);
    return t;
  }
};

using RotaryFrictionTest = MechanicalTest;

TEST_F(RotaryFrictionTest, ChecksRunInOrderWithWarningsAndFatalErrors) {
  const std::string fatal = FatalClosing("MECFR2R0A");
  const std::string warning = "\nWarning in MECFR2R0A instance 1.\n";
  const struct {
    int model, signal;
    std::function<void(Friction&)> change;
    std::string messages;
    bool stops;
  } cases[] = {
      {2, 3, [](Friction&) {},
       "\nthe signal input can be taken as 'friction torque Nm' only when the friction model "
       "is set at 'hyperbolic tangent'",
       true},
      {4, 1, [](Friction& p) { p.rp[5] = 0; },
       "\nThe maximum stiction force (static) must be strictly positive."
       "\nThe maximum stiction force should be higher than the maximum Coulomb friction force.",
       true},
      {2, 1, [](Friction& p) { p.rp[5] = p.rp[0] = -1; },
       "\nThe maximum stiction force (static) must be positive."
       "\nThe maximum Coulomb friction force (dynamic) must be positive.",
       true},
      {2, 1, [](Friction& p) { p.rp[0] = 130; },
       "\nThe maximum stiction force should be higher than the maximum Coulomb friction force.",
       false},
      {1, 2, [](Friction& p) { p.rp[1] = 1.2; },
       "\nThe Coulomb friction coefficient (dynamic) should be lower than 1.", false},
      {4, 2, [](Friction& p) { p.rp[6] = 1.5, p.rp[3] = 0; },
       "\nThe stiction coefficient (static) should be lower than 1."
       "\nThe diameter must be strictly positive.",
       true},
      // Zero levels that the laws divide by.
      {3, 1, [](Friction& p) { p.rp[0] = 0; },
       "\nThe maximum Coulomb friction force (dynamic) must be strictly positive.", true},
      {3, 2, [](Friction& p) { p.rp[1] = 0; },
       "\nThe Coulomb friction coefficient (dynamic) must be strictly positive.", true},
      {4, 1, [](Friction& p) { p.rp[12] = 0; }, "", false},
      {3, 1, [](Friction& p) { p.rp[12] = 0; }, "", false},
      {3, 1, [](Friction& p) { p.rp[11] = 0.5; },
       "\nDahl alpha coefficient is normally greater than 1.", false},
      {3, 1, [](Friction& p) { p.rp[11] = 0; },
       "\nDahl alpha coefficient is normally greater than 1."
       "\nDahl alpha coefficient must be positive.",
       true},
      {3, 1, [](Friction& p) { p.rp[13] = 0.2, p.rp[12] = -1; },
       "\nDamping velocity threshold must be strictly positive.\nContact stiffness must be "
       "positive.",
       true},
      {4, 1, [](Friction& p) { p.rp[15] = p.rp[2] = -1, p.rp[16] = 0; },
       "\nCoefficient for viscous friction must be positive.\nCoulomb friction offset must be "
       "positive.\nalpha coefficient for Stribeck must be positive.",
       true},
      {2, 1, [](Friction& p) { p.ip[3] = 2, p.ip[4] = 1, p.rp[7] = 0, p.rp[9] = 0, p.rp[10] = -1; },
       "\nThe Stribeck constant must be strictly positive.\nThe stick stiffness must be "
       "strictly positive.\nThe equivalent viscous friction during stiction must be positive.",
       true},
      {2, 1, [](Friction& p) { p.rp[8] = 0; },
       "\nThe stick displacement threshold must be strictly positive.", true},
      {1, 1, [](Friction& p) { p.rp[4] = 0; },
       "\nStick velocity threshold must be strictly positive.", true},
      {5, 0, [](Friction& p) { p.ip[2] = 3, p.ip[3] = 0, p.ip[4] = 3; },
       "\nfriction model must be in range [1..4].\n\nsignal input taken as must be in range "
       "[1..3].\n\ninvalid signal input must be in range [1..2].\n\nStribeck effect must be in "
       "range [1..2].\n\nstiction domain definition must be in range [1..2].\n",
       true},
  };
  for (const auto& c : cases) {
    capture.Clear();
    Friction p(c.model, c.signal);
    c.change(p);
    auto code = Run([&] { p.Init(); });
    EXPECT_EQ(code, c.stops ? std::optional<int>(1) : std::nullopt) << c.messages;
    EXPECT_EQ(capture.Err(), c.messages + (c.stops ? fatal : c.messages.empty() ? "" : warning));
  }
}

TEST_F(RotaryFrictionTest, InitialisationConvertsAndFillsTheSignalLimits) {
  Friction stick(2, 1);
  stick.Init();
  EXPECT_EQ(stick.rs[0], -1e-10);
  EXPECT_EQ(stick.rs[1], 1 + 1e-10);
  EXPECT_NEAR(stick.rs[2], 0.4 * 0.05 / 2, 1e-15);
  EXPECT_NEAR(stick.rs[3], 0.3 * 0.05 / 2, 1e-15);
  EXPECT_NEAR(stick.rp[4], 10 * kRpm, 1e-13);
  EXPECT_NEAR(stick.rp[8], kDeg, 1e-15);
  EXPECT_NEAR(stick.rp[9], 50 / kDeg, 1e-9);
  Friction lugre(4, 1);
  lugre.Init();
  EXPECT_EQ(lugre.rs[0], 1e-10);
  EXPECT_EQ(lugre.rs[1], 1);
  Friction force(1, 2);
  force.Init();
  EXPECT_EQ(force.rs[1], 1e30);
  EXPECT_EQ(force.rs[2], 0);  // no stiction level without a stiction model
}

TEST_F(RotaryFrictionTest, HyperbolicTangentInsideTheSmoothingBand) {
  Friction fraction(1, 1);
  fraction.Init();
  // 3 + 2 rev/min of slip against a band of 10 rev/min: tanh(2 * 5 / 10).
  EXPECT_NEAR(fraction.Torque(3, 2, 1), 100 * std::tanh(1.0), 1e-12);
  EXPECT_NEAR(fraction.power, 100 * std::tanh(1.0) * 5 * kRpm, 1e-10);
  EXPECT_NEAR(fraction.Torque(2, 3, 0.5), 50 * std::tanh(1.0), 1e-12);
  EXPECT_EQ(fraction.Torque(4, -4, 1), 0);
  EXPECT_NEAR(fraction.Torque(-500, -500, 1), -100, 1e-12);
  // A normal force of 2000 N on 25 mm with coefficient 0.3 gives 15 Nm.
  Friction force(1, 2);
  force.Init();
  EXPECT_NEAR(force.Torque(5, 0, 2000), 15 * std::tanh(1.0), 1e-12);
  // The signal as the friction torque itself.
  Friction torque(1, 3);
  torque.Init();
  EXPECT_NEAR(torque.Torque(0, -5, 7), -7 * std::tanh(1.0), 1e-12);
}

TEST_F(RotaryFrictionTest, SignalOutsideItsRangeIsLimitedOrFatal) {
  const std::string fraction = "\nSignal input should be between 0 and 1.";
  const std::string negative = "\nSignal input should not be negative.";
  const struct {
    int model, signal;
    double input;
    const char* message;  // null: accepted
  } cases[] = {
      {2, 1, 0, nullptr},
      {2, 1, 1, nullptr},
      {2, 1, 1.01, fraction.c_str()},
      {1, 1, -0.1, fraction.c_str()},
      {3, 1, 0, fraction.c_str()},
      {3, 1, 1, fraction.c_str()},
      {4, 1, 0.5, nullptr},
      {1, 2, -5, negative.c_str()},
      {3, 2, 1e6, nullptr},
  };
  for (const auto& c : cases) {
    capture.Clear();
    Friction p(c.model, c.signal, 2);
    p.Init();
    SetFirstCall(true);
    auto code = Run([&] { p.Torque(1, 0, c.input); });
    if (c.message) {
      EXPECT_EQ(code, 1) << c.model << " " << c.input;
      EXPECT_EQ(capture.Err(), c.message + FatalClosing("MECFR2R0A"));
    } else {
      EXPECT_EQ(code, std::nullopt) << c.model << " " << c.input;
    }
  }
  // Limited silently under setting 1: a negative normal force counts as 1e-10 N in the
  // tanh model and as +1e-10 N in the Dahl model.
  Friction tanh(1, 2);
  tanh.Init();
  EXPECT_NEAR(tanh.Torque(1000, 0, -5), -1e-10 * 0.3 * 0.025, 1e-24);
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(RotaryFrictionTest, StickSlipHoldsThenBreaksAway) {
  Friction clutch(2, 1);
  clutch.rp[0] = clutch.rp[5] = 120;
  clutch.Init();
  SetFirstCall(true);
  // Half the command: 60 Nm over a stick angle of 1 degree, 60 Nm/degree.
  clutch.tetdif = 0.5;
  EXPECT_NEAR(clutch.Torque(2, 1, 0.5), 30 + 2 * 3 * kRpm, 1e-10);
  EXPECT_NEAR(clutch.dtetdif, 18, 1e-10);  // 3 rev/min in degree/s
  EXPECT_EQ(clutch.tetdif, 0.5);
  SetFirstCall(false);
  clutch.tetdif = 1.2;
  EXPECT_NEAR(clutch.Torque(2, 1, 0.5), 60, 1e-12);
  EXPECT_EQ(clutch.is[0], 2);
  EXPECT_EQ(clutch.dtetdif, 0);
  // The slip reverses: stuck again from the slipping level.
  EXPECT_NEAR(clutch.Torque(-2, -1, 0.5), 60 - 2 * 3 * kRpm, 1e-10);
  EXPECT_NEAR(clutch.tetdif, 1, 1e-12);
}

TEST_F(RotaryFrictionTest, DahlTorqueIsItsStateWithoutDamping) {
  Friction dahl(3, 1);
  dahl.Init();
  dahl.f = 30;
  EXPECT_EQ(dahl.Torque(0, 0, 1), 30);
  EXPECT_EQ(dahl.df, 0);
  EXPECT_EQ(dahl.Torque(60, 40, 1), 30);
  // dF/dt = v sigma (1 - F/Fc)^alpha with Fc = 100 at 100 rev/min of slip.
  EXPECT_NEAR(dahl.df, 100 * kRpm * 1e4 * std::pow(0.7, 1.5), 1e-8);
  dahl.rp[13] = 0.2;
  dahl.rp[14] = 5 * kRpm;
  const double w = 100 * kRpm;
  EXPECT_NEAR(dahl.Torque(60, 40, 1), 30 + 0.2 * w * std::exp(-3 * w / (5 * kRpm)), 1e-12);
}

TEST_F(RotaryFrictionTest, LuGreStartsAtItsSteadyDeflectionWhenSliding) {
  Friction lugre(4, 1);
  lugre.Init();
  lugre.z = 3;
  SetFirstCall(true);
  lugre.Torque(0, 0, 0.5);  // at rest the start value is kept
  EXPECT_EQ(lugre.z, 3);
  // Sliding at the Stribeck velocity: g = 50 + 10 exp(-1); dz/dt = 0 and T = g + sigma2 w.
  const double g = 50 + 10 * std::exp(-1.0), w = 20 * kRpm;
  const double t = lugre.Torque(12, 8, 0.5);
  EXPECT_NEAR(lugre.z, 1e6 * g / 1e4, 1e-9);
  EXPECT_NEAR(lugre.dz, 0, 1e-9);
  EXPECT_NEAR(t, g + 0.1 * w, 1e-10);
}

// Bristles without stiffness: the sliding start keeps the given deflection (the steady one
// would be infinite), and the torque is the viscous part, finite at every call.
TEST_F(RotaryFrictionTest, LuGreWithoutContactStiffnessStaysFinite) {
  Friction lugre(4, 1);
  lugre.rp[12] = 0;
  ASSERT_EQ(Run([&] { lugre.Init(); }), std::nullopt) << capture.Err();
  EXPECT_EQ(capture.Err(), "");
  lugre.z = 3;
  SetFirstCall(true);
  // dz/dt = v and T = sigma2 v.
  const double w = 20 * kRpm;
  EXPECT_NEAR(lugre.Torque(12, 8, 0.5), 0.1 * w, 1e-12);
  EXPECT_EQ(lugre.z, 3);
  EXPECT_NEAR(lugre.dz * 1e-6, w, 1e-12);
  SetFirstCall(false);
  EXPECT_NEAR(lugre.Torque(-30, 0, 0.5), -0.1 * 30 * kRpm, 1e-12);
}

// The powertrain's model passes null for the states of the laws its instances do not use: a
// law chosen without its state stops with the reason, the tanh law needs none.
TEST_F(RotaryFrictionTest, ALawWhoseStateTheModelLacksStops) {
  for (int model = 1; model <= 4; ++model) {
    SCOPED_TRACE(model);
    capture.Clear();
    Friction p(model, 1);
    p.Init();
    SetFirstCall(true);
    const int instance = 1, request = 1;
    const double w1 = 60, w3 = 40, s = 0.5;
    double t = 0;
    const auto code = Run([&] {
      mecfr2r0a_(&instance, &t, &w1, &s, &w3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, &request, &p.power, p.rp, p.ip, p.rs, p.is);
    });
    if (model == 1) {
      EXPECT_EQ(code, std::nullopt);
      EXPECT_EQ(capture.Err(), "");
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(capture.Err(), "\nFriction model " + std::to_string(model) +
                                 " is not possible in this model: it has no state for it.\n" +
                                 FatalClosing("MECFR2R0A"));
    EXPECT_EQ(t, 0);
  }
}

TEST_F(RotaryFrictionTest, FrameFrictionNamesItselfAndUsesItsOneSpeed) {
  const int instance = 4;
  Friction p(1, 1);
  mecfr1r0ain_(&instance, p.rp, p.ip, p.rs, p.is, nullptr, nullptr, nullptr, nullptr, nullptr);
  const int request = 1;
  const double w = -5, s = 1;
  double t = 0, power = 0;
  mecfr1r0a_(&instance, &t, &w, &s, &p.tetdif, &p.dtetdif, &p.z, &p.dz, &p.f, &p.df, nullptr,
             nullptr, nullptr, &request, &power, p.rp, p.ip, p.rs, p.is);
  EXPECT_NEAR(t, -100 * std::tanh(1.0), 1e-12);
  EXPECT_NEAR(power, t * w * kRpm, 1e-12);
  p.ip[0] = 9;
  capture.Clear();
  EXPECT_EQ(Run([&] {
              mecfr1r0ain_(&instance, p.rp, p.ip, p.rs, p.is, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
            }),
            1);
  EXPECT_EQ(capture.Err(),
            "\nfriction model must be in range [1..4].\n" + FatalClosing("MECFR1R0A", 4));
}

}  // namespace
