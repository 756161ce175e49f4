// The LAPACK that the units carry answers an illegal argument through INFO alone, in the host's
// process: nothing is written to its standard output and the process goes on. The routines are
// the two the units call (the eigenvalues of the linear analysis, the homotopy's decomposition).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "forked_run.h"

extern "C" {
void dgeevx_(const char* balanc, const char* jobvl, const char* jobvr, const char* sense,
             const int* n, double* a, const int* lda, double* wr, double* wi, double* vl,
             const int* ldvl, double* vr, const int* ldvr, int* ilo, int* ihi, double* scale,
             double* abnrm, double* rconde, double* rcondv, double* work, const int* lwork,
             int* iwork, int* info, size_t, size_t, size_t, size_t);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, size_t, size_t);
}

namespace {

// Each call with one illegal argument: the first character option, or a negative size.
int Geevx(const char* balance, int n) {
  double a[4] = {1, 2, 3, 4}, wr[2], wi[2], v[4], scale[2], abnrm, rconde[2], rcondv[2], work[64];
  int iwork[4], ilo, ihi, info = 0;
  const int lda = 2, one = 1, lwork = 64;
  dgeevx_(balance, "N", "V", "V", &n, a, &lda, wr, wi, v, &one, v, &lda, &ilo, &ihi, scale, &abnrm,
          rconde, rcondv, work, &lwork, iwork, &info, 1, 1, 1, 1);
  return info;
}

int Gesvd(const char* jobu, int m) {
  double a[4] = {1, 2, 3, 4}, s[2], u[4], vt[4], work[64];
  int info = 0;
  const int n = 2, lda = 2, lwork = 64;
  dgesvd_(jobu, "A", &m, &n, a, &lda, s, u, &lda, vt, &lda, work, &lwork, &info, 1, 1);
  return info;
}

TEST(LapackErrors, IllegalArgumentIsAnsweredThroughInfoAlone) {
  struct Case {
    const char* call;
    int (*run)();
    int info;  // minus the position of the illegal argument
  };
  const Case cases[] = {
      {"dgeevx balance X", [] { return Geevx("X", 2); }, -1},
      {"dgeevx n -1", [] { return Geevx("N", -1); }, -5},
      {"dgesvd jobu X", [] { return Gesvd("X", 2); }, -1},
      {"dgesvd m -1", [] { return Gesvd("A", -1); }, -3},
  };
  // In a forked child: the handler of the reference BLAS stops the process, with status 0.
  for (const Case& c : cases) {
    const testmaster::ForkedOutcome outcome = testmaster::RunForked(
        [&c]() -> std::string {
          testing::internal::CaptureStdout();
          const int info = c.run();
          const std::string printed = testing::internal::GetCapturedStdout();
          if (!printed.empty()) return "printed: " + printed;
          if (info != c.info) return "info " + std::to_string(info);
          return "";
        },
        30);
    EXPECT_EQ(outcome.kind, testmaster::ForkedOutcome::kPassed)
        << c.call << ": " << testmaster::Describe(outcome);
  }
}

}  // namespace
