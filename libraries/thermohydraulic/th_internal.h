// Constants and small helpers shared by the sources of the thermal-hydraulic library.
#pragma once

#include <algorithm>
#include <cmath>

#include "expression.h"
#include "expression_object.h"
#include "korcore.h"
#include "ndspline.h"
#include "nlsolve.h"
#include "splines.h"
#include "thermohydraulic.h"

constexpr double kThRefPressure = 101300.0;  // Pa, reference state with 0 degC
constexpr double kThKelvin = 273.15;
constexpr double kThGasConstant = 8.3145107;  // J/(mol K)
constexpr double kThDefaultPsat = 2.5e8;      // Pa
constexpr double kThAirDensity = 1.293;       // kg/m3 at 101300 Pa and 273.15 K
constexpr double kThPaPerBar = 100000.0;
constexpr double kThPsatCap = 1e10;  // Pa
// Logarithms and powers of a pressure take at least this value (Pa), so that a pressure
// the guard has just set to 0 gives finite gas-phase terms.
constexpr double kThPressureFloor = 1.0;
// Where a vapour pressure of 0 would place a spline axis, the axis is placed at this value (Pa).
constexpr double kThAxisPressureFloor = 1000.0;

// A programming invariant of the library's callers: stops the run with a message naming
// the condition when it does not hold.
void ThRequire(bool holds, const char* condition);

inline double ThFloored(double p) { return std::max(p, kThPressureFloor); }

// The fluid of a node (its record pointer, rebound whenever the fluid table moves).
inline th_fluid* ThFluid(const ThhNode* node) { return node->fluid; }

// The record of an index that has been checked (CheckThFluidIndex), or null when no
// record can be had for it; no message.
th_fluid* ThFindFluid(int fi);

// Lower-limit test of a positive property (value > 0) with its limit state; true when the
// state says the value has reached 0 or less.
inline bool ThNotPositive(double value, int32_t* state) {
  const double zero = 0.0;
  int s = *state;
  llimit(&value, &zero, &s);
  *state = s;
  return s == -1;
}

// Pressure guard of the corrections: a pressure at or below 0 is set to 0 in the caller's
// variable and a panic step reduction is requested.
inline void ThGuardPressure(ThhNode* node) {
  if (*node->p <= 0) {
    *node->p = 0;
    RequestPanicStepReduction();
  }
}

// Runs body with the fluid's cavitation mode set to 0, restored afterwards (also when a
// fatal stop leaves the body).
template <class Body>
double ThWithoutCavitation(ThhNode* node, Body&& body) {
  struct Restore {
    th_fluid* fluid;
    int32_t saved;
    ~Restore() { fluid->cav_mode = saved; }
  } restore{ThFluid(node), ThFluid(node)->cav_mode};
  restore.fluid->cav_mode = 0;
  return body();
}

// A function of a node applied to a temporary node at (p, T, fi).
template <class Function, class... Values>
double ThAtPoint(double* p, double* t, int* fi, Function function, Values... values) {
  ThhNode node;
  tffilltempnode(&node, p, t, *fi);
  return function(&node, values...);
}

// Integral of the polytropic law from reference to p: (p^(1-1/n) - ref^(1-1/n)) / (1-1/n),
// or ln(p/ref) when n is 1.
inline double ThPolytropicIntegral(double p, double ref, double n) {
  p = ThFloored(p);
  ref = ThFloored(ref);
  if (n == 1.0) return std::log(p / ref);
  const double e = 1.0 - 1.0 / n;
  return (std::pow(p, e) - std::pow(ref, e)) / e;
}

// Law-text evaluation at (T in degC, p in Pa): the object takes T and P in barA.
double ThLawValue(int handle, double t, double p);
// First and second temperature derivatives of a one-variable law at T.
double ThLawDerivative(int handle, double t);
double ThLawSecondDerivative(int handle, double t);

// The reference density and the undissolved-gas mass fraction at reference conditions,
// computed with the registry flags set (shared by the registrations).
void ThComputeReferenceDensity(int fi);

// Unit lists of the viscosity (by its kind) and conductivity law texts.
const char* const* ThViscosityUnits(int visc_kind);
const char* const* ThConductivityUnits();
// Vapour density at pvaph and 273.15 K from the vapour's molar mass.
double ThVapourDensityAtReference(const th_fluid* fluid);

// The registry's no-warnings flag (0 while no registry exists).
inline bool ThNoWarnings() {
  ThhProps* root = GetGlobalThhProps();
  return root && root->no_warnings;
}

// The node of a number held in a submodel's real store; anything else stops the run.
ThhNode* ThNodeOfNumber(double id);
// 1 once the registry's property slot has been asked for in this process.
int ThRegistryIndexKnown();
