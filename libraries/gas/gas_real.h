// What the real-gas sources share: the constants of a cubic equation of state evaluated at a
// temperature.
#pragma once

#include "gas_records.h"

struct CubicTerms {
  int eos;
  double r, a, b, m, Tc;
  double alpha;   // (1 + m (1 - sqrt(T/Tc)))^2 for SRK and PR, 1 otherwise
  double alpha1;  // d(alpha)/dT
  double alpha2;  // d2(alpha)/dT2
};
CubicTerms CubicTermsAt(const TpGas* gas, double T);

// The root that the volume solution takes of y^3 + P y + Q = 0 (the largest real one).
double RealGasDepressedRoot(double P, double Q);
