// The FMI 2.0 co-simulation face of a steering-type unit: the instance behind an fmi2Component,
// its co-simulation slave with the state word, logging, value access by value reference, the
// input extrapolation and the FMU-state holders. The 34 exports of a unit forward to the
// NUV_Fmi2... functions below (see fmi2_exports.cpp); the generated model plugs in through one
// NUV_UnitModel record.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fmi2_api.h"
#include "nuv_solver.h"

// What a unit hands the wrapper: its GUID (38 characters, braces, upper-case hexadecimal
// digits, the same text as in its model description), the model's function slots (see
// NUV_CreateSolverInstance for those that may be null) and the model's constant tables.
struct NUV_UnitModel {
  const char* guid;
  const NUV_ModelFunctions* functions;
  const NUV_ModelTables* tables;
};

// Defined once in each unit; the exports drive this model.
extern const NUV_UnitModel NUV_TheUnitModel;

// States of the slave.
enum {
  NUV_SLAVE_INSTANTIATED = 0,
  NUV_SLAVE_INITIALIZATION = 1,
  NUV_SLAVE_INITIALIZED = 2,
  NUV_SLAVE_STEPPING = 3,
  NUV_SLAVE_TERMINATED = 4,
  NUV_SLAVE_ERROR = 5,
  NUV_SLAVE_MODEL_STOP = 6,
};

// Value-reference kinds: kind in bits 28 to 31, index in bits 0 to 19.
enum {
  NUV_VR_LOCAL = 0,
  NUV_VR_DISCRETE_STATE = 1,
  NUV_VR_INPUT = 2,
  NUV_VR_DISCRETE_INPUT = 3,
  NUV_VR_OUTPUT = 4,
  NUV_VR_DISCRETE_OUTPUT = 5,
  NUV_VR_PARAMETER = 6,
  NUV_VR_TUNABLE = 7,
  NUV_VR_STATE = 8,
  NUV_VR_DERIVATIVE = 9,
  NUV_VR_SETTING = 10,
  NUV_VR_DISCRETE_LOCAL = 11,
};
constexpr fmi2ValueReference NUV_ValueReference(uint32_t kind, uint32_t index) {
  return (kind << 28) | (index & 0xFFFFFu);
}

struct NUV_Fmi2Instance;

struct NUV_CoSimSlave {
  NUV_Fmi2Instance* component;
  int32_t inputsChanged;
  int32_t initialValuesComputed;
  int32_t outputsValid;
  int32_t state;
  NUV_SolverInstance* solver;
  NUV_SolverSettings settings;
  double communicationTime;
  double stepEndTime;
  double stepSize;
  double lastExtrapolationTime;
  int32_t extrapolationValid;
  N_Vector inputDerivatives[3];  // orders 0, 1 and 2; null without real inputs
  N_Vector inputView;            // no storage of its own: views the model's real inputs
};

struct NUV_Fmi2Instance {
  fmi2CallbackLogger hostLogger;
  fmi2CallbackAllocateMemory hostAllocate;
  fmi2CallbackFreeMemory hostFree;
  fmi2StepFinished hostStepFinished;
  fmi2ComponentEnvironment hostEnvironment;
  int32_t logInformation;
  int32_t logWarning;
  int32_t logDebug;
  int32_t logError;
  char* instanceName;
  NUV_CoSimSlave* slave;
  int32_t experimentSet;
  int32_t toleranceDefined;
  double tolerance;
  double startTime;
  int32_t stopTimeDefined;
  double stopTime;
  const NUV_UnitModel* model;
  char resourceFolder[1024];  // kept for the slave that a reset creates
};

// The FMI state handle: a byte count and a buffer holding one state image.
struct NUV_FMUStateHolder {
  uint64_t count;
  char* bytes;
};

