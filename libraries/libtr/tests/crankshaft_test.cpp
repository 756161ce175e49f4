#include "crankshaft.h"

#include <array>
#include <vector>

#include "crank_slider.h"
#include "mechanical_test_support.h"

namespace {

// A crank train in the units of the model (mm, degree, rev/min), with the positions of its
// parameters and its arrays.
struct Crank {
  int n;
  std::vector<double> rp;
  int ip[2] = {1, 1};
  std::vector<double> rs;
  int is[4] = {};
  double nvel = 0, angle = 0, dnvel = 0, dangle = 0, t1 = 0, t3 = 0;
  std::vector<double> vrel, x, fgas, tfbearing, tinertia, tpressure, ffpiston, tfpiston, fcrankx,
      fcranky, fconx, fcony, fpisx, fpisy;
  double ftot[3] = {}, mtot[3] = {}, position[3] = {}, rotvel[3] = {}, euler[3] = {}, ogrid[3] = {},
         matrix[9] = {};
  double frictionHidden = -1, kineticHidden = -1, friction = -1, kinetic = -1;

  explicit Crank(int pistons)
      : n(pistons), rp(9 * std::max(n, 1) + 16), rs(18 * std::max(n, 1) + 6) {
    const int m = std::max(n, 1);
    for (auto* v : {&vrel, &x, &fgas, &tfbearing, &tinertia, &tpressure, &ffpiston, &tfpiston,
                    &fcrankx, &fcranky, &fconx, &fcony, &fpisx, &fpisy})
      v->assign(m, 0);
    rp[0] = 45, rp[1] = 0.4, rp[2] = 145, rp[3] = 0.6, rp[4] = 40, rp[8] = 0.002;
    for (int i = 0; i < m; ++i) {
      rp[9 + i] = 3;            // throw mass
      rp[9 + m + i] = 30;       // its centre of gravity at 30 mm
      rp[9 + 2 * m + i] = 180;  // opposite the crank pin
      rp[16 + 7 * m + i] = i % 4 == 1 || i % 4 == 2 ? 180 : 0;
      rp[16 + 8 * m + i] = 90 * i;
    }
    rp[15 + 6 * m] = 0.05;  // crankshaft inertia
  }
  int N() const { return std::max(n, 1); }
  double& BearingCoulomb() { return rp[9 + 3 * N()]; }
  double& BearingViscousZero() { return rp[10 + 3 * N()]; }
  double& BearingViscous() { return rp[11 + 3 * N()]; }
  double& PistonCoulomb() { return rp[12 + 3 * N()]; }
  double& PistonViscousZero() { return rp[13 + 3 * N()]; }
  double& PistonViscous() { return rp[14 + 3 * N()]; }
  double& Displacement(int i) { return rp[15 + 3 * N() + i]; }
  double& Offset(int i) { return rp[15 + 4 * N() + i]; }
  double& ExtraOffset(int i) { return rp[15 + 5 * N() + i]; }
  double& ThrowAngle(int i) { return rp[16 + 7 * N() + i]; }
  double& Axial(int i) { return rp[16 + 8 * N() + i]; }

