/*
 * Checks the life of a GlobalSystem record: creation, sizing, release, reset and the queries made
 * through the current system. The plain tests build and destroy their own records, while the
 * fixture tests work on the fixture's system and its message capture. A fixture test that builds a
 * second record destroys it and then makes the fixture's system current again. Stops of the
 * program are observed through KorGuard, which yields the exit code, or no value when the call
 * returned normally.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "autolinearrecord.h"
#include "core_test_support.h"
#include "korresults.h"

namespace {

TEST(CoreSystemCreation, AnnouncesItsUnknownsOnStandardOutput) {
  struct Case {
    int nStates, nVars, nUnknowns, nDiscrete;
    const char* expected;
  };
  // The third row has 2 states but 5 unknowns, which shows that the message reports the unknowns
  // and not the states.
  const Case cases[] = {
      {63, 1178, 63, 5, "Instantiating a system with 63 unknowns.\n"},
      {1, 15, 1, 0, "Instantiating a system with 1 unknowns.\n"},
      {2, 4, 5, 0, "Instantiating a system with 5 unknowns.\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps the count of one message below free of what earlier rows
    // printed.
    MessageCapture capture;
    GlobalSystem* system = InitGlobalSystem(c.nStates, c.nVars, c.nUnknowns, c.nDiscrete);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].stream, stdout);
    EXPECT_EQ(capture.messages[0].text, c.expected);
    // This also relies on no earlier test having left a system current.
    EXPECT_EQ(GetGlobalSystem(), nullptr) << "a new system is not made current";
    DestroySystem(system);
  }
}

TEST(CoreSystemCreation, InitialFieldsAndSubRecords) {
  GlobalSystem* system = InitGlobalSystem(63, 1178, 63, 5);
  EXPECT_EQ(system->firstCall, 1);
  EXPECT_EQ(system->time, -1e30);
  // This is 1e-30, a tiny positive number, and not the -1e30 that time starts with.
  EXPECT_EQ(system->lastOutputTime, 1e-30);
  EXPECT_EQ(system->integrationEndTime, 1e30);
  EXPECT_EQ(system->nDiscrete, 5);
  ASSERT_NE(system->discrete, nullptr);
  ASSERT_NE(system->explicitWork, nullptr);
  EXPECT_EQ(system->implicitWork, nullptr);
  // Index 818 is the last element of 13 blocks of 63, so the work array must reach that far and be
  // cleared.
  EXPECT_EQ(system->explicitWork[13 * 63 - 1], 0.0);
  // The last of the 1178 variables.
  EXPECT_EQ(system->v[1177], 0.0);
  ASSERT_NE(system->lockedStates, nullptr);
  EXPECT_NE(system->simOptions, nullptr);
  EXPECT_NE(system->filenames, nullptr);
  EXPECT_NE(system->gps, nullptr);
  EXPECT_NE(system->discontinuity, nullptr);
  EXPECT_NE(system->realTimeClock, nullptr);
  EXPECT_NE(system->discLog, nullptr);
  ASSERT_NE(system->RunStats, nullptr);
  EXPECT_EQ(system->RunStats->periodicCheckInterval, 50000);
  ASSERT_NE(system->runFlags, nullptr);
  EXPECT_EQ(system->runFlags->maxDaeOrder, 5);
  EXPECT_EQ(system->runFlags->fixedTimeStep, -0.1);
  // The first property entry points to an int holding 100; the loop below expects the remaining
  // entries to be null.
  EXPECT_EQ(*static_cast<int*>(system->properties[0]), 100);
  for (int i = 1; i < KOR_PROPERTY_CAPACITY; ++i) EXPECT_EQ(system->properties[i], nullptr);
  EXPECT_NE(GetAtEndRegistry(system), nullptr) << "the end-of-run registry exists from creation";
  EXPECT_EQ(system->outputCallSlot, &KorOutputCall);
  EXPECT_EQ(system->openResultsSlot, &OpenResultsFile);
  EXPECT_EQ(system->flushSlaveResultsSlot, &FlushResultsSlave);
  EXPECT_EQ(system->results, nullptr);
  EXPECT_EQ(system->snapshot, nullptr);
  // The automatic-linear-analysis record exists from creation on, all zero (off).
  ASSERT_NE(system->autoLinearAnalysis, nullptr);
  const AutoLinearAnalysis zero{};
  // Comparing the bytes covers the whole record, so a field added later is checked without a
  // change here.
  EXPECT_EQ(std::memcmp(system->autoLinearAnalysis, &zero, sizeof zero), 0);
  DestroySystem(system);
}

TEST(CoreSystemCreation, ShapeFollowsTheModelKind) {
  // Five unknowns for two states give the implicit work area; the 63 states with 63 unknowns of
  // the test above give the explicit one.
  GlobalSystem* implicitModel = InitGlobalSystem(2, 6, 5, 0);
  EXPECT_EQ(implicitModel->explicitWork, nullptr);
  EXPECT_NE(implicitModel->implicitWork, nullptr);
  EXPECT_EQ(implicitModel->discrete, nullptr);
  EXPECT_EQ(implicitModel->nDiscrete, 0);
  DestroySystem(implicitModel);

  // No states is a valid size: the system is created, just without an array of locked states.
  GlobalSystem* stateless = InitGlobalSystem(0, 3, 0, 0);
  EXPECT_EQ(stateless->lockedStates, nullptr);
  DestroySystem(stateless);
}

// Sizes that no model has stop before anything is allocated, with a message that says so.
TEST(CoreSystemCreation, InvalidSizesStopInsteadOfAllocating) {
  struct Case {
    int nStates, nVars, nUnknowns, nDiscrete;
    const char* sizes;
  };
  // Each row breaks one rule: negative variables, negative states, fewer unknowns than states (2
  // for 3), and negative discrete states.
  const Case cases[] = {
      {3, -1, 3, 0, "3 states, -1 variables, 3 unknowns, 0 discrete states"},
      {-2, 4, 0, 0, "-2 states, 4 variables, 0 unknowns, 0 discrete states"},
      {3, 4, 2, 0, "3 states, 4 variables, 2 unknowns, 0 discrete states"},
      {1, 4, 1, -5, "1 states, 4 variables, 1 unknowns, -5 discrete states"},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    GlobalSystem* system = nullptr;
    std::optional<int> code =
        KorGuard([&] { system = InitGlobalSystem(c.nStates, c.nVars, c.nUnknowns, c.nDiscrete); });
    ASSERT_TRUE(code.has_value()) << c.sizes;
    EXPECT_EQ(*code, 1);
    // Still null because the stop leaves the lambda before the assignment happens.
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(capture.Err(), std::string("\n\nInvalid sizes in InitGlobalSystem: ") + c.sizes +
                                 "\nTerminating program\n");
  }
}

using CoreSystemServices = SystemTest;

TEST_F(CoreSystemServices, FreeLeavesTheModelsOwnVariableArray) {
  // Static storage was never on the heap, so releasing it with free would be undefined behaviour.
  static double modelVariables[4] = {1, 2, 3, 4};
  GlobalSystem* other = InitGlobalSystem(1, 4, 1, 0);
  // The array made at creation has to go before its pointer is replaced, or nothing could free it
  // any more.
  std::free(other->v);
  other->v = modelVariables;
  // Marks v as belonging to the model, which is what keeps DestroySystem from releasing it.
  other->vExternal = 1;
  other->nInputs = 2;
  other->inputs = static_cast<double*>(std::calloc(2, sizeof(double)));
  DestroySystem(other);
  SetGlobalSystem(system);
  EXPECT_EQ(modelVariables[3], 4.0);
  modelVariables[0] = 9;  // still writable: not released
}

TEST_F(CoreSystemServices, ReleaseSlotsOfOtherLibrariesAreCalled) {
  // Each callback sets its own bit, so 3 at the end means both ran. Static storage lets the
  // lambdas reach it without a capture.
  static int released = 0;
  GlobalSystem* other = InitGlobalSystem(1, 1, 1, 0);
  other->integratorWork = std::malloc(8);
  other->releaseIntegratorWorkSlot = [](GlobalSystem* s) {
    std::free(s->integratorWork);
    s->integratorWork = nullptr;
    released |= 1;
  };
  other->properties[KorGetPropertyIndex("BINARYTREE")] = std::malloc(8);
  // This slot receives the stored registry pointer itself, whereas the integrator slot receives
  // the system and clears the field there.
  other->releaseExpressionRegistrySlot = [](void* registry) {
    std::free(registry);
    released |= 2;
  };
  DestroySystem(other);
  SetGlobalSystem(system);
  EXPECT_EQ(released, 3);
}

TEST_F(CoreSystemServices, VariablesChangedIgnoresRoundingButNotNaN) {
  const double one = 1.0;
  const double eps = std::numeric_limits<double>::epsilon();
  struct Case {
    double previous, now;
    int expected;
  };
  // With the fifth used in the notes below, 2 eps becomes 0.4 eps, under the half eps at which 1
  // plus it rounds back to 1; 10 eps becomes 2 eps and stays visible.
  const Case cases[] = {
      {one, one, 0},
      {one, one + 2 * eps, 0},   // a fifth of two ulps vanishes at 1
      {one, one + 10 * eps, 1},  // a fifth of ten ulps does not
      {1e6, 1e6 + 1e-3, 1},
      {0.0, std::nan(""), 1},
      {std::nan(""), 0.0, 1},
  };
  for (const Case& c : cases) {
    // Saving has to come first: done after the next line, it would replace the previous value of
    // the case with the current one.
    SaveSystemVariables(system);
    system->vPrevious[4] = c.previous;
    system->v[4] = c.now;
    EXPECT_EQ(SystemVariablesChanged(system), c.expected) << c.previous << " -> " << c.now;
    // Clears the NaN of the last rows so that it does not outlive its case.
    system->v[4] = system->vPrevious[4] = 0;
  }
}

TEST_F(CoreSystemServices, IndexOfAnAddress) {
  EXPECT_EQ(GetStateIndex(&system->y[0]), 0);
  EXPECT_EQ(GetStateIndex(&system->y[2]), 2);
  EXPECT_EQ(GetVariableIndex(&system->v[9]), 9);
  // Checked before the failing lookups, so the two messages below can come only from them.
  EXPECT_TRUE(capture.Err().empty());
  // Four bytes into an 8-byte double: inside the state array but not at the start of an element.
  const char* between = reinterpret_cast<const char*>(&system->y[0]) + 4;
  EXPECT_EQ(GetStateIndex(reinterpret_cast<const double*>(between)), -1);
  // One past the last of the three states.
  EXPECT_EQ(GetStateIndex(&system->y[0] + 3), -1);
  EXPECT_EQ(capture.Err(),
            "\nCall to GetIndex with unknown variable.\n"
            "\nCall to GetIndex with unknown variable.\n");
}

TEST_F(CoreSystemServices, FixedVariablesAreACopy) {
  int ids[] = {4, 7};
  SetGlobalSystemFixed(system, 2, ids);
  // Had only the pointer been kept, 5 would now count as fixed and 4 would not.
  ids[0] = 5;
  EXPECT_EQ(IsFixedVariable(4), 1);
  EXPECT_EQ(IsFixedVariable(7), 1);
  EXPECT_EQ(IsFixedVariable(5), 0);
  EXPECT_EQ(system->nFixed, 2);
}

TEST_F(CoreSystemServices, ResetPreparesANewRun) {
  // Gives the fields values that differ from their initial ones, so that the checks after the
  // reset prove something.
  system->y[1] = 3;
  system->v[2] = 4;
  system->discrete[0] = 5;
  system->firstCall = 0;
  system->time = 2.5;
  system->simOptions->tolerance = 1e-3;
  SetRunType(8);
  ResetGlobalSystem(system);
  EXPECT_EQ(system->y[1], 0.0);
  EXPECT_EQ(system->v[2], 0.0);
  EXPECT_EQ(system->discrete[0], 5.0) << "discrete states are kept";
  EXPECT_EQ(system->firstCall, 1);
  EXPECT_EQ(system->time, -1e30);
  EXPECT_EQ(system->simOptions->tolerance, 0.0);
  EXPECT_EQ(system->runFlags->ready, 0);
}

TEST_F(CoreSystemServices, CurrentSystemQueries) {
  system->initPass = 2;
  EXPECT_EQ(IsFirstCall(), 1);
  EXPECT_EQ(GetInitPass(), 2);
  EXPECT_EQ(GetNumberOfUnknowns(), 3);
  EXPECT_EQ(GetLastOutputTime(), 1e-30);
  // The result is the index 3, not the value 1.5 that was stored.
  EXPECT_EQ(SetSystemVariable(system, 3, 1.5), 3);
  EXPECT_EQ(GetSystemVariable(system, 3), 1.5);
}

TEST_F(CoreSystemServices, OptionBitsCountOnlyDuringAnOutputEvaluation) {
  // The value 2 sets just the bit for power output, so the queries for bits 1 and 4 stay 0 even
  // during the output evaluation.
  system->simOptions->outputOptions = 2;
  EXPECT_EQ(IsPowerOutputActive(), 0);
  SetOutputCall(system);
  EXPECT_EQ(IsPowerOutputActive(), 1);
  EXPECT_EQ(IsOutputOptionBit1Active(), 0);
  EXPECT_EQ(IsOutputOptionBit4Active(), 0);
  ClearOutputCall(system);
  EXPECT_EQ(IsPowerOutputActive(), 0);
}

TEST(CoreCurrentSystem, MissingSystemIsAFatalStop) {
  SetGlobalSystem(nullptr);
  MessageCapture capture;
  std::optional<int> code = KorGuard([] { IsFirstCall(); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  // Looks only for this name, leaving the rest of the message text free to change.
  EXPECT_NE(capture.Err().find("PLX_VQ_GlobalSystem"), std::string::npos);
}

}  // namespace
