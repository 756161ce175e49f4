/*
 * Exercises the discontinuity state of a system: merging submodel flags into the evaluation flag,
 * placing the end of a step at time and step-end events, scheduling discrete updates, the message
 * ring, panic requests and the reset at the end of a run. Several tests go through Locate, which
 * evaluates a small model with flag 2, the locating mode; others set mode, time or flag directly.
 * BeginDisconStep sets the start of the step, and events before it are no longer found, so it has
 * to precede the evaluations it applies to.
 */
#include "discon.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "core_test_support.h"
#include "disclog.h"
#include "discon_test_model.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class CoreDiscontinuity : public SystemTest {
 protected:
  // The base SetUp must run first, since it creates the system that s points into. The final-step
  // flag is cleared because with 1 the end of the step is reported as a time event, flag 6,
  // instead of as flag 8.
  void SetUp() override {
    SystemTest::SetUp();
    s = system->discontinuity;
    const int notFinal = 0;
    SetDisconFinalStep(&notFinal);
  }
  // A mode-2 evaluation of the test model at t; returns the merged flag.
  int Locate(double t, const std::vector<TestSubmodel>& submodels) {
    int flag = 2;
    EvaluateTestModel(system, t, &flag, submodels);
    return flag;
  }
  // The lambda keeps its own copy of the time, so the address given to SetTimeDiscon is valid in
  // each evaluation of the model.
  static TestSubmodel TimeEvent(const char* code, double at) {
    return {code, 1, [at] { SetTimeDiscon(&at); }};
  }
  DiscontinuityState* s = nullptr;
};

