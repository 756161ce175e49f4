// Pipe friction-factor tables: the laminar law, the turbulent diagram against the Colebrook
// and von Karman relations, the table ends, the roughness rows, the cache and the duct shapes.
#include <cmath>

#include "gas_test_support.h"
#include "splines.h"

namespace {

class PipeFrictionTest : public LossTest {
 protected:
  int Table(double roughness, double* top = nullptr) {
    double t = 0;
    int h = SetUpHarpFrictionTable_Re(roughness, &t);
    if (top) *top = t;
    return h;
  }
  static double Lambda(int h, double Re) { return GetHarpFrictionFactor(&h, &Re); }
};

TEST_F(PipeFrictionTest, BelowTheGridTheLaminarLawHolds) {
  int h = Table(0.001);
  ASSERT_GE(h, 0);
  for (double Re : {1999.0, 1500.0, 640.0, 1.0, 1e-3})
    EXPECT_DOUBLE_EQ(Lambda(h, Re), 64 / Re) << Re;
  for (double Re : {1e-7, 0.0, -5.0}) EXPECT_EQ(Lambda(h, Re), 6.4e7) << Re;
  EXPECT_EQ(GetPipeFrictionTable_ReMin(), 2000);
  EXPECT_EQ(GetPipeFrictionTable_ReMax(), 1e8);
  // At the first grid point the spline takes over with the laminar value.
  EXPECT_NEAR(Lambda(h, 2000), 0.032, 1e-15);
}

TEST_F(PipeFrictionTest, TheSplineGoesThroughTheDiagramCells) {
  struct Cell {
    double roughness, Re, lambda;
  } cells[] = {{0, 3000, 0.04},    {0, 1e5, 0.018},     {0, 1e6, 0.012},      {0.002, 1e5, 0.021},
               {0.01, 2e4, 0.032}, {0.01, 6e4, 0.036},  {0.0006, 4e5, 0.015}, {0.05, 3000, 0.052},
               {0.04, 1e4, 0.06},  {0.0001, 1e7, 0.012}};
  for (const Cell& c : cells)
    EXPECT_NEAR(Lambda(Table(c.roughness), c.Re), c.lambda, 1e-15) << c.roughness << " " << c.Re;
}

TEST_F(PipeFrictionTest, AtVeryHighReynoldsNumbersTheFullyRoughLawHolds) {
  for (double roughness : {1e-4, 2e-4, 4e-4, 6e-4, 8e-4, 0.001, 0.002, 0.004, 0.006, 0.008, 0.01,
                           0.015, 0.02, 0.03, 0.04, 0.05}) {
    double top = 0;
    int h = Table(roughness, &top);
    EXPECT_LT(Relative(top, VonKarmanRough(roughness)), 0.025) << roughness;
    EXPECT_LT(Relative(Lambda(h, 1e8), Colebrook(roughness, 1e8)), 0.025) << roughness;
    // Above the grid the factor stays at its value at 1e8, the Reynolds-independent limit.
    EXPECT_EQ(Lambda(h, 5e8), Lambda(h, 1e8));
    EXPECT_EQ(Lambda(h, 1e12), Lambda(h, 1e8));
  }
}

TEST_F(PipeFrictionTest, SmoothTurbulentPipesFollowColebrook) {
  int h = Table(0);
  // Also between the grid points, where the spline interpolates; the diagram is a reading to
  // a few per cent.
  for (double Re : {4e4, 6e4}) EXPECT_LT(Relative(Lambda(h, Re), Colebrook(0, Re)), 0.05) << Re;
  for (double Re : {8e4, 1e5, 1.5e5, 2e5, 3e5, 4e5, 6e5, 8e5, 1e6})
    EXPECT_LT(Relative(Lambda(h, Re), Colebrook(0, Re)), 0.035) << Re;
}

TEST_F(PipeFrictionTest, RoughnessRowsAreInterpolatedAndHeldAtTheEnds) {
  double top = 0;
  Table(0, &top);
  EXPECT_EQ(top, 0.01);
  Table(0.05, &top);
  EXPECT_EQ(top, 0.072);
  Table(5e-5, &top);
  EXPECT_EQ(top, 0.01);  // exactly the second row
  Table(7.5e-5, &top);
  EXPECT_NEAR(top, (0.01 + 0.012) / 2, 1e-16);  // halfway between the second and third rows
  int between = Table(3e-4);
  EXPECT_NEAR(Lambda(between, 2e6), (0.012 + 0.015) / 2, 1e-15);
  Table(0.06, &top);
  EXPECT_EQ(top, 0.072);
  int last = Table(0.06);
  EXPECT_NEAR(Lambda(last, 3000), 0.052, 1e-15);
  Table(-1, &top);
  EXPECT_EQ(top, 0.01);
  EXPECT_NEAR(Lambda(Table(-1), 1e5), 0.018, 1e-15);
}

TEST_F(PipeFrictionTest, ARepeatedSetUpReturnsTheSameHandle) {
  double top1 = 0, top2 = 0;
  int h1 = SetUpHarpFrictionTable_Re(0.004, &top1);
  int splines = GetCubicSplineRegistry()->count;
  int entries = GetPipeFrictionTableCache()->count;
  int h2 = SetUpHarpFrictionTable_Re(0.004, &top2);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(top1, top2);
  EXPECT_EQ(GetCubicSplineRegistry()->count, splines);
  EXPECT_EQ(GetPipeFrictionTableCache()->count, entries);
  // A table that differs only in a shape parameter is a new one.
  double top = 0;
  int duct1 = SetUpPipeFrictionTable_Re(0.004, 2, 0.5, 0, &top);
  int duct2 = SetUpPipeFrictionTable_Re(0.004, 2, 0.6, 0, &top);
  EXPECT_NE(duct1, duct2);
  EXPECT_EQ(SetUpPipeFrictionTable_Re(0.004, 2, 0.5, 0, &top), duct1);
  double roughness = 0.004;
  EXPECT_EQ(harpstring(&roughness), h1);
  // Kinds outside the diagram are refused and not cached.
  entries = GetPipeFrictionTableCache()->count;
  for (int kind : {0, 5, -1}) EXPECT_EQ(SetUpPipeFrictionTable_Re(0.004, kind, 0, 0, &top), -1);
  FrictionScaleBounds bounds{};
  EXPECT_EQ(SetUpPipeFrictionTable_ScalePress(0.004, 1, 7, 1, 0, 0, &bounds), -1);
  EXPECT_EQ(GetPipeFrictionTableCache()->count, entries);
}

TEST_F(PipeFrictionTest, ScaledPressureTablesReadTheFactorFromTheGradientNumber) {
  FrictionScaleBounds bounds{};
  int h = SetUpHarpFrictionTable_ScalePress(0, 1, 1, &bounds);
  ASSERT_GE(h, 0);
  EXPECT_DOUBLE_EQ(bounds.firstX, 0.032 * 2000 * 2000 / 2);  // 64000
  EXPECT_DOUBLE_EQ(bounds.lastX, 0.01 * 1e16 / 2);           // 5e13
  EXPECT_EQ(bounds.lastLambda, 0.01);
  // X = lambda b Re^2 / (2 D^3) at Re = 1e5 with b = 1, D = 1: lambda = 0.018.
  double x = std::log(0.018 * 1e10 / 2);
  EXPECT_NEAR(std::exp(getspl(&h, &x)), 0.018, 1e-15);
  FrictionScaleBounds again{};
  EXPECT_EQ(SetUpHarpFrictionTable_ScalePress(0, 1, 1, &again), h);
  EXPECT_EQ(again.lastX, bounds.lastX);
  EXPECT_NE(SetUpHarpFrictionTable_ScalePress(0, 1, 2, &again), h);
  EXPECT_DOUBLE_EQ(again.firstX, 64000.0 / 8);
}

TEST_F(PipeFrictionTest, GradientsUseTheLaminarFormOrTheDarcyLaw) {
  int h = Table(0);
  double lambda = 0;
  // -32 c v rho / (D^2 f) below Re = 2000.
  EXPECT_DOUBLE_EQ(GetHarpFrictionGradient(1000, &lambda, 3, 2, 4, 0.5, 6, &h), -512);
  EXPECT_DOUBLE_EQ(lambda, 0.064);
  // -lambda v |v| rho / (2 D): a backward flow gives a positive gradient.
  EXPECT_NEAR(GetHarpFrictionGradient(1e6, &lambda, -3, 2, 4, 0.5, 6, &h), 0.012 * 9 * 4, 1e-14);
  EXPECT_NEAR(lambda, 0.012, 1e-15);
  EXPECT_NEAR(GetPipeFrictionGradient(1e6, 1, &lambda, 9, 3, 4, 0.5, &h), -0.012 * 9 * 4, 1e-14);
}

TEST_F(PipeFrictionTest, TheFortyOnePointGridHasItsOwnReadings) {
  double top = 0;
  int smooth = SetUpPipeFrictionTable_Re(0, 4, 0, 0, &top);
  int rough = SetUpPipeFrictionTable_Re(0.001, 4, 0, 0, &top);
  double lambda = 0;
  auto at = [&](int h, double Re, double multiplier = 1) {
    GetPipeFrictionGradient(Re, 4, &lambda, multiplier, 1, 1, 1, &h);
    return lambda;
  };
  EXPECT_NEAR(at(smooth, 1e5), 0.019, 1e-15);  // grid 1 reads 0.018 here
  EXPECT_NEAR(at(rough, 6e5), 0.019, 1e-15);
  EXPECT_NEAR(at(smooth, 2100), 0.031, 1e-15);
  EXPECT_NEAR(at(smooth, 1400), 64.0 / 1400, 1e-15);
  // Below the grid the straight continuation of slope -1 is the laminar law again.
  EXPECT_NEAR(at(smooth, 700), 64.0 / 700, 1e-14);
  EXPECT_NEAR(at(smooth, 700, 2), 2 * 64.0 / 700, 1e-14);
  EXPECT_EQ(at(smooth, 1e-12), 6.4e7);
  int veryRough = SetUpPipeFrictionTable_Re(0.03, 4, 0, 0, &top);
  EXPECT_NEAR(at(veryRough, 6000), 0.0464, 1e-15);
  EXPECT_EQ(top, 0.057);
}

// Laminar fRe/64 of a rectangular duct (Shah and London's fit of the exact solution).
double RectangularDuctLaminar(double a) {
  double p = 1 + a * (-1.3553 + a * (1.9467 + a * (-1.7012 + a * (0.9564 - 0.2537 * a))));
  return 96 * p / 64;
}

// Laminar fRe/64 of a concentric annulus by integrating its Poiseuille profile
// u(s) = (1 - s^2) + (1 - k^2) ln(s) / ln(1/k), k < s < 1, with Simpson's rule.
double AnnulusLaminar(double k) {
  const int n = 20000;
  double h = (1 - k) / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    double s = k + i * h;
    double u = (1 - s * s) + (1 - k * k) * std::log(s) / std::log(1 / k);
    double weight = i == 0 || i == n ? 1 : (i % 2 ? 4 : 2);
    sum += weight * u * s;
  }
  double mean = 2 * (sum * h / 3) / (1 - k * k);
  return (1 - k) * (1 - k) / (2 * mean);
}

