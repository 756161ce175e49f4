// One internal step: prediction, functional or Newton correction, local error test and the
// recovery from failures.
#include <algorithm>
#include <cmath>

#include "cv_internal.h"

namespace steering_cv {

namespace {

// Floor on how fast the rate estimate may fall: from 1.0, one quick iteration can lower crate to
// 0.3 at most.
constexpr double CRDOWN = 0.3;
constexpr double RDIV = 2.0;
// A gamrat of 1.31 forces a new setup, one of 1.2 does not.
constexpr double DGMAX = 0.3;
constexpr int MSBP = 20;
constexpr double ETACF = 0.25;
constexpr double ETAMIN = 0.1;
constexpr double ETAMXF = 0.2;
constexpr int MXNEF1 = 3;
constexpr int SMALL_NEF = 2;
constexpr int LONG_WAIT = 10;
// Lets a step size that roundoff left slightly above hmin still count as being at hmin.
constexpr double HMIN_FUZZ = 1.000001;
// Below this step size the failure limits maxnef and maxncf end a step.
constexpr double H_LIMIT_TINY = 1e-10;
// A nearly converged Newton iteration may continue up to this many iterations.
constexpr double DCON_NEARLY = 1.1;
constexpr int MAX_NEARLY = 5;

// Solves the corrector by fixed-point iteration, without any matrix: each pass forms rl1 * (h *
// f(y) - zn[1]) as the new total correction and adds it to the prediction zn[0]. Convergence is
// judged by how much that correction changed since the last pass.
int FunctionalIteration(CVodeMem cv_mem) {
  cv_mem->crate = 1.0;
  int retval = cv_mem->f(cv_mem->tn, cv_mem->zn[0], cv_mem->tempv, cv_mem->f_data);
  cv_mem->nfe++;
  if (retval < 0) return CV_RHSFUNC_FAIL;
  if (retval > 0) return NLS_RHSFUNC_RECVR;
  N_VConst(0.0, cv_mem->acor);

  int m = 0;
  double delp = 0.0;
  for (;;) {
    cv_mem->nni++;
    N_VLinearSum(cv_mem->h, cv_mem->tempv, -1.0, cv_mem->zn[1], cv_mem->tempv);
    N_VScale(cv_mem->rl1, cv_mem->tempv, cv_mem->tempv);
    N_VLinearSum(1.0, cv_mem->zn[0], 1.0, cv_mem->tempv, cv_mem->y);
    // acor briefly holds the change between the new and the previous correction, so its norm can
    // be taken; the copy below then makes it the full correction again.
    N_VLinearSum(1.0, cv_mem->tempv, -1.0, cv_mem->acor, cv_mem->acor);
    const double del = N_VWrmsNorm(cv_mem->acor, cv_mem->ewt);
    N_VScale(1.0, cv_mem->tempv, cv_mem->acor);
    if (m > 0) cv_mem->crate = std::max(CRDOWN * cv_mem->crate, del / delp);
    // With del 0.5, crate 0.3 and tq[4] 0.2 this gives 0.75, which is accepted. Capping crate at 1
    // keeps a slow rate from tightening the test further.
    const double dcon = del * std::min(1.0, cv_mem->crate) / cv_mem->tq[4];
    if (dcon <= 1.0) {
      // In the first pass acor started from zero, so the change just measured is the whole
      // correction and needs no second norm.
      cv_mem->acnrm = (m == 0) ? del : N_VWrmsNorm(cv_mem->acor, cv_mem->ewt);
      return NLS_SOLVED;
    }
    ++m;
    // Growth is judged from the second iteration on, since delp is still 0 before that.
    if (m == cv_mem->maxcor || (m >= 2 && del > RDIV * delp)) return NLS_CONV_FAIL;
    delp = del;
    retval = cv_mem->f(cv_mem->tn, cv_mem->y, cv_mem->tempv, cv_mem->f_data);
    cv_mem->nfe++;
    if (retval < 0) return CV_RHSFUNC_FAIL;
    if (retval > 0) return NLS_RHSFUNC_RECVR;
  }
}

// Components whose derivative and history are exactly zero must not drift through roundoff
// of the linear solve.
void KeepExactZeros(CVodeMem cv_mem, N_Vector b) {
  const double* ftemp = N_VGetArrayPointer(cv_mem->ftemp);
  double* bd = N_VGetArrayPointer(b);
  const sunindextype n = N_VGetLength(b);
  const int q = cv_mem->q;
  for (sunindextype j = 0; j < n; ++j) {
    // Only a nonzero value below uround with a zero derivative is a candidate; the others skip the
    // scan of the history.
    if (ftemp[j] != 0.0 || bd[j] == 0.0 || std::fabs(bd[j]) >= cv_mem->uround) continue;
    bool historyZero = true;
    for (int i = 1; i <= q && historyZero; ++i)
      historyZero = N_VGetArrayPointer(cv_mem->zn[i])[j] == 0.0;
    if (historyZero) bd[j] = 0.0;
  }
}

// Iterates on the correction acor: each pass solves for an increment whose right-hand side is
// gamma * f - (rl1 * zn[1] + acor). NLS_TRY_AGAIN asks NewtonSolve to start over from the
// prediction, with a fresh setup if the module has one; other results end the solve.
int NewtonIteration(CVodeMem cv_mem) {
  cv_mem->mnewt = 0;
  int m = 0;
  double del = 0.0;
  double delp = 0.0;
  // A vector type may offer no direct access to its elements; the zero check is then skipped.
  const bool exactZeros = cv_mem->ftemp->ops->nvgetarraypointer != nullptr;
  for (;;) {
    N_VLinearSum(cv_mem->rl1, cv_mem->zn[1], 1.0, cv_mem->acor, cv_mem->tempv);
    N_VLinearSum(cv_mem->gamma, cv_mem->ftemp, -1.0, cv_mem->tempv, cv_mem->tempv);
    int retval = cv_mem->lsolve(cv_mem, cv_mem->tempv, cv_mem->ewt, cv_mem->y, cv_mem->ftemp);
    cv_mem->nni++;
    if (retval < 0) return CV_LSOLVE_FAIL;
    if (retval > 0) {
      // With jcur set the matrix already came from a current Jacobian, so another setup would not
      // help.
      if (!cv_mem->jcur && cv_mem->setupNonNull) return NLS_TRY_AGAIN;
      return NLS_CONV_FAIL;
    }
    if (exactZeros) KeepExactZeros(cv_mem, cv_mem->tempv);
    if (cv_mem->damping) N_VScale(0.5, cv_mem->tempv, cv_mem->tempv);

    del = N_VWrmsNorm(cv_mem->tempv, cv_mem->ewt);
    N_VLinearSum(1.0, cv_mem->acor, 1.0, cv_mem->tempv, cv_mem->acor);
    N_VLinearSum(1.0, cv_mem->zn[0], 1.0, cv_mem->acor, cv_mem->y);
    if (m > 0) cv_mem->crate = std::max(CRDOWN * cv_mem->crate, del / delp);
    const double dcon = del * std::min(1.0, cv_mem->crate) / cv_mem->tq[4];

    if (dcon <= 1.0) {
      cv_mem->acnrm = (m == 0) ? del : N_VWrmsNorm(cv_mem->acor, cv_mem->ewt);
      // This is the same quotient that ErrorTest compares with 1. With acnrm 0.6 and tq[2] 0.5 it
      // is 1.2, so the solve is repeated once with halved increments; the damping flag prevents a
      // second repeat.
      const double ratio = cv_mem->acnrm / cv_mem->tq[2];
      // A narrow error-test miss is worth one more try with a fresh matrix and damping.
      if (ratio > 1.0 && ratio < 1.5 && !cv_mem->damping) {
        cv_mem->damping = 1;
        return NLS_TRY_AGAIN;
      }
      cv_mem->damping = 0;
      // From here on the matrix counts as old, so trouble in a later solve may ask for a new
      // Jacobian.
      cv_mem->jcur = 0;
      return NLS_SOLVED;
    }

    cv_mem->mnewt = ++m;
    const bool limit = m >= cv_mem->maxcor || (m >= 2 && del > RDIV * delp);
    // With maxcor 3 and dcon 1.05, the limit reached at m = 3 is waived and waived again at m = 4,
    // but not at m = 5.
    if (limit && !(dcon < DCON_NEARLY && m < MAX_NEARLY)) {
      cv_mem->damping = 0;
      if (cv_mem->jcur) return NLS_CONV_FAIL;
      if (cv_mem->setupNonNull) return NLS_TRY_AGAIN;
      return NLS_CONV_FAIL;
    }

    delp = del;
    retval = cv_mem->f(cv_mem->tn, cv_mem->y, cv_mem->ftemp, cv_mem->f_data);
    cv_mem->nfe++;
    if (retval < 0) return CV_RHSFUNC_FAIL;
    if (retval > 0) {
      if (cv_mem->jcur || !cv_mem->setupNonNull) return NLS_RHSFUNC_RECVR;
      return NLS_TRY_AGAIN;
    }
  }
}

int NewtonSolve(CVodeMem cv_mem, int nflag) {
  // The setup may use these three vectors as scratch space because their contents are not needed
  // yet: acor and y are filled after it, and tempv is formed anew in the first Newton pass.
  N_Vector vtemp1 = cv_mem->acor;
  N_Vector vtemp2 = cv_mem->y;
  N_Vector vtemp3 = cv_mem->tempv;
  // An error-test failure does not speak against the matrix, so it is passed on as no failure;
  // after a convergence failure the setup is told otherwise.
  int convfail =
      (nflag == STEP_FIRST_CALL || nflag == STEP_PREV_ERR_FAIL) ? CV_NO_FAILURES : CV_FAIL_OTHER;
  bool callSetup = false;
  if (cv_mem->setupNonNull) {
    // Outside of failures, the matrix is renewed on the first step, after MSBP steps since the
    // last setup, or when gamma has moved too far from the value it was built with.
    callSetup = nflag == STEP_PREV_CONV_FAIL || nflag == STEP_PREV_ERR_FAIL || cv_mem->nst == 0 ||
                cv_mem->nst >= cv_mem->nstlp + MSBP || std::fabs(cv_mem->gamrat - 1.0) > DGMAX;
  } else {
    cv_mem->crate = 1.0;
  }

  for (;;) {
    int retval = cv_mem->f(cv_mem->tn, cv_mem->zn[0], cv_mem->ftemp, cv_mem->f_data);
    cv_mem->nfe++;
    if (retval < 0) return CV_RHSFUNC_FAIL;
    if (retval > 0) return NLS_RHSFUNC_RECVR;

    if (callSetup) {
      int jcur = 0;
      const int ier = cv_mem->lsetup(cv_mem, convfail, cv_mem->zn[0], cv_mem->ftemp, &jcur, vtemp1,
                                     vtemp2, vtemp3);
      cv_mem->jcur = jcur;
      cv_mem->nsetups++;
      callSetup = false;
      // The matrix now belongs to the present gamma, so the ratio and the convergence rate start
      // again at 1, and the MSBP count starts from this step.
      cv_mem->gamrat = cv_mem->crate = 1.0;
      cv_mem->gammap = cv_mem->gamma;
      cv_mem->nstlp = cv_mem->nst;
      if (ier < 0) return CV_LSETUP_FAIL;
      if (ier > 0) return NLS_CONV_FAIL;
    }

    N_VConst(0.0, cv_mem->acor);
    N_VScale(1.0, cv_mem->zn[0], cv_mem->y);
    const int ier = NewtonIteration(cv_mem);
    if (ier != NLS_TRY_AGAIN) return ier;
    // The damped retry also comes without a setup operation; only a module with one is set up.
    callSetup = cv_mem->setupNonNull != 0;
    convfail = CV_FAIL_BAD_J;
  }
}

// Turns the solver's result into the next move of CVStep: go on to the error test, predict again
// with a smaller step, or give up. Each failure passes through CVRestore before either of the last
// two.
int HandleNonlinearFlag(CVodeMem cv_mem, int* nflagPtr, double saved_t, int* ncfPtr) {
  const int nflag = *nflagPtr;
  if (nflag == NLS_SOLVED) return STEP_DO_ERROR_TEST;

  cv_mem->ncfn++;
  CVRestore(cv_mem, saved_t);
  if (nflag == CV_LSETUP_FAIL || nflag == CV_LSOLVE_FAIL || nflag == CV_RHSFUNC_FAIL) return nflag;

  (*ncfPtr)++;
  // Stays at 1 through CVPrepareNextStep, so a step that had a failure is not followed by growth;
  // CVStep then puts ETAMAX back.
  cv_mem->etamax = 1.0;
  const double habs = std::fabs(cv_mem->h);
  // Reaching maxncf is not enough to stop while the step is still H_LIMIT_TINY or larger; only
  // being at hmin ends it regardless of the count.
  if (habs <= cv_mem->hmin * HMIN_FUZZ || (*ncfPtr >= cv_mem->maxncf && habs < H_LIMIT_TINY)) {
    if (nflag == NLS_CONV_FAIL) return CV_CONV_FAILURE;
    if (nflag == NLS_RHSFUNC_RECVR) return CV_REPTD_RHSFUNC_ERR;
  }
  // With hmin 5e-4 and a step of 1e-3 the factor is 0.5 instead of 0.25, so the cut does not go
  // below hmin.
  cv_mem->eta = std::max(ETACF, cv_mem->hmin / habs);
  // A reduced step too small to change the time in double precision could not make progress, so
  // repeated right-hand-side failures end here.
  if (nflag == NLS_RHSFUNC_RECVR && cv_mem->tretlast + cv_mem->eta * cv_mem->h == cv_mem->tretlast)
    return CV_REPTD_RHSFUNC_ERR;
  *nflagPtr = STEP_PREV_CONV_FAIL;
  CVRescale(cv_mem);
  return STEP_PREDICT_AGAIN;
}

// Accepts the step when dsm is at most 1. Otherwise it restores the history and picks a retry by
// the number of failures in this step: a smaller step up to MXNEF1, then a lower order, and at
// order 1 a restarted history.
int ErrorTest(CVodeMem cv_mem, int* nflagPtr, double saved_t, int* nefPtr, double* dsmPtr) {
  const double dsm = cv_mem->acnrm / cv_mem->tq[2];
  *dsmPtr = dsm;
  if (dsm <= 1.0) return CV_SUCCESS;

  (*nefPtr)++;
  cv_mem->netf++;
  *nflagPtr = STEP_PREV_ERR_FAIL;
  CVRestore(cv_mem, saved_t);

  const double habs = std::fabs(cv_mem->h);
  if (habs <= cv_mem->hmin * HMIN_FUZZ || (*nefPtr >= cv_mem->maxnef && habs < H_LIMIT_TINY))
    return CV_ERR_FAILURE;

  cv_mem->etamax = 1.0;
  if (*nefPtr <= MXNEF1) {
    // With dsm 2 and L 2 this is 1 / sqrt(12), about 0.289; from the second failure on, ETAMXF
    // lowers it to 0.2.
    double eta = 1.0 / (RPowerR(6.0 * dsm, 1.0 / cv_mem->L) + 1e-6);
    eta = std::max(ETAMIN, std::max(eta, cv_mem->hmin / habs));
    if (*nefPtr >= SMALL_NEF) eta = std::min(eta, ETAMXF);
    cv_mem->eta = eta;
    CVRescale(cv_mem);
    return STEP_TRY_AGAIN;
  }

  if (cv_mem->q > 1) {
    cv_mem->eta = std::max(ETAMIN, cv_mem->hmin / habs);
    // The adjustment must run while q still has the old order. Going from 3 to 2 then leaves L at
    // 3, which keeps L equal to q + 1.
    CVAdjustOrder(cv_mem, -1);
    cv_mem->L = cv_mem->q;
    cv_mem->q--;
    cv_mem->qwait = cv_mem->L;
    CVRescale(cv_mem);
    return STEP_TRY_AGAIN;
  }

  // Order 1 after repeated failures: restart the history from a fresh derivative.
  cv_mem->eta = std::max(ETAMIN, cv_mem->hmin / habs);
  // The step is scaled by hand instead of through CVRescale, because zn[1] is rebuilt below from
  // the new h and a fresh derivative at the restored time.
  cv_mem->h *= cv_mem->eta;
  cv_mem->next_h = cv_mem->h;
  cv_mem->hscale = cv_mem->h;
  cv_mem->qwait = LONG_WAIT;
  cv_mem->nscon = 0;
  const int retval = cv_mem->f(cv_mem->tn, cv_mem->zn[0], cv_mem->tempv, cv_mem->f_data);
  cv_mem->nfe++;
  if (retval < 0) return CV_RHSFUNC_FAIL;
  // At this point even a recoverable failure ends the step, as there is no derivative to restart
  // from.
  if (retval > 0) return CV_UNREC_RHSFUNC_ERR;
  N_VScale(cv_mem->h, cv_mem->tempv, cv_mem->zn[1]);
  return STEP_TRY_AGAIN;
}

}  // namespace

// Repeats predict, correct and test until a step passes or a limit is hit. nflag carries the
// reason of the last failure into the next NewtonSolve, and the two failure counts run over the
// whole step, not one attempt.
int CVStep(CVodeMem cv_mem) {
  const double saved_t = cv_mem->tn;
  int ncf = 0;
  int nef = 0;
  int nflag = STEP_FIRST_CALL;
  double dsm = 0.0;

  // A step size chosen after the previous step is taken over only now, before saved history is
  // used for the prediction.
  if (cv_mem->nst > 0 && cv_mem->hprime != cv_mem->h) CVAdjustParams(cv_mem);

  for (;;) {
    CVPredict(cv_mem);
    CVSetCoefficients(cv_mem);

    nflag =
        (cv_mem->iter == CV_FUNCTIONAL) ? FunctionalIteration(cv_mem) : NewtonSolve(cv_mem, nflag);
    const int kflag = HandleNonlinearFlag(cv_mem, &nflag, saved_t, &ncf);
    if (kflag == STEP_PREDICT_AGAIN) continue;
    if (kflag != STEP_DO_ERROR_TEST) return kflag;

    const int eflag = ErrorTest(cv_mem, &nflag, saved_t, &nef, &dsm);
    if (eflag == STEP_TRY_AGAIN) continue;
    if (eflag != CV_SUCCESS) return eflag;
    break;
  }

  CVCompleteStep(cv_mem);
  CVPrepareNextStep(cv_mem, dsm);
  if (cv_mem->sldeton) CVBDFStab(cv_mem);
  cv_mem->etamax = ETAMAX;
  // Scales the correction into the local error estimate; its weighted norm is then dsm. It comes
  // last, after the calls that complete this step and prepare the next.
  N_VScale(1.0 / cv_mem->tq[2], cv_mem->acor, cv_mem->acor);
  return CV_SUCCESS;
}

}  // namespace steering_cv
