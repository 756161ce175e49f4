// One step of the DASSL method, its iteration matrix and the linear solves.
//
// The step predicts y and y' from the modified divided differences phi, corrects them by
// a Newton iteration on G(y) = F(t, y, cj (y - y_pred) + y'_pred) (at most four
// iterations, convergence-rate estimate s), and from the error estimates at orders k - 1,
// k and k + 1 chooses the order and the step of the next step. A converged step is
// always accepted. At its end the step asks the model for discontinuities and locates a
// reported one in time by bisection on the interpolant.
#include <algorithm>
#include <cmath>

#include "DASSL.h"
#include "LAfuncs.h"
#include "autolinear.h"
#include "bandlu.h"
#include "bdfstep.h"
#include "dassl_internal.h"
#include "disclog.h"
#include "discon.h"
#include "dsparse.h"
#include "equilibration.h"
#include "extra.h"
#include "kormessage.h"
#include "korsystem.h"
#include "linearisation.h"
#include "numerics.h"
#include "perffile.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "sparse.h"
#include "statestatus.h"
#include "stepevents.h"

namespace {

ProcessVector<double> stepDelta, stepE, jacobianColumn;
StepRestartCounters restarts;
uint64_t restartsRun = 0;  // the run whose restarts they count
int panicFailure = 0;

constexpr double kXrate = 0.25;
constexpr int kMaxIterations = 4;

// The residual of a corrector evaluation at t.
void CorrectorResidual(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                       bool predicted) {
  SetDisconTime(t);
  int mode = 1;
  if (predicted) SetInJacobian();
  evalfunc(system, t, y, yp, delta, &mode);
  if (predicted) ClearInJacobian();
}

void StepEvaluation(GlobalSystem* system, double t, double* y, double* yp, double* delta, int* mode,
                    void*) {
  evalfunc(system, t, y, yp, delta, mode);
}

// The increment of column i of a difference Jacobian, rounded to a representable change.
double Increment(double y, double hyp, double wt, double squr) {
  double del = squr * std::max({std::fabs(y), std::fabs(hyp), std::fabs(wt)});
  del = kor_d_sign(&del, &hyp);
  return (y + del) - y;
}

}  // namespace

int& DasslPanicFailure() { return panicFailure; }

void ddaslv(const SparseMatrix* J, const int* neq, double* b, const double* wm, const int* iwork) {
  switch (iwork[3]) {
    case 3:
      return;
    case 4:
    case 5: {
      int ml = iwork[0], mu = iwork[1];
      int lda = 2 * ml + mu + 1, job = 0;
      dgbsl(wm, &lda, neq, &ml, &mu, iwork + 20, b, &job);
      return;
    }
    default:
      if (J->isSparse)
        SparseLUSolve(J, b);
      else
        lusolve(J->dense, neq, J->pivotRow, b);
  }
}

void ddajac(GlobalSystem* system, SparseMatrix* J, const int* neq, const double* x, double* y,
            double* yp, const double* delta, const double* cj, const double* h, int* ier,
            const double* wt, double* column, double* wm, int* iwork, const double* uround,
            const int* ntemp) {
  const int n = *neq;
  *ier = 0;
  CountJacobianEvaluation(system);
  SetJacobianInProgress(1);
  const double squr = std::sqrt(*uround);
  switch (iwork[3]) {
    case 2: {
      ClearSparseMatrix(J);
      const bool fullEvaluation = n < 4 || IsFullJacobianEvaluation();
      for (int i = 0; i < n; ++i) {
        double del = Increment(y[i], *h * yp[i], wt[i], squr);
        double ySaved = y[i], ypSaved = yp[i];
        y[i] += del;
        yp[i] += *cj * del;
        ++iwork[11];
        std::copy(delta, delta + n, column);
        if (fullEvaluation || !system->residualColumnSlot) {
          int mode = 1;
          evalfunc(system, *x, y, yp, column, &mode);
        } else {
          system->residualColumnSlot(system, *x, y, yp, column, i);
        }
        for (int k = 0; k < n; ++k) column[k] = (column[k] - delta[k]) / del;
        StoreLAColumn(J, i, column);
        y[i] = ySaved;
        yp[i] = ypSaved;
      }
      if (J->isSparse)
        SparseLUFactor(J, ier);
      else
        lufactor(J->dense, neq, J->pivotRow, ier);
      // A singular matrix from one-sided differences: the linear-analysis differences,
      // central and extrapolated, give a second chance.
      if (*ier != 0) ComputeIterationMatrixByLA(system, J, *x, n, *cj, y, yp, ier);
      break;
    }
    case 5: {
      int ml = iwork[0], mu = iwork[1];
      int mband = ml + mu + 1;
      int mba = std::min(mband, n);
      int meband = mband + ml;
      int meb1 = meband - 1;
      int msave = n / mband + 1;
      double* ySave = wm + *ntemp;
      double* ypSave = ySave + msave;
      std::fill(wm, wm + *ntemp, 0.0);
      for (int j = 1; j <= mba; ++j) {
        for (int k = j; k <= n; k += mband) {
          int slot = (k - j) / mband;
          ySave[slot] = y[k - 1];
          ypSave[slot] = yp[k - 1];
          double del = Increment(y[k - 1], *h * yp[k - 1], wt[k - 1], squr);
          y[k - 1] += del;
          yp[k - 1] += *cj * del;
        }
        ++iwork[11];
        int mode = 1;
        evalfunc(system, *x, y, yp, column, &mode);
        for (int k = j; k <= n; k += mband) {
          int slot = (k - j) / mband;
          y[k - 1] = ySave[slot];
          yp[k - 1] = ypSave[slot];
          double del = Increment(y[k - 1], *h * yp[k - 1], wt[k - 1], squr);
          int i1 = std::max(1, k - mu);
          int i2 = std::min(n, k + ml);
          int ii = k * meb1 - ml;
          for (int i = i1; i <= i2; ++i) wm[ii + i - 1] = (column[i - 1] - delta[i - 1]) / del;
        }
      }
      dgbfa(wm, &meband, neq, &ml, &mu, iwork + 20, ier);
      break;
    }
    case 3:
      break;
    default:
      KorFprintf(stderr, "\n\nThe iteration matrix of type %d cannot be formed.\n\n", iwork[3]);
      SetJacobianInProgress(0);
      KorExit(1);
  }
  SetJacobianInProgress(0);
}