TEST_F(CoreDiscontinuity, MergeByPriority) {
  SuppressDisconMessages();
  // Rows: evaluation flag before the merge; columns: submodel flag 3 .. 8.
  const int evaluation[] = {2, 3, 4, 5, 6, 8};
  // Indexed by row and submodel flag minus 3. The result is not simply the larger flag: 3 wins
  // over 4 in either order, a submodel's 5 replaces even 6 and 8 but not 3, and 7 leaves the
  // evaluation flag alone. Between 6 and 8 the later one wins, so the order of the submodels
  // matters.
  const int merged[6][6] = {
      //  3  4  5  6  7  8
      {3, 4, 5, 6, 2, 8},  // 2
      {3, 3, 3, 6, 3, 8},  // 3
      {3, 4, 5, 6, 4, 8},  // 4
      {3, 5, 5, 6, 5, 8},  // 5
      {6, 6, 5, 6, 6, 8},  // 6
      {8, 8, 5, 6, 8, 8},  // 8
  };
  const int entry = 2;
  for (int row = 0; row < 6; ++row) {
    for (int f = 3; f <= 8; ++f) {
      int e = evaluation[row];
      int submodel = f;
      int panic = 0;
      CheckSubmodelDisconFlag(system, &e, &submodel, &entry, "SUB", 1, &panic);
      EXPECT_EQ(e, merged[row][f - 3]) << "evaluation " << evaluation[row] << ", submodel " << f;
      EXPECT_EQ(submodel, entry) << "the submodel flag goes back to the entry flag";
    }
  }
  for (int f = 2; f >= 0; --f) {
    int e = 4, submodel = f, panic = 0;
    // The entry flag is 0 here because a submodel flag below its entry flag is fatal: 1 with entry
    // 2 stops the run, as the next test shows.
    const int low = 0;
    CheckSubmodelDisconFlag(system, &e, &submodel, &low, "SUB", 1, &panic);
    EXPECT_EQ(e, 4);
    EXPECT_EQ(submodel, f) << "nothing to merge";
  }
  EXPECT_EQ(s->messageCount, 0) << "suppressed";
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(CoreDiscontinuity, FlagOutOfRangeStopsTheRun) {
  struct Case {
    int submodel, entry, evaluation;
  };
  // 9 is above the range, while 1 and -1 lie below their entry flags 2 and 0. Each case is copied
  // because the check takes pointers to its flags; the expected text is built from them after the
  // stop, so they must still hold the old values.
  for (Case c : {Case{9, 2, 3}, Case{1, 2, 2}, Case{-1, 0, 0}}) {
    capture.Clear();
    int panic = 0;
    std::optional<int> code = KorGuard([&] {
      CheckSubmodelDisconFlag(system, &c.evaluation, &c.submodel, &c.entry, "ENGDEF02", 1, &panic);
    });
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(system->exitCode, 1);
    EXPECT_EQ(capture.Err(), "Submodel has set discontinuity flag to incorrect value " +
                                 std::to_string(c.submodel) + "\nOld value was " +
                                 std::to_string(c.evaluation) + "\nTerminating program\n\n");
  }
}

TEST_F(CoreDiscontinuity, TimeEventsAreOrderedAndTheStepEndsJustPastTheEvent) {
  BeginDisconStep(0);
  // Both orders are run so that 0.3 has to win by its time and not by its place in the model.
  for (bool earlyFirst : {false, true}) {
    std::vector<TestSubmodel> model = {TimeEvent("LATE", 0.7), TimeEvent("EARLY", 0.3)};
    if (earlyFirst) std::swap(model[0], model[1]);
    EXPECT_EQ(Locate(1.0, model), 6);
    EXPECT_EQ(GetTimeDiscon(), 0.3);
  }
  std::vector<TestSubmodel> model = {TimeEvent("LATE", 0.7), TimeEvent("EARLY", 0.3)};
  double T = GetTimeDiscon();
  double t = 1.0;
  // The second argument only gives a direction. With t = 1.0 the targets are -2.1 here and 2.1
  // below, one on each side of 0.3, and the result is the neighbouring double on that side.
  double below = nextnumber(T, -2 * std::fabs(t) - 0.1);
  EXPECT_EQ(below, std::nextafter(0.3, -kInf));
  EXPECT_EQ(Locate(below, model), 2) << "nothing happens just below the event";
  EXPECT_EQ(GetDisconHorizon(), 0.3) << "the events beyond only lower the horizon";
  double end = nextnumber(T, 2 * std::fabs(t) + 0.1);
  EXPECT_EQ(end, std::nextafter(0.3, kInf));
  EXPECT_EQ(Locate(end, model), 6);
  EXPECT_EQ(GetTimeDiscon(), 0.3);

  // The message of the event is stamped two doubles below it and survives dropping the
  // messages from the event time on.
  int last = s->messageCount - 1;
  EXPECT_EQ(s->messageTimes[last], std::nextafter(std::nextafter(0.3, -kInf), -kInf));
  DropDisconMessagesAfter(0.3);
  EXPECT_EQ(s->messageCount, last + 1);

  // The next step starts just past the event, which lies behind it now.
  BeginDisconStep(end);
  EXPECT_EQ(Locate(1.0, model), 6);
  EXPECT_EQ(GetTimeDiscon(), 0.7);
}

TEST_F(CoreDiscontinuity, NextNumberIsTheAdjacentDouble) {
  // Picked for the places where the bit pattern changes shape: both zeros, the smallest and
  // largest values, the border between subnormal and normal numbers, and powers of two, where the
  // spacing below is half that above.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.3,
                                2.5e-300,
                                DBL_MIN,
                                -DBL_MIN,
                                DBL_MAX,
                                -DBL_MAX,
                                1e308,
                                4.9e-324,
                                -4.9e-324,
                                1e-310,
                                -3.7e-315,
                                DBL_MIN * 2,
                                0.5,
                                1024.0,
                                std::nextafter(DBL_MIN, 0.0),
                                1.0 - DBL_EPSILON / 2,
                                12345.678};
  // The fixed seed makes the run repeatable. Raw 64-bit patterns reach all exponents, which values
  // drawn evenly from a range would hardly do; infinities and NaNs among them are left out.
  std::mt19937_64 random(42);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 2000; ++i) {
    uint64_t b = bits(random);
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // Subnormals: a zero exponent field.
    b &= 0x800FFFFFFFFFFFFFull;
    // The mask keeps the sign and the 52 fraction bits, so the value is subnormal or zero and
    // needs no finite check.
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
  }
  for (double a : values) {
    // The comparison is by value, so a result of -0.0 also passes for 0.0, as when stepping up
    // from the smallest negative subnormal.
    EXPECT_EQ(nextnumber(a, kInf), std::nextafter(a, kInf)) << a;
    EXPECT_EQ(nextnumber(a, -kInf), std::nextafter(a, -kInf)) << a;
  }
  // Differs from std::nextafter, which returns its second argument when both are equal.
  EXPECT_EQ(nextnumber(1, 1), 1 + DBL_EPSILON) << "b equal to a moves upward";
  // The spacing is 2^-52 just above 1 but 2^-53 just below it, hence the different steps here and
  // in the next line.
  EXPECT_EQ(nextnumber(1, 2), 1 + 0x1p-52);
  EXPECT_EQ(nextnumber(1, 0), 1 - 0x1p-53);
  EXPECT_EQ(nextnumber(-1, -2), -(1 + 0x1p-52));
  EXPECT_EQ(nextnumber(0, 1), 0x1p-1074);
  EXPECT_EQ(nextnumber(kInf, 0), DBL_MAX);
  EXPECT_EQ(nextnumber(kInf, kInf), kInf);
  EXPECT_TRUE(std::isnan(nextnumber(std::nan(""), 0)));
}

