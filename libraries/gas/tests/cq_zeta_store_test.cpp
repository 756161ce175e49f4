// The Cq and zeta table store: refusals with their texts, the index of a refused set-up
// reused, lookups of zeta, Cq and Cq(Re) tables, the flow through a zeta table against the
// Hagen-Poiseuille law, and zeta tables made from friction laws.
#include <cmath>
#include <limits>
#include <vector>

#include "expression_object.h"
#include "gas_test_support.h"
#include "splines.h"

namespace {

class CqZetaStoreTest : public LossTest {
 protected:
  static int Zeta(double D, std::vector<double> zeta, std::vector<double> Re, int kind) {
    int n = static_cast<int>(zeta.size());
    return SetUpZetaTable(&D, zeta.data(), Re.data(), &kind, &n);
  }
  static int Cq(double D, std::vector<double> cq, std::vector<double> Re, int kind) {
    int n = static_cast<int>(cq.size());
    return SetUpCqTable(&D, cq.data(), Re.data(), &kind, &n);
  }
  static int CqRe(std::vector<double> cq, std::vector<double> Re, int kind) {
    int n = static_cast<int>(cq.size());
    return SetUpCqReTable(cq.data(), Re.data(), &kind, &n);
  }
  static double ZetaAt(int h, double X) {
    double zeta = -1;
    get_zeta_from_table_(&X, &zeta, &h);
    return zeta;
  }
  static double CqAt(int h, double x) {
    double cq = -1;
    get_cq_from_table_(&x, &cq, &h);
    return cq;
  }
  // An expression-or-table object of Re.
  int Law(const char* text) {
    Names names{"Re"};
    int dimension = 1, count = 1, interpolation = 2, disc = 0;
    int codes[] = {1, 1}, modes[] = {1, 1};
    double slopes[] = {0, 0};
    return strinit(text, &dimension, names.get(), &count, &interpolation, codes, modes, slopes,
                   &disc);
  }
};

// zeta = 64/Re L/D of a laminar pipe of L/D = 10, as a table of kind over Re = 10 .. 1000.
int LaminarPipeTable(double D, int kind) {
  std::vector<double> Re = {10, 20, 50, 100, 200, 500, 1000};
  std::vector<double> zeta;
  for (double r : Re) zeta.push_back(64 / r * 10);
  int n = static_cast<int>(Re.size());
  return SetUpZetaTable(&D, zeta.data(), Re.data(), &kind, &n);
}

TEST_F(CqZetaStoreTest, ARefusedTableIsReportedAndItsIndexIsReused) {
  ASSERT_EQ(Zeta(1, {4, 2}, {10, 100}, 2), 0);
  struct Case {
    bool cq;
    std::vector<double> coefficient, Re;
    const char* text;
  } cases[] = {
      {false,
       {1, 0},
       {10, 20},
       "\nError detected in SetUpZetaTable utility:"
       "\nThe input table contains a point with negative pressure drop coefficient (0.000000)."
       "\nCheck point # 2"},
      {false,
       {1, 2},
       {10, -20},
       "\nError detected in SetUpZetaTable utility:"
       "\nThe input table contains a point with a negative Reynolds (-20.000000). All points must have Re>0."
       "\nCheck point # 2"},
      {false,
       {4, 1, 1},
       {10, 20, 30},
       "\nError detected in SetUpZetaTable utility:"
       "\nThe input table contains a point with invalid Reynolds / zeta evolution."
       "\nYou must ensure that (Re[i]*sqrt(zeta[i])) < ( Re[i+1]*sqrt(zeta[i+1]))."
       "\nPlease check points 0 and 1:"
       "\nwhere Re[0]= 10.000000, zeta[0]= 4.000000, Re[0]/Cq[0]= 20.000000"
       "\nand   Re[1]= 20.000000, zeta[1]= 1.000000, Re[1]/Cq[1]= 20.000000"},
      {true,
       {-0.5},
       {10},
       "\nError detected in SetUpCqTable utility:"
       "\nThe input table contains a point with negative pressure drop coefficient (-0.500000)."
       "\nCheck point # 1"},
      {true,
       {0.5, 1},
       {10, 20},
       "\nError detected in SetUpCqTable utility:"
       "\nThe input table contains a point with invalid Reynolds / Cq evolution."
       "\nYou must ensure that (Re[i]/Cq[i]) < ( Re[i+1]/Cq[i+1])."
       "\nPlease check points 0 and 1:"
       "\nwhere Re[0]= 10.000000, cq[0]= 0.500000, Re[0]/Cq[0]= 20.000000"
       "\nand   Re[1]= 20.000000, cq[1]= 1.000000, Re[1]/Cq[1]= 20.000000"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    int result = c.cq ? Cq(1, c.coefficient, c.Re, 2) : Zeta(1, c.coefficient, c.Re, 2);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Err(), c.text);
    EXPECT_EQ(GetCqZetaTableStore()->count, 1);
  }
  capture.Clear();
  EXPECT_EQ(CqRe({0.6, 0}, {10, 20}, 2), -1);
  EXPECT_EQ(Err(),
            "\nError detected in SetUpCqReTable utility:"
            "\nThe input table contains a point with negative pressure drop coefficient (0.000000)."
            "\nCheck point # 2");
  // A cubic spline needs three points.
  capture.Clear();
  EXPECT_EQ(Zeta(1, {4, 2}, {10, 100}, 1), -1);
  EXPECT_NE(
      Err().find(
          "\nError detected in SetUpZetaTable utility:\nUnable to set up spline for zeta(Re)."),
      std::string::npos);
  // The next table gets the index the refused ones would have had.
  EXPECT_EQ(Cq(1, {0.6, 0.6}, {100, 1000}, 2), 1);
}

TEST_F(CqZetaStoreTest, FlowThroughALaminarPipeFollowsHagenPoiseuille) {
  const double D = 0.01, L = 0.1, rho = 800, nu = 1e-5;
  int h = LaminarPipeTable(D, 2);
  ASSERT_GE(h, 0);
  // dp = 32 rho nu L v / D^2; also below the first point (Re < 10), where zeta follows 1/X.
  for (double v : {0.001, 0.005, 0.02, 0.1, 0.5, 1.0}) {
    double dp = 32 * rho * nu * L * v / (D * D);
    double A = 7.0e-5, Re = 0, speed = 0, Q = 0, zeta = 0;
    get_flow_from_zeta_table_(&dp, &D, &A, &Re, &speed, &Q, &zeta, &rho, &nu, &h);
    EXPECT_NEAR(speed / v, 1, 1e-13) << v;
    EXPECT_NEAR(Re, v * D / nu, 1e-12 * Re);
    EXPECT_NEAR(zeta, 64 / Re * 10, 1e-12 * zeta);
    EXPECT_DOUBLE_EQ(Q, speed * A);
    double back = -dp;
    get_flow_from_zeta_table_(&back, &D, &A, &Re, &speed, &Q, &zeta, &rho, &nu, &h);
    EXPECT_NEAR(speed / v, -1, 1e-13);
    EXPECT_LT(Q, 0);
    EXPECT_GT(Re, 0);
    EXPECT_GT(zeta, 0);
  }
  double zero = 0, A = 1, Re = 9, speed = 9, Q = 9, zeta = 9;
  get_flow_from_zeta_table_(&zero, &D, &A, &Re, &speed, &Q, &zeta, &rho, &nu, &h);
  EXPECT_EQ(std::vector<double>({Re, speed, Q, zeta}), std::vector<double>(4, 0.0));
}

TEST_F(CqZetaStoreTest, ZetaBelowTheFirstPointFollowsOneOverXAndIsHeldBeyondTheLast) {
  for (int kind : {1, 2}) {
    int h = LaminarPipeTable(1, kind);
    double X0 = 64 * 10 * 10 / 2.0;  // zeta Re^2 / (2 D^2) of the first point
    EXPECT_NEAR(ZetaAt(h, X0), 64, 1e-13);
    EXPECT_NEAR(ZetaAt(h, X0 / 2), 128, 1e-13);
    EXPECT_NEAR(ZetaAt(h, 0.64 * 1000 * 1000 / 2.0), 0.64, 1e-14);  // the last point
    double last = ZetaAt(h, 1e6);
    EXPECT_NEAR(last, 0.64, 1e-12);
    EXPECT_NEAR(ZetaAt(h, 1e12), last, 1e-12);
    // At X = 0 (and below) the coefficient of zero flow is unbounded.
    EXPECT_TRUE(std::isinf(ZetaAt(h, 0)));
    EXPECT_TRUE(std::isinf(ZetaAt(h, -3)));
  }
}

TEST_F(CqZetaStoreTest, CqTablesStartAtTheOriginAndStayPositive) {
  // A sharp orifice of Cq 0.6: X = Re^2 / (2 Cq^2 D^2).
  int orifice = Cq(0.5, {0.6, 0.6, 0.6}, {100, 1000, 1e4}, 2);
  EXPECT_EQ(CqAt(orifice, 0), 0);
  EXPECT_NEAR(CqAt(orifice, 1000 * 1000 / (2 * 0.36 * 0.25)), 0.6, 1e-15);
  EXPECT_NEAR(CqAt(orifice, 1e12), 0.6, 1e-15);
  // The cubic kind has a natural end at the origin, so a rising Cq never turns negative.
  int rising = Cq(1, {0.5, 0.6, 0.62}, {100, 1000, 1e4}, 1);
  double X1 = 100.0 * 100 / (2 * 0.25);
  EXPECT_EQ(CqAt(rising, 0), 0);
  for (double f : {1e-4, 1e-3, 0.01, 0.1, 0.3, 0.6, 0.9}) EXPECT_GT(CqAt(rising, f * X1), 0) << f;
  EXPECT_NEAR(CqAt(rising, X1), 0.5, 1e-14);
  // Cq(Re) tables take the Reynolds number itself.
  int byRe = CqRe({0.3, 0.5, 0.6}, {10, 100, 1000}, 2);
  EXPECT_EQ(CqAt(byRe, 0), 0);
  EXPECT_NEAR(CqAt(byRe, 5), 0.15, 1e-15);
  EXPECT_NEAR(CqAt(byRe, 550), 0.55, 1e-15);
  EXPECT_NEAR(CqAt(byRe, 1e6), 0.6, 1e-15);
}

TEST_F(CqZetaStoreTest, ALookupWithAnIndexNeverHandedOutStopsTheRun) {
  int h = Cq(1, {0.6, 0.6}, {100, 1000}, 2);
  for (int index : {h + 1, -1}) {
    capture.Clear();
    double value = 0, x = 1;
    EXPECT_EQ(Run([&] { get_cq_from_table_(&x, &value, &index); }), 1);
    EXPECT_EQ(Err(), "\nCall to get_cq_from_table_ with invalid index\n");
    capture.Clear();
    EXPECT_EQ(Run([&] { get_zeta_from_table_(&x, &value, &index); }), 1);
    EXPECT_EQ(Err(), "\nCall to get_zeta_from_table_ with invalid index\n");
  }
}

TEST_F(CqZetaStoreTest, FrictionLawsMakeZetaTablesOverTheirReynoldsGrid) {
  // A laminar law on 10 points per decade from Re = 10, L/D = 100.
  int darcy = Law("64/Re");
  int fanning = Law("16/Re");
  ASSERT_GE(darcy, 0);
  const double tableD = 1, D = 0.01, L = 1, multiplier = 1;
  const int cubic = 1;
  int fromDarcy = SetUpZetaPipeFriction2_(&tableD, &D, &L, &darcy);
  int fromFanning = SetUpZetaFromFanningFactor_(&tableD, &L, &cubic, &fanning, &multiplier);
  ASSERT_GE(fromDarcy, 0);
  ASSERT_GE(fromFanning, 0);
  const CqZetaTable& entry = GetCqZetaTableStore()->entries[fromDarcy];
  EXPECT_EQ(entry.firstX, 640.0 * 100 / 2);  // zeta(10) Re^2 / 2
  // The grid is made by adding 0.1 to the exponent 89 times, as the published tables were.
  const CubicSpline& spline = GetCubicSplineRegistry()->records[entry.handle];
  ASSERT_EQ(spline.n, 90);
  double exponent = 1;
  for (int i = 1; i < 90; ++i) exponent += 0.1;
  double lastRe = std::pow(10.0, exponent);
  double lastZeta = 64 / lastRe * L / D;
  EXPECT_EQ(spline.x[89], std::log(lastZeta * lastRe * lastRe / 2 / tableD / tableD));
  EXPECT_NE(lastRe, std::pow(10.0, 9.9));
  // A laminar zeta = 64/Re L/D is proportional to 1/X: with X = zeta Re^2 / 2 it is
  // 2048 (L/D)^2 / X; L/D is 100 for the Darcy law and 1 for the Fanning one.
  for (double X : {32000.0, 1e5, 1e6, 1e7}) {
    EXPECT_NEAR(ZetaAt(fromDarcy, X) / (2048e4 / X), 1, 1e-9) << X;
    EXPECT_NEAR(ZetaAt(fromFanning, X) / (2048 / X), 1, 1e-9) << X;
  }
  capture.Clear();
  int invalid = 99;
  EXPECT_EQ(SetUpZetaFromFanningFactor_(&tableD, &L, &cubic, &invalid, &multiplier), -1);
  EXPECT_NE(
      Err().find(
          "\nError detected in SetUpZetaFromFanningFactor_ utility:"
          "\nUnable to generate properly a spline from this Fanning friction factor table or expression."),
      std::string::npos);
}

}  // namespace
