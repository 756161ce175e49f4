// Integration driver: CVode with its first-call setup, initial step estimate and failure
// report, and the interpolation of the history array.
#include <algorithm>
#include <cmath>

#include "cv_internal.h"

namespace steering_cv {

namespace {

// These limits steer the initial step estimate. The lower bound on |h| is 100 times the roundoff
// level of t, and the upper bound starts at a tenth of the distance to tout. H_MAXITERS limits
// both the passes and the f attempts within a pass, so one estimate costs at most 4 * 4 = 16 calls
// of f.
constexpr double HLB_FACTOR = 100.0;
constexpr double HUB_FACTOR = 0.1;
constexpr int H_MAXITERS = 4;

// Runs while no step has been counted, before f is first called. For CV_SS and CV_SV it installs
// CVEwtSet with the integrator memory as its data; CV_WF needs a caller function already in place.
// It also fills ewt from zn[0], which YddNorm needs for its norm. With Newton iteration a null
// linit is accepted and skipped, but a null lsolve is an error.
int InitialSetup(CVodeMem cv_mem) {
  const char* fname = "CVInitialSetup";
  if (cv_mem->itol == CV_SS || cv_mem->itol == CV_SV) {
    cv_mem->efun = CVEwtSet;
    cv_mem->e_data = cv_mem;
  } else if (cv_mem->efun == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                   "itol = CV_WF but no EwtSet function was provided.");
    return CV_ILL_INPUT;
  }
  if (cv_mem->efun(cv_mem->zn[0], cv_mem->ewt, cv_mem->e_data) != 0) {
    if (cv_mem->itol == CV_WF)
      CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                     "The user-provide EwtSet function failed.");
    else
      CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                     "Initial ewt has component(s) equal to zero (illegal).");
    return CV_ILL_INPUT;
  }
  if (cv_mem->iter == CV_NEWTON) {
    if (cv_mem->lsolve == nullptr) {
      CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                     "The linear solver's solve routine is NULL.");
      return CV_ILL_INPUT;
    }
    if (cv_mem->linit != nullptr && cv_mem->linit(cv_mem) != 0) {
      CVProcessError(cv_mem, CV_LINIT_FAIL, CV_MODULE, fname,
                     "The linear solver's init routine failed.");
      return CV_LINIT_FAIL;
    }
  }
  return CV_SUCCESS;
}

// Upper bound of the initial step from the size of y and y' (uses acor and tempv as work).
double UpperBoundH0(CVodeMem cv_mem, double tdist) {
  // Finds the largest h for which h * |y'| stays within 0.1 * |y| plus the tolerance in every
  // component, and caps it at 0.1 * tdist. Inverting the weights turns them back into tolerances.
  // With y = 1, y' = 5, a negligible tolerance and tdist = 1, hub_inv is 5 / 0.1 = 50, so hub
  // drops from 0.1 to 0.02. zn[1] must still hold the unscaled y' here.
  N_Vector temp1 = cv_mem->tempv;
  N_Vector temp2 = cv_mem->acor;
  N_VAbs(cv_mem->zn[0], temp2);
  cv_mem->efun(cv_mem->zn[0], temp1, cv_mem->e_data);
  N_VInv(temp1, temp1);
  N_VLinearSum(HUB_FACTOR, temp2, 1.0, temp1, temp1);
  N_VAbs(cv_mem->zn[1], temp2);
  N_VDiv(temp2, temp1, temp1);
  const double hub_inv = N_VMaxNorm(temp1);
  double hub = HUB_FACTOR * tdist;
  if (hub * hub_inv > 1.0) hub = 1.0 / hub_inv;
  return hub;
}

// Norm of the second-derivative estimate at step hg; the f result is returned.
int YddNorm(CVodeMem cv_mem, double hg, double* yddnrm) {
  // Takes an Euler step of the signed size hg and divides the change in f by hg. This relies on
  // zn[1] being plain y', so it has to run before CVode multiplies zn[1] by h. A nonzero result of
  // f leaves *yddnrm unset.
  N_VLinearSum(hg, cv_mem->zn[1], 1.0, cv_mem->zn[0], cv_mem->y);
  const int retval = cv_mem->f(cv_mem->tn + hg, cv_mem->y, cv_mem->tempv, cv_mem->f_data);
  cv_mem->nfe++;
  if (retval != 0) return retval;
  N_VLinearSum(1.0, cv_mem->tempv, -1.0, cv_mem->zn[1], cv_mem->tempv);
  N_VScale(1.0 / hg, cv_mem->tempv, cv_mem->tempv);
  *yddnrm = N_VWrmsNorm(cv_mem->tempv, cv_mem->ewt);
  return 0;
}

