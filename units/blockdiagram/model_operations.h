// The operations table through which the Ostrand wrapper drives its model: operation
// slots called by role, the sizes and data-type widths the model declares, the model-info
// record behind the GUID, and the variable map with its typed accessors.
#pragma once

#include "variable_map.h"

#include <cstdint>

struct BlockModel;

// The unit's GUID is derived from this record, so editing a field that takes part gives the unit
// another identity; only unitName and countC stay out of it. The texts are held as pointers, not
// copies, so they must outlive the record.
struct BlockModelInfo {
  const char* name;
  const char* toolVersion;
  const char* modelVersion;
  const char* buildDate;
  const char* unitName;
  int32_t countA;
  int32_t inputCount;
  int32_t outputCount;
  int32_t sampleTimeCount;
  int32_t countB;
  int32_t continuousStateCount;
  // Enters the GUID truncated toward zero: 5e-5 and 0.5 both count as 0, while 1.0 counts as 1.
  double fixedStepSize;
  int32_t parameterCount;
  int32_t countC;
};

struct ModelOperationsTable {
  // The slots that work on an instance still take the model as an argument, so a caller passes
  // this pointer on to them.
  BlockModel* model;

  void (*destroyIntegrationData)(BlockModel* model);
  double (*getStartTime)(BlockModel* model);
  void (*setFinalTime)(BlockModel* model, double finalTime);
  void (*initializeSizes)(BlockModel* model);
  void (*initializeSampleTimes)(BlockModel* model);
  void (*createIntegrationData)(BlockModel* model);
  const char* (*getErrorStatus)(BlockModel* model);
  void (*setSolverName)(BlockModel* model, const char* name);
  void (*start)(BlockModel* model);
  double (*getNextStopTime)(BlockModel* model);
  void (*setSolverStopTime)(BlockModel* model, double stopTime);
  void (*outputs)(BlockModel* model, uint32_t task);
  void (*terminate)(BlockModel* model);
  uint8_t (*getStopRequested)(BlockModel* model);
  int32_t* (*getSampleHits)(BlockModel* model);
  int32_t (*getSampleTimeCount)(BlockModel* model);
  // Runs before outputs in a major step. Its first integration stage uses the derivatives left by
  // the last outputs pass, so one such pass must precede the first update.
  void (*update)(BlockModel* model, uint32_t task);
  double (*getSampleTime)(BlockModel* model, int32_t index);
  void (*continuousStepHook)(BlockModel* model);
  void (*setTime)(BlockModel* model, double time);
  double (*getSolverStopTime)(BlockModel* model);
  double (*getNextStepEndTime)(BlockModel* model);
  void (*initNonFinite)(uint32_t realWidth);

  BlockModel* (*getModel)();
  // Takes the table instead of the model, so the sizes and widths below can be filled in through
  // it.
  int (*registerSizes)(ModelOperationsTable* table);

  uint64_t continuousStateCount;
  int32_t multiRate;
  uint32_t baseTask;
  double fixedStepSize;
  uint64_t intTWidth;   // int_T
  uint64_t realTWidth;  // real_T
  uint64_t timeTWidth;  // time_T
  uint64_t doubleWidth;
  uint64_t intWidth;
  uint64_t charWidth;
  uint64_t pointerWidth;  // void_ptr
  double continuousSampleTime;

  BlockModelInfo info;
  VariableMap map;

  double (*getReal)(VariableMapEntry entry);
  // Of the typed accessors, only the integer pair has an ok flag, which keeps success apart from
  // the value itself.
  int32_t (*getInteger)(VariableMapEntry entry, int32_t* ok);
  int32_t (*getBoolean)(VariableMapEntry entry);
  void (*setReal)(VariableMapEntry entry, double value);
  void (*setInteger)(VariableMapEntry entry, int32_t value, int32_t* ok);
  void (*setBoolean)(VariableMapEntry entry, int32_t value);

  int (*buildVariableMap)(BlockModel* model, VariableMap* map);
  void (*freeVariableMap)(VariableMap* map);
};

int InitModelOperations(ModelOperationsTable* table);
int BlockModelSizes(ModelOperationsTable* table);
void InitBlockModelInfo(BlockModelInfo* info);

// Further model-interface functions of the generated code.
const char* RealTimeStartCheck(const void*, const void*, const void*, const void*, const void*,
                               const void*, double startTime);
void BlockEmptyHook(void*);
void BlockEmptyHook4(int32_t, void*, void*, void*);
double BlockNoNextTime(void*, int32_t);
