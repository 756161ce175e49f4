// A small generated model that stands in for the units' own: one first-order lag
//   x' = -x + k u,  y = x,  x(0) = x0,
// submodel FOLAG0 instance 1, with the entry points and statics a generated model gives
// the co-simulation layer. Parameters: the gain k (value text "GAIN", a numeric global
// parameter, default 1), an action code with its time (to make the model stop or fail on
// purpose), a label (value text "${LABEL}", a text global parameter, default "lag"), and
// the initial value x0 (a variable parameter, default 1).
//
// Actions, taken at the first evaluation of an accepted point or stage at t >= the action
// time: 1 a model stop (exit code 0), 2 a fatal error (exit code 1), 3 a stop request;
// 4 makes the initialisation fail.
//
// The environment variable COSIM_STANDIN_FAULT set to "parameter" makes a submodel
// parameter text unreadable at setup, "global" adds a global parameter that does not
// evaluate.
#include <cstdlib>
#include <cstring>

#include "cosim_model.h"
#include "discon.h"
#include "global_params.h"
#include "korexit.h"
#include "kormessage.h"
#include "linearisation.h"
#include "platform.h"
#include "runstats.h"
#include "set_parameter.h"
#include "statestatus.h"

namespace {

enum Variable { kX = 0, kU = 1, kXdot = 2, kY = 3, kX0 = 4, kVariableCount = 5 };
enum Parameter {
  kGain = 0,
  kAction = 1,
  kActionTime = 2,
  kLabel = 3,
  kInitialX = 4,
  kParameterCount = 5
};
enum Action {
  kNoAction = 0,
  kStopAt = 1,
  kErrorAt = 2,
  kStopRequestAt = 3,
  kFailInitialisation = 4
};

constexpr double kInitialVariables[kVariableCount] = {0, 0, 0, 0, 1};
double variables[kVariableCount] = {0, 0, 0, 0, 1};
const char* descriptions[kVariableCount] = {"lag state", "lag input", "derivative of the lag state",
                                            "lag output", "initial value of the lag state"};
const char* const variableNames[kVariableCount] = {"FOLAG0.x", "FOLAG0.u", "FOLAG0.xdot",
                                                   "FOLAG0.y", "FOLAG0.xInitial"};

#define STANDIN_PARAMETER_INFOS                                                                   \
  {                                                                                               \
    {kParamReal, kParamFromTexts, 0, -1, 0, 0}, {kParamInteger, kParamFromTexts, 0, -1, 0, 0},    \
        {kParamReal, kParamFromTexts, 1, -1, 0, 0}, {kParamText, kParamFromTexts, 0, -1, 0, 0}, { \
      kParamVariable, kParamFromTexts, kX0, -1, 0, 0                                              \
    }                                                                                             \
  }
constexpr ParamInfo kInitialInfos[kParameterCount] = STANDIN_PARAMETER_INFOS;
ParamInfo infos[kParameterCount] = STANDIN_PARAMETER_INFOS;
int32_t integers[1];
double reals[2];
char* texts[1];
const char* const submodels[] = {"FOLAG0"};
ParamSet parameterSet = {infos,    kParameterCount, integers, 1,       reals, 2,       texts,
                         1,        nullptr,         0,        nullptr, 0,     nullptr, 0,
                         submodels};

constexpr const char* kParameterTexts[kParameterCount] = {"GAIN", "0", "0", "${LABEL}", "1"};
const char* parameterTexts[kParameterCount] = {"GAIN", "0", "0", "${LABEL}", "1"};
const char* const parameterNames[kParameterCount] = {
    "FOLAG0.gain", "FOLAG0.action", "FOLAG0.actionTime", "FOLAG0.label", "FOLAG0.x0"};
const int32_t fixedVariables[] = {kX0};

bool FaultIs(const char* name) {
  const char* fault = PlatformGetEnv("COSIM_STANDIN_FAULT");
  return fault && std::strcmp(fault, name) == 0;
}

// The submodel's calculation: its ports in the variable array, its derivative out.
void CalculateLag(GlobalSystem* system, double* ydot, const double* y, double t, int entry,
                  int* flag) {
  variables[kU] = system->inputs[0];
  if (*flag == 5) LAPerturbVariable(system, flag);
  variables[kX] = y[0];
  if (entry == 0 && integers[0] != kNoAction && t >= reals[1]) {
    switch (integers[0]) {
      case kStopAt:
        KorFprintf(stderr, "FOLAG0 instance 1 stops the run at %g.\n", t);
        KorExit(0);
      case kErrorAt:
        KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "FOLAG0", 1);
        KorFprintf(stderr, "Terminating the program.\n");
        KorExit(1);
      case kStopRequestAt:
        system->stopRequest = 1;
        break;
      default:
        break;
    }
  }
  ydot[0] = -y[0] + reals[0] * variables[kU];
  variables[kXdot] = ydot[0];
  variables[kY] = y[0];
  system->outputs[0] = variables[kY];
}

}  // namespace

