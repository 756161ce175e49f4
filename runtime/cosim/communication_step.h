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

// The fixed steps of about h that take the model from start to end in a run from runStart:
// their count (0 when the span is too short for one, which leaves it to a later call) and
// their length.
struct FixedSteps {
  long long count;
  double length;
};
FixedSteps FixedStepsOver(double runStart, double start, double end, double h);
// Stops the run (exit code 1) with a line naming the first state, else the first output, that
// is not a finite number, and the system's time.
void StopOnNonFiniteValues(GlobalSystem* system);

// Most fixed steps one communication step may take: 50 s of Torkvale's 5e-5 s steps, so that
// its whole compiled-in run of 20 s fits in one step.
constexpr double kMaxFixedStepsPerCall = 1000000.0;
