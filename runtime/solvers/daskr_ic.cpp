// The calculation of consistent initial values of the DASKR method: a damped Newton
// iteration on F(t, y, y') = 0 for the algebraic y and the differential y' (icopt 1) or
// for all of y (icopt 2), with a line search on the residual norm, constraint handling,
// and retries with a smaller pseudo step h. The direct routines factor the iteration
// matrix; the Krylov routines apply the preconditioned GMRES of the step.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "blas1.h"
#include "daskr_internal.h"
#include "kormessage.h"

using namespace daskr;

namespace {

// Each retry multiplies h by this factor, so cj = 1 / h grows tenfold: h 1e-3 becomes 1e-4 and cj
// goes from 1e3 to 1e4.
constexpr double kHReduction = 0.1;  // factor of h on a retry
// Compared with the ratio of the last two residual norms. A fall from 0.5 to 0.3 gives 0.6 and
// earns a new matrix; a fall from 0.5 to 0.45 gives 0.9 and does not.
constexpr double kMaxRate = 0.8;     // largest rate that still counts as converging
constexpr double kRelaxation = 0.4;  // largest relative change of a constrained y
// The share of the decrease predicted by the slope that Backtrack demands before it accepts a
// point.
constexpr double kSufficientDecrease = 1.0e-4;

void PrintLineSearchHeading() {
  KorFprintf(stderr, "\n\nIn Linesearch algorithm for IC calculation\n\n");
}

// The constraint reductions of the line search: the step p is shortened until the new
// y satisfies the constraints. False when it had to become shorter than stptol.
bool ReduceForConstraints(const int* neq, const double* y, const double* yp, const double* cj,
                          double* p, double* pnrm, const int* icopt, const int* id, double* ynew,
                          double* ypnew, const int* icnstr, const double* rlx, const double* stptol,
                          int kprin, double* ratio) {
  // tau is the step length DCNSTR proposes. It equals *pnrm at the top of each pass, so the
  // quotient of the two below is the reduction of that pass alone.
  double tau = *pnrm;
  const double one = 1.0;
  for (;;) {
    // Tested at lambda 1, the longest step the line search can take afterwards. Components of y
    // that DYYPNW holds fixed do not react to a shorter p.
    DYYPNW(neq, y, yp, cj, &one, p, icopt, id, ynew, ypnew);
    int iret = 0, ivar = 0;
    DCNSTR(neq, y, ynew, icnstr, &tau, rlx, &iret, &ivar);
    if (iret != 1) return true;
    // With *pnrm 2.0, a sign violation gives tau 1.2 and ratio1 0.6. The product of these factors
    // goes to the caller, which needs it for the slope along the shortened p.
    const double ratio1 = tau / *pnrm;
    *ratio *= ratio1;
    // p is scaled in place, so lambda 1 in the later line search means the shortened step and not
    // the full Newton step.
    for (int i = 0; i < *neq; ++i) p[i] *= ratio1;
    *pnrm = tau;
    if (kprin >= 2) {
      KorFprintf(stderr, "\n\nConstraint violation In Linesearch algorithm for IC calculation\n\n");
      KorFprintf(stderr, "PNRM= %g, Index=%d.\n\n", *pnrm, ivar);
    }
    // Bounds the loop: DCNSTR shrinks tau each time it reports iret 1, so the length either
    // becomes acceptable or falls to stptol.
    if (*pnrm <= *stptol) return false;
  }
}

// The backtracking on lambda shared by the two line searches. evaluate(rl) forms the new
// point at rl and its residual norm; false when the residual could not be formed.
template <class Evaluate>
int Backtrack(int kprin, int lsoff, double fnrm, double slpi, double rlmin, double* fnrmOut,
              Evaluate evaluate, int failureCode) {
  // The merit function is half the squared norm. slpi is its slope along the step at lambda 0, so
  // f1nrm + slpi * rl is the linear prediction for lambda rl.
  const double f1nrm = fnrm * fnrm / 2.0;
  double rl = 1.0;
  for (;;) {
    double fnrmp = 0.0;
    // fnrmp may be unset when evaluate fails, so the search ends here with the caller's failure
    // code and does not try a smaller lambda.
    if (!evaluate(rl, &fnrmp)) return failureCode;
    // With lsoff 1 the full step is accepted as soon as its residual can be formed, even if the
    // norm has grown.
    if (lsoff != 1) {
      const double f1nrmp = fnrmp * fnrmp / 2.0;
      if (kprin >= 2) {
        PrintLineSearchHeading();
        KorFprintf(stderr, "Lambda= %g.\n\n", rl);
        PrintLineSearchHeading();
        KorFprintf(stderr, "||F1||= %g,\t ||F1new||=%g.\n\n", f1nrm, f1nrmp);
      }
      // With fnrm 2 and slpi -4, f1nrm is 2 and the bound at lambda 1 is 2 - 0.0004 = 1.9996, so a
      // small decrease is enough. A larger value halves lambda.
      if (f1nrmp > f1nrm + kSufficientDecrease * slpi * rl) {
        // Tested before the halving, so the last lambda tried can lie below rlmin. Code 1 means no
        // acceptable point was found, and *fnrmOut keeps its old value.
        if (rl < rlmin) return 1;
        rl /= 2.0;
        continue;
      }
    }
    *fnrmOut = fnrmp;
    if (kprin >= 1) {
      KorFprintf(stderr, "\n\nLeaving Linesearch algorithm \n\n");
      KorFprintf(stderr, "with FNRM=%g.\n\n", *fnrmOut);
    }
    return 0;
  }
}

}  // namespace

