// Losses of changes of cross-section: sudden expansions against the Borda-Carnot loss,
// sudden contractions against 0.5 (1 - ratio), diffusers at 180 degrees against Borda-Carnot,
// and the convergent and diffuser tables worked by hand.
#include <cmath>

#include "gas_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class SectionTest : public LossTest {
 protected:
  static double ZetaAt(int h, double X) {
    double zeta = 0;
    get_zeta_from_table_(&X, &zeta, &h);
    return zeta;
  }
  static double Radians(double degrees) { return degrees * kPi / 180; }
  static double Conv(double lOverD0, double degrees) {
    double l = lOverD0, D0 = 1, alpha = Radians(degrees);
    return zconv(&l, &D0, &alpha);
  }
  template <class F>
  static double Diff(F f, double ratio, double degrees) {
    double small = ratio, large = 1, alpha = Radians(degrees);
    return f(&small, &large, &alpha);
  }
};

double BordaCarnot(double ratio) { return (1 - ratio) * (1 - ratio); }

TEST_F(SectionTest, ASuddenExpansionLosesTheBordaCarnotHeadAtHighReynoldsNumbers) {
  const double D = 1;
  for (double ratio : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}) {
    int h = SetUpZetaExpansion_(&ratio, &D);
    ASSERT_GE(h, 0);
    // Beyond the last point (Re = 1e4) the table holds its turbulent value.
    for (double X : {1e9, 1e15}) EXPECT_NEAR(ZetaAt(h, X), BordaCarnot(ratio), 0.011) << ratio;
  }
  double ratio = 0.5;
  int h = SetUpZetaExpansion_(&ratio, &D);
  EXPECT_NEAR(ZetaAt(h, 3.1 * 10 * 10 / 2), 3.1, 1e-14);      // Re = 10
  EXPECT_NEAR(ZetaAt(h, 0.25 * 1e4 * 1e4 / 2), 0.25, 1e-14);  // Re = 1e4
  EXPECT_NEAR(ZetaAt(h, 0.25 * 1e4 * 1e4 / 2 * 10), 0.25, 1e-14);
  // The spline over (Re, ratio): between the rows, held beyond the ratio axis, straight
  // beyond the Reynolds axis.
  double Re = 100, between = 0.45, beyond = 1.0, high = 2e4;
  EXPECT_NEAR(get_spl_expZetaReRatio_(&Re, &between), (1.1 + 0.9) / 2, 1e-15);
  EXPECT_NEAR(get_spl_expZetaReRatio_(&Re, &beyond), 0.13, 1e-15);
  EXPECT_NEAR(get_spl_expZetaReRatio_(&high, &ratio), 0.25, 1e-15);
}

TEST_F(SectionTest, ASuddenContractionLosesHalfOfOneMinusTheAreaRatio) {
  const double D = 1;
  for (double ratio : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}) {
    int h = SetUpZetaContraction_(&ratio, &D);
    ASSERT_GE(h, 0);
    EXPECT_NEAR(ZetaAt(h, 1e18), 0.5 * (1 - ratio), 0.011) << ratio;
  }
  double ratio = 0.5;
  int h = SetUpZetaContraction_(&ratio, &D);
  EXPECT_NEAR(ZetaAt(h, 5.0 * 10 * 10 / 2), 5, 1e-14);
  double Re = 4000, between = 0.15;
  EXPECT_NEAR(get_spl_contZetaReRatio_(&Re, &between), (0.8 + 0.6) / 2, 1e-15);
}

TEST_F(SectionTest, ALookupBeforeTheSplineExistsStopsTheRun) {
  double Re = 100, ratio = 0.5;
  EXPECT_EQ(Run([&] { get_spl_expZetaReRatio_(&Re, &ratio); }), 1);
  EXPECT_NE(Err().find("Call to getlspl2_ with invalid index -1"), std::string::npos);
}

