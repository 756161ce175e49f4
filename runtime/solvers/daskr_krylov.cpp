// The Krylov linear solver of the DASKR Newton iteration: GMRES with restarts on the
// scaled, left-preconditioned system D P^-1 A D^-1 (D x) = D P^-1 b, where A is the
// iteration matrix, applied by one residual difference per product (DATV), and D the
// inverse error weights over sqrt(neq). The Arnoldi vectors are orthogonalised by
// modified Gram-Schmidt against the last kmp of them (DORTH); the Hessenberg matrix is
// kept QR-factored by Givens rotations (DHEQR) and its least-squares problem solved at
// the end (DHELS).
#include <algorithm>
#include <cmath>

#include "blas1.h"
#include "daskr_internal.h"

using namespace daskr;

namespace {

int restartAtLimit = 1;  // the residual is formed for a restart when the limit is reached

}  // namespace

void DSLVK(GlobalSystem* system, const int* neq, double* y, const double* tn, double* yp,
           double* savr, double* x, double* ewt, double* wm, int* iwm, int* ires,
           DaskrPreconditionerSolve psol, int* iersl, const double* cj, const double* eplin,
           const double* sqrtn, const double* rsqrtn, double* rhok, double* rpar, int* ipar) {
  const int n = *neq;
  double* wp = wm + iwm[kPreconditionerRealAt] - 1;
  int* iwp = iwm + iwm[kIntegerWorkAt] - 1;
  int nli = iwm[kLinearIterations], nps = iwm[kPreconditionerSolves];
  int ncfl = iwm[kLinearFailures], nre = iwm[kResiduals];
  const int maxl = iwm[kMaxl], kmp = iwm[kKmp], nrmax = iwm[kRestarts];
  *iersl = 0;
  *ires = 0;
  // The work of GMRES in wm: V (n maxl), R (n + 1), HES (maxl (maxl + 1)), Q (2 maxl),
  // WK (n when kmp < maxl), DL (n), Z (n).
  const int maxlp1 = maxl + 1;
  const size_t lv = 0;
  const size_t lr = lv + static_cast<size_t>(n) * static_cast<size_t>(maxl);
  const size_t lhes = lr + static_cast<size_t>(n) + 1;
  const size_t lq = lhes + static_cast<size_t>(maxl) * static_cast<size_t>(maxlp1);
  const size_t lwk = lq + 2 * static_cast<size_t>(maxl);
  const size_t ldl = lwk + static_cast<size_t>(std::min(1, maxl - kmp)) * static_cast<size_t>(n);
  const size_t lz = ldl + static_cast<size_t>(n);
  blas1::dscal(n, *rsqrtn, ewt);
  blas1::dcopy(n, x, wm + lr);
  std::fill(x, x + n, 0.0);
  int iflag = 0;
  for (int nrsts = 0;; ++nrsts) {
    if (nrsts > 0) blas1::dcopy(n, wm + ldl, wm + lr);
    int nres = 0, npsl = 0, lgmr = 0;
    DSPIGM(system, neq, tn, y, yp, savr, wm + lr, ewt, &maxl, &maxlp1, &kmp, eplin, cj, ires, &nres,
           psol, &npsl, wm + lz, wm + lv, wm + lhes, wm + lq, &lgmr, wp, iwp, wm + lwk, wm + ldl,
           rhok, &iflag, &restartAtLimit, &nrsts, rpar, ipar);
    nli += lgmr;
    nps += npsl;
    nre += nres;
    for (int i = 0; i < n; ++i) x[i] += wm[lz + static_cast<size_t>(i)];
    if (!(iflag == 1 && nrsts < nrmax && *ires == 0)) break;
  }
  if (*ires < 0) {
    ++ncfl;
  } else if (iflag != 0) {
    ++ncfl;
    if (iflag > 0) *iersl = 1;
    if (iflag < 0) *iersl = -1;
  }
  iwm[kLinearIterations] = nli;
  iwm[kPreconditionerSolves] = nps;
  iwm[kLinearFailures] = ncfl;
  iwm[kResiduals] = nre;
  blas1::dscal(n, *sqrtn, ewt);
}