// The live instance behind c, or null for anything else (null, freed, foreign): exports follow
// no other pointer. The instance found becomes the current instance of the export.
NUV_Fmi2Instance* NUV_LiveInstance(fmi2Component c);
// The same, made current by nothing: for the exports that read and write values.
NUV_Fmi2Instance* NUV_KnownInstance(fmi2Component c);
// The instance's solver instance becomes the current one (nuv_messages.h), with the start time of
// its slave; none without a slave.
void NUV_MakeCurrent(NUV_Fmi2Instance* instance);

// Instance, slave, logging. The type as the master passed it, any integer (fmi2ArgumentBits).
fmi2Component NUV_Fmi2Instantiate(const NUV_UnitModel* model, fmi2String instanceName,
                                  int32_t fmuType, fmi2String fmuGUID,
                                  fmi2String fmuResourceLocation,
                                  const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                  fmi2Boolean loggingOn);
int32_t NUV_CreateSlave(NUV_Fmi2Instance* instance);
void NUV_FreeSlave(NUV_Fmi2Instance* instance);
// A slave of the instance that is not the instance's own yet (null when it cannot be made), and
// the release of one.
NUV_CoSimSlave* NUV_NewSlave(NUV_Fmi2Instance* instance);
void NUV_DestroySlave(NUV_CoSimSlave* slave);
fmi2Status NUV_RecomputeOutputs(NUV_Fmi2Instance* instance);
// Sets up and initialises the instance's slave, which has no integrator yet, as
// fmi2SetupExperiment and the initialization mode would, with the given settings (those of a
// state image) and the parameters it holds; the instance is then initialized. fmi2OK, else the
// status of the failed step (state 5 or 6).
fmi2Status NUV_InitializeWithSettings(NUV_Fmi2Instance* instance,
                                      const NUV_SolverSettings& settings);
void NUV_Fmi2Log(NUV_Fmi2Instance* instance, fmi2Status status, const char* category,
                 const char* format, ...) __attribute__((format(printf, 4, 5)));
void NUV_DefaultLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                       fmi2Status status, fmi2String category, fmi2String format, ...);
void NUV_RuntimeMessage(void* ignored, int32_t type, const char* title, const char* text,
                        NUV_MessageData* md);
// The resources folder of a location: a file URI's path (percent escapes decoded, the leading
// '/' of an absolute path kept, dropped before a drive letter) or the location itself, with a
// closing '/'. False, with an empty folder, when it does not fit the buffer.
bool NUV_ResourceFolder(const char* location, char* folder, size_t capacity);

// The exports' work.
void NUV_Fmi2FreeInstance(fmi2Component c);
fmi2Status NUV_Fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                   const fmi2String categories[]);
fmi2Status NUV_Fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                   fmi2Real tolerance, fmi2Real startTime,
                                   fmi2Boolean stopTimeDefined, fmi2Real stopTime);
fmi2Status NUV_Fmi2EnterInitializationMode(fmi2Component c);
fmi2Status NUV_Fmi2ExitInitializationMode(fmi2Component c);
fmi2Status NUV_Fmi2Terminate(fmi2Component c);
fmi2Status NUV_Fmi2Reset(fmi2Component c);
fmi2Status NUV_Fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                          fmi2Real communicationStepSize,
                          fmi2Boolean noSetFMUStatePriorToCurrentPoint);
fmi2Status NUV_Fmi2CancelStep(fmi2Component c);
// The status kind as the master passed it, any integer (see NUV_StatusKindOf).
fmi2Status NUV_Fmi2GetStatus(fmi2Component c, int32_t kind, fmi2Status* value);
fmi2Status NUV_Fmi2GetRealStatus(fmi2Component c, int32_t kind, fmi2Real* value);
fmi2Status NUV_Fmi2GetIntegerStatus(fmi2Component c, int32_t kind, fmi2Integer* value);
fmi2Status NUV_Fmi2GetBooleanStatus(fmi2Component c, int32_t kind, fmi2Boolean* value);
fmi2Status NUV_Fmi2GetStringStatus(fmi2Component c, int32_t kind, fmi2String* value);
// The status kind as the master passed it, any integer (fmi2ArgumentBits).
inline int32_t NUV_StatusKindOf(const fmi2StatusKind& kind) { return fmi2ArgumentBits(kind); }
fmi2Status NUV_Fmi2GetDirectionalDerivative(fmi2Component c);
fmi2Status NUV_Fmi2GetRealOutputDerivatives(fmi2Component c);