void ddastp(GlobalSystem* system, SparseMatrix* J, double* tn, double* tdisc, double* y, double* yp,
            const int* neq, double* h, double* wt, int* info, int* idid, double* phi, double* wm,
            int* iwork, double* alpha, double* beta, double* gamma, double* psi, double* sigma,
            double* cj, double* cjold, double* hold, double* s, const double* hmin,
            const double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns,
            const int* nonNegative, const int* ntemp, double* minStep, double* maxStep,
            int64_t* bdfCounts, const double* wc, const int* markers, int* held, double* tret,
            double* yBefore, double* ypBefore, double* tout) {
  const int n = *neq;
  double* delta = stepDelta.Ensure(n, "ddastp");
  double* e = stepE.Ensure(n, "ddastp");
  double* column = jacobianColumn.Ensure(n, "ddajac");
  // A run does not start at a located discontinuity: its first step is checked, as every
  // step after the first one after a restart.
  if (info[0] == 0 && KorIsNewRun(&restartsRun))
    restarts = StepRestartCounters{.acceptedSinceRestart = 1};
  BeginImplicitStep(&restarts, *tn, info[0] == 0);
  *idid = 1;
  const double told = *tn;
  int singularFailures = 0;
  if (info[0] == 0) {
    iwork[13] = 0;
    iwork[14] = 0;
    *k = 1;
    *kold = 0;
    *hold = 0.0;
    psi[0] = *h;
    *cj = *cjold = 1.0 / *h;
    *s = 100.0;
    *jcalc = -1;
    *iphase = 0;
    *ns = 0;
    info[0] = 1;
  }

  for (;;) {  // one attempt of the step
    // Coefficients of the formulas of this step.
    bdf::Coefficients(*k, *kold, *h, *hold, ns, psi, alpha, beta, gamma, sigma);
    double alphas = 0.0;
    for (int i = 1; i <= *k; ++i) alphas -= 1.0 / i;
    const double cjlast = *cj;
    *cj = -alphas / *h;
    const double low = (1.0 - kXrate) / (1.0 + kXrate);
    if (*cj / *cjold < low || *cj / *cjold > 1.0 / low) *jcalc = -1;
    if (*cj != cjlast) *s = 100.0;
    bdf::ScaleDifferences(phi, n, *ns, *k, beta, false);
    *tn += *h;

    // Predictor and corrector; a corrector that fails on an old matrix is retried from
    // the predictor with a new one.
    bool converged = false, panic = false;
    int ier = 0;
    for (;;) {
      bdf::Predict(y, yp, n, phi, gamma, *k);
      const double pnorm = ddanrm(neq, y, wc);
      ++iwork[11];
      CorrectorResidual(system, *tn, y, yp, delta, true);
      if (*jcalc == -1) {
        ++iwork[12];
        *jcalc = 0;
        ddajac(system, J, neq, tn, y, yp, delta, cj, h, &ier, wt, column, wm, iwork, uround, ntemp);
        *cjold = *cj;
        *s = 100.0;
        if (ALA_IsActive() && (ALA_IsEveryStep() || ALA_StepTrigger(*tn)))
          ALA_DoLinearAnalysis(1, system, n, *tn, y, yp);
        if (ier != 0) break;
        singularFailures = 0;
      }
      std::fill(e, e + n, 0.0);
      bool retry = false, failed = false;
      double oldnrm = 0.0;
      for (int m = 0;;) {
        const double temp1 = 2.0 / (1.0 + *cj / *cjold);
        for (int i = 0; i < n; ++i) {
          delta[i] *= temp1;
          if (held[i] && delta[i] != 0.0) held[i] = 0;
        }
        ddaslv(J, neq, delta, wm, iwork);
        if (findbadnum(n, delta) || isbadnum(*cj)) {
          failed = true;
          break;
        }
        for (int i = 0; i < n; ++i) {
          if (held[i]) delta[i] = 0.0;
          y[i] -= delta[i];
          e[i] -= delta[i];
          yp[i] -= *cj * delta[i];
        }
        const double delnrm = ddanrm(neq, delta, wc);
        if (delnrm <= 100.0 * *uround * pnorm) {
          converged = true;
          break;
        }
        if (m > 0) {
          double rate = std::pow(delnrm / oldnrm, 1.0 / m);
          if (rate > 0.9) {
            retry = true;
            break;
          }
          *s = rate / (1.0 - rate);
        } else {
          oldnrm = delnrm;
        }
        if (*s * delnrm <= 0.33) {
          converged = true;
          break;
        }
        if (++m >= kMaxIterations) {
          retry = true;
          break;
        }
        ++iwork[11];
        CorrectorResidual(system, *tn, y, yp, delta, false);
      }
      if (converged || failed || !retry || *jcalc == 0) break;
      *jcalc = -1;
    }
    if (converged && TestPanicStepReduction()) {
      converged = false;
      panic = true;
    }
    if (converged && *nonNegative) {
      for (int i = 0; i < n; ++i) delta[i] = std::min(y[i], 0.0);
      if (ddanrm(neq, delta, wt) > 0.33) {
        converged = false;
      } else {
        for (int i = 0; i < n; ++i) {
          e[i] -= delta[i];
          y[i] -= delta[i];
        }
      }
    }
    *jcalc = 1;

    if (!converged) {
      // The corrector failed: back to the start of the step.
      panicFailure = panic ? 1 : 0;
      *iphase = 1;
      if (ALA_IsActive()) ALA_DropJobsAfter(told);
      *tn = told;
      bdf::UndoStep(phi, n, *ns, *k, beta, psi, *h);
      ++iwork[14];
      if (ier == 0) {
        *h /= 10.0;
        if (*h <= 0.0) *idid = -7;
        ddatrp(tn, tn, y, yp, neq, k, phi, psi);
        return;
      }
      ++singularFailures;
      *h *= 0.25;
      if (singularFailures < 3 && std::fabs(*h) >= *hmin) continue;
      *idid = -8;
      ddatrp(tn, tn, y, yp, neq, k, phi, psi);
      return;
    }

    // Error estimates at orders k, k - 1 and k - 2; they choose the order, they reject
    // nothing.
    panicFailure = 0;
    auto norm = [&](const double* v) { return MaskedNorm(neq, v, wt, markers); };
    const bdf::ErrorEstimates estimates = bdf::EstimateErrors(*k, n, phi, e, sigma, delta, norm);
    int controlling = 1;
    FindControllingState(neq, delta, wt, &controlling);
    IncrementStepControlCount(system, controlling);

    // The step is taken: order and step size of the next one, then the differences.
    *idid = 1;
    ++iwork[10];
    const int kUsed = *k, maxord = iwork[2];
    *hold = *h;
    bdf::ChooseOrderAndStep(k, *kold, maxord, *ns, iphase, h, estimates, n, phi, e, delta, norm);
    *kold = kUsed;
    bdf::UpdateDifferences(phi, n, kUsed, maxord, e);

    // Statistics.
    ++bdfCounts[*kold - 1];
    int64_t total = 0;
    for (int i = 0; i < 5; ++i) total += bdfCounts[i];
    if ((total - 1) % 1000 == 0) WritePerfEventSC(system);
    if (total % 1000 == 0) WritePerfEventDISC(system);
    *minStep = std::min(*minStep, *hold);
    *maxStep = std::max(*maxStep, *hold);
    RecordStepSize(system, *hold);

    // Discontinuities, discrete updates and analyses of the step.
    const StepResidual residual{StepEvaluation, nullptr, ConsistentStart().stateProtection != 0};
    *idid =
        FinishAcceptedStep(system, residual, &restarts, GetMaxConsecutiveRestarts(), told, tn, neq,
                           kold, phi, psi, y, yp, delta, tdisc, tret, yBefore, ypBefore, tout);
    return;
  }
}