// Looks for an h with h^2 * ||y''|| / 2 close to 1, where y'' is re-estimated at each trial step.
// The search works on magnitudes; the direction toward tout is put back through sign when f is
// called and when h is stored.
int InitialStep(CVodeMem cv_mem, double tout) {
  const double tdiff = tout - cv_mem->tn;
  if (tdiff == 0.0) return CV_TOO_CLOSE;
  const double sign = (tdiff > 0.0) ? 1.0 : -1.0;
  const double tdist = std::fabs(tdiff);
  const double tround = cv_mem->uround * std::max(std::fabs(cv_mem->tn), std::fabs(tout));
  if (tdist < 2.0 * tround) return CV_TOO_CLOSE;

  const double hlb = HLB_FACTOR * tround;
  const double hub = UpperBoundH0(cv_mem, tdist);
  // The search starts from the geometric mean of the bounds. If the bounds cross, no interval is
  // left to search, and this mean is taken as it is without calling f.
  double hg = std::sqrt(hlb * hub);
  if (hub < hlb) {
    cv_mem->h = sign * hg;
    return CV_SUCCESS;
  }

  bool hnewOK = false;
  double hs = hg;
  double hnew = hg;
  for (int pass = 1; pass <= H_MAXITERS; ++pass) {
    bool hgOK = false;
    double yddnrm = 0.0;
    for (int attempt = 1; attempt <= H_MAXITERS; ++attempt) {
      const int retval = YddNorm(cv_mem, sign * hg, &yddnrm);
      if (retval < 0) return CV_RHSFUNC_FAIL;
      if (retval == 0) {
        hgOK = true;
        break;
      }
      // A recoverable f failure means the trial point was too far out, so the trial step shrinks
      // to a fifth and f is tried again.
      hg *= 0.2;
    }
    if (!hgOK) {
      // From the third pass on, a run of failures falls back on hs, the last trial step at which f
      // succeeded. In the first two passes it ends the estimate with an error.
      if (pass <= 2) return CV_REPTD_RHSFUNC_ERR;
      hnew = hs;
      break;
    }
    hs = hg;
    if (hnewOK || pass == H_MAXITERS) {
      hnew = hg;
      break;
    }
    // The first form solves h^2 * yddnrm / 2 = 1 and is used only when the result lies below hub.
    // With yddnrm = 200 and hub = 1, 200 > 2 gives hnew = sqrt(0.01) = 0.1. Otherwise, including
    // yddnrm = 0, the step moves toward hub by the geometric mean, which also avoids a division by
    // zero.
    hnew = (yddnrm * hub * hub > 2.0) ? std::sqrt(2.0 / yddnrm) : std::sqrt(hg * hub);
    const double hrat = hnew / hg;
    // A proposal within a factor of two of the trial step counts as settled. It is still accepted
    // only in the next pass, after f has been evaluated successfully there.
    if (hrat > 0.5 && hrat < 2.0) hnewOK = true;
    // After the first pass, a proposal more than twice the trial step is not followed; the current
    // hg is kept instead.
    if (pass > 1 && hrat > 2.0) {
      hnew = hg;
      hnewOK = true;
    }
    hg = hnew;
  }
  // Half of the estimate is used as a margin, then forced into [hlb, hub].
  double h0 = 0.5 * hnew;
  if (h0 < hlb) h0 = hlb;
  if (h0 > hub) h0 = hub;
  cv_mem->h = sign * h0;
  return CV_SUCCESS;
}

