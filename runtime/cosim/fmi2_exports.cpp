// The 34 FMI 2.0 co-simulation exports of a modelling-tool unit. Each unit compiles this
// file into its own library, next to its unit table and generated model; the work is
// done by the runtime_cosim library. No exception ever leaves an export, and each runs in
// the unit's own locale and floating-point environment (unit_environment.h). A thread that the
// host ends inside an export (pthread_cancel, pthread_exit) unwinds through it: the C library's
// unwind is no error of the export, and is passed on.
#include <cxxabi.h>

#include "fmi2_api.h"
#include "unit_environment.h"

#include "communication_step.h"
#include "component_instance.h"
#include "derivatives_status.h"
#include "initialisation.h"
#include "value_access.h"

namespace {

// Runs one export body inside the unit's environment and turns a C++ exception, such as
// std::bad_alloc, into fmi2Error, since an exception must not cross into a C caller. environment
// is built before the try block, so it still exists while a handler runs and is destroyed on each
// way out, by return or by unwinding. The body runs before Shielded returns, so the lambdas may
// capture the export's parameters by reference.
template <class Body>
fmi2Status Shielded(Body&& body) {
  UnitEnvironment environment;
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return fmi2Error;
  }
}

}  // namespace

extern "C" {

// The macro is a string literal, so the pointer stays valid after the call and the caller must not
// free it. fmi2GetVersion works the same way.
const char* fmi2GetTypesPlatform(void) {
  UnitEnvironment environment;
  return FMI2_TYPES_PLATFORM;
}

const char* fmi2GetVersion(void) {
  UnitEnvironment environment;
  return FMI2_VERSION;
}

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
  return Shielded([&] { return CosimSetDebugLogging(c, loggingOn, nCategories, categories); });
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn) {
  // Shielded returns an fmi2Status, so the same handlers are written out here, with a null
  // component as the failure result.
  UnitEnvironment environment;
  try {
    // The type goes on as an integer, so a value outside fmi2Type can still be compared and
    // refused.
    return CosimInstantiate(instanceName, fmi2ArgumentBits(fmuType), fmuGUID, fmuResourceLocation,
                            functions, visible, loggingOn);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}

// With no return value, an ordinary exception ends here without a report; a forced unwind is still
// passed on.
void fmi2FreeInstance(fmi2Component c) {
  UnitEnvironment environment;
  try {
    CosimFreeInstance(c);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

// The two flags tell whether tolerance and stopTime carry a value; without a stop time the
// instance holds the largest finite double instead.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  return Shielded([&] {
    return CosimSetupExperiment(c, toleranceDefined, tolerance, startTime, stopTimeDefined,
                                stopTime);
  });
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  return Shielded([&] { return CosimEnterInitializationMode(c); });
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  return Shielded([&] { return CosimExitInitializationMode(c); });
}

fmi2Status fmi2Terminate(fmi2Component c) {
  return Shielded([&] { return CosimTerminate(c); });
}

fmi2Status fmi2Reset(fmi2Component c) {
  return Shielded([&] { return CosimReset(c); });
}

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  return Shielded([&] { return CosimGetReal(c, vr, nvr, value); });
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  return Shielded([&] { return CosimGetInteger(c, vr, nvr, value); });
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  return Shielded([&] { return CosimGetBoolean(c, vr, nvr, value); });
}

// The texts handed out belong to the instance's string pool, which holds those of the last call
// only, so a master must copy them before it asks again or frees the instance.
fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]) {
  return Shielded([&] { return CosimGetString(c, vr, nvr, value); });
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  return Shielded([&] { return CosimSetReal(c, vr, nvr, value); });
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  return Shielded([&] { return CosimSetInteger(c, vr, nvr, value); });
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  return Shielded([&] { return CosimSetBoolean(c, vr, nvr, value); });
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]) {
  return Shielded([&] { return CosimSetString(c, vr, nvr, value); });
}

// The state pointer is unnamed because it is not touched: after fmi2Warning it holds whatever the
// master put there, not a snapshot.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate*) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2GetFMUstate"); });
}

// The handle is ignored and the instance keeps its present state, so a master cannot roll back a
// step this way.
fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2SetFMUstate"); });
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate*) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2FreeFMUstate"); });
}

// The size stays unwritten, so it must not be used to allocate a buffer.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2SerializedFMUstateSize"); });
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2SerializeFMUstate"); });
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t, fmi2FMUstate*) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2DeSerializeFMUstate"); });
}

// dvKnown holds nKnown seeds and dvUnknown receives nUnknown results, paired by position with
// their reference arrays. A component that is not live gives fmi2Fatal here, where the status
// queries give fmi2Error.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                        size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
  return Shielded([&] {
    return CosimGetDirectionalDerivative(c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown,
                                         dvUnknown);
  });
}

// The derivatives are dropped unread; the inputs are not extrapolated from them.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                       const fmi2Integer[], const fmi2Real[]) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2SetRealInputDerivatives"); });
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2Integer[], fmi2Real[]) {
  return Shielded([&] { return CosimNotSupported(c, "fmi2GetRealOutputDerivatives"); });
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  return Shielded([&] {
    return CosimDoStep(c, currentCommunicationPoint, communicationStepSize,
                       noSetFMUStatePriorToCurrentPoint);
  });
}

fmi2Status fmi2CancelStep(fmi2Component c) {
  return Shielded([&] { return CosimCancelStep(c); });
}

// The kind is not looked at, so even fmi2DoStepStatus is answered with fmi2Discard and the status
// output stays unwritten.
fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) {
  return Shielded([&] { return CosimRefuseStatus(c, "fmi2GetStatus"); });
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
  return Shielded([&] { return CosimGetRealStatus(c, StatusKindOf(s), value); });
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) {
  return Shielded([&] { return CosimRefuseStatus(c, "fmi2GetIntegerStatus"); });
}

// Only fmi2Terminated is answered here; a master can read it after fmi2DoStep to learn that the
// stop time cut a step short.
fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
  return Shielded([&] { return CosimGetBooleanStatus(c, StatusKindOf(s), value); });
}

// No text is delivered for any kind; the string pointer is left as it was.
fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) {
  return Shielded([&] { return CosimRefuseStatus(c, "fmi2GetStringStatus"); });
}

}  // extern "C"
