#include "friction_laws.h"

#include <functional>

#include "mechanical_test_support.h"

namespace {

using FrictionLawTest = MechanicalTest;

// Classic fourth-order Runge-Kutta for one state.
double Rk4(double y, double t1, int steps, const std::function<double(double)>& f) {
  const double h = t1 / steps;
  for (int i = 0; i < steps; ++i) {
    const double k1 = f(y), k2 = f(y + h / 2 * k1), k3 = f(y + h / 2 * k2), k4 = f(y + h * k3);
    y += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
  }
  return y;
}

double Dahl(double alpha, double sigma, double fc, double v, double f) {
  double dfdt = 0;
  dahlfriction_(&alpha, &sigma, &fc, &v, &f, &dfdt);
  return dfdt;
}

TEST_F(FrictionLawTest, DahlTorqueSettlesAtTheCoulombLevel) {
  EXPECT_EQ(Dahl(2, 1e4, 10, 0.5, 10), 0);  // at the Coulomb level in the direction of motion
  EXPECT_EQ(Dahl(2, 1e4, 10, 0, 4), 0);     // at rest
  EXPECT_LT(Dahl(2, 1e4, 10, 0.5, 12), 0);  // beyond it: back towards it
  EXPECT_GT(Dahl(2, 1e4, 10, -0.5, -12), 0);
  EXPECT_GT(Dahl(2, 1e4, 10, 0.5, 9), 0);
  // From rest with alpha 2, dF/dx = sigma (1 - F/Fc)^2 integrates to
  // F = Fc (1 - 1 / (1 + sigma x / Fc)) over the sliding distance x = v t.
  const double sigma = 2e3, fc = 10, v = 0.5, t = 0.04;
  const double f = Rk4(0, t, 2000, [&](double y) { return Dahl(2, sigma, fc, v, y); });
  EXPECT_NEAR(f, fc * (1 - 1 / (1 + sigma * v * t / fc)), 1e-9);
  // With alpha 1 it is the exponential approach F = Fc (1 - exp(-sigma x / Fc)).
  const double f1 = Rk4(0, t, 2000, [&](double y) { return Dahl(1, sigma, fc, v, y); });
  EXPECT_NEAR(f1, fc * (1 - std::exp(-sigma * v * t / fc)), 1e-9);
}

struct LuGre {
  double fc = 10, df = 5, sigma2 = 0.4, sigma0 = 1e5, sigma1 = 300, vs = 0.1, vd = 0.05, delta = 2,
         foff = 1;
  // Torque and bristle rate at deflection z and speed v; the shifted levels in fcOut, dfOut.
  double Eval(double z, double v, double* dz, double* fcOut = nullptr, double* dfOut = nullptr) {
    double c = fc, d = df, t = 0;
    lugrefriction_(&c, &d, &sigma2, &sigma0, &sigma1, &t, &z, dz, &v, &vs, &vd, &delta, &foff);
    if (fcOut) *fcOut = c;
    if (dfOut) *dfOut = d;
    return t;
  }
};

TEST_F(FrictionLawTest, LuGreSteadySlidingFollowsTheOffsetStribeckCurve) {
  resetlugrewarning(0, 0);
  LuGre law;
  for (double v : {0.2, -0.2, 0.05}) {
    // The offset shifts both levels in the direction of motion.
    const double fc = law.fc + (v > 0 ? 1 : -1) * law.foff,
                 df = law.df + (v > 0 ? 1 : -1) * law.foff;
    const double g = fc + df * std::exp(-std::pow(std::fabs(v / law.vs), law.delta));
    const double z = (v > 0 ? 1 : -1) * g / law.sigma0;
    double dz, fcOut, dfOut;
    const double t = law.Eval(z, v, &dz, &fcOut, &dfOut);
    EXPECT_NEAR(dz, 0, 1e-15);
    EXPECT_NEAR(t, (v > 0 ? 1 : -1) * g + law.sigma2 * v, 1e-9);
    EXPECT_EQ(fcOut, fc);
    EXPECT_EQ(dfOut, df);
    // Integrated from an unloaded bristle the torque reaches the same steady value.
    const double zEnd = Rk4(0, 0.1, 2000, [&](double y) {
      double rate;
      law.Eval(y, v, &rate);
      return rate;
    });
    EXPECT_NEAR(law.Eval(zEnd, v, &dz), t, 1e-6);
  }
  // At rest both levels are lowered by the offset.
  double dz, fcOut, dfOut;
  law.Eval(0, 0, &dz, &fcOut, &dfOut);
  EXPECT_EQ(fcOut, 9);
  EXPECT_EQ(dfOut, 4);
}

TEST_F(FrictionLawTest, LuGreDampingFadesWithSpeedUnlessTheThresholdIsZero) {
  resetlugrewarning(0, 0);
  LuGre law;
  law.sigma1 = 0.5;  // small enough to keep the dissipativity condition
  const double v = 0.02;
  double dz;
  const double faded = law.Eval(0, v, &dz);
  EXPECT_EQ(dz, v);  // no deflection yet
  EXPECT_NEAR(faded, 0.5 * std::exp(-(v * v) / (law.vd * law.vd)) * v + law.sigma2 * v, 1e-15);
  law.vd = 0;
  EXPECT_NEAR(law.Eval(0, v, &dz), 0.5 * v + law.sigma2 * v, 1e-15);
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(FrictionLawTest, LuGreWarnsOncePerRun) {
  resetlugrewarning(0, 0);
  const std::string warning =
      "\nWarning in LuGre friction model, dissipativity condition is not satisfied.\n";
  LuGre first, second;
  first.vd = second.vd = 0;
  first.sigma1 = 10;  // above Fc sigma2 / dF = 11 * 0.4 / 6
  second.sigma1 = 20;
  double dz;
  first.Eval(0, 0.2, &dz);
  second.Eval(0, 0.3, &dz);
  first.Eval(0, 0.1, &dz);
  EXPECT_EQ(capture.Err(), warning);
  // The end of the run re-arms it for the next run in the same process.
  KorGuard([] { KorcallAtEnd(0); });
  capture.Clear();
  second.Eval(0, 0.2, &dz);
  EXPECT_EQ(capture.Err(), warning);
  resetlugrewarning(0, 0);
}

struct StickSlip {
  double fs = 10, fc = 8, vs = 1, k = 0, thetas = 0.01, c = 2;
  int stribeck = 0, domain = 2, state = 0, clamp = 0;
  double theta = 0, dtheta = -1;
  double Eval(double v) {
    double t = 0;
    resetstrib_(&fs, &fc, &stribeck, &vs, &domain, &k, &thetas, &c, &v, &theta, &dtheta, &t, &state,
                &clamp);
    return t;
  }
};

TEST_F(FrictionLawTest, StickSlipStartsStuckAndClampsAtTheStictionTorque) {
  StickSlip law;
  SetFirstCall(true);
  law.theta = 0.005;
  EXPECT_NEAR(law.Eval(0.1), 1000 * 0.005 + 2 * 0.1, 1e-12);  // stiffness Fs / theta_s
  EXPECT_EQ(law.state, 1);
  EXPECT_DOUBLE_EQ(law.k, 1000);
  EXPECT_EQ(law.dtheta, 0.1);
  SetFirstCall(false);
  law.theta = 0.009;
  EXPECT_EQ(law.Eval(0.6), 10);  // 9 + 1.2 beyond Fs: exactly Fs
  EXPECT_EQ(law.clamp, 1);
  law.theta = -0.009;
  EXPECT_EQ(law.Eval(-0.6), -10);
  EXPECT_EQ(law.clamp, -1);

  StickSlip none;
  none.fs = none.fc = 0;
  SetFirstCall(true);
  EXPECT_EQ(none.Eval(0.3), 0);
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.dtheta, 0);
}

TEST_F(FrictionLawTest, StickSlipBreaksAwayAndSticksAgainFromTheSlippingLevel) {
  StickSlip law;
  SetFirstCall(true);
  law.Eval(0);
  SetFirstCall(false);
  // Beyond the stick angle in the direction of motion: slipping at the Coulomb level.
  law.theta = 0.011;
  EXPECT_EQ(law.Eval(0.1), 8);
  EXPECT_EQ(law.state, 2);
  EXPECT_EQ(law.dtheta, 0);
  EXPECT_EQ(law.Eval(0.1), 8);
  // The speed reverses: stuck again, the stick angle reset so that the stuck torque starts
  // at the slipping level.
  EXPECT_NEAR(law.Eval(-0.1), 1000 * 0.01 * 8 / 10 - 2 * 0.1, 1e-12);
  EXPECT_EQ(law.state, 1);
  EXPECT_NEAR(law.theta, 0.008, 1e-15);
  // While locating, a breakaway is only reported, and the clamp keeps its side.
  law.theta = 0.02;
  SetMode(2);
  EXPECT_NEAR(law.Eval(0.2), 1000 * 0.02 + 2 * 0.2, 1e-12);
  EXPECT_EQ(law.state, 1);
  EXPECT_EQ(Flag(), 3);
}

TEST_F(FrictionLawTest, StickSlipWithStribeckCurveAndStiffnessDomain) {
  StickSlip law;
  law.stribeck = 1;
  law.domain = 1;
  law.k = 500;  // theta_s = Fs / K = 0.02, break-away angle max(1.01 theta_s, 1/K)
  SetFirstCall(true);
  law.Eval(0);
  EXPECT_EQ(law.thetas, 0.02);
  SetFirstCall(false);
  const double v = 0.5, fst = 8 + 2 * std::exp(-1.5);
  law.theta = 0.01;  // stuck, the stiffness scaled by Fst / Fs
  EXPECT_NEAR(law.Eval(v), 500 * fst / 10 * 0.01 + 2 * v, 1e-12);
  EXPECT_EQ(law.state, 1);
  law.theta = 0.0201;  // beyond theta_s but inside 1.01 theta_s: still stuck (clamped)
  EXPECT_NEAR(law.Eval(v), fst, 1e-12);
  EXPECT_EQ(law.state, 1);
  law.theta = 0.0203;
  EXPECT_NEAR(law.Eval(v), fst, 1e-12);
  EXPECT_EQ(law.state, 2);
}

TEST_F(FrictionLawTest, StickSlipWithoutResetStartsAtTheStickAngle) {
  double fs = 0, fc = 5, vs = 1, thetas = 0.01, c = 1, theta = 7, dtheta, t;
  int stribeck = 0, present = 0, clamp = 0, slip = 0;
  const double v = 0.2;
  SetFirstCall(true);
  stribfriction_(&fs, &fc, &stribeck, &vs, &thetas, &c, &v, &theta, &dtheta, &t, &present, &clamp,
                 &slip);
  EXPECT_EQ(fs, 1e-10);  // a stiction level of 0 is replaced
  EXPECT_EQ(theta, 0.01 + 1e-15);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(slip, 1);  // outward
  EXPECT_NEAR(t, 5 / 0.01 * theta, 1e-12);
  EXPECT_EQ(dtheta, 0);

  // Stuck inside the stick angle: Kst (1 + (Fs - Fc) / Fc) theta + c v.
  SetFirstCall(false);
  fs = 8;
  theta = 0.004;
  stribfriction_(&fs, &fc, &stribeck, &vs, &thetas, &c, &v, &theta, &dtheta, &t, &present, &clamp,
                 &slip);
  EXPECT_EQ(slip, 2);
  EXPECT_NEAR(t, 8 * 0.004 / 0.01 + 0.2, 1e-12);
  EXPECT_EQ(dtheta, v);

  // The friction vanishing while locating is reported.
  fs = fc = 0;
  SetMode(2);
  stribfriction_(&fs, &fc, &stribeck, &vs, &thetas, &c, &v, &theta, &dtheta, &t, &present, &clamp,
                 &slip);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(Flag(), 3);
}

TEST_F(FrictionLawTest, EndStopDampingBuildsUpWithPenetration) {
  const double k = 1000, c = 50, x0 = 0.001;
  auto contact = [&](double x, double v, int* state) {
    double f = -1;
    endst1b_(&x, &v, &k, &c, &x0, &f, state);
    return f;
  };
  int state = 7;
  EXPECT_EQ(contact(-0.001, 0.3, &state), 0);
  EXPECT_EQ(state, -1);
  EXPECT_EQ(contact(0, 0.3, &state), 0);  // touching: in contact without force
  EXPECT_EQ(state, 0);
  EXPECT_NEAR(contact(0.002, 0.3, &state), 2 + 50 * (1 - std::exp(-2.0)) * 0.3, 1e-12);
  // While locating the branch is kept: a spring that pulls, and the change reported.
  SetMode(2);
  EXPECT_NEAR(contact(-0.001, -0.3, &state), -1, 1e-12);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Flag(), 3);
  SetMode(2);
  state = -1;
  EXPECT_EQ(contact(0.001, 0.3, &state), 0);
  EXPECT_EQ(Flag(), 3);
  SetMode(2);
  EXPECT_EQ(contact(-0.001, 0.3, &state), 0);
  EXPECT_EQ(Flag(), 2);
}

}  // namespace
