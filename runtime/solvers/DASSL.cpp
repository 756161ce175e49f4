// The driver of the implicit integrator: input checks, the start with its initial step,
// the stop tests around the steps, the located discontinuities, and the diagnoses of
// failures. Also the interpolation, weights and norms of the method, and the output,
// linear-analysis and discrete-update hooks that the steps run.
#include "DASSL.h"

#include <algorithm>
#include <cmath>

#include "LAfuncs.h"
#include "autolinear.h"
#include "dassl_internal.h"
#include "discon.h"
#include "dsparse.h"
#include "integratormessages.h"
#include "kormessage.h"
#include "korsystem.h"
#include "realtime.h"
#include "runparams.h"
#include "runflags.h"
#include "runstats.h"

namespace {

// The integrator's own vectors (the published method keeps them in rwork).
ProcessVector<double> errorWeights, convergenceWeights, differences;
ProcessVector<int> heldFlags;
double tdisc = 1e30;                   // the located discontinuity (1e30: none)
uint64_t lateDiscontinuityWarned = 0;  // the run that was told of a late discontinuity

constexpr long kStepLimit = 5000000;  // steps in one call

void Interpolate(double tn, double tx, double* y, double* yp, int neq, int kold, const double* phi,
                 const double* psi) {
  ddatrp(&tn, &tx, y, yp, &neq, &kold, phi, psi);
}

void Output(GlobalSystem* system, double t, double* y, double* yp) {
  if (!system->outputCallSlot) return;
  int flag = 1;
  system->outputCallSlot(system, t, y, yp, &flag);
}

// The automatic analyses whose time lies before `before` (and not after the end).
void ServeAutomaticJobs(GlobalSystem* system, double tn, double before, double* y, double* yp,
                        int neq, int kold, const double* phi, const double* psi) {
  if (!ALA_IsActive() || !ALA_IsTimeDue(before)) return;
  for (;;) {
    double due = ALA_GetNextTime();
    if (!(due < before) || ALA_GetFinalTime() < due) break;
    Interpolate(tn, due, y, yp, neq, kold, phi, psi);
    ALA_DoLinearAnalysis(1, system, neq, due, y, yp);
    ALA_AdvanceNextTime();
  }
}

}  // namespace

void ServeDasslAutomaticJobs(GlobalSystem* system, const double* tn, const double* before,
                             double* y, double* yp, const int* neq, const int* kold,
                             const double* phi, const double* psi) {
  ServeAutomaticJobs(system, *tn, *before, y, yp, *neq, *kold, phi, psi);
}

void ddatrp(const double* tn, const double* tx, double* yOut, double* ypOut, const int* neq,
            const int* kold, const double* phi, const double* psi) {
  const int n = *neq;
  const double temp1 = *tx - *tn;
  for (int i = 0; i < n; ++i) {
    yOut[i] = phi[i];
    ypOut[i] = 0.0;
  }
  double c = 1.0, d = 0.0;
  double gamma = temp1 / psi[0];
  for (int j = 2; j <= *kold + 1; ++j) {
    d = d * gamma + c / psi[j - 2];
    c = c * gamma;
    gamma = (temp1 + psi[j - 2]) / psi[j - 1];
    const double* column = phi + static_cast<size_t>(j - 1) * static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) {
      yOut[i] += c * column[i];
      ypOut[i] += d * column[i];
    }
  }
}

void ddawts(const int* neq, const double* rtol, const double* atol, const double* v, double* w) {
  for (int i = 0; i < *neq; ++i) w[i] = atol[i] + rtol[i] * std::fabs(v[i]);
}

double ddanrm(const int* n, const double* v, const double* w) {
  double sum = 0.0;
  for (int i = 0; i < *n; ++i) {
    double r = v[i] / w[i];
    sum += r * r;
  }
  return *n > 0 ? std::sqrt(sum / *n) : 0.0;
}

double MaskedNorm(const int* n, const double* v, const double* w, const int* markers) {
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < *n; ++i) {
    if (markers && markers[i] != 0) continue;
    double r = v[i] / w[i];
    sum += r * r;
    ++count;
  }
  return count >= 1 ? std::sqrt(sum / count) : 0.0;
}

