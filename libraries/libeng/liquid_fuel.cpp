// Liquid properties of a gas that carries liquid data (the fuel): constant properties, or
// those of a thermal-hydraulic fluid at the same pressure and temperature.
#include "gas_internal.h"
#include "thermohydraulic.h"

namespace {

constexpr double kCelsiusOffset = 273.15;
constexpr double kOneBar = 100000;

// The gas record after the check that it carries liquid data (fatal otherwise).
const EngGas& LiquidGas(const int* m, const int* g) { return EngGetLiquidGas(m, g)[*g - 1]; }

// Thermal-hydraulic property at (p, T in K); the library may write its arguments, so it
// gets copies.
double ThermalHydraulic(double (*property)(double*, double*, int*), const EngGas& gas, double p,
                        double T) {
  double pressure = p, celsius = T - kCelsiusOffset;
  int fluid = gas.thFluidIndex;
  return property(&pressure, &celsius, &fluid);
}

// Enthalpy of the vapour at the latent heat's temperature less the latent heat.
double LiquidAtReference(const EngGas& gas, const double* p, const int* m, const int* g) {
  const double tv = gas.latentHeatTemp;
  return enggash_(p, &tv, m, g) - gas.latentHeat;
}

double UnknownKind(const EngGas& gas, const int* m, const int* g) {
  KorFprintf(stderr,
             "\nUnknown kind %d of liquid properties of the gas with index %d in mixture %d.\n",
             gas.liquidKind, *g, *m);
  return 0;
}

}  // namespace

double engliqh_(const double* p, const double* T, const int* m, const int* g) {
  const EngGas& gas = LiquidGas(m, g);
  if (gas.liquidKind == 1)
    return LiquidAtReference(gas, p, m, g) + gas.liquidCp * (*T - gas.latentHeatTemp);
  if (gas.liquidKind == 0) return ThermalHydraulic(tfh_, gas, *p, *T);
  return UnknownKind(gas, m, g);
}

double engliqhp_(const double* p, const double* T, const int* m, const int* g) {
  const EngGas& gas = LiquidGas(m, g);
  if (gas.liquidKind == 1)
    return LiquidAtReference(gas, p, m, g) + gas.liquidCp * (*T - gas.latentHeatTemp) +
           (*p - kOneBar) / gas.liquidDensity;
  if (gas.liquidKind == 0)
    return LiquidAtReference(gas, p, m, g) + ThermalHydraulic(tfh_, gas, *p, *T) -
           ThermalHydraulic(tfh_, gas, kOneBar, gas.latentHeatTemp);
  return UnknownKind(gas, m, g);
}

double engliqrho_(const double* p, const double* T, const int* m, const int* g) {
  const EngGas& gas = LiquidGas(m, g);
  if (gas.liquidKind == 1) return gas.liquidDensity;
  if (gas.liquidKind == 0) return ThermalHydraulic(tfrhopti_, gas, *p, *T);
  return UnknownKind(gas, m, g);
}

double engliqcp_(const double* p, const double* T, const int* m, const int* g) {
  const EngGas& gas = LiquidGas(m, g);
  if (gas.liquidKind == 1) return gas.liquidCp;
  if (gas.liquidKind == 0) return ThermalHydraulic(tfcp_, gas, *p, *T);
  return UnknownKind(gas, m, g);
}

double engfuelliqh_(const double* p, const double* T, int s, const int* m) {
  const int g = EngFuelGasIndex(&s);
  return engliqh_(p, T, m, &g);
}
double engfuelliqhp_(const double* p, const double* T, int s, const int* m) {
  const int g = EngFuelGasIndex(&s);
  return engliqhp_(p, T, m, &g);
}
double engfuelliqrho_(const double* p, const double* T, int s, const int* m) {
  const int g = EngFuelGasIndex(&s);
  return engliqrho_(p, T, m, &g);
}
double engfuelliqcp_(const double* p, const double* T, int s, const int* m) {
  const int g = EngFuelGasIndex(&s);
  return engliqcp_(p, T, m, &g);
}
