/*
 * Creates, serves and frees the one co-simulation instance of the model that may exist in the
 * process. CosimInstantiate allocates a zeroed record and passes it to BuildInstance, which
 * creates the system, allocates the buffers, routes the model's messages and runs the setup; if
 * that fails, TakeApart undoes whatever was built. liveInstance is set once the system exists, and
 * LiveInstance checks handles against it until CosimFreeInstance clears it. Messages go to the
 * master's logger, through TellHost directly while the record is not ready and through CosimLog
 * afterwards.
 */
#include "component_instance.h"

#include <cxxabi.h>

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cosim_unit.h"
#include "filenames.h"
#include "global_params.h"
#include "message_hook.h"
#include "platform.h"
#include "simoptions.h"
#include "system_setup.h"
#include "system_state.h"
#include "unit_environment.h"

namespace {

// The one instance of this unit that may be alive: the generated model's data are single
// copies in the process, so a second instance would share (and corrupt) them.
ComponentInstance* liveInstance = nullptr;

// Takes the place of a logger the master did not supply, so that TellHost can call its logger
// without a null test.
void SilentLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// The folder named by the resource location, or "" for none.
std::string ResourceFolder(const ComponentInstance* instance, const char* location) {
  const char* id = ModelIdentifier();
  if (!location || !*location) {
    CosimLog(instance, fmi2Warning, "warning",
             "%sfmi2InstantiateSlave: fmuResourceLocation is empty", id);
    return "";
  }
  static const char kScheme[] = "file://";
  std::string folder;
  if (std::strncmp(location, kScheme, sizeof kScheme - 1) != 0) {
    CosimLog(
        instance, fmi2Warning, "warning",
        "%sfmi2InstantiateSlave: file protocol is mandatory in fmuResourceLocation (current value "
        "is %s)",
        id, location);
    folder = location;
  } else {
    folder = location + (sizeof kScheme - 1);
  }
  // "/D:/..." names a drive folder.
  if (folder.size() >= 3 && folder[0] == '/' &&
      ((folder[1] >= 'A' && folder[1] <= 'Z') || (folder[1] >= 'a' && folder[1] <= 'z')) &&
      folder[2] == ':')
    folder.erase(0, 1);
  // A missing folder is no failure: the empty result makes BuildInstance leave the model's
  // directories as they are.
  if (!IsDirectory(folder.c_str())) {
    if (instance->loggingOn)
      CosimLog(instance, fmi2OK, "debug", "%sfmi2InstantiateSlave: the %s directory does not exist",
               id, folder.c_str());
    return "";
  }
  return folder;
}

// Takes copies, so a later change in the system's simOptions does not show here. CosimDoStep reads
// its tolerance for the communication point from these values.
void CopySolverSettings(ComponentInstance* instance) {
  const SimOptions* o = instance->system->simOptions;
  instance->realSettings[kRealSettingMaxStep] = o->maxStep;
  instance->realSettings[kRealSettingTolerance] = o->tolerance;
  instance->realSettings[kRealSettingFixedStep] = o->fixedStepSize;
  int32_t* s = instance->integerSettings;
  s[kIntegerSettingErrorType] = o->errorType;
  s[1] = o->messageMode;
  s[2] = o->outputAtDiscontinuities;
  s[3] = o->runStatistics;
  s[kIntegerSettingFlags] = o->runType;
  s[kIntegerSettingOptionWord5] = o->maxStepFromPrint;
  s[kIntegerSettingOrder] = o->fixedStepOrder;
}

// The model's messages no longer reach the instance's logger.
void Unroute(ComponentInstance* instance) {
  // TakeApart also comes here with instances that failed before RegisterMessageInstance; their
  // flag is still zero from calloc, and the hook is left alone.
  if (!instance->messageRouteRegistered) return;
  UnregisterMessageInstance(instance);
  if (MessageInstanceCount() == 0) SetModelMessageHook(nullptr);
}

// Takes apart what a failed instantiation built: the system is terminated before it is
// destroyed, so the end-of-run callbacks and the reset of the model's statics run.
void TakeApart(ComponentInstance* instance) {
  // The system is null when the failure came before or in its creation, and then there is no run
  // to end.
  if (GlobalSystem* system = instance->system) {
    if (SystemStateWord(system) &
        (STATE_SETUP | STATE_INITIALIZED | STATE_RUNNING | STATE_STOPPED | STATE_ERROR)) {
      TerminateModelSystem(system);
    } else {
      // Created, or fatal from a failed setup: the terminate operation would refuse and
      // leave the model's statics and the end-of-run list as the setup left them.
      SetGlobalSystem(system);
      // A fatal error raised while ending the run is caught here, so the rest of the dismantling
      // still takes place.
      KorGuard([&] { TerminateSystemRun(system); });
    }
  }
  // The route normally stays until the run has been ended, so that messages from the end-of-run
  // callbacks can still reach the logger. The record itself is freed last because the steps before
  // it use it.
  Unroute(instance);
  DestroyModelSystem(&instance->system);
  if (liveInstance == instance) liveInstance = nullptr;
  FreeComponentInstance(instance);
}

// A zeroed buffer of count values (none for 0); false after logging a failure.
bool AllocateBuffer(const ComponentInstance* instance, double** buffer, int32_t count) {
  // A count of 0 leaves the pointer null from calloc, which free accepts later.
  if (count <= 0) return true;
  *buffer = static_cast<double*>(std::calloc(static_cast<size_t>(count), sizeof(double)));
  if (*buffer) return true;
  CosimLog(instance, fmi2Error, "error", "%sfmi2Instantiate: cannot allocate %d bytes",
           ModelIdentifier(), count * 8);
  return false;
}

// The instantiation from the creation of the system on; false after a logged failure.
bool BuildInstance(ComponentInstance* instance, const std::string& folder) {
  const char* id = ModelIdentifier();
  if (CreateModelSystem(&instance->system) != kSystemOk) {
    CosimLog(instance, fmi2Fatal, "error",
             "%sfmi2Instantiate: internal error during Korvin system instantiation", id);
    // The failure returns of this function release nothing; CosimInstantiate calls TakeApart,
    // which handles each stage reached.
    return false;
  }
  liveInstance = instance;  // from here on the model's statics belong to this instance
  if (!folder.empty()) {
    SetModelInputDirectory(instance->system, folder.c_str());
    SetModelOutputDirectory(instance->system, folder.c_str());
  }
  GetModelSizes(instance->system, &instance->inputCount, &instance->outputCount, nullptr);
  if (!AllocateBuffer(instance, &instance->inputs, instance->inputCount) ||
      !AllocateBuffer(instance, &instance->outputs, instance->outputCount))
    return false;
  // The route has to stand before the setup runs, or the messages explaining a failed setup would
  // not reach the master's logger.
  RegisterMessageInstance(instance);
  SetModelMessageHook(ModelMessageToLogger);
  if (SetupModelSystem(instance->system, 1) != kSystemOk) {
    CosimLog(instance, fmi2Error, "error", "%sfmi2Instantiate: the model cannot be setup", id);
    return false;
  }
  CopySolverSettings(instance);
  if (!instance->system->gps) {
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2Instantiate: the global parameters structure is not ready", id);
    return false;
  }
  FetchGlobalParameterArrays(instance);
  if (instance->loggingOn) {
    if (folder.empty())
      CosimLog(instance, fmi2OK, "debug", "%sfmi2Instantiate: successfully instantiated", id);
    else
      CosimLog(instance, fmi2OK, "debug",
               "%sfmi2Instantiate: successfully instantiated. Korvin working directory set to %s",
               id, folder.c_str());
  }
  return true;
}

// The master's logger is host code: it runs in the host's environment.
template <class... Args>
void TellHost(fmi2CallbackLogger logger, fmi2ComponentEnvironment environment, Args... args) {
  HostCall host;
  logger(environment, args...);
}

}  // namespace