TEST_F(SectionTest, ConvergentLocalLossesComeFromTheirTable) {
  EXPECT_NEAR(Conv(0.1, 60), 0.18, 1e-14);
  EXPECT_NEAR(Conv(0.6, 40), 0.11, 1e-14);
  EXPECT_NEAR(Conv(0.6, 60), 0.12, 1e-14);
  EXPECT_NEAR(Conv(0, 10), 2 * 0.47 - 0.45, 1e-14);  // straight from the first two rows
  EXPECT_NEAR(Conv(0.0125, 10), 0.48, 1e-14);
  EXPECT_NEAR(Conv(2, 40), 0.11, 1e-14);  // the last row beyond l/D0 = 0.6
  EXPECT_NEAR(Conv(0.0625, 15), (0.45 + 0.41 + 0.42 + 0.35) / 4, 1e-14);
  EXPECT_NEAR(Conv(0.025, 200), 0.5 + (0.5 - 0.45) / 2, 1e-14);  // last interval beyond 180
}

TEST_F(SectionTest, DiffuserExpansionLossesComeFromTheirTables) {
  // A diffuser opened to 180 degrees is a sudden expansion.
  for (double ratio : {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6})
    EXPECT_NEAR(Diff(zdiff3, ratio, 180), BordaCarnot(ratio), 0.03) << ratio;
  EXPECT_EQ(Diff(zdiff3, 0.7, 20), Diff(zdiff3, 0.6, 20));
  EXPECT_NEAR(Diff(zdiff3, 0.6, 20), 0.06, 1e-15);
  EXPECT_NEAR(Diff(zdiff3, 0.0, 1.5), 0.01, 1e-15);  // 0.03 - 1.5 (0.05 / 3), floored
  EXPECT_NEAR(Diff(zdiff3, 0.05, 1.5), 0.01, 1e-15);
  EXPECT_NEAR(Diff(zdiff3, 0.0, 4.5), (0.03 + 0.08) / 2, 1e-15);
  // The first and third tables differ in three cells only.
  EXPECT_NEAR(Diff(zdiff1, 0.1, 3), 0.02, 1e-15);
  EXPECT_NEAR(Diff(zdiff3, 0.1, 3), 0.03, 1e-15);
  EXPECT_NEAR(Diff(zdiff1, 0.25, 6), 0.04, 1e-15);
  EXPECT_NEAR(Diff(zdiff1, 0.4, 10), 0.05, 1e-15);
  EXPECT_NEAR(Diff(zdiff3, 0.4, 10), 0.06, 1e-15);
  for (double angle : {14.0, 30.0, 90.0})
    EXPECT_EQ(Diff(zdiff1, 0.2, angle), Diff(zdiff3, 0.2, angle));
  EXPECT_NEAR(Diff(zdiff2, 0.15, 18), 0.29, 1e-15);
  EXPECT_NEAR(Diff(zdiff2, 0.0, 100), 1.1, 1e-15);
}

TEST_F(SectionTest, ConicalSectionsAddWallFrictionToTheirLocalLoss) {
  // Diffuser 50 -> 100 mm at 10 degrees, smooth: n = 0.25, zdiff3 at area ratio 0.25 = 0.08;
  // at the top of the grid lambda = 0.01.
  double unused = 0, large = 0.1, small = 0.05, angle = 10, roughness = 0;
  int diffuser = getdiffzeta(&unused, &large, &small, &angle, &roughness);
  ASSERT_GE(diffuser, 0);
  EXPECT_NEAR(ZetaAt(diffuser, 1e30), 0.01 * (1 - 0.0625) / (8 * std::sin(Radians(5))) + 0.08,
              1e-14);
  // Convergent 100 -> 50 mm over 10 mm at 30 degrees, roughness 0.001 (lambda 0.02 at the
  // top): l/D0 = 0.2 between the rows 0.15 and 0.6.
  double l = 0.01, D1 = 0.1, D0 = 0.05, conv = 30, rough = 0.001;
  int convergent = getconvzeta(&l, &D1, &D0, &conv, &rough);
  ASSERT_GE(convergent, 0);
  double local = (0.2 + (0.2 - 0.15) / (0.6 - 0.15) * (0.13 - 0.2)) * (1 - 0.25);
  EXPECT_NEAR(ZetaAt(convergent, 1e30), 0.02 * (1 - 0.0625) / (8 * std::sin(Radians(15))) + local,
              1e-14);
  // Equal diameters lose nothing, and a table of zeros is refused.
  capture.Clear();
  EXPECT_EQ(getconvzeta(&l, &D1, &D1, &conv, &rough), -1);
  EXPECT_NE(
      Err().find(
          "\nThe input table contains a point with negative pressure drop coefficient (0.000000)."
          "\nCheck point # 1"),
      std::string::npos);
}

}  // namespace