TEST_F(CoreDiscontinuity, StepEndEvent) {
  BeginDisconStep(0);
  system->integrationEndTime = 0.5;
  EXPECT_EQ(Locate(1.0, {}), 8);
  EXPECT_EQ(GetTimeSmoothDiscon(), 0.5);
  EXPECT_EQ(IsSmoothEventInInterval(0, 1), 1);
  EXPECT_EQ(IsSmoothEventInInterval(0.6, 1), 0);

  // The step end is merged first and gives 8; the submodel's 6 is merged after it and replaces
  // that.
  EXPECT_EQ(Locate(1.0, {TimeEvent("AT_END", 0.5)}), 6) << "at equal times the time event wins";
  EXPECT_EQ(GetTimeDiscon(), 0.5);
  EXPECT_EQ(Locate(1.0, {TimeEvent("EARLIER", 0.2)}), 6) << "a later 6 replaces an earlier 8";
  // An event at 0.6 lies beyond the step end at 0.5, so the 8 stays and no time event is left
  // pending.
  EXPECT_EQ(Locate(1.0, {TimeEvent("AFTER", 0.6)}), 8);
  EXPECT_EQ(s->timeEventPending, 0);

  EXPECT_EQ(Locate(0.4, {}), 2) << "the step end beyond the evaluation lowers the horizon";
  EXPECT_EQ(GetDisconHorizon(), 0.5);
  // The distance to the horizon in units of the given step: from 0.3 to 0.5 with step 0.1 it is
  // about 2. The expected value repeats the formula so that the rounding agrees exactly.
  EXPECT_EQ(GetNextEventStepRatio(0.3, 0.1), (0.5 - 0.3) / 0.1);
  EXPECT_EQ(GetNextEventStepRatio(0.5, 0.1), 0);

  DisarmStepEndEvent();
  EXPECT_EQ(Locate(1.0, {}), 2) << "disarmed for the rest of the step";

  // No new step begins before the next evaluation, so the end of a final step is found even though
  // the step-end event was just disarmed.
  const int finalStep = 1;
  SetDisconFinalStep(&finalStep);
  EXPECT_EQ(GetDisconFinalStep(), 1);
  EXPECT_EQ(Locate(1.0, {}), 6) << "the last step's end is a time event";
  EXPECT_EQ(GetTimeDiscon(), 0.5);

  BeginDisconStep(0.25);
  TriggerUserDiscontinuity();
  EXPECT_EQ(Locate(1.0, {}), 6);
  EXPECT_EQ(GetTimeDiscon(), std::nextafter(0.25, kInf)) << "the step ends at once";
  // messageOrder turns a position, oldest first, into the slot that holds the kind and the name.
  // messageTimes is indexed by the position itself, without this detour.
  EXPECT_EQ(s->messageKind[s->messageOrder[s->messageCount - 1]], KOR_DISCON_MESSAGE_USER);
  ClearUserDiscontinuity();
  EXPECT_EQ(IsUserDiscontinuity(), 0);
}

