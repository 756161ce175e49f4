// Gas mixtures: the composition of a mixture gas (species, mass and mole fractions, Wilke
// tables), the mixing rules of the cubic-equation constants with the pseudo-critical point
// that reproduces them, and the mixture viscosity (Wilke) and conductivity (Mason-Saxena form).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gas_internal.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"

namespace {

// Builds the composition record of a mixture gas once, then evaluates mixing rules against it.
// Registration checks the species kinds, stores normalised mass fractions, mole fractions and
// molar-mass pair tables in that record, and writes the gas constant, molar mass and kind of the
// mixture into its gas record. Viscosity and conductivity share one pair rule that reads those
// tables, so registration must come first and the species must keep their registered order. The
// rules for the equation-of-state constants read the species records directly and weight them with
// whatever fractions the caller passes.
constexpr const char* kCompositionWhere = "yeb_register_mixture_composition_";

// A species record for the registration: an index that is not set stops the run.
TpGas* SpeciesRecord(int32_t index) {
  // The lookup takes a non-const pointer, so it gets a local copy and the caller's species array
  // stays as it was.
  int checked = index;
  return GasForEvaluation(&checked);
}

// A mixture that receives a species of another nature keeps its family: the PN kinds (and the
// homogeneous kind) stay PN, the GM kinds stay GM.
bool GmFamily(int kind) { return kind == TPGAS_MIXT_GM || kind == TPGAS_MIXT_GM_OBSOLETE_V1500; }

// Zero-filled and at least one element long, so a count of 0 still yields a block.
template <class T>
T* NewArray(int n) {
  return static_cast<T*>(
      KorCalloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T), kCompositionWhere));
}

using GasEntry = double (*)(const double*, const double*, int*);

// phi_ij of the two rules: A_ij (1 + sqrt(|x_i / x_j|) B_ij^e)^2 with e = -1 (Wilke) or +1.
double PairRule(const double* p, const double* T, const double* x, const int32_t* species, int n,
                const int* index, GasEntry entry, bool multiplyB) {
  const GasMixture* m = GetGasMixture(index);
  // The row stride is the registered count, not n. Position i in x and species must be position i
  // of the registration, or the factors of another pair are picked up.
  const int size = m->nSpecies;
  double mix = 0;
  for (int i = 0; i < n; ++i) {
    // Absent species are skipped before their property is evaluated, here and in the inner loop;
    // written this way the test also drops a NaN fraction.
    if (!(x[i] > 0)) continue;
    int si = species[i];
    const double vi = entry(p, T, &si);
    double denominator = 0;
    for (int j = 0; j < n; ++j) {
      if (!(x[j] > 0)) continue;
      if (j == i) {
        // The formula itself gives phi_ii = 1: equal masses make A = 1/sqrt(16) = 0.25 and B = 1,
        // so 0.25 * (1 + 1)^2 = 1. The shortcut saves a property call.
        denominator += x[j];
        continue;
      }
      int sj = species[j];
      const double vj = entry(p, T, &sj);
      const double A = m->wilkeA[i * size + j], B = m->wilkeB[i * size + j];
      const double root = std::sqrt(std::fabs(vi / vj));
      // With a mass ratio of 4 and equal properties, A = 0.1581, B = 1.4142 and root = 1: dividing
      // gives f = 1.7071 and phi = 0.461, multiplying gives f = 2.4142 and phi = 0.922.
      const double f = 1 + (multiplyB ? root * B : root / B);
      denominator += x[j] * A * f * f;
    }
    // Numerator and denominator both scale with x, so fractions that do not sum to 1 give the same
    // result. With no positive fraction the sum stays 0.
    mix += x[i] * vi / denominator;
  }
  return mix;
}

}  // namespace

// Stops on a gas that has no composition yet; the pair rule relies on this instead of testing for
// null itself.
GasMixture* GetGasMixture(const int* index) {
  TpGas* gas = GetTpGas(*index);
  GAS_ASSERT(gas->mixture != NULL);
  return gas->mixture;
}

