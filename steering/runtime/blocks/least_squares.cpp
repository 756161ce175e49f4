// Rank-revealing least squares (column-pivoted QR, incremental condition estimate, RZ of the
// trailing part) split into factorization and solve. Unlike the one-call LAPACK driver, the solve
// leaves the factors intact, so several right-hand sides share one factorization.
#include <algorithm>
#include <cmath>

#include "nuv_dense.h"
#include "nuv_lapack.h"

namespace {
constexpr int32_t kOne = 1;
constexpr int32_t kMinusOne = -1;
constexpr int32_t kZero = 0;
constexpr double kDOne = 1.0;
}  // namespace

void NUV_LeastSquaresInit(NUV_LeastSquares* ls) {
  ls->rcond = 2.220446049250313e-16;
  ls->smlnum = dlamch_("S", 1) / dlamch_("P", 1);
  ls->bignum = 1.0 / ls->smlnum;
  const int32_t M = ls->m, N = ls->n;
  int32_t nb = ilaenv_(&kOne, "DGEQRF", " ", &M, &N, &kMinusOne, &kMinusOne, 6, 1);
  nb = std::max(nb, ilaenv_(&kOne, "DGERQF", " ", &M, &N, &kMinusOne, &kMinusOne, 6, 1));
  nb = std::max(nb, ilaenv_(&kOne, "DORMQR", " ", &M, &N, &kOne, &kMinusOne, 6, 1));
  nb = std::max(nb, ilaenv_(&kOne, "DORMRQ", " ", &M, &N, &kOne, &kMinusOne, 6, 1));
  ls->mn = std::min(M, N);
  ls->lwork = ls->mn + (N + 1) * nb + 2 * N;
}

void NUV_LeastSquaresFactor(NUV_LeastSquares* ls) {
  const int32_t M = ls->m, N = ls->n;
  const int32_t mn = std::min(M, N);
  ls->mn = mn;
  ls->work2 = ls->work + mn;
  ls->work3 = ls->work + 2 * mn;
  ls->rank = 0;
  if (M == 0 || N == 0) return;
  int32_t info = 0;
  ls->anrm = dlange_("M", &M, &N, ls->a, &M, ls->work3, 1);
  ls->iascl = 0;
  if (ls->anrm > 0.0 && ls->anrm < ls->smlnum) {
    dlascl_("G", &kZero, &kZero, &ls->anrm, &ls->smlnum, &M, &N, ls->a, &M, &info, 1);
    ls->iascl = 1;
  } else if (ls->anrm > ls->bignum) {
    dlascl_("G", &kZero, &kZero, &ls->anrm, &ls->bignum, &M, &N, ls->a, &M, &info, 1);
    ls->iascl = 2;
  } else if (ls->anrm == 0.0) {
    return;
  }
  const int32_t qrWork = ls->lwork - mn;
  dgeqp3_(&M, &N, ls->a, &M, ls->jpvt, ls->work, ls->work2, &qrWork, &info);

  // Incremental estimate of the smallest and largest singular values of the leading columns.
  double* xmin = ls->work2;
  double* xmax = ls->work3;
  xmin[0] = 1.0;
  xmax[0] = 1.0;
  double smax = std::fabs(ls->a[0]);
  double smin = smax;
  if (smax == 0.0) return;
  int32_t rank = 1;
  const int32_t jobMax = 1, jobMin = 2;
  while (rank < mn) {
    const double* column = ls->a + static_cast<size_t>(rank) * M;
    const double* gamma = column + rank;
    double sminpr = 0, s1 = 0, c1 = 0, smaxpr = 0, s2 = 0, c2 = 0;
    dlaic1_(&jobMin, &rank, xmin, &smin, column, gamma, &sminpr, &s1, &c1);
    dlaic1_(&jobMax, &rank, xmax, &smax, column, gamma, &smaxpr, &s2, &c2);
    if (smaxpr * ls->rcond > sminpr) break;
    for (int32_t i = 0; i < rank; ++i) {
      xmin[i] *= s1;
      xmax[i] *= s2;
    }
    xmin[rank] = c1;
    xmax[rank] = c2;
    smin = sminpr;
    smax = smaxpr;
    ++rank;
  }
  ls->rank = rank;
  if (rank < N) {
    const int32_t rzWork = ls->lwork - 2 * mn;
    dtzrzf_(&rank, &N, ls->a, &M, ls->work2, ls->work3, &rzWork, &info);
  }
}

void NUV_LeastSquaresSolve(NUV_LeastSquares* ls) {
  const int32_t M = ls->m, N = ls->n, LDB = ls->ldb;
  const int32_t mn = ls->mn, rank = ls->rank;
  double* b = ls->b;
  if (M == 0 || N == 0) return;
  int32_t info = 0;
  const double bnrm = dlange_("M", &M, &kOne, b, &LDB, ls->work3, 1);
  if (bnrm == 0.0) {
    std::fill(b, b + LDB, 0.0);
    return;
  }
  int32_t ibscl = 0;
  if (bnrm < ls->smlnum) {
    dlascl_("G", &kZero, &kZero, &bnrm, &ls->smlnum, &M, &kOne, b, &LDB, &info, 1);
    ibscl = 1;
  } else if (bnrm > ls->bignum) {
    dlascl_("G", &kZero, &kZero, &bnrm, &ls->bignum, &M, &kOne, b, &LDB, &info, 1);
    ibscl = 2;
  }
  const int32_t tailWork = ls->lwork - 2 * mn;
  dormqr_("Left", "Transpose", &M, &kOne, &mn, ls->a, &M, ls->work, b, &LDB, ls->work3, &tailWork,
          &info, 4, 9);
  dtrsm_("Left", "Upper", "No transpose", "Non-unit", &rank, &kOne, &kDOne, ls->a, &M, b, &LDB, 4, 5,
         12, 8);
  for (int32_t i = rank; i < N; ++i) b[i] = 0.0;
  if (rank < N) {
    const int32_t l = N - rank;
    dormrz_("Left", "Transpose", &N, &kOne, &rank, &l, ls->a, &M, ls->work2, b, &LDB, ls->work3,
            &tailWork, &info, 4, 9);
  }
  for (int32_t i = 0; i < N; ++i) ls->work3[ls->jpvt[i] - 1] = b[i];
  dcopy_(&N, ls->work3, &kOne, b, &kOne);
  if (ls->iascl == 1) {
    dlascl_("G", &kZero, &kZero, &ls->anrm, &ls->smlnum, &N, &kOne, b, &LDB, &info, 1);
  } else if (ls->iascl == 2) {
    dlascl_("G", &kZero, &kZero, &ls->anrm, &ls->bignum, &N, &kOne, b, &LDB, &info, 1);
  }
  if (ibscl == 1) {
    dlascl_("G", &kZero, &kZero, &ls->smlnum, &bnrm, &N, &kOne, b, &LDB, &info, 1);
  } else if (ibscl == 2) {
    dlascl_("G", &kZero, &kZero, &ls->bignum, &bnrm, &N, &kOne, b, &LDB, &info, 1);
  }
}