TEST_F(CoreDiscontinuity, ReportsOnlyActInLocatingMode) {
  BeginDisconStep(0);
  const int yes = 1;
  // Outside mode 2 the reports must change nothing: the flag keeps the value set together with the
  // mode, and no time event becomes pending.
  for (int mode : {0, 1, 5}) {
    int value = mode;
    SetDisconModeAndFlag(&value);
    ReportDiscontinuity(&yes);
    ReportDiscontinuity2(&yes, &yes);
    const double t = 0.5;
    SetTimeDiscon(&t);
    EXPECT_EQ(GetDisconFlag(), mode);
    EXPECT_EQ(s->timeEventPending, 0);
  }
  const int two = 2;
  struct Case {
    int flagBefore;
    void (*report)();
    int flagAfter;
  };
  // ReportDiscontinuity asks for 3; ReportDiscontinuity2 asks for 4 if its second value is nonzero
  // and for 3 otherwise. A 3 replaces a 4, a 4 stays when 4 is asked for again, and a 6 is not
  // lowered.
  const Case cases[] = {
      {2,
       [] {
         const int c = 1;
         ReportDiscontinuity(&c);
       },
       3},
      {4,
       [] {
         const int c = 1;
         ReportDiscontinuity(&c);
       },
       3},
      {2,
       [] {
         const int c = 0;
         ReportDiscontinuity(&c);
       },
       2},
      {2,
       [] {
         const int c = 1, n = 1;
         ReportDiscontinuity2(&c, &n);
       },
       4},
      {2,
       [] {
         const int c = 1, n = 0;
         ReportDiscontinuity2(&c, &n);
       },
       3},
      {4,
       [] {
         const int c = 1, n = 0;
         ReportDiscontinuity2(&c, &n);
       },
       3},
      {4,
       [] {
         const int c = 1, n = 1;
         ReportDiscontinuity2(&c, &n);
       },
       4},
      {6,
       [] {
         const int c = 1;
         ReportDiscontinuity(&c);
       },
       6},
  };
  for (const Case& c : cases) {
    SetDisconModeAndFlag(&two);
    // Only the flag is overwritten. The mode has to remain 2, as the reports would otherwise do
    // nothing.
    s->flag = c.flagBefore;
    c.report();
    EXPECT_EQ(GetDisconFlag(), c.flagAfter) << c.flagBefore;
  }
  int kept = 4;
  const int changedValue = 5;
  SetDisconModeAndFlag(&two);
  // While locating, a changed integer is held at its old value 4 and the change is reported as
  // flag 3; in mode 0 below, the new value 5 comes through.
  EXPECT_EQ(KeepIntegerState(&changedValue, &kept), 4);
  EXPECT_EQ(GetDisconFlag(), 3);
  const int zero = 0;
  SetDisconModeAndFlag(&zero);
  EXPECT_EQ(KeepIntegerState(&changedValue, &kept), 5);
}

TEST_F(CoreDiscontinuity, PanicRequestSwitchesOffTheRestOfTheEvaluation) {
  BeginDisconStep(0);
  std::vector<TestSubmodel> model = {
      {"PANIC", 3, [] { RequestPanicStepReduction(); }},
      {"BROKEN", 1, [] { GetGlobalSystem()->discontinuity->flag = 9; }},
  };
  int flag = 2;
  std::optional<int> stop = KorGuard([&] { EvaluateTestModel(system, 0.5, &flag, model); });
  EXPECT_FALSE(stop.has_value()) << "the broken flag is not checked after the panic";
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(s->messageCount, 1);
  EXPECT_EQ(s->messageKind[s->messageOrder[0]], KOR_DISCON_MESSAGE_PANIC);
  EXPECT_STREQ(s->messageName[s->messageOrder[0]], "PANIC");
  EXPECT_EQ(GetPanicCount(), 1);
  RequestPanicStepReduction();  // same time: not counted again
  EXPECT_EQ(GetPanicCount(), 1);
  // Asking for the request also clears it, so the second call gives 0.
  EXPECT_EQ(TestPanicStepReduction(), 1);
  EXPECT_EQ(TestPanicStepReduction(), 0);
  // The count goes up once for each new time, so moving from 0.5 to 0.6 lets the next request
  // count.
  SetDisconTime(0.6);
  RequestPanicStepReduction();
  EXPECT_EQ(GetPanicCount(), 2);
  // The next evaluation drops the request at its start, so its checks run again.
  stop = KorGuard([&] { EvaluateTestModel(system, 0.7, &flag, {model[1]}); });
  EXPECT_EQ(stop, std::optional<int>(1));
}

