#include "dog_chamfer.h"

#include <functional>

#include "mechanical_test_support.h"

namespace {

using DogChamferTest = MechanicalTest;

struct Point {
  double g, h;
};

// Signed distance of p from the line through a and b, positive on the right of a -> b.
double RightOf(Point p, Point a, Point b) {
  const double dg = b.g - a.g, dh = b.h - a.h;
  return -(dg * (p.h - a.h) - dh * (p.g - a.g)) / std::hypot(dg, dh);
}

// Forces from a contact potential U(g, h): axial -dU/dh, torque -R dU/dg.
void ExpectPotentialForces(const std::function<double(double, double)>& u, Point p, double r,
                           double axial, double torque, double tolerance) {
  const double e = 1e-9;
  EXPECT_NEAR(axial, -(u(p.g, p.h + e) - u(p.g, p.h - e)) / (2 * e), tolerance);
  EXPECT_NEAR(torque, -r * (u(p.g + e, p.h) - u(p.g - e, p.h)) / (2 * e), tolerance);
}

// Pointed dogs: 4 mm wide, 1 mm clearance in the channel, chamfers at 60 degree from the
// tangential direction, dog radius 50 mm; the chamfer depth matches the lines
// (d = w/2 tan 60).
struct Pointed {
  double w = 0.004, s = 0.001, a = 0.0005, k = 1e7, c = 0, x0 = 1e-5, r = 0.05;
  double cb1 = 0.5, sb1 = std::sqrt(0.75), cb2 = 0.5, sb2 = std::sqrt(0.75);
  double d = 0.002 * std::sqrt(3.0), mu = 0, vth = 0.01;
  double mode = 2, g = 0, h = 0, foot[4] = {}, axial = 0, friction = 0, torque = 0;
  int states[4] = {};  // left flank, right flank, chamfer 1, chamfer 2

