// The two-phase fluid library: fluid, equation-of-state and computational-node records of a
// system, loading of built-in and user fluids with their saturation curves, and every
// thermodynamic and transport property of a fluid slot, dispatched to the equation of state
// and transport models its first EOS record names.
//
// A fluid is made usable in three calls, after tpf_init_globals:
//
//     int slot = tpfkor_props_init_3_(&number, &index, &variant, &instance);
//     if (tpf_load_init_lib_(&number, &slot, &aux, &T0, &mode, &option, &lib) == 2) ...
//     tpf_set_hs_ref_(&Tref, &pref, &href, &sref, &refMode, &slot);
//     double v = tpf_pt_to_v2_(&p, &T, &phase, &crossed, &slot);
//     double h = tpf_h_(&v, &T, &slot);
//
// Every entry takes its arguments by address. Names ending in one underscore take
// (specific volume, temperature), the same name ending in "2_" (density, temperature).
// SI units throughout; saturated pairs are vapour first. The records are declared in
// tpf_records.h, the model slots of the equation-of-state kinds in tpf_models.h, the MBWR
// module in tpf_mbwr.h and the transport modules in tpf_transport.h.
#pragma once

#include "tpf_records.h"

// --- roots, tables and accessors -----------------------------------------------------------
void InitGlobalTPFIconespIfNecessary();
TpfIconesp* InitGlobalTPFIconesp();
TpfIconesp* GetGlobalTPFIconesp();
void ResetTPFIconesp(int code, void* root);
void InitGlobalTPFFluidpropsIfNecessary();
TpfFluidprops* InitGlobalTPFFluidprops();
TpfFluidprops* GetGlobalTPFFluidprops();
void ResetTPFFluidprops(int code, void* root);
void tpf_init_globals();

TpfEosRecord* tpf_get_eos(int e);
TpfFluidRecord* tpf_get_fluid_table();
TpfCnumRecord* tpf_get_cnum_table();
TpfCnumRecord* tpf_get_current_cnum();
int tpf_get_current_cnum_index();
// The fluid record of a slot handed out by a loader; any other slot stops the run.
TpfFluidRecord* tpf_get_fluid(int slot);
// The first EOS record of a slot (validated as tpf_get_fluid does).
TpfEosRecord* tpf_get_first_eos(int slot);

int tpf_get_eos_model_(const int* slot);
int tpf_get_cp_model_(const int* slot);
int tpf_get_mu_model_(const int* slot);
int tpf_get_lambda_model_(const int* slot);
int tpf_get_sigma_model_(const int* slot);
int tpf_get_fluid_number_(const int* slot);
double tpf_get_molar_mass_(double* M, const int* slot);
void tpf_get_crit_(double* pc, double* vc, double* Tc, const int* slot);
void tpf_get_triple_(double* p, double* v, double* T, const int* slot);
void tpf_get_limits_(double* p, double* v, double* T, const int* slot);
int tpf_get_init_mode_(const int* slot);
void tpf_get_init_values_(const int* slot, double* rho, double* p, double* T);
int tpf_get_init_values2_(const int* slot, double* rho, double* p, double* T);

// --- loading and equation-of-state initialisation -------------------------------------------
int tpfkor_props_init_3_(const int* fluidNumber, const int* indexOfFluid, const int* variant,
                         const int* instance);
int tpf_load_init_lib_(const int* fluidNumber, const int* slot, const double* aux,
                       const double* Tinit, const int* initMode, const int* option,
                       const int* libIndex);
// The older loader: a new slot that takes the fluid of the loaded slot its index of fluid
// names (the new slot, or -1 for an index of fluid already used).
int tpf_load_init_(const int* fluidNumber, const int* indexOfFluid, const double* aux,
                   const double* Tinit, const int* initMode);
int tpf_lib_index_to_fluid_index(const int* index, const int* libIndex);
void tpf_validity_action(int* action, const int* slot);
// Initialises the models of slot *slot; a number at or beyond 41 plus the user fluids makes
// that slot's record the simple fluid and becomes the next user fluid number.
void tpf_fluidprops_init(int* slot);
int tpf_fluidprops_eos_init(const int* slot);
int tpf_sat_data(const int* e, int* count, const double** rows, double* Tc, double* pc,
                 double* rhoc);
int tpf_sat_curves_init(const int* e, const int* n, const double* T, const double* pL,
                        const double* pV, const double* rhoL, const double* rhoV);
