/*
 * Keeps the oil data that fluid-data submodels publish and transmission submodels read, in one
 * table per system reached through a property slot. Setters pass through DefineItem, which checks
 * the fluid index, creates the table if needed and raises a counter; readers only look the table
 * up and never create it. The single-value getters demand a count of exactly one, while the
 * temperature laws accept one or more. Setters must therefore run before readers within the same
 * run, because the counters are cleared at its end. A refused index or missing data ends the
 * program through KorExit.
 */
#include "gear_oil_table.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "korcore.h"
#include "splines.h"
#include "tr_numeric.h"

namespace {

// Slot of "TR_OIL" in the property registry: the same for every system of the process.
int trOilIndex = -1;

constexpr double kCelsiusToKelvin = 273.15;

// Null in two cases: no setter has looked up the property index yet, or this system's slot is
// still empty. Callers test the result before using it.
TrOilSystem* CurrentTable() {
  if (trOilIndex < 0) return nullptr;
  return static_cast<TrOilSystem*>(*KorGetPropertySlot(trOilIndex));
}

// Frees the current system's table just before the system is destroyed.
void ReleaseTrOilSystem() {
  if (trOilIndex < 0) return;
  void** slot = KorGetPropertySlot(trOilIndex);
  // The block comes from calloc, so it is returned with free, which accepts a null slot. Clearing
  // the slot afterwards lets a later GetGlobalTrOilSystem build a new table instead of handing out
  // released memory.
  std::free(*slot);
  *slot = nullptr;
}

// The tables hold ten entries per item; an index outside 1..10 is refused here, whoever
// the caller is.
int FluidSlot(const int* fluid) {
  if (*fluid < 1 || *fluid > kTrOilFluids) {
    KorFprintf(stderr,
               "\nFatal error : the gear box oil fluid index %d must be in range [1..%d].\n",
               *fluid, kTrOilFluids);
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  }
  // Index 1 becomes column 0 and index 10 becomes column 9. Reaching this line with a refused
  // index is excluded only because KorExit does not return.
  return *fluid - 1;
}

// The table of the current system and the slot of the fluid, for a setter of item.
TrOilSystem* DefineItem(const int* fluid, TrOilItem item, int* slot) {
  *slot = FluidSlot(fluid);
  // The index has been checked by now, so a refused one neither creates a table nor touches a
  // counter. A second definition of the same item overwrites the value but leaves the count at 2,
  // which GetItem rejects.
  TrOilSystem* table = GetGlobalTrOilSystem();
  ++table->counters[item][*slot];
  return table;
}

// The getter decision: the value when the item was defined exactly once.
double GetItem(const int* fluid, TrOilItem item, const char* words,
               double (TrOilSystem::*values)[kTrOilFluids]) {
  const int slot = FluidSlot(fluid);
  const TrOilSystem* table = CurrentTable();
  // A system without a table counts as zero definitions, so reading before any setter ends in the
  // "isn't defined" message. Two data icons that both use fluid index 3 give a count of 2 and the
  // "several times" message.
  const int count = table ? table->counters[item][slot] : 0;
  if (count == 1) return (table->*values)[slot];
  if (count < 1) {
    KorFprintf(stderr,
               "\nFatal error : the oil %s isn't defined for fluid indexed %d. Add a fluid data "
               "icon on your sketch with a value of fluid index at %d.\n",
               words, *fluid, *fluid);
  } else {
    KorFprintf(stderr,
               "\nFatal error : the oil %s is defined several times for fluid indexed %d. You "
               "must have a unique fluid data icon with a value of fluid index at %d.\n",
               words, *fluid, *fluid);
  }
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}

[[noreturn]] void UndeclaredThermalOil() {
  KorFprintf(stderr,
             "\nIndex of oil for a thermal transmission component does not correspond to an oil "
             "declared with TROP2A submodel.\n");
  KorFprintf(stderr, "\nCheck the submodel used for oil definition.\n");
  KorExit(1);
}

// The property splines of the fluid, for the temperature laws.
const TrOilSplines& RequireSplines(const int* fluid) {
  const int slot = FluidSlot(fluid);
  const TrOilSystem* table = CurrentTable();
  // One definition is enough here and repeats are tolerated: the setter overwrites the handles, so
  // the latest ones are used.
  if (!table || table->counters[kTrOilSplines][slot] < 1) UndeclaredThermalOil();
  return table->splines[slot];
}

}  // namespace