void FindControllingState(const int* n, const double* a, const double* b, int* index) {
  *index = 1;
  double largest = 0.0;
  for (int i = 0; i < *n; ++i) {
    double value = std::fabs(a[i] * b[i]);
    if (value > largest) {
      largest = value;
      *index = i + 1;
    }
  }
}

void RunDueLinearAnalyses(GlobalSystem* system, const double* tn, const double* upTo, double* y,
                          double* yp, const int* neq, const int* kold, const double* phi,
                          const double* psi) {
  while (IsLinearAnalysisPending()) {
    double due = NextLinearAnalysisTime(*upTo);
    if (due > *upTo) break;
    Interpolate(*tn, due, y, yp, *neq, *kold, phi, psi);
    WriteImplicitJacobianFile(system, *neq, due, y, yp);
    if (ALA_IsActive()) ALA_DoLinearAnalysis(1, system, *neq, due, y, yp);
  }
}

void HandleDiscreteUpdatesInStep(GlobalSystem* system, const double* tn, const double* tq,
                                 const int* neq, const int* kold, double* yOut, double* ypOut,
                                 double* delta, const double* phi, const double* psi,
                                 double* tout) {
  const int n = *neq;
  double previous = -HUGE_VAL;
  for (;;) {
    BeginDiscreteUpdate();
    double tdu = GetDiscreteUpdateTime();
    double interval = GetCommunicationInterval();
    while (*tout < 0.999999999999 * tdu && interval > 0) {
      Interpolate(*tn, *tout, yOut, ypOut, n, *kold, phi, psi);
      Output(system, *tout, yOut, ypOut);
      *tout += interval;
    }
    RunDueLinearAnalyses(system, tn, &tdu, yOut, ypOut, neq, kold, phi, psi);
    ServeAutomaticJobs(system, *tn, tdu, yOut, ypOut, n, *kold, phi, psi);
    Interpolate(*tn, tdu, yOut, ypOut, n, *kold, phi, psi);
    int mode = 1;
    evalfunc(system, tdu, yOut, ypOut, delta, &mode);  // the submodels take their samples
    EndDiscreteUpdate();
    Interpolate(*tn, *tq, yOut, ypOut, n, *kold, phi, psi);
    mode = 2;
    evalfunc(system, *tq, yOut, ypOut, delta, &mode);
    if (mode != 2 && !(mode == 6 && GetTimeDiscon() == *tq) &&
        KorIsNewRun(&lateDiscontinuityWarned))
      PrintLateDiscontinuity(tdu);
    // Another update within [tdu, tq], later than this one, so that the loop ends.
    previous = tdu;
    if (!IsDiscreteUpdateInInterval(tdu, *tq) || !(GetDiscreteUpdateTime() > previous)) break;
  }
}

int DasslHoldsDiscontinuity(const int* iwork, int liw, double* after) {
  if (after) *after = tdisc;
  return iwork[liw - 1] == 1 && tdisc < 1e30 ? 1 : 0;
}

void DasslInterpolate(const int* neq, const double* rwork, const int* iwork, double tx, double* y,
                      double* yp) {
  Interpolate(rwork[3], tx, y, yp, *neq, iwork[7], differences.data(), rwork + 28);
}

