// Shared inside the engine gas library: the process-wide registration state, the output
// arrays of the read-side operations and the per-gas property laws that the single-gas and
// the mixture entries both apply.
#pragma once

#include <cstdlib>

#include "engine_gas.h"
#include "korcore.h"

// Process-wide registration state (one model instance per process): which gas libraries
// have registered a mixture, whether the species registration has installed the release,
// and the next gas index handed to the gas library for a NASA gas.
struct EngRegistrationState {
  int engineLibrary;
  int exhaustLibrary;
  int fourthLibrary;
  int commonReleaseInstalled;
  int nextNasaGasId;
};

constexpr int ENG_FIRST_NASA_GAS_ID = 300;

EngRegistrationState& EngRegistration();
void EngResetRegistration();

// The registry's record of gas g of mixture m (unchecked).
inline EngGas& EngGasAt(EngGprops* registry, int m, int g) { return registry->gases[m][g - 1]; }

// Number of gas records of mixture m, or 0 for an index outside 0..100.
inline int EngGasCountOf(const EngGprops* registry, int m) {
  return m >= 0 && m < ENG_MIXTURES ? registry->gasCount[m] : 0;
}

// The gas array of mixture m for an entry that evaluates its gases 1..n: stops the run when
// m is no mixture index or n exceeds the records of the mixture (or the working arrays of
// the mixture rules). Null for n <= 0. Every mixture property asks for it, so the answer
// for a registry that holds the gases is inline; EngCheckedMixtureGases takes every case.
extern int engGpropsIndex;  // property number of "ENG_Gprops", looked up once per process
EngGas* EngCheckedMixtureGases(int m, int n, const char* entry);
inline EngGas* EngMixtureGases(int m, int n, const char* entry) {
  const auto* r = static_cast<const EngGprops*>(KorCurrentPropertyRecord(engGpropsIndex));
  if (r && n > 0 && n <= ENG_MAX_GASES && m >= 0 && m < ENG_MIXTURES && r->gases[m] &&
      n <= r->gasCount[m] + r->solidCount[m])
    return r->gases[m];
  return EngCheckedMixtureGases(m, n, entry);
}

// An output array of count entries: the caller's, or a new zero-filled one. False after
// "\nMemory allocation failed.\n".
template <class T>
bool EngOutputArray(T** array, int count) {
  if (*array) return true;
  *array = static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
  if (*array) return true;
  KorFprintf(stderr, "\nMemory allocation failed.\n");
  return false;
}

// Wilke factors between gas g and every other built gas of the array of count records, from
// the molar masses.
void EngSetWilkeFactors(EngGas* gases, int count, int g);

// Per-gas laws of the property model `model` (the gas's own code, or in a mixture that of
// its first gas), with the continuation beyond the validity ranges; a NASA gas is evaluated by
// the gas library at p. No saturation: the callers apply their own. An unknown model gives
// cp 0, h 0, mu 1e-10 and lambda 0.
double EngGasCpLaw(const EngGas& gas, int model, double p, double T);
double EngGasHLaw(const EngGas& gas, int model, double p, double T);
double EngGasMuLaw(const EngGas& gas, int model, double p, double T);
double EngGasLambdaLaw(const EngGas& gas, int model, double p, double T);

// The gas library's own values of a NASA gas, at p and T, and the block of its cp range at T.
double EngNasaCp(const EngGas& gas, double p, double T);
double EngNasaEnthalpy(const EngGas& gas, double p, double T);
double EngNasaMu(const EngGas& gas, double p, double T);
double EngNasaLambda(const EngGas& gas, double p, double T);
// b1 of the cp block at T less hRefNasa / r: the enthalpy constant of the referenced law.
double EngNasaEnthalpyConstant(const EngGas& gas, double T);