// Reports the message that belongs to a failure flag and passes the flag back unchanged, so
// callers can return the result directly. A flag without a case is returned without a report.
int HandleFailure(CVodeMem cv_mem, int flag) {
  const char* fname = "CVode";
  const double tn = cv_mem->tn;
  const double h = cv_mem->h;
  switch (flag) {
    case CV_ERR_FAILURE:
      CVProcessError(cv_mem, flag, CV_MODULE, fname,
                     "At t = %lg and h = %lg, the error test failed repeatedly or with |h| = hmin.",
                     tn, h);
      break;
    case CV_CONV_FAILURE:
      CVProcessError(
          cv_mem, flag, CV_MODULE, fname,
          "At t = %lg and h = %lg, the corrector convergence test failed repeatedly or with |h| = hmin.",
          tn, h);
      break;
    case CV_LSETUP_FAIL:
      CVProcessError(cv_mem, flag, CV_MODULE, fname,
                     "At t = %lg, the setup routine failed in an unrecoverable manner.", tn);
      break;
    case CV_LSOLVE_FAIL:
      CVProcessError(cv_mem, flag, CV_MODULE, fname,
                     "At t = %lg, the solve routine failed in an unrecoverable manner.", tn);
      break;
    case CV_RHSFUNC_FAIL:
      CVProcessError(cv_mem, flag, CV_MODULE, fname,
                     "At t = %lg, the right-hand side routine failed in an unrecoverable manner.",
                     tn);
      break;
    case CV_UNREC_RHSFUNC_ERR:
      CVProcessError(
          cv_mem, flag, CV_MODULE, fname,
          "At t = %lg, the right-hand side failed in a recoverable manner, but no recovery is possible.",
          tn);
      break;
    case CV_REPTD_RHSFUNC_ERR:
      CVProcessError(cv_mem, flag, CV_MODULE, fname,
                     "At t = %lg repeated recoverable right-hand side function errors.", tn);
      break;
    case CV_RTFUNC_FAIL:
      CVProcessError(cv_mem, flag, CV_MODULE, fname,
                     "At t = %lg, the rootfinding routine failed in an unrecoverable manner.", tn);
      break;
    case CV_TOO_CLOSE:
      CVProcessError(cv_mem, flag, CV_MODULE, fname, "tout too close to t0 to start integration.");
      break;
    default:
      break;
  }
  return flag;
}

// Hands out the current solution at tn.
int ReturnAtTn(CVodeMem cv_mem, N_Vector yout, double* tret, int flag) {
  // tretlast remembers the time last handed to the caller. The next CVode call compares it with tn
  // to learn whether the end of the last step is still to be returned.
  cv_mem->tretlast = *tret = cv_mem->tn;
  N_VScale(1.0, cv_mem->zn[0], yout);
  return flag;
}

void ReportRootFailure(CVodeMem cv_mem, const char* fname, double t) {
  CVProcessError(cv_mem, CV_RTFUNC_FAIL, CV_MODULE, fname,
                 "At t = %lg, the rootfinding routine failed in an unrecoverable manner.", t);
}

void ReportTstopBehind(CVodeMem cv_mem) {
  CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVode",
                 "tstop is behind current t = %lgin the direction of integration.", cv_mem->tn);
}

// Shortens the next step so that it ends on the stop time.
void ClampToTstop(CVodeMem cv_mem) {
  // Multiplying by h makes the test hold for both directions of integration. With tn = 0.9, h =
  // hprime = 0.2 and tstop = 1, the product is 0.1 * 0.2 > 0, so hprime becomes just under 0.1 and
  // eta about 0.5.
  if ((cv_mem->tn + cv_mem->hprime - cv_mem->tstop) * cv_mem->h > 0.0) {
    // The factor just below 1 keeps roundoff from carrying tn + hprime past tstop. The step may
    // therefore end a few roundoffs short, which the troundoff tests in CVode accept as arrival.
    cv_mem->hprime = (cv_mem->tstop - cv_mem->tn) * (1.0 - 4.0 * cv_mem->uround);
    cv_mem->eta = cv_mem->hprime / cv_mem->h;
  }
}

}  // namespace

