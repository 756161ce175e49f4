// Declarations of the FMI 2.0 co-simulation interface as the units implement it:
// the platform types, status and kind enumerations, the callback record the master
// passes in, and the 34 exported functions. Written for this project.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__GNUC__)
// Default visibility keeps a symbol in the shared library's dynamic table even when the unit is
// built with -fvisibility=hidden; without it a master's dlsym would not find the export. Other
// compilers get an empty macro and their own rules.
#define FMI2_EXPORT __attribute__((visibility("default")))
#else
#define FMI2_EXPORT
#endif

extern "C" {

// An opaque handle: the master only passes it back. Being void*, it converts silently to and from
// the two pointer types below, so the compiler does not catch an FMU state passed as a component.
typedef void* fmi2Component;
typedef void* fmi2ComponentEnvironment;
// Functions that create or free a state take a pointer to this handle, so that they can change the
// master's own variable; those that only use a state take the handle by value.
typedef void* fmi2FMUstate;
// By the standard a reference identifies a variable only within its base type: the same number may
// name one variable for fmi2GetReal and another for fmi2GetInteger.
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
// An int, not a C++ bool: value arrays have int-sized elements and cannot be copied to or from a
// bool array bytewise. It is also the same type as fmi2Integer, so overloads cannot tell the two
// apart.
typedef int fmi2Boolean;
typedef char fmi2Char;
// The const belongs to the characters, so const fmi2String value[] is an array whose pointers are
// constant too.
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

// The numbers are part of the binary interface, 0 for fmi2OK to 5 for fmi2Pending. Up to fmi2Fatal
// they rise with severity, so the worse of two is the larger; fmi2Pending lies outside that scale
// and must not be ranked as worse than fatal.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;

typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;

// The kind decides which getter answers it in the standard: fmi2DoStepStatus goes with
// fmi2GetStatus, fmi2PendingStatus with fmi2GetStringStatus, fmi2LastSuccessfulTime with
// fmi2GetRealStatus and fmi2Terminated with fmi2GetBooleanStatus.
typedef enum {
  fmi2DoStepStatus,
  fmi2PendingStatus,
  fmi2LastSuccessfulTime,
  fmi2Terminated
} fmi2StatusKind;

// The message is a printf-style format for the arguments after it: text that may hold a percent
// sign has to go through "%s", or the logger would read arguments that were never passed.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment, fmi2String instanceName,
                                   fmi2Status status, fmi2String category, fmi2String message, ...);
// Takes count and size as calloc does, and the standard asks for zeroed memory likewise; null
// means that none was available. Such memory goes back through freeMemory of the same record, not
// std::free.
typedef void* (*fmi2CallbackAllocateMemory)(size_t count, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void* memory);
// For a step that returned fmi2Pending and ends later; by the standard a master may leave this
// pointer null when it runs no asynchronous steps.
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment, fmi2Status status);

