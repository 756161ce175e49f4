// Records of the two-phase fluid library: the root of a system's tables, the fluid,
// equation-of-state and computational-node records, and the user-fluid root.
//
// Numbering:
//   fluid slot   position in the fluid table, from 1 (entry 0 exists and is never used);
//   EOS index    slot s owns the 16 records 16(s - 1) .. 16(s - 1) + 15; the first of them
//                (firstEos) is the fluid itself, +1 its single component, +2 and +3 the
//                reference fluids of its viscosity and conductivity models, +4 + 4i
//                component i of a mixture. The EOS records of user fluids 41..50 live in a
//                separate array of the user-fluid root and are reached through the indexes
//                TPF_USER_EOS_BASE + (number - 41);
//   fluid number row of the built-in fluid table (0..40, 0-based in the records); user
//                fluids are 41..50.
//
// Units are SI (K, Pa, m3/kg, kg/m3, J/kg, J/(kg K)), except in the EOS record, which keeps
// the data of the built-in fluid table in its own units: pressures in kPa, molar densities
// in mol/L and molar masses in g/mol.
#pragma once

#include <cstdint>

// Equation-of-state kinds (eosKind); every other value gives 0 from the dispatchers.
enum TpfEosKind : int32_t {
  TPF_EOS_MBWR = 1,
  TPF_EOS_SIMPLE = 2,
  TPF_EOS_HELMHOLTZ = 3,
  TPF_EOS_PENG_ROBINSON = 5,
  TPF_EOS_HELMHOLTZ_MIX = 6,
};

constexpr int TPF_EOS_PER_SLOT = 16;
constexpr int TPF_FIRST_USER_FLUID = 41;
constexpr int TPF_MAX_USER_FLUIDS = 10;
constexpr int TPF_USER_EOS_BASE = 100000;
constexpr int TPF_MAX_COMPONENTS = 10;
constexpr int TPF_NAME_SIZE = 100;
constexpr int TPF_SAT_SPLINES = 10;

// Order of the saturation splines of an EOS record.
enum TpfSatSpline : int32_t {
  TPF_SAT_P_T_LIQ = 0,
  TPF_SAT_P_T_VAP = 1,
  TPF_SAT_T_P_LIQ = 2,
  TPF_SAT_T_P_VAP = 3,
  TPF_SAT_RHO_T_LIQ = 4,
  TPF_SAT_RHO_T_VAP = 5,
  TPF_SAT_RHO_P_LIQ = 6,
  TPF_SAT_RHO_P_VAP = 7,
  TPF_SAT_MEAN_SLOPE_T = 8,   // a(T) of p = a rho + b between the saturated states
  TPF_SAT_MEAN_OFFSET_T = 9,  // b(T)
};

struct TpfFluidRecord {
  char name[TPF_NAME_SIZE];
  int32_t instance;  // instance of the fluid-property submodel that declared it
  double initAux0;
  double initTemperature;  // K
  double initAux1;
  double initPressure;  // Pa
  double initDensity;   // kg/m3
  double initVolume;    // m3
  double initMass;      // kg
  double maxP;          // Pa
  double maxT;          // K
  double minV;          // m3/kg
  double maxRho;        // kg/m3
  double critP;         // Pa
  double critT;         // K
  double critV;         // m3/kg
  double tripleP;       // Pa
  double tripleT;       // K, also the lower temperature of the validity domain
  double tripleV;       // m3/kg
  double hOffset;       // J/kg, added to every internal energy and enthalpy
  double sOffset;       // J/(kg K), added to every entropy
  int32_t validityAction;
  int32_t initMode;
  int32_t option;
  int32_t reserved;
  int32_t fluidIndex;  // index of fluid (fluids of the pneumatic library: plus 100)
  int32_t firstEos;
  int32_t fluidNumber;
};

