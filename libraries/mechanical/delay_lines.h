// Delay lines: a signal recorded as (time, value) points in a growable ring buffer and
// read back at t minus a delay by linear interpolation between the recorded points.
//
// The lines of every instance of a unit live in one process-wide table, addressed by the
// 0-based index that creation returns. Each run that creates lines registers delfreeall
// once at its end-of-run registry; the callback releases only the lines of that run, and
// the table itself when no line is left, so that the next creation starts again at 0.
#pragma once

#include <cstdint>

struct DelayLine {
  int32_t pointCount;  // -2 never called, -1 called without a point, else stored points
  int32_t capacity;    // slots of each ring buffer
  double* times;
  double* values;
  double pendingTime;
  double pendingValue;
  double delay;               // also the largest delay a read may ask for
  int32_t startEventPending;  // until the line holds a full delay of history
  double startEventTime;
  int32_t startIndex;  // slot of the oldest point
  int32_t pendingFlag;
  int32_t fixedStep;  // isfixedsteprun() at creation
  double minSpacing;  // > 0: closer points are dropped; else collinear points merge
  char* ownerName;
  int32_t ownerInstance;
  int32_t run;  // the run that created the line; 0 once released
};

// The process-wide table (tests and diagnostics).
struct DelayLineTable {
  DelayLine* lines;
  int32_t count;
};
const DelayLineTable* GetDelayLineTable();

int delinitialize(double delay, int capacity, double minSpacing, const char* ownerName,
                  int ownerInstance);
int delinitdefault(const double* delay);
int delinit2(const double* delay, const int* capacity);
int delinit3(const double* delay, const int* capacity, const double* minSpacing,
             const char* ownerName, const int* ownerInstance);

double vdelay(const int* index, const double* t, const double* value, const double* requested);
double delay(const int* index, const double* t, const double* value);
void delayf(const int* index, const double* t, const double* value);
void delstorepoint(int index, double t);
double delinterp(int start, int count, int capacity, double x, const double* times,
                 const double* values);

// End-of-run callback: argument is the run whose lines are released.
void delfreeall(int exitCode, int run);
