// Filling the gas registry: mixtures and gases registered from gas data arrays or as
// species, the building of a gas record with its enthalpy reference and Wilke factors, the
// data checks, the preparation of gas data arrays, and the index checks of the submodels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gas_internal.h"
#include "gas_library.h"

namespace {

// Links specific gas constant and molar mass in both directions: r = kGasConstant / M with M in
// kg/kmol. A molar mass of 28.97 gives r of about 287.0 J/(kg K).
constexpr double kGasConstant = 8314.51;  // J/(kmol K)

// A mixture index and gas index that fit the registry's tables.
bool SlotFits(int m, int g, const char* entry) {
  // Mixture indices start at 0 but gas indices at 1; gas g is held at position g - 1. Gas 0 is
  // therefore refused, while mixture 0 is accepted.
  if (m >= 0 && m < ENG_MIXTURES && g >= 1 && g <= ENG_MAX_GASES) return true;
  KorFprintf(stderr,
             "\n%s: gas %d of mixture %d is outside the gas registry (mixtures 0 to %d, at most "
             "%d gases).\n",
             entry, g, m, ENG_MIXTURES - 1, ENG_MAX_GASES);
  return false;
}

// An index outside the table reads as kind 0, which RegisteredKind rejects, so callers need no
// range check of their own before asking.
int KindOf(const EngGprops* r, int m) { return m >= 0 && m < ENG_MIXTURES ? r->mixtureKind[m] : 0; }

bool RegisteredKind(const EngGprops* r, int m, const char* utilityLine) {
  const int kind = KindOf(r, m);
  if (kind >= 1 && kind <= 4) return true;
  KorFprintf(stderr, "The mixture should be registered before registering the gas.\n");
  KorFprintf(stderr, "%s", utilityLine);
  return false;
}

void Assertion(bool holds, const char* text) {
  if (holds) return;
  KorFprintf(stderr, "\nAssertion failed: %s\n", text);
  KorExit(1);
}

// Installs the release of the registry for the first registration of a library, unless the
// release is already installed for the other library of the pair.
void MarkLibrary(int* own, int other, EngGprops* registry) {
  if (*own) return;
  // The release covers the one registry both libraries share, so a second installation for the
  // other library is left out.
  if (!other) KorInstallFreeAtEnd(EngFreeGprops, registry);
  *own = 1;
}

template <class T>
T* CopyList(const T* from, int count) {
  // At least one zeroed element is allocated, so an empty list still gives a block of its own.
  // from is not read when count is 0 or less and may then be null. The caller owns the result.
  auto* copy = static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
  if (!copy) memoryerror("CommonRegisterEngMixtureProp_");
  if (count > 0) std::memcpy(copy, from, sizeof(T) * count);
  return copy;
}

template <class T>
void Replace(T** slot, T* value) {
  // The slot must own heap memory or be null. The new value is built before this runs, since it is
  // an argument, so a CopyList whose source is the old list still copies intact data.
  std::free(*slot);
  *slot = value;
}

// Resets what a data array defines, so that a rebuilt record keeps nothing of before.
void ClearProperties(EngGas& e) {
  // Leaves hrefinit, the warning flags and the Wilke factors alone. The zeros matter for PN,
  // constant and linear gases, whose data fill only part of these fields: the conductivity range
  // of a PN gas, for one, stays 0 to 0.
  e.pRef = e.tRef = e.cpRef = e.r = e.molarMass = e.muRef = e.lambdaRef = 0;
  e.tMinCp = e.tMidCp = e.tMaxCp = e.tMinMu = e.tMaxMu = e.tMinLambda = e.tMaxLambda = 0;
  std::fill(std::begin(e.coefLow), std::end(e.coefLow), 0.0);
  std::fill(std::begin(e.coefHigh), std::end(e.coefHigh), 0.0);
  std::fill(std::begin(e.muCoef), std::end(e.muCoef), 0.0);
  std::fill(std::begin(e.lambdaCoef), std::end(e.lambdaCoef), 0.0);
  e.hFormation = 0;
}

// Straight line through (t1, f1) and (t2, f2): intercept and slope.
void Line(double t1, double t2, double f1, double f2, double* intercept, double* slope) {
  *slope = (f2 - f1) / (t2 - t1);
  *intercept = (t2 * f1 - t1 * f2) / (t2 - t1);
}

// text is used as a printf format and must take the gas index, the name and the mixture index in
// that order (%d, %s, %d). The returned 2 is the error status used by the registration functions.
int CheckFailed(const char* text, int g, const EngGas& gas, int m) {
  KorFprintf(stderr, text, g, gas.name, m);
  KorFprintf(stderr, "\nCheck the gas properties.\n");
  return 2;
}

// The record of gas g of mixture m, marked as built and emptied for the data of the model
// code degree; null after the message `twice` when the gas was built before.
EngGas* BeginBuild(int32_t (*gasDefined)[ENG_MIXTURES], EngGas** gases, const char* twice,
                   const char* name, int m, int g, int degree) {
  // The guard table is separate from the records, so it still knows of an earlier build after the
  // records themselves have been replaced.
  if (gasDefined[m][g - 1] == 1) {
    KorFprintf(stderr, twice, g, m);
    return nullptr;
  }
  gasDefined[m][g - 1] = 1;
  // gases[m] must already be allocated here; this function fills a record but does not create one.
  EngGas& e = gases[m][g - 1];
  e.defined = 1;
  std::fill(std::begin(e.warnFlags), std::end(e.warnFlags), 0);
  // Common zero point of enthalpy, in kelvin. It is set before EngInitEnthalpy_ runs, which reads
  // it to compute the offset.
  e.tRefEnthalpy = 298.15;
  std::free(e.composition);
  e.composition = nullptr;
  // Cuts a name that is too long to fit and always terminates it; a null name becomes an empty
  // string.
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  e.degree = degree;
  ClearProperties(e);
  return &e;
}

}  // namespace

