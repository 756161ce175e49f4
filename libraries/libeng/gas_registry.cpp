// The engine gas registry of a model instance: creation and release, the gas records of a
// mixture, the read-side operations with their checks, the element table and the conversions
// between mass and mole fractions.
#include <cmath>
#include <cstring>

#include "gas_internal.h"

namespace {

// Keeps the heap-allocated gas, element, solid, liquid, hydrocarbon and air data of the mixtures
// in one record per system, reached through EngGetGprops, which creates it on first use.
// EngCreateGasProp grows the gas array of a mixture; most getters then copy data into arrays held
// by the caller and return 0, or 2 on failure, while some checks stop the run through KorExit. The
// fraction conversions build on those getters: element lists and atom counts give molar masses,
// and these weight the fractions. The registration state is shared by all mixtures and is reset
// whenever EngFreeMixture or EngFreeGprops empties data.
EngRegistrationState registration = {0, 0, 0, 0, ENG_FIRST_NASA_GAS_ID};

// Standard atomic weights [kg/kmol] of the elements 1 to 118 (IUPAC 2007, Pure Appl. Chem.
// 81 (2009) 2131); elements without a standard atomic weight carry the mass number of their
// longest-lived isotope, and element 117, unobserved when the table was compiled, carries 0.
constexpr double kAtomicMass[ENG_NELE] = {
    1.00794,    4.002602,  6.941,       9.012182,  10.811,     12.0107, 14.0067,     15.9994,
    18.9984032, 20.1797,   22.98976928, 24.3050,   26.9815386, 28.0855, 30.973762,   32.065,
    35.453,     39.948,    39.0983,     40.078,    44.955912,  47.867,  50.9415,     51.9961,
    54.938045,  55.845,    58.933195,   58.6934,   63.546,     65.38,   69.723,      72.64,
    74.92160,   78.96,     79.904,      83.798,    85.4678,    87.62,   88.90585,    91.224,
    92.90638,   95.96,     98,          101.07,    102.90550,  106.42,  107.8682,    112.411,
    114.818,    118.710,   121.760,     127.60,    126.90447,  131.293, 132.9054519, 137.327,
    138.90547,  140.116,   140.90765,   144.242,   145,        150.36,  151.964,     157.25,
    158.92535,  162.500,   164.93032,   167.259,   168.93421,  173.054, 174.9668,    178.49,
    180.94788,  183.84,    186.207,     190.23,    192.217,    195.084, 196.966569,  200.59,
    204.3833,   207.2,     208.98040,   209,       210,        222,     223,         226,
    227,        232.03806, 231.03588,   238.02891, 237,        244,     243,         247,
    247,        251,       252,         257,       258,        259,     262,         267,
    268,        271,       272,         270,       276,        281,     280,         285,
    284,        289,       288,         293,       0,          294};

constexpr const char* kNotSet = "\nThe mixture index %d is not set properly.";

// Expects the address of a pointer, not the pointer itself. Nulling the target makes a repeated
// release harmless, since free accepts null.
void FreeAndNull(void* pointer) {
  void** p = static_cast<void**>(pointer);
  std::free(*p);
  *p = nullptr;
}

// Releases all arrays of slot m but not the record that holds them, leaving the slot as empty as a
// newly allocated one for these members, so it can be filled again.
void EmptyMixture(EngGprops* r, int m) {
  FreeAndNull(&r->elements[m]);
  std::memset(r->gasDefined[m], 0, sizeof r->gasDefined[m]);
  if (r->gases[m]) {
    // The counts must still be intact here, because each gas and solid record owns a composition
    // that has to go before the array does. With 10 gases and 2 solids, 12 compositions are freed.
    const int records = r->gasCount[m] + r->solidCount[m];
    for (int i = 0; i < records; ++i) FreeAndNull(&r->gases[m][i].composition);
    FreeAndNull(&r->gases[m]);
  }
  FreeAndNull(&r->solids[m]);
  FreeAndNull(&r->liquids[m]);
  FreeAndNull(&r->hydrocarbons[m]);
  FreeAndNull(&r->airSpecies[m]);
  FreeAndNull(&r->airMassFractions[m]);
  FreeAndNull(&r->submodelName[m]);
  // A firstGas of 0 means that no gas has been created yet, which EngCreateGasProp tests.
  r->gasCount[m] = r->elementCount[m] = r->firstGas[m] = r->mixtureKind[m] = 0;
  r->solidCount[m] = r->liquidCount[m] = r->hydrocarbonCount[m] = r->airSpeciesCount[m] = 0;
  r->submodelInstance[m] = 0;
}

// Frees the record of the current system just before the system is destroyed: the end of a
// run only empties it, and it stays in its slot for the next run.
void ReleaseGpropsAtExit() {
  void** slot = KorGetPropertySlot(engGpropsIndex);
  auto* r = static_cast<EngGprops*>(*slot);
  // The slot is empty if the system never asked for a gas record.
  if (!r) return;
  for (int m = 0; m < ENG_MIXTURES; ++m) EmptyMixture(r, m);
  std::free(r);
  *slot = nullptr;
}

// Lets EngOutputArray provide room for count entries in the caller's array, then copies them
// bytewise, so T must be a plain type. A null source still returns 0, with nothing copied.
template <class T>
int CopyOut(const T* from, int count, T** to) {
  if (!EngOutputArray(to, count)) return 2;
  if (count > 0 && from) std::memcpy(*to, from, sizeof(T) * count);
  return 0;
}

// Treats an empty list as an error with its own message, whereas CopyOut accepts a count of 0.
int CopySpecies(const int32_t* list, int count, const char* message, int** out) {
  if (count <= 0) {
    KorFprintf(stderr, "%s", message);
    return 2;
  }
  return CopyOut(list, count, out);
}

// Molar masses of the gases of m from their compositions, in *molarMasses.
int GasMolarMasses(const int* m, int n, int** indexList, int** atomicNumbers, double** composition,
                   double** molarMasses) {
  if (!EngOutputArray(molarMasses, n)) return 2;
  // The element count belongs to the mixture, so one list of atomic numbers serves every gas in
  // the loop below.
  int elements = 0;
  if (EngGetElementCount(m, &elements) == 2) return 2;
  if (!EngOutputArray(indexList, n)) return 2;
  EngMakeIndexList(&n, *indexList);
  if (EngGetElements(m, atomicNumbers) == 2) return 2;
  for (int i = 0; i < n; ++i) {
    // The composition array is reused for each gas, so after the loop it holds the atoms of the
    // last gas only.
    if (EngGetComposition(m, &(*indexList)[i], composition) == 2) return 2;
    EngMolarMassFromComposition(*composition, &elements, *atomicNumbers, &(*molarMasses)[i]);
  }
  return 0;
}

}  // namespace

