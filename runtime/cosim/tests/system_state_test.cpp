// The state word: permissions of every operation in every state, the transitions, the
// fatal jump back to the guard, terminate and destroy; creation and setup of a system of
// the stand-in model.
#include "system_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "core_test_support.h"
#include "cosim_unit.h"
#include "initialisation.h"
#include "korcore.h"
#include "set_parameter.h"
#include "simoptions.h"
#include "system_setup.h"

namespace {

// Checks which operations a system's state word admits and what each outcome does to that word.
// The fixture creates a fresh system for each test. The table tests write the word directly and
// call the check and the transition separately, while other tests go through RunSystemOperation or
// the model calls, where check, body and transition act in sequence. Position in kStates is also
// the column in kPermitted, so a state added to one needs its place in the other. The systems
// share the unit's static data and the process environment, so a test either leaves its system to
// TearDown or destroys it and clears the pointer.
constexpr uint32_t kStates[] = {0,
                                STATE_CREATED,
                                STATE_SETUP,
                                STATE_INITIALIZED,
                                STATE_RUNNING,
                                STATE_RUNNING | STATE_STEPPING,
                                STATE_STOPPED,
                                STATE_TERMINATED,
                                STATE_ERROR,
                                STATE_FATAL};

// One row per operation code, one character per state of kStates: '1' permitted.
// Columns: none, created, setup, initialised, running, stepping, stopped, terminated,
// error, fatal.
constexpr const char* kPermitted[] = {
    "0000000000",  // 0 create (no check)
    "0100000101",  // 1 destroy
    "0100000000",  // 2 setup
    "0010000000",  // 3 initialise
    "0011111010",  // 4 terminate
    "0000110000",  // 5 step
    "0000000000",  // 6
    "0010000000",  // 7 solver settings
    "0011111110",  // 8
    "0010000000",  // 9 times
    "0011111110",  // 10
    "0011111000",  // 11 set parameter
    "0001111110",  // 12 get parameter
    "1111111111",  // 13 sizes
    "0111110000",  // 14
    "0100000000",  // 15 directories
    "0001000000",  // 16 start
    "0000000000",  // 17 and above
};

// A system of the stand-in model, torn down after the test.
class CosimSystemState : public ::testing::Test {
 protected:
  // The capture member is constructed before SetUp runs and outlives TearDown, so it is in place
  // for creation as well as for the final terminate.
  void SetUp() override { ASSERT_EQ(CreateModelSystem(&system), kSystemOk); }
  void TearDown() override {
    if (system) {
      // The result is ignored because a test may end in any state. From created or terminated this
      // call turns the word fatal, and destroy is permitted in fatal just as it is after a regular
      // terminate.
      TerminateModelSystem(system);
      DestroyModelSystem(&system);
    }
    // Stands outside the null check because a test that destroyed its own system may still have
    // set the fault, and the environment would carry it into the next test of the process.
    unsetenv("COSIM_STANDIN_FAULT");
  }
  // Counts exact matches of the whole line, newline included, so the tests can tell a terminate
  // sequence that ran once from one that was skipped or ran twice.
  int EndOfRunCount() const {
    int n = 0;
    for (const CapturedMessage& m : capture.messages)
      if (m.text == "FOLAG0 instance 1: end of run.\n") ++n;
    return n;
  }
  MessageCapture capture;
  GlobalSystem* system = nullptr;
};

TEST_F(CosimSystemState, PermitsEachOperationInItsStatesOnly) {
  for (uint32_t op = 0; op <= 17; ++op) {
    for (size_t s = 0; s < std::size(kStates); ++s) {
      // Stored afresh for each pair, since a permitted step changes the word during the check
      // itself.
      StoreSystemStateWord(system, kStates[s]);
      bool expected = kPermitted[op][s] == '1';
      EXPECT_EQ(CheckSystemState(system, op), expected ? kSystemOk : kSystemRefused)
          << "operation " << op << " in state " << std::hex << kStates[s];
      uint32_t after = SystemStateWord(system);
      // The check of a step also marks the system as stepping. In the running state row 5 holds
      // '1', so the word becomes STATE_RUNNING | STATE_STEPPING; in the initialised state it holds
      // '0' and the word stays as stored. If the bit is already set, the OR changes nothing.
      uint32_t stepping = op == OP_STEP && expected ? STATE_STEPPING : 0;
      EXPECT_EQ(after, kStates[s] | stepping) << "operation " << op;
    }
  }
  StoreSystemStateWord(system, STATE_CREATED);
  // Without a system there is no state to consult, so only the sizes query passes; it is also the
  // one row of the table with '1' in every column.
  for (uint32_t op = 0; op <= 17; ++op)
    EXPECT_EQ(CheckSystemState(nullptr, op), op == OP_GET_SIZES ? kSystemOk : kSystemRefused) << op;
}

TEST_F(CosimSystemState, TransitionsOfEachOperation) {
  const struct {
    uint32_t op;
    uint32_t before;
    // Result of the operation's body, as handed to SetSystemState.
    int32_t r;
    // Decides between the two step rows with r -2: exit code 0 ends in stopped with result 0,
    // while exit code 1 keeps -2 and returns to running.
    int exitCode;
    int stopRequest;
    // What SetSystemState returns: r itself, except where the system ends fatal or a step leaves
    // with exit code 0.
    int32_t result;
    uint32_t after;
  } rows[] = {
      {OP_CREATE, 0, 0, 1, 0, 0, STATE_CREATED},
      {OP_CREATE, 0, -2, 1, 0, kSystemNowFatal, STATE_FATAL},
      {OP_SETUP, STATE_CREATED, 0, 1, 0, 0, STATE_SETUP},
      {OP_SETUP, STATE_CREATED, -200, 1, 0, kSystemNowFatal, STATE_FATAL},
      {OP_INITIALIZE, STATE_SETUP, 0, 1, 0, 0, STATE_INITIALIZED},
      {OP_INITIALIZE, STATE_SETUP, -300, 1, 0, -300, STATE_ERROR},
      {OP_START, STATE_INITIALIZED, 0, 1, 0, 0, STATE_RUNNING},
      {OP_START, STATE_INITIALIZED, -2, 1, 0, -2, STATE_ERROR},
      {OP_STEP, STATE_RUNNING | STATE_STEPPING, 0, 1, 0, 0, STATE_RUNNING},
      {OP_STEP, STATE_RUNNING | STATE_STEPPING, 0, 1, 1, 0, STATE_STOPPED},
      {OP_STEP, STATE_RUNNING | STATE_STEPPING, -2, 0, 0, 0, STATE_STOPPED},
      {OP_STEP, STATE_RUNNING | STATE_STEPPING, -2, 1, 0, -2, STATE_RUNNING},
      {OP_STEP, STATE_RUNNING | STATE_STEPPING, -400, 1, 0, -400, STATE_ERROR},
      {OP_STEP, STATE_RUNNING | STATE_STEPPING, -1, 1, 0, -1, STATE_ERROR},
      {OP_SET_PARAMETER, STATE_RUNNING, -10, 1, 0, -10, STATE_RUNNING},
      {OP_GET_SIZES, STATE_FATAL, 0, 1, 0, kSystemNowFatal, STATE_FATAL},
  };
  for (const auto& row : rows) {
    StoreSystemStateWord(system, row.before);
    // One system serves all rows, so both fields are set each time; otherwise a value from the
    // previous row would choose the transition.
    system->exitCode = row.exitCode;
    system->stopRequest = row.stopRequest;
    EXPECT_EQ(SetSystemState(system, row.op, row.r), row.result)
        << "operation " << row.op << " r " << row.r;
    EXPECT_EQ(SystemStateWord(system), row.after) << "operation " << row.op << " r " << row.r;
    // A stop request is used up by the transition. If it stayed set, the next successful step
    // would stop the model again.
    EXPECT_EQ(system->stopRequest, 0);
  }
  EXPECT_EQ(SetSystemState(nullptr, OP_SETUP, 0), kSystemRefused);
}

TEST_F(CosimSystemState, AFatalJumpInAStepStopsTheModelOrLeavesItRunning) {
  StoreSystemStateWord(system, STATE_RUNNING);
  // KorExit leaves the body by the jump, so the return after it only gives the lambda its int
  // result. Had the body returned 0 normally, the word would have gone back to running instead of
  // stopped.
  EXPECT_EQ(RunSystemOperation(system, OP_STEP,
                               [] {
                                 KorExit(0);
                                 return 0;
                               }),
            kSystemOk);
  EXPECT_EQ(SystemStateWord(system), STATE_STOPPED);
  EXPECT_EQ(RunSystemOperation(system, OP_STEP, [] { return 0; }), kSystemRefused);
  EXPECT_EQ(SystemStateWord(system), STATE_STOPPED);

  // The word is written by hand because a step is refused in the stopped state, as the call above
  // has just shown.
  StoreSystemStateWord(system, STATE_RUNNING);
  EXPECT_EQ(RunSystemOperation(system, OP_STEP,
                               [] {
                                 KorExit(1);
                                 return 0;
                               }),
            kSystemFatalJump);
  EXPECT_EQ(SystemStateWord(system), STATE_RUNNING);
  EXPECT_EQ(system->exitCode, 1);
}

// Looks at the system exactly as SetUp left it. The checks on v and y compare pointers, not
// values: the system works directly on the model's variable array, and the unit's view refers to
// the system's own states.
TEST_F(CosimSystemState, CreationGivesACleanCreatedSystem) {
  EXPECT_EQ(SystemStateWord(system), STATE_CREATED);
  EXPECT_EQ(system->exitCode, 0);
  EXPECT_EQ(system->time, -1e30);
  EXPECT_STREQ(system->filenames->inputDirectory, ".");
  EXPECT_STREQ(system->filenames->outputDirectory, ".");
  EXPECT_EQ(system->v, CosimUnit().data->variables);
  EXPECT_EQ(system->vExternal, 1);
  EXPECT_EQ(system->nInputs, 1);
  EXPECT_EQ(system->nOutputs, 1);
  EXPECT_EQ(CosimUnit().data->view.states, system->y);
  // Starting from -1 makes sure the three sizes were really written. The null system is accepted
  // because the sizes query needs none.
  int32_t in = -1, out = -1, states = -1;
  EXPECT_EQ(GetModelSizes(nullptr, &in, &out, &states), kSystemOk);
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(states, 1);
}

// The model's variable array is one static array that every system of the process takes over;
// a model need not clear it when a run ends (the real units keep their last values there, to be
// read after fmi2Terminate). A new system starts with it zeroed, as a system's own array is,
// whatever the one before left in it.
TEST_F(CosimSystemState, ANewSystemStartsWithTheVariablesZeroedWhateverTheLastOneLeft) {
  ModelStaticDataRecord* data = CosimUnit().data;
  // With a count of zero the comparison loop below would pass without checking anything.
  ASSERT_GT(data->variableCount, 0);
  // The values include two that an ordinary comparison handles badly: -0.0 equals 0.0 although its
  // sign bit is set, and NaN equals nothing.
  for (const double left : {1.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::denorm_min()}) {
    ASSERT_EQ(SetupModelSystem(system, 1), kSystemOk);
    ASSERT_EQ(TerminateModelSystem(system), kSystemOk);
    ASSERT_EQ(DestroyModelSystem(&system), kSystemOk);
    system = nullptr;
    // Written after the old system is destroyed and before the new one is created, so only
    // creation can have cleared the values.
    std::fill_n(data->variables, data->variableCount, left);
    ASSERT_EQ(CreateModelSystem(&system), kSystemOk);
    ASSERT_EQ(system->v, data->variables);
    for (int32_t i = 0; i < data->variableCount; ++i) {
      // Compares bit patterns, so a leftover -0.0, which == would accept as zero, fails here.
      EXPECT_EQ(std::bit_cast<uint64_t>(system->v[i]), 0u)
          << "variable " << i << " after " << left << " was left";
    }
  }
}

TEST_F(CosimSystemState, DirectoriesOnlyBeforeSetupAndASecondSetupIsRefused) {
  EXPECT_EQ(SetModelInputDirectory(system, "/tmp"), kSystemOk);
  EXPECT_STREQ(system->filenames->inputDirectory, "/tmp");
  EXPECT_EQ(SetupModelSystem(system, 1), kSystemOk);
  EXPECT_EQ(SystemStateWord(system), STATE_SETUP);
  // Directories are permitted only in the created state, so after setup the call is refused and
  // the default "." must still be there.
  EXPECT_EQ(SetModelOutputDirectory(system, "/var"), kSystemRefused);
  EXPECT_STREQ(system->filenames->outputDirectory, ".");
  EXPECT_EQ(SetupModelSystem(system, 1), kSystemRefused);
  EXPECT_DOUBLE_EQ(system->simOptions->fixedStepSize, 0.001);
  EXPECT_EQ(system->simOptions->runType, 104);
  EXPECT_DOUBLE_EQ(system->simOptions->maxStep, 1e30);  // "1e+030" reads as 1e30
}

TEST_F(CosimSystemState, AFailedParameterReadAtSetupIsFatalWithoutTheTerminateSequence) {
  // Creation already ran in SetUp, so the fault can only act from setup onwards.
  setenv("COSIM_STANDIN_FAULT", "parameter", 1);
  EXPECT_EQ(SetupModelSystem(system, 1), kSystemNowFatal);
  EXPECT_EQ(SystemStateWord(system), STATE_FATAL);
  EXPECT_NE(capture.Err().find("Check parameters of FOLAG0.\n"), std::string::npos)
      << capture.Err();
  EXPECT_EQ(EndOfRunCount(), 0);
  // Destroy is permitted in fatal, so no terminate is needed first.
  EXPECT_EQ(DestroyModelSystem(&system), kSystemOk);
  system = nullptr;
  ModelResetStatics();
}

// Unlike the failed parameter read in the test above, this fault only produces a message: setup
// still returns kSystemOk.
TEST_F(CosimSystemState, AGlobalParameterThatDoesNotEvaluateIsReportedAndSetupGoesOn) {
  setenv("COSIM_STANDIN_FAULT", "global", 1);
  EXPECT_EQ(SetupModelSystem(system, 1), kSystemOk);
  EXPECT_NE(capture.Err().find("Unable to evaluate expression '1 +'"), std::string::npos)
      << capture.Err();
}

TEST_F(CosimSystemState, TerminateRunsTheSequenceOnceAndASecondTerminateIsFatal) {
  ASSERT_EQ(SetupModelSystem(system, 1), kSystemOk);
  EXPECT_EQ(DestroyModelSystem(&system), kSystemRefused);  // set up: not yet
  StoreSystemStateWord(system, STATE_RUNNING);
  EXPECT_EQ(DestroyModelSystem(&system), kSystemRefused);
  EXPECT_EQ(TerminateModelSystem(system), kSystemOk);
  EXPECT_EQ(SystemStateWord(system), STATE_TERMINATED);
  // Terminate is not permitted in the terminated state, and instead of a plain refusal the call
  // turns the system fatal. The count below covers both calls, so the second one must not have run
  // the sequence again.
  EXPECT_EQ(TerminateModelSystem(system), kSystemNowFatal);
  EXPECT_EQ(SystemStateWord(system), STATE_FATAL);
  EXPECT_EQ(EndOfRunCount(), 1);
  EXPECT_EQ(DestroyModelSystem(&system), kSystemOk);
  // Keeps TearDown from terminating and destroying the system a second time.
  system = nullptr;
}

TEST_F(CosimSystemState, AfterAFailedInitialisationTerminateRunsTheSequence) {
  ASSERT_EQ(SetupModelSystem(system, 1), kSystemOk);
  // The body only returns the failure code; the transition to the error state comes from
  // RunSystemOperation. Destroy is not permitted in error, so terminate is the way out.
  EXPECT_EQ(RunSystemOperation(system, OP_INITIALIZE, [] { return kSystemInitFailed; }),
            kSystemInitFailed);
  EXPECT_EQ(SystemStateWord(system), STATE_ERROR);
  EXPECT_EQ(TerminateModelSystem(system), kSystemOk);
  EXPECT_EQ(SystemStateWord(system), STATE_TERMINATED);
  EXPECT_EQ(EndOfRunCount(), 1);
  EXPECT_EQ(DestroyModelSystem(&system), kSystemOk);
  system = nullptr;
}

TEST_F(CosimSystemState, TerminateFromCreatedEndsFatalWithoutTheSequence) {
  EXPECT_EQ(TerminateModelSystem(system), kSystemNowFatal);
  EXPECT_EQ(SystemStateWord(system), STATE_FATAL);
  EXPECT_EQ(EndOfRunCount(), 0);
}

TEST_F(CosimSystemState, SetupReadsTheParametersAndTheirGlobalReferences) {
  ASSERT_EQ(SetupModelSystem(system, 1), kSystemOk);
  ParamSet* set = CosimUnit().data->parameters;
  double gain = 0;
  char* label = nullptr;
  EXPECT_EQ(GetRealParameter(set, 0, &gain), kParamOk);
  EXPECT_EQ(gain, 1.0);
  EXPECT_EQ(GetStringParameter(set, 3, &label), kParamOk);
  EXPECT_STREQ(label, "lag");
  EXPECT_EQ(system->v[4], 1.0);  // the variable parameter x0
}

}  // namespace

