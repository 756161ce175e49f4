/*
 * Checks CPU time reporting, two small numeric helpers and the statistics record of a run. The
 * statistics tests put counts into the record, through the counting calls, pointers handed out by
 * it or its fields, and then compare the printed report or the derived figures. The pacing test
 * swaps the clock for a fake one, so elapsed seconds are set by hand, and removes it at the end.
 * Orders are counted from 1 while the count arrays start at 0, so entry 1 stands for order 2.
 */
#include <climits>
#include <cmath>
#include <limits>

#include "core_test_support.h"

namespace {

TEST(CoreCpuTime, LineFormats) {
  struct Case {
    double seconds;
    const char* line;
  };
  // Minutes appear only above 60 seconds and hours only above 3600, so the limits themselves keep
  // the shorter form: 3600 prints as 60 min 0 seconds. 3725.5 splits into 3600 + 120 + 5.5.
  const Case cases[] = {
      {3725.5, "\nTotal CPU time: 3725.5 seconds (1 hours 2 min 5.5 seconds).\n"},
      {59, "\nTotal CPU time: 59 seconds.\n"},
      {61, "\nTotal CPU time: 61 seconds (1 min 1 seconds).\n"},
      {60, "\nTotal CPU time: 60 seconds.\n"},
      {3600, "\nTotal CPU time: 3600 seconds (60 min 0 seconds).\n"},
      {0.25, "\nTotal CPU time: 0.25 seconds.\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case makes messages[0] the line of that case.
    MessageCapture capture;
    PrintCpuTime(c.seconds);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].stream, stdout);
    EXPECT_EQ(capture.messages[0].text, c.line) << c.seconds;
  }
}