// Hands out the shared state itself, so changes made through the reference are seen by every later
// caller.
EngRegistrationState& EngRegistration() { return registration; }

void EngResetRegistration() { registration = {0, 0, 0, 0, ENG_FIRST_NASA_GAS_ID}; }

// The value -1 marks an index not looked up yet; GpropsOrStop replaces it when first needed.
int engGpropsIndex = -1;

// Returns the gas array of mixture m once it is known to hold n records, solids included. With 10
// gases and 2 solids, n = 12 can pass and n = 13 stops the run. An n of 0 or less gives null
// without a message.
EngGas* EngCheckedMixtureGases(int m, int n, const char* entry) {
  EngGprops* r = EngGetGprops();
  if (n <= 0) return nullptr;
  // The range of m is tested before it is used as an index; a bad m counts as holding nothing and
  // ends in the message below.
  const int held = m >= 0 && m < ENG_MIXTURES ? r->gasCount[m] + r->solidCount[m] : 0;
  if (n <= held && n <= ENG_MAX_GASES && r->gases[m]) return r->gases[m];
  KorFprintf(stderr, "\n%s: %d gases asked of mixture %d, which holds %d.\n", entry, n, m, held);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}

// --- Creation and release ---------------------------------------------------------------------

namespace {

// The record of the current system, created on first use; a failed creation stops the run
// through the memory error with the given name.
EngGprops* GpropsOrStop(const char* name) {
  // Every property call asks for the record: once it exists, it is read from the current
  // system's slot directly; the checks and the creation below take every other case.
  if (void* record = KorCurrentPropertyRecord(engGpropsIndex))
    return static_cast<EngGprops*>(record);
  if (engGpropsIndex < 0) engGpropsIndex = KorGetPropertyIndex("ENG_Gprops");
  void** slot = KorGetPropertySlot(engGpropsIndex);
  if (!*slot) {
    // Zeroed memory matters: null arrays and zero counts are what the rest of the code takes as an
    // empty mixture.
    void* record = std::calloc(1, sizeof(EngGprops));
    if (!record) memoryerror(name);
    *slot = record;
    // Installed only when a record is created, not on each request.
    KorInstallAtExit(ReleaseGpropsAtExit);
  }
  return static_cast<EngGprops*>(*slot);
}

}  // namespace

