// The model slots of the two-phase library: the functions of each equation-of-state kind,
// of the ideal-gas and transport laws, and of the built-in data, as the registry,
// dispatchers and nodes call them.
//
// The dispatchers never name a module function directly: they call through the one
// process-wide table tpf_models (defined in tpf_models.cpp), so a module joins the library
// by filling its slots there. A slot left null is a model this build does not have; a
// call that needs it stops the run with "\nTwo-phase model function %s is not available.\n".
//
// Every slot takes its arguments by address, as the library entries do. "state" is the
// mass density in kg/m3 for every kind except the simple fluid, whose module takes the
// specific volume in m3/kg (TpfStateOps::takesVolume); the dispatchers convert. model is the
// record's eosModel (or the transport model index), e the EOS index. Saturated pairs are
// vapour first. The MBWR kind fills its state slots from this library; its saturation and
// inversions are called directly (tpf_mbwr.h).
#pragma once

#include <cstdint>

// --- single-phase functions of one equation-of-state kind ----------------------------------
using TpfStateFunction = double (*)(const double* state, const double* T, const int* model,
                                    const int* e);
using TpfPointFunction = void (*)(double* p, double* v, double* T, const int* model);

struct TpfStateOps {
  int32_t takesVolume;
  TpfStateFunction p;       // Pa
  TpfStateFunction dpdv;    // (dp/dv)_T
  TpfStateFunction dpdt;    // (dp/dT)_v
  TpfStateFunction dudv;    // (du/dv)_T
  TpfStateFunction cv;      // residual cv (simple fluid: its cv)
  TpfStateFunction u;       // residual u (simple fluid: its u)
  TpfStateFunction h;       // residual u + p/rho (simple fluid: its h)
  TpfStateFunction s;       // residual s (simple fluid: its s)
  TpfStateFunction a;       // residual Helmholtz energy (J/kg)
  TpfStateFunction minusA;  // minus the density part of the Helmholtz energy (J/kg)
  // Critical, triple and upper-limit points of a kind that does not keep them in the EOS
  // record (the simple fluid): pressure (Pa), specific volume (m3/kg), temperature (K).
  TpfPointFunction crit;
  TpfPointFunction triple;
  TpfPointFunction limits;
};

// --- saturation and inversions of the Helmholtz kinds (3, and 6 where it has its own) ------
// Densities in kg/m3; at or above the critical pressure the saturation at p gives Tc, the
// critical density as vapour density and -1 as liquid value.
struct TpfHelmholtzSatOps {
  void (*satP)(const double* p, double* rhoV, double* rhoL, double* T, const int* model,
               const int* e);
  void (*satPx)(const double* p, const double* x, double* rhoV, double* rhoL, double* T,
                const int* model, const int* e);
  void (*satT)(const double* T, double* rhoV, double* rhoL, double* p, const int* model,
               const int* e);
  void (*satTx)(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                const int* model, const int* e);
  void (*satTrho)(const double* T, const double* rho, double* rhoV, double* rhoL, double* p,
                  const int* model, const int* e);
  void (*satPrho)(const double* p, const double* rho, double* rhoV, double* rhoL, double* T,
                  const int* model, const int* e);
  // h without the fluid's offset.
  void (*satPh)(const double* p, const double* h, double* rhoV, double* rhoL, double* T,
                const int* model, const int* e);
  // dp/dT along the saturation curve at (T, rho).
  void (*dpdtSat)(const double* T, const double* rho, double* slope, const int* model,
                  const int* e);
  // (dp/dv) and residual cv inside the two-phase region of a mixture.
  void (*dpdv2ph)(const double* T, const double* rho, double* value, const int* model,
                  const int* e);
  void (*cv2ph)(const double* T, const double* rho, double* value, const int* model, const int* e);
  // Saturation pressure inside the two-phase region, else the equation's pressure.
  double (*p2ph)(const double* rho, const double* T, double* psat, const int* model, const int* e);
  double (*ptToV)(const double* p, const double* T, const int* model, int* passes, const int* e);
  // Keeps the side of the saturation curve in *phase (-1: no tracking); *crossed 1 when
  // it changed.
  double (*ptToV2)(const double* p, const double* T, int* phase, int* crossed, const int* model,
                   const int* e);
  double (*pvToT)(const double* p, const double* rho, const double* Tstart, const int* flag,
                  int* passes, const int* model, const int* e);
  double (*temp)(const double* p, const double* rho, const double* Tstart, int* passes,
                 const int* model, const int* e);
};

// --- saturation and inversions of the Peng-Robinson kind (5), specific volumes -------------
struct TpfPengRobinsonSatOps {
  void (*satT)(const double* T, double* vV, double* vL, double* p, const int* e);
  void (*satTx)(const double* T, const double* x, double* vV, double* vL, double* p, const int* e);
  // Two-phase state at (T, v): volumes, pressure and quality.
  void (*satTv)(const double* T, const double* v, double* vV, double* vL, double* p, double* x,
                const int* e);
  void (*satP)(const double* p, double* vV, double* vL, double* T, const int* e);
  // dp/dT along the saturation curve at p, with volumes or with densities.
  double (*dpdtSat)(const double* p, double* vV, double* vL, double* T, const int* e);
  double (*dpdtSat2)(const double* p, double* rhoV, double* rhoL, double* T, const int* e);
  double (*p2ph)(const double* rho, const double* T, double* psat, const int* e);
  double (*ptToV)(const double* p, const double* T, int* passes, const int* e);
  double (*ptToV2)(const double* p, const double* T, int* phase, int* crossed, const int* e);
  double (*pvToT)(const double* p, const double* rho, const double* Tstart, const int* flag,
                  int* passes, const int* e);
  double (*temp)(const double* p, const double* rho, const double* Tstart, int* passes,
                 const int* e);
};

