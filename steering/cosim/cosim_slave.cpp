// The instance behind an fmi2Component, its co-simulation slave and state word, the logging,
// and the exports that create, set up, initialise, step, terminate, reset and release.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "live_set.h"
#include "nuv_cosim_slave.h"
#include "nuv_current_instance.h"
#include "nuv_fp_traps.h"
#include "nuv_runtime.h"
#include "unit_environment.h"
#include "unit_kept.h"

using namespace steering_cv;

namespace {

// Must spell the category names exactly as the table in NUV_Fmi2Log does: a category that matches
// none of them is dropped without a message.
constexpr const char* kError = "Error";
constexpr const char* kWarning = "Warning";
// Longer messages are cut, not refused: vsnprintf keeps at most 32767 characters and the
// terminating zero. The buffer lies on the stack of the logging call.
constexpr size_t kLogBufferSize = 32768;
constexpr size_t kDefaultLoggerBufferSize = 10000;

// The instances of this unit that are alive (live_set.h).
UnitKept<LiveSet> liveInstances;

// A false result makes NUV_Fmi2Instantiate undo the new instance, because the exports would refuse
// a handle that is not in the set.
bool Register(NUV_Fmi2Instance* instance) { return liveInstances->Add(instance); }

void Unregister(NUV_Fmi2Instance* instance) { liveInstances->Remove(instance); }

// More than a lookup: it also makes the instance the current one, so each export that starts here
// works with its own message data and work memory.
NUV_Fmi2Instance* InstanceOf(fmi2Component c) { return NUV_LiveInstance(c); }

// The instance of an export; null (the call is refused) without one or, after a failed reset,
// without a slave.
NUV_Fmi2Instance* Usable(fmi2Component c) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return nullptr;
  if (!instance->slave) {
    // The failure is only logged. The state word lives in the slave, so there is none to set to
    // the error state here.
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "The FMU has no co-simulation slave: fmi2Reset failed before.");
    return nullptr;
  }
  return instance;
}

// Passed for all three output callbacks in NUV_NewSlave, so that the solver's output calls write
// nothing.
void NoOutput(NUV_SolverInstance*) {}

// Needs a slave, since the state is kept there and not in the instance. Replacing the slave
// therefore discards the old state as well.
void SetState(NUV_Fmi2Instance* instance, int32_t state) { instance->slave->state = state; }

// Puts the slave in the error state and returns fmi2Error, so that callers can return its result
// directly. A null message sets the state without logging. From then on fmi2SetupExperiment and
// fmi2DoStep refuse their calls until fmi2Reset makes a new slave.
fmi2Status Failure(NUV_Fmi2Instance* instance, const char* message) {
  if (message) NUV_Fmi2Log(instance, fmi2Error, kError, "%s", message);
  SetState(instance, NUV_SLAVE_ERROR);
  return fmi2Error;
}

// Gives the instance a name of its own, independent of how long the host keeps its string. A null
// name becomes an empty one, so a null result means that memory ran out. The copy is released with
// std::free.
char* CopyName(const char* name) {
  if (!name) name = "";
  const size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, name, n);
  return copy;
}

}  // namespace

NUV_Fmi2Instance* NUV_LiveInstance(fmi2Component c) {
  NUV_Fmi2Instance* instance = NUV_KnownInstance(c);
  if (instance) NUV_MakeCurrent(instance);
  return instance;
}

// The handle is cast only when the live set contains it; any other gives null, which the exports
// answer with fmi2Error or, in fmi2FreeInstance, by doing nothing. Unlike NUV_LiveInstance it
// leaves the current instance as it is.
NUV_Fmi2Instance* NUV_KnownInstance(fmi2Component c) {
  return liveInstances->Contains(c) ? static_cast<NUV_Fmi2Instance*>(c) : nullptr;
}

// Points the current-instance record at the solver's messages and work memory. These are pointers
// into the solver, so the record has to be set again after the slave was replaced; the next export
// does so through InstanceOf.
void NUV_MakeCurrent(NUV_Fmi2Instance* instance) {
  NUV_CurrentInstance* current = NUV_CurrentInstanceRecord();
  if (!current) return;
  NUV_SolverInstance* solver = instance->slave ? instance->slave->solver : nullptr;
  if (!solver) {
    // Without a solver both pointers are cleared, so that the record does not keep those of
    // another instance. The start time keeps its last value.
    current->messages = nullptr;
    current->temporaries = nullptr;
    return;
  }
  current->messages = &solver->sd.messages;
  current->temporaries = &solver->sd.workMemory;
  current->startTime = instance->slave->settings.tStart;
}

