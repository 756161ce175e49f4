// The incomplete-LU preconditioner of the Krylov path: set-up, solve, the difference-
// quotient Jacobian, the factorisation and the reordering.
#include "daskr_ilu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "DASKR.h"
#include "bandlu.h"
#include "kormessage.h"
#include "runstats.h"
#include "sparskit.h"

// The blank-padded string compare and copy of the f2c runtime.
extern "C" int s_cmp(const char* a, const char* b, int32_t la, int32_t lb);
extern "C" void s_copy(char* a, const char* b, int32_t la, int32_t lb);

namespace {

// The method names, 8 characters each, at position IPREMETH.
constexpr char kMethodNames[] = "ILUT    ILUTP   ILU0    MILU0   ";
// The table has no separators: method 2 starts at character (2 - 1) * 8 = 8.
constexpr int kNameLength = 8;

// premeth has no terminating zero, so its length is passed explicitly. The shorter name is padded
// with blanks, which keeps "ILUT" from matching "ILUTP   ".
bool MethodIs(const char* premeth, const char* name) {
  return s_cmp(premeth, name, kNameLength, static_cast<int32_t>(std::strlen(name))) == 0;
}

// The positions of the set-up, from 1.
struct IluLayout {
  // nnzmx is the room for Jacobian entries, lenplu the room for the factors.
  int nnzmx, lenplu;
  int ljac, lrownrms, lplu;
  int lia, lja, lju, ljlu;
  int lperm = 0, lqperm = 0, liwk = 0, lipern = 0, llevels = 0, lmask = 0;
};

// With neq 10, LENPFAC 5, LENPLUFAC 3 and row norms on, nnzmx is 50, lenplu 80, lrownrms 51, lplu
// 61, lja 12, lju 62 and ljlu 142. These positions suit DJCAL, which puts its triples in the
// factor arrays; DJACILU moves ljlu afterwards.
IluLayout Layout(int neq, const int* ipar) {
  IluLayout l{};
  l.nnzmx = ipar[2] * neq;
  l.lenplu = l.nnzmx + ipar[3] * neq;
  l.ljac = 1;
  l.lrownrms = l.nnzmx + l.ljac;
  // Without row normalisation no room is set aside for the norms, and the factors start at the
  // same position.
  l.lplu = ipar[7] == 1 ? l.lrownrms + neq : l.lrownrms;
  l.lia = 1;
  l.lja = l.lia + neq + 1;
  l.lju = l.lja + l.nnzmx;
  l.ljlu = l.lju + l.lenplu;
  return l;
}

}  // namespace

int NullResidualCallback(const double*, const double*, const double*, const double*, double*, int*,
                         double*, int*) {
  return 0;
}

