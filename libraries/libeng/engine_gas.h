// The engine gas library: the gas registry of a model instance with the registration and
// checks of its mixtures and gases, the properties of single gases and of mixtures, the
// liquid fuel, the fuel stoichiometry table and the readers of the gas data files.
//
// A mixture is named by its mixture index m (0 to 100, the submodels use 1 to 100), a gas by
// its gas index g within the mixture, from 1: gas g of mixture m is gases[m][g-1]. Units are
// SI (Pa, K, J/kg, J/(kg K), Pa s, W/(m K)); the specific gas constant is r = 8314.51 / M with
// M in kg/kmol, and every gas has the enthalpy 0 at 298.15 K.
//
// Conventions: indices and counts are passed by address unless a comment says by value;
// statuses are 0 success, 1 warning, 2 error, after the messages on the error stream. An
// operation that hands back an array takes the address of a pointer: a null pointer gets a
// new zero-filled array that belongs to the caller, otherwise the caller's array is filled.
#pragma once

#include <cstdint>

constexpr int ENG_MIXTURES = 101;   // mixture indices 0 to 100
constexpr int ENG_MAX_GASES = 100;  // gases of one mixture
constexpr int ENG_NELE = 118;       // elements of the atomic-mass table

// Property model codes of a gas (EngGas::degree).
constexpr int ENG_GAS_PN = 3;
constexpr int ENG_GAS_JANAF = 30;
constexpr int ENG_GAS_CONSTANT = 300;
constexpr int ENG_GAS_LINEAR = 3000;
constexpr int ENG_GAS_NASA = 30000;

// Mixture kinds: 1 and 2 the engine's 3-gas and 12-gas mixtures, 3 the exhaust library's
// 12-gas mixture, 4 a species mixture of the fourth gas library.
constexpr int ENG_KIND_ENGINE3 = 1;
constexpr int ENG_KIND_ENGINE12 = 2;
constexpr int ENG_KIND_EXHAUST = 3;
constexpr int ENG_KIND_SPECIES = 4;

struct EngGas {
  char name[260];
  int32_t degree;                 // property model code
  int32_t mixtureSize;            // gases of the mixture model that registered the gas
  double tRefEnthalpy;            // 298.15 K: every model's enthalpy is 0 there
  double pRef;                    // PN: reference pressure
  double tRef;                    // PN: reference temperature of the polynomials
  double cpRef;                   // PN: factor of the cp polynomial; constant model: cp
  double r;                       // 8314.51 / molarMass
  double molarMass;               // kg/kmol
  double muRef;                   // PN: reference viscosity; constant model: the viscosity
  double lambdaRef;               // PN: reference conductivity; constant model: the conductivity
  double tMinCp, tMidCp, tMaxCp;  // Janaf cp range and the switch to the high set
  double tMinMu, tMaxMu;          // viscosity range (PN: the range of every property)
  double tMinLambda, tMaxLambda;
  // Janaf: a1..a7; PN: polynomial in T - tRef in 1..3, enthalpy offset in 6; linear: cp
  // intercept and slope in 1 and 2, enthalpy offset in 6 (slot s at index s-1).
  double coefLow[7];
  double coefHigh[7];
  double hFormation;     // molar enthalpy of formation
  double muCoef[3];      // viscosity law of the model
  double lambdaCoef[3];  // conductivity law of the model
  int32_t defined;       // 1 once built from data
  int32_t hrefinit;      // 1 once the enthalpy reference is set
  int32_t warnFlags[6];  // once-only messages of the evaluation (entry e at index e-1)
  double massRatioSqrt[ENG_MAX_GASES];   // j-1: sqrt(M / M_j)
  double massRatioSqrt1[ENG_MAX_GASES];  // j-1: sqrt(1 + M / M_j)
  int32_t nasaGasId;                     // NASA model: the gas's index in the gas library
  double hRefNasa;                       // NASA model: the gas library's enthalpy at tRefEnthalpy
  double* composition;                   // atoms of each element of the mixture, owned
  int32_t liquidKind;                    // 0 thermal-hydraulic fluid, 1 constant liquid properties
  double liquidDensity;
  double latentHeat;      // J/kg at latentHeatTemp
  double latentHeatTemp;  // K
  int32_t isLiquid;
  int32_t thFluidIndex;
  double liquidCp;
};