// Runs one nonlinear solve per value of h, through DDASID (nlsic 0) or DDASIK. idid is 1 on
// success and -12 on failure. After a failure y and y' stay where the last attempt left them,
// while phi still holds the start values.
void DDASIC(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
            const int* icopt, const int* id, DaskrJacobian jac, DaskrPreconditionerSolve psol,
            double* h, const double* tscale, double* wt, const int* nic, int* idid, double* rpar,
            int* ipar, double* phi, double* savr, double* delta, double* e, double* yic,
            double* ypic, double* pwk, double* wm, int* iwm, const double* uround,
            const double* epli, const double* sqrtn, const double* rsqrtn, const double* epconi,
            const double* stptol, const int* jflg, const int* icnflg, const int* icnstr,
            int nlsic) {
  const int n = *neq;
  // Limits the number of h values tried, the first included: with 5 there are at most four
  // reductions, because nh starts at 1.
  const int mxnh = iwm[kIcStepReductions];
  *idid = 1;
  int nh = 1;
  // With *nic 2 the first Krylov attempt uses the preconditioner already in wm and iwm. The flag
  // is cleared after a failed attempt, since cj may then change.
  int jskip = *nic == 2 ? 1 : 0;
  // phi must hold 2 * neq values: y first, then y'. The solvers overwrite y and y' with each
  // accepted step, so a retry needs this copy.
  blas1::dcopy(n, y, phi);
  blas1::dcopy(n, yp, phi + n);
  // With icopt 2, y' is held fixed and the iteration matrix is dF/dy alone, hence cj 0. Otherwise
  // y' moves by cj times the step in y.
  double cj = *icopt == 2 ? 0.0 : 1.0 / *h;
  const double ratemx = kMaxRate;
  for (;;) {
    int iernls = 0;
    if (nlsic == 0)
      DDASID(system, x, y, yp, neq, icopt, id, jac, h, tscale, wt, rpar, ipar, delta, e, yic, ypic,
             wm, iwm, &cj, uround, epconi, &ratemx, stptol, icnflg, icnstr, &iernls);
    else
      DDASIK(system, x, y, yp, neq, icopt, id, jac, psol, h, tscale, wt, &jskip, rpar, ipar, savr,
             delta, e, yic, ypic, pwk, wm, iwm, &cj, uround, epli, sqrtn, rsqrtn, epconi, &ratemx,
             stptol, jflg, icnflg, icnstr, &iernls);
    if (iernls == 0) return;
    ++iwm[kNonlinearFailures];
    jskip = 0;
    // Three reasons to give up: iernls -1 asks for a stop, with icopt 2 a smaller h would leave cj
    // at 0, and nh has reached its limit.
    if (iernls == -1 || *icopt == 2 || nh == mxnh) {
      *idid = -12;
      return;
    }
    ++nh;
    *h *= kHReduction;
    // cj must follow h before the next solve, because both the matrix and the update of y' use it.
    cj = 1.0 / *h;
    if (iernls != 1) {
      // The iteration has moved y and y': again from the start values.
      blas1::dcopy(n, phi, y);
      blas1::dcopy(n, phi + n, yp);
    }
  }
}