// Value access and input extrapolation.
int32_t NUV_DecodeValueReference(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t* kind,
                                 uint32_t* index);
fmi2Status NUV_Fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                           fmi2Real value[]);
fmi2Status NUV_Fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Integer value[]);
fmi2Status NUV_Fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Boolean value[]);
fmi2Status NUV_Fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                             fmi2String value[]);
fmi2Status NUV_Fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                           const fmi2Real value[]);
fmi2Status NUV_Fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Integer value[]);
fmi2Status NUV_Fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Boolean value[]);
fmi2Status NUV_Fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                             const fmi2String value[]);
fmi2Status NUV_Fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                           size_t nvr, const fmi2Integer order[],
                                           const fmi2Real value[]);
fmi2Status NUV_GetRealByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                             uint32_t index, fmi2Real* value);
fmi2Status NUV_GetIntegerByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                                uint32_t index, fmi2Integer* value);
fmi2Status NUV_GetStringByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                               uint32_t index, fmi2String* value);
fmi2Status NUV_SetRealByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                             uint32_t index, fmi2Real value);
fmi2Status NUV_SetIntegerByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                                uint32_t index, fmi2Integer value);
fmi2Status NUV_SetStringByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                               uint32_t index, fmi2String value);
int32_t NUV_ExtrapolateInputs(NUV_SolverInstance* si, double time, NUV_ValueSet* inputs);
// The solver settings of value references of kind NUV_VR_SETTING: the field of a real or an
// integer setting's index (null past the last), and whether a value is one the integrator can
// work with (a write of another is refused).
double* NUV_RealSetting(NUV_SolverSettings& s, uint32_t index);
int32_t* NUV_IntegerSetting(NUV_SolverSettings& s, uint32_t index);
bool NUV_RealSettingUsable(uint32_t index, double value);
bool NUV_IntegerSettingUsable(uint32_t index, int32_t value);

// FMU states.
size_t NUV_FMUStateSize(NUV_CoSimSlave* slave);
// Writes the whole image into size bytes (size from NUV_FMUStateSize); 0, or 1 on failure.
int32_t NUV_WriteFMUstate(NUV_CoSimSlave* slave, char* buffer, size_t size);
// Checks the image against the instance without changing anything: null when it fits, else
// the reason (the linear-solver module checks its own block only when it is taken over).
const char* NUV_CheckFMUstate(NUV_CoSimSlave* slave, const char* buffer, size_t size);
// Checks the image completely, then restores it into the instance, whose state word becomes the
// one the image holds; null on success, else the reason of the refusal. A refused image leaves
// the instance as it was, unless *lost: then it could not go back to its own state and is in
// error.
const char* NUV_RestoreFMUstate(NUV_Fmi2Instance* instance, const char* buffer, size_t size,
                                bool* lost);
// The live holder behind a state handle, or null; the holders of an instance go with it.
NUV_FMUStateHolder* NUV_LiveFMUstate(fmi2FMUstate state);
void NUV_FreeFMUstatesOf(NUV_Fmi2Instance* instance);
fmi2Status NUV_Fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state);
fmi2Status NUV_Fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state);
fmi2Status NUV_Fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state);
fmi2Status NUV_Fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size);
fmi2Status NUV_Fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state,
                                     fmi2Byte serializedState[], size_t size);
fmi2Status NUV_Fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                       size_t size, fmi2FMUstate* state);
