#include "CosimDIntegrate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DASKR.h"
#include "DASSL.h"
#include "LAfuncs.h"
#include "autolinear.h"
#include "cfddp.h"
#include "daskr_ilu.h"
#include "disclog.h"
#include "discon.h"
#include "dsparse.h"
#include "getsendnum.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "perffile.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "sparse.h"

namespace {

// The Krylov settings of the iterative path, process-wide.
struct KrylovSettings {
  int maxl = 0;
  int kmp = 0;
  int restarts = 5;
  double tolerance = 0.05;
  int lwp = 0;
  int liwp = 0;
};
KrylovSettings krylov;

DIntegrateData* DataOf(GlobalSystem* system) {
  if (!system || !system->integratorWork || system->releaseIntegratorWorkSlot != FreeDIntegrate)
    return nullptr;
  return static_cast<DIntegrateData*>(system->integratorWork);
}

// A zeroed array of n entries replacing *array when it is missing or shorter.
template <class T>
void Ensure(T** array, int n, int* size = nullptr) {
  if (*array && (!size || *size >= n)) return;
  std::free(*array);
  *array = static_cast<T*>(KorCalloc(static_cast<size_t>(std::max(n, 1)), sizeof(T), "DIntegrate"));
  if (size) *size = n;
}

void Output(GlobalSystem* system, double t, double* y, double* yp) {
  if (!system->outputCallSlot) return;
  int flag = 1;
  system->outputCallSlot(system, t, y, yp, &flag);
}

// The record of the output time due, at t, unless it is the one written last; then the
// next output time, cut to the final time (the last output time). True when it wrote.
bool WriteOutputTime(GlobalSystem* system, DIntegrateData* d, double t, double* y, double* yp,
                     double interval) {
  const double due = d->nextPrintTime;
  const bool write = !SameOutputTime(due, d->lastOutputTime, d->startTime);
  if (write) {
    Output(system, t, y, yp);
    d->lastOutputTime = due;
  }
  d->nextPrintTime = due + interval;
  if (due < d->finalTime) d->nextPrintTime = std::min(d->nextPrintTime, d->finalTime);
  return write;
}

// y and y' at tx from the history of the integrator's last call.
void InterpolateHistory(DIntegrateData* d, bool iterative, int neq, double tx, double* y,
                        double* yp) {
  const int nrt = 0;
  if (iterative)
    DaskrInterpolate(&neq, d->info, d->rwork, d->iwork, &nrt, tx, y, yp);
  else
    DasslInterpolate(&neq, d->rwork, d->iwork, tx, y, yp);
}

// The integrator has reached t, by its target or by the end of the step: the output times
// up to t are written, those it passed at their own times from its history (into yBefore
// and ypBefore, which hold nothing outside a discontinuity); with outputs at
// discontinuities the end of the step has a record, which an output time written at t
// stands for.
void RecordsUpTo(GlobalSystem* system, DIntegrateData* d, bool iterative, int neq, double t,
                 double tout, double* y, double* yp, double interval, int discOutput) {
  bool recordAtT = false;
  while (d->nextPrintTime <= t) {
    if (d->nextPrintTime == t) {
      recordAtT = WriteOutputTime(system, d, t, y, yp, interval) || recordAtT;
    } else {
      const double due = d->nextPrintTime;
      InterpolateHistory(d, iterative, neq, due, d->yBefore, d->ypBefore);
      WriteOutputTime(system, d, due, d->yBefore, d->ypBefore, interval);
    }
  }
  if (discOutput && t == tout && !recordAtT) Output(system, t, y, yp);
}

int MaxDaeOrder() {
  GlobalSystem* system = KorRequireSystem("SetDaeSolverInfo");
  return system->runFlags ? system->runFlags->maxDaeOrder : 5;
}

// The iterative choice needs more than two unknowns.
void SwitchToDirectBelowThreeUnknowns(int neq) {
  if (neq >= 3 || !UseIterativeLinearSolver()) return;
  SetIterativeLinearSolver(0);
  KorFprintf(stderr, "Iterative methods can only be used with more than 2 state variables\n");
  KorFprintf(stderr, "An automatic switch to direct algorithm has been processed.\n");
}

// *to takes what from holds, the states into an array of its own.
void CopyHeld(DIntegrateHeld* to, const DIntegrateHeld& from, int n) {
  to->held = from.held;
  to->before = from.before;
  to->after = from.after;
  if (!from.held) return;
  Ensure(&to->states, 4 * n);
  std::copy(from.states, from.states + 4 * n, to->states);
}

// A discontinuity held by the driver, between before (y, yp there) and after (ya, ypa there).
void Hold(DIntegrateData* d, double before, const double* y, const double* yp, double after,
          const double* ya, const double* ypa) {
  const int n = d->neq;
  DIntegrateHeld& h = d->held;
  Ensure(&h.states, 4 * n);
  h.held = 1;
  h.before = before;
  h.after = after;
  std::copy(y, y + n, h.states);
  std::copy(yp, yp + n, h.states + n);
  std::copy(ya, ya + n, h.states + 2 * n);
  std::copy(ypa, ypa + n, h.states + 3 * n);
}

// A snapshot of the run saved: besides the next output time the driver keeps what the run
// needs to go on from there as it did (a discontinuity held past it, by the driver or by the
// integrator, with the states just before and after it from its history, as its next call
// would report them).
void KeepForSnapshot(DIntegrateData* d) {
  DIntegrateSnapshot& s = d->snapshot;
  const int n = d->neq;
  s.saved = 1;
  s.restartDue = d->restartDue;
  s.lastOutputTime = d->lastOutputTime;
  if (d->held.held) {
    // Still to be reported: the integrator has not run since.
    CopyHeld(&s.held, d->held, n);
    return;
  }
  const bool iterative = UseIterativeLinearSolver() != 0;
  DIntegrateHeld& h = s.held;
  h.held =
      d->info[0] == 1 && (iterative ? DaskrHoldsDiscontinuity(d->iwork, d->liw, &h.after)
                                    : DasslHoldsDiscontinuity(d->iwork, d->iworkSize, &h.after));
  if (!h.held) return;
  Ensure(&h.states, 4 * n);
  h.before = d->tret;
  InterpolateHistory(d, iterative, n, h.before, h.states, h.states + n);
  InterpolateHistory(d, iterative, n, h.after, h.states + 2 * n, h.states + 3 * n);
}

// The discontinuity the driver holds, reported as the integrator reports one.
void ReportHeld(DIntegrateData* d, double* t, double* y, double* yp) {
  DIntegrateHeld& h = d->held;
  const int n = d->neq;
  *t = h.after;
  std::copy(h.states + 2 * n, h.states + 3 * n, y);
  std::copy(h.states + 3 * n, h.states + 4 * n, yp);
  d->tret = h.before;
  std::copy(h.states, h.states + n, d->yBefore);
  std::copy(h.states + n, h.states + 2 * n, d->ypBefore);
  h.held = 0;
}

double SnapshotNextPrintTime(GlobalSystem* system) {
  if (DIntegrateData* d = DataOf(system)) KeepForSnapshot(d);
  return GetDNextPrintTime(system);
}
void SnapshotSetNextPrintTime(GlobalSystem* system, double value) {
  SetDNextPrintTime(system, value);
}

void InstallSnapshotHooks() {
  SnapshotPrintTimeHooks hooks = GetSnapshotPrintTimeHooks();
  hooks.getDae = SnapshotNextPrintTime;
  hooks.setDae = SnapshotSetNextPrintTime;
  SetSnapshotPrintTimeHooks(&hooks);
}

// The arrays of the record for neq unknowns, where missing.
void AllocateArrays(DIntegrateData* d, int neq) {
  if (d->neq != neq) {
    // Another number of unknowns: every per-unknown array is made anew.
    std::free(d->yBefore);
    std::free(d->ypBefore);
    std::free(d->iwork);
    std::free(d->held.states);
    std::free(d->snapshot.held.states);
    d->yBefore = d->ypBefore = nullptr;
    d->iwork = nullptr;
    d->iworkSize = 0;
    d->held = {};
    d->snapshot = {};
    FreeSparseMatrix(d->jacobian);
    d->jacobian = nullptr;
    d->neq = neq;
  }
  Ensure(&d->rwork, 40, &d->rworkSize);
  Ensure(&d->iwork, neq + 21, &d->iworkSize);
  Ensure(&d->rpar, 4);
  Ensure(&d->ipar, 30);
  Ensure(&d->jroot, 1);
  if (!d->jacobian) d->jacobian = GetSparseMatrixPtr(neq, neq, UseSparseJacobian());
}

// rwork and iwork grown to the DASKR lengths and cleared.
void PrepareDaskrArrays(DIntegrateData* d, const int* markers, int neq, int nStates) {
  SetDaeSolverInfo(d->ipar, d->rpar, d->info, &d->lrw, &d->liw, neq);
  std::free(d->rwork);
  std::free(d->iwork);
  d->rwork = nullptr;
  d->iwork = nullptr;
  Ensure(&d->rwork, d->lrw, &d->rworkSize);
  Ensure(&d->iwork, d->liw, &d->iworkSize);
  SetDaeSolverIwork(d->iwork, d->rwork, d->info, markers, neq, nStates);
}

void ConsistentStart(GlobalSystem* system, DIntegrateData* d, int nStates, double t, double* y,
                     double* yp, int neq, double uround, const int* markers, int options,
                     int* outcome, int stateProtection, int firstPass) {
  myaini(system, d->jacobian, &nStates, &t, y, yp, &neq, d->rwork, d->iwork, &uround, d->rtol,
         d->atol, &d->span, &d->bdfCounts[0], markers, &d->startFailures, d->disconCount, options,
         outcome, stateProtection, firstPass);
}

// The integrator restarts at a discontinuity at t: a consistent start there, the output
// time due and, with outputs at discontinuities, the record just after it. True when the
// dual-process slave has stopped meanwhile.
bool RestartAtDiscontinuity(GlobalSystem* system, DIntegrateData* d, int nStates, double t,
                            double* y, double* yp, int neq, double uround, const int* markers,
                            int startOptions, int stateProtection, int discOutput, double hmax,
                            double* interval) {
  d->iwork[3] = 2;
  int outcome = 0;
  SuppressDisconMessages();
  ConsistentStart(system, d, nStates, t, y, yp, neq, uround, markers, startOptions, &outcome,
                  stateProtection, 0);
  AlignOutputTime(t, interval, &d->nextPrintTime, uround, d->finalTime);
  AllowDisconMessages();
  if (d->nextPrintTime - t < 1e-6 * *interval) WriteOutputTime(system, d, t, y, yp, *interval);
  if (discOutput || t == d->startTime) Output(system, t, y, yp);
  d->rwork[1] = hmax;
  d->info[0] = 0;
  return IsCfdDpSlaveStopped() != 0;
}

}  // namespace

