// The instance record behind an fmi2Component of a modelling-tool unit, its log lines,
// and the exports that create and free it.
#pragma once

#include <cmath>
#include <cstdint>

#include "fmi2_api.h"
#include "korexit.h"

struct GlobalSystem;

struct ComponentInstance {
  char* name;      // owned copy of the instance name
  double* inputs;  // owned, one per model input (null without inputs)
  int32_t inputCount;
  double* outputs;  // owned, one per model output
  int32_t outputCount;
  fmi2CallbackLogger logger;
  // Held null: the unit uses its own allocation and never calls them.
  fmi2CallbackAllocateMemory allocateMemory;
  fmi2CallbackFreeMemory freeMemory;
  fmi2StepFinished stepFinished;
  fmi2ComponentEnvironment environment;
  int32_t loggingOn;
  double startTime;
  double stopTime;  // the largest finite double when the master defines none
  double lastTime;
  int32_t finalTimeFlag;  // 1 once a step was clipped to the stop time
  char** stringPool;      // texts of the last fmi2GetString, owned
  uint64_t stringPoolSize;
  // Global parameters reachable by value reference, counted at instantiation.
  int32_t numericGlobalCount;
  int32_t textGlobalCount;
  GlobalSystem* system;    // owned
  double realSettings[3];  // maximum step, tolerance, fixed step
  int32_t
      integerSettings[7];  // error-test type, option words 1-3, flags word, option word 5, order
  int32_t messageRouteRegistered;
};

// Indices of the solver settings.
constexpr int kRealSettingMaxStep = 0;
constexpr int kRealSettingTolerance = 1;
constexpr int kRealSettingFixedStep = 2;
constexpr int kIntegerSettingErrorType = 0;
constexpr int kIntegerSettingFlags = 4;
constexpr int kIntegerSettingOptionWord5 = 5;
constexpr int kIntegerSettingOrder = 6;

// A tolerance or a fixed step the unit can work with.
inline bool IsFinitePositive(double value) { return std::isfinite(value) && value > 0; }
// The orders the fixed-step schemes have.
inline bool IsFixedStepOrder(int32_t order) { return order >= 1 && order <= 4; }

// The instance behind c when it is the live instance of this unit, else null (a freed
// or foreign pointer is never followed).
ComponentInstance* LiveInstance(fmi2Component c);

// Sends one log line. format begins with "%s", which takes the model identifier; the
// caller passes ModelIdentifier() as the first argument.
void CosimLog(const ComponentInstance* instance, fmi2Status status, const char* category,
              const char* format, ...) __attribute__((format(printf, 4, 5)));
const char* ModelIdentifier();

// Frees the string pool, the name, the buffers and the record; nothing for null.
void FreeComponentInstance(ComponentInstance* instance);
// Counts the global parameters of the current system that value references reach.
int32_t FetchGlobalParameterArrays(ComponentInstance* instance);

// The type as the master passed it (fmi2ArgumentBits); only fmi2CoSimulation is accepted.
fmi2Component CosimInstantiate(fmi2String instanceName, int32_t type, fmi2String guid,
                               fmi2String resourceLocation, const fmi2CallbackFunctions* functions,
                               fmi2Boolean visible, fmi2Boolean loggingOn);
void CosimFreeInstance(fmi2Component c);
fmi2Status CosimSetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                const fmi2String categories[]);

// Runs body under a fatal-stop guard; after a stop the export logs that it was stopped
// and returns onStop. The body returns the export's status.
template <class Body>
fmi2Status GuardedExport(ComponentInstance* instance, const char* exportName, fmi2Status onStop,
                         Body&& body) {
  fmi2Status status = onStop;
  if (KorGuard([&] { status = body(); })) {
    CosimLog(instance, onStop, "error", "%s%s: stopped by a fatal error of the model",
             ModelIdentifier(), exportName);
    return onStop;
  }
  return status;
}
