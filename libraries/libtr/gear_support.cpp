/*
 * Holds helpers for gear submodels: parameter checks, oil data, losses and power outputs. They
 * keep no state of their own; results go to the caller's arrays.
 */
#include "gear_support.h"

#include <cmath>

#include "gear_oil_table.h"

int CheckIntEntryRange(int value, int entry, int a, int b, const char* title, int* level) {
  if (value >= a && value <= b) return 1;
  KorFprintf(stderr, "\n%s %d must be in range [%d..%d].\n", title, entry, a, b);
  RaiseErrorLevel(level, kSubmodelFatal);
  return 0;
}

int LocateRealParams(const bool* present, int count, int* position) {
  int next = 0;
  // present {1, 0, 1} gives the positions {0, -1, 1} and returns 2.
  for (int i = 0; i < count; ++i) position[i] = present[i] ? next++ : -1;
  return next;
}

void FetchGearBoxOil(int fluid, double* store) {
  store[kOilAbsoluteViscosity] = tr_oil_get_absolute_viscosity_(&fluid);
  store[kOilDensity] = tr_oil_get_density_(&fluid);
  store[kOilViscoPressureCoef] = tr_oil_get_visco_pressure_coef_(&fluid);
  store[kOilVolume] = tr_oil_get_volume_(&fluid);
  store[kOilViscosity] = tr_oil_get_viscosity_(&fluid);
}

void ClearGearBoxOil(double* store) {
  for (int i = 0; i < 5; ++i) store[i] = 0.0;
}

double SmoothedLossTorque(double power, double w, double threshold) {
  if (w == 0) return 0.0;
  // Near w = 0 the square outweighs 1 / w, so the torque goes to 0 in proportion to w; at w =
  // threshold about 93 % of power / w is left.
  const double fade = std::tanh(2 * w / threshold);
  return power / w * fade * fade;
}

double MeshEfficiency(double meshPower, double losses) {
  if (meshPower > 0) return meshPower / (meshPower + std::fabs(losses));
  // Here meshPower is the input: -100 W losing 5 W gives 0.95.
  if (meshPower < 0) return (meshPower + std::fabs(losses)) / meshPower;
  return 1.0;
}

void WritePowerOutputs(const GearPowerTargets& outputs, const double* powers, int n) {
  const PowerOutputs wanted = RequestedPowers(outputs.magnitudeRequest, outputs.signedRequest);
  if (!wanted.Any()) return;
  for (int i = 0; i < n; ++i)
    wanted.Write(powers[i], outputs.magnitudeTargets[i], outputs.active[i],
                 outputs.signedTargets[i]);
}
