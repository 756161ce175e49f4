// Paths of the wrapper that this model never takes on its own: other declared widths, a
// multi-rate table, no continuous states, a model error, a stop request, odd statuses.
// The wrapper is driven directly, with the test master's callbacks as the master.
#include "block_fmu.h"
#include "block_model.h"
#include "model_guid.h"
#include "test_master.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns one wrapper instance together with the master that receives its messages. The master is
// declared first, so it is built before the instance that uses its callbacks and destroyed after
// it.
struct DirectUnit {
  testmaster::TestMaster master{testmaster::UnitLibraryPath("Ostrand")};
  BlockFmuInstance* instance = nullptr;

  // The GUID is derived from the model info at run time, so no literal has to follow changes of
  // the model. The last argument switches logging on, which LastMessage depends on. Instantiation
  // can fail and leave a null pointer, so tests check it before going on or rely on it being set.
  DirectUnit() {
    BlockModelInfo info;
    InitBlockModelInfo(&info);
    char guid[80];
    DeriveModelGuid(&info, guid);
    instance = InstantiateBlockFmu("direct", fmi2CoSimulation, guid, "file:///tmp/resources",
                                   master.callbacks(), fmi2False, fmi2True);
  }
  // The destructor body runs before the members are destroyed, so the master's callbacks are still
  // alive while the instance is freed.
  ~DirectUnit() { FreeBlockFmuInstance(instance); }

  ModelOperationsTable* table() { return instance->table; }
  BlockModel* model() { return instance->table->model; }
  // Starts at time 0 with no stop time defined. Changes to the table, such as another state count,
  // must be made before this call to affect the choice of solver.
  bool Setup() {
    return SetupBlockModel(instance->stepState, instance->logger, table(), 0.0, fmi2False, 0.0) ==
           1;
  }
  // Calls the step function below the export, so a test sees its status directly and can alter the
  // table or model between steps.
  fmi2Status Step(double t, double h) {
    return DoBlockFmuStep(instance->stepState, instance->logger, table(), t, h);
  }
  // An empty log gives an empty text, because back() on an empty vector is undefined.
  std::string LastMessage() const {
    return master.log().empty() ? "" : master.log().back().message;
  }
};

TEST(OstrandWrapper, RefusesEveryDeclaredWidthThatDiffers) {
  // Pointers to members let one loop spoil the widths one at a time, each paired with the name
  // that the message must quote.
  const struct {
    uint64_t ModelOperationsTable::*width;
    const char* name;
  } widths[] = {
      {&ModelOperationsTable::realTWidth, "real_T"},
      {&ModelOperationsTable::intTWidth, "int_T"},
      {&ModelOperationsTable::timeTWidth, "time_T"},
      {&ModelOperationsTable::doubleWidth, "double"},
      {&ModelOperationsTable::intWidth, "int"},
      {&ModelOperationsTable::charWidth, "char"},
      {&ModelOperationsTable::pointerWidth, "void_ptr"},
  };
  DirectUnit unit;
  ASSERT_NE(unit.instance, nullptr) << unit.master.LogText();
  ModelOperationsTable* table = unit.table();
  EXPECT_EQ(CheckDataTypeSizes(unit.instance->logger, table), 1);
  for (const auto& w : widths) {
    const uint64_t declared = table->*w.width;
    // Doubling a nonzero width always makes it differ, for example 1 becomes 2 for char and 8
    // becomes 16 for a pointer.
    table->*w.width = declared * 2;
    EXPECT_EQ(CheckDataTypeSizes(unit.instance->logger, table), 0) << w.name;
    EXPECT_EQ(unit.LastMessage(),
              std::string("Data type sizes mismatch. Runtime code was compiled with a different "
                          "sizes for \"") +
                  w.name + "\"");
    // Without this restore, the next round could stop at the earlier mismatch and report the wrong
    // name.
    table->*w.width = declared;
  }
  // The first mismatch in order is the one reported.
  table->charWidth = 2;
  // The width of char was spoiled first, yet real_T is reported, so the order is that of the
  // checks and not that of the assignments.
  table->realTWidth = 4;
  EXPECT_EQ(CheckDataTypeSizes(unit.instance->logger, table), 0);
  EXPECT_NE(unit.LastMessage().find("\"real_T\""), std::string::npos);
}