TEST(CoreCpuTime, TimerReadsAndPrintsTheCpuTimeSinceItsStart) {
  MessageCapture capture;
  // Mode 0 starts the timer and returns zero; mode 2 reads and prints, mode 1 only reads.
  EXPECT_EQ(CpuTimer(0), 0.0);
  // Volatile keeps the compiler from removing the loop, whose one purpose is to use CPU time.
  volatile double sink = 0;
  for (int i = 0; i < 2000000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
  double cpu = CpuTimer(2);
  EXPECT_GE(cpu, 0.0);
  EXPECT_LT(cpu, 60.0);
  EXPECT_EQ(GetLastCpuTime(), cpu);
  EXPECT_GE(GetLastElapsedTime(), 0.0);
  ASSERT_EQ(capture.messages.size(), 1u);
  // rfind with position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(capture.Out().rfind("\nTotal CPU time: ", 0), 0u);
  double again = CpuTimer(1);
  EXPECT_EQ(again, GetLastCpuTime());
  EXPECT_EQ(capture.messages.size(), 1u) << "mode 1 prints nothing";
}

TEST(CoreNumericServices, MachineEpsilonAndPower) {
  EXPECT_EQ(getmacheps(), std::numeric_limits<double>::epsilon());
  EXPECT_EQ(GetMachineEpsilon(), std::ldexp(1.0, -52));
  struct Case {
    double x, y, expected;
  };
  // The edge cases are the zero bases: exponent 0 gives 1, and exponent -1 gives infinity instead
  // of an error.
  const Case cases[] = {{0, 2, 0}, {0, 0, 1}, {2, 3, 8}, {4, 0.5, 2}, {0, -1, HUGE_VAL}};
  for (const Case& c : cases) EXPECT_EQ(kor_pow_dd(&c.x, &c.y), c.expected) << c.x << "^" << c.y;
}

using CoreRunStatistics = SystemTest;

// The record is used as the fixture made it, without ResetRunStats. In that condition the step
// size lines print as 0, while after a reset they are absent until a step is recorded.
TEST_F(CoreRunStatistics, FreshRecordPrintsZeroStepsAndBothStepLines) {
  WriteRunStats(system);
  EXPECT_EQ(capture.Out(),
            "\n\n----------------------- Run statistics -----------------------\n"
            "\nNumber of function evaluations  0\n"
            "Number of Jacobian evaluations  0\n\n"
            "Total number of Adams steps is 0\n\n"
            "Total number of BDF steps is  0\n\n"
            "Total number of successful steps   0\n"
            "Maximum integration step used      0\n"
            "Minimum integration step used      0\n"
            "Discontinuities processed          0\n"
            // step-control counts of the three states (no state-title file)
            "\nState  1 controlled step     0 times\n\n"
            "State  2 controlled step     0 times\n\n"
            "State  3 controlled step     0 times\n\n"
            "\n\n--------------------------------------------------------------\n");
  EXPECT_TRUE(capture.Err().empty());
}

TEST_F(CoreRunStatistics, CountedRunWithoutAdamsCounts) {
  ResetRunStats(system);
  int64_t *discontinuities, *adams, *bdf;
  double *maxStep, *minStep;
  // The pointers lead into the record itself, so writing through them below sets what the report
  // prints.
  EXPECT_EQ(GetRunStatsCounters(system, &discontinuities, &adams, &bdf, &maxStep, &minStep), 1);
  // -1 in the first Adams entry marks a run without Adams counts. The report then drops the whole
  // Adams section, the total is 5 + 7 = 12 and not 11, and GetAdamsStepCounts returns 0 for the
  // entry.
  adams[0] = -1;
  bdf[1] = 5;
  bdf[2] = 7;
  *discontinuities = 3;
  *maxStep = 0.5;
  *minStep = 1e-6;
  CountJacobianEvaluation(system);
  WriteRunStats(system);
  EXPECT_EQ(capture.Out(),
            "\n\n----------------------- Run statistics -----------------------\n"
            "\nNumber of function evaluations  0\n"
            "Number of Jacobian evaluations  1\n\n"
            "Number of BDF steps order 2   5\n"
            "Number of BDF steps order 3   7\n"
            "Total number of BDF steps is  12\n\n"
            "Total number of successful steps   12\n"
            "Maximum integration step used      0.5\n"
            "Minimum integration step used      1e-06\n"
            "Discontinuities processed          3\n"
            // step-control counts of the three states (no state-title file)
            "\nState  1 controlled step     0 times\n\n"
            "State  2 controlled step     0 times\n\n"
            "State  3 controlled step     0 times\n\n"
            "\n\n--------------------------------------------------------------\n");
  EXPECT_EQ(GetTotalStepCount(system), 12);
  double counts[12];
  GetAdamsStepCounts(system, counts);
  EXPECT_EQ(counts[0], 0.0);
}

TEST_F(CoreRunStatistics, AdamsCountsAndNoRecordedSteps) {
  ResetRunStats(system);
  system->RunStats->adamsSteps[0] = 2;
  system->RunStats->adamsSteps[11] = 1;
  WriteRunStats(system);
  std::string out = capture.Out();
  // Entries 0 and 11 become orders 1 and 12, and orders with a zero count get no line. The total
  // is 2 + 1 = 3.
  EXPECT_NE(out.find("Number of Adams steps order 1  2\nNumber of Adams steps order 12  1\n"
                     "Total number of Adams steps is 3\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("Total number of successful steps   3\n"), std::string::npos);
  EXPECT_EQ(out.find("integration step used"), std::string::npos) << "no step was recorded";
}

int64_t fakeNow = 5000;
int64_t FakeClock() { return fakeNow; }

TEST_F(CoreRunStatistics, EvaluationCountPacesThePeriodicPass) {
  SetPeriodicClock(FakeClock);
  // Static, so the lambda below can count without capturing anything.
  static int periodicRuns = 0;
  KorInstallPeriodic([](int, int) { ++periodicRuns; }, 0);
  EXPECT_EQ(CountFunctionEvaluation(system), 1);
  EXPECT_EQ(periodicRuns, 1) << "the first evaluation asks at once";

  RunStats* stats = system->RunStats;
  struct Case {
    int32_t since;
    int64_t seconds;
    int32_t interval;
  };
  // The interval becomes 60 x count / seconds: 1200000 evaluations in 20 s give 3600000. For
  // 2000000000 in 5 s the result would be 24000000000, so it is held at INT32_MAX.
  const Case cases[] = {
      {1200000, 20, 3600000},      // about one check per minute
      {2000000000, 5, INT32_MAX},  // 60 x count does not wrap
      {1000, 4, 50000},            // under five seconds: unchanged
  };
  for (const Case& c : cases) {
    stats->periodicCheckInterval = 50000;
    stats->functionEvaluations = 100000;
    stats->evaluationsSincePeriodic = c.since;
    // Moving the time of the last pass back simulates the elapsed seconds while the clock stands
    // still.
    GetAtEndRegistry(system)->lastPeriodicTime = fakeNow - c.seconds;
    CountFunctionEvaluation(system);
    EXPECT_EQ(stats->periodicCheckInterval, c.interval) << c.since << " in " << c.seconds << " s";
  }
  stats->functionEvaluations = 100000;
  stats->evaluationsSincePeriodic = 77;
  // 700 seconds are enough for a second pass. The count of 2 also shows that the table rounds,
  // with at most 20 seconds, ran none.
  GetAtEndRegistry(system)->lastPeriodicTime = fakeNow - 700;
  CountFunctionEvaluation(system);
  EXPECT_EQ(periodicRuns, 2);
  EXPECT_EQ(stats->evaluationsSincePeriodic, 1) << "restarted after the pass";
  SetPeriodicClock(nullptr);
}

TEST_F(CoreRunStatistics, RecordedStepsAndTheirLogarithms) {
  // With no step recorded the answer is 0, not the logarithm of zero.
  EXPECT_EQ(GetLogLastStep(system), 0.0);
  // The last step lies between the other two, so last, smallest and largest each have a different
  // base 10 logarithm.
  RecordStepSize(system, 1e-3);
  RecordStepSize(system, 1e-1);
  RecordStepSize(system, 1e-2);
  EXPECT_DOUBLE_EQ(GetLogLastStep(system), -2.0);
  EXPECT_DOUBLE_EQ(GetLogSmallestStep(system), -3.0);
  EXPECT_DOUBLE_EQ(GetLogLargestStep(system), -1.0);
}

}  // namespace