// The gas registry of one model instance (property slot "ENG_Gprops"); every field is
// indexed by the mixture index.
struct EngGprops {
  int32_t gasCount[ENG_MIXTURES];  // 0: the mixture is not set
  int32_t elementCount[ENG_MIXTURES];
  int32_t* elements[ENG_MIXTURES];                 // atomic numbers, owned
  int32_t gasDefined[ENG_MIXTURES][ENG_MIXTURES];  // [m][g-1]: 1 once gas g is built
  EngGas* gases[ENG_MIXTURES];                     // owned
  int32_t firstGas[ENG_MIXTURES];                  // lowest gas index created, 0 none
  int32_t mixtureKind[ENG_MIXTURES];               // 1 to 4, 0 not registered
  int32_t solidCount[ENG_MIXTURES];
  int32_t* solids[ENG_MIXTURES];
  int32_t liquidCount[ENG_MIXTURES];
  int32_t* liquids[ENG_MIXTURES];
  int32_t hydrocarbonCount[ENG_MIXTURES];
  int32_t* hydrocarbons[ENG_MIXTURES];
  int32_t airSpeciesCount[ENG_MIXTURES];
  int32_t* airSpecies[ENG_MIXTURES];       // gas indices
  double* airMassFractions[ENG_MIXTURES];  // of each air species in air
  int32_t submodelInstance[ENG_MIXTURES];
  char* submodelName[ENG_MIXTURES];  // owned copy
};

// --- Registry ---------------------------------------------------------------------------------
EngGprops* EngGetGprops();
// Makes sure mixture m has a record for gas g; 0.
int EngCreateGasProp(const int* m, const int* g);
// End-of-run release of everything the registry owns; the process-wide registration flags
// are cleared and NASA gas ids start again at 300.
void EngFreeGprops(int exitCode, void* registry);
void EngFreeMixture(const int* m);

int EngGetMixtureSize(int m);  // fatal when the mixture is not set
int EngGetGasCount(const int* m, int* count);
int EngCheckSpeciesCount(const int* m, const int* count);
int EngGetElementCount(const int* m, int* count);
int EngGetElements(const int* m, int** atomicNumbers);
void EngMakeIndexList(const int* n, int* list);  // 1 to n
double EngAtomicMass(int z);                     // kg/kmol, z by value 1 to ENG_NELE
int EngMolarMassFromComposition(const double* atoms, const int* n, const int* atomicNumbers,
                                double* molarMass);
int EngGetComposition(const int* m, const int* g, double** composition);
int EngGetSolidCount(const int* m, int* count);
int EngGetLiquidCount(const int* m, int* count);
int EngGetHydrocarbonCount(const int* m, int* count);
int EngGetAirSpeciesCount(const int* m, int* count);
int EngGetSolids(const int* m, int** species);
int EngGetLiquids(const int* m, int** species);
int EngGetHydrocarbons(const int* m, int** species);
int EngGetAirComposition(const int* m, int** species, double** massFractions);
int EngFindSpecies(const int* m, const char* name, int* g);
int EngCheckLiquid(const int* m, const int* g);
EngGas* EngGetGas(const int* m, const int* g);
// Mole fractions x of the mass fractions y (all n gases of the mixture), from the molar masses
// of the gases' atomic compositions; the four buffers are working storage of the caller.
int EngMassToMoleFractions(const int* m, const double* massFractions, int** indexList,
                           int** atomicNumbers, double** composition, double** molarMasses,
                           double** moleFractions);
int EngMoleToMassFractions(const int* m, const double* moleFractions, int** indexList,
                           int** atomicNumbers, double** composition, double** molarMasses,
                           double** massFractions);
// Share of each air species (indexed by gas index - 1) that belongs to fresh air of the
// registered composition; q and ratios hold one entry per air species.
int EngAirShareOfSpecies(const int* m, const double* massFractions, const int* airSpecies,
                         const double* airFractions, double** normalised, double** ratios,
                         double** shares);

// --- Registration -----------------------------------------------------------------------------
int CommonRegisterEngMixtureProp_(const int* m, const int* gasCount, const int* solidCount,
                                  const int* solids, const int* liquidCount, const int* liquids,
                                  const int* hydrocarbonCount, const int* hydrocarbons,
                                  const int* elementCount, const int* atomicNumbers,
                                  const int* instance, const char* name, int kind);
int RegisterMixtureProp4_(const int* m, const int* gasCount, const int* solidCount,
                          const int* solids, const int* liquidCount, const int* liquids,
                          const int* hydrocarbonCount, const int* hydrocarbons,
                          const int* elementCount, const int* atomicNumbers, const int* instance,
                          const char* name);
// One gas from its data array (position 0 the model code, negative for obsolete data).
int EngRegisterGasProp(const double* data, const char* name, const int* m, const int* g, int kind,
                       int mixtureSize);
int EngRegister3GasProp(const double* data, const char* name, const int* m, const int* g);
int EngRegister15GasProp(const double* data, const char* name, const int* m, const int* g);
int ExhRegisterNGasProp(const double* data, const char* name, const int* m, const int* g,
                        int mixtureSize);