// --- Wilke factors ----------------------------------------------------------------------------

void EngSetWilkeFactors(EngGas* gases, int count, int g) {
  // Fills the factors for each pair in both directions, so the gases can be built in any order:
  // whichever of two comes second completes the pair. For molar masses 28 and 44, the built gas
  // gets sqrt(0.636) = 0.798 and sqrt(1.636) = 1.279, the other sqrt(1.571) = 1.254 and
  // sqrt(2.571) = 1.604.
  EngGas& built = gases[g - 1];
  for (int j = 1; j <= count; ++j) {
    EngGas& other = gases[j - 1];
    // Records not yet built still have molar mass 0 and would cause a division by zero. The built
    // gas itself passes this test, and its own entries become 1 and sqrt(2).
    if (!other.defined) continue;
    const double ratio = built.molarMass / other.molarMass;
    const double inverse = other.molarMass / built.molarMass;
    built.massRatioSqrt[j - 1] = std::sqrt(ratio);
    built.massRatioSqrt1[j - 1] = std::sqrt(1 + ratio);
    other.massRatioSqrt[g - 1] = std::sqrt(inverse);
    other.massRatioSqrt1[g - 1] = std::sqrt(1 + inverse);
  }
}

// --- Mixtures ---------------------------------------------------------------------------------

int CommonRegisterEngMixtureProp_(const int* m, const int* gasCount, const int* solidCount,
                                  const int* solids, const int* liquidCount, const int* liquids,
                                  const int* hydrocarbonCount, const int* hydrocarbons,
                                  const int* elementCount, const int* atomicNumbers,
                                  const int* instance, const char* name, int kind) {
  EngGprops* r = EngGetGprops();
  EngRegistrationState& state = EngRegistration();
  if (!state.commonReleaseInstalled) {
    KorInstallFreeAtEnd(EngFreeGprops, r);
    state.commonReleaseInstalled = 1;
  }
  int result = 0;
  if (kind == ENG_KIND_ENGINE3 || kind == ENG_KIND_ENGINE12) {
    // Setting the library flag also stops a later MarkLibrary, for this library or for its
    // partner, from installing the release again.
    state.engineLibrary = 1;
  } else if (kind == ENG_KIND_EXHAUST) {
    state.exhaustLibrary = 1;
  } else if (kind == ENG_KIND_SPECIES) {
    state.fourthLibrary = 1;
  } else {
    KorFprintf(stderr, "Unknown gas library.\n");
    result = 2;
  }
  const int mix = *m, gases = *gasCount, solidsHeld = *solidCount;
  // Comes before the first table access by mix; everything below indexes the registry with it
  // unchecked.
  if (!SlotFits(mix, 1, "CommonRegisterEngMixtureProp_")) return 2;
  // Gases and solids share one record array, so their sum is what must fit. All counts are checked
  // before the registry's existing mixture is touched.
  if (gases < 0 || solidsHeld < 0 || gases + solidsHeld > ENG_MAX_GASES || *elementCount < 0 ||
      *liquidCount < 0 || *hydrocarbonCount < 0) {
    KorFprintf(stderr,
               "\nThe mixture %d can not hold %d gases and %d solids (at most %d species).\n", mix,
               gases, solidsHeld, ENG_MAX_GASES);
    return 2;
  }
  // A mixture registered again gets new records; the built-gas guard stays.
  if (r->gases[mix]) {
    // Uses the old counts to find each composition the old records own, so it has to run before
    // gasCount and solidCount are overwritten below.
    for (int i = 0; i < r->gasCount[mix] + r->solidCount[mix]; ++i)
      std::free(r->gases[mix][i].composition);
    // Clearing the slot now means that an early return from the element check leaves a null
    // pointer, which SpeciesRecordExists refuses, and not a pointer to freed records.
    Replace(&r->gases[mix], static_cast<EngGas*>(nullptr));
  }
  r->mixtureKind[mix] = kind;
  r->gasCount[mix] = gases;
  r->elementCount[mix] = *elementCount;
  Replace(&r->elements[mix], CopyList(atomicNumbers, *elementCount));
  for (int i = 0; i < *elementCount; ++i) {
    const int z = atomicNumbers[i];
    // Accepts atomic numbers from 1 to ENG_NELE. The position i in the message counts from 0.
    if (z >= 1 && z <= ENG_NELE) continue;
    KorFprintf(stderr, "\nElement %d has its atomic number equal to %d.", i, z);
    KorFprintf(stderr, z < 1 ? "\nAtomic number should be strictly positive."
                             : "\nAtomic number should not exceed 118.");
    return 2;
  }
  r->solidCount[mix] = solidsHeld;
  r->liquidCount[mix] = *liquidCount;
  r->hydrocarbonCount[mix] = *hydrocarbonCount;
  Replace(&r->solids[mix], CopyList(solids, solidsHeld));
  Replace(&r->liquids[mix], CopyList(liquids, *liquidCount));
  Replace(&r->hydrocarbons[mix], CopyList(hydrocarbons, *hydrocarbonCount));
  // Zeroed memory is part of the contract: defined = 0 keeps unbuilt gases out of the Wilke loop,
  // and hrefinit = 0 is asserted by EngInitEnthalpy_.
  auto* records = static_cast<EngGas*>(
      std::calloc(gases + solidsHeld > 0 ? gases + solidsHeld : 1, sizeof(EngGas)));
  if (!records) memoryerror("CommonRegisterEngMixtureProp_");
  Replace(&r->gases[mix], records);
  r->submodelInstance[mix] = *instance;
  Replace(&r->submodelName[mix], KorStrdup(name ? name : "", "CommonRegisterEngMixtureProp_"));
  // The gas that EngCheckMixtureIndex hands back when it is called with gas index -1.
  r->firstGas[mix] = 1;
  return result;
}