ModelStaticDataRecord ModelStaticData = {variables,
                                         kVariableCount,
                                         descriptions,
                                         kVariableCount,
                                         parameterTexts,
                                         &parameterSet,
                                         fixedVariables,
                                         1,
                                         variableNames,
                                         parameterNames,
                                         {}};

void DeclareGlobalParameters(GlobalSystem* system, char* message) {
  DeclareGlobalParam(system, "GAIN", "1", kGPReal, message);
  DeclareGlobalParam(system, "LABEL", "lag", kGPText, message);
  if (FaultIs("global")) DeclareGlobalParam(system, "BROKEN", "1 +", kGPReal, message);
  if (FaultIs("parameter")) parameterTexts[kAction] = "2 +";
}

void RegisterEmbeddedFiles() {}  // the stand-in reads no data files

void ModelEvaluate(GlobalSystem* system, double* ydot, double* y, double t, int* flag) {
  int* mode = nullptr;
  int* disconFlag = nullptr;
  GetDisconFlagPointers(&mode, &disconFlag);
  TestPanicStepReduction();
  if (*flag == 2) DropDisconMessagesAfter(t);
  SetDisconTime(t);
  int entry = *flag;
  int current = entry;
  int panicRecorded = 0;
  *mode = *disconFlag = current;
  ReportStepEndEvent(&system->integrationEndTime);
  if (current < 3) current = GetDisconFlag();
  if (entry != 5)
    CheckSubmodelDisconFlag(system, flag, &current, &entry, "_Cosimulation", 1, &panicRecorded);
  *mode = *disconFlag = current;
  CalculateLag(system, ydot, y, t, entry, flag);
  if (current < 3) current = GetDisconFlag();
  if (entry != 5)
    CheckSubmodelDisconFlag(system, flag, &current, &entry, "FOLAG0", 1, &panicRecorded);
  system->firstCall = 0;
  CountFunctionEvaluation(system);
}

int64_t ModelJacobianColumn(GlobalSystem* system, double* column, double* y, double, int state) {
  // Only the lag's own derivative depends on its state.
  if (state == 0) column[0] = -y[0] + reals[0] * variables[kU];
  CountFunctionEvaluation(system);
  return 1;
}

void ModelPreInitializeSubmodels(GlobalSystem*, double*) {}

void ModelInitializeSubmodels(GlobalSystem*, double*) {
  double gain = reals[0];
  KorFprintf(stdout, "FOLAG0 instance 1: label '%s', gain %g (%g%% of nominal).\n",
             texts[0] ? texts[0] : "", gain, 100 * gain);
  if (gain < 0) {
    KorFprintf(stderr, "\nThe gain %g of FOLAG0 instance 1 is negative.\n", gain);
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", "FOLAG0", 1);
  }
  if (integers[0] == kFailInitialisation) {
    KorFprintf(stderr, "\nFOLAG0 instance 1 was asked not to start.\n");
    KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "FOLAG0", 1);
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  }
}

void ModelInitialStates(GlobalSystem*) {
  ModelSystemView& view = ModelStaticData.view;
  view.states[0] = view.variables[kX0];
}

void ModelLockedStates(GlobalSystem* system) {
  const int unlocked[1] = {0};
  SetLockedStates(system, 1, unlocked);
}

void ModelTerminateSubmodels() { KorFprintf(stdout, "FOLAG0 instance 1: end of run.\n"); }

void ModelResetStatics() {
  std::memcpy(variables, kInitialVariables, sizeof variables);
  std::memcpy(infos, kInitialInfos, sizeof infos);
  std::memcpy(parameterTexts, kParameterTexts, sizeof parameterTexts);
  integers[0] = 0;
  reals[0] = reals[1] = 0;
  FreeParamSetStrings(&parameterSet);
  ModelStaticData.view = {};
}
