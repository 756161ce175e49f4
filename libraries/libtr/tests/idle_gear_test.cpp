#include "idle_gear.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

// Bearing, side-limit and ring reals: bore 30 mm, f0 1.5, 1 cage, width 20 mm, no splines,
// oil groove 2 mm, clearance 0.03 mm, side faces 25..40 mm at 0.2 mm, ring of 35 mm radius.
const std::vector<double> kBearingAndFilms = {30,  1.5, 1, 20, 0, 0,  2, 0.03, 25, 40, 25, 40, 0.2,
                                              0.2, 1,   1, 1,  7, 35, 8, 0.1,  6,  2,  1,  1,  0.3};
enum : size_t { kDiameter = 0, kSplines = 4, kSplineWidth = 5, kClearance = 7 };

std::vector<double> Reals(std::vector<double> mesh,
                          const std::vector<double>& films = kBearingAndFilms) {
  mesh.insert(mesh.end(), films.begin(), films.end());
  return mesh;
}

// Every optional variable of the calculation, present.
#define OPTIONALS                                                                                  \
  &normalForce, &loadPerWidth, &flow[0], &flow[1], &flow[2], &flow[3], &contactLoss, &rollingLoss, \
      &powerBody, &powerTeeth, &lost, &x, &dx, &omega, &domega, &theta, &dtheta, &stiffness,       \
      &dampingPower, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &flank, &pairs,         \
      &bearing[0], &ring[0], &side1[0], &side2[0], &bearing[1], &ring[1], &side1[1], &side2[1],    \
      &powers[0], nullptr, nullptr, &powers[1], nullptr, nullptr, &powers[2], nullptr, nullptr,    \
      rp.data(), ip.data(), nullptr, rs, is

