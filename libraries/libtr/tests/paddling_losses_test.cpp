#include "paddling_losses.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

using PaddlingTest = GearTest;

// The twelve data of trgearpaddling_ and the immersed volume.
struct PaddlingData {
  double vp, ht, aRe, aFr, bt, bb, aFrt, aRet, c[5];
  int warning = 0;
};

PaddlingData Compute(double v0, double rs, double rt, double rr, double rp, double b, double h,
                     int check = 1) {
  PaddlingData d;
  const double g = 9.81, rho = 870, nu = 4e-5;
  trgearpaddling_(&v0, &g, &rho, &nu, &rs, &rt, &rr, &rp, &b, &h, &d.vp, &d.ht, &d.aRe, &d.aFr,
                  &d.bt, &d.bb, &d.aFrt, &d.aRet, &d.c[0], &d.c[1], &d.c[2], &d.c[3], &d.c[4],
                  &check, &d.warning);
  return d;
}

// Area of the circular segment of height h in a circle of radius r, in its textbook form.
double SegmentArea(double r, double h) {
  return r * r * std::acos((r - h) / r) - (r - h) * std::sqrt(2 * r * h - h * h);
}

TEST_F(PaddlingTest, ImmersedVolumeIsTheCircularSegment) {
  const double r = 0.06, b = 0.01;
  for (double h : {0.0, 0.005, 0.03, 0.06, 0.09, 0.12}) {
    const PaddlingData d = Compute(0.002, r, 0.062, 0.052, 0.06, b, h, 0);
    EXPECT_NEAR(d.vp, b * SegmentArea(r, h), 1e-15) << h;
  }
  EXPECT_NEAR(Compute(0.002, r, 0.062, 0.052, 0.06, b, r, 0).vp, kPiTest * b * r * r / 2, 1e-15);
  // Deeper than the diameter (the gears accept up to three radii): the whole disc, not NaN.
  for (double h : {0.12, 0.15, 0.18}) {
    const PaddlingData d = Compute(0.002, r, 0.062, 0.052, 0.06, b, h, 0);
    EXPECT_NEAR(d.vp, kPiTest * b * r * r, 1e-15) << h;
    for (double c : d.c) EXPECT_TRUE(std::isfinite(c)) << h;
  }
  // Not immersed: no body coefficients.
  const PaddlingData dry = Compute(0.002, r, 0.062, 0.052, 0.06, b, 0.0, 0);
  EXPECT_EQ(dry.vp, 0);
  EXPECT_EQ(dry.c[0], 0);
  EXPECT_EQ(dry.c[1], 0);
  EXPECT_EQ(dry.c[2], 0);
}

TEST_F(PaddlingTest, FactorsAndValidityWarnings) {
  const double rt = 0.062, rr = 0.052, rp = 0.06, b = 0.01;
  // A gear inside every range: no message.
  PaddlingData d = Compute(0.002, 0.06, rt, rr, rp, b, 0.03);
  EXPECT_EQ(d.warning, 0);
  EXPECT_EQ(capture.Err(), "");
  EXPECT_DOUBLE_EQ(d.ht, 0.01);
  EXPECT_DOUBLE_EQ(d.aRe, rt * rt / 4e-5);
  EXPECT_DOUBLE_EQ(d.aFr, rt / 9.81);
  EXPECT_DOUBLE_EQ(d.bt, 870 * rp * rp * rp * b * 0.01);
  EXPECT_DOUBLE_EQ(d.bb, 870 * std::pow(rt, 4) * b);
  EXPECT_DOUBLE_EQ(d.aFrt, rp * rp / (9.81 * 0.01));
  EXPECT_DOUBLE_EQ(d.aRet, rp * 0.01 / 4e-5);
  const double rv = d.vp / 0.002, rb = b / rt, rh = 0.03 / rt;
  EXPECT_DOUBLE_EQ(d.c[0], 0.97 * std::pow(rv, -0.576) * std::pow(rb, -0.124) * std::pow(rh, 0.74));
  EXPECT_DOUBLE_EQ(d.c[3], 616.6 * std::pow(1.25, -1.66) * std::pow(1.25, -0.46));

  double aRe, bt, bb, aRet;
  const double rho = 870, nu = 4e-5, ht = d.ht;
  trdragfactors_(&rho, &nu, &rt, &rp, &b, &ht, &aRe, &bt, &bb, &aRet);
  EXPECT_EQ(aRe, d.aRe);
  EXPECT_EQ(bt, d.bt);
  EXPECT_EQ(bb, d.bb);
  EXPECT_EQ(aRet, d.aRet);

  // Immersed volume ratio 0.3 and depth ratio 1.2: two reports.
  capture.Clear();
  const double h = 1.2 * rt;
  const double v0 = Compute(1, 0.06, rt, rr, rp, b, h, 0).vp / 0.3;
  d = Compute(v0, 0.06, rt, rr, rp, b, h);
  EXPECT_EQ(d.warning, 1);
  EXPECT_EQ(capture.Err(),
            "\nThe ratio Vp/V0 (0.300000) is out of the validity range of paddling equations "
            "[0.01;0.25].\nThe ratio h/Rt1 (1.200000) is out of the validity range of paddling "
            "equations [0.025;1].");
  // Tooth height and width are reported with their own values.
  capture.Clear();
  d = Compute(0.002, 0.06, rt, 0.060, rp, 0.02, 0.03);
  EXPECT_EQ(capture.Err(),
            "\nThe teeth height Rt1-Rr1 (0.002000) is out of the validity range of paddling "
            "equations [0.008;0.0128].\nThe gear width 'b' (0.020000) is out of the validity "
            "range of paddling equations [0.0036;0.0144].");
}

