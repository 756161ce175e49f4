// The consistent start: steady states of stabilizing runs and consistent initial values
// of implicit models at a fixed time, by a damped Newton iteration embedded in a
// pseudo-transient continuation. Each pass solves F(v) - (v - x)/e = 0 for the unknowns
// v (values of free unknowns, derivatives of locked ones) from the last accepted point
// x; the pseudo-time step h grows tenfold after easy passes and shrinks after failures,
// so that far from the solution the iteration marches in pseudo time and near it is
// plain Newton. Discontinuities met on the way are located by bisection in the space of
// the unknowns.
#include <algorithm>
#include <cmath>

#include "DASSL.h"
#include "dassl_internal.h"
#include "discon.h"
#include "equilibration.h"
#include "kormessage.h"
#include "korsystem.h"
#include "numerics.h"
#include "perffile.h"
#include "runflags.h"
#include "statestatus.h"

namespace {

// Buffers and counters that stay allocated between calls. The passes and the driver loop share
// them partly by argument and partly through this object. scratch is overwritten by each pass, by
// the rank analysis and by ddaini, so nothing in it survives those calls.
struct ConsistentStartWork {
  ProcessVector<double> x;        // last accepted unknowns
  ProcessVector<double> wt;       // rtol |x| + atol
  ProcessVector<double> delta;    // residual
  ProcessVector<double> scratch;  // second residual buffer; ddaini's new values
  ProcessVector<double> ypNew;    // derivatives from ddaini
  ProcessVector<double> e;        // pseudo-time divisors
  // An entry stays 1 only while its residual has been exactly zero at each Newton evaluation since
  // the last reset; the Newton update leaves such an unknown where it is.
  ProcessVector<int> zeroResidual;
  ProcessVector<int> kinds;
  uint64_t run = 0;  // the run whose options the settings hold
  int firstPassFlag = 1;
  double h = 1e30;
  double tSum = 0.0;
  double tPrev = 0.0;
  // -1 asks the next Newton iteration for a new matrix; a successful factorisation sets it to 0.
  int jacState = -1;
  int maxIter = 20;
  int jacobiansThisPass = 0;
};
ConsistentStartWork work;

// evalfunc's copy of the states under state protection, and its own mode word.
ProcessVector<double> protectedStates;
// The model gets this word instead of the caller's under state protection, so the caller's mode
// changes only through the explicit step from 2 to 3 in evalfunc.
int protectedMode = 0;
int evalfuncUnknowns = 0;

ProcessVector<double> locateP, locateQ;
ProcessVector<double> ainiColumn;

// The unknown of entry i: its value for kinds 0 and 1, its derivative for 2 and 3.
inline double& Unknown(int i, double* y, double* yp, const int* kinds) {
  return kinds[i] < 2 ? y[i] : yp[i];
}

// These weights are divisors, unlike the reciprocals that ewset stores for lsoda. With rtol 1e-6,
// atol 1e-6 and x = 200 the weight is 2.01e-4.
void Weights(int n, const double* rtol, const double* atol, const double* x, double* wt) {
  for (int i = 0; i < n; ++i) wt[i] = rtol[i] * std::fabs(x[i]) + atol[i];
}

void Output(GlobalSystem* system, double t, double* y, double* yp) {
  if (!system->outputCallSlot) return;
  int flag = 1;
  system->outputCallSlot(system, t, y, yp, &flag);
}

}  // namespace

ConsistentStartSettings& ConsistentStart() {
  static ConsistentStartSettings settings;
  return settings;
}

int* ConsistentStartKinds(int neq) { return work.kinds.Ensure(neq, "myaini"); }

// Sets how many states evalfunc copies under state protection, so it has to be called with the
// system's size before the first protected evaluation.
void SetDaeUnknowns(int neq) { evalfuncUnknowns = neq; }

// Root mean square of v/w over the entries of kind 0 and 1. Two free entries with quotients 3 and
// 4 give sqrt(25/2), about 3.54, however many locked ones lie between them. Without free entries
// the result is 0, which passes the convergence test of ConsistentStartPass.
double FreeUnknownsNorm(const int* n, const double* v, const double* w) {
  const int* kinds = ConsistentStartKinds(*n);
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < *n; ++i) {
    if (kinds[i] >= 2) continue;
    double r = v[i] / w[i];
    sum += r * r;
    ++count;
  }
  return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// Modes 0 and 5 reach the model with the caller's own array even under state protection, so states