int tpf_sat_refine(const double* T, double* rhoV, double* rhoL, double* p, const int* slot);
void tpf_set_hs_ref_(const double* T, const double* p, const double* h, const double* s,
                     const int* mode, const int* slot);
void tpf_set_h_ref_(const double* T, const double* p, const double* h, const int* mode,
                    const int* slot);
void tpf_set_hs_ref2_(const double* T, const double* p, const double* h, const double* s,
                      const double* h3, const double* s3, const int* mode, const int* slot);
int tpf_next_user_fluid();
int tpf_user_fluid_create(const int* ignored, const int* eosKind, const int* cpKind,
                          const int* muKind, const int* lambdaKind, const int* sigmaKind);
int tpf_user_fluid_define_(const int* slot, const int* eosKind, const int* cpKind,
                           const int* muKind, const int* lambdaKind, const int* sigmaKind,
                           const int* model);
// EOS index of the record of user fluid number (41..50).
int tpf_user_eos_index(int number);

// --- single-phase properties ----------------------------------------------------------------
double tpf_p_(const double* v, const double* T, const int* slot);
double tpf_p_2_(const double* rho, const double* T, const int* slot);
double tpf_dpdv_(const double* v, const double* T, const int* slot);
double tpf_dpdv_2_(const double* rho, const double* T, const int* slot);
double tpf_dpdrho_(const double* v, const double* T, const int* slot);
double tpf_dpdrho_2_(const double* rho, const double* T, const int* slot);
double tpf_dpdt_(const double* v, const double* T, const int* slot);
double tpf_dpdt_2_(const double* rho, const double* T, const int* slot);
double tpf_dudv_(const double* v, const double* T, const int* slot);
double tpf_dudv_2_(const double* rho, const double* T, const int* slot);
double tpf_minus_a_2_(const double* rho, const double* T, const int* slot);
double tpf_cv_(const double* v, const double* T, const int* slot);
double tpf_cvtot_(const double* v, const double* T, const int* slot);
double tpf_cv_2_(const double* rho, const double* T, const int* slot);
double tpf_u_(const double* v, const double* T, const int* slot);
double tpf_u_2_(const double* rho, const double* T, const int* slot);
double tpf_h_(const double* v, const double* T, const int* slot);
double tpf_h_2_(const double* rho, const double* T, const int* slot);
double tpf_s_(const double* v, const double* T, const int* slot);
double tpf_s_2_(const double* rho, const double* T, const int* slot);
double tpf_a_(const double* v, const double* T, const int* slot);
double tpf_g_(const double* v, const double* T, const int* slot);
double tpf_cp_(const double* v, const double* T, const int* slot);
void tpf_cp_lv_(const double* ignored, const double* T, const double* vA, const double* vB,
                double* cpA, double* cpB, const int* slot);
double tpf_w_(const double* v, const double* T, const int* slot);
double tpf_phir_eos_(const double* rho, const double* T, const int* e);
double tpf_z_eos_(const double* rho, const double* T, const int* e);
double tpf_cv0_eos_(const double* T, const int* e);

// --- transport properties -------------------------------------------------------------------
double tpf_mu_(const double* ignored, const double* v, const double* T, const double* ignored2,
               const int* slot);
double tpf_mu_2_(const double* rho, const double* T, const int* slot);
double tpf_nu_(const double* ignored, const double* v, const double* T, const double* ignored2,
               const int* slot);
void tpf_mu_lv_(const double* ignored, const double* T, const double* vA, const double* vB,
                double* muA, double* muB, const int* slot);
void tpf_nu_lv_(const double* ignored, const double* T, const double* vA, const double* vB,
                double* nuA, double* nuB, const int* slot);
void tpf_mu_lv_2_(const double* rhoA, const double* rhoB, const double* T, double* muA, double* muB,
                  const int* slot);
double tpf_lambda_(const double* ignored, const double* v, const double* T, const double* ignored2,
                   const int* slot);
double tpf_lambda_2_(const double* rho, const double* T, const int* slot, const int* node);
void tpf_lambda_lv_(const double* ignored, const double* T, const double* vA, const double* vB,
                    double* lambdaA, double* lambdaB, const int* slot);
void tpf_lambda_lv_2_(const double* rhoA, const double* rhoB, const double* T, double* lambdaA,
                      double* lambdaB, const int* slot, const int* node);
double tpf_sigma_(const double* ignored, const double* T, const int* slot);