void SetDaeSolverInfo(int* ipar, double* rpar, int* info, int* lrw, int* liw, int neq) {
  const int n = neq;
  const int maxord = MaxDaeOrder();
  for (int i = 0; i < 20; ++i) info[i] = 0;
  info[6] = 1;
  info[8] = maxord != 5 ? 1 : 0;
  info[12] = 1;
  info[14] = 1;
  info[15] = 1;
  info[17] = 1;
  const int settings[11] = {n - 1, n - 1, n, n, 2, n - 1, 1, 1, 1, 0, 1};
  for (int i = 0; i < 11; ++i) ipar[i] = settings[i];
  rpar[0] = 0.005;
  rpar[1] = 0.05;
  krylov.maxl = n;
  krylov.kmp = n;
  krylov.restarts = 5;
  krylov.tolerance = 0.05;
  const long long nn = n;
  const long long lwp = nn + 2LL * ipar[2] * nn + ipar[3] * nn + ipar[7] * nn;
  const long long liwp = 3 * nn + 3LL * ipar[2] * nn + 1 + 2LL * ipar[3] * nn + 2LL * ipar[6] * nn +
                         (2LL * ipar[4] - 2) * nn;
  krylov.lwp = static_cast<int>(std::min(lwp, 2147483647LL));
  krylov.liwp = static_cast<int>(std::min(liwp, 2147483647LL));
  long long real = 0, integer = 0;
  if (info[11] == 1) {
    const long long maxl = krylov.maxl, kmp = krylov.kmp;
    real = 61 + lwp + (maxl + 3) * maxl + nn * (maxl + std::min(1LL, maxl - kmp) + maxord + 8);
    integer = 40 + liwp;
  } else {
    real = 60 + std::max(maxord + 4, 7) * nn;
    if (info[5] == 0)
      real += nn * nn;
    else
      real += (3 * nn - 2) * nn + (info[4] == 0 ? 2 * (nn / (2 * nn - 1)) + 2 : 0);
    integer = 40 + nn;
  }
  if (info[15] == 1) real += nn;
  if (info[9] == 1 || info[9] == 3) integer += nn;
  if (info[10] == 1 || info[15] == 1) integer += nn;
  *lrw = static_cast<int>(std::min(real, 2147483647LL));
  *liw = static_cast<int>(std::min(integer, 2147483647LL));
}