// Sets each weight to 1 / (reltol * |y| + abstol), with a scalar or a per-component abstol. For y
// = 2, reltol = 1e-3 and abstol = 1e-6 the weight is 1 / 0.002001, about 499.75. tempv is
// overwritten; weight may be tempv itself, as in UpperBoundH0.
int CVEwtSet(N_Vector ycur, N_Vector weight, void* data) {
  auto* cv_mem = static_cast<CVodeMem>(data);
  N_Vector tempv = cv_mem->tempv;
  N_VAbs(ycur, tempv);
  if (cv_mem->itol == CV_SV)
    N_VLinearSum(cv_mem->reltol, tempv, 1.0, cv_mem->Vabstol, tempv);
  else {
    N_VScale(cv_mem->reltol, tempv, tempv);
    N_VAddConst(tempv, cv_mem->Sabstol, tempv);
  }
  // Checked before inverting, so a zero tolerance sum is reported as a failure instead of causing
  // a division by zero.
  if (N_VMin(tempv) <= 0.0) return -1;
  N_VInv(tempv, weight);
  return 0;
}

// After checking its arguments, a call either sets up the problem (nst == 0) or first serves what
// the previous step left over: a further root, an output time already passed, an unreturned step
// end or a reached stop time. Only then does it enter the step loop. Internal steps may run beyond
// tout, so the solution there is interpolated, and tn can be ahead of the time returned.
int CVode(void* cvode_mem, double tout, N_Vector yout, double* tret, int itask) {
  const char* fname = "CVode";
  CVodeMem cv_mem = CVCheckMem(cvode_mem, fname);
  if (cv_mem == nullptr) return CV_MEM_NULL;
  if (!cv_mem->MallocDone) {
    CVProcessError(cv_mem, CV_NO_MALLOC, CV_MODULE, fname, "Attempt to call before CVodeMalloc.");
    return CV_NO_MALLOC;
  }
  // The caller's output vector doubles as the integrator's y, and YddNorm already writes trial
  // values into it. Its contents can change before a result is ready.
  cv_mem->y = yout;
  if (yout == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "yout = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (tret == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "tret = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (itask == CV_NORMAL || itask == CV_ONE_STEP) {
    cv_mem->istop = 0;
  } else if (itask == CV_NORMAL_TSTOP || itask == CV_ONE_STEP_TSTOP) {
    if (!cv_mem->tstopset) {
      CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                     "itask = CV_NORMAL_TSTOP or itask = CV_ONE_STEP_TSTOP but tstop was not set.");
      return CV_ILL_INPUT;
    }
    cv_mem->istop = 1;
  } else {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "Illegal value for itask.");
    return CV_ILL_INPUT;
  }
  // The stop-time variants are split into a plain task plus istop, so the later code tests the two
  // conditions independently.
  const bool normal = (itask == CV_NORMAL || itask == CV_NORMAL_TSTOP);
  cv_mem->taskc = normal ? CV_NORMAL : CV_ONE_STEP;
  if (normal) cv_mem->toutc = tout;

  // nst stays 0 until a step is counted, so a call after a failed setup goes through all of this
  // again, including the f evaluation.
  if (cv_mem->nst == 0) {
    int ier = InitialSetup(cv_mem);
    if (ier != CV_SUCCESS) return ier;

    const int retval = cv_mem->f(cv_mem->tn, cv_mem->zn[0], cv_mem->zn[1], cv_mem->f_data);
    cv_mem->nfe++;
    if (retval < 0) {
      CVProcessError(cv_mem, CV_RHSFUNC_FAIL, CV_MODULE, fname,
                     "At t = %lg, the right-hand side routine failed in an unrecoverable manner.",
                     cv_mem->tn);
      return CV_RHSFUNC_FAIL;
    }
    if (retval > 0) {
      CVProcessError(cv_mem, CV_FIRST_RHSFUNC_ERR, CV_MODULE, fname,
                     "The right-hand side routine failed at the first call.");
      return CV_FIRST_RHSFUNC_ERR;
    }

    cv_mem->h = cv_mem->hin;
    // A given initial step must point from tn toward tout; a zero hin asks for an estimate
    // instead.
    if (cv_mem->h != 0.0 && (tout - cv_mem->tn) * cv_mem->h < 0.0) {
      CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "h0 and tout - t0 inconsistent.");
      return CV_ILL_INPUT;
    }
    if (cv_mem->h == 0.0) {
      const int hflag = InitialStep(cv_mem, tout);
      if (hflag != CV_SUCCESS) return HandleFailure(cv_mem, hflag);
    }
    // hmax_inv is a reciprocal, so no division is needed and 0 means no upper limit. With |h| =
    // 0.5 and hmax_inv = 4, rh = 2 and h becomes 0.25. The hmin adjustment keeps the sign of h as
    // well.
    const double rh = std::fabs(cv_mem->h) * cv_mem->hmax_inv;
    if (rh > 1.0) cv_mem->h /= rh;
    if (std::fabs(cv_mem->h) < cv_mem->hmin) cv_mem->h *= cv_mem->hmin / std::fabs(cv_mem->h);

    if (cv_mem->istop) {
      if ((cv_mem->tstop - cv_mem->tn) * cv_mem->h < 0.0) {
        ReportTstopBehind(cv_mem);
        return CV_ILL_INPUT;
      }
      if ((cv_mem->tn + cv_mem->h - cv_mem->tstop) * cv_mem->h > 0.0)
        cv_mem->h = (cv_mem->tstop - cv_mem->tn) * (1.0 - 4.0 * cv_mem->uround);
    }

    cv_mem->hscale = cv_mem->h;
    cv_mem->h0u = cv_mem->h;
    cv_mem->hprime = cv_mem->h;
    // The history array stores h * y' in its second slot. The scaling comes after the last change
    // to h, and after InitialStep, which needs the plain derivative.
    N_VScale(cv_mem->h, cv_mem->zn[1], cv_mem->zn[1]);

    if (cv_mem->nrtfn > 0 && CVRcheck1(cv_mem) == CV_RTFUNC_FAIL) {
      ReportRootFailure(cv_mem, "CVRcheck1", cv_mem->tn);
      return CV_RTFUNC_FAIL;
    }
  } else {
    double troundoff = 100.0 * cv_mem->uround * (std::fabs(cv_mem->tn) + std::fabs(cv_mem->h));

    if (cv_mem->nrtfn > 0) {
      const int irfndp = cv_mem->irfnd;
      // If tn is not the time last returned, part of the last step is still unreported and may
      // hold another root. It is searched before any new step is taken.
      if (std::fabs(cv_mem->tn - cv_mem->tretlast) > troundoff) {
        const int retval = CVRcheck3(cv_mem);
        if (retval == RT_FOUND) {
          cv_mem->irfnd = 1;
          cv_mem->tretlast = *tret = cv_mem->tlo;
          return CV_ROOT_RETURN;
        }
        if (retval == CV_RTFUNC_FAIL) {
          ReportRootFailure(cv_mem, "CVRcheck3", cv_mem->tlo);
          return CV_RTFUNC_FAIL;
        }
        cv_mem->irfnd = 0;
        // The previous call stopped at a root inside this step and no other root follows, so in
        // one-step mode the end of the step is now due.
        if (irfndp == 1 && cv_mem->taskc == CV_ONE_STEP)
          return ReturnAtTn(cv_mem, yout, tret, CV_SUCCESS);
      }
    }

    if (cv_mem->istop && (cv_mem->tstop - cv_mem->tn) * cv_mem->h < 0.0) {
      ReportTstopBehind(cv_mem);
      return CV_ILL_INPUT;
    }

    // The last step already reached or passed tout, so no step is needed. With tn = 1.3, h = 0.2
    // and tout = 1.2 the product is positive and the solution is interpolated. CVodeGetDky refuses
    // a tout that lies before the last step.
    if (cv_mem->taskc == CV_NORMAL && (cv_mem->tn - tout) * cv_mem->h >= 0.0) {
      cv_mem->tretlast = *tret = tout;
      if (CVodeGetDky(cv_mem, tout, 0, yout) != CV_SUCCESS) {
        CVProcessError(
            cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
            "Trouble interpolating at tout = %lg. tout too far back in direction of integration",
            tout);
        return CV_ILL_INPUT;
      }
      return CV_SUCCESS;
    }

    if (cv_mem->taskc == CV_ONE_STEP && std::fabs(cv_mem->tn - cv_mem->tretlast) > troundoff)
      return ReturnAtTn(cv_mem, yout, tret, CV_SUCCESS);

    if (cv_mem->istop) {
      if (std::fabs(cv_mem->tn - cv_mem->tstop) <= troundoff) {
        if (CVodeGetDky(cv_mem, cv_mem->tstop, 0, yout) != CV_SUCCESS) {
          ReportTstopBehind(cv_mem);
          return CV_ILL_INPUT;
        }
        cv_mem->tretlast = *tret = cv_mem->tstop;
        return CV_TSTOP_RETURN;
      }
      ClampToTstop(cv_mem);
    }
  }

  // Step loop.
  int istate = CV_SUCCESS;
  int nstloc = 0;
  for (;;) {
    // Default values for the exits below; the exits at tout and after a single step replace them
    // with the order and step planned next.
    cv_mem->next_h = cv_mem->h;
    cv_mem->next_q = cv_mem->q;

    // For the very first step the weights from InitialSetup are still current. Later they must
    // follow the changed solution in zn[0].
    if (cv_mem->nst > 0 && cv_mem->efun(cv_mem->zn[0], cv_mem->ewt, cv_mem->e_data) != 0) {
      if (cv_mem->itol == CV_WF)
        CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                       "At t = %lg, the user-provide EwtSet function failed.", cv_mem->tn);
      else
        CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                       "At t = %lg, a component of ewt has become <= 0.", cv_mem->tn);
      istate = ReturnAtTn(cv_mem, yout, tret, CV_ILL_INPUT);
      break;
    }

    // nstloc counts the steps of this call only, so a caller that gets CV_TOO_MUCH_WORK can call
    // again and continue from tn with a fresh allowance.
    if (nstloc >= cv_mem->mxstep) {
      CVProcessError(cv_mem, CV_TOO_MUCH_WORK, CV_MODULE, fname,
                     "At t = %lg, mxstep steps taken before reaching tout.", cv_mem->tn);
      istate = ReturnAtTn(cv_mem, yout, tret, CV_TOO_MUCH_WORK);
      break;
    }

    // A value above 1 means the tolerances ask for more than roundoff in y permits. On that exit
    // tolsf keeps twice the computed value as a scale factor for the tolerances; when the test
    // passes it is reset to 1.
    cv_mem->tolsf = cv_mem->uround * N_VWrmsNorm(cv_mem->zn[0], cv_mem->ewt);
    if (cv_mem->tolsf > 1.0) {
      CVProcessError(cv_mem, CV_TOO_MUCH_ACC, CV_MODULE, fname,
                     "At t = %lg, too much accuracy requested.", cv_mem->tn);
      istate = ReturnAtTn(cv_mem, yout, tret, CV_TOO_MUCH_ACC);
      cv_mem->tolsf *= 2.0;
      break;
    }
    cv_mem->tolsf = 1.0;

    // A step too small to change t is still taken. The warning appears at most mxhnil times, and
    // the last one is followed by a notice that it will not be repeated.
    if (cv_mem->tn + cv_mem->h == cv_mem->tn) {
      cv_mem->nhnil++;
      if (cv_mem->nhnil <= cv_mem->mxhnil)
        CVProcessError(
            cv_mem, CV_WARNING, CV_MODULE, fname,
            "Internal t = %lg and h = %lg are such that t + h = t on the next step. The solver will "
            "continue anyway.",
            cv_mem->tn, cv_mem->h);
      if (cv_mem->nhnil == cv_mem->mxhnil)
        CVProcessError(
            cv_mem, CV_WARNING, CV_MODULE, fname,
            "The above warning has been issued mxhnil times and will not be issued again for this problem.");
    }

    const int kflag = CVStep(cv_mem);
    if (kflag != CV_SUCCESS) {
      istate = ReturnAtTn(cv_mem, yout, tret, HandleFailure(cv_mem, kflag));
      break;
    }
    nstloc++;

    // Roots are examined before tout and tstop, so a root found in this step is the one reported.
    if (cv_mem->nrtfn > 0) {
      const int retval = CVRcheck3(cv_mem);
      if (retval == RT_FOUND) {
        cv_mem->irfnd = 1;
        istate = CV_ROOT_RETURN;
        cv_mem->tretlast = *tret = cv_mem->tlo;
        break;
      }
      if (retval == CV_RTFUNC_FAIL) {
        ReportRootFailure(cv_mem, "CVRcheck3", cv_mem->tlo);
        istate = CV_RTFUNC_FAIL;
        break;
      }
    }

    if (cv_mem->taskc == CV_NORMAL && (cv_mem->tn - tout) * cv_mem->h >= 0.0) {
      istate = CV_SUCCESS;
      cv_mem->tretlast = *tret = tout;
      // tout lies within the step just taken, so this only interpolates; tn and the history stay
      // at the step end for the next call.
      CVodeGetDky(cv_mem, tout, 0, yout);
      cv_mem->next_q = cv_mem->qprime;
      cv_mem->next_h = cv_mem->hprime;
      break;
    }

    if (cv_mem->istop) {
      const double troundoff =
          100.0 * cv_mem->uround * (std::fabs(cv_mem->tn) + std::fabs(cv_mem->h));
      if (std::fabs(cv_mem->tn - cv_mem->tstop) <= troundoff) {
        CVodeGetDky(cv_mem, cv_mem->tstop, 0, yout);
        cv_mem->tretlast = *tret = cv_mem->tstop;
        istate = CV_TSTOP_RETURN;
        break;
      }
      ClampToTstop(cv_mem);
    }

    if (cv_mem->taskc == CV_ONE_STEP) {
      istate = ReturnAtTn(cv_mem, yout, tret, CV_SUCCESS);
      cv_mem->next_q = cv_mem->qprime;
      cv_mem->next_h = cv_mem->hprime;
      break;
    }
  }
  return istate;
}

