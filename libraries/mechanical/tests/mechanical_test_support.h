// Fixture of the mechanical and transmission tests: the signal fixture (current system,
// recorded messages, discontinuity mode) with control of the first-call flag and of the
// power outputs.
#pragma once

#include <cmath>

#include "signal_test_support.h"

class MechanicalTest : public SignalTest {
 protected:
  void SetFirstCall(bool first) { system->firstCall = first ? 1 : 0; }
  // Power outputs on in an output evaluation (IsPowerOutputActive answers 1).
  void EnablePowerOutputs() {
    system->simOptions->outputOptions |= 2;
    SetOutputCall(system);
  }
};

// rev/min -> rad/s and degree -> rad by their definitions, independent of the library.
constexpr double kRpm = 3.141592653589793 / 30;
constexpr double kDeg = 3.141592653589793 / 180;
