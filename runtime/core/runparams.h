// Process-wide run parameters: set by the export layer from the SimOptions of the
// instance it initialises, read by every integrator. The last instance initialised
// sets them for all instances of the process.
#pragma once

#include <cstdint>

struct GlobalSystem;

// Values that SetRunParameters keeps only for LoadMasterRunParameters.
struct RunParametersMasterCopy {
  int32_t outputAtDiscontinuities;
  double runStatistics;
  int32_t reserved;
  int32_t maxStepFromPrint;
  int32_t runType;
  int32_t messageMode;
  double printInterval;
};

struct RunParameters {
  int32_t errorType;  // -1: still to be taken from the current SimOptions
  double tolerance;   // 0: still to be taken from the current SimOptions
  double startTime;
  double finalTime;
  double maxStep;
  double communicationInterval;  // stored enlarged by 1 + 10 eps
  int32_t realignPending;
  double initialStep;
  int32_t restartLimit;
  double* stateAbsTol;
  double* stateRelTol;
  int32_t stateCount;
  RunParametersMasterCopy masterCopy;
  char** ssfLines;
  int32_t ssfLineCount;
  int32_t firstCallLatch;
};

// Run description of a co-simulation master (int32 fields in this order).
struct MasterRunDescription {
  int32_t mode;  // 1: the slave keeps its own run parameters
  int32_t errorTypePlusOne;
  int32_t outputAtDiscontinuities;
  int32_t unused;
  int32_t runStatistics;
  int32_t maxStepFromPrint;  // 1 stands for no
  int32_t continuation;
  int32_t useOldFinalValues;
  int32_t fullJacobian;
  int32_t holdInputs;
  int32_t passThrough;
};

// Read access to the values (tests and diagnostics).
const RunParameters* GetRunParameters();

void SetRunParameters(int errorType, double tolerance, int outputAtDiscontinuities,
                      int runStatistics, int reserved, int maxStepFromPrint, int runType,
                      int messageMode, double printInterval, double startTime, double finalTime,
                      double maxStep);
void setintol(const double* tolerance, const int* errorType);
int setmaxstep(const double* h);
void ClipToMaxStep(double* h);
void GetToleranceForErrorType(double* absolute, double* relative, int errorType);
void GetTolerancesAndMaxStep(double* absolute, double* relative, double* maxStep);
void SetStateErrorTestMode(const double* address, int mode);
void GetStateTolerances(double* absolute, double* relative, int count);
double SetCommunicationInterval(double h);
double GetCommunicationInterval();
void AlignCommunicationTime(double t, double* interval, double* next, double h);
void SetStartTime(double t);
double GetStartTime();
void SetFinalTime(double t);
double GetFinalTime();
void SetTimeSteppingInitialValue(double h);
double GetTimeSteppingInitialValue();
void SetMaxConsecutiveRestarts(int n);
int GetMaxConsecutiveRestarts();
void SetStateProtectionOption(GlobalSystem* system);
int TakeFirstCallLatch();
// intsOut: 8 values; realsIn: print interval, tolerance, maximum step; realsOut: maximum
// step, print interval, tolerance.
void LoadMasterRunParameters(const MasterRunDescription* master, int* intsOut,
                             const double* realsIn, double* realsOut);
int FindVariableRank(const char* submodel, int instance, const char* variable);