// that the model assigns there are kept. In the other modes the model works on a copy, and what it
// writes to the states is dropped.
void evalfunc(GlobalSystem* system, double t, double* y, double* yp, double* delta, int* mode) {
  if (!ConsistentStart().stateProtection || *mode == 0 || *mode == 5) {
    system->residualSlot(system, t, y, yp, delta, mode);
    return;
  }
  int n = evalfuncUnknowns;
  double* copy = protectedStates.Ensure(n, "evalfunc");
  std::copy(y, y + n, copy);
  ClearStateAssigned();
  system->residualSlot(system, t, copy, yp, delta, &protectedMode);
  // An assignment to the copy is lost, so it is reported as an event instead: mode 3 makes myaini
  // start the bisection, and inside the bisection it marks the midpoint as lying on the event
  // side. The flag is cleared before the call so that an older assignment does not count.
  if (WasStateAssigned() == 1 && *mode == 2) *mode = 3;
}

// Bisects the straight line between x, the last accepted unknowns, and the unknowns in y and yp,
// where the event was reported. All entries move together, so one evaluation decides for the whole
// vector. On return x is the last point found without the event, and y and yp hold the side with
// it, from which myaini goes on.
void LocateDiscontinuity(GlobalSystem* system, int neq, double t, double* y, double* yp, double* x,
                         double* delta, int* mode) {
  const int* kinds = ConsistentStartKinds(neq);
  double* p = locateP.Ensure(neq, "LocateDiscontinuity");
  double* q = locateQ.Ensure(neq, "LocateDiscontinuity");
  if (ConsistentStart().stateProtection) {
    for (int i = 0; i < neq; ++i) {
      p[i] = kinds[i] < 2 ? x[i] : y[i];
      q[i] = kinds[i] < 2 ? yp[i] : x[i];
    }
    EvaluateResidual(system, t, p, q, delta, 0);
  }
  // Fills the halves of p and q that are not unknowns: the values of locked entries and the
  // derivatives of free ones. They stay fixed while the loop writes midpoints into the other
  // halves.
  for (int i = 0; i < neq; ++i) {
    if (kinds[i] >= 2)
      p[i] = y[i];
    else
      q[i] = yp[i];
  }
  // Each bisection halves every interval, so the doubles run out after some 1100
  // rounds; the bound only guards against values that never meet (NaN).
  for (int round = 0; round < 4000 && *mode != 4; ++round) {
    // Stays true only if each midpoint has rounded to one of its ends, so that no double lies
    // between them. Entries whose ends are equal meet this at once and do not prolong the search.
    // The last midpoint is still evaluated, so mode describes it.
    bool finished = true;
    for (int i = 0; i < neq; ++i) {
      double right = kinds[i] < 2 ? y[i] : yp[i];
      double middle = (x[i] + right) * 0.5;
      (kinds[i] < 2 ? p[i] : q[i]) = middle;
      if (middle != x[i] && middle != right) finished = false;
    }
    *mode = 2;
    evalfunc(system, t, p, q, delta, mode);
    if (finished) break;
    if (*mode == 4) break;
    for (int i = 0; i < neq; ++i) {
      double middle = kinds[i] < 2 ? p[i] : q[i];
      if (*mode == 2)
        x[i] = middle;
      else
        (kinds[i] < 2 ? y[i] : yp[i]) = middle;
    }
  }
}

// Both run flags are cleared before the closing evaluation, so the model makes its mode 0 update
// under the flags of an ordinary run. After a stop request the model is not called again.
void EndConsistentStart(GlobalSystem* system, double t, double* y, double* yp, double* delta) {
  ClearStabilizingRun();
  ClearConsistentStartRun();
  if (!system->stopRequest) EvaluateResidual(system, t, y, yp, delta, 0);
}