int RegisterMixtureProp4_(const int* m, const int* gasCount, const int* solidCount,
                          const int* solids, const int* liquidCount, const int* liquids,
                          const int* hydrocarbonCount, const int* hydrocarbons,
                          const int* elementCount, const int* atomicNumbers, const int* instance,
                          const char* name) {
  return CommonRegisterEngMixtureProp_(m, gasCount, solidCount, solids, liquidCount, liquids,
                                       hydrocarbonCount, hydrocarbons, elementCount, atomicNumbers,
                                       instance, name, ENG_KIND_SPECIES);
}

// --- Gases from data arrays -------------------------------------------------------------------

int EngRegisterGasProp(const double* data, const char* name, const int* m, const int* g, int kind,
                       int mixtureSize) {
  if (!SlotFits(*m, *g, "EngRegisterGasProp")) return 2;
  EngGprops* r = EngGetGprops();
  EngRegistrationState& state = EngRegistration();
  if (kind == ENG_KIND_ENGINE3 || kind == ENG_KIND_ENGINE12)
    MarkLibrary(&state.engineLibrary, state.exhaustLibrary, r);
  else if (kind == ENG_KIND_EXHAUST)
    MarkLibrary(&state.exhaustLibrary, state.engineLibrary, r);
  // The kind is written on each gas registration, so the last gas registered decides the kind that
  // the index checks compare against.
  r->mixtureKind[*m] = kind;
  EngCreateGasProp(m, g);
  // Written after EngCreateGasProp, since it goes into the record, and kept by the build that
  // follows because BeginBuild does not touch mixtureSize.
  EngGasAt(r, *m, *g).mixtureSize = mixtureSize;
  // A build that fails returns at once, as the checks would otherwise judge a partly filled
  // record. After that the worse of the two statuses is returned.
  const int status = EngBuildGas(r->gasDefined, r->gases, data, name, m, g);
  if (status == 2) return 2;
  return std::max(status, EngCheckGas(m, g, r->gases));
}

int EngRegister3GasProp(const double* data, const char* name, const int* m, const int* g) {
  return EngRegisterGasProp(data, name, m, g, ENG_KIND_ENGINE3, 3);
}
// Kind and size are separate facts here: the kind is the one engcheckmixture12_ looks for, while
// the record carries size 15.
int EngRegister15GasProp(const double* data, const char* name, const int* m, const int* g) {
  return EngRegisterGasProp(data, name, m, g, ENG_KIND_ENGINE12, 15);
}
int ExhRegisterNGasProp(const double* data, const char* name, const int* m, const int* g,
                        int mixtureSize) {
  return EngRegisterGasProp(data, name, m, g, ENG_KIND_EXHAUST, mixtureSize);
}
int ExhRegister12GasProp(const double* data, const char* name, const int* m, const int* g) {
  return EngRegisterGasProp(data, name, m, g, ENG_KIND_EXHAUST, 12);
}

