// One step of the DASKR method and its Newton iterations: the direct path (iteration
// matrix by differences, dense or banded LU) and the Krylov path (preconditioned GMRES,
// daskr_krylov.cpp). Also the residual wrappers, weights and norms.
//
// The step predicts y and y' from the modified divided differences phi, corrects them by
// a Newton iteration on G(y) = F(t, y, cj (y - y_pred) + y'_pred), tests the local error
// estimate and chooses the order and the step of the next step from the estimates at
// orders k - 2 .. k + 1; a failed step is retried with a smaller step.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bandlu.h"
#include "bdfstep.h"
#include "daskr_internal.h"
#include "discon.h"
#include "equilibration.h"
#include "extra.h"
#include "kormessage.h"
#include "korsystem.h"
#include "numerics.h"
#include "perffile.h"
#include "runflags.h"
#include "runstats.h"
#include "stepevents.h"

using namespace daskr;

namespace {

StepRestartCounters restarts;  // of this integrator, over all the restarts of a run
uint64_t restartsRun = 0;      // the run whose restarts they count
int columnFlag = 1;            // the flag word of whole-residual difference columns

constexpr int kMaxIterations = 4;
constexpr double kXrate = 0.25;
constexpr int kRestartLimit = 20;

// The position stored in iwm counts from 1, as the integer work array is laid out by ddaskr, hence
// the minus one. A stored 41 means that the pivots begin at iwm[40].
int* Pivots(int* iwm) { return iwm + iwm[kIntegerWorkAt] - 1; }

// The residual of a Newton evaluation: flag word 1; the predictor's evaluation marks the
// Jacobian phase; the Krylov path also sets the discontinuity time.
void NewtonResidual(GlobalSystem* system, double* x, double* y, double* yp, const double* cj,
                    double* delta, int* ires, double* rpar, int* ipar, bool predictor,
                    bool krylov) {
  if (krylov) SetDisconTime(*x);
  // Set again before each evaluation, because EvalRes hands the address of this word to the
  // residual slot, and the end-of-step evaluations of FlagWordResidual leave other modes in it.
  ipar[19] = 1;
  if (predictor) SetInJacobian();
  EvalRes(system, x, y, yp, cj, delta, ires, rpar, ipar);
  if (predictor) ClearInJacobian();
}

// The Jacobian (or the preconditioner) is renewed when cj has changed too much since it
// was formed; the convergence rate is forgotten with every change of cj.
void DecideMatrixRenewal(const double* cj, const double* cjold, const double* cjlast, int* jcalc,
                         double* s) {
  // With kXrate = 0.25 the accepted band of cj / cjold is 0.75 / 1.25 = 0.6 up to about 1.67. At a
  // constant order cj is proportional to 1 / h, so halving the step gives a ratio of 2 and forces
  // a new matrix, while a step longer by a fifth gives 0.83 and keeps the old one.
  const double low = (1.0 - kXrate) / (1.0 + kXrate);
  if (*cj / *cjold < low || *cj / *cjold > 1.0 / low) *jcalc = -1;
  // 100 stands for an unknown rate: the first correction then passes the test s * delnrm <= epcon
  // only if its norm is below a hundredth of epcon, so a second iteration usually follows and
  // measures the rate.
  if (*cj != *cjlast) *s = 100.0;
}

// A nonnegative solution required: the converged y is clipped at 0 when the change is
// small enough (then e follows); false when it is not.
bool ClipToNonNegative(int n, const double* y, double* delta, double* e, const int* neq,
                       const double* wt, const double* epcon, double* rpar, int* ipar) {
  // delta now holds the negative part of y, so the norm below measures how far the solution lies
  // under zero. For y = -1e-9 the entry is -1e-9 and e grows by 1e-9; y itself is not written
  // here, the change reaches the history through e.
  for (int i = 0; i < n; ++i) delta[i] = std::min(y[i], 0.0);
  if (DDWNRM(neq, delta, wt, rpar, ipar) > *epcon) return false;
  for (int i = 0; i < n; ++i) e[i] -= delta[i];
  return true;
}

// A correction or leading coefficient that is not finite ends the iteration.
bool BadCorrection(int n, const double* delta, const double* cj) {
  // This has to come before ApplyCorrection. The maximum in DDWNRM passes over a NaN, so a
  // correction made of NaN alone would have norm 0 and would count as converged.
  return findbadnum(n, delta) || isbadnum(*cj);
}

// Newton iteration m applies its correction to y, y' and the accumulated correction e,
// then tests its convergence: 1 converged, -1 too slow (rate above 0.9), 0 go on. oldnrm
// keeps the norm of the first correction, s the rate estimate.
int ApplyCorrection(const int* neq, int m, const double* delta, const double* wt, const double* cj,
                    double* y, double* yp, double* e, const double* tolnew, const double* epcon,
                    double* oldnrm, double* s, double* rpar, int* ipar) {
  // All three move together: yp follows y with the factor cj, the derivative relation of the step,
  // and e stays equal to y minus the predicted y. DDSTP later takes its error estimates and the
  // new differences from e.
  for (int i = 0; i < *neq; ++i) {
    y[i] -= delta[i];
    e[i] -= delta[i];
    yp[i] -= *cj * delta[i];
  }
  const double delnrm = DDWNRM(neq, delta, wt, rpar, ipar);
  if (m == 0) {
    *oldnrm = delnrm;
    // A first correction this small is at the level of rounding (or of the linear tolerance on the
    // Krylov path). There is no second norm yet to form a rate from, and a further iteration could
    // not improve the result.
    if (delnrm <= *tolnew) return 1;
  } else {
    // The mean rate per iteration since the first correction. With oldnrm = 1 and a norm of 0.04
    // at m = 2 the rate is 0.2 and s becomes 0.25, so the remaining error is estimated as 0.25 *
    // 0.04 = 0.01, which is compared with epcon.
    const double rate = std::pow(delnrm / *oldnrm, 1.0 / m);
    if (rate > 0.9) return -1;
    *s = rate / (1.0 - rate);
  }
  return *s * delnrm <= *epcon ? 1 : 0;
}

// The difference increment of unknown i, rounded to a representable change.
double Increment(double y, double hyp, double ewt, double squr) {
  // ewt is the inverted weight, so 1 / ewt is the tolerance of the unknown and keeps the increment
  // away from zero when y and h * y' both vanish. With a roundoff of 2.2e-16 squr is about 1.5e-8;
  // y = 2 then gives about 3e-8, and y = 0 with a tolerance of 1e-6 gives about 1.5e-14.
  double del = squr * std::max({std::fabs(y), std::fabs(hyp), std::fabs(1.0 / ewt)});
  // The increment takes its sign from h * y', so the perturbed state lies in the direction in
  // which the solution is moving.
  del = kor_d_sign(&del, &hyp);
  // Adding and subtracting y leaves the change that y really undergoes in floating point. The
  // difference quotient divides by this value, so the rounding of y + del does not enter the
  // column.
  return (y + del) - y;
}

// The end-of-step evaluations of the discontinuity protocol, through the flag word.
struct FlagWordContext {
  double* rpar;
  int* ipar;
};
void FlagWordResidual(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                      int* mode, void* context) {
  auto* c = static_cast<FlagWordContext*>(context);
  // The mode goes in through the flag word and is read back from it after the evaluation, since
  // the residual slot may change it.
  c->ipar[19] = *mode;
  int ires = 0;
  // EvalRes does not use cj, so any value would do here.
  const double cj = 0.0;
  EvalRes(system, &t, y, yp, &cj, delta, &ires, c->rpar, c->ipar);
  *mode = c->ipar[19];
}

}  // namespace

