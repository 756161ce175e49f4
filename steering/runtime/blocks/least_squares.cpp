// Rank-revealing least squares (column-pivoted QR, incremental condition estimate, RZ of the
// trailing part) split into factorization and solve. Unlike the one-call driver, the solve
// leaves the factors intact, so several right-hand sides share one factorization.
#include <algorithm>
#include <cmath>

#include "dense_kernels.h"
#include "nuv_dense.h"

using namespace nuv_dense;

namespace {

// Block size the workspace is sized for (what the reference ILAENV gives for the QR and RQ
// factorizations and their products); the unblocked factorization needs less.
constexpr int32_t kLeastSquaresBlock = 32;

}  // namespace

void NUV_LeastSquaresInit(NUV_LeastSquares* ls) {
  ls->rcond = 2.220446049250313e-16;
  ls->smlnum = kSafeMinimum / kPrecision;
  ls->bignum = 1.0 / ls->smlnum;
  const int32_t M = ls->m, N = ls->n;
  ls->mn = std::min(M, N);
  ls->lwork = ls->mn + (N + 1) * kLeastSquaresBlock + 2 * N;
}

void NUV_LeastSquaresFactor(NUV_LeastSquares* ls) {
  const int32_t M = ls->m, N = ls->n;
  const int32_t mn = std::min(M, N);
  ls->mn = mn;
  ls->work2 = ls->work + mn;
  ls->work3 = ls->work + 2 * mn;
  ls->rank = 0;
  if (M == 0 || N == 0) return;
  ls->anrm = MaxAbs(M, N, ls->a, M);
  ls->iascl = 0;
  if (ls->anrm > 0.0 && ls->anrm < ls->smlnum) {
    Dlascl(ls->anrm, ls->smlnum, M, N, ls->a, M);
    ls->iascl = 1;
  } else if (ls->anrm > ls->bignum) {
    Dlascl(ls->anrm, ls->bignum, M, N, ls->a, M);
    ls->iascl = 2;
  } else if (ls->anrm == 0.0) {
    return;
  }
  Dgeqp3(M, N, ls->a, M, ls->jpvt, ls->work, ls->work2);

  // Incremental estimate of the smallest and largest singular values of the leading columns.
  double* xmin = ls->work2;
  double* xmax = ls->work3;
  xmin[0] = 1.0;
  xmax[0] = 1.0;
  double smax = std::fabs(ls->a[0]);
  double smin = smax;
  if (smax == 0.0) return;
  int32_t rank = 1;
  while (rank < mn) {
    const double* column = ls->a + static_cast<size_t>(rank) * M;
    const double gamma = column[rank];
    double sminpr = 0, s1 = 0, c1 = 0, smaxpr = 0, s2 = 0, c2 = 0;
    Dlaic1(2, rank, xmin, smin, column, gamma, &sminpr, &s1, &c1);
    Dlaic1(1, rank, xmax, smax, column, gamma, &smaxpr, &s2, &c2);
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
  if (rank < N) Dtzrzf(rank, N, ls->a, M, ls->work2, ls->work3);
}

void NUV_LeastSquaresSolve(NUV_LeastSquares* ls) {
  const int32_t M = ls->m, N = ls->n, LDB = ls->ldb;
  const int32_t mn = ls->mn, rank = ls->rank;
  double* b = ls->b;
  if (M == 0 || N == 0) return;
  const double bnrm = MaxAbs(M, 1, b, LDB);
  if (bnrm == 0.0) {
    std::fill(b, b + LDB, 0.0);
    return;
  }
  int32_t ibscl = 0;
  if (bnrm < ls->smlnum) {
    Dlascl(bnrm, ls->smlnum, M, 1, b, LDB);
    ibscl = 1;
  } else if (bnrm > ls->bignum) {
    Dlascl(bnrm, ls->bignum, M, 1, b, LDB);
    ibscl = 2;
  }
  Dorm2rLeftTranspose(M, 1, mn, ls->a, M, ls->work, b, LDB, ls->work3);
  Dtrsm(true, true, false, false, rank, 1, 1.0, ls->a, M, b, LDB);
  for (int32_t i = rank; i < N; ++i) b[i] = 0.0;
  if (rank < N) Dormr3LeftTranspose(N, 1, rank, N - rank, ls->a, M, ls->work2, b, LDB, ls->work3);
  for (int32_t i = 0; i < N; ++i) ls->work3[ls->jpvt[i] - 1] = b[i];
  Dcopy(N, ls->work3, 1, b, 1);
  if (ls->iascl == 1) {
    Dlascl(ls->anrm, ls->smlnum, N, 1, b, LDB);
  } else if (ls->iascl == 2) {
    Dlascl(ls->anrm, ls->bignum, N, 1, b, LDB);
  }
  if (ibscl == 1) {
    Dlascl(ls->smlnum, bnrm, N, 1, b, LDB);
  } else if (ibscl == 2) {
    Dlascl(ls->bignum, bnrm, N, 1, b, LDB);
  }
}

void nuv_dense::MinimumNormLeastSquares(int32_t m, int32_t n, double* a, double* b, int32_t* jpvt,
                                        double rcond, double* work) {
  NUV_LeastSquares ls{};
  ls.a = a;
  ls.b = b;
  ls.m = m;
  ls.n = n;
  ls.ldb = std::max(m, n);
  ls.jpvt = jpvt;
  ls.work = work;
  NUV_LeastSquaresInit(&ls);
  ls.rcond = rcond;
  NUV_LeastSquaresFactor(&ls);
  if (ls.rank == 0) {
    std::fill(b, b + ls.ldb, 0.0);
    return;
  }
  NUV_LeastSquaresSolve(&ls);
}