int EngBuildGas(int32_t (*gasDefined)[ENG_MIXTURES], EngGas** gases, const double* v,
                const char* name, const int* m, const int* g) {
  const int mix = *m, gas = *g;
  // A negative model code marks an obsolete data layout, as returned by engfindgasmodel_. For PN,
  // constant and linear data the formation enthalpy is then taken as 0 and its array element is
  // not read.
  const bool obsolete = v[0] < 0;
  const int code = static_cast<int>(std::fabs(v[0]));
  EngGas* built =
      BeginBuild(gasDefined, gases,
                 "\nA species with index %d in mixture %d is defined twice in your system.\n", name,
                 mix, gas, code);
  if (!built) return 2;
  EngGas& e = *built;
  switch (code) {
    case ENG_GAS_PN:
      e.pRef = v[1];
      e.tRef = v[2];
      e.cpRef = v[3];
      e.r = v[4];
      e.muRef = v[5];
      e.lambdaRef = v[6];
      e.tMinMu = v[7];
      e.tMaxMu = v[8];
      // Three coefficients each for cp, viscosity and conductivity. coefLow[3] to [5] stay 0 from
      // ClearProperties until EngInitEnthalpy_ sets the offset in [5].
      std::copy(v + 9, v + 12, e.coefLow);
      std::copy(v + 12, v + 15, e.muCoef);
      std::copy(v + 15, v + 18, e.lambdaCoef);
      e.hFormation = obsolete ? 0 : v[18];
      e.molarMass = kGasConstant / e.r;
      break;
    case ENG_GAS_JANAF:
      // Tested here and not left to EngCheckGas, because r is found below by dividing by this
      // value.
      if (v[1] <= 0) {
        KorFprintf(stderr,
                   "\nThe molar mass of the gas with index %d in mixture %d is null or negative.\n",
                   gas, mix);
        KorFprintf(stderr, "\nCheck the gas properties.\n");
        return 2;
      }
      e.molarMass = v[1];
      e.tMinCp = v[2];
      e.tMaxCp = v[3];
      // The data give minimum, maximum and then the middle temperature, and the high-temperature
      // set comes before the low one. Each set has seven values: v[5] to v[11] and v[12] to v[18].
      e.tMidCp = v[4];
      std::copy(v + 5, v + 12, e.coefHigh);
      std::copy(v + 12, v + 19, e.coefLow);
      e.hFormation = v[19];
      e.tMinMu = v[20];
      e.tMaxMu = v[21];
      e.tMinLambda = v[22];
      e.tMaxLambda = v[23];
      // The file holds viscosity coefficients 1e7 times larger than the record: 200 in the data
      // becomes 2e-5.
      for (int i = 0; i < 3; ++i) e.muCoef[i] = v[24 + i] * 1e-7;
      std::copy(v + 27, v + 30, e.lambdaCoef);
      e.r = kGasConstant / e.molarMass;
      break;
    case ENG_GAS_CONSTANT:
      e.cpRef = v[1];
      e.muRef = v[2];
      e.lambdaRef = v[3];
      e.r = v[4];
      e.hFormation = obsolete ? 0 : v[5];
      e.molarMass = kGasConstant / e.r;
      break;
    case ENG_GAS_LINEAR:
      // Line divides by the difference of these two temperatures, so equal values must be refused
      // first.
      if (v[1] == v[2]) {
        KorFprintf(stderr,
                   "\nIntake and exhaust temperature of the gas with index %d in mixture %d are "
                   "the same.\n",
                   gas, mix);
        KorFprintf(stderr, "\nCheck the gas properties.\n");
        return 2;
      }
      // For cp 1000 at 300 K and 1140 at 1000 K, the slope is 140 / 700 = 0.2 and the intercept
      // (1000 * 1000 - 300 * 1140) / 700 = 940; back at 300 K, 940 + 60 gives 1000.
      Line(v[1], v[2], v[3], v[4], &e.coefLow[0], &e.coefLow[1]);
      e.r = v[5];
      Line(v[1], v[2], v[6], v[7], &e.muCoef[0], &e.muCoef[1]);
      Line(v[1], v[2], v[8], v[9], &e.lambdaCoef[0], &e.lambdaCoef[1]);
      e.hFormation = obsolete ? 0 : v[10];
      e.molarMass = kGasConstant / e.r;
      break;
    default:
      KorFprintf(stderr, "\nBuilding gas structure.\n");
      KorFprintf(stderr, "\nUnknown gas model for the gas with index %d in mixture %d.\n", gas,
                 mix);
      KorFprintf(stderr, "\nFile may be corrupted.\n");
      return 2;
  }
  // Needs the finished coefficients and r, as it evaluates the gas's own law. The Wilke factors
  // after it need the molar mass, so both steps stay behind the switch.
  EngInitEnthalpy_(&e);
  EngGprops* r = EngGetGprops();
  EngSetWilkeFactors(gases[mix], r->gasCount[mix] + r->solidCount[mix], gas);
  return 0;
}

int EngBuildNasaGas(int32_t (*gasDefined)[ENG_MIXTURES], EngGas** gases, char** submodelNames,
                    const int32_t* submodelInstances, const double* molarMass, const char* name,
                    double* cpBlock, double* muBlock, double* lambdaBlock, double* params,
                    const int* m, const int* g) {
  const int mix = *m, gas = *g;
  EngGas* built = BeginBuild(
      gasDefined, gases, "\nA gas with index %d in mixture %d is defined twice in your system.\n",
      name, mix, gas, ENG_GAS_NASA);
  if (!built) return 2;
  EngGas& e = *built;
  // Each NASA gas draws the next number from a shared counter. The record keeps it, and the
  // property calls use it to name the gas to the library.
  e.nasaGasId = EngRegistration().nextNasaGasId++;
  yeb_register_gas_(params, cpBlock, muBlock, lambdaBlock, e.name, &e.nasaGasId, submodelNames[mix],
                    &submodelInstances[mix]);
  e.molarMass = *molarMass;
  e.r = kGasConstant / e.molarMass;
  e.hFormation = params[7];
  // Must follow yeb_register_gas_: for a NASA gas the reference enthalpy is computed by the
  // library under the id registered above.
  EngInitEnthalpy_(&e);
  EngGprops* r = EngGetGprops();
  EngSetWilkeFactors(gases[mix], r->gasCount[mix] + r->solidCount[mix], gas);
  return 0;
}