// ---- Residuals, weights and norms ------------------------------------------------------

void EvalRes(GlobalSystem* system, const double* t, double* y, double* yp, const double*,
             double* delta, int* ires, double*, int* ipar) {
  // The flag word is passed by address, and ires is set to 0 afterwards whatever the slot did. A
  // negative ires in the Newton code therefore comes from the Jacobian or preconditioner routines,
  // not from this evaluation.
  system->residualSlot(system, *t, y, yp, delta, &ipar[19]);
  *ires = 0;
}

void EvalResColumn(GlobalSystem* system, const double* t, double* y, double* yp, const double*,
                   double* delta, int* ires, double*, int* ipar) {
  // Systems below four unknowns, a forced full evaluation or an absent column slot take the whole
  // residual. The flag word used then is columnFlag, so ipar[19] is left alone. The column number
  // in ipar[20] counts from 1 and the slot counts from 0.
  if (system->nUnknowns < 4 || IsFullJacobianEvaluation() || !system->residualColumnSlot)
    system->residualSlot(system, *t, y, yp, delta, &columnFlag);
  else
    system->residualColumnSlot(system, *t, y, yp, delta, ipar[20] - 1);
  *ires = 0;
}

void DDAWTS(const int* neq, const int* iwt, const double* rtol, const double* atol, const double* y,
            double* wt, double*, int*) {
  for (int i = 0; i < *neq; ++i) {
    // With iwt = 0 the tolerances are single numbers and only their first entries may be read;
    // otherwise they have one entry for each unknown.
    const int k = *iwt == 0 ? 0 : i;
    wt[i] = rtol[k] * std::fabs(y[i]) + atol[k];
  }
}

