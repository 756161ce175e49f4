// Transport modules of the two-phase library: surface tension, Younglove conductivity,
// composite conductivity and composite viscosity, each with its built-in correlations and
// its user slots. T in K, mass density rho in kg/m3, molar density in mol/L (rho divided
// by the molar mass in g/mol), surface tension N/m, conductivity W/(m K), viscosity Pa s.
//
// The module records live in the property registry of the current system and are put back
// to their creation state at the end of every run. The coefficient tables, their user rows
// included, are process-wide: a user row stays until it is registered again.
#pragma once

#include "tpf_records.h"

// --- surface tension ("TPF_sigma") ----------------------------------------------------------
constexpr int TPF_SIGMA_ROWS = 33;
constexpr int TPF_SIGMA_FIRST_USER = 23;
using TpfSigmaFunction = double (*)(int* datum, const double* T);
struct TpfSigmaEntry {
  int32_t expression;  // -1 = none
  TpfSigmaFunction callback;
  int32_t datum;
};
struct TpfSigma {
  int32_t count;
  TpfSigmaEntry entries[TPF_SIGMA_ROWS];
};
void InitGlobalTPFSigmaIfNecessary();
TpfSigma* InitGlobalTPFSigma();
int sigma_new_user_fluid();
int sigma_power_user_init(const int* index, const double* pair);
int sigma_user_init(const int* index, const char* file, TpfSigmaFunction callback,
                    const int* datum);
double sigma_power_law(const double* T, const int* index, const int* e);
double sigma_correlation(const double* T, const int* index, const int* e);
// Row (sigma0, exponent) of the power-law table.
const double* sigma_power_row(int index);

// --- Younglove conductivity ("TPF_younglam") ------------------------------------------------
constexpr int TPF_YOUNGLAM_SLOTS = 11;
struct TpfYounglamSlot {
  double minT, maxT, maxP, maxRho;
  double ljSigma, ljEpsK;
  double F1, F2;
  double a[8];
};
struct TpfYounglam {
  int32_t count;
};
void InitGlobalTPFYounglamIfNecessary();
TpfYounglam* InitGlobalTPFYounglam();
int younglam_new_user_fluid();
int younglam_user_init(const int* slot, const double* minT, const double* maxT, const double* maxP,
                       const double* maxRho, const double* sigma, const double* epsK,
                       const char* file);
double younglam_lambda(const double* T, const double* rho, const int* slot, const int* e);
const TpfYounglamSlot* younglam_slot(int slot);

// --- composite conductivity ("TPF_complam") -------------------------------------------------
constexpr int TPF_COMPLAM_ROWS = 32;
constexpr int TPF_COMPLAM_FIRST_USER = 22;
struct TpfComplamRange {
  double minT, maxT, maxP, maxRho;  // K, K, kPa, mol/L
};
struct TpfComplam {
  int32_t count;
  TpfUserLawEntry dilute[TPF_COMPLAM_ROWS];
  TpfUserLawEntry residual[TPF_COMPLAM_ROWS];
};
void InitGlobalTPFComplamIfNecessary();
TpfComplam* InitGlobalTPFComplam();
int complam_new_user_fluid();
int complam_user_init(const int* slot, const double* minT, const double* maxT, const double* maxPPa,
                      const double* maxRho, const int* check, const char* diluteFile,
                      const char* residualFile, TpfUserLawFunction diluteCallback,
                      TpfUserLawFunction residualCallback, const int* datum);
double complam_lambda_dilute(const double* T, const int* index, const int* e);
double complam_lambda_residual(const double* T, const double* molarDensity, const int* index,
                               const int* e);
double complam_lambda(const double* T, const double* rho, const int* index, const int* e);
double complam_lambda2(const double* T, const double* rho, const int* index, const int* e,
                       const int* pass);
double complam_lambda_total(const double* T, const double* rho, const int* index, const int* e);
void complam_prepare(const int* index, const int* e);
const TpfComplamRange* complam_range(int index);

// --- composite viscosity ("TPF_compmu") -----------------------------------------------------
constexpr int TPF_COMPMU_ROWS = 26;
constexpr int TPF_COMPMU_FIRST_USER = 16;
struct TpfCompmuRow {
  int32_t omegaKind;  // 1 exponential polynomial, 2 reciprocal polynomial, other Neufeld
  double a[5];
  double b[9];
  int32_t bKind;  // 1 thirteen coefficients, 2 nine coefficients, other none
  double c[13];
  double energy;     // K
  double prefactor;  // L/mol
};
struct TpfCompmu {
  int32_t count;
  TpfUserLawEntry residual[TPF_COMPMU_ROWS];
};
void InitGlobalTPFCompmuIfNecessary();
TpfCompmu* InitGlobalTPFCompmu();
int compmu_new_user_fluid();
int compmu_user_init(const int* slot, const int* bKind, const double* energy,
                     const double* prefactor, const int* omegaKind, const char* omegaFile,
                     const char* bFile, const char* residualFile, TpfUserLawFunction callback,
                     const int* datum);
