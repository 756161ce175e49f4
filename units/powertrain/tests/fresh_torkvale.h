// A freshly unpacked Torkvale loaded through the test master, with the value references of
// its inputs, outputs and the internal variables the tests read.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fresh_unit.h"

constexpr fmi2ValueReference Ref(int kind, unsigned index) {
  return (static_cast<fmi2ValueReference>(kind) << 27) | index;
}
constexpr fmi2ValueReference kPropshaftSpeed = Ref(1, 0);  // Npropshaft [rad/s]
constexpr fmi2ValueReference kGearPosition = Ref(1, 1);
constexpr fmi2ValueReference kEngineLoad = Ref(1, 2);          // 0 to 1
constexpr fmi2ValueReference kClutchAction = Ref(1, 3);        // 0 open, 1 closed
constexpr fmi2ValueReference kEngineSpeed = Ref(2, 0);         // Neng [rad/s]
constexpr fmi2ValueReference kClutchSpeed = Ref(2, 1);         // Nclutch [rad/s]
constexpr fmi2ValueReference kPropshaftTorque = Ref(2, 2);     // Tqpropshaft [Nm]
constexpr fmi2ValueReference kInitialEngineSpeed = Ref(5, 0);  // Nini_eng [rev/min]
// Internal variables.
constexpr fmi2ValueReference kAirFuelRatio = 416;    // stoichiometric AFR of the fuel
constexpr fmi2ValueReference kIntakePressure = 695;  // intake plenum [barA]
constexpr fmi2ValueReference kCylinderPressure[4] = {808, 849, 890,
                                                     931};               // cylinders 1 to 4 [barA]
constexpr fmi2ValueReference kHeatReleased[4] = {975, 999, 1023, 1047};  // in the current cycle [J]

constexpr double kPi = 3.14159265358979323846;
constexpr double kDefaultInitialSpeed = 1000;  // rev/min, the global parameter's default

struct FreshTorkvale : testmaster::FreshUnit {
  // KOR names a folder without the library data, so that every "$KOR/..." file comes from the
  // unit itself.
  FreshTorkvale() : FreshUnit("Torkvale") { setenv("KOR", fmu.folder.c_str(), 1); }

  // Instantiated, set up from 0 and initialised; before the exit from initialisation,
  // beforeInit may set parameters and inputs.
  fmi2Component Ready(bool loggingOn = false,
                      const std::function<void(fmi2Component)>& beforeInit = {}) {
    fmi2Component c = Instantiate("powertrain", loggingOn);
    EXPECT_NE(c, nullptr) << master.LogText();
    if (!c) return nullptr;
    EXPECT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
    EXPECT_EQ(master.EnterInitialization(c), fmi2OK);
    if (beforeInit) beforeInit(c);
    EXPECT_EQ(master.ExitInitialization(c), fmi2OK) << master.LogText();
    return c;
  }

  // The messages of the model (category "model"), in order.
  std::vector<std::string> ModelMessages() const {
    std::vector<std::string> out;
    for (const testmaster::LogRecord& r : master.log())
      if (r.category == "model") out.push_back(r.message);
    return out;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const testmaster::LogRecord& r : master.log())
      if (r.message == text) ++n;
    return n;
  }
};
