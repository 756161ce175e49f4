// Initialisation of a unit: the experiment settings, the solver options, the initialise
// operation (fixed-step or variable-step) and the start with the first evaluation.
#pragma once

#include <cstdint>

#include "fmi2_api.h"

struct GlobalSystem;

fmi2Status CosimSetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime);
fmi2Status CosimEnterInitializationMode(fmi2Component c);
fmi2Status CosimExitInitializationMode(fmi2Component c);

int32_t SetModelFinalTime(GlobalSystem* system, double time);
int32_t SetVariableStepOptions(GlobalSystem* system, double startTime, double printInterval,
                               double maxStep, double tolerance, int errorType, int optionWord1,
                               int optionWord2, int optionWord3, int flagsWord, int optionWord5);
int32_t SetFixedStepOptions(GlobalSystem* system, double startTime, int runCode, int adamsBashforth,
                            int order, double fixedStep, double printInterval);
int32_t InitializeModelSystem(GlobalSystem* system);
int ApplyFixedStepOptions(GlobalSystem* system, double printInterval, int adamsBashforth, int order,
                          double fixedStep, int flagsWord);
int ApplyVariableStepOptions(GlobalSystem* system, double printInterval, double maxStep,
                             double tolerance, int errorType, int optionWord1, int optionWord2,
                             int optionWord3, int flagsWord, int optionWord5);
int InitializeFixedStepRun(GlobalSystem* system);
int InitializeVariableStepRun(GlobalSystem* system);
void RegisterDataAndReadParameters(GlobalSystem* system);
int32_t StartModelSystem(GlobalSystem* system, const double* inputs, double* outputs);
int StartFixedStepRun(GlobalSystem* system, const double* inputs, double* outputs);
int StartVariableStepRun(GlobalSystem* system, const double* inputs, double* outputs);
// Copies the values into the system's input buffer; a count other than the model's stops
// the run.
int KORInputs(GlobalSystem* system, int count, const double* values);
