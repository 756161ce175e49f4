// Properties of an engine gas mixture from the per-gas laws: specific heats, enthalpy, gas
// constant, density, ratio of specific heats, viscosity and conductivity with their mixing
// rules, the isentropic flow function and the energy balance of a gas volume.
//
// The model code of gas 1 selects the law of every gas. Which gases take part depends on the
// entry: cp, cv, mu, lambda and density sum the gases with y > 0; h, the record gas constant
// and the flow function's gas constant those with y != 0; gamma, nu and the second volume
// balance every gas. The entries run at every evaluation and allocate nothing.
#include <cmath>

#include "gas_internal.h"

namespace {

constexpr double kFloor = 1e-10;
// Square root of 8, the constant of the Wilke interaction term in MixTransport.
constexpr double kWilkeRoot8 = 2.8284271;

// Values of the other models pass through FlooredTransport and MixCp unchanged, negative ones
// included.
bool Saturates(int model) { return model == ENG_GAS_PN || model == ENG_GAS_JANAF; }

// Per-gas transport value with the once-only floor of the PN and Janaf laws.
double FlooredTransport(EngGas& gas, int model, double value, int g, int m, int flag,
                        const char* second, double T) {
  // A NaN fails the comparison with the floor, so for PN and Janaf it is replaced by 1e-10 just
  // like a value that is too small.
  if (!Saturates(model) || value >= kFloor) return value;
  // At T <= 0 the floor still applies but silently, and the flag stays clear so that a later call
  // at a positive temperature can report the gas.
  if (gas.warnFlags[flag - 1] == 0 && T > 0) {
    KorFprintf(stderr, "\nError in data of gas %d in mixture %d.\n", g, m);
    KorFprintf(stderr, "%s", second);
    gas.warnFlags[flag - 1] = 1;
  }
  return kFloor;
}

// Viscosity (lambda false) or conductivity of the mixture.
double MixTransport(const double* p, const double* T, const double* y, int n, const int* m,
                    bool conductivity, const char* entry) {
  EngGas* gases = EngMixtureGases(*m, n, entry);
  if (n <= 0) return 0;
  const int model = gases[0].degree;
  // Entries of value stay unset for gases with y <= 0, so each later read must repeat the y > 0
  // test.
  double value[ENG_MAX_GASES], weight[ENG_MAX_GASES];
  for (int i = 0; i < n; ++i) {
    if (!(y[i] > 0)) continue;
    EngGas& gas = gases[i];
    value[i] = conductivity
                   ? FlooredTransport(gas, model, EngGasLambdaLaw(gas, model, *p, *T), i + 1, *m, 4,
                                      "\nThermal conductivity is saturated to 1.e-10.\n", *T)
                   : FlooredTransport(gas, model, EngGasMuLaw(gas, model, *p, *T), i + 1, *m, 5,
                                      "\nAbsolute viscosity is saturated to 1.e-10.\n", *T);
  }
  double sum = 0;
  switch (model) {
    case ENG_GAS_CONSTANT:
    case ENG_GAS_LINEAR:
      for (int i = 0; i < n; ++i)
        if (y[i] > 0) sum += y[i] * value[i];
      return sum;
    case ENG_GAS_PN:
    case ENG_GAS_JANAF:
    case ENG_GAS_NASA:
      break;
    default:
      return 0;
  }
  if (model == ENG_GAS_NASA) {
    // Mole fractions over every gas.
    double moles = 0;
    // Example: y = 0.5 and 0.5 with molar masses 28 and 14 give 0.01786 + 0.03571 = 0.05357 moles,
    // hence weights 1/3 and 2/3.
    for (int k = 0; k < n; ++k) moles += y[k] / gases[k].molarMass;
    for (int k = 0; k < n; ++k) weight[k] = y[k] / gases[k].molarMass / moles;
  } else {
    // PN and Janaf put the mass fractions themselves into the Wilke rule, without conversion to
    // moles.
    for (int k = 0; k < n; ++k) weight[k] = y[k];
  }
  // Fixed-step runs take the plain weighted sum, which avoids the pairwise loop with its square
  // root for each pair of gases.
  if (isfixedsteprun()) {
    for (int i = 0; i < n; ++i)
      if (y[i] > 0) sum += weight[i] * value[i];
    return sum;
  }
  for (int i = 0; i < n; ++i) {
    if (!(y[i] > 0)) continue;
    const EngGas& gi = gases[i];
    double denominator = 0;
    // The inner loop includes j == i, so the gas's own entries in massRatioSqrt and massRatioSqrt1
    // are read too and must be filled.
    for (int j = 0; j < n; ++j) {
      if (!(y[j] > 0)) continue;
      const double ratio = conductivity ? value[i] * gi.massRatioSqrt[j] / value[j]
                                        : value[i] / gi.massRatioSqrt[j] / value[j];
      const double root = 1 + std::sqrt(ratio);
      // With a ratio of 1, root is 2; if massRatioSqrt1 is 1.4142136 the term is 4 / (2.8284271 *
      // 1.4142136) = 1, leaving just the weight of gas j.
      denominator += weight[j] * root * root / (kWilkeRoot8 * gi.massRatioSqrt1[j]);
    }
    sum += weight[i] * value[i] / denominator;
  }
  return sum;
}

// The sums over the n gases of mixture m, whose records the caller has looked up (null
// with n <= 0).
double MixCp(EngGas* gases, int n, double p, double T, const double* y, int m) {
  if (n <= 0) return 0;
  const int model = gases[0].degree;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    if (!(y[i] > 0)) continue;
    EngGas& gas = gases[i];
    double cp = EngGasCpLaw(gas, model, p, T);
    if (Saturates(model)) {
      // Written as a negated test so that NaN is set to 0 along with negative values.
      if (!(cp >= 0)) cp = 0;
      if (cp == 0 && gas.warnFlags[5] == 0 && T > 0) {
        KorFprintf(stderr, "\nError in the data of gas %d in mixture %d.\n", i + 1, m);
        KorFprintf(stderr, "\nHeat capacity is saturated to 0.\n");
        gas.warnFlags[5] = 1;
      }
    }
    sum += y[i] * cp;
  }
  return sum;
}