void DSPSETUP(const int* neq, const int* lwp, const int* liwp, const double* rpar, const int* ipar,
              int* ierr, int* lwpMin, int* liwpMin) {
  const int n = *neq;
  const int ml = ipar[0], mu = ipar[1], lenpfac = ipar[2], lenplufac = ipar[3];
  const int ipremeth = ipar[4], lfililut = ipar[5], ireorder = ipar[6], isrnorm = ipar[7];
  const int normtype = ipar[8], jacout = ipar[9], jscalcol = ipar[10], iunit = ipar[28];
  *ierr = 0;
  if (ml <= 0)
    *ierr = 1;
  else if (mu <= 0)
    *ierr = 2;
  else if (lenpfac <= 1)
    *ierr = 3;
  else if (lenplufac <= 1)
    *ierr = 4;
  else if (ipremeth != 1 && ipremeth != 2)
    *ierr = 5;
  else if (lfililut < 0)
    *ierr = 6;
  else if (ireorder != 0 && ireorder != 1)
    *ierr = 7;
  else if (isrnorm != 0 && isrnorm != 1)
    *ierr = 8;
  else if (normtype < 0 || normtype > 2)
    *ierr = 9;
  else if (jacout != 0 && jacout != 1)
    *ierr = 10;
  else if (jscalcol != 0 && jscalcol != 1)
    *ierr = 11;
  else if (jacout == 1 && iunit < 1)
    *ierr = 12;
  else if (rpar[0] < 0.0)
    *ierr = 21;
  else if (ipremeth == 2 && rpar[1] < 0.0)
    *ierr = 22;
  // A bad setting returns before lwpMin and liwpMin are written, so the caller can read them after
  // ierr 0, 30 or 31.
  if (*ierr != 0) return;
  // The sizes are summed in 64 bits, since LENPFAC * neq can exceed an int, and are cut to the
  // largest int on output.
  const long long nnzmx = static_cast<long long>(lenpfac) * n;
  const long long lenplu = nnzmx + static_cast<long long>(lenplufac) * n;
  // Matrix entries, factor entries, a work array of n and, if asked for, the row norms. For neq
  // 10, LENPFAC 5 and LENPLUFAC 3 with norms this is 50 + 80 + 10 + 10 = 150.
  long long real = nnzmx + lenplu + n + (isrnorm == 1 ? n : 0);
  long long integer =
      (n + 1) + nnzmx + 1 + std::max<long long>(lenplu, n + 1) + lenplu + 2LL * n - 1;
  if (ireorder == 1) integer += 2LL * n;
  if (ipremeth == 2) integer += 2LL * n;
  *lwpMin = static_cast<int>(std::min<long long>(real, 2147483647LL));
  *liwpMin = static_cast<int>(std::min<long long>(integer, 2147483647LL));
  if (*lwp < *lwpMin)
    *ierr = 30;
  else if (*liwp < *liwpMin)
    *ierr = 31;
}