TEST_F(CoreDiscontinuity, RingKeepsTheLastTwentyMessages) {
  // One message more than the ring holds: SUB1 is overwritten, so position p then holds SUB(p +
  // 2), for example SUB2 at position 0 and SUB21 at position 19.
  for (int i = 1; i <= 21; ++i) {
    DropDisconMessagesAfter(0.1 * i);
    AddDisconMessage(KOR_DISCON_MESSAGE_DISCONTINUITY, ("SUB" + std::to_string(i)).c_str(), i);
  }
  ASSERT_EQ(s->messageCount, 20);
  char text[KOR_DISCON_TEXT_SIZE], name[KOR_DISCON_NAME_SIZE];
  int kind = -1, instance = -1;
  for (int p = 0; p < 20; ++p) {
    FormatDisconMessage(p, text, &kind, name, &instance);
    EXPECT_EQ(std::string(name), "SUB" + std::to_string(p + 2)) << "oldest first";
    EXPECT_EQ(instance, p + 2);
    EXPECT_EQ(s->messageTimes[p], 0.1 * (p + 2));
  }
  // Dropping from a time on keeps the earlier messages; a locating evaluation that found
  // nothing re-admits the one it dropped.
  DropDisconMessagesAfter(0.1 * 20);
  // Of SUB2 to SUB21, the two stamped 0.1 * 20 and 0.1 * 21 are dropped. KeepLastDisconMessage
  // then brings back just the first of them, SUB20, at position 18.
  EXPECT_EQ(s->messageCount, 18);
  KeepLastDisconMessage();
  EXPECT_EQ(s->messageCount, 19);
  FormatDisconMessage(18, text, &kind, name, &instance);
  EXPECT_STREQ(name, "SUB20");
  DropDisconMessagesAfter(99);
  EXPECT_EQ(s->messageCount, 19) << "nothing at or after the time: unchanged";
  DropDisconMessagesAfter(0);
  EXPECT_EQ(s->messageCount, 0);
  SuppressDisconMessages();
  KeepLastDisconMessage();
  EXPECT_EQ(s->messageCount, 0);
  AllowDisconMessages();

  std::string longName(100, 'N');
  AddDisconMessage(0, longName.c_str(), 1);
  // A name that is too long is cut to 62 characters, not refused.
  EXPECT_EQ(std::string(s->messageName[s->messageOrder[0]]), std::string(62, 'N'));
}