// For the constant and linear models cv comes straight from the record, for example cpRef 1005
// less r 287 gives 718. For the others the loop gathers only minus the sum of y * r, and MixCp
// adds the specific heat with its saturation. Both loops must select the same gases, or cp and r
// would belong to different mixtures.
double MixCv(EngGas* gases, int n, double p, double T, const double* y, int m) {
  if (n <= 0) return 0;
  const int model = gases[0].degree;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    if (!(y[i] > 0)) continue;
    const EngGas& g = gases[i];
    if (model == ENG_GAS_CONSTANT)
      sum += y[i] * (g.cpRef - g.r);
    else if (model == ENG_GAS_LINEAR)
      sum += y[i] * (g.coefLow[1] * T + g.coefLow[0] - g.r);
    else
      sum -= y[i] * g.r;
  }
  if (model == ENG_GAS_CONSTANT || model == ENG_GAS_LINEAR) return sum;
  return MixCp(gases, n, p, T, y, m) + sum;
}

// Negative fractions count here, unlike in MixCp, so a slightly negative y lowers the enthalpy
// instead of being dropped.
double MixH(const EngGas* gases, int n, double p, double T, const double* y) {
  if (n <= 0) return 0;
  const int model = gases[0].degree;
  double sum = 0;
  for (int i = 0; i < n; ++i)
    if (y[i] != 0) sum += y[i] * EngGasHLaw(gases[i], model, p, T);
  return sum;
}

// Sums the caller's r array, not the gas records, over the gases the predicate accepts. With y =
// 0.8, -0.1, 0.3 and r = 287, 100, 290, Positive gives 316.6, while NonZero and Every give 306.6.
// The last two differ only where y is 0 and r is not finite.
double SumR(const double* y, const double* r, int n, bool (*takes)(double)) {
  double sum = 0;
  for (int i = 0; i < n; ++i)
    if (takes(y[i])) sum += y[i] * r[i];
  return sum;
}

