// Helmholtz-type equations of state of the two-phase library: the coefficient record of the
// 57 built-in rows, the power-term and Gaussian-term families of the reduced residual
// Helmholtz energy with their caches, the extended-corresponding-states mapping, the residual
// assembly and the single-phase, saturation and inversion functions of EOS kind 3, the
// ideal-gas heat capacity in exponential form, the mixture departure terms and the
// Helmholtz mixtures of kind 6, and the volume-translated Peng-Robinson equation of kind 5.
//
// Every entry takes its arguments by address. rho is the mass density (kg/m3), T in K, p in
// Pa, v in m3/kg; "row" is the EOS record's eosModel (the coefficient row, the mixture number
// or the Peng-Robinson number) and e the EOS record. Results are SI; the energy, entropy and
// heat-capacity functions of the kinds give their residual parts only. Saturated pairs are
// vapour first.
#pragma once

#include <cstdint>

#include "tpf_records.h"

constexpr int TPF_HELM_ROWS = 57;
constexpr int TPF_HELM_POWER = 50;
constexpr int TPF_HELM_GAUSS = 10;
constexpr int TPF_HELM_BLOCK = 296;

// --- the coefficient record ("TPF_helm") ----------------------------------------------------
struct TpfHelm {
  double n[TPF_HELM_ROWS][TPF_HELM_POWER];
  double gauss_n[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double t[TPF_HELM_ROWS][TPF_HELM_POWER];
  double gauss_t[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double d[TPF_HELM_ROWS][TPF_HELM_POWER];
  double gauss_d[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double l[TPF_HELM_ROWS][TPF_HELM_POWER];
  double gauss_l[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double gauss_m[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double gauss_alpha[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double gauss_beta[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double gauss_gamma[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double gauss_eps[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  int32_t power_table[TPF_HELM_ROWS];
  int32_t n_power[TPF_HELM_ROWS];
  int32_t n_gauss[TPF_HELM_ROWS];
  int32_t ecs_count[TPF_HELM_ROWS];
  int32_t reduction[TPF_HELM_ROWS];
  int32_t family[TPF_HELM_ROWS];
  double ecs_coef[TPF_HELM_ROWS][20];
  double ecs_omega[TPF_HELM_ROWS][2];
  double ecs_f[TPF_HELM_ROWS][3];
  double ecs_h[TPF_HELM_ROWS][3];
  double ecs_zc[TPF_HELM_ROWS][2];
};

// The built-in blocks, from data/helmholtz_coefficients.csv.
extern const double tpf_helm_builtin_blocks[TPF_HELM_ROWS][TPF_HELM_BLOCK];

TpfHelm* InitGlobalTPFHelmIfNecessary();
TpfHelm* GetGlobalTPFHelm();
void ResetGlobalTPFHelm(int code, void* record);
void helmholtz_coef_init();

// --- power terms ("TPF_h1") -----------------------------------------------------------------
struct TpfH1Key {
  double tau, delta;
  int32_t row;
};
struct TpfH1RatioKey {
  double delta;
  int32_t row;
};
struct TpfH1 {
  double termValue[TPF_HELM_ROWS][TPF_HELM_POWER];
  double deltaRatio1[TPF_HELM_ROWS][TPF_HELM_POWER];
  double deltaRatio2[TPF_HELM_ROWS][TPF_HELM_POWER];
  double deltaRatio3[TPF_HELM_ROWS][TPF_HELM_POWER];
  double tauPow[TPF_HELM_POWER];
  double deltaPow[TPF_HELM_POWER];
  double expDeltaL[TPF_HELM_POWER];
  double deltaPowL1[TPF_HELM_POWER];
  double deltaPowL2[TPF_HELM_POWER];
  double deltaPowL3[TPF_HELM_POWER];
  double phirSum[10];
  TpfH1Key termKey;
  TpfH1RatioKey ratioKey[3];
  TpfH1Key sumKey[10];
};

TpfH1* InitGlobalTPFHelm1IfNecessary();
TpfH1* GetGlobalTPFHelm1();
void ResetGlobalTPFHelm1(int code, void* record);
double helm1_phir_(const double* delta, const double* tau, const int* row);
double helm1_phir_d_(const double* delta, const double* tau, const int* row);
double helm1_phir_t_(const double* delta, const double* tau, const int* row);
double helm1_phir_dd_(const double* delta, const double* tau, const int* row);
double helm1_phir_tt_(const double* delta, const double* tau, const int* row);
double helm1_phir_dt_(const double* delta, const double* tau, const int* row);
double helm1_phir_ddd_(const double* delta, const double* tau, const int* row);
double helm1_phir_ttt_(const double* delta, const double* tau, const int* row);
double helm1_phir_dtt_(const double* delta, const double* tau, const int* row);
double helm1_phir_ddt_(const double* delta, const double* tau, const int* row);
// The fast per-row factor tables, derived from the loaded exponents (rows whose
// power_table flag is 1; any other row writes nothing).
void helm1_tau_powers(double tau, int row);
void helm1_delta_powers(double delta, int row);
void helm1_delta_lpowers1(double delta, int row);
void helm1_delta_lpowers2(double delta, int row);
void helm1_delta_lpowers3(double delta, int row);

// --- Gaussian terms ("TPF_h2") --------------------------------------------------------------
struct TpfH2Key {
  double tau, delta;
  int32_t row;
};
struct TpfH2SideKey {
  double x;
  int32_t row;
};
struct TpfH2 {
  double term[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double D1[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double D2[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double T1[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double T2[TPF_HELM_ROWS][TPF_HELM_GAUSS];
  double results[10];
  TpfH2Key termKey;
  TpfH2SideKey d1Key, d2Key, t1Key, t2Key;
  TpfH2Key resultKey[10];
};

TpfH2* InitGlobalTPFHelm2IfNecessary();
TpfH2* GetGlobalTPFHelm2();
void ResetGlobalTPFHelm2(int code, void* record);
double helm2_phir_(const double* delta, const double* tau, const int* row);
double helm2_phir_d_(const double* delta, const double* tau, const int* row);
double helm2_phir_t_(const double* delta, const double* tau, const int* row);
double helm2_phir_dd_(const double* delta, const double* tau, const int* row);
double helm2_phir_tt_(const double* delta, const double* tau, const int* row);
double helm2_phir_dt_(const double* delta, const double* tau, const int* row);
double helm2_phir_ddd_(const double* delta, const double* tau, const int* row);
double helm2_phir_ttt_(const double* delta, const double* tau, const int* row);
double helm2_phir_dtt_(const double* delta, const double* tau, const int* row);
double helm2_phir_ddt_(const double* delta, const double* tau, const int* row);

// --- extended corresponding states ("TPF_ecs") ----------------------------------------------
struct TpfEcsKey {
  double T, rho;
};
struct TpfEcs {
  double map[18];
  double shapeF[6];
  double shapeH[6];
  int32_t rowKey[5];
  TpfEcsKey stateKey[5];
};

TpfEcs* InitGlobalTPFEcsIfNecessary();
TpfEcs* GetGlobalTPFEcs();
void ResetGlobalTPFEcs(int code, void* record);
void ecs_map3_(const double* rho, const double* T, double* delta, double* tau, double* tau_T,
               double* delta_T, double* delta_r, double* tau_TT, double* delta_TT, double* delta_rT,
               double* tau_TTT, double* delta_TTT, double* delta_TTr, double* delta_TTr2,
               const int* row, const int* e);
void ecs_map4_(const double* rho, const double* T, double* delta, double* tau, double* tau_T,
               double* delta_T, double* tau_r, double* delta_r, double* tau_TT, double* delta_TT,
               double* tau_rT, double* delta_rT, double* tau_TTT, double* delta_TTT,
               double* tau_TTr, double* delta_TTr, double* tau_TTr2, double* delta_TTr2,
               const int* row, const int* e);
void ecs_map4_value_(const double* rho, const double* T, double* delta, double* tau, const int* row,
                     const int* e);
void ecs_shape_f_(const double* rho, const double* T, double* f, double* f_T, double* f_TT,
                  double* f_r, double* f_rr, double* f_rT, const int* row, const int* e);
void ecs_shape_h_(const double* rho, const double* T, double* h, double* h_T, double* h_TT,
                  double* h_r, double* h_rr, double* h_rT, const int* row, const int* e);

// --- residual assembly and single-phase properties of kind 3 --------------------------------
double helm_a_(const double* rho, const double* T, int family, int reduction, const int* row,
               const int* e);
double helm_a_t_(const double* rho, const double* T, int family, int reduction, const int* row,
                 const int* e);
double helm_a_r_(const double* rho, const double* T, int family, int reduction, const int* row,
                 const int* e);
double helm_a_tt_(const double* rho, const double* T, int family, int reduction, const int* row,
                  const int* e);
double helm_a_rr_(const double* rho, const double* T, int family, int reduction, const int* row,
                  const int* e);
double helm_a_rt_(const double* rho, const double* T, int family, int reduction, const int* row,
                  const int* e);
double helm_a_rrr_(const double* rho, const double* T, int family, int reduction, const int* row,
                   const int* e);

double helmholtz_p_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_dpdt_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_dpdv_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_d2pdv2_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_u_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_a_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_h_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_s_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_g_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_dadrho_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_minus_a_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_dudv_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_cv_(const double* rho, const double* T, const int* row, const int* e);
double helmholtz_cvtot_(const double* rho, const double* T, const int* row, const int* e);
void helmholtz_crit_(double* p, double* v, double* T, const int* e);
void helmholtz_triple_(double* p, double* v, double* T, const int* e);
void helmholtz_limits_(double* p, double* v, double* T, const int* e);

// --- saturation and two-phase states of kinds 3 and 6 ----------------------------------------
void helmholtz_sat_trho_(const double* T, const double* rho, double* rhoV, double* rhoL, double* p,
                         const int* row, const int* e);
void helmholtz_sat_trho_spl_(const double* T, const double* rho, double* rhoV, double* rhoL,
                             double* p, const int* row, const int* e);
void helmholtz_sat_tx_(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                       const int* row, const int* e);
void helmholtz_sat_tx_spl_(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                           const int* row, const int* e);
void helmholtz_sat_t_(const double* T, double* rhoV, double* rhoL, double* p, const int* row,
                      const int* e);
void helmholtz_sat_t_spl_(const double* T, double* rhoV, double* rhoL, double* p, const int* row,
                          const int* e);
void helmholtz_sat_prho_(const double* p, const double* rho, double* rhoV, double* rhoL, double* T,
                         const int* row, const int* e);
void helmholtz_sat_px_(const double* p, const double* x, double* rhoV, double* rhoL, double* T,
                       const int* row, const int* e);
void helmholtz_sat_p_(const double* p, double* rhoV, double* rhoL, double* T, const int* row,
                      const int* e);
void helmholtz_sat_ph_(const double* p, const double* h, double* rhoV, double* rhoL, double* T,
                       const int* row, const int* e);
void helmholtz_dpdv2ph_(const double* T, const double* rho, double* value, const int* row,
                        const int* e);
void helmholtz_dpdtsat_(const double* T, const double* rho, double* value, const int* row,
                        const int* e);
void helmholtz_dvdt2ph_(const double* T, const double* rho, double* value, const int* row,
                        const int* e);
void helmholtz_cv2ph_(const double* T, const double* rho, double* value, const int* row,
                      const int* e);
double helmholtz_p2ph_(const double* rho, const double* T, double* psat, const int* row,
                       const int* e);

// --- inversions of kinds 3 and 6 --------------------------------------------------------------
double helmholtz_pt_to_v_(const double* p, const double* T, const int* row, int* passes,
                          const int* e);
double helmholtz_pt_to_v2_(const double* p, const double* T, int* phase, int* crossed,
                           const int* row, const int* e);
double helmholtz_pv_to_t_(const double* p, const double* rho, const double* Tguess,
                          const int* useGuess, int* passes, const int* row, const int* e);
double helmholtz_temp_(const double* p, const double* rho, const double* Tstart, int* passes,
                       const int* row, const int* e);

// --- ideal gas in exponential form ("TPF_cpexp") --------------------------------------------
constexpr int TPF_CPEXP_SLOTS = 64;
constexpr int TPF_CPEXP_ROW = 40;
struct TpfCpexp {
  double t_red[TPF_CPEXP_SLOTS];
  double cp_red[TPF_CPEXP_SLOTS];
  int32_t n_poly[TPF_CPEXP_SLOTS];
  int32_t n_pe[TPF_CPEXP_SLOTS];
  int32_t n_cosh[TPF_CPEXP_SLOTS];
  int32_t n_sinh[TPF_CPEXP_SLOTS];
  double poly_c[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double pe_c[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double cosh_c[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double sinh_c[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double poly_t[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double pe_theta[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double cosh_e[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double sinh_e[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
  double mix_t0[TPF_CPEXP_SLOTS];
  double mix_rho0[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];
};

// The built-in rows, from data/ideal_gas_cpexp.csv.
extern const double tpf_cpexp_builtin_rows[TPF_CPEXP_SLOTS][TPF_CPEXP_ROW];

TpfCpexp* InitGlobalTPFCpexpIfNecessary();
TpfCpexp* GetGlobalTPFCpexp();
void ResetGlobalTPFCpexp(int code, void* record);
void cpexp_coef_init();
int cpexp_helmholtz_init();
double cpexp_cv0_(const double* T, const int* slot, const int* e);
double cpexp_cp0_(const double* T, const int* slot, const int* e);
double cpexp_u0_(const double* T, const int* slot, const int* e);
double cpexp_h0_(double T, int slot, int e);
double cpexp_s0_(const double* rho, const double* T, const int* slot, const int* e);
double cpexp_cv0_mix_(const double* T, const int* slot, const int* e);
double cpexp_u0_mix_(const double* T, const int* slot, const int* e);
double cpexp_h0_mix_(const double* T, const int* slot, const int* e);
double cpexp_s0_mix_(double rho, double T, const int* slot, const int* e);
double cpexp_alpha0_mix_(double rho, double T, const int* slot, const int* e);
double cpexp_u0_red_mix_(double T, const int* slot, const int* e);
double cpexp_cv0_red_mix_(double T, const int* slot, const int* e);
double cpexp_h0_int_(double T, double T0, int slot, int e);
double cpexp_s0_int_(double T, double T0, int slot, int e);

// --- mixture departure terms ("TPF_mix") ----------------------------------------------------
constexpr int TPF_MIX_DEP_ROWS = 6;
constexpr int TPF_MIX_DEP_TERMS = 20;
struct TpfMixKey1 {
  double x;
  int32_t row;
};
struct TpfMixKey2 {
  double tau, delta;
  int32_t row;
};
struct TpfMix {
  int32_t termCount;
  double coefN[TPF_MIX_DEP_TERMS], coefD[TPF_MIX_DEP_TERMS], coefT[TPF_MIX_DEP_TERMS],
      coefL[TPF_MIX_DEP_TERMS];
  double deltaPowD[TPF_MIX_DEP_TERMS];
  double tauPowT[TPF_MIX_DEP_TERMS];
  double deltaPowL[TPF_MIX_DEP_TERMS];
  double termValue[TPF_MIX_DEP_TERMS];
  double depSum[7];
  TpfMixKey1 deltaPowDKey, tauPowTKey, deltaPowLKey;
  TpfMixKey2 termKey;
  TpfMixKey2 sumKey[6];
};

extern const double MixDepartureTable[TPF_MIX_DEP_ROWS][81];
extern const int32_t MixPairDeparture[4][6];
extern const int32_t MixPairFactor[4][6];

TpfMix* InitGlobalTPFMixIfNecessary();
TpfMix* GetGlobalTPFMix();
void ResetGlobalTPFMix(int code, void* record);
void mix_dep_terms(const double* delta, const double* tau, const int* row);
double mix_dep_d_(const double* delta, const double* tau, const int* row);
double mix_dep_t_(const double* delta, const double* tau, const int* row);
double mix_dep_dd_(const double* delta, const double* tau, const int* row);
double mix_dep_tt_(const double* delta, const double* tau, const int* row);
double mix_dep_dt_(const double* delta, const double* tau, const int* row);
double mix_dep_ddd_(const double* delta, const double* tau, const int* row);
// The last value of mix_dep_terms.
double mix_dep_value();
void mix_dep_delta_powers(double delta, int row);
void mix_dep_tau_powers(double tau, int row);
void mix_dep_delta_lpowers(double delta, int row);
double helm_mix_phir_(const double* rho, const double* T, const int* mixture, const int* e);
double helm_mix_phir_t_(const double* rho, const double* T, const int* mixture, const int* e);
double helm_mix_phir_d_(const double* rho, const double* T, const int* mixture, const int* e);
double helm_mix_phir_dd_(const double* rho, const double* T, const int* mixture, const int* e);
double helm_mix_phir_tt_(const double* rho, const double* T, const int* mixture, const int* e);
double helm_mix_phir_dt_(const double* rho, const double* T, const int* mixture, const int* e);
double helm_mix_phir_ddd_(const double* rho, const double* T, const int* mixture, const int* e);

// --- Helmholtz mixtures (kind 6) --------------------------------------------------------------
double cpexp_helmholtz_p_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_dpdt_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_dpdv_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_d2pdv2_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_u_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_a_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_h_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_s_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_minus_a_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_cv_(const double* rho, const double* T, const int* set, const int* e);
double cpexp_helmholtz_dudv_(const double* rho, const double* T, const int* set, const int* e);
void cpexp_helmholtz_sat_trho_(const double* T, const double* rho, double* rhoV, double* rhoL,
                               double* p, const int* set, const int* e);
void cpexp_helmholtz_sat_tx_(const double* T, const double* x, double* rhoV, double* rhoL,
                             double* p, const int* set, const int* e);
double cpexp_helmholtz_p2ph_(const double* rho, const double* T, double* psat, const int* set,
                             const int* e);
void cpexp_helmholtz_cv2ph_(const double* T, const double* rho, double* cv, const int* set,
                            const int* e);
void cpexp_helmholtz_sat_ph_(const double* p, const double* h, double* rhoV, double* rhoL,
                             double* T, const int* set, const int* e);
double cpexp_helmholtz_temp_(const double* p, const double* rho, const double* Tstart, int* passes,
                             const int* set, const int* e);
double cpexp_helmholtz_pv_to_t_(const double* p, const double* rho, const double* Tguess,
                                const int* useGuess, int* passes, const int* set, const int* e);

// --- Peng-Robinson (kind 5) ---------------------------------------------------------------------
double peng_robinson_p_(const double* rho, const double* T, const int* e);
double peng_robinson_dpdt_(const double* rho, const double* T, const int* e);
double peng_robinson_dpdv_(const double* rho, const double* T, const int* e);
double peng_robinson_d2pdv2_(const double* rho, const double* T, const int* e);
double peng_robinson_u_(const double* rho, const double* T, const int* e);
double peng_robinson_a_(const double* rho, const double* T, const int* e);
double peng_robinson_h_(const double* rho, const double* T, const int* e);
double peng_robinson_s_(const double* rho, const double* T, const int* e);
double peng_robinson_minus_a_(const double* rho, const double* T, const int* e);
double peng_robinson_dudv_(const double* rho, const double* T, const int* e);
double peng_robinson_cv_(const double* rho, const double* T, const int* e);
void peng_robinson_alpha_(const double* T, double* alpha, double* alphaT, const int* e);
void peng_robinson_vcoef_(const double* v, double* A, double* B, const int* e);
void peng_robinson_sat_tv_(const double* T, const double* v, double* vV, double* vL, double* p,
                           double* x, const int* set, const int* e);
void peng_robinson_sat_tx_(const double* T, const double* x, double* vV, double* vL, double* p,
                           const int* set, const int* e);
void peng_robinson_sat_t_(const double* T, double* vV, double* vL, double* p, const int* set,
                          const int* e);
void peng_robinson_sat_p_(const double* p, double* vV, double* vL, double* T, const int* set,
                          const int* e);
double peng_robinson_dpdtsat_(const double* p, double* vV, double* vL, double* T, const int* set,
                              const int* e);
double peng_robinson_dpdtsat_2_(const double* p, double* rhoV, double* rhoL, double* T,
                                const int* set, const int* e);
double peng_robinson_dpdtsat_dv_(const double* p, double* vV, double* vL, double* dvVdp,
                                 double* dvLdp, double* T, const int* set, const int* e);
double peng_robinson_p2ph_(double* psat, const double* v, const double* T, const int* set,
                           const int* e);
double peng_robinson_pt_to_v_(const double* p, const double* T, const int* set, int* passes,
                              const int* e);
double peng_robinson_pt_to_v2_(const double* p, const double* T, int* phase, int* warning,
                               const int* set, const int* e);
double peng_robinson_pv_to_t_(const double* p, const double* rho, const double* Tguess,
                              const int* useGuess, int* passes, const int* set, const int* e);
double peng_robinson_temp_(const double* p, const double* rho, const double* Tstart, int* passes,
                           const int* e);
void peng_robinson_crit_(double* p, double* v, double* T, const int* e);
void peng_robinson_triple_(double* p, double* v, double* T, const int* e);
void peng_robinson_limits_(double* p, double* v, double* T, const int* e);

// --- built-in saturation tables ---------------------------------------------------------------
// Rows of (T, bubble p, dew p, liquid v, vapour v); Tc in K, pc in kPa, rhoc in mol/L.
int mbwr_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                   double* rhoc);
int helmholtz_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                        double* rhoc);
int peng_robinson_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                            double* rhoc);
int cpexp_mix_sat_data_(const int* n, int* count, const double** rows, double* Tc, double* pc,
                        double* rhoc);