TEST(OstrandWrapper, MultiRateMajorStepsGiveTheSameRun) {
  DirectUnit single, multi;
  ASSERT_NE(single.instance, nullptr);
  ASSERT_NE(multi.instance, nullptr);
  multi.table()->multiRate = 1;
  for (DirectUnit* unit : {&single, &multi}) {
    ASSERT_TRUE(unit->Setup());
    unit->model()->inputs[0] = 0.3;
    unit->model()->inputs[1] = -0.7;
    unit->model()->inputs[2] = 0.2;
  }
  // A communication step of 1.2e-4 is 2.4 base steps of 5e-5, so its ends often fall between base
  // steps. Thirty of them reach 3.6e-3, the length of 72 base steps.
  for (int n = 0; n < 30; ++n) {
    ASSERT_EQ(single.Step(n * 1.2e-4, 1.2e-4), fmi2OK);
    ASSERT_EQ(multi.Step(n * 1.2e-4, 1.2e-4), fmi2OK);
    // The outputs must match bit for bit, since both paths should carry out the same arithmetic.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(single.model()->outputs[i], multi.model()->outputs[i]);
  }
  // A nonzero output rules out that two idle runs were compared.
  EXPECT_NE(multi.model()->outputs[1], 0.0);
  EXPECT_EQ(single.model()->clock[0].tickLow, multi.model()->clock[0].tickLow);
}

TEST(OstrandWrapper, WithoutContinuousStatesTheSolverIsDiscrete) {
  DirectUnit withStates, without;
  ASSERT_TRUE(withStates.Setup());
  EXPECT_STREQ(withStates.model()->solverInfo->solverName, "ode4");
  EXPECT_EQ(withStates.instance->stepState->integrationDataCreated, 1);

  // The count is changed before setup, which picks the solver and decides whether integration data
  // is created.
  without.table()->continuousStateCount = 0;
  ASSERT_TRUE(without.Setup());
  EXPECT_STREQ(without.model()->solverInfo->solverName, "FixedStepDiscrete");
  EXPECT_EQ(without.instance->stepState->integrationDataCreated, 0);
  // A major step then sets the time from the solver stop time itself.
  ASSERT_EQ(without.Step(0.0, 1e-3), fmi2OK);
  // The step of 1e-3 spans 20 base steps. The expectation is written as ticks times step size
  // because the literal 1e-3 need not share its last bit.
  EXPECT_EQ(without.model()->timeArray[0], 20 * 5e-5);
}