const char* ModelIdentifier() { return CosimUnit().identifier; }

// Compares the handle's address without reading through it, so a null, foreign or already freed
// handle gives null rather than a memory access.
ComponentInstance* LiveInstance(fmi2Component c) {
  return c && c == liveInstance ? liveInstance : nullptr;
}

// Without a logger the call does nothing; the forced unwind in CosimInstantiate relies on this to
// keep its clean-up silent.
void CosimLog(const ComponentInstance* instance, fmi2Status status, const char* category,
              const char* format, ...) {
  if (!instance || !instance->logger) return;
  va_list args;
  va_start(args, format);
  // Measuring the length uses up an argument list, so it works on a copy and args remains for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    // The string keeps room for a terminator after its last character: for 5 characters, size() +
    // 1 lets vsnprintf write all 5 and the closing zero.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  // The text goes as an argument, so that a '%' in it stays literal.
  TellHost(instance->logger, instance->environment, instance->name ? instance->name : "", status,
           category, "%s", text.c_str());
}

// Relies on the record coming zeroed from calloc, so parts not yet allocated are null or counted
// as 0. The system is not released here; callers destroy it first.
void FreeComponentInstance(ComponentInstance* instance) {
  if (!instance) return;
  for (uint64_t i = 0; i < instance->stringPoolSize; ++i) std::free(instance->stringPool[i]);
  std::free(instance->stringPool);
  std::free(instance->name);
  std::free(instance->inputs);
  std::free(instance->outputs);
  std::free(instance);
}

int32_t FetchGlobalParameterArrays(ComponentInstance* instance) {
  // The two name functions take no system argument, so the current one must be set first. Their
  // returned lists are ignored and only the counts are kept.
  SetGlobalSystem(instance->system);
  int numeric = 0;
  int text = 0;
  GetNumericGlobalParamNames(&numeric);
  GetTextGlobalParamNames(&text);
  instance->numericGlobalCount = numeric;
  instance->textGlobalCount = text;
  return 0;
}

