/*
 * Tests the register that overrides initial state values by label. Each run follows one order:
 * states and set requests are registered first, then ApplySetValueRequests matches them by label,
 * writes the values, calls the callbacks, prints a report and stops the run on errors. KorGuard
 * turns a stop into an optional code, so nullopt means that the call returned. The register is
 * kept in the current system's properties, which a null system argument selects. The last test
 * checks the integer multimap without that fixture.
 */
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using InitialStateRegisterTest = SystemTest;

// The fixture's system has 3 unknowns.
TEST_F(InitialStateRegisterTest, RequestsOverrideRegisteredStatesAndTheReportShowsThem) {
  system->y[0] = 1.0;
  system->y[1] = 2.0;
  system->y[2] = 3.0;
  // The return value carries the free text, which is why null can signal a refused registration.
  char* text = RegisterInitialState(nullptr, "SPEED", &system->y[0], 0, "crank speed");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "crank speed");
  RegisterInitialState(nullptr, "POS", &system->y[2], 0, "rack position");
  // A request is only queued here. y[0] keeps 1.0 until the application, so the report can still
  // print the old value.
  AddSetValueRequest(nullptr, "SPEED", 10.5, 0, "from master");
  // No state has this label and the request isn't flagged as required, so it is dropped without an
  // error and without a line in the report.
  AddSetValueRequest(nullptr, "NOWHERE", 7.0, 0, "ignored");

  // The last argument 1 asks for the report even though nothing went wrong.
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 1); }), std::nullopt);
  EXPECT_EQ(system->y[0], 10.5);
  EXPECT_EQ(system->y[2], 3.0);
  // The whole text is compared, so a change of wording, spacing or number format breaks this test.
  // POS, registered but not requested, is listed in the second block with its unchanged 3.0.
  EXPECT_EQ(capture.Out(),
            "==================================\n"
            "succesfully applied set requests\n"
            "original initial values visible in KORVin\n"
            "->\n"
            "have been replaced with new initial values\n"
            "[LABEL] = value   freeText\n"
            "----------------------------------\n"
            "[SPEED] = 1.000000   crank speed\n"
            "->\n"
            "[SPEED] = 10.500000   from master\n"
            "==================================\n"
            "==================================\n"
            "registered variables that were not the target\n"
            "of a set request (this is probably normal)\n"
            "[POS] = 3.000000   rack position\n"
            "==================================\n");
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(InitialStateRegisterTest, NoReportWithoutErrorsUnlessAsked) {
  RegisterInitialState(nullptr, "A", &system->y[1], 0, "a");
  AddSetValueRequest(nullptr, "A", 4.0, 0, "r");
  // With 0 as last argument and no errors the report is suppressed, but the value must still be
  // written.
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 0); }), std::nullopt);
  EXPECT_EQ(system->y[1], 4.0);
  EXPECT_EQ(capture.Out(), "");
}

TEST_F(InitialStateRegisterTest, TwoRequestsOnAStateStopTheRunWithTheFullReport) {
  system->y[1] = 0.5;
  RegisterInitialState(nullptr, "P", &system->y[1], 0, "pressure");
  // Neither side is flagged unique. Two requests on one state are an error all the same.
  AddSetValueRequest(nullptr, "P", 2.0, 0, "first");
  AddSetValueRequest(nullptr, "P", 3.0, 0, "second");
  // Without the print bit the report comes all the same, because there are errors.
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 0); }), std::optional<int>(0));
  EXPECT_EQ(system->y[1], 3.0) << "the later request wins";
  // Both old-value lines show 0.5, not 2.0 in the second, so the original is the value from before
  // the first write. The final value line tells which request remained.
  EXPECT_EQ(capture.Out(),
            "==================================\n"
            "succesfully applied set requests\n"
            "original initial values visible in KORVin\n"
            "->\n"
            "have been replaced with new initial values\n"
            "[LABEL] = value   freeText\n"
            "[P] = 0.500000   pressure\n"
            "[P] = 0.500000   pressure\n"
            "->\n"
            "[P] = 2.000000   first\n"
            "[P] = 3.000000   second\n"
            "final value 3.000000\n"
            "==================================\n");
  // The error stream carries only the summary and the notice of termination; the details of each
  // label go to the output stream.
  EXPECT_EQ(capture.Err(),
            "problems were found while overwriting some initial states,\n"
            "see log window for details.\n"
            "Error encountered while processing set value requests.\n"
            "Terminating.\n");
}

