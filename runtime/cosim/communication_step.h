// The communication step: the checks of fmi2DoStep, the step operation, the copy of
// inputs and outputs, and the fixed-step loop.
#pragma once

#include <cstdint>

#include "fmi2_api.h"

struct GlobalSystem;

fmi2Status CosimDoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSetFmuStatePrior);
fmi2Status CosimTerminate(fmi2Component c);
fmi2Status CosimCancelStep(fmi2Component c);

// Operation OP_STEP; inputsFirst chooses StepWithInputsBefore over StepWithInputsAfter.
int32_t StepModelSystem(GlobalSystem* system, int inputsFirst, double endTime, const double* inputs,
                        double* outputs);
int StepWithInputsBefore(GlobalSystem* system, double endTime, int inputCount, int outputCount,
                         const double* inputs, double* outputs);
int StepWithInputsAfter(GlobalSystem* system, double endTime, int inputCount, int outputCount,
                        const double* inputs, double* outputs);
int KOROutputs(GlobalSystem* system, double endTime, int count, double* outputs);
void FixedStepLoop(GlobalSystem* system, double endTime);

// Most fixed steps one communication step may take.
constexpr double kMaxFixedStepsPerCall = 2147483647.0;
