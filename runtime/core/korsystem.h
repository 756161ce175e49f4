// The GlobalSystem record of one model instance and the process-wide current system.
//
// Life of a system: InitGlobalSystem creates it (not current); every entry makes it
// current with SetGlobalSystem before anything else; at the end KorcallAtExit,
// FreeGlobalSystem and SetGlobalSystem(nullptr) destroy it.
#pragma once

#include <cstdint>
#include <cstdio>

struct GlobalSystem;
struct SimOptions;
struct FileNames;
struct RunFlags;
struct RunStats;
struct NamedItem;
// Records whose behaviour comes with later modules of the runtime.
struct GlobalParams;
struct ResultsOutput;
struct DiscontinuityState;
struct DiscLog;
struct RealTimeClock;
struct SystemSnapshot;
struct AutoLinearAnalysis;  // autolinearrecord.h
// Records owned by the integrators; released through the system's release slots.
struct FixedStepState;

// Function-pointer slots through which the runtime reaches the model and the writers.
using ExitSlot = void (*)(GlobalSystem* system, int exitCode);  // must not return
using FatalMessageSlot = int (*)(GlobalSystem* system, const char* message);
using VariableDescriptionsSlot = const char** (*)(int* count);
using EvaluateSlot = void (*)(GlobalSystem* system, double* ydot, double* y, double t, int* flag);
using JacobianColumnSlot = int64_t (*)(GlobalSystem* system, double* column, double* y, double t,
                                       int state);
using ResidualSlot = void (*)(GlobalSystem* system, double t, double* y, double* yp, double* delta,
                              int* ires);
using ResidualColumnSlot = void (*)(GlobalSystem* system, double t, double* y, double* yp,
                                    double* delta, int state);
using OutputCallSlot = void (*)(GlobalSystem* system, double t, double* y, double* ydot, int* flag);
using ResultsRecordSlot = void (*)(GlobalSystem* system, double t);
using NewResultsOutputSlot = ResultsOutput* (*)(int nVars);
using OpenResultsSlot = void (*)(GlobalSystem* system, double* startTime, double* y);
using CloseResultsSlot = void (*)(GlobalSystem* system);
using SlaveResultsSlot = int (*)(GlobalSystem* system, double t);
using FlushSlaveResultsSlot = void (*)(GlobalSystem* system);
// Releases a record that another library hung on the system, and clears its field.
using SystemReleaseSlot = void (*)(GlobalSystem* system);

struct GlobalSystem {
  int32_t state;  // SystemState word; only the export layer reads and writes it
  // Stored by the exit slot before the fatal stop unwinds. The return point of the stop
  // is the innermost KorGuard on the stack (korexit.h), not a jump buffer in the record.
  int32_t exitCode;
  int32_t firstCall;
  int32_t twoInitPasses;
  int32_t initPass;
  double time;  // -1e30: no time yet
  int32_t finalStep;
  int32_t inputChangeCount;
  int32_t stopRequest;
  SimOptions* simOptions;
  void* integratorWork;  // driver work record; released through releaseIntegratorWorkSlot
  FixedStepState* fixedStep;
  int32_t nStates;
  int32_t nUnknowns;
  double* y;
  double* ydot;
  int32_t* stepControlCounts;
  int32_t* stepControlCountsWritten;
  int32_t nDiscrete;
  double* discrete;
  double* explicitWork;   // 13 x nStates, explicit models only
  int32_t* implicitWork;  // nUnknowns + 21, implicit models only
  int32_t nVars;
  double* v;
  double* vPrevious;
  int32_t vExternal;  // 1: v belongs to the generated model
  int32_t nInputs;
  int32_t nOutputs;
  double* inputs;
  double* outputs;
  int32_t nFixed;
  int32_t* fixedIds;
  FileNames* filenames;
  GlobalParams* gps;
  ResultsOutput* results;
  DiscontinuityState* discontinuity;
  RunFlags* runFlags;
  struct RunStats* RunStats;
  NamedItem* namedItems;
  FILE* stepCountFile;
  int32_t stepCountFileClosed;
  ExitSlot exitSlot;
  FatalMessageSlot fatalMessageSlot;
  VariableDescriptionsSlot variableDescriptionsSlot;
  EvaluateSlot evaluateSlot;
  JacobianColumnSlot jacobianColumnSlot;
  ResidualSlot residualSlot;
  ResidualColumnSlot residualColumnSlot;
  OutputCallSlot outputCallSlot;
  ResultsRecordSlot resultsRecordSlot;
  NewResultsOutputSlot newResultsOutputSlot;
  OpenResultsSlot openResultsSlot;
  CloseResultsSlot closeResultsSlot;
  void** properties;  // PropertyRegistry: KOR_PROPERTY_CAPACITY slots
  int32_t* lockedStates;
  RealTimeClock* realTimeClock;
  FILE* perfFile;
  AutoLinearAnalysis* autoLinearAnalysis;
  DiscLog* discLog;
  double lastOutputTime;
  SlaveResultsSlot slaveResultsSlot;
  FlushSlaveResultsSlot flushSlaveResultsSlot;
  SystemSnapshot* snapshot;
  // The step entries of the export layer and the drivers.
  double integrationEndTime;  // end of the current communication step; 1e30 at creation
  int32_t stepCounter;
  int32_t inputsChanged;
  // Set by whoever creates the record; FreeGlobalSystem calls them when the record exists.
  SystemReleaseSlot releaseIntegratorWorkSlot;
  SystemReleaseSlot releaseFixedStepSlot;
  SystemReleaseSlot releaseAutoLinearAnalysisSlot;
  // Releases the expression registry kept in the "BINARYTREE" property slot.
  void (*releaseExpressionRegistrySlot)(void* registry);
};

GlobalSystem* InitGlobalSystem(int nStates, int nVars, int nUnknowns, int nDiscrete);
void ResetGlobalSystem(GlobalSystem* system);
void FreeGlobalSystem(GlobalSystem* system);
void SetGlobalSystem(GlobalSystem* system);
// The current system (SetGlobalSystem's); read through the two functions below, which the
// runtime and the submodels call at almost every step, so they are inline.
extern GlobalSystem* korCurrentSystem;
inline GlobalSystem* GetGlobalSystem() { return korCurrentSystem; }
// The current system; a missing one is a programming error of caller, reported as a
// fatal stop (by KorNoCurrentSystem).
[[noreturn]] void KorNoCurrentSystem(const char* caller);
inline GlobalSystem* KorRequireSystem(const char* caller) {
  if (!korCurrentSystem) KorNoCurrentSystem(caller);
  return korCurrentSystem;
}
// system itself; a null system is reported the same way.
GlobalSystem* KorCheckSystem(GlobalSystem* system, const char* caller);

void SetGlobalSystemFixed(GlobalSystem* system, int n, const int* ids);
int IsFixedVariable(int id);
int GetNumberOfUnknowns();
double GetSystemVariable(GlobalSystem* system, int i);
int SetSystemVariable(GlobalSystem* system, int i, double value);
void SaveSystemVariables(GlobalSystem* system);
int SystemVariablesChanged(GlobalSystem* system);
int GetIndex(const double* array, int count, const double* address);
int GetStateIndex(const double* address);
int GetVariableIndex(const double* address);
inline int IsFirstCall() { return KorRequireSystem("IsFirstCall")->firstCall; }
int GetInitPass();
double GetLastOutputTime();
// IsPowerOutputActive and the other output-option queries: runflags.h.
