// The packaged units the build made (PACKAGE_UNITS: their names, comma-separated).
#pragma once

#include <sstream>
#include <string>
#include <vector>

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