void DJACILU(GlobalSystem* system, int* ires, const int* neq, const double* t, double* y,
             double* yp, double* rewt, double* savr, double* wk, const double* h, const double* cj,
             double* wp, int* iwp, int* ierr, double* rpar, int* ipar) {
  const int n = *neq;
  const int ml = ipar[0], mu = ipar[1], ipremeth = ipar[4], lfililut = ipar[5];
  const int ireorder = ipar[6], isrnorm = ipar[7], normtype = ipar[8], jacout = ipar[9];
  const int jscalcol = ipar[10];
  const double tolilut = rpar[0], permtol = rpar[1];
  // The method name as the table holds it (an unknown method leaves it blank).
  char premeth[kNameLength];
  s_copy(premeth, "", kNameLength, 0);
  if (ipremeth >= 1 && ipremeth <= 4)
    s_copy(premeth, kMethodNames + (ipremeth - 1) * kNameLength, kNameLength, kNameLength);
  IluLayout l = Layout(n, ipar);

  *ierr = 0;
  int nre = 0;
  // The arrays for the factors serve here as room for the coordinate triples: values in plu,
  // columns in jlu, rows in ju. They are free again once the Jacobian is in CSR form.
  DJCAL(system, neq, t, y, yp, savr, &ml, &mu, wk, rewt, NullResidualCallback, h, cj, &l.nnzmx,
        wp + l.ljac - 1, iwp + l.lja - 1, iwp + l.lia - 1, wp + l.lplu - 1, iwp + l.ljlu - 1,
        iwp + l.lju - 1, ipar, rpar, ires, &nre, ierr);
  if (*ires < 0 || *ierr != 0) return;
  ipar[29] += nre;

  // The row indexes no longer need lenplu places. ju keeps n + 1, enough for the row pointers that
  // DJREORD copies there, and jlu follows directly.
  l.ljlu = l.lju + n + 1;
  if (ireorder != 0) {
    l.lperm = l.ljlu + l.lenplu;
    l.lqperm = l.lperm + n;
    l.liwk = l.lqperm + n;
    // levels and mask borrow the end of jlu, behind the nnzmx column indexes DJREORD copies. They
    // take 2 * n places, which fit before lperm because DSPSETUP requires LENPLUFAC of at least 2.
    l.llevels = l.ljlu + l.nnzmx;
    l.lmask = l.llevels + n;
  } else {
    l.liwk = l.ljlu + l.lenplu;
  }
  // ILUTP needs its own permutation of the columns behind the integer work array. For ILUT the
  // position is a placeholder.
  l.lipern = MethodIs(premeth, "ILUTP") ? l.liwk + 2 * n : l.liwk;

  double* jac = wp + l.ljac - 1;
  int* ja = iwp + l.lja - 1;
  int* ia = iwp + l.lia - 1;
  if (jscalcol == 1) {
    // The solve divides by the integrator's weights, rewt / sqrt(neq).
    const double sqrtn = std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; ++i) wk[i] = sqrtn / rewt[i];
    const int job = 0;
    // Scales the columns in place, so the factored system has the unknown z with x = D z. DPSOLILU
    // undoes this with its final division.
    amudia(neq, &job, jac, ja, ia, wk, jac, ja, ia);
  }
  if (isrnorm == 1) {
    const int job = 0;
    // The row factors are kept in wp because DPSOLILU must multiply each right side by them.
    // Column scaling comes first, so the norms are those of the scaled matrix.
    roscal(neq, &job, &normtype, jac, ja, ia, wp + l.lrownrms - 1, jac, ja, ia, ierr);
    if (*ierr != 0) return;
  }
  if (ireorder != 0)
    DJREORD(neq, &l.nnzmx, jac, ja, ia, wp + l.lplu - 1, iwp + l.ljlu - 1, iwp + l.lju - 1,
            iwp + l.lperm - 1, iwp + l.lqperm - 1, iwp + l.llevels - 1, iwp + l.lmask - 1,
            &ireorder);
  if (jacout == 1) {
    // The Jacobian is not written: the scaled residual is formed and the set-up stops.
    if (isrnorm == 1)
      for (int i = 0; i < n; ++i) savr[i] *= wp[l.lrownrms - 1 + i];
    if (ireorder != 0) dvperm(neq, savr, iwp + l.lperm - 1);
    *ierr = 1;
    *ires = -2;
    return;
  }
  DJILU(neq, &l.nnzmx, jac, ja, ia, iwp + l.lju - 1, wp + l.lplu - 1, iwp + l.ljlu - 1,
        wp + l.lplu + l.lenplu - 1, iwp + l.liwk - 1, &l.lenplu, &tolilut, &lfililut, &permtol,
        premeth, iwp + l.lipern - 1, ierr);
  // An overflow of L or U would recur with a smaller step, so ires -2 asks for a stop. Other
  // factorisation errors return ierr alone, which DDASIK turns into a retry.
  if (*ierr == -2 || *ierr == -3) *ires = -2;
  // DJCAL uses ipar[20] for the column group, so the pointers can be stored only after it has run.
  // They count from 1.
  ipar[20] = l.lplu;
  ipar[21] = l.lju;
  ipar[22] = l.ljlu;
  ipar[23] = l.lrownrms;
  ipar[24] = l.lperm;
  ipar[25] = l.lqperm;
}

// Undoes the set-up in matching order: row factors, row permutation, triangular solves, inverse
// permutation, column scaling. wk receives the solution of the solves, so it must not overlap b.
void DPSOLILU(const int* neq, const double*, const double*, const double*, const double*,
              double* wk, const double*, const double* wght, double* wp, int* iwp, double* b,
              const double*, int* ierr, double*, int* ipar) {
  const int n = *neq;
  const int lplu = ipar[20], lju = ipar[21], ljlu = ipar[22], lrownrms = ipar[23];
  const int lperm = ipar[24], lqperm = ipar[25];
  const int ipremeth = ipar[4], ireorder = ipar[6], isrnorm = ipar[7], jscalcol = ipar[10];
  if (isrnorm == 1)
    for (int i = 0; i < n; ++i) b[i] *= wp[lrownrms - 1 + i];
  if (ipremeth == 1 || ipremeth == 2) {
    if (ireorder == 1) dvperm(neq, b, iwp + lperm - 1);
    lusol(neq, b, wk, wp + lplu - 1, iwp + ljlu - 1, iwp + lju - 1);
    // qperm is the inverse of perm, so this brings the solution back to the original numbering
    // before the weights, which are in that numbering, are applied.
    if (ireorder == 1) dvperm(neq, wk, iwp + lqperm - 1);
  }
  // wght is rewt / sqrt(neq) here. With neq 4 and rewt 100 it is 50, and dividing by it equals the
  // factor 2 / 100 = 0.02 used on the column.
  for (int i = 0; i < n; ++i) b[i] = jscalcol == 1 ? wk[i] / wght[i] : wk[i];
  *ierr = 0;
}

