#include "bearing_losses.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

using BearingLossTest = GearTest;

TEST_F(BearingLossTest, FilmDragOfCylinderAndAnnulus) {
  const double mu = 0.03;
  // Petroff: T = 2 pi mu omega R^3 L / c for a full film.
  for (double omega : {-40.0, 3.0, 250.0}) {
    const double f = 1, c = 5e-5, r = 0.02, l = 0.015;
    double torque;
    trcylinderdrag_(&torque, &mu, &omega, &f, &c, &r, &l);
    EXPECT_NEAR(torque, 2 * kPiTest * mu * omega * r * r * r * l / c, 1e-12 * std::fabs(torque));
    const double half = 0.5;
    double partial;
    trcylinderdrag_(&partial, &mu, &omega, &half, &c, &r, &l);
    EXPECT_NEAR(partial, torque / 2, 1e-15 * std::fabs(torque));
  }
  // Couette flow between parallel discs: the shear mu omega r / h over the annulus gives
  // pi mu omega (ro^4 - ri^4) / (2 h) per face; the library's law is twice that, scaled by k.
  const double omega = 120, ri = 0.03, ro = 0.045, h = 1e-4, k = 0.8;
  double torque;
  trannulusdrag_(&omega, &torque, &mu, &ri, &ro, &h, &k);
  const double couette = kPiTest * mu * omega * (std::pow(ro, 4) - std::pow(ri, 4)) / (2 * h);
  EXPECT_NEAR(torque, 2 * k * couette, 1e-12 * torque);
  trannulusdrag_(&omega, &torque, &mu, &ro, &ro, &h, &k);
  EXPECT_EQ(torque, 0);
}

struct Bearing {
  double m, m0, m1, m2, m3, p, p0, p1, p2, p3;
  int regime = -1;
};

Bearing Loss(double omega, int model, const double (&k)[11], double nu = 4e-5, int regime = -1) {
  Bearing b;
  b.regime = regime;
  const double scale = 1.0, dm = 0.04, f0 = 2.0;
  trbearingloss_(&b.m, &b.m0, &b.m1, &b.m2, &b.m3, &b.p, &b.p0, &b.p1, &b.p2, &b.p3, &omega, &scale,
                 &dm, &f0, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5], &k[6], &k[7], &k[8], &k[9],
                 &k[10], &nu, &model, &b.regime);
  return b;
}

TEST_F(BearingLossTest, RollingBearingSpeedThreshold) {
  const double zeros[11] = {};
  // nu n = 2000 mm2/s rev/min: 40 mm2/s at 50 rev/min.
  const double threshold = 50 * 2 * kPiTest / 60;
  const Bearing at = Loss(threshold * (1 + 1e-12), kBearingSpeedThreshold, zeros);
  EXPECT_EQ(at.regime, 0);
  const Bearing below = Loss(threshold * (1 - 1e-12), kBearingSpeedThreshold, zeros);
  EXPECT_EQ(below.regime, 1);
  EXPECT_NEAR(at.m0, below.m0, 1e-9 * at.m0) << "both laws meet at the threshold";
  EXPECT_EQ(at.m, at.m0);
  EXPECT_EQ(at.p, at.p0);
  EXPECT_NEAR(at.p, at.m * threshold, 1e-12);
  // Above it the torque grows with (nu n)^(2/3); below it stays at its threshold value.
  const Bearing fast = Loss(8 * threshold, kBearingSpeedThreshold, zeros);
  EXPECT_NEAR(fast.m0 / at.m0 * std::tanh(2 * threshold) / std::tanh(16 * threshold), 4, 1e-9);
  const Bearing slow = Loss(threshold / 4, kBearingSpeedThreshold, zeros);
  EXPECT_NEAR(slow.m0 / std::tanh(threshold / 2), at.m0 / std::tanh(2 * threshold), 1e-12);
  // While locating, the regime is kept and its change reported.
  SetMode(2);
  const Bearing held = Loss(threshold / 4, kBearingSpeedThreshold, zeros, 4e-5, 0);
  EXPECT_EQ(held.regime, 0);
  EXPECT_EQ(Flag(), 3);

  const double k[11] = {2, 3, 5, 7, 11, 13, 0, 0, 0, 0, 0};
  const Bearing loaded = Loss(100, kBearingSpeedThreshold, k);
  const double s = std::tanh(200.0), dm = 0.04;
  EXPECT_NEAR(loaded.m1, 11 * dm * 2 * 7 * s, 1e-12);
  EXPECT_NEAR(loaded.m2, 3 * 13 * dm * s, 1e-12);
  EXPECT_NEAR(loaded.m3, 11 * dm * 2 * s * 5, 1e-12);
  EXPECT_NEAR(loaded.m, loaded.m0 + loaded.m1 + loaded.m2 + loaded.m3, 1e-12);
}