namespace {

// The variable-step options take the run type, continuation, old final values, hold-input
// and full-Jacobian bits from the master's flags word and clear the fixed-step bit; the
// other bits of the options' word (Runge-Kutta, unnamed ones) and the option switches keep
// what they were.
TEST_F(CosimSystemState, VariableStepOptionsTakeTheNamedBitsOfTheFlagsWordOnly) {
  // A bit set in the options beforehand and absent from every flags value, so its survival shows
  // that the call keeps what it does not handle.
  constexpr int32_t kUnnamed = 0x200;
  const struct {
    int flags;
    int32_t expected;
  } rows[] = {
      {KOR_RUN_DYNAMIC, KOR_RUN_RUNGE_KUTTA | kUnnamed | KOR_RUN_DYNAMIC},
      {KOR_RUN_STABILIZING, KOR_RUN_RUNGE_KUTTA | kUnnamed | KOR_RUN_STABILIZING},
      {0x1d | KOR_RUN_FULL_JACOBIAN, KOR_RUN_RUNGE_KUTTA | kUnnamed | 0x1d | KOR_RUN_FULL_JACOBIAN},
      // No run type: none is left, and the initialisation refuses the word.
      {KOR_RUN_HOLD_INPUTS, KOR_RUN_RUNGE_KUTTA | kUnnamed | KOR_RUN_HOLD_INPUTS},
      // Bits the word has beyond the named ones are not taken over.
      {KOR_RUN_DYNAMIC | 0x400, KOR_RUN_RUNGE_KUTTA | kUnnamed | KOR_RUN_DYNAMIC},
  };
  for (const auto& row : rows) {
    SimOptions* o = system->simOptions;
    StoreSystemStateWord(system, STATE_SETUP);
    // Reset for each row, since the call edits this word in place. The dynamic, old final values
    // and full-Jacobian bits are set so that a row without them shows them being cleared: with
    // KOR_RUN_HOLD_INPUTS alone, all three must go.
    o->runType = KOR_RUN_RUNGE_KUTTA | KOR_RUN_FIXED_STEP | KOR_RUN_DYNAMIC |
                 KOR_RUN_OLD_FINAL_VALUES | KOR_RUN_FULL_JACOBIAN | kUnnamed;
    o->stateProtection = 1;
    ASSERT_EQ(SetVariableStepOptions(system, 0.0, -1.0, 0.1, 1e-6, 0, 2, 0, 0, row.flags, 0),
              kSystemOk);
    EXPECT_EQ(o->runType, row.expected) << std::hex << row.flags;
    EXPECT_EQ(o->stateProtection, 1) << std::hex << row.flags;
  }
}

}  // namespace
