/*
 * Holds the run parameters of the process: error test and tolerance, time span, step limits and
 * communication interval. One static record serves every system, so a change made for one is seen
 * by the others. Tolerance queries first fill unset values from the current system's options, then
 * turn the error type into an absolute and relative pair; pairs set for single states take
 * precedence in GetStateTolerances. The per-state arrays and the lines used to find variable ranks
 * are allocated on demand and released by end-of-run callbacks.
 */
#include "runparams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filenames.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runstats.h"
#include "simoptions.h"

namespace {

// An errorType of -1 and a tolerance of 0 mean not set, and a firstCallLatch of -1 means not yet
// taken.
RunParameters params = {
    /*errorType*/ -1,
    /*tolerance*/ 0,
    /*startTime*/ 0,
    /*finalTime*/ 100.0,
    /*maxStep*/ 1e30,
    /*communicationInterval*/ 0,
    /*realignPending*/ 0,
    /*initialStep*/ 0,
    /*restartLimit*/ 20,
    /*stateAbsTol*/ nullptr,
    /*stateRelTol*/ nullptr,
    /*stateCount*/ 0,
    /*masterCopy*/ {},
    /*ssfLines*/ nullptr,
    /*ssfLineCount*/ 0,
    /*firstCallLatch*/ -1};

void RefreshFromSimOptions() {
  // If either value is unset, both are replaced by those of the options, including one that was
  // already set.
  if (params.errorType != -1 && params.tolerance != 0) return;
  GlobalSystem* system = KorRequireSystem("GetToleranceForErrorType");
  if (!system->simOptions) return;
  params.tolerance = system->simOptions->tolerance;
  params.errorType = system->simOptions->errorType;
}

// With tolerance 1e-5, type 0 gives (1e-5, 1e-5), type 1 gives (1e-16, 1e-5) and type 2 gives
// (1e-5, 0).
void PairOf(int errorType, double* absolute, double* relative) {
  switch (errorType) {
    case 0:
      *absolute = *relative = params.tolerance;
      break;
    case 1:
      *absolute = 1e-16;
      *relative = params.tolerance;
      break;
    case 2:
      *absolute = params.tolerance;
      *relative = 0;
      break;
    // Any other type, such as the unset -1, leaves the outputs as they were, so the caller's
    // initial values show through.
    default:
      break;
  }
}

void ReleaseStateTolerances(int, int) {
  std::free(params.stateAbsTol);
  std::free(params.stateRelTol);
  // Null pointers and a zero count let EnsureStateTolerances start again and register this
  // callback anew.
  params.stateAbsTol = params.stateRelTol = nullptr;
  params.stateCount = 0;
}

void ReleaseSsfLines(int, int) {
  for (int i = 0; i < params.ssfLineCount; ++i) std::free(params.ssfLines[i]);
  std::free(params.ssfLines);
  params.ssfLines = nullptr;
  // A zero count makes the next FindVariableRank read the file again.
  params.ssfLineCount = 0;
}

// Sizes the per-state arrays for the current system; a system with more unknowns than
// the one that created them grows them, the new entries zero.
bool EnsureStateTolerances(int unknowns) {
  if (params.stateAbsTol && params.stateCount >= unknowns) return true;
  size_t count = static_cast<size_t>(unknowns > 0 ? unknowns : 0);
  // At least one element is requested, because calloc may return null for a size of zero and that
  // would look like a failure.
  auto* absolute = static_cast<double*>(std::calloc(count ? count : 1, sizeof(double)));
  auto* relative = static_cast<double*>(std::calloc(count ? count : 1, sizeof(double)));
  if (!absolute || !relative) {
    // Freeing null is harmless, so one failed allocation needs no separate case. The old arrays
    // are still in place.
    std::free(absolute);
    std::free(relative);
    return false;
  }
  // Must be read before the pointers are replaced: the release callback is registered for the
  // first allocation only, not for each growth.
  bool first = params.stateAbsTol == nullptr;
  // Entries beyond the old count stay zero, which GetStateTolerances reads as no tolerance of
  // their own.
  for (int i = 0; i < params.stateCount; ++i) {
    absolute[i] = params.stateAbsTol[i];
    relative[i] = params.stateRelTol[i];
  }
  std::free(params.stateAbsTol);
  std::free(params.stateRelTol);
  params.stateAbsTol = absolute;
  params.stateRelTol = relative;
  params.stateCount = unknowns;
  if (first) KorInstallAtEnd(ReleaseStateTolerances, 0);
  return true;
}

// Reads the whole file into memory; the position of a line, from 0, is the rank that
// FindVariableRank returns. The table is published only after a successful read.
bool LoadSsfLines() {
  const char* name = GetSsfFileName();
  FILE* file = name ? std::fopen(name, "r") : nullptr;
  if (!file) {
    KorFprintf(stderr, "Unable to open '%s'\n", name ? name : "");
    return false;
  }
  std::string line;
  int capacity = 0;
  int count = 0;
  char** lines = nullptr;
  // Stores a copy of the line, since the buffer is reused, and doubles the array when full: 64,
  // 128, 256 entries.
  auto keep = [&]() {
    if (count == capacity) {
      capacity = capacity ? 2 * capacity : 64;
      lines = static_cast<char**>(
          KorRealloc(lines, sizeof(char*) * static_cast<size_t>(capacity), "FindVariableRank"));
    }
    lines[count++] = KorStrdup(line.c_str(), "FindVariableRank");
    line.clear();
  };
  for (int c; (c = std::fgetc(file)) != EOF;) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') keep();
  }
  // Keeps a last line that has no newline.
  if (!line.empty()) keep();
  std::fclose(file);
  if (count == 0) {
    std::free(lines);
    return false;
  }
  params.ssfLines = lines;
  params.ssfLineCount = count;
  KorInstallAtEnd(ReleaseSsfLines, 0);
  return true;
}

}  // namespace