void DINVWT(const int* neq, double* wt, int* ier) {
  // All weights are checked before the first one is inverted, so a failure leaves wt unchanged.
  // ier is the number of the first bad unknown, counted from 1, with 0 for success.
  for (int i = 0; i < *neq; ++i)
    if (wt[i] <= 0.0) {
      *ier = i + 1;
      return;
    }
  for (int i = 0; i < *neq; ++i) wt[i] = 1.0 / wt[i];
  *ier = 0;
}

double DDWNRM(const int* neq, const double* v, const double* w, double*, int*) {
  // The largest weighted entry is taken out before squaring, so that very large entries do not
  // overflow and very small ones do not vanish. For weighted entries 3 and 4 the result is 4 *
  // sqrt((0.5625 + 1) / 2), about 3.54, the root mean square.
  double vmax = 0.0;
  for (int i = 0; i < *neq; ++i) vmax = std::max(vmax, std::fabs(v[i] * w[i]));
  // A zero vector returns here; the division by vmax below would give NaN.
  if (vmax <= 0.0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < *neq; ++i) {
    double r = (v[i] * w[i]) / vmax;
    sum += r * r;
  }
  return vmax * std::sqrt(sum / *neq);
}

void DCNST0(const int* neq, const double* y, const int* icnstr, int* iret) {
  *iret = 0;
  for (int i = 0; i < *neq; ++i) {
    // The codes are 2 for y > 0, 1 for y >= 0, -1 for y <= 0 and -2 for y < 0; 0 leaves the
    // unknown free. iret receives the first violated unknown, counted from 1, so that 0 can mean
    // that all constraints hold.
    const int code = icnstr[i];
    const bool violated = (code == 2 && y[i] <= 0.0) || (code == 1 && y[i] < 0.0) ||
                          (code == -1 && y[i] > 0.0) || (code == -2 && y[i] >= 0.0);
    if (violated) {
      *iret = i + 1;
      return;
    }
  }
}

// ---- Step ---------------------------------------------------------------------------

