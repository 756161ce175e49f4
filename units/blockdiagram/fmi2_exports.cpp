// The 34 FMI 2.0 co-simulation exports of Ostrand. Each runs in the unit's own locale and
// floating-point environment (unit_environment.h).
#include "block_fmu.h"
#include "fmi2_api.h"
#include "unit_environment.h"

namespace {

// A component that is no live instance (null, freed, foreign) is refused like a null one.
BlockFmuInstance* AsInstance(fmi2Component c) { return LiveBlockFmuInstance(c); }

// An export this unit does not provide: an error with the given text.
fmi2Status Refuse(fmi2Component c, const char* message) {
  // The lookup comes first because the message goes to the instance's own logger. A component that
  // is not live gets a bare fmi2Error, with no logger to carry the text.
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  BlockFmuLog(instance->logger, fmi2Error, "%s", message);
  // The result is taken from the logger, not written as a literal, so a refusal reports its status
  // the same way as the exports that do real work.
  return BlockFmuTakeHighestStatus(instance->logger);
}

}  // namespace

// Needs no component, so a host may ask for it before it has created an instance. The result is a
// constant string that the caller must not free.
const char* fmi2GetTypesPlatform(void) {
  UnitEnvironment environment;
  return FMI2_TYPES_PLATFORM;
}

const char* fmi2GetVersion(void) {
  UnitEnvironment environment;
  return FMI2_VERSION;
}

// Categories are not supported: a non-zero count is an error and leaves the logging flag as it
// was, so the category array is never read and has no name. Only a call with a count of 0 switches
// logging.
fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  BlockFmuLogger* logger = instance->logger;
  if (nCategories != 0) {
    BlockFmuLog(logger, fmi2Error, "FMU does not support any log categories.");
  } else {
    // Any value other than fmi2False counts as true, so 2 is stored as true. The flag changes
    // before the message is logged, so the confirmation already goes out under the new setting.
    logger->loggingOn = loggingOn != fmi2False;
    BlockFmuLog(logger, fmi2OK, "Debug logging was successfully set to: %s",
                logger->loggingOn ? "fmi2_true" : "fmi2_false");
  }
  return BlockFmuTakeHighestStatus(logger);
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn) {
  UnitEnvironment environment;
  // Declared after the environment and therefore destroyed before it: the scope ends while the
  // unit's locale and floating-point settings are still in force. The other exports that open a
  // scope keep the same order.
  const BlockFmuModelErrorScope modelError(nullptr);  // a new instance starts clear
  return InstantiateBlockFmu(instanceName, fmi2ArgumentBits(fmuType), fmuGUID, fmuResourceLocation,
                             functions, visible, loggingOn);
}

// FMI gives this call no return value, so a component that is not live cannot be reported to the
// caller as it is elsewhere.
void fmi2FreeInstance(fmi2Component c) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  // The release reports the instance's own error, if any.
  BlockFmuModelErrorScope modelError(instance);
  // The scope is destroyed when the function ends, after the instance has been released, so it has
  // to let go of the instance beforehand. That is also why this scope, unlike the others, is not
  // const.
  modelError.Forget();
  FreeBlockFmuInstance(instance);
}

// The two unnamed arguments, the tolerance flag and the tolerance, have no effect: the model runs
// at a fixed step and has no error control to tune.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real startTime,
                               fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  const BlockFmuModelErrorScope modelError(instance);
  // Once a run has started the set-up is skipped, so the start and stop times of a run in progress
  // cannot change under it.
  if (!BlockFmuRefusedAfterStart(instance->stepState, instance->logger, "fmi2SetupExperiment"))
    SetupBlockModel(instance->stepState, instance->logger, instance->table, startTime,
                    stopTimeDefined, stopTime);
  // Both paths end here. A refusal and a failed set-up reach the caller only through the status
  // gathered by the logger, because the result of the set-up call is not looked at.
  return BlockFmuTakeHighestStatus(instance->logger);
}

// Only raises the flag; no state or output is computed here. The model itself starts in
// fmi2ExitInitializationMode, so values set between the two calls still count.
fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  if (BlockFmuRefusedAfterStart(instance->stepState, instance->logger,
                                "fmi2EnterInitializationMode"))
    return BlockFmuTakeHighestStatus(instance->logger);
  instance->stepState->initializationMode = 1;
  return fmi2OK;
}

// Starts the run. The steps are the refusal check, clearing the mode flag, starting the model and
// then marking the step state as initialized.
fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  const BlockFmuModelErrorScope modelError(instance);
  BlockFmuStepState* stepState = instance->stepState;
  if (BlockFmuRefusedAfterStart(stepState, instance->logger, "fmi2ExitInitializationMode"))
    return BlockFmuTakeHighestStatus(instance->logger);
  // The initial state and the outputs at the start take every parameter and input set until
  // now, whether before the set-up, after it or in initialization mode.
  stepState->initializationMode = 0;
  // On failure the function leaves with initialization mode already cleared but without setting
  // `initialized`, so that flag is raised only by a start that succeeded.
  if (!StartBlockModelRun(instance->logger, instance->table))
    return BlockFmuTakeHighestStatus(instance->logger);
  stepState->initialized = 1;
  return fmi2OK;
}

// Checks that the component is live and changes nothing. The instance and its model are released
// by fmi2FreeInstance, which the host still has to call.
fmi2Status fmi2Terminate(fmi2Component c) {
  UnitEnvironment environment;
  return AsInstance(c) ? fmi2OK : fmi2Error;
}

