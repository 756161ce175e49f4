// ENGMD02, the working gas of the engine: the three-gas mixture of fresh air, fuel vapour and
// burned gas of a fuel CxHyOz, with the liquid fuel and its stoichiometric data.
//
// Parameters, numbered from 0: reals 0 to 2 the atoms x, y, z, 3 the heating value [kJ/kg],
// 4 and 5 the constant density [kg/m**3] and specific heat [J/kg/K] of the liquid fuel, 6 its
// latent heat [J/kg] at the temperature 7 [K]; integers 0 the mixture index, 1 the thermal-
// hydraulic fluid of the liquid fuel, 2 the liquid properties (1 that fluid, 2 the constants),
// 3 the gas properties (1 constant, 2 linear, 3 PN, 4 Janaf); texts 0 to 11 the gas data files,
// air, fuel and burned gas for each gas properties mode in that order.
#include <algorithm>
#include <cstdlib>

#include "engine_gas.h"
#include "engine_library.h"
#include "korcore.h"
#include "submodel.h"

namespace {

constexpr const char* kCode = "ENGMD02";

// Combustion chemistry of the stoichiometric mixture with air of 21 % oxygen by mole.
constexpr double kAirMolarMass = 28.85264;
constexpr double kNitrogenPerOxygen = 3.761904761904762;  // 79 / 21
constexpr double kAfrFactor = 137.3935238095238;          // kAirMolarMass * 100 / 21
constexpr double kCarbon = 12, kHydrogen = 1.008, kOxygen = 16;
constexpr double kCO2 = 44.011, kH2O = 18.016, kN2 = 28.016;

void Raise(int* level, int to) { RaiseErrorLevel(level, to); }

void Message(const char* text, int* level, int to) {
  KorFprintf(stderr, "%s", text);
  Raise(level, to);
}

// Atom count check: negative is fatal, above 100 a warning.
void CheckAtoms(double value, const char* negative, const char* large, int* level) {
  if (value < 0)
    Message(negative, level, kSubmodelFatal);
  else if (value > 100)
    Message(large, level, kSubmodelWarning);
}

void CheckIntegers(const int* ip, int* level) {
  if (ip[0] < 1 || ip[0] > 100)
    Message("\nmixture index must be in range [1..100].\n", level, kSubmodelFatal);
  if (ip[1] < 1 || ip[1] > 100)
    Message("\nindex of thermal hydraulic fluid must be in range [1..100].\n", level,
            kSubmodelFatal);
  if (ip[2] < 1 || ip[2] > 2)
    Message("\nliquid fuel properties must be in range [1..2].\n", level, kSubmodelFatal);
  if (ip[3] < 1 || ip[3] > 4)
    Message("\ngas properties must be in range [1..4].\n", level, kSubmodelFatal);
}

// The three data arrays of one gas properties mode, released with the object.
struct GasFiles {
  double* values[3] = {nullptr, nullptr, nullptr};
  int counts[3] = {0, 0, 0};
  ~GasFiles() {
    for (double* v : values) std::free(v);
  }
};

// The gas-model code a file's first value names; a value no int holds (NaN among them) names no
// model, which the look-up reports as a corrupted file.
int GasModelCode(double value) {
  return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : 0;
}

}  // namespace