// --- saturation and inversions --------------------------------------------------------------
double tpf_dpdtsat_(const double* p, double* vV, double* vL, double* Tsat, const int* slot);
double tpf_dpdtsat_2_(const double* p, double* rhoV, double* rhoL, double* Tsat, const int* slot);
void tpf_sat_trho_(const double* T, const double* rho, double* rhoV, double* rhoL, double* p,
                   double* x, const int* slot);
void tpf_sat_tx_(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                 const int* slot);
void tpf_sat_t_2_(const double* T, double* rhoV, double* rhoL, double* p, const int* slot);
void tpf_sat_t_(const double* T, double* vV, double* vL, double* p, const int* slot);
void tpf_sat_prho_(const double* p, const double* rho, double* rhoV, double* rhoL, double* T,
                   double* x, const int* slot);
void tpf_sat_ph_(const double* p, const double* h, double* rhoV, double* rhoL, double* T,
                 const int* slot);
double tpf_rho_px_(const double* p, const double* x, double* rho, double* T, int* flag,
                   const int* slot);
void tpf_v_px_(const double* p, const double* x, double* v, double* T, const int* slot);
double tpf_h_px_(const double* p, const double* x, double* rho, double* T, const double* ignored,
                 const int* slot);
double tpf_h_tx_(const double* T, const double* x, const double* ignored, const int* slot);
void tpf_hsat_tx_(const double* T, const double* x, double* hV, double* hL, const int* slot);
void tpf_usat_(const double* T, const double* rhoA, const double* rhoB, double* uA, double* uB,
               const int* slot);
void tpf_ph_trho_(const double* T, const double* rho, double* p, double* h, const int* slot);
double tpf_p2ph_(double* psat, const double* v, const double* T, const int* slot);
double tpf_pt_to_v_(const double* p, const double* T, int* phase, const int* slot);
double tpf_pt_to_v2_(const double* p, const double* T, int* phase, int* crossed, const int* slot);
double tpf_prho_to_t_(const double* p, const double* rho, const double* Tstart, const int* flag,
                      int* passes, const int* slot);
double tpf_temp_(const double* p, const double* rho, const double* Tstart, const int* slot);

// --- computational nodes and isentropic states ----------------------------------------------
int tpf_cnum_(const int* slot);
void tpf_cnum_state_(const int* node, double* p, double* rho, double* T, double* h, double* x,
                     double* vV, double* vL, double* Tsat, int* action);
int tpf_cnum_state2_(const int* node, double* p, double* rho, double* T, double* h, double* x,
                     double* rhoV, double* rhoL, double* Tsat, int* action);
void tpf_cnum_state3_(const int* node, double* p, double* rho, double* T, double* h, double* x,
                      double* vV, double* vL, double* dpdTsat, int* slot, int* action);
void tpf_cnum_state4_(const int* node, double* p, double* rho, const double* Tstart, int* action);
double tpf_cnum_derivs_(const double* ignored, const double* ignored2, double* dpdT, double* dpdv,
                        double* cv, const int* node);
void tpf_cnum_phase_derivs_(const double* ignored, const double* ignored2, const double* ignored3,
                            double* dpdTV, double* dpdTL, double* dpdvV, double* dpdvL, double* cvV,
                            double* cvL, double* cpV, double* cpL, const int* node);
double tpf_cnum_mu_(const double* rho, const double* T, const int* node);
double tpf_cnum_lambda_(const double* rho, const double* T, const int* node);
void tpf_cnum_mu_lv_(const double* rhoA, const double* rhoB, const double* T, double* muA,
                     double* muB, const int* node);
void tpf_cnum_lambda_lv_(const double* rhoA, const double* rhoB, const double* T, double* lambdaA,
                         double* lambdaB, const int* node);
int tpf_check_cnum_fluid_(const int* node, const int* slot);
double tpf_limit_disc_(const double* value, const double* low, const double* high, int* state);
double tpf_dhis_comp(const double* p1, const double* p2, double* rho1, double* rho2,
                     const int* node1, const int* node2);
// cache = {v, T, p, h}; {v, T, p, s} for tpf_ps_flash.
void tpf_ph_flash(const double* p, const double* h, double* v, double* T, double* cache,
                  const int* slot);
void tpf_ps_flash(const double* p, const double* s, double* v, double* T, double* cache,
                  const int* slot);
// The node record of a node index handed out by tpf_cnum_; any other index stops the run.
TpfCnumRecord* tpf_get_cnum(int node);

// --- text readers of the user data sets ------------------------------------------------------
int tpf_read_first_line(const char* path, char* buffer, const int* length);
void tpf_read_table_file(const char* path, int* rows, int* columns, double** values);