// ---------------------------------------------------------------------------------------------
// Logging

void NUV_Fmi2Log(NUV_Fmi2Instance* instance, fmi2Status status, const char* category,
                 const char* format, ...) {
  if (!instance || !instance->hostLogger || !category) return;
  // Ties each category to its switch in the instance. The switches are read anew for every
  // message, so fmi2SetDebugLogging takes effect at once.
  const struct {
    const char* name;
    int32_t flag;
  } categories[] = {{"Information", instance->logInformation},
                    {"Warning", instance->logWarning},
                    {"Debug", instance->logDebug},
                    {"Error", instance->logError}};
  for (const auto& entry : categories) {
    // Tested before the text is formatted: a message of a category that is switched off costs no
    // formatting and no call to the host.
    if (!entry.flag || std::strcmp(entry.name, category) != 0) continue;
    char text[kLogBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The master's logger is host code: the host's environment and SIGFPE disposition.
    HostCall host;
    NUV_FPSignalPause signals;
    // The finished text goes out as the argument of "%s". Passed as the format itself, a percent
    // sign in it, as in "50% done", would be read as a conversion.
    instance->hostLogger(instance->hostEnvironment, instance->instanceName, status, category, "%s",
                         text);
    return;
  }
}

// Takes the place of the host's logger when fmi2Instantiate gets none. It has the same signature
// and so formats its arguments itself; null strings are replaced before they reach printf.
void NUV_DefaultLogger(fmi2ComponentEnvironment, fmi2String instanceName, fmi2Status status,
                       fmi2String category, fmi2String format, ...) {
  char text[kDefaultLoggerBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  const char* word = "?";
  switch (status) {
    case fmi2OK:
      word = "OK";
      break;
    case fmi2Warning:
      word = "WARNING";
      break;
    case fmi2Discard:
      word = "DISCARD";
      break;
    case fmi2Error:
      word = "ERROR";
      break;
    case fmi2Fatal:
      word = "FATAL";
      break;
    default:
      break;
  }
  std::printf("%s %s (%s): %s\n", word, instanceName ? instanceName : "?",
              category ? category : "?", text);
}

// The message callback each solver instance is created with. It finds the FMU instance through the
// owner of the message data and drops messages that have no owner. The type decides both the
// status and the category, and the category decides whether the host sees the message.
void NUV_RuntimeMessage(void*, int32_t type, const char* title, const char* text,
                        NUV_MessageData* md) {
  if (!md || !md->owner) return;
  auto* instance = static_cast<NUV_Fmi2Instance*>(md->owner);
  const char* category = "Information";
  fmi2Status status = fmi2OK;
  switch (type) {
    case NUV_MSG_WARNING:
      category = "Warning";
      status = fmi2Warning;
      break;
    case NUV_MSG_ERROR:
      category = "Error";
      status = fmi2Error;
      break;
    case NUV_MSG_INFO:
      // Runtime information goes to the debug category with status fmi2OK, so it appears only
      // while logDebug is on. The default case below is what uses "Information".
      category = "Debug";
      break;
    default:
      break;  // terminate messages and unknown types are information
  }
  if (text && *text) {
    NUV_Fmi2Log(instance, status, category, "%s: %s", title ? title : "", text);
  } else {
    NUV_Fmi2Log(instance, status, category, "%s", title ? title : "");
  }
}

fmi2Status NUV_Fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                   const fmi2String categories[]) {
  // The switches are kept in the instance, not in the slave: they can be set when a reset has left
  // no slave, and they survive a successful reset.
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  const int32_t on = loggingOn ? 1 : 0;
  for (size_t i = 0; categories && i < nCategories; ++i) {
    const char* name = categories[i];
    if (!name) continue;
    // The host's name for this category is "Info", while messages are logged under "Information".
    // Names that match none of the four are ignored, and categories that are not listed keep their
    // setting.
    if (std::strcmp(name, "Info") == 0) instance->logInformation = on;
    if (std::strcmp(name, "Warning") == 0) instance->logWarning = on;
    if (std::strcmp(name, "Error") == 0) instance->logError = on;
    if (std::strcmp(name, "Debug") == 0) instance->logDebug = on;
  }
  return fmi2OK;
}

// ---------------------------------------------------------------------------------------------
// Instance and slave

NUV_CoSimSlave* NUV_NewSlave(NUV_Fmi2Instance* instance) {
  // Zeroed memory matters here: the vectors and the input view stay null in a unit without real
  // inputs, and NUV_DestroySlave can tell nothing else from a slave that is only partly built.
  auto* slave = static_cast<NUV_CoSimSlave*>(std::calloc(1, sizeof(NUV_CoSimSlave)));
  if (!slave) return nullptr;
  const NUV_UnitModel* model = instance->model;
  if (!NUV_CreateSolverInstance(&slave->solver, model->functions, model->tables, nullptr, nullptr,
                                nullptr, NUV_RuntimeMessage)) {
    // Nothing but the slave's own memory exists yet; later failures go through NUV_DestroySlave,
    // which also releases the solver.
    std::free(slave);
    return nullptr;
  }
  NUV_SolverInstance* si = slave->solver;
  NUV_SetComponent(si, instance);
  slave->lastExtrapolationTime = -1.123456789;
  slave->extrapolationValid = 0;
  const int32_t nru = NUV_GetInputCount(si);
  if (nru > 0) {
    bool ok = true;
    for (N_Vector& v : slave->inputDerivatives) {
      v = NewSerialVector(nru);
      // The loop goes on after a failed allocation and only remembers it, so one test after the
      // loop covers all vectors and the view.
      ok = v && ok;
    }
    // The view looks at the model's real inputs from the start, so that a state image taken
    // before the first extrapolation reads them too.
    slave->inputView = MakeSerialVector(nru, si->sd.u.reals);
    if (!ok || !slave->inputView) {
      NUV_DestroySlave(slave);
      return nullptr;
    }
  }
  NUV_DefaultSettings(&slave->settings);
  slave->settings.saveMode = 7;
  NUV_SetStartTime(slave->settings.tStart);
  // The settings exist twice, in the slave and in the solver. A change to the slave's copy has no
  // effect on the solver until NUV_SetSettings hands it over, which is why each place that edits
  // it ends with this call.
  NUV_SetSettings(si, &slave->settings);
  slave->inputsChanged = 0;
  NUV_SetOutputCallbacks(si, NoOutput, NoOutput, NoOutput);
  NUV_SetInputFunction(si, NUV_ExtrapolateInputs);
  slave->component = instance;
  return slave;
}

// Also used for a slave whose construction failed half-way. The input view goes before the solver
// because it looks at the real inputs held there.
void NUV_DestroySlave(NUV_CoSimSlave* slave) {
  if (!slave) return;
  for (N_Vector& v : slave->inputDerivatives) DestroyVector(v);
  DestroyVector(slave->inputView);
  NUV_FreeSolverInstance(slave->solver);
  std::free(slave);
}

// Returns 0 on success and 3 on failure; callers test only for 0. It overwrites the slave pointer
// without releasing an earlier slave, so NUV_FreeSlave has to come first, as in fmi2Reset.
int32_t NUV_CreateSlave(NUV_Fmi2Instance* instance) {
  NUV_CoSimSlave* slave = NUV_NewSlave(instance);
  if (!slave) return 3;
  instance->slave = slave;
  return 0;
}

void NUV_FreeSlave(NUV_Fmi2Instance* instance) {
  if (!instance) return;
  NUV_DestroySlave(instance->slave);
  // The null pointer is what Usable recognises when a reset could not make a new slave.
  instance->slave = nullptr;
}

// Checks the GUID and the FMU type, builds the instance and its slave, and registers the instance
// last, so that no export accepts a half-built one. Each failure releases what was made so far, is
// reported as fmi2Fatal and returns null.
fmi2Component NUV_Fmi2Instantiate(const NUV_UnitModel* model, fmi2String instanceName,
                                  int32_t fmuType, fmi2String fmuGUID,
                                  fmi2String fmuResourceLocation,
                                  const fmi2CallbackFunctions* functions, fmi2Boolean,
                                  fmi2Boolean loggingOn) {
  // Chosen before anything can fail: until an instance exists, errors cannot go through
  // NUV_Fmi2Log and are sent to this logger directly.
  const fmi2CallbackLogger logger =
      functions && functions->logger ? functions->logger : NUV_DefaultLogger;
  const fmi2ComponentEnvironment environment =
      functions ? functions->componentEnvironment : nullptr;
  // A unit without a GUID counts as having an empty one. A null GUID from the host is refused even
  // then.
  const char* unitGuid = model && model->guid ? model->guid : "";
  if (!fmuGUID || std::strcmp(fmuGUID, unitGuid) != 0) {
    logger(environment, instanceName, fmi2Fatal, "Error",
           "The given GUID %s is not equal to the GUID of the binary (%s)!", fmuGUID ? fmuGUID : "",
           unitGuid);
    return nullptr;
  }
  if (fmuType != fmi2CoSimulation) {
    logger(
        environment, instanceName, fmi2Fatal, "Error",
        "This FMU is a fmi2 for Co-Simulation! fmi2Instantiate was called with a wrong fmi2Type argument.");
    return nullptr;
  }
  auto* instance = static_cast<NUV_Fmi2Instance*>(std::calloc(1, sizeof(NUV_Fmi2Instance)));
  char* name = CopyName(instanceName);
  // Both allocations and the model are judged together. If one of them is missing, the clean-up
  // below frees the other, and std::free accepts the null one.
  bool created = instance && name && model && model->functions && model->tables;
  if (created) {
    instance->instanceName = name;
    instance->model = model;
    instance->hostLogger = logger;
    // The host's memory functions are only stored here. The instance and its name come from the C
    // library and have to be released with std::free, not with hostFree.
    instance->hostAllocate =
        functions && functions->allocateMemory ? functions->allocateMemory : std::calloc;
    instance->hostFree = functions && functions->freeMemory ? functions->freeMemory : std::free;
    instance->hostStepFinished = functions ? functions->stepFinished : nullptr;
    instance->hostEnvironment = environment;
    // These switches are set before the slave is created, so that messages from its creation can
    // already be logged. Errors are logged whatever loggingOn says.
    instance->logInformation = instance->logWarning = instance->logDebug = loggingOn ? 1 : 0;
    instance->logError = 1;
    created = NUV_CreateSlave(instance) == 0;
  }
  if (!created) {
    // No slave has to be released here: NUV_CreateSlave attaches one only when it succeeds, and it
    // is the last step that can clear the flag.
    std::free(name);
    std::free(instance);
    logger(environment, instanceName, fmi2Fatal, "Error",
           "The Co-Simulation Slave %s could not be instantiated!",
           instanceName ? instanceName : "");
    return nullptr;
  }
  SetState(instance, NUV_SLAVE_INSTANTIATED);
  if (!Register(instance)) {
    NUV_FreeSlave(instance);
    std::free(instance->instanceName);
    std::free(instance);
    logger(environment, instanceName, fmi2Fatal, "Error",
           "The Co-Simulation Slave %s could not be instantiated!",
           instanceName ? instanceName : "");
    return nullptr;
  }

  // A location that does not fit costs only a warning, and the instance is still returned. The
  // warning shows at most 200 characters of it.
  if (!NUV_ResourceFolder(fmuResourceLocation, instance->resourceFolder,
                          sizeof instance->resourceFolder))
    NUV_Fmi2Log(instance, fmi2Warning, kWarning,
                "The resource location is too long and is not used: %.200s...",
                fmuResourceLocation);
  NUV_SetInstanceResourceLocation(instance->slave->solver, instance->resourceFolder);
  return instance;
}

// Starts from InstanceOf, so an instance that lost its slave in a failed reset can still be
// released. It leaves the live set first, which makes a second call with the same handle do
// nothing. The instance itself goes last, as the steps before it still read it.
void NUV_Fmi2FreeInstance(fmi2Component c) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return;
  Unregister(instance);
  NUV_FreeFMUstatesOf(instance);
  NUV_FreeSlave(instance);
  std::free(instance->instanceName);
  std::free(instance);
}

