// The driver of the DASKR integrator: input checks and work-array layout, the initial
// step and the initial-condition calculation, the step loop with its return tests, the
// located discontinuities, the root search, and the diagnoses of every failure.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DASSL.h"
#include "bandlu.h"
#include "daskr_internal.h"
#include "dassl_internal.h"
#include "discon.h"
#include "integratormessages.h"
#include "korexit.h"
#include "kormessage.h"
#include "realtime.h"

using namespace daskr;

namespace {

double tdisc = 1e30;           // the located discontinuity (1e30: none)
ProcessVector<int> stepFlags;  // per unknown; set at creation and after every discontinuity

// The steps one call may take; the message at the limit names the same number.
constexpr int kStepLimit = 500000;

const char* const kHeading = "\n\nError detected in DASKR\n\n";

// The positions of the real work array of one integration (from 0).
struct Layout {
  // Offsets into rwork. vt equals wt when the error test has no weights of its own, r0, r1 and rx
  // have one entry for each root function, and phi has one column of n entries for each
  // difference.
  int delta, e, wt, vt, phi, r0, r1, rx, savr, wm;
};

// For n unknowns, nrt root functions and the options and maximum order the first call stored.
Layout RealLayout(int n, int nrt, const int* info, const int* iwork) {
  // The layout is computed again at each call from info and iwork, not stored. The method, the
  // weight option, the maximum order and nrt must therefore stay as they were at the first call,
  // or the history would be read from the wrong place.
  const bool krylov = info[11] == 1;
  const bool errorWeightsApart = info[15] == 1;
  const int maxord = iwork[kMaxOrder];
  // The direct path has at least four columns even at a low maximum order, because the
  // initial-condition calculation borrows the third and fourth for its vectors. The Krylov path
  // takes them from wm instead. A maximum order of 2 gives four columns on the direct path and
  // three on the Krylov path.
  const int ncphi = krylov ? maxord + 1 : std::max(maxord + 1, 4);
  Layout l{};
  l.delta = kFirstVector;
  l.e = l.delta + n;
  l.wt = l.e + n;
  l.vt = errorWeightsApart ? l.wt + n : l.wt;
  l.phi = l.vt + n;
  l.r0 = l.phi + ncphi * n;
  l.r1 = l.r0 + nrt;
  l.rx = l.r1 + nrt;
  l.savr = l.rx + nrt;
  // Only the Krylov path keeps a saved residual. On the direct path savr and wm begin at the same
  // place, which is possible because DNEDD does not use savr.
  l.wm = l.savr + (krylov ? n : 0);
  return l;
}

void PrintFailure(int idid, double tn, double h, double tout) {
  // Codes without a case print nothing. Among them is -33 for illegal input, whose message is
  // printed where the input is refused.
  switch (idid) {
    case -1:
      KorFprintf(stderr, "%s", kHeading);
      PrintStepLimitReached(tn, tout);
      break;
    case -2:
      KorFprintf(stderr, "%s", kHeading);
      PrintTooMuchAccuracy();
      break;
    case -3:
      KorFprintf(stderr, "%s", kHeading);
      PrintInvalidNumber(tn);
      break;
    case -5:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "At t=%g and step size h=%g the preconditioner had repeated failures.\n",
                 tn, h);
      KorFprintf(stderr, "This means the equations being solved are badly conditioned.\n");
      break;
    case -6:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "At t=%g and step size h=%g the error test has failed repeatedly.\n", tn,
                 h);
      KorFprintf(stderr, "You could try a continuation run with a increased tolerance.\n\n");
      break;
    case -7:
      // The corrector gives -7 for two situations; after a panic step reduction its own advice
      // replaces the heading and the general message.
      if (TestPanicStepReduction()) {
        PrintPanicStepReductionAdvice(tn, h, "Korvin");
      } else {
        KorFprintf(stderr, "%s", kHeading);
        PrintCorrectorFailures(tn, h);
      }
      break;
    case -8:
      KorFprintf(stderr, "%s", kHeading);
      PrintRepeatedlySingular(tn, h);
      break;
    case -9:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "At t=%g and step size h=%g the corrector has", tn, h);
      KorFprintf(stderr, " failed to converge and the error test has failed repeatedly.\n\n");
      break;
    case -10:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "At t=%g and step size h=%g the non linear system solver has", tn, h);
      KorFprintf(stderr, " failed to converge because of illegal value of state variable.\n\n");
      break;
    case -11:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "At t=%g and step size h=%g the non linear system solver has", tn, h);
      KorFprintf(stderr, " failed to converge due to an unrecoverable error.\n\n");
      break;
    case -12:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "Failed to get initial derivative vector\n");
      KorFprintf(stderr, "and hence could not get started.\n\n");
      break;
    case -13:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "Failed to solve linear system \n");
      KorFprintf(stderr, "arising from preconditioning.\n\n");
      break;
    case -14:
      KorFprintf(stderr, "%s", kHeading);
      KorFprintf(stderr, "The iterative linear system solver \n");
      KorFprintf(stderr, "failed to converge.\n\n");
      break;
    default:
      break;
  }
}

