// Bend loss coefficients against the Idelchik tables, worked by hand.
#include <cmath>
#include <cstdlib>

#include "gas_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class BendTest : public LossTest {
 protected:
  struct Bend {
    std::vector<double> zeta, Re;
  };
  // The bend's zeta over the standard grid Re = 10 .. 1e8, 10 points per decade.
  Bend Zeta(double angle, double R, double D, double roughness, double aspect) {
    double *zeta = nullptr, *Re = nullptr;
    int n = 0, kind = 2, density = 10;
    double low = 10, high = 1e8;
    const char* message = nullptr;
    EXPECT_EQ(bendzetaRe(&zeta, &Re, &n, &low, &high, &kind, &density, &angle, &R, &D, &roughness,
                         &aspect, &message),
              0);
    Bend b{std::vector<double>(zeta, zeta + n), std::vector<double>(Re, Re + n)};
    std::free(zeta);
    std::free(Re);
    return b;
  }
  static double ZetaAt(int h, double X) {
    double zeta = 0;
    get_zeta_from_table_(&X, &zeta, &h);
    return zeta;
  }
};

TEST_F(BendTest, ANinetyDegreeBendOfRadiusRatioOneHasTheTableValue) {
  double angle = kPi / 2, R = 0.05, D = 0.05, A1 = 0, B1 = 0;
  EXPECT_NEAR(geta1b1(&angle, &R, &D, &A1, &B1), 1.0 * 0.21, 1e-15);
  EXPECT_NEAR(A1, 1.0, 1e-15);
  EXPECT_EQ(B1, 0.21);
  Bend smooth = Zeta(90, R, D, 0, 1);
  ASSERT_EQ(smooth.zeta.size(), 71u);
  EXPECT_EQ(smooth.Re.front(), 10);
  EXPECT_NEAR(smooth.Re.back(), 1e8, 1e-5);
  for (double z : smooth.zeta) EXPECT_NEAR(z, 0.21, 1e-15);
  double degrees = 90, roughness = 0, aspect = 1;
  int table = getbendzeta(&degrees, &R, &D, &roughness, &aspect);
  ASSERT_GE(table, 0);
  // From the first point (Re = 10: X0 = 0.21 100 / 2 / D^2) upward; below it zeta grows as 1/X.
  double X0 = 0.21 * 100 / 2 / (D * D);
  for (double X : {X0, 1e5, 1e9, 1e20}) EXPECT_NEAR(ZetaAt(table, X), 0.21, 1e-14) << X;
  EXPECT_NEAR(ZetaAt(table, X0 / 4), 4 * 0.21, 1e-14);
  int cq = getbendcq(&degrees, &R, &D, &roughness, &aspect);
  ASSERT_GE(cq, 0);
  double X = 1e9, value = 0;
  get_cq_from_table_(&X, &value, &cq);
  EXPECT_NEAR(value, 1 / std::sqrt(0.21), 1e-14);
  X = 0;
  get_cq_from_table_(&X, &value, &cq);
  EXPECT_EQ(value, 0);
}

TEST_F(BendTest, RoughBendsAddTheReynoldsCorrectionAndWallFriction) {
  // R/D = 1 lies beyond the last kRe row, whose values are held: 2.0 up to Re = 1e4, 1.0 from
  // 3e5. Wall friction: (pi/2) lambda R/D with the diagram's lambda for 0.001.
  Bend rough = Zeta(90, 0.05, 0.05, 0.001, 1);
  EXPECT_NEAR(rough.zeta[0], 0.21 * 2.0 + kPi / 2 * (64 / 10.0), 1e-13);  // Re = 10, laminar
  EXPECT_NEAR(rough.Re[30], 1e4, 1e-8);
  EXPECT_NEAR(rough.zeta[30], 0.21 * 2.0 + kPi / 2 * 0.033, 1e-12);
  EXPECT_NEAR(rough.zeta[50], 0.21 * 1.0 + kPi / 2 * 0.02, 1e-12);  // Re = 1e6
  // Re = 1e5: kRe 1.3 of the 0.7 row, lambda 0.018.
  EXPECT_NEAR(rough.zeta[40], 0.21 * 1.3 + kPi / 2 * 0.018, 1e-12);
  // Another roughness in the same run gets its own wall friction.
  Bend rougher = Zeta(90, 0.05, 0.05, 0.01, 1);
  EXPECT_NEAR(rougher.zeta[50], 0.21 * 1.0 + kPi / 2 * 0.038, 1e-12);
  EXPECT_EQ(Zeta(90, 0.05, 0.05, 0.001, 1).zeta[50], rough.zeta[50]);
}

TEST_F(BendTest, TheAngleAndTheCrossSectionShapeEnterThroughTheirTables) {
  // An aspect ratio of exactly 1 skips C1; 0.999 interpolates between 0.75 and 1.
  double c1 = 1.09 + (0.999 - 0.75) / 0.25 * (1.0 - 1.09);
  EXPECT_NEAR(Zeta(90, 1, 1, 0, 0.999).zeta[5], 0.21 * c1, 1e-15);
  EXPECT_NEAR(c1, 1.0004, 1e-4);
  EXPECT_NEAR(Zeta(90, 1, 1, 0, 10).zeta[5], 0.21 * 1.0, 1e-15);   // held beyond 8
  EXPECT_NEAR(Zeta(90, 1, 1, 0, 0.1).zeta[5], 0.21 * 1.3, 1e-15);  // held below 0.25
  // A1 and B1 continue straight beyond their ends.
  double A1 = 0, B1 = 0;
  double angle = 200 * kPi / 180, R = 0.4, D = 1;
  geta1b1(&angle, &R, &D, &A1, &B1);
  EXPECT_NEAR(A1, 1.4 + 20 * (1.4 - 1.28) / 30, 1e-14);
  EXPECT_NEAR(B1, 1.18 + 0.1 * (1.18 - 0.77) / 0.1, 1e-14);
  angle = 45 * kPi / 180;
  R = 3;
  EXPECT_NEAR(geta1b1(&angle, &R, &D, &A1, &B1), 0.6 * (0.15 + 0.11) / 2, 1e-15);
  // A bend angle of 0 becomes 1e-5 degrees, also for the caller.
  double degrees = 0, radius = 1, diameter = 1, roughness = 0, aspect = 1;
  int table = getbendzeta(&degrees, &radius, &diameter, &roughness, &aspect);
  EXPECT_EQ(degrees, 1e-5);
  EXPECT_GE(table, 0);
  EXPECT_NEAR(ZetaAt(table, 1e6), 0.31 / 20 * 1e-5 * 0.21, 1e-18);
}

}  // namespace