  void Init(int instance = 1) {
    trcs005in_(&instance, &n, rp.data(), ip, rs.data(), is, &nvel, &angle, nullptr, nullptr,
               nullptr, nullptr);
  }
  void Eval(bool powers = false) {
    const int instance = 1, request = 1;
    const void* flag = powers ? &request : nullptr;
    trcs005_(&instance, &n, nullptr, &t1, vrel.data(), x.data(), fgas.data(), nullptr, &t3, ftot,
             mtot, position, rotvel, euler, ogrid, matrix, &nvel, &dnvel, &angle, &dangle,
             tfbearing.data(), tinertia.data(), tpressure.data(), ffpiston.data(), tfpiston.data(),
             flag, nullptr, nullptr, nullptr, fcrankx.data(), fcranky.data(), fconx.data(),
             fcony.data(), fpisx.data(), fpisy.data(), &frictionHidden, flag, &friction,
             &kineticHidden, nullptr, &kinetic, rp.data(), ip, rs.data(), is);
  }
  // Angular acceleration [rad/s/s].
  double Alpha() { return dnvel * kRpm; }
  // Crank-angle dependent inertia of the whole train [kg m**2] from the kinematics.
  double Inertia(double theta) const {
    double j = rp[15 + 6 * N()];
    for (int i = 0; i < n; ++i) {
      const double ti = theta + rp[16 + 6 * N() + i] + rp[16 + 7 * N() + i];
      const double masses[5] = {rp[9 + i], 0, rp[3], rp[8], rp[1]}, omega = 0;
      double g, ji, k, xp, v[6], d[6], s, c, kk, sb;
      const int flag = 1;
      crank_slider_kinematics_(&ti, &omega, masses, &rp[0], &rp[2], &rp[4], &rp[9 + N() + i],
                               &rp[9 + 2 * N() + i], &rs[6 + i], &g, &ji, &k, &xp, v, d, &s, &c,
                               &kk, &sb, &flag);
      j += ji;
    }
    return j;
  }
};

using CrankshaftTest = MechanicalTest;

TEST_F(CrankshaftTest, ChecksAreFatalAndRunInOrder) {
  const struct {
    int n;
    std::function<void(Crank&)> change;
    std::string messages;
  } cases[] = {
      {4, [](Crank&) {}, ""},
      {4, [](Crank& c) { c.PistonViscous() = 1; },
       "\nThe viscous factor for zero relative velocity\ncan not be lower than the standard "
       "viscous factor.\n"},
      {4, [](Crank& c) { c.rp[4] = 0, c.rp[1] = 0, c.ip[0] = 3; },
       "\nThe geometrical length must be > 0.0\n\nThe mass and inertia length must be > "
       "0.0\n\ncrankshaft orientation must be in range [1..2].\n"},
      // No real rod angle at every crank angle: refused.
      {4, [](Crank& c) { c.Offset(2) = 60, c.ExtraOffset(2) = 40; },
       "\nThe connecting-rod length must be greater than the crank radius plus the piston "
       "offset.\n"},
      {4, [](Crank& c) { c.Offset(0) = -59, c.ExtraOffset(0) = -40.9; }, ""},
      {4, [](Crank& c) { c.ip[1] = 2; }, "\nicon enum for 4 pistons 1 must be in range [1..1].\n"},
      {1, [](Crank& c) { c.ip[1] = 0; }, "\nicon enum for 1 piston 1 must be in range [1..1].\n"},
      {7, [](Crank& c) { c.ip[1] = 2; },
       "\nicon enum for more that 6 pistons 1 must be in range [1..1].\n"},
      // The layout of the parameters depends on the count: fewer than one piston is refused.
      {0, [](Crank&) {}, "\nThe number of pistons must be >= 1.\n"},
      {-1, [](Crank&) {},
       "\nThe number of pistons must be >= 1.\nSize of real store array must be positive.\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    Crank crank(c.n);
    c.change(crank);
    auto code = Run([&] { crank.Init(); });
    if (c.messages.empty()) {
      EXPECT_EQ(code, std::nullopt);
      EXPECT_EQ(capture.Err(), "");
    } else {
      EXPECT_EQ(code, 1) << c.messages;
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("TRCS005"));
    }
  }
}

TEST_F(CrankshaftTest, InitialisationConvertsAndFillsTheStore) {
  Crank crank(2);
  crank.Offset(1) = 3;
  crank.ExtraOffset(1) = 2;
  crank.Init();
  EXPECT_EQ(crank.rp[0], 0.045);
  EXPECT_NEAR(crank.rp[9 + 2 * 2], M_PI, 1e-14);
  EXPECT_EQ(crank.rs[2], std::cos(M_PI));
  EXPECT_EQ(crank.rs[3], std::sin(M_PI));
  EXPECT_EQ(crank.rs[5], 1);
  EXPECT_NEAR(crank.rs[7], 0.005, 1e-15);
  Crank other(1);
  other.ip[0] = 2;
  other.Init();
  EXPECT_EQ(other.rs[2], std::cos(M_PI / 2));
  EXPECT_EQ(other.rs[3], 1);
}

// One piston at top dead centre, at rest, without gas: x = d and the acceleration of the
// torque difference over the crankshaft inertia plus the inertia of throw, rod and piston
// at that angle: m_t f^2 + m_r (R (1 - a/L))^2 + I_r (R/L)^2 (the piston stands still).
TEST_F(CrankshaftTest, SinglePistonAtTopDeadCentre) {
  Crank crank(1);
  crank.ThrowAngle(0) = 0;
  crank.Displacement(0) = 7;
  crank.Init();
  crank.t1 = 12;
  crank.t3 = 2;
  crank.Eval();
  const double r = 0.045, l = 0.145, a = 0.04;
  const double j0 =
      3 * 0.03 * 0.03 + 0.6 * std::pow(r * (1 - a / l), 2) + 0.002 * std::pow(r / l, 2);
  EXPECT_NEAR(crank.Alpha(), 10 / (0.05 + j0), 1e-9);
  EXPECT_NEAR(crank.x[0], 0.007, 1e-15);
  EXPECT_EQ(crank.dangle, 0);
  EXPECT_EQ(crank.tfbearing[0], 0);
  EXPECT_EQ(crank.ffpiston[0], 0);
  EXPECT_EQ(crank.vrel[0], 0);
}

// Without friction and gas the train keeps its kinetic energy 1/2 J(theta) w^2; with a
// constant torque the energy grows by the work T (theta - theta0).
TEST_F(CrankshaftTest, EnergyBalanceOverARevolution) {
  for (double torque : {0.0, 30.0}) {
    Crank crank(4);
    crank.Offset(1) = 4;
    crank.Init();
    crank.t1 = torque;
    auto rates = [&](double theta, double w, double* dtheta, double* dw) {
      crank.angle = theta / kDeg;
      crank.nvel = w / kRpm;
      crank.Eval();
      *dtheta = crank.dangle * kDeg;
      *dw = crank.Alpha();
    };
    double theta = 0.3, w = 3000 * kRpm;
    const double e0 = 0.5 * crank.Inertia(theta) * w * w, theta0 = theta;
    const double h = 2e-5;
    for (int step = 0; step < 1000; ++step) {  // 0.02 s, one revolution at 3000 rev/min
      double k1t, k1w, k2t, k2w, k3t, k3w, k4t, k4w;
      rates(theta, w, &k1t, &k1w);
      rates(theta + h / 2 * k1t, w + h / 2 * k1w, &k2t, &k2w);
      rates(theta + h / 2 * k2t, w + h / 2 * k2w, &k3t, &k3w);
      rates(theta + h * k3t, w + h * k3w, &k4t, &k4w);
      theta += h / 6 * (k1t + 2 * k2t + 2 * k3t + k4t);
      w += h / 6 * (k1w + 2 * k2w + 2 * k3w + k4w);
    }
    const double e1 = 0.5 * crank.Inertia(theta) * w * w;
    EXPECT_NEAR(e1 - e0, torque * (theta - theta0), 1e-6 * e0) << torque;
  }
}

// The coordinates of the bodies of one piston in its piston frame, written from the linkage.
struct Bodies {
  double x[4], y[4], rod;  // throw, rod, piston, crank (unused); rod rotation angle
};

Bodies Place(const Crank& c, int i, double theta) {
  const int n = c.N();
  const double r = c.rp[0], l = c.rp[2], a = c.rp[4], f = c.rp[9 + n + i],
               phit = c.rp[9 + 2 * n + i];
  const double e = c.rs[6 + i];
  const double ti = theta + c.rp[16 + 6 * n + i] + c.rp[16 + 7 * n + i];
  const double sb = (r * std::sin(ti) - e) / l, cb = std::sqrt(1 - sb * sb);
  return {{f * std::cos(ti + phit), r * std::cos(ti) + a * cb, r * std::cos(ti) + l * cb, 0},
          {f * std::sin(ti + phit), r * std::sin(ti) - a * sb, e, 0},
          -std::asin(sb)};
}

// Newton and Euler for the moving parts: the force on the block is minus the rate of their
// momentum, and the moment about the crank axis is the external shaft torque minus the
// rate of their angular momentum (crankshaft included).
TEST_F(CrankshaftTest, BlockForceAndMomentBalanceTheMovingParts) {
  Crank crank(2);
  crank.ThrowAngle(1) = 90;
  crank.Offset(0) = 3;
  crank.Offset(1) = -2;
  crank.Axial(0) = 10;
  crank.Axial(1) = 100;
  crank.BearingCoulomb() = 2;
  crank.BearingViscousZero() = 0.01;
  crank.BearingViscous() = 0.002;
  crank.PistonCoulomb() = 30;
  crank.PistonViscousZero() = 50;
  crank.PistonViscous() = 5;
  crank.Init();
  crank.fgas = {2000, -500};
  crank.t1 = 40;
  crank.t3 = 15;
  const double theta0 = 37 * kDeg, w0 = 2000 * kRpm;
  crank.angle = 37;
  crank.nvel = 2000;
  crank.Eval();
  const double alpha = crank.Alpha();
  Crank copy = crank;

  const double tau = 1e-5;
  const double masses[3] = {3, 0.6, 0.4};
  auto momentum = [&](double t) {
    // Angle and speed along the trajectory through (theta0, w0) with acceleration alpha.
    const double theta = theta0 + w0 * t + 0.5 * alpha * t * t, w = w0 + alpha * t, h = 1e-6;
    double angular = 0.05 * w;
    for (int i = 0; i < 2; ++i) {
      const Bodies p = Place(copy, i, theta), m = Place(copy, i, theta - h),
                   q = Place(copy, i, theta + h);
      for (int b = 0; b < 3; ++b) {
        const double vx = (q.x[b] - m.x[b]) / (2 * h) * w, vy = (q.y[b] - m.y[b]) / (2 * h) * w;
        angular += masses[b] * (p.x[b] * vy - p.y[b] * vx);
      }
      angular += 0.002 * (q.rod - m.rod) / (2 * h) * w;
    }
    return angular;
  };
  const double dhdt = (momentum(tau) - momentum(-tau)) / (2 * tau);
  // Piston frame (x along the cylinder, y across, z the crank axis) to block frame: x to z,
  // y to x, z to y; each piston's force acts at (0, z_i, 0) of the block frame.
  double expectedF[3] = {0, 0, 0}, expectedM[3] = {0, 40 - 15 - dhdt, 0};
  for (int i = 0; i < 2; ++i) {
    double forceX = 0, forceY = 0;  // minus the momentum rate of the piston's bodies
    for (int s = -1; s <= 1; ++s) {
      const double t = s * tau, theta = theta0 + w0 * t + 0.5 * alpha * t * t;
      const Bodies p = Place(copy, i, theta);
      const double weight = s == 0 ? 2 : -1;
      for (int b = 0; b < 3; ++b) {
        forceX += weight * masses[b] * p.x[b] / (tau * tau);
        forceY += weight * masses[b] * p.y[b] / (tau * tau);
      }
    }
    const double z = copy.rp[16 + 8 * 2 + i];
    expectedF[0] += forceY;
    expectedF[2] += forceX;
    expectedM[0] += z * forceX;
    expectedM[2] -= z * forceY;
  }
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(crank.ftot[j], expectedF[j], 1e-5 * std::fabs(expectedF[j]) + 1e-2) << j;
    EXPECT_NEAR(crank.mtot[j], expectedM[j], 1e-5 * std::fabs(expectedM[j]) + 1e-3) << j;
  }
}

