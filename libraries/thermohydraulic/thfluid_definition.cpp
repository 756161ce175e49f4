// Definition of a fluid by its fluid-definition submodel: the characteristic data vector,
// the gas and vapour data of the cavitation model, coefficient groups, reference points,
// validity range, law texts, the two-point Walther law and the enthalpy and entropy offsets.
#include <cstring>

#include "th_internal.h"

namespace {

// Derives the enthalpy polynomial from the cp polynomial at the reference pressure and the
// pressure integral of v - T dv/dT of the specific-volume polynomial.
void DeriveEnthalpyCoefficients(th_fluid* f) {
  // With T = k0 + dT, each power of dp in v - T dv/dT reduces to a polynomial in dT. The dp^0 row
  // gives (a00 - k0*a01) - 2*k0*a02*dT - a02*dT^2, because the a01*dT terms cancel. Integrating
  // row n over pressure divides it by n + 1, hence the divisors 2, 3 and 4 below.
  const double k0 = f->t0 + kThKelvin;
  const double* v = f->v_coef;
  const double a00 = f->v_ref, a01 = v[0], a02 = v[1];
  const double a10 = v[2], a11 = v[3], a12 = v[7];
  const double a20 = v[4], a21 = v[5], a22 = v[6];
  const double a30 = v[8], a31 = v[9], a32 = v[10];
  double* h = f->h_coef;
  h[0] = f->cp_ref;
  h[1] = f->cp_coef[0] / 2;
  h[2] = f->cp_coef[1] / 3;
  // The slots are not in row order: the dp row is h[3], h[4] and h[8], the dp^2 row h[5] to h[7],
  // the dp^3 row h[9] to h[11] and the dp^4 row h[12] to h[14]. EnthalpyPolynomial reads them by
  // the same numbering.
  h[3] = a00 - k0 * a01;
  h[4] = -2 * k0 * a02;
  h[8] = -a02;
  h[5] = (a10 - k0 * a11) / 2;
  h[6] = -2 * k0 * a12 / 2;
  h[7] = -a12 / 2;
  h[9] = (a20 - k0 * a21) / 3;
  h[10] = -2 * k0 * a22 / 3;
  h[11] = -a22 / 3;
  h[12] = (a30 - k0 * a31) / 4;
  h[13] = -2 * k0 * a32 / 4;
  h[14] = -a32 / 4;
}

// Positions 2 to 58 of the characteristic data.
void StorePolynomialBlock(th_fluid* f, const double* values) {
  f->p_ref = f->p0 = f->cp_p_ref = values[2];
  f->t_ref = f->t0 = f->cp_t_ref = values[3];
  f->v_ref = values[4];
  f->visc_ref = values[5];
  f->cp_ref = values[6];
  f->lam_ref = values[7];
  f->p_min = values[8];
  f->p_max = values[9];
  f->t_min = values[10];
  f->t_max = values[11];
  // The data hold volume, cp and conductivity coefficients relative to their reference value, so
  // v_ref, cp_ref and lam_ref must be stored before these products are formed. The viscosity
  // coefficients stay unscaled because they build an exponent, not a viscosity.
  for (int k = 0; k < 5; ++k) f->v_coef[k] = values[12 + k] * f->v_ref;
  f->visc_coef[2] = values[17];
  f->visc_coef[3] = values[18];
  f->visc_coef[0] = values[19];
  f->cp_coef[0] = values[20] * f->cp_ref;
  f->cp_coef[1] = values[21] * f->cp_ref;
  // Positions 22 and 23 are stored crosswise: 22 is the dp*dT term in slot 3 and 23 the pure dp
  // term in slot 2, as CpPolynomial expects.
  f->cp_coef[3] = values[22] * f->cp_ref;
  f->cp_coef[2] = values[23] * f->cp_ref;
  f->lam_coef[0] = values[24] * f->lam_ref;
  f->lam_coef[1] = values[25] * f->lam_ref;
  for (int k = 5; k <= 10; ++k) f->v_coef[k] = values[26 + k - 5] * f->v_ref;
  f->visc_coef[1] = values[32];
  for (int k = 4; k <= 14; ++k) f->visc_coef[k] = values[33 + k - 4];
  for (int k = 2; k <= 10; ++k) f->lam_coef[k] = values[44 + k - 2] * f->lam_ref;
  for (int k = 4; k <= 9; ++k) f->cp_coef[k] = values[53 + k - 4] * f->cp_ref;
}

// Positions 59 to 70: gas and vapour data.
void StoreGasBlock(th_fluid* f, const double* values) {
  // The gas content arrives in percent, so 0.1 is kept as 0.001.
  f->xg0 = values[59] * 0.01;
  f->gas_poly_n = values[60];
  f->gas_poly_inv_n = 1 / values[60];
  f->mu_gas = values[61];
  f->pvaph = values[62];
  f->pvapl = values[63];
  f->mu_vap = values[64];
  f->vap_molar_mass = values[65];
  f->rho_gas0 = values[66];
  f->cp_gas = values[67];
  f->cp_vap = values[68];
  f->lam_gas = values[69];
  f->lam_vap = values[70];
  // The function gets nothing but the fluid, so the vapour data have to be stored before this
  // call.
  f->rho_vap0 = ThVapourDensityAtReference(f);
}

// Registry flags set and cleared around a registration that computes nothing.
void MarkRegistering(int fi) {
  ThhProps* root = GetGlobalThhProps();
  th_fluid* fluid = GetThFluid(&fi);
  root->no_warnings = root->no_pvap_update = 1;
  fluid->registering = 1;
  root->no_warnings = root->no_pvap_update = 0;
  fluid->registering = 0;
}

// log10(log10(nu + c)) of a kinematic viscosity in m2/s, or false when undefined.
bool WaltherOrdinate(double nu, double c, double* ordinate) {
  // The viscosity is converted to cSt first. The ordinate is finite only when nu + c exceeds 1: at
  // exactly 1 the outer logarithm gives minus infinity, below that NaN. For 46 cSt and c = 0.7 it
  // is log10(1.669) = 0.2225.
  const double inner = std::log10(nu * 1000000 + c);
  *ordinate = std::log10(inner);
  return std::isfinite(*ordinate);
}

}  // namespace

