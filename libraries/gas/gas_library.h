// The pneumatic gas library: a registry of gases addressed by a 1-based gas index (-1 asks
// for the default gas, the lowest index created), each a perfect gas or a real gas on a cubic
// equation of state whose ideal part is given by NASA 9-coefficient cp ranges, with NASA
// transport laws for viscosity and conductivity.
//
// A gas is registered once per run from an 8-value parameter record and three range arrays
// and then evaluated at (p, T), every argument by address, SI units throughout:
//
//     double eos[8] = {0, 0.0280134, 126.2, 3.4e6, 0.037, 200, 6000, 0};  // perfect gas
//     double cp[] = {1, 200, 1000, a1, a2, a3, a4, a5, a6, a7, b1, b2};   // one range
//     double mu[] = {1, 200, 1000, t1, t2, t3, t4};
//     int gas = 300, instance = 1;
//     yeb_register_gas_(eos, cp, mu, lam, "N2", &gas, "ENGMD02", &instance);
//     double p = 1e5, T = 300;
//     double c = yeb_cp_(&p, &T, &gas), h = yeb_h_(&p, &T, &gas);        // J/(kg K), J/kg
//
// Parameter record: 0 equation of state (0 perfect, 1 van der Waals, 2 Redlich-Kwong,
// 3 Soave-Redlich-Kwong, 4 Peng-Robinson; rounded), 1 molar mass kg/mol, 2 critical
// temperature K, 3 critical pressure Pa, 4 acentric factor, 5 and 6 the validity domain of the
// equation of state K, 7 a per-gas constant that mixtures average by mole fraction.
// Range arrays: the number of ranges n, the n + 1 increasing bound temperatures, then n blocks
// of 9 cp coefficients (a1..a7 of cp/R = a1 T^-2 + a2 T^-1 + a3 + a4 T + ... + a7 T^4, then
// the enthalpy and entropy constants b1, b2) or 4 transport coefficients
// (ln(x) = t1 ln T + t2/T + t3/T^2 + t4, x in 1e-7 Pa s or 1e-4 W/(m K)), lowest range first.
//
// An index that is registered twice, or evaluated without being registered, prints its message
// and stops the run (KorExit(1)). The registry is released at the end of the run.
#pragma once

#include "gas_records.h"

// --- Registry ------------------------------------------------------------------------------
void InitGlobalPropsIfNecessary();
// The registry root of the current system, or null while none exists.
GasProps* GetGasProps();
// The record of an index that the checks accepted (no range test).
TpGas* GetTpGas(int index);
int GetDefaultGasIndex();
// Creates the record of an index (kinds 1, 2, 3, 4, 5, 10, 11); submodelName and instance may
// be null.
TpGas* yebcgp(int index, const char* submodelName, const int* instance, const int* tpGasFlag);
void FreeTpGas(TpGas* gas);
void DestroyTpGas(const int* index);
void FreeGlobalGasProps(int code, void* slot);
// Stops the run when no gas exists or the index is not set; replaces -1 by the default gas.
int yeb_check_gas_index_(int* index);
int yeb_gas_is_defined_(const int* index);
// 2 user-defined gas, 1 any equation of state but the perfect gas, 0 perfect gas.
int yeb_gas_eos_kind_(int* index);
// Selector 1 r, 2 M, 3 the per-gas constant: 0; any other selector 2, value untouched.
int yeb_get_gas_param_(const int* selector, double* value, const int* index);
TpGas* yeb_create_user_gas_(int index);
TpGas* yeb_set_user_eos_(int index);
// Reads a law of T (expression or table file); 1, or 0 with a warning.
int yeb_read_gas_law_file_(const char* text, const int* index);
// The record of an index for an evaluation: a valid index directly, anything else through
// yeb_check_gas_index_ (which stops the run or replaces -1 in the caller's variable).
TpGas* GasForEvaluation(int* index);

