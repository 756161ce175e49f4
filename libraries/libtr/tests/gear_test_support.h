// Fixture of the transmission tests: the signal-block fixture (current system, recorded
// messages, scratch files, discontinuity mode) with the first-call flag, power outputs
// and the gear-box oil of a fluid index at hand.
#pragma once

#include <cmath>
#include <string>

#include "gear_library.h"
#include "signal_test_support.h"

class GearTest : public SignalTest {
 protected:
  // The first model evaluation after initialisation, or a later one.
  void SetFirstCall(bool first) { system->firstCall = first ? 1 : 0; }
  // Power outputs requested by the run options in an output evaluation.
  void SetPowerOutputs(bool on) {
    system->simOptions->outputOptions = on ? 2 : 0;
    system->runFlags->outputCall = 1;
  }
  // Defines every item that the gears read for fluid, once.
  static void DefineOil(int fluid, double density, double viscosity, double volume,
                        double absoluteViscosity, double viscoPressure) {
    tr_oil_set_density_(&fluid, &density);
    tr_oil_set_viscosity_(&fluid, &viscosity);
    tr_oil_set_volume_(&fluid, &volume);
    tr_oil_set_absolute_viscosity_(&fluid, &absoluteViscosity);
    tr_oil_set_visco_pressure_coef_(&fluid, &viscoPressure);
  }
  // The fatal getter texts for an undefined oil item.
  static std::string UndefinedOil(const std::string& words, int fluid) {
    const std::string k = std::to_string(fluid);
    return "\nFatal error : the oil " + words + " isn't defined for fluid indexed " + k +
           ". Add a fluid data icon on your sketch with a value of fluid index at " + k +
           ".\nTerminating the program.\n";
  }
  // The range report of checkvalue and its stop.
  static std::string RangeReport(const std::string& code, int instance, const std::string& title,
                                 const std::string& value) {
    return "\nSubmodel " + code + " instance " + std::to_string(instance) + "\n" + title +
           "\nValue is " + value + "\n\nTerminating program\n\n";
  }
};

constexpr double kRpm = 0.10471975511966;  // rev/min to rad/s
constexpr double kPiTest = 3.141592653589793;