// In the ground frame the block totals turn with the block's Euler angles (z-y-x), and the
// moment gains the lever of the crank-train origin p0 about the block's reference point.
TEST_F(CrankshaftTest, GroundFrameTotalsTurnWithTheBlock) {
  Crank crank(4);
  crank.rp[5] = 100, crank.rp[6] = -20, crank.rp[7] = 50;  // p0 [mm]
  crank.Init();
  crank.fgas = {3000, 100, -200, 800};
  crank.angle = 75;
  crank.nvel = 1500;
  crank.ogrid[0] = 0.1, crank.ogrid[1] = -0.02, crank.ogrid[2] = 0.05;  // p0 itself
  crank.Eval();
  const std::array<double, 3> force{crank.ftot[0], crank.ftot[1], crank.ftot[2]};
  const std::array<double, 3> moment{crank.mtot[0], crank.mtot[1], crank.mtot[2]};

  const double gx = 10, gy = -25, gz = 40;  // degree
  crank.euler[0] = gx, crank.euler[1] = gy, crank.euler[2] = gz;
  crank.ogrid[0] = 0.02, crank.ogrid[1] = 0.01, crank.ogrid[2] = -0.03;
  crank.Eval();
  EXPECT_EQ(crank.euler[1], gy);  // left as given
  auto rotate = [&](const std::array<double, 3>& v) {
    // Rz(gz) Ry(gy) Rx(gx) v, one elementary rotation at a time.
    const double a = gx * kDeg, b = gy * kDeg, c = gz * kDeg;
    const double y1 = std::cos(a) * v[1] - std::sin(a) * v[2],
                 z1 = std::sin(a) * v[1] + std::cos(a) * v[2];
    const double x2 = std::cos(b) * v[0] + std::sin(b) * z1,
                 z2 = -std::sin(b) * v[0] + std::cos(b) * z1;
    return std::array<double, 3>{std::cos(c) * x2 - std::sin(c) * y1,
                                 std::sin(c) * x2 + std::cos(c) * y1, z2};
  };
  const auto f = rotate(force), m = rotate(moment);
  const auto d = rotate({0.1 - 0.02, -0.02 - 0.01, 0.05 + 0.03});
  const double cross[3] = {d[1] * f[2] - d[2] * f[1], d[2] * f[0] - d[0] * f[2],
                           d[0] * f[1] - d[1] * f[0]};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(crank.ftot[j], f[j], 1e-9 * std::fabs(f[j]) + 1e-9);
    EXPECT_NEAR(crank.mtot[j], m[j] + cross[j], 1e-9 * std::fabs(m[j] + cross[j]) + 1e-9);
  }
}

