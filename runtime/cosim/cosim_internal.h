// Small helpers shared by the initialisation and the communication step.
#pragma once

#include <cstring>

#include "korsystem.h"
#include "runflags.h"

// Marks an output evaluation for as long as it runs, also when it stops fatally.
struct OutputCallMark {
  explicit OutputCallMark(GlobalSystem* s) : system(s) { SetOutputCall(system); }
  ~OutputCallMark() { ClearOutputCall(system); }
  OutputCallMark(const OutputCallMark&) = delete;
  OutputCallMark& operator=(const OutputCallMark&) = delete;
  GlobalSystem* system;
};

// The system's output buffer into the instance's.
inline void CopySystemOutputs(const GlobalSystem* system, double* outputs) {
  if (outputs && system->outputs && system->nOutputs > 0)
    std::memcpy(outputs, system->outputs, sizeof(double) * static_cast<size_t>(system->nOutputs));
}

// The derivatives of the last evaluation at the accepted point (block 0 of the fixed-step
// work array) into the derivative vector, which value references of kind 7 read: the
// fixed-step scheme writes only its work array, and the state derivatives the unit
// declares would otherwise never change from zero.
inline void KeepFixedStepDerivatives(GlobalSystem* system) {
  if (system->explicitWork && system->ydot && system->nStates > 0)
    std::memcpy(system->ydot, system->explicitWork,
                sizeof(double) * static_cast<size_t>(system->nStates));
}