// Alternates between forming a matrix and running DNSID with it, up to mxnj matrices. iernls is 0
// when the iteration converged, 2 when a smaller h may help and -1 when DDASIC should stop.
void DDASID(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
            const int* icopt, const int* id, DaskrJacobian jac, double* h, const double* tscale,
            double* wt, double* rpar, int* ipar, double* delta, double* r, double* yic,
            double* ypic, double* wm, int* iwm, const double* cj, const double* uround,
            const double* epcon, const double* ratemx, const double* stptol, const int* icnflg,
            const int* icnstr, int* iernls) {
  const int mxnit = iwm[kIcIterations], mxnj = iwm[kIcJacobians];
  *iernls = 0;
  int nj = 0, ires = 0;
  ++iwm[kResiduals];
  // delta must hold the residual at the current y and y' before DMATD and DNSID; DNSID then turns
  // it into the Newton step.
  EvalRes(system, x, y, yp, cj, delta, &ires, rpar, ipar);
  bool failed = ires < 0;
  while (!failed) {
    int ierj = 0, iernew = 0;
    ires = 0;
    ++nj;
    ++iwm[kJacobians];
    DMATD(system, neq, x, y, yp, delta, cj, h, &ierj, wt, r, wm, iwm, &ires, uround, jac, rpar,
          ipar);
    if (ires < 0 || ierj != 0) {
      failed = true;
      break;
    }
    DNSID(system, x, y, yp, neq, icopt, id, wt, rpar, ipar, delta, r, yic, ypic, wm, iwm, cj,
          tscale, epcon, ratemx, &mxnit, stptol, icnflg, icnstr, &iernew);
    // Code 1 is the one result that earns another matrix. DNSID has overwritten delta, so the
    // residual is formed afresh before the loop goes round.
    if (iernew == 1 && nj < mxnj) {
      // Converging but slowly: a new matrix at the point reached.
      ++iwm[kResiduals];
      EvalRes(system, x, y, yp, cj, delta, &ires, rpar, ipar);
      if (ires < 0) failed = true;
      continue;
    }
    if (iernew != 0) failed = true;
    break;
  }
  // An ires of -2 or lower, from a residual or matrix call made here, is a request to stop. Other
  // failures give 2, which makes DDASIC restore y and y' and reduce h.
  if (failed) *iernls = ires <= -2 ? -1 : 2;
}

// Newton iteration with one fixed matrix. iernew is 0 when converged, 1 when out of iterations but
// converging, 2 when not converging, 3 when the line search failed and -1 when the residual
// routine asked for a stop.
void DNSID(GlobalSystem* system, double* x, double* y, double* yp, const int* neq, const int* icopt,
           const int* id, double* wt, double* rpar, int* ipar, double* delta, double* r,
           double* yic, double* ypic, double* wm, int* iwm, const double* cj, const double* tscale,
           const double* epcon, const double* ratemx, const int* maxit, const double* stptol,
           const int* icnflg, const int* icnstr, int* iernew) {
  const int lsoff = iwm[kLineSearchOff];
  const double rlx = kRelaxation;
  *iernew = 0;
  // Turns the residual in delta into the Newton step. Its weighted norm serves as both the step
  // length and the residual norm, so a start point that is good enough returns before any update.
  DSLVD(neq, delta, wm, iwm);
  double delnrm = DDWNRM(neq, delta, wt, rpar, ipar);
  double fnrm = delnrm;
  // DFNRMD applies the same factor, so the two norms in rate are comparable. A tscale of 0 leaves
  // the norm unscaled.
  if (*tscale > 0.0) fnrm *= *tscale * std::fabs(*cj);
  if (fnrm <= *epcon) return;
  double rate = 1.0;
  for (int m = 0;;) {
    ++iwm[kNonlinearIterations];
    const double oldfnm = fnrm;
    int iret = 0, ires = 0;
    DLINSD(system, neq, y, x, yp, cj, tscale, delta, &delnrm, wt, &lsoff, stptol, &iret, &ires, wm,
           iwm, &fnrm, icopt, id, r, yic, ypic, icnflg, icnstr, &rlx, rpar, ipar);
    // Formed before iret is tested. After a failed search fnrm is unchanged and rate is 1, but
    // that path does not use it.
    rate = fnrm / oldfnm;
    if (iret != 0) {
      *iernew = ires <= -2 ? -1 : 3;
      return;
    }
    if (fnrm <= *epcon) return;
    if (++m >= *maxit) break;
    // DFNRMD has already solved for r at the accepted point, so r is the next Newton step and no
    // further back substitution is needed.
    blas1::dcopy(*neq, r, delta);
    delnrm = fnrm;
  }
  *iernew = rate <= *ratemx ? 1 : 2;
}