// Master and unit are compiled apart and share this record by layout alone, so reordering,
// inserting or retyping a field would make one side call the wrong pointer.
typedef struct {
  fmi2CallbackLogger logger;
  fmi2CallbackAllocateMemory allocateMemory;
  fmi2CallbackFreeMemory freeMemory;
  fmi2StepFinished stepFinished;
  // Goes back unchanged as the first argument of logger and stepFinished; the two memory callbacks
  // do not receive it.
  fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

// Names the set of typedefs above: a master compares it with its own before exchanging values, so
// a changed typedef would no longer be the "default" platform.
#define FMI2_TYPES_PLATFORM "default"
#define FMI2_VERSION "2.0"

// Each function is declared once through this list, both as an export and as a
// pointer type for masters that resolve it with dlsym.
#define FMI2_FUNCTION_LIST(X)                                                                     \
  X(const char*, fmi2GetTypesPlatform, (void))                                                    \
  X(const char*, fmi2GetVersion, (void))                                                          \
  X(fmi2Status, fmi2SetDebugLogging,                                                              \
    (fmi2Component c, fmi2Boolean loggingOn, size_t nCategories, const fmi2String categories[]))  \
  X(fmi2Component, fmi2Instantiate,                                                               \
    (fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,                               \
     fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions, fmi2Boolean visible, \
     fmi2Boolean loggingOn))                                                                      \
  X(void, fmi2FreeInstance, (fmi2Component c))                                                    \
  X(fmi2Status, fmi2SetupExperiment,                                                              \
    (fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,       \
     fmi2Boolean stopTimeDefined, fmi2Real stopTime))                                             \
  X(fmi2Status, fmi2EnterInitializationMode, (fmi2Component c))                                   \
  X(fmi2Status, fmi2ExitInitializationMode, (fmi2Component c))                                    \
  X(fmi2Status, fmi2Terminate, (fmi2Component c))                                                 \
  X(fmi2Status, fmi2Reset, (fmi2Component c))                                                     \
  X(fmi2Status, fmi2GetReal,                                                                      \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]))               \
  X(fmi2Status, fmi2GetInteger,                                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]))            \
  X(fmi2Status, fmi2GetBoolean,                                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]))            \
  X(fmi2Status, fmi2GetString,                                                                    \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]))             \
  X(fmi2Status, fmi2SetReal,                                                                      \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]))         \
  X(fmi2Status, fmi2SetInteger,                                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]))      \
  X(fmi2Status, fmi2SetBoolean,                                                                   \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]))      \
  X(fmi2Status, fmi2SetString,                                                                    \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]))       \
  X(fmi2Status, fmi2GetFMUstate, (fmi2Component c, fmi2FMUstate * state))                         \
  X(fmi2Status, fmi2SetFMUstate, (fmi2Component c, fmi2FMUstate state))                           \
  X(fmi2Status, fmi2FreeFMUstate, (fmi2Component c, fmi2FMUstate * state))                        \
  X(fmi2Status, fmi2SerializedFMUstateSize, (fmi2Component c, fmi2FMUstate state, size_t * size)) \
  X(fmi2Status, fmi2SerializeFMUstate,                                                            \
    (fmi2Component c, fmi2FMUstate state, fmi2Byte serializedState[], size_t size))               \
  X(fmi2Status, fmi2DeSerializeFMUstate,                                                          \
    (fmi2Component c, const fmi2Byte serializedState[], size_t size, fmi2FMUstate* state))        \
  X(fmi2Status, fmi2GetDirectionalDerivative,                                                     \
    (fmi2Component c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,                   \
     const fmi2ValueReference vKnown_ref[], size_t nKnown, const fmi2Real dvKnown[],              \
     fmi2Real dvUnknown[]))                                                                       \
  X(fmi2Status, fmi2SetRealInputDerivatives,                                                      \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer order[],       \
     const fmi2Real value[]))                                                                     \
  X(fmi2Status, fmi2GetRealOutputDerivatives,                                                     \
    (fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer order[],       \
     fmi2Real value[]))                                                                           \
  X(fmi2Status, fmi2DoStep,                                                                       \
    (fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,         \
     fmi2Boolean noSetFMUStatePriorToCurrentPoint))                                               \
  X(fmi2Status, fmi2CancelStep, (fmi2Component c))                                                \
  X(fmi2Status, fmi2GetStatus, (fmi2Component c, const fmi2StatusKind s, fmi2Status* value))      \
  X(fmi2Status, fmi2GetRealStatus, (fmi2Component c, const fmi2StatusKind s, fmi2Real* value))    \
  X(fmi2Status, fmi2GetIntegerStatus,                                                             \
    (fmi2Component c, const fmi2StatusKind s, fmi2Integer* value))                                \
  X(fmi2Status, fmi2GetBooleanStatus,                                                             \
    (fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value))                                \
  X(fmi2Status, fmi2GetStringStatus, (fmi2Component c, const fmi2StatusKind s, fmi2String* value))

// args arrives with its own parentheses, which keep the commas between parameters from splitting
// it into several macro arguments.
#define FMI2_DECLARE_EXPORT(ret, name, args) FMI2_EXPORT ret name args;
// For fmi2Terminate this gives typedef fmi2Status(*fmi2TerminateTYPE)(fmi2Component c), the type
// to cast a dlsym result to.
#define FMI2_DECLARE_POINTER(ret, name, args) typedef ret(*name##TYPE) args;
// Expanded inside the extern "C" block, so the names stay unmangled for lookup by name, and a
// definition whose parameters differ from the list fails to compile.
FMI2_FUNCTION_LIST(FMI2_DECLARE_EXPORT)
FMI2_FUNCTION_LIST(FMI2_DECLARE_POINTER)
#undef FMI2_DECLARE_EXPORT
#undef FMI2_DECLARE_POINTER

}  // extern "C"

// A master written in C may pass any integer where the interface declares an enumeration (an
// instance type, a status kind), which a C++ enumeration cannot hold: an export reads the
// argument's bits as an integer, never its value.
template <class Enumeration>
int fmi2ArgumentBits(const Enumeration& argument) {
  // Stops the build where enumerations are narrower than int, as with -fshort-enums; the copy
  // below would then read past the argument.
  static_assert(sizeof argument == sizeof(int));
  int value;
  // Copying bytes never loads the argument as an enumeration. If a master passes 7 as an fmi2Type,
  // whose values span 0 to 1, a plain conversion would let the compiler assume 7 impossible and
  // drop the check for it; here value is simply 7.
  std::memcpy(&value, &argument, sizeof value);
  // The result may match no enumerator and may be negative, so compare it as an int; casting it
  // back first would bring the problem back.
  return value;
}