struct TpfEosRecord {
  char name[TPF_NAME_SIZE];
  int32_t userIndex;    // index of fluid given to the loader
  int32_t fluidSlot;    // slot that owns the record
  int32_t fluidNumber;  // 0-based row of the built-in table; 41.. for user fluids
  int32_t eosKind;      // TpfEosKind
  int32_t eosModel;     // model inside the module of that kind (MBWR number, ...)
  int32_t cpKind;       // stored, not dispatched on
  int32_t cpModel;      // ideal-gas heat-capacity set
  int32_t muKind;       // 1 composite, 2 hydrogen, 3 simple, 4 water, 5 ECS
  int32_t muModel;
  int32_t lambdaKind;  // 1 composite, 2 hydrogen tables, 3 Younglove, 4 simple, 5 water, 6 ECS
  int32_t lambdaModel;
  int32_t sigmaKind;  // 1 power law, 2 correlation, 3 simple; 99 none
  int32_t sigmaModel;
  double molarMass;            // g/mol
  double molarMassT;           // g/mol, read by the transport modules
  double gasConstant;          // J/(mol K), of the equation of state
  double specificGasConstant;  // J/(kg K), gasConstant / molarMass x 1000
  double idealGasConstant;     // J/(mol K), of the ideal-gas heat-capacity functions
  double prAcentric;
  double prA;
  double prB;
  double prShift;  // m3/kg
  double prKappa;
  double acentric;
  double tripleT;    // K
  double tripleP;    // kPa
  double tripleRho;  // mol/L
  double critT;      // K
  double critP;      // kPa
  double critRho;    // mol/L
  double reduceT;    // K
  double reduceRho;  // mol/L
  double reduceV;    // m3/kg
  int32_t componentCount;
  int32_t components[TPF_MAX_COMPONENTS];
  double fractions[TPF_MAX_COMPONENTS];
  int32_t muReference;
  int32_t lambdaReference;
  double maxP;    // kPa
  double minT;    // K
  double maxT;    // K
  double maxRho;  // mol/L
  double muMaxP, muMinT, muMaxT, muMaxRho;
  double lambdaMaxP, lambdaMinT, lambdaMaxT, lambdaMaxRho;
  double ljSigma;  // nm
  double ljEpsK;   // K
  double muDilutePrefactor;
  double critNu;
  double critGamma;
  double critRd;
  double critXi0;  // m
  double critInvGamma0;
  double critQd;    // 1/m
  double critTref;  // K
  double critNuOverGamma;
  double extraCoefficients[10];
  int32_t satSplines[TPF_SAT_SPLINES];  // TpfSatSpline order
};

struct TpfCnumRecord {
  double T;
  double v;
  double p;    // -1000 at creation
  double rho;  // -1000 at creation
  double rhoV, rhoL;
  double cp;
  double cpL, cpV;
  double dpdTV, dpdvV;
  double dpdTL, dpdvL;
  double muValue, muT, muRho;
  double muB, muA, muPairT;
  double lambdaValue, lambdaT, lambdaRho;
  double lambdaB, lambdaA, lambdaPairT;
  double dpdT;
  double dpdv;
  double dudv;
  double cv;
  double cvV, cvL;
  double Tsat;
  double dpdTsat;  // -1 for mixtures
  double vV, vL;
  double uV, uL;
  double x;
  double h;
  double Tguess;  // -1000 at creation
  double splitAmount;
  double splitTotal;
  double isenT;
  double isenRho;
  int32_t initFromPRho;
  int32_t initFromMass;
  int32_t tGuessGiven;
  int32_t reservedFlag;
  int32_t splitToLiquid;
  int32_t splitToVapour;
  int32_t fluidSlot;
  int32_t phase;  // 0 liquid, 1 two-phase, 2 vapour, 3 supercritical
  int32_t action;
  int32_t reported;
};

struct TpfIconesp {
  void* table0[1000];
  void* table1[1000];
  int32_t checkMode;  // -1 at creation
  int32_t settings0;
  int32_t settings1;
  int32_t initFromFluid;
  int32_t callCount;
  int32_t settings4;
  double real0;
  double real1;
  TpfFluidRecord* fluids;
  TpfCnumRecord* nodes;
  TpfEosRecord* eos;
  // 1 at creation; the newer loader leaves it at the slot it handed out, the older loader
  // one beyond its slot.
  int32_t fluidCount;
  int32_t nodeCount;
  int32_t currentNode;   // -1 at creation
  int32_t eosCount;      // records in the EOS table (16 per slot)
  int32_t fluidRecords;  // records in the fluid table, slot 0 included
};

constexpr int TPF_MBWR_BUILTIN_ROWS = 14;
constexpr int TPF_MBWR_ROWS = 24;
constexpr int TPF_MBWR_ROW_SIZE = 34;

// The user-fluid root of a system: the count of user fluids handed out and their EOS
// records.
struct TpfFluidprops {
  int32_t userFluidCount;
  TpfEosRecord userEos[TPF_MAX_USER_FLUIDS];
};

// A user law of a transport module: an expression, or a callback with its datum.
using TpfUserLawFunction = double (*)(int* datum, const double* values);
struct TpfUserLawEntry {
  int32_t expression;  // -1 = none
  TpfUserLawFunction callback;
  int32_t datum;  // -1 when an expression is used
};