// Shortens p for the constraints, then backtracks on lambda. y, yp and *fnrm change on success
// alone; p and *pnrm may be shortened even when the search fails.
void DLINSD(GlobalSystem* system, const int* neq, double* y, double* t, double* yp,
            const double* cj, const double* tscale, double* p, double* pnrm, double* wt,
            const int* lsoff, const double* stptol, int* iret, int* ires, double* wm, int* iwm,
            double* fnrm, const int* icopt, const int* id, double* r, double* ynew, double* ypnew,
            const int* icnflg, const int* icnstr, const double* rlx, double* rpar, int* ipar) {
  const int kprin = iwm[kPrintLevel];
  double ratio = 1.0;
  if (kprin >= 2) {
    PrintLineSearchHeading();
    KorFprintf(stderr, "PNRM= %g.\n\n", *pnrm);
  }
  if (*icnflg != 0 && !ReduceForConstraints(neq, y, yp, cj, p, pnrm, icopt, id, ynew, ypnew, icnstr,
                                            rlx, stptol, kprin, &ratio)) {
    *iret = 1;
    return;
  }
  // For an exact Newton step the slope of half the squared norm is minus the squared norm. A p
  // shortened by ratio has a slope smaller by the same factor: fnrm 2 and ratio 0.6 give -2.4.
  const double slpi = -(*fnrm * *fnrm) * ratio;
  // The lambda at which the step length equals stptol: stptol 1e-6 and pnrm 0.01 give 1e-4. It
  // uses *pnrm as left by the constraint reductions.
  const double rlmin = *stptol / *pnrm;
  if (*lsoff == 0 && kprin >= 2) {
    PrintLineSearchHeading();
    KorFprintf(stderr, "Min. Lambda= %g.\n\n", rlmin);
  }
  auto evaluate = [&](double rl, double* fnrmp) {
    DYYPNW(neq, y, yp, cj, &rl, p, icopt, id, ynew, ypnew);
    DFNRMD(system, neq, ynew, t, ypnew, r, cj, tscale, wt, ires, fnrmp, wm, iwm, rpar, ipar);
    ++iwm[kResiduals];
    // A positive ires also ends the search, although DFNRMD forms a norm in that case.
    return *ires == 0;
  };
  *iret = Backtrack(kprin, *lsoff, *fnrm, slpi, rlmin, fnrm, evaluate, 3);
  if (*iret != 0) return;
  blas1::dcopy(*neq, ynew, y);
  blas1::dcopy(*neq, ypnew, yp);
}

// The norm is that of the residual after the solve with the current factors, not of F itself. r is
// left holding the solved vector, which DNSID reuses as its next step.
void DFNRMD(GlobalSystem* system, const int* neq, double* y, double* t, double* yp, double* r,
            const double* cj, const double* tscale, double* wt, int* ires, double* fnorm,
            double* wm, int* iwm, double* rpar, int* ipar) {
  *ires = 0;
  EvalRes(system, t, y, yp, cj, r, ires, rpar, ipar);
  if (*ires < 0) return;
  DSLVD(neq, r, wm, iwm);
  *fnorm = DDWNRM(neq, r, wt, rpar, ipar);
  if (*tscale > 0.0) *fnorm *= *tscale * std::fabs(*cj);
}

