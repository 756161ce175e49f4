// The driver of the method: input checks, start and initial step, error weights,
// interpolation, the loop of steps to the target time, and the discontinuity protocol
// around the steps (event location, outputs, linear analyses and discrete updates).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "LAfuncs.h"
#include "disclog.h"
#include "discon.h"
#include "autolinear.h"
#include "integratormessages.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "linearisation.h"
#include "lsoda_internal.h"
#include "perffile.h"
#include "realtime.h"
#include "runparams.h"
#include "runflags.h"
#include "runstats.h"
#include "statestatus.h"
#include "unit_kept.h"

namespace {

void SetDefaults(LsodaState& s) {
  std::memset(static_cast<void*>(&s), 0, sizeof(LsodaState));
  s.mxordn = 12;
  s.mxords = 5;
  s.maxord = 12;
  s.msbp = 20;
  s.maxcor = 3;
  s.mxncf = 20;
  s.ccmax = 0.3;
  s.meth = 1;
  s.nq = 1;
  s.l = 2;
  s.h = 1.0;
  s.hold = 1.0;
  s.el0 = 1.0;
  s.stepsSincePanic = 100;
  s.uround = GetMachineEpsilon();
  s.srur = std::sqrt(s.uround);
}

// Made on first use; it goes back to the heap with the library (unit_kept.h). A call after that
// makes it afresh instead of reading freed storage.
struct KeptState {
  LsodaState* state = nullptr;
  ~KeptState() { std::free(state); }
};
UnitKept<KeptState> keptState;

// Out of line, so that the counters' fast path stays a load and a test.
[[gnu::cold, gnu::noinline]] LsodaState& MakeProcessState() {
  auto* created = static_cast<LsodaState*>(std::malloc(sizeof(LsodaState)));
  if (!created) memoryerror("lsoda");
  SetDefaults(*created);
  keptState->state = created;
  return *created;
}

LsodaState& ProcessState() { return keptState->state ? *keptState->state : MakeProcessState(); }

LsodaState* selected = nullptr;
uint64_t lateDiscontinuityWarned = 0;  // the run that was told of a late discontinuity

void Output(GlobalSystem* system, double t, double* y, double* ydot) {
  if (!system->outputCallSlot) return;
  int flag = 1;
  system->outputCallSlot(system, t, y, ydot, &flag);
}

void Interpolate(const int* n, double t, const double* yh, double* out) {
  int k = 0, iflag = 0;
  intdy(n, &t, &k, yh, out, &iflag);
}

// The requested linear analyses that have become due up to t; the automatic ones too
// when withAutomatic is set.
void ServeLinearAnalyses(GlobalSystem* system, const int* n, double t, const double* yh,
                         double* tmp, bool withAutomatic) {
  while (IsLinearAnalysisPending()) {
    double due = NextLinearAnalysisTime(t);
    if (due > t) break;
    Interpolate(n, due, yh, tmp);
    WriteJacobianFile(system, *n, due, tmp);
    if (withAutomatic && ALA_IsActive()) ALA_DoLinearAnalysis(2, system, *n, due, tmp, nullptr);
  }
}

// The automatic analyses due before t.
void ServeAutomaticAnalyses(GlobalSystem* system, const int* n, double tn, double before,
                            const double* yh, double* tmp) {
  if (!ALA_IsActive() || !ALA_IsTimeDue(tn)) return;
  for (;;) {
    double due = ALA_GetNextTime();
    if (!(due < before) || ALA_GetFinalTime() < due) break;
    Interpolate(n, due, yh, tmp);
    ALA_DoLinearAnalysis(2, system, *n, due, tmp, nullptr);
    ALA_AdvanceNextTime();
  }
}

}  // namespace

LsodaState& CurrentLsodaState() { return selected ? *selected : ProcessState(); }
void CountLsodaEvaluation() { ++CurrentLsodaState().statistics.evaluations; }

LsodaState* CreateLsodaState() {
  auto* state = static_cast<LsodaState*>(KorMalloc(sizeof(LsodaState), "CreateLsodaState"));
  SetDefaults(*state);
  return state;
}

void FreeLsodaState(LsodaState* state) {
  if (state && selected == state) selected = nullptr;
  std::free(state);
}

LsodaState* SelectLsodaState(LsodaState* state) {
  LsodaState* previous = selected;
  selected = state;
  return previous;
}

LsodaStatistics GetLsodaStatistics() {
  LsodaState& s = CurrentLsodaState();
  LsodaStatistics statistics = s.statistics;
  statistics.method = s.meth;
  statistics.order = s.nq;
  statistics.step = s.h;
  statistics.lastSwitchTime = s.tsw;
  return statistics;
}

