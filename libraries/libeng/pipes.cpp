// ENGPI01 and ENGPI02: a gas pipe as one lumped cell, a rigid adiabatic volume at one end and
// the momentum equation of the pipe flow with wall friction at the other. ENGPI01 has its
// flow end at port 1 and its volume at port 2, ENGPI02 the mirror image.
//
// Stores: rs[0] the friction factor at the top of the Reynolds grid, rs[1..3] the last mass
// fractions of the volume (kept while the volume is empty), rs[20] the volume V [m3], rs[21]
// the cross-section A [m2], rs[22..24] the gas constants; is[0] the friction table handle,
// is[1] the flow direction of the momentum equation.
#include <cmath>

#include "engine_flow.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "korcore.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Ports of one pipe, the flow end first. Flow-end mass flow: positive leaving the volume.
struct PipePorts {
  double* enthalpyFlow;      // out [J/s]
  double* massFlow;          // state [g/s]
  double* dMassFlow;         // out [g/s2]
  double* massFractionsOut;  // out [3]
  const double* temperatureBeyond;
  const double* pressureBeyond;   // [bar]
  const double* densitiesBeyond;  // [3]
  const double* temperature;      // volume, from the output function
  const double* pressure;         // state [bar]
  double* dPressure;              // out [bar/s]
  double* densities;              // states [3]
  double* dDensities;             // out [3]
  const double* enthalpyFlowIn;   // entering the volume end [J/s]
  const double* massFlowIn;       // [g/s]
  const double* massFractionsIn;  // [3]
  double* gasMass;                // out [g]
  double* frictionFactor;
  double* reynolds;
  double* volume;  // out [L]
};

void PipeInit(const char* code, const int* instance, double* rp, const int* ip, double* rs, int* is,
              const double* pressure, double* densities) {
  const int mixture = ip[0];
  EngCheckWorkingMixture(mixture);
  int level = kSubmodelOk;
  if (rp[0] <= 0) EngCheckMessage("\nInitial temperature must be > 0.\n", &level);
  if (rp[1] < 0 || rp[2] < 0 || rp[3] < 0)
    EngCheckMessage("\nInitial mass fraction must be >= 0.\n", &level);
  if (rp[1] + rp[2] + rp[3] == 0)
    EngCheckMessage("\nAt least one initial mass fraction must be different from zero.\n", &level);
  if (rp[4] <= 0) EngCheckMessage("\nDiameter of pipe must be > 0.\n", &level);
  if (rp[5] <= 0) EngCheckMessage("\nPipe lenght must be > 0.\n", &level);
  if (rp[6] < 0) EngCheckMessage("\nRelative roughness must be >= 0.\n", &level);
  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  EngCloseInit(code, *instance, level);

  rp[4] *= kMillimetreToMetre;
  rp[5] *= kMillimetreToMetre;
  const double D = rp[4];
  rs[21] = kPi * D * D * 0.25;
  rs[20] = rs[21] * rp[5];
  EngWorkingGasConstants(mixture, rs + 22);
  EngNormalise(rp + 1, rs + 1);
  is[1] = 1;  // the flow direction before the first evaluation
  EngInitialDensities(code, *instance, rp + 1, *pressure, rp[0], rs + 22, densities);
}

