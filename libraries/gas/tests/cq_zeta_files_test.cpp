// Cq and zeta tables from files and expressions over the flow number or the Reynolds number.
#include <cmath>
#include <string>

#include "gas_test_support.h"

namespace {

class CqFilesTest : public LossTest {
 protected:
  int Register(const std::string& text, int coefficient, int flownum, int orifice, double D,
               Names names = {}, int direction = 1, int spline = 2, int disc = 0) {
    int count = names.size();
    return SetUpCqTable_disc2_(text.c_str(), &coefficient, &flownum, &orifice, &direction, &D,
                               names.get(), &count, &spline, &disc, &status);
  }
  static double CqAt(int h, double X, double D, int coefficient = 1) {
    double cq = -999;
    get_cq_from_table_disc2(&X, &D, &coefficient, &h, &cq);
    return cq;
  }
  int status = -1;
};

TEST_F(CqFilesTest, AZetaTableOverTheFlowNumberBecomesCqWithZeroFlowAtZero) {
  // zeta of a sharp orifice over lambda; the point at lambda = 0 gives zeta 5, which is dropped.
  std::string t =
      WriteFile("zeta.txt", "# Table format: 1D\n0 5\n100 4\n1000 2.7777777777777777\n");
  const double D = 0.01;
  int h = Register(t, 2, LAMBDA, 1, D);
  ASSERT_GE(h, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(
      Err(),
      "\nThe input table " + t +
          " specified a value for zeta at zero lambda or Re."
          "                     Data are processed so as to ensure zero flow rate at zero lambda.\n");
  // X = lambda^2 / (2 D^2); Cq = 1/sqrt(zeta).
  EXPECT_NEAR(CqAt(h, 0.5 * 100 * 100 / (D * D), D), 0.5, 1e-15);
  EXPECT_NEAR(CqAt(h, 0.5 * 1000 * 1000 / (D * D), D), 0.6, 1e-15);
  EXPECT_EQ(CqAt(h, 0, D), 0);
  // The symmetric table gives minus the Cq at -X.
  for (double X : {1e7, 5e7, 1e9, 5e9}) EXPECT_EQ(CqAt(h, -X, D), -CqAt(h, X, D)) << X;
  // Without a positive reference diameter the coefficient is 0.
  EXPECT_EQ(CqAt(h, 5e9, 0), 0);
}

TEST_F(CqFilesTest, ACqTableOverTheReynoldsNumberTakesXFromEachPoint) {
  // A point of Cq 0 gets X = 0: it is the zero point.
  std::string t = WriteFile("cq.txt", "# Table format: 1D\n10 0\n100 0.5\n1000 0.6\n");
  const double D = 0.01;
  int h = Register(t, 1, RE, 2, D);
  ASSERT_GE(h, 0);
  EXPECT_EQ(status, 0);
  // X = Re^2 / (2 Cq^2 D^2).
  EXPECT_NEAR(CqAt(h, 0.5 * 1e4 / (0.25 * D * D), D), 0.5, 1e-15);
  EXPECT_NEAR(CqAt(h, 0.5 * 1e6 / (0.36 * D * D), D), 0.6, 1e-15);
  EXPECT_EQ(CqAt(h, 0, D), 0);
  // The second table of a two-table orifice is reversed to negative X.
  int back = Register(t, 1, RE, 2, D, {}, -1);
  EXPECT_NEAR(CqAt(back, -0.5 * 1e4 / (0.25 * D * D), D), -0.5, 1e-15);
}

TEST_F(CqFilesTest, ExpressionsOfTheFlowNumber) {
  int h = Register("0.6*lambda/(lambda+10)", 1, LAMBDA, 2, 0, {"lambda"});
  ASSERT_GE(h, 0);
  EXPECT_EQ(status, 0);
  // lambda = D sqrt(2 |X|).
  EXPECT_DOUBLE_EQ(CqAt(h, 50, 0.1), 0.6 / 11);
  EXPECT_DOUBLE_EQ(CqAt(h, -50, 0.1), -0.6 / 11);
  // From two pressures: X = (p2 - p1) / (rho nu^2) = -50 with D = 1: lambda = 10.
  double p1 = 150, p2 = 125, rho = 2, nu = 0.5, cq = 0;
  get_cq_from_pressures_disc2_(&p1, &p2, &rho, &nu, &h, &cq);
  EXPECT_DOUBLE_EQ(cq, -0.3);
  // Cq(0) must be 0; the entry is made all the same.
  int off = Register("0.1+lambda", 1, LAMBDA, 2, 0, {"lambda"});
  EXPECT_GE(off, 0);
  EXPECT_EQ(status, 2);
  EXPECT_NE(Err().find("\nCq(0) must be equal to 0.\n"), std::string::npos);
  // A zeta expression: Cq = 1/sqrt(zeta); a zeta of 0 gives Cq 0 after its message.
  capture.Clear();
  int zeta = Register("1/(lambda*lambda)", 2, LAMBDA, 2, 0, {"lambda"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(
      Err(),
      "\nWarning: you are using an expression zeta = f(lambda).                             "
      "You should check the value zeta(0) (should be infinite).\n"
      "\nOtherwise, it is strongly recommended to use an expression Cq = f(lambda) with Cq(0) = 0.");
  EXPECT_DOUBLE_EQ(CqAt(zeta, 8, 0.5, 2), 2);
  int none = Register("0*lambda", 2, LAMBDA, 2, 0, {"lambda"});
  capture.Clear();
  EXPECT_EQ(CqAt(none, 8, 0.5, 2), 0);
  EXPECT_EQ(
      Err(),
      "\nThe expression shows a zero value for pressure drop            coefficient (zeta).\n");
}

TEST_F(CqFilesTest, RefusalsMakeNoEntry) {
  int count = GetCqZetaTableStore()->count;
  // Expressions over the Reynolds number are refused with status 2 and the result 0, which
  // names no entry made here.
  for (int kind : {1, 2}) {
    capture.Clear();
    EXPECT_EQ(Register("0.6", kind, RE, 2, 0, {"Re"}), 0) << kind;
    EXPECT_EQ(status, 2) << kind;
    EXPECT_EQ(
        Err(),
        "\nError: expression other than zeta = f(lambda) or Cq = f(lambda) is not allowed.\n");
    EXPECT_EQ(GetCqZetaTableStore()->count, count);
  }
  capture.Clear();
  std::string two = WriteFile("two.txt", "# Table format: 2D\n2 2\n0 1\n0 1\n0 1 2 3\n");
  EXPECT_EQ(Register(two, 1, LAMBDA, 1, 1), -1);
  EXPECT_EQ(Err(), "\nError in SetUpCqTable_disc2_: table format not managed for filename '" + two +
                       "'.\n");
  capture.Clear();
  EXPECT_EQ(Register(WriteFile("neg.txt", "# Table format: 1D\n0 0\n-1 0.5\n"), 1, LAMBDA, 1, 1),
            -1);
  EXPECT_NE(Err().find("\nError in SetUpCqTable_disc2_ utility:"
                       "\nThe input table contains a point with negative Re or lambda (-1.000000)."
                       "                  This coefficient must be >= 0."),
            std::string::npos);
  capture.Clear();
  EXPECT_EQ(Register(WriteFile("z.txt", "# Table format: 1D\n0 0\n1 0\n"), 2, LAMBDA, 1, 1), -1);
  EXPECT_NE(
      Err().find(
          "shows a zero value for pressure drop                        coefficient (zeta).\n"),
      std::string::npos);
  capture.Clear();
  std::string missing = dir_ + "/missing.txt";
  EXPECT_EQ(Register(missing, 1, LAMBDA, 1, 1), -1);
  EXPECT_NE(Err().find("\nError in SetUpCqTable_disc2_: unable to open file '" + missing + "'.\n"),
            std::string::npos);
  EXPECT_NE(Err().find("\nError in SetUpCqTable_disc2_: unable to interpret the string '" +
                       missing + "' as an expression or a filename.\n"),
            std::string::npos);
  // Orifice kinds outside the model.
  std::string good = WriteFile("good.txt", "# Table format: 1D\n0 0\n1 0.5\n");
  EXPECT_EQ(Register(good, 1, LAMBDA, 3, 0.01), -1);
  EXPECT_EQ(GetCqZetaTableStore()->count, count);
  // A discontinuity flag of 2 is refused before anything else.
  capture.Clear();
  EXPECT_EQ(Register(good, 1, LAMBDA, 1, 0.01, {}, 1, 2, 2), -1);
  EXPECT_EQ(Err(),
            "\nError in SetUpCqTable_disc2_ utility: discontinuity flag must be in range [0,1].\n");
  EXPECT_EQ(status, 0);
  // The next entry gets the index the refused ones would have had.
  EXPECT_EQ(Register(good, 1, LAMBDA, 1, 0.01), count);
}

// A table file that gives no data still makes an entry, without a spline and without the
// spline-failure texts; a lookup of it gives no flow.
TEST_F(CqFilesTest, ATableThatGivesNoDataMakesAnEntryWithoutASpline) {
  const int count = GetCqZetaTableStore()->count;
  const std::string empty = WriteFile("empty.txt", "# Table format: 1D\n");
  EXPECT_EQ(Register(empty, 1, LAMBDA, 1, 1), count);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Err().find("unable to create spline"), std::string::npos) << Err();
  EXPECT_EQ(GetCqZetaTableStore()->count, count + 1);
  capture.Clear();
  for (double X : {-2.0, 0.0, 3.0}) EXPECT_EQ(CqAt(count, X, 1), 0) << X;
  EXPECT_EQ(Err(), "");
  // The next table gets the following index and its own spline.
  const std::string good = WriteFile("good.txt", "# Table format: 1D\n0 0\n1 0.5\n");
  EXPECT_EQ(Register(good, 1, LAMBDA, 1, 0.01), count + 1);
  EXPECT_NEAR(CqAt(count + 1, 5000, 0.01), 0.5, 1e-15);  // X = lambda^2 / (2 D^2)
}

TEST_F(CqFilesTest, ATableWithoutAFormatLineIsReadAsOneDimensional) {
  std::string t = WriteFile("plain.txt", "0 0\n1 0.5\n2 0.6\n");
  int h = Register(t, 1, LAMBDA, 2, 0.01);
  ASSERT_GE(h, 0);
  EXPECT_EQ(status, 1);
  EXPECT_NE(Err().find("\nWarning : the format of the table is not explicitly mentioned in " + t +
                       "."
                       "\nThe input table is supposed to be 1D.\n"),
            std::string::npos);
  EXPECT_NEAR(CqAt(h, 2e4, 0.01), 0.6, 1e-15);  // X = lambda^2 / (2 D^2)
}

TEST_F(CqFilesTest, ALookupWithAnIndexNeverHandedOutStopsTheRun) {
  int index = GetCqZetaTableStore()->count;
  double X = 1, D = 1, cq = 0;
  int kind = 1;
  EXPECT_EQ(Run([&] { get_cq_from_table_disc2(&X, &D, &kind, &index, &cq); }), 1);
  EXPECT_EQ(Err(), "Call to get_cq_from_table_disc2 with an invalid index " +
                       std::to_string(index) +
                       "\nNo expression structure or spline has been created with this index.\n");
}

}  // namespace