void ResetLsodaStatistics() { CurrentLsodaState().statistics = LsodaStatistics{}; }

void ewset(int n, int, const double* rtol, const double* atol, const double* ycur, double* ewt,
           int tight) {
  for (int i = 0; i < n; ++i) {
    double r = rtol[i], a = atol[i];
    if (tight) {
      r = std::min(r, 1e-10);
      a = std::min(a, 1e-10);
    }
    double sum = r * std::fabs(ycur[i]) + a;
    if (!(sum > 0.0)) {
      KorFprintf(stderr, "\n\nError detected in ewset at time %g.\n", CurrentLsodaState().tn);
      KorFprintf(stderr, "Illegal value of ewt(%d)=%25.14e\n\n", i, sum);
      KorExit(1);
    }
    ewt[i] = 1.0 / sum;
  }
}

double kor_pow_di(const double* x, const int* n) {
  int e = *n;
  double base = *x;
  if (e == 0) return 1.0;
  if (e < 0) {
    int m = -e;
    return 1.0 / kor_pow_di(&base, &m);
  }
  double r = base;
  int p = 1;
  while (p <= e / 2) {
    r *= r;
    p *= 2;
  }
  if (p == e) return r;
  int rest = e - p;
  return r * kor_pow_di(&base, &rest);
}

void intdy(const int* np, const double* t, const int* kp, const double* yh, double* dky,
           int* iflag) {
  const LsodaState& s = CurrentLsodaState();
  int n = *np, k = *kp, nq = s.nq, l = s.l;
  *iflag = 0;
  if (k < 0 || k > nq) {
    KorFprintf(stderr, "\n\nIllegal value of k (%d) in function intdy\n\n", k);
    *iflag = -1;
    return;
  }
  double x = (*t - s.tn) / s.h;
  auto block = [&](int j) { return yh + static_cast<long>(j) * n; };
  int ic = 1;
  if (k != 0)
    for (int jj = l - k; jj <= nq; ++jj) ic *= jj;
  double c = ic;
  const double* top = block(nq);
  for (int i = 0; i < n; ++i) dky[i] = c * top[i];
  for (int j = nq - 1; j >= k; --j) {
    ic = 1;
    if (k != 0)
      for (int jj = j + 1 - k; jj <= j; ++jj) ic *= jj;
    c = ic;
    const double* b = block(j);
    for (int i = 0; i < n; ++i) dky[i] = c * b[i] + x * dky[i];
  }
  if (k == 0) return;
  int minusK = -k;
  double r = kor_pow_di(&s.h, &minusK);
  for (int i = 0; i < n; ++i) dky[i] *= r;
}

void DiscreteUpdateInStep(GlobalSystem* system, int* neq, double* yh, double* tmp, double t,
                          double* acor, double* tout, double interval, double tcrit) {
  double previous = -HUGE_VAL;
  for (;;) {
    BeginDiscreteUpdate();
    double tu = GetDiscreteUpdateTime();
    while (IsLinearAnalysisPending()) {
      double due = NextLinearAnalysisTime(tu);
      if (due > tu) break;
      Interpolate(neq, due, yh, tmp);
      WriteJacobianFile(system, *neq, due, tmp);
    }
    // Records of the print times before the update.
    while (*tout < tu * (1 - 1e-12)) {
      Interpolate(neq, *tout, yh, tmp);
      Output(system, *tout, tmp, acor);
      double next = *tout + interval;
      if (next > tcrit || !(interval > 0)) break;
      *tout = next;
    }
    Interpolate(neq, tu, yh, tmp);
    int flag = 1;
    evalfunc(system, acor, tmp, tu, &flag);  // the submodels take their samples
    EndDiscreteUpdate();
    Interpolate(neq, t, yh, tmp);
    flag = 2;
    evalfunc(system, acor, tmp, t, &flag);
    if (flag != 2 && !(flag == 6 && GetTimeDiscon() == t) && KorIsNewRun(&lateDiscontinuityWarned))
      PrintLateDiscontinuity(tu);
    // Another update between this one and t: a later time only, so that the loop ends.
    previous = tu;
    if (!IsDiscreteUpdateInInterval(tu, t) || !(GetDiscreteUpdateTime() > previous)) break;
  }
}