fmi2Status NUV_Fmi2Reset(fmi2Component c) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  // The old slave goes before the new one is made, so a failure leaves the instance without any.
  // Usable then refuses the other calls, while another fmi2Reset or fmi2FreeInstance still works.
  // Settings and state start afresh; the name, the log switches and the resource folder stay.
  NUV_FreeSlave(instance);
  if (NUV_CreateSlave(instance) != 0) {
    NUV_Fmi2Log(instance, fmi2Fatal, kError,
                "Error in fmi2Reset: The slave could not be reinstantiated");
    return fmi2Fatal;
  }
  SetState(instance, NUV_SLAVE_INSTANTIATED);
  // The new slave still finds the unit's resources.
  NUV_SetInstanceResourceLocation(instance->slave->solver, instance->resourceFolder);
  return fmi2OK;
}

// Computes initial values and outputs unless both are still valid, then turns the solver's state
// into an FMI status: a negative status is an error, a termination request from the model gives
// fmi2Discard. Needs an instance with a slave.
fmi2Status NUV_RecomputeOutputs(NUV_Fmi2Instance* instance) {
  NUV_CoSimSlave* slave = instance->slave;
  NUV_SolverInstance* si = slave->solver;
  if (!(slave->initialValuesComputed && slave->outputsValid)) {
    // Initial values computed before (for outputs read in initialization mode), or tolerances
    // other than those the initialization began with, would change what this computation starts
    // from: it starts from the start values as the first did, and the run is the one the values
    // give set before fmi2EnterInitializationMode.
    if ((si->phase != NUV_PHASE_ENTER || NUV_TolerancesChanged(si)) &&
        NUV_RestartInitialization(si) < 0)
      return Failure(instance, "Error during initialization of FMU.");
    if (NUV_ConsistentInitialValues(si) < 0)
      return Failure(instance, "Error during initialization of FMU.");
    NUV_ComputeOutputs(si);
  }
  // Set whatever the computation gave; its failure is read from the solver status below. A
  // repeated call thus computes nothing but reports the same failure again.
  slave->initialValuesComputed = 1;
  slave->outputsValid = 1;
  if (si->status < 0) {
    SetState(instance, NUV_SLAVE_ERROR);
    return fmi2Error;
  }
  if (si->sd.messages.terminateRequested == 1) {
    SetState(instance, NUV_SLAVE_MODEL_STOP);
    return fmi2Discard;
  }
  return fmi2OK;
}

