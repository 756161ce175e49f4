// The packaged units as the host tests run them: each with the inputs it is set to in
// initialisation mode and held at over a run.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fmi2_api.h"
#include "model_description_reader.h"

namespace hostunits {

struct Input {
  const char* name;
  double value;
};

struct HostUnit {
  const char* name;
  std::vector<Input> inputs;  // set in initialisation mode, held over the run
};

// Torkvale at part load in neutral with the clutch open, as its reference run.
inline const HostUnit kUnits[] = {
    {"Rydmoor", {}},
    {"Torkvale",
     {{"Npropshaft", 0.0}, {"Gear_position", 0.0}, {"Engine_load", 0.2}, {"Clutch_action", 0.0}}},
    {"Quellmark", {{"steerAngle", 0.1}, {"rackForce", 200.0}}},
    {"Ostrand", {{"U0", 0.1}, {"U1", 0.2}, {"U2", -0.1}}},
};

inline void PrintTo(const HostUnit& unit, std::ostream* out) { *out << unit.name; }

// The name of a case of a table of units by a table of cases: "<unit>_<case>".
struct UnitAndCaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
  }
};

inline fmi2ValueReference RefOf(const std::string& modelDescription, const char* name) {
  for (const mdreader::ScalarVariable& v :
       mdreader::ParseModelDescription(modelDescription).variables)
    if (mdreader::Get(v.attributes, "name") == name)
      return static_cast<fmi2ValueReference>(
          std::stoul(mdreader::Get(v.attributes, "valueReference")));
  throw std::runtime_error(std::string("no variable ") + name);
}

}  // namespace hostunits
