// Instantiation and freeing through the exports: the refusals and their lines, the
// resource location, the one live instance, the release of a failed instantiation, and
// the forwarding of the model's messages.
#include "fresh_standin.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using testmaster::LogRecord;

TEST(CosimInstantiate, PlatformAndVersion) {
  FreshStandIn unit;
  EXPECT_STREQ(unit.fmi().fmi2GetTypesPlatform(), "default");
  EXPECT_STREQ(unit.fmi().fmi2GetVersion(), "2.0");
}

TEST(CosimInstantiate, RefusesModelExchangeWithOneLine) {
  FreshStandIn unit;
  // The interface type is passed explicitly here, so the call bypasses the fixture's own
  // Instantiate, which leaves it at the test master's default.
  EXPECT_EQ(unit.master.Instantiate("me", "", unit.fmu.ResourcesUri(), true, fmi2ModelExchange),
            nullptr);
  // An ASSERT, because the next line reads record 0, which an empty log does not have.
  ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
  const LogRecord& r = unit.master.log()[0];
  EXPECT_EQ(
      r.message,
      "CosimStandInfmi2Instantiate: this model cannot be instantiated as a Model Exchange FMU. Only "
      "Co-simulation is allowed.");
  EXPECT_EQ(r.status, fmi2Fatal);
  EXPECT_EQ(r.category, "error");
  EXPECT_EQ(r.instanceName, "me");
}

// One row of the location table. The location is a function of the folder, not a string, because
// each row unpacks its own copy and the folder is known only then; the lambdas in the table
// capture nothing, so they convert to this plain function pointer.
struct LocationCase {
  std::string name;
  // Builds the location from the unpacked folder.
  std::string (*location)(const std::string& folder);
  // When false, the rows expect no line at all apart from the model's own, even for a folder that
  // does not exist.
  bool loggingOn;
  // The exact lines, in order; "<folder>" stands for the unpacked folder.
  std::vector<std::pair<fmi2Status, std::string>> lines;
};

// Puts the folder in place of every mark: with the folder /tmp/u, "<folder>/resources" becomes
// "/tmp/u/resources", and a text without the mark comes back unchanged. The search restarts at the
// beginning after each replacement, so the folder must not contain the mark itself, or the loop
// would not end.
std::string Replace(std::string text, const std::string& folder) {
  const std::string mark = "<folder>";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), folder);
  return text;
}

TEST(CosimInstantiate, TakesTheResourceFolderFromTheLocation) {
  const LocationCase cases[] = {
      {"file URI",
       [](const std::string& f) { return "file://" + f + "/resources"; },
       true,
       {{fmi2OK,
         "CosimStandInfmi2Instantiate: successfully instantiated. Korvin working directory set to "
         "<folder>/resources"}}},
      {"no scheme",
       [](const std::string& f) { return f + "/resources"; },
       true,
       {{fmi2Warning,
         "CosimStandInfmi2InstantiateSlave: file protocol is mandatory in fmuResourceLocation "
         "(current value is <folder>/resources)"},
        {fmi2OK,
         "CosimStandInfmi2Instantiate: successfully instantiated. Korvin working directory set to "
         "<folder>/resources"}}},
      {"empty",
       [](const std::string&) { return std::string(); },
       true,
       {{fmi2Warning, "CosimStandInfmi2InstantiateSlave: fmuResourceLocation is empty"},
        {fmi2OK, "CosimStandInfmi2Instantiate: successfully instantiated"}}},
      {"drive folder",
       [](const std::string&) { return std::string("file:///D:/models/unit/resources"); },
       true,
       {{fmi2OK,
         "CosimStandInfmi2InstantiateSlave: the D:/models/unit/resources directory does not exist"},
        {fmi2OK, "CosimStandInfmi2Instantiate: successfully instantiated"}}},
      {"relative",
       [](const std::string&) { return std::string("file://relative"); },
       true,
       {{fmi2OK, "CosimStandInfmi2InstantiateSlave: the relative directory does not exist"},
        {fmi2OK, "CosimStandInfmi2Instantiate: successfully instantiated"}}},
      {"quiet", [](const std::string& f) { return "file://" + f + "/resources"; }, false, {}},
      {"quiet, missing folder",
       [](const std::string&) { return std::string("file:///nowhere/at/all"); },
       false,
       {}},
  };
  for (const LocationCase& c : cases) {
    // A new copy for each row: the instance of a row is not freed here, and a second instantiation
    // in the same copy would be refused while it lives.
    FreshStandIn unit;
    fmi2Component comp =
        unit.master.Instantiate("lag", "", c.location(unit.fmu.folder), c.loggingOn);
    ASSERT_NE(comp, nullptr) << c.name << "\n" << unit.master.LogText();
    // Model lines (category "model") are the runtime's, not the instantiation's own.
    std::vector<std::pair<fmi2Status, std::string>> own;
    for (const LogRecord& r : unit.master.log())
      if (r.category != "model") own.emplace_back(r.status, r.message);
    // Checked before the loop because own and the expected lines are indexed together; a
    // difference in length ends the whole test, so the later rows do not run.
    ASSERT_EQ(own.size(), c.lines.size()) << c.name << "\n" << unit.master.LogText();
    for (size_t i = 0; i < own.size(); ++i) {
      EXPECT_EQ(own[i].first, c.lines[i].first) << c.name;
      EXPECT_EQ(own[i].second, Replace(c.lines[i].second, unit.fmu.folder)) << c.name;
    }
  }
}