const RunParameters* GetRunParameters() { return &params; }

void SetRunParameters(int errorType, double tolerance, int outputAtDiscontinuities,
                      int runStatistics, int reserved, int maxStepFromPrint, int runType,
                      int messageMode, double printInterval, double startTime, double finalTime,
                      double maxStep) {
  params.errorType = errorType;
  params.tolerance = tolerance;
  params.masterCopy.outputAtDiscontinuities = outputAtDiscontinuities;
  params.masterCopy.runStatistics = runStatistics;
  params.masterCopy.reserved = reserved;
  params.masterCopy.maxStepFromPrint = maxStepFromPrint;
  params.masterCopy.runType = runType;
  params.masterCopy.messageMode = messageMode;
  params.masterCopy.printInterval = printInterval;
  // masterCopy keeps the interval as given, while the run uses the slightly longer one computed
  // here.
  SetCommunicationInterval(printInterval);
  params.maxStep = maxStep;
  // An empty or reversed span is ignored and the previous start and final times both stay.
  if (finalTime > startTime) {
    params.startTime = startTime;
    params.finalTime = finalTime;
  }
}

// Both values are checked before either is stored, so a rejected call leaves the previous pair
// intact.
void setintol(const double* tolerance, const int* errorType) {
  if (*tolerance <= 0) {
    KorFprintf(stderr, "Invalid value for error tolerance in setintol\n");
    return;
  }
  if (*errorType < 0 || *errorType > 2) {
    KorFprintf(stderr, "Invalid value error test in setintol\n");
    return;
  }
  params.tolerance = *tolerance;
  params.errorType = *errorType;
}

// Can only lower the limit. With a limit of 0.1, a request of 0.01 returns 1, 0.5 returns 0 and 0
// returns -1.
int setmaxstep(const double* h) {
  if (*h <= 0) {
    KorFprintf(stderr, "Invalid value for maximum time step in setmaxstep\n");
    return -1;
  }
  if (*h < params.maxStep) {
    params.maxStep = *h;
    return 1;
  }
  return 0;
}