// Returns 0 on success, 1 when the fractions were replaced or an obsolete species was met, and 2
// when a species is a GM mixture. The mixture and its species must already have gas records.
int yeb_register_mixture_composition_(const double* massFractions, const int32_t* species,
                                      const int* n, const int* mixture) {
  TpGas* gas = GetTpGas(*mixture);
  GAS_ASSERT((gas->gasTypeFlag == TPGAS_MIXT_PN) || (gas->gasTypeFlag == TPGAS_MIXT_GM) ||
             (gas->gasTypeFlag == TPGAS_HOMO));
  const int count = *n;
  for (int i = 0; i < count; ++i) {
    const int kind = SpeciesRecord(species[i])->gasTypeFlag;
    // This pass runs before anything is allocated or renamed, so a return of 2 leaves the gas
    // record untouched. PN mixtures are accepted as species, with a warning only.
    if (IsGmMixtureKind(kind)) {
      KorFprintf(stderr,
                 "\nIn the mixture index %d, the species #%d with index %d is a GM mixture.\n",
                 *mixture, i + 1, species[i]);
      KorFprintf(stderr, "\nThis is not allowed.\n");
      return 2;
    }
    if (kind == TPGAS_MIXT_PN || kind == TPGAS_MIXT_PN_SIMP ||
        kind == TPGAS_MIXT_PN_OBSOLETE_V1500) {
      KorFprintf(stderr,
                 "\nIn the mixture index %d, the species #%d with index %d is a PN mixture.\n",
                 *mixture, i + 1, species[i]);
      KorFprintf(stderr,
                 "\nFor absolute viscosity and thermal conductivity, this could lead to "
                 "inaccurate results.\n");
      KorFprintf(stderr, "\nWarning in %s instance %d.\n", gas->submodelName, gas->instance);
    }
  }
  std::snprintf(gas->name, kGasNameSize, "Mixture of %d species", count);

  auto* m = static_cast<GasMixture*>(KorCalloc(1, sizeof(GasMixture), kCompositionWhere));
  gas->mixture = m;
  m->nSpecies = count;
  m->speciesStore = NewArray<int32_t>(count);
  m->moleFractionStore = NewArray<double>(count);
  m->massFractionStore = NewArray<double>(count);
  m->wilkeAStore = NewArray<double>(count * count);
  m->wilkeBStore = NewArray<double>(count * count);
  m->species = m->speciesStore;
  m->moleFractions = m->moleFractionStore;
  m->massFractions = m->massFractionStore;
  m->wilkeA = m->wilkeAStore;
  m->wilkeB = m->wilkeBStore;
  std::memcpy(m->species, species, sizeof(int32_t) * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < count; ++j) {
      // Mass of i over mass of j, so the tables are not symmetric: a ratio of 4 gives A = 0.158
      // and B = 1.414, the reverse pair A = 0.316 and B = 0.707. They are computed once and do not
      // follow a later change of a molar mass.
      const double ratio = *GetTpGas(species[i])->molarMass / *GetTpGas(species[j])->molarMass;
      m->wilkeA[i * count + j] = 1 / std::sqrt(8 * (1 + ratio));
      m->wilkeB[i * count + j] = std::pow(ratio, 0.25);
    }

  int result = 0;
  double S = 0;
  for (int i = 0; i < count; ++i) S += massFractions[i];
  double rMix = 0;
  const int one = 1;
  // Such a sum cannot be normalised, so the mixture becomes its first species alone and the caller
  // is told through the result 1.
  if (S <= 0) {
    KorFprintf(stderr,
               "\nSum of mass fractions of all %d species is negative or null (%f <= 0) which "
               "is not allowed.\n",
               count, S);
    KorFprintf(stderr,
               "\nMass fraction of the first species (index %d) has been arbitrarily set to 1. "
               "All other mass fractions have been arbitrarily set to 0.\n",
               species[0]);
    for (int i = 0; i < count; ++i) m->massFractions[i] = i == 0 ? 1 : 0;
    yeb_get_gas_param_(&one, &rMix, &species[0]);
    result = 1;
  } else {
    for (int i = 0; i < count; ++i) {
      // Inputs may be on any common scale: 2 and 6 are stored as 0.25 and 0.75.
      m->massFractions[i] = massFractions[i] / S;
      if (m->massFractions[i] == 0) continue;
      double r = 0;
      yeb_get_gas_param_(&one, &r, &species[i]);
      rMix += m->massFractions[i] * r;
    }
  }
  for (int i = 0; i < count; ++i) {
    double r = 0;
    yeb_get_gas_param_(&one, &r, &species[i]);
    // rMix is the mass-weighted sum of the species constants, so the mole fractions sum to 1.
    // Equal masses with r = 300 and 100 give rMix = 200 and mole fractions 0.75 and 0.25.
    m->moleFractions[i] = m->massFractions[i] * r / rMix;
  }
  *gas->gasConstant = rMix;
  *gas->molarMass = kGasUniversalConstant / rMix;

  for (int i = 0; i < count; ++i) {
    const int tpGasSpecieFlag = GetTpGas(species[i])->gasTypeFlag;
    GAS_ASSERT(tpGasSpecieFlag == TPGAS_NORMAL || tpGasSpecieFlag == TPGAS_OBSOLETE_V1500 ||
               tpGasSpecieFlag == TPGAS_USERDEF || tpGasSpecieFlag == TPGAS_TPF ||
               tpGasSpecieFlag == TPGAS_MIXT_PN || tpGasSpecieFlag == TPGAS_MIXT_PN_SIMP ||
               tpGasSpecieFlag == TPGAS_MIXT_PN_OBSOLETE_V1500);
    if (tpGasSpecieFlag == TPGAS_USERDEF || tpGasSpecieFlag == TPGAS_TPF) {
      KorFprintf(
          stdout,
          "\nIn the mixture index %d, the species #%d with index %d is a %s. Simple "
          "mixing rules will apply, whatever the setting for other species.\n",
          *mixture, i + 1, species[i],
          tpGasSpecieFlag == TPGAS_USERDEF ? "user defined gas" : "gas using TPF properties");
      // Simple rules win over the obsolete kind: an obsolete species met earlier may have changed
      // the flag, but GmFamily still recognises the family. The loop then stops, so later species
      // are neither reported nor able to change the kind again.
      gas->gasTypeFlag = GmFamily(gas->gasTypeFlag) ? TPGAS_MIXT_GM_SIMP : TPGAS_MIXT_PN_SIMP;
      break;
    }
    if (tpGasSpecieFlag == TPGAS_OBSOLETE_V1500) {
      KorFprintf(stderr,
                 "\nThe mixture with index %d is built with an obsolete gas definition (gas "
                 "index %d).",
                 *mixture, species[i]);
      KorFprintf(stderr, "\nYou should update the submodel defining this gas in the sketch.\n");
      if (result < 1) result = 1;
      gas->gasTypeFlag =
          GmFamily(gas->gasTypeFlag) ? TPGAS_MIXT_GM_OBSOLETE_V1500 : TPGAS_MIXT_PN_OBSOLETE_V1500;
    }
  }
  m->status = 0;
  // The zeroed allocation would leave these three at 0, so they are set to -1 explicitly.
  m->extensionIndex1 = -1;
  m->extensionIndex2 = -1;
  m->liquidSpecies = -1;
  m->liquidOn = 0;
  return result;
}

