// ENGCH07, a rigid gas volume with seven gas ports and one thermal port, and the boundaries of
// the gas path: the pressure source ENGCS001, the temperature source ENGTS001 and the plugs
// ENGPL001 and ENGTFPL001.
//
// ENGCH07 parameters: ip[0] the mixture; rp[0] the initial temperature [K], rp[1] the volume
// (L, m3 from the initialisation on), rp[2..4] the initial mass fractions. rs[0..2]: the gas
// constants. A port mass flow is positive into the volume.
#include "engine_library.h"
#include "engine_submodel.h"
#include "korcore.h"

namespace {

// Checks the parameters of a gas volume and its boundary components, and computes how the state of
// the volume changes. For the volume, engch07in_ prepares the gas constants, the volume in m3 and
// the starting densities, which the later calls rely on. engch07out_ derives the temperature from
// pressure and densities, and engch07_ takes a temperature and turns the port flows into density
// and pressure rates. The pressure source converts its pressure, temperature and fractions into
// densities once, at initialisation.
constexpr const char* kVolume = "ENGCH07";
// Sizes the three port tables in engch07_, where entry k of each must belong to the same port.
constexpr int kVolumePorts = 7;

}  // namespace

void engch07in_(const int* instance, double* rp, const int* ip, double* rs, double* pressure,
                double* densities) {
  const int mixture = ip[0];
  // Gas constants are fetched only for an index in range; a bad one is left for CheckIntRange
  // below to report.
  if (mixture >= 1 && mixture <= 100) {
    EngCheckWorkingMixture(mixture);
    EngWorkingGasConstants(mixture, rs);
  }
  // The level is carried through all checks, so one run can report several wrong parameters before
  // EngCloseInit receives the result.
  int level = kSubmodelOk;
  if (rp[0] <= 0) EngCheckMessage("\nInitial temperature in the volume must be > 0.\n", &level);
  if (*pressure <= 0) EngCheckMessage("\nInitial pressure must be > 0.\n", &level);
  if (rp[1] <= 0) EngCheckMessage("\nTotal volume must be > 0.\n", &level);
  if (rp[2] < 0 || rp[3] < 0 || rp[4] < 0)
    EngCheckMessage("\nGas mass fractions must be >0.\n", &level);
  if (rp[2] + rp[3] + rp[4] == 0)
    EngCheckMessage("\nAt least one mass fraction must be different from zero.\n", &level);
  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  EngCloseInit(kVolume, *instance, level);
  // Converted in place, so this must happen exactly once per parameter set: 2 L becomes 0.002 m3,
  // and engch07_ reads it as m3.
  rp[1] *= kLitreToCubicMetre;
  EngInitialDensities(kVolume, *instance, rp + 2, *pressure, rp[0], rs, densities);
}

// Temperature is not stored as a state; it follows from the pressure, converted from bar to
// pascal, and the densities, using the constants left in rs by the initialisation.
double engch07out_(const int*, double* pressure, double* densities, double*, const int*,
                   double* rs) {
  return EngVolumeTemperature(*pressure * kBarToPascal, densities, rs, 10);
}