// The Krylov performance warnings of one call (at most ten).
void TestKrylovPerformance(const int* iwork, double tn, int nst0, int nni0, int nli0, int ncfn0,
                           int ncfl0, int* nwarn) {
  // Everything is measured from the counters at the start of the call, so poor steps of earlier
  // calls do not count.
  const int nstd = iwork[kSteps] - nst0, nnid = iwork[kNonlinearIterations] - nni0;
  // Fewer than ten steps say too little about the rates, and without nonlinear iterations the
  // averages would divide by zero.
  if (nstd < 10 || nnid == 0) return;
  const float avlin =
      static_cast<float>(iwork[kLinearIterations] - nli0) / static_cast<float>(nnid);
  const float rcfn =
      static_cast<float>(iwork[kNonlinearFailures] - ncfn0) / static_cast<float>(nstd);
  const float rcfl = static_cast<float>(iwork[kLinearFailures] - ncfl0) / static_cast<float>(nnid);
  // An average above the largest subspace means that the linear solver usually needs restarts. The
  // two failure rates warn above 0.9, for example 10 nonlinear failures in 11 steps.
  const bool lavl = avlin > static_cast<float>(iwork[kMaxl]);
  const bool lcfn = rcfn > 0.9f, lcfl = rcfl > 0.9f;
  if (!(lavl || lcfn || lcfl)) return;
  // One count covers up to three messages, since each poor rate prints its own.
  if (++*nwarn > 10) return;
  auto warn = [&](const char* line, float value) {
    KorFprintf(stderr, "\n\nWarning in DASKR\n\n");
    KorFprintf(stderr, "poor iterative algorithm performance At t=%g\n", tn);
    KorFprintf(stderr, line, static_cast<double>(value));
  };
  if (lavl) warn("Average number of line iteration = %g.\n", avlin);
  if (lcfn) warn("Nonlinear convergence failure rate = %g.\n", rcfn);
  if (lcfl) warn("Linear convergence failure rate = %g.\n", rcfl);
}

}  // namespace