void DSPIGM(GlobalSystem* system, const int* neq, const double* tn, double* y, double* yp,
            double* savr, double* r, double* wght, const int* maxl, const int* maxlp1,
            const int* kmp, const double* eplin, const double* cj, int* ires, int* nre,
            DaskrPreconditionerSolve psol, int* npsl, double* z, double* v, double* hes, double* q,
            int* lgmr, double* wp, int* iwp, double* wk, double* dl, double* rhok, int* iflag,
            const int* irst, const int* nrsts, double* rpar, int* ipar) {
  const int n = *neq;
  auto V = [&](int column) { return v + static_cast<size_t>(column - 1) * static_cast<size_t>(n); };
  auto H = [&](int i, int j) -> double& {
    return hes[static_cast<size_t>(i - 1) +
               static_cast<size_t>(j - 1) * static_cast<size_t>(*maxlp1)];
  };
  int ier = 0;
  *iflag = 0;
  *lgmr = 0;
  *npsl = 0;
  *nre = 0;
  std::fill(z, z + n, 0.0);
  // The scaled, preconditioned right-hand side (already so for a restart).
  if (*nrsts == 0) {
    psol(neq, tn, y, yp, savr, wk, cj, wght, wp, iwp, r, eplin, &ier, rpar, ipar);
    *npsl = 1;
    if (ier != 0) {
      *iflag = ier < 0 ? -1 : 3;
      return;
    }
    for (int i = 0; i < n; ++i) V(1)[i] = r[i] * wght[i];
  } else {
    for (int i = 0; i < n; ++i) V(1)[i] = r[i];
  }
  const double rnrm = blas1::dnrm2(n, V(1));
  if (rnrm <= *eplin) {
    *rhok = rnrm;
    return;
  }
  blas1::dscal(n, 1.0 / rnrm, V(1));
  for (int j = 1; j <= *maxl; ++j)
    for (int i = 1; i <= *maxlp1; ++i) H(i, j) = 0.0;

  double prvd = 1.0, rho = rnrm, snormw = 0.0;
  bool converged = false;
  for (int ll = 1; ll <= *maxl; ++ll) {
    *lgmr = ll;
    DATV(system, neq, y, tn, yp, savr, V(ll), wght, z, psol, V(ll + 1), wk, wp, iwp, cj, eplin,
         &ier, nre, npsl, ires, rpar, ipar);
    if (*ires < 0) return;
    if (ier != 0) {
      *iflag = ier < 0 ? -1 : 3;
      return;
    }
    DORTH(V(ll + 1), v, hes, neq, &ll, maxlp1, kmp, &snormw);
    H(ll + 1, ll) = snormw;
    int info = 0;
    DHEQR(hes, maxlp1, &ll, q, &info, &ll);
    if (info == ll) {
      // A singular Hessenberg matrix: no progress.
      *iflag = 2;
      std::fill(z, z + n, 0.0);
      return;
    }
    // The norm of the residual of the current approximation; beyond kmp vectors the
    // basis is not orthogonal and the residual vector dl is carried along.
    prvd *= q[2 * ll - 1];
    rho = std::fabs(prvd * rnrm);
    if (ll > *kmp && *kmp < *maxl) {
      if (ll == *kmp + 1) {
        blas1::dcopy(n, V(1), dl);
        for (int i = 1; i <= *kmp; ++i) {
          const double s = q[2 * i - 1], c = q[2 * i - 2];
          const double* next = V(i + 1);
          for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * next[k];
        }
      }
      const double s = q[2 * ll - 1], c = q[2 * ll - 2] / snormw;
      const double* next = V(ll + 1);
      for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * next[k];
      rho *= blas1::dnrm2(n, dl);
    }
    if (rho <= *eplin) {
      converged = true;
      break;
    }
    if (ll == *maxl) break;
    blas1::dscal(n, 1.0 / snormw, V(ll + 1));
  }

  if (!converged) {
    if (!(rho < rnrm)) {
      *iflag = 2;
      std::fill(z, z + n, 0.0);
      return;
    }
    *iflag = 1;
    // The residual vector for a restart, scaled to the unscaled residual's size.
    if (*irst > 0) {
      if (*kmp == *maxl) {
        blas1::dcopy(n, V(1), dl);
        for (int i = 1; i <= *maxl - 1; ++i) {
          const double s = q[2 * i - 1], c = q[2 * i - 2];
          const double* next = V(i + 1);
          for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * next[k];
        }
        const double s = q[2 * *maxl - 1], c = q[2 * *maxl - 2] / snormw;
        const double* next = V(*maxl + 1);
        for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * next[k];
      }
      blas1::dscal(n, rnrm * prvd, dl);
    }
  }

  // The approximation z from the least-squares solution.
  const int ll = *lgmr;
  for (int k = 0; k <= ll; ++k) r[k] = 0.0;
  r[0] = rnrm;
  DHELS(hes, maxlp1, &ll, q, r);
  std::fill(z, z + n, 0.0);
  for (int i = 1; i <= ll; ++i) blas1::daxpy(n, r[i - 1], V(i), z);
  for (int i = 0; i < n; ++i) z[i] /= wght[i];
  *rhok = rho;
}

