// The working mixture, initialisation closing and gas-volume state shared by the engine
// submodels of the gas path.
#include "engine_submodel.h"

#include <cmath>

#include "korcore.h"

void EngCheckWorkingMixture(int mixture) {
  // Mixture numbers outside 1 to 100 are skipped silently, so reporting them is left to the
  // caller.
  if (mixture < 1 || mixture > 100) return;
  for (int g = 1; g <= kEngGases; ++g) {
    int gas = g;
    engcheckmixture_(&mixture, &gas);
  }
}

void EngWorkingGasConstants(int mixture, double* r) {
  for (int g = 1; g <= kEngGases; ++g) r[g - 1] = enggetr_(&mixture, &g);
}

// Returns after a warning but ends the run with exit code 1 from kSubmodelFatal upwards, so an
// initialisation can gather all its messages first and call this last.
void EngCloseInit(const char* code, int instance, int level, bool newlineBeforeTerminating) {
  if (level == kSubmodelWarning) {
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", code, instance);
  } else if (level >= kSubmodelFatal) {
    KorFprintf(stderr, "\nFatal error in %s instance %d.\n", code, instance);
    KorFprintf(stderr, newlineBeforeTerminating ? "\nTerminating the program.\n"
                                                : "Terminating the program.\n");
    KorExit(1);
  }
}

void EngCheckMessage(const char* text, int* level, int to) {
  KorFprintf(stderr, "%s", text);
  RaiseErrorLevel(level, to);
}

void EngNormalise(const double* x, double* y) {
  const double sum = x[0] + x[1] + x[2];
  for (int i = 0; i < kEngGases; ++i) y[i] = x[i] / sum;
}

// Ideal gas law over the partial densities: with p = 101325, rho = {1.2, 0, 0} and r[0] = 287, T =
// 101325 / 344.4, about 294 K. An unusable denominator or a result below 100 K requests a smaller
// step and returns floor instead.
double EngVolumeTemperature(double p, const double* rho, const double* r, double floor) {
  const double denominator = rho[0] * r[0] + rho[1] * r[1] + rho[2] * r[2];
  if (denominator > 0 && std::isfinite(denominator)) {
    const double T = p / denominator;
    if (!(T < 100)) return T;
  }
  RequestPanicStepReduction();
  return floor;
}

double EngVolumeComposition(const double* rho, double* y) {
  const double sum = rho[0] + rho[1] + rho[2];
  // When the sum is unusable, y keeps its previous fractions, which EngVolumePressureRate then
  // relies on; the sum is still returned so the caller can pass it on.
  if (sum > 0 && std::isfinite(sum))
    for (int i = 0; i < kEngGases; ++i) y[i] = rho[i] / sum;
  return sum;
}

double EngVolumePressureRate(double T, double p, const double* rho, double rhoSum, const double* y,
                             double M, double V, double dV, double mdot, double hdot, double heat,
                             const double* drho, int mixture, const double* r) {
  const double dSum = drho[0] + drho[1] + drho[2];
  if (rhoSum > 0 && std::isfinite(rhoSum) && M > 0) {
    double dTdt, dpdt, dy[kEngGases];
    engmixdtdt_(&dTdt, &dpdt, drho, &dSum, dy, &T, &p, rho, &rhoSum, y, &M, &mdot, &hdot, &dV,
                &heat, kEngGases, &mixture, r);
    return dpdt;
  }
  // rho dT/dt and rho dR/dt stay finite as the mass vanishes: with the kept fractions,
  // dp/dt = R [(hdot - mdot u + heat - p dV) / V - sum drho_i (h_i - r_i T) + S u] / cv
  //         + T sum drho_i r_i.
  double R = 0, drhoR = 0;
  for (int i = 0; i < kEngGases; ++i) {
    // Negative kept fractions are left out of R, whereas density rates count with either sign.
    if (y[i] > 0) R += y[i] * r[i];
    drhoR += drho[i] * r[i];
  }
  const double cv = engmixcv_(&p, &T, y, kEngGases, &mixture);
  double rate = T * drhoR;
  if (cv > 0) {
    const double u = engmixh_(&p, &T, y, kEngGases, &mixture) - R * T;
    // Density rates take the place of the fractions here, so the result is the sum of drho_i h_i
    // rather than a specific enthalpy.
    const double drhoH = engmixh_(&p, &T, drho, kEngGases, &mixture);
    rate += R * ((hdot - mdot * u + heat - p * dV) / V - drhoH + T * drhoR + dSum * u) / cv;
  }
  return rate;
}

void EngInitialDensities(const char* code, int instance, const double* x, double pressureBar,
                         double T, const double* r, double* rho) {
  // Densities are left untouched unless initial values are needed.
  if (!initnec()) return;
  if (rho[0] + rho[1] + rho[2] != 0) {
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", code, instance);
    KorFprintf(stderr, "The component is not compatible with the 'set final values' option.\n");
    KorFprintf(stderr,
               "The initial densities will be initialized from mass fractions and temperature.\n");
  }
  double y[kEngGases];
  EngNormalise(x, y);
  const double R = y[0] * r[0] + y[1] * r[1] + y[2] * r[2];
  // Pure gas with R = 287 at 1 bar and 300 K gives 100000 / 86100, about 1.16 kg/m**3.
  const double density = pressureBar * kBarToPascal / (R * T);
  for (int i = 0; i < kEngGases; ++i) rho[i] = y[i] * density;
}

void EngCheckValveGeometry(double head, double width, double stem, double seat,
                           const EngValveGeometryTexts& texts, int* level) {
  if (stem < 0) EngCheckMessage(texts.stem, level);
  if (width < 0) EngCheckMessage(texts.seatWidth, level);
  // The head must strictly exceed the stem plus both seat widths: with width 2 and stem 6, a head
  // of 10 is rejected. headBound serves as the format string, so it must take exactly one double.
  if (head <= 2 * width + stem) {
    EngCheckMessage(texts.head, level);
    KorFprintf(stderr, texts.headBound, 2 * width + stem);
  }
  if (seat <= 0 || seat >= 90) EngCheckMessage(texts.seatAngle, level);
}
