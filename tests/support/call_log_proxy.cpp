// A library with the 34 exports of a co-simulation unit that passes every call on to a real
// unit and writes each call, with its arguments and its answer, to a log in the lines of
// call_log.h: the calls a master makes, recorded where the unit meets them.
//
// Put in the place of a package's library (binaries/linux64/<model identifier>.so), with the
// unit's own library moved elsewhere, and run the master with
//   FMI2_CALL_LOG_UNIT  the path of the unit's own library
//   FMI2_CALL_LOG       the file the log is written to (emptied at the first call)
// For Torkvale, from the top of the tree:
//   mkdir logged && cd logged && unzip -q ../build/fmu/Torkvale.fmu && mkdir own
//   mv binaries/linux64/Torkvale.so own/
//   cp ../build/tests/support/call_log_proxy.so binaries/linux64/Torkvale.so
//   zip -q -r ../Torkvale-logged.fmu . && cd ..
//   FMI2_CALL_LOG_UNIT=$PWD/logged/own/Torkvale.so FMI2_CALL_LOG=fmusim.log fmusim <options>
//     Torkvale-logged.fmu
// The log compares line by line with the replay's log of the same command (replay_call_log),
// but for the instance name and the resources folder, which each master chooses.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "call_log.h"
#include "fmi2_api.h"

namespace {

using calllog::Line;

// The function list expands to one typed pointer for each export, named like the export itself.
// Calls must therefore go through g_unit: the bare name would call the proxy's own export. The
// pointers count only once loaded is true, since a failed load can leave some of them set.
struct Unit {
#define PROXY_POINTER(ret, name, args) name##TYPE name = nullptr;
  FMI2_FUNCTION_LIST(PROXY_POINTER)
#undef PROXY_POINTER
  bool loaded = false;
};

// Written only inside the call_once in Loaded, which also makes the finished result visible to
// other threads, so later reads need no lock. An export has to call Loaded before it touches
// g_unit.
Unit g_unit;
std::once_flag g_loadOnce;
// Guards writing to g_log, not the calls into the unit, which may run at the same time if the
// master makes them so.
std::mutex g_logLock;
FILE* g_log = nullptr;

// The unit and the log, opened at the first call; a failure is said once on the standard error.
const Unit& Loaded() {
  // An early return from the lambda still completes the call_once. A failed load is therefore not
  // tried again, and loaded stays false for the life of the process, even if the environment
  // variables are set later.
  std::call_once(g_loadOnce, [] {
    const char* unit = std::getenv("FMI2_CALL_LOG_UNIT");
    const char* log = std::getenv("FMI2_CALL_LOG");
    if (!unit || !log) {
      std::fprintf(stderr, "call_log_proxy: set FMI2_CALL_LOG_UNIT and FMI2_CALL_LOG\n");
      return;
    }
    // RTLD_NOW makes an unresolved function symbol fail here instead of in the middle of a run.
    // RTLD_LOCAL keeps the unit's exports, which have the same names as the proxy's, from serving
    // libraries loaded later. The handle stays open because the pointers in g_unit lead into the
    // library.
    void* library = dlopen(unit, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "call_log_proxy: %s\n", dlerror());
      return;
    }
// Looks the name up through the unit's handle, so it finds the unit's function and not the proxy's
// export of the same name. The return leaves the whole lambda at the first name that is not found.
#define PROXY_RESOLVE(ret, name, args)                                   \
  g_unit.name = reinterpret_cast<name##TYPE>(dlsym(library, #name));     \
  if (!g_unit.name) {                                                    \
    std::fprintf(stderr, "call_log_proxy: %s has no " #name "\n", unit); \
    return;                                                              \
  }
    // Done before the log is opened: fopen with "w" empties the file, so a unit that cannot be
    // used leaves an earlier log as it was.
    FMI2_FUNCTION_LIST(PROXY_RESOLVE)
#undef PROXY_RESOLVE
    g_log = std::fopen(log, "w");
    if (!g_log) {
      std::fprintf(stderr, "call_log_proxy: cannot write %s\n", log);
      return;
    }
    // Set last, so true means that every pointer is resolved and the log is open. While it is
    // false, g_log is null.
    g_unit.loaded = true;
  });
  return g_unit;
}

// Takes all lines of one call under one lock, so the elements of an array call stay together when
// several threads log. The exports call it after the unit has answered, so the log is in the order
// in which calls finish, and the lock is not held while the unit runs.
void Write(const std::vector<std::string>& lines) {
  const std::lock_guard<std::mutex> lock(g_logLock);
  // Reached without a log by fmi2GetTypesPlatform and fmi2GetVersion, which carry on when the unit
  // did not load.
  if (!g_log) return;
  for (const std::string& line : lines) std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);  // what a master that crashes called is in the log
}