bool Positive(double y) { return y > 0; }
bool NonZero(double y) { return y != 0; }
bool Every(double) { return true; }

// Solves the energy balance for dT/dt, then differentiates mass * R * T for dpV/dt, which needs
// the new dT/dt. The composition and pV terms use mass, the energy balance energyMass; both are
// divisors and must not be zero. The predicate affects R alone: dR takes every gas and cv those
// with y > 0.
void VolumeBalance(double* dTdt, double* dpVdt, const double* dmi, const double* dmass, double* dyi,
                   const double* T, const double* p, const double* mi, const double* mass,
                   const double* y, const double* energyMass, const double* mdot,
                   const double* hdot, const double* dV, const double* heat, int n, const int* m,
                   const double* r, bool (*inGasConstant)(double)) {
  EngGas* gases = EngMixtureGases(*m, n, "engmixdtdt_");
  const double total = *mass;
  double dR = 0;
  for (int i = 0; i < n; ++i) {
    // Quotient rule for mi / mass: with mi 0.2, mass 1 and both rates 0.1, the fraction changes by
    // 0.1 - 0.02 = 0.08 per unit time.
    dyi[i] = dmi[i] / total - mi[i] * *dmass / (total * total);
    dR += dyi[i] * r[i];
  }
  const double R = SumR(y, r, n, inGasConstant);
  const double cv = MixCv(gases, n, *p, *T, y, *m);
  // Both enthalpy sums, with each gas's enthalpy at T taken once.
  double h = 0, dh = 0;
  if (n > 0) {
    const int model = gases[0].degree;
    for (int i = 0; i < n; ++i) {
      // A gas just entering the volume has y = 0 but a nonzero rate, so its enthalpy is still
      // needed for dh.
      if (y[i] == 0 && dyi[i] == 0) continue;
      const double hi = EngGasHLaw(gases[i], model, *p, *T);
      if (y[i] != 0) h += y[i] * hi;
      if (dyi[i] != 0) dh += dyi[i] * hi;
    }
  }
  // Specific internal energy from h = u + R * T. The du below is only the part due to changing
  // composition at fixed T; the part due to temperature is carried by cv in the divisor.
  const double u = h - R * *T;
  const double du = dh - dR * *T;
  *dTdt = (*hdot - *mdot * u + *heat - *p * *dV - *energyMass * du) / (*energyMass * cv);
  *dpVdt = total * (R * *dTdt + *T * dR) + R * *T * *dmass;
}

}  // namespace

double engmixcp_(const double* p, const double* T, const double* y, int n, const int* m) {
  return MixCp(EngMixtureGases(*m, n, "engmixcp_"), n, *p, *T, y, *m);
}

double engmixcv_(const double* p, const double* T, const double* y, int n, const int* m) {
  return MixCv(EngMixtureGases(*m, n, "engmixcv_"), n, *p, *T, y, *m);
}

double engmixh_(const double* p, const double* T, const double* y, int n, const int* m) {
  return MixH(EngMixtureGases(*m, n, "engmixh_"), n, *p, *T, y);
}

double engmixmu_(const double* p, const double* T, const double* y, int n, const int* m) {
  return MixTransport(p, T, y, n, m, false, "engmixmu_");
}

double engmixlambda_(const double* p, const double* T, const double* y, int n, const int* m) {
  return MixTransport(p, T, y, n, m, true, "engmixlambda_");
}

// Uses r of the gas records, whereas the entries below take an r array from the caller. For n <= 0
// the null array is not touched and the result is 0.
double engmixr_(const double* y, int n, const int* m) {
  EngGas* gases = EngMixtureGases(*m, n, "engmixr_");
  double sum = 0;
  for (int i = 0; i < n; ++i)
    if (y[i] != 0) sum += y[i] * gases[i].r;
  return sum;
}