void DJCAL(GlobalSystem* system, const int* neq, const double* t, double* y, double* yp,
           const double* r0, const int* ml, const int* mu, double* wk, const double* rewt,
           DaskrResidualRoutine, const double* h, const double* cj, const int* nnzmx, double* jac,
           int* ja, int* ia, double* rcoo, int* jcoo, int* icoo, int* ipar, double* rpar, int* ires,
           int* nre, int* ierr) {
  const int n = *neq;
  CountJacobianEvaluation(system);
  // Columns mband apart share no row inside the band, so one residual evaluation serves a whole
  // group. With ML 2, MU 1 and neq 10, columns 1, 5 and 9 touch rows 1-3, 4-7 and 8-10, and four
  // evaluations cover all ten columns.
  const int mband = *ml + *mu + 1;
  const int mba = std::min(mband, n);
  const double squround = std::sqrt(unitroundoff(nullptr));
  *ierr = 0;
  int nnz = 1;
  // The increment of column k (from 1): the published size with the sign of h y'(k),
  // rounded to a representable change.
  auto increment = [&](int k) {
    // For y 4, h y' -0.5 and 1 / rewt 0.01 the increment is about -4 * squround. The weight term
    // keeps it from vanishing when y and y' are both zero.
    double hyp = *h * yp[k - 1];
    double del =
        squround * std::max({std::fabs(y[k - 1]), std::fabs(hyp), std::fabs(1.0 / rewt[k - 1])});
    del = hyp == 0.0 ? std::fabs(del) : std::copysign(del, hyp);
    return (y[k - 1] + del) - y[k - 1];
  };
  for (int j = 1; j <= mba; ++j) {
    for (int k = j; k <= n; k += mband) {
      // jac is still unused and serves to save y and y'. That takes 2 * n places, which the check
      // LENPFAC > 1 provides.
      jac[k - 1] = y[k - 1];
      jac[n + k - 1] = yp[k - 1];
      double del = increment(k);
      y[k - 1] += del;
      // Moving y' by cj times the change in y makes one quotient yield dF/dy + cj dF/dy'.
      yp[k - 1] += *cj * del;
    }
    ipar[19] = 1;
    ipar[20] = j;
    // Entries the column slot does not recompute keep the residual at the base point.
    std::copy(r0, r0 + n, wk);
    EvalResColumn(system, t, y, yp, cj, wk, ires, rpar, ipar);
    ipar[19] = 1;
    if (*ires < 0) return;
    ++*nre;
    for (int k = j; k <= n; k += mband) {
      // y and y' must be restored before increment(k) is called again, since it computes from
      // them; this way del equals the change that was applied.
      y[k - 1] = jac[k - 1];
      yp[k - 1] = jac[n + k - 1];
      double del = increment(k);
      const int i1 = std::max(1, k - *mu), i2 = std::min(n, k + *ml);
      for (int i = i1; i <= i2; ++i) {
        double e = (wk[i - 1] - r0[i - 1]) / del;
        // Zero quotients are not stored, so they use no room, and the sparsity pattern can differ
        // from one set-up to the next.
        if (e == 0.0) continue;
        // nnz is the next free position, from 1, so the test comes before the write. More room is
        // needed whatever the step size, hence ires -2.
        if (nnz > *nnzmx) {
          KorFprintf(stderr, "\nDJCAL -- More storage neeeded for Jacobian\n");
          KorFprintf(stderr, "\nIncrease LENPFAC\n");
          KorFprintf(stderr, "\nStorage exceeded at (i,j)=(%d,%d)\n\n", i, k);
          *ierr = 1;
          *ires = -2;
          return;
        }
        rcoo[nnz - 1] = e;
        icoo[nnz - 1] = i;
        jcoo[nnz - 1] = k;
        ++nnz;
      }
    }
  }
  const int entries = nnz - 1;
  // This overwrites the saved y and y' in jac, which are no longer needed once the last group has
  // been restored.
  coocsr(neq, &entries, rcoo, icoo, jcoo, jac, ja, ia);
}

