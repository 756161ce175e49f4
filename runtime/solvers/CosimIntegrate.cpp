/*
 * Runs an explicit model y' = f(t, y) with lsoda, one communication step at a time. Integrate
 * creates or reuses the record in the system's integratorWork, resets the counters and does the
 * first output or the steady-state run, so it has to come before IntegrateStep. IntegrateStep then
 * calls lsoda in a loop up to tOut, writes output at the print times and goes through
 * RestartIntegration after a discontinuity. The record carries the print time and the continuation
 * mark from one call to the next. The residual functions present the same model as f - y' through
 * the system's residual slots.
 */
#include "CosimIntegrate.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "DASSL.h"
#include "LAfuncs.h"
#include "autolinear.h"
#include "cfddp.h"
#include "disclog.h"
#include "discon.h"
#include "getsendnum.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "linearisation.h"
#include "lsoda.h"
#include "perffile.h"
#include "process_vector.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "simoptions.h"
#include "sparse.h"

namespace {

// Process-wide, not per system: once ForceLastStep has set it, IntegrateStep marks the step as
// final whatever its tOut.
int lastStepForced = 0;
int solverFlag = 1;

// Scratch of the residual column: the delta the caller filled, kept while the column
// slot rewrites what the state affects.
ProcessVector<double> columnScratch;

// The scratch arrays of the steady state come from malloc, so unique_ptr must release them with
// free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Two drivers share integratorWork, so the release slot tells whose record it is. The cast holds
// only while that slot is FreeIntegrate; otherwise the caller gets null.
IntegrateData* DataOf(GlobalSystem* system) {
  if (!system || !system->integratorWork || system->releaseIntegratorWorkSlot != FreeIntegrate)
    return nullptr;
  return static_cast<IntegrateData*>(system->integratorWork);
}

// Asks for at least one element, so a model without states still requests a block of nonzero size.
template <class T>
T* Zeroed(int n) {
  return static_cast<T*>(KorCalloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T), "Integrate"));
}

double SnapshotNextPrintTime(GlobalSystem* system) { return GetNextPrintTime(system); }
void SnapshotSetNextPrintTime(GlobalSystem* system, double value) {
  SetNextPrintTime(system, value);
}

// Reads the present hooks first and replaces just the explicit pair, so the other hooks survive.
void InstallSnapshotHooks() {
  SnapshotPrintTimeHooks hooks = GetSnapshotPrintTimeHooks();
  hooks.getExplicit = SnapshotNextPrintTime;
  hooks.setExplicit = SnapshotSetNextPrintTime;
  SetSnapshotPrintTimeHooks(&hooks);
}

// The flag is a local copy, so whatever the slot writes back through the pointer is dropped here.
void Evaluate(GlobalSystem* system, double* ydot, double* y, double t, int flag) {
  system->evaluateSlot(system, ydot, y, t, &flag);
}

void Output(GlobalSystem* system, double t, double* y, double* ydot) {
  if (!system->outputCallSlot) return;
  int flag = 1;
  system->outputCallSlot(system, t, y, ydot, &flag);
}

// The communication step has reached its end t with the states y: the model's variables (the
// outputs the export layer copies) and the state derivatives must be those of t, whichever way
// the integrator got there. Its last evaluation may lie elsewhere: a print time on the end is
// reached by interpolating the history of a step that went past it, and an output call
// evaluates the model only when it writes a record.
void EvaluateAtStepEnd(GlobalSystem* system, double* derivatives, double* y, double t, int n,
                       bool evaluate) {
  if (evaluate) Evaluate(system, derivatives, y, t, 1);
  std::memcpy(system->ydot, derivatives, sizeof(double) * static_cast<size_t>(n));
}

// Makes the system's integrator state the one lsoda works on, for one call.
class MethodSelection {
 public:
  // Selecting returns the state selected before, and the destructor puts it back on whichever
  // return the caller takes. A copy would restore it twice, hence the deleted copy operations.
  explicit MethodSelection(LsodaState* state) : previous_(SelectLsodaState(state)) {}
  ~MethodSelection() { SelectLsodaState(previous_); }
  MethodSelection(const MethodSelection&) = delete;
  MethodSelection& operator=(const MethodSelection&) = delete;

 private:
  LsodaState* previous_;
};

}  // namespace