int ExhRegister12GasProp(const double* data, const char* name, const int* m, const int* g);
int EngRegisterSpecies(const double* data, const char* name, const double* composition,
                       const int* m, const int* g);
int EngSetComposition(const int* m, const int* g, const double* composition);
// params: the eight-value gas parameter record of the gas library (value 7 the formation
// enthalpy); the blocks in the layout of the coefficient-file loaders.
int EngRegisterNasaSpecies(const double* molarMass, const char* name, const double* composition,
                           double* cpBlock, double* muBlock, double* lambdaBlock, double* params,
                           const int* m, const int* g);
int EngRegisterAirComposition(const int* m, const int* count, const int* species,
                              const double* massFractions);
int EngSetFormationEnthalpies(const double* values, int n, const int* m);  // returns n
// record: liquidKind, density, -, cp, -, latent heat, its temperature, fluid index.
void EngSetLiquidProps(const double* record, const int* m, const int* g);
void EngRegisterLiquid(const double* record, int mixtureSize, const int* m);
int EngFuelGasIndex(const int* mixtureSize);  // 2 for size 3, else 1

int EngReadGasParamFile(const char* name, double** block);
int EngReadCpFile(const char* name, double** block);
int EngReadMuFile(const char* name, double** block);
int EngReadLambdaFile(const char* name, double** block);

// Model code of a gas data file code (by value); its negative for an obsolete file, 0 for an
// unknown code or library.
int engfindgasmodel_(int fileCode, const char* gasName, const char* libraryName);
// Number of values of a data file against the gas properties option (1 constant, 2 linear,
// 3 PN, 4 Janaf); all by value.
int EngCheckPropertyCount(int modelCode, int count, const char* gasName, int option);
// Rescales a data array in place to the molar mass M (by value).
int eng_correct_M_mass(double* data, double molarMass);

int EngBuildGas(int32_t (*gasDefined)[ENG_MIXTURES], EngGas** gases, const double* data,
                const char* name, const int* m, const int* g);
int EngBuildNasaGas(int32_t (*gasDefined)[ENG_MIXTURES], EngGas** gases, char** submodelNames,
                    const int32_t* submodelInstances, const double* molarMass, const char* name,
                    double* cpBlock, double* muBlock, double* lambdaBlock, double* params,
                    const int* m, const int* g);
int EngCheckGas(const int* m, const int* g, EngGas** gases);
void EngInitEnthalpy_(EngGas* gas);

// --- Index checks -----------------------------------------------------------------------------
// Stop the run unless gas g of mixture m is registered; g = -1 is replaced by the lowest gas.
void engcheckmixture_(const int* m, int* g);    // 3-gas engine mixture
void engcheckmixture12_(const int* m, int* g);  // 12-gas engine mixture
void EngCheckMixtureIndex(const int* m, int* g, int kind);
int EngCheckGasIndex(const int* m, const int* g);
int EngIsGasValid(const int* m, const int* g, int flag);  // 1 or 0, silent
EngGas* EngGetLiquidGas(const int* m, const int* g);      // the gas array of m

// --- Single gases (none checks its indices) ---------------------------------------------------
double enggascp_(const double* p, const double* T, const int* m, const int* g);
double enggash_(const double* p, const double* T, const int* m, const int* g);
double enggasmu_(const double* p, const double* T, const int* m, const int* g);
double EngJanafHOverR(const double* T, const EngGas* gas);
double EngPnEnthalpy(const double* T, const EngGas* gas);
double enggetr_(const int* m, const int* g);
double enggasrho_(const double* p, const double* T, const int* m, const int* g);
double enggettrefh_(const int* m, const int* g);
double enggetmolarmass_(const int* m, const int* g);
double enggethformation_(const int* m, const int* g);
int enggetlatentheat_(const int* m, const int* g, double* latentHeat);
double enggethconst_(const int* m, const int* g);
int enggetngas_(const int* m);
// Once-only range warnings for gases 1..n (by value) of mixture m at T.
void engchecktrange_(const double* p, const double* T, int n, const int* m);

// --- Mixtures: y the mass fractions of gases 1..n (n by value), r the caller's gas constants -
double engmixcp_(const double* p, const double* T, const double* y, int n, const int* m);
double engmixcv_(const double* p, const double* T, const double* y, int n, const int* m);
double engmixh_(const double* p, const double* T, const double* y, int n, const int* m);
double engmixmu_(const double* p, const double* T, const double* y, int n, const int* m);
double engmixlambda_(const double* p, const double* T, const double* y, int n, const int* m);
double engmixr_(const double* y, int n, const int* m);
double engmixrho_(const double* p, const double* T, const double* y, int n, const int* m,
                  const double* r);
double engmixgamma_(const double* p, const double* T, const double* y, int n, const int* m,
                    const double* r);
