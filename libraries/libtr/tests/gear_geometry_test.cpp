#include "gear_geometry.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

using GearGeometryTest = GearTest;

constexpr double kDeg = kPiTest / 180;

struct GeometryIn {
  double mn = 0, aw = 0, ra1 = 0, rf1 = 0, ra2 = 0, rw1, r2, beta, alphaWt;
  int z1, mode, check = 1;
};
struct GeometryOut {
  double mn, aw, ra1, rf1, ra2, z2, mt, r1, rw2, rb1, rb2, gf, ga, g, at, an, awn, bb;
  int level = 0;
};

GeometryOut Geometry(const GeometryIn& in, int level = 0) {
  GeometryOut o;
  o.level = level;
  const double unused = 0;
  trgeargeometry_(&in.mn, &in.aw, &in.ra1, &in.rf1, &in.ra2, &in.rw1, &in.r2, &in.beta, &unused,
                  &in.alphaWt, &unused, &in.z1, &in.mode, &in.check, &o.mn, &o.aw, &o.ra1, &o.rf1,
                  &o.ra2, &o.z2, &o.mt, &o.r1, &o.rw2, &o.rb1, &o.rb2, &o.gf, &o.ga, &o.g, &o.at,
                  &o.an, &o.awn, &o.bb, &o.level);
  return o;
}

// Length of the path of contact of two involute gears, in its textbook form.
double PathOfContact(double ra1, double rb1, double ra2, double rb2, double aw, double alphaWt) {
  return std::sqrt(ra1 * ra1 - rb1 * rb1) + std::sqrt(ra2 * ra2 - rb2 * rb2) -
         aw * std::sin(alphaWt);
}

TEST_F(GearGeometryTest, StandardTeethFromThePitchRadii) {
  GeometryIn in;
  in.rw1 = 0.05, in.r2 = 0.1, in.beta = 0, in.alphaWt = 20 * kDeg, in.z1 = 20, in.mode = 1;
  const GeometryOut o = Geometry(in);
  EXPECT_DOUBLE_EQ(o.mt, 0.005);
  EXPECT_DOUBLE_EQ(o.mn, 0.005);
  EXPECT_DOUBLE_EQ(o.z2, 40);
  EXPECT_DOUBLE_EQ(o.aw, 0.15);
  EXPECT_DOUBLE_EQ(o.ra1, 0.055);
  EXPECT_DOUBLE_EQ(o.rf1, 0.04375);
  EXPECT_DOUBLE_EQ(o.ra2, 0.105);
  EXPECT_NEAR(o.gf, 0.012646, 5e-7);
  EXPECT_NEAR(o.ga, 0.011490, 5e-7);
  EXPECT_NEAR(o.g,
              PathOfContact(0.055, 0.05 * std::cos(20 * kDeg), 0.105, 0.1 * std::cos(20 * kDeg),
                            0.15, 20 * kDeg),
              1e-15);
  EXPECT_EQ(o.at, in.alphaWt);
  EXPECT_EQ(o.an, o.awn);
  EXPECT_EQ(o.level, 0);
  EXPECT_EQ(capture.Err(), "");
}

// A pair of 20 and 40 teeth of module 5 mm with 15 degrees helix, whose working centre
// distance is 2 mm above the reference one (positive profile shift).
GeometryIn ShiftedPair() {
  GeometryIn in;
  in.beta = 15 * kDeg;
  in.mn = 0.005;
  const double mt = in.mn / std::cos(in.beta);
  const double r1 = 10 * mt, r2 = 20 * mt;
  in.r2 = r2;
  in.aw = r1 + r2 + 0.002;
  // alpha_t = 20 degrees: a cos(alpha_t) = a_w cos(alpha_wt).
  in.alphaWt = std::acos((r1 + r2) * std::cos(20 * kDeg) / in.aw);
  in.rw1 = in.aw * 20 / 60;  // working pitch radii divide a_w in the ratio of the teeth
  in.ra1 = r1 + 0.0055, in.rf1 = r1 - 0.0055, in.ra2 = r2 + 0.0045;
  in.z1 = 20, in.mode = 2;
  return in;
}

TEST_F(GearGeometryTest, GivenModuleAndShiftedCentreDistance) {
  const GeometryIn in = ShiftedPair();
  const GeometryOut o = Geometry(in);
  EXPECT_EQ(capture.Err(), "");
  EXPECT_EQ(o.level, 0);
  EXPECT_EQ(o.aw, in.aw);
  EXPECT_EQ(o.ra1, in.ra1);
  EXPECT_EQ(o.rf1, in.rf1);
  EXPECT_EQ(o.ra2, in.ra2);
  EXPECT_NEAR(o.at, 20 * kDeg, 1e-14);
  EXPECT_NEAR(o.z2, 40, 1e-12);
  EXPECT_NEAR(o.rw2, in.aw * 40 / 60, 1e-15);
  // The base circles do not depend on the centre distance.
  EXPECT_NEAR(o.rb1, in.rw1 * std::cos(in.alphaWt), 1e-15);
  EXPECT_NEAR(o.rb2, o.rw2 * std::cos(in.alphaWt), 1e-15);
  EXPECT_NEAR(o.g, PathOfContact(in.ra1, o.rb1, in.ra2, o.rb2, in.aw, in.alphaWt), 1e-15);
  // sin(beta_b) = sin(beta) cos(alpha_n), and the working normal angle from the working one.
  EXPECT_NEAR(std::sin(o.bb), std::sin(in.beta) * std::cos(o.an), 1e-15);
  EXPECT_NEAR(std::tan(o.awn), std::tan(in.alphaWt) * std::cos(in.beta), 1e-15);
}