void DDSTP(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
           DaskrJacobian jac, DaskrPreconditionerSolve psol, double* h, double* wt, double* vt,
           int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* savr,
           double* delta, double* e, double* wm, int* iwm, double* alpha, double* beta,
           double* gamma, double* psi, double* sigma, double* cj, double* cjold, double* hold,
           double* s, const double* hmin, const double* uround, const double* epli,
           const double* sqrtn, const double* rsqrtn, const double* epcon, int* iphase, int* jcalc,
           const int* jflg, int* k, int* kold, int* ns, const int* nonneg, const int* ntype,
           DaskrNonlinearSolver nls, double* tdisc, double* minStep, double* maxStep,
           int64_t* bdfCounts, double* nextPrintTime, double* tret, double* yBefore,
           double* ypBefore, int*) {
  const int n = *neq;
  *tdisc = 1e30;
  // A run does not start at a located discontinuity: its first step is checked, as every
  // step after the first one after a restart.
  if (*jstart == 0 && KorIsNewRun(&restartsRun))
    restarts = StepRestartCounters{.acceptedSinceRestart = 1};
  BeginImplicitStep(&restarts, *x, *jstart == 0);
  const double xold = *x;
  // ncf counts failures of the corrector and nef failures of the error test within this step. Both
  // outlive the single attempt, because the choice between a retry and giving up depends on them.
  int ncf = 0, nef = 0;
  if (*jstart == 0) {
    *k = 1;
    *kold = 0;
    *hold = 0.0;
    // The start is a first-order step: psi holds the coming step, and kold = 0 marks that no step
    // has been taken yet, which the failure branch at the end of the loop relies on.
    psi[0] = *h;
    *cj = 1.0 / *h;
    *iphase = 0;
    *ns = 0;
  }

  for (;;) {  // one attempt
    const int kp1 = *k + 1;
    // Called again for each attempt, since k and h may have changed after a failure.
    bdf::Coefficients(*k, *kold, *h, *hold, ns, psi, alpha, beta, gamma, sigma);
    double alphas = 0.0, alpha0 = 0.0;
    for (int i = 1; i <= *k; ++i) {
      // alphas becomes minus the sum 1 + 1/2 + ... + 1/k, so cj is that sum divided by h. At order
      // 2 with h = 0.1 this gives cj = 15.
      alphas -= 1.0 / i;
      alpha0 -= alpha[i - 1];
    }
    // The previous cj is kept for the solver, which forgets its convergence rate when the two
    // differ.
    double cjlast = *cj;
    *cj = -alphas / *h;
    // The error coefficient of the variable step.
    double ck = std::fabs(alpha[kp1 - 1] + alphas - alpha0);
    ck = std::max(ck, alpha[kp1 - 1]);
    // This changes phi in place, and the time is advanced after it. Every failed attempt must
    // reverse both before the next one, with the same ns and k.
    bdf::ScaleDifferences(phi, n, *ns, *k, beta, false);
    *x += *h;
    *idid = 1;

    int iernls = 0;
    // DNEDD or DNEDK. On return iernls is 0 for a converged iteration, positive for a failure that
    // a smaller step may cure and negative for one that ends the step. The reason, where there is
    // one, is in idid.
    nls(system, x, y, yp, neq, jac, psol, h, wt, jstart, idid, rpar, ipar, phi, gamma, savr, delta,
        e, wm, iwm, cj, cjold, &cjlast, s, uround, epli, sqrtn, rsqrtn, epcon, jcalc, jflg, &kp1,
        nonneg, ntype, &iernls);

    // The error test uses vt, which can leave unknowns out with a zero entry, while the Newton
    // iteration measures its corrections with wt.
    auto norm = [&](const double* v) { return DDWNRM(neq, v, vt, rpar, ipar); };
    bdf::ErrorEstimates estimates;
    estimates.knew = *k;
    bool accepted = false;
    if (iernls == 0) {
      // Error estimates at orders k, k - 1 and k - 2, and the error test.
      estimates = bdf::EstimateErrors(*k, n, phi, e, sigma, delta, norm);
      int controlling = 1;
      FindControllingState(neq, delta, wt, &controlling);
      IncrementStepControlCount(system, controlling);
      // The weights already contain the tolerances, so 1 is the limit: an error norm of 4 with ck
      // = 0.2 gives 0.8 and the step is accepted.
      accepted = ck * estimates.enorm <= 1.0;
    }

    if (accepted) {
      // The step is taken: order and step of the next one, then the differences.
      *idid = 1;
      ++iwm[kSteps];
      // The used order is saved before ChooseOrderAndStep replaces k, and hold takes the used step
      // before h is replaced. The update of the differences and the counts below belong to the
      // step just done, not to the next one.
      const int kUsed = *k, maxord = iwm[kMaxOrder];
      *hold = *h;
      bdf::ChooseOrderAndStep(k, *kold, maxord, *ns, iphase, h, estimates, n, phi, e, delta, norm);
      *kold = kUsed;
      bdf::UpdateDifferences(phi, n, kUsed, maxord, e);
      *jstart = 1;

      // kold is the used order from 1 upward, so order 1 is counted in entry 0.
      ++bdfCounts[*kold - 1];
      *minStep = std::min(*minStep, *hold);
      *maxStep = std::max(*maxStep, *hold);
      RecordStepSize(system, *hold);

      FlagWordContext context{rpar, ipar};
      const StepResidual residual{FlagWordResidual, &context, false};
      *idid =
          FinishAcceptedStep(system, residual, &restarts, kRestartLimit, xold, x, neq, kold, phi,
                             psi, y, yp, delta, tdisc, tret, yBefore, ypBefore, nextPrintTime);
      return;
    }

    // The step failed: back to its start.
    *iphase = 1;
    *x = xold;
    // This comes before h is reduced, so that it receives the step of the attempt that failed.
    bdf::UndoStep(phi, n, *ns, *k, beta, psi, *h);
    double r = 0.0;
    bool retry = false;
    if (iernls != 0) {
      ++iwm[kNonlinearFailures];
      if (iernls > 0) {
        ++ncf;
        // A failed corrector quarters the step and keeps the order. After ten such failures, or
        // below hmin, the step is given up.
        r = 0.25;
        *h *= r;
        if (ncf < 10 && std::fabs(*h) >= *hmin) {
          retry = true;
        } else {
          // A code set by the solver is kept and -7 is only the default; with three or more error
          // test failures in the same step -9 replaces either.
          if (*idid == 1) *idid = -7;
          if (nef >= 3) *idid = -9;
        }
      }
    } else {
      ++nef;
      ++iwm[kErrorTestFailures];
      if (nef == 1) {
        // Keep the order or lower it by one; the step from the error estimate.
        *k = estimates.knew;
        // The error at the chosen order k goes with h to the power k + 1, hence the exponent. With
        // k = 1 and an estimate of 2 the factor is 0.9 / sqrt(4.0001), about 0.45; the next line
        // keeps it between 0.25 and 0.9, so the step always shrinks.
        r = 0.90 * std::pow(2.0 * estimates.est + 0.0001, -1.0 / (*k + 1));
        r = std::max(0.25, std::min(0.9, r));
      } else if (nef == 2) {
        *k = estimates.knew;
        r = 0.25;
      } else {
        *k = 1;
        // From the third failure on the history is no longer relied on for a higher order: the
        // step restarts its attempts at order 1.
        r = 0.25;
      }
      *h *= r;
      if (std::fabs(*h) >= *hmin)
        retry = true;
      else
        *idid = -6;
    }
    if (!retry) {
      // y and yp still hold the values of the failed attempt, so they are evaluated again from the
      // restored differences at the start of the step.
      ddatrp(x, x, y, yp, neq, k, phi, psi);
      *jstart = 1;
      // A solver called for the wrong method type returns a negative iernls without a code. It
      // must not leave here with the 1 set at the start of the attempt.
      if (*idid >= 0) *idid = -7;
      return;
    }
    // The first step: the step size of the history follows.
    if (*kold == 0) {
      // Before the first accepted step the second column is h * y' and not a real difference, so
      // it has to shrink by the same factor as h.
      psi[0] = *h;
      double* second = bdf::Column(phi, n, 2);
      for (int i = 0; i < n; ++i) second[i] *= r;
    }
  }
}

