// Records of the pneumatic gas library: the registry root of a system, the gas record with its
// coefficient ranges and equation-of-state constants, the mixture record of the composite
// kinds, and the codes of gas kinds and equations of state.
//
// Units: K, Pa, kg/mol for molar masses, J/(kg K) for the specific gas constant
// r = 8.3145 / M, energies per kilogram.
#pragma once

#include <cstdint>

constexpr double kGasUniversalConstant = 8.3145;  // J/(mol K)
constexpr int kGasNameSize = 512;                 // 511 characters and the terminator

// Gas kinds (gasTypeFlag).
constexpr int32_t TPGAS_UNUSED = 0;
constexpr int32_t TPGAS_NORMAL = 1;
constexpr int32_t TPGAS_OBSOLETE_V1500 = 2;
constexpr int32_t TPGAS_HOMO = 3;
constexpr int32_t TPGAS_USERDEF = 4;
constexpr int32_t TPGAS_TPF = 5;
constexpr int32_t TPGAS_MIXT_PN = 10;
constexpr int32_t TPGAS_MIXT_GM = 11;
constexpr int32_t TPGAS_MIXT_PN_SIMP = 12;
constexpr int32_t TPGAS_MIXT_GM_SIMP = 13;
constexpr int32_t TPGAS_MIXT_PN_OBSOLETE_V1500 = 14;
constexpr int32_t TPGAS_MIXT_GM_OBSOLETE_V1500 = 15;

// Equations of state (eosind).
constexpr int32_t EOSIND_UNUSED = -1;
constexpr int32_t EOSIND_PERFECT = 0;
constexpr int32_t EOSIND_VDW = 1;
constexpr int32_t EOSIND_RK = 2;
constexpr int32_t EOSIND_SRK = 3;
constexpr int32_t EOSIND_PR = 4;
constexpr int32_t EOSIND_USERDEF = 99;

// Coefficient block sizes.
constexpr int kNasaBlockSize = 9;       // c0..c8: cp/r in T^-2..T^4, then h and s constants
constexpr int kTransportBlockSize = 4;  // t1..t4 of ln(x) = t1 ln T + t2/T + t3/T^2 + t4
constexpr int kOldLawSize = 5;

// State of a variable-composition mixture, filled by the owner of that state; the library
// only reads it.
struct GasGmState {
  double* gmTemperature;  // temperature at which the two caches hold
  double gmMuCache;
  double gmLambdaCache;
  double* gmMoleFractions;  // per species
  double gasFraction;       // mass fraction of the gas phase
  double* liquidFractions;  // per liquid phase
  int32_t* liquidPresent;   // per liquid phase
};

struct GasMixture {
  int32_t status;  // 0 after registration
  int32_t nSpecies;
  int32_t* species;  // gas indices
  double* wilkeA;    // n x n, row i: 1 / sqrt(8 (1 + M_i / M_j))
  double* wilkeB;    // n x n, row i: (M_i / M_j)^(1/4)
  double* moleFractions;
  double* massFractions;  // normalised to sum 1
  double* moleFractionStore;
  double* massFractionStore;
  int32_t extensionIndex1;
  int32_t liquidOn;
  int32_t extensionIndex2;
  int32_t* liquidFluids;  // thermal-hydraulic fluid index per liquid phase
  int32_t liquidSpecies;  // the liquid phase in use, -1 none
  void* extension1;
  void* extension2;
  double* liquidHOffsets;
  double* liquidSOffsets;
  GasGmState* gmState;  // not owned
  void* extensions[8];
  int32_t* speciesStore;
  double* wilkeAStore;
  double* wilkeBStore;
};

struct TpGas {
  char name[kGasNameSize];
  char submodelName[kGasNameSize];
  int32_t instance;
  int32_t gasTypeFlag;
  double* molarMass;    // kg/mol
  double* gasConstant;  // J/(kg K)
  double eosTmin, eosTmax;
  double* eosConstants;  // a, b, m, Tc
  int32_t cpRangeCount;  // ranges + 2
  double* cpBounds;      // ranges + 1
  double** cpBlocks;     // cpRangeCount blocks of kNasaBlockSize
  int32_t lamRangeCount;
  double* lamBounds;
  double** lamBlocks;  // kTransportBlockSize each
  double* lamOldLaw;
  int32_t muRangeCount;
  double* muBounds;
  double** muBlocks;
  double* muOldLaw;
  double extraConstant;
  int32_t lawHandle;  // law of T read from a file, -1 none
  int32_t dataForm;
  int32_t eosind;
  int32_t tpfSlot;
  double acentric;
  double lastP, lastT, lastV;  // one-entry cache of the volume solution
  GasMixture* mixture;
  // Owned storage behind the working fields above.
  double* rmStore;  // r, then M
  double* eosStore;
  double** cpBlockStore;
  double* lamOldStore;
  double* muOldStore;
  int32_t cpBlockStoreCount;
  double* cpBoundStore;
  int32_t muBlockStoreCount;
  double* muBoundStore;
  double** muBlockStore;
  int32_t lamBlockStoreCount;
  double* lamBoundStore;
  double** lamBlockStore;
};

// Registry root, kept in the "PN_Gas_Props" slot of the current system.
struct GasProps {
  TpGas* tp_gases;  // slot k holds gas index k + 1
  int32_t gasCount;
  int32_t warnLowCount;
  int32_t warnHighCount;
  int32_t defaultGas;  // lowest index created, 0 while none
};

inline bool IsGmMixtureKind(int kind) {
  return kind == TPGAS_MIXT_GM || kind == TPGAS_MIXT_GM_SIMP ||
         kind == TPGAS_MIXT_GM_OBSOLETE_V1500;
}
inline bool IsObsoleteKind(int kind) {
  return kind == TPGAS_OBSOLETE_V1500 || kind == TPGAS_MIXT_PN_OBSOLETE_V1500 ||
         kind == TPGAS_MIXT_GM_OBSOLETE_V1500;
}
inline bool IsMixtureKind(int kind) { return kind == TPGAS_HOMO || (kind >= 10 && kind <= 15); }