EngGprops* EngGetGprops() { return GpropsOrStop("EngGetGprops"); }

// Makes sure that gas number g, counted from 1, has a record in the mixture. With 3 gases and no
// solids, asking for gas 5 extends the array to 5 records, clears the last two and sets the count
// to 5.
int EngCreateGasProp(const int* m, const int* g) {
  EngGprops* r = EngGetGprops();
  const int mix = *m, gas = *g;
  // Records held: the gases, then the solid species of a species mixture.
  const int records = r->gasCount[mix] + r->solidCount[mix];
  if (r->gasCount[mix] < gas) {
    if (records < gas) {
      // The array may move here, so pointers obtained earlier from EngGetGas must not be used
      // afterwards. For a mixture without an array, realloc acts as a first allocation.
      auto* grown = static_cast<EngGas*>(std::realloc(r->gases[mix], sizeof(EngGas) * gas));
      if (!grown) memoryerror("EngCreateGasProp");
      // New records start empty: not built, no enthalpy reference, no liquid data.
      std::memset(grown + records, 0, sizeof(EngGas) * (gas - records));
      r->gases[mix] = grown;
    }
    r->gasCount[mix] = gas;
  }
  // Keeps the lowest gas number created so far: creating 5 and then 3 leaves 3.
  if (r->firstGas[mix] == 0 || gas < r->firstGas[mix]) r->firstGas[mix] = gas;
  return 0;
}

// Empties every mixture but keeps the record allocated; ReleaseGpropsAtExit frees the record
// itself.
void EngFreeGprops(int, void* record) {
  auto* r = static_cast<EngGprops*>(record);
  for (int m = 0; m < ENG_MIXTURES; ++m) EmptyMixture(r, m);
  EngResetRegistration();
}

// Empties one mixture only, yet resets the registration state that all mixtures share.
void EngFreeMixture(const int* m) {
  EmptyMixture(GpropsOrStop("No gas struct"), *m);
  EngResetRegistration();
}

// --- Read side --------------------------------------------------------------------------------

int EngGetMixtureSize(int m) {
  EngGprops* r = EngGetGprops();
  if (EngGasCountOf(r, m) == 0) {
    KorFprintf(stderr, kNotSet, m);
    KorFprintf(stderr, "\nA submodel for gas definition should be included in your circuit.\n");
    KorExit(1);
  }
  // The size is read from the first gas record, which is why a mixture without gases is turned
  // away above.
  return r->gases[m][0].mixtureSize;
}

// A count of 0 means the mixture was never defined, so it is reported as a failure; the caller's
// count is then 0.
int EngGetGasCount(const int* m, int* count) {
  *count = EngGasCountOf(EngGetGprops(), *m);
  if (*count != 0) return 0;
  KorFprintf(stderr, kNotSet, *m);
  KorFprintf(stderr,
             "\nA submodel for mixture definition should be included                           in "
             "your circuit.\n");
  return 2;
}

int EngCheckSpeciesCount(const int* m, const int* count) {
  int gases = 0;
  if (EngGetGasCount(m, &gases) == 2) return 2;
  if (*count == gases) return 0;
  KorFprintf(stderr,
             "\nThe number of species should be identical as the one                          "
             "defined in the mixture definition component.\n");
  return 2;
}

// An index outside the mixture range is treated as a mixture without elements, so both cases give
// count 0, a message and 2.
int EngGetElementCount(const int* m, int* count) {
  EngGprops* r = EngGetGprops();
  *count = *m >= 0 && *m < ENG_MIXTURES ? r->elementCount[*m] : 0;
  if (*count != 0) return 0;
  KorFprintf(stderr, kNotSet, *m);
  KorFprintf(stderr, "\nA submodel for gas definition must be included in your circuit.\n");
  return 2;
}

int EngGetElements(const int* m, int** atomicNumbers) {
  int count = 0;
  if (EngGetElementCount(m, &count) == 2) return 2;
  if (count <= 0) {
    KorFprintf(stderr, kNotSet, *m);
    KorFprintf(stderr, "\nA submodel for gas definition should be included in your circuit.\n");
    return 2;
  }
  // The index can be used directly here, since EngGetElementCount has already refused one out of
  // range.
  return CopyOut(EngGetGprops()->elements[*m], count, atomicNumbers);
}