TEST_F(PipeFrictionTest, DuctShapesScaleTheCircularPipe) {
  for (double a : {0.05, 0.25, 0.5, 0.75, 1.0}) {
    double laminarRe = 1000;
    EXPECT_LT(Relative(RectDuctFrictionRatio(a, &laminarRe), RectangularDuctLaminar(a)), 0.01) << a;
  }
  for (double k : {0.1, 0.3, 0.5, 0.8}) {
    double laminarRe = 1800;
    EXPECT_LT(Relative(AnnulusFrictionRatio(k, 0, &laminarRe), AnnulusLaminar(k)), 1e-6) << k;
  }
  // An annulus without a core is the circular pipe in every turbulent band.
  for (double Re : {3500.0, 1e5, 1e6, 1e7})
    EXPECT_NEAR(AnnulusFrictionRatio(1e-9, 0, &Re), 1, 0.002) << Re;
  // Halfway through the blend the ratio is the mean of its laminar and turbulent values.
  double low = 1500, middle = 2000, high = 2500;
  EXPECT_NEAR(RectDuctFrictionRatio(0.5, &middle),
              (RectDuctFrictionRatio(0.5, &low) + RectDuctFrictionRatio(0.5, &high)) / 2, 1e-15);
  // A duct table carries the ratio at every grid point.
  double top = 0;
  int duct = SetUpPipeFrictionTable_Re(0, 2, 0.5, 0, &top);
  EXPECT_NEAR(top, 0.01 * RectDuctFrictionRatio(0.5, &high), 1e-16);
  double lambda = 0;
  GetPipeFrictionGradient(1400, 2, &lambda, 1, 1, 1, 1, &duct);
  double re = 1400;
  EXPECT_NEAR(lambda, 64.0 / 1400 * RectDuctFrictionRatio(0.5, &re), 1e-15);
}

}  // namespace
