/*
 * Checks two records of discontinuities kept in the current system: a ring of recent messages and
 * a log that counts events per submodel instance. Messages go in through Add and are read back as
 * printed reports or as single formatted entries. The log is filled directly by LogDiscontinuity,
 * or from the newest message by LogLastDiscontinuity, and counts nothing until DISCLOG_SetParam(1)
 * switches it on. Reports are compared as the text that the fixture's capture recorded.
 */
#include "disclog.h"

#include "core_test_support.h"
#include "discon.h"

namespace {

class CoreDiscontinuityMessages : public SystemTest {
 protected:
  // The drop comes first because AddDisconMessage takes no time: the t given to the drop is the
  // time the message is stamped with. It also removes messages at or after t, so calls must use
  // ascending times to keep the earlier ones.
  void Add(int kind, const char* name, int instance, double t) {
    DropDisconMessagesAfter(t);
    AddDisconMessage(kind, name, instance);
  }
};

TEST_F(CoreDiscontinuityMessages, ReportListsEveryKindOldestFirst) {
  Add(KOR_DISCON_MESSAGE_DISCONTINUITY, "ENGDEF02", 1, 0.0125);
  Add(KOR_DISCON_MESSAGE_PANIC, "TRGT01A", 2, 0.5);
  Add(KOR_DISCON_MESSAGE_USER, "DYNAMIC_INPUT_CHANGE", 0, 0.75);
  Add(KOR_DISCON_MESSAGE_UNKNOWN_SUBMODEL, "none", 0, 1.5);
  PrintDisconMessages(0);
  EXPECT_EQ(capture.Err(),
            "The last 4 discontinuity messages were:\n\n"
            "   ENGDEF02 instance 1 discontinuity at  0.0125 s\n"
            "   TRGT01A instance 2 request for panic step reduction at  0.5 s\n"
            "   User triggered discontinuity at  0.75 s\n"
            "   Discontinuity in unknown submodel  1.5 s\n"
            "\n\nYour system may not have an equilibrium state.\n\n");
  EXPECT_EQ(capture.Out(), "");
  capture.Clear();
  // The argument picks the closing text: 0 ended the report with the equilibrium note, 1 ends it
  // with the advice below.
  PrintDisconMessages(1);
  std::string err = capture.Err();
  const std::string advice =
      "\nThere is probably an error in your model.\n\n"
      "IF YOU HAVE JUST ADDED A NEW SUBMODEL,\n"
      "CHECK THE DISCONTINUITY HANDLING.\n\n"
      "However, you could try the following:\n\n"
      "(i)   Restart the run as a continuation run.\n"
      "(ii)  Restart the run as a continuation run\n"
      "      with a REDUCED tolerance.\n"
      "(iii) Repeat the whole run from the beginning\n"
      "      with a REDUCED tolerance.\n\n";
  // Protects the substr below: for a shorter text the unsigned difference would wrap and substr
  // would throw.
  ASSERT_GE(err.size(), advice.size());
  EXPECT_EQ(err.substr(err.size() - advice.size()), advice);
  EXPECT_EQ(err.find("equilibrium"), std::string::npos);

  capture.Clear();
  PrintLastDisconMessage(stdout);
  EXPECT_EQ(capture.Out(), "Discontinuity in unknown submodel ");

  char text[KOR_DISCON_TEXT_SIZE], name[KOR_DISCON_NAME_SIZE] = "keep";
  int kind = -1, instance = 42;
  // Positions count from the oldest message, so 3 is the unknown-submodel one. The return value is
  // the kind pointer passed in.
  EXPECT_EQ(FormatDisconMessage(3, text, &kind, name, &instance), &kind);
  EXPECT_EQ(kind, 3);
  EXPECT_STREQ(name, "keep") << "no submodel: the caller's buffers stay";
  EXPECT_EQ(instance, 42);
  FormatDisconMessage(2, text, &kind, name, &instance);
  // The message was added as DYNAMIC_INPUT_CHANGE but is given back under this name, which is also
  // the one the log counts it under.
  EXPECT_STREQ(name, "MODEL_INPUT_CHANGE");
  EXPECT_EQ(instance, 0);
}

TEST_F(CoreDiscontinuityMessages, EmptyRingPrintsNothing) {
  PrintDisconMessages(1);
  PrintLastDisconMessage(stderr);
  // The list is checked, not the text, so even a print call with an empty result would fail here.
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(CoreDiscontinuityMessages, UnknownKindIsFatal) {
  // Adding takes kind 7 without a check; the stop comes when the message is formatted.
  Add(7, "X", 1, 0);
  char text[KOR_DISCON_TEXT_SIZE], name[KOR_DISCON_NAME_SIZE];
  int kind = 0, instance = 0;
  EXPECT_EQ(KorGuard([&] { FormatDisconMessage(0, text, &kind, name, &instance); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "error in discontinuities handling, the disc. type is unknown \n"
            "Terminating the program\n\n");
}

TEST_F(CoreDiscontinuityMessages, LogCountsBySubmodelInstanceInSortedOrder) {
  EXPECT_EQ(IsDiscLogOn(), 0);
  DISCLOG_SetParam(1);
  EXPECT_EQ(IsDiscLogOn(), 1);
  // Switched on without the performance file: the log sizes itself.
  EXPECT_EQ(LogDiscontinuity(0, "B", 1), 1);
  LogDiscontinuity(0, "A", 2);
  LogDiscontinuity(0, "A", 1);
  LogDiscontinuity(0, "A", 2);
  EXPECT_EQ(LogDiscontinuity(1, "PANIC", 1), 0) << "only kinds 0 and 2 are counted";
  DiscLog* log = system->discLog;
  ASSERT_EQ(log->entryCount, 3);
  struct Expected {
    const char* name;
    int instance, count;
  };
  // Sorted by name, then by instance: the arrivals B 1, A 2, A 1, A 2 become A 1, A 2, B 1, and
  // the repeated A 2 raises a count instead of adding an entry.
  const Expected expected[] = {{"A", 1, 1}, {"A", 2, 2}, {"B", 1, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(log->sortedEntries[i]->submodelName, expected[i].name);
    EXPECT_EQ(log->sortedEntries[i]->submodelInstance, expected[i].instance);
    EXPECT_EQ(log->sortedEntries[i]->eventCount, expected[i].count);
  }
  EXPECT_STREQ(log->entries[0].submodelName, "B") << "entries keep the order they came in";

  // A user-triggered message counts under MODEL_INPUT_CHANGE 0; a panic not at all.
  Add(KOR_DISCON_MESSAGE_USER, "DYNAMIC_INPUT_CHANGE", 0, 1);
  LogLastDiscontinuity();
  Add(KOR_DISCON_MESSAGE_PANIC, "A", 1, 2);
  LogLastDiscontinuity();
  ASSERT_EQ(log->entryCount, 4);
  EXPECT_STREQ(log->sortedEntries[3]->submodelName, "MODEL_INPUT_CHANGE");
  EXPECT_EQ(log->sortedEntries[3]->entryKind, 2);
  EXPECT_EQ(log->sortedEntries[0]->eventCount, 1);

  ClearDiscLog(log);
  EXPECT_EQ(log->entryCount, 0);
  FreeDiscLog();
  EXPECT_EQ(system->discLog, nullptr);
  EXPECT_EQ(IsDiscLogOn(), 0) << "no log counts as off";
  // Has no expectation of its own: the call just has to return although discLog is null.
  LogLastDiscontinuity();
}

TEST_F(CoreDiscontinuityMessages, LogGrowsWhenOneFreeEntryWouldBeLeft) {
  DISCLOG_SetParam(1);
  InitDiscLog(system->discLog, 0);
  EXPECT_EQ(system->discLog->capacity, 20);
  // Nineteen entries leave one of the 20 places free and cause no growth; the twentieth call, for
  // instance 0, raises the capacity to 39.
  for (int i = 19; i >= 1; --i) LogDiscontinuity(0, "SUB", i);
  EXPECT_EQ(system->discLog->capacity, 20);
  LogDiscontinuity(0, "SUB", 0);
  DiscLog* log = system->discLog;
  EXPECT_EQ(log->capacity, 39);
  EXPECT_EQ(log->loggingOn, 1);
  ASSERT_EQ(log->entryCount, 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(log->sortedEntries[i]->submodelInstance, i);
    // Growth lays the entries out in sorted order. Instances 19 to 1 came in descending, yet
    // afterwards instance 1 is at index 0 and 19 at index 18; instance 0, added after the growth,
    // takes index 19.
    EXPECT_EQ(log->sortedEntries[i], &log->entries[i == 0 ? 19 : i - 1]);
  }
}

TEST_F(CoreDiscontinuityMessages, SwitchedOffLogIgnoresSizingAndClearing) {
  DiscLog* log = system->discLog;
  // Logging was not switched on, so the requested size 5 is ignored and no array is allocated.
  InitDiscLog(log, 5);
  EXPECT_EQ(log->capacity, 0);
  EXPECT_EQ(log->entries, nullptr);
  LogLastDiscontinuity();
  EXPECT_EQ(log->entryCount, 0);
}

TEST_F(CoreDiscontinuityMessages, InvalidLoggingModeIsFatal) {
  EXPECT_EQ(KorGuard([] { DISCLOG_SetParam(2); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "Invalid value for discontinuity logging mode in DISCLOG_SetParam\n");
}

}  // namespace