// Always an error, and the step state stays as it is. A host that wants a new run has to create a
// new instance.
fmi2Status fmi2Reset(fmi2Component c) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2Reset is not supported");
}

// The error scope stays open for the whole read and closes after the status has been computed. The
// integer and boolean getters follow the same pattern.
fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  const BlockFmuModelErrorScope modelError(instance);
  return BlockFmuGetReal(instance, vr, nvr, value);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  const BlockFmuModelErrorScope modelError(instance);
  return BlockFmuGetInteger(instance, vr, nvr, value);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  const BlockFmuModelErrorScope modelError(instance);
  return BlockFmuGetBoolean(instance, vr, nvr, value);
}

// The model has no string variables, so asking for none succeeds and asking for one or more is an
// error.
fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                         fmi2String value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  if (nvr == 0) return fmi2OK;
  BlockFmuLog(instance->logger, fmi2Error,
              "Invalid call to fmi2GetString. FMU has no string variables.");
  // Even on the error path each requested entry gets an empty string, so a caller that ignores the
  // status does not read an uninitialized pointer. The literal has static storage and stays valid
  // after the return.
  if (value)
    for (size_t i = 0; i < nvr; ++i) value[i] = "";
  return BlockFmuTakeHighestStatus(instance->logger);
}

// This export decides only whether the component is live; the references, the count and the values
// are handed on unchecked to BlockFmuSetReal, whose status is returned as it is.
fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  return instance ? BlockFmuSetReal(instance, vr, nvr, value) : fmi2Error;
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  return instance ? BlockFmuSetInteger(instance, vr, nvr, value) : fmi2Error;
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  return instance ? BlockFmuSetBoolean(instance, vr, nvr, value) : fmi2Error;
}

// Mirrors fmi2GetString: a count of 0 succeeds, a larger one is an error, and no value is read or
// stored.
fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                         const fmi2String[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  if (nvr == 0) return fmi2OK;
  BlockFmuLog(instance->logger, fmi2Error,
              "Invalid call to fmi2SetString. FMU has no string variables.");
  return BlockFmuTakeHighestStatus(instance->logger);
}

// The caller's state pointer is not written, so it must not be used after this error. The model
// description says the same with canGetAndSetFMUstate="false".
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetFMUstate is not supported");
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2SetFMUstate is not supported");
}

// fmi2GetFMUstate hands out no state, so there is never one to release here.
fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2FreeFMUstate is not supported");
}

// The size is not written; a caller must not allocate from it after the error.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2SerializedFMUstateSize is not supported");
}

// The caller's buffer stays untouched, in line with canSerializeFMUstate="false" in the model
// description.
fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2SerializeFMUstate is not supported");
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t, fmi2FMUstate*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2DeSerializeFMUstate is not supported");
}

// Refused for all arguments, and the result array is not filled. The model description announces
// this with providesDirectionalDerivative="false".
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[],
                                        fmi2Real[]) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetDirectionalDerivative is not supported");
}

// Derivatives are dropped with a warning, not an error, so a host that sends them can carry on. An
// empty request is accepted silently.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                       const fmi2Integer[], const fmi2Real[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  if (nvr == 0) return fmi2OK;
  BlockFmuLog(
      instance->logger, fmi2Warning,
      "Invalid call to fmi2SetRealInputDerivatives. FMU cannot interpolate input signals. See "
      "capability attribute canInterpolateInputs.");
  return BlockFmuTakeHighestStatus(instance->logger);
}

// Answers 0.0 for each requested derivative, whatever the reference or the order, because the unit
// offers no output derivatives (maxOutputDerivativeOrder is 0).
fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                        const fmi2Integer[], fmi2Real value[]) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  // A null array is an error only when values are wanted; with a count of 0 the loop below does
  // not run and the call succeeds.
  if (nvr > 0 && !value) {
    // The count is cast because %u expects an unsigned int, while size_t may be wider.
    BlockFmuLog(instance->logger, fmi2Error,
                "Value memory pointer cannot be NULL when the number of values to %s are %u", "get",
                static_cast<unsigned>(nvr));
    return BlockFmuTakeHighestStatus(instance->logger);
  }
  for (size_t i = 0; i < nvr; ++i) value[i] = 0.0;
  return fmi2OK;
}

// The unnamed last argument tells a unit whether the host may still return to an earlier state. It
// is ignored, since this unit cannot save or restore one.
fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize, fmi2Boolean) {
  UnitEnvironment environment;
  BlockFmuInstance* instance = AsInstance(c);
  if (!instance) return fmi2Error;
  const BlockFmuModelErrorScope modelError(instance);
  // Unlike most exports, the status comes from mapping the step function's own result and not from
  // a direct query of the logger.
  return BlockFmuMapStatus(DoBlockFmuStep(instance->stepState, instance->logger, instance->table,
                                          currentCommunicationPoint, communicationStepSize));
}

// Refused whatever the last fmi2DoStep returned; no record of a pending step is consulted.
fmi2Status fmi2CancelStep(fmi2Component c) {
  UnitEnvironment environment;
  return Refuse(c,
                "Invalid call to fmi2CancelStep. fmi2CancelStep may only be called if fmi2DoStep "
                "returned with fmi2Pending.");
}

// The kind is not examined and the result is not written. The four typed variants below behave
// alike, so their output arguments are meaningful only as the caller left them.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetStatus is not supported");
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind, fmi2Real*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetRealStatus is not supported");
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetIntegerStatus is not supported");
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind, fmi2Boolean*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetBooleanStatus is not supported");
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
  UnitEnvironment environment;
  return Refuse(c, "fmi2GetStringStatus is not supported");
}