  // Places the dog point at (g, h) moving at (gdot, hdot).
  void Eval(Point p, double gdot = 0, double hdot = 0, bool withFriction = false) {
    const double theta = p.g / r, omega = gdot / r, x1 = d + a - p.h, x1dot = -hdot, zero = 0,
                 unused = 0;
    if (withFriction)
      chamf2chamffr_(&theta, &omega, &x1, &x1dot, &zero, &zero, &w, &s, &a, &k, &c, &x0, &cb1, &sb1,
                     &cb2, &sb2, &r, &unused, &d, &mu, &vth, &g, &h, &foot[0], &foot[1], &foot[2],
                     &foot[3], &mode, &axial, &friction, &torque, &states[0], &states[1],
                     &states[2], &states[3]);
    else
      chamf2chamf_(&theta, &omega, &x1, &x1dot, &zero, &zero, &w, &s, &a, &k, &c, &x0, &cb1, &sb1,
                   &r, &unused, &d, &g, &h, &foot[0], &foot[1], &foot[2], &foot[3], &mode, &axial,
                   &torque, &states[0], &states[1], &states[2], &states[3]);
  }
  // Penetrations of the two chamfer lines, from two points of each.
  double P1(Point p) const { return RightOf(p, {0, 0}, {cb1, -sb1}); }
  double P2(Point p) const { return RightOf(p, {w + s, 0}, {w + s + cb2, sb2}); }
};

TEST_F(DogChamferTest, PointedDogsSelectTheirContactMode) {
  Pointed dog;
  const double mid = (dog.w + dog.s) / 2;
  const struct {
    Point p;
    double mode;
  } cases[] = {
      {{mid, 0.003}, 2},             // above both chamfer lines
      {{mid, -dog.d - 0.0002}, 2},   // still between them below the chamfer depth
      {{0.0005, -0.001}, -1},        // in the left chamfer
      {{0.0046, -0.0008}, 1},        // in the right chamfer
      {{0.0018, -dog.d - 1e-6}, 0},  // in the channel
  };
  for (const auto& c : cases) {
    dog.Eval(c.p);
    EXPECT_EQ(dog.mode, c.mode) << c.p.g << " " << c.p.h;
    EXPECT_NEAR(dog.g, c.p.g, 1e-15);
    EXPECT_NEAR(dog.h, c.p.h, 1e-15);
  }
  // A chamfer depth beyond the crossing of the lines: below both of them the left obstacle
  // has priority; at exactly -d the chamfers no longer count.
  dog.d = 0.006;
  dog.Eval({mid, -0.005});
  EXPECT_EQ(dog.mode, -1);
  dog.Eval({mid, -0.006});
  EXPECT_EQ(dog.mode, 0);
}

TEST_F(DogChamferTest, PointedDogFeetOfThePerpendiculars) {
  Pointed dog;
  for (Point p : {Point{0.001, 0.002}, Point{0.004, -0.001}, Point{-0.002, 0.0005}}) {
    dog.Eval(p);
    const Point f1{dog.foot[0], dog.foot[1]}, f2{dog.foot[2], dog.foot[3]};
    // On its line, and as far from P as the penetration says.
    EXPECT_NEAR(dog.P1(f1), 0, 1e-15);
    EXPECT_NEAR(dog.P2(f2), 0, 1e-15);
    EXPECT_NEAR(std::hypot(p.g - f1.g, p.h - f1.h), std::fabs(dog.P1(p)), 1e-15);
    EXPECT_NEAR(std::hypot(p.g - f2.g, p.h - f2.h), std::fabs(dog.P2(p)), 1e-15);
  }
}

TEST_F(DogChamferTest, PointedDogForcesDeriveFromTheContactPotential) {
  Pointed dog;
  const double k = dog.k;
  const struct {
    Point p;
    std::function<double(double, double)> u;
  } cases[] = {
      {{0.0005, -0.00095},
       [&](double g, double h) {
         return 0.5 * k * std::pow(dog.P1({g, h}), 2);
       }},
      {{0.0047, -0.0006},
       [&](double g, double h) {
         return 0.5 * k * std::pow(dog.P2({g, h}), 2);
       }},
      {{0.0019, -0.004},  // against the left flank at q w = 2 mm
       [&](double g, double) { return 0.5 * k * std::pow(std::max(0.002 - g, 0.0), 2); }},
      {{0.00302, -0.004},  // against the right flank at q w + s = 3 mm
       [&](double g, double) { return 0.5 * k * std::pow(std::max(g - 0.003, 0.0), 2); }},
  };
  for (const auto& c : cases) {
    dog.mode = 2;
    dog.Eval(c.p);
    ASSERT_NE(dog.mode, 2);
    ExpectPotentialForces(c.u, c.p, dog.r, dog.axial, dog.torque, 1e-3);
    EXPECT_NE(dog.axial + dog.torque, 0);
  }
  // Free in the channel between the flanks.
  dog.Eval({0.0025, -0.005});
  EXPECT_EQ(dog.mode, 0);
  EXPECT_EQ(dog.torque, 0);
  EXPECT_EQ(dog.axial, 0);
}

TEST_F(DogChamferTest, ChamferFrictionDissipatesAndVanishesWithoutFriction) {
  Pointed fr, plain;
  fr.cb1 = std::cos(0.9), fr.sb1 = std::sin(0.9), fr.cb2 = std::cos(1.2), fr.sb2 = std::sin(1.2);
  fr.mu = 0.15;
  fr.c = 300;
  for (Point p : {Point{0.0004, -0.0006}, Point{0.0048, -0.0006}}) {
    for (auto [gdot, hdot] : {std::pair{0.02, -0.05}, std::pair{-0.3, 0.1}}) {
      fr.mode = 2;
      fr.Eval(p, gdot, hdot, true);
      ASSERT_TRUE(fr.mode == -1 || fr.mode == 1);
      // Power on the sleeve dog: the normal part -F dp/dt, the rest is friction, which is
      // mu F |u| tanh(2 |u| / vth) taken out, u the speed along the chamfer line.
      const bool left = fr.mode == -1;
      const double cb = left ? fr.cb1 : fr.cb2, sb = left ? fr.sb1 : fr.sb2;
      const double e = 1e-9;
      auto pen = [&](Point q) { return left ? fr.P1(q) : fr.P2(q); };
      const double p0 = pen(p), pdot = (pen({p.g + gdot * e, p.h + hdot * e}) -
                                        pen({p.g - gdot * e, p.h - hdot * e})) /
                                       (2 * e);
      const double normal = fr.k * p0 + fr.c * (1 - std::exp(-p0 / fr.x0)) * pdot;
      const double along = std::fabs(cb * gdot + (left ? -sb : sb) * hdot);
      const double power = fr.axial * hdot + fr.torque / fr.r * gdot;
      EXPECT_NEAR(power + normal * pdot, -fr.mu * normal * along * std::tanh(2 * along / fr.vth),
                  1e-6);
      EXPECT_NEAR(std::fabs(fr.friction), std::fabs(fr.mu * normal * std::tanh(2 * along / fr.vth)),
                  1e-6);
    }
  }
  // Symmetric chamfers without friction: the same contact as the one-angle form.
  Pointed symmetric;
  symmetric.c = plain.c = 300;
  for (Point p : {Point{0.0005, -0.001}, Point{0.0046, -0.0008}, Point{0.0018, -0.004}}) {
    symmetric.Eval(p, 0.01, -0.02, true);
    plain.Eval(p, 0.01, -0.02);
    EXPECT_EQ(symmetric.mode, plain.mode);
    EXPECT_EQ(symmetric.axial, plain.axial);
    EXPECT_EQ(symmetric.torque, plain.torque);
    EXPECT_EQ(symmetric.friction, 0);
  }
}

TEST_F(DogChamferTest, PointedDogsKeepTheirModeWhileLocating) {
  Pointed dog;
  dog.Eval({0.0005, -0.001});
  ASSERT_EQ(dog.mode, -1);
  const double torque = dog.torque;
  SetMode(2);
  dog.Eval({0.0025, 0.003});  // would be free
  EXPECT_EQ(dog.mode, -1);
  EXPECT_NE(dog.torque, torque);
  EXPECT_LT(dog.torque, 0);  // the kept chamfer law: a pulling spring
  EXPECT_EQ(Flag(), 3);
  SetMode(2);
  dog.Eval({0.0005, -0.0011});
  EXPECT_EQ(Flag(), 2);
}

// Two-edge dogs: W 4 mm, channel 0.8 mm, B 1 mm, D 1.5 mm; the upper edges steep in g
// (slope 2 from the axial direction), the lower ones slope 0.5. The left obstacle reaches
// down to Q_L = (3, -6) mm, the right one to Q_R = (3.8, -1.5) mm; both tops at 1.25 mm.
struct Edges {
  double w = 0.004, s = 0.0008, a = 0.0005, k = 1e7, c = 0, x0 = 1e-5;
  double s1 = 0.5, s2 = 0.5, s3 = 2, s4 = 2, tanLambda = 0.2, r = 0.05;
  double h0 = 0.00125, mu = 0, phi = 0.3, vth = 0.01, b = 0.001, dd = 0.0015;
  double mode = 2, g = 0, h = 0, axial = 0, friction = 0, sleeve = 0, torque = 0, angle = 0;
  int states[4] = {};  // right flank, left flank, left obstacle, right obstacle