// A later call reuses the record with its arrays, which were sized by nStates at the first call,
// so the number of states must not grow in between.
int Integrate(GlobalSystem* system, double t0, double) {
  KorCheckSystem(system, "Integrate");
  int n = system->nStates;
  SimOptions* options = system->simOptions;
  IntegrateData* d = DataOf(system);
  if (!d) {
    d = static_cast<IntegrateData*>(KorCalloc(1, sizeof(IntegrateData), "Integrate"));
    system->integratorWork = d;
    // This also marks the record as this driver's own: without it DataOf would return null.
    system->releaseIntegratorWorkSlot = FreeIntegrate;
    d->errorEstimate = Zeroed<double>(n);
    d->savedDerivatives = Zeroed<double>(n);
    d->errorWeights = Zeroed<double>(n);
    d->zeroDerivativeFlags = Zeroed<int32_t>(n);
    d->absTol = Zeroed<double>(n);
    d->relTol = Zeroed<double>(n);
    d->derivatives = Zeroed<double>(n);
    d->epsilon = GetMachineEpsilon();
    d->jacobian = GetSparseMatrixPtr(n, n, UseSparseJacobian());
    d->method = CreateLsodaState();
    system->residualSlot = IntegrateResidual;
    system->residualColumnSlot = IntegrateResidualColumn;
    InstallSnapshotHooks();
  }
  GetStateTolerances(d->absTol, d->relTol, n);
  d->forcedMethod = 0;
  d->nextPrintTime = t0;
  d->continueFlag = 0;
  GetRunStatsCounters(system, &d->discontinuityCount, &d->adamsSteps, &d->bdfSteps, &d->largestStep,
                      &d->smallestStep);
  // The reset has to precede the start values set below. The discontinuity count starts at -1
  // because the RestartIntegration call that follows adds one, which leaves 0 for a run without
  // discontinuities.
  ResetRunStats(system);
  *d->largestStep = -1e30;
  *d->smallestStep = 1e30;
  d->stepCount = 0;
  *d->discontinuityCount = -1;
  for (int i = 0; i < 12; ++i) d->adamsSteps[i] = 0;
  for (int i = 0; i < 5; ++i) d->bdfSteps[i] = 0;
  double interval = options->printInterval;
  SetCommunicationInterval(interval);
  CpuTimer(0);
  int istate = 1;
  RestartIntegration(system, &d->itol, &istate, d->discontinuityCount, d->zeroDerivativeFlags, 1,
                     options->outputAtDiscontinuities, n, t0, system->y, &interval,
                     &d->nextPrintTime, d->derivatives, d->epsilon, options->messageMode, 0);
  d->finalTime = GetFinalTime();
  // RestartIntegration writes no output in such a run, so the first record is written here, once
  // the steady state has been computed.
  if (isstabrun()) {
    SuppressDisconMessages();
    *d->discontinuityCount = 0;
    std::unique_ptr<double, FreeDeleter> rwork(
        static_cast<double*>(std::malloc(40 * sizeof(double))));
    std::unique_ptr<int, FreeDeleter> iwork(
        static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(n + 20))));
    if (!rwork || !iwork) memoryerror("Integrate");
    // The steady state: the derivatives (the first block of the explicit work array) are
    // held at zero for the free states and solved for the locked ones.
    int failures = 0, outcome = 0;
    myaini(system, d->jacobian, &n, &t0, system->y, system->explicitWork, &n, rwork.get(),
           iwork.get(), &d->epsilon, d->relTol, d->absTol, nullptr, &d->bdfSteps[0], nullptr,
           &failures, d->discontinuityCount, options->startOptions, &outcome,
           options->stateProtection, 1);
    AllowDisconMessages();
    // The steady state's derivatives take the place of those at the start.
    if (system->ydot && n > 0)
      std::memcpy(system->ydot, system->explicitWork, sizeof(double) * static_cast<size_t>(n));
    Output(system, t0, system->y, d->derivatives);
    if (IsLinearAnalysisPending() && NextLinearAnalysisTime(t0) == t0)
      WriteJacobianFile(system, n, t0, system->y);
  }
  return 1;
}

// Prepares a fresh lsoda start at t: istate 1 makes it discard its history. It evaluates the model
// before the output so that the derivatives written belong to t. A nonzero noCount leaves the
// discontinuity counter alone.
int RestartIntegration(GlobalSystem* system, int* itol, int* istate, int64_t* discontinuityCounter,
                       int32_t* zeroDerivativeFlags, int first, int outputAtDiscontinuities, int n,
                       double t, double* y, double* interval, double* nextPrintTime,
                       double* derivatives, double epsilon, int messageMode, int noCount) {
  *itol = 2;
  *istate = 1;
  if (IsFirstCall()) *nextPrintTime = t;
  if (!noCount) ++*discontinuityCounter;
  Evaluate(system, derivatives, y, t, 0);  // the update after an accepted point
  AlignCommunicationTime(t, interval, nextPrintTime, epsilon);
  if (!isstabrun()) {
    if (first || outputAtDiscontinuities) {
      if (messageMode != 2) PrintLastDisconMessage(stdout);
      Output(system, t, y, derivatives);
    }
    if (!first) LogLastDiscontinuity();
  }
  // Moves a print time already behind t on by one interval, with a relative slack of 1e-12. At t =
  // 10 and interval 0.1, a print time of 9.9 becomes 10, while one of exactly 10 stays due. At t =
  // 0 a print time of 0 moves to 0.1.
  if (*nextPrintTime <= 0.999999999999 * t) *nextPrintTime += *interval;
  // The derivatives at the start are the state derivatives until the first step ends.
  if (first && system->ydot)
    std::memcpy(system->ydot, derivatives, sizeof(double) * static_cast<size_t>(n));
  // Clearing comes last, since the output and the copy above still need the values.
  for (int i = 0; i < n; ++i) {
    zeroDerivativeFlags[i] = 1;
    derivatives[i] = 0.0;
  }
  return n;
}