// ---- Direct path ----------------------------------------------------------------------

void DNEDD(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
           DaskrJacobian jac, DaskrPreconditionerSolve, double* h, double* wt, const int* jstart,
           int* idid, double* rpar, int* ipar, double* phi, double* gamma, double*, double* delta,
           double* e, double* wm, int* iwm, double* cj, double* cjold, double* cjlast, double* s,
           const double* uround, const double*, const double*, const double*, const double* epcon,
           int* jcalc, const int*, const int* kp1, const int* nonneg, const int* ntype,
           int* iernls) {
  const int n = *neq;
  *iernls = 0;
  // The direct path belongs to type 0; any other type ends the step without a retry.
  if (*ntype != 0) {
    *iernls = -1;
    return;
  }
  if (*jstart == 0) {
    *cjold = *cj;
    *jcalc = -1;
  }
  DecideMatrixRenewal(cj, cjold, cjlast, jcalc, s);

  int ires = 0, ierj = 0, iernew = 0;
  // At most two passes. jcalc is -1 when a matrix is wanted, 0 once it was formed in this call and
  // 1 when it is from an earlier one. Only a failure with 1 leads to a second pass, and that pass
  // sets it to 0.
  for (;;) {
    // Predicted anew in each pass, because the failed iteration has already changed y and yp.
    bdf::Predict(y, yp, n, phi, gamma, *kp1 - 1);
    const double pnorm = DDWNRM(neq, y, wt, rpar, ipar);
    // The threshold for accepting the first correction: a hundred roundoffs of the predicted
    // solution in the weighted norm.
    const double tolnew = 100.0 * *uround * pnorm;
    ires = 0;
    ++iwm[kResiduals];
    NewtonResidual(system, x, y, yp, cj, delta, &ires, rpar, ipar, true, false);
    if (ires < 0) break;
    if (*jcalc == -1) {
      ++iwm[kJacobians];
      *jcalc = 0;
      DMATD(system, neq, x, y, yp, delta, cj, h, &ierj, wt, e, wm, iwm, &ires, uround, jac, rpar,
            ipar);
      *cjold = *cj;
      *s = 100.0;
      if (ires < 0 || ierj != 0) break;
    }
    // Adapts the correction to a matrix formed with another cj. With cj = 1.5 * cjold the factor
    // is 2 / 2.5 = 0.8, and with equal values it is 1.
    const double confac = 2.0 / (1.0 + *cj / *cjold);
    const int muldel = 1, maxit = kMaxIterations;
    // DNSD writes iernew only on failure, so it must be zero before the call.
    iernew = 0;
    DNSD(system, x, y, yp, neq, wt, rpar, ipar, delta, e, wm, iwm, cj, epcon, s, &confac, &tolnew,
         &muldel, &maxit, &ires, &iernew);
    if (iernew > 0 && *jcalc != 0) {
      // A failure with an old matrix: again with a new one.
      *jcalc = -1;
      continue;
    }
    if (iernew != 0) break;
    if (*nonneg != 0 && !ClipToNonNegative(n, y, delta, e, neq, wt, epcon, rpar, ipar)) break;
    *jcalc = 1;
    return;
  }
  // Only an unrecoverable residual code ends the step at once; a singular matrix (-8) or an
  // illegal value (-10) lets DDSTP try a smaller step first.
  if (ires <= -2) {
    *iernls = -1;
    *idid = -11;
  } else {
    *iernls = 1;
    if (ires == -1) *idid = -10;
    if (ierj != 0) *idid = -8;
  }
  *jcalc = 1;
}

