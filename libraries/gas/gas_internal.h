// Helpers shared by the sources of the pneumatic gas library.
#pragma once

#include <cmath>

#include "gas_library.h"

// Prints "\nAssertion failed: %s (%s)\n" with the condition and the source and stops the run
// when the condition is false. The property code relies on these conditions and does not
// recover from them.
void GasAssert(bool condition, const char* text, const char* source);
#define GAS_ASSERT(condition) GasAssert((condition), #condition, __FILE_NAME__)

// Copies a name into a record field: at most kGasNameSize - 1 characters and the terminator.
void CopyGasName(char* field, const char* name);

// Rounds a whole number stored as a double: adds 0.5 and truncates.
inline int RoundedCount(double value) { return static_cast<int>(value + 0.5); }

// Volume-cache key of a record that never solved: the next solve runs whatever (p, T).
inline void ResetGasVolumeCache(TpGas* gas) {
  gas->lastP = -1.0;
  gas->lastT = -10.0;
  gas->lastV = 0.0;
}

// The cp block in force at T.
const double* GasCpBlockAt(const TpGas* gas, double T);

// Old transport laws (5 coefficients each) over the span [T1, T2]: range counts 3, two bounds,
// no blocks.
void SetGasOldLaws(TpGas* gas, double T1, double T2, const double* mu, const double* lambda);