void engch07_(const int*, double* temperature, double* pressure, double* dPressure,
              double* densities, double* dDensities, double* enthalpyFlow1, double* massFlow1,
              double* massFractions1, double* enthalpyFlow2, double* massFlow2,
              double* massFractions2, double* enthalpyFlow3, double* massFlow3,
              double* massFractions3, double* enthalpyFlow4, double* massFlow4,
              double* massFractions4, double* enthalpyFlow5, double* massFlow5,
              double* massFractions5, double* enthalpyFlow6, double* massFlow6,
              double* massFractions6, double* enthalpyFlow7, double* massFlow7,
              double* massFractions7, double* heatFlow, double* gasMass,
              double* massFractionsInVolume, double* rp, const int* ip, double* rs) {
  // Gathering the separate port arguments into tables lets one loop treat all ports alike.
  const double* enthalpyFlows[kVolumePorts] = {enthalpyFlow1, enthalpyFlow2, enthalpyFlow3,
                                               enthalpyFlow4, enthalpyFlow5, enthalpyFlow6,
                                               enthalpyFlow7};
  const double* massFlows[kVolumePorts] = {massFlow1, massFlow2, massFlow3, massFlow4,
                                           massFlow5, massFlow6, massFlow7};
  const double* fractions[kVolumePorts] = {massFractions1, massFractions2, massFractions3,
                                           massFractions4, massFractions5, massFractions6,
                                           massFractions7};
  const int mixture = ip[0];
  const double p = *pressure * kBarToPascal, T = *temperature, V = rp[1];
  // The range check is made on output calls only, not at every evaluation of the rates.
  if (isoutputcall()) engchecktrange_(&p, &T, kEngGases, &mixture);

  double* y = massFractionsInVolume;
  // Must come before the port loop: it fills y, which outgoing flows need, and y is also the
  // caller's output array.
  const double rho = EngVolumeComposition(densities, y);
  const double M = V * rho;
  double mdot = 0, hdot = 0, inflow[kEngGases] = {0, 0, 0};
  for (int k = 0; k < kVolumePorts; ++k) {
    const double m = *massFlows[k] * kGramToKilogram;
    // Gas entering brings the port's composition, while gas leaving carries that of the volume. An
    // outflow of 2 g/s with y of 0.2, 0.3 and 0.5 adds -0.0004, -0.0006 and -0.001 kg/s to the
    // species sums.
    const double* c = m >= 0 ? fractions[k] : y;
    for (int i = 0; i < kEngGases; ++i) inflow[i] += c[i] * m;
    mdot += m;
    hdot += *enthalpyFlows[k];
  }
  double drho[kEngGases];
  // The volume is rigid, so each density rate is simply the net species mass flow divided by V.
  for (int i = 0; i < kEngGases; ++i) drho[i] = inflow[i] / V;
  const double dp = EngVolumePressureRate(T, p, densities, rho, y, M, V, 0, mdot, hdot, *heatFlow,
                                          drho, mixture, rs);
  for (int i = 0; i < kEngGases; ++i) dDensities[i] = drho[i];
  // In fixed-step runs, tiny or negative densities are set to 0 in the state itself. This comes
  // after the rates are computed, so they still rest on the earlier values.
  if (isfixedsteprun())
    for (int i = 0; i < kEngGases; ++i)
      if (densities[i] < 1e-12) densities[i] = 0;
  *dPressure = dp / kBarToPascal;
  *gasMass = M / kGramToKilogram;
}

void engcs001in_(const int* instance, double* rp, const int* ip, double* temperature,
                 double* pressure, double* densities) {
  const int mixture = ip[0];
  EngCheckWorkingMixture(mixture);
  int level = kSubmodelOk;
  if (*pressure <= 0) EngCheckMessage("\nThe output pressure must be strictly positive.\n", &level);
  if (*temperature <= 0)
    EngCheckMessage(
        "\nThe output temperature is below absolute zero. It must be strictly positive.\n", &level);
  if (rp[0] < 0 || rp[1] < 0 || rp[2] < 0)
    EngCheckMessage("\nGas mass fractions must be positive.\n", &level);
  if (rp[0] + rp[1] + rp[2] == 0)
    EngCheckMessage("\nAt least one gas mass fraction must be different from zero.\n", &level);
  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  // The checks are closed before the density is computed, because that divides by the temperature.
  EngCloseInit("ENGCS001", *instance, level);
  double y[kEngGases];
  EngNormalise(rp, y);
  // Ideal gas law in SI units: 1 bar, 300 K and a gas constant of 287 J/(kg K) give 100000 / 86100
  // = 1.161 kg/m3, which is then shared out by mass fraction.
  const double rho = *pressure * kBarToPascal / (engmixr_(y, kEngGases, &mixture) * *temperature);
  for (int i = 0; i < kEngGases; ++i) densities[i] = rho * y[i];
}

// A positive temperature returns at once; zero or below prints the message and closes the
// initialisation as fatal.
void engts001in_(const int* instance, double* rp) {
  if (rp[0] > 0) return;
  KorFprintf(stderr,
             "\nThe output temperature is below absolute zero. It must be strictly positive.\n");
  EngCloseInit("ENGTS001", *instance, kSubmodelFatal);
}

// A plug has nothing to prepare, so the arguments are left untouched.
void engpl001in_(const int*, double*, double*, double*) {}

void engtfpl001in_(const int*, double*, double*) {}