// Advances from t to tOut. Returns 0 without a record or when lsoda fails, and 1 otherwise, also
// when a stop request ends the loop early.
int IntegrateStep(GlobalSystem* system, double t, double tOut) {
  IntegrateData* d = DataOf(system);
  if (!d) {
    KorFprintf(stderr, "\nIntegrateStep called before Integrate.\n");
    return 0;
  }
  MethodSelection selection(d->method);
  SimOptions* options = system->simOptions;
  int n = system->nStates;
  double* y = system->y;
  if (IsLastStepForced() || tOut >= options->finalTime) system->finalStep = 1;
  SetDisconFinalStep(&system->finalStep);
  double interval = GetCommunicationInterval();
  int istate = 1;
  // The critical time lies one interval beyond the end: a final time of 10 and an interval of 0.1
  // give 10.1.
  double tcrit = d->finalTime + interval;
  // Without a pending continuation the step begins with a restart, which also counts and reports a
  // discontinuity found at the end of the step before.
  if (d->continueFlag == 0)
    RestartIntegration(system, &d->itol, &istate, d->discontinuityCount, d->zeroDerivativeFlags, 0,
                       options->outputAtDiscontinuities, n, t, y, &interval, &d->nextPrintTime,
                       d->derivatives, d->epsilon, options->messageMode, 0);
  while (tOut > t && system->stopRequest == 0) {
    // Results are flushed before the state is saved, and the request is cleared only afterwards.
    if (IsSlaveProcess() && IsDpSnapshotRequested()) {
      if (system->flushSlaveResultsSlot) system->flushSlaveResultsSlot(system);
      SaveSystemSnapshot(system, t);
      ClearDpSnapshotRequest();
    }
    int discFlag = 1;
    // Cuts the last print time to the end of the run: 10.03 becomes 10 when the final time is 10.
    if (d->nextPrintTime > d->finalTime) d->nextPrintTime = d->finalTime;
    // lsoda had gone beyond the point it returned, so it goes on from continueTime with its
    // history kept (istate 2). The mark is cleared below, and lsoda may set it again.
    if (d->continueFlag == 1) {
      istate = 2;
      t = d->continueTime;
    }
    d->continueFlag = 0;
    ClearUserDiscontinuity();
    int stateProtection = options->stateProtection;
    lsoda(system, d->jacobian, &n, y, &t, &d->nextPrintTime, &tcrit, &tOut, &d->itol, d->relTol,
          d->absTol, &istate, system->explicitWork, d->derivatives, d->errorEstimate,
          d->errorWeights, d->savedDerivatives, d->adamsSteps, d->bdfSteps, &d->stepCount,
          &d->callStepCount, d->smallestStep, d->largestStep, &discFlag, &interval,
          &options->outputAtDiscontinuities, &options->maxStep, &d->forcedMethod,
          d->zeroDerivativeFlags, stateProtection, &d->continueFlag, &d->continueTime);
    if (ALA_IsActive()) ALA_WriteJobs();
    if (istate < 0) return 0;
    if (discFlag == 1) {
      // lsoda may also come back at tOut before an output is due. With a print time of 0.3 and
      // tOut = 0.25, nothing is written and 0.3 stays the next print time.
      if (t >= d->nextPrintTime) {
        Output(system, t, y, d->derivatives);
        d->nextPrintTime += interval;
      }
      if (t >= tOut) EvaluateAtStepEnd(system, d->derivatives, y, t, n, true);
    } else if (discFlag == 4) {
      // RestartIntegration may realign both values, so they are kept for the comparison after it.
      double keptPrintTime = d->nextPrintTime;
      double keptInterval = interval;
      if (t >= tOut) {
        // An output at the discontinuity has evaluated the model there already.
        EvaluateAtStepEnd(system, d->derivatives, y, t, n, !options->outputAtDiscontinuities);
        // The restart is left to the next call, which begins with one because continueFlag is 0.
        // Restarting here too would count and report the discontinuity twice.
        if (d->continueFlag == 0) return 1;
      }
      RestartIntegration(system, &d->itol, &istate, d->discontinuityCount, d->zeroDerivativeFlags,
                         0, options->outputAtDiscontinuities, n, t, y, &interval, &d->nextPrintTime,
                         d->derivatives, d->epsilon, options->messageMode, d->continueFlag);
      // A print time still ahead stays on its grid as long as the interval is unchanged: with a
      // discontinuity at 0.27, an output due at 0.3 remains at 0.3. If the interval changed, the
      // realigned time stands.
      if (keptPrintTime > t && interval == keptInterval) d->nextPrintTime = keptPrintTime;
      if (IsCfdDpSlaveStopped()) return 1;
    } else if (system->stopRequest == 0) {
      KorFprintf(stderr, "Illegal return from lsoda\n");
      KorExit(1);
    }
  }
  return 1;
}