TEST_F(GearGeometryTest, ChecksReportTheFirstViolation) {
  const std::string verify = "\nYou have to verify:";
  const struct {
    const char* name;
    void (*change)(GeometryIn&);
    const char* first;  // the line after "You have to verify" or the report itself
  } cases[] = {
      {"port 1 tip below pitch", [](GeometryIn& g) { g.ra2 = g.r2 - 0.001; },
       "\n  port 1 gear tip radius > port 1 gear pitch radius"},
      {"local tip below pitch", [](GeometryIn& g) { g.ra1 = 0.0505; },
       "\n  local gear tip radius > local gear pitch radius"},
      {"root above pitch", [](GeometryIn& g) { g.rf1 = 0.0525; },
       "\n  local gear pitch radius < local gear root radius"},
      {"negative approach", [](GeometryIn& g) { g.ra2 = g.r2; }, "\nNegative approach length"},
      {"negative recession", [](GeometryIn& g) { g.ra1 = 0.0518; }, "\nNegative recession length"},
      {"approach too long", [](GeometryIn& g) { g.ra2 = g.r2 + 0.016; },
       "\n The approach length is too big"},
      {"recession too long", [](GeometryIn& g) { g.ra1 = 0.08; },
       "\n The recession length is too big"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    GeometryIn in = ShiftedPair();
    c.change(in);
    const GeometryOut o = Geometry(in);
    EXPECT_EQ(o.level, 2) << c.name;
    const std::string err = capture.Err();
    EXPECT_EQ(err.find(c.first), err.rfind(c.first)) << c.name;
    EXPECT_NE(err.find(c.first), std::string::npos) << c.name << err;
    // Exactly one report: its lines are the only ones.
    EXPECT_EQ(capture.messages.size(), err.find(verify) == 0 ? 4u : 3u) << c.name << err;
  }

  // The exact lines of one report with values.
  capture.Clear();
  GeometryIn in = ShiftedPair();
  in.ra2 = in.r2;
  const GeometryOut o = Geometry(in);
  char line[96];
  std::snprintf(line, sizeof line, "\nNegative approach length: %f > %f", o.gf, 0.0);
  EXPECT_EQ(capture.Err(),
            std::string(line) +
                "\nIncrease port 1 gear tip radius OR reduce working transverse pressure angle"
                "\nOR decrease port 1 gear tip radius OR decrease working centre distance.");
}

TEST_F(GearGeometryTest, CentreDistanceChecksAreIndependent) {
  // The base circles always fit inside a positive centre distance; only data outside the
  // physical range reach the first two reports together.
  GeometryIn in = ShiftedPair();
  in.aw = -0.03, in.rw1 = -0.05, in.ra1 = -0.02, in.ra2 = -0.02;
  GeometryOut o = Geometry(in, 1);
  EXPECT_EQ(o.level, 2);
  char tip[120], base[120];
  std::snprintf(tip, sizeof tip,
                "\n  working centre distance  < sum of the gears tip radius: %f < %f", -0.03,
                -0.04);
  std::snprintf(base, sizeof base,
                "\n  working centre distance  < sum of the gears base radius: %f < %f",
                o.rb1 + o.rb2, -0.03);
  const std::string err = capture.Err();
  EXPECT_EQ(err.substr(0, err.find("\n  port 1")),
            "\nYou have to verify:" + std::string(tip) +
                "\n  INCREASE gears tip radius\n  OR DECREASE working centre distance "
                "\nYou have to verify:" +
                base +
                "\n  DECREASE gears pitch radius or number of theeth or normal module "
                "\n  OR INCREASE working centre distance \nYou have to verify:");
  EXPECT_NE(err.find("port 1 gear tip radius > port 1 gear pitch radius"), std::string::npos)
      << "checks 4 to 12 still run";

  // The local working pitch radius beyond the centre distance ends the checks.
  capture.Clear();
  in = ShiftedPair();
  in.rw1 = in.aw + 0.01;
  in.ra2 = in.r2 - 0.001;  // would fail check 4
  o = Geometry(in);
  EXPECT_EQ(o.level, 2);
  char third[100];
  std::snprintf(third, sizeof third,
                "\n  working centre distance < local gear working pitch radius: %f < %f", in.rw1,
                in.aw);
  EXPECT_EQ(capture.Err(), "\nYou have to verify:" + std::string(third) +
                               "\n  DECREASE local gear working pitch radius "
                               "\n  OR INCREASE working centre distance ");

  // Without the check flag nothing is printed and the level is untouched.
  capture.Clear();
  in.check = 0;
  o = Geometry(in, 1);
  EXPECT_EQ(o.level, 1);
  EXPECT_EQ(capture.Err(), "");
}

}  // namespace
