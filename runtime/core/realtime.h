// Real-time pacing: after each accepted step the integrators call RealTimeSynchronize,
// which sleeps while simulated time runs ahead of wall-clock time. Pacing is off until
// SetRealTimeMode configures it; the unconfigured path is one test.
// All operations but the set-up act on the current system's clock.
#pragma once

#include <cstdint>

struct GlobalSystem;

struct RealTimeClock {
  int64_t nowTicks;      // last clock reading, 100-ns ticks
  int64_t startTicks;    // reading at StartRealTimeClock
  int64_t lastTicks;     // reading at the last elapsed-time query
  int32_t realTimeMode;  // 1: pace the run
  int32_t configured;
  double realTimeFactor;  // wall seconds per simulated second (fixed-step pacing)
  double simulatedTime;   // accumulated by the fixed-step pacing
  double slack;           // simulated minus elapsed time at the last synchronisation, s
  double elapsed;         // elapsed wall time at the last synchronisation, s
};

// Creates the system's clock (stored in system->realTimeClock) with its end-of-run
// reset, or zeroes the existing one; returns it.
RealTimeClock* InitRealTimeClock(GlobalSystem* system);
// End-of-run callback (clock as object): zeroes the record, so pacing is off again.
void ClearRealTimeClock(int exitCode, void* clock);
// Releases the clock (null is accepted); FreeGlobalSystem calls it.
void ReleaseRealTimeClock(RealTimeClock* clock);

void SetRealTimeMode(int mode, double factor);
void StartRealTimeClock();
double GetElapsedWallTime();
void RealTimeSynchronize(double t);
void RealTimeSynchronizeFixedStep(double* elapsedOut, double* slack);
void GetRealTimeStatus(double* elapsedOut, double* slackOut);
// Sleeps floor(1000 x seconds) milliseconds when that is at least 1.
void SleepSeconds(const double* seconds);

// Clock and sleep of the pacing (tests replace them; null restores the platform's).
void SetRealTimeClockSource(int64_t (*ticks100ns)(), void (*sleepMilliseconds)(int64_t));