void EngInitEnthalpy_(EngGas* gas) {
  Assertion(gas != nullptr, "gas != NULL");
  // The Janaf branch subtracts from the constants already there, so a record may be shifted once
  // only. hrefinit is set at the end to enforce this.
  Assertion(gas->hrefinit == 0, "gas->hrefinit == 0");
  double t0 = gas->tRefEnthalpy;
  switch (gas->degree) {
    case ENG_GAS_PN:
      // PnHIn adds coefLow[5], so it must be 0 while the raw enthalpy is evaluated; the negated
      // result then makes h vanish at t0.
      gas->coefLow[5] = 0;
      gas->coefLow[5] -= EngPnEnthalpy(&t0, gas);
      break;
    case ENG_GAS_JANAF: {
      const double h0 = EngJanafHOverR(&t0, gas);
      // Both sets get the same shift, so the step in h at tMidCp, if there is one, is no larger or
      // smaller than in the data. h0 is h divided by r, the unit in which the fifth-index
      // constants are kept.
      gas->coefLow[5] -= h0;
      gas->coefHigh[5] -= h0;
      break;
    }
    case ENG_GAS_CONSTANT:
      // Nothing to store: the constant law is already written as cpRef * (T - tRefEnthalpy), which
      // is 0 at the reference.
      break;
    case ENG_GAS_LINEAR:
      // Minus the integral of cp from 0 to t0. With intercept 940, slope 0.2 and t0 = 298.15 the
      // offset is -(8889.3 + 280261.0), about -289150.3.
      gas->coefLow[5] = -(gas->coefLow[1] * t0 * t0 / 2 + gas->coefLow[0] * t0);
      break;
    case ENG_GAS_NASA:
      // Evaluated at the same 100000 that enggash_ passes as pressure, so that entry returns 0 at
      // tRefEnthalpy.
      gas->hRefNasa = EngNasaEnthalpy(*gas, 100000, t0);
      break;
    default:
      Assertion(false, "!\"error in EngInitEnthalpy_\"");
  }
  gas->hrefinit = 1;
}

int EngCheckGas(const int* m, const int* g, EngGas** gases) {
  const int mix = *m, index = *g;
  // Read-only check of a built record. It reports the first failed test and returns 2, or returns
  // 0; the lambdas below group tests shared by several models, and each model runs the groups
  // whose fields its data fill.
  const EngGas& e = gases[mix][index - 1];
  auto fail = [&](const char* text) { return CheckFailed(text, index, e, mix); };
  auto gasConstant = [&] {
    return e.r <= 0
               ? fail(
                     "\nPerfect gas constant of the gas with index %d (%s) in mixture %d is null "
                     "or negative.")
               : 0;
  };
  auto molarMass = [&] {
    return e.molarMass <= 0
               ? fail(
                     "\nThe molar mass of the gas with index %d (%s) in mixture %d is null or "
                     "negative.")
               : 0;
  };
  auto transportRanges = [&] {
    if (e.tMinMu >= e.tMaxMu)
      return fail(
          "\nAllowed temperature range for absolute viscosity calculation of the gas with "
          "index %d (%s) in mixture %d is null or negative.");
    if (e.tMinMu < 0 || e.tMaxMu < 0)
      return fail(
          "\nAt least one temperature for absolute viscosity calculation of the gas with "
          "index %d (%s) in mixture %d is negative.");
    // Equal bounds are allowed here, unlike for viscosity. PN gases pass through this test with
    // both conductivity bounds still 0, and a >= would reject every one of them.
    if (e.tMinLambda > e.tMaxLambda)
      return fail(
          "\nAllowed temperature range for thermal conductivity of the gas with index %d "
          "(%s) in mixture %d is not in the temperature range.");
    if (e.tMinLambda < 0 || e.tMaxLambda < 0)
      return fail(
          "\nAt least one temperature for thermal conductivity calculation of the gas "
          "with index %d (%s) in mixture %d is negative.");
    return 0;
  };
  auto transportValues = [&] {
    if (e.muRef < 0)
      return fail("\nAbsolute viscosity of the gas with index %d (%s) in mixture %d is negative.");
    if (e.lambdaRef < 0)
      return fail(
          "\nThermal conductivity of the gas with index %d (%s) in mixture %d is "
          "negative.");
    return 0;
  };
  switch (e.degree) {
    case ENG_GAS_PN:
      if (e.pRef < 0)
        return fail(
            "\nReference pressure of the gas with index %d (%s) in mixture %d is "
            "negative.");
      if (e.tRef < 0)
        return fail(
            "\nReference temperature of the gas with index %d (%s) in mixture %d is "
            "negative.");
      if (int s = gasConstant()) return s;
      if (int s = transportRanges()) return s;
      return transportValues();
    case ENG_GAS_JANAF:
      if (int s = molarMass()) return s;
      if (e.tMinCp >= e.tMaxCp)
        return fail(
            "\nAllowed temperature range for Cp calculation of the gas with index %d (%s) "
            "in mixture %d is null or negative.");
      // The middle temperature may coincide with either end of the range, which leaves one of the
      // two coefficient sets without an interval inside it.
      if (e.tMinCp > e.tMidCp || e.tMaxCp < e.tMidCp)
        return fail(
            "\nIntermediate temperature for Cp calculation of the gas with index %d (%s) "
            "in mixture %d is not in the temperature range.");
      if (e.tMinCp < 0 || e.tMidCp < 0 || e.tMaxCp < 0)
        return fail(
            "\nAt least one temperature for Cp calculation of the gas with index %d (%s) "
            "in mixture %d is negative.");
      // muRef and lambdaRef are not part of Janaf data, so transportValues has nothing to test for
      // this model.
      return transportRanges();
    case ENG_GAS_CONSTANT:
      if (int s = gasConstant()) return s;
      return transportValues();
    case ENG_GAS_LINEAR:
      return gasConstant();
    case ENG_GAS_NASA:
      if (int s = molarMass()) return s;
      return gasConstant();
    default:
      KorFprintf(stderr, "\nUnknown gas model for the gas with index %d (%s) in mixture %d.\n",
                 index, e.name, mix);
      KorFprintf(stderr, "\nFile may be corrupted.\n");
      return 2;
  }
}