void DNSD(GlobalSystem* system, double* x, double* y, double* yp, const int* neq, double* wt,
          double* rpar, int* ipar, double* delta, double* e, double* wm, int* iwm, const double* cj,
          const double* epcon, double* s, const double* confac, const double* tolnew,
          const int* muldel, const int* maxit, int* ires, int* iernew) {
  const int n = *neq;
  std::fill(e, e + n, 0.0);
  double oldnrm = 0.0;
  for (int m = 0;;) {
    ++iwm[kNonlinearIterations];
    if (*muldel == 1)
      for (int i = 0; i < n; ++i) delta[i] *= *confac;
    // delta goes in as the residual and comes out as the correction, so the residual has to be
    // evaluated again before the next iteration.
    DSLVD(neq, delta, wm, iwm);
    if (BadCorrection(n, delta, cj)) break;
    const int verdict =
        ApplyCorrection(neq, m, delta, wt, cj, y, yp, e, tolnew, epcon, &oldnrm, s, rpar, ipar);
    if (verdict > 0) return;
    if (verdict < 0) break;
    if (++m >= *maxit) break;
    ++iwm[kResiduals];
    NewtonResidual(system, x, y, yp, cj, delta, ires, rpar, ipar, false, false);
    if (*ires < 0) break;
  }
  *iernew = *ires <= -2 ? -1 : 1;
}

