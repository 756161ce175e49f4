/*
 * Compares a first-order lag, a second-order lag and a saturation with closed formulas, and their
 * init checks with the exact messages. The lag calls return derivatives, so IntegrateRk4 carries
 * the state forward to a time where the exact step response is known. The saturation has no
 * derivative but remembers its active limit in an integer store; what a call does with it depends
 * on the mode set beforehand, so the order of those calls matters.
 */
#include "lags.h"

#include <cmath>
#include <functional>

#include "signal_test_support.h"

namespace {

using LagTest = SignalTest;

// Classic fourth-order Runge-Kutta over a derivative function of the state vector.
void IntegrateRk4(
    std::vector<double>& y, double t0, double t1, int steps,
    const std::function<void(double, const std::vector<double>&, std::vector<double>&)>& f) {
  const double h = (t1 - t0) / steps;
  const size_t n = y.size();
  // The buffers are reused for each step, so f must write every derivative entry; one left out
  // would keep its value from the step before.
  std::vector<double> k1(n), k2(n), k3(n), k4(n), tmp(n);
  double t = t0;
  for (int s = 0; s < steps; ++s) {
    f(t, y, k1);
    for (size_t i = 0; i < n; ++i) tmp[i] = y[i] + h / 2 * k1[i];
    f(t + h / 2, tmp, k2);
    for (size_t i = 0; i < n; ++i) tmp[i] = y[i] + h / 2 * k2[i];
    f(t + h / 2, tmp, k3);
    for (size_t i = 0; i < n; ++i) tmp[i] = y[i] + h * k3[i];
    f(t + h, tmp, k4);
    // The state changes only here, after all four slopes are known, since each stage starts from
    // the same y. The weights 1, 2, 2, 1 add up to 6.
    for (size_t i = 0; i < n; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    t += h;
  }
}

TEST_F(LagTest, FirstOrderInitChecks) {
  const struct {
    double tau;
    int choice;
    // The last case breaks both rules at once: both messages appear, time constant first, before
    // the program stops.
    const char* messages;  // empty: accepted
  } cases[] = {
      {0.5, 1, ""},
      {NAN, 2, ""},  // not-a-number parameters pass the checks
      {0.0, 1, "Time constant must be strictly positive.\n"},
      {-1.0, 2, "Time constant must be strictly positive.\n"},
      {1.0, 0, "\ninitial value must be in range [1..2].\n"},
      {0.0, 3,
       "Time constant must be strictly positive.\n\ninitial value must be in range [1..2].\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    double rp[] = {c.tau, 1.0}, state = 0;
    const int ip[] = {c.choice}, instance = 1;
    auto code = Run([&] { lag1in_(&instance, rp, ip, &state); });
    if (*c.messages == 0) {
      EXPECT_EQ(code, std::nullopt);
      EXPECT_EQ(capture.Err(), "");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("LAG1"));
    }
  }
}

// y(t) = k u + (y0 - k u) exp(-t / tau) for a constant input.
TEST_F(LagTest, FirstOrderStepResponseMatchesClosedForm) {
  const struct {
    int choice;
    // Adding 1 to run type 8 marks the continuation run, in which choice 2 leaves the state at y0
    // instead of copying the input.
    int runType;
    double y0;        // state before the first evaluation
    double expected;  // state after the first evaluation
  } cases[] = {
      {1, 8, 0.25, 0.25},      // the state keeps its initial value
      {2, 8, 0.25, 1.0},       // the state starts at the input, not at gain times input
      {2, 8 | 1, 0.25, 0.25},  // a continuation run needs no initialisation
  };
  const double tau = 0.4, gain = 2.0, input = 1.0;
  for (const auto& c : cases) {
    KorGuard([&] { SetRunType(c.runType); });
    // The choice of initial value takes effect during the first call. The flag must be cleared
    // before integrating, or choice 2 would put the state back to the input at every stage.
    system->firstCall = 1;
    double rp[] = {tau, gain};
    const int ip[] = {c.choice}, instance = 1;
    double y = c.y0, dy = 0;
    lag1_(&instance, &y, &dy, &input, rp, ip);
    EXPECT_EQ(y, c.expected);
    // The derivative already uses the state after the reset: (2 - 1) / 0.4 = 2.5 for choice 2,
    // against (2 - 0.25) / 0.4 = 4.375 where the state stays at 0.25.
    EXPECT_DOUBLE_EQ(dy, (gain * input - c.expected) / tau);
    system->firstCall = 0;
    std::vector<double> state = {y};
    IntegrateRk4(state, 0, 1.0, 400,
                 [&](double, const std::vector<double>& s, std::vector<double>& d) {
                   // lag1_ can write to the state it is given, so it works on a copy, which also
                   // lets the next check detect an unwanted reset.
                   double ys = s[0], dys = 0;
                   lag1_(&instance, &ys, &dys, &input, rp, ip);
                   EXPECT_EQ(ys, s[0]);  // no reset after the first evaluation
                   d[0] = dys;
                 });
    const double closed = gain * input + (c.expected - gain * input) * std::exp(-1.0 / tau);
    EXPECT_NEAR(state[0], closed, 1e-10);
  }
}

TEST_F(LagTest, SecondOrderInitChecksAndAngularFrequency) {
  const struct {
    // A frequency of 0 is refused, but a damping ratio of 0 is accepted and gives an undamped
    // oscillation.
    double f, zeta;
    const char* messages;
  } cases[] = {
      {2.0, 0.0, ""},
      {2.0, 0.7, ""},
      {0.0, 0.5, "Natural frequency must be strictly positive.\n"},
      {-3.0, 0.5, "Natural frequency must be strictly positive.\n"},
      {1.0, -0.1, "Damping ratio must be positive.\n"},
      {0.0, -1.0,
       "Natural frequency must be strictly positive.\nDamping ratio must be positive.\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    double rp[] = {c.f, c.zeta, 1.0}, rs[] = {0}, y = 0, yd = 0;
    const int instance = 1;
    auto code = Run([&] { lag2in_(&instance, rp, rs, &y, &yd); });
    if (*c.messages == 0) {
      EXPECT_EQ(code, std::nullopt);
      // Init leaves the angular frequency in rs[0], about 12.57 for 2 Hz, and lag2_ is later given
      // the same store.
      EXPECT_DOUBLE_EQ(rs[0], 2 * M_PI * c.f);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("LAG2"));
    }
  }
}

// Unit-step response of w^2 / (s^2 + 2 zeta w s + w^2), from rest, times k u.
double SecondOrderStep(double w, double zeta, double t) {
  // Zero damping belongs here too and reduces the formula to 1 - cos(w t).
  if (zeta < 1) {
    const double wd = w * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * w * t) *
                   (std::cos(wd * t) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(wd * t));
  }
  // The exact comparison works because the tests pass the literal 1.0. Critical damping needs its
  // own formula, as both others would divide by zero.
  if (zeta == 1) return 1 - (1 + w * t) * std::exp(-w * t);
  const double r = std::sqrt(zeta * zeta - 1);
  // Two real decay rates, s1 the slower. At t = 0 the fraction is (s2 - s1) / (s1 - s2) = -1, so
  // the response starts at 0.
  const double s1 = -w * (zeta - r), s2 = -w * (zeta + r);
  return 1 + (s2 * std::exp(s1 * t) - s1 * std::exp(s2 * t)) / (s1 - s2);
}

TEST_F(LagTest, SecondOrderStepResponseMatchesClosedForm) {
  const double f = 1.5, gain = 3.0, input = 0.5;
  for (double zeta : {0.0, 0.3, 1.0, 2.5}) {
    double rp[] = {f, zeta, gain}, rs[] = {0}, y0 = 0, yd0 = 0;
    const int instance = 1;
    lag2in_(&instance, rp, rs, &y0, &yd0);
    std::vector<double> state = {0, 0};
    // A step is 0.00065 s, while the fastest decay, at damping ratio 2.5, is about 45 per second,
    // so each step covers only a small part of it.
    IntegrateRk4(state, 0, 1.3, 2000,
                 [&](double, const std::vector<double>& s, std::vector<double>& d) {
                   // s[0] is the output and s[1] its rate; the input stands between the two state
                   // and derivative pairs in the argument list.
                   lag2_(&instance, &s[0], &d[0], &input, &s[1], &d[1], rp, rs);
                 });
    const double w = 2 * M_PI * f;
    EXPECT_NEAR(state[0], gain * input * SecondOrderStep(w, zeta, 1.3), 1e-8) << zeta;
  }
  // Without damping the oscillation keeps its amplitude: back to rest after one period.
  double rp[] = {f, 0.0, gain}, rs[] = {2 * M_PI * f};
  std::vector<double> state = {0, 0};
  // The frequency store was filled by hand with 2 pi f, so no init call is needed. After the time
  // 1 / f the response 1 - cos(2 pi) is 0 again.
  IntegrateRk4(state, 0, 1 / f, 2000,
               [&](double, const std::vector<double>& s, std::vector<double>& d) {
                 const int instance = 1;
                 lag2_(&instance, &s[0], &d[0], &input, &s[1], &d[1], rp, rs);
               });
  EXPECT_NEAR(state[0], 0, 1e-8);
  // Near the end of the period a small phase error changes the rate in first order but the output
  // only in second order, which the wider tolerance allows for.
  EXPECT_NEAR(state[1], 0, 1e-6);
}

TEST_F(LagTest, SaturationInitChecks) {
  const struct {
    double lo, hi, h;
    int handling, smooth;
    const char* messages;
  } cases[] = {
      {0, 1, 0.1, 1, 1, ""},
      {0, 1, 0, 2, 1, ""},  // the half range only matters for the smooth clamp
      {0, 1, 0, 1, 2, ""},
      {1, 1, 0.1, 1, 1,
       "Minimum permitted value (1.000000) must be lower than maximum permitted value "
       "(1.000000).\n"},
      {0, 1, 0, 1, 1,
       "Half range of interval where polynomial interpolation is used (0.000000) must be "
       "positive.\n"},
      {0, 1, 0.1, 3, 1, "\ndiscontinuity handling must be in range [1..2].\n"},
      {0, 1, 0.1, 1, 0, "\npolynomial interpolation must be in range [1..2].\n"},
      {2, -1, 0.1, 0, 3,
       "Minimum permitted value (2.000000) must be lower than maximum permitted value "
       "(-1.000000).\n\ndiscontinuity handling must be in range [1..2].\n\npolynomial "
       "interpolation must be in range [1..2].\n"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    double rp[] = {c.lo, c.hi, c.h};
    const int ip[] = {c.handling, c.smooth}, instance = 1;
    // Starting from 7 shows that a successful init really clears the stored limit to 0, meaning
    // inside the range.
    int is[] = {7};
    auto code = Run([&] { sat0in_(&instance, rp, ip, is); });
    if (*c.messages == 0) {
      EXPECT_EQ(code, std::nullopt);
      EXPECT_EQ(is[0], 0);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.Err(), c.messages + FatalClosing("SAT0"));
    }
  }
}

TEST_F(LagTest, SaturationClampsHardOrSmoothly) {
  const double rp[] = {0, 1, 0.1};
  const int instance = 1, flag = 0;
  const struct {
    int smooth;
    // The blend spans 0.1 on both sides of a limit. Near the lower one it is (x + 0.1)^2 / 0.4, so
    // -0.05 gives 0.00625; at 1.1 the upper one gives 1.1 - 0.2^2 / 0.4 = 1.
    double x, expected;
  } cases[] = {
      {1, 0.95, 0.94375},  // 0.95 - 0.05^2 / 0.4
      {1, 1.2, 1},        {1, 0.5, 0.5},   {1, -0.05, 0.00625}, {1, 0.9, 0.9}, {1, 1.1, 1},
      {1, -0.3, 0},       {2, 0.95, 0.95}, {2, 1.2, 1},         {2, -0.05, 0}, {2, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    const int ip[] = {1, c.smooth};
    int is[] = {0};
    double out = -99;
    sat0_(&instance, &out, &c.x, rp, ip, is, &flag);
    EXPECT_NEAR(out, c.expected, 1e-15) << c.smooth << " " << c.x;
  }
  // The blend meets both lines with matching slope at the band ends.
  const int ip[] = {1, 1};
  int is[] = {0};
  for (double edge : {0.9, 1.1, -0.1, 0.1}) {
    // The two points straddle the edge, one on the line and one on the blend. The curvature alone
    // shifts the slope by e / 0.8 = 1.25e-6, inside the tolerance, while a kink would show
    // clearly.
    double lo = 0, hi = 0, e = 1e-6;
    double xl = edge - e, xh = edge + e;
    sat0_(&instance, &lo, &xl, rp, ip, is, &flag);
    sat0_(&instance, &hi, &xh, rp, ip, is, &flag);
    const double slope = (hi - lo) / (2 * e);
    // The outer band ends join the flat limits, the inner ones the line of slope 1.
    const double expected = (edge == 1.1 || edge == -0.1) ? 0.0 : 1.0;
    EXPECT_NEAR(slope, expected, 1e-5) << edge;
  }
}

TEST_F(LagTest, ReportingSaturationKeepsItsLimitUntilAnAcceptedPoint) {
  const double rp[] = {-1, 2, 0};
  // Handling 2 turns the reports on and smoothing 2 selects the hard clamp, for which a half range
  // of 0 is allowed.
  const int ip[] = {2, 2}, instance = 1, flag = 0;
  int is[] = {0};
  double out = 0, x = 3;
  SetMode(0);
  sat0_(&instance, &out, &x, rp, ip, is, &flag);
  EXPECT_EQ(out, 2);
  // The store records the active limit: 1 for the upper, 0 for none, -1 for the lower.
  EXPECT_EQ(is[0], 1);
  // Locating: the input falls back inside, the upper limit is kept and a change reported.
  x = 0.5;
  SetMode(2);
  sat0_(&instance, &out, &x, rp, ip, is, &flag);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(is[0], 1);
  // SetMode left the flag at 2; the call raised it to 3 because the input no longer fits the kept
  // limit.
  EXPECT_EQ(Flag(), 3);
  // An output evaluation keeps it silently.
  SetMode(1);
  sat0_(&instance, &out, &x, rp, ip, is, &flag);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(Flag(), 1);
  // The next accepted point follows the input.
  SetMode(0);
  sat0_(&instance, &out, &x, rp, ip, is, &flag);
  EXPECT_EQ(out, 0.5);
  EXPECT_EQ(is[0], 0);
  // Mode 0 is still in force, so the block may go straight to the lower limit.
  x = -4;
  sat0_(&instance, &out, &x, rp, ip, is, &flag);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(is[0], -1);
}

}  // namespace
