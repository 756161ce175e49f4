/*
 * Takes variants A and B of a gear from initialisation to its torque and power balance. Init
 * checks the parameters, converts rp in place, fills contactData and, with paddling on, puts the
 * oil data into rs. The out function then turns the shaft speed into the tooth speed, and the
 * calculation returns the torque, gear speed and losses from those same arrays, so Init must come
 * first. Variant A turns the gear at minus the shaft speed and computes the port 2 torque; variant
 * B keeps the sign and computes the port 3 torque.
 */
#include "gear_pair.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

// Holds the arrays of one gear instance, so that initialisation and later evaluations work on the
// same storage. Init replaces both vectors, so a pointer taken from rp or ip before it must not be
// used afterwards.
class GearPairTest : public GearTest {
 protected:
  // Initialises variant A or B with the parameters; the exit code of a fatal stop.
  std::optional<int> Init(bool a, std::vector<double> reals, std::vector<int> ints) {
    rp = std::move(reals);
    ip = std::move(ints);
    const int instance = 1;
    return Run([&] {
      (a ? trgt01ain_ : trgt01bin_)(&instance, rp.data(), ip.data(), rs, is, contactData, nullptr,
                                    nullptr);
    });
  }
  std::vector<double> rp;
  std::vector<int> ip;
  // Init does not clear these three arrays, so values from an earlier Init in the same test stay
  // until the gear code overwrites them.
  double rs[17] = {};
  int is[6] = {};
  double contactData[7] = {};
};

