/*
 * Makes, registers, finds and frees the instances behind FMI components, and keeps the record
 * through which a model reports errors. InstantiateBlockFmu creates a logger, decodes the resource
 * location, has the instance built and its GUID checked, registers the model and only then enters
 * the instance in the set of live ones. LiveBlockFmuInstance answers from that set, and
 * FreeBlockFmuInstance takes the instance out before dismantling it. The logger belongs to the
 * instantiation until CreateBlockFmuInstance takes it over, which releases it on failure.
 */
#include "block_fmu.h"

#include "instance_lines.h"
#include "live_set.h"
#include "model_guid.h"
#include "unit_environment.h"
#include "unit_kept.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

// The model's own tests run it directly, outside any export.
BlockFmuModelError BlockModelErrorOutsideExports;

// Writes into whichever record BlockModelCurrentError gives. A null message becomes an empty one,
// a text over 1023 characters is cut, and a later error replaces an earlier one.
void BlockModelSetError(const char* message) {
  BlockFmuModelError* error = BlockModelCurrentError();
  std::strncpy(error->message, message ? message : "", sizeof error->message - 1);
  error->message[sizeof error->message - 1] = '\0';
  error->flag = 1;
}

void BlockModelClearError() {
  BlockFmuModelError* error = BlockModelCurrentError();
  if (!error->flag) return;
  error->flag = 0;
  error->message[0] = '\0';
}

// Leaves the flag set, so the same error is logged again by each further call until
// BlockModelClearError runs.
bool BlockFmuModelErrorRaised(BlockFmuLogger* logger) {
  const BlockFmuModelError* error = BlockModelCurrentError();
  if (!error->flag) return false;
  BlockFmuLog(logger, fmi2Error, "%s", error->message);
  return true;
}

// The messages are always terminated within their buffers of the same size; a message is read
// only while its flag is set, so only then is it copied.
void BlockFmuModelErrorScope::Forget() {
  // A second call finds instance_ null and changes nothing. The copy has to be taken while the
  // instance's memory still exists.
  if (!instance_ || !slot_) return;
  const BlockFmuModelError& kept = instance_->modelError;
  own_.flag = kept.flag;
  if (own_.flag) std::memcpy(own_.message, kept.message, sizeof own_.message);
  instance_ = nullptr;
  *slot_ = &own_;
}

namespace {

// The instances that are alive (live_set.h).
UnitKept<LiveSet> liveInstances;

// Width of each declared data type against the width this code was compiled with.
struct DataTypeWidth {
  const char* name;
  // A pointer to member, so that one loop in CheckDataTypeSizes can read a different field of the
  // table for each row.
  uint64_t ModelOperationsTable::*declared;
  uint64_t compiled;
};
constexpr DataTypeWidth kDataTypeWidths[] = {
    {"real_T", &ModelOperationsTable::realTWidth, sizeof(double)},
    {"int_T", &ModelOperationsTable::intTWidth, sizeof(int)},
    {"time_T", &ModelOperationsTable::timeTWidth, sizeof(double)},
    {"double", &ModelOperationsTable::doubleWidth, sizeof(double)},
    {"int", &ModelOperationsTable::intWidth, sizeof(int)},
    {"char", &ModelOperationsTable::charWidth, sizeof(char)},
    {"void_ptr", &ModelOperationsTable::pointerWidth, sizeof(void*)},
};

// Frees the logger of an instantiation that is refused once it has said why, also when the host
// ends the thread inside the logger (pthread_cancel, pthread_exit).
struct ReleasedAfterItsLastWord {
  BlockFmuLogger* logger;
  ~ReleasedAfterItsLastWord() { ReleaseBlockFmuLogger(logger); }
};

}  // namespace

BlockFmuInstance* CreateBlockFmuInstance(BlockFmuLogger* logger, fmi2String guid) {
  auto* instance =
      static_cast<BlockFmuInstance*>(AllocateInstanceLines(1, sizeof(BlockFmuInstance)));
  auto* table =
      static_cast<ModelOperationsTable*>(AllocateInstanceLines(1, sizeof(ModelOperationsTable)));
  auto* stepState =
      static_cast<BlockFmuStepState*>(AllocateInstanceLines(1, sizeof(BlockFmuStepState)));
  // Any of the three may be the one that failed; free ignores a null pointer, so all are passed to
  // it.
  if (!instance || !table || !stepState) {
    std::free(instance);
    std::free(table);
    std::free(stepState);
    const ReleasedAfterItsLastWord release{logger};
    BlockFmuLog(logger, fmi2Error, "Out of memory");
    return nullptr;
  }
  instance->logger = logger;
  instance->table = table;
  instance->stepState = stepState;
  // The GUID is derived from this information, so it must be filled in before the comparison.
  InitBlockModelInfo(&table->info);

  // A null GUID matches nothing and is refused like a wrong one. On a match the instance owns the
  // logger; otherwise the logger is released here, and the caller must not touch it again.
  if (guid) {
    char derived[80];
    DeriveModelGuid(&table->info, derived);
    if (std::strcmp(derived, guid) == 0) return instance;
  }
  std::free(stepState);
  std::free(table);
  std::free(instance);
  const ReleasedAfterItsLastWord release{logger};
  BlockFmuLog(logger, fmi2Error, "GUID mismatch '%s'", guid ? guid : "");
  return nullptr;
}