// Takes one implicit Euler step of size h from y and yp and leaves the result in yNew and ypNew;
// the inputs stay untouched. Only a singular matrix leads to a retry, with h halved, for at most
// three attempts and not below hmin. The halved h remains with the caller. idid is 1 on success
// and -12 on failure.
void ddaini(GlobalSystem* system, SparseMatrix* J, const double* t, const double* y,
            const double* yp, double* yNew, double* ypNew, const int* neq, double* h, double* wt,
            int* idid, double* delta, double* rwork, int* iwork, const double* hmin,
            const double* uround, const int* nonNegative, const int* ntemp, const double* rtol,
            const double* atol) {
  const int n = *neq;
  double* column = ainiColumn.Ensure(n, "ddaini");
  *idid = 1;
  int mode = 1;
  std::copy(y, y + n, yNew);
  std::copy(yp, yp + n, ypNew);
  int singular = 0;
  for (;;) {
    double cj = 1.0 / *h;
    double x1 = *t + *h;
    bool matrixDue = true, converged = false, singularMatrix = false;
    double previous = 1e60;
    for (int i = 0; i < n; ++i) yNew[i] += *h * ypNew[i];
    for (int m = 0;;) {
      evalfunc(system, x1, yNew, ypNew, delta, &mode);
      mode = 1;
      if (TestPanicStepReduction()) break;
      Weights(n, rtol, atol, yNew, wt);
      if (matrixDue) {
        ++iwork[12];
        int ier = 0;
        ddajac(system, J, neq, &x1, yNew, ypNew, delta, &cj, h, &ier, wt, column, rwork + 40, iwork,
               uround, ntemp);
        matrixDue = false;
        if (ier != 0) {
          singularMatrix = true;
          break;
        }
      }
      // Shortening the correction makes the iteration steadier but only linearly convergent: on a
      // linear problem a quarter of the error is left each time, 1, 0.25, 0.0625 and so on.
      for (int i = 0; i < n; ++i) delta[i] *= 0.75;
      ddaslv(J, neq, delta, rwork + 40, iwork);
      if (findbadnum(n, delta) || isbadnum(cj)) break;
      // Moving the derivative by cj = 1/h times the change of the value keeps yNew = y + h ypNew
      // true, as the predictor set it up.
      for (int i = 0; i < n; ++i) {
        yNew[i] -= delta[i];
        ypNew[i] -= cj * delta[i];
      }
      double ynorm = ddanrm(neq, yNew, wt);
      double dnorm = ddanrm(neq, delta, wt);
      // A small correction is not enough: it must also have stopped shrinking, which means that
      // round-off has been reached. As previous starts at 1e60, an ordinary first correction
      // cannot end the loop.
      if (dnorm <= 100.0 * *uround * ynorm && dnorm >= previous) {
        converged = true;
        break;
      }
      previous = dnorm;
      if (++m == 100) break;
      if (m % 5 == 0) matrixDue = true;
    }
    // Slightly negative values are raised to zero and the derivatives follow by cj. If the
    // negative parts are large against the weights, the step counts as failed.
    if (converged && *nonNegative) {
      for (int i = 0; i < n; ++i) delta[i] = std::min(yNew[i], 0.0);
      if (ddanrm(neq, delta, wt) > 0.33) {
        converged = false;
      } else {
        for (int i = 0; i < n; ++i) {
          yNew[i] -= delta[i];
          ypNew[i] -= cj * delta[i];
        }
      }
    }
    if (converged) return;
    std::copy(y, y + n, yNew);
    std::copy(yp, yp + n, ypNew);
    if (singularMatrix) {
      ++singular;
      *h *= 0.5;
      if (singular < 3 && std::fabs(*h) >= *hmin) continue;
    }
    *idid = -12;
    return;
  }
}