// The Krylov counterpart of DDASID. The preconditioner is formed by jac, when jflg is 1, and DNSIK
// does the iteration; iernls has the same meaning as there.
void DDASIK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
            const int* icopt, const int* id, DaskrJacobian jac, DaskrPreconditionerSolve psol,
            double* h, const double* tscale, double* wt, int* jskip, double* rpar, int* ipar,
            double* savr, double* delta, double* r, double* yic, double* ypic, double* pwk,
            double* wm, int* iwm, const double* cj, const double*, const double* epli,
            const double* sqrtn, const double* rsqrtn, const double* epcon, const double* ratemx,
            const double* stptol, const int* jflg, const int* icnflg, const int* icnstr,
            int* iernls) {
  // The positions kept in iwm count from 1, hence the - 1 on both pointers.
  double* wp = wm + iwm[kPreconditionerRealAt] - 1;
  int* iwp = iwm + iwm[kIntegerWorkAt] - 1;
  const int mxnit = iwm[kIcIterations], mxnj = iwm[kIcJacobians];
  *iernls = 0;
  int nj = 0, ires = 0;
  // The linear solves get a tolerance that is epli times the one for the nonlinear iteration.
  const double eplin = *epli * *epcon;
  ++iwm[kResiduals];
  EvalRes(system, x, y, yp, cj, delta, &ires, rpar, ipar);
  bool failed = ires < 0;
  while (!failed) {
    int ierpj = 0, iernew = 0;
    ires = 0;
    // A skipped set-up does not raise nj, so reusing the old preconditioner leaves the full
    // allowance of mxnj new ones.
    if (*jflg == 1 && *jskip == 0) {
      ++nj;
      ++iwm[kJacobians];
      jac(system, &ires, neq, x, y, yp, wt, delta, r, h, cj, wp, iwp, &ierpj, rpar, ipar);
      if (ires < 0 || ierpj != 0) {
        failed = true;
        break;
      }
    }
    *jskip = 0;
    DNSIK(system, x, y, yp, neq, icopt, id, psol, wt, rpar, ipar, savr, delta, r, yic, ypic, pwk,
          wm, iwm, cj, tscale, sqrtn, rsqrtn, &eplin, epcon, ratemx, &mxnit, stptol, icnflg, icnstr,
          &iernew);
    // Without a jac routine (jflg not 1) another pass would use the same preconditioner, so slow
    // convergence counts as failure. Otherwise savr holds the residual at the point reached, and
    // no new evaluation is needed.
    if (iernew == 1 && nj < mxnj && *jflg == 1) {
      // Converging but slowly: a new preconditioner at the point reached.
      blas1::dcopy(*neq, savr, delta);
      continue;
    }
    if (iernew != 0) failed = true;
    break;
  }
  if (failed) *iernls = ires <= -2 ? -1 : 2;
}

void DNSIK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq, const int* icopt,
           const int* id, DaskrPreconditionerSolve psol, double* wt, double* rpar, int* ipar,
           double* savr, double* delta, double* r, double* yic, double* ypic, double* pwk,
           double* wm, int* iwm, const double* cj, const double* tscale, const double* sqrtn,
           const double* rsqrtn, const double* eplin, const double* epcon, const double* ratemx,
           const int* maxit, const double* stptol, const int* icnflg, const int* icnstr,
           int* iernew) {
  const int lsoff = iwm[kLineSearchOff];
  double* wp = wm + iwm[kPreconditionerRealAt] - 1;
  int* iwp = iwm + iwm[kIntegerWorkAt] - 1;
  const double rlx = kRelaxation;
  *iernew = 0;
  // savr keeps the plain residual at the current point, because DSLVK replaces delta by the step.
  blas1::dcopy(*neq, delta, savr);
  int ires = 0, ier = 0;
  // irin 1 tells DFNRMK that savr is already the residual at y, which saves an evaluation.
  const int irin = 1;
  double fnrm = 0.0;
  DFNRMK(system, neq, y, x, yp, savr, r, cj, tscale, wt, sqrtn, rsqrtn, &ires, psol, &irin, &ier,
         &fnrm, eplin, wp, iwp, pwk, rpar, ipar);
  ++iwm[kPreconditionerSolves];
  if (ier != 0) {
    *iernew = 3;
    return;
  }
  if (fnrm <= *epcon) return;
  double rate = 1.0;
  int m = 0, iersl = 0;
  for (;;) {
    ++iwm[kNonlinearIterations];
    double rhok = 0.0;
    DSLVK(system, neq, y, x, yp, savr, delta, wt, wm, iwm, &ires, psol, &iersl, cj, eplin, sqrtn,
          rsqrtn, &rhok, rpar, ipar);
    if (ires != 0 || iersl != 0) break;
    double delnrm = DDWNRM(neq, delta, wt, rpar, ipar);
    // A zero step means there is nothing left to correct, and it would make rlmin in DLINSK a
    // division by zero. iernew stays 0, so this counts as converged.
    if (delnrm == 0.0) return;
    const double oldfnm = fnrm;
    int iret = 0;
    DLINSK(system, neq, y, x, yp, savr, cj, tscale, delta, &delnrm, wt, sqrtn, rsqrtn, &lsoff,
           stptol, &iret, &ires, psol, wm, iwm, &rhok, &fnrm, icopt, id, wp, iwp, r, eplin, yic,
           ypic, pwk, icnflg, icnstr, &rlx, rpar, ipar);
    rate = fnrm / oldfnm;
    if (iret != 0) break;
    if (fnrm <= *epcon) return;
    // m counts accepted steps. The ratio of the last one alone decides between 1, a new
    // preconditioner, and 2.
    if (++m >= *maxit) {
      *iernew = rate <= *ratemx ? 1 : 2;
      return;
    }
    // The accepted evaluation in DLINSK left the residual at the new y in savr; it is the right
    // side of the next linear solve.
    blas1::dcopy(*neq, savr, delta);
  }
  if (ires <= -2 || iersl < 0) {
    *iernew = -1;
  } else {
    *iernew = 3;
    // The linear solve failed with code 1 after at least two accepted steps, the last of which
    // lowered the norm. That is worth a new preconditioner, so DDASIK gets 1 instead of 3.
    if (ires == 0 && iersl == 1 && m >= 2 && rate < 1.0) *iernew = 1;
  }
}