void DJILU(const int* neq, const int*, const double* jac, int* ja, const int* ia, int* ju,
           double* plu, int* jlu, double* rwk, int* iwk, const int* lenplu, const double* tolilut,
           const int* lfililut, const double* permtol, const char* premeth, int* iperm, int* ierr) {
  const char* name = nullptr;
  if (MethodIs(premeth, "ILUT")) {
    name = "ILUT";
    ILUT(neq, jac, ja, ia, lfililut, tolilut, plu, jlu, ju, lenplu, rwk, iwk, ierr);
  } else if (MethodIs(premeth, "ILUTP")) {
    name = "ILUTP";
    // The second neq is the block size within which ILUTP may exchange columns, so pivots can come
    // from the whole row.
    ILUTP(neq, jac, ja, ia, lfililut, tolilut, permtol, neq, plu, jlu, ju, lenplu, rwk, iwk, iperm,
          ierr);
  } else {
    // ierr is left as the caller set it.
    return;
  }
  if (*ierr == 0) return;
  KorFprintf(stderr, "\n\nDJILU -- Error return from %s:ierr=%d\n\n", name, *ierr);
  if (*ierr > 0) {
    KorFprintf(stderr, "ierr>0 --> Zero pivot encoutered at step number ierr\n\n");
  } else if (*ierr == -1) {
    KorFprintf(stderr, "ierr=-1 --> Error. input matrix may be wrong.\n");
    KorFprintf(stderr, "(The elimination process has generated a\n");
    KorFprintf(stderr, "row in L or U with length > NEQ.\n");
  } else if (*ierr == -2 || *ierr == -3) {
    KorFprintf(stderr, *ierr == -2 ? "ierr=-2 --> Matrix L overflows.\n"
                                   : "ierr=-3 --> Matrix U overflows.\n");
    KorFprintf(stderr, "Increase value of LENPLUFAC if possible.\n");
    KorFprintf(stderr, "Otherwhise decrease the value of LFILILUT.\n");
  } else if (*ierr == -4) {
    KorFprintf(stderr, "ierr=-4 --> Illegal value for LFILILUT.\n");
  } else if (*ierr == -5) {
    KorFprintf(stderr, "ierr=-5 --> Zero row encountered.\n");
  }
}

// Renumbers rows and columns alike by a reversed breadth-first order, which tends to limit
// fill-in. It uses the factor arrays as scratch, so it must run before DJILU.
void DJREORD(const int* neq, const int*, double* jac, int* ja, int* ia, double* awk, int* jwk,
             int* iwk, int* perm, int* qperm, int* levels, int* mask, const int* ireorder) {
  if (*ireorder != 1) return;
  const int n = *neq;
  // The permuted matrix is written over jac, ja and ia, so the permutation has to read from a
  // copy.
  atob(neq, jac, ja, ia, awk, jwk, iwk);
  const int nfirst = 1, maskval = 1;
  // A zero in the first place tells BFS that no starting order is supplied. The mask of ones marks
  // every row as not yet visited, and the search starts from row 1.
  perm[0] = 0;
  for (int i = 0; i < n; ++i) mask[i] = 1;
  qperm[0] = 1;
  int nlev = 0;
  BFS(neq, jwk, iwk, &nfirst, perm, mask, &maskval, qperm, levels, &nlev);
  rversp(neq, qperm);
  // Inverts the order: qperm 3, 1, 2 gives perm 2, 3, 1, so old row 3 becomes row 1.
  for (int i = 1; i <= n; ++i) perm[qperm[i - 1] - 1] = i;
  const int job = 1;
  // Using perm for both rows and columns keeps diagonal entries on the diagonal; job 1 moves the
  // values along with the structure.
  dperm(neq, awk, jwk, iwk, jac, ja, ia, perm, perm, &job);
}
