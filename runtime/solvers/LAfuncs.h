// What a linear analysis is about and when it happens: the fixed states, the control
// and observer variables, and the requested analysis times. One process-wide record:
// the last caller of SetLADetails or of the file reader decides for every system.
#pragma once

#include <cstdint>
#include <cstdio>

struct LADetails {
  int32_t nStates;
  int32_t nExtraStates;
  int32_t nFixed;
  int32_t* isFree;  // nStates + nExtraStates flags: 1 free, 0 fixed
  int32_t nControls;
  int32_t* controlIds;  // indexes into the system's variable vector
  int32_t nObservers;
  int32_t* observerIds;
  double laReal1;
  double laReal2;
  double laReal3;
  int32_t count;    // requested times
  double* laTimes;  // ascending
  int32_t laTimeIndex;
  double nextLATime;  // 1e30 when none is left
  int32_t laPending;
  int32_t firstCall;  // 1 at load and at the start of every run
  char* fullBaseName;
};

// 0, or -1 (then the three lists are empty) when a count exceeds its maximum, a
// selection lies outside its table, nothing at all is asked for, or memory runs out.
int SetLADetails(int nStates, int nExtraStates, int maxControls, int maxObservers, int nControls,
                 int nObservers, const int* controlSelection, const int* observerSelection,
                 const int* controlIdTable, const int* observerIdTable, double ignored, double r1,
                 double r2, double r3);
void GetLADetails(int* nFixed, int* nControls, int* nObservers, int* nStates, double* r1,
                  double* r2, double* r3);
// 1 for a free slot (also for a slot the details do not cover).
int IsLAStateFree(int slot);
int GetLAControlId(int k);
int GetLAObserverId(int k);
int IsLinearAnalysisPending();
// The requested time that has become due at t, or 1e30. The first call of a run only
// positions the list.
double NextLinearAnalysisTime(double t);

// Reads the run's linear-analysis file; reports its errors itself.
void ReadLinearAnalysisFile(const char* fileName, int nStates, int nVariables, double t0, double r1,
                            double r2, double r3);
// The common error exit of the reader.
void AbandonLinearAnalysisFile(FILE* file, const char* message);

// Read access for the matrix builders and tests.
const LADetails* GetLADetailsRecord();