double engmixrho_(const double* p, const double* T, const double* y, int n, const int*,
                  const double* r) {
  return *p / (SumR(y, r, n, Positive) * *T);
}

double engmixgamma_(const double* p, const double* T, const double* y, int n, const int* m,
                    const double* r) {
  // Example: cp 1005 and R 287 give 1005 / 718 = 1.40.
  const double cp = engmixcp_(p, T, y, n, m);
  return cp / (cp - SumR(y, r, n, Every));
}

double engmixnu_(const double* p, const double* T, const double* y, int n, const int* m,
                 const double* r) {
  // The density is formed here rather than by engmixrho_, which would leave out gases with
  // negative fractions.
  const double rho = *p / (SumR(y, r, n, Every) * *T);
  return engmixmu_(p, T, y, n, m) / rho;
}

double engmixcritratio_(const double* p, const double* T, const double* y, int n, const int* m,
                        const double* r) {
  // Linear fit of the critical pressure ratio: gamma 1.4 gives 0.5291, against 0.5283 from the
  // exact isentropic formula.
  return -0.16896 * engmixgamma_(p, T, y, n, m, r) + 0.76564;
}

double engmixflowfn_(const double* pr, const double* p, const double* T, const double* y, int n,
                     const int* m, const double* r) {
  const double cp = engmixcp_(p, T, y, n, m);
  const double R = SumR(y, r, n, NonZero);
  const double gamma = cp / (cp - R);
  // For gamma above 1 this is positive between pressure ratios 0 and 1, zero at 1 and negative
  // beyond. The absolute value below keeps the root real there, so the result carries no flow
  // direction.
  const double d = std::pow(*pr, 2 / gamma) - std::pow(*pr, (gamma + 1) / gamma);
  return std::sqrt(2 * gamma * std::fabs(d) / (R * (gamma - 1)));
}

double engmixtrefh_(int n, const int* m) {
  EngGas* gases = EngMixtureGases(*m, n, "engmixtrefh_");
  if (n <= 0) return 0;
  const double t0 = gases[0].tRefEnthalpy;
  for (int i = 0; i < n; ++i) {
    // The comparison is exact: enthalpies with different zero points cannot be summed, so even a
    // tiny difference ends the run.
    if (gases[i].tRefEnthalpy == t0) continue;
    KorFprintf(stderr,
               "\nThe gas mixture is not computed with the same reference temperature for the "
               "gas %d.\n",
               i + 1);
    KorExit(1);
  }
  return t0;
}

void engmixdtdt_(double* dTdt, double* dpVdt, const double* dmi, const double* dmass, double* dyi,
                 const double* T, const double* p, const double* mi, const double* mass,
                 const double* y, const double* energyMass, const double* mdot, const double* hdot,
                 const double* dV, const double* heat, int n, const int* m, const double* r) {
  VolumeBalance(dTdt, dpVdt, dmi, dmass, dyi, T, p, mi, mass, y, energyMass, mdot, hdot, dV, heat,
                n, m, r, Positive);
}

void engmixdtdt2_(double* dTdt, double* dpVdt, const double* dmi, const double* dmass, double* dyi,
                  const double* T, const double* p, const double* mi, const double* mass,
                  const double* y, const double* energyMass, const double* mdot, const double* hdot,
                  const double* dV, const double* heat, int n, const int* m, const double* r) {
  // Differs from engmixdtdt_ only in R, which here also counts gases with negative fractions.
  VolumeBalance(dTdt, dpVdt, dmi, dmass, dyi, T, p, mi, mass, y, energyMass, mdot, hdot, dV, heat,
                n, m, r, Every);
}

void engupwindcopy_(int k, const double* flow, const double* a, const double* b, double* dest) {
  // Zero flow takes side a.
  const double* from = *flow >= 0 ? a : b;
  for (int i = 0; i < k; ++i) dest[i] = from[i];
}
