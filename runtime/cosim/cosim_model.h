// What a generated model gives the co-simulation layer of a modelling-tool unit.
//
// Every generated model defines the record ModelStaticData and one set of entry points.
// Torkvale's model (and any model built like it) uses the plain names below; Rydmoor's
// driver model uses the same set with the prefix "Driver". The layer never calls these
// names itself: each unit's table (cosim_unit.h) picks its set, so one layer serves both.
#pragma once

#include <cstdint>

#include "korsystem.h"

struct ParamSet;

// The model's view of the system it runs in; the layer fills it when it creates a system
// (and fills it again for every later system, since the model's statics are single copies).
struct ModelSystemView {
  double* variables;  // the system's variable array (the model's own static array)
  int32_t variableCount;
  int32_t stateCount;      // unknowns
  double* states;          // the system's state vector
  double* discreteStates;  // null when the model has none
};

struct ModelStaticDataRecord {
  double* variables;  // static variable array; the system uses it in place
  int32_t variableCount;
  const char** descriptions;  // one text per variable
  int32_t descriptionCount;
  // One value text per ParamSet entry, read at setup and again at initialisation.
  const char* const* parameterTexts;
  ParamSet* parameters;
  // Variable indices of the parameters of type "variable" (kept fixed during a run).
  const int32_t* fixedVariables;
  int32_t fixedVariableCount;
  // Names for the model description; null gives generated names.
  const char* const* variableNames;   // one per variable
  const char* const* parameterNames;  // one per ParamSet entry
  ModelSystemView view;
};

extern ModelStaticDataRecord ModelStaticData;

// Entry points of Torkvale's generated model.
void DeclareGlobalParameters(GlobalSystem* system, char* message);
void RegisterEmbeddedFiles();
void ModelEvaluate(GlobalSystem* system, double* ydot, double* y, double t, int* flag);
int64_t ModelJacobianColumn(GlobalSystem* system, double* column, double* y, double t, int state);
void ModelPreInitializeSubmodels(GlobalSystem* system, double* y);
void ModelInitializeSubmodels(GlobalSystem* system, double* y);
void ModelInitialStates(GlobalSystem* system);
void ModelLockedStates(GlobalSystem* system);
void ModelTerminateSubmodels();
void ModelResetStatics();

// Entry points of Rydmoor's generated driver model.
void DriverDeclareGlobalParameters(GlobalSystem* system, char* message);
void DriverRegisterEmbeddedFiles();
void DriverModelEvaluate(GlobalSystem* system, double* ydot, double* y, double t, int* flag);
int64_t DriverModelJacobianColumn(GlobalSystem* system, double* column, double* y, double t,
                                  int state);
void DriverModelPreInitializeSubmodels(GlobalSystem* system, double* y);
void DriverModelInitializeSubmodels(GlobalSystem* system, double* y);
void DriverModelInitialStates(GlobalSystem* system);
void DriverModelLockedStates(GlobalSystem* system);
void DriverModelTerminateSubmodels();
void DriverModelResetStatics();