// The squared sum equals the double sum of f_i f_j sqrt(a_i a_j), without the second loop. Halves
// of a = 4 and 16 give (1 + 2)^2 = 9, not the mean 10. No constant may be negative.
double MixtureA(const double* f, const int32_t* species, const int* n) {
  double s = 0;
  for (int i = 0; i < *n; ++i) s += f[i] * std::sqrt(GetTpGas(species[i])->eosConstants[0]);
  return s * s;
}

double MixtureB(const double* f, const int32_t* species, const int* n) {
  double s = 0;
  for (int i = 0; i < *n; ++i) s += f[i] * GetTpGas(species[i])->eosConstants[1];
  return s;
}

double MixtureAcentric(const double* f, const int32_t* species, const int* n) {
  double s = 0;
  for (int i = 0; i < *n; ++i) s += f[i] * GetTpGas(species[i])->acentric;
  return s;
}

double MixtureExtraConstant(const double* f, const int32_t* species, const int* n) {
  double s = 0;
  for (int i = 0; i < *n; ++i) s += f[i] * GetTpGas(species[i])->extraConstant;
  return s;
}

// Inverts the critical-point relations of a and b: a / (r b) leaves only Tc, or Tc^1.5 for RK,
// hence its power 2/3. For VDW, a = 27 and b = r = 1 give Tc = 8. An equation not listed returns
// 0, and r and b must not be 0.
double MixturePseudoTc(const double* a, const double* b, const double* r, const int* eosind) {
  switch (*eosind) {
    case EOSIND_VDW:
      return 0.2962962962962963 * *a / (*r * *b);
    case EOSIND_RK:
      return std::pow((0.08664035 / 0.42748024) * *a / (*r * *b), 2.0 / 3.0);
    case EOSIND_SRK:
      return 0.20267685355468126 * *a / (*r * *b);
    case EOSIND_PR:
      return 0.17014439140883747 * *a / (*r * *b);
    default:
      return 0;
  }
}