double engmixnu_(const double* p, const double* T, const double* y, int n, const int* m,
                 const double* r);
double engmixcritratio_(const double* p, const double* T, const double* y, int n, const int* m,
                        const double* r);
// Isentropic flow function at the pressure ratio pr.
double engmixflowfn_(const double* pr, const double* p, const double* T, const double* y, int n,
                     const int* m, const double* r);
double engmixtrefh_(int n, const int* m);  // common enthalpy reference; fatal when they differ
// Energy balance of a gas volume: dT/dt and d(pV)/dt, and dy/dt from the masses mi, their
// sum and derivatives. engmixdtdt2_ takes every gas into its gas constant.
void engmixdtdt_(double* dTdt, double* dpVdt, const double* dmi, const double* dmass, double* dyi,
                 const double* T, const double* p, const double* mi, const double* mass,
                 const double* y, const double* energyMass, const double* mdot, const double* hdot,
                 const double* dV, const double* heat, int n, const int* m, const double* r);
void engmixdtdt2_(double* dTdt, double* dpVdt, const double* dmi, const double* dmass, double* dyi,
                  const double* T, const double* p, const double* mi, const double* mass,
                  const double* y, const double* energyMass, const double* mdot, const double* hdot,
                  const double* dV, const double* heat, int n, const int* m, const double* r);
// Copies k reals (by value) from a when flow >= 0, else from b.
void engupwindcopy_(int k, const double* flow, const double* a, const double* b, double* dest);

// --- Liquid fuel (fatal when gas g carries no liquid data) ------------------------------------
double engliqh_(const double* p, const double* T, const int* m, const int* g);
double engliqhp_(const double* p, const double* T, const int* m, const int* g);
double engliqrho_(const double* p, const double* T, const int* m, const int* g);
double engliqcp_(const double* p, const double* T, const int* m, const int* g);
// The same for the fuel gas of a mixture of size s (by value).
double engfuelliqh_(const double* p, const double* T, int s, const int* m);
double engfuelliqhp_(const double* p, const double* T, int s, const int* m);
double engfuelliqrho_(const double* p, const double* T, int s, const int* m);
double engfuelliqcp_(const double* p, const double* T, int s, const int* m);

// --- Fuel stoichiometry table (property slot "ENG_Fuel") --------------------------------------
constexpr int ENG_FUELS = 101;
constexpr int ENG_FUEL_HYDROCARBONS = 4;

struct EngFuelEntry {
  double carbonAtoms;
  double hydrogenAtoms;
  double oxygenAtoms;
  double heatingValue;
  double stoichAFR;
};

struct EngFuelTable {
  EngFuelEntry entries[ENG_FUELS][ENG_FUEL_HYDROCARBONS];
};

EngFuelTable* EngGetFuelTable();
void EngFreeFuelTable(int exitCode, void* table);
// k hydrocarbons of fuel f; a fuel index outside 0..100 or k above 4 is refused (status 1).
int fuel_sto_Oz_(const int* f, const double* carbon, const double* hydrogen, const double* oxygen,
                 const double* heatingValue, const double* afr, int* status, const int* k);
int fuel_ret_Oz_(const int* f, double* carbon, double* hydrogen, double* oxygen,
                 double* heatingValue, double* afr, int* status, const int* k);
int EngGetHydrocarbonHeatingValues(const int* m, double** values);
int EngGetHydrocarbonAFR(const int* m, double** values);
// Obsolete process-wide table of 100 fuels of 4 entries of 4 values; both warn.
int fuel_sto_(const int* f, const double* q1, const double* q2, const double* q3, const double* q4,
              int* status, const int* k);
int fuel_ret_(const int* f, double* q1, double* q2, double* q3, double* q4, int* status,
              const int* k);

double enggeta1b1_(const double* angle, const double* R, const double* D, double* A1, double* B1);
double* EngDefaultSpeciesValues(double* values);  // 12 values

// --- Gas data and coefficient files -----------------------------------------------------------
// 1 when at least one value was read into *list (new storage of the caller), else 0.
int EngReadNumbers(const char* name, double** list, int* count);
int EngReadNumberList(const char* name, double* destination, int* capacity);
int EngReadExactValues(const char* name, double* destination, const int* expected);
// Blocks of the loaders: position 0 the range count R, then the R + 1 boundary temperatures,
// then per range 9 cp coefficients (a1..a7, b1, b2) or 4 transport coefficients.
int EngLoadGasParams(const char* name, double** block);  // 8 reals, 1..7 from the file
int EngLoadCpCoefficients(const char* name, double** block);
int EngLoadMuCoefficients(const char* name, double** block);
int EngLoadLambdaCoefficients(const char* name, double** block);