// Stops at the first mismatch: a table declaring intTWidth as 8 where int has 4 bytes is refused
// with "int_T" in the message, and later rows are not compared.
int CheckDataTypeSizes(BlockFmuLogger* logger, const ModelOperationsTable* table) {
  for (const DataTypeWidth& type : kDataTypeWidths) {
    if (table->*type.declared != type.compiled) {
      BlockFmuLog(logger, fmi2Error,
                  "Data type sizes mismatch. Runtime code was compiled with a different sizes "
                  "for \"%s\"",
                  type.name);
      return 0;
    }
  }
  return 1;
}

int RegisterBlockModel(BlockFmuStepState* stepState, BlockFmuLogger* logger,
                       ModelOperationsTable* table) {
  // Cleared before anything can fail, because FreeBlockFmuInstance reads the model pointer and the
  // map to see what a partial registration left.
  table->model = nullptr;
  table->map.realEntries = nullptr;
  table->map.integerEntries = nullptr;
  table->map.booleanEntries = nullptr;
  if (!InitModelOperations(table)) {
    BlockFmuLog(logger, fmi2Error,
                "An error occured during model registration. Failed to register functions.");
    return 0;
  }
  table->model = table->getModel();
  if (!table->model) {
    BlockFmuLog(logger, fmi2Error,
                "An error occured during model registration. Failed to get model.");
    return 0;
  }
  if (BlockFmuModelErrorRaised(logger)) return 0;
  // A model whose arrays could not all be allocated must never be evaluated.
  if (const char* error = table->getErrorStatus(table->model)) {
    BlockFmuLog(logger, fmi2Error, "%s", error);
    return 0;
  }
  if (!table->registerSizes(table)) {
    BlockFmuLog(logger, fmi2Error,
                "An error occured during model registration. Failed to register simulation data.");
    return 0;
  }
  if (!table->buildVariableMap(table->model, &table->map)) return 0;
  if (!CheckDataTypeSizes(logger, table)) return 0;
  table->initNonFinite(sizeof(double));
  // Set last, once every check has passed: it decides which way FreeBlockFmuInstance takes the
  // model down.
  stepState->registered = 1;
  return 1;
}

BlockFmuInstance* InstantiateBlockFmu(fmi2String instanceName, int32_t, fmi2String guid,
                                      fmi2String resourceLocation,
                                      const fmi2CallbackFunctions* functions, fmi2Boolean,
                                      fmi2Boolean loggingOn) {
  BlockFmuLogger* logger = CreateBlockFmuLogger(instanceName, functions, loggingOn != fmi2False);
  if (!logger) return nullptr;
  // Decoded on the stack, the instance's own once it is made.
  char resourcePath[kBlockResourcePathSize];
  if (!DecodeResourceLocation(resourcePath, sizeof resourcePath, resourceLocation)) {
    const ReleasedAfterItsLastWord release{logger};
    BlockFmuLog(logger, fmi2Error,
                "Invalid fmuResourceLocation <URI:%s>. Expected format: "
                "'file:///absolute/path/resources'",
                resourceLocation ? resourceLocation : "");
    return nullptr;
  }
  try {
    BlockFmuLog(
        logger, fmi2OK,
        "The path to the resource folder, that will be used if any resources are needed, is: %s",
        resourcePath);
  } catch (abi::__forced_unwind&) {
    // No instance holds the logger yet, so nothing else would release it. The forced unwind must
    // be rethrown, or the C++ runtime aborts the process.
    ReleaseBlockFmuLogger(logger);  // the host ends the thread inside its logger
    throw;
  }
  BlockFmuInstance* instance = CreateBlockFmuInstance(logger, guid);
  // The logger is already released at this point.
  if (!instance) return nullptr;
  std::memcpy(instance->resourcePath, resourcePath, sizeof resourcePath);
  // RegisterBlockModel fails on a raised flag, so an error left from before must not be there.
  BlockModelClearError();
  if (!RegisterBlockModel(instance->stepState, logger, instance->table)) {
    FreeBlockFmuInstance(instance);
    return nullptr;
  }
  if (!liveInstances->Add(instance)) {
    // Logged before the instance is freed, since freeing it releases the logger too.
    BlockFmuLog(logger, fmi2Error, "Out of memory");
    FreeBlockFmuInstance(instance);
    return nullptr;
  }
  return instance;
}

BlockFmuInstance* LiveBlockFmuInstance(fmi2Component c) {
  return liveInstances->Contains(c) ? static_cast<BlockFmuInstance*>(c) : nullptr;
}

void FreeBlockFmuInstance(BlockFmuInstance* instance) {
  if (!instance) return;
  // Also reached for an instance that was never added, when its registration failed.
  liveInstances->Remove(instance);
  BlockFmuLogger* logger = instance->logger;
  ModelOperationsTable* table = instance->table;
  BlockFmuStepState* stepState = instance->stepState;
  if (stepState->registered) {
    if (stepState->integrationDataCreated) {
      // The integration data goes first, as destroying it still needs the model that terminate
      // ends.
      table->destroyIntegrationData(table->model);
      BlockFmuModelErrorRaised(logger);
    }
    table->freeVariableMap(&table->map);
    table->terminate(table->model);
    BlockFmuModelErrorRaised(logger);
  } else if (table->model) {
    // Registration stopped part way: release what it built.
    FreeVariableMap(&table->map);
    table->terminate(table->model);
  }
  table->model = nullptr;
  std::free(stepState);
  // Released only after the last model error could be logged.
  ReleaseBlockFmuLogger(logger);
  std::free(table);
  std::free(instance);
}