  double Top() const { return (w - dd) / s4; }
  Point QL() const { return {w - b, -(w - b) / s2}; }
  Point QR() const { return {w + s - b, Top() - dd / s3 - b / s1}; }
  Point MR() const { return {w + s, Top() - dd / s3}; }
  Point TR() const { return {w + s + dd, Top()}; }
  Point TL() const { return {-(w - dd), Top()}; }

  void Eval(Point p, double gdot = 0, double hdot = 0, bool inclined = false) {
    const double theta = p.g / r, omega = gdot / r, x1 = h0 + a - p.h, x1dot = -hdot, zero = 0,
                 unused = 0;
    if (inclined)
      chamf2chamfedgefl_(&theta, &omega, &x1, &x1dot, &zero, &zero, &w, &s, &a, &k, &c, &x0, &s1,
                         &s2, &s3, &s4, &tanLambda, &r, &unused, &h0, &mu, &phi, &vth, &g, &h, &b,
                         &dd, &mode, &axial, &friction, &sleeve, &torque, &angle, &states[0],
                         &states[1], &states[2], &states[3]);
    else
      chamf2chamfedge_(&theta, &omega, &x1, &x1dot, &zero, &zero, &w, &s, &a, &k, &c, &x0, &s1, &s2,
                       &s3, &s4, &r, &unused, &h0, &mu, &phi, &vth, &g, &h, &b, &dd, &mode, &axial,
                       &friction, &sleeve, &torque, &angle, &states[0], &states[1], &states[2],
                       &states[3]);
  }
};

TEST_F(DogChamferTest, EdgeDogsSelectChamferFlankZoneAndChannel) {
  Edges dog;
  const struct {
    Point p;
    double mode, angle;
  } cases[] = {
      {{0.0033, -0.007}, 0, 0},                 // below both bottom vertices: flank mode
      {{0.0030, 0.003}, 2, 0},                  // above the tops
      {{-0.001, 0.0004}, -1, std::atan(2.0)},   // into the upper left edge
      {{0.0015, -0.0031}, -1, std::atan(0.5)},  // into the lower left edge
      {{0.0055, 0.0008}, 1, std::atan(2.0)},    // into the upper right edge
      {{0.0042, -0.001}, 1, std::atan(0.5)},    // into the lower right edge
      {{0.00385, -0.003}, 1, 0},                // between the bottom heights, on the right flank
  };
  for (const auto& c : cases) {
    dog.mode = 2;
    dog.Eval(c.p);
    EXPECT_EQ(dog.mode, c.mode) << c.p.g << " " << c.p.h;
    EXPECT_NEAR(dog.angle, c.angle, 1e-15) << c.p.g << " " << c.p.h;
  }
  // Flank contacts carry no axial force and no sleeve friction.
  dog.mode = 2;
  dog.phi = 0.3;
  dog.Eval({0.00385, -0.003}, 0, 0.1);
  EXPECT_EQ(dog.axial, 0);
  EXPECT_EQ(dog.sleeve, 0);
  EXPECT_NEAR(dog.torque, -dog.r * dog.k * 0.00005, 1e-9);
  // In the channel below both obstacles nothing acts.
  dog.Eval({0.0034, -0.007}, 0.1, 0.1);
  EXPECT_EQ(dog.mode, 0);
  EXPECT_EQ(dog.axial + dog.torque + dog.friction + dog.sleeve, 0);
}

TEST_F(DogChamferTest, EdgeDogForcesDeriveFromTheContactPotential) {
  Edges dog;
  const double k = dog.k;
  const Point o{0, 0};
  const struct {
    Point p;
    std::function<double(double, double)> u;
  } cases[] = {
      {{-0.001, 0.0004},
       [&](double g, double h) {
         return 0.5 * k * std::pow(RightOf({g, h}, dog.TL(), o), 2);
       }},
      {{0.0015, -0.0031},
       [&](double g, double h) {
         return 0.5 * k * std::pow(RightOf({g, h}, o, dog.QL()), 2);
       }},
      {{0.0055, 0.0008},
       [&](double g, double h) {
         return 0.5 * k * std::pow(RightOf({g, h}, dog.MR(), dog.TR()), 2);
       }},
      {{0.0042, -0.001},
       [&](double g, double h) {
         return 0.5 * k * std::pow(RightOf({g, h}, dog.QR(), dog.MR()), 2);
       }},
      {{0.0029, -0.007},
       [&](double g, double) { return 0.5 * k * std::pow(std::max(0.003 - g, 0.0), 2); }},
  };
  for (const auto& c : cases) {
    dog.mode = 2;
    dog.Eval(c.p);
    ExpectPotentialForces(c.u, c.p, dog.r, dog.axial, dog.torque, 1e-3);
    EXPECT_NE(dog.torque, 0);
  }
}

TEST_F(DogChamferTest, EdgeDogFrictionAndSleeveTerm) {
  Edges dog;
  dog.mu = 0.2;
  const Point p{0.0015, -0.0031};  // lower left edge, slope 0.5
  const double gdot = 0.01, hdot = 0.03, x1dot = -hdot;
  dog.Eval(p, gdot, hdot);
  ASSERT_EQ(dog.mode, -1);
  const double angle = std::atan(0.5), f = dog.axial / std::sin(angle);
  // The friction opposes the sliding up the edge, whose speed is (gdot, hdot) along the
  // edge direction (-sin G, cos G).
  const double along = -std::sin(angle) * gdot + std::cos(angle) * hdot;
  EXPECT_NEAR(dog.friction, 0.2 * f * std::tanh(2 * along / dog.vth), 1e-9);
  EXPECT_NEAR(dog.torque, dog.r * (std::cos(angle) * f + std::sin(angle) * dog.friction), 1e-12);
  EXPECT_NEAR(
      dog.sleeve,
      std::fabs(dog.axial) * std::tan(0.3) / std::tan(0.3 + angle) * std::tanh(2 * x1dot / dog.vth),
      1e-9);
  // The flank-force variant leaves the chamfer friction out of the torque, and inclines the
  // flank forces by the flank angle.
  Edges fl = dog;
  fl.mode = 2;
  fl.Eval(p, gdot, hdot, true);
  EXPECT_NEAR(fl.torque, fl.r * std::cos(angle) * f, 1e-12);
  EXPECT_EQ(fl.friction, dog.friction);
  fl.Eval({0.0029, -0.007}, 0, 0, true);
  const double lambda = std::atan(0.2), flank = fl.k * 0.0001;
  EXPECT_NEAR(fl.axial, flank * std::sin(lambda), 1e-9);
  EXPECT_NEAR(fl.torque, fl.r * flank * std::cos(lambda), 1e-9);
}

TEST_F(DogChamferTest, EdgeDogsWithEqualSlopesUseTheChainThroughTheOrigin) {
  Edges dog;
  dog.s2 = dog.s4 = 1;
  dog.s1 = dog.s3 = 1;
  dog.mode = 2;
  dog.Eval({0.001, -0.0011});
  ASSERT_EQ(dog.mode, -1);
  EXPECT_NEAR(dog.angle, M_PI / 4, 1e-15);
  // Where both obstacles' tests hold, the left one wins.
  Edges overlap;
  overlap.s = -0.007;  // the right obstacle reaches over the left one
  overlap.Eval({-0.002, 0.0006});
  EXPECT_EQ(overlap.mode, -1);
}

TEST_F(DogChamferTest, EdgeDogsKeepTheirModeWhileLocating) {
  Edges dog;
  dog.Eval({0.0015, -0.0031});
  ASSERT_EQ(dog.mode, -1);
  SetMode(2);
  dog.Eval({0.0030, 0.003});  // left the obstacle: the lower left edge with the kept branch
  EXPECT_EQ(dog.mode, -1);
  EXPECT_NEAR(dog.angle, std::atan(0.5), 1e-15);
  EXPECT_LT(dog.axial, 0);
  EXPECT_EQ(Flag(), 3);
}

// Back-tapered flanks of slope 0.1 on the two-edge profile; flank margin 10 x0 = 0.1 mm.
struct Back {
  double w = 0.004, s = 0.0008, a = 0.0005, k = 1e7, c = 0, x0 = 1e-5;
  double s1 = 0.5, s2 = 0.5, s3 = 2, s4 = 2, s5 = 0.1, r = 0.05, mu = 0, vth = 0.01;
  double b = 0.001, dd = 0.0015;
  double g = 0, h = 0, axial = 0, normal = 0, friction = 0, torque = 0, angle = 0, p = -7,
         pdot = -7;
  int mode = 2, states[4] = {5, 5, 5, 5};  // left and right obstacle, left and right flank
  int start = -1;

