// A freshly unpacked copy of the packaged Ostrand unit, loaded through the test master, so
// that its process-wide state (the default parameter block, the resource path) starts as in a
// new process.
#pragma once

#include "fresh_unit.h"

#include <gtest/gtest.h>

#include <string>

struct FreshOstrand : testmaster::FreshUnit {
  FreshOstrand() : FreshUnit("Ostrand") {}

  fmi2Component Instantiate(const std::string& name = "ostrand", bool loggingOn = true) {
    return FreshUnit::Instantiate(name, loggingOn);
  }

  // Instantiated and initialised at time 0, ready for its first step.
  fmi2Component Ready(const std::string& name = "ostrand", bool loggingOn = true) {
    fmi2Component c = Instantiate(name, loggingOn);
    EXPECT_NE(c, nullptr) << master.LogText();
    if (c) {
      EXPECT_EQ(master.Initialize(c), fmi2OK) << master.LogText();
    }
    return c;
  }
};

// Value references of the variable map.
constexpr fmi2ValueReference kU0 = 0, kU1 = 1, kU2 = 2, kY0 = 3, kY1 = 4, kY2 = 5;
constexpr fmi2ValueReference ParameterReference(int k) {
  return static_cast<fmi2ValueReference>(6 + k);
}