void SetDaeSolverIwork(int* iwork, double* rwork, const int* info, const int* markers, int neq,
                       int nStates) {
  for (int i = 0; i < neq; ++i)
    iwork[40 + i] = (i >= nStates && markers && markers[i] != 0) ? -1 : 1;
  iwork[2] = MaxDaeOrder();
  rwork[1] = 1e30;
  iwork[23] = krylov.maxl;
  iwork[24] = krylov.kmp;
  iwork[25] = krylov.restarts;
  iwork[26] = krylov.lwp;
  iwork[27] = krylov.liwp;
  rwork[9] = krylov.tolerance;
  if (info[16] > 0) {
    iwork[31] = 10;
    iwork[32] = 6;
    iwork[33] = 5;
    iwork[34] = 0;
    rwork[13] = std::pow(GetMachineEpsilon(), 2.0 / 3.0);
    rwork[14] = 0.01;
  }
}

int NullRootFunction(const int*, const double*, const double*, const double*, const int*, double*,
                     double*, int*) {
  return 0;
}

bool WithinStartResolution(double t, double target) {
  return std::fabs(target - t) <
         4.0 * GetMachineEpsilon() * std::max(std::fabs(t), std::fabs(target));
}

bool MoveWithinStartResolution(GlobalSystem* system, double* t, double target, int neq, double* y,
                               double* yp, double* tret, double* yBefore, double* ypBefore) {
  // Far from t = 0 a few ulps of the time are more than the rounding of a state that moves
  // with it (4 ulps at 1e5 move a state of slope 1 by 6e-11): the state goes along its
  // derivative. The model is asked for a time event on the way at the target as the first
  // checked step after a fresh start asks, from just below t.
  const size_t n = static_cast<size_t>(neq);
  std::vector<double> from(y, y + n), delta(n);
  const double start = *t;
  auto moveTo = [&](double to, double* u) {
    for (size_t i = 0; i < n; ++i) u[i] = from[i] + (to - start) * yp[i];
  };
  moveTo(target, y);
  BeginDisconStep(nextnumber(start, -2.0 * std::fabs(start) - 0.1));
  SetDisconTime(target);
  int mode = 2;
  evalfunc(system, target, y, yp, delta.data(), &mode);
  if (mode != 6) {
    *t = target;
    return false;
  }
  *tret = GetTimeDiscon();
  moveTo(*tret, yBefore);
  std::copy(yp, yp + neq, ypBefore);
  *t = nextnumber(*tret, 2.0 * std::fabs(*tret) + 0.1);
  moveTo(*t, y);
  return true;
}