// Degree 200 marks data without liquid polynomials: just the ambient temperature and the gas block
// are stored. Degrees 2 and 20 also load the polynomials, and another degree ends the program
// before a coefficient is read.
void RegisterThFluidCharData_(double* values, char* title, int fi, int cav_mode) {
  CreateThFluidProp(fi);
  th_fluid* f = GetThFluid(&fi);
  SetThFluidTitle(f, title);
  f->cav_mode = cav_mode;
  f->amb_temp = values[0];
  f->degree = values[1];
  const bool withPolynomials = f->degree != 200;
  if (withPolynomials) {
    if (f->degree != 2 && f->degree != 20) {
      KorFprintf(stderr, "\nThe file parameter in submodel TFFDx instance %d", fi);
      KorFprintf(stderr, "\nis not a fluid characteristic file.\n");
      KorExit(1);
    }
    StorePolynomialBlock(f, values);
  }
  StoreGasBlock(f, values);
  if (withPolynomials) {
    // Needs the volume and cp coefficients and t0 from StorePolynomialBlock, so it cannot move
    // ahead of that call.
    DeriveEnthalpyCoefficients(f);
    ThComputeReferenceDensity(fi);
  } else {
    MarkRegistering(fi);
  }
  tfupdatenodefluids();
}

void RegisterThFluidUserDefined_(int fi) {
  CreateThFluidProp(fi);
  GetThFluid(&fi)->is_userd = 1;
}

th_fluid* RegisterThFluidTitle_(char* title, int* fi) {
  return SetThFluidTitle(GetThFluid(fi), title);
}