TEST(CosimInstantiate, WarnsWhenTheToolFolderIsUndefined) {
  FreshStandIn unit(false);
  // Logging is off, yet the warning must arrive. The success line is held back by the same flag,
  // which leaves exactly one record.
  ASSERT_NE(unit.Instantiate("lag", false), nullptr);
  ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
  EXPECT_EQ(
      unit.master.log()[0].message,
      "CosimStandInfmi2Instantiate: the KOR environment variable is undefined. Simulation could fail "
      "if the model requires datas from the Verdane Korvin distribution");
  EXPECT_EQ(unit.master.log()[0].status, fmi2Warning);
  EXPECT_EQ(unit.master.log()[0].category, "warning");
}

TEST(CosimInstantiate, RefusesASecondLiveInstanceAndAcceptsOneAfterTheFirstIsFreed) {
  FreshStandIn unit;
  fmi2Component first = unit.Ready("first");
  ASSERT_NE(first, nullptr);
  // The gain of 3 differs from its start value of 1 and so marks the first instance: it must still
  // read 3 after the refusal, and 1 again in the instance made after the free.
  ASSERT_EQ(unit.master.SetReal(first, kGain, 3.0), fmi2OK);
  // Drops the lines of the first instance's start, so that the single record counted below is the
  // refusal.
  unit.master.ClearLog();
  EXPECT_EQ(unit.Instantiate("second"), nullptr);
  ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
  EXPECT_EQ(
      unit.master.log()[0].message,
      "CosimStandInfmi2Instantiate: an instance of this model is already alive in this process; only "
      "one instance can exist at a time, free it first");
  EXPECT_EQ(unit.master.log()[0].status, fmi2Error);
  EXPECT_EQ(unit.master.log()[0].instanceName, "second");
  // The first instance is untouched and keeps working.
  EXPECT_EQ(unit.master.DoStep(first, 0, 0.01), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(unit.master.Real(first, kGain), 3.0);
  // Must come before the third instantiation, which would otherwise be refused like the second.
  unit.master.FreeInstance(first);

  fmi2Component third = unit.Ready("third");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(unit.master.Real(third, kGain), 1.0);  // the model's statics started clean
  EXPECT_EQ(unit.master.Real(third, kState), 1.0);
  EXPECT_EQ(unit.master.DoStep(third, 0, 0.01), fmi2OK) << unit.master.LogText();
  // From state 1 with gain 1 the output decays as exp(-t), so a step of 0.01 must give about
  // 0.99005. The step starts at 0 again although the first instance had already reached 0.01.
  EXPECT_NEAR(unit.master.Real(third, kOutput), std::exp(-0.01), 1e-9);
}

TEST(CosimInstantiate, AFailedSetupIsLoggedAndReleasesEverything) {
  FreshStandIn unit;
  // The variable belongs to the whole process and stays set for all the failing calls below. The
  // fixture's destructor also removes it, so an ASSERT that leaves the test early does not pass
  // the fault on to the next test.
  setenv("COSIM_STANDIN_FAULT", "parameter", 1);
  EXPECT_EQ(unit.Instantiate("broken"), nullptr);
  // Find compares the whole message, so the line feed at its end is part of the match.
  const LogRecord* check = unit.Find("Check parameters of FOLAG0.\n");
  ASSERT_NE(check, nullptr) << unit.master.LogText();
  EXPECT_EQ(check->status, fmi2Warning);
  EXPECT_EQ(check->category, "model");
  const LogRecord* failed = unit.Find("CosimStandInfmi2Instantiate: the model cannot be setup");
  ASSERT_NE(failed, nullptr) << unit.master.LogText();
  EXPECT_EQ(failed->status, fmi2Error);
  EXPECT_EQ(failed->category, "error");
  // The system was terminated before it was destroyed: the model's end functions ran.
  EXPECT_EQ(unit.Count(kEndOfRun), 1) << unit.master.LogText();

  // Nothing stays behind: once the process-wide containers have grown to their size,
  // hundreds of failed instantiations leave the heap as it was, within the allocator's
  // rounding (one leaked system a time would be more than 100 kB here), and a later
  // instantiation starts clean.
  auto failRepeatedly = [&](int times) {
    for (int i = 0; i < times; ++i) {
      EXPECT_EQ(unit.Instantiate("broken"), nullptr);
      // The master keeps every record; without this the growing log would itself be counted as
      // heap left behind.
      unit.master.ClearLog();
    }
  };
  // A warm-up that is not measured: it lets containers and allocator reach their size, so that the
  // second 300 rounds show only what each failure leaves.
  failRepeatedly(300);
  // uordblks is the number of bytes the allocator has handed out and not got back.
  const size_t before = mallinfo2().uordblks;
  failRepeatedly(300);
  const size_t after = mallinfo2().uordblks;
  // The allowance is under 14 bytes a round (4096 / 300), so even 16 bytes lost each time, 4800 in
  // all, would fail. The difference in the message is unsigned, but it is formed only on failure,
  // when after is the larger.
  EXPECT_LE(after, before + 4096) << "heap grew by " << (after - before) << " bytes";

  unsetenv("COSIM_STANDIN_FAULT");
  fmi2Component c = unit.Ready("working");
  ASSERT_NE(c, nullptr);
  // Starts at a value the test does not expect, so that reading 0 proves the call wrote it.
  int action = -1;
  EXPECT_EQ(unit.master.GetInteger(c, kAction, &action), fmi2OK);
  EXPECT_EQ(action, 0);
  EXPECT_EQ(unit.master.Real(c, kGain), 1.0);
}

TEST(CosimInstantiate, FreeingNullOrAStrangerLeavesTheLiveInstanceAlone) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  unit.fmi().fmi2FreeInstance(nullptr);
  // The address of an int serves as a handle the unit never gave out. It is not null, so a null
  // check alone does not catch it, and reading it as an instance would run past the int.
  int stranger = 0;
  unit.fmi().fmi2FreeInstance(&stranger);
  EXPECT_EQ(unit.fmi().fmi2DoStep(&stranger, 0, 0.01, fmi2True), fmi2Error);
  unit.master.ClearLog();
  // Still alive, and the model's messages still reach it.
  ASSERT_EQ(unit.master.SetInteger(c, kAction, kActionStop), fmi2OK);
  // A stop by the model still returns fmi2OK from the step, so the proof that the action ran is
  // the model's line, checked next.
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK) << unit.master.LogText();
  EXPECT_TRUE(unit.master.Logged("FOLAG0 instance 1 stops the run at 0.")) << unit.master.LogText();
}