void DMATD(GlobalSystem* system, const int* neq, double* x, double* y, double* yp, double* delta,
           const double* cj, const double* h, int* ier, double* ewt, double* e, double* wm,
           int* iwm, int* ires, const double* uround, DaskrJacobian jac, double* rpar, int* ipar) {
  const int n = *neq;
  *ier = 0;
  *ires = 0;
  // The usual size for one-sided differences: the relative increment balances the truncation error
  // against the rounding error of the residual.
  const double squr = std::sqrt(*uround);
  CountJacobianEvaluation(system);
  // The mark is cleared after the switch, so the cases must leave by break and not by return.
  SetJacobianInProgress(1);
  switch (iwm[kMatrixType]) {
    case 1:
    case 4: {
      // The matrix routine therefore has to store nonzero entries only; the zeroed room also
      // covers the rows that the factorization fills.
      std::fill(wm, wm + iwm[kMatrixLength], 0.0);
      int ierr = 0;
      jac(system, ires, neq, x, y, yp, ewt, delta, e, h, cj, wm, Pivots(iwm), &ierr, rpar, ipar);
      if (iwm[kMatrixType] == 1) {
        lufactor(wm, neq, Pivots(iwm), ier);
      } else {
        int ml = iwm[kMl], mu = iwm[kMu], meband = 2 * ml + mu + 1;
        bandlufactor(wm, &meband, neq, &ml, &mu, Pivots(iwm), ier);
      }
      break;
    }
    case 2: {
      const bool useFullResidual =
          n < 4 || IsFullJacobianEvaluation() || !system->residualColumnSlot;
      for (int j = 1; j <= n; ++j) {
        const double del = Increment(y[j - 1], *h * yp[j - 1], ewt[j - 1], squr);
        const double ysave = y[j - 1], ypsave = yp[j - 1];
        y[j - 1] += del;
        yp[j - 1] += *cj * del;
        ++iwm[kResiduals];
        ipar[19] = 1;
        ipar[20] = j;
        // e starts as the unperturbed residual, so rows that a column evaluation does not write
        // give a difference of exactly zero.
        std::copy(delta, delta + n, e);
        if (useFullResidual)
          EvalRes(system, x, y, yp, cj, e, ires, rpar, ipar);
        else
          system->residualColumnSlot(system, *x, y, yp, e, j - 1);
        double* column = wm + static_cast<size_t>(j - 1) * static_cast<size_t>(n);
        const double inverse = 1.0 / del;
        for (int l = 0; l < n; ++l) column[l] = (e[l] - delta[l]) * inverse;
        // Restored from the saved values rather than by subtracting del, which could leave a
        // rounding error in the state for the following columns.
        y[j - 1] = ysave;
        yp[j - 1] = ypsave;
      }
      lufactor(wm, neq, Pivots(iwm), ier);
      break;
    }
    case 5: {
      int ml = iwm[kMl], mu = iwm[kMu];
      // Columns mband apart share no row within the band, so they are perturbed together and mba
      // evaluations are enough. With ml = mu = 1 and n = 10, columns 1, 4, 7 and 10 share the
      // first of three evaluations.
      const int mband = ml + mu + 1, mba = std::min(mband, n);
      int meband = mband + ml;
      const int meb1 = meband - 1;
      const int msave = n / mband + 1;
      // The saved entries lie behind the band matrix in wm, in the room that ddaskr adds to its
      // length for this matrix type.
      double* ysave = wm + static_cast<size_t>(meband) * static_cast<size_t>(n);
      double* ypsave = ysave + msave;
      std::fill(wm, wm + static_cast<size_t>(meband) * static_cast<size_t>(n), 0.0);
      for (int j = 1; j <= mba; ++j) {
        for (int c = j; c <= n; c += mband) {
          const int slot = (c - j) / mband;
          ysave[slot] = y[c - 1];
          ypsave[slot] = yp[c - 1];
          const double del = Increment(y[c - 1], *h * yp[c - 1], ewt[c - 1], squr);
          y[c - 1] += del;
          yp[c - 1] += *cj * del;
        }
        ++iwm[kResiduals];
        ipar[19] = 1;
        EvalRes(system, x, y, yp, cj, e, ires, rpar, ipar);
        for (int c = j; c <= n; c += mband) {
          const int slot = (c - j) / mband;
          y[c - 1] = ysave[slot];
          yp[c - 1] = ypsave[slot];
          // y and yp were restored first, so this gives the same increment as the one used for the
          // perturbation and it need not be stored.
          const double del = Increment(y[c - 1], *h * yp[c - 1], ewt[c - 1], squr);
          const double inverse = 1.0 / del;
          const int i1 = std::max(1, c - mu), i2 = std::min(n, c + ml);
          // Entry (i, c) belongs in row ml + mu + i - c of column c, counted from 0; the ml rows
          // above the band are left for the fill of the factorization. For ml = mu = 1 the first
          // diagonal entry has ii = 2 and goes to wm[2].
          const int ii = c * meb1 - ml;
          for (int i = i1; i <= i2; ++i) wm[ii + i - 1] = (e[i - 1] - delta[i - 1]) * inverse;
        }
      }
      bandlufactor(wm, &meband, neq, &ml, &mu, Pivots(iwm), ier);
      break;
    }
    default:
      break;
  }
  SetJacobianInProgress(0);
}

void DSLVD(const int* neq, double* delta, double* wm, int* iwm) {
  switch (iwm[kMatrixType]) {
    case 1:
    case 2:
      lusolve(wm, neq, Pivots(iwm), delta);
      return;
    case 4:
    case 5: {
      // The band dimensions must be the ones DMATD factorized with: 2 * ml + mu + 1 rows for each
      // column, including the room for the fill.
      int ml = iwm[kMl], mu = iwm[kMu], meband = 2 * ml + mu + 1, job = 0;
      bandlusolve(wm, &meband, neq, &ml, &mu, Pivots(iwm), delta, &job);
      return;
    }
    default:
      return;
  }
}

// ---- Krylov path ----------------------------------------------------------------------

