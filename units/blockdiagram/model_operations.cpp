/*
 * Connects the generic step code to this block model through a table of function pointers. Small
 * adapters read or write model fields, or forward to the model's own method pointers and solver
 * hooks; InitModelOperations puts them in the table. The caller must then store a model in the
 * table before BlockModelSizes runs, because that function reads the step size through it. The
 * rest supplies the identity record, a start-time check and neutral hooks.
 */
#include "model_operations.h"

#include "block_model.h"

namespace {

void DestroyIntegrationData(BlockModel* model) { BlockSolverDestroyHook(model->solverInfo); }
double GetStartTime(BlockModel* model) { return model->startTime; }
void SetFinalTime(BlockModel* model, double finalTime) { model->finalTime = finalTime; }
// Model methods are called with `methods.self`, not with `model`, so `self` has to be set before
// any of these adapters runs.
void InitializeSizes(BlockModel* model) { model->methods.initSizes(model->methods.self); }
void InitializeSampleTimes(BlockModel* model) {
  model->methods.initSampleTimes(model->methods.self);
}
void CreateIntegrationData(BlockModel* model) { BlockSolverCreateHook(model->solverInfo); }
const char* GetErrorStatus(BlockModel* model) { return model->errorStatus; }
void SetSolverName(BlockModel* model, const char* name) { model->solverInfo->solverName = name; }
void Start(BlockModel* model) { model->methods.start(model->methods.self); }
// Gives -1.0 at all times, as BlockNoNextTime ignores its arguments.
double GetNextStopTime(BlockModel* model) { return BlockNoNextTime(model, 0); }
// The value stored here is what GetSolverStopTime returns, and the table uses that getter for the
// end of the next step as well.
void SetSolverStopTime(BlockModel* model, double stopTime) {
  model->solverInfo->solverStopTime = stopTime;
}
void Outputs(BlockModel* model, uint32_t task) {
  model->methods.outputs(model->methods.self, task);
}
// The int that the model's terminate method returns is dropped; the table entry gives no result.
void Terminate(BlockModel* model) { model->methods.terminate(model->methods.self); }
uint8_t GetStopRequested(BlockModel* model) { return model->stopRequested; }
int32_t* GetSampleHits(BlockModel* model) { return model->sampleHits; }
int32_t GetSampleTimeCount(BlockModel* model) { return model->sampleTimeCount; }
void Update(BlockModel* model, uint32_t task) { model->methods.update(model->methods.self, task); }
// The index is not checked; this model has two sample times, so 0 and 1 are valid.
double GetSampleTime(BlockModel* model, int32_t index) { return model->sampleTimes[index]; }
void ContinuousStepHook(BlockModel* model) { BlockSolverStepHook(model->solverInfo); }
// Sets only the time of the continuous task; element 1, the discrete task's time, is left alone.
void SetTime(BlockModel* model, double time) { model->timeArray[0] = time; }
double GetSolverStopTime(BlockModel* model) { return model->solverInfo->solverStopTime; }
// The non-finite constants are constants of the library (non_finite.h): nothing to set up.
void InitNonFinite(uint32_t) {}

}  // namespace

// Fills in function pointers and nothing else: `model` and the size fields are not touched here.
// The result is always 1.
int InitModelOperations(ModelOperationsTable* table) {
  table->destroyIntegrationData = DestroyIntegrationData;
  table->getStartTime = GetStartTime;
  table->setFinalTime = SetFinalTime;
  table->initializeSizes = InitializeSizes;
  table->initializeSampleTimes = InitializeSampleTimes;
  table->createIntegrationData = CreateIntegrationData;
  table->getErrorStatus = GetErrorStatus;
  table->setSolverName = SetSolverName;
  table->start = Start;
  table->getNextStopTime = GetNextStopTime;
  table->setSolverStopTime = SetSolverStopTime;
  table->outputs = Outputs;
  table->terminate = Terminate;
  table->getStopRequested = GetStopRequested;
  table->getSampleHits = GetSampleHits;
  table->getSampleTimeCount = GetSampleTimeCount;
  table->update = Update;
  table->getSampleTime = GetSampleTime;
  table->continuousStepHook = ContinuousStepHook;
  table->setTime = SetTime;
  table->getSolverStopTime = GetSolverStopTime;
  // The end of the next model step is the stop time the last outputs pass set.
  table->getNextStepEndTime = GetSolverStopTime;
  table->initNonFinite = InitNonFinite;
  table->getModel = GetBlockModel;
  table->registerSizes = BlockModelSizes;
  table->getReal = GetRealByEntry;
  table->getInteger = GetIntegerByEntry;
  table->getBoolean = GetBooleanByEntry;
  table->setReal = SetRealByEntry;
  table->setInteger = SetIntegerByEntry;
  table->setBoolean = SetBooleanByEntry;
  table->buildVariableMap = BuildVariableMap;
  table->freeVariableMap = FreeVariableMap;
  return 1;
}

// Requires `table->model` with its solver information in place. The widths are literals, not
// sizeof results, and describe a target with 4-byte int and 8-byte double and pointers.
int BlockModelSizes(ModelOperationsTable* table) {
  table->fixedStepSize = table->model->solverInfo->fixedStepSize;
  table->continuousStateCount = kBlockStateCount;
  table->multiRate = 0;
  table->baseTask = 1;
  table->intTWidth = 4;
  table->realTWidth = 8;
  table->intWidth = 4;
  table->doubleWidth = 8;
  table->charWidth = 1;
  table->pointerWidth = 8;
  table->timeTWidth = 8;
  table->continuousSampleTime = 0.0;
  return 1;
}

// The texts are string literals, so the record owns nothing and needs no release. DeriveModelGuid
// reads this record, so editing the name, a version or the build text also changes the GUID.
void InitBlockModelInfo(BlockModelInfo* info) {
  info->name = "Ostrand";
  info->toolVersion = "4.2";
  info->modelVersion = "1.4";
  info->buildDate = "Tue Nov 29 18:30:41 2016";
  info->unitName = "Ostrand";
  info->countA = 0;
  info->inputCount = kBlockInputCount;
  info->outputCount = kBlockOutputCount;
  info->sampleTimeCount = kBlockSampleTimeCount;
  info->countB = 0;
  info->continuousStateCount = kBlockStateCount;
  info->fixedStepSize = kBlockStepSize;
  info->parameterCount = kBlockParameterCount;
  info->countC = 0;
}

// Returns null when the start time is acceptable, otherwise a constant message. The comparison is
// exact: -0.0 passes, while 1e-12 and NaN are refused. The six pointers are not used.
const char* RealTimeStartCheck(const void*, const void*, const void*, const void*, const void*,
                               const void*, double startTime) {
  if (startTime != 0.0)
    return "Start time must be zero for real-time systems.  For non-zero start times you "
           "must use the Blocvane solver module";
  return nullptr;
}

// Does nothing, for places where a hook must be callable; the four-argument form below serves
// another signature.
void BlockEmptyHook(void*) {}
void BlockEmptyHook4(int32_t, void*, void*, void*) {}
// A negative time cannot be a real point of a run that starts at zero, so -1.0 stands for no next
// time.
double BlockNoNextTime(void*, int32_t) { return -1.0; }