TEST(CosimInstantiate, FreeingRunsTheEndFunctionsOnce) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  unit.master.FreeInstance(c);
  EXPECT_EQ(unit.Count(kEndOfRun), 1) << unit.master.LogText();
  // After a failed initialisation (error state) too.
  ASSERT_NE(c = unit.Instantiate(), nullptr);
  ASSERT_EQ(unit.master.SetInteger(c, kAction, kActionFailInitialisation), fmi2OK);
  // Removes the end-of-run line of the first instance, which would make the count below 2.
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.Initialize(c), fmi2Fatal);
  // The fatal status does not release the instance: the free is still due, and it is what must run
  // the end functions and make room for the next one.
  unit.master.FreeInstance(c);
  EXPECT_EQ(unit.Count(kEndOfRun), 1) << unit.master.LogText();
  EXPECT_NE(unit.Ready(), nullptr);
}

// The information line follows the logging flag, while the warning follows the negative gain
// whatever the flag says. The four rows are the combinations of the two.
TEST(CosimMessages, ForwardsModelMessagesAsTheLoggingFlagSays) {
  const struct {
    bool loggingOn;
    double gain;
    bool infoSent;
    bool warningSent;
  } rows[] = {{true, 2.0, true, false},
              {false, 2.0, false, false},
              {true, -1.0, true, true},
              {false, -1.0, false, true}};
  for (const auto& row : rows) {
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate("lag", row.loggingOn);
    ASSERT_NE(c, nullptr);
    // Set before the initialisation, which is when the model prints its label. The text holds one
    // '#' and the expected line two, since a single '#' marks a variable reference in an FMI
    // message; the UTF-8 bytes of the accented letter must come back as they went in.
    ASSERT_EQ(unit.master.SetString(c, kGlobalLabel, "caf\xC3\xA9 #1"), fmi2OK);
    ASSERT_EQ(unit.master.SetReal(c, kGain, row.gain), fmi2OK);
    unit.master.ClearLog();
    ASSERT_EQ(unit.master.Initialize(c), fmi2OK) << unit.master.LogText();
    char info[128];
    // A gain of 2 gives "gain 2 (200% of nominal)" and -1 gives "gain -1 (-100% of nominal)"; "%%"
    // prints a single percent sign.
    std::snprintf(info, sizeof info,
                  "FOLAG0 instance 1: label 'caf\xC3\xA9 ##1', gain %g (%g%% of nominal).\n",
                  row.gain, 100 * row.gain);
    const LogRecord* r = unit.Find(info);
    EXPECT_EQ(r != nullptr, row.infoSent) << unit.master.LogText();
    if (r) {
      EXPECT_EQ(r->status, fmi2OK);
      EXPECT_EQ(r->category, "model");
      EXPECT_EQ(r->instanceName, "lag");
    }
    const LogRecord* w = unit.Find("\nWarning in FOLAG0 instance 1.\n");
    EXPECT_EQ(w != nullptr, row.warningSent) << unit.master.LogText();
    if (w) {
      EXPECT_EQ(w->status, fmi2Warning);
      EXPECT_EQ(w->category, "model");
    }
  }
}

TEST(CosimMessages, SetDebugLoggingSwitchesTheDebugLines) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready("lag", false);
  ASSERT_NE(c, nullptr);
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
  EXPECT_TRUE(unit.master.log().empty()) << unit.master.LogText();
  // Zero categories with a null list is accepted and switches on the debug lines.
  EXPECT_EQ(unit.fmi().fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);
  // Starts where the silent step ended, so the two steps differ in their time and in the flag.
  EXPECT_EQ(unit.master.DoStep(c, 0.01, 0.01), fmi2OK);
  EXPECT_EQ(unit.LastMessage(),
            "CosimStandInfmi2DoStep called at 0.010000 with step size 0.010000");
  EXPECT_EQ(unit.fmi().fmi2SetDebugLogging(nullptr, fmi2True, 0, nullptr), fmi2Error);
}

}  // namespace