TEST_F(BearingLossTest, OtherRollingBearingModels) {
  const double k[11] = {0, 0, 40, 0, 0, 60, 3, 2, 0.5, 7, 0.03};
  const Bearing forward = Loss(50, kBearingLumped, k);
  const Bearing backward = Loss(-50, kBearingLumped, k);
  EXPECT_NEAR(backward.m, -forward.m, 1e-12) << "both terms follow the sign of the speed";
  EXPECT_NEAR(forward.p, 50 * forward.m, 1e-9);
  EXPECT_EQ(forward.m0, 0);
  const double n = 50 * 60 / (2 * kPiTest);
  EXPECT_NEAR(forward.m,
              1.02e-9 * 2 * std::pow(1000 * 0.03 * n, 0.65) * std::cbrt(100.0) +
                  0.01 * 0.5 * 100 * std::tanh(100.0),
              1e-12);
  const Bearing three = Loss(50, kBearingLoadTerms3, k);
  const Bearing four = Loss(50, kBearingLoadTerms4, k);
  EXPECT_EQ(three.m0, four.m0);
  EXPECT_NEAR(three.m1, 0.12 * std::pow(3.0, 0.4) * 0.04 * std::tanh(100.0), 1e-15);
  EXPECT_NEAR(four.m1, 0.016 * 60 * 7 * std::tanh(100.0), 1e-12);
  EXPECT_EQ(four.m, four.m0 + four.m1);
  Bearing untouched = Loss(50, 9, k);
  EXPECT_EQ(untouched.regime, -1);
}

struct Friction {
  double m, mrr, msl, mseal, mdrag, phiIsh, phiRs, vm, phiBl, p, prr, psl, pseal, pdrag;
  int regime = 0;
};

// The inputs of trbearingfriction_: a deep-groove ball bearing of 20 mm bore and 47 mm outside
// diameter with its constants unless a test changes them.
struct FrictionInput {
  double omega = 300, scale = 1, dm = 0.0335, c0 = 6550, y = 0;
  double r1 = 4.4e-7, r2 = 1.7, r3 = 0, r4 = 0, s1 = 2e-3, s2 = 100, s3 = 0, s4 = 0, s5 = 0;
  double muEhl = 0.05, muBl = 0.15, fa = 0, fr = 1000, ks1 = 0.028, ds = 0.0254, betaS = 2.25,
         ks2 = 2, krs = 3e-8, kz = 3.1, bigD = 0.047, d = 0.02, kl = 0, rows = 1, width = 0.014,
         level = 0.01, unused = 0, nu = 3e-5;
  int family = 1, radial = 1, thrust = 1, seal = 1, halve = 0, twice = 1, scaleDrag = 1;
  int noInletShear = 1, replenishment = 1, drag = 1;
};