// --- Coefficient laws ------------------------------------------------------------------------
double nasa9_cp(double T, const double* block);     // cp / r
double nasa9_h(double T, const double* block);      // h / r, K
double nasa9_s(double T, const double* block);      // temperature part of s / r
double nasa9_dcpdt(double T, const double* block);  // d(cp / r)/dT
// End blocks beyond a bound Te, continuous in cp, h and s with the block next to it.
void nasa9_constant_end(const double* block, double Te, double* end);
void nasa9_linear_end(const double* block, double Te, double* end);
void nasa9_quadratic_end(const double* block, double Te, double* end);
// Installs ranges from a range array; cp end modes 0 constant, 1 linear, 2 quadratic,
// anything else a copy of the neighbouring block.
void SetGasCpRanges(const double* data, int endMode, int index);
void SetGasMuRanges(const double* data, int index);
void SetGasLambdaRanges(const double* data, int index);
double* transport_mu(const double* T, const double* block, double* result);      // Pa s
double* transport_lambda(const double* T, const double* block, double* result);  // W/(m K)
// Number of the cp block in force at T (0 below the first bound, n + 1 at or above the last);
// block receives its 9 coefficients.
int yeb_get_cp_range_(const double* T, double** block, const int* index);
int GetGasMuBlock(double T, double** block, const TpGas* gas);
int GetGasLambdaBlock(double T, double** block, const TpGas* gas);
void GetGasCpDomain(double* Tmin, double* Tmax, double* middle, int index);
double GasMuOldLaw(const TpGas* gas, double T);
double GasLambdaOldLaw(const TpGas* gas, double T);

// --- Registration --------------------------------------------------------------------------
int yeb_register_gas_(const double* eosData, const double* cpData, const double* muData,
                      const double* lambdaData, const char* name, const int* index,
                      const char* submodelName, const int* instance);
void SetGasEosConstants(const double* eosData, int index);
// Older data forms (kind 2): constant cp and cv (r = cp - cv, 100 to 1000 K), the same with
// the name "gas with index = %d" and a validity domain, the 7-coefficient NASA format of one
// species (EOS data M, Tc, pc, omega, Tmin, Tmax) with the update of its cp ranges, and a cp
// polynomial about a reference temperature. A viscosity at or below 0 stops the run.
int yeb_register_cst_gas_(double cp, double cv, double mu, double lambda, const char* name,
                          int index);
int yeb_register_cst_gas_domain_(double cp, double cv, double mu, double lambda, double Tmin,
                                 double Tmax, int index);
int yeb_register_nasa7_gas_(const char* name, const double* eosData, const double* thermo,
                            const double* transport, const int* eosind, const int* index);
int yeb_update_nasa7_cp_(const double* thermo, int index);
int yeb_register_poly_gas_(const double* poly, const char* name, int index);
// A gas on a two-phase fluid: the built-in fluid fluidNumber (from 1) in its variant is loaded
// into a new fluid slot of the two-phase library under the gas index, and its enthalpy and
// entropy are set to h and s at the reference state (T in degC, p, h, s, then the per-gas
// constant) in the given reference mode. A fluid that cannot be loaded stops the run.
TpGas* yeb_register_tpf_gas_(const char* name, const int* index, const int* fluidNumber,
                             const int* referenceMode, const double* referenceState,
                             const int* variant, const int* instance);

// --- Cubic equations of state ----------------------------------------------------------------
void OptsRG2_init();
int OptsRG2_isInit();
double OptsRG2_defaultTolerance();
void OptsRG2_setNoCache();
// Specific volume at (p, T): the largest real root of the cubic.
void RealGasVolume(double* v, const double* p, const double* T, TpGas* gas);
double RealGasCbrt(double x);