// Flags are given separately for the states and for the request, since uniqueness can be asked for
// from either side.
TEST_F(InitialStateRegisterTest, UniqueAndRequiredFlags) {
  struct Case {
    const char* name;
    int entryFlags;
    int requestFlags;
    const char* requestLabel;
    bool stops;
    const char* line;  // expected in the report
  };
  const Case cases[] = {
      {"label on two states sets both", 0, 0, "L", false, nullptr},
      {"unique request on two states", 0, SetUniqueFlag(0), "L", true,
       "multiple targets matched (error)\n[L] = 9.000000   req\nfirst\nsecond\n"},
      {"required request without target", 0, SetRequiredFlag(0), "NONE", true,
       "no target found (error)\n[NONE] = 9.000000   req\n"},
      {"plain request without target", 0, 0, "NONE", false, nullptr},
  };
  for (const Case& c : cases) {
    // Each case needs its own system. With a shared one, the states registered under L by earlier
    // cases would add to the matches of the later ones.
    GlobalSystem* s = MakeCurrent(3, 4, 3, 0);
    capture.Clear();
    RegisterInitialState(s, "L", &s->y[0], c.entryFlags, "first");
    RegisterInitialState(s, "L", &s->y[2], c.entryFlags, "second");
    AddSetValueRequest(s, c.requestLabel, 9.0, c.requestFlags, "req");
    std::optional<int> stop = KorGuard([&] { ApplySetValueRequests(s, s->y, 0); });
    EXPECT_EQ(stop.has_value(), c.stops) << c.name;
    // The values are checked for the stopping case too: the unique request with two targets still
    // writes 9.0 to both before the run stops.
    if (std::string(c.requestLabel) == "L") {
      EXPECT_EQ(s->y[0], 9.0) << c.name;
      EXPECT_EQ(s->y[2], 9.0) << c.name;
    }
    // A null line means that the report isn't checked for this case.
    if (c.line) {
      EXPECT_NE(capture.Out().find(c.line), std::string::npos) << c.name << capture.Out();
    }
  }
  // Unique is the bit of value 1 and required the bit of value 2. The test on required returns the
  // bit itself, 2 and not 1, so callers must compare with zero.
  EXPECT_EQ(IsUniqueFlag(ClearUniqueFlag(3)), 0);
  EXPECT_EQ(IsRequiredFlag(3), 2);
  EXPECT_EQ(ClearRequiredFlag(3), 1);
}

// Here the state carries the unique flag instead of the request. The marker line goes with that
// flag: the report on P above has two requests as well, but no such line.
TEST_F(InitialStateRegisterTest, UniqueStateWithTwoRequestsIsMarked) {
  RegisterInitialState(nullptr, "U", &system->y[0], SetUniqueFlag(0), "u");
  AddSetValueRequest(nullptr, "U", 1.0, 0, "one");
  AddSetValueRequest(nullptr, "U", 2.0, 0, "two");
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 1); }), std::optional<int>(0));
  EXPECT_NE(capture.Out().find("xxxxxx erroneous multiple affectations xxxxxx\n"),
            std::string::npos);
}

// Receives what a callback was given, so that the test can look at it after the application has
// returned.
struct CallbackLog {
  int calls = 0;
  int argument = 0;
  void* pointer = nullptr;
  std::vector<double> values;
};

// Expects p1 to point to a CallbackLog and the address list to hold at least two entries before
// its null, because two values are copied.
void RecordCallback(int argument, void* p1, void*, void*, void*, void*, const double* values) {
  auto* log = static_cast<CallbackLog*>(p1);
  ++log->calls;
  log->argument = argument;
  log->pointer = p1;
  log->values.assign(values, values + 2);
}

TEST_F(InitialStateRegisterTest, CallbacksSeeTheOverriddenValuesOnce) {
  system->y[0] = 1.0;
  system->y[1] = 2.0;
  RegisterInitialState(nullptr, "X", &system->y[0], 0, "x");
  RegisterInitialState(nullptr, "Y", &system->y[1], 0, "y");
  AddSetValueRequest(nullptr, "X", 5.0, 0, "");
  AddSetValueRequest(nullptr, "Y", 6.0, 0, "");
  CallbackLog both, unmatched;
  // Label and address lists have no count; the closing null ends them.
  const char* watched[] = {"X", "Y", nullptr};
  const char* other[] = {"Z", nullptr};
  // The addresses are in the opposite order to the labels. The values must follow the address
  // list, giving 6.0 then 5.0.
  const double* addresses[] = {&system->y[1], &system->y[0], nullptr};
  RegisterSetValueCallback(nullptr, watched, RecordCallback, 42, &both, nullptr, nullptr, nullptr,
                           nullptr, addresses, "both");
  RegisterSetValueCallback(nullptr, other, RecordCallback, 1, &unmatched, nullptr, nullptr, nullptr,
                           nullptr, addresses, "other");
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 0); }), std::nullopt);
  // Two watched labels were set, yet the callback runs once, after both writes: neither old value,
  // 1.0 or 2.0, shows up.
  EXPECT_EQ(both.calls, 1);
  EXPECT_EQ(both.argument, 42);
  EXPECT_EQ(both.values, (std::vector<double>{6.0, 5.0}));
  // No request names Z, so this callback isn't called.
  EXPECT_EQ(unmatched.calls, 0);
}