void compmu_prepare(const int* index);
double neufeld_omega22(const double* Tstar);
double compmu_mu_dilute(const double* T, const int* index, const int* e);
double compmu_mu(const double* T, const double* rho, const int* index, const int* e);
double compmu_mu_total(const double* T, const double* rho, const int* index, const int* e);
double compmu_mu_excess(const double* T, const double* molarDensity, const int* index,
                        const int* e);
const TpfCompmuRow* compmu_row(int index);

// --- water and hydrogen correlations ---------------------------------------------------------
// (T in K, mass density rho in kg/m3, model by address.) Water: model 0 only, else 0.
// Hydrogen: model 0 parahydrogen, 1 normal hydrogen; the parts are in micro-pascal seconds.
double water_mu_(const double* T, const double* rho, const int* model);
double water_lambda_(const double* T, const double* rho, const int* model);
double h2_mu_(const double* T, const double* rho, const int* model);
double h2_mu0_(const double* T, const int* model);
double h2_mu_excess_(const double* T, const double* rho, const int* model);
// The two forms of the excess part at molar density rhoM (mol/L).
double h2_mu_excess_low_(const double* T, const double* rhoM, const int* model);
double h2_mu_excess_high_(const double* T, const double* rhoM, const int* model);

// --- special conductivity of hydrogen ("TPF_speclam") ---------------------------------------
// Form 0 parahydrogen, 1 normal hydrogen; every other form gives 0. The record holds the
// spline handles of the two dilute-gas tables (0 until speclam_init_ builds them).
struct TpfSpeclam {
  int32_t splineA;  // first table: normal hydrogen
  int32_t splineB;  // second table: parahydrogen
};
TpfSpeclam* InitGlobalTPFSpeclamIfNecessary();
TpfSpeclam* InitGlobalTPFSpeclam();
void ResetGlobalTPFSpeclam(int code, void* record);
void speclam_init_(const int* form);
// W/(m K) at T (K) and mass density rho (kg/m3).
double speclam_lambda_(const double* T, const double* rho, const int* form);
// Parts: the low-temperature dilute gas and critical term in mW/(m K), the excess terms and
// the branch above 70 K in W/(m K); rhoM in mol/L.
double speclam_dilute_(const double* T, const int* form);
double speclam_crit_low_(const double* T, const double* rhoM, const int* form);
double speclam_high_t_(const double* T, const double* rhoM, const int* form);
double speclam_crit_high_(const double* T, const double* rhoM, const int* form);
double speclam_excess_low_(const double* T, const double* rhoM, const int* form);
double speclam_excess_mid_(const double* T, const double* rhoM, const int* form);
// A closed-form hydrogen conductivity over the specific volume (m3/kg) and T.
double speclam_lambda_v_(const double* v, const double* T);

// --- conformal state of extended corresponding states ("TPF_transp_ecs") --------------------
// Molar densities in mol/L, pressures in kPa. For a fluid with EOS record n: n + 2 is its
// viscosity reference fluid, n + 3 its conductivity reference, n + 4 + 4i its component i.
struct TpfTranspEcs {
  double t0, rho0, f, h;
  double fComp[3], hComp[3];
  double epsK[3], sigma[3];
  double keyT, keyRho;  // K, kg/m3
  int32_t keyEos;
  int32_t keyLj;
  int32_t passes;  // passes of the last conformal search
};
TpfTranspEcs* InitGlobalTPFTranspEcsIfNecessary();
TpfTranspEcs* InitGlobalTPFTranspEcs();
void ResetGlobalTPFTranspEcs(int code, void* record);
// The state (rho, T) of the Helmholtz fluid of record e that has the given reduced residual
// Helmholtz energy and compressibility factor, from the start (rho, T); a search that does
// not converge in 50 passes leaves the start.
void transp_ecs_conformal_(double* rho, double* T, const double* phir, const double* Z,
                           const int* e);
void transp_ecs_shape_factors_(const double* T, const double* rho, const double* Z,
                               const double* phir, const int* n, double* T0, double* rho0,
                               double* f, double* h, double* fComp, double* hComp);
void transp_ecs_lj_params_(double* epsK, double* sigma, const int* n);

// --- viscosity and conductivity by extended corresponding states ----------------------------
// (T in K, mass density rho in kg/m3, the record's transport index, EOS record n.)
double ecs_mu_(const double* T, const double* rho, const int* viscIndex, const int* n);
double ecs_mu0_mix_(const double* T, const int* viscIndex, const int* n);
double ecs_mu_res_(const double* T, const double* rho, const int* viscIndex, const int* n);
// Reduced collision integral: (1, 1) Omega(1,1), anything else Omega(2,2).
double collision_omega_(int l, int s, double Tstar);
double ecs_lambda_(const double* T, const double* rho, const int* condIndex, const int* n);
// The same with the viscosity of the critical part taken from computational node node.
double ecs_lambda_2_(const int* node, const double* T, const double* rho, const int* condIndex,
                     const int* n);
double ecs_lambda_res_(const double* T, const double* rho, const int* condIndex, const int* n);
double ecs_fint_(const double* T, const int* n);
// Critical enhancement of the conductivity of EOS record n at (T, rho), W/(m K).
double tpf_lambda_crit_(const double* T, const double* rho, const int* n);
double tpf_lambda_crit_2_(const double* T, const double* rho, const int* n, const int* node);