// --- Real-gas derivatives and departures, at a state (v, p, T) on the equation -----------------
double RealGasDvdT(const double* v, const double* p, const double* T, const TpGas* gas);
double RealGasDvdp(const double* v, const double* p, const double* T, const TpGas* gas);
double RealGasDpdT(const double* v, const double* p, const double* T, const TpGas* gas);
double RealGasUDeparture(const double* v, const double* p, const double* T, const TpGas* gas);
double RealGasHDeparture(const double* v, const double* p, const double* T, const TpGas* gas);
double RealGasCpDeparture(const double* v, const double* p, const double* T, const TpGas* gas);
double RealGasSDeparture(const double* v, const double* p, const double* T, const TpGas* gas);
double realgas_z_(const double* v, const double* p, const double* T, const int* index);
double realgas_dvda_(const double* v, const double* p, const double* T, const int* index);
double realgas_dvdb_(const double* v, const double* p, const double* T, const int* index);
double realgas_dvdr_(const double* v, const double* p, const double* T, const int* index);
double realgas_dhdr_(const double* v, const double* p, const double* T, const int* index);
double realgas_dhda_(const double* v, const double* p, const double* T, const int* index);
double realgas_dhdb_(const double* v, const double* p, const double* T, const int* index);

// --- Properties at (p, T) ------------------------------------------------------------------
double yeb_rho_(const double* p, const double* T, int* index);   // kg/m3
double yeb_cp_(const double* p, const double* T, int* index);    // J/(kg K)
double yeb_cv_(const double* p, const double* T, int* index);    // J/(kg K)
double yeb_h_(const double* p, const double* T, int* index);     // J/kg
double yeb_s_(const double* p, const double* T, int* index);     // J/(kg K), 1 Pa reference
double yeb_mu_(const double* p, const double* T, int* index);    // Pa s
double yeb_lam_(const double* p, const double* T, int* index);   // W/(m K)
double yeb_dvdT_(const double* p, const double* T, int* index);  // m3/(kg K)
double yeb_dvdp_(const double* p, const double* T, int* index);  // m3/(kg Pa)
double yeb_dhdp_(const double* p, const double* T, int* index);  // m3/kg
double yeb_dpdT_(const double* p, const double* T, int* index);  // Pa/K
// Newton iteration on h from the T given (at most 11 passes); 1 when it ran out of passes.
int yeb_temperature_from_h_(const double* p, const double* h, int* index, double* T, int* passes);
int yeb_h_to_T_(const double* p, const double* h, int* index, double* T, int* passes);

// --- Derived properties ----------------------------------------------------------------------
double yeb_gamma_(const double* p, const double* T, int* index);      // cp / cv
double yeb_inv_kappa_(const double* p, const double* T, int* index);  // 1 / isentropic exponent
// Mean of 1/kappa at (p, T) and at the isentropic end state at x p.
double yeb_mean_inv_kappa_(const double* x, const double* p, const double* T, int* index);
double yeb_critical_ratio_(const double* p, const double* T, int* index);
double yeb_isentropic_T_(const double* p1, const double* T1, const double* p2, int* index);
// sqrt(|2/(1 - e) (rho T / p) (x^(2e) - x^(1+e))|): mass flow = A p / sqrt(T) times it.
double yeb_isentropic_flux_(const double* x, const double* p, const double* T, int* index);
double yeb_nu_(const double* p, const double* T, int* index);           // m2/s
double yeb_z_(const double* p, const double* T, int* index);            // p v / (r T)
double yeb_alpha_(const double* p, const double* T, int* index);        // (dv/dT)_p / v, 1/K
double yeb_sound_speed_(const double* p, const double* T, int* index);  // m/s
double realgas_sound_speed_(const double* v, const double* p, const double* T, int* index);

// --- Validity domains ------------------------------------------------------------------------
// Prints, during output evaluations, a warning per law whose temperature domain T leaves
// (at most 16 minimum and 16 maximum warnings per run over all gases).
void yeb_check_validity_(const double* p, const double* T, int* index);
// Reports the cp, viscosity and conductivity domains at T and freezes the gas at T (perfect
// gas, constant cp, mu and lambda); 1 when T lay outside a domain, else 0.
int yeb_constant_props_(const double* p, const double* T, int* index);