void ddaskr(GlobalSystem* system, const int* neq, double* t, double* y, double* yp, double* tout,
            int* info, double* rtol, double* atol, int* idid, double* rwork, const int* lrw,
            int* iwork, const int* liw, double* rpar, int* ipar, DaskrJacobian jac,
            DaskrPreconditionerSolve psol, DaskrRootFunction rt, const int* nrt, int* jroot,
            double* minStep, double* maxStep, int64_t* bdfCounts, double* tret, double* yBefore,
            double* ypBefore) {
  const int n = *neq;
  // An illegal input: the message is printed by the caller of this.
  auto illegal = [&] {
    if (info[0] == -1) {
      KorFprintf(stderr, "\n\nRepeated illegal input values.\n");
      KorFprintf(stderr, "\n\nApparent infinite loop. Run has been stopped..\n");
      KorExit(1);
    }
    // The mark stays in the caller's info. Unless the caller resets it, the next call ends the run
    // instead of integrating.
    info[0] = -1;
    *idid = -33;
  };
  auto refuse = [&](const char* format, auto... values) {
    // A message without values is printed as text, so a percent sign in it would not be taken for
    // a format.
    if constexpr (sizeof...(values) == 0)
      KorFprintf(stderr, "%s", format);
    else
      KorFprintf(stderr, format, values...);
    illegal();
  };

  // This also catches the error exit of an earlier call, which leaves the same mark. To go on
  // after a failure the caller has to set info[0] itself before calling again.
  if (info[0] == -1) {
    KorFprintf(stderr, "%s", kHeading);
    KorFprintf(stderr, "The last step terminated with idid = %d\n", *idid);
    KorFprintf(stderr, "\nRun terminating.\n\n");
    KorExit(1);
  }
  if (info[0] != 0 && info[0] != 1) return refuse("\n\nSome element of the info vector is 0\n\n");

  const bool first = info[0] == 0;
  const bool krylov = info[11] == 1;
  // Arrays shorter than their fixed blocks are refused before anything is stored there.
  if (*lrw < kFirstVector) return refuse("\n\nNot enough real storage space\n\n");
  if (*liw < kConstraints) return refuse("\n\nNot enough integer storage space\n\n");
  // A discontinuity located beyond the tout of the call that found it, reported by the next
  // call that reaches it. Left set after the report: a first call resets tdisc, so a stale
  // flag reports nothing.
  int& pendingDiscontinuity = iwork[*liw - 1];
  if (first) {
    tdisc = 1e30;
    for (int i = 1; i <= 17; ++i) {
      // info[9] combines two choices: 1 and 3 ask for the constraints of the initial values, 2 and
      // 3 for a nonnegative solution. info[10] and info[17] have three settings, and the remaining
      // entries are switches of 0 or 1.
      const int high = i == 9 ? 3 : (i == 10 || i == 17) ? 2 : 1;
      if (info[i] < 0 || info[i] > high)
        return refuse("\n\nSome element of the info vector is 0\n\n");
    }
    if (n <= 0) return refuse("\n\nIllegal value of neq %d\n\n", n);
    int maxord = 5;
    if (info[8] == 1) {
      // The entry is read only when the caller announces an order; otherwise 5 is stored over
      // whatever it held, because RealLayout and DDSTP read it later.
      maxord = iwork[kMaxOrder];
      if (maxord < 1 || maxord > 5)
        return refuse("\n\nIllegal value of maximum order %d\n\n", maxord);
    }
    iwork[kMaxOrder] = maxord;

    // Krylov settings and the controls of the initial-condition calculation.
    iwork[kMethod] = info[11];
    if (krylov) {
      if (info[12] == 1) {
        const int maxl = iwork[kMaxl], kmp = iwork[kKmp];
        if (maxl < 1 || maxl > n) {
          KorFprintf(stderr,
                     "\n\nIllegal max. number (=%d) of iteration in the Krylov subspace iteration "
                     "method.\n\n",
                     maxl);
          return refuse("\n\nThis value should be between 1 and %d inclusive\n\n", n);
        }
        // The limit is maxl and not n, so maxl has to be accepted first.
        if (kmp < 1 || kmp > maxl) {
          KorFprintf(stderr,
                     "\n\nIllegal number of vectors for orthogonalization (=%d) in the Krylov "
                     "subspace iteration method.\n\n",
                     kmp);
          return refuse("\n\nThis value should be between 1 and %d inclusive\n\n", maxl);
        }
        if (iwork[kRestarts] < 0) {
          KorFprintf(stderr,
                     "\n\nIllegal maximum number of restarts for the Krylov subspace iteration "
                     "method.\n\n");
          return refuse("\n\nThis value should be nonnegative.\n\n");
        }
        // Written as a negated condition so that a NaN is refused too.
        if (!(rwork[kKrylovTolerance] > 0.0 && rwork[kKrylovTolerance] < 1.0)) {
          KorFprintf(stderr,
                     "\n\nIllegal convergence test constant (=%g) for the Krylov subspace "
                     "iteration method.\n\n",
                     rwork[kKrylovTolerance]);
          return refuse("\n\nThis value should be between 0 and 1 inclusive.\n\n");
        }
      } else {
        // The subspace cannot be larger than the system: three unknowns get a dimension of 3.
        // Orthogonalization then runs against all vectors.
        iwork[kMaxl] = std::min(5, n);
        iwork[kKmp] = iwork[kMaxl];
        iwork[kRestarts] = 5;
        rwork[kKrylovTolerance] = 0.05;
      }
    }
    if (info[10] != 0) {
      // The defaults apply unless info[16] announces the caller's own controls. The step tolerance
      // is checked later, after the roundoff it depends on is known.
      if (info[16] == 0) {
        iwork[kIcIterations] = krylov ? 15 : 5;
        iwork[kIcJacobians] = krylov ? 2 : 6;
        iwork[kIcStepReductions] = 5;
        iwork[kLineSearchOff] = 0;
        rwork[kIcTolerance] = 0.01;
      } else if (iwork[kIcIterations] < 1 || iwork[kIcJacobians] < 1 ||
                 iwork[kIcStepReductions] < 1 ||
                 (iwork[kLineSearchOff] != 0 && iwork[kLineSearchOff] != 1) ||
                 !(rwork[kIcTolerance] > 0.0)) {
        return refuse("\n\nOne of the input for info[17]=1 is illegal.\n\n");
      }
    }

    // Lengths.
    const long long nn = n;
    const int lenic = (info[9] == 1 || info[9] == 3) ? n : 0;
    const int lenid = (info[10] == 1 || info[15] == 1) ? n : 0;
    long long lenpd = 0, lenrw = 0, leniw = 0;
    if (!krylov) {
      if (info[5] == 0) {
        // Computed in 64 bits: 50000 unknowns need 2500000000 entries, more than an int holds.
        lenpd = nn * nn;
        iwork[kMatrixType] = info[4] == 0 ? kFullDifferences : 1;
      } else {
        const int ml = iwork[kMl], mu = iwork[kMu];
        if (ml < 0 || ml >= n)
          return refuse("\n\nThe value of ml=%d should be between 0 and %d inclusive\n\n", ml, n);
        if (mu < 0 || mu >= n)
          return refuse("\n\nThe value of mj=%d should be between 0 and %d inclusive\n\n", mu, n);
        lenpd = static_cast<long long>(2 * ml + mu + 1) * nn;
        // Room for the y and y' entries that DMATD saves while it perturbs a group of columns.
        // With n = 10 and ml = mu = 1 the band matrix takes 4 * 10 = 40 entries and the saved
        // values 2 * (10 / 3 + 1) = 8.
        if (info[4] == 0) lenpd += 2LL * (n / (ml + mu + 1) + 1);
        iwork[kMatrixType] = info[4] == 0 ? 5 : 4;
      }
      const int ncphi = std::max(maxord + 1, 4);
      // Besides phi there are three vectors of n entries, delta, e and wt. Separate error weights
      // add a fourth further down.
      lenrw = lenpd + static_cast<long long>(ncphi + 3) * nn + 3LL * *nrt + 60;
      leniw = 40 + lenic + lenid + nn;
      iwork[kPreconditionerRealAt] = 1;
    } else {
      const int maxl = iwork[kMaxl], kmp = iwork[kKmp];
      const long long lwp = iwork[kPreconditionerReal], liwp = iwork[kPreconditionerInteger];
      // The work of the iteration comes first and the caller's preconditioner data last.
      // Incomplete orthogonalization, kmp < maxl, needs one more vector. With maxl = kmp = 5, n =
      // 10 and no preconditioner data this is 40 + 80 + 1 = 121.
      lenpd = lwp + static_cast<long long>(maxl + 3) * maxl +
              static_cast<long long>(maxl + 3 + std::min(1, maxl - kmp)) * nn + 1;
      lenrw = lenpd + static_cast<long long>(maxord + 5) * nn + 3LL * *nrt + 60;
      leniw = 40 + lenic + lenid + liwp;
      // Counted from 1, as DNEDK expects when it subtracts one: the first entry behind the work of
      // the iteration.
      iwork[kPreconditionerRealAt] = static_cast<int>(lenpd - lwp + 1);
    }
    if (info[15] == 1) lenrw += nn;
    // The stored lengths are cut to the int range, while the tests below compare the full 64-bit
    // lengths, so a system that is too large is refused and does not wrap around.
    iwork[kIntegerLength] = static_cast<int>(std::min(leniw, 2147483647LL));
    iwork[kRealLength] = static_cast<int>(std::min(lenrw, 2147483647LL));
    iwork[kMatrixLength] = static_cast<int>(std::min(lenpd, 2147483647LL));
    // Also counted from 1: the pivots or the integer preconditioner data follow the constraint
    // codes and the markers, each of which takes room only when it is in use.
    iwork[kIntegerWorkAt] = 41 + lenic + lenid;
    if (*lrw < lenrw) return refuse("\n\nNot enough real storage space\n\n");
    if (*liw < leniw) return refuse("\n\nNot enough integer storage space\n\n");

    // Constraints and markers.
    if (lenic > 0) {
      for (int i = 0; i < n; ++i)
        if (iwork[kConstraints + i] < -2 || iwork[kConstraints + i] > 2)
          return refuse("\n\nIllegal iwork value with info[10] different from 0.\n\n");
      int iret = 0;
      // The starting values have to satisfy their own constraints. DCNST0 counts unknowns from 1,
      // so the message subtracts one.
      DCNST0(neq, y, iwork + kConstraints, &iret);
      if (iret != 0)
        return refuse("\n\nY[%d] and iwork[%d] are inconsistent.\n\n", iret - 1, iret - 1 + 40);
    }
    if (lenid > 0)
      for (int i = 0; i < n; ++i) {
        // 1 marks an unknown whose derivative appears, -1 an algebraic one. The sign is used for
        // the initial values and for the error weights.
        const int marker = iwork[kConstraints + lenic + i];
        if (marker != 1 && marker != -1)
          return refuse("\n\nIllegal iwork value with info[11] different from 0.\n\n");
      }
    if (*tout == *t) return refuse("\n\nThe values of tout and t are equal (%g)\n\n", *t);
    if (*nrt < 0) {
      KorFprintf(stderr, "\n\nIllegal number of constraints functions (=%d).\n\n", *nrt);
      return refuse("\n\nThis value should be positive.\n\n");
    }
    if (info[6] == 1 && !(rwork[kHmax] > 0.0))
      return refuse("\n\nThe value of hmax (%g) is -ve\n\n", rwork[kHmax]);
    // The two length entries lie among the counters and were stored just above, so the clearing
    // steps over them.
    for (int i = kSteps; i <= kPreconditionerSolves; ++i)
      if (i != kIntegerLength && i != kRealLength) iwork[i] = 0;
    iwork[kRootEvaluations] = 0;
    iwork[kPrintLevel] = info[17];
    *idid = 1;
  }

  // Every call.
  const int nst0 = iwork[kSteps], nni0 = iwork[kNonlinearIterations];
  const int nli0 = iwork[kLinearIterations], ncfn0 = iwork[kNonlinearFailures];
  const int ncfl0 = iwork[kLinearFailures];
  int nwarn = 0;
  // The step limit and the performance warnings count from here, so every call has the full number
  // of steps at its disposal.
  iwork[kStepsAtCall] = iwork[kSteps];
  {
    bool someNonZero = false;
    for (int i = 0; i < n; ++i) {
      // With scalar tolerances only entry 0 may be read, here once for each unknown.
      const int k = info[1] == 1 ? i : 0;
      if (rtol[k] > 0.0 || atol[k] > 0.0) someNonZero = true;
      if (rtol[k] < 0.0) return refuse("Value of some rtol component -ve\n\n");
      if (atol[k] < 0.0) return refuse("Value of some atol component -ve\n\n");
    }
    if (!someNonZero) return refuse("Values of all rtol and atol components are zero\n\n");
  }

  const Layout l = RealLayout(n, *nrt, info, iwork);
  double* wt = rwork + l.wt;
  double* vt = rwork + l.vt;
  double* phi = rwork + l.phi;
  double* wm = rwork + l.wm;
  // The markers follow the constraint codes if there are any and start in their place otherwise.
  const int* ids = iwork + kConstraints + ((info[9] == 1 || info[9] == 3) ? n : 0);
  int* flags = stepFlags.Ensure(n, "ddaskr", 1);
  const int nonneg = (info[9] == 2 || info[9] == 3) ? 1 : 0;
  const int icnflg = (info[9] == 1 || info[9] == 3) ? 1 : 0;
  const int jflg = info[14];
  const int ntype = info[11];
  double tstop = rwork[kTstop];
  double uround = 0.0, h = 0.0, tn = 0.0;
  auto errorWeightsFromWt = [&] {
    // Without separate weights vt and wt are the same memory and nothing is to be done. Otherwise
    // a marker of -1 gives weight 0, so algebraic unknowns drop out of the error test while the
    // Newton iteration still sees them through wt.
    if (info[15] != 0)
      for (int i = 0; i < n; ++i) vt[i] = std::max(ids[i], 0) * wt[i];
  };
  auto interpolate = [&](double tx) {
    // The order of the last step is used, not the one chosen for the next, because the differences
    // describe the step that ended at tn.
    ddatrp(&tn, &tx, y, yp, neq, iwork + kOldOrder, phi, rwork + kPsi);
  };
  // Every return but that at a located discontinuity stores the state of the integrator.
  auto finish = [&](double tx, int code) {
    *t = tx;
    *idid = code;
    rwork[kTn] = tn;
    rwork[kLastReturn] = *t;
    rwork[kH] = h;
  };
  auto nearTstop = [&] {
    // A few roundings of tn and h. At tn = 1 and h = 0.1 the bound is about 2.4e-14, which absorbs
    // the error of a last step cut to end at the stop time.
    return std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h));
  };
  // A discontinuity located beyond tout and not reported yet: past it the history is the
  // solution from before it.
  auto held = [&] { return pendingDiscontinuity == 1 && tdisc < 1e30; };
  auto rootCheck = [&](int job) {
    // Up to tout (to the end of the step in one-step mode), but never past a held
    // discontinuity: only up to the time just before it.
    const bool capped = held();
    const double end = !capped ? *tout : info[2] == 1 ? *tret : std::min(*tout, *tret);
    const int oneStep = capped ? 0 : info[2];
    int irt = 0;
    // The job is 1 at the start, 2 on entry to a continuation call and 3 after a step. A result of
    // 1 means a root was found, at rwork[kRootTime], and a negative one an ill-defined problem.
    DRCHEK(&job, rt, nrt, neq, &tn, &end, y, yp, phi, rwork + kPsi, iwork + kOldOrder, rwork + l.r0,
           rwork + l.r1, rwork + l.rx, jroot, &irt, &uround, &oneStep, rwork, iwork, rpar, ipar);
    return irt;
  };
  auto illDefinedRoots = [&] {
    KorFprintf(stderr, "\n\nConstraint problem is ill defined!\n\n");
    refuse("\n\nTwo zero values were found at very close times around t=%g!\n\n", rwork[kRootTime]);
  };

  if (!first) {
    uround = rwork[kRound];
    tn = rwork[kTn];
    h = rwork[kH];
    if (info[6] == 1 && std::fabs(h) > rwork[kHmax]) h = std::copysign(rwork[kHmax], h);
    // The roots come before the other returns: the step already taken may reach beyond the last
    // returned time and contain further roots, which would be passed over if tout were returned
    // first.
    if (*nrt > 0) {
      const int irt = rootCheck(2);
      if (irt < 0) return illDefinedRoots();
      if (irt == 1) {
        iwork[kRootFound] = 1;
        return finish(rwork[kRootTime], 5);
      }
    }
    iwork[kRootFound] = 0;
    if (pendingDiscontinuity == 1 && *tout >= tdisc) {
      // y and yp become the solution at the discontinuity, and yBefore and ypBefore the solution
      // at tret. Both come from the history of the step that crossed it.
      interpolate(tdisc);
      ddatrp(&tn, tret, yBefore, ypBefore, neq, iwork + kOldOrder, phi, rwork + kPsi);
      return finish(tdisc, 4);
    }
    if (*t == *tout) return finish(*tout, 3);
    // Products with h make this and the following tests work in both directions. With h = -0.1 at
    // t = 2, a tout of 3 gives (2 - 3) * -0.1 > 0 and is refused.
    if ((*t - *tout) * h > 0.0)
      return refuse("\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
    if (info[3] == 1) {
      if ((tn - tstop) * h > 0.0)
        return refuse("\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", tstop, *t);
      if ((tstop - *tout) * h < 0.0)
        return refuse(
            "Stopping point for integration defined although integration required "
            "further \n\n");
    }
    // In one-step mode tn may lie beyond the last returned time after a root or an earlier tout.
    // The rest of that step is returned before a new one is taken.
    if (info[2] == 1 && (tn - *t) * h > 0.0) {
      if ((tn - *tout) * h >= 0.0) {
        interpolate(*tout);
        return finish(*tout, 3);
      }
      interpolate(tn);
      return finish(tn, 1);
    }
    // A tout inside the step already taken needs no new step, only an interpolation.
    if (info[2] == 0 && (tn - *tout) * h >= 0.0) {
      interpolate(*tout);
      return finish(*tout, 3);
    }
    if (info[3] == 1) {
      // Only a call that starts at its stop time returns there; short of one however near (a
      // call that ended at its stop time and goes on to one a few ulps on), it steps there: a
      // return near it would skip the way.
      if (tn == tstop) {
        interpolate(tstop);
        return finish(tstop, 2);
      }
      // The step is cut to end at the stop time, since the equations may not be evaluated beyond
      // it.
      if ((tn + h - tstop) * h > 0.0) h = tstop - tn;
    }
  } else {
    tn = *t;
    DDAWTS(neq, info + 1, rtol, atol, y, wt, rpar, ipar);
    int ier = 0;
    // From here wt holds reciprocals, so the norms multiply by it. A zero tolerance together with
    // a zero value has no reciprocal and is refused.
    DINVWT(neq, wt, &ier);
    if (ier != 0) return refuse("\n\nSome element of the wt array is zero\n\n");
    errorWeightsFromWt();
    uround = unitroundoff(nullptr);
    rwork[kRound] = uround;
    // Four roundoffs of the larger time: from 0 to 1 about 8.9e-16. A smaller step could hardly be
    // told from none.
    double hmin = 4.0 * uround * std::max(std::fabs(*t), std::fabs(*tout));
    if (info[10] != 0) {
      if (info[16] == 0)
        rwork[kStepTolerance] = std::pow(uround, 0.6667);
      else if (!(rwork[kStepTolerance] > 0.0))
        return refuse("\n\nOne of the input for info[17]=1 is illegal.\n\n");
    }
    // The bound of the Newton convergence test; the error test allows 1, so the iteration error
    // stays well below the permitted local error.
    rwork[kNewtonTolerance] = 0.33;
    rwork[kSqrtN] = std::sqrt(static_cast<double>(n));
    rwork[kRsqrtN] = 1.0 / rwork[kSqrtN];
    const double tdist = std::fabs(*tout - *t);
    if (tdist < hmin)
      return refuse("\n\nThe value of tout=%g is too close to t=%g to start the integration\n\n",
                    *tout, *t);
    auto initialStep = [&] {
      double h0 = 0.001 * tdist;
      if (*t + h0 == *t) {
        // A target a few hundred ulps away, as in DASSL: a thousandth of the distance would
        // not move the time, and the return near the stop time would follow without a step
        // having looked at the way there. One step reaches the target, or the stop time when
        // that is as close.
        const bool stopAsClose = info[3] == 1 && *t + 0.001 * (tstop - *t) == *t;
        h0 = stopAsClose ? tstop - *t : tdist;
      } else {
        const double ypnorm = DDWNRM(neq, yp, vt, rpar, ipar);
        // Limits the first step so that the weighted change h0 * ypnorm is at most one half. With
        // tdist = 1 the start is 0.001, and a norm of 1000 reduces it to 0.0005.
        if (ypnorm > 0.5 / h0) h0 = 0.5 / ypnorm;
        // Far from t = 0 that step may lie below the time's resolution, where the state would
        // move and the time would not: the first step is then the least one that the time
        // resolves (hmin, as for a failing step).
        if (*t + h0 == *t) h0 = hmin;
      }
      return std::copysign(h0, *tout - *t);
    };
    auto limitStep = [&](double h0) {
      // The largest step is applied before the stop time, which can only shorten the result
      // further.
      if (info[6] == 1 && std::fabs(h0) > rwork[kHmax]) h0 = std::copysign(rwork[kHmax], h0);
      if (info[3] == 1 && (*t + h0 - tstop) * h0 > 0.0) h0 = tstop - *t;
      return h0;
    };
    double h0 = 0.0;
    if (info[7] == 1) {
      h0 = rwork[kH];
      // A step given by the caller also fixes the direction, so it must point towards tout. An
      // initial step computed above takes its sign from tout and passes by itself.
      if ((*tout - *t) * h0 < 0.0)
        return refuse("\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
      if (h0 == 0.0) return refuse("\n\nThe value of info[7]=1 and ho=0\n\n");
    } else {
      h0 = initialStep();
    }
    if (info[3] == 1) {
      if ((tstop - *t) * h0 < 0.0)
        return refuse("\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", tstop, *t);
      if ((tstop - *tout) * h0 < 0.0)
        return refuse(
            "Stopping point for integration defined although integration required "
            "further \n\n");
    }
    h0 = limitStep(h0);

    if (info[10] != 0) {
      // Consistent initial values, in two passes (the second with weights from the
      // corrected y).
      bool algebraic = false;
      for (int i = 0; i < n && info[10] == 1; ++i)
        if (ids[i] < 0) algebraic = true;
      // The distance is passed on only when the markers name no algebraic unknown; in all other
      // cases the time scale is 0.
      const double tscale = (info[10] == 1 && !algebraic) ? tdist : 0.0;
      // With the default settings 0.01 * 0.33 = 0.0033, a hundred times tighter than the Newton
      // test of a step.
      const double epconi = rwork[kIcTolerance] * rwork[kNewtonTolerance];
      const double epli = rwork[kKrylovTolerance];
      // The vectors of the iteration: phi's third and fourth columns, or the Krylov work.
      double* yic = krylov ? wm : phi + 2 * static_cast<size_t>(n);
      double* ypic = krylov ? wm + n : phi + 3 * static_cast<size_t>(n);
      double* pwk = krylov ? wm + 2 * static_cast<size_t>(n) : nullptr;
      for (int nwt = 1; nwt <= 2; ++nwt) {
        DDASIC(system, &tn, y, yp, neq, info + 10, ids, jac, psol, &h0, &tscale, wt, &nwt, idid,
               rpar, ipar, phi, rwork + l.savr, rwork + l.delta, rwork + l.e, yic, ypic, pwk, wm,
               iwork, &uround, &epli, rwork + kSqrtN, rwork + kRsqrtN, &epconi,
               rwork + kStepTolerance, &jflg, &icnflg, iwork + kConstraints, krylov ? 1 : 0);
        if (*idid < 0) {
          PrintFailure(*idid, tn, h0, *tout);
          info[0] = -1;
          h = h0;
          return finish(tn, *idid);
        }
        DDAWTS(neq, info + 1, rtol, atol, y, wt, rpar, ipar);
        DINVWT(neq, wt, &ier);
        if (ier != 0) return refuse("\n\nSome element of the wt array is zero\n\n");
      }
      // The caller wanted the initial values alone. info[0] is still 0, because only a step sets
      // it to 1, so the next call is again a first call.
      if (info[13] == 1) {
        h = h0;
        if (info[10] == 1) rwork[kHold] = h0;
        return finish(*t, 4);
      }
      errorWeightsFromWt();
      // The corrected y' can differ greatly from the caller's, so a computed step is chosen again
      // from it. A step given by the caller is taken from rwork once more.
      h0 = limitStep(info[7] == 1 ? rwork[kH] : initialStep());
    }

    h = h0;
    rwork[kH] = h;
    // The history of a first-order start: y and h * y'. The second column is tied to this h, and
    // DDSTP scales it when the first step has to be repeated with a smaller one.
    for (int i = 0; i < n; ++i) {
      phi[i] = y[i];
      phi[n + i] = h * yp[i];
    }
    rwork[kRootTime] = *t;
    iwork[kRootFound] = 0;
    // psi and the old order make the history usable for interpolation before any step exists, as
    // the root check below needs. DDSTP sets its own values when it starts.
    rwork[kPsi] = h;
    rwork[kPsi + 1] = 2.0 * h;
    iwork[kOldOrder] = 1;
    if (*nrt > 0 && rootCheck(1) < 0) return illDefinedRoots();
  }

  // The step loop.
  for (;;) {
    // Counted for each call, not for the whole run.
    if (iwork[kSteps] - iwork[kStepsAtCall] >= kStepLimit) {
      *idid = -1;
      break;
    }
    if (krylov) TestKrylovPerformance(iwork, tn, nst0, nni0, nli0, ncfn0, ncfl0, &nwarn);
    // The weights come from the first column of phi, the solution at tn. y may hold an
    // interpolated value from the last return.
    DDAWTS(neq, info + 1, rtol, atol, phi, wt, rpar, ipar);
    int ier = 0;
    DINVWT(neq, wt, &ier);
    if (ier != 0) {
      *idid = -3;
      break;
    }
    errorWeightsFromWt();
    // Tests whether the tolerances ask for more than the arithmetic can give. For y = 1 with rtol
    // = 0 and atol = 1e-15 the norm is 1e15 and r is about 22.
    const double r = DDWNRM(neq, phi, wt, rpar, ipar) * 100.0 * uround;
    if (r > 1.0) {
      const int count = info[1] == 1 ? n : 1;
      for (int i = 0; i < count; ++i) {
        // The caller's own tolerances are raised to what can just be reached, in the example to
        // 2.2e-14, so that a repeated call can succeed with them.
        rtol[i] *= r;
        atol[i] *= r;
      }
      *idid = -2;
      break;
    }
    // Computed for every step, because the resolution of the time changes as tn moves.
    const double hmin = 4.0 * uround * std::max(std::fabs(tn), std::fabs(*tout));
    if (info[6] == 1 && std::fabs(h) > rwork[kHmax]) h = std::copysign(rwork[kHmax], h);
    // info is passed as jstart: an info[0] of 0 makes DDSTP initialize its order and coefficients,
    // and it leaves 1 there, which turns the next call into a continuation.
    DDSTP(system, &tn, y, yp, neq, jac, psol, &h, wt, vt, info, idid, rpar, ipar, phi,
          rwork + l.savr, rwork + l.delta, rwork + l.e, wm, iwork, rwork + kAlpha, rwork + kBeta,
          rwork + kGamma, rwork + kPsi, rwork + kSigma, rwork + kCj, rwork + kCjOld, rwork + kHold,
          rwork + kS, &hmin, &uround, rwork + kKrylovTolerance, rwork + kSqrtN, rwork + kRsqrtN,
          rwork + kNewtonTolerance, iwork + kPhase, iwork + kJcalc, &jflg, iwork + kOrder,
          iwork + kOldOrder, iwork + kNs, &nonneg, &ntype, krylov ? DNEDK : DNEDD, &tdisc, minStep,
          maxStep, bdfCounts, tout, tret, yBefore, ypBefore, flags);
    if (*idid < 0) break;
    RealTimeSynchronize(tn);
    if (*idid == 4) {
      std::fill(flags, flags + n, 1);
      // Within reach of this call the discontinuity is returned at once. Otherwise the step stays
      // usable up to it, and the following tests decide what is returned.
      if (*tout >= tdisc) {
        tn = *t = tdisc;
        return;
      }
      pendingDiscontinuity = 1;
    }
    if (*nrt > 0) {
      const int irt = rootCheck(3);
      if (irt == 1) {
        iwork[kRootFound] = 1;
        return finish(rwork[kRootTime], 5);
      }
    }

    // Return tests: the stop time first. A discontinuity held between tout and the stop
    // time is not passed: tout is returned first, the discontinuity by the call whose tout
    // reaches it, the stop time after the restart there.
    if (info[3] == 1 && !held() && nearTstop()) {
      interpolate(tstop);
      return finish(tstop, 2);
    }
    if ((tn - *tout) * h >= 0.0) {
      // The step normally ends beyond tout. tn and the history stay at its end, and a later call
      // goes on from there.
      interpolate(*tout);
      return finish(*tout, 3);
    }
    if (info[2] == 1) return finish(tn, 1);
    // Done after the return tests, so that h is changed only if another step follows.
    if (info[3] == 1 && (tn + h - tstop) * h > 0.0) h = tstop - tn;
  }

  // Error exit.
  PrintFailure(*idid, tn, h, *tout);
  // Set after the message, for every failure of the loop alike. DDSTP has put tn and the history
  // back to the start of a failed step, so t names the last good time.
  info[0] = -1;
  *t = tn;
  rwork[kTn] = tn;
  rwork[kH] = h;
}

int DaskrHoldsDiscontinuity(const int* iwork, int liw, double* after) {
  // The time is handed out even when nothing is held, and is then possibly 1e30; a null pointer
  // leaves it out. liw must be the length given to ddaskr, because the mark is in the last entry.
  if (after) *after = tdisc;
  return iwork[liw - 1] == 1 && tdisc < 1e30 ? 1 : 0;
}

void DaskrInterpolate(const int* neq, const int* info, const double* rwork, const int* iwork,
                      const int* nrt, double tx, double* y, double* yp) {
  // The arguments must be those of the integration itself, since the place of phi follows from
  // them. The end of the step is read from rwork[kTn], which a return at a located discontinuity
  // does not update.
  const Layout l = RealLayout(*neq, *nrt, info, iwork);
  const double tn = rwork[kTn];
  ddatrp(&tn, &tx, y, yp, neq, iwork + kOldOrder, rwork + l.phi, rwork + kPsi);
}