// --- Species of a registered mixture ----------------------------------------------------------

int EngSetComposition(const int* m, const int* g, const double* composition) {
  EngGprops* r = EngGetGprops();
  EngGas& e = EngGasAt(r, *m, *g);
  // The length comes from the mixture, so the caller's array must hold one value per registered
  // element, and the mixture must have been registered first. The values are copied, and the
  // caller keeps its array.
  const int count = r->elementCount[*m];
  auto* copy = static_cast<double*>(std::calloc(count > 0 ? count : 1, sizeof(double)));
  if (!copy) memoryerror("EngSetComposition");
  if (count > 0) std::memcpy(copy, composition, sizeof(double) * count);
  Replace(&e.composition, copy);
  return 0;
}

namespace {

// The species g of a registered mixture must have its record from the mixture registration.
bool SpeciesRecordExists(const EngGprops* r, int m, int g, const char* entry) {
  // The range check comes first because the next line uses m as a table index.
  if (!SlotFits(m, g, entry)) return false;
  if (r->gases[m] && g <= r->gasCount[m] + r->solidCount[m]) return true;
  KorFprintf(stderr, "\n%s: mixture %d holds no record for the gas with index %d.\n", entry, m, g);
  return false;
}

}  // namespace

int EngRegisterSpecies(const double* data, const char* name, const double* composition,
                       const int* m, const int* g) {
  EngGprops* r = EngGetGprops();
  if (!RegisteredKind(r, *m, "Use the Register***MixtureProp utility.\n")) return 2;
  if (!SpeciesRecordExists(r, *m, *g, "EngRegisterSpecies")) return 2;
  if (EngBuildGas(r->gasDefined, r->gases, data, name, m, g) == 2) return 2;
  // Has to follow the build, since BeginBuild frees and clears the composition of the record.
  EngSetComposition(m, g, composition);
  return EngCheckGas(m, g, r->gases);
}

int EngRegisterNasaSpecies(const double* molarMass, const char* name, const double* composition,
                           double* cpBlock, double* muBlock, double* lambdaBlock, double* params,
                           const int* m, const int* g) {
  EngGprops* r = EngGetGprops();
  if (!RegisteredKind(r, *m, "Use the Register***MixtureProp utility.\n")) return 2;
  if (!SpeciesRecordExists(r, *m, *g, "EngRegisterNasaSpecies")) return 2;
  const int status = EngBuildNasaGas(r->gasDefined, r->gases, r->submodelName, r->submodelInstance,
                                     molarMass, name, cpBlock, muBlock, lambdaBlock, params, m, g);
  if (status == 2) return 2;
  // The braced list is evaluated from left to right, so the composition is stored before the check
  // runs; the highest status is returned.
  return std::max({status, EngSetComposition(m, g, composition), EngCheckGas(m, g, r->gases)});
}

int EngRegisterAirComposition(const int* m, const int* count, const int* species,
                              const double* massFractions) {
  EngGprops* r = EngGetGprops();
  if (!RegisteredKind(r, *m, "Use the Register(.*)MixtureProp utility.\n")) return 2;
  int n = 0;
  if (EngGetGasCount(m, &n) == 2) return 2;
  const int k = *count;
  if (k > n) {
    KorFprintf(stderr,
               "\nThe number of species used to defined the air                          "
               "composition should be less or equal to the number of                          "
               "species used in the mixture.\n");
    return 2;
  }
  // The small negative limit lets rounding noise through: -1e-15 is accepted and stored unchanged,
  // while -1e-6 is refused.
  for (int i = 0; i < k; ++i)
    if (massFractions[i] < -1e-12) {
      KorFprintf(stderr,
                 "\nSpecies mass fraction for air composition must                             be "
                 "positive or null.");
      return 2;
    }
  for (int i = 0; i < k; ++i)
    if (species[i] < 1 || species[i] > n) {
      KorFprintf(stderr, "\nThe air species with index %d is not a species of the mixture %d.\n",
                 species[i], *m);
      return 2;
    }
  // Reached after all checks have passed, so a refused call leaves the earlier air composition in
  // place. A negative count skips both loops and is stored as 0.
  r->airSpeciesCount[*m] = k > 0 ? k : 0;
  Replace(&r->airSpecies[*m], CopyList(species, k));
  Replace(&r->airMassFractions[*m], CopyList(massFractions, k));
  return 0;
}

int EngSetFormationEnthalpies(const double* values, int n, const int* m) {
  EngGprops* r = EngGetGprops();
  // Writes no more values than the mixture has gases, yet returns n as given. With n = 5 and a gas
  // count of 3, three records change and the result is 5.
  const int held = std::min(n, EngGasCountOf(r, *m));
  for (int g = 1; g <= held; ++g) EngGasAt(r, *m, g).hFormation = values[g - 1];
  return n;
}

void EngSetLiquidProps(const double* record, const int* m, const int* g) {
  if (!SlotFits(*m, *g, "EngSetLiquidProps")) KorExit(1);
  EngCreateGasProp(m, g);
  EngGas& e = EngGasAt(EngGetGprops(), *m, *g);
  // This mark is what EngGetLiquidGas looks for. Elements 2 and 4 of the record are not used, and
  // the two integer fields are cut toward zero from their doubles.
  e.isLiquid = 1;
  e.liquidKind = static_cast<int>(record[0]);
  e.liquidDensity = record[1];
  e.liquidCp = record[3];
  e.latentHeat = record[5];
  e.latentHeatTemp = record[6];
  e.thFluidIndex = static_cast<int>(record[7]);
}

