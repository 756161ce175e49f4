/*
 * Keeps the run type and run phase of each system in a RunFlags record and numbers the runs of the
 * process. SetRunType begins a run: it checks the bits, creates the record or resets it to the
 * template, fills it in and marks it ready. The single setters and unguarded queries need only the
 * record, whereas the guarded queries stop the run until it is ready.
 */
#include "runflags.h"

#include <cstdio>

#include "filenames.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runstats.h"
#include "statestatus.h"

namespace {

// The state of a fresh or reset record. It is not all zero, so clearing the memory would be no
// substitute, and ready is 0, so the guarded queries stop until SetRunType has finished.
constexpr RunFlags kTemplate = {
    /*continuation*/ 0,    /*useOldFinalValues*/ 0,
    /*stabilizing*/ 0,     /*dynamic*/ 0,
    /*consistentStart*/ 0, /*holdInputs*/ 0,
    /*fixedStepCode*/ 0,   /*linearAnalysis*/ 0,
    /*initializing*/ 0,    /*initPassed*/ 0,
    /*outputCall*/ 0,      /*outputsWanted*/ 0,
    /*iterativeSolver*/ 0, /*maxDaeOrder*/ 5,
    /*spareFlag*/ 0,       /*fixedTimeStep*/ -0.1,
    /*ready*/ 0,           /*jacobianInProgress*/ 0};

// Starts at 1 so that a zero-initialised *seen differs from the first run.
uint64_t runNumber = 1;

// The inline look-ups of the header, under short names.
RunFlags* Flags(const char* caller) { return KorRunFlags(caller); }
RunFlags* ReadyFlags(const char* name) { return KorReadyRunFlags(name); }

}  // namespace

int (*korPerturbationCallQuery)() = nullptr;

void RunFlagsMissing(const char* caller) {
  KorFprintf(stderr, "%s: the current system has no run flags\n", caller);
  KorExit(1);
}

RunFlags* CreateKORRunFlags() {
  // The memory comes uninitialised, so the template must be copied in before use. The caller
  // attaches the record to a system.
  auto* flags = static_cast<RunFlags*>(KorMalloc(sizeof(RunFlags), "CreateKORRunFlags"));
  *flags = kTemplate;
  return flags;
}

void ResetRunFlags(RunFlags* flags) {
  if (flags) *flags = kTemplate;
}

// Bits: 1 continuation, 2 old final values, 4 stabilizing, 8 dynamic, 16 hold inputs, 256 full
// Jacobian. For example, 25 is a dynamic continuation run with held inputs. Without 4 or 8 the run
// stops before any state changes.
RunFlags* SetRunType(int bits) {
  if (!(bits & 4) && !(bits & 8)) {
    KorFprintf(stderr, "\nThe runtype option is not valid\n");
    KorFprintf(stderr, "Dynamic or Stabilizing, or both, needs to be selected\n");
    KorExit(1);
  }
  GlobalSystem* system = KorRequireSystem("SetRunType");
  // An existing record is reused, so pointers to it stay valid. The reset also drops the
  // fixed-step code, step size and phase flags, so their setters must be called after SetRunType.
  if (system->runFlags)
    ResetRunFlags(system->runFlags);
  else
    system->runFlags = CreateKORRunFlags();
  RunFlags* flags = system->runFlags;
  // Only a dynamic run loses the redundant bit: 11 becomes 9, while 7 keeps both.
  if ((bits & 8) && (bits & 1) && (bits & 2)) {
    KorFprintf(stderr,
               "\nWarning: continuation run selected with 'use old final values' option. The "
               "second one is not needed.\n");
    bits &= ~2;
  }
  flags->continuation = (bits & 1) ? 1 : 0;
  flags->useOldFinalValues = (bits & 2) ? 1 : 0;
  flags->stabilizing = (bits & 4) ? 1 : 0;
  flags->dynamic = (bits & 8) ? 1 : 0;
  flags->holdInputs = (bits & 16) ? 1 : 0;
  flags->consistentStart = 0;
  // Both branches act, so a choice made for an earlier run does not carry over.
  if (bits & 256)
    SetFullJacobianEvaluation();
  else
    ClearFullJacobianEvaluation();
  // The integrators of an earlier run may have left the strict assignment on (a run stopped
  // at its limit of consecutive restarts).
  ClearStrictStateAssign();
  ClearStateAssigned();
  ++runNumber;
  flags->ready = 1;
  return flags;
}

uint64_t KorRunNumber() { return runNumber; }

// Each user keeps its own *seen: the first call in a run returns 1 and stores the number, and
// later calls return 0 until SetRunType runs again.
int KorIsNewRun(uint64_t* seen) {
  if (*seen == runNumber) return 0;
  *seen = runNumber;
  return 1;
}

