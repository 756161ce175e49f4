/*
 * Reads and writes the model's variables by FMI value reference, one pair of functions for each
 * type. A request is first checked as a whole by CheckRequest, then each reference is used as an
 * index into the map entries of its type. Reads also go through RefreshOutputs, which brings the
 * outputs up to date while the instance is not yet initialized. Failures are logged on the way,
 * and the function returns the highest status the logger has gathered.
 */
#include "block_fmu.h"

namespace {

// Null arrays and value references without a map entry are refused before anything is
// read or written.
bool CheckRequest(BlockFmuLogger* logger, const char* verb, const fmi2ValueReference vr[],
                  size_t nvr, const void* value, uint32_t entryCount, const char* typeName) {
  // An empty request is accepted even with null arrays.
  if (nvr == 0) return true;
  const unsigned count = static_cast<unsigned>(nvr);
  if (!vr) {
    BlockFmuLog(
        logger, fmi2Error,
        "ValueReference memory pointer cannot be NULL when the number of values to %s are %u", verb,
        count);
    return false;
  }
  if (!value) {
    BlockFmuLog(logger, fmi2Error,
                "Value memory pointer cannot be NULL when the number of values to %s are %u", verb,
                count);
    return false;
  }
  for (size_t i = 0; i < nvr; ++i) {
    // With an entryCount of 3, references 0 to 2 pass and 3 is refused.
    if (vr[i] < entryCount) continue;
    // Handled apart because entryCount - 1 would wrap round to 4294967295 and the message would
    // name a range that does not exist.
    if (entryCount == 0)
      BlockFmuLog(logger, fmi2Error, "Invalid value reference %u. FMU has no %s variables.", vr[i],
                  typeName);
    else
      BlockFmuLog(logger, fmi2Error,
                  "Invalid value reference %u. The %s variables of the FMU have value references "
                  "0 to %u.",
                  vr[i], typeName, entryCount - 1);
    return false;
  }
  return true;
}

// Before initialisation a read sees the inputs and parameters as they are now: in
// initialization mode the outputs that fmi2ExitInitializationMode will give, from the initial
// states of the current parameters; before it the outputs of the states as they are.
bool RefreshOutputs(BlockFmuInstance* instance) {
  const BlockFmuStepState* stepState = instance->stepState;
  // Once initialized, a read takes the outputs as the last pass left them.
  if (stepState->initialized) return true;
  ModelOperationsTable* table = instance->table;
  if (stepState->initializationMode && !stepState->firstStepDone) {
    // Such a start only looks ahead: a model error it raises is this read's answer, and what the
    // run starts from is decided at the exit, from the values set then.
    const bool failedBefore = BlockModelCurrentError()->flag != 0;
    // Each such read starts the model again, so a parameter set between two reads shows in the
    // second.
    const bool started = StartBlockModelRun(instance->logger, table) != 0;
    // Only an error raised by this look-ahead is cleared; one that was there before is kept.
    if (!failedBefore) BlockModelClearError();
    return started;
  }
  // The model is not started again here, so a changed initial value does not reach the states
  // through this read.
  table->setSolverStopTime(table->model, -1.0);
  table->outputs(table->model, 0);
  return !BlockFmuModelErrorRaised(instance->logger);
}

}  // namespace

// No outputs pass is made after the writes, and nothing is written when the check fails.
fmi2Status BlockFmuSetReal(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                           const fmi2Real value[]) {
  ModelOperationsTable* table = instance->table;
  if (CheckRequest(instance->logger, "set", vr, nvr, value, table->map.realCount, "real"))
    for (size_t i = 0; i < nvr; ++i) table->setReal(table->map.realEntries[vr[i]], value[i]);
  return BlockFmuTakeHighestStatus(instance->logger);
}

fmi2Status BlockFmuGetReal(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                           fmi2Real value[]) {
  ModelOperationsTable* table = instance->table;
  // The order matters: a refused request must not run the model, and a failed refresh leaves the
  // caller's array untouched.
  if (CheckRequest(instance->logger, "get", vr, nvr, value, table->map.realCount, "real") &&
      RefreshOutputs(instance))
    for (size_t i = 0; i < nvr; ++i) value[i] = table->getReal(table->map.realEntries[vr[i]]);
  return BlockFmuTakeHighestStatus(instance->logger);
}

fmi2Status BlockFmuSetInteger(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Integer value[]) {
  ModelOperationsTable* table = instance->table;
  if (CheckRequest(instance->logger, "set", vr, nvr, value, table->map.integerCount, "integer")) {
    for (size_t i = 0; i < nvr; ++i) {
      int32_t ok = 1;
      table->setInteger(table->map.integerEntries[vr[i]], value[i], &ok);
      // The loop stops at the first rejected value but the earlier ones stay set: if the second of
      // three is refused, the first is already written and the third is not tried.
      if (!ok) {
        BlockFmuLog(instance->logger, fmi2Error,
                    "The value %d is not a valid value for the enumeration", value[i]);
        break;
      }
    }
  }
  return BlockFmuTakeHighestStatus(instance->logger);
}

fmi2Status BlockFmuGetInteger(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Integer value[]) {
  ModelOperationsTable* table = instance->table;
  if (CheckRequest(instance->logger, "get", vr, nvr, value, table->map.integerCount, "integer") &&
      RefreshOutputs(instance)) {
    for (size_t i = 0; i < nvr; ++i) {
      int32_t ok = 1;
      // Stored before ok is looked at, so after an error the caller's array already holds what
      // came back for the failing entry.
      value[i] = table->getInteger(table->map.integerEntries[vr[i]], &ok);
      if (!ok) {
        BlockFmuLog(instance->logger, fmi2Error, "Internal Enumeration error");
        break;
      }
    }
  }
  return BlockFmuTakeHighestStatus(instance->logger);
}

fmi2Status BlockFmuSetBoolean(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Boolean value[]) {
  ModelOperationsTable* table = instance->table;
  // There is no ok flag for booleans, so unlike the integer loop this one does not stop halfway.
  if (CheckRequest(instance->logger, "set", vr, nvr, value, table->map.booleanCount, "boolean"))
    for (size_t i = 0; i < nvr; ++i) table->setBoolean(table->map.booleanEntries[vr[i]], value[i]);
  return BlockFmuTakeHighestStatus(instance->logger);
}

fmi2Status BlockFmuGetBoolean(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Boolean value[]) {
  ModelOperationsTable* table = instance->table;
  if (CheckRequest(instance->logger, "get", vr, nvr, value, table->map.booleanCount, "boolean") &&
      RefreshOutputs(instance))
    for (size_t i = 0; i < nvr; ++i) value[i] = table->getBoolean(table->map.booleanEntries[vr[i]]);
  // Taken after a refusal as well as after success, so an error from this call is not left to be
  // reported by the next one.
  return BlockFmuTakeHighestStatus(instance->logger);
}