TEST_F(CrankshaftTest, FrictionLawsAndPowers) {
  Crank crank(2);
  crank.Init();
  crank.angle = 20;
  crank.nvel = 1000;
  crank.Eval(true);
  // No friction parameters: no friction at all.
  EXPECT_EQ(crank.tfbearing[0], 0);
  EXPECT_EQ(crank.ffpiston[1], 0);
  EXPECT_EQ(crank.friction, 0);

  const struct { double coulomb, zero, viscous; } laws[] = {{0, 10, 4}, {15, 4, 4}, {15, 60, 4}};
  for (const auto& law : laws) {
    Crank c(2);
    c.PistonCoulomb() = law.coulomb;
    c.PistonViscousZero() = law.zero;
    c.PistonViscous() = law.viscous;
    c.BearingCoulomb() = 3;
    c.BearingViscousZero() = 0.05;
    c.BearingViscous() = 0.01;
    c.Init();
    c.angle = 20;
    c.nvel = 1000;
    c.fgas = {1500, -300};
    c.t1 = 25;
    c.Eval(true);
    const double w = 1000 * kRpm;
    for (int i = 0; i < 2; ++i) {
      const double v = -c.vrel[i];  // the provisional piston speed g w
      const double coulomb =
          law.coulomb == 0 ? 0
                           : law.coulomb * std::tanh(v * (law.zero - law.viscous) / law.coulomb);
      EXPECT_NEAR(c.ffpiston[i], -(coulomb + law.viscous * v), 1e-9);
      EXPECT_NEAR(c.tfpiston[i], c.ffpiston[i] * c.tpressure[i] / c.fgas[i], 1e-9);
    }
    EXPECT_NEAR(c.tfbearing[0], -(3 * std::tanh(w * (0.05 - 0.01) / kRpm / 3) + 0.01 / kRpm * w),
                1e-9);
    // Friction power is what the friction torques take; the kinetic power is the rate of the
    // kinetic energy, which all torques together supply.
    const double frictionPower = -(c.tfbearing[0] + c.tfpiston[0] + c.tfpiston[1]) * w;
    EXPECT_NEAR(c.friction, frictionPower, 1e-9);
    EXPECT_EQ(c.frictionHidden, -1);
    const double supplied =
        (25 + c.tpressure[0] + c.tpressure[1] + c.tfpiston[0] + c.tfpiston[1] + c.tfbearing[0]) * w;
    EXPECT_NEAR(c.kinetic, supplied, 1e-9 * std::fabs(supplied));
    const double h = 1e-6, alpha = c.Alpha();
    const double rate = (0.5 * c.Inertia(20 * kDeg + w * h) * std::pow(w + alpha * h, 2) -
                         0.5 * c.Inertia(20 * kDeg - w * h) * std::pow(w - alpha * h, 2)) /
                        (2 * h);
    EXPECT_NEAR(c.kinetic, rate, 1e-5 * std::fabs(rate));
  }
}

TEST_F(CrankshaftTest, PowersGoToTheHiddenVariablesInOutputEvaluations) {
  Crank crank(1);
  crank.BearingViscous() = crank.BearingViscousZero() = 0.01;
  crank.Init();
  crank.nvel = 600;
  EnablePowerOutputs();
  crank.Eval();
  EXPECT_NEAR(crank.frictionHidden, 0.01 / kRpm * std::pow(600 * kRpm, 2), 1e-9);
  EXPECT_EQ(crank.friction, -1);
  EXPECT_NE(crank.kineticHidden, -1);
}

TEST_F(CrankshaftTest, PortSpeedsAreTheCrankSpeedWithTheirSigns) {
  const int instance = 1, n = 4;
  const double nvel = 1000;
  EXPECT_EQ(trcs005out1_(&instance, &n, &nvel, nullptr, nullptr, nullptr, nullptr, nullptr), -1000);
  EXPECT_EQ(trcs005out2_(&instance, &n, &nvel, nullptr, nullptr, nullptr, nullptr, nullptr), 1000);
}

}  // namespace