// ---------------------------------------------------------------------------------------------
// Set-up, initialization, steps

fmi2Status NUV_Fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                   fmi2Real tolerance, fmi2Real startTime,
                                   fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  NUV_CoSimSlave* slave = instance->slave;
  if (slave->state == NUV_SLAVE_ERROR) {
    NUV_Fmi2Log(
        instance, fmi2Error, kError,
        "The function fmi2SetupExperiment was called after an error occurred. This is not conform to the fmi2 "
        "specification.\n");
    return fmi2Error;
  }
  if (slave->state != NUV_SLAVE_INSTANTIATED) {
    NUV_Fmi2Log(
        instance, fmi2Warning, kWarning,
        "The function fmi2SetupExperiment was called after initialization. This is not conform to the fmi2 "
        "specification.\nThe function call is ignored.");
    return fmi2Warning;
  }
  // The integrator weighs its errors by the tolerance: one that is not a finite number above 0
  // would fail every step. Nothing is stored, so that the experiment can be set up again.
  if (toleranceDefined && !(std::isfinite(tolerance) && tolerance > 0.0)) {
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "The tolerance (%g) given to fmi2SetupExperiment must be a finite number above 0.",
                tolerance);
    return fmi2Error;
  }
  // Stored only after the tolerance was accepted. The check of the stop time comes later and is
  // stricter in effect: it puts the slave in the error state, so that only a reset allows another
  // attempt.
  instance->toleranceDefined = toleranceDefined;
  if (toleranceDefined) instance->tolerance = tolerance;
  instance->startTime = startTime;
  instance->stopTimeDefined = stopTimeDefined;
  if (stopTimeDefined) instance->stopTime = stopTime;
  // Equal times pass: NUV_DoStep answers such a run with the stop status before it integrates
  // anything.
  if (stopTimeDefined && startTime > stopTime) {
    NUV_Fmi2Log(
        instance, fmi2Error, kError,
        "The defined stop time (%f s) is smaller than start time (%f s)! This is not conform to the fmi2 "
        "specification.",
        stopTime, startTime);
    SetState(instance, NUV_SLAVE_ERROR);
    return fmi2Error;
  }
  NUV_SolverSettings& s = slave->settings;
  // The one tolerance of FMI serves as both the absolute and the relative one. Without it, the
  // settings keep the tolerances they have.
  if (toleranceDefined) s.absTol = s.relTol = tolerance;
  if (stopTimeDefined) {
    s.stopTimeDefined = 1;
    s.tStop = stopTime;
  } else {
    s.stopTimeDefined = 0;
    // Without a stop time the field gets a value before the start, for example -1 for a start at
    // 0. Code that uses tStop has to look at stopTimeDefined first.
    s.tStop = startTime - 1.0;
  }
  s.tStart = startTime;
  NUV_SetStartTime(startTime);
  s.saveMode = 7;
  NUV_SetSettings(slave->solver, &s);
  instance->experimentSet = 1;
  return fmi2OK;
}