void DATV(GlobalSystem* system, const int* neq, double* y, const double* tn, double* yp,
          double* savr, const double* v, const double* wght, double* yptem,
          DaskrPreconditionerSolve psol, double* z, double* vtem, double* wp, int* iwp,
          const double* cj, const double* eplin, int* ier, int* nre, int* npsl, int* ires,
          double* rpar, int* ipar) {
  const int n = *neq;
  *ires = 0;
  *ier = 0;
  for (int i = 0; i < n; ++i) {
    vtem[i] = v[i] / wght[i];
    yptem[i] = yp[i] + vtem[i] * *cj;
    z[i] = y[i] + vtem[i];
  }
  EvalRes(system, tn, z, yptem, cj, vtem, ires, rpar, ipar);
  ++*nre;
  if (*ires < 0) return;
  for (int i = 0; i < n; ++i) z[i] = vtem[i] - savr[i];
  psol(neq, tn, y, yp, savr, yptem, cj, wght, wp, iwp, z, eplin, ier, rpar, ipar);
  ++*npsl;
  if (*ier != 0) return;
  for (int i = 0; i < n; ++i) z[i] *= wght[i];
}

void DORTH(double* vnew, const double* v, double* hes, const int* n, const int* ll,
           const int* ldhes, const int* kmp, double* snormw) {
  auto V = [&](int column) {
    return v + static_cast<size_t>(column - 1) * static_cast<size_t>(*n);
  };
  auto H = [&](int i, int j) -> double& {
    return hes[static_cast<size_t>(i - 1) +
               static_cast<size_t>(j - 1) * static_cast<size_t>(*ldhes)];
  };
  const double vnrm = blas1::dnrm2(*n, vnew);
  const int i0 = std::max(1, *ll - *kmp + 1);
  for (int i = i0; i <= *ll; ++i) {
    H(i, *ll) = blas1::ddot(*n, V(i), vnew);
    blas1::daxpy(*n, -H(i, *ll), V(i), vnew);
  }
  // A new vector much shorter than it came in is orthogonalised once more.
  *snormw = blas1::dnrm2(*n, vnew);
  if (vnrm + 0.001 * *snormw != vnrm) return;
  double sumdsq = 0.0;
  for (int i = i0; i <= *ll; ++i) {
    const double tem = -blas1::ddot(*n, V(i), vnew);
    if (H(i, *ll) + 0.001 * tem == H(i, *ll)) continue;
    H(i, *ll) -= tem;
    blas1::daxpy(*n, tem, V(i), vnew);
    sumdsq += tem * tem;
  }
  if (sumdsq == 0.0) return;
  *snormw = std::sqrt(std::max(0.0, *snormw * *snormw - sumdsq));
}

namespace {

// The Givens rotation (c, s) that zeroes t2 against t1.
void Rotation(double t1, double t2, double* c, double* s) {
  if (t2 == 0.0) {
    *c = 1.0;
    *s = 0.0;
  } else if (std::fabs(t2) >= std::fabs(t1)) {
    const double t = t1 / t2;
    *s = -1.0 / std::sqrt(1.0 + t * t);
    *c = -*s * t;
  } else {
    const double t = t2 / t1;
    *c = 1.0 / std::sqrt(1.0 + t * t);
    *s = -*c * t;
  }
}

}  // namespace

void DHEQR(double* a, const int* lda, const int* n, double* q, int* info, const int* ijob) {
  auto A = [&](int i, int j) -> double& {
    return a[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(*lda)];
  };
  // The previous rotations applied to column k, then its own.
  auto factorColumn = [&](int k) {
    for (int j = 1; j <= k - 1; ++j) {
      const int i = 2 * (j - 1) + 1;
      const double t1 = A(j, k), t2 = A(j + 1, k), c = q[i - 1], s = q[i];
      A(j, k) = c * t1 - s * t2;
      A(j + 1, k) = s * t1 + c * t2;
    }
    const int iq = 2 * (k - 1) + 1;
    const double t1 = A(k, k), t2 = A(k + 1, k);
    double c = 0.0, s = 0.0;
    Rotation(t1, t2, &c, &s);
    q[iq - 1] = c;
    q[iq] = s;
    A(k, k) = c * t1 - s * t2;
    if (A(k, k) == 0.0) *info = k;
  };
  *info = 0;
  if (*ijob <= 1) {
    for (int k = 1; k <= *n; ++k) factorColumn(k);
  } else {
    // A row and a column were added: only the new column is factored.
    factorColumn(*n);
  }
}

void DHELS(const double* a, const int* lda, const int* n, const double* q, double* b) {
  auto A = [&](int i, int j) {
    return a[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(*lda)];
  };
  for (int k = 1; k <= *n; ++k) {
    const int iq = 2 * (k - 1) + 1;
    const double c = q[iq - 1], s = q[iq];
    const double t1 = b[k - 1], t2 = b[k];
    b[k - 1] = c * t1 - s * t2;
    b[k] = s * t1 + c * t2;
  }
  for (int kb = 1; kb <= *n; ++kb) {
    const int k = *n + 1 - kb;
    b[k - 1] /= A(k, k);
    const double t = -b[k - 1];
    for (int i = 1; i <= k - 1; ++i) b[i - 1] += t * A(i, k);
  }
}