void ClipToMaxStep(double* h) {
  if (*h > params.maxStep) *h = params.maxStep;
}

void GetToleranceForErrorType(double* absolute, double* relative, int errorType) {
  RefreshFromSimOptions();
  PairOf(errorType, absolute, relative);
}

void GetTolerancesAndMaxStep(double* absolute, double* relative, double* maxStep) {
  RefreshFromSimOptions();
  PairOf(params.errorType, absolute, relative);
  // *maxStep is also an input: it is reduced to the limit but never raised.
  if (*maxStep > params.maxStep) *maxStep = params.maxStep;
}

void SetStateErrorTestMode(const double* address, int mode) {
  GlobalSystem* system = GetGlobalSystem();
  if (!system) {
    KorFprintf(stderr, "no structure to record error tst. Exiting ! \n");
    KorExit(1);
  }
  int index = GetStateIndex(address);
  // The arrays must be sized first, because the range check below uses their count.
  if (!EnsureStateTolerances(system->nUnknowns)) {
    KorFprintf(stderr, "Impossible to allocate memory for error types.\n");
    KorExit(1);
  }
  if (index < 0 || index >= params.stateCount) {
    KorFprintf(stderr, "Unable to locate given variable in state array\n");
    KorFprintf(stderr, "while trying to enforce error test mode.\n");
    KorExit(1);
  }
  if (mode < 0 || mode > 2) {
    KorFprintf(stderr, "Trying to enforce invalid mode for error test and var. rank %d.\n", index);
    KorFprintf(stderr, "Valid values are 0:mixed, 1:relative, 2:absolute.\n");
    KorExit(1);
  }
  RefreshFromSimOptions();
  // The pair is computed from the tolerance of this moment; a later setintol does not change it.
  PairOf(mode, &params.stateAbsTol[index], &params.stateRelTol[index]);
}

void GetStateTolerances(double* absolute, double* relative, int count) {
  double runAbsolute = 0, runRelative = 0;
  RefreshFromSimOptions();
  PairOf(params.errorType, &runAbsolute, &runRelative);
  for (int i = 0; i < count; ++i) {
    // Either member being positive is enough, since an absolute test stores a relative tolerance
    // of 0.
    bool own = params.stateAbsTol && i < params.stateCount &&
               (params.stateAbsTol[i] > 0 || params.stateRelTol[i] > 0);
    absolute[i] = own ? params.stateAbsTol[i] : runAbsolute;
    relative[i] = own ? params.stateRelTol[i] : runRelative;
  }
}

double SetCommunicationInterval(double h) {
  // The stored interval exceeds a positive h by ten machine epsilons, relative to h. A value of
  // zero or less is accepted here but stops the run in AlignCommunicationTime.
  params.communicationInterval = h * (1 + 10 * getmacheps());
  params.realignPending = 1;
  return params.communicationInterval;
}

double GetCommunicationInterval() { return params.communicationInterval; }

void AlignCommunicationTime(double t, double* interval, double* next, double h) {
  *interval = params.communicationInterval;
  if (*interval <= 0) {
    KorFprintf(stderr, "\nIllegal communication interval detected (%g).\n", *interval);
    KorFprintf(stderr, "Value should be positive.\n");
    KorExit(1);
  }
  // Pulls a distant next time back in whole intervals, once per SetCommunicationInterval. With t =
  // 1, next = 2, an interval of 0.25 and h = 0.125, next goes through 1.75 and 1.5 to 1.25. The
  // request stays pending until a next time that far ahead turns up.
  if (*next > t && *next - t > *interval && params.realignPending == 1) {
    while (*next - t > *interval + h) *next -= *interval;
    params.realignPending = 0;
  }
}

void SetStartTime(double t) { params.startTime = t; }
double GetStartTime() { return params.startTime; }
void SetFinalTime(double t) { params.finalTime = t; }
double GetFinalTime() { return params.finalTime; }

void SetTimeSteppingInitialValue(double h) {
  KorFprintf(stdout, "Setting time stepping initial value to %g...\n", h);
  params.initialStep = h;
}

