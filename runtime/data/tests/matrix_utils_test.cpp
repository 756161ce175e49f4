// Dense matrix utilities.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "data_test_support.h"
#include "matrix_utils.h"

namespace {

using MatrixTest = DataTest;

// Matrices are stored by columns, element (i, j) at i + n * j. Hilbert matrices are badly
// conditioned, so rounding errors grow strongly in the inverse; the tolerance is therefore
// relative to each entry, 1e-8 of its size.
TEST_F(MatrixTest, HilbertMatrixInverseIsItsKnownIntegerMatrix) {
  int n = 4;
  std::vector<double> H(16), R(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) H[i + 4 * j] = 1.0 / (i + j + 1);
  const double inverse[4][4] = {{16, -120, 240, -140},
                                {-120, 1200, -2700, 1680},
                                {240, -2700, 6480, -4200},
                                {-140, 1680, -4200, 2800}};
  std::vector<double> copy = H;
  ASSERT_EQ(matinv(H.data(), &n, R.data()), 0);
  // matinv must leave its input as it was, unlike matsol, which works in the matrix it is given.
  EXPECT_EQ(H, copy);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(R[i + 4 * j], inverse[i][j], 1e-8 * std::fabs(inverse[i][j])) << i << j;
  // A zero column: its pivot index, R all zero, A unchanged.
  std::vector<double> singular = {1, 2, 0, 0, 0, 0, 3, 4, 5};
  std::vector<double> kept = singular;
  int three = 3;
  // Filling S with 7.0 first shows that the zeros are really written on failure.
  std::vector<double> S(9, 7.0);
  EXPECT_GT(matinv(singular.data(), &three, S.data()), 0);
  EXPECT_EQ(S, std::vector<double>(9, 0.0));
  EXPECT_EQ(singular, kept);
}

TEST_F(MatrixTest, MatsolSolvesAndReportsSingularSystems) {
  int n = 3;
  std::vector<double> A = {4, 1, 2, 1, 5, 3, 0, 1, 6};  // by columns
  const double b[] = {1, 2, 3};
  double x[3];
  // matsol may overwrite A, so the residual check below needs a copy of the original matrix.
  std::vector<double> original = A;
  ASSERT_EQ(matsol(&n, A.data(), b, x), 1);
  double y[3];
  int n3 = 3;
  matvec(original.data(), x, y, &n3, &n3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], b[i], 1e-14);
  // The second column is twice the first, so no unique solution exists: the result is 0 and x is
  // set to zero. The matrix has nevertheless been changed by the elimination.
  std::vector<double> singular = {1, 2, 3, 2, 4, 6, 1, 0, 1};
  std::vector<double> before = singular;
  EXPECT_EQ(matsol(&n, singular.data(), b, x), 0);
  EXPECT_EQ(std::vector<double>(x, x + 3), std::vector<double>(3, 0.0));
  EXPECT_NE(singular, before);
}

TEST_F(MatrixTest, ProductsSumsAndTransposes) {
  int m = 2, n = 3, l = 2;
  const double A[] = {1, 4, 2, 5, 3, 6};  // [[1 2 3], [4 5 6]]
  const double B[] = {1, 0, 2, 0, 1, 1};  // [[1 0], [0 1], [2 1]]
  double R[4];
  // The sizes mean (m x n) times (n x l); the first entry is 1 * 1 + 2 * 0 + 3 * 2 = 7.
  matmul(A, B, R, &m, &n, &l);
  EXPECT_EQ(std::vector<double>(R, R + 4), (std::vector<double>{7, 16, 5, 11}));
  const double x[] = {1, 1};
  double y[3];
  // This multiplies by the transpose of A, so x has m entries and y has n: the first is 1 + 4 = 5.
  mattvec(A, x, y, &m, &n);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{5, 7, 9}));
  std::vector<double> T(A, A + 6);
  // The transpose is made in place. The columns of the 3 x 2 result are the rows of A, which is
  // why the storage reads 1 to 6.
  ASSERT_EQ(mattranspose(T.data(), &m, &n), 1);
  EXPECT_EQ(T, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  int zero = 0;
  EXPECT_EQ(mattranspose(T.data(), &zero, &n), 0);
  EXPECT_EQ(T, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  double C[6];
  // The result is A + s * A; s = -1 must cancel it to zero, and 2.5 stands for a general factor.
  for (double s : {0.0, 1.0, -1.0, 2.5}) {
    matcomb(A, A, &s, &m, &n, C);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(C[i], A[i] * (1 + s)) << s;
  }
  const double a[] = {1, 0, 0}, b[] = {0, 2, 0};
  double c[3];
  // The cross product is (0, 0, 2), and dividing by its length 2 gives the unit vector.
  unitnormal3(a, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{0, 0, 1}));
  int three = 3;
  EXPECT_DOUBLE_EQ(vecnorm(b, &three), 2.0);
  // Negative zero counts as a zero, NaN does not.
  const double zeros[] = {1.0, -0.0}, nans[] = {std::nan(""), std::nan("")};
  int two = 2;
  EXPECT_EQ(vechaszero(zeros, &two), 1);
  EXPECT_EQ(vechaszero(nans, &two), 0);
}