Friction Detailed(const FrictionInput& in, int regime = 0) {
  Friction f;
  f.regime = regime;
  trbearingfriction_(&f.m, &f.mrr, &f.msl, &f.mseal, &f.mdrag, &f.phiIsh, &f.phiRs, &f.vm, &f.phiBl,
                     &f.p, &f.prr, &f.psl, &f.pseal, &f.pdrag, &in.omega, &in.scale, &in.dm, &in.c0,
                     &in.y, &in.r1, &in.r2, &in.r3, &in.r4, &in.s1, &in.s2, &in.s3, &in.s4, &in.s5,
                     &in.muEhl, &in.muBl, &in.fa, &in.fr, &in.ks1, &in.ds, &in.betaS, &in.ks2,
                     &in.krs, &in.kz, &in.bigD, &in.d, &in.kl, &in.rows, &in.width, &in.level,
                     &in.unused, &in.nu, &in.family, &in.radial, &in.thrust, &in.seal, &in.halve,
                     &in.twice, &in.scaleDrag, &in.noInletShear, &in.replenishment, &in.drag,
                     &f.regime);
  return f;
}

// The same bearing with the flags 54 to 56 all set to flags.
Friction Detailed(double omega, int sealOption, int flags, double level, int type = 1) {
  FrictionInput in;
  in.omega = omega, in.seal = sealOption, in.level = level, in.radial = type;
  in.noInletShear = in.replenishment = in.drag = flags;
  return Detailed(in);
}

TEST_F(BearingLossTest, DetailedFrictionalMoment) {
  const double omega = 300;
  const Friction plain = Detailed(omega, 1, 1, 0.01);
  EXPECT_EQ(plain.phiIsh, 1);
  EXPECT_EQ(plain.phiRs, 1);
  EXPECT_EQ(plain.mseal, 0);
  EXPECT_EQ(plain.mdrag, 0);
  EXPECT_EQ(plain.m, plain.mrr + plain.msl);
  const double n = omega * 60 / (2 * kPiTest), nuC = 30, dm = 33.5, s = std::tanh(600.0);
  EXPECT_NEAR(
      plain.mrr,
      4.4e-7 * std::pow(dm, 1.96) * std::pow(1000, 0.54) * std::pow(nuC * n, 0.6) / 1000 * s,
      1e-12);
  EXPECT_NEAR(plain.p, std::fabs(plain.m * omega), 1e-12);

  // An oil level above the mean diameter counts as the mean diameter.
  const Friction high = Detailed(omega, 2, 0, 0.5);
  const Friction mean = Detailed(omega, 2, 0, (0.02 + 0.047) / 2);
  EXPECT_GT(high.mdrag, 0);
  EXPECT_EQ(high.mdrag, mean.mdrag);
  EXPECT_GT(high.mseal, 0);
  EXPECT_EQ(high.regime, 1);
  const Friction halved = Detailed(omega, 3, 0, 0.5, 2);
  EXPECT_NEAR(halved.mseal, high.mseal / 2, 1e-15) << "seal option 3 halves other radial types";
}

