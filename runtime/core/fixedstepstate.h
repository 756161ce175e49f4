// The fixed-step scheme's record of a system. The integrators of runtime/solvers own
// its behaviour; it is declared here because the real-time pacing of the core asks
// whether a Runge-Kutta step is evaluating its intermediate stages.
#pragma once

#include <cstdint>

#include "korsystem.h"

struct FixedStepState {
  int32_t variant;      // Runge-Kutta coefficient set: 0 (default) or 1
  int32_t inStage;      // 1 while a Runge-Kutta step evaluates its intermediate stages
  int32_t stepCounter;  // steps since InitFixedStepState; 9,999,998 is followed by 10
};

// inStage of the current system's record; 0 without a current system or record.
inline int IsFixedStepInStage() {
  GlobalSystem* system = GetGlobalSystem();
  return (system && system->fixedStep) ? system->fixedStep->inStage : 0;
}