TEST_F(MatrixTest, PolyfitLinearAndQuadratic) {
  const double x[] = {0, 1, 3}, y[] = {1, 0, 10};  // y = 1 - 3x + 2x^2
  int status = -1;
  // The fourth argument is the degree, and the coefficients come back in rising powers. The array
  // is allocated by polyfit and must be released by the caller with free. Three points fix a
  // quadratic exactly.
  double* c = polyfit(x, y, 3, 2, &status);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(c[0], 1.0, 1e-12);
  EXPECT_NEAR(c[1], -3.0, 1e-12);
  EXPECT_NEAR(c[2], 2.0, 1e-12);
  std::free(c);
  // Four points and a line leave a residual. With means 1.5 and 4 the slope is 11 / 5 = 2.2 and
  // the constant 4 - 2.2 * 1.5 = 0.7.
  const double xl[] = {0, 1, 2, 3}, yl[] = {1, 3, 4, 8};  // normal equations: 0.7 + 2.2 x
  c = polyfit(xl, yl, 4, 1, &status);
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c[0], 0.7, 1e-12);
  EXPECT_NEAR(c[1], 2.2, 1e-12);
  std::free(c);
  // Equal abscissae leave the slope undetermined, so both degrees return null with status 1.
  const double same[] = {2, 2, 2};
  for (int type : {1, 2}) {
    status = -1;
    EXPECT_EQ(polyfit(same, y, 3, type, &status), nullptr);
    EXPECT_EQ(status, 1);
  }
  status = -1;
  // A null input is refused with a message before status is written, so it keeps its -1.
  EXPECT_EQ(polyfit(nullptr, y, 3, 1, &status), nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Err(), "Error in polyfit.\nOne of the input arrays is NULL\n");
}

TEST_F(MatrixTest, MatreadChecksTheSize) {
  // Semicolon, comma, bar and blanks are mixed on purpose, as all of them separate numbers. The
  // file is written by rows, but A receives it by columns.
  std::string path = WriteFile("m.txt", "1; 2, 3\n4 | 5 6\n");
  int m = 2, n = 3, wrong = 2;
  double A[6] = {};
  ASSERT_EQ(matread(path.c_str(), &m, &n, A), 1);
  EXPECT_EQ(std::vector<double>(A, A + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  capture.Clear();
  double B[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(matread(path.c_str(), &m, &wrong, B), 0);
  EXPECT_EQ(Err(), "\nWrong number of columns (3 instead of 2) in file '" + path + "'.\n");
  // On a size mismatch the caller's array keeps its contents.
  EXPECT_EQ(B[0], 9.0);
  capture.Clear();
  EXPECT_EQ(matread("/nonexistent/matrix.txt", &m, &n, B), 0);
  EXPECT_NE(Err().find("\nError while reading matrix file '/nonexistent/matrix.txt'.\n"),
            std::string::npos);
}

TEST_F(MatrixTest, MatprintWritesRowByRow) {
  const double A[] = {1, 3, 2, 4};
  int two = 2, none = 0;
  matprint(A, &two, &two);
  EXPECT_EQ(Out(), "\t------\n\t1.000000 \t2.000000 \n\t3.000000 \t4.000000 \n");
  capture.Clear();
  // Without rows just the rule line is printed.
  matprint(A, &none, &two);
  EXPECT_EQ(Out(), "\t------\n");
}

}  // namespace