// Returns null on every refusal or failure. The third and sixth arguments are unnamed and play no
// part here.
fmi2Component CosimInstantiate(fmi2String instanceName, int32_t type, fmi2String,
                               fmi2String resourceLocation, const fmi2CallbackFunctions* functions,
                               fmi2Boolean, fmi2Boolean loggingOn) {
  const char* id = ModelIdentifier();
  fmi2CallbackLogger logger = functions && functions->logger ? functions->logger : SilentLogger;
  fmi2ComponentEnvironment environment = functions ? functions->componentEnvironment : nullptr;
  const char* shownName = instanceName ? instanceName : "";
  if (type != fmi2CoSimulation) {
    TellHost(logger, environment, shownName, fmi2Fatal, "error",
             "%sfmi2Instantiate: this model cannot be instantiated as a Model Exchange FMU. Only "
             "Co-simulation is allowed.",
             id);
    return nullptr;
  }
  // Refusing before anything is allocated leaves the living instance untouched.
  if (liveInstance) {
    TellHost(
        logger, environment, shownName, fmi2Error, "error",
        "%sfmi2Instantiate: an instance of this model is already alive in this process; only one "
        "instance can exist at a time, free it first",
        id);
    return nullptr;
  }
  auto* instance = static_cast<ComponentInstance*>(std::calloc(1, sizeof(ComponentInstance)));
  if (!instance) {
    TellHost(
        logger, environment, shownName, fmi2Fatal, "error",
        "%sfmi2Instantiate: cannot allocate %d bytes for the component internal data structure", id,
        static_cast<int>(sizeof(ComponentInstance)));
    return nullptr;
  }
  instance->logger = logger;
  instance->environment = environment;
  instance->loggingOn = loggingOn ? 1 : 0;
  // With this limit no finite communication point lies beyond the stop time until a real one is
  // set.
  instance->stopTime = DBL_MAX;
  size_t nameSize = std::strlen(shownName) + 1;
  instance->name = static_cast<char*>(std::malloc(nameSize));
  if (!instance->name) {
    TellHost(
        logger, environment, shownName, fmi2Fatal, "error",
        "%sfmi2Instantiate: cannot allocate %d bytes for the component internal data structure", id,
        static_cast<int>(nameSize));
    TakeApart(instance);
    return nullptr;
  }
  std::memcpy(instance->name, shownName, nameSize);

  bool built = false;
  try {
    if (!PlatformGetEnv("KOR"))
      CosimLog(
          instance, fmi2Warning, "warning",
          "%sfmi2Instantiate: the KOR environment variable is undefined. Simulation could fail "
          "if the model requires datas from the Verdane Korvin distribution",
          id);
    std::string folder = ResourceFolder(instance, resourceLocation);
    // KorGuard reports a fatal error that cut BuildInstance short, so the result is forced to
    // false whatever had been reached.
    if (KorGuard([&] { built = BuildInstance(instance, folder); })) {
      built = false;
      CosimLog(instance, fmi2Fatal, "error",
               "%sfmi2Instantiate: stopped by a fatal error of the model", id);
    }
  } catch (abi::__forced_unwind&) {
    // The host ends the thread (pthread_cancel, pthread_exit) and never gets the instance: it
    // goes without a word to the logger of the ending thread.
    Unroute(instance);
    instance->logger = nullptr;
    TakeApart(instance);
    // A forced unwind must go on: the C++ runtime ends the process if a handler swallows it. For
    // the same reason this handler stands before the catch-all.
    throw;
  } catch (...) {
    built = false;
  }
  if (!built) {
    TakeApart(instance);
    return nullptr;
  }
  return instance;
}

// A handle that is not the living instance frees nothing. Otherwise the order matters: the run is
// ended before its system is destroyed, and the message route is removed only afterwards, so
// messages from both can still be delivered.
void CosimFreeInstance(fmi2Component c) {
  if (ComponentInstance* instance = LiveInstance(c)) {
    TerminateModelSystem(instance->system);
    // A fatal error during destruction is logged but does not stop the release, so liveInstance is
    // still cleared and a new instance can be made.
    if (KorGuard([&] { DestroyModelSystem(&instance->system); }))
      CosimLog(instance, fmi2Error, "error",
               "%sfmi2FreeInstance: stopped by a fatal error of the model", ModelIdentifier());
    UnregisterMessageInstance(instance);
    liveInstance = nullptr;
    FreeComponentInstance(instance);
  }
  // The hook goes with the last route.
  if (MessageInstanceCount() == 0) SetModelMessageHook(nullptr);
}

// Switches only the messages guarded by loggingOn; warnings and errors are logged regardless. The
// list of categories is ignored.
fmi2Status CosimSetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t,
                                const fmi2String[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  instance->loggingOn = loggingOn ? 1 : 0;
  return fmi2OK;
}