namespace {

// The work of fmi2EnterInitializationMode once the call is permitted.
fmi2Status EnterInitialization(NUV_Fmi2Instance* instance) {
  NUV_CoSimSlave* slave = instance->slave;
  // Makes fmi2ExitInitializationMode compute the initial values, unless NUV_RecomputeOutputs has
  // done so in between.
  slave->initialValuesComputed = 0;
  // Inputs are extrapolated from the start time while the initialization runs.
  slave->communicationTime = slave->settings.tStart;
  if (NUV_EnterInitialization(slave->solver) < 0)
    return Failure(instance, "Error during initialization of FMU.");
  SetState(instance, NUV_SLAVE_INITIALIZATION);
  return fmi2OK;
}

// The work of fmi2ExitInitializationMode once the call is permitted.
fmi2Status ExitInitialization(NUV_Fmi2Instance* instance) {
  NUV_CoSimSlave* slave = instance->slave;
  NUV_SolverInstance* si = slave->solver;
  // Has to come before the question whether the tolerances changed, as the solver knows only the
  // settings handed to it.
  NUV_SetSettings(si, &slave->settings);
  // Tolerances set after fmi2SetupExperiment reach the solver instance only here: the initial
  // values are computed again with them.
  if (NUV_TolerancesChanged(si)) slave->initialValuesComputed = 0;
  if (!slave->initialValuesComputed || !slave->outputsValid) {
    const fmi2Status r = NUV_RecomputeOutputs(instance);
    if (r != fmi2OK) return r;
  }
  // The result is kept while the initialization is completed: a termination request found here is
  // reported only after NUV_ExitInitialization has run, whereas a negative result ends it at once.
  const int32_t events = NUV_ExitInitEvents(si);
  if (events < 0) return Failure(instance, "Error during initialization of FMU.");
  if (NUV_ExitInitialization(si) < 0) return Failure(instance, nullptr);
  slave->communicationTime = slave->settings.tStart;
  // Inputs set up to now are part of the initial values. Left set, the flag would make the first
  // step begin with an event iteration and a restart of the integrator.
  slave->inputsChanged = 0;
  if (events == NUV_STATUS_TERMINATE) {
    SetState(instance, NUV_SLAVE_MODEL_STOP);
    return fmi2Discard;
  }
  SetState(instance, NUV_SLAVE_INITIALIZED);
  return fmi2OK;
}

}  // namespace

