/*
 * Checks how the run type word given to SetRunType is split into run flags, and how the query
 * functions answer before and after it. The tests share the current system of the fixture and its
 * message capture; calls expected to stop the run go through KorGuard, which hands back the stop
 * code. Most queries need a run type first, so the tests call SetRunType before asking. Some
 * state, such as the Jacobian switch and the perturbation query, belongs to the process and
 * outlives a single system.
 */
#include <functional>
#include <string>

#include "core_test_support.h"

namespace {

using CoreRunFlagsTest = SystemTest;

// No run type has been set yet, so each query in the table must stop with code 1 and name itself
// in the message. The text arrives in four separate messages, which capture.Err() joins.
TEST_F(CoreRunFlagsTest, GuardedQueriesBeforeTheRunTypeStop) {
  const std::pair<const char*, int (*)()> queries[] = {
      {"isconrun", isconrun}, {"isusefinval", isusefinval},     {"isstabrun", isstabrun},
      {"isdynrun", isdynrun}, {"isconstartrun", isconstartrun}, {"holdinputs", holdinputs},
      {"isinit", isinit},     {"InitPassed", InitPassed},       {"initnec", initnec},
      {"staborcs", staborcs}, {"isbatchrun", isbatchrun}};
  for (const auto& [name, query] : queries) {
    capture.Clear();
    // The init capture makes a copy because a C++17 lambda cannot capture a structured binding
    // directly.
    EXPECT_EQ(KorGuard([query = query] { query(); }), std::optional<int>(1)) << name;
    EXPECT_EQ(capture.Err(), std::string("A call has been made to the function ") + name +
                                 " before critical variables have been initialized. \n"
                                 "Do not call this function from the initialization "
                                 " function of a submodel.\n");
    EXPECT_EQ(capture.messages.size(), 4u);
  }
  SetRunType(8);
  EXPECT_EQ(isstabrun(), 0);
}

TEST_F(CoreRunFlagsTest, RunTypeWord) {
  struct Case {
    int bits;
    int continuation, oldFinal, stabilizing, dynamic, hold;
    const char* warning;
  };
  const char* kWarning =
      "\nWarning: continuation run selected with 'use old final values' option. The second one "
      "is not needed.\n";
  // The rows show the bits: 1 continuation, 2 old final values, 4 stabilizing, 8 dynamic, 16 hold.
  // For 11 = 8 + 2 + 1 continuation wins, old final values are dropped and the warning appears; 7
  // = 4 + 2 + 1 keeps both without a warning.
  const Case cases[] = {
      {104, 0, 0, 0, 1, 0, ""},  // the word compiled into the powertrain unit
      {8, 0, 0, 0, 1, 0, ""},   {11, 1, 0, 0, 1, 0, kWarning},
      {7, 1, 1, 1, 0, 0, ""},   {12 + 16, 0, 0, 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    capture.Clear();
    RunFlags* flags = SetRunType(c.bits);
    EXPECT_EQ(flags, system->runFlags);
    EXPECT_EQ(isconrun(), c.continuation) << c.bits;
    EXPECT_EQ(isusefinval(), c.oldFinal) << c.bits;
    EXPECT_EQ(isstabrun(), c.stabilizing) << c.bits;
    EXPECT_EQ(isdynrun(), c.dynamic) << c.bits;
    EXPECT_EQ(holdinputs(), c.hold) << c.bits;
    EXPECT_EQ(isconstartrun(), 0);
    // Initialization is needed only if neither earlier values nor a continuation supply the start:
    // 28 gives 1, 11 gives 0.
    EXPECT_EQ(initnec(), (!c.continuation && !c.oldFinal) ? 1 : 0) << c.bits;
    EXPECT_EQ(capture.Err(), c.warning) << c.bits;
  }
}

TEST_F(CoreRunFlagsTest, RunTypeWithoutDynamicOrStabilizingStops) {
  // 3 = 1 + 2 holds neither bit 4 nor bit 8.
  EXPECT_EQ(KorGuard([] { SetRunType(3); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\nThe runtype option is not valid\n"
            "Dynamic or Stabilizing, or both, needs to be selected\n");
}

TEST_F(CoreRunFlagsTest, FixedStepSetupIsResetByALaterRunType) {
  SetRunType(104);
  ClearStabilizingRun();
  EXPECT_EQ(SetFixedStepRun(204), 204);
  setfixedtimestep(5e-5);
  EXPECT_EQ(isfixedsteprun(), 204);
  EXPECT_EQ(getfixedtimestep(), 5e-5);
  EXPECT_EQ(system->RunStats->lastStep, 5e-5) << "the step is recorded as a step size";
  SetRunType(8);
  EXPECT_EQ(isfixedsteprun(), 0);
  // The new run type also discards the 5e-5 and puts -0.1 in its place, so asking for the step now
  // stops the run.
  EXPECT_EQ(system->runFlags->fixedTimeStep, -0.1);
  EXPECT_EQ(KorGuard([] { getfixedtimestep(); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "getfixedtimestep> using variable step solver\n");
}

TEST_F(CoreRunFlagsTest, PhaseMarks) {
  SetRunType(8);
  SetInitializing();
  EXPECT_EQ(isinit(), 1);
  SetInitPassed();
  EXPECT_EQ(isinit(), 0);
  EXPECT_EQ(InitPassed(), 1);
  SetJacobianInProgress(1);
  SetJacobianInProgress(2);
  EXPECT_EQ(IsJacobianInProgress(), 1) << "values other than 0 and 1 are ignored";
  SetLinearAnalysisRun(1);
  SetLinearAnalysisRun(-1);
  EXPECT_EQ(IsLinearAnalysisRun(), 1);
  SetIterativeLinearSolver(1);
  EXPECT_EQ(UseIterativeLinearSolver(), 1);
  EXPECT_EQ(GetSpareRunFlag(), 0);
  SetConsistentStartRun();
  // Run type 8 has no stabilizing bit, so the answer 1 comes from the consistent start alone.
  EXPECT_EQ(staborcs(), 1);
  ClearConsistentStartRun();
  EXPECT_EQ(staborcs(), 0);
}

TEST_F(CoreRunFlagsTest, OutputsNeeded) {
  SetRunType(8);
  // Output call, outputs wanted and perturbation call are switched on one at a time, so each is
  // shown to be enough by itself.
  EXPECT_EQ(AreOutputsNeeded(), 0);
  SetOutputCall(system);
  EXPECT_EQ(AreOutputsNeeded(), 1);
  ClearOutputCall(system);
  SetOutputsWanted(system);
  EXPECT_EQ(AreOutputsNeeded(), 1);
  ClearOutputsWanted(system);
  SetPerturbationCallQuery([] { return 1; });
  EXPECT_EQ(AreOutputsNeeded(), 1);
  SetStabilizingRun();
  EXPECT_EQ(AreOutputsNeeded(), 0) << "never in a stabilizing run";
  SetPerturbationCallQuery(nullptr);
}

TEST_F(CoreRunFlagsTest, SystemWithoutRunFlagsAnswersOutputQueriesWithOne) {
  RunFlags* flags = system->runFlags;
  system->runFlags = nullptr;
  EXPECT_EQ(isoutputcall(), 1);
  EXPECT_EQ(AreOutputsWanted(), 1);
  // The record goes back before the fixture tears the system down.
  system->runFlags = flags;
}

TEST_F(CoreRunFlagsTest, BatchRunFollowsTheBatchExtension) {
  SetRunType(8);
  EXPECT_EQ(isbatchrun(), 0);
  SetBasename(system, "m", "3");
  EXPECT_EQ(isbatchrun(), 1);
}

// Each run type begins a run of its own: the process-wide full-Jacobian switch follows its
// bit 256, whatever the run before chose, and a strict state assignment that an earlier run
// left on no longer holds.
TEST_F(CoreRunFlagsTest, ARunTypeBeginsARunWithItsOwnJacobianChoiceAndAssignmentRule) {
  uint64_t seen = 0;
  EXPECT_EQ(KorIsNewRun(&seen), 1) << "the process is a run before any run type";
  EXPECT_EQ(KorIsNewRun(&seen), 0);
  // Runs with and without bit 256 alternate, so a switch carried over from the previous run would
  // show: 264 turns it on, the following 8 must turn it off.
  for (int bits : {8 + 256, 8, 4 + 8 + 256, 4 + 256, 4, 8}) {
    SetStrictStateAssign();
    SetRunType(bits);
    EXPECT_EQ(IsFullJacobianEvaluation(), (bits & 256) ? 1 : 0) << bits;
    EXPECT_EQ(KorIsNewRun(&seen), 1) << bits;
    EXPECT_EQ(KorIsNewRun(&seen), 0) << bits;
    // A change below rounding is no assignment again.
    double state = 1.0;
    // 0x1p-52 is the gap between 1.0 and the next double, the smallest possible increase, which a
    // strict assignment would be the one to notice.
    AssignStateValue(&state, 1.0 + 0x1p-52);
    EXPECT_EQ(state, 1.0) << bits;
    EXPECT_EQ(WasStateAssigned(), 0) << bits;
  }
}

}  // namespace