TrOilSystem* GetGlobalTrOilSystem() {
  // The registry index is looked up once and kept for the process, while the slot behind it is
  // fetched on each call because it belongs to the current system.
  if (trOilIndex < 0) trOilIndex = KorGetPropertyIndex("TR_OIL");
  void** slot = KorGetPropertySlot(trOilIndex);
  if (!*slot) *slot = InitGlobalTrOilSystem();
  return static_cast<TrOilSystem*>(*slot);
}

// Does not fill the slot itself: the caller must store the result there, since both callbacks
// registered here find the table through the slot. GetGlobalTrOilSystem calls it only for an empty
// slot, so the callbacks are registered once per table it creates. The zero fill from calloc is
// what makes every counter start at "not defined".
TrOilSystem* InitGlobalTrOilSystem() {
  auto* table = static_cast<TrOilSystem*>(std::calloc(1, sizeof(TrOilSystem)));
  if (!table) memoryerror("InitGlobalTrOilSystem");
  KorInstallAtEnd(ResetTrOilCounters, 0);
  KorInstallAtExit(ReleaseTrOilSystem);
  return table;
}

// Without this reset, the setters of a second run in the same system would raise the counts from 1
// to 2 and the getters would refuse data that is defined only once per run.
void ResetTrOilCounters(int, int) {
  if (TrOilSystem* table = CurrentTable())
    for (auto& row : table->counters)
      for (int32_t& count : row) count = 0;
}

void tr_oil_set_density_(const int* fluid, const double* value) {
  int slot;
  // The call on the left fills slot before the subscript reads it, an order that C++17 guarantees.
  // The other one-value setters depend on the same rule.
  DefineItem(fluid, kTrOilDensity, &slot)->density[slot] = *value;
}

void tr_oil_set_splines_(const int* fluid, const int* densitySpline,
                         const int* kinematicViscositySpline, const int* thirdPropertySpline) {
  int slot;
  DefineItem(fluid, kTrOilSplines, &slot)->splines[slot] =
      TrOilSplines{*densitySpline, *kinematicViscositySpline, *thirdPropertySpline};
}

void tr_oil_set_viscosity_points_(const int* fluid, const double* temperatures,
                                  const double* viscosities) {
  int slot;
  TrOilSystem* table = DefineItem(fluid, kTrOilViscosityPoints, &slot);
  TrOilViscosityPoints& points = table->viscosityPoints[slot];
  for (int i = 0; i < 3; ++i) {
    points.temperature[i] = temperatures[i];
    points.viscosity[i] = viscosities[i];
  }
  // Only the kinematic viscosity handle changes; density and third property keep their splines. Of
  // this setter and tr_oil_set_splines_, the one called last decides which viscosity law applies,
  // because the splines setter writes its own handle over the -1.
  table->splines[slot].kinematicViscosity = -1;
}

void tr_oil_set_temperature_(const int* fluid, const double* value) {
  int slot;
  DefineItem(fluid, kTrOilTemperature, &slot)->temperature[slot] = *value;
}

void tr_oil_set_volume_(const int* fluid, const double* value) {
  int slot;
  DefineItem(fluid, kTrOilVolume, &slot)->volume[slot] = *value;
}

void tr_oil_set_bulk_modulus_(const int* fluid, const double* value) {
  int slot;
  DefineItem(fluid, kTrOilBulkModulus, &slot)->bulkModulus[slot] = *value;
}

void tr_oil_set_visco_pressure_coef_(const int* fluid, const double* value) {
  int slot;
  DefineItem(fluid, kTrOilViscoPressureCoef, &slot)->viscoPressureCoef[slot] = *value;
}

void tr_oil_set_absolute_viscosity_(const int* fluid, const double* value) {
  int slot;
  DefineItem(fluid, kTrOilAbsoluteViscosity, &slot)->absoluteViscosity[slot] = *value;
}

void tr_oil_set_viscosity_(const int* fluid, const double* value) {
  int slot;
  DefineItem(fluid, kTrOilViscosity, &slot)->viscosity[slot] = *value;
}

double tr_oil_get_density_(const int* fluid) {
  return GetItem(fluid, kTrOilDensity, "density", &TrOilSystem::density);
}

double tr_oil_get_viscosity_(const int* fluid) {
  return GetItem(fluid, kTrOilViscosity, "viscosity", &TrOilSystem::viscosity);
}

double tr_oil_get_absolute_viscosity_(const int* fluid) {
  return GetItem(fluid, kTrOilAbsoluteViscosity, "absolute viscosity",
                 &TrOilSystem::absoluteViscosity);
}