TEST_F(CoreDiscontinuity, DiscreteUpdates) {
  double sample = 0.4;
  EXPECT_EQ(IsDiscreteUpdateDue(&sample), 1) << "first evaluation of the system";
  // Cleared by hand because no model evaluation runs here to do it; while it is set, an update
  // counts as due whatever the sample time.
  system->firstCall = 0;
  BeginDisconStep(0);
  SetDisconTime(1.0);
  EXPECT_EQ(GetDiscreteUpdateTime(), kInf);
  const int two = 2, one = 1;
  SetDisconModeAndFlag(&one);
  EXPECT_EQ(IsDiscreteUpdateDue(&sample), 0);
  EXPECT_EQ(GetDiscreteUpdateTime(), kInf) << "only a locating evaluation schedules";
  SetDisconModeAndFlag(&two);
  double later = 0.6;
  // The requests come as 0.6, 0.4, 0.6, so the second must lower the scheduled time and the third
  // must not raise it. Each returns 0, since a locating evaluation only schedules the update and
  // does not run it.
  EXPECT_EQ(IsDiscreteUpdateDue(&later), 0);
  EXPECT_EQ(IsDiscreteUpdateDue(&sample), 0);
  EXPECT_EQ(IsDiscreteUpdateDue(&later), 0);
  EXPECT_EQ(GetDiscreteUpdateTime(), 0.4) << "the earliest request";
  EXPECT_EQ(IsDiscreteUpdateInInterval(0, 1), 1);
  EXPECT_EQ(IsDiscreteUpdateInInterval(0.5, 1), 0);
  BeginDiscreteUpdate();
  // Moves to the scheduled time itself; with the update active, a request for exactly this time is
  // due.
  SetDisconTime(0.4);
  EXPECT_EQ(GetDiscreteUpdateTime(), 0.4) << "kept while the update runs";
  EXPECT_EQ(IsDiscreteUpdateDue(&sample), 1);
  EXPECT_EQ(IsDiscreteUpdateActive(), 1);
  EndDiscreteUpdate();
  EXPECT_EQ(IsDiscreteUpdateActive(), 0);
  EXPECT_EQ(GetDiscreteUpdateTime(), kInf);
}

TEST_F(CoreDiscontinuity, EventTimeQueriesWithoutAnEventAreFatal) {
  std::optional<int> code = KorGuard([] { GetTimeDiscon(); });
  EXPECT_EQ(code, std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Utility GetTimeDiscon reports the following error:\n"
            "Request for time of discontinuity when none has been reported.\n"
            "This error is fatal.\n");
  capture.Clear();
  code = KorGuard([] { GetTimeSmoothDiscon(); });
  EXPECT_EQ(code, std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Utility GetTimeSmoothDiscon reports the following error:\n"
            "Request for time of smooth discontinuity when none has been reported.\n"
            "This error is fatal.\n");
}

TEST_F(CoreDiscontinuity, ResetAtTheEndOfTheRun) {
  BeginDisconStep(3);
  AddDisconMessage(0, "X", 1);
  RequestPanicStepReduction();
  // The reset is reached through the end callbacks of the system. The object stays in place, so s
  // can still be read afterwards.
  KorcallAtEnd(0);
  EXPECT_EQ(system->discontinuity, s) << "reset, not freed";
  EXPECT_EQ(s->messageCount, 0);
  EXPECT_EQ(s->stepStart, 0);
  // Back to 1 although SetUp had cleared it, so a later run has to clear it again for steps that
  // are not the last.
  EXPECT_EQ(s->finalStep, 1);
  EXPECT_EQ(s->stepEndArmed, 1);
  EXPECT_EQ(s->noPanicYet, 1);
  EXPECT_EQ(s->panicCount, 0);
  EXPECT_EQ(s->discreteUpdateTime, 0);
  for (int i = 0; i < KOR_DISCON_MESSAGE_SLOTS; ++i) EXPECT_EQ(s->messageOrder[i], i);
}

TEST_F(CoreDiscontinuity, InputChangeTest) {
  const double oldValues[] = {1.0, 2.0, 3.0};
  const double same[] = {1.0, 2.0, 3.0};
  const double moved[] = {1.0, 2.0, 3.0000001};
  const double nan[] = {1.0, std::nan(""), 3.0};
  // Neither 0 nor 1, so a call that leaves the variable alone can be told from one that writes a
  // result.
  int changed = 7;
  HaveInputsChanged(oldValues, moved, 3, 1, &changed);
  EXPECT_EQ(changed, 7) << "fewer than two steps: untouched";
  HaveInputsChanged(oldValues, moved, 3, 0, &changed);
  EXPECT_EQ(changed, 7);
  HaveInputsChanged(oldValues, same, 3, 2, &changed);
  EXPECT_EQ(changed, 0);
  HaveInputsChanged(oldValues, moved, 3, 2, &changed);
  EXPECT_EQ(changed, 1);
  // Set back to 0 so that the 1 expected next must come from the NaN, which counts as a change.
  changed = 0;
  HaveInputsChanged(oldValues, nan, 3, 5, &changed);
  EXPECT_EQ(changed, 1);
}

}  // namespace
