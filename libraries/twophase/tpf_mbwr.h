// The MBWR equation of state (32 terms, Younglove's form) of EOS kind 1: the coefficient
// table, the closed-form pressure with its derivatives, the density part of the Helmholtz
// energy and the residual caloric functions; then saturation from the fluid's saturation
// splines, inversions, the critical-point search and user MBWR fluids.
//
// Arguments by address: rho the mass density (kg/m3; the _e variants of the Helmholtz
// energy take the specific volume v), T in K, n the MBWR number (the EOS record's eosModel,
// 0..23), e the EOS index. Results in Pa, Pa/K, J/kg and J/(kg K). The coefficients are in
// bar, L, mol and K; d = rho / M is the molar density in mol/L.
#pragma once

#include "tpf_records.h"

// The built-in coefficient rows 0..13 (b1..b32, 1/gamma, -gamma), from data/.
extern const double mbwr_builtin_rows[TPF_MBWR_BUILTIN_ROWS][TPF_MBWR_ROW_SIZE];
// Row n of the coefficient table: the built-in rows 0..13 or the user rows 14..23, which are
// process-wide and zero until registered.
const double* mbwr_coef_row(int n);
// User row n (14..23) for its registration; any other number stops the run.
double* mbwr_user_row(int n);

double mbwr_p(const double* rho, const double* T, const int* n, const int* e);
double mbwr_dpdv(const double* rho, const double* T, const int* n, const int* e);
double mbwr_dpdt(const double* rho, const double* T, const int* n, const int* e);
double mbwr_d2pdv2(const double* rho, const double* T, const int* n, const int* e);
double mbwr_d3pdv3(const double* rho, const double* T, const int* n, const int* e);
double mbwr_d2pdvdt(const double* rho, const double* T, const int* n, const int* e);
double mbwr_d3pdv2dt(const double* rho, const double* T, const int* n, const int* e);
double mbwr_d2pdt2(const double* rho, const double* T, const int* n, const int* e);
double mbwr_dudv(const double* rho, const double* T, const int* n, const int* e);
double mbwr_minus_a(const double* rho, const double* T, const int* n, const int* e);
double mbwr_a_res(const double* rho, const double* T, const int* n, const int* e);
double mbwr_minus_dadt(const double* rho, const double* T, const int* n, const int* e);
double mbwr_u_res(const double* rho, const double* T, const int* n, const int* e);
double mbwr_h_dep(const double* rho, const double* T, const int* n, const int* e);
double mbwr_s_res(const double* rho, const double* T, const int* n, const int* e);
double mbwr_cv_res(const double* rho, const double* T, const int* n, const int* e);
// With the exponential factor ef = exp(-gamma d^2) given by the caller.
double mbwr_p_e(const double* rho, const double* T, const double* ef, const int* n, const int* e);
double mbwr_dpdt_e(const double* rho, const double* T, const double* ef, const int* n,
                   const int* e);
double mbwr_minus_a_e(const double* v, const double* T, const double* ef, const int* n,
                      const int* e);
double mbwr_minus_dadt_e(const double* v, const double* T, const double* ef, const int* n,
                         const int* e);
double mbwr_dpdv_e(const double* v, const double* T, const double* ef, const int* n, const int* e);

// Temperature functions of one temperature, for many densities at that temperature: the six
// exponential groups without their factor 1/T^2, then b19/T^2, f8 .. f2 of the polynomial
// powers d^8 .. d^2, and R' T (R' = R / 100 in bar L/(mol K)).
struct MbwrTCoefs {
  double c[15];
};
void mbwr_t_coefs(const double* T, const int* n, const int* e, MbwrTCoefs* coefs);
// Pressure (Pa) at rho; eT2 = exp(-gamma d^2) / T^2.
double mbwr_t_p(const MbwrTCoefs* coefs, const double* rho, const double* eT2, const int* n,
                const int* e);
double mbwr_t_minus_a(const MbwrTCoefs* coefs, const double* rho, const double* T, const int* n,
                      const int* e);
double mbwr_t_dpdv(const MbwrTCoefs* coefs, const double* rho, const double* T, const int* n,
                   const int* e);
double mbwr_t_d2pdv2(const MbwrTCoefs* coefs, const double* rho, const double* T, const int* n,
                     const int* e);

// --- saturation, inversions, points and user fluids ----------------------------------------
void mbwr_sat_at_tv(const double* T, const double* v, double* vV, double* vL, double* p, double* x,
                    const int* n, const int* e);
void mbwr_sat_at_tx(const double* T, const double* x, double* vV, double* vL, double* p,
                    const int* n, const int* e);
void mbwr_sat_at_t(const double* T, double* vV, double* vL, double* p, const int* n, const int* e);
double mbwr_sat_at_p(const double* p, double* vV, double* vL, double* Tsat, const int* n,
                     const int* e);
double mbwr_sat_at_p_rho(const double* p, double* rhoV, double* rhoL, double* Tsat, const int* n,
                         const int* e);
double mbwr_sat_at_p_deriv(const double* p, double* vV, double* vL, double* Tsat, double* dvVdp,
                           double* dvLdp, const int* n, const int* e);
void mbwr_sat_at_p_tv(const double* p, double* vV, double* vL, double* Tsat, const int* n,
                      const int* e);
double mbwr_p_two_phase(double* psat, const double* v, const double* T, const int* n, const int* e);
double mbwr_pt_to_v(const double* p, const double* T, const int* n, int* passes, const int* e);
double mbwr_pt_to_v2(const double* p, const double* T, int* phase, int* warning, const int* n,
                     const int* e);
double mbwr_prho_to_t(const double* p, const double* rho, const double* Tstart,
                      const int* startFlag, int* passes, const int* n, const int* e);
double mbwr_prho_to_t2(const double* p, const double* rho, const double* Tstart, int* passes,
                       const int* n, const int* e);
void mbwr_critical_point(double* p, double* v, double* T, const int* e);
void mbwr_triple_point(double* p, double* v, double* T, const int* e);
void mbwr_limit_point(double* p, double* v, double* T, const int* e);
void mbwr_find_critical(double* p, double* v, double* T, const int* mode, const int* n,
                        const int* e);
void mbwr_find_t(const double* v, double* T, double* p, const int* n, int* passes, const int* e);
int mbwr_new_user_fluid(const int* count);
int mbwrx_user_init(const int* e, const double* molarMass, const double* gammaDensity,
                    const double* Tc, const double* pc, const double* rhoc,
                    const char* coefficientFile, const char* saturationFile);