TEST_F(GearPairTest, ViscousLossAgainstHandCalculation) {
  // R = 50 mm, c_v = 0.01 Nm/(rev/min), no paddling, contact assumption 1.
  ASSERT_EQ(Init(true, {50, 0.01}, {1, 1}), std::nullopt);
  EXPECT_EQ(capture.Err(), "");
  const int instance = 1, zero = 0;
  double w = 1000, v = 0, f = 100, t2 = 0, t3 = 10, wg0 = 0, lost = 0, hidden = -1;
  v = trgt01aout_(&instance, &w, rp.data(), ip.data(), rs, is, &zero);
  trgt01a_(&instance, &v, &f, &t2, &w, &t3, &wg0, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, &lost, nullptr, nullptr, &hidden, nullptr, nullptr, rp.data(), ip.data(), rs,
           is);
  // w = 104.72 rad/s; the gear turns at -w; c_v = 0.0955 Nm s/rad.
  EXPECT_NEAR(v, -5.235987755983, 1e-11);
  // The viscous loss torque is 0.01 * -1000 = -10 Nm, so t2 = t3 + R F + 10 = 10 + 5 + 10 = 25 Nm.
  // The lost power is 10 Nm times 104.72 rad/s.
  EXPECT_NEAR(t2, 25.0, 1e-12);
  EXPECT_NEAR(lost, 1047.1975511966, 1e-9);
  EXPECT_NEAR(wg0, -1000, 1e-10);
  EXPECT_EQ(w, 1000) << "the speed variable is left as it was";
  EXPECT_EQ(hidden, -1) << "power outputs are off";
  EXPECT_EQ(rs[0], 0) << "no oil is fetched";
  // The radius appears here as entered, 50 and not 0.05; element 5 is the contact assumption.
  const double expectedData[7] = {50, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(contactData[i], expectedData[i]) << i;
}

TEST_F(GearPairTest, TorqueAndPowerBalancesOfBothVariants) {
  // 9.549 is 30 / pi and turns Nm/(rev/min) into Nm s/rad, so 0.02 becomes about 0.191.
  const double radius = 0.08, viscous = 0.02 * 9.54929658551372;
  for (bool a : {true, false}) {
    ASSERT_EQ(Init(a, {80, 0.02}, {1, 1}), std::nullopt);
    for (double w : {-2500.0, 0.0, 730.0}) {
      for (double f : {-400.0, 250.0}) {
        const int instance = 1, zero = 0;
        // The torque input is nonzero so that the balance below also shows it passing through the
        // gear unchanged.
        double v, tIn = 17, tOut = 0, wg0, lost, hidden;
        if (a) {
          v = trgt01aout_(&instance, &w, rp.data(), ip.data(), rs, is, &zero);
          trgt01a_(&instance, &v, &f, &tOut, &w, &tIn, &wg0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &lost, nullptr, nullptr, &hidden, nullptr, nullptr, rp.data(),
                   ip.data(), rs, is);
        } else {
          v = trgt01bout_(&instance, &w, rp.data(), ip.data(), rs, is, &zero);
          trgt01b_(&instance, &v, &f, &tIn, &tOut, &w, &wg0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &lost, nullptr, nullptr, &hidden, nullptr, nullptr, rp.data(),
                   ip.data(), rs, is);
        }
        const double wg = (a ? -1 : 1) * w * kRpm;
        EXPECT_NEAR(wg0 * kRpm, wg, 1e-9);
        EXPECT_NEAR(v, radius * wg, 1e-12) << "the tooth moves with the gear";
        // Port 2 minus port 3 torque is the contact torque less the loss torque, whose
        // power is the loss.
        const double t2 = a ? tOut : tIn, t3 = a ? tIn : tOut;
        // For variant A at w = 730 and f = 250, R F is 20 Nm and the loss torque 0.02 * -730 =
        // -14.6 Nm, so t2 = 17 + 20 + 14.6 = 51.6 Nm. The loss is 14.6 Nm * 76.45 rad/s, about
        // 1116 W.
        const double lossTorque = radius * f - (t2 - t3);
        EXPECT_NEAR(lossTorque, viscous * wg, 1e-10);
        EXPECT_NEAR(lost, lossTorque * wg, 1e-8);
        // The loss torque has the sign of the gear speed, so their product cannot be negative in
        // either direction of rotation.
        EXPECT_GE(lost, 0);
      }
    }
  }
}

// The integers decide where the reals sit: the viscous coefficient is last, at rp[1] for {1, 1},
// at rp[4] for {4, 1} and at rp[6] once paddling is on. The fluid index is the third integer and
// is given only with paddling.
TEST_F(GearPairTest, ParameterLayoutsAndContactData) {
  // Contact assumption 4 without paddling: tip radius and materials, no threshold.
  ASSERT_EQ(Init(false, {50, 53, 0.3, 2.1e11, 0.01}, {4, 1}), std::nullopt);
  // The modulus and Poisson's ratio change places on the way from rp to contactData.
  const double expected[7] = {50, 53, 2.1e11, 0.3, 0, 4, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(contactData[i], expected[i]) << i;
  // The tip radius is converted in rp, while contactData keeps the 53.
  EXPECT_DOUBLE_EQ(rp[1], 0.053);
  EXPECT_EQ(rp[3], 2.1e11) << "the modulus keeps its unit";
  // Contact assumption 1 with paddling: tip radius, no materials.
  DefineOil(2, 870, 4e-5, 0.002, 0.0348, 2e-8);
  ASSERT_EQ(Init(true, {60, 62, 52, 10, 30, 10, 0.01}, {1, 2, 2}), std::nullopt);
  // The first Init left 2.1e11 and 0.3 in elements 2 and 3, so the zeros here show that absent
  // materials are written and not merely skipped.
  const double paddling[7] = {60, 62, 0, 0, 0, 1, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(contactData[i], paddling[i]) << i;
  // The velocity threshold is entered as 10 rev/min and kept in rad/s, about 1.047.
  EXPECT_DOUBLE_EQ(rp[5], 10 * kRpm);
  // The oil data in store order.
  EXPECT_EQ(rs[0], 870);
  EXPECT_EQ(rs[1], 4e-5);
  EXPECT_EQ(rs[2], 0.002);
  EXPECT_EQ(rs[3], 0.0348);
  EXPECT_EQ(rs[4], 2e-8);
}

TEST_F(GearPairTest, InitialisationChecks) {
  // An empty text stands for exit code nullopt, any other for 1. The immersed height may reach
  // three radii, 3 * 60 = 180, so 180 passes and 180.001 does not. A bad real value stops at once,
  // which is why the row with radius -1 never mentions its contact assumption 7; bad integers are
  // gathered and reported together before one closing text.
  const struct {
    std::vector<double> rp;
    std::vector<int> ip;
    std::string messages;  // empty: accepted
  } cases[] = {
      {{50, 0}, {1, 1}, ""},                          // no viscous friction
      {{50, 0, 1, 0.01}, {3, 1}, ""},                 // Poisson's ratio 0
      {{50, 1, 1, 0.01}, {3, 1}, ""},                 // and 1
      {{60, 62, 52, 10, 180, 10, 0}, {1, 2, 1}, ""},  // three radii deep
      {{0, 0.01},
       {1, 1},
       RangeReport("TRGT01A", 1, "local gear working pitch radius unsuitable", "0")},
      {{60, 62, 52, 10, 180.001, 10, 0},
       {1, 2, 1},
       RangeReport("TRGT01A", 1, "immersed gear height unsuitable", "180.001")},
      {{50, 1.2, 1, 0.01},
       {3, 1},
       RangeReport("TRGT01A", 1, "local Poisson's ratio unsuitable", "1.2")},
      // The real checks come first.
      {{-1, 0.01},
       {7, 1},
       RangeReport("TRGT01A", 1, "local gear working pitch radius unsuitable", "-1")},
      {{60, 62, 52, 10, 30, 10, 0},
       {5, 2, 11},
       "\ncontact assumption must be in range [1..4].\n"
       "\nindex of fluid (gear box oil) 1 must be in range [1..10].\n" +
           FatalClosing("TRGT01A")},
      {{50, 0.01},
       {1, 3},
       "\npaddling losses must be in range [1..2].\n" + FatalClosing("TRGT01A")},
  };
  // The accepted paddling row needs this oil; without it the run would stop at an undefined item.
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  for (const auto& c : cases) {
    capture.Clear();
    const auto code = Init(true, c.rp, c.ip);
    EXPECT_EQ(code, c.messages.empty() ? std::nullopt : std::optional<int>(1)) << c.messages;
    EXPECT_EQ(capture.Err(), c.messages);
  }
}

TEST_F(GearPairTest, PaddlingNeedsTheOilOfItsFluidIndex) {
  // This system has no oil at all: the first getter that the gear calls reports.
  EXPECT_EQ(Init(true, {60, 62, 52, 10, 30, 10, 0.01}, {1, 2, 1}), 1);
  EXPECT_EQ(capture.Err(), UndefinedOil("absolute viscosity", 1));
}

TEST_F(GearPairTest, PaddlingLossTorque) {
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  ASSERT_EQ(Init(true, {60, 62, 52, 10, 30, 10, 0}, {1, 2, 1}), std::nullopt);
  const int instance = 1;
  double flow[4], body, teeth, lost, wg0, t2, hidden = 0, magnitude = 0, signedPower = 0;
  // With no contact force, no port 3 torque and a viscous coefficient of 0, t2 is minus the
  // paddling loss torque and nothing else.
  const double f = 0, t3 = 0;
  // Two pairs of power outputs share a destination, so magnitude and signedPower show whichever of
  // the pair was written last.
  auto evaluate = [&](double w) {
    trgt01a_(&instance, nullptr, &f, &t2, &w, &t3, &wg0, &flow[0], &flow[1], &flow[2], &flow[3],
             &body, &teeth, &lost, &magnitude, &magnitude, &hidden, &signedPower, &signedPower,
             rp.data(), ip.data(), rs, is);
  };
  // The first evaluation computes the paddling data that later ones reuse, so it must run before
  // the loop, where the flag is off.
  SetFirstCall(true);
  evaluate(0);
  EXPECT_EQ(capture.Err(), "") << "the gear lies inside every validity range";
  EXPECT_EQ(t2, 0) << "no loss torque at rest, and no division";
  EXPECT_EQ(lost, body + teeth);
  SetFirstCall(false);
  SetPowerOutputs(true);
  // 5 rev/min is half the threshold of 10, and the other two speeds are far above it, one in each
  // direction.
  for (double w : {-3000.0, 5.0, 400.0}) {
    evaluate(w);
    const double wg = -w * kRpm;
    EXPECT_GT(body + teeth, 0);
    EXPECT_NEAR(lost, body + teeth, 1e-12);
    // The loss torque carries the loss power, faded out below the threshold.
    const double fade = std::tanh(2 * wg / (10 * kRpm));
    // The square makes the factor independent of the sign of wg. At 5 rev/min it is tanh(1)
    // squared, so the torque carries about 58 percent of the reported loss; at 400 and -3000 it is
    // practically 1.
    EXPECT_NEAR(-t2 * wg, lost * fade * fade, 1e-9 * lost);
    EXPECT_EQ(hidden, lost);
    EXPECT_EQ(signedPower, lost);
  }
}

TEST_F(GearPairTest, ImmersionBeyondTheDiameterIsAFullyImmersedGear) {
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  // Three radii deep passes the check; the gear is then wholly in the oil.
  ASSERT_EQ(Init(true, {60, 62, 52, 10, 180, 10, 0}, {1, 2, 1}), std::nullopt);
  const int instance = 1;
  double flow[4], body, teeth, lost, wg0, t2, w = 900;
  const double f = 0, t3 = 0;
  SetFirstCall(true);
  trgt01a_(&instance, nullptr, &f, &t2, &w, &t3, &wg0, &flow[0], &flow[1], &flow[2], &flow[3],
           &body, &teeth, &lost, nullptr, nullptr, nullptr, nullptr, nullptr, rp.data(), ip.data(),
           rs, is);
  // The 180 mm depth exceeds the 120 mm diameter. Finiteness is tested separately because an
  // infinite loss would pass the comparison with 0.
  EXPECT_TRUE(std::isfinite(t2));
  EXPECT_GT(lost, 0);
  EXPECT_TRUE(std::isfinite(lost));
}

TEST_F(GearPairTest, PaddlingWarningOnTheFirstEvaluation) {
  // A gear box of 1 m3 of oil: far outside the immersed volume ratio.
  DefineOil(1, 870, 4e-5, 1.0, 0.0348, 2e-8);
  ASSERT_EQ(Init(false, {60, 62, 52, 10, 30, 10, 0}, {1, 2, 1}), std::nullopt);
  const int instance = 1;
  double flow[4], body, teeth, lost, wg0, t3, w = 100;
  const double f = 0, t2 = 0;
  SetFirstCall(true);
  // Run is used to show that the warning lets the evaluation finish: nullopt means no stop.
  EXPECT_EQ(Run([&] {
              trgt01b_(&instance, nullptr, &f, &t2, &t3, &w, &wg0, &flow[0], &flow[1], &flow[2],
                       &flow[3], &body, &teeth, &lost, nullptr, nullptr, nullptr, nullptr, nullptr,
                       rp.data(), ip.data(), rs, is);
            }),
            std::nullopt);
  const std::string err = capture.Err();
  // Searching backwards from position 0 is a prefix test, so the computed ratio after the bracket
  // is left open. The next check takes the last warning line and requires that nothing follows it.
  EXPECT_EQ(err.rfind("\nThe ratio Vp/V0 (", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.rfind("\nWarning")), "\nWarning in TRGT01B instance 1.\n");
  capture.Clear();
  SetFirstCall(false);
  trgt01b_(&instance, nullptr, &f, &t2, &t3, &w, &wg0, &flow[0], &flow[1], &flow[2], &flow[3],
           &body, &teeth, &lost, nullptr, nullptr, nullptr, nullptr, nullptr, rp.data(), ip.data(),
           rs, is);
  EXPECT_EQ(capture.Err(), "") << "the warning belongs to the evaluation that computed the data";
}

}  // namespace