void DNEDK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
           DaskrJacobian jac, DaskrPreconditionerSolve psol, double* h, double* wt,
           const int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* gamma,
           double* savr, double* delta, double* e, double* wm, int* iwm, double* cj, double* cjold,
           double* cjlast, double* s, const double*, const double* epli, const double* sqrtn,
           const double* rsqrtn, const double* epcon, int* jcalc, const int* jflg, const int* kp1,
           const int* nonneg, const int* ntype, int* iernls) {
  const int n = *neq;
  *iernls = 0;
  if (*ntype != 1) {
    *iernls = -1;
    return;
  }
  if (*jstart == 0) {
    *cjold = *cj;
    *jcalc = -1;
    *s = 100.0;
  }
  double* wp = wm + iwm[kPreconditionerRealAt] - 1;
  int* iwp = iwm + iwm[kIntegerWorkAt] - 1;
  const double confac = 0.0;  // the Krylov residual is not scaled
  // With jflg = 0 there is no preconditioner to form: jcalc = 0 skips the call of jac and also
  // rules out the second pass after a failure.
  if (*jflg != 0) {
    DecideMatrixRenewal(cj, cjold, cjlast, jcalc, s);
  } else {
    *jcalc = 0;
  }
  int ires = 0, ierpj = 0, iersl = 0, iernew = 0;
  for (;;) {
    // All codes are cleared for each pass; a code left from a failure with the old preconditioner
    // would otherwise decide the result of the new one.
    ires = ierpj = iersl = iernew = 0;
    bdf::Predict(y, yp, n, phi, gamma, *kp1 - 1);
    // The linear systems are solved more tightly than the Newton test asks. With 0.05 and 0.33,
    // the values ddaskr sets by default, this is 0.0165. The same bound accepts a first
    // correction.
    const double eplin = *epli * *epcon;
    const double tolnew = eplin;
    ++iwm[kResiduals];
    NewtonResidual(system, x, y, yp, cj, delta, &ires, rpar, ipar, true, true);
    if (ires < 0) break;
    if (*jcalc == -1) {
      ++iwm[kJacobians];
      *jcalc = 0;
      jac(system, &ires, neq, x, y, yp, wt, delta, e, h, cj, wp, iwp, &ierpj, rpar, ipar);
      *cjold = *cj;
      *s = 100.0;
      if (ires < 0 || ierpj != 0) break;
    }
    const int muldel = 0, maxit = kMaxIterations;
    DNSK(system, x, y, yp, neq, psol, wt, rpar, ipar, savr, delta, e, wm, iwm, cj, sqrtn, rsqrtn,
         &eplin, epcon, s, &confac, &tolnew, &muldel, &maxit, &ires, &iersl, &iernew);
    if (iernew > 0 && *jcalc != 0) {
      // A failure with an old preconditioner: again with a new one.
      *jcalc = -1;
      continue;
    }
    if (iernew != 0) break;
    if (*nonneg != 0 && !ClipToNonNegative(n, y, delta, e, neq, wt, epcon, rpar, ipar)) break;
    *jcalc = 1;
    return;
  }
  if (ires <= -2 || iersl < 0) {
    *iernls = -1;
    // Of the two unrecoverable codes that of the linear solver is stored last and wins.
    if (ires <= -2) *idid = -11;
    if (iersl < 0) *idid = -13;
  } else {
    *iernls = 1;
    if (ires == -1) *idid = -10;
    if (ierpj != 0) *idid = -5;
    if (iersl > 0) *idid = -14;
  }
  *jcalc = 1;
}

void DNSK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
          DaskrPreconditionerSolve psol, double* wt, double* rpar, int* ipar, double* savr,
          double* delta, double* e, double* wm, int* iwm, const double* cj, const double* sqrtn,
          const double* rsqrtn, const double* eplin, const double* epcon, double* s,
          const double* confac, const double* tolnew, const int* muldel, const int* maxit,
          int* ires, int* iersl, int* iernew) {
  const int n = *neq;
  std::fill(e, e + n, 0.0);
  double oldnrm = 0.0;
  for (int m = 0;;) {
    ++iwm[kNonlinearIterations];
    if (*muldel == 1)
      for (int i = 0; i < n; ++i) delta[i] *= *confac;
    // The linear solver overwrites delta with the correction, so the residual it belongs to is
    // kept in savr and passed along.
    std::copy(delta, delta + n, savr);
    double rhok = 0.0;
    DSLVK(system, neq, y, x, yp, savr, delta, wt, wm, iwm, ires, psol, iersl, cj, eplin, sqrtn,
          rsqrtn, &rhok, rpar, ipar);
    // Any nonzero code stops the iteration before the correction reaches y; whether it can be
    // retried is decided from its sign at the end.
    if (*ires != 0 || *iersl != 0 || BadCorrection(n, delta, cj)) break;
    const int verdict =
        ApplyCorrection(neq, m, delta, wt, cj, y, yp, e, tolnew, epcon, &oldnrm, s, rpar, ipar);
    if (verdict > 0) return;
    if (verdict < 0) break;
    if (++m >= *maxit) break;
    ++iwm[kResiduals];
    NewtonResidual(system, x, y, yp, cj, delta, ires, rpar, ipar, false, true);
    if (*ires < 0) break;
  }
  *iernew = (*ires <= -2 || *iersl < 0) ? -1 : 1;
}