// Fills 1 to n because gas numbers start at 1; the list must already have room for n entries.
void EngMakeIndexList(const int* n, int* list) {
  for (int i = 0; i < *n; ++i) list[i] = i + 1;
}

double EngAtomicMass(int z) {
  if (z < 1 || z > ENG_NELE) {
    KorFprintf(stderr, "\nAssertion failed: %s\n", "index >= 1 && index <= ENG_NELE");
    KorExit(1);
  }
  // Atomic numbers start at 1 and the table at 0: oxygen, z = 8, reads entry 7, 15.9994.
  return kAtomicMass[z - 1];
}

// Sums atoms times atomic mass, so both input arrays must list the elements in the same order. One
// carbon and two oxygen atoms give 12.0107 + 2 * 15.9994 = 44.0095 kg/kmol.
int EngMolarMassFromComposition(const double* atoms, const int* n, const int* atomicNumbers,
                                double* molarMass) {
  double sum = 0;
  for (int i = 0; i < *n; ++i) sum += atoms[i] * EngAtomicMass(atomicNumbers[i]);
  *molarMass = sum;
  return 0;
}

// Copies one atom count per element of the mixture, which GasMolarMasses pairs by position with
// the list from EngGetElements.
int EngGetComposition(const int* m, const int* g, double** composition) {
  EngGprops* r = EngGetGprops();
  return CopyOut(EngGasAt(r, *m, *g).composition, r->elementCount[*m], composition);
}

// Unlike the gas count, 0 is a valid answer here and in the three getters that follow. The mixture
// index is not checked, so it must be in range.
int EngGetSolidCount(const int* m, int* count) {
  *count = EngGetGprops()->solidCount[*m];
  return 0;
}
int EngGetLiquidCount(const int* m, int* count) {
  *count = EngGetGprops()->liquidCount[*m];
  return 0;
}
int EngGetHydrocarbonCount(const int* m, int* count) {
  *count = EngGetGprops()->hydrocarbonCount[*m];
  return 0;
}
int EngGetAirSpeciesCount(const int* m, int* count) {
  *count = EngGetGprops()->airSpeciesCount[*m];
  return 0;
}

int EngGetSolids(const int* m, int** species) {
  EngGprops* r = EngGetGprops();
  return CopySpecies(
      r->solids[*m], r->solidCount[*m],
      "\nAt least one solid must be defined.\n                          Please define one solid in "
      "the mixture definition                          component.",
      species);
}

int EngGetLiquids(const int* m, int** species) {
  EngGprops* r = EngGetGprops();
  return CopySpecies(
      r->liquids[*m], r->liquidCount[*m],
      "\nAt least one liquid must be defined.\n                          Please define one liquid "
      "in the mixture definition                          component.",
      species);
}

int EngGetHydrocarbons(const int* m, int** species) {
  EngGprops* r = EngGetGprops();
  return CopySpecies(
      r->hydrocarbons[*m], r->hydrocarbonCount[*m],
      "\nAt least one hydrocarbon must be defined.\n                          Please define one "
      "hydrocarbon in the mixture definition                          component.",
      species);
}

// Copies two parallel arrays of the same length, species numbers and mass fractions. A mixture
// without air species is not refused here, unlike the solid, liquid and hydrocarbon lists.
int EngGetAirComposition(const int* m, int** species, double** massFractions) {
  EngGprops* r = EngGetGprops();
  const int k = r->airSpeciesCount[*m];
  if (CopyOut(r->airSpecies[*m], k, species) == 2) return 2;
  return CopyOut(r->airMassFractions[*m], k, massFractions);
}

// Looks for an exact, case-sensitive match among the gases, not the solids, and returns the number
// counted from 1. On failure g is left unchanged.
int EngFindSpecies(const int* m, const char* name, int* g) {
  int count = 0;
  if (EngGetGasCount(m, &count) == 2) return 2;
  EngGprops* r = EngGetGprops();
  for (int i = 1; i <= count; ++i)
    if (std::strcmp(EngGasAt(r, *m, i).name, name) == 0) {
      *g = i;
      return 0;
    }
  KorFprintf(stderr,
             "\nSpecies name \"%s\" is not listed among the species                          "
             "defined in the mixture definition component.",
             name);
  return 2;
}