void DLINSK(GlobalSystem* system, const int* neq, double* y, double* t, double* yp, double* savr,
            const double* cj, const double* tscale, double* p, double* pnrm, double* wt,
            const double* sqrtn, const double* rsqrtn, const int* lsoff, const double* stptol,
            int* iret, int* ires, DaskrPreconditionerSolve psol, double* wm, int* iwm,
            const double* rhok, double* fnrm, const int* icopt, const int* id, double* wp, int* iwp,
            double* r, const double* eplin, double* ynew, double* ypnew, double* pwk,
            const int* icnflg, const int* icnstr, const double* rlx, double* rpar, int* ipar) {
  (void)wm;
  const int kprin = iwm[kPrintLevel];
  double ratio = 1.0;
  if (kprin >= 2) {
    PrintLineSearchHeading();
    KorFprintf(stderr, "PNRM= %g.\n\n", *pnrm);
  }
  if (*icnflg != 0 && !ReduceForConstraints(neq, y, yp, cj, p, pnrm, icopt, id, ynew, ypnew, icnstr,
                                            rlx, stptol, kprin, &ratio)) {
    *iret = 1;
    return;
  }
  // The Krylov step solves the linear system up to a remainder of norm rhok, so the predicted
  // decrease is smaller: fnrm 2 and rhok 0.1 give -3.99 in place of -4. With rhok 0 this is the
  // slope of DLINSD.
  const double slpi = (*rhok * *rhok - *fnrm * *fnrm) * ratio;
  const double rlmin = *stptol / *pnrm;
  if (*lsoff == 0 && kprin >= 2) {
    PrintLineSearchHeading();
    KorFprintf(stderr, "Min. Lambda= %g.\n\n", rlmin);
  }
  auto evaluate = [&](double rl, double* fnrmp) {
    DYYPNW(neq, y, yp, cj, &rl, p, icopt, id, ynew, ypnew);
    // irin 0 makes DFNRMK evaluate the residual at the trial point into savr. A rejected trial
    // therefore leaves savr out of step with y until a later one is accepted.
    const int irin = 0;
    int ier = 0;
    DFNRMK(system, neq, ynew, t, ypnew, savr, r, cj, tscale, wt, sqrtn, rsqrtn, ires, psol, &irin,
           &ier, fnrmp, eplin, wp, iwp, pwk, rpar, ipar);
    ++iwm[kResiduals];
    // DFNRMK returns before psol when ires is negative, so the solve is counted in the other
    // cases.
    if (*ires >= 0) ++iwm[kPreconditionerSolves];
    return *ires == 0 && ier == 0;
  };
  *iret = Backtrack(kprin, *lsoff, *fnrm, slpi, rlmin, fnrm, evaluate, 2);
  if (*iret != 0) return;
  blas1::dcopy(*neq, ynew, y);
  blas1::dcopy(*neq, ypnew, yp);
}