TEST(OstrandWrapper, ModelErrorEndsTheOperationWithTheModelsMessageVerbatim) {
  DirectUnit unit;
  ASSERT_TRUE(unit.Setup());
  ASSERT_EQ(unit.Step(0.0, 1e-3), fmi2OK);
  const uint32_t ticks = unit.model()->clock[0].tickLow;

  // The error is set without naming a model, so it is shared by the instances in the process. The
  // percent signs would be taken as conversions if the text were ever used as a format string.
  BlockModelSetError("division by zero in block %s at 100%");
  EXPECT_EQ(unit.Step(1e-3, 1e-3), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "division by zero in block %s at 100%");
  EXPECT_EQ(unit.master.log().back().status, fmi2Error);
  // A full step would add 20 ticks; a single one shows that the loop ends at the first base step
  // that finds the error.
  EXPECT_EQ(unit.model()->clock[0].tickLow, ticks + 1) << "the step stops after the failed update";

  // Taking the status resets it, so the error returned below comes from the read and not from the
  // failed step.
  BlockFmuTakeHighestStatus(unit.instance->logger);
  // A read before initialization runs an outputs pass first. Clearing the flag brings that path
  // back, and the pending model error makes the pass fail.
  unit.instance->stepState->initialized = 0;
  const fmi2ValueReference vr = 4;
  double value = 123.0;
  EXPECT_EQ(BlockFmuGetReal(unit.instance, &vr, 1, &value), fmi2Error);
  EXPECT_EQ(value, 123.0) << "nothing is read after a failed outputs pass";
  EXPECT_FALSE(unit.Setup());
  EXPECT_EQ(unit.LastMessage(), "division by zero in block %s at 100%");

  // The next instantiation clears the model error.
  DirectUnit next;
  // The earlier unit is still alive here, so it is the new instantiation, not the release of the
  // old one, that clears the shared error.
  ASSERT_NE(next.instance, nullptr) << next.master.LogText();
  EXPECT_EQ(BlockModelCurrentError()->flag, 0);
  EXPECT_STREQ(BlockModelCurrentError()->message, "");
}

TEST(OstrandWrapper, StopRequestedByTheModelDiscardsAfterTheStep) {
  DirectUnit unit;
  ASSERT_TRUE(unit.Setup());
  // The request does not cut the step short: all 20 base steps of 1e-3 / 5e-5 are taken, and only
  // then is the step reported as discarded.
  unit.model()->stopRequested = 1;
  EXPECT_EQ(unit.Step(0.0, 1e-3), fmi2Discard);
  EXPECT_EQ(
      unit.LastMessage(),
      "Simulation stop requested by the model at time 0.001, could for example be caused by a "
      "Stop Simulation block.");
  EXPECT_EQ(unit.master.log().back().status, fmi2Discard);
  EXPECT_EQ(unit.model()->clock[0].tickLow, 20u);
}

TEST(OstrandWrapper, LoggerMapsStatusesKeepsTheHighestAndCutsLongTexts) {
  DirectUnit unit;
  BlockFmuLogger* logger = unit.instance->logger;
  // Drops whatever instantiation left behind, so the statuses below start from fmi2OK.
  BlockFmuTakeHighestStatus(logger);
  unit.master.ClearLog();
  BlockFmuLog(logger, fmi2Warning, "w");
  BlockFmuLog(logger, fmi2OK, "ok");
  // The later fmi2OK does not lower the warning that is already kept.
  EXPECT_EQ(BlockFmuTakeHighestStatus(logger), fmi2Warning);
  EXPECT_EQ(BlockFmuTakeHighestStatus(logger), fmi2OK) << "reset when returned";
  // 9 lies outside the FMI statuses, so both the master and the kept status get fmi2Fatal in its
  // place.
  BlockFmuLog(logger, 9, "odd");
  EXPECT_EQ(unit.master.log().back().status, fmi2Fatal);
  EXPECT_EQ(BlockFmuTakeHighestStatus(logger), fmi2Fatal);
  // fmi2Pending has the largest number of the FMI statuses, above fmi2Fatal, so it is kept as it
  // is.
  BlockFmuLog(logger, fmi2Pending, "pending");
  EXPECT_EQ(BlockFmuTakeHighestStatus(logger), fmi2Pending);
  // Compared as signed, -3 is below fmi2OK and leaves the kept status alone; as unsigned it would
  // outrank everything.
  BlockFmuLog(logger, -3, "negative");
  EXPECT_EQ(BlockFmuTakeHighestStatus(logger), fmi2OK) << "signed comparison";

  const std::string longText(5000, 'z');
  BlockFmuLog(logger, fmi2OK, "%s", longText.c_str());
  // One byte of the message buffer goes to the terminating null, so one character fewer than its
  // size arrives.
  EXPECT_EQ(unit.master.log().back().message, std::string(kBlockLogMessageSize - 1, 'z'));
}

}  // namespace
