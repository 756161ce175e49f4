/*
 * Holds a run back to wall-clock speed by sleeping while simulated time is ahead. The clock record
 * belongs to the current system and is created zeroed on first use, so pacing stays off until
 * SetRealTimeMode. StartRealTimeClock sets the origin of elapsed time; each synchronisation then
 * measures elapsed time, derives the slack and sleeps for it. The tick source and the sleep
 * function are shared by the whole process.
 */
#include "realtime.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fixedstepstate.h"
#include "koratexit.h"
#include "kormemory.h"
#include "korsystem.h"
#include "runflags.h"
#include "platform.h"
#include "runparams.h"

namespace {

int64_t (*clockTicks)() = PlatformTick100Nanoseconds;
void (*sleepFor)(int64_t) = PlatformSleepMilliseconds;

RealTimeClock* Clock() {
  GlobalSystem* system = KorRequireSystem("real-time pacing");
  if (!system->realTimeClock) InitRealTimeClock(system);
  return system->realTimeClock;
}

}  // namespace

void SetRealTimeClockSource(int64_t (*ticks100ns)(), void (*sleepMilliseconds)(int64_t)) {
  clockTicks = ticks100ns ? ticks100ns : PlatformTick100Nanoseconds;
  sleepFor = sleepMilliseconds ? sleepMilliseconds : PlatformSleepMilliseconds;
}

RealTimeClock* InitRealTimeClock(GlobalSystem* system) {
  KorCheckSystem(system, "InitRealTimeClock");
  if (system->realTimeClock) {
    // The record is zeroed in place because the end-of-run callback already holds its address.
    ClearRealTimeClock(0, system->realTimeClock);
    return system->realTimeClock;
  }
  system->realTimeClock =
      static_cast<RealTimeClock*>(KorCalloc(1, sizeof(RealTimeClock), "InitRealTimeClock"));
  KorInstallFreeAtEndOn(system, ClearRealTimeClock, system->realTimeClock);
  return system->realTimeClock;
}

void ClearRealTimeClock(int, void* clock) {
  if (clock) std::memset(clock, 0, sizeof(RealTimeClock));
}

void ReleaseRealTimeClock(RealTimeClock* clock) { std::free(clock); }

void SetRealTimeMode(int mode, double factor) {
  RealTimeClock* clock = Clock();
  clock->realTimeMode = mode;
  clock->realTimeFactor = factor;
  clock->configured = 1;
}

void StartRealTimeClock() {
  RealTimeClock* clock = Clock();
  clock->nowTicks = clock->startTicks = clock->lastTicks = clockTicks();
}

double GetElapsedWallTime() {
  RealTimeClock* clock = Clock();
  clock->nowTicks = clock->lastTicks = clockTicks();
  // One tick is 100 ns: 25,000,000 ticks give 2.5 s.
  return static_cast<double>(clock->nowTicks - clock->startTicks) * 1e-7;
}

void RealTimeSynchronize(double t) {
  RealTimeClock* clock = Clock();
  if (!clock->configured) return;
  clock->elapsed = GetElapsedWallTime();
  if (clock->realTimeMode != 1) return;
  // Simulated time against wall time one to one; never aim past the final time.
  clock->slack = std::fmin(t, GetFinalTime()) - clock->elapsed;
  // With t = 2.5 and 2.0 s elapsed, the slack is 0.5 and the sleep 500 ms.
  if (clock->slack > 0) SleepSeconds(&clock->slack);
}

// Without configuration neither output is written; in a mode other than 1 only *elapsedOut is.
// During a stage *slack keeps the value passed in.
void RealTimeSynchronizeFixedStep(double* elapsedOut, double* slack) {
  RealTimeClock* clock = Clock();
  if (!clock->configured) return;
  *elapsedOut = GetElapsedWallTime();
  if (clock->realTimeMode != 1) return;
  // The clock advances once per fixed step, not at the Runge-Kutta stages.
  if (!IsFixedStepInStage()) {
    double h = getfixedtimestep();
    *slack = (clock->simulatedTime + h) * clock->realTimeFactor - *elapsedOut;
    // The target is the end of the step: simulatedTime 0.75, h 0.25 and factor 2 give 2.0 wall
    // seconds.
    clock->simulatedTime += h;
  }
  if (*slack > 0) SleepSeconds(slack);
  if (!(*slack > 0)) *slack = 0;
}

void GetRealTimeStatus(double* elapsedOut, double* slackOut) {
  RealTimeClock* clock = Clock();
  *elapsedOut = GetElapsedWallTime();
  *slackOut = clock->slack > 0 ? clock->slack : 0;  // also 0 for a NaN
}

void SleepSeconds(const double* seconds) {
  double milliseconds = std::trunc(1000 * *seconds);
  // The negated test also rejects NaN.
  if (!(milliseconds >= 1)) return;
  // A year at most per call keeps the conversion defined.
  constexpr double kLongest = 365.0 * 24 * 3600 * 1000;
  sleepFor(static_cast<int64_t>(std::fmin(milliseconds, kLongest)));
}