  double Top() const { return (w - dd) / s4; }
  Point QL() const { return {w - b, -(w - b) / s2}; }
  Point QR() const { return {w + s - b, Top() - dd / s3 - b / s1}; }

  void Eval(Point pt, double gdot = 0, double hdot = 0, bool closed = false) {
    const double theta = pt.g / r, omega = gdot / r, x1 = Top() + a - pt.h, x1dot = -hdot, zero = 0;
    if (closed)
      chamf2chamfbackic_(&theta, &omega, &x1, &x1dot, &zero, &zero, &w, &s, &a, &k, &c, &x0, &s1,
                         &s2, &s3, &s4, &s5, &r, &mu, &vth, &g, &h, &b, &dd, &axial, &normal,
                         &friction, &torque, &angle, &p, &pdot, &mode, &states[0], &states[1],
                         &states[2], &states[3], &start);
    else
      chamf2chamfback_(&theta, &omega, &x1, &x1dot, &zero, &zero, &w, &s, &a, &k, &c, &x0, &s1, &s2,
                       &s3, &s4, &s5, &r, &mu, &vth, &g, &h, &b, &dd, &axial, &normal, &friction,
                       &torque, &angle, &p, &pdot, &mode, &states[0], &states[1], &states[2],
                       &states[3]);
  }
  // Penetrations of the flank lines through the bottom vertices.
  double LeftFlank(Point pt) const {
    const Point q = QL();
    return RightOf(pt, q, {q.g - s5, q.h - 1});
  }
  double RightFlank(Point pt) const {
    const Point q = QR();
    return RightOf(pt, {q.g + s5, q.h - 1}, q);
  }
};

TEST_F(DogChamferTest, BackTaperFlankMarginAndExtendedLowerEdges) {
  Back dog;
  const double flankAngle = std::atan(0.1);
  // Below both bottom vertices, just inside the left flank line: flank mode, flank contact.
  const Point nearFlank{0.00275, -0.008};
  dog.Eval(nearFlank);
  EXPECT_EQ(dog.mode, 0);
  EXPECT_NEAR(dog.p, dog.LeftFlank(nearFlank), 1e-15);
  EXPECT_NEAR(dog.angle, flankAngle, 1e-15);
  EXPECT_NEAR(dog.axial, -std::sin(flankAngle) * dog.k * dog.p, 1e-9);
  EXPECT_EQ(dog.states[2], 0);
  EXPECT_EQ(dog.states[3], 5);
  // Beyond the margin it belongs to the lower left edge, extended below Q_L.
  const Point deep{0.0025, -0.008};
  dog.Eval(deep);
  EXPECT_EQ(dog.mode, -1);
  EXPECT_NEAR(dog.angle, std::atan(0.5), 1e-15);
  EXPECT_NEAR(dog.p, RightOf(deep, {0, 0}, dog.QL()), 1e-15);
  // Between the bottom heights, within the margin of the right obstacle's flank: mode 1
  // with the flank as contact, pushing the sleeve the same axial way as the left flank.
  const Point zone{0.004, -0.003};
  dog.Eval(zone);
  EXPECT_EQ(dog.mode, 1);
  EXPECT_NEAR(dog.angle, flankAngle, 1e-15);
  EXPECT_NEAR(dog.p, dog.RightFlank(zone), 1e-15);
  EXPECT_NEAR(dog.axial, -std::sin(flankAngle) * dog.k * dog.p, 1e-9);
  EXPECT_NEAR(dog.torque, -dog.r * std::cos(flankAngle) * dog.k * dog.p, 1e-9);
  // In the channel nothing acts and the penetration outputs keep their values.
  dog.Eval({0.0034, -0.0025});
  EXPECT_EQ(dog.mode, 2);
  EXPECT_EQ(dog.torque, 0);
  EXPECT_NEAR(dog.p, dog.RightFlank(zone), 1e-15);
}

TEST_F(DogChamferTest, BackTaperForcesDeriveFromTheContactPotentialAndFrictionDissipates) {
  for (bool closed : {false, true}) {
    Back dog;
    dog.mu = 0.2;
    dog.c = 200;
    const struct {
      Point p;
      std::function<double(const Back&, Point)> pen;
      double gdot, hdot;
    } cases[] = {
        {{0.0015, -0.0031},
         [](const Back& d, Point q) {
           return RightOf(q, {0, 0}, d.QL());
         },
         0.02,
         -0.04},
        {{0.0042, -0.001},
         [](const Back& d, Point q) {
           return RightOf(q, d.QR(), {0.0048, 0.0005});
         },
         -0.03,
         -0.01},
        {{0.00275, -0.008}, [](const Back& d, Point q) { return d.LeftFlank(q); }, 0.01, 0.05},
    };
    for (const auto& c : cases) {
      dog.mode = 2;
      dog.Eval(c.p, c.gdot, c.hdot, closed);
      if (closed && c.p.h < dog.QL().h) {
        EXPECT_EQ(dog.mode, 0);
      }
      const double e = 1e-9;
      const double p0 = c.pen(dog, c.p);
      const double pdot = (c.pen(dog, {c.p.g + c.gdot * e, c.p.h + c.hdot * e}) -
                           c.pen(dog, {c.p.g - c.gdot * e, c.p.h - c.hdot * e})) /
                          (2 * e);
      EXPECT_NEAR(dog.p, p0, 1e-15);
      EXPECT_NEAR(dog.pdot, pdot, 1e-9);
      const double normal = dog.k * p0 + dog.c * (1 - std::exp(-p0 / dog.x0)) * pdot;
      EXPECT_NEAR(dog.normal, normal, 1e-6);
      // Normal power -F dp/dt; the friction takes mu F |v| tanh(2 |v| / vth) with v the
      // speed along the surface (what is left of the motion after its normal part).
      const double speed =
          std::sqrt(std::max(c.gdot * c.gdot + c.hdot * c.hdot - pdot * pdot, 0.0));
      const double power = dog.axial * c.hdot + dog.torque / dog.r * c.gdot;
      EXPECT_NEAR(power + normal * pdot, -0.2 * normal * speed * std::tanh(2 * speed / dog.vth),
                  1e-6)
          << closed << " " << c.p.g;
    }
  }
}

TEST_F(DogChamferTest, BackTaperFlankModeComputesTheLeftFlankFirst) {
  Back dog;
  dog.s5 = -0.5;  // flanks leaning towards each other, so that their half-planes overlap
  dog.mode = 0;
  SetMode(2);
  dog.Eval({0.002, -0.01});
  EXPECT_EQ(dog.mode, 0);
  EXPECT_GT(dog.LeftFlank({0.002, -0.01}), 0);
  EXPECT_GT(dog.RightFlank({0.002, -0.01}), 0);
  EXPECT_NEAR(dog.p, dog.LeftFlank({0.002, -0.01}), 1e-15);
  EXPECT_GT(dog.torque, 0);
}

TEST_F(DogChamferTest, ClosedTestsPutEveryPointBelowABottomVertexInFlankMode) {
  Back open, closed;
  const Point channel{0.0034, -0.0025};  // below Q_R, above Q_L, on no edge
  open.Eval(channel);
  closed.Eval(channel, 0, 0, true);
  EXPECT_EQ(open.mode, 2);
  EXPECT_EQ(closed.mode, 0);
  EXPECT_EQ(closed.p, 0);  // no flank contact: the penetration outputs are cleared
  EXPECT_EQ(closed.pdot, 0);
  EXPECT_EQ(closed.start, 0);
}

TEST_F(DogChamferTest, ClosedTestsWarnWhenTheSleeveStartsInsideADog) {
  const std::string warning =
      "\nThe sleeve dogs can not penetrate into the ring/idle gear dogs at the beginning of the "
      "simulation.\n\nCheck the initial conditions (relative angle and axial clearance between "
      "dog tops).\n";
  Back dog;
  SetFirstCall(true);
  dog.Eval({0.002, -0.008}, 0, 0, true);
  EXPECT_EQ(capture.Err(), warning);
  EXPECT_EQ(dog.start, 1);
  EXPECT_EQ(dog.mode, 0);
  EXPECT_GT(dog.torque, 0);  // computed as usual
  SetMode(2);
  capture.Clear();
  dog.Eval({0.002, -0.008}, 0, 0, true);  // locating: no check
  EXPECT_EQ(dog.start, 0);
  SetMode(0);
  SetFirstCall(false);
  dog.Eval({0.002, -0.008}, 0, 0, true);
  EXPECT_EQ(dog.start, 0);
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(DogChamferTest, BackTaperWithEqualSlopesUsesTheChainThroughPL) {
  for (bool closed : {false, true}) {
    Back dog;
    dog.s2 = dog.s4 = 1;
    const Point p{0.002, -0.0021};  // inside the lower part of the left obstacle's edge
    dog.Eval(p, 0, 0, closed);
    ASSERT_EQ(dog.mode, -1) << closed;
    EXPECT_NEAR(dog.angle, M_PI / 4, 1e-15);
    EXPECT_NEAR(dog.p, RightOf(p, {dog.QL().g - 1, dog.QL().h + 1}, dog.QL()), 1e-15);
  }
}

}  // namespace