void AlignOutputTime(double t, double* interval, double* next, double h, double finalTime) {
  const bool final = *next == finalTime;
  AlignCommunicationTime(t, interval, next, h);
  if (final) *next = finalTime;
}

bool SameOutputTime(double a, double b, double startTime) {
  const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(startTime)});
  return std::fabs(a - b) <= 16.0 * GetMachineEpsilon() * scale;
}

int DIntegrateStart(GlobalSystem* system, int nStates, double t, double tout, double printInterval,
                    double* y, double* yp, double hmax, int neq, double uround, int liw, int lrw,
                    int startOptions, int stateProtection, const int* markers) {
  ALA_Suspend();
  DIntegrateData* d = DataOf(system);
  if (!d) {
    d = static_cast<DIntegrateData*>(KorCalloc(1, sizeof(DIntegrateData), "DIntegrateStart"));
    system->integratorWork = d;
    system->releaseIntegratorWorkSlot = FreeDIntegrate;
    InstallSnapshotHooks();
  }
  AllocateArrays(d, neq);
  Ensure(&d->atol, neq);
  Ensure(&d->rtol, neq);
  GetStateTolerances(d->atol, d->rtol, neq);
  SetCommunicationInterval(printInterval);
  d->nextPrintTime = d->startTime = d->lastOutputTime = t;
  d->restartDue = 0;
  d->held.held = 0;
  d->lrw = lrw;
  d->liw = liw;

  GetRunStatsCounters(system, &d->disconCount, &d->adamsCounts, &d->bdfCounts, &d->maxStepStat,
                      &d->minStepStat);
  ResetRunStats(system);
  d->adamsCounts[0] = -1;
  for (int i = 0; i < 5; ++i) d->bdfCounts[i] = 0;
  *d->disconCount = 0;
  *d->minStepStat = 1e30;
  *d->maxStepStat = -1e30;

  for (int i = 0; i <= 14; ++i) d->info[i] = 0;
  d->finalTime = GetFinalTime();
  d->span = tout - t;
  SwitchToDirectBelowThreeUnknowns(neq);
  if (UseIterativeLinearSolver()) {
    PrepareDaskrArrays(d, markers, neq, nStates);
    // The driver's tolerances are per unknown.
    d->info[1] = 1;
  } else {
    d->info[6] = 1;
  }

  d->iwork[3] = 2;
  int outcome = 0;
  SuppressDisconMessages();
  CpuTimer(0);
  SetInitializing();
  // The consistent start ends the stabilizing run: ask before it.
  const bool stabilizing = isstabrun() != 0;
  ConsistentStart(system, d, nStates, t, y, yp, neq, uround, markers, startOptions, &outcome,
                  stateProtection, 1);
  double interval = GetCommunicationInterval();
  AllowDisconMessages();
  Output(system, t, y, yp);
  SetInitPassed();
  if (stabilizing) {
    if (outcome != 0) {
      KorFprintf(stderr, "Warning stabilizing run may have been unsuccessful.\n");
      KorFprintf(stderr, "Examine results carefully!\n\n");
    }
    if (IsLinearAnalysisPending() && NextLinearAnalysisTime(t) == t)
      WriteImplicitJacobianFile(system, neq, t, y, yp);
    d->iwork[13] = 0;
    d->iwork[14] = 0;
  }
  d->rwork[1] = hmax;
  d->nextPrintTime += interval;
  ALA_Resume();
  return 1;
}

