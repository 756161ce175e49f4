/*
 * Takes a co-simulation instance from its experiment settings to the first evaluation at the start
 * time. The setup call only stores times and tolerance in the instance; leaving initialisation
 * mode moves them into the system's options, then runs the initialise operation and the start
 * operation. Each of these stages splits into a fixed-step and a variable-step path, chosen by the
 * fixed-step bit of the flags word or run type. The stages talk to each other through
 * system->simOptions and the runtime's start time, so they must run in that order.
 */
#include "initialisation.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CosimIntegrate.h"
#include "communication_step.h"
#include "component_instance.h"
#include "cosim_internal.h"
#include "cosim_unit.h"
#include "fixedstep.h"
#include "initregister.h"
#include "korexit.h"
#include "korsystem.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "simoptions.h"
#include "system_setup.h"
#include "system_state.h"

namespace {

// The slot takes the flag by address, so it gets the address of this function's own copy and the
// caller's value cannot change. The states are read from system->y and the derivatives go to ydot.
void Evaluate(GlobalSystem* system, double* ydot, double t, int flag) {
  system->evaluateSlot(system, ydot, system->y, t, &flag);
}

// A print interval of 0 or below switches the results file off; its size is kept.
void ApplyPrintInterval(SimOptions* options, double printInterval) {
  // With -1.0, the value passed when initialisation mode is left, the stored interval is 1.0 and
  // resultsOff becomes 1. A positive interval does not reset resultsOff, so an earlier switch-off
  // stays in force.
  options->printInterval = std::fabs(printInterval);
  if (printInterval <= 0) options->resultsOff = 1;
}

// The code is a bit mask and the other bits are kept: switching code 4 off in an option word of 5
// leaves 1.
void SetOptionCode(SimOptionPair* pair, int code, bool on) {
  if (on)
    pair->optionWord |= code;
  else
    pair->optionWord &= ~code;
}

// The evaluations of the two extra initialisation passes, when a model asks for them.
void TwoInitPasses(GlobalSystem* system, double t0) {
  if (!GetTwoInitPasses()) return;
  // The derivatives of both passes are thrown away. The buffer has at least one element, so the
  // evaluation gets a real address even for a model without unknowns.
  std::vector<double> scratch(static_cast<size_t>(system->nUnknowns > 0 ? system->nUnknowns : 1));
  system->initPass = 1;
  Evaluate(system, scratch.data(), t0, 0);
  // Set again after each pass, so that the next evaluation starts as a first call whatever the
  // pass did to the flag.
  system->firstCall = 1;
  system->initPass = 2;
  Evaluate(system, scratch.data(), t0, 0);
  system->firstCall = 1;
  // Back to 0 before the regular first evaluation, which must not be taken for one of the numbered
  // passes.
  system->initPass = 0;
}

// The solver options take both the times and the solver-settings permission.
bool SolverOptionsPermitted(GlobalSystem* system) {
  // The system becomes the current one before the permission checks, so the option setters that
  // follow work with it already selected.
  SetGlobalSystem(system);
  return CheckSystemState(system, OP_SET_TIMES) == kSystemOk &&
         CheckSystemState(system, OP_SET_SOLVER) == kSystemOk;
}

// The order is fixed: the preparing entry runs before the initialising one, and the set-value
// requests come last so that they meet the states both entries have left in y.
void SubmodelInitialisation(GlobalSystem* system) {
  const CosimModelEntries& model = CosimUnit().model;
  model.preInitializeSubmodels(system, system->y);
  model.initializeSubmodels(system, system->y);
  ApplySetValueRequests(system, system->y, 0);
}

}  // namespace