// Returns the worse of two statuses, 0 meaning that neither step reported a problem. The aeration
// dynamics are set even when the vapour pressure laws have failed.
int RegisterThFluidAerationProp_(int* cav_mode, double* gas_content, double* n, double* mu_gas,
                                 double* pvaph, double* pvapl, double* mu_vap,
                                 double* vap_molar_mass, double* rho_gas0, double* cp_gas,
                                 double* cp_vap, double* lam_gas, double* lam_vap, char* pvaph_text,
                                 char* pvapl_text, int* aer_model, double* tau_aer,
                                 double* tau_diss, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->cav_mode = *cav_mode;
  // Mode 0 forces the gas content to zero whatever the caller passes.
  f->xg0 = f->cav_mode != 0 ? *gas_content * 0.01 : 0;
  f->gas_poly_n = *n;
  f->gas_poly_inv_n = 1 / *n;
  f->mu_gas = *mu_gas;
  f->pvaph = *pvaph;
  f->pvapl = *pvapl;
  f->mu_vap = *mu_vap;
  f->vap_molar_mass = *vap_molar_mass;
  f->rho_gas0 = *rho_gas0;
  f->cp_gas = *cp_gas;
  f->cp_vap = *cp_vap;
  f->lam_gas = *lam_gas;
  f->lam_vap = *lam_vap;
  f->rho_vap0 = ThVapourDensityAtReference(f);
  ThComputeReferenceDensity(*fi);
  // The vapour pressure texts are read in mode 3 only; in other modes they are ignored and pvaph
  // and pvapl stay as given above.
  const int status1 = f->cav_mode == 3 ? thh_set_pvap_laws_(pvaph_text, pvapl_text, fi) : 0;
  const int status2 = tfsetaerdyn(aer_model, tau_aer, tau_diss, fi);
  return std::max(status1, status2);
}

// The fluid must already have a nonzero bdftype. Unlike the polynomial cp coefficients, these
// three are stored as given, without scaling.
int RegisterThFluidBdCoefs_(double* tait, int* cp_law_kind, double* cp, int* fi) {
  th_fluid* f = GetThFluid(fi);
  ThRequire(f->bdftype != 0, "fluid->bdftype != 0");
  f->tait_rho = tait[0];
  f->tait_alpha = tait[1];
  f->tait_c = tait[2];
  f->tait_b0 = tait[3];
  f->tait_b1 = tait[4];
  f->tait_b2 = tait[5];
  f->tait_b3 = tait[6];
  f->cp_c0 = cp[0];
  f->cp_c1 = cp[1];
  f->cp_c2 = cp[2];
  f->cp_law_kind = *cp_law_kind;
  return 0;
}

// Expects 16 values: the reference viscosity, then slots 2, 3, 0 and 1, then slots 4 to 14 in
// order from values[5] to values[15].
void RegisterThFluidViscCoefs_(double* values, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->visc_ref = values[0];
  f->visc_coef[2] = values[1];
  f->visc_coef[3] = values[2];
  f->visc_coef[0] = values[3];
  f->visc_coef[1] = values[4];
  for (int k = 4; k <= 14; ++k) f->visc_coef[k] = values[k + 1];
}

// Expects 12 values, the reference first; the other 11 are relative to it and are made absolute
// here.
void RegisterThFluidLamCoefs_(double* values, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->lam_ref = values[0];
  for (int k = 0; k <= 10; ++k) f->lam_coef[k] = values[k + 1] * f->lam_ref;
}

// Stores the reference only. The offsets change when ComputeThFluidHOffset_ and
// ComputeThFluidSOffset_ are called afterwards.
void RegisterThFluidHsRef_(double* p, double* t, double* h, double* s, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->h_p_ref = *p;
  f->h_t_ref = *t;
  f->h_ref = *h;
  f->s_ref = *s;
}

// Leaves the cp reference point alone; that one is set by RegisterThFluidCpRefState_.
void RegisterThFluidRefState_(double* pt, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->p_ref = f->p0 = pt[0];
  f->t_ref = f->t0 = pt[1];
}

void RegisterThFluidCpRefState_(double* pt, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->cp_p_ref = pt[0];
  f->cp_t_ref = pt[1];
}

void RegisterThFluidRange_(double* range, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->p_min = range[0];
  f->p_max = range[1];
  f->t_min = range[2];
  f->t_max = range[3];
}