void EngRegisterLiquid(const double* record, int mixtureSize, const int* m) {
  const int g = EngFuelGasIndex(&mixtureSize);
  EngSetLiquidProps(record, m, &g);
}

// The place of the fuel depends on the mixture size: index 2 in a mixture of 3, index 1 for every
// other size.
int EngFuelGasIndex(const int* mixtureSize) { return *mixtureSize == 3 ? 2 : 1; }

int EngReadGasParamFile(const char* name, double** block) { return EngLoadGasParams(name, block); }
int EngReadCpFile(const char* name, double** block) { return EngLoadCpCoefficients(name, block); }
int EngReadMuFile(const char* name, double** block) { return EngLoadMuCoefficients(name, block); }
int EngReadLambdaFile(const char* name, double** block) {
  return EngLoadLambdaCoefficients(name, block);
}

// --- Preparation of gas data arrays -----------------------------------------------------------

int engfindgasmodel_(int fileCode, const char* gasName, const char* libraryName) {
  const char* folder = nullptr;
  // An unknown library name ends the search with 0 before the file code is looked at, although the
  // folder itself serves only the message about obsolete files.
  if (std::strcmp(libraryName, "libeng") == 0 || std::strcmp(libraryName, "libexh") == 0)
    folder = "Data_gas_v2";
  else if (std::strcmp(libraryName, "libgte") == 0)
    folder = "data_gas";
  if (!folder) {
    KorFprintf(stderr, "\nlib name specified in argument of engfindgasmodel_ is not proper.\n");
    return 0;
  }
  switch (fileCode) {
    case 4:
      return ENG_GAS_PN;
    case 31:
      return ENG_GAS_JANAF;
    case 301:
      return ENG_GAS_CONSTANT;
    case 3001:
      return ENG_GAS_LINEAR;
    // Files that carry the internal model code directly are the obsolete ones. The code is
    // returned negated, and EngBuildGas takes the sign as the mark of the older layout.
    case ENG_GAS_PN:
    case ENG_GAS_JANAF:
    case ENG_GAS_CONSTANT:
    case ENG_GAS_LINEAR:
      KorFprintf(stderr, "\nThe file used for the %s gas properties is obsolete.\n", gasName);
      KorFprintf(stderr, "\nUse the updated file stored in: $KOR\\%s\\data\\%s\\\n", libraryName,
                 folder);
      return -fileCode;
    default:
      KorFprintf(stderr, "\nThe file used for the %s gas properties is corrupted.\n", gasName);
      KorFprintf(stderr, "\nProperties gas model is unknown.\n");
      return 0;
  }
}

int EngCheckPropertyCount(int modelCode, int count, const char* gasName, int option) {
  struct Option {
    int values, code;
    const char* text;
    const char* line;
  };
  // The counts match what EngBuildGas reads: the last elements used are v[5], v[10], v[18] and
  // v[29], hence 6, 11, 19 and 30. A model that gains a property needs both places changed. The
  // order of the rows is the meaning of option 1 to 4.
  static constexpr Option kOptions[4] = {
      {6, ENG_GAS_CONSTANT, "constant",
       "\nThe constant property should be used for the gas properties.\n"},
      {11, ENG_GAS_LINEAR, "linear",
       "\nThe linear property should be used for the gas properties.\n"},
      {19, ENG_GAS_PN, "PN", "\nThe PN property should be used for the gas properties.\n"},
      {30, ENG_GAS_JANAF, "Janaf",
       "\nThe Janaf-Yaws property should be used for the gas properties.\n"},
  };
  if (option < 1 || option > 4) {
    KorFprintf(stderr, "\nGas properties are unknown\n");
    return 2;
  }
  const Option& o = kOptions[option - 1];
  // The absolute value lets the negative code of an obsolete file match its model.
  if (std::abs(modelCode) != o.code) {
    KorFprintf(stderr,
               "\nFile for the %s gas properties is not consistent with the gas properties "
               "parameter chosen.\n",
               gasName);
    KorFprintf(stderr, "%s", o.line);
    return 2;
  }
  if (count == o.values) return 0;
  KorFprintf(stderr, "\nFor %s property files, the standard number of properties is %d.\n", o.text,
             o.values);
  KorFprintf(stderr, "\nThe number of properties available in the %s gas file is %d.\n", gasName,
             count);
  // Surplus values do no harm, since the build reads by fixed index, so the status is 1. Missing
  // values give 2, because the build would read past the data supplied.
  if (count > o.values) {
    KorFprintf(stderr, "\nThe extra properties will not be used to create the %s gas structure.\n",
               gasName);
    KorFprintf(stderr, "\nPlease check the gas properties files.\n");
    return 1;
  }
  KorFprintf(stderr, "\nSome properties are missing to create the %s gas structure.\n", gasName);
  KorFprintf(stderr, "\nPlease check the gas properties files.\n");
  return 2;
}