int EngCheckLiquid(const int* m, const int* g) {
  const EngGas& gas = EngGasAt(EngGetGprops(), *m, *g);
  if (gas.isLiquid == 1) return 0;
  KorFprintf(stderr,
             "\nSpecies name \"%s\" is not listed among the liquids                          "
             "defined in the mixture definition component.",
             gas.name);
  return 2;
}

// Gives access to the stored record, not a copy, so the pointer lasts only until the mixture is
// emptied or its array grows.
EngGas* EngGetGas(const int* m, const int* g) { return &EngGasAt(EngGetGprops(), *m, *g); }

// --- Mass and mole fractions ------------------------------------------------------------------

int EngMassToMoleFractions(const int* m, const double* y, int** indexList, int** atomicNumbers,
                           double** composition, double** molarMasses, double** moleFractions) {
  int n = 0;
  if (EngGetGasCount(m, &n) == 2) return 2;
  if (!EngOutputArray(moleFractions, n)) return 2;
  if (GasMolarMasses(m, n, indexList, atomicNumbers, composition, molarMasses) == 2) return 2;
  // Mole amounts are mass over molar mass, scaled by their sum. Mass fractions 0.5 and 0.5 with
  // molar masses 2 and 32 give 0.25 and 0.015625, hence mole fractions 0.941 and 0.059. At least
  // one y must be nonzero, as the sum is a divisor.
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += y[i] / (*molarMasses)[i];
  for (int i = 0; i < n; ++i) (*moleFractions)[i] = y[i] / (*molarMasses)[i] / sum;
  return 0;
}

int EngMoleToMassFractions(const int* m, const double* x, int** indexList, int** atomicNumbers,
                           double** composition, double** molarMasses, double** massFractions) {
  int n = 0;
  if (EngGetGasCount(m, &n) == 2) return 2;
  if (!EngOutputArray(massFractions, n)) return 2;
  if (GasMolarMasses(m, n, indexList, atomicNumbers, composition, molarMasses) == 2) return 2;
  // The reverse weighting: mole fractions 0.941 and 0.059 with molar masses 2 and 32 both weigh
  // about 1.88, giving mass fractions of 0.5 each. Dividing by the sum means x need not add up to
  // 1.
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += x[i] * (*molarMasses)[i];
  for (int i = 0; i < n; ++i) (*massFractions)[i] = x[i] * (*molarMasses)[i] / sum;
  return 0;
}

// Finds how much of each air species can belong to air of the given composition; the scarcest
// species sets the limit. With y of 0.1 and 0.8 and air fractions 0.23 and 0.77, the ratios are
// 0.483 and 1.154, so the shares are 1 and 0.418.
int EngAirShareOfSpecies(const int* m, const double* y, const int* airSpecies,
                         const double* airFractions, double** normalised, double** ratios,
                         double** shares) {
  int n = 0, k = 0;
  if (EngGetGasCount(m, &n) == 2) return 2;
  EngGetAirSpeciesCount(m, &k);
  // The shares are indexed by gas number and need n entries; the other two arrays follow the order
  // of the air list and need k.
  if (!EngOutputArray(shares, n) || !EngOutputArray(normalised, k) || !EngOutputArray(ratios, k))
    return 2;
  double sum = 0;
  for (int i = 0; i < k; ++i) sum += y[airSpecies[i] - 1];
  double minimum = 0;
  // Without a meaningful amount of air species the division is skipped; minimum stays 0, so their
  // shares become 0.
  if (std::fabs(sum) >= 1e-12) {
    minimum = 1e12;
    for (int i = 0; i < k; ++i) {
      (*normalised)[i] = y[airSpecies[i] - 1] / sum;
      (*ratios)[i] = (*normalised)[i] / airFractions[i];
      if ((*ratios)[i] < minimum) minimum = (*ratios)[i];
      // A negative ratio pulls the minimum to 0 for good, which makes all air species' shares 0.
      if (minimum < 0) minimum = 0;
    }
  }
  // Testing the minimum first also avoids dividing by a zero ratio, since such a ratio would have
  // made the minimum 0.
  for (int i = 0; i < k; ++i)
    (*shares)[airSpecies[i] - 1] = minimum != 0 ? minimum / (*ratios)[i] : 0;
  return 0;
}