// Fits log10(log10(nu + c)) = a - b*log10(T), T in kelvin, through two points. On failure it
// returns 2 before any field of the fluid is touched, so the former viscosity law stays in force.
int RegisterThFluidViscWalther_(double* t1, double* nu1, double* t2, double* nu2, double* c,
                                int* fi) {
  th_fluid* f = GetThFluid(fi);
  double l1 = 0, l2 = 0;
  const double x1 = std::log10(*t1 + kThKelvin), x2 = std::log10(*t2 + kThKelvin);
  // Equal temperatures would divide by zero in the slope, so x1 != x2 is part of the test.
  const bool defined = WaltherOrdinate(*nu1, *c, &l1) && WaltherOrdinate(*nu2, *c, &l2) &&
                       std::isfinite(x1) && std::isfinite(x2) && x1 != x2;
  if (!defined) {
    KorFprintf(stderr, "\nError in the Walther viscosity law of thermal-hydraulic fluid # %d.\n",
               *fi);
    KorFprintf(stderr,
               "The two points must have different temperatures above -273.15 degC and "
               "viscosities with log10(log10(nu + c)) defined (nu in cSt).\n");
    return 2;
  }
  f->visc_mode = 3;
  f->visc_walther_c = *c;
  // For 46 cSt at 40 degC and 6.8 cSt at 100 degC with c = 0.7, the slope is (0.2225 + 0.0580) /
  // (2.5719 - 2.4958), about 3.68, and a becomes about 9.42.
  f->visc_walther_b = (l1 - l2) / (x2 - x1);
  f->visc_walther_a = l1 + f->visc_walther_b * x1;
  return 0;
}

int registerFilenameOrExpressionAsViscosity(int* visc_kind, char* text, int* fi) {
  th_fluid* f = GetThFluid(fi);
  // Must be stored before the text is parsed, since the units given to the parser depend on the
  // kind.
  f->visc_kind = *visc_kind;
  f->visc_mode = 2;
  if (SetOwnedString(&f->visc_str, text) != 0)
    memoryerror("registerFilenameOrExpressionAsViscosity");
  f->visc_law = tfinitlawstring(f->visc_str, ThViscosityUnits(f->visc_kind));
  // A law index of -1 means the text was not accepted. The mode is already 2 by then, so the
  // caller has to act on the returned 2.
  return f->visc_law == -1 ? 2 : 0;
}

int registerThermalConductivityAsFilenameOrExpression(char* text, int* fi) {
  th_fluid* f = GetThFluid(fi);
  f->lam_mode = 2;
  if (SetOwnedString(&f->lam_str, text) != 0)
    memoryerror("registerThermalConductivityAsFilenameOrExpression");
  f->lam_law = tfinitlawstring(f->lam_str, ThConductivityUnits());
  return f->lam_law == -1 ? 2 : 0;
}

namespace {
// Makes a law pass through its reference value: offset = reference - law value at the
// reference point, for the liquid without cavitation or aeration correction.
void ComputeOffset(int* fi, double* offset, double reference,
                   double (*law)(double*, double*, int*)) {
  th_fluid* f = GetThFluid(fi);
  // With mode 0 the law returns before its gas and vapour correction; the saved mode is put back
  // once the offset is known.
  const int32_t saved = f->cav_mode;
  *offset = 0;
  f->cav_mode = 0;
  double p = f->h_p_ref, t = f->h_t_ref;
  // The law adds the stored offset to its own result, so the offset has to be zero during this
  // call. A law value of 5000 with a reference of 0 then gives an offset of -5000.
  const double value = law(&p, &t, fi);
  *offset = reference - value;
  f->cav_mode = saved;
}
}  // namespace

// Uses the reference point and value set by RegisterThFluidHsRef_, and has to be repeated after a
// change of the coefficients or of that reference.
void ComputeThFluidHOffset_(int* fi) {
  th_fluid* f = GetThFluid(fi);
  ComputeOffset(fi, &f->h_offset, f->h_ref, tfhpti_);
}

void ComputeThFluidSOffset_(int* fi) {
  th_fluid* f = GetThFluid(fi);
  ComputeOffset(fi, &f->s_offset, f->s_ref, tfspti_);
}

double GetNodeHOffset(ThhNode* node) { return ThFluid(node)->h_offset; }

double tfhoffsetnode_(double* id) { return GetNodeHOffset(ThNodeOfNumber(*id)); }