int DIntegrateStep(GlobalSystem* system, int nStates, double t, double tout, double, double* y,
                   double* yp, double hmax, int neq, double uround, int discOutput,
                   int startOptions, int outputMode, int stateProtection, int consistentStart,
                   const int* markers, const int* stopFlag) {
  DIntegrateData* d = DataOf(system);
  if (!d) {
    KorFprintf(stderr, "\nDIntegrateStep called before DIntegrateStart.\n");
    return 0;
  }
  const bool iterative = UseIterativeLinearSolver() != 0;
  AllocateArrays(d, neq);
  Ensure(&d->yBefore, neq);
  Ensure(&d->ypBefore, neq);
  if (!d->atol) {
    Ensure(&d->atol, neq);
    Ensure(&d->rtol, neq);
    KorFprintf(stderr, "DIntegrateStep> solver->atol=NULL\n");
  }
  double interval = 0.0;
  AlignOutputTime(t, &interval, &d->nextPrintTime, uround, d->finalTime);
  d->rwork[1] = hmax;

  // A discontinuity the integrator holds just past t (a time event at the end of the last
  // step), or one the driver holds (found at the end of the last step by a move, or given back
  // by a snapshot taken back, held just past the time the run goes on from, and reported below
  // as the integrator would), is reported by the first call, whose restart is the consistent
  // start asked for: a consistent start here would drop it uncounted.
  const bool held = d->held.held || (d->info[0] == 1 &&
                                     (iterative ? DaskrHoldsDiscontinuity(d->iwork, d->liw)
                                                : DasslHoldsDiscontinuity(d->iwork, d->iworkSize)));
  if (d->restartDue) {
    // A discontinuity located at the end of the last step: the restart is made here, at its
    // time (it stands for a consistent start asked for).
    d->restartDue = 0;
    if (RestartAtDiscontinuity(system, d, nStates, t, y, yp, neq, uround, markers, startOptions,
                               stateProtection, discOutput, hmax, &interval))
      return 1;
  } else if (consistentStart && !held) {
    d->iwork[3] = 2;
    int outcome = 0;
    SuppressDisconMessages();
    ConsistentStart(system, d, nStates, t, y, yp, neq, uround, markers, startOptions, &outcome,
                    stateProtection, 0);
    AllowDisconMessages();
    if (outcome != 0) {
      KorFprintf(stderr, "Warning consistent starting values run may have been unsuccessful.\n");
      KorFprintf(stderr, "Examine results carefully!\n\n");
    }
    d->info[0] = 0;
    d->rwork[1] = hmax;
  }
  // Otherwise info[0] stands as the last call left it: 1 within one continuous stretch,
  // 0 when the integrator has not run since the start or the last discontinuity. A
  // continuation there would have no history to continue from (after the start its step
  // is 0), or the history from before the discontinuity.

  // The DASSL path uses the integer array as it was allocated: its last entry holds the
  // pending-discontinuity flag.
  int liwDirect = d->iworkSize;
  const int nrt = 0;
  while (isdynrun() && tout > t && !(stopFlag && *stopFlag != 0)) {
    if (IsSlaveProcess() && IsDpSnapshotRequested()) {
      if (system->flushSlaveResultsSlot) system->flushSlaveResultsSlot(system);
      SaveSystemSnapshotDae(system, t);
      ClearDpSnapshotRequest();
    }
    tout = std::min(tout, d->finalTime);
    d->nextPrintTime = std::max(std::min(d->nextPrintTime, d->finalTime), t);
    d->info[3] = 1;
    d->rwork[0] = tout;
    // The integrator's target is the next output time, cut to the end of the step: it
    // never steps past tout, and DASKR refuses a stop time before its target.
    const bool outputTarget = d->nextPrintTime <= tout;
    double target = outputTarget ? d->nextPrintTime : tout;
    int idid = 0;
    if (d->held.held && target >= d->held.after) {
      ReportHeld(d, &t, y, yp);
      idid = 4;
    } else if (d->info[0] == 0 && WithinStartResolution(t, target)) {
      // A fresh start this close to its target (a restart a few ulps before it): the time
      // moves there, or to a time event on the way, and the integrator starts from the next
      // call on. One at the target itself is held just past it, as the integrator holds one
      // at its stop time: the restart after it lies past it, where the model has taken it.
      idid = 3;
      if (MoveWithinStartResolution(system, &t, target, neq, y, yp, &d->tret, d->yBefore,
                                    d->ypBefore)) {
        if (t <= target) {
          idid = 4;
        } else {
          Hold(d, d->tret, d->yBefore, d->ypBefore, t, y, yp);
          t = target;
          std::copy(d->yBefore, d->yBefore + neq, y);
          std::copy(d->ypBefore, d->ypBefore + neq, yp);
        }
      }
    } else {
      // tret stays in the record: a discontinuity held beyond the target is reported by a
      // later call, with the state at tret.
      if (iterative)
        ddaskr(system, &neq, &t, y, yp, &target, d->info, d->rtol, d->atol, &idid, d->rwork,
               &d->lrw, d->iwork, &d->liw, d->rpar, d->ipar, DJACILU, DPSOLILU, NullRootFunction,
               &nrt, d->jroot, d->minStepStat, d->maxStepStat, d->bdfCounts, &d->tret, d->yBefore,
               d->ypBefore);
      else
        ddassl(system, d->jacobian, &neq, &t, y, yp, &target, d->info, d->rtol, d->atol, &idid,
               d->rwork, &d->lrw, d->iwork, &liwDirect, d->minStepStat, d->maxStepStat,
               d->bdfCounts, const_cast<int*>(markers), &d->tret, d->yBefore, d->ypBefore);
      // Outputs written inside the step advanced the target.
      if (outputTarget) d->nextPrintTime = target;
      d->info[0] = 1;
    }
    if (ALA_IsActive()) ALA_WriteJobs();
    switch (idid) {
      case 4: {
        d->info[0] = 0;
        ++*d->disconCount;
        if (discOutput) {
          Output(system, d->tret, d->yBefore, d->ypBefore);
          if (outputMode != 2) PrintLastDisconMessage(stdout);
        }
        LogLastDiscontinuity();
        // At the end of the step the next step restarts there; at the final time there is
        // no next step.
        if (tout > t || t >= d->finalTime) {
          if (RestartAtDiscontinuity(system, d, nStates, t, y, yp, neq, uround, markers,
                                     startOptions, stateProtection, discOutput, hmax, &interval))
            return 1;
        } else {
          d->restartDue = 1;
        }
        break;
      }
      case 3:
      case 2:
        // Its target or the end of the step (DASKR tests the stop time first, and DASSL near
        // it, so either may have passed output times on the way).
        RecordsUpTo(system, d, iterative, neq, t, tout, y, yp, interval, discOutput);
        break;
      case -1:
        break;
      default:
        if (system->stopRequest) break;
        KorFprintf(stderr, "Did not complete the solution\n");
        WritePerfEventSC(system);
        WritePerfEventDISC(system);
        ClosePerfFile(system);
        return 0;
    }
  }
  return 1;
}