class IdleGearTest : public GearTest {
 protected:
  std::optional<int> Init(bool a, std::vector<double> reals, std::vector<int> ints) {
    rp = std::move(reals);
    ip = std::move(ints);
    const int instance = 1;
    return Run([&] {
      (a ? trig001ain_ : trig001bin_)(&instance, rp.data(), ip.data(), nullptr, rs, is, angles,
                                      &axial, &x, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
    });
  }
  // One evaluation with every variable present; shaft speed in at port 1 (A) or 4 (B).
  std::optional<int> Evaluate(bool a) {
    const int instance = 1, zero = 0;
    speed3 = (a ? trig001aout_ : trig001bout_)(&instance, &v, &omega, rp.data(), ip.data(), nullptr,
                                               rs, is, &zero);
    return Run([&] {
      if (a) {
        trig001a_(&instance, &torque1, &shaftIn, &force, &v, mating, &axial, &speed3, &torque3,
                  &torque4, &wg0, &ws0, &nu12, OPTIONALS);
      } else {
        trig001b_(&instance, &torque1, &force, &v, mating, &axial, &speed3, &torque3, &torque4,
                  &shaftIn, &wg0, &ws0, &nu12, OPTIONALS);
      }
    });
  }
  std::vector<double> rp;
  std::vector<int> ip;
  double rs[40] = {};
  int is[23] = {};
  double angles[2] = {}, axial = 3, x = 0;
  double mating[7] = {60, 63, 2.1e11, 0.3, 0, 4, 0};
  double torque1 = 0, shaftIn = 0, force = 0, v = 0, speed3 = 0, torque3 = 0, torque4 = 0, wg0 = 0,
         ws0 = 0, nu12 = 0, normalForce = 0, loadPerWidth = 0, flow[4] = {}, contactLoss = 0,
         rollingLoss = 0, powerBody = 0, powerTeeth = 0, lost = 0, dx = 0, omega = 0, domega = 0,
         theta = 0, dtheta = 0, stiffness = 0, dampingPower = 0, flank = 0, pairs = 0,
         bearing[2] = {}, ring[2] = {}, side1[2] = {}, side2[2] = {}, powers[3] = {};
};

// The plain options: rigid mesh, no mesh or paddling losses, no bearing, side or ring
// drag (every idle gear of the powertrain model).
const std::vector<int> kPlain = {1, 1, 1, 3, 2, 2, 2, 2};

TEST_F(IdleGearTest, RigidIdleGearInTheModelsCallForm) {
  // r_w = 40 mm, helix 0, pressure angle 20 degrees, no viscous friction.
  ASSERT_EQ(Init(true, Reals({40, 0, 20, 0}), kPlain), std::nullopt);
  EXPECT_EQ(rp.size(), 30u);
  EXPECT_EQ(axial, 0);
  EXPECT_EQ(angles[0], 20);
  EXPECT_EQ(rs[0], 0) << "no oil needed";
  SetFirstCall(true);
  SetPowerOutputs(true);
  const int instance = 1, zero = 0;
  double t1, w1 = 800, f, vel = 3, placeholder = 0, t3 = 5, t4 = 12, gear, shaft, eff, total;
  double h1 = -1, h2 = -1, h3 = -1;
  double w3 = trig001aout_(&instance, &vel, nullptr, rp.data(), ip.data(), nullptr, rs, is, &zero);
  trig001a_(&instance, &t1, &w1, &f, &vel, mating, &placeholder, &w3, &t3, &t4, &gear, &shaft, &eff,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, &total, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &h1, nullptr, nullptr,
            &h2, nullptr, nullptr, &h3, nullptr, nullptr, rp.data(), ip.data(), nullptr, rs, is);
  EXPECT_EQ(capture.Err(), "");
  // No slip at the pitch point: v + r_w w_g = 0; the port-3 speed is -w_g.
  const double wg = -3 / 0.04;
  EXPECT_NEAR(gear * kRpm, wg, 1e-12);
  EXPECT_NEAR(w3 * kRpm, -wg, 1e-12);
  // Torque balance of the massless gear: r_w F + T3 = 0, and the shaft passes its torque.
  EXPECT_NEAR(f, -5 / 0.04, 1e-12);
  EXPECT_EQ(t1, 12);
  EXPECT_EQ(eff, 1);
  EXPECT_EQ(total, 0);
  EXPECT_NEAR(shaft, -800, 1e-10);
  EXPECT_EQ(h1, 0);
  EXPECT_EQ(h2, 0);
  EXPECT_EQ(h3, 0);
}

TEST_F(IdleGearTest, RigidIdleGearBInTheModelsCallForm) {
  ASSERT_EQ(Init(false, Reals({40, 0, 20, 0}), kPlain), std::nullopt);
  const int instance = 1, zero = 0;
  double t1 = -9, f, vel = -1, placeholder = 0, t3 = 2, t4, w4 = 600, gear, shaft, eff, total;
  double h1 = -1, h2 = -1, h3 = -1;
  double w3 = trig001bout_(&instance, &vel, nullptr, rp.data(), ip.data(), nullptr, rs, is, &zero);
  trig001b_(&instance, &t1, &f, &vel, mating, &placeholder, &w3, &t3, &t4, &w4, &gear, &shaft, &eff,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, &total, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &h1, nullptr, nullptr,
            &h2, nullptr, nullptr, &h3, nullptr, nullptr, rp.data(), ip.data(), nullptr, rs, is);
  EXPECT_NEAR(w3 * kRpm, -1 / 0.04, 1e-12);
  EXPECT_NEAR(gear * kRpm, 1 / 0.04, 1e-12);
  EXPECT_NEAR(f, -2 / 0.04, 1e-12);
  EXPECT_EQ(t4, -9);
  EXPECT_NEAR(shaft, 600, 1e-10);
  EXPECT_EQ(eff, 1);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(h1, -1) << "power outputs are off";
}

TEST_F(IdleGearTest, BothVariantsAndViscousFriction) {
  for (bool a : {true, false}) {
    // c_v = 0.02 Nm/(rev/min).
    ASSERT_EQ(Init(a, Reals({40, 0, 20, 0.02}), kPlain), std::nullopt);
    v = -2, shaftIn = 500, torque3 = 0, torque1 = 7, torque4 = 7;
    ASSERT_EQ(Evaluate(a), std::nullopt);
    const double wg = 2 / 0.04, viscous = 0.02 * 9.54929658551372;
    EXPECT_NEAR(force, viscous * wg / 0.04, 1e-9) << "the mesh carries the viscous torque";
    EXPECT_NEAR(lost, viscous * wg * wg, 1e-9);
    EXPECT_NEAR(ws0, a ? -500 : 500, 1e-10) << "the same input, opposite shaft speeds";
    EXPECT_EQ(a ? torque1 : torque4, 7);
    // At rest and unloaded the efficiency is 1 and nothing is lost.
    v = 0;
    ASSERT_EQ(Evaluate(a), std::nullopt);
    EXPECT_EQ(nu12, 1);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(force, 0);
  }
}

TEST_F(IdleGearTest, PlainBearingAndOilFilms) {
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  std::vector<double> films = kBearingAndFilms;
  films[kSplines] = 4, films[kSplineWidth] = 3;
  // Plain bearing, first side limit and ring with oil films; fluid 1.
  ASSERT_EQ(Init(false, Reals({40, 0, 20, 0.01}, films), {1, 1, 1, 2, 2, 1, 2, 1, 1}),
            std::nullopt);
  v = -3, shaftIn = -200, torque3 = 4, torque1 = 20;
  ASSERT_EQ(Evaluate(false), std::nullopt);
  const double mu = 0.0348, wg = 3 / 0.04, slip = wg - (-200 * kRpm);
  // Petroff's torque of the bore over the part of the circumference the splines leave.
  const double free = (kPiTest * 0.03 - 4 * 0.003) / (kPiTest * 0.03);
  const double petroff = 2 * kPiTest * mu * slip * std::pow(0.015, 3) * 0.018 / 3e-5 * free;
  EXPECT_NEAR(bearing[0], petroff, 1e-9 * petroff);
  EXPECT_NEAR(bearing[1], petroff * slip, 1e-9 * petroff * slip);
  const double face = kPiTest * mu * slip * (std::pow(0.04, 4) - std::pow(0.025, 4)) / 2e-4;
  EXPECT_NEAR(side1[0], face, 1e-9 * face);
  EXPECT_EQ(side2[0], 0) << "no second film";
  // Ring: clearance 0.1 mm sin(7 deg), width 8 - 1 mm, six 2 mm grooves.
  const double ringFree = (2 * kPiTest * 0.035 - 6 * 0.002) / (2 * kPiTest * 0.035);
  const double ringTorque = 2 * kPiTest * mu * slip * std::pow(0.035, 3) * 0.007 /
                            (1e-4 * std::sin(7 * kPiTest / 180)) * ringFree;
  EXPECT_NEAR(ring[0], ringTorque, 1e-9 * ringTorque);
  // The friction torque passes from gear to shaft and is lost with the slip.
  const double friction = petroff + face + ringTorque;
  EXPECT_NEAR(torque4, 20 - friction, 1e-9);
  const double viscous = 0.01 * 9.54929658551372;
  EXPECT_NEAR(lost, viscous * wg * wg + friction * slip, 1e-9 * lost);
  EXPECT_NEAR(0.04 * force, viscous * wg + friction - 4, 1e-9);
}

TEST_F(IdleGearTest, RollingBearing) {
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  // Needle bearing: the velocity threshold (10 rev/min) takes its place; 2 cages.
  std::vector<double> films = kBearingAndFilms;
  films[2] = 2;
  ASSERT_EQ(Init(true, Reals({40, 0, 20, 10, 0}, films), {1, 1, 1, 1, 2, 2, 2, 2, 1}),
            std::nullopt);
  v = 4, shaftIn = 1000, torque3 = 0, torque4 = 0;
  ASSERT_EQ(Evaluate(true), std::nullopt);
  const double slip = -4 / 0.04 - (-1000 * kRpm);
  double m, m0, m1, m2, m3, p, p0, p1, p2, p3, omegaS = 10 * kRpm, dm = 0.03, f0 = 1.5, zero = 0,
                                               mu = 0.0348, nu = 4e-5;
  int model = 1, regime = 0;
  trbearingloss_(&m, &m0, &m1, &m2, &m3, &p, &p0, &p1, &p2, &p3, &slip, &omegaS, &dm, &f0, &zero,
                 &zero, &zero, &zero, &zero, &zero, &zero, &zero, &zero, &zero, &mu, &nu, &model,
                 &regime);
  EXPECT_NEAR(bearing[0], 2 * m, 1e-15);
  EXPECT_NEAR(bearing[1], 2 * p, 1e-12);
  EXPECT_NEAR(torque1, 2 * m, 1e-15);
  EXPECT_EQ(is[11], regime);
}

TEST_F(IdleGearTest, ElasticMesh) {
  // Constant stiffness 2e8 N/m, damping 300, J = 0.004 kg m2.
  ASSERT_EQ(Init(true, Reals({40, 0, 20, 2e8, 300, 0.004, 0}), {2, 1, 1, 1, 3, 2, 2, 2, 2}),
            std::nullopt);
  mating[5] = 3;
  v = 1.5, x = 0.004, omega = -350, theta = 12, torque3 = -6, torque4 = 2, shaftIn = 0;
  ASSERT_EQ(Evaluate(true), std::nullopt);
  EXPECT_NEAR(speed3, 350, 1e-12) << "the port-3 speed is minus the gear speed";
  const double w = -350 * kRpm, u = 1.5 + 0.04 * w;
  EXPECT_NEAR(dx, u / 0.001, 1e-9);
  EXPECT_NEAR(force, -(2e8 * 4e-6 + 300 * u), 1e-9);
  const double acceleration = (0.04 * force - 6) / 0.004;
  EXPECT_NEAR(domega * kRpm, acceleration, 1e-12 * std::fabs(acceleration));
  EXPECT_NEAR(dtheta * 0.0174532925199433, w, 1e-12);
  EXPECT_NEAR(lost, 300 * u * u, 1e-9);
  EXPECT_EQ(torque1, torque4);
}

TEST_F(IdleGearTest, InitialisationChecksAndMendedBearingDiameter) {
  std::vector<double> noBore = kBearingAndFilms, noClearance = kBearingAndFilms,
                      threaded = kBearingAndFilms;
  noBore[kDiameter] = 0;
  noClearance[kClearance] = 0;
  threaded[24] = 0;  // thread lead
  const struct {
    std::vector<double> rp;
    std::vector<int> ip;
    std::string messages;
  } cases[] = {
      {Reals({40, 0, 20, 0}, noBore), kPlain, ""},
      {Reals({40, 0, 20, 0}, noBore),
       {1, 1, 1, 2, 2, 2, 2, 2, 1},
       RangeReport("TRIG01A", 1, "bearing diameter unsuitable", "0")},
      {Reals({40, 0, 20, 0}, noClearance),
       {1, 1, 1, 2, 2, 2, 2, 2, 1},
       RangeReport("TRIG01A", 1, "mean radial clearance of bearing unsuitable", "0")},
      {Reals({40, 0, 20, 10, 0}, noClearance), {1, 1, 1, 1, 2, 2, 2, 2, 1}, ""},
      {Reals({40, 0, 20, 0}, threaded), kPlain, ""},
      {Reals({40, 0, 20, 0}, threaded),
       {1, 1, 1, 3, 1, 2, 2, 2},
       RangeReport("TRIG01A", 1, "thread lead unsuitable", "0")},
      // A bearing type other than none takes the oil's number after the drag options, as
      // the model's integers of such a gear carry it.
      {Reals({40, 0, 20, 0}),
       {1, 1, 1, 4, 3, 2, 2, 0, 1},
       "\ntype of bearing must be in range [1..3].\n"
       "\nthreaded synchronizer ring must be in range [1..2].\n"
       "\nring must be in range [1..2].\n" +
           FatalClosing("TRIG001A")},
  };
  DefineOil(1, 870, 4e-5, 0.002, 0.0348, 2e-8);
  for (const auto& c : cases) {
    capture.Clear();
    const auto code = Init(true, c.rp, c.ip);
    EXPECT_EQ(code, c.messages.empty() ? std::nullopt : std::optional<int>(1)) << c.messages;
    EXPECT_EQ(capture.Err(), c.messages);
    if (!code) {
      for (int i = 26; i <= 30; ++i) EXPECT_TRUE(std::isfinite(rs[i])) << i;
    }
  }
  // Threaded ring: the effective width is the width over the lead times the top width.
  std::vector<double> lead = kBearingAndFilms;
  lead[24] = 2;
  ASSERT_EQ(Init(true, Reals({40, 0, 20, 0}, lead), {1, 1, 1, 3, 1, 2, 2, 2}), std::nullopt);
  EXPECT_NEAR(rs[30], 0.008 / 0.002 * 0.0003, 1e-15);
}

TEST_F(IdleGearTest, OilIsFetchedOnlyWhenAnOptionNeedsIt) {
  // A rolling bearing needs the oil, and this system has none.
  EXPECT_EQ(Init(false, Reals({40, 0, 20, 10, 0}), {1, 1, 1, 1, 2, 2, 2, 2, 1}), 1);
  EXPECT_EQ(capture.Err(), UndefinedOil("absolute viscosity", 1));
  capture.Clear();
  EXPECT_EQ(Init(false, Reals({40, 0, 20, 0}), kPlain), std::nullopt);
  EXPECT_EQ(capture.Err(), "");
}

#undef OPTIONALS

}  // namespace
