// The word the units' messages give for a value that is not a finite number.
#pragma once

#include <cmath>

// The sign of a NaN is left out: it depends on the CPU.
inline const char* NonFiniteWord(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "inf" : "-inf";
}