void PipeCalc(const PipePorts& port, const double* rp, const int* ip, double* rs, int* is) {
  const int mixture = ip[0];
  const double m1 = *port.massFlow * kGramToKilogram;
  const double m2 = *port.massFlowIn * kGramToKilogram;
  const double pBeyond = *port.pressureBeyond * kBarToPascal;
  const double p = *port.pressure * kBarToPascal;
  const double T = *port.temperature;
  if (isoutputcall()) engchecktrange_(&p, &T, kEngGases, &mixture);

  double yBeyond[kEngGases];
  EngNormalise(port.densitiesBeyond, yBeyond);
  double* y = rs + 1;
  const double rho = EngVolumeComposition(port.densities, y);
  const double V = rs[20], A = rs[21];
  const double* r = rs + 22;

  double velocity, dm1, H1, deliveredToVolume[kEngGases];
  engpipifr(&pBeyond, port.temperatureBeyond, &p, &T, &m1, &rp[4], &rp[6], &rp[5], &A,
            port.reynolds, &velocity, port.frictionFactor, &dm1, &H1, &rs[0], yBeyond, y,
            port.massFractionsOut, deliveredToVolume, kEngGases, &mixture, &is[0], &is[1], r);
  *port.enthalpyFlow = H1;

  const double* c2 = m2 >= 0 ? port.massFractionsIn : y;
  const double* c1 = m1 >= 0 ? y : deliveredToVolume;
  const double M = V * rho;
  double drho[kEngGases];
  for (int i = 0; i < kEngGases; ++i) drho[i] = (c2[i] * m2 - c1[i] * m1) / V;
  const double dp = EngVolumePressureRate(T, p, port.densities, rho, y, M, V, 0, m2 - m1,
                                          *port.enthalpyFlowIn - H1, 0, drho, mixture, r);
  for (int i = 0; i < kEngGases; ++i) port.dDensities[i] = drho[i];
  if (isfixedsteprun())
    for (int i = 0; i < kEngGases; ++i)
      if (port.densities[i] < 1e-12) port.densities[i] = 0;

  *port.dMassFlow = dm1 / kGramToKilogram;
  *port.dPressure = dp / kBarToPascal;
  *port.gasMass = M / kGramToKilogram;
  *port.volume = V / kLitreToCubicMetre;
}

}  // namespace

void engpi01in_(const int* instance, double* rp, const int* ip, double* rs, int* is, double*,
                double* pressure2, double* densities2) {
  PipeInit("ENGPI01", instance, rp, ip, rs, is, pressure2, densities2);
}

double engpi01out_(const int*, double* pressure2, double* densities2, double*, const int*,
                   double* rs, int*, const int*) {
  return EngVolumeTemperature(*pressure2 * kBarToPascal, densities2, rs + 22, 100);
}

void engpi01_(const int*, double* enthalpyFlow1, double* massFlow1, double* dMassFlow1,
              double* massFractions1, double* temperatureBeyond1, double* pressureBeyond1,
              double* densitiesBeyond1, double* temperature2, double* pressure2, double* dPressure2,
              double* densities2, double* dDensities2, double* enthalpyFlowIn2, double* massFlowIn2,
              double* massFractionsIn2, double* gasMass, double* frictionFactor, double* reynolds,
              double* volume, double* rp, const int* ip, double* rs, int* is, const int*) {
  PipeCalc(
      {enthalpyFlow1, massFlow1, dMassFlow1, massFractions1, temperatureBeyond1, pressureBeyond1,
       densitiesBeyond1, temperature2, pressure2, dPressure2, densities2, dDensities2,
       enthalpyFlowIn2, massFlowIn2, massFractionsIn2, gasMass, frictionFactor, reynolds, volume},
      rp, ip, rs, is);
}

void engpi02in_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* pressure1, double* densities1, double*) {
  PipeInit("ENGPI02", instance, rp, ip, rs, is, pressure1, densities1);
}

double engpi02out_(const int*, double* pressure1, double* densities1, double*, const int*,
                   double* rs, int*, const int*) {
  return EngVolumeTemperature(*pressure1 * kBarToPascal, densities1, rs + 22, 100);
}

void engpi02_(const int*, double* temperature1, double* pressure1, double* dPressure1,
              double* densities1, double* dDensities1, double* enthalpyFlowIn1, double* massFlowIn1,
              double* massFractionsIn1, double* enthalpyFlow2, double* massFlow2,
              double* dMassFlow2, double* massFractions2, double* temperatureBeyond2,
              double* pressureBeyond2, double* densitiesBeyond2, double* gasMass,
              double* frictionFactor, double* reynolds, double* volume, double* rp, const int* ip,
              double* rs, int* is, const int*) {
  PipeCalc(
      {enthalpyFlow2, massFlow2, dMassFlow2, massFractions2, temperatureBeyond2, pressureBeyond2,
       densitiesBeyond2, temperature1, pressure1, dPressure1, densities1, dDensities1,
       enthalpyFlowIn1, massFlowIn1, massFractionsIn1, gasMass, frictionFactor, reynolds, volume},
      rp, ip, rs, is);
}