fmi2Status NUV_Fmi2EnterInitializationMode(fmi2Component c) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  NUV_CoSimSlave* slave = instance->slave;
  // A call in the wrong state is refused but leaves the state as it is, unlike
  // fmi2ExitInitializationMode, which moves the slave to the error state.
  if (slave->state != NUV_SLAVE_INSTANTIATED) {
    NUV_Fmi2Log(
        instance, fmi2Error, kError,
        "The function fmi2EnterInitializationMode is called at the wrong time. This is not conform to the fmi2 "
        "specification.");
    return fmi2Error;
  }
  // A missing experiment set-up does not stop the initialization: it runs with the settings
  // NUV_NewSlave gave. The message has status fmi2Error but belongs to the warning category, so it
  // is shown only when warnings are on.
  if (!instance->experimentSet)
    NUV_Fmi2Log(
        instance, fmi2Error, kWarning,
        "The function fmi2SetupExperiment was not called before initialization phase. This is not conform to "
        "the fmi2 specification.\nA start time of 0 is used.");
  return EnterInitialization(instance);
}

fmi2Status NUV_Fmi2ExitInitializationMode(fmi2Component c) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  if (instance->slave->state != NUV_SLAVE_INITIALIZATION)
    return Failure(
        instance,
        "The function fmi2ExitInitializationMode is called at the wrong time. This is not conform to the "
        "fmi2 specification.");
  return ExitInitialization(instance);
}

