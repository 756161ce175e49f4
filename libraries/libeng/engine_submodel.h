// What the engine submodels of the gas path share: the checks and gas constants of the three-
// gas working mixture (air, fuel, burned gas), the closing of an initialisation, and the state
// of a gas volume held as a pressure and three partial densities.
#pragma once

#include "engine_gas.h"
#include "submodel.h"

constexpr int kEngGases = 3;
constexpr double kBarToPascal = 1e5;
constexpr double kGramToKilogram = 0.001;
constexpr double kLitreToCubicMetre = 0.001;

// engcheckmixture_ for gases 1 to 3 when the mixture index lies in 1..100 (the range check of
// the caller reports the others).
void EngCheckWorkingMixture(int mixture);
// r[0..2]: the gas constants of gases 1 to 3.
void EngWorkingGasConstants(int mixture, double* r);

// The closing of an initialisation: a warning goes on, a fatal error prints the fatal line and
// the terminating line ("Terminating the program.\n", or with a leading newline) and stops.
void EngCloseInit(const char* code, int instance, int level, bool newlineBeforeTerminating = false);
// Prints text on the error stream and raises the level.
void EngCheckMessage(const char* text, int* level, int to = kSubmodelFatal);

// y = x / sum(x) for the three fractions.
void EngNormalise(const double* x, double* y);

// Temperature p / sum(rho_i r_i) of a volume [K, Pa]; below 100 K, or when the densities
// give no positive finite denominator (an empty volume), a panic step reduction is requested
// and floor is returned.
double EngVolumeTemperature(double p, const double* rho, const double* r, double floor);
// Mass fractions rho_i / rho and the returned rho = sum(rho_i). An empty volume (rho not a
// positive finite number) keeps the fractions y already holds.
double EngVolumeComposition(const double* rho, double* y);

// Pressure derivative [Pa/s] of a volume V [m3] changing at dV [m3/s], holding the partial
// densities rho_i of the sum rho, mass fractions y and gas mass M at (T, p), from the density
// derivatives drho_i and the mass flow mdot, enthalpy flow hdot and heat flow into the gas.
// An empty volume takes the limit of the balance for a vanishing mass.
double EngVolumePressureRate(double T, double p, const double* rho, double rhoSum, const double* y,
                             double M, double V, double dV, double mdot, double hdot, double heat,
                             const double* drho, int mixture, const double* r);

// Initial partial densities of a volume from the fractions x (normalised here), the pressure
// [bar] and the temperature, when the run needs initialisation. Densities that were already
// set give the "set final values" warning of the submodel first.
void EngInitialDensities(const char* code, int instance, const double* x, double pressureBar,
                         double T, const double* r, double* rho);

// Check texts of one poppet valve; headBound is a format of the bound 2 w + stem [mm].
struct EngValveGeometryTexts {
  const char* stem;
  const char* seatWidth;
  const char* head;
  const char* headBound;
  const char* seatAngle;
};
// Fatal checks of a valve of head diameter head, seat width, stem diameter [mm] and seat angle
// [degree]: positive stem and width, head > 2 width + stem, angle in ]0, 90[.
void EngCheckValveGeometry(double head, double width, double stem, double seat,
                           const EngValveGeometryTexts& texts, int* level);