double tr_oil_get_visco_pressure_coef_(const int* fluid) {
  return GetItem(fluid, kTrOilViscoPressureCoef, "visco pressure coefficient",
                 &TrOilSystem::viscoPressureCoef);
}

double tr_oil_get_bulk_modulus_(const int* fluid) {
  return GetItem(fluid, kTrOilBulkModulus, "bulk modulus", &TrOilSystem::bulkModulus);
}

double tr_oil_get_volume_(const int* fluid) {
  return GetItem(fluid, kTrOilVolume, "volume", &TrOilSystem::volume);
}

double tr_oil_get_temperature_(const int* fluid) {
  return GetItem(fluid, kTrOilTemperature, "temperature", &TrOilSystem::temperature);
}

double tr_oil_density_at_(const int* fluid, const double* temperature, const int* disc) {
  const int spline = RequireSplines(fluid).density;
  return getlspl(&spline, temperature, disc);
}

double tr_oil_third_property_at_(const int* fluid, const double* temperature, const int* disc) {
  const int spline = RequireSplines(fluid).thirdProperty;
  return getlspl(&spline, temperature, disc);
}

double tr_oil_kinematic_viscosity_at_(const int* fluid, const double* temperature,
                                      const int* disc) {
  const int slot = FluidSlot(fluid);
  const TrOilSystem* table = CurrentTable();
  if (!table) UndeclaredThermalOil();
  // The handle alone cannot show that a law exists: an untouched entry of the zero-filled table
  // holds 0, not -1, and would pass for a spline. The counts tell the two apart.
  const int defined =
      table->counters[kTrOilSplines][slot] + table->counters[kTrOilViscosityPoints][slot];
  const int spline = table->splines[slot].kinematicViscosity;
  if (defined >= 1 && spline != -1) return getlspl(&spline, temperature, disc) / 1e6;
  // The points stand in for the spline; without them there is no law at all.
  if (table->counters[kTrOilViscosityPoints][slot] < 1) UndeclaredThermalOil();
  const TrOilViscosityPoints& points = table->viscosityPoints[slot];
  // The fit takes the logarithm of the temperature, so it needs kelvin like the stored points: 40
  // degrees Celsius is evaluated at 313.15 K. The spline branch above uses the temperature
  // unconverted.
  const double kelvin = *temperature + kCelsiusToKelvin;
  const int n = 3;
  double nu = 0.0;
  int status = 0;
  tr_oil_viscosity_fit_(&kelvin, &n, points.viscosity, points.temperature, &nu, &status);
  if (status == kTrFitSingular) {
    KorFprintf(stderr,
               "\nUnable to compute coefficients alpha or beta for kinematic viscosity "
               "calculation: division by zero occured.\n");
    KorFprintf(stderr,
               "\nCheck the parameters of the fluid data icon: kinematic viscosities nu1, nu2, "
               "nu3 and their corresponding temperatures.\n");
    KorExit(1);
  }
  // The points are in mm2/s, so the fitted value is scaled to m2/s just as the spline value is: 46
  // becomes 4.6e-5.
  return nu * 1e-6;
}

double tr_oil_dynamic_viscosity_at_(const int* fluid, const double* temperature, const int* disc) {
  // The density always comes from a spline, so a fluid defined by viscosity points alone stops
  // here; it needs tr_oil_set_splines_ as well.
  const double density = tr_oil_density_at_(fluid, temperature, disc);
  return density * tr_oil_kinematic_viscosity_at_(fluid, temperature, disc);
}

void tr_oil_viscosity_fit_(const double* temperature, const int* n, const double* viscosities,
                           const double* temperatures, double* result, int* status) {
  const int count = *n > 0 ? *n : 0;
  std::vector<double> x(static_cast<size_t>(count)), y(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    x[static_cast<size_t>(i)] = std::log(temperatures[i]);
    // The double logarithm is finite only for viscosities above 1 in the unit given, which is why
    // the points stay in mm2/s until after the fit. For example 100 gives ln 100 = 4.605 and then
    // ln 4.605 = 1.527; the two exponentials at the end undo this.
    y[static_cast<size_t>(i)] = std::log(std::log(viscosities[i]));
  }
  int fit = kTrFitDone;
  double b = 0.0, a = 0.0;
  // The slope b comes back before the intercept a; swapping the two arguments would still compile
  // but give a wrong law.
  trlinfit_(&count, x.data(), y.data(), &fit, &b, &a);
  if (fit == kTrFitSingular) {
    *status = kTrFitSingular;
    *result = 0.0;
    return;
  }
  *status = kTrFitDone;
  *result = std::exp(std::exp(a + b * std::log(*temperature)));
}
