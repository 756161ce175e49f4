// The packaged units the build made (PACKAGE_UNITS: their names, comma-separated).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fmi2_api.h"

#ifndef PACKAGE_UNITS
#error "PACKAGE_UNITS must list the packaged units"
#endif

inline std::vector<std::string> PackageUnits() {
  std::vector<std::string> units;
  std::istringstream list(PACKAGE_UNITS);
  for (std::string unit; std::getline(list, unit, ',');)
    if (!unit.empty()) units.push_back(unit);
  return units;
}

// Value references by kind: the modelling-tool units keep the kind in bits 27 to 29, Quellmark in
// bits 28 to 31.
constexpr fmi2ValueReference KorRef(uint32_t kind, uint32_t index) { return (kind << 27) | index; }
constexpr fmi2ValueReference NuvRef(uint32_t kind, uint32_t index) { return (kind << 28) | index; }

// A value a sweep sets before the run starts.
struct StartValue {
  fmi2ValueReference vr;
  bool integer;
  double value;
};