// Frees what the record owns; the step counters belong to the system's RunStats and are left
// alone. Clearing integratorWork makes a second call do nothing.
void FreeIntegrate(GlobalSystem* system) {
  IntegrateData* d = DataOf(system);
  if (!d) return;
  std::free(d->errorEstimate);
  std::free(d->savedDerivatives);
  std::free(d->errorWeights);
  std::free(d->zeroDerivativeFlags);
  std::free(d->absTol);
  std::free(d->relTol);
  std::free(d->derivatives);
  FreeSparseMatrix(d->jacobian);
  FreeLsodaState(d->method);
  std::free(d);
  system->integratorWork = nullptr;
}

// The residual is f(t, y) - y', zero when yp matches the model: f = 3 with yp = 2.5 gives 0.5.
// ires goes straight to the model as its evaluation flag.
void IntegrateResidual(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                       int* ires) {
  system->evaluateSlot(system, delta, y, t, ires);
  for (int i = 0; i < system->nStates; ++i) delta[i] -= yp[i];
}

// On entry delta must hold the residual for the same yp, because the derivatives are recovered
// from it as delta + yp. On return it holds the residual after the change in the given column's
// state.
void IntegrateResidualColumn(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                             int column) {
  int n = system->nStates;
  // One shared buffer holds both halves, the residual first and the derivatives after it, and the
  // next call overwrites it.
  double* before = columnScratch.Ensure(2 * n, "IntegrateResidualColumn");
  // Derivatives in place of the residual for the slot; an entry the slot leaves alone
  // gets the caller's residual back exactly.
  double* derivatives = before + n;
  for (int i = 0; i < n; ++i) {
    before[i] = delta[i];
    derivatives[i] = delta[i] + yp[i];
  }
  std::memcpy(delta, derivatives, sizeof(double) * static_cast<size_t>(n));
  if (system->jacobianColumnSlot) {
    system->jacobianColumnSlot(system, delta, y, t, column);
  } else {
    // Without a column slot the whole model is evaluated, which gives the same kind of result at a
    // higher cost.
    int flag = 1;
    system->evaluateSlot(system, delta, y, t, &flag);
  }
  // Subtracting yp again would lose small residuals to rounding: 1e-20 + 1 - 1 gives 0. Entries
  // whose derivative did not change therefore take the saved value.
  for (int i = 0; i < n; ++i) delta[i] = delta[i] == derivatives[i] ? before[i] : delta[i] - yp[i];
}

double GetNextPrintTime(GlobalSystem* system) {
  IntegrateData* d = DataOf(system);
  return d ? d->nextPrintTime : 1e-30;
}

void SetNextPrintTime(GlobalSystem* system, double value) {
  if (IntegrateData* d = DataOf(system)) d->nextPrintTime = value;
}

// Later print times are cut to this value, and the next IntegrateStep derives its critical time
// from it. Returns null when the system has no record of this driver.
IntegrateData* SetIntegrateFinalTime(GlobalSystem* system, double value) {
  IntegrateData* d = DataOf(system);
  if (d) d->finalTime = value;
  return d;
}

int IntegrateNoop(GlobalSystem*, double, double) { return 1; }

int GetTwoInitPasses() { return KorRequireSystem("GetTwoInitPasses")->twoInitPasses; }
void SetTwoInitPasses(const int* value) {
  KorRequireSystem("SetTwoInitPasses")->twoInitPasses = *value;
}
void ForceLastStep() { lastStepForced = 1; }
int IsLastStepForced() { return lastStepForced; }
void ClearSolverFlag() { solverFlag = 0; }
int GetSolverFlag() { return solverFlag; }