void ddassl(GlobalSystem* system, SparseMatrix* J, int* neq, double* t, double* y, double* yp,
            double* tout, int* info, double* rtol, double* atol, int* idid, double* rwork, int* lrw,
            int* iwork, int* liw, double* minStep, double* maxStep, int64_t* bdfCounts,
            int* markers, double* tret, double* yBefore, double* ypBefore) {
  const int n = *neq;
  double h = rwork[2], tn = rwork[3];
  auto save = [&] {
    rwork[2] = h;
    rwork[3] = tn;
  };
  auto invalidInput = [&] {
    *idid = -33;
    if (info[0] == -1) {
      KorFprintf(stderr, "\n\nRepeated illegal input values.\n");
      KorExit(1);
    }
    info[0] = -1;
  };
  auto interpolate = [&](double tx, double* yOut, double* ypOut) {
    Interpolate(tn, tx, yOut, ypOut, n, iwork[7], differences.data(), rwork + 28);
  };

  if (info[0] == 0) {
    tdisc = 1e30;
    for (int i = 1; i <= 10; ++i)
      if (info[i] != 0 && info[i] != 1) {
        KorFprintf(stderr, "\n\nSome element of the info vector is 0\n\n");
        return invalidInput();
      }
    if (n <= 0) {
      KorFprintf(stderr, "\n\nIllegal value of neq %d\n\n", n);
      return invalidInput();
    }
    int maxord = 5;
    if (info[8] == 1) {
      maxord = iwork[2];
      if (maxord < 1 || maxord > 5) {
        KorFprintf(stderr, "\n\nIllegal value of maximum order %d\n\n", maxord);
        return invalidInput();
      }
    }
    iwork[2] = maxord;
    long long length = 0, lenrw = 0;
    const long long base = 40 + static_cast<long long>(maxord + 4) * n;
    if (info[5] == 0) {
      length = static_cast<long long>(n) * n;
      iwork[3] = info[4] == 1 ? 1 : 2;
      lenrw = base + length;
    } else {
      int ml = iwork[0], mu = iwork[1];
      if (ml < 0 || ml >= n) {
        KorFprintf(stderr, "\n\nThe value of ml=%d should be between 0 and %d inclusive\n\n", ml,
                   n);
        return invalidInput();
      }
      if (mu < 0 || mu >= n) {
        KorFprintf(stderr, "\n\nThe value of mj=%d should be between 0 and %d inclusive\n\n", mu,
                   n);
        return invalidInput();
      }
      length = static_cast<long long>(2 * ml + mu + 1) * n;
      iwork[3] = info[4] == 1 ? 4 : 5;
      lenrw = base + length + (info[4] == 1 ? 0 : 2 * (n / (ml + mu + 1) + 1));
    }
    iwork[15] = static_cast<int>(std::min<long long>(length, 2147483647LL));
    if (*lrw < lenrw) {
      KorFprintf(stderr, "\n\nNot enough real storage space\n\n");
      return invalidInput();
    }
    if (*liw < n + 20) {
      KorFprintf(stderr, "\n\nNot enough integer storage space\n\n");
      return invalidInput();
    }
    iwork[*liw - 1] = 0;  // no pending discontinuity
    if (*tout == *t) {
      *idid = 3;
      tn = *t;
      save();
      return;
    }
    if (info[6] == 1 && !(rwork[1] > 0.0)) {
      KorFprintf(stderr, "\n\nThe value of hmax (%g) is -ve\n\n", rwork[1]);
      return invalidInput();
    }
    iwork[9] = iwork[10] = iwork[11] = iwork[12] = 0;
    *idid = 1;
  } else if (info[0] != 1) {
    if (info[0] == -1) {
      KorFprintf(stderr, "\n\nError detected in DASSL\n\n");
      KorFprintf(stderr, "The last step terminated with idid = %d\n", *idid);
      KorFprintf(stderr, "\nRun terminating\n\n");
      KorExit(1);
    }
    KorFprintf(stderr, "\n\nSome element of the info vector is 0\n\n");
    return invalidInput();
  } else {
    if (n <= 0) {
      KorFprintf(stderr, "\n\nIllegal value of neq %d\n\n", n);
      return invalidInput();
    }
    iwork[9] = iwork[10];
  }

  for (int i = 0; i < n; ++i) {
    if (rtol[i] < 0) {
      KorFprintf(stderr, "Value of rtol -ve\n\n");
      return invalidInput();
    }
    if (atol[i] < 0) {
      KorFprintf(stderr, "Value of atol -ve\n\n");
      return invalidInput();
    }
    if (rtol[i] <= 0 && atol[i] <= 0) {
      KorFprintf(stderr, "Values of rtol and atol zero\n\n");
      return invalidInput();
    }
  }

  SetDaeUnknowns(n);
  double* wt = errorWeights.Ensure(n, "ddassl");
  double* wc = convergenceWeights.Ensure(n, "ddassl");
  double* phi = differences.Ensure(6 * n, "ddassl");
  int* held = heldFlags.Ensure(n, "ddassl", 1);
  // Held: the residual entry has stayed exactly 0 since the last restart.
  if (info[0] == 0) std::fill(held, held + n, 1);
  double uround = 0.0, hmin = 0.0;
  const double hmax = rwork[1];
  double tstop = rwork[0];
  auto clampToHmax = [&] {
    if (info[6] == 1 && std::fabs(h) > hmax) h = std::copysign(hmax, h);
  };
  // The state at tout, tn or tstop for a return.
  auto returnAt = [&](double tx, int code) {
    interpolate(tx, y, yp);
    *t = tx;
    *idid = code;
    save();
  };
  auto nearTstop = [&] {
    return std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h));
  };
  // A located discontinuity is returned by the call whose tout reaches it, but no return
  // lies past the stop time: one just past it (a time event at it) is held for the call
  // that goes on from there.
  auto reportable = [&] { return *tout >= tdisc && !(info[3] == 1 && tdisc > tstop); };

  if (info[0] == 0) {
    tn = *t;
    ddawts(neq, rtol, atol, y, wt);
    for (int i = 0; i < n; ++i)
      if (wt[i] <= 0.0) {
        KorFprintf(stderr, "\n\nSome value of the wt array is zero\n\n");
        return invalidInput();
      }
    uround = GetMachineEpsilon();
    rwork[8] = uround;
    hmin = 4.0 * uround * std::max(std::fabs(*t), std::fabs(*tout));
    // A tout within hmin of t, on either side, is reached already.
    if (std::fabs(*tout - *t) < hmin) {
      *idid = 3;
      save();
      return;
    }
    // Otherwise the integration runs forward only, whether or not an initial step is given:
    // the stop tests look forward, so a backward start would answer tout by extrapolating
    // its first step.
    if (*tout < *t) {
      KorFprintf(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
      return invalidInput();
    }
    double h0;
    if (info[7] == 1) {
      h0 = rwork[2];
      if (!(h0 > 0.0)) {
        KorFprintf(stderr, "\n\nThe value of info[7]=1 and ho=0\n\n");
        return invalidInput();
      }
    } else {
      double distance = std::fabs(*tout - *t);
      h0 = 0.001 * distance;
      if (*t + h0 == *t) {
        // A target a few hundred ulps away: a thousandth of the distance would not move the
        // time, and the run would end as if the step had shrunk away. One step reaches it,
        // or the stop time when that is as close: a step that ended at the target would
        // leave the way on to the stop time to the return near it, which takes no step.
        const bool stopAsClose = info[3] == 1 && *t + 0.001 * (tstop - *t) == *t;
        h0 = stopAsClose ? tstop - *t : distance;
      } else {
        double ypnorm = ddanrm(neq, yp, wt);
        if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
        // Far from t = 0 that step may lie below the time's resolution, and a step that does
        // not move the time ends the run: the first step is then the least one that the time
        // resolves (hmin, as for a failing step).
        if (*t + h0 == *t) h0 = hmin;
      }
      h0 = std::copysign(h0, *tout - *t);
    }
    if (info[6] == 1 && std::fabs(h0) > hmax) h0 = std::copysign(hmax, h0);
    if (info[3] == 1) {
      if (tstop < *t) {
        KorFprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", tstop,
                   *t);
        return invalidInput();
      }
      if (*t + h0 > tstop) h0 = tstop - *t;
      if (h0 == 0.0) {
        // The start is the stop time already.
        h = 0.0;
        *idid = 2;
        *t = tstop;
        save();
        return;
      }
    }
    h = h0;
    for (int i = 0; i < n; ++i) {
      phi[i] = y[i];
      phi[n + i] = h * yp[i];
    }
  } else {
    uround = rwork[8];
    clampToHmax();
    if (iwork[*liw - 1] == 1 && reportable()) {
      iwork[*liw - 1] = 0;
      interpolate(*tret, yBefore, ypBefore);
      return returnAt(tdisc, 4);
    }
    if (*t == *tout) {
      *idid = 3;
      save();
      return;
    }
    if (*t > *tout) {
      KorFprintf(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
      return invalidInput();
    }
    if (info[3] == 1 && tstop < tn) {
      KorFprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", tstop,
                 tn);
      return invalidInput();
    }
    if (info[2] == 1 && tn > *t) return tn > *tout ? returnAt(*tout, 3) : returnAt(tn, 1);
    if (info[2] != 1 && tn >= *tout) return returnAt(*tout, 3);
    if (info[3] == 1) {
      // Only a call that starts at its stop time returns there; short of one however near (a
      // call that ended at its stop time and goes on to one a few ulps on), it steps there: a
      // return near it would skip the way.
      if (tn == tstop) return returnAt(tstop, 2);
      if (tn + h > tstop) h = tstop - tn;
    }
  }

  for (;;) {
    if (iwork[10] - iwork[9] >= kStepLimit) {
      *idid = -1;
      break;
    }
    ddawts(neq, rtol, atol, phi, wt);
    bool weightsOk = true;
    for (int i = 0; i < n; ++i)
      if (wt[i] <= 0.0) weightsOk = false;
    if (!weightsOk) {
      *idid = -3;
      break;
    }
    for (int i = 0; i < n; ++i)
      wc[i] = (atol[i] > 1e-5 || rtol[i] > 1e-5) ? 1e-5 * (1.0 + std::fabs(phi[i])) : wt[i];
    double r = ddanrm(neq, phi, wt) * 100.0 * uround;
    if (r > 1.0) {
      for (int i = 0; i < n; ++i) {
        rtol[i] *= r;
        atol[i] *= r;
      }
      *idid = -2;
      break;
    }
    hmin = 4.0 * uround * std::max(std::fabs(tn), std::fabs(*tout));
    clampToHmax();
    int nonNegative = info[9];
    int ntemp = iwork[15];
    ddastp(system, J, &tn, &tdisc, y, yp, neq, &h, wt, info, idid, phi, rwork + 40, iwork,
           rwork + 10, rwork + 16, rwork + 22, rwork + 28, rwork + 34, rwork + 4, rwork + 5,
           rwork + 6, rwork + 7, &hmin, &uround, iwork + 5, iwork + 4, iwork + 6, iwork + 7,
           iwork + 8, &nonNegative, &ntemp, minStep, maxStep, bdfCounts, wc, markers, held, tret,
           yBefore, ypBefore, tout);
    RealTimeSynchronize(tn);
    if (system->stopRequest) {
      info[0] = -1;
      *t = tn;
      save();
      return;
    }
    // A next step that cannot move the time ends the integration: at one ulp of tn a
    // failing step would otherwise be accepted without moving, again and again. The
    // step's own diagnosis comes first.
    if (*idid >= 0 && tn + h == tn) *idid = -11;
    if (*idid < 0) break;
    if (*idid == 4) {
      std::fill(held, held + n, 1);
      if (reportable()) {
        *t = tn = tdisc;
        save();
        return;
      }
      iwork[*liw - 1] = 1;
    }
    if (info[3] != 1) {
      if (info[2] == 1) return tn < *tout ? returnAt(tn, 1) : returnAt(*tout, 3);
      if (tn < *tout) continue;
      return returnAt(*tout, 3);
    }
    if (info[2] == 1) {
      if (tn >= *tout) return returnAt(*tout, 3);
      return nearTstop() ? returnAt(tstop, 2) : returnAt(tn, 1);
    }
    if (tn >= *tout) return returnAt(*tout, 3);
    if (nearTstop()) return returnAt(tstop, 2);
    if (tn + h > tstop) h = tstop - tn;
  }

  // Error report.
  const char* heading = "\n\nError detected in DASSL\n\n";
  switch (-*idid) {
    case 1:
      KorFprintf(stderr, "%s", heading);
      PrintStepLimitReached(tn, *tout);
      break;
    case 2:
      KorFprintf(stderr, "%s", heading);
      PrintTooMuchAccuracy();
      break;
    case 3:
      KorFprintf(stderr, "%s", heading);
      PrintInvalidNumber(tn);
      break;
    case 4:
    case 5:
      break;
    case 7:
      if (DasslPanicFailure() || TestPanicStepReduction()) {
        PrintPanicStepReductionAdvice(tn, h);
      } else {
        KorFprintf(stderr, "%s", heading);
        PrintCorrectorFailures(tn, h);
      }
      break;
    case 8:
      KorFprintf(stderr, "%s", heading);
      PrintRepeatedlySingular(tn, h);
      break;
    case 11:
      KorFprintf(stderr, "%s", heading);
      KorFprintf(stderr, "At t=%g and step size h=%g the step is\n", tn, h);
      KorFprintf(stderr, " unacceptably small.\n\n");
      break;
    default:
      KorFprintf(stderr, "\n\nIllegal value of itemp=%d\n\n", -*idid);
      KorExit(1);
  }
  info[0] = -1;
  *t = tn;
  save();
}
