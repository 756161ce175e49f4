// The simple water-like fluid of the two-phase library (EOS kind 2). Arguments by address;
// v in m3/kg, T in K, p in Pa. The third argument of the state functions (the EOS record's
// model) is accepted and not read.
#pragma once

// The module record ("TPF_simplef"): the Clausius-Clapeyron constant B in K, set on the first
// evaluation of every run and 0 after the end-of-run reset.
struct TpfSimplef {
  double B;
};

TpfSimplef* InitGlobalTPFSimplefIfNecessary();
void ResetGlobalTPFSimplef(int code, void* record);
void simplef_init_(const int* a, const int* b);

// Saturation at p (result dp/dT along the curve) and at T.
double simplef_dpdtsat_(const double* p, double* vV, double* vL, double* Tsat);
void simplef_sat_t_(const double* T, double* vV, double* vL, double* psat);

double simplef_p_(const double* v, const double* T, const int* sub);
double simplef_dpdv_(const double* v, const double* T, const int* sub);
double simplef_dpdrho_(const double* v, const double* T, const int* sub);
double simplef_dpdt_(const double* v, const double* T, const int* sub);
double simplef_dudv_(const double* v, const double* T, const int* sub);
double simplef_u_(const double* v, const double* T, const int* sub);
double simplef_h_(const double* v, const double* T, const int* sub);
double simplef_s_(const double* v, const double* T, const int* sub);
double simplef_cv_(const double* v, const double* T, const int* sub);

// Viscosity (Pa s), conductivity (W/(m K)) and surface tension (N/m).
double simplef_mu_(const double* v, const double* T, const int* sub);
double simplef_lambda_(const double* v, const double* T, const int* sub);
double simplef_sigma_(const double* T, const int* sub);

void simplef_crit_(double* p, double* v, double* T);
void simplef_triple_(double* p, double* v, double* T);
void simplef_limits_(double* p, double* v, double* T);

// Temperature at (p, v), also stored in *T; the fourth argument is not read.
double simplef_pv_to_t_(const double* p, const double* v, double* T, const int* phase,
                        const int* sub);
// Specific volume at (p, T): liquid when T is at or below the saturation temperature; *flag
// is set to 0.
double simplef_pt_to_v_(const double* p, const double* T, const int* ignored, int* flag,
                        const int* sub);
