// The project's own BLAS and LAPACK kernels against the library routines they stand in for
// (to rounding), over the branches of each.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dense_kernels.h"
#include "nuv_lapack.h"

extern "C" {
// Fortran linkage: all arguments go by address, and the results come back through sestpr, s and c.
void dlaic1_(const int* job, const int* j, const double* x, const double* sest, const double* w,
             const double* gamma, double* sestpr, double* s, double* c);
}

namespace {

using namespace nuv_dense;

// The fixed seed makes each run use the same entries, drawn between -scale and scale.
std::vector<double> Random(int count, unsigned seed, double scale = 1.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-scale, scale);
  std::vector<double> v(static_cast<size_t>(count));
  for (double& x : v) x = d(gen);
  return v;
}

// The tolerance is absolute up to magnitude 1 and relative above it: 0.2 allows 1e-14, 30 allows
// 3e-13.
double Near(double expected) { return 1e-14 * std::max(1.0, std::fabs(expected)); }

TEST(DenseKernels, ConditionEstimateStepMatchesTheLibraryInEveryBranch) {
  const std::vector<double> x = {0.6, 0.8, 0.0};  // a unit vector
  // Alpha is the dot product of x and w, and its size against sest and gamma picks the branch. For
  // w = (0.8, -0.6, 0) it is 0.48 - 0.48 = 0; for (3, 4, 1) it is 1.8 + 3.2 = 5.
  const struct {
    const char* name;
    double sest;
    std::vector<double> w;
    double gamma;
  } cases[] = {
      {"sest zero", 0.0, {1.0, 2.0, 0.5}, 3.0},
      {"sest zero, all zero", 0.0, {0.0, 0.0, 0.0}, 0.0},
      {"gamma negligible", 2.0, {1.0, 2.0, 0.5}, 1e-20},
      {"alpha negligible", 2.0, {0.8, -0.6, 0.0}, 3.0},
      {"alpha negligible, gamma small", 2.0, {0.8, -0.6, 0.0}, 0.5},
      {"sest negligible, gamma smaller", 1e-20, {1.0, 2.0, 0.5}, 0.3},
      {"sest negligible, gamma larger", 1e-20, {1.0, 2.0, 0.5}, 30.0},
      {"normal, root near zero", 1.5, {0.3, 0.1, 0.2}, 1.0},
      {"normal, root near one", 1.0, {0.3, 0.1, 0.2}, 5.0},
      {"normal, large alpha", 0.5, {3.0, 4.0, 1.0}, -0.7},
  };
  const int j = 3;
  for (const auto& c : cases) {
    // Job 1 updates the estimate of the largest singular value, job 2 that of the smallest.
    for (int job : {1, 2}) {
      double ours[3], ref[3];
      Dlaic1(job, j, x.data(), c.sest, c.w.data(), c.gamma, &ours[0], &ours[1], &ours[2]);
      dlaic1_(&job, &j, x.data(), &c.sest, c.w.data(), &c.gamma, &ref[0], &ref[1], &ref[2]);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ours[k], ref[k], Near(ref[k])) << c.name << " job " << job << " " << k;
    }
  }
}

