// Gear-box oil table: for up to ten oils, identified by a fluid index 1..10, the oil data
// that transmission submodels need. A fluid-data submodel (TROP2A) defines the data of one
// oil with the setters; consumers read it with getters that accept an item only when it
// was defined exactly once for that index.
//
// One table per GlobalSystem, in the property slot "TR_OIL", created by the first setter
// call. The end of a run clears the definition counters (the values stay); the table is
// released with its system. Every argument is passed by address.
#pragma once

#include <cstdint>

constexpr int kTrOilFluids = 10;

// Rows of the definition counters, one per definable item.
enum TrOilItem : int {
  kTrOilDensity = 0,
  kTrOilSplines = 1,
  kTrOilViscosityPoints = 2,
  kTrOilTemperature = 3,
  kTrOilVolume = 4,
  kTrOilBulkModulus = 5,
  kTrOilViscoPressureCoef = 6,
  kTrOilAbsoluteViscosity = 7,
  kTrOilViscosity = 8,
  kTrOilItemCount = 9,
};

// Handles of 1-D linear splines over temperature; a kinematic-viscosity handle of -1
// means: use the viscosity points.
struct TrOilSplines {
  int32_t density;
  int32_t kinematicViscosity;
  int32_t thirdProperty;
};

// Three temperatures [K], then the kinematic viscosities [mm2/s] at them.
struct TrOilViscosityPoints {
  double temperature[3];
  double viscosity[3];
};

struct TrOilSystem {
  double density[kTrOilFluids];
  TrOilSplines splines[kTrOilFluids];
  TrOilViscosityPoints viscosityPoints[kTrOilFluids];
  double temperature[kTrOilFluids];
  double volume[kTrOilFluids];
  double bulkModulus[kTrOilFluids];
  double viscoPressureCoef[kTrOilFluids];
  double absoluteViscosity[kTrOilFluids];
  double viscosity[kTrOilFluids];
  int32_t counters[kTrOilItemCount][kTrOilFluids];
};

// The current system's table, created when the system has none.
TrOilSystem* GetGlobalTrOilSystem();
// A new zero-filled table whose counter reset is registered as an end-of-run callback.
TrOilSystem* InitGlobalTrOilSystem();
// End-of-run callback: clears every counter of the current system's table.
void ResetTrOilCounters(int exitCode, int argument);

// Setters: store the item of the fluid index and count one more definition.
void tr_oil_set_density_(const int* fluid, const double* value);
void tr_oil_set_splines_(const int* fluid, const int* densitySpline,
                         const int* kinematicViscositySpline, const int* thirdPropertySpline);
// Also switches the kinematic viscosity to the points (spline handle -1).
void tr_oil_set_viscosity_points_(const int* fluid, const double* temperatures,
                                  const double* viscosities);
void tr_oil_set_temperature_(const int* fluid, const double* value);
void tr_oil_set_volume_(const int* fluid, const double* value);
void tr_oil_set_bulk_modulus_(const int* fluid, const double* value);
void tr_oil_set_visco_pressure_coef_(const int* fluid, const double* value);
void tr_oil_set_absolute_viscosity_(const int* fluid, const double* value);
void tr_oil_set_viscosity_(const int* fluid, const double* value);

// Getters: the value defined exactly once; otherwise a fatal message and the stop.
double tr_oil_get_density_(const int* fluid);
double tr_oil_get_viscosity_(const int* fluid);
double tr_oil_get_absolute_viscosity_(const int* fluid);
double tr_oil_get_visco_pressure_coef_(const int* fluid);
double tr_oil_get_bulk_modulus_(const int* fluid);
double tr_oil_get_volume_(const int* fluid);
double tr_oil_get_temperature_(const int* fluid);

// Temperature laws; disc is handed to getlspl with the spline handle. The viscosity
// points take the temperature in degrees Celsius; the splines take it as given.
double tr_oil_density_at_(const int* fluid, const double* temperature, const int* disc);
double tr_oil_third_property_at_(const int* fluid, const double* temperature, const int* disc);
// Kinematic viscosity [m2/s].
double tr_oil_kinematic_viscosity_at_(const int* fluid, const double* temperature, const int* disc);
double tr_oil_dynamic_viscosity_at_(const int* fluid, const double* temperature, const int* disc);

// Double-logarithmic viscosity law ln(ln nu) = a + b ln T fitted through the n points
// and evaluated at temperature [K]; status 1 (singular fit) gives result 0.
void tr_oil_viscosity_fit_(const double* temperature, const int* n, const double* viscosities,
                           const double* temperatures, double* result, int* status);