// The callers put the unit's call in the status argument, so it has finished before the line is
// built.
fmi2Status Logged(const char* name, fmi2Status status) {
  Write({Line(name).Answer(status)});
  return status;
}

// T is deduced without const, for a set as well as for a get, so Values finds its fmi2Real and
// fmi2String cases for both. A set logs what was passed whatever the answer. A get that answers
// above fmi2Warning, such as fmi2Discard, logs its references alone, because the unit may not have
// filled the buffer.
template <class T>
fmi2Status Array(const char* name, const fmi2ValueReference vr[], size_t nvr, const T value[],
                 bool isGet, fmi2Status status) {
  Write(calllog::ArrayLines(
      name, vr, nvr,
      isGet && status > fmi2Warning ? std::vector<std::string>{} : calllog::Values(value, nvr),
      status));
  return status;
}

// The value is read only here, after the unit's call in the status argument has filled it.
template <class T>
fmi2Status Status(const char* name, fmi2StatusKind s, const T* value, fmi2Status status) {
  Write({calllog::StatusLine(name, fmi2ArgumentBits(s), value, status)});
  return status;
}

// A call of a unit that is not loaded.
constexpr fmi2Status kNoUnit = fmi2Error;

}  // namespace

extern "C" {

FMI2_EXPORT const char* fmi2GetTypesPlatform(void) {
  // This call has no status to report a failure with, so without a unit it answers with the
  // header's constant. The master then meets the failure at fmi2Instantiate, which returns null.
  const char* platform = Loaded().loaded ? g_unit.fmi2GetTypesPlatform() : FMI2_TYPES_PLATFORM;
  Write({Line("fmi2GetTypesPlatform").Answer(calllog::Text(platform))});
  return platform;
}

FMI2_EXPORT const char* fmi2GetVersion(void) {
  const char* version = Loaded().loaded ? g_unit.fmi2GetVersion() : FMI2_VERSION;
  Write({Line("fmi2GetVersion").Answer(calllog::Text(version))});
  return version;
}

FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                           size_t nCategories, const fmi2String categories[]) {
  // Without a unit the master gets fmi2Error and no line is written. The other exports that return
  // a status begin with the same test.
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2SetDebugLogging(c, loggingOn, nCategories, categories);
  Line line("fmi2SetDebugLogging");
  line.Integer("loggingOn", loggingOn).Integer("nCategories", long(nCategories));
  // All categories go on the one line as repeated fields: two of them give nCategories=2
  // category="a" category="b". With a null array only the count is logged.
  for (size_t i = 0; categories && i < nCategories; ++i) line.Text("category", categories[i]);
  Write({line.Answer(status)});
  return status;
}

// Hands the unit's own instance pointer back to the master. The proxy keeps nothing for each
// instance, so later calls pass c on unchanged. The callbacks are passed on untouched too, so what
// the unit calls in the master goes there directly and does not appear in the log.
FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn) {
  if (!Loaded().loaded) return nullptr;
  fmi2Component c = g_unit.fmi2Instantiate(instanceName, fmuType, fmuGUID, fmuResourceLocation,
                                           functions, visible, loggingOn);
  // Logged when the unit refuses as well, with NULL as the answer. The pointer itself is reduced
  // to "instance", since an address would differ between runs.
  Write({calllog::InstantiateLine(instanceName, fmi2ArgumentBits(fmuType), fmuGUID,
                                  fmuResourceLocation, visible, loggingOn, c != nullptr)});
  return c;
}

FMI2_EXPORT void fmi2FreeInstance(fmi2Component c) {
  if (!Loaded().loaded) return;
  g_unit.fmi2FreeInstance(c);
  // The export returns nothing, so the word "void" stands where other lines have a status.
  Write({Line("fmi2FreeInstance").Answer("void")});
}

FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2SetupExperiment(c, toleranceDefined, tolerance, startTime,
                                                       stopTimeDefined, stopTime);
  // The tolerance and the stop time are written even when their flags are 0. Two masters that pass
  // different numbers for an undefined stop time therefore give different lines.
  Write({calllog::SetupExperimentLine(toleranceDefined, tolerance, startTime, stopTimeDefined,
                                      stopTime, status)});
  return status;
}

// One name serves as the export, the member of g_unit and, through #name, the text in the log, so
// the three cannot drift apart.
#define PROXY_STATUS_ONLY(name)                  \
  FMI2_EXPORT fmi2Status name(fmi2Component c) { \
    if (!Loaded().loaded) return kNoUnit;        \
    return Logged(#name, g_unit.name(c));        \
  }
PROXY_STATUS_ONLY(fmi2EnterInitializationMode)
PROXY_STATUS_ONLY(fmi2ExitInitializationMode)
PROXY_STATUS_ONLY(fmi2Terminate)
PROXY_STATUS_ONLY(fmi2Reset)
PROXY_STATUS_ONLY(fmi2CancelStep)
#undef PROXY_STATUS_ONLY

#define PROXY_ARRAY(name, type, isGet)                                                    \
  FMI2_EXPORT fmi2Status name(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, \
                              type value[]) {                                             \
    if (!Loaded().loaded) return kNoUnit;                                                 \
    return Array(#name, vr, nvr, value, isGet, g_unit.name(c, vr, nvr, value));           \
  }
PROXY_ARRAY(fmi2GetReal, fmi2Real, true)
PROXY_ARRAY(fmi2GetInteger, fmi2Integer, true)
PROXY_ARRAY(fmi2GetBoolean, fmi2Boolean, true)
PROXY_ARRAY(fmi2GetString, fmi2String, true)
PROXY_ARRAY(fmi2SetReal, const fmi2Real, false)
PROXY_ARRAY(fmi2SetInteger, const fmi2Integer, false)
PROXY_ARRAY(fmi2SetBoolean, const fmi2Boolean, false)
PROXY_ARRAY(fmi2SetString, const fmi2String, false)
#undef PROXY_ARRAY

FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  if (!Loaded().loaded) return kNoUnit;
  // The state is an opaque pointer that changes from run to run, so the line holds only the
  // status. The two calls below do the same.
  return Logged("fmi2GetFMUstate", g_unit.fmi2GetFMUstate(c, state));
}

FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  if (!Loaded().loaded) return kNoUnit;
  return Logged("fmi2SetFMUstate", g_unit.fmi2SetFMUstate(c, state));
}

FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
  if (!Loaded().loaded) return kNoUnit;
  return Logged("fmi2FreeFMUstate", g_unit.fmi2FreeFMUstate(c, state));
}

FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state,
                                                  size_t* size) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2SerializedFMUstateSize(c, state, size);
  Line line("fmi2SerializedFMUstateSize");
  // The size is an output: it is read only after a good answer and through a pointer that is not
  // null, as it may be unset otherwise.
  if (status <= fmi2Warning && size) line.Integer("size", long(*size));
  Write({line.Answer(status)});
  return status;
}

FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state,
                                             fmi2Byte serializedState[], size_t size) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2SerializeFMUstate(c, state, serializedState, size);
  // Only the length of the buffer is logged, not its bytes, so logs can agree where the serialized
  // contents differ.
  Write({Line("fmi2SerializeFMUstate").Integer("size", long(size)).Answer(status)});
  return status;
}

FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                               size_t size, fmi2FMUstate* state) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2DeSerializeFMUstate(c, serializedState, size, state);
  // Here the size is an input, so it is logged whatever the unit answers.
  Write({Line("fmi2DeSerializeFMUstate").Integer("size", long(size)).Answer(status)});
  return status;
}

FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c,
                                                    const fmi2ValueReference vUnknown_ref[],
                                                    size_t nUnknown,
                                                    const fmi2ValueReference vKnown_ref[],
                                                    size_t nKnown, const fmi2Real dvKnown[],
                                                    fmi2Real dvUnknown[]) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2GetDirectionalDerivative(
      c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown);
  // The whole call makes one line, unlike the array calls, because each result depends on all the
  // known directions together. One known 1 with seed 1.0 and one unknown 5 with result 2.0 give
  // vKnown_ref=1 dvKnown=0x1p+0 vUnknown_ref=5 dvUnknown=0x1p+1.
  Line line("fmi2GetDirectionalDerivative");
  for (size_t i = 0; vKnown_ref && dvKnown && i < nKnown; ++i)
    line.Integer("vKnown_ref", vKnown_ref[i]).Real("dvKnown", dvKnown[i]);
  // The unknown references are inputs and are logged after a failure too; only their results
  // depend on the status.
  for (size_t i = 0; vUnknown_ref && i < nUnknown; ++i) {
    line.Integer("vUnknown_ref", vUnknown_ref[i]);
    if (status <= fmi2Warning && dvUnknown) line.Real("dvUnknown", dvUnknown[i]);
  }
  Write({line.Answer(status)});
  return status;
}

// One line an element: the reference, the order of the derivative and its value.
#define PROXY_DERIVATIVES(name, type, isGet)                                                  \
  FMI2_EXPORT fmi2Status name(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,     \
                              const fmi2Integer order[], type value[]) {                      \
    if (!Loaded().loaded) return kNoUnit;                                                     \
    const fmi2Status status = g_unit.name(c, vr, nvr, order, value);                          \
    std::vector<std::string> lines;                                                           \
    for (size_t i = 0; vr && order && i < nvr; ++i) {                                         \
      Line line(#name);                                                                       \
      line.Integer("vr", vr[i]).Integer("order", order[i]);                                   \
      if (value && (!isGet || status <= fmi2Warning)) line.Real("value", value[i]);           \
      lines.push_back(line.Answer(status));                                                   \
    }                                                                                         \
    if (lines.empty()) lines.push_back(Line(#name).Integer("nvr", long(nvr)).Answer(status)); \
    Write(lines);                                                                             \
    return status;                                                                            \
  }
// The flag tells whether value is an output. The set logs the derivatives it passed even when the
// unit refuses them, the get only up to fmi2Warning. If nvr is 0, or vr or order is null, the loop
// adds nothing and a single line with nvr is written instead.
PROXY_DERIVATIVES(fmi2SetRealInputDerivatives, const fmi2Real, false)
PROXY_DERIVATIVES(fmi2GetRealOutputDerivatives, fmi2Real, true)
#undef PROXY_DERIVATIVES

FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2DoStep(c, currentCommunicationPoint, communicationStepSize,
                                              noSetFMUStatePriorToCurrentPoint);
  // The inputs are logged exactly as the master passed them, so a rounding difference in the last
  // bit of a communication point shows up as a different line.
  Write({calllog::DoStepLine(currentCommunicationPoint, communicationStepSize,
                             noSetFMUStatePriorToCurrentPoint, status)});
  return status;
}

FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value) {
  if (!Loaded().loaded) return kNoUnit;
  const fmi2Status status = g_unit.fmi2GetStatus(c, s, value);
  Line line("fmi2GetStatus");
  line.Integer("s", fmi2ArgumentBits(s));
  // The value is itself a status and is written by name, as the answer is. The macro below would
  // write it as a number.
  if (status <= fmi2Warning && value) line.Field("value", calllog::StatusName(*value));
  Write({line.Answer(status)});
  return status;
}

// Suits the kinds whose value Values can write: reals as hexadecimal, texts quoted, integers and
// booleans as decimal numbers. A value is left out when the pointer is null or the answer is above
// fmi2Warning, fmi2Pending included.
#define PROXY_KIND_STATUS(name, type)                                                 \
  FMI2_EXPORT fmi2Status name(fmi2Component c, const fmi2StatusKind s, type* value) { \
    if (!Loaded().loaded) return kNoUnit;                                             \
    return Status(#name, s, value, g_unit.name(c, s, value));                         \
  }
PROXY_KIND_STATUS(fmi2GetRealStatus, fmi2Real)
PROXY_KIND_STATUS(fmi2GetIntegerStatus, fmi2Integer)
PROXY_KIND_STATUS(fmi2GetBooleanStatus, fmi2Boolean)
PROXY_KIND_STATUS(fmi2GetStringStatus, fmi2String)
#undef PROXY_KIND_STATUS

}  // extern "C"
