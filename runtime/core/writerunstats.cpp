/*
 * Keeps a system's integration counters and step sizes, prints them as a report and hands them out
 * to callers. Functions that take a system reach its record through StatsOf, which creates it on
 * first use. Step counts and the used extremes are written from outside, through the addresses
 * GetRunStatsCounters gives out, while RecordStepSize keeps a separate last, largest and smallest
 * step for the logarithmic getters. An Adams array whose first entry is -1 counts as absent, and
 * the totals, the report and the getters treat it so.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "koratexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "perffile.h"
#include "runstats.h"

namespace {

RunStats* StatsOf(GlobalSystem* system) {
  KorCheckSystem(system, "RunStats");
  if (!system->RunStats) system->RunStats = NewRunStats();
  return system->RunStats;
}

// The -1 is a mark, not a count, so this test has to come before any use of the array; summed
// blindly, it would lower the total by one.
bool AdamsCounted(const RunStats* stats) { return stats->adamsSteps[0] != -1; }

int64_t AdamsTotal(const RunStats* stats) {
  if (!AdamsCounted(stats)) return 0;
  int64_t total = 0;
  for (int64_t count : stats->adamsSteps) total += count;
  return total;
}

int64_t BdfTotal(const RunStats* stats) {
  int64_t total = 0;
  for (int64_t count : stats->bdfSteps) total += count;
  return total;
}

// Zero, negative and NaN steps give 0 instead of minus infinity or NaN. A step of 0.001 gives -3;
// a step of 1 also gives 0, so 0 does not prove that no step was recorded.
double Log10OrZero(double h) { return h > 0 ? std::log10(h) : 0; }

}  // namespace

RunStats* NewRunStats() {
  auto* stats = static_cast<RunStats*>(KorCalloc(1, sizeof(RunStats), "NewRunStats"));
  stats->periodicCheckInterval = KOR_PERIODIC_CHECK_INTERVAL;
  return stats;
}

// Clears the record in place, so addresses given out by GetRunStatsCounters stay valid. The Adams
// mark of -1 is wiped too: after a reset the Adams steps count as present, with zeros.
void ResetRunStats(GlobalSystem* system) {
  RunStats* stats = StatsOf(system);
  std::memset(stats, 0, sizeof(RunStats));
  stats->periodicCheckInterval = KOR_PERIODIC_CHECK_INTERVAL;
  // Starting at opposite ends lets an ordinary step replace both: 0.01 is below 1e30 and above
  // -1e30.
  stats->minStepUsed = 1e30;
  stats->maxStepUsed = -1e30;
}

// Tests the count before raising it, so the first evaluation (0 % interval) already calls
// KorCallPeriodic. A result between 0 and 5 leaves the interval alone.
int64_t CountFunctionEvaluation(GlobalSystem* system) {
  RunStats* stats = StatsOf(system);
  // The interval is the divisor of the next line; zero there would be undefined.
  if (stats->periodicCheckInterval <= 0) stats->periodicCheckInterval = KOR_PERIODIC_CHECK_INTERVAL;
  if (stats->functionEvaluations % stats->periodicCheckInterval == 0) {
    double seconds = KorCallPeriodic();
    if (seconds == 0) {
      stats->evaluationsSincePeriodic = 0;
    } else if (seconds >= 5) {
      // About one check per minute of computing; 64-bit so that 60 x count cannot wrap.
      double interval =
          std::floor(60.0 * static_cast<double>(stats->evaluationsSincePeriodic) / seconds);
      // Converting a double beyond the int32_t range is undefined, hence the cap. With 2000
      // evaluations in 10 s the interval becomes 12000; with 2 in 200 s it rounds down to 0 and
      // the default is taken instead.
      if (interval > INT32_MAX) interval = INT32_MAX;
      stats->periodicCheckInterval =
          interval >= 1 ? static_cast<int32_t>(interval) : KOR_PERIODIC_CHECK_INTERVAL;
    }
  }
  // Stops at INT32_MAX, since a signed overflow is undefined.
  if (stats->evaluationsSincePeriodic < INT32_MAX) ++stats->evaluationsSincePeriodic;
  return ++stats->functionEvaluations;
}

int64_t CountJacobianEvaluation(GlobalSystem* system) {
  return ++StatsOf(system)->jacobianEvaluations;
}

// The addresses point into the record itself, so the caller's writes change the statistics
// directly and nothing is to be freed. A null argument skips that item.
int GetRunStatsCounters(GlobalSystem* system, int64_t** discontinuities, int64_t** adams,
                        int64_t** bdf, double** maxStepUsed, double** minStepUsed) {
  RunStats* stats = StatsOf(system);
  if (discontinuities) *discontinuities = &stats->discontinuities;
  if (adams) *adams = stats->adamsSteps;
  if (bdf) *bdf = stats->bdfSteps;
  if (maxStepUsed) *maxStepUsed = &stats->maxStepUsed;
  if (minStepUsed) *minStepUsed = &stats->minStepUsed;
  return 1;
}

void RecordStepSize(GlobalSystem* system, double h) {
  RunStats* stats = StatsOf(system);
  stats->lastStep = h;
  // Zero means nothing recorded yet, so the first step sets both extremes. Steps 0.1, 0.01, 0.5
  // leave 0.5 as largest and 0.01 as smallest.
  if (stats->largestRecordedStep == 0 || h > stats->largestRecordedStep)
    stats->largestRecordedStep = h;
  if (stats->smallestRecordedStep == 0 || stats->smallestRecordedStep > h)
    stats->smallestRecordedStep = h;
}

void WriteRunStats(GlobalSystem* system) {
  RunStats* stats = StatsOf(system);
  // ResetRunStats leaves these two marks; once either has been replaced, the step-size lines are
  // printed.
  bool stepsRecorded = stats->maxStepUsed != -1e30 || stats->minStepUsed != 1e30;
  KorFprintf(stdout, "\n\n----------------------- Run statistics -----------------------\n");
  KorFprintf(stdout, "\nNumber of function evaluations  %lld\n",
             static_cast<long long>(stats->functionEvaluations));
  KorFprintf(stdout, "Number of Jacobian evaluations  %lld\n\n",
             static_cast<long long>(stats->jacobianEvaluations));
  // Yields 0 when Adams steps are not counted, so the sum of successful steps below holds either
  // way.
  int64_t adams = AdamsTotal(stats);
  if (AdamsCounted(stats)) {
    for (int order = 1; order <= 12; ++order)
      if (stats->adamsSteps[order - 1] != 0)
        KorFprintf(stdout, "Number of Adams steps order %d  %lld\n", order,
                   static_cast<long long>(stats->adamsSteps[order - 1]));
    KorFprintf(stdout, "Total number of Adams steps is %lld\n\n", static_cast<long long>(adams));
  }
  for (int order = 1; order <= 5; ++order)
    if (stats->bdfSteps[order - 1] != 0)
      KorFprintf(stdout, "Number of BDF steps order %d   %lld\n", order,
                 static_cast<long long>(stats->bdfSteps[order - 1]));
  int64_t bdf = BdfTotal(stats);
  KorFprintf(stdout, "Total number of BDF steps is  %lld\n\n", static_cast<long long>(bdf));
  KorFprintf(stdout, "Total number of successful steps   %lld\n",
             static_cast<long long>(adams + bdf));
  if (stepsRecorded) {
    KorFprintf(stdout, "Maximum integration step used      %g\n", stats->maxStepUsed);
    KorFprintf(stdout, "Minimum integration step used      %g\n", stats->minStepUsed);
  }
  KorFprintf(stdout, "Discontinuities processed          %lld\n",
             static_cast<long long>(stats->discontinuities));
  WritePerfEventSC(system);
  WritePerfEventDISC(system);
  ClosePerfFile(system);
  if (stepsRecorded) PrintStepControlStatistics(system);
  KorFprintf(stdout, "\n\n--------------------------------------------------------------\n");
}

int64_t GetFunctionEvaluationCount(GlobalSystem* system) {
  return StatsOf(system)->functionEvaluations;
}
int64_t GetJacobianEvaluationCount(GlobalSystem* system) {
  return StatsOf(system)->jacobianEvaluations;
}
int64_t GetDiscontinuityCount(GlobalSystem* system) { return StatsOf(system)->discontinuities; }

int64_t GetTotalStepCount(GlobalSystem* system) {
  RunStats* stats = StatsOf(system);
  return AdamsTotal(stats) + BdfTotal(stats);
}

// The caller provides room for 12 values; uncounted Adams steps come out as twelve zeros, so the
// -1 mark does not leak out.
void GetAdamsStepCounts(GlobalSystem* system, double counts[12]) {
  RunStats* stats = StatsOf(system);
  for (int i = 0; i < 12; ++i)
    counts[i] = AdamsCounted(stats) ? static_cast<double>(stats->adamsSteps[i]) : 0.0;
}

void GetBdfStepCounts(GlobalSystem* system, double counts[5]) {
  RunStats* stats = StatsOf(system);
  for (int i = 0; i < 5; ++i) counts[i] = static_cast<double>(stats->bdfSteps[i]);
}

double GetLogLastStep(GlobalSystem* system) { return Log10OrZero(StatsOf(system)->lastStep); }
double GetLogSmallestStep(GlobalSystem* system) {
  return Log10OrZero(StatsOf(system)->smallestRecordedStep);
}
double GetLogLargestStep(GlobalSystem* system) {
  return Log10OrZero(StatsOf(system)->largestRecordedStep);
}
