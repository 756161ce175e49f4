// Ideal-gas heat-capacity modules of the two-phase library with coefficient sets and user
// sets read from numbers files: the Younglove form ("TPF_young2"), the JANAF form
// ("TPF_janaf") and the polynomial in T/1000 ("TPF_cppolynom"). Arguments by address (the
// polynomial enthalpy by value); T in K, mass density in kg/m3, results in J/(kg K) and J/kg
// with the molar mass (molarMassT, g/mol) of EOS record e.
//
// The Younglove and JANAF coefficient tables are process-wide: a user set read in one run
// stays until a later read overwrites it; the records count the user sets of the current run.
#pragma once

#include <cstdint>

// --- Younglove: sets 0..5 built in, 6..15 user sets -----------------------------------------
constexpr int TPF_YOUNG2_SETS = 16;
constexpr int TPF_YOUNG2_FIRST_USER = 6;
struct TpfYoung2 {
  int32_t userCount;
};
TpfYoung2* InitGlobalTPFYoung2IfNecessary();
TpfYoung2* InitGlobalTPFYoung2();
void ResetGlobalTPFYoung2(int code, void* record);
int young2_new_user_fluid_(const int* a, const int* b, const int* c, const int* d);
int young2_read_user_(const int* set, const double* factor, const int* ignored, const char* file);
double young2_cv0_(const double* T, const int* set, const int* e);
double young2_u0_(const double* T, const int* set, const int* e);
double young2_s0_(const double* rho, const double* T, const int* set, const int* e);
// The 11 coefficients G1..G11 and the factor of a set.
const double* young2_coefficients(int set);
double young2_factor(int set);

// --- JANAF: set 0 built in, 1..10 user sets -------------------------------------------------
constexpr int TPF_JANAF_SETS = 11;
struct TpfJanaf {
  int32_t userCount;
  double setGasConstant[TPF_JANAF_SETS];  // J/(mol K)
};
TpfJanaf* InitGlobalTPFJanafIfNecessary();
TpfJanaf* InitGlobalTPFJanaf();
void ResetGlobalTPFJanaf(int code, void* record);
int janaf_new_user_fluid_(const int* a, const int* b, const int* c, const int* d);
int janaf_read_user_(const int* set, const double* lower, const double* upper,
                     const double* switchT, const int* ignored, const char* file);
void janaf_set_gas_constant_(const int* set);
double janaf_cv0_(const double* T, const int* set, const int* e);
double janaf_u0_(const double* T, const int* set, const int* e);
double janaf_s0_(const double* rho, const double* T, const int* set, const int* e);
// The 14 coefficients (upper range a1..a7, lower range b1..b7) and the lower limit, switch
// temperature and upper limit of a set.
const double* janaf_coefficients(int set);
const double* janaf_limits(int set);

// --- polynomial in T/1000: fluids 0..3 built in, 4..13 user fluids --------------------------
constexpr int TPF_CPPOLY_FLUIDS = 14;
constexpr int TPF_CPPOLY_FIRST_USER = 4;
struct TpfCppolynom {
  int32_t userCount;
  double coef[TPF_CPPOLY_FLUIDS][10];  // c0..c7 J/(mol K) for theta^7..theta^0, c8, c9
};
TpfCppolynom* InitGlobalTPFCppolynomIfNecessary();
TpfCppolynom* InitGlobalTPFCppolynom();
void ResetGlobalTPFCppolynom(int code, void* record);
int cppolynom_new_user_fluid_(const int* a, const int* b, const int* c, const int* d);
int cppolynom_read_user_(const int* fluid, const int* ignored, const char* file);
void cppolynom_load_(const int* fluid);
double cppolynom_cv0_(const double* T, const int* fluid, const int* e);
double cppolynom_h0_(double T, int fluid, int e);
double cppolynom_u0_(const double* T, const int* fluid, const int* e);
double cppolynom_s0_(const double* rho, const double* T, const int* fluid, const int* e);