// The rolling base G_rr and the sliding base G_sl of the published four-term model for a
// family (1 radial, 2 thrust) and type at the mean diameter D [mm], the speed n [rev/min], the
// kinematic viscosity nuC [mm2/s], the loads and the constants.
struct Bases {
  double rolling, sliding;
};
Bases FrictionBases(int family, int type, double D, double n, double nuC, double fa, double fr,
                    double y, const double (&r)[4], const double (&s)[5]) {
  using std::cbrt;
  using std::pow;
  if (family == 2) {
    if (type == 1)
      return {r[0] * pow(D, 1.83) * pow(fa, 0.54), s[0] * pow(D, 0.05) * pow(fa, 4.0 / 3)};
    if (type == 2) return {r[0] * pow(D, 2.38) * pow(fa, 0.31), s[0] * pow(D, 0.62) * fa};
    return {std::min(r[0] * pow(D, 1.96) * pow(fr + r[1] * fa, 0.54),
                     r[2] * pow(D, 2.39) * pow(fr + r[3] * fa, 0.31)),
            std::min(s[0] * pow(D, -0.35) * (pow(fr, 5.0 / 3) + s[1] * pow(fa, 5.0 / 3)),
                     s[2] * pow(D, 0.89) * (fr + fa)) +
                s[3] * pow(D, 0.76) * (fr + s[4] * fa) / std::exp(1e-6 * pow(n * nuC, 1.4) * D)};
  }
  switch (type) {
    case 1: {  // with an axial load, at the contact angle it gives
      const double alpha = 24.6 * pow(fa / 6550, 0.24) * kPiTest / 180;
      return {r[0] * pow(D, 1.96) * pow(fr + r[1] * fa / std::sin(alpha), 0.54),
              s[0] * pow(D, -0.145) *
                  cbrt(pow(fr, 5) + s[1] * pow(D, 1.5) * pow(fa, 4) / std::sin(alpha))};
    }
    case 2:
      return {r[0] * pow(D, 1.97) * pow(fr + r[2] * pow(D, 4) * n * n + r[1] * fa, 0.54),
              s[0] * pow(D, 0.26) *
                  (pow(fr + s[2] * pow(D, 4) * n * n, 4.0 / 3) + s[1] * pow(fa, 4.0 / 3))};
    case 3:
      return {r[0] * D * D * pow(fr + r[2] * pow(D, 3.5) * n * n + r[1] * fa, 0.54),
              s[0] * pow(D, -0.12) *
                  (pow(fr + s[2] * pow(D, 3.5) * n * n, 4.0 / 3) + s[1] * pow(fa, 4.0 / 3))};
    case 4:
      return {r[0] * pow(D, 2.41) * pow(fr, 0.31), s[0] * pow(D, 0.9) * fa + s[1] * D * fr};
    case 5:
      return {r[0] * pow(D, 2.38) * pow(fr + r[1] * y * fa, 0.31),
              s[0] * pow(D, 0.82) * (fr + s[1] * y * fa)};
    case 6:
      return {std::min(r[0] * pow(D, 1.85) * pow(fr + r[1] * fa, 0.54),
                       r[2] * pow(D, 2.3) * pow(fr + r[3] * fa, 0.31)),
              std::min(s[0] * pow(D, 0.25) * cbrt(pow(fr, 4) + s[1] * pow(fa, 4)),
                       s[2] * pow(D, 0.94) * cbrt(pow(fr, 3) + s[3] * pow(fa, 3)))};
    default:  // 7: two regimes of the radial load
      return {fr < pow(pow(r[1], 1.85) * pow(D, 0.78) / pow(r[0], 1.85), 2.35)
                  ? r[0] * pow(D, 1.97) * pow(fr, 0.54)
                  : r[1] * pow(D, 2.37) * pow(fr, 0.31),
              fr < pow(s[1] * pow(D, 1.24) / s[0], 2.35) ? s[0] * pow(D, -0.19) * pow(fr, 5.0 / 3)
                                                         : s[1] * pow(D, 1.05) * fr};
  }
}

