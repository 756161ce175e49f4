/*
 * Measures CPU and elapsed time from a start mark, prints CPU time in readable form, and provides
 * a few numerical helpers. CpuTimer with mode 0 sets the mark; later calls with another mode
 * measure from it, and each call stores the pair that the "last" getters return. Both the timer
 * state and the Jacobian switch are shared by the whole process.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "kormessage.h"
#include "platform.h"
#include "runstats.h"

namespace {

// Process-wide, shared by every system.
struct CpuTimerState {
  // Until a start has been made, CpuTimer reports a CPU time of 0.
  bool started = false;
  int64_t cpuTicksAtStart = 0;
  int64_t clockAtStart = 0;  // milliseconds
  double lastCpuSeconds = 0;
  double lastElapsedSeconds = 0;
};
CpuTimerState timerState;

// The choice of the running run, made by its SetRunType.
int fullJacobianEvaluation = 0;

}  // namespace

double CpuTimer(int mode) {
  double cpu = 0, elapsed = 0;
  if (mode == 0) {
    timerState.clockAtStart = PlatformTickMilliseconds();
    timerState.cpuTicksAtStart = PlatformProcessCpuTicks();
    timerState.started = true;
  } else {
    // The ticks are 100 nanoseconds long: 25,000,000 of them give 2.5 seconds.
    if (timerState.started)
      cpu =
          static_cast<double>(PlatformProcessCpuTicks() - timerState.cpuTicksAtStart) / 10000000.0;
    elapsed = static_cast<double>(PlatformTickMilliseconds() - timerState.clockAtStart) / 1000.0;
    if (mode == 2) PrintCpuTime(cpu);
  }
  // A start also passes here, so it sets both stored times back to 0.
  timerState.lastCpuSeconds = cpu;
  timerState.lastElapsedSeconds = elapsed;
  return cpu;
}

void PrintCpuTime(double seconds) {
  char part[128];
  std::snprintf(part, sizeof part, "\nTotal CPU time: %g seconds", seconds);
  std::string line = part;
  // For 3725.5 seconds this gives 1 hour, 2 min and 5.5 seconds. Exactly 3600 takes the branch
  // below and shows as 60 min.
  if (seconds > 3600) {
    int hours = static_cast<int>(seconds / 3600);
    int minutes = static_cast<int>((seconds - 3600.0 * hours) / 60);
    std::snprintf(part, sizeof part, " (%d hours %d min %g seconds)", hours, minutes,
                  seconds - 3600.0 * hours - 60.0 * minutes);
    line += part;
  } else if (seconds > 60) {
    int minutes = static_cast<int>(seconds / 60);
    std::snprintf(part, sizeof part, " (%d min %g seconds)", minutes, seconds - 60.0 * minutes);
    line += part;
  }
  KorFprintf(stdout, "%s.\n", line.c_str());
}

double GetLastCpuTime() { return timerState.lastCpuSeconds; }
double GetLastElapsedTime() { return timerState.lastElapsedSeconds; }
double GetWallClockSeconds() { return static_cast<double>(PlatformTickMilliseconds()) * 0.001; }

namespace {

double HalveUntilInvisible() {
  // volatile keeps each sum rounded to double, as the halving test needs.
  volatile double x = 0.5;
  volatile double sum = 1.0 + x;
  while (sum != 1.0) {
    x = x / 2;
    sum = 1.0 + x;
  }
  // The loop ends at 2^-53, where the sum is a tie that rounds to 1; the double of it, 2^-52, is
  // the last step that was still visible.
  return 2 * x;
}

}  // namespace

// Found once: the integrators ask for it at every start.
double getmacheps() {
  static const double epsilon = HalveUntilInvisible();
  return epsilon;
}

double GetMachineEpsilon() { return getmacheps(); }

void SetFullJacobianEvaluation() { fullJacobianEvaluation = 1; }
void ClearFullJacobianEvaluation() { fullJacobianEvaluation = 0; }
int IsFullJacobianEvaluation() { return fullJacobianEvaluation; }

double kor_pow_dd(const double* x, const double* y) {
  // Also turns a base of -0 into plain 0, whose sign pow would keep for odd exponents. With both
  // values 0 the call goes to pow, which gives 1.
  if (*x == 0 && *y > 0) return 0;
  return std::pow(*x, *y);
}
