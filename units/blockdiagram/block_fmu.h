// The FMI 2.0 co-simulation wrapper of Ostrand: the instance record behind an FMI
// component, its logger, instantiation, setup, the fixed-step communication step and
// value access through the variable map.
#pragma once

#include "fmi2_api.h"
#include "model_operations.h"
#include "unit_environment.h"

#include <cstddef>
#include <cstdint>

struct BlockFmuLogger {
  fmi2CallbackLogger log;
  fmi2ComponentEnvironment environment;
  char* instanceName;     // the logger's own copy
  int32_t highestStatus;  // highest status logged since it was last returned
  int32_t loggingOn;
};

struct BlockFmuStepState {
  int32_t registered;
  int32_t firstStepDone;
  int32_t initialized;
  int32_t initializationMode;  // between fmi2EnterInitializationMode and its exit
  double correction;           // carried from one communication step to the next
  int32_t integrationDataCreated;
  double communicationEnd;  // where the last communication step that ran ended
};

constexpr size_t kBlockModelErrorMessageSize = 1024;

// A model error: the flag the model raises and its message.
struct BlockFmuModelError {
  int32_t flag;
  char message[kBlockModelErrorMessageSize];
};

constexpr size_t kBlockResourcePathSize = 260;

struct BlockFmuInstance {
  BlockFmuLogger* logger;
  ModelOperationsTable* table;
  BlockFmuStepState* stepState;
  BlockFmuModelError modelError;  // raised by this instance's model, kept between exports
  // The folder of the instantiation's resources location: each instance's own, so that
  // instances made on other threads at the same time decode theirs apart.
  char resourcePath[kBlockResourcePathSize];
};

// How a model signals an error to the wrapper.
void BlockModelSetError(const char* message);
void BlockModelClearError();
// The model error of the export running on this thread, the record its BlockFmuModelErrorScope
// set; outside any export (the model run directly, as its tests do) one record for the process.
// Inline: the model and the step read it many times a step.
extern BlockFmuModelError BlockModelErrorOutsideExports;
inline BlockFmuModelError* BlockModelCurrentError() {
  void** slot = UnitEnvironment::ExportRecord();
  return slot && *slot ? static_cast<BlockFmuModelError*>(*slot) : &BlockModelErrorOutsideExports;
}
// True, with the model's message logged as an error, when the model raised its error flag.
bool BlockFmuModelErrorRaised(BlockFmuLogger* logger);

// For the span of one export the model error is that of the instance the export serves: the
// model raises and reads the instance's own record, through the export's UnitEnvironment, and
// no other thread's export nor an export nested in this one from a host callback sees or
// changes it. An error thus fails only the instance whose model raised it, whichever instances
// ran in between, and the error of the export around a nested one is as it was before. Without
// an instance (a new one is made, or a handle that is none) the export has a clear record of its
// own. Taken after the export's UnitEnvironment; outside any export it changes nothing.
class BlockFmuModelErrorScope {
 public:
  explicit BlockFmuModelErrorScope(BlockFmuInstance* instance)  // null: no instance yet
      : instance_(instance), slot_(UnitEnvironment::ExportRecord()) {
    if (!slot_) return;
    outer_ = *slot_;
    if (instance) {
      *slot_ = &instance->modelError;
    } else {
      own_.flag = 0;
      *slot_ = &own_;
    }
  }
  ~BlockFmuModelErrorScope() {
    if (slot_) *slot_ = outer_;
  }
  BlockFmuModelErrorScope(const BlockFmuModelErrorScope&) = delete;
  BlockFmuModelErrorScope& operator=(const BlockFmuModelErrorScope&) = delete;
  // The instance is about to be freed: its error stays the export's until the end of the
  // export, but is kept nowhere.
  void Forget();

 private:
  BlockFmuInstance* instance_;
  void** slot_;  // the export's record, null outside any export
  void* outer_ = nullptr;
  BlockFmuModelError own_;  // the message is read only while the flag is set
};

constexpr size_t kBlockLogMessageSize = 4096;
void BlockFmuLog(BlockFmuLogger* logger, int32_t status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Status values 0..5 as they are, anything else fmi2Fatal.
fmi2Status BlockFmuMapStatus(int32_t status);
// The highest status as an export result: mapped, and reset to fmi2OK.
fmi2Status BlockFmuTakeHighestStatus(BlockFmuLogger* logger);

BlockFmuLogger* CreateBlockFmuLogger(fmi2String instanceName,
                                     const fmi2CallbackFunctions* functions, int32_t loggingOn);
void ReleaseBlockFmuLogger(BlockFmuLogger* logger);

// Decodes a "file://" location into `path` (capacity bytes); gives 1, or 0 for a malformed
// location or one whose path does not fit, leaving `path` untouched.
int DecodeResourceLocation(char* path, size_t capacity, fmi2String location);

BlockFmuInstance* CreateBlockFmuInstance(BlockFmuLogger* logger, fmi2String guid);
int RegisterBlockModel(BlockFmuStepState* stepState, BlockFmuLogger* logger,
                       ModelOperationsTable* table);
int CheckDataTypeSizes(BlockFmuLogger* logger, const ModelOperationsTable* table);
// The type as the master passed it, any integer; it is not examined.
BlockFmuInstance* InstantiateBlockFmu(fmi2String instanceName, int32_t type, fmi2String guid,
                                      fmi2String resourceLocation,
                                      const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                      fmi2Boolean loggingOn);
void FreeBlockFmuInstance(BlockFmuInstance* instance);
// The live instance behind c, or null for anything else (null, freed, foreign).
BlockFmuInstance* LiveBlockFmuInstance(fmi2Component c);

int SetupBlockModel(BlockFmuStepState* stepState, BlockFmuLogger* logger,
                    ModelOperationsTable* table, double startTime, fmi2Boolean stopTimeDefined,
                    double stopTime);
// The initial states from the parameters as they are now, and the outputs at the start from
// them and the inputs; 1, or 0 with the model's error logged.
int StartBlockModelRun(BlockFmuLogger* logger, ModelOperationsTable* table);
fmi2Status DoBlockFmuStep(BlockFmuStepState* stepState, BlockFmuLogger* logger,
                          ModelOperationsTable* table, double communicationPoint, double stepSize);
// True, with an error logged, once the run has taken its first step: the set-up and the
// initialisation calls (named by `call`) would not start it again, since fmi2Reset is not
// supported.
bool BlockFmuRefusedAfterStart(const BlockFmuStepState* stepState, BlockFmuLogger* logger,
                               const char* call);
int BlockModelMajorStep(ModelOperationsTable* table, BlockFmuLogger* logger);

// Value access by value reference; each gives the export's status.
fmi2Status BlockFmuSetReal(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                           const fmi2Real value[]);
fmi2Status BlockFmuGetReal(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                           fmi2Real value[]);
fmi2Status BlockFmuSetInteger(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Integer value[]);
fmi2Status BlockFmuGetInteger(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Integer value[]);
fmi2Status BlockFmuSetBoolean(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Boolean value[]);
fmi2Status BlockFmuGetBoolean(BlockFmuInstance* instance, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Boolean value[]);