// Rolling and sliding terms of every bearing family and type with the reductions and the drag
// switched off.
TEST_F(BearingLossTest, RollingAndSlidingBasesOfEveryType) {
  struct Case {
    const char* name;
    int family, type;
    double omega, fa, fr, y, r[4], s[5];
  };
  const Case cases[] = {
      {"radial 1, axial load", 1, 1, 300, 500, 1000, 0, {4.4e-7, 1.7}, {2e-3, 100}},
      {"radial 2", 1, 2, 300, 500, 1000, 0, {4.4e-7, 1.7, 1e-11}, {2e-3, 0.8, 1e-11}},
      {"radial 3", 1, 3, 300, 500, 1000, 0, {4.4e-7, 1.7, 1e-10}, {2e-3, 0.8, 1e-10}},
      {"radial 4", 1, 4, 300, 500, 1000, 0, {1.1e-6}, {0.16, 0.0015}},
      {"radial 5", 1, 5, 300, 500, 1000, 1.6, {1.7e-6, 0.8}, {4.8e-3, 0.7}},
      {"radial 6", 1, 6, 300, 500, 1000, 0, {3e-7, 1.5, 2e-7, 2}, {5e-3, 1, 1e-2, 1}},
      // Below the load of the regime change, then above it.
      {"radial 7, light", 1, 7, 300, 0, 1000, 0, {1e-6, 2e-6}, {2e-3, 1e-3}},
      {"radial 7, heavy", 1, 7, 300, 0, 20000, 0, {1e-6, 2e-6}, {2e-3, 1e-3}},
      {"thrust 1", 2, 1, 300, 800, 0, 0, {1.03e-6}, {1.6e-2}},
      {"thrust 2", 2, 2, 300, 800, 0, 0, {2.25e-6}, {0.154}},
      // Slowly, so that the last sliding part is not wiped out by its exponential.
      {"thrust 3", 2, 3, 3, 800, 300, 0, {2e-6, 1.5, 1e-6, 2}, {0.02, 1, 0.05, 0.01, 1.2}},
  };
  using std::pow;
  const double D = 33.5;  // mean diameter [mm]
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrictionInput in;
    in.family = c.family, in.radial = in.thrust = c.type;
    in.omega = c.omega, in.fa = c.fa, in.fr = c.fr, in.y = c.y;
    in.r1 = c.r[0], in.r2 = c.r[1], in.r3 = c.r[2], in.r4 = c.r[3];
    in.s1 = c.s[0], in.s2 = c.s[1], in.s3 = c.s[2], in.s4 = c.s[3], in.s5 = c.s[4];
    const Friction f = Detailed(in);
    const double speed = c.omega * 30 / kPiTest, nuC = 30, s = std::tanh(2 * c.omega);
    const Bases b = FrictionBases(c.family, c.type, D, speed, nuC, c.fa, c.fr, c.y, c.r, c.s);
    const double phiBl = std::exp(-2.6e-7 * pow(speed * nuC, 1.4) * D);
    EXPECT_NEAR(f.phiBl, phiBl, 1e-14);
    EXPECT_NEAR(f.mrr, b.rolling * pow(nuC * speed, 0.6) / 1000 * s, 1e-12 * std::fabs(f.mrr));
    EXPECT_NEAR(f.msl, b.sliding * (phiBl * 0.15 + (1 - phiBl) * 0.05) / 1000 * s,
                1e-12 * std::fabs(f.msl));
    EXPECT_GT(f.mrr, 0);
    EXPECT_GT(f.msl, 0);
    EXPECT_EQ(f.mseal, 0);
    EXPECT_EQ(f.m, f.mrr + f.msl);
    EXPECT_NEAR(f.psl, f.msl * c.omega, 1e-12 * f.psl);
  }
}

