#include "system_setup.h"

#include <algorithm>
#include <cstdlib>

#include "cosim_unit.h"
#include "filenames.h"
#include "global_params.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "set_parameter.h"
#include "simoptions.h"
#include "system_state.h"

namespace {

// The texts of the model's parameter set, stored by each system's reading of its parameters
// and by the master, stay readable until the system is destroyed; a later system reads them
// afresh from the value texts.
void ReleaseParameterTexts() { FreeParamSetStrings(CosimUnit().data->parameters); }

double* ZeroedBuffer(int32_t count) {
  if (count <= 0) return nullptr;
  return static_cast<double*>(
      KorCalloc(static_cast<size_t>(count), sizeof(double), "CreateModelSystem"));
}

// Everything creation puts into a new system; a fatal stop leaves it half filled, which
// the caller then frees.
void FillNewSystem(GlobalSystem* system, const CosimUnitDescription& unit) {
  SetGlobalSystem(system);
  ModelStaticDataRecord* data = unit.data;
  system->variableDescriptionsSlot = GetVariableDescriptions;
  system->initPass = 0;
  // The model's static variable array takes the place of the one the system made, and starts
  // zeroed as that one does: an earlier system of the process left its last values there, and a
  // variable the model writes only under some condition (a chamber's burned fraction, once its
  // ignition has passed) would begin the new run with them.
  std::free(system->v);
  system->v = data->variables;
  std::fill_n(data->variables, data->variableCount, 0.0);
  system->vExternal = 1;
  system->nInputs = unit.inputs;
  system->nOutputs = unit.outputs;
  system->inputs = ZeroedBuffer(unit.inputs);
  system->outputs = ZeroedBuffer(unit.outputs);
  system->evaluateSlot = unit.model.evaluate;
  system->jacobianColumnSlot = unit.model.jacobianColumn;
  system->exitSlot = ModelFatalJump;
  system->exitCode = 0;

  // A later system re-points the model's view to itself.
  data->view = {system->v, system->nVars, system->nUnknowns, system->y, system->discrete};
  ParamSet* set = data->parameters;
  set->varArray = system->v;
  set->varArraySize = system->nVars;
  set->stateVarArray = system->y;
  set->stateVarArraySize = system->nUnknowns;
  set->discreteStateVarArray = system->discrete;
  set->discreteStateVarArraySize = system->nDiscrete;
  KorInstallAtExit(ReleaseParameterTexts);

  SetInputDirectory(system, nullptr);
  SetOutputDirectory(system, nullptr);
  SetBasename(system, unit.identifier, nullptr);
}

}  // namespace

int32_t CreateModelSystem(GlobalSystem** reference) {
  const CosimUnitDescription& unit = CosimUnit();
  GlobalSystem* system = nullptr;
  // An allocation failure inside InitGlobalSystem must not reach another system's slot.
  SetGlobalSystem(nullptr);
  if (KorGuard([&] {
        system = InitGlobalSystem(unit.states, unit.variables, unit.unknowns, unit.discreteStates);
      }) ||
      !system) {
    SetGlobalSystem(nullptr);
    return kSystemFatalJump;
  }
  int32_t result = kSystemNowFatal;
  if (!KorGuard([&] { FillNewSystem(system, unit); })) result = kSystemOk;
  result = SetSystemState(system, OP_CREATE, result);
  if (result == kSystemOk) {
    *reference = system;
    return kSystemOk;
  }
  // No destroy operation and no end-of-run callbacks, but nothing of the system stays.
  DiscardAtEndRegistry(system);
  FreeGlobalSystem(system);
  SetGlobalSystem(nullptr);
  return result;
}

int32_t SetupModelSystem(GlobalSystem* system, int readParameters) {
  return RunSystemOperation(system, OP_SETUP, [&] {
    const CosimUnitDescription& unit = CosimUnit();
    system->exitCode = 0;
    BuildFileNames(system);
    int32_t r = kSystemOk;
    SimOptions options{};
    if (ReadSimOptionsFromStrings(&options, unit.simulationLines, 2))
      *system->simOptions = options;
    else
      r = kSystemRunLinesFailed;
    if (readParameters) ReadModelParameters(system);
    return r;
  });
}

void PrepareGlobalParameters(GlobalSystem* system, char* message) {
  CosimUnit().model.declareGlobalParameters(system, message);
  SetGlobalParamsRead(1);
}

int ReadModelParameterValues(GlobalSystem* system, int* globalStatus, int* parameterStatus,
                             char* globalMessage, char* parameterMessage) {
  ModelStaticDataRecord* data = CosimUnit().data;
  PrepareGlobalParameters(system, globalMessage);
  *globalStatus = EvaluateGlobalParams(system, 1, globalMessage);
  *parameterStatus =
      ReadParametersFromStrings(data->parameterTexts, data->parameters, parameterMessage);
  return 1;
}

void ReadModelParameters(GlobalSystem* system) {
  // Two buffers: the parameter reader empties its text first, which would lose the
  // global parameters' failure messages if they shared one.
  char globalMessage[KOR_GP_MESSAGE_SIZE] = "";
  char parameterMessage[KOR_PARAM_MESSAGE_SIZE] = "";
  int globalStatus = 1;
  int parameterStatus = 1;
  ReadModelParameterValues(system, &globalStatus, &parameterStatus, globalMessage,
                           parameterMessage);
  SetGlobalParamsRead(0);
  if (globalStatus == 1 && parameterStatus == 1) return;
  if (globalStatus != 1) KorFprintf(stderr, "%.*s", kParameterMessageRoom, globalMessage);
  if (parameterStatus != 1) {
    KorFprintf(stderr, "%.*s", kParameterMessageRoom, parameterMessage);
    KorExit(1);
  }
}

int32_t GetModelSizes(GlobalSystem* system, int32_t* inputs, int32_t* outputs, int32_t* states) {
  SetGlobalSystem(system);
  CheckSystemState(system, OP_GET_SIZES);
  const CosimUnitDescription& unit = CosimUnit();
  if (inputs) *inputs = unit.inputs;
  if (outputs) *outputs = unit.outputs;
  if (states) *states = unit.states;
  return kSystemOk;
}

int32_t SetModelInputDirectory(GlobalSystem* system, const char* path) {
  SetGlobalSystem(system);
  if (CheckSystemState(system, OP_SET_DIRECTORY) != kSystemOk) return kSystemRefused;
  SetInputDirectory(system, path);
  return kSystemOk;
}

int32_t SetModelOutputDirectory(GlobalSystem* system, const char* path) {
  SetGlobalSystem(system);
  if (CheckSystemState(system, OP_SET_DIRECTORY) != kSystemOk) return kSystemRefused;
  SetOutputDirectory(system, path);
  return kSystemOk;
}

const char** GetVariableDescriptions(int* count) {
  ModelStaticDataRecord* data = CosimUnit().data;
  if (count) *count = data ? data->descriptionCount : 0;
  return data ? data->descriptions : nullptr;
}