// Runs the whole initialization in one call with complete settings from the caller, replacing
// those of the slave except saveMode. It checks neither the state nor that a slave exists; both
// are up to the caller.
fmi2Status NUV_InitializeWithSettings(NUV_Fmi2Instance* instance,
                                      const NUV_SolverSettings& settings) {
  NUV_CoSimSlave* slave = instance->slave;
  slave->settings = settings;
  slave->settings.saveMode = 7;
  NUV_SetStartTime(slave->settings.tStart);
  NUV_SetSettings(slave->solver, &slave->settings);
  instance->experimentSet = 1;
  const fmi2Status entered = EnterInitialization(instance);
  return entered == fmi2OK ? ExitInitialization(instance) : entered;
}

fmi2Status NUV_Fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  NUV_CoSimSlave* slave = instance->slave;
  NUV_SolverInstance* si = slave->solver;
  if (slave->state == NUV_SLAVE_ERROR) {
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
    return fmi2Error;
  }
  // The comparison is exact, and only the first step is held to it. Initialization left the
  // communication time at tStart.
  if (slave->state == NUV_SLAVE_INITIALIZED && t != slave->communicationTime)
    return Failure(instance,
                   "fmi2DoStep: First communication time != tStart form fmi2SetExperimentSettings");
  // Also reached after a termination or a stop requested by the model; the call then replaces that
  // state by the error state.
  if (slave->state != NUV_SLAVE_INITIALIZED && slave->state != NUV_SLAVE_STEPPING)
    return Failure(instance,
                   "fmi2DoStep: fmi2DoStep is called without initialization sequence before.");
  // Refused before anything is stored, so the state stays usable and the master can repeat the
  // call with other values. NaN needs the isfinite test, since h < 0.0 is false for it; a step of
  // length 0 is accepted.
  if (!std::isfinite(t) || !std::isfinite(h) || h < 0.0) {
    NUV_Fmi2Log(instance, fmi2Error, kError,
                "fmi2DoStep: Invalid communication step (t = %g s, h = %g s).", t, h);
    return fmi2Error;
  }
  slave->communicationTime = t;
  slave->stepSize = h;
  slave->stepEndTime = t + h;
  SetState(instance, NUV_SLAVE_STEPPING);

  const NUV_SolverSettings& s = si->settings;
  const bool stopDefined = s.stopTimeDefined != 0;
  // The stop time has its own counter behind those of the isv samples. Unlike them it is not
  // reloaded at 0, so every further step after the stop time ends here with fmi2Discard.
  if (stopDefined && NUV_big_uint_is_zero(&si->sampleRemaining[si->sd.size.isv])) {
    NUV_Fmi2Log(instance, fmi2Warning, kWarning,
                "fmi2DoStep: The stop time (%g s) has been reached.", s.tStop);
    return fmi2Discard;
  }
  if (slave->inputsChanged) {
    // The event iteration has to work on the integrator's own state and derivative vectors; the
    // restart below then takes the states from sd.x.
    NUV_UseOwnVectors(si);
    if (NUV_EventIteration(si) < 0) return Failure(instance, nullptr);
    // The event may have changed the states and the dynamics: the integrator starts afresh.
    NUV_ReinitIntegrator(si);
    slave->inputsChanged = 0;
  }
  // The step has a fixed end, for example 2.5 s for t = 2.0 and h = 0.5. Besides failure, the
  // result tells whether the end, the stop time or a termination request ended it.
  const int32_t r = NUV_DoStep(si, 1, slave->stepEndTime);
  if (r < 0) return Failure(instance, nullptr);
  NUV_OutputPass(si);
  slave->outputsValid = 1;
  // Tested apart from r, because the output pass after the step can fail as well.
  if (si->status < 0) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "Error during computation of time step at t = %f s!",
                si->sd.time);
    SetState(instance, NUV_SLAVE_ERROR);
    return fmi2Error;
  }
  if (si->sd.messages.terminateRequested) {
    SetState(instance, NUV_SLAVE_MODEL_STOP);
    return fmi2Discard;
  }
  // The stop time ended the step early: the master learns that the step was not completed.
  if (r == NUV_STATUS_STOP && slave->stepEndTime - si->sd.time > s.dtMin) {
    // With a stop time of 1.0 s and a step from 0.9 s to 1.1 s, 0.1 s is left over, more than a
    // dtMin of 1e-6 s: the step is discarded. A remainder of at most dtMin counts as completed and
    // gives fmi2OK.
    NUV_Fmi2Log(
        instance, fmi2Warning, kWarning,
        "fmi2DoStep: The stop time (%g s) was reached before the end of the communication step (%g s).",
        si->sd.time, slave->stepEndTime);
    return fmi2Discard;
  }
  return fmi2OK;
}

