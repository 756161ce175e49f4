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

// A deep-groove ball bearing of 20 mm bore and 47 mm outside diameter with its constants.
Friction Detailed(double omega, int sealOption, int flags, double level, int type = 1) {
  Friction f;
  const double scale = 1, dm = 0.0335, c0 = 6550, y = 0;
  const double r1 = 4.4e-7, r2 = 1.7, r3 = 0, r4 = 0, s1 = 2e-3, s2 = 100, s3 = 0, s4 = 0, s5 = 0;
  const double muEhl = 0.05, muBl = 0.15, fa = 0, fr = 1000, ks1 = 0.028, ds = 0.0254, betaS = 2.25,
               ks2 = 2, krs = 3e-8, kz = 3.1, bigD = 0.047, d = 0.02, kl = 0, rows = 1,
               width = 0.014, unused = 0, nu = 3e-5;
  const int family = 1, thrust = 1, halve = 0, twice = 1, scaleDrag = 1;
  trbearingfriction_(&f.m, &f.mrr, &f.msl, &f.mseal, &f.mdrag, &f.phiIsh, &f.phiRs, &f.vm, &f.phiBl,
                     &f.p, &f.prr, &f.psl, &f.pseal, &f.pdrag, &omega, &scale, &dm, &c0, &y, &r1,
                     &r2, &r3, &r4, &s1, &s2, &s3, &s4, &s5, &muEhl, &muBl, &fa, &fr, &ks1, &ds,
                     &betaS, &ks2, &krs, &kz, &bigD, &d, &kl, &rows, &width, &level, &unused, &nu,
                     &family, &type, &thrust, &sealOption, &halve, &twice, &scaleDrag, &flags,
                     &flags, &flags, &f.regime);
  return f;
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