TEST(DenseKernels, PivotedQrMatchesTheLibraryWithFreeAndFixedColumns) {
  const int m = 6, n = 5;
  const std::vector<double> a0 = Random(m * n, 5);
  // A nonzero mark moves a column to the front and keeps it out of the pivoting; zero leaves it
  // free. With marks 0 1 0 1 0, columns 2 and 4 come first.
  for (const std::vector<int>& marks :
       {std::vector<int>{0, 0, 0, 0, 0}, std::vector<int>{0, 1, 0, 1, 0},
        std::vector<int>{1, 1, 1, 1, 1}}) {
    std::vector<double> ours = a0, ref = a0, tauOurs(n), tauRef(n), work(3 * n);
    // The marks are overwritten by the resulting permutation, so each routine gets its own copy.
    std::vector<int32_t> jpvtOurs(marks.begin(), marks.end());
    std::vector<int> jpvtRef = marks;
    Dgeqp3(m, n, ours.data(), m, jpvtOurs.data(), tauOurs.data(), work.data());
    int lwork = 1000, info = 0;
    std::vector<double> libraryWork(static_cast<size_t>(lwork));
    dgeqp3_(&m, &n, ref.data(), &m, jpvtRef.data(), tauRef.data(), libraryWork.data(), &lwork,
            &info);
    ASSERT_EQ(info, 0);
    // The factors can agree entry by entry only if both routines chose the same column order.
    for (int j = 0; j < n; ++j) EXPECT_EQ(jpvtOurs[j], jpvtRef[j]) << j;
    for (int k = 0; k < n; ++k) EXPECT_NEAR(tauOurs[k], tauRef[k], 1e-13) << k;
    for (int k = 0; k < m * n; ++k) EXPECT_NEAR(ours[k], ref[k], 1e-13) << k;
  }
}

TEST(DenseKernels, TriangularSolvesMatchTheLibraryInAllEightForms) {
  const int m = 4, n = 3;
  const double alpha = -1.5;
  for (bool left : {true, false})
    for (bool upper : {true, false})
      for (bool transpose : {true, false})
        for (bool unit : {true, false}) {
          // The triangle multiplies the unknown from the left (m x m) or from the right (n x n).
          const int order = left ? m : n;
          std::vector<double> tri = Random(order * order, 8);
          // Diagonal entries end up between 2 and 4. The unit forms must take them as 1, and the
          // opposite triangle is filled too, so reading an entry that the form excludes changes
          // the result.
          for (int i = 0; i < order; ++i) tri[i + i * order] += 3.0;  // well conditioned
          std::vector<double> ours = Random(m * n, 9), ref = ours;
          Dtrsm(left, upper, transpose, unit, m, n, alpha, tri.data(), order, ours.data(), m);
          // The four trailing ones are the hidden lengths of the character arguments in the
          // Fortran calling convention.
          dtrsm_(left ? "L" : "R", upper ? "U" : "L", transpose ? "T" : "N", unit ? "U" : "N", &m,
                 &n, &alpha, tri.data(), &order, ref.data(), &m, 1, 1, 1, 1);
          for (int k = 0; k < m * n; ++k)
            EXPECT_NEAR(ours[k], ref[k], 1e-13) << left << upper << transpose << unit << " " << k;
        }
}

TEST(DenseKernels, ScalingAvoidsOverflowAndUnderflowOnTheWay) {
  // 1e300 to 1e-300: a factor of 1e-600 that no double holds.
  std::vector<double> a = {1e300, -2e300, 0.0, 5e299};
  // The quotient 1e-300 / 1e300 would underflow to zero, so the factor has to be applied in
  // several steps.
  Dlascl(1e300, 1e-300, 2, 2, a.data(), 2);
  EXPECT_NEAR(a[0], 1e-300, 1e-314);
  EXPECT_NEAR(a[1], -2e-300, 1e-314);
  EXPECT_EQ(a[2], 0.0);
  EXPECT_NEAR(a[3], 5e-301, 1e-315);
  // A tiny reflector norm is rescaled before the reflector is formed: H (alpha, x) = (beta, 0).
  double alpha = 3e-310, x[2] = {4e-310, 0.0}, tau = 0;
  // The length 3 counts alpha plus the two entries of x. The norm follows from 3-4-5, so |beta| is
  // 5e-310, which is below the smallest normal double.
  Dlarfg(3, &alpha, x, 1, &tau);
  EXPECT_NEAR(std::fabs(alpha), 5e-310, 1e-320);
  EXPECT_NEAR(tau, 1.6, 1e-12);  // (beta - alpha) / beta with beta = -5e-310
}

}  // namespace
