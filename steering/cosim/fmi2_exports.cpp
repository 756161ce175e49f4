// The 34 FMI 2.0 co-simulation exports of a steering-type unit. They drive the model of the
// unit's NUV_TheUnitModel record; the work is in the steering_cosim library. Each runs in the
// unit's own locale and floating-point environment, with the unit's SIGFPE handler in place only
// while its model code traps.
#include "fmi2_api.h"
#include "nuv_cosim_slave.h"
#include "nuv_fp_traps.h"
#include "nuv_current_instance.h"
#include "unit_environment.h"

namespace {

// What every export takes first; the signal scope ends before the environment. The export's
// record of its current instance, which the instance it serves becomes once it is found.
struct SteeringEntry {
  // Members are constructed in the order declared and destroyed in reverse, so this order is part
  // of the behaviour: the unit's environment is in place before the other two scopes begin and
  // until both have ended.
  UnitEnvironment environment;
  NUV_CurrentInstanceScope current;
  // Declared last, so it is the first scope to be undone when an export returns.
  NUV_FPSignalScope signals;
};

// What the exports that read and write values take: they make no instance current, as they run
// no model code but the outputs of initialization mode, which make theirs (value_access.cpp).
struct ValueEntry {
  // The same order as in SteeringEntry, for the same reason.
  UnitEnvironment environment;
  NUV_FPSignalScope signals;
};

}  // namespace

const char* fmi2GetTypesPlatform(void) {
  SteeringEntry entry;
  return FMI2_TYPES_PLATFORM;
}

const char* fmi2GetVersion(void) {
  SteeringEntry entry;
  return FMI2_VERSION;
}

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
  SteeringEntry entry;
  // The result is computed before entry is destroyed, so the library call runs wholly inside the
  // entry's scopes. The other exports rely on this too, so entry has to stay a named local.
  return NUV_Fmi2SetDebugLogging(c, loggingOn, nCategories, categories);
}

// Has no component to work on yet: it binds the unit's model record to a new instance, and the
// handle returned is the c of the other exports.
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn) {
  SteeringEntry entry;
  return NUV_Fmi2Instantiate(&NUV_TheUnitModel, instanceName, fmi2ArgumentBits(fmuType), fmuGUID,
                             fmuResourceLocation, functions, visible, loggingOn);
}

// FMU states made by this instance are freed with it, so their handles are no longer live
// afterwards, not even for another instance.
void fmi2FreeInstance(fmi2Component c) {
  SteeringEntry entry;
  NUV_Fmi2FreeInstance(c);
}

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  SteeringEntry entry;
  return NUV_Fmi2SetupExperiment(c, toleranceDefined, tolerance, startTime, stopTimeDefined,
                                 stopTime);
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  SteeringEntry entry;
  return NUV_Fmi2EnterInitializationMode(c);
}

// FMU states can be saved only after this call, because fmi2GetFMUstate refuses an instance that
// has no integrator yet.
fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  SteeringEntry entry;
  return NUV_Fmi2ExitInitializationMode(c);
}

fmi2Status fmi2Terminate(fmi2Component c) {
  SteeringEntry entry;
  return NUV_Fmi2Terminate(c);
}

fmi2Status fmi2Reset(fmi2Component c) {
  SteeringEntry entry;
  return NUV_Fmi2Reset(c);
}

// Uses ValueEntry, as do the other get and set exports for values and fmi2SetRealInputDerivatives,
// so the record of the current instance is not touched here.
fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  ValueEntry entry;
  return NUV_Fmi2GetReal(c, vr, nvr, value);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  ValueEntry entry;
  return NUV_Fmi2GetInteger(c, vr, nvr, value);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  ValueEntry entry;
  return NUV_Fmi2GetBoolean(c, vr, nvr, value);
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]) {
  ValueEntry entry;
  return NUV_Fmi2GetString(c, vr, nvr, value);
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  ValueEntry entry;
  return NUV_Fmi2SetReal(c, vr, nvr, value);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  ValueEntry entry;
  return NUV_Fmi2SetInteger(c, vr, nvr, value);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  ValueEntry entry;
  return NUV_Fmi2SetBoolean(c, vr, nvr, value);
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]) {
  ValueEntry entry;
  return NUV_Fmi2SetString(c, vr, nvr, value);
}

// A null *state asks for a new holder, and a live handle has its holder filled again; any other
// handle is an error. *state is written only on success.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  SteeringEntry entry;
  return NUV_Fmi2GetFMUstate(c, state);
}

// Needs the full entry because a restore evaluates the model, and may even initialise a new slave
// when the instance has no integrator or holds other parameters than the image.
fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  SteeringEntry entry;
  return NUV_Fmi2SetFMUstate(c, state);
}

// A null *state is accepted and does nothing, while a null state pointer is an error. After a
// successful free *state is null.
fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
  SteeringEntry entry;
  return NUV_Fmi2FreeFMUstate(c, state);
}

// Gives the byte count kept with the holder, which is the size when the state was taken and not a
// new measurement of the instance.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) {
  SteeringEntry entry;
  return NUV_Fmi2SerializedFMUstateSize(c, state, size);
}

// A larger buffer is accepted and filled only as far as the state goes: 1000 bytes of state fit
// into 1200, while a buffer of 999 is refused with nothing written.
fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte serializedState[],
                                 size_t size) {
  SteeringEntry entry;
  return NUV_Fmi2SerializeFMUstate(c, state, serializedState, size);
}

// The size must be exactly that of the state, since the checksum is looked for in the last 8
// bytes; passing the capacity of a larger buffer gets the image refused. The instance itself stays
// as it is until fmi2SetFMUstate is called with the new handle.
fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* state) {
  SteeringEntry entry;
  return NUV_Fmi2DeSerializeFMUstate(c, serializedState, size, state);
}

// Only c is passed on, so the references and seeds have no influence on the result and the output
// array is not written.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[],
                                        fmi2Real[]) {
  SteeringEntry entry;
  return NUV_Fmi2GetDirectionalDerivative(c);
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) {
  ValueEntry entry;
  return NUV_Fmi2SetRealInputDerivatives(c, vr, nvr, order, value);
}

// As with the directional derivatives, only c reaches the library and the output array stays
// untouched.
fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2Integer[], fmi2Real[]) {
  SteeringEntry entry;
  return NUV_Fmi2GetRealOutputDerivatives(c);
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  SteeringEntry entry;
  return NUV_Fmi2DoStep(c, currentCommunicationPoint, communicationStepSize,
                        noSetFMUStatePriorToCurrentPoint);
}

fmi2Status fmi2CancelStep(fmi2Component c) {
  SteeringEntry entry;
  return NUV_Fmi2CancelStep(c);
}

// The kind is converted by NUV_StatusKindOf before the library sees it, here and in the four typed
// queries below; a new query should do the same.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value) {
  SteeringEntry entry;
  return NUV_Fmi2GetStatus(c, NUV_StatusKindOf(s), value);
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
  SteeringEntry entry;
  return NUV_Fmi2GetRealStatus(c, NUV_StatusKindOf(s), value);
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value) {
  SteeringEntry entry;
  return NUV_Fmi2GetIntegerStatus(c, NUV_StatusKindOf(s), value);
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
  SteeringEntry entry;
  return NUV_Fmi2GetBooleanStatus(c, NUV_StatusKindOf(s), value);
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value) {
  SteeringEntry entry;
  return NUV_Fmi2GetStringStatus(c, NUV_StatusKindOf(s), value);
}