int eng_correct_M_mass(double* v, double molarMass) {
  const double r = kGasConstant / molarMass;
  switch (static_cast<int>(v[0])) {
    case ENG_GAS_PN:
    case ENG_GAS_CONSTANT:
      // Replaces the gas constant alone; EngBuildGas derives the molar mass from it again. The
      // linear model keeps the same value in v[5].
      v[4] = r;
      return 0;
    case ENG_GAS_JANAF: {
      // Must be computed before v[1] is overwritten. Janaf cp is r times a polynomial, and r falls
      // as the molar mass rises, so both sets are scaled by the inverse to keep cp and h
      // unchanged: going from 28 to 56 halves r and doubles elements 5 to 18.
      const double f = molarMass / v[1];
      v[1] = molarMass;
      for (int i = 5; i <= 18; ++i) v[i] *= f;
      return 0;
    }
    case ENG_GAS_LINEAR:
      v[5] = r;
      return 0;
    case ENG_GAS_NASA:
      KorFprintf(stderr, "NASA properties are chosen.\n");
      KorFprintf(stderr, "Nothing is done in eng_correct_M_mass.\n");
      return 1;
    default:
      KorFprintf(stderr, "\nGas properties are unknown\n");
      return 2;
  }
}

// --- Index checks -----------------------------------------------------------------------------

void EngCheckMixtureIndex(const int* m, int* g, int kind) {
  EngGprops* r = EngGetGprops();
  const int mix = *m, present = KindOf(r, mix);
  // Prints both messages and ends the run, so the checks below are written as if each one had
  // passed before the next begins.
  auto stop = [](const char* first, int value, const char* second) {
    KorFprintf(stderr, first, value);
    KorFprintf(stderr, "%s", second);
    KorExit(1);
  };
  if (kind == 1 && present != 1)
    stop("\nThe 3 gas mixture index %d for WDR-Engine is not set properly.", mix,
         "\nA submodel ENGMDXX for gas definition should be included in your circuit.\n");
  if (kind == 2 && present != 2)
    stop("\nThe 12 gas mixture index %d for WDR-Engine is not set properly.", mix,
         "\nA submodel ENG12MDXX for gas definition should be included in your circuit.\n");
  if (kind == 3 && present != 3)
    stop("\nThe 12 gas mixture index %d for WDR-Exhaust is not set properly.", mix,
         "\nA submodel EXHMDXX for gas definition should be included in your circuit.\n");
  const int count = EngGasCountOf(r, mix);
  if (count == 0)
    stop("\nThe mixture index %d is not set properly.", mix,
         "\nA submodel for gas definition should be included in your circuit.\n");
  // -1 asks for the default gas and is replaced by the first gas of the mixture, which is why g is
  // not const here.
  if (*g == -1) {
    *g = r->firstGas[mix];
    return;
  }
  // The range tests come first so that EngGasAt is reached with an index inside the mixture. A gas
  // that is in range but not yet built is refused as well.
  if (*g < 1 || *g > count || !EngGasAt(r, mix, *g).defined)
    stop("\nA gas with index %d is not set.", *g,
         "\nYou should define this gas with a gas properties definition submodel (***MD0*).\n");
}

void engcheckmixture_(const int* m, int* g) { EngCheckMixtureIndex(m, g, 1); }
void engcheckmixture12_(const int* m, int* g) { EngCheckMixtureIndex(m, g, 2); }

// Applies the same gas test as EngCheckMixtureIndex but returns 2 instead of ending the run, and
// does not look at the mixture's kind.
int EngCheckGasIndex(const int* m, const int* g) {
  EngGprops* r = EngGetGprops();
  const int count = EngGasCountOf(r, *m);
  if (count == 0) {
    KorFprintf(stderr, "Mixture with index %d is not set properly.\n", *m);
    KorFprintf(stderr, "\nA submodel for gas definition should be included in your circuit.\n");
    return 2;
  }
  if (*g < 1 || *g > count || !EngGasAt(r, *m, *g).defined) {
    KorFprintf(stderr, "\nThe gas with index %d in mixture %d is not set.", *g, *m);
    KorFprintf(stderr, "\nThis gas should be defined in a gas properties definition submodel.\n");
    return 2;
  }
  return 0;
}

int EngIsGasValid(const int* m, const int* g, int flag) {
  Assertion(flag > 0 && flag < 5, "flag > 0 && flag < 5");
  EngGprops* r = EngGetGprops();
  const int mix = *m;
  // The index limits stand first, so mixtureKind and gasCount are not read with an index outside 1
  // to 100. Mixture 0 counts as not valid here.
  if (mix < 1 || mix > 100 || r->mixtureKind[mix] != flag || r->gasCount[mix] == 0) return 0;
  return *g >= 1 && *g <= r->gasCount[mix] && EngGasAt(r, mix, *g).defined ? 1 : 0;
}

// Checks that gas g is marked as a liquid, then returns the start of the mixture's record array
// and not the record of g; the liquid itself is at position *g - 1.
EngGas* EngGetLiquidGas(const int* m, const int* g) {
  EngGprops* r = EngGetGprops();
  const int count = EngGasCountOf(r, *m);
  if (count == 0) {
    KorFprintf(stderr, "\nNo fluid is defined for the WDR-Engine.");
    KorFprintf(stderr,
               "\nA Submodel ENGMDXX for gas and liquid properties definition should be "
               "included in your circuit.\n");
    KorExit(1);
  }
  if (*g < 1 || *g > count || !EngGasAt(r, *m, *g).isLiquid) {
    KorFprintf(stderr, "\nThe liquid with index %d is not set for WDR-Engine.", *g);
    KorFprintf(stderr,
               "\nYou should define this liquid in a ENGMDXX submodel of fluid properties.\n");
    KorExit(1);
  }
  return r->gases[*m];
}
