#include "stepevents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DASSL.h"
#include "LAfuncs.h"
#include "autolinear.h"
#include "dassl_internal.h"
#include "disclog.h"
#include "discon.h"
#include "korexit.h"
#include "kormessage.h"
#include "numerics.h"
#include "statestatus.h"

void BeginImplicitStep(StepRestartCounters* counters, double told, bool freshStart) {
  if (freshStart) counters->timeEventsFrom = nextnumber(told, -2.0 * std::fabs(told) - 0.1);
  BeginDisconStep(std::isnan(counters->timeEventsFrom) ? told : counters->timeEventsFrom);
}

int FinishAcceptedStep(GlobalSystem* system, const StepResidual& residual,
                       StepRestartCounters* counters, int restartLimit, double told,
                       const double* tn, const int* neq, const int* kold, const double* phi,
                       const double* psi, double* y, double* yp, double* delta, double* tdisc,
                       double* tret, double* yBefore, double* ypBefore, double* tout) {
  auto evaluate = [&](double t, double* u, double* up, int* mode) {
    residual.evaluate(system, t, u, up, delta, mode, residual.context);
  };
  auto interpolate = [&](double tx, double* yOut, double* ypOut) {
    ddatrp(tn, &tx, yOut, ypOut, neq, kold, phi, psi);
  };

  // The check sees y at the end of the step as the interpolation there gives it (the first
  // column of the differences), which every return and restart at that time hands on: the
  // corrector's own may lie an ulp apart, on the other side of a condition the check tests.
  std::copy(phi, phi + *neq, y);

  // Discontinuities at the end of the step; the first step after a restart is not
  // tested.
  int mode = 1;
  if (++counters->acceptedSinceRestart >= 2) {
    mode = 2;
    evaluate(*tn, y, yp, &mode);
    counters->timeEventsFrom = std::numeric_limits<double>::quiet_NaN();
    if (mode == 8) {
      // The end of the communication step lies in the step: the driver reaches it by
      // interpolation. Anything else reported there is looked for once more.
      DisarmStepEndEvent();
      mode = 2;
      evaluate(*tn, y, yp, &mode);
      if (mode == 8) mode = 2;
    }
    if (mode == 3 || mode == 4) {
      if (counters->acceptedSinceRestart == 2) {
        ++counters->consecutiveRestarts;
        if (counters->consecutiveRestarts == 2) SetStrictStateAssign();
        if (counters->consecutiveRestarts >= restartLimit) {
          KorFprintf(stderr, "\n\nThere have been %d consecutive restarts.\n",
                     counters->consecutiveRestarts);
          PrintDisconMessages(1);
          KorExit(1);
        }
      } else {
        ClearStrictStateAssign();
        counters->consecutiveRestarts = 0;
      }
      counters->acceptedSinceRestart = 0;
    }
  }

  // Only the modes of a discontinuity (3, 4) and of a time event (6) are located.
  if (mode != 3 && mode != 4 && mode != 6) {
    if (IsDiscreteUpdateInInterval(told, *tn))
      HandleDiscreteUpdatesInStep(system, tn, tn, neq, kold, yBefore, ypBefore, delta, phi, psi,
                                  tout);
    if (IsLinearAnalysisPending())
      RunDueLinearAnalyses(system, tn, tn, yBefore, ypBefore, neq, kold, phi, psi);
    ServeDasslAutomaticJobs(system, tn, tn, yBefore, ypBefore, neq, kold, phi, psi);
    return 1;
  }

  // A discontinuity in (told, tn]: find [tl, tr] around it.
  if (residual.resetAtStepStart) {
    interpolate(told, y, yp);
    int reset = 0;
    evaluate(told, y, yp, &reset);
  }
  double tl = told, tr = *tn;
  bool located = false;
  if (mode == 6) {
    mode = 2;
    const double tev = GetTimeDiscon();
    interpolate(tev, y, yp);
    const double below = nextnumber(tev, -2.0 * std::fabs(*tn) - 0.1);
    SetDisconTime(below);
    evaluate(below, y, yp, &mode);
    if (mode < 3) {
      tl = tev;
      tr = nextnumber(tev, 2.0 * std::fabs(*tn) + 0.1);
      located = true;
    }
  }
  if (!located && mode == 4) {
    tl = tr = *tn;
  } else if (!located) {
    for (;;) {
      const double middle = tl + (tr - tl) / 1.99999;
      if (middle <= tl || middle >= tr) break;
      interpolate(middle, y, yp);
      mode = 2;
      evaluate(middle, y, yp, &mode);
      if (mode == 2) {
        tl = middle;
        KeepLastDisconMessage();
      } else {
        tr = middle;
      }
    }
  }
  *tdisc = tl;
  interpolate(tl, yBefore, ypBefore);
  *tret = tl;
  if (IsDiscreteUpdateInInterval(told, tl))
    HandleDiscreteUpdatesInStep(system, tn, &tl, neq, kold, yBefore, ypBefore, delta, phi, psi,
                                tout);
  if (IsLinearAnalysisPending()) RunDueLinearAnalyses(system, tn, &tl, y, yp, neq, kold, phi, psi);
  ServeDasslAutomaticJobs(system, tn, &tl, y, yp, neq, kold, phi, psi);
  interpolate(tr, y, yp);
  *tdisc = tr;
  if (ALA_IsActive()) ALA_DropJobsAfter(tr);
  return 4;
}