// Runs the Newton iteration of one pass. converged means that the model's own residual was already
// small at the start, so the whole search is over; success means that this pass's pseudo-time
// equation is solved. With neither set, y and yp may hold a half-finished iterate, and myaini puts
// the accepted point back.
void ConsistentStartPass(GlobalSystem* system, SparseMatrix* J, int* iterations, const int* neq,
                         double* y, double* yp, const double* x, double* delta, double* wt,
                         const double* e, int* iwork, const double* t, const double* h,
                         int* jacState, int pass, int* outcome, int* converged, int* success,
                         const double* uround, const double* rtol, const double* atol) {
  ConsistentStartSettings& cs = ConsistentStart();
  const int n = *neq;
  int* kinds = ConsistentStartKinds(n);
  int* zeroResidual = work.zeroResidual.Ensure(n, "myaini", 1);
  // Three unknowns give 20 and ten give 50. myaini later measures against the same number whether
  // a pass was easy or hard.
  if (pass == 1) work.maxIter = std::max(5 * n, 20);
  const int maxIter = work.maxIter;
  *iterations = 0;
  *success = 0;
  *converged = 0;
  work.jacobiansThisPass = 0;
  {
    double* v = work.scratch.Ensure(n, "myaini");
    for (int i = 0; i < n; ++i) v[i] = Unknown(i, y, yp, kinds);
    Weights(n, rtol, atol, v, wt);
  }
  double n0 = ddanrm(neq, x, wt);
  double rate = 0.0, d1 = 0.0;
  int j = 1;
  // An iteration that still contracts may go beyond maxIter: with maxIter 50 it can run to j =
  // 1249 as long as rate stays below 0.9.
  for (; j <= maxIter || (rate < 0.9 && j < 25 * maxIter); ++j) {
    ++*iterations;
    int mode = 1;
    if (*iterations == 1) SetInJacobian();
    evalfunc(system, *t, y, yp, delta, &mode);
    if (*iterations == 1) ClearInJacobian();
    if (TestPanicStepReduction()) break;
    // delta is the bare model residual here, as the pseudo-time term is added further down. Only
    // free unknowns count in the norm.
    if (pass > 1 && *iterations == 1 && FreeUnknownsNorm(neq, delta, wt) <= 1e5 * *uround * n0) {
      *converged = 1;
      *outcome = 0;
      break;
    }
    for (int i = 0; i < n; ++i) zeroResidual[i] = zeroResidual[i] && delta[i] == 0.0;
    // A new matrix sets the iteration count back to 1, so the next correction becomes the new
    // reference d1 and the rate never mixes corrections from two matrices. j runs on, so
    // rebuilding does not extend the limit of the loop.
    if (*jacState == -1) {
      int singular = 0;
      myjac(system, J, neq, t, y, yp, delta, &singular, wt, iwork, uround, h, x, kinds,
            const_cast<double*>(e));
      *iterations = 1;
      ++work.jacobiansThisPass;
      if (singular) break;
      *jacState = 0;
      SetNewtonDamping(cs.rcond);
    }
    // The right-hand side is (v - x)/e - F: with v = 1.2, x = 1, e = 0.5 and F = 0.1 it is 0.4 -
    // 0.1 = 0.3. An entry with e = 0 gets zero.
    for (int i = 0; i < n; ++i)
      delta[i] = e[i] != 0.0 ? (Unknown(i, y, yp, kinds) - x[i]) / e[i] - delta[i] : 0.0;
    ddaslv(J, neq, delta, nullptr, iwork);
    if (findbadnum(n, delta)) break;
    double damping = cs.damping;
    for (int i = 0; i < n; ++i)
      if (!zeroResidual[i]) Unknown(i, y, yp, kinds) -= damping * delta[i];
    // Dividing by the damping keeps a strongly damped step from looking like convergence: a norm
    // of 0.1 with damping 0.5 counts as 0.2.
    double d = ddanrm(neq, delta, wt) / damping;
    if (d <= 100.0 * *uround * n0) {
      *success = 1;
      break;
    }
    if (*iterations == 1) {
      d1 = 1.5 * d;
      continue;
    }
    // Mean contraction per iteration since the matrix was formed. A first d of 0.2 sets d1 = 0.3;
    // a second d of 0.03 then gives rate 0.1.
    rate = std::pow(d / d1, 1.0 / (*iterations - 1));
    if (work.jacobiansThisPass > 5 && rate > 0.99) break;
    // A rate above 0.9 orders a new matrix. So does a rate above 0.8 if the iterations needed to
    // bring d1 down to round-off level, estimated from the logarithms, exceed n plus those already
    // made.
    if (rate > 0.9) {
      *jacState = -1;
    } else if (*iterations > 5 && rate > 0.8 &&
               0.8 * std::log(100.0 * *uround * n0 / d1) / std::log(rate) > n + *iterations) {
      *jacState = -1;
    }
    double* v = work.scratch.Ensure(n, "myaini");
    for (int i = 0; i < n; ++i) v[i] = Unknown(i, y, yp, kinds);
    n0 = ddanrm(neq, v, wt);
    // The corrections still to come sum to about rate * d / (1 - rate), a geometric series; the
    // pass ends once that is at most 0.33 in weighted units. With rate 0.1 and d = 0.03 this reads
    // 0.297 >= 0.003.
    if (rate < 1.0 && 0.33 * (1.0 - rate) >= rate * d) {
      *success = 1;
      break;
    }
  }
  *iterations = j;
}