void engmd02pre_(const int* instance, double* rp, const int* ip, char** sp, double* afr) {
  const int inst = *instance;
  const double x = rp[0], y = rp[1], z = rp[2];
  int s = kSubmodelOk;
  CheckAtoms(x, "\nThe x value in CxHyOz must be positive.\n",
             "\nThe x value in CxHyOz should be in range [0..100].\n", &s);
  CheckAtoms(y, "\nThe y value in CxHyOz must be positive.\n",
             "\nThe y value in CxHyOz should be in range [0..100].\n", &s);
  CheckAtoms(z, "\nhe z value in CxHyOz must be positive.\n",
             "\nThe z value in CxHyOz should be in range [0..100].\n", &s);

  KorFprintf(stdout, "\n--------------- Gas definition ---------------\n");
  if (ip[2] == 1)
    KorFprintf(stdout,
               "\nStandard Thermal Hydraulic fluid properties defined in TFFDx are used for "
               "liquid fuel with index %d.\n",
               ip[1]);
  else if (ip[2] == 2)
    KorFprintf(stdout, "\nConstant fluid properties defined in %s are used for liquid fuel.\n",
               kCode);
  KorFprintf(stdout, "\n------------------------------------------------\n");

  if (rp[3] <= 0)
    Message("\nThe fuel heating value must be strictly positive.\n", &s, kSubmodelFatal);
  else if (rp[3] > 1e6)
    Message("\nThe fuel heating value must be in range ]0..1e6] kJ/kg.\n", &s, kSubmodelWarning);
  if (rp[6] < 0)
    Message("\nThe fuel latent heat of evaporation at reference temperature must be positive.\n",
            &s, kSubmodelFatal);
  if (rp[7] <= 0)
    Message(
        "\nThe reference temperature for fuel latent heat of evaporation must be strictly "
        "positive.\n",
        &s, kSubmodelFatal);
  else if (rp[7] > 500)
    Message(
        "\nThe reference temperature for fuel latent heat of evaporation must be in range "
        "]0..500] K.\n",
        &s, kSubmodelWarning);
  if (ip[2] == 2) {
    if (rp[4] <= 0)
      Message("\nThe constant density of liquid fuel must be strictly positive.\n", &s,
              kSubmodelFatal);
    else if (rp[4] > 5000)
      Message("\nThe constant density of liquid fuel must be in range ]0..5000] kg/m**3.\n", &s,
              kSubmodelWarning);
    if (rp[5] <= 0)
      Message("\nThe constant specific heat of liquid fuel must be strictly positive.\n", &s,
              kSubmodelFatal);
    else if (rp[5] > 10000)
      Message("\nThe constant specific heat of liquid fuel must be in range ]0..10000] J/kg/K.\n",
              &s, kSubmodelWarning);
  }
  CheckIntegers(ip, &s);
  CloseSubmodelInit(kCode, inst, s);

  const double heatingValue = rp[3] * 1000;  // J/kg
  const int mixture = ip[0], mode = ip[3];
  const double fuelMolarMass = kCarbon * x + kHydrogen * y + kOxygen * z;
  const double oxygenDemand = x + y / 4 - z / 2;
  const double nitrogen = kNitrogenPerOxygen * oxygenDemand;
  const double moles = x + y / 2 + nitrogen;
  const double burnedMolarMass = nitrogen / moles * kN2 + x / moles * kCO2 + y / 2 / moles * kH2O;

  static const char* const kNames[3] = {"Air", "Fuel", "Burned"};
  const double molarMasses[3] = {kAirMolarMass, fuelMolarMass, burnedMolarMass};
  GasFiles files;
  for (int k = 0; k < 3; ++k) {
    const char* name = sp ? sp[3 * (mode - 1) + k] : nullptr;
    if (!name || !EngReadNumbers(name, &files.values[k], &files.counts[k])) s = kSubmodelFatal;
  }
  int codes[3] = {0, 0, 0};
  if (s != kSubmodelFatal)
    for (int k = 0; k < 3; ++k) {
      codes[k] = engfindgasmodel_(GasModelCode(files.values[k][0]), kNames[k], "libeng");
      if (codes[k] < 1) s = kSubmodelFatal;
      files.values[k][0] = codes[k];
    }
  if (s != kSubmodelFatal)
    for (int k = 0; k < 3; ++k)
      s = std::max(s, EngCheckPropertyCount(codes[k], files.counts[k], kNames[k], mode));
  for (int k = 0; k < 3 && s != kSubmodelFatal; ++k) {
    const int gas = k + 1;
    s = std::max(s, eng_correct_M_mass(files.values[k], molarMasses[k]));
    s = std::max(s, EngRegister3GasProp(files.values[k], kNames[k], &mixture, &gas));
  }
  if (s != kSubmodelFatal) {
    if (mode == 1) {
      KorFprintf(
          stderr,
          "\nBe careful, 'constant' gas properties mode is used for the gas mixture index %d.\n",
          mixture);
      KorFprintf(stderr,
                 "\nThis can lead to inaccurate results if the gas temperature is different from "
                 "the temperature at which the properties are set.\n");
      KorFprintf(stderr,
                 "\nPlease, refer to the documentation of %s instance %d for more details.\n",
                 kCode, inst);
    }
    *afr = oxygenDemand * kAfrFactor / fuelMolarMass;
    int status = 0;
    const int one = 1;
    fuel_sto_Oz_(&mixture, &x, &y, &z, &heatingValue, afr, &status, &one);
    const double liquid[8] = {static_cast<double>(ip[2] - 1),
                              rp[4],
                              0,
                              rp[5],
                              0,
                              rp[6],
                              rp[7],
                              ip[2] == 1 ? static_cast<double>(ip[1]) : 0.0};
    EngRegisterLiquid(liquid, 3, &mixture);
  }
  if (s == kSubmodelWarning) KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, inst);
  if (s == kSubmodelFatal) {
    KorFprintf(stderr, "\nFatal error in %s instance %d.\n", kCode, inst);
    KorFprintf(stderr, "\nTerminating the program.\n");
    KorExit(1);
  }
}

void engmd02in_(const int* instance, double* rp, const int* ip, char**, double*) {
  int s = kSubmodelOk;
  CheckIntegers(ip, &s);
  CloseSubmodelInit(kCode, *instance, s);
  rp[3] *= 1000;  // the heating value in J/kg from here on
}