// Powers of trpaddlingloss_ at omega with the data d and immersion h.
void Losses(const PaddlingData& d, double omega, double h, double rt, double* body, double* teeth,
            double* flow) {
  const int unused = 0;
  trpaddlingloss_(&omega, &h, &d.ht, &rt, &d.aRe, &d.aFr, &d.bt, &d.bb, &d.aFrt, &d.aRet, &d.c[0],
                  &d.c[1], &d.c[2], &d.c[3], &d.c[4], &unused, &unused, &unused, &unused, &flow[0],
                  &flow[1], &flow[2], &flow[3], body, teeth);
}

TEST_F(PaddlingTest, LossRegimes) {
  const double rt = 0.062, h = 0.03;
  const PaddlingData d = Compute(0.002, 0.06, rt, 0.052, 0.06, 0.01, h);
  double body, teeth, flow[4];
  Losses(d, 0.0, h, rt, &body, &teeth, flow);
  EXPECT_EQ(body, 0);
  EXPECT_EQ(teeth, 0);
  EXPECT_EQ(flow[0], 1e-15) << "flow numbers at rest are the offset, not 0";

  // Turbulent body flow from Re = 2250 on, with the law written out.
  PaddlingData unit = d;
  unit.aRe = 1;
  const double omega = 2250;
  Losses(unit, omega, h, rt, &body, &teeth, flow);
  EXPECT_EQ(flow[0], 2250);
  const double cm =
      std::pow(flow[0], -0.31) * std::pow(flow[1], -(0.464 + 0.037 / (h / rt))) * d.c[0];
  EXPECT_NEAR(body, cm * omega * omega * d.bb * omega, 1e-12 * body);
  // Laminar below it: the C2 or C3 law by q.
  const double slow = 1.0;
  Losses(d, slow, h, rt, &body, &teeth, flow);
  const double q = std::pow(flow[0], -0.6) * std::pow(flow[1], -0.25);
  EXPECT_NEAR(body, q * (q < 0.0087 ? d.c[1] : d.c[2]) * slow * slow * slow * d.bb, 1e-12 * body);
  const double qt = std::pow(flow[2], 0.23) * std::pow(flow[3], 0.32);
  const double ct = qt < 12 ? std::pow(flow[2], -0.64) * std::pow(flow[3], -0.46) * d.c[3]
                            : std::pow(flow[2], -0.88) * std::pow(flow[3], -0.78) * d.c[4];
  EXPECT_NEAR(teeth, ct * d.bt, 1e-12 * teeth);

  // Teeth not fully immersed carry no teeth loss; a depth equal to the tooth height does.
  Losses(d, 100, d.ht * 0.99, rt, &body, &teeth, flow);
  EXPECT_EQ(teeth, 0);
  Losses(d, 100, d.ht, rt, &body, &teeth, flow);
  EXPECT_GT(teeth, 0);
}

}  // namespace