// Repeats passes from the accepted point x until the residual is small or pseudo time is
// practically infinite, adapting h and restarting at each located discontinuity. y and yp are
// solved in place. outcome becomes 0 when solved, 2 when solved with extreme state values and 1
// when no good solution was found.
void myaini(GlobalSystem* system, SparseMatrix* J, const int* nStatesIn, const double* tIn,
            double* y, double* yp, const int* neqIn, double* rwork, int* iwork,
            const double* uround, const double* rtol, const double* atol, const double* span,
            int64_t* passCount, const int* markers, int* failCount, int64_t* discontinuityCount,
            int options, int* outcome, int stateProtection, int firstPass) {
  ConsistentStartSettings& cs = ConsistentStart();
  const int n = *neqIn;
  const int nStates = *nStatesIn;
  const double t = *tIn;
  const bool stabilizing = isstabrun() != 0;
  if (!stabilizing) SetConsistentStartRun();
  // The first call of a run starts from scratch with the run's own options and state
  // protection: the switches the iteration turned on, the classification of the unknowns and
  // the choices of the earlier run are dropped. Later calls of the run keep them.
  const bool newRun = KorIsNewRun(&work.run) != 0;
  if (firstPass || newRun) {
    cs = ConsistentStartSettings{};
    // The options are bits: 5 locks non-propagating states and applies pseudo time to all, but
    // leaves the rank diagnosis off.
    cs.lockNonPropagating = (options & 1) ? 1 : 0;
    cs.diagnoseRank = (options & 2) ? 1 : 0;
    cs.pseudoTimeForAll = (options & 4) ? 1 : 0;
    cs.stateProtection = stateProtection;
    protectedMode = 0;
  }
  SetDaeUnknowns(n);
  double* x = work.x.Ensure(n, "myaini");
  double* wt = work.wt.Ensure(n, "myaini");
  double* delta = work.delta.Ensure(n, "myaini");
  double* scratch = work.scratch.Ensure(n, "myaini");
  double* ypNew = work.ypNew.Ensure(n, "myaini");
  double* e = work.e.Ensure(n, "myaini");
  int* zeroResidual = work.zeroResidual.Ensure(n, "myaini", 1);
  int* kinds = ConsistentStartKinds(n);
  std::fill(zeroResidual, zeroResidual + n, 1);
  work.jacState = -1;
  iwork[3] = 2;
  bool solved = false;
  double previousNorm = 0.0;
  work.tSum = work.tPrev = 0.0;
  work.h = 1e30;
  if (firstPass) work.firstPassFlag = 1;
  const bool periodicOutput = work.firstPassFlag && !isconrun();

  // The step opens at t: a time event at t itself lies at the start of the integration,
  // which locates it (the model takes those before t when it updates its branches).
  BeginDisconStep(t);
  SetDisconTime(t);
  ClearStateAssigned();

  if (work.firstPassFlag) {
    std::fill(yp, yp + n, 0.0);
    EvaluateResidual(system, t, y, yp, delta, 0);
  } else {
    // On a later call the model is evaluated with a mode 0 update between two mode 1 evaluations.
    // If its variables come out unchanged, no new search is needed: adding the residual to the
    // state derivatives is enough.
    SaveSystemVariables(system);
    EvaluateResidual(system, t, y, yp, delta, 1);
    EvaluateResidual(system, t, y, yp, delta, 0);
    EvaluateResidual(system, t, y, yp, delta, 1);
    if (SystemVariablesChanged(system) == 0) {
      for (int i = 0; i < nStates; ++i) yp[i] += delta[i];
      EndConsistentStart(system, t, y, yp, delta);
      *outcome = 0;
      return;
    }
  }

  double& h = work.h;
  // The sign serves as a marker: if h is still not positive after the rank analysis, or no matrix
  // is available, the start value 1 is used. x is only a work array in this call, since no point
  // has been accepted yet; the later calls pass scratch to preserve x.
  h = cs.pseudoTimeForAll ? 1.0 : -1.0;
  int algebraicDerivatives = AnalyseJacobianRank(system, J, n, nStates, t, y, yp, x, kinds, e,
                                                 markers, &h, &work.jacState);
  for (int i = 0; i < n; ++i)
    if (kinds[i] == 0) yp[i] = 0.0;
  if (work.jacState == -1 || h <= 0) h = 1.0;

  // Locked states take the residual into their derivatives; then the accepted point.
  auto lockedDerivatives = [&] {
    // delta must be the residual at the present y and yp. This has to run before acceptPoint,
    // which copies the derivatives of locked entries into x.
    for (int i = 0; i < nStates; ++i)
      if (kinds[i] == 2) {
        yp[i] += delta[i];
        delta[i] = 0.0;
      }
  };
  auto acceptPoint = [&] {
    for (int i = 0; i < n; ++i) x[i] = Unknown(i, y, yp, kinds);
    Weights(n, rtol, atol, x, wt);
  };
  lockedDerivatives();
  acceptPoint();

  int acceptedSinceChange = 0;  // accepted passes since the last change of h
  int acceptedRun = 0;          // accepted passes since the last failure or discontinuity
  int easyPasses = 0;
  int consecutiveFailures = 0;
  int consecutiveDiscontinuities = 0;
  int growth = 0;

  for (int pass = 1; pass <= 10000 && !system->stopRequest; ++pass) {
    // A stabilizing run writes no output on its way; a line tells how far it has come.
    if (stabilizing && periodicOutput && (pass - 1) % 100 == 0)
      KorFprintf(
          stdout,
          "Stabilizing run: pass %d (%d failed, %lld discontinuities), pseudo-time step %g\n", pass,
          *failCount, static_cast<long long>(*discontinuityCount), h);
    work.tSum = work.tPrev + h;
    if (!cs.lockNonPropagating && cs.zeroColumnSeen && pass > 1000 && acceptedRun > 100 &&
        h < 1e6) {
      KorFprintf(stderr, "\n\tConvergence is very slow. The run will continue\n");
      KorFprintf(stderr, "\twith non-propagating states locked.\n");
      cs.lockNonPropagating = 1;
      work.jacState = -1;
    }
    int iterations = 0, converged = 0, success = 0;
    ConsistentStartPass(system, J, &iterations, &n, y, yp, x, delta, wt, e, iwork, &t, &h,
                        &work.jacState, pass, outcome, &converged, &success, uround, rtol, atol);
    if (converged) {
      *outcome = 0;
      ++*passCount;
      solved = true;
      break;
    }
    if (!success) {
      ++*failCount;
      work.tSum = work.tPrev;
      work.jacState = -1;
      consecutiveDiscontinuities = 0;
      // If passes were accepted with the present h, it is cut mildly; otherwise the cuts become
      // drastic. From h = 8 with four easy passes, three failures in a row give 4, 0.4 and 0.0004.
      // A failed first pass with h above 1 restarts at 1, and the 51st consecutive failure ends
      // the search.
      if (acceptedSinceChange > 0) {
        h /= easyPasses > 3 ? 2.0 : 10.0;
        consecutiveFailures = 0;
      } else {
        ++consecutiveFailures;
        if (consecutiveFailures > 50) break;
        if (consecutiveFailures == 5 && !cs.pseudoTimeForAll) cs.pseudoTimeForAll = 1;
        if (pass == 1 && h > 1.0) {
          h = 1.0;
          consecutiveFailures = 0;
        } else {
          h /= consecutiveFailures == 1 ? 10.0 : 1000.0;
        }
      }
      growth = easyPasses = acceptedSinceChange = acceptedRun = 0;
      for (int i = 0; i < n; ++i) Unknown(i, y, yp, kinds) = x[i];
      Weights(n, rtol, atol, x, wt);
      continue;
    }
    if (periodicOutput && (pass - 1) % 100 == 0) {
      if (!stabilizing) Output(system, t, y, delta);
      WritePerfEventSC(system);
    }
    ++*passCount;
    ++acceptedSinceChange;
    ++acceptedRun;
    int mode = 2;
    evalfunc(system, t, y, yp, delta, &mode);
    if (mode > 2 && mode != 5) {
      ++*discontinuityCount;
      // Counts only discontinuities met on the first accepted pass after a restart. The third of
      // an unbroken series brings the count to 2 and turns on strict assignment, just for the
      // update that follows.
      consecutiveDiscontinuities = acceptedRun == 1 ? consecutiveDiscontinuities + 1 : 0;
      LocateDiscontinuity(system, n, t, y, yp, x, delta, &mode);
      work.tSum = work.tPrev;
      work.jacState = -1;
      acceptedRun = acceptedSinceChange = growth = easyPasses = 0;
      // The old derivatives and the record of zero residuals belong to the model branch before the
      // event. The update then supplies the residual from which the derivatives of locked states
      // are rebuilt.
      std::fill(yp, yp + nStates, 0.0);
      std::fill(zeroResidual, zeroResidual + n, 1);
      bool strict = consecutiveDiscontinuities > 1;
      if (strict) SetStrictStateAssign();
      EvaluateResidual(system, t, y, yp, delta, 0);
      if (strict) ClearStrictStateAssign();
      lockedDerivatives();
      acceptPoint();
      AnalyseJacobianRank(system, J, n, nStates, t, y, yp, scratch, kinds, e, markers, &h,
                          &work.jacState);
      continue;
    }
    for (int i = 0; i < n; ++i) x[i] = Unknown(i, y, yp, kinds);
    if (!cs.pseudoTimeForAll && pass < 10) {
      EvaluateResidual(system, t, y, yp, delta, 0);
      AnalyseJacobianRank(system, J, n, nStates, t, y, yp, scratch, kinds, e, markers, &h,
                          &work.jacState);
    }
    // After this much pseudo time the term (v - x)/e hardly matters, so the point is taken as
    // solved without the residual test.
    if (pass > 1 && work.tSum > 1e30) {
      *outcome = 0;
      solved = true;
      break;
    }
    double norm = ddanrm(&n, x, wt);
    // Ten growing norms in a row suggest a stale matrix and order a new one; 200 are taken as
    // divergence. Any change of h also restarts the count.
    if (norm >= 1.01 * previousNorm) {
      ++growth;
      if (growth == 10) work.jacState = -1;
      if (growth == 200) break;
    } else {
      growth = 0;
    }
    previousNorm = norm;
    work.tPrev = work.tSum;
    // With maxIter 20, a pass of up to 5 iterations is quick and one of more than 10 is hard. h
    // rises tenfold on a quick pass after more than ten easy ones, or after more than 25 accepted
    // passes whatever their cost. From 1e10 upwards the matrix is kept, as 1/h then contributes
    // next to nothing.
    if (((iterations <= work.maxIter / 4 || iterations < 5) && easyPasses > 10) ||
        acceptedSinceChange > 25) {
      h *= 10.0;
      growth = easyPasses = acceptedSinceChange = 0;
      if (h < 1e10) work.jacState = -1;
    } else if (iterations > work.maxIter / 2) {
      work.jacState = -1;
      easyPasses = 0;
    } else {
      ++easyPasses;
    }
  }

  if (solved && !system->stopRequest) {
    bool reported = false;
    for (int i = 0; i < n; ++i) {
      if (!(std::fabs(y[i]) > 1e10)) continue;
      if (!reported) {
        reported = true;
        *outcome = 2;
        KorFprintf(stderr, "\n\tExtreme value(s) detected in state variables vector.\n");
        KorFprintf(stderr, "\tConfidence in the results is low.\n");
      }
      KorFprintf(stderr, "The following state variable has reached: %e \n", y[i]);
      PrintStateTitle(stderr, i + 1);
    }
    // The search leaves the derivatives of algebraic unknowns undetermined, so a short step
    // supplies them. A span of 10 gives a step of 0.01 and a lower limit of 1e-9; without a span
    // the step is skipped. Only entries from nStates on, of kind 1 or 2, are taken over; y stays
    // as solved.
    if (!stabilizing && work.firstPassFlag && algebraicDerivatives) {
      double width = span ? *span : 0.0;
      double stepSize = 0.001 * width;
      double hmin = 1e-10 * width;
      int idid = 0, nonNegative = 0, ntemp = 0;
      if (stepSize != 0.0) {
        ddaini(system, J, &t, y, yp, scratch, ypNew, &n, &stepSize, wt, &idid, delta, rwork, iwork,
               &hmin, uround, &nonNegative, &ntemp, rtol, atol);
        if (idid >= 0)
          for (int i = nStates; i < n; ++i)
            if (kinds[i] == 1 || kinds[i] == 2) yp[i] = ypNew[i];
      }
    }
  } else if (!solved && !system->stopRequest) {
    KorFprintf(stderr, "No good solution obtained for stabilizing/consistent");
    KorFprintf(stderr, " starting values run.\n");
    *outcome = 1;
  }
  // Cleared after a failed search too, so the next call that is not a first pass begins with the
  // test for unchanged system variables.
  work.firstPassFlag = 0;
  EndConsistentStart(system, t, y, yp, delta);
}