double GetTimeSteppingInitialValue() { return params.initialStep; }
void SetMaxConsecutiveRestarts(int n) { params.restartLimit = n; }
int GetMaxConsecutiveRestarts() { return params.restartLimit; }

void SetStateProtectionOption(GlobalSystem* system) {
  KorCheckSystem(system, "SetStateProtectionOption");
  if (system->simOptions) system->simOptions->stateProtection = 1;
}

int TakeFirstCallLatch() {
  // Nothing here sets the latch back to -1, so just one call in the process gets 1.
  if (params.firstCallLatch == -1) {
    params.firstCallLatch = 0;
    return 1;
  }
  return 0;
}

void LoadMasterRunParameters(const MasterRunDescription* master, int* intsOut,
                             const double* realsIn, double* realsOut) {
  // Mode 1 passes on the parameters stored in this process; any other mode translates the master's
  // own description into the same layout.
  if (master->mode == 1) {
    // A zero tolerance means that no parameters have been stored to pass on.
    if (params.tolerance == 0) {
      KorFprintf(stderr, "Impossible to load master run parameters when using this cosimulation\n");
      KorFprintf(stderr, "interface. Change slave settings to use local run parameters.\n");
      KorExit(1);
    }
    intsOut[0] = params.errorType;
    intsOut[1] = params.masterCopy.messageMode;
    intsOut[2] = params.masterCopy.outputAtDiscontinuities;
    intsOut[3] = static_cast<int>(params.masterCopy.runStatistics);
    intsOut[4] = params.masterCopy.maxStepFromPrint;
    intsOut[5] = 0;
    intsOut[6] = params.masterCopy.runType & ~KOR_RUN_STABILIZING;
    realsOut[0] = params.maxStep;
    realsOut[1] = params.masterCopy.printInterval;
    realsOut[2] = params.tolerance;
  } else {
    // The master counts error types from 1, so its 1 becomes 0, the mixed test.
    intsOut[0] = master->errorTypePlusOne - 1;
    intsOut[1] = 0;
    intsOut[2] = master->outputAtDiscontinuities == 1 ? 1 : 0;
    intsOut[3] = master->runStatistics == 1 ? 1 : 0;
    intsOut[4] = master->maxStepFromPrint != 1 ? 1 : 0;
    intsOut[5] = 0;
    int runType = KOR_RUN_DYNAMIC;
    if (master->continuation == 1) runType += KOR_RUN_CONTINUATION;
    if (master->useOldFinalValues == 1) runType += KOR_RUN_OLD_FINAL_VALUES;
    if (master->fullJacobian == 1) runType += KOR_RUN_FULL_JACOBIAN;
    if (master->holdInputs == 1) runType += KOR_RUN_HOLD_INPUTS;
    intsOut[6] = runType;
    // The order differs between the arrays: the input holds interval, tolerance, maximum step; the
    // output holds maximum step, interval, tolerance.
    realsOut[0] = realsIn[2];
    realsOut[1] = realsIn[0];
    realsOut[2] = realsIn[1];
  }
  intsOut[7] = master->passThrough;
}

int FindVariableRank(const char* submodel, int instance, const char* variable) {
  // The spaces at both ends and around the number make whole words match: " pump instance 2 flow "
  // does not match a line with instance 21 or with a variable flowrate.
  const std::string search = std::string(" ")
                                 .append(submodel ? submodel : "")
                                 .append(" instance ")
                                 .append(std::to_string(instance))
                                 .append(" ")
                                 .append(variable ? variable : "")
                                 .append(" ");
  // The lines are cached after the first successful load. After a failed one the loop has nothing
  // to search, the result is -1 and the next call tries the file again.
  if (params.ssfLineCount == 0) LoadSsfLines();
  for (int i = 0; i < params.ssfLineCount; ++i)
    if (std::strstr(params.ssfLines[i], search.c_str())) return i;
  KorFprintf(stderr, "\nUnable to find rank of variable '%s'\n", search.c_str());
  return -1;
}
