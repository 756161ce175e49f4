// One Torkvale instance of this process, through the exports linked into the test program:
// instantiated, initialised and stepped for 0.1 s with the propshaft turning, second gear, part
// load and a partly closed clutch, so that the engine drives the gearbox and the states are
// off their initial values.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "component_instance.h"
#include "fmi2_api.h"
#include "value_access.h"

inline void StartSteppedTorkvale(const char* name, fmi2Component* component) {
  static const fmi2CallbackFunctions callbacks = {nullptr, std::calloc, std::free, nullptr,
                                                  nullptr};
  *component = fmi2Instantiate(name, fmi2CoSimulation, "", "", &callbacks, fmi2False, fmi2False);
  ASSERT_NE(*component, nullptr);
  ASSERT_EQ(fmi2SetupExperiment(*component, fmi2False, 0, 0, fmi2True, 1.0), fmi2OK);
  ASSERT_EQ(fmi2EnterInitializationMode(*component), fmi2OK);
  ASSERT_EQ(fmi2ExitInitializationMode(*component), fmi2OK);
  const fmi2ValueReference inputs[4] = {
      ValueReference(kKindInput, 0), ValueReference(kKindInput, 1), ValueReference(kKindInput, 2),
      ValueReference(kKindInput, 3)};
  const double values[4] = {1000, 2, 0.3, 0.6};
  ASSERT_EQ(fmi2SetReal(*component, inputs, 4, values), fmi2OK);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(fmi2DoStep(*component, k * 0.01, 0.01, fmi2True), fmi2OK);
}