TEST_F(InitialStateRegisterTest, AddressesOutsideTheStatesAreRefused) {
  double elsewhere = 0.0;
  EXPECT_EQ(RegisterInitialState(nullptr, "BAD", &elsewhere, 0, "t"), nullptr);
  // With 3 unknowns the valid addresses are y to y + 2; y + 3 is one past the end and must be
  // refused too.
  EXPECT_EQ(RegisterInitialState(nullptr, "BAD", system->y + 3, 0, "t"), nullptr);
  const char* labels[] = {"BAD", nullptr};
  const double* addresses[] = {&elsewhere, nullptr};
  EXPECT_EQ(RegisterSetValueCallback(nullptr, labels, RecordCallback, 0, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, addresses, "t"),
            nullptr);
  // A refusal must leave nothing behind in either list, or the application would later write or
  // read through a foreign address.
  EXPECT_EQ(GetRegisteredStates(nullptr)->count, 0);
  EXPECT_EQ(GetSetValueCallbacks(nullptr)->count, 0);
  AddSetValueRequest(nullptr, "BAD", 1.0, 0, "");
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 0); }), std::nullopt);
}

TEST_F(InitialStateRegisterTest, TheRegisterIsReleasedAtTheEndOfTheRun) {
  RegisterInitialState(nullptr, "A", &system->y[0], 0, "a");
  int slot = KorGetPropertyIndex("INITIAL_STATE_REGISTER");
  EXPECT_NE(system->properties[slot], nullptr);
  char* kept = getCopyOfString("kept", 1);
  EXPECT_STREQ(kept, "kept");
  // The end-of-run call releases the register and also clears its slot, so that later calls find
  // an empty system instead of a stale pointer.
  EXPECT_EQ(KorGuard([] { KorcallAtEnd(0); }), std::nullopt);
  EXPECT_EQ(system->properties[slot], nullptr);
  // Nothing registered any more: the application does nothing.
  EXPECT_EQ(KorGuard([&] { ApplySetValueRequests(nullptr, system->y, 1); }), std::nullopt);
  // The print bit was set, but with no register not even the frame of the report appears.
  EXPECT_EQ(capture.Out(), "");
}

TEST(MultimapIntIntTest, ValuesByKeyInInsertionOrder) {
  multimapIntInt map;
  InitMultimapIntInt(&map);
  // Insert returns the position of the new pair, counted over all keys: 0, 1, 2, 3.
  EXPECT_EQ(MultimapIntIntInsert(&map, 7, 1), 0);
  EXPECT_EQ(MultimapIntIntInsert(&map, 3, 2), 1);
  EXPECT_EQ(MultimapIntIntInsert(&map, 7, 5), 2);
  EXPECT_EQ(MultimapIntIntInsert(&map, 7, 4), 3);
  int count = 0;
  int values[4];
  // The caller provides the array, which needs room for all values of the key; MultimapIntIntCount
  // gives that number.
  MultimapIntIntGet(&map, 7, &count, values);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{1, 5, 4}));
  // An unknown key yields a count of 0 and nothing is written, so a null array is accepted here.
  MultimapIntIntGet(&map, 99, &count, nullptr);
  EXPECT_EQ(count, 0);
  int keys[2];
  MultimapIntIntKeys(&map, &count, keys);
  // Each key comes once, in the order of its first insertion: 7 before 3, so the keys aren't
  // sorted.
  EXPECT_EQ(std::vector<int>(keys, keys + count), (std::vector<int>{7, 3}));
  EXPECT_EQ(MultimapIntIntKeyCount(&map), 2);
  EXPECT_EQ(MultimapIntIntValueCount(&map), 4);
  EXPECT_EQ(MultimapIntIntCount(&map, 3), 1);
  FreeMultimapIntInt(&map);
  // After the release the map still answers as an empty one.
  EXPECT_EQ(MultimapIntIntKeyCount(&map), 0);
}

}  // namespace