// --- saturation and inversions of the simple fluid (2), specific volumes -------------------
struct TpfSimpleSatOps {
  // Saturation at p; the result is dp/dT along the saturation curve.
  double (*satP)(const double* p, double* vV, double* vL, double* T, const int* model);
  void (*satT)(const double* T, double* vV, double* vL, double* p, const int* model);
  // *flag is set to 0.
  double (*ptToV)(const double* p, const double* T, int* phase, int* flag, const int* model);
  // Temperature at (p, v), also stored in *T.
  double (*temp)(const double* p, const double* v, double* T, const int* flag, const int* model);
};

// --- ideal-gas part by heat-capacity set ---------------------------------------------------
struct TpfIdealGasOps {
  double (*cv0)(const double* T, const int* set, const int* e);  // J/(kg K)
  double (*u0)(const double* T, const int* set, const int* e);   // J/kg
  double (*s0)(const double* rho, const double* T, const int* set, const int* e);
  // Mole-fraction sums over the components of a mixture record (kind 6).
  double (*cv0Mix)(const double* T, const int* set, const int* e);
  double (*u0Mix)(const double* T, const int* set, const int* e);
  double (*s0Mix)(const double* rho, const double* T, const int* set, const int* e);
  // Younglove ideal-gas isochoric heat capacity of a set (J/(kg K)).
  double (*young2Cv0)(const double* T, const int* set, const int* e);
};

// --- transport laws outside this share -----------------------------------------------------
using TpfTransportFunction = double (*)(const double* T, const double* rho, const int* model);
using TpfTransportEosFunction = double (*)(const double* T, const double* rho, const int* model,
                                           const int* e);
struct TpfTransportOps {
  TpfTransportFunction hydrogenMu;     // viscosity kind 2, Pa s
  TpfTransportFunction waterMu;        // viscosity kind 4
  TpfTransportEosFunction ecsMu;       // viscosity kind 5
  TpfTransportFunction speclamLambda;  // conductivity kind 2, W/(m K)
  TpfTransportFunction waterLambda;    // conductivity kind 5
  TpfTransportEosFunction ecsLambda;   // conductivity kind 6
  double (*ecsLambdaNode)(const int* node, const double* T, const double* rho, const int* model,
                          const int* e);
  // Simple fluid (viscosity kind 3, conductivity kind 4, surface-tension kind 3); v in m3/kg.
  double (*simpleMu)(const double* v, const double* T, const int* model);
  double (*simpleLambda)(const double* v, const double* T, const int* model);
  double (*simpleSigma)(const double* T, const int* model);
  // Critical enhancement of the conductivity at (T, rho) of EOS record e; the second form
  // hands its last argument to the viscosity it uses.
  double (*lambdaCrit)(const double* T, const double* rho, const int* e);
  double (*lambdaCrit2)(const double* T, const double* rho, const int* e, const int* pass);
  void (*speclamInit)(const int* model);
};

// --- built-in data and module set-up --------------------------------------------------------
// A built-in saturation table: count rows of T (K), bubble and dew pressure (Pa), liquid and
// vapour specific volume (m3/kg); Tc in K, pc in kPa, the critical density in mol/L.
// Result 0, or 2 with count 0 for a model without a table.
using TpfSatDataFunction = int (*)(const int* model, int* count, const double** rows, double* Tc,
                                   double* pc, double* rhoc);
struct TpfDataOps {
  // Fills EOS record e (and the records of its components and reference fluids) from the
  // built-in row fluidNumber - 1 (counted from 1) and its variant (from 1), and copies the
  // fluid's name into fluid record slot.
  void (*fluidDataLoad)(const int* fluidNumber, const int* variant, const int* indexOfFluid,
                        const int* slot, const int* e);
  TpfSatDataFunction mbwrSatData;
  TpfSatDataFunction helmholtzSatData;
  TpfSatDataFunction pengRobinsonSatData;
  TpfSatDataFunction mixtureSatData;
  void (*helmholtzCoefInit)();
  void (*cpexpCoefInit)();
  int (*cpexpHelmholtzInit)();
  // Module records made sure of by tpf_init_globals, in its order.
  void (*initCppolynom)();
  void (*initEcs)();
  void (*initHelm1)();
  void (*initHelm2)();
  void (*initMix)();
  void (*initJanaf)();
  void (*initCpexp)();
  void (*initHelm)();
  void (*initSpeclam)();
  void (*initSimplef)();
  void (*initYoung2)();
  void (*initTranspEcs)();
};

struct TpfModels {
  TpfStateOps state[7];  // by TpfEosKind; entries 0 and 4 stay empty
  TpfHelmholtzSatOps helmholtz;
  TpfHelmholtzSatOps mixture;
  TpfPengRobinsonSatOps pengRobinson;
  TpfSimpleSatOps simple;
  TpfIdealGasOps idealGas;
  TpfTransportOps transport;
  TpfDataOps data;
};

extern TpfModels tpf_models;

// Stops the run when a needed slot is empty; returns the slot otherwise.
[[noreturn]] void TpfMissingModel(const char* name);
template <class F>
inline F TpfNeed(F slot, const char* name) {
  if (!slot) TpfMissingModel(name);
  return slot;
}