fmi2Status NUV_Fmi2Terminate(fmi2Component c) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  const int32_t state = instance->slave->state;
  // In any other state the call changes nothing and still returns fmi2OK, so a second call does
  // not terminate the solver again.
  if (state == NUV_SLAVE_INITIALIZED || state == NUV_SLAVE_STEPPING) {
    NUV_Terminate(instance->slave->solver);
    SetState(instance, NUV_SLAVE_TERMINATED);
  }
  return fmi2OK;
}

// ---------------------------------------------------------------------------------------------
// Status and unsupported functions

fmi2Status NUV_Fmi2CancelStep(fmi2Component c) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  NUV_Fmi2Log(instance, fmi2Warning, kWarning,
              "fmi2CancelStep: The call is only allowed for asynchronuous fmi2DoStep calls.");
  return fmi2Warning;
}

// The queries this unit does not answer: nothing to tell a live instance.
fmi2Status NUV_Fmi2GetStatus(fmi2Component c, int32_t, fmi2Status*) {
  // InstanceOf is enough, as nothing is read from the slave: even an instance without one gets
  // fmi2Discard. The value behind the pointer is left untouched.
  return InstanceOf(c) ? fmi2Discard : fmi2Error;
}
fmi2Status NUV_Fmi2GetRealStatus(fmi2Component c, int32_t, fmi2Real*) {
  return InstanceOf(c) ? fmi2Discard : fmi2Error;
}
fmi2Status NUV_Fmi2GetIntegerStatus(fmi2Component c, int32_t, fmi2Integer*) {
  return InstanceOf(c) ? fmi2Discard : fmi2Error;
}
fmi2Status NUV_Fmi2GetStringStatus(fmi2Component c, int32_t, fmi2String*) {
  return InstanceOf(c) ? fmi2Discard : fmi2Error;
}

fmi2Status NUV_Fmi2GetBooleanStatus(fmi2Component c, int32_t kind, fmi2Boolean* value) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance || !value) return fmi2Error;
  // Only the question whether the slave has terminated is answered. It is true after the model
  // itself asked to stop; reaching the stop time does not set that state.
  if (kind != fmi2Terminated) return fmi2Discard;
  *value = instance->slave->state == NUV_SLAVE_MODEL_STOP ? fmi2True : fmi2False;
  return fmi2OK;
}

fmi2Status NUV_Fmi2GetDirectionalDerivative(fmi2Component c) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  // Unlike the other unsupported calls, this one puts the slave in the error state, so later steps
  // are refused until a reset.
  return Failure(instance, "fmi2GetDirectionalDerivative: Function is not supported");
}

fmi2Status NUV_Fmi2GetRealOutputDerivatives(fmi2Component c) {
  NUV_Fmi2Instance* instance = Usable(c);
  if (!instance) return fmi2Error;
  // Only a warning: the state is unchanged and the simulation can go on.
  NUV_Fmi2Log(instance, fmi2Warning, kWarning,
              "fmi2GetRealOutputDerivatives(): : Function is not supported!");
  return fmi2Warning;
}