void DFNRMK(GlobalSystem* system, const int* neq, double* y, double* t, double* yp, double* savr,
            double* r, const double* cj, const double* tscale, double* wt, const double* sqrtn,
            const double* rsqrtn, int* ires, DaskrPreconditionerSolve psol, const int* irin,
            int* ier, double* fnorm, const double* eplin, double* wp, int* iwp, double* pwk,
            double* rpar, int* ipar) {
  const int n = *neq;
  if (*irin == 0) {
    *ires = 0;
    EvalRes(system, t, y, yp, cj, savr, ires, rpar, ipar);
    if (*ires < 0) return;
  }
  // psol overwrites its right side, so it works on the copy in r and savr stays the plain
  // residual.
  blas1::dcopy(n, savr, r);
  // psol expects weights divided by sqrt(neq). wt is scaled in place and belongs to the caller, so
  // the opposite scaling must come before any return, the one for ier included.
  blas1::dscal(n, *rsqrtn, wt);
  *ier = 0;
  psol(neq, t, y, yp, savr, pwk, cj, wt, wp, iwp, r, eplin, ier, rpar, ipar);
  blas1::dscal(n, *sqrtn, wt);
  if (*ier != 0) return;
  *fnorm = DDWNRM(neq, r, wt, rpar, ipar);
  if (*tscale > 0.0) *fnorm *= *tscale * std::fabs(*cj);
}

// Codes 2 and -2 demand y > 0 and y < 0, codes 1 and -1 allow zero as well, and code 0 is free.
// iret 1 means the step must shrink to the new tau; ivar counts from 1.
void DCNSTR(const int* neq, const double* y, const double* ynew, const int* icnstr, double* tau,
            const double* rlx, int* iret, int* ivar) {
  constexpr double kFactor = 0.6, kFactor2 = 0.9;
  *iret = 0;
  *ivar = 0;
  double rdymx = 0.0;
  for (int i = 1; i <= *neq; ++i) {
    const int code = icnstr[i - 1];
    const double yn = ynew[i - 1];
    if (code == 2 || code == -2) {
      // The change is relative to the old y, which must be non-zero. That holds while y obeys its
      // strict constraint.
      const double rdy = std::fabs((yn - y[i - 1]) / y[i - 1]);
      if (rdy > rdymx) {
        rdymx = rdy;
        *ivar = i;
      }
    }
    const bool violated = (code == 2 && yn <= 0.0) || (code == 1 && yn < 0.0) ||
                          (code == -1 && yn > 0.0) || (code == -2 && yn >= 0.0);
    // The first violation ends the scan with a plain cut to 0.6 of the length. The caller tests
    // again after shortening, so several violated components are dealt with over several passes.
    if (violated) {
      *tau *= kFactor;
      *ivar = i;
      *iret = 1;
      return;
    }
  }
  // With rdymx 0.8 and rlx 0.4, tau becomes 0.45 of its value. The change is linear in the step,
  // so it falls to 0.36, just inside the limit.
  if (rdymx >= *rlx) {
    *tau = kFactor2 * *tau * *rlx / rdymx;
    *iret = 1;
  }
}

void DYYPNW(const int* neq, const double* y, const double* yp, const double* cj, const double* rl,
            const double* p, const int* icopt, const int* id, double* ynew, double* ypnew) {
  for (int i = 0; i < *neq; ++i) {
    // A differential component under icopt 1 keeps its y and moves y'. p is measured in units of
    // y, so y' takes cj times it: cj 100, p 0.02 and rl 0.5 lower y' by 1.
    if (*icopt == 1 && id[i] >= 0) {
      ynew[i] = y[i];
      ypnew[i] = yp[i] - *rl * *cj * p[i];
    } else {
      // Algebraic components, and every component under icopt 2, move y and keep y'.
      ynew[i] = y[i] - *rl * p[i];
      ypnew[i] = yp[i];
    }
  }
}