// The own laws of a gas record.
double GasRhoEos(const double* p, const double* T, TpGas* gas);
double GasCpNasa(const double* p, const double* T, int index);
double GasHNasa(const double* p, const double* T, int index);
double GasSNasa(const double* p, const double* T, int index);

// --- User-defined gases ----------------------------------------------------------------------
// The property functions of a user-defined gas at (p, T, gas index). The library's versions
// return 1.0; a model that defines functions of the same names and signatures replaces them
// one by one (the library's versions are weak symbols).
double UserGasRho(const double* p, const double* T, const int* index);
double UserGasCp(const double* p, const double* T, const int* index);
double UserGasCv(const double* p, const double* T, const int* index);
double UserGasH(const double* p, const double* T, const int* index);
double UserGasS(const double* p, const double* T, const int* index);
double UserGasMu(const double* p, const double* T, const int* index);
double UserGasLambda(const double* p, const double* T, const int* index);
double UserGasDrhodp(const double* p, const double* T, const int* index);
double UserGasDrhodT(const double* p, const double* T, const int* index);
double UserGasDhdp(const double* p, const double* T, const int* index);
double UserGasUnary(const double* x);

// --- Mixtures ------------------------------------------------------------------------------
GasMixture* GetGasMixture(const int* index);
// Fills the mixture record of a mixture gas (kind 3, 10 or 11) and its name, r and M from the
// mass fractions of registered species: 0, 1 with a warning, 2 refused (a GM species).
int yeb_register_mixture_composition_(const double* massFractions, const int32_t* species,
                                      const int* n, const int* mixture);
// Constants of a cubic equation of state of a mixture: (sum f_i sqrt(a_i))^2, sum f_i b_i and
// the fraction averages of the acentric factor and of the per-gas constant.
double MixtureA(const double* f, const int32_t* species, const int* n);
double MixtureB(const double* f, const int32_t* species, const int* n);
double MixtureAcentric(const double* f, const int32_t* species, const int* n);
double MixtureExtraConstant(const double* f, const int32_t* species, const int* n);
// The critical point for which SetGasEosConstants gives back a and b.
double MixturePseudoTc(const double* a, const double* b, const double* r, const int* eosind);
double MixturePseudoPc(const double* a, const double* b, const double* r, const int* eosind);
double MixtureMTerm(const double* omega, const int* mixture);
// Registers a mixture gas (kind 3, 10 or 11) from its species and gives it laws of its own:
// 0, 1 with warnings, 2 refused (the laws set so far stay).
int yeb_register_mixture_(const double* massFractions, const int32_t* species, const int* n,
                          const int* mixture);
// Intersections of the species' domains (the first species always, the others with a mass
// fraction above 1e-15): 0, or 2 after their message.
int MixtureEosDomain(int* eosind, double* Tmin, double* Tmax, const int* mixture);
int MixtureCpDomain(double* Tmin, double* Tmax, const int* mixture);
int MixtureMuDomain(double* Tmin, double* Tmax, const int* mixture);
int MixtureLambdaDomain(double* Tmin, double* Tmax, const int* mixture);
// [Tmin, the species' bounds inside it once each, Tmax] in increasing order; *merged is new
// storage that the caller frees.
void MergeRangeBounds(const int* counts, const double* const* bounds, const int* n,
                      const double* Tmin, const double* Tmax, int* count, double** merged);
// Laws of a mixture with a species of an old data form (kinds 14 and 15): transport fitted to
// the mixing rules at 101300 Pa, two cp ranges; 0, 1, or 2 (refused, or no fit possible).
int SetObsoleteMixtureProps(const int* mixture);
// Wilke's rule for the viscosity and its Mason-Saxena form for the conductivity over the
// species with a positive mole fraction x.
double MixtureMu(const double* p, const double* T, const double* x, const int32_t* species,
                 const int* n, const int* index);
double MixtureLambda(const double* p, const double* T, const double* x, const int32_t* species,
                     const int* n, const int* index);