void SetContinuationRun() { Flags("SetContinuationRun")->continuation = 1; }
void ClearContinuationRun() { Flags("ClearContinuationRun")->continuation = 0; }
void SetUseOldFinalValues() { Flags("SetUseOldFinalValues")->useOldFinalValues = 1; }
void ClearUseOldFinalValues() { Flags("ClearUseOldFinalValues")->useOldFinalValues = 0; }
void SetStabilizingRun() { Flags("SetStabilizingRun")->stabilizing = 1; }
void ClearStabilizingRun() { Flags("ClearStabilizingRun")->stabilizing = 0; }
void SetDynamicRun() { Flags("SetDynamicRun")->dynamic = 1; }
void ClearDynamicRun() { Flags("ClearDynamicRun")->dynamic = 0; }
void SetConsistentStartRun() { Flags("SetConsistentStartRun")->consistentStart = 1; }
void ClearConsistentStartRun() { Flags("ClearConsistentStartRun")->consistentStart = 0; }
void SetHoldInputs() { Flags("SetHoldInputs")->holdInputs = 1; }
void ClearHoldInputs() { Flags("ClearHoldInputs")->holdInputs = 0; }
void SetInitializing() { Flags("SetInitializing")->initializing = 1; }

// Ends the initialization phase by changing both flags together, so that isinit and InitPassed
// agree.
void SetInitPassed() {
  RunFlags* flags = Flags("SetInitPassed");
  flags->initializing = 0;
  flags->initPassed = 1;
}

int SetFixedStepRun(int code) { return Flags("SetFixedStepRun")->fixedStepCode = code; }

void setfixedtimestep(double h) {
  RecordStepSize(KorRequireSystem("setfixedtimestep"), h);
  Flags("setfixedtimestep")->fixedTimeStep = h;
}

void SetJacobianInProgress(int value) {
  // Other values are ignored before the record is even looked up.
  if (value == 0 || value == 1) Flags("SetJacobianInProgress")->jacobianInProgress = value;
}

void SetLinearAnalysisRun(int value) {
  if (value == 0 || value == 1) Flags("SetLinearAnalysisRun")->linearAnalysis = value;
}

void SetIterativeLinearSolver(int value) {
  Flags("SetIterativeLinearSolver")->iterativeSolver = value;
}

void SetOutputCall(GlobalSystem* system) {
  // A missing system or record is accepted here; the matching queries then answer 1.
  if (system && system->runFlags) system->runFlags->outputCall = 1;
}
void ClearOutputCall(GlobalSystem* system) {
  if (system && system->runFlags) system->runFlags->outputCall = 0;
}
void SetOutputsWanted(GlobalSystem* system) {
  if (system && system->runFlags) system->runFlags->outputsWanted = 1;
}
void ClearOutputsWanted(GlobalSystem* system) {
  if (system && system->runFlags) system->runFlags->outputsWanted = 0;
}

void RunFlagsNotReady(const char* name) {
  KorFprintf(stderr, "A call has been made to the function %s ", name);
  KorFprintf(stderr, "before critical variables have been initialized. \n");
  KorFprintf(stderr, "Do not call this function from the initialization ");
  KorFprintf(stderr, " function of a submodel.\n");
  KorExit(1);
}

int isconrun() { return ReadyFlags("isconrun")->continuation; }
int isusefinval() { return ReadyFlags("isusefinval")->useOldFinalValues; }
int isdynrun() { return ReadyFlags("isdynrun")->dynamic; }
int isconstartrun() { return ReadyFlags("isconstartrun")->consistentStart; }
int isinit() { return ReadyFlags("isinit")->initializing; }
int InitPassed() { return ReadyFlags("InitPassed")->initPassed; }

int initnec() {
  RunFlags* flags = ReadyFlags("initnec");
  // Run type 8 gives 1; 9 and 10 give 0, since their starting values come from an earlier run.
  return (!flags->continuation && !flags->useOldFinalValues) ? 1 : 0;
}

int isbatchrun() {
  // Called only for its check, which stops the run before SetRunType; the answer itself does not
  // come from the flags.
  ReadyFlags("isbatchrun");
  return GetBatchExtension() ? 1 : 0;
}

double getfixedtimestep() {
  RunFlags* flags = Flags("getfixedtimestep");
  // Code 0 means variable step, where the stored step size has no meaning, so the run stops
  // instead of returning it.
  if (flags->fixedStepCode == 0) {
    KorFprintf(stderr, "getfixedtimestep> using variable step solver\n");
    KorExit(1);
  }
  return flags->fixedTimeStep;
}

int IsJacobianInProgress() { return Flags("IsJacobianInProgress")->jacobianInProgress; }
int IsLinearAnalysisRun() { return Flags("IsLinearAnalysisRun")->linearAnalysis; }
int UseIterativeLinearSolver() { return Flags("UseIterativeLinearSolver")->iterativeSolver; }
int GetSpareRunFlag() { return Flags("GetSpareRunFlag")->spareFlag; }

void SetPerturbationCallQuery(int (*query)()) { korPerturbationCallQuery = query; }