void lsoda(GlobalSystem* system, SparseMatrix* jacobian, int* neq, double* y, double* t,
           double* tout, double* tcrit, double* tOut, int* itol, double* rtol, double* atol,
           int* istate, double* yh, double* tmp, double* acor, double* ewt, double* savf,
           int64_t* adamsSteps, int64_t* bdfSteps, int* stepCount, int* callStepCount,
           double* smallestStep, double* largestStep, int* discFlag, double* interval,
           int* outputAtDiscontinuities, double* hmax, int* forcedMethod, int* zeroDerivativeFlags,
           int stateProtection, int* continueFlag, double* continueTime) {
  LsodaState& s = CurrentLsodaState();
  const int n = *neq;
  double* yh0 = yh;
  double* yh1 = yh + n;

  auto illegalInput = [&] {
    if (++s.illegalInputs >= 5) {
      KorFprintf(stderr, "\n\nRepeated occurrences of illegal input\n\n");
      KorFprintf(stderr, "\n\nApparent infinite loop. Aborting run.\n\n");
      // Returning with istate unchanged would make the caller loop for ever.
      KorExit(1);
    }
    *istate = -3;
  };
  auto finishAtTn = [&] {
    std::memcpy(y, yh0, sizeof(double) * static_cast<size_t>(n));
    *t = s.tn;
  };
  // Returns at the target with the interpolated states.
  auto reachTarget = [&]() -> bool {
    int k = 0, iflag = 0;
    intdy(neq, tout, &k, yh, y, &iflag);
    if (iflag != 0) {
      KorFprintf(stderr, "\n\nTrouble with intdy, for tout=%g\n\n", *tout);
      illegalInput();
      return false;
    }
    *t = *tout;
    *istate = 2;
    s.illegalInputs = 0;
    return true;
  };
  // The communication point lies in the history without an event reported for it: the
  // states are interpolated there and the next call continues from tn.
  auto reachCommunicationPoint = [&] {
    *continueFlag = 1;
    *continueTime = s.tn;
    Interpolate(neq, *tOut, yh, y);
    int flag = 1;
    evalfunc(system, acor, y, *tOut, &flag);
    *t = *tOut;
    *discFlag = 4;
    *istate = 2;
    s.illegalInputs = 0;
  };
  // The communication point (which lies after the last point returned) comes before the
  // target and the history has passed it.
  auto communicationPointFirst = [&] {
    return (s.tn - *tOut) * s.h >= 0 && (*tout - *tOut) * s.h > 0;
  };

  // Input checks.
  if (*istate < 1 || *istate > 3 || (*istate > 1 && !s.init)) {
    KorFprintf(stderr, "\n\nIllegal value of istate %d\n\n", *istate);
    return illegalInput();
  }
  if (*istate == 1 && *tout == *t) {
    if (++s.repeatedCalls < 5) return;
    KorFprintf(stderr, "\n\nRepeated calls with istate=1 and t=%g\n\n", *t);
    KorFprintf(stderr, "\n\nApparent infinite loop. Aborting run.\n\n");
    // Returning would leave the caller calling again with the same target for ever.
    KorExit(1);
  }
  s.repeatedCalls = 0;
  if (n <= 0) {
    KorFprintf(stderr, "\n\nIllegal number of equations %d\n\n\n", n);
    return illegalInput();
  }
  if (*itol < 1 || *itol > 4) {
    KorFprintf(stderr, "\n\nIllegal itol=%d\n\n", *itol);
    return illegalInput();
  }
  // The tolerances are read element by element, whatever itol says.
  for (int i = 0; i < n; ++i) {
    if (rtol[i] < 0) {
      KorFprintf(stderr, "\n\nIllegal rtol(%d)=%g\n\n", i, rtol[i]);
      return illegalInput();
    }
    if (atol[i] < 0) {
      KorFprintf(stderr, "\n\nIllegal atol(%d)=%g\n\n", i, atol[i]);
      return illegalInput();
    }
  }

  if (*istate == 1) {
    s.init = 1;
    s.uround = GetMachineEpsilon();
    s.srur = std::sqrt(s.uround);
    s.tn = *t;
    s.tsw = *t;
    s.meth = 1;
    s.miter = 0;
    s.mused = 0;
    s.maxord = s.mxordn;
    s.jstart = 0;
    s.nst = 0;
    s.hu = 0.0;
    s.nqu = 0;
    s.nq = 1;
    s.l = 2;
    s.stepsSinceStart = 0;
    evalfunc(system, yh1, y, *t, discFlag);
    std::memcpy(yh0, y, sizeof(double) * static_cast<size_t>(n));
    ewset(n, *itol, rtol, atol, yh0, ewt, 1);
    double h0 = GetTimeSteppingInitialValue();
    if (h0 == 0.0) {
      while (std::fabs(*tout - *t) < 2 * s.uround * std::max(std::fabs(*t), std::fabs(*tout)) &&
             *interval > 0) {
        Output(system, *tout, y, acor);
        *tout += *interval;
      }
      double tdist = std::fabs(*tout - *t);
      double w0 = std::max(std::fabs(*t), std::fabs(*tout));
      double tol = 0.0;
      for (int i = 0; i < n; ++i) tol = std::max(tol, rtol[i]);
      if (!(tol > 0.0))
        for (int i = 0; i < n; ++i)
          if (y[i] != 0.0) tol = std::max(tol, atol[i] / std::fabs(y[i]));
      tol = std::min(std::max(tol, 100 * s.uround), 0.001);
      double sum = std::min(vmnorm(neq, yh1, ewt), 1e18);
      h0 = 1.0 / std::sqrt(1.0 / (tol * w0 * w0) + tol * sum * sum);
      h0 = std::min(h0, tdist);
      if (*hmax > 0) h0 = std::min(h0, *hmax);
    }
    // A given step too: against the direction of the integration, the first step would
    // run backwards and the target be reached by extrapolating that step.
    h0 = std::copysign(h0, *tout - *t);
    s.h = h0;
    for (int i = 0; i < n; ++i) yh1[i] *= h0;
  } else {
    if (*istate == 3) s.jstart = -1;
    if (communicationPointFirst()) return reachCommunicationPoint();
    if ((s.tn - *tout) * s.h >= 0) {
      reachTarget();
      return;
    }
  }

  for (;;) {
    ewset(n, *itol, rtol, atol, yh0, ewt, s.stepsSinceStart <= 5);
    if (s.uround * vmnorm(neq, yh0, ewt) > 0.01) {
      if (*callStepCount == 0) {
        KorFprintf(stderr, "\n\nAt start of problem too much accuracy is requested.\n\n");
        return illegalInput();
      }
      KorFprintf(stderr, "\n\nAt t=%g, too much accuracy has been requested\n\n", s.tn);
      *istate = -2;
      return finishAtTn();
    }

    BeginDisconStep(s.tn);
    double told = s.tn;
    stoda(system, jacobian, neq, y, yh, ewt, savf, acor, tmp, &told, hmax, forcedMethod,
          zeroDerivativeFlags, discFlag, stepCount);
    RealTimeSynchronize(s.tn);

    if (s.panicFlag) {
      PrintPanicStepReductionAdvice(s.tn, s.h);
      *istate = -8;
      return finishAtTn();
    }
    if (s.kflag == 0) {
      *largestStep = std::max(*largestStep, s.hu);
      *smallestStep = std::min(*smallestStep, s.hu);
      if (s.mused == 2)
        ++bdfSteps[s.nqu - 1];
      else
        ++adamsSteps[s.nqu - 1];
      ++*stepCount;
      if (++s.stepsSinceStart >= 2) s.consecutiveRestarts = 0;
      if ((*stepCount - 1) % 1000 == 0) WritePerfEventSC(system);
      if (*stepCount % 1000 == 0) WritePerfEventDISC(system);
    }
    if (system->stopRequest) return finishAtTn();
    if (s.kflag == -1 || s.kflag == -2) {
      if (s.kflag == -1) {
        KorFprintf(
            stderr,
            "At t=%g and step size %g, the error test has failed repeatedly or with h=hmin\n\n",
            s.tn, s.h);
        *istate = -4;
      } else {
        KorFprintf(stderr,
                   "At t=%g and step size %g, the corrector repeatedly failed to converge or with "
                   "h=hmin\n\n",
                   s.tn, s.h);
        *istate = -5;
      }
      return finishAtTn();
    }
    if (s.kflag != 0) return finishAtTn();

    if (*discFlag <= 2) {
      // A step without event.
      if (IsDiscreteUpdateInInterval(GetDisconStepStart(), s.tn))
        DiscreteUpdateInStep(system, neq, yh, tmp, s.tn, acor, tout, *interval, *tcrit);
      ServeLinearAnalyses(system, neq, s.tn, yh, tmp, true);
      ServeAutomaticAnalyses(system, neq, s.tn, s.tn, yh, tmp);
      if (s.meth != s.mused) {
        // The switch is completed at the start of the next step.
        s.tsw = s.tn;
        s.maxord = s.meth == 2 ? s.mxords : s.mxordn;
        s.jstart = -1;
      }
      if (communicationPointFirst()) return reachCommunicationPoint();
      if ((s.tn - *tout) * s.h >= 0) {
        reachTarget();
        return;
      }
      continue;
    }

    // The end of the accepted step [told, tn] reported an event.
    const double tn = s.tn;
    // The event times are readable only until the next evaluation.
    const int raised = *discFlag;
    double te = raised == 8 ? GetTimeSmoothDiscon() : raised == 6 ? GetTimeDiscon() : 0.0;
    *continueFlag = 0;
    auto updateAtStepStart = [&] {
      if (!stateProtection) return;
      Interpolate(neq, told, yh, y);
      int flag = 0;
      evalfunc(system, acor, y, told, &flag);
    };
    updateAtStepStart();
    double tl = told, tr = tn;
    bool locate = false;
    bool timeEvent = false;
    if (raised == 8) {
      // The communication-step end lies in the step.
      *continueFlag = 1;
      DisarmStepEndEvent();
      std::memcpy(y, yh0, sizeof(double) * static_cast<size_t>(n));
      *discFlag = 2;
      evalfunc(system, acor, y, tn, discFlag);
      if (*discFlag >= 3) {
        *discFlag = 6;
        *continueFlag = 0;
        updateAtStepStart();
      }
      // Checked at its time like a time event; a pure step-end event keeps continueFlag.
      timeEvent = true;
    } else if (raised == 6) {
      timeEvent = true;
    } else {
      // A state event.
      tr = tn;
      tl = told;
      if (s.stepsSinceStart == 1) {
        ++s.consecutiveRestarts;
        if (s.consecutiveRestarts > 5) SetStrictStateAssign();
        if (s.consecutiveRestarts >= GetMaxConsecutiveRestarts()) {
          KorFprintf(stderr, "\n\nThere have been %d consecutive restarts.\n",
                     s.consecutiveRestarts);
          PrintDisconMessages(1);
          KorExit(1);
        }
      } else {
        ClearStrictStateAssign();
        s.consecutiveRestarts = 0;
      }
      s.stepsSinceStart = 0;
      locate = true;
    }
    if (timeEvent) {
      // Is there a discontinuity just before the event time?
      double below = nextnumber(te, -2 * std::fabs(tn) - 0.1);
      Interpolate(neq, te, yh, y);
      *discFlag = 2;
      SetDisconTime(below);
      evalfunc(system, acor, y, below, discFlag);
      if (*discFlag < 3) {
        tl = te;
        tr = nextnumber(te, 2 * std::fabs(tn) + 0.1);
      } else {
        tl = told;
        tr = te;
        locate = true;
      }
    }
    if (locate) {
      // Bisection down to two adjacent doubles.
      for (;;) {
        double mid = tl + (tr - tl) / 1.99999;
        if (mid == tl || mid == tr) {
          *discFlag = 4;
          Interpolate(neq, tr, yh, y);
          break;
        }
        Interpolate(neq, mid, yh, y);
        *discFlag = 2;
        evalfunc(system, acor, y, mid, discFlag);
        if (*discFlag == 2) {
          KeepLastDisconMessage();
          tl = mid;
        } else {
          tr = mid;
        }
      }
    }

    // Stop at tl, the last point without the event.
    *t = tl;
    if (IsDiscreteUpdateInInterval(GetDisconStepStart(), *t))
      DiscreteUpdateInStep(system, neq, yh, tmp, *t, acor, tout, *interval, *tcrit);
    while ((*t - *tout) * s.h >= 0 && *interval > 0) {
      Interpolate(neq, *tout, yh, tmp);
      if (*tcrit >= *tout * (1 - 1e-12)) Output(system, *tout, tmp, acor);
      *tout += *interval;
    }
    while (tr > *tout * (1 - 1e-12) && *interval > 0) *tout += *interval;
    if (*outputAtDiscontinuities) {
      double at = *t > *tcrit ? *tcrit : *t;
      Interpolate(neq, at, yh, tmp);
      Output(system, at, tmp, acor);
    }
    ServeLinearAnalyses(system, neq, *t, yh, tmp, false);

    if (*continueFlag == 1) {
      *continueTime = tn;
      Interpolate(neq, *tOut, yh, y);
      // With the flag of the check at tn, which found nothing besides the step end.
      evalfunc(system, acor, y, *tOut, discFlag);
      *t = *tOut;
    } else {
      *t = *continueTime = tr;
      Interpolate(neq, tr, yh, y);
    }
    *discFlag = 4;
    *istate = 2;
    s.illegalInputs = 0;
    ServeAutomaticAnalyses(system, neq, tn, *t, yh, tmp);
    return;
  }
}