// All arguments are checked before the first one is stored, so a refused call leaves the
// instance's earlier settings untouched.
fmi2Status CosimSetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                fmi2Real startTime, fmi2Boolean stopTimeDefined,
                                fmi2Real stopTime) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  const char* id = ModelIdentifier();
  const bool stopDefined = stopTimeDefined == 1;
  // A stop time that is not defined is not checked, because its value is then meaningless and is
  // never stored.
  if (!std::isfinite(startTime) || (stopDefined && !std::isfinite(stopTime))) {
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2SetupExperiment: the start time (%f) and the stop time (%f) must be finite", id,
             startTime, stopTime);
    return fmi2Error;
  }
  if (toleranceDefined && !IsFinitePositive(tolerance)) {
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2SetupExperiment: the tolerance (%g) must be a finite number above 0", id,
             tolerance);
    return fmi2Error;
  }
  // Without a defined tolerance the setting keeps the value it had before.
  if (toleranceDefined) instance->realSettings[kRealSettingTolerance] = tolerance;
  instance->startTime = startTime;
  // An open end is stored as the largest finite double, so the code that uses the stop time needs
  // no separate case for it.
  instance->stopTime = stopDefined ? stopTime : DBL_MAX;
  return fmi2OK;
}

// Only the handle is checked here. The solver setup waits until initialisation mode is left, when
// the settings and the inputs are in place.
fmi2Status CosimEnterInitializationMode(fmi2Component c) {
  return LiveInstance(c) ? fmi2OK : fmi2Error;
}

// Copies the instance's settings into the system options, initialises, then starts the run. A
// refusal of the options gives fmi2Error, whereas a failed initialisation or start gives
// fmi2Fatal.
fmi2Status CosimExitInitializationMode(fmi2Component c) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  return GuardedExport(instance, "fmi2ExitInitializationMode", fmi2Fatal, [&] {
    const char* id = ModelIdentifier();
    GlobalSystem* system = instance->system;
    const double* real = instance->realSettings;
    const int32_t* integer = instance->integerSettings;
    int flags = integer[kIntegerSettingFlags];
    bool fixedStep = (flags & KOR_RUN_FIXED_STEP) != 0;
    instance->lastTime = instance->startTime;
    // Must precede the variable-step options, which read the final time back from the options. A
    // refusal shows up in r below, since both option setters ask for the same times permission
    // again.
    SetModelFinalTime(system, instance->stopTime);
    int32_t r = 0;
    // Run code 8 has neither bit 1 nor bit 2 set, so both options chosen by code are passed 0. The
    // print interval of -1.0 switches the results file off on either path.
    if (fixedStep)
      r = SetFixedStepOptions(system, instance->startTime, 8, (flags & KOR_RUN_RUNGE_KUTTA) ? 0 : 1,
                              integer[kIntegerSettingOrder], real[kRealSettingFixedStep], -1.0);
    else
      r = SetVariableStepOptions(system, instance->startTime, -1.0, real[kRealSettingMaxStep],
                                 real[kRealSettingTolerance], integer[0], integer[1], integer[2],
                                 integer[3], flags, integer[kIntegerSettingOptionWord5]);
    if (r != kSystemOk) {
      if (fixedStep)
        CosimLog(instance, fmi2Error, "error",
                 "%sfmi2ExitInitializationMode: error during fixed step solver setup", id);
      return fmi2Error;
    }
    r = InitializeModelSystem(system);
    // The start needs the start time and states that the initialisation leaves behind, so it is
    // skipped when that step fails.
    if (r == kSystemOk) r = StartModelSystem(system, instance->inputs, instance->outputs);
    if (r != kSystemOk) {
      CosimLog(instance, fmi2Fatal, "error", "%sfmi2ExitInitializationMode failed", id);
      return fmi2Fatal;
    }
    if (instance->loggingOn)
      CosimLog(instance, fmi2OK, "debug",
               "%sfmi2ExitInitializationMode called with tStart=%f s. %s-step solver initialized",
               id, instance->startTime, fixedStep ? "Fixed" : "Variable");
    return fmi2OK;
  });
}

int32_t SetModelFinalTime(GlobalSystem* system, double time) {
  SetGlobalSystem(system);
  if (CheckSystemState(system, OP_SET_TIMES) != kSystemOk) return kSystemRefused;
  system->simOptions->finalTime = time;
  return kSystemOk;
}