void FreeDIntegrate(GlobalSystem* system) {
  DIntegrateData* d = DataOf(system);
  if (!d) return;
  std::free(d->atol);
  std::free(d->rtol);
  std::free(d->rwork);
  std::free(d->iwork);
  std::free(d->rpar);
  std::free(d->ipar);
  std::free(d->jroot);
  std::free(d->yBefore);
  std::free(d->ypBefore);
  std::free(d->held.states);
  std::free(d->snapshot.held.states);
  FreeSparseMatrix(d->jacobian);
  std::free(d);
  system->integratorWork = nullptr;
}

double GetDNextPrintTime(GlobalSystem* system) {
  DIntegrateData* d = DataOf(system);
  return d ? d->nextPrintTime : 1e-30;
}

void SetDNextPrintTime(GlobalSystem* system, double time) {
  DIntegrateData* d = DataOf(system);
  if (!d) return;
  d->nextPrintTime = time;
  // A snapshot taken back: the run goes on from an earlier state as it did from there, with
  // what the snapshot kept of the driver (without one, no output time from there has been
  // written and no restart is due). The integrator starts afresh: its history is that of the
  // later state.
  const DIntegrateSnapshot& s = d->snapshot;
  d->lastOutputTime = s.saved ? s.lastOutputTime : std::nan("");
  d->restartDue = s.saved ? s.restartDue : 0;
  d->held.held = 0;
  if (s.saved) CopyHeld(&d->held, s.held, d->neq);
  d->info[0] = 0;
}

void SetDFinalTime(GlobalSystem* system, double time) {
  if (DIntegrateData* d = DataOf(system)) d->finalTime = time;
}

int DIntegrateReady(GlobalSystem*, int, double, double) { return 1; }
int DIntegrateNoop() { return 1; }