// Evaluates the k-th derivative of the interpolating polynomial held in zn, for 0 <= k <= q. It is
// valid only over the last step, from tn - hu to tn, widened by a roundoff margin.
int CVodeGetDky(void* cvode_mem, double t, int k, N_Vector dky) {
  const char* fname = "CVodeGetDky";
  CVodeMem cv_mem = CVCheckMem(cvode_mem, fname);
  if (cv_mem == nullptr) return CV_MEM_NULL;
  if (dky == nullptr) {
    CVProcessError(cv_mem, CV_BAD_DKY, CV_MODULE, fname, "dky = NULL illegal.");
    return CV_BAD_DKY;
  }
  if (k < 0 || k > cv_mem->q) {
    CVProcessError(cv_mem, CV_BAD_K, CV_MODULE, fname, "Illegal value for k.");
    return CV_BAD_K;
  }
  double tfuzz = 100.0 * cv_mem->uround * (std::fabs(cv_mem->tn) + std::fabs(cv_mem->hu));
  // The margin takes the sign of hu so that it widens the interval at both ends in backward
  // integration too. The product test below is positive only when t lies outside, whichever end is
  // larger.
  if (cv_mem->hu < 0.0) tfuzz = -tfuzz;
  const double tp = cv_mem->tn - cv_mem->hu - tfuzz;
  const double tn1 = cv_mem->tn + tfuzz;
  if ((t - tp) * (t - tn1) > 0.0) {
    CVProcessError(cv_mem, CV_BAD_T, CV_MODULE, fname,
                   "Illegal value for t.t = %lg is not between tcur - hu = %lg and tcur = %lg.", t,
                   cv_mem->tn - cv_mem->hu, cv_mem->tn);
    return CV_BAD_T;
  }
  const double s = (cv_mem->h == 0.0) ? 1.0 : (t - cv_mem->tn) / cv_mem->h;
  // Horner's scheme in s = (t - tn) / h, from the highest order down to k. The factor c is j * (j
  // - 1) * ... * (j - k + 1), from differentiating s^j k times: j = 4 and k = 2 give 4 * 3 = 12.
  // For k = 0 the inner loop does not run and c stays 1.
  for (int j = cv_mem->q; j >= k; --j) {
    double c = 1.0;
    for (int i = j; i >= j - k + 1; --i) c *= i;
    if (j == cv_mem->q)
      N_VScale(c, cv_mem->zn[cv_mem->q], dky);
    else
      N_VLinearSum(c, cv_mem->zn[j], s, dky, dky);
  }
  if (k == 0) return CV_SUCCESS;
  // The sum is a derivative with respect to s; dividing by h^k turns it into one with respect to
  // t.
  N_VScale(RPowerI(cv_mem->h, -k), dky, dky);
  return CV_SUCCESS;
}

}  // namespace steering_cv