// Sorts the arguments into three records (solver, run and option bits) and hands each to its own
// setter. Nothing is changed when the permission check refuses.
int32_t SetVariableStepOptions(GlobalSystem* system, double startTime, double printInterval,
                               double maxStep, double tolerance, int errorType, int optionWord1,
                               int optionWord2, int optionWord3, int flagsWord, int optionWord5) {
  if (!SolverOptionsPermitted(system)) return kSystemRefused;
  SimOptions* o = system->simOptions;
  SolverSettings solver{};
  solver.isFixedStep = 0;
  solver.step = maxStep;
  solver.tolerance = tolerance;
  solver.errorType = errorType;
  SetSimOptionsSolver(o, &solver);

  RunSettings run{};
  run.startTime = startTime;
  // The final time and print interval are copied from the options because the record starts out
  // zeroed and would otherwise hand over 0 for both.
  run.finalTime = o->finalTime;
  run.printInterval = o->printInterval;
  if (flagsWord & KOR_RUN_CONTINUATION) run.bits |= KOR_SETTING_CONTINUATION;
  if (flagsWord & KOR_RUN_OLD_FINAL_VALUES) run.bits |= KOR_SETTING_OLD_FINAL_VALUES;
  if (optionWord1 != 2) run.bits |= KOR_SETTING_PROGRESS;
  if (optionWord3) run.bits |= KOR_SETTING_RUN_STATISTICS;
  SetSimOptionsRun(o, &run);
  // Comes after SetSimOptionsRun, which was given the old interval, so that the new one is what
  // remains.
  ApplyPrintInterval(o, printInterval);

  SimOptionPair pair{};
  GetSimOptionsFlags(o, &pair);  // every option bit not named below stays as it was
  // The run type number sits in bits 2 and 3 of the flags word: 4 gives 1, 8 gives 2, and 3 gives
  // 0 because it touches neither bit.
  pair.runTypeNumber = (flagsWord >> 2) & 3;
  SetOptionCode(&pair, 1, optionWord2 != 0);
  SetOptionCode(&pair, 2, (flagsWord & KOR_RUN_HOLD_INPUTS) != 0);
  SetOptionCode(&pair, 16, optionWord5 != 0);
  SetOptionCode(&pair, 64, (flagsWord & KOR_RUN_FULL_JACOBIAN) != 0);
  SetSimOptionsFlags(o, &pair);
  // The run type is the one the flags word names, also when it names none (the selection
  // would keep the compiled-in one): the initialisation then refuses the word. Every other
  // bit of the options' flags word (the Runge-Kutta bit among them) stays as it was.
  if (pair.runTypeNumber == 0) o->runType &= ~(KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  return kSystemOk;
}

// The final time is not an argument; it stays as SetModelFinalTime left it. Only the two lowest
// bits of runCode are used.
int32_t SetFixedStepOptions(GlobalSystem* system, double startTime, int runCode, int adamsBashforth,
                            int order, double fixedStep, double printInterval) {
  if (!SolverOptionsPermitted(system)) return kSystemRefused;
  SimOptions* o = system->simOptions;
  SolverSettings solver{};
  solver.isFixedStep = 1;
  solver.step = fixedStep;
  solver.order = order;
  solver.adamsBashforth = adamsBashforth;
  SetSimOptionsSolver(o, &solver);
  o->startTime = startTime;
  ApplyPrintInterval(o, printInterval);
  // The third argument is the masked bit itself, not a 0 or 1 flag: a run code of 3 passes 1 here
  // and 2 on the next line.
  SetSimOptionByCode(o, 1, runCode & 1);
  SetSimOptionByCode(o, 2, runCode & 2);
  return kSystemOk;
}

// Feeds the stored options to the runtime and then runs the matching initialisation. The run
// functions answer 1 for success and 0 for failure, which is turned into a system status here.
int32_t InitializeModelSystem(GlobalSystem* system) {
  return RunSystemOperation(system, OP_INITIALIZE, [&] {
    const SimOptions* o = system->simOptions;
    int ok = 0;
    if (o->runType & KOR_RUN_FIXED_STEP) {
      ApplyFixedStepOptions(system, o->printInterval, o->adamsBashforth, o->fixedStepOrder,
                            o->fixedStepSize, o->runType);
      ok = InitializeFixedStepRun(system);
    } else {
      ApplyVariableStepOptions(system, o->printInterval, o->maxStep, o->tolerance, o->errorType,
                               o->messageMode, o->outputAtDiscontinuities, o->runStatistics,
                               o->runType, o->maxStepFromPrint);
      ok = InitializeVariableStepRun(system);
    }
    return ok ? kSystemOk : kSystemInitFailed;
  });
}

int ApplyFixedStepOptions(GlobalSystem* system, double printInterval, int adamsBashforth, int order,
                          double fixedStep, int flagsWord) {
  SimOptions* o = system->simOptions;
  o->messageMode = 2;
  SetRunType(flagsWord);
  // Follows SetRunType because the flags word may itself carry the stabilizing bit, which a
  // fixed-step run does not keep.
  ClearStabilizingRun();
  o->fixedStepOrder = order;
  o->fixedStepSolver = 1;
  o->fixedStepSize = fixedStep;
  o->printInterval = printInterval;
  o->adamsBashforth = adamsBashforth;
  // The method is coded as the order plus an offset: order 4 gives 104 for Adams-Bashforth and 204
  // for Runge-Kutta.
  SetFixedStepRun(order + (adamsBashforth ? 100 : 200));
  setfixedtimestep(fixedStep);
  return 1;
}

// The values go both into the options and into the runtime's own run parameters.
// InitializeModelSystem passes the options' own fields, so for that caller the assignments write
// back what was read.
int ApplyVariableStepOptions(GlobalSystem* system, double printInterval, double maxStep,
                             double tolerance, int errorType, int optionWord1, int optionWord2,
                             int optionWord3, int flagsWord, int optionWord5) {
  SetGlobalSystem(system);
  SimOptions* o = system->simOptions;
  o->maxStep = maxStep;
  o->messageMode = optionWord1;
  o->outputAtDiscontinuities = optionWord2;
  o->runStatistics = optionWord3;
  o->printInterval = printInterval;
  SetRunType(flagsWord);
  o->runType = flagsWord;
  o->maxStepFromPrint = optionWord5;
  o->tolerance = tolerance;
  SetRunParameters(errorType, tolerance, optionWord2, optionWord3, 0, optionWord5, flagsWord, 2,
                   printInterval, 0.0, 0.0, maxStep);
  o->maxStep = maxStep;
  // The maximum step may not exceed the print interval.
  if (optionWord5) setmaxstep(&printInterval);
  SetSimOptionsTolerances(o);
  return 1;
}

void RegisterDataAndReadParameters(GlobalSystem* system) {
  // The embedded files are registered first, so that they are already known when the parameters
  // are read.
  CosimUnit().model.registerEmbeddedFiles();
  ReadModelParameters(system);
}

// Resets the system, reads the parameters, initialises the submodels and only then opens the
// results and sets the initial and locked states. The later steps build on the parameter values
// and on y, so they cannot move up.
int InitializeFixedStepRun(GlobalSystem* system) {
  const CosimUnitDescription& unit = CosimUnit();
  SimOptions* o = system->simOptions;
  double t0 = o->startTime;
  SetGlobalSystemFixed(system, unit.data->fixedVariableCount, unit.data->fixedVariables);
  system->firstCall = 1;
  // Far below any realistic start time, so the stored time cannot be mistaken for the time of the
  // first evaluation.
  system->time = -1e30;
  // The work array holds 13 doubles per state, so 3 states clear 39 doubles. It may be null, and
  // then nothing is cleared.
  if (system->explicitWork)
    std::memset(system->explicitWork, 0,
                sizeof(double) * 13 * static_cast<size_t>(system->nStates));
  InitFixedStepState(system);
  SetFinalTime(o->finalTime);
  RegisterDataAndReadParameters(system);
  SetCommunicationInterval(o->printInterval);
  SetStartTime(t0);
  SubmodelInitialisation(system);
  if (system->openResultsSlot) system->openResultsSlot(system, &t0, system->y);
  unit.model.initialStates(system);
  unit.model.lockedStates(system);
  // In a continuation run the start time is set once more after the initial states, so that
  // StartFixedStepRun reads t0 back through GetStartTime.
  if (isconrun()) SetStartTime(t0);
  return 1;
}

// Follows the same sequence as the fixed-step version, but also marks the inputs as changed,
// clears the step control counts and derivatives, and fetches the tolerances.
int InitializeVariableStepRun(GlobalSystem* system) {
  const CosimUnitDescription& unit = CosimUnit();
  SimOptions* o = system->simOptions;
  double t0 = o->startTime;
  SetGlobalSystemFixed(system, unit.data->fixedVariableCount, unit.data->fixedVariables);
  SetFinalTime(o->finalTime);
  system->firstCall = 1;
  system->inputsChanged = 1;
  system->time = -1e30;
  size_t n = static_cast<size_t>(system->nStates);
  if (system->stepControlCounts) std::memset(system->stepControlCounts, 0, sizeof(int32_t) * n);
  if (system->ydot) std::memset(system->ydot, 0, sizeof(double) * n);
  RegisterDataAndReadParameters(system);
  SetCommunicationInterval(o->printInterval);
  SetStartTime(t0);
  SubmodelInitialisation(system);
  // Read back into the options only after the parameters and submodels have been processed, so the
  // options hold the values in force at that point.
  GetTolerancesAndMaxStep(&o->absTolerance, &o->relTolerance, &o->maxStep);
  if (system->openResultsSlot) system->openResultsSlot(system, &t0, system->y);
  unit.model.initialStates(system);
  if (isconrun()) SetStartTime(t0);
  unit.model.lockedStates(system);
  return 1;
}

// Branches on the same run type bit as InitializeModelSystem, so the bit must not change between
// the two operations.
int32_t StartModelSystem(GlobalSystem* system, const double* inputs, double* outputs) {
  return RunSystemOperation(system, OP_START, [&] {
    int ok = (system->simOptions->runType & KOR_RUN_FIXED_STEP)
                 ? StartFixedStepRun(system, inputs, outputs)
                 : StartVariableStepRun(system, inputs, outputs);
    return ok ? kSystemOk : kSystemInitFailed;
  });
}

// Loads the inputs, evaluates the model once at the start time and copies the outputs out. The
// inputs must come first because the evaluation depends on them.
int StartFixedStepRun(GlobalSystem* system, const double* inputs, double* outputs) {
  double t0 = GetStartTime();
  KORInputs(system, CosimUnit().inputs, inputs);
  TwoInitPasses(system, t0);
  system->time = t0;
  {
    // The inner block limits the mark to this one evaluation; it ends before the values are
    // checked and copied.
    OutputCallMark mark(system);
    Evaluate(system, system->explicitWork, t0, 0);
  }
  StopOnNonFiniteValues(system);
  CopySystemOutputs(system, outputs);
  KeepFixedStepDerivatives(system);
  system->time = t0;
  CpuTimer(0);
  return 1;
}

// Uses the integrator for the first evaluation: the interval from t0 to t0 has no length, so time
// does not advance. A result of 0 ends the start and becomes kSystemInitFailed in the caller.
int StartVariableStepRun(GlobalSystem* system, const double* inputs, double* outputs) {
  SimOptions* o = system->simOptions;
  double t0 = GetStartTime();
  KORInputs(system, CosimUnit().inputs, inputs);
  TwoInitPasses(system, t0);
  if (isstabrun()) o->stabilizingTime = t0;
  if (o->maxStepFromPrint) o->startOptions += 4;
  // Integrate leaves the derivatives of its start in the derivative vector, where the master
  // reads the state derivatives as initial unknowns.
  if (!Integrate(system, t0, t0)) return 0;
  system->time = t0;
  StopOnNonFiniteValues(system);
  CopySystemOutputs(system, outputs);
  return 1;
}

int KORInputs(GlobalSystem* system, int count, const double* values) {
  if (count == system->nInputs) {
    // A null pointer with a matching count leaves the input buffer as it is and still counts as
    // success.
    if (count > 0 && values)
      std::memcpy(system->inputs, values, sizeof(double) * static_cast<size_t>(count));
    return 1;
  }
  // The text needs at most 59 characters even with two 11-character numbers, so 96 is enough.
  char text[96];
  std::snprintf(text, sizeof text, "KORInputs> Expected %d inputs but got %d\n", system->nInputs,
                count);
  KorFatalError(text);
  return 0;
}