// Eliminates Tc from the same relations, so it must use the same equation as MixturePseudoTc; a =
// 27 and b = 1 give Pc = 1 for VDW. Only RK needs r here, because its a carries Tc^2.5.
double MixturePseudoPc(const double* a, const double* b, const double* r, const int* eosind) {
  switch (*eosind) {
    case EOSIND_VDW:
      return 0.037037037037037035 * *a / (*b * *b);
    case EOSIND_RK:
      return std::pow(*a * std::sqrt(*r) / 0.42748024, 2.0 / 3.0) *
             std::pow(0.08664035 / *b, 5.0 / 3.0);
    case EOSIND_SRK:
      return 0.01755999352887633 * *a / (*b * *b);
    case EOSIND_PR:
      return 0.013236564984149319 * *a / (*b * *b);
    default:
      return 0;
  }
}

// The equation is taken from the mixture's own record. VDW and RK have no acentric dependence,
// hence 0; SRK with omega = 0.1 gives 0.48 + 0.1574 - 0.00176 = 0.63564. Other equations end the
// run, unlike the pseudo-critical functions.
double MixtureMTerm(const double* omega, const int* mixture) {
  const int eos = GetTpGas(*mixture)->eosind;
  const double w = *omega;
  switch (eos) {
    case EOSIND_VDW:
    case EOSIND_RK:
      return 0;
    case EOSIND_SRK:
      return 0.48 + 1.574 * w - 0.176 * w * w;
    case EOSIND_PR:
      return 0.37464 + 1.54226 * w - 0.26992 * w * w;
    default:
      KorFprintf(stderr,
                 "Calculation of the \"m\" term of a mixture is not implemented for the selected "
                 "eos (eos = %d, mixture %d).",
                 eos, *mixture);
      KorFprintf(stderr, "Fatal error.");
      KorExit(1);
  }
}

double MixtureMu(const double* p, const double* T, const double* x, const int32_t* species,
                 const int* n, const int* index) {
  return PairRule(p, T, x, species, *n, index, yeb_mu_, false);
}

double MixtureLambda(const double* p, const double* T, const double* x, const int32_t* species,
                     const int* n, const int* index) {
  // True puts B in the numerator; the pair tables are the ones viscosity uses.
  return PairRule(p, T, x, species, *n, index, yeb_lam_, true);
}
