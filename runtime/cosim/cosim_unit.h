// The table of one modelling-tool unit: its identifier, sizes, compiled-in run lines,
// linear-analysis selection, and the generated model's entry points and statics.
//
// Each unit compiles exactly one table file (unit_torkvale.cpp, unit_rydmoor.cpp, or a
// test model's own) that defines CosimUnit(); the layer reads everything unit-specific
// from it.
#pragma once

#include <cstdint>

#include "cosim_model.h"

struct CosimModelEntries {
  EvaluateSlot evaluate;
  JacobianColumnSlot jacobianColumn;
  void (*declareGlobalParameters)(GlobalSystem* system, char* message);
  void (*registerEmbeddedFiles)();
  void (*preInitializeSubmodels)(GlobalSystem* system, double* y);
  void (*initializeSubmodels)(GlobalSystem* system, double* y);
  void (*initialStates)(GlobalSystem* system);
  void (*lockedStates)(GlobalSystem* system);
  void (*terminateSubmodels)();
  void (*resetStatics)();
};

struct CosimUnitDescription {
  const char* identifier;   // first argument of every log line, base name of the run files
  const char* description;  // one line for the model description
  int32_t states;
  int32_t unknowns;
  int32_t variables;
  int32_t discreteStates;
  int32_t inputs;
  int32_t outputs;
  // Simulation-parameter lines: eight reals, then ten integers.
  const char* simulationLines[2];
  // Variable indices of the controls (in input order) and observers (in output order).
  const int32_t* controlVariables;
  const int32_t* observerVariables;
  double linearAnalysisSettings[4];
  // Names of the inputs and outputs for the model description (null: generated names).
  const char* const* inputNames;
  const char* const* outputNames;
  CosimModelEntries model;
  ModelStaticDataRecord* data;
};

// Defined by the unit's table file.
const CosimUnitDescription& CosimUnit();