// The inlet-shear and replenishment reductions, the seal, and the drag of a ball and a roller
// bearing half-immersed in oil, with the mean diameter taken from bore and outside diameter.
TEST_F(BearingLossTest, ReductionsSealAndDragWorkedByHand) {
  using std::pow;
  const double omega = 30, n = omega * 30 / kPiTest, nuC = 30, s = std::tanh(2 * omega);
  const double bigD = 0.047, d = 0.02, dD = 500 * (d + bigD), dM = (d + bigD) / 2;
  const double kz = 3.1, ratio = (bigD + d) / (bigD - d);
  // The churning moment of the drag, common to both kinds at a level he.
  auto churning = [&](double he) {
    const double t = 2 * std::acos((0.6 * dD - 1000 * he) / (0.6 * dD));
    const double ft = t <= kPiTest ? std::sin(t / 2) : 1.0;
    const double rs = 0.36 * dD * dD * 0.05 * kz * ratio * (t - std::sin(t));
    return 1.093e-7 * n * n * pow(dD, 3) * rs * pow(n * ft * dD * dD / nuC, -1.379);
  };

  FrictionInput ball;
  ball.omega = omega, ball.fa = 500, ball.level = 0.005;
  ball.noInletShear = 0, ball.replenishment = 0, ball.drag = 2, ball.seal = 2;
  ball.dm = 0.05;  // not read: the drag option takes the mean of bore and outside diameter
  const Friction b = Detailed(ball);
  const double phiIsh = 1 / (1 + 1.84e-9 * pow(n * dD, 1.28) * pow(nuC, 0.64));
  const double phiRs =
      std::exp(-3e-8 * nuC * n * (1000 * (bigD + d)) * std::sqrt(kz / (2000 * (bigD - d))));
  EXPECT_NEAR(b.phiIsh, phiIsh, 1e-14);
  EXPECT_NEAR(b.phiRs, phiRs, 1e-14);
  const double rolling =
      FrictionBases(1, 1, dD, n, nuC, 500, 1000, 0, {4.4e-7, 1.7}, {2e-3, 100}).rolling;
  EXPECT_NEAR(b.mrr, phiIsh * phiRs * rolling * pow(nuC * n, 0.6) / 1000 * s, 1e-12 * b.mrr);
  EXPECT_NEAR(b.mseal, (0.028 * pow(25.4, 2.25) + 2) / 1000 * s, 1e-14);
  const double r = 0.005 / dM, vBall = 0.0049 * r * r + 3e-4 * r - 3e-6;
  EXPECT_NEAR(b.vm, vBall, 1e-15);
  const double kBall = kz * ratio * 1e-12;
  const double ballDrag = (0.4 * vBall * kBall * pow(dD, 5) * n * n + churning(0.005)) / 1000 * s;
  EXPECT_NEAR(b.mdrag, ballDrag, 1e-12 * ballDrag);
  EXPECT_EQ(b.regime, 1);
  EXPECT_NEAR(b.m, b.mrr + b.msl + b.mseal + b.mdrag, 1e-15);
  EXPECT_NEAR(b.p, std::fabs(b.m * omega), 1e-12);

  // A cylindrical roller bearing (radial type 4) at a higher level, the drag scaled by the
  // level over the width and doubled.
  FrictionInput roller = ball;
  roller.radial = 4, roller.kl = 0.65, roller.level = 0.01, roller.scaleDrag = 2, roller.twice = 2;
  const Friction c = Detailed(roller);
  const double rr = 0.01 / dM;
  const double vRoller =
      0.0029 * pow(rr, 4) - 0.0075 * pow(rr, 3) + 0.0068 * rr * rr - 0.0014 * rr + 4e-4;
  EXPECT_NEAR(c.vm, vRoller, 1e-15);
  const double lD = 5 * 0.65 * 0.014 / dM;
  const double cw = 2.789e-10 * pow(lD, 3) - 2.786e-4 * lD * lD + 0.0195 * lD + 0.6439;
  const double kRoll = 0.65 * kz * ratio * 1e-12;
  const double rollerDrag =
      (4 * vRoller * kRoll * cw * 14 * pow(dD, 4) * n * n + churning(0.01)) / 1000 * s;
  EXPECT_NEAR(c.mdrag, 2 * rollerDrag * 0.01 / 0.014, 1e-12 * c.mdrag);
  EXPECT_EQ(c.mseal, b.mseal);

  // At rest the churning regime turns off.
  ball.omega = 0;
  const Friction still = Detailed(ball, 1);
  EXPECT_EQ(still.regime, 0);
  EXPECT_EQ(still.mdrag, 0);
  EXPECT_EQ(still.m, 0);
}

TEST_F(BearingLossTest, BallBearingDragVariableIsContinuous) {
  const double polynomialEnd = BallBearingDragVariable(1.15);
  EXPECT_NEAR(polynomialEnd, 0.0010784, 1e-6);
  EXPECT_NEAR(BallBearingDragVariable(1.15 + 1e-9), polynomialEnd, 1e-10);
  EXPECT_NEAR(BallBearingDragVariable(1.19), 0.00125, 1e-15);
  EXPECT_EQ(BallBearingDragVariable(1.19 + 1e-9), 0.00125);
  for (double r = 1.15; r <= 1.19; r += 0.005) {
    EXPECT_GE(BallBearingDragVariable(r), polynomialEnd - 1e-15);
    EXPECT_LE(BallBearingDragVariable(r), 0.00125 + 1e-15);
  }
  EXPECT_NEAR(BallBearingDragVariable(0.1), 0.0049 * 0.01 + 3e-5 - 3e-6, 1e-15);
}

}  // namespace
