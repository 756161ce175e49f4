// Property laws besides the characteristic polynomials: law texts, the vapour-pressure laws
// of the cavitation model, the Tait-law registration, the move of the polynomial laws'
// reference point, aeration constants, user-defined fluids and the output accumulators.
#include <cstring>

#include "th_internal.h"

namespace {

// The first unit is that of the law's value, the second that of its variable. Law results are
// therefore in bar and need kThPaPerBar before they enter the fluid record.
const char* const kVapourPressureUnits[] = {"barA", "degC"};

// Creates a one-variable law in T from a text; -1 on failure (after strinitu's message).
int CreateTemperatureLaw(const char* text) {
  // The names go through a char* array, so they need writable local arrays rather than string
  // literals.
  char t[] = "T";
  char* names[] = {t};
  int dimension = 1, count = 1, interpolation = 3, disc = 1;
  int codes[16], modes[16];
  double slopes[16] = {};
  for (int i = 0; i < 16; ++i) codes[i] = modes[i] = 1;
  return strinitu(text, &dimension, names, &count, &interpolation, codes, modes, slopes, &disc,
                  kVapourPressureUnits);
}

// Binomial coefficient of small orders.
double Choose(int n, int k) {
  // After step i the product is itself a binomial coefficient, so each division comes out whole:
  // for n = 3, k = 2 it runs 1, 2, 3.
  double c = 1;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

// Re-expands sum a(i, j) dp^i dT^j about a point moved by (dp, dT); terms[k] gives the
// exponents of coefficient k. Returns the value at the new point (the new constant term);
// the coefficients are replaced by those about the new point. kept[k] false: the term
// takes no part and is rewritten as 0.
double ShiftPolynomial(double* coefficients, const int (*terms)[2], const bool* kept, int count,
                       double dp, double dT) {
  // The new coefficients are gathered apart, because one old term feeds several new ones. A term c
  // * dp^2 moved by dp = 3 adds 9c to the constant, 6c to the linear term and c to the square. The
  // array holds exponents up to 3, the highest in either table.
  double shifted[4][4] = {};
  for (int k = 0; k < count; ++k) {
    if (!kept[k]) continue;
    const int i = terms[k][0], j = terms[k][1];
    for (int a = 0; a <= i; ++a)
      for (int b = 0; b <= j; ++b)
        shifted[a][b] += coefficients[k] * Choose(i, a) * Choose(j, b) * std::pow(dp, i - a) *
                         std::pow(dT, j - b);
  }
  for (int k = 0; k < count; ++k)
    coefficients[k] = kept[k] ? shifted[terms[k][0]][terms[k][1]] : 0.0;
  return shifted[0][0];
}

// The tables fix which coefficient belongs to which pair of exponents, pressure first. Each holds
// the full grid up to its highest exponents except (0, 0), so a move loses nothing but the
// constant, which the callers fold into the reference value.
constexpr int kViscTerms[15][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 2}, {2, 0}, {2, 1}, {2, 2}, {1, 2},
                                   {3, 0}, {3, 1}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}};
constexpr int kLamTerms[11][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}, {2, 1},
                                  {2, 2}, {1, 2}, {3, 0}, {3, 1}, {3, 2}};

// Which terms of a polynomial law take part in a move: all with full polynomials, the
// terms of the reduced law otherwise.
void KeptTerms(const th_fluid* fluid, const int (*terms)[2], int count, bool viscosity,
               bool* kept) {
  const bool full = fluid->degree == 20;
  if (!full) ThRequire(fluid->degree == 2, "fluid->degree == 2");
  for (int k = 0; k < count; ++k) {
    const int i = terms[k][0], j = terms[k][1];
    // The reduced law keeps the linear and square terms in temperature, and for viscosity also the
    // linear pressure term. A move creates no terms outside this set.
    kept[k] = full || (i == 0 && (j == 1 || j == 2)) || (viscosity && i == 1 && j == 0);
  }
}

double ReferenceDensityOfBaseLaw(int fi) {
  double p = kThRefPressure, t = 0;
  return tfrholiqpti_(&p, &t, &fi);
}

// Reads is_userd to choose the cavitation mode, so callers set that field first. The vapour
// pressures are fixed numbers here, and neither mode chosen makes the node methods refresh them
// from laws.
void SetUserFluidDefaults(th_fluid* fluid) {
  fluid->degree = 2;
  fluid->cav_mode = fluid->is_userd == 2 ? 2 : 0;
  fluid->thh_mode = fluid->inittemp = fluid->aer_model = fluid->psat_law = 1;
  fluid->tau_aer = 0.001;
  fluid->tau_diss = 0.1;
  fluid->rho_liq0 = 1000;
  fluid->xu0 = 0.00001;
  fluid->psat = fluid->p_max = kThDefaultPsat;
  fluid->pvaph = 50000;
  fluid->pvapl = 40000;
  fluid->amb_temp = 20;
  fluid->t_min = 0;
  fluid->t_max = 100;
  fluid->p_ref = fluid->p0 = fluid->cp_p_ref = fluid->h_p_ref = kThRefPressure;
  fluid->h_t_ref = 20;
  fluid->h_ref = fluid->s_ref = 0;
  fluid->rho_gas0 = fluid->rho_vap0 = 1.2;
  fluid->cp_gas = 1004;
  fluid->cp_vap = 1850;
  fluid->gas_poly_n = 1.4;
  // Must stay the reciprocal of gas_poly_n, since the density methods read only this field while
  // the enthalpy and entropy terms use n itself.
  fluid->gas_poly_inv_n = 1 / 1.4;
  fluid->lam_gas = 0.026;
  fluid->lam_vap = 0.017;
  fluid->solubility = 0.09;
}

}  // namespace

// Inputs go in the order T, P with the pressure in bar, matching the names and units that
// tfinitlawstring registers. The result stays in the law's own unit.
double ThLawValue(int handle, double t, double p) {
  double inputs[2] = {t, p / kThPaPerBar}, value = 0;
  streval(&handle, inputs, &value);
  return value;
}

// Only a temperature is passed, so this suits laws in T alone. The slope is per degree in the
// law's own unit; a vapour-pressure law gives bar, not Pa.
double ThLawDerivative(int handle, double t) {
  double value = 0;
  const int direction = 1;
  strevald(&handle, &direction, &t, &value);
  return value;
}

double ThLawSecondDerivative(int handle, double t) {
  double value = 0;
  const int directions[2] = {1, 1};
  strevald2(&handle, directions, &t, &value);
  return value;
}

double ThVapourDensityAtReference(const th_fluid* fluid) {
  // Ideal gas law at 0 degC, with 0.001 turning g/mol into kg/mol. With pvaph 1000 Pa and a molar
  // mass of 18 the density is about 0.0079 kg/m3. pvaph should therefore already hold its value at
  // 0 degC.
  return fluid->pvaph * (fluid->vap_molar_mass * 0.001) / (kThGasConstant * kThKelvin);
}

void ThComputeReferenceDensity(int fi) {
  ThhProps* root = GetGlobalThhProps();
  th_fluid* fluid = GetThFluid(&fi);
  // The evaluation at 0 degC must neither overwrite the stored vapour pressures nor stop the
  // program through their checks, so both flags stay up until it is done.
  root->no_warnings = root->no_pvap_update = 1;
  fluid->registering = 1;
  if (fluid->cav_mode == 0 || fluid->cav_mode == 2 || fluid->cav_mode == 3) {
    fluid->rho_liq0 = ReferenceDensityOfBaseLaw(fi);
    const double g = fluid->xg0 * fluid->rho_gas0;
    // Converts the gas volume fraction into a mass fraction at reference conditions. With xg0
    // 0.005, gas density 1.2 and liquid density 850, g is 0.006 and xu0 is 0.006 / 845.756, about
    // 7.1e-6. rho_liq0 has to be set first.
    fluid->xu0 = g / ((1 - fluid->xg0) * fluid->rho_liq0 + g);
  } else {
    // The aerated-liquid density stores rho_liq0 and xu0 itself while registering is set.
    double p = kThRefPressure, t = 0;
    tfrhopti_(&p, &t, &fi);
  }
  root->no_warnings = root->no_pvap_update = 0;
  fluid->registering = 0;
}

double tfgetambtdefault() {
  // The resolved index is kept between calls, so the lookup is repeated only while the value is
  // still -1.
  static int defaultIndex = -1;
  if (defaultIndex == -1) CheckThFluidIndex(&defaultIndex);
  return tfgetambt(&defaultIndex);
}

int tfinitlawstring(const char* text, const char* const* units) {
  char t[] = "T", p[] = "P";
  char* names[] = {t, p};
  int dimension = -1, count = 2, interpolation = 3, disc = 1;
  int codes[16], modes[16];
  double slopes[16] = {};
  for (int i = 0; i < 16; ++i) codes[i] = modes[i] = 1;
  const int handle =
      strinitu(text, &dimension, names, &count, &interpolation, codes, modes, slopes, &disc, units);
  // Any negative handle becomes -1, the one value that RegisterThFluidBdProp_ tests for.
  if (handle < 0) {
    KorFprintf(stderr, "Error while interpreting expression or table %s\n", text);
    return -1;
  }
  return handle;
}

// Value unit first, then those of T and P, in the order of the names in tfinitlawstring. The
// arrays are static so that the returned pointer stays valid.
const char* const* ThViscosityUnits(int visc_kind) {
  static const char* const dynamic[] = {"cP", "degC", "barA"};
  static const char* const kinematic[] = {"cSt", "degC", "barA"};
  return visc_kind == 1 ? dynamic : kinematic;
}

const char* const* ThConductivityUnits() {
  static const char* const units[] = {"W/m/degC", "degC", "barA"};
  return units;
}

int thh_set_pvap_laws_(char* pvaph_text, char* pvapl_text, int* fi) {
  th_fluid* fluid = GetThFluid(fi);
  if (SetOwnedString(&fluid->pvaph2T_str, pvaph_text) != 0 ||
      SetOwnedString(&fluid->pvapl2T_str, pvapl_text) != 0)
    memoryerror("thh_set_pvap_laws_");
  int status = 0;
  // Both laws are parsed before the status is tested, so one call reports errors in either text.
  fluid->pvaph_law = CreateTemperatureLaw(fluid->pvaph2T_str);
  if (fluid->pvaph_law < 0) {
    KorFprintf(stderr, "Error while loading pvaph2T string\n");
    status = 2;
  }
  fluid->pvapl_law = CreateTemperatureLaw(fluid->pvapl2T_str);
  if (fluid->pvapl_law < 0) {
    KorFprintf(stderr, "Error while loading pvapl2T string\n");
    status = 2;
  }
  if (status == 2) return 2;
  // Evaluating at 0 degC first puts the matching pvaph into the record, which the vapour density
  // on the next line needs. This also runs the checks against psat, so psat has to be set before
  // the laws.
  double t = 0;
  status = tfupdatepvap(&t, fi);
  fluid->rho_vap0 = ThVapourDensityAtReference(fluid);
  return status;
}

int tfupdatepvap(double* t, int* fi) {
  ThhProps* root = GetGlobalThhProps();
  // While the flag is up the stored pressures stay as they are, and callers still see success.
  if (root->no_pvap_update) return 0;
  th_fluid* fluid = GetThFluid(fi);
  double ph = 0, pl = 0, temperature = *t;
  streval(&fluid->pvaph_law, &temperature, &ph);
  streval(&fluid->pvapl_law, &temperature, &pl);
  if (!root->no_warnings) {
    if (pl >= ph || pl < 0) {
      KorFprintf(stderr,
                 "Error in vapor pressure definition for fluid with thermal hydraulic index %d\n",
                 *fi);
      KorFprintf(stderr,
                 "Expressions or databases given for pvapl and pvaph should guarantee 0 <= pvapl "
                 "<= pvaph for every temperature reachable in the system\n");
      KorFprintf(stderr, "Though, for T = %f degC, pvapl = %f barA and pvaph = %f barA.\n",
                 temperature, pl, ph);
      KorFprintf(stderr, "Terminating the program.\n");
      KorExit(1);
    }
    // The law gives bar and psat is stored in Pa, hence the division. Unlike a failed parse, a
    // broken pressure order ends the program, because it may first show up at a temperature
    // reached during the run.
    if (ph > fluid->psat / kThPaPerBar) {
      KorFprintf(stderr,
                 "Error in vapor/saturation pressure definition for fluid with thermal hydraulic "
                 "index %d\n",
                 *fi);
      KorFprintf(stderr,
                 "Expression or database given for pvaph should guarantee pvaph <= psat for every "
                 "temperature reachable in the system\n");
      KorFprintf(stderr,
                 "Though, for T = %f degC, pvaph (%f barA) is greater than psat (%f barA).\n",
                 temperature, ph, fluid->psat / kThPaPerBar);
      KorFprintf(stderr, "Terminating the program.\n");
      KorExit(1);
    }
  }
  // The record holds Pa for one temperature at a time: a law value of 0.02 bar is stored as 2000.
  // A later call for another node's temperature replaces it.
  fluid->pvaph = ph * kThPaPerBar;
  fluid->pvapl = pl * kThPaPerBar;
  return 0;
}

void tfsetpsat(double* value, int* fi) { GetThFluid(fi)->psat = *value; }

int RegisterThFluidBdProp_(int* fi, char* name, double* ranges, double* tait, double* cp,
                           int* cp_kind, int* visc_kind, int* visc_mode, char* visc_text,
                           int* lam_mode, char* lam_text, int* bdftype) {
  th_fluid* fluid = GetThFluid(fi);
  SetThFluidTitle(fluid, name);
  fluid->bdftype = *bdftype;
  fluid->tait_rho = tait[0];
  fluid->tait_alpha = tait[1];
  fluid->tait_c = tait[2];
  fluid->tait_b0 = tait[3];
  fluid->tait_b1 = tait[4];
  fluid->tait_b2 = tait[5];
  fluid->tait_b3 = tait[6];
  fluid->cp_c0 = cp[0];
  fluid->cp_c1 = cp[1];
  // The coefficients are still written about the old p0 and t0, so they must move before the
  // assignments below overwrite that point. The test on degree is needed because KeptTerms accepts
  // only 2 and 20.
  if (fluid->degree == 20 || fluid->degree == 2) {
    tfshiftvisclaw(fi, &fluid->p0, &fluid->t0, &ranges[0], &ranges[1]);
    tfshiftlamlaw(fi, &fluid->p0, &fluid->t0, &ranges[0], &ranges[1]);
  }
  fluid->p_ref = fluid->cp_p_ref = fluid->p0 = fluid->h_p_ref = ranges[0];
  fluid->t_ref = fluid->cp_t_ref = fluid->t0 = fluid->h_t_ref = ranges[1];
  fluid->p_min = ranges[2];
  fluid->p_max = ranges[3];
  fluid->t_min = ranges[4];
  fluid->t_max = ranges[5];
  fluid->h_ref = fluid->s_ref = fluid->h_offset = fluid->s_offset = 0;
  // Type 1 has no third heat-capacity coefficient, so cp[2] and the kind passed in are not read
  // for it.
  if (fluid->bdftype == 1) {
    fluid->cp_c2 = 0;
    fluid->cp_law_kind = 1;
  } else {
    fluid->cp_c2 = cp[2];
    fluid->cp_law_kind = *cp_kind;
  }
  fluid->visc_kind = *visc_kind;
  fluid->visc_mode = *visc_mode;
  fluid->lam_mode = *lam_mode;
  int status = 0;
  if (fluid->visc_mode == 2) {
    if (SetOwnedString(&fluid->visc_str, visc_text) != 0) memoryerror("RegisterThFluidBdProp_");
    fluid->visc_law = tfinitlawstring(fluid->visc_str, ThViscosityUnits(fluid->visc_kind));
    if (fluid->visc_law == -1) status = 2;
  }
  if (fluid->lam_mode == 2) {
    if (SetOwnedString(&fluid->lam_str, lam_text) != 0) memoryerror("RegisterThFluidBdProp_");
    fluid->lam_law = tfinitlawstring(fluid->lam_str, ThConductivityUnits());
    if (fluid->lam_law == -1) status = 2;
  }
  // Needs the Tait constants and the new reference point in place. It runs even after a law text
  // has failed, so the densities are set although the status is 2.
  ThComputeReferenceDensity(*fi);
  return status;
}

void tfshiftvisclaw(int* fi, double* p_old, double* t_old, double* p_new, double* t_new) {
  th_fluid* fluid = GetThFluid(fi);
  bool kept[15];
  KeptTerms(fluid, kViscTerms, 15, true, kept);
  const double constant =
      ShiftPolynomial(fluid->visc_coef, kViscTerms, kept, 15, *p_new - *p_old, *t_new - *t_old);
  // The polynomial is an exponent of ten, so its new constant becomes a factor. With coefficients
  // -0.02 for dT and 0.0001 for dT^2, a move by 10 degrees gives the constant -0.19, a factor of
  // about 0.65, and a linear coefficient of -0.018.
  fluid->visc_ref *= std::pow(10.0, constant);
}

void tfshiftlamlaw(int* fi, double* p_old, double* t_old, double* p_new, double* t_new) {
  th_fluid* fluid = GetThFluid(fi);
  bool kept[11];
  KeptTerms(fluid, kLamTerms, 11, false, kept);
  // Conductivity is a plain sum, so the constant is added. A coefficient of -0.0002 for dT alone
  // and a move by 20 degrees lower lam_ref by 0.004.
  fluid->lam_ref +=
      ShiftPolynomial(fluid->lam_coef, kLamTerms, kept, 11, *p_new - *p_old, *t_new - *t_old);
}

th_fluid* tfregisteraeratedliquid(int fi, int cav_mode, double amb_temp, double pvaph, double pvapl,
                                  double vap_molar_mass, double mu_gas, double mu_vap,
                                  double gas_content, double n, double rho_gas0) {
  th_fluid* fluid = GetThFluid(&fi);
  fluid->cav_mode = cav_mode;
  fluid->amb_temp = amb_temp;
  fluid->pvaph = pvaph;
  fluid->pvapl = pvapl;
  fluid->vap_molar_mass = vap_molar_mass;
  fluid->mu_gas = mu_gas;
  fluid->mu_vap = mu_vap;
  // The gas content arrives in percent: 0.5 is stored as 0.005.
  fluid->xg0 = gas_content / 100;
  fluid->gas_poly_n = n;
  fluid->gas_poly_inv_n = 1 / n;
  fluid->rho_gas0 = rho_gas0;
  fluid->degree = 20;
  // Reads pvaph and vap_molar_mass from the record, so it has to follow their assignment.
  fluid->rho_vap0 = ThVapourDensityAtReference(fluid);
  fluid->cp_gas = 1004;
  fluid->cp_vap = 1850;
  fluid->lam_gas = 0.026;
  fluid->lam_vap = 0.017;
  fluid->psat_law = 1;
  fluid->solubility = 0.09;
  fluid->rho_liq0 = 0;
  ThhProps* root = GetGlobalThhProps();
  root->no_warnings = root->no_pvap_update = 1;
  fluid->registering = 1;
  // The aerated liquid stores its reference density in this evaluation (and clears
  // registering); any other mode takes the base density, as the Tait registration does.
  if (cav_mode != 1) fluid->rho_liq0 = ReferenceDensityOfBaseLaw(fi);
  double p = kThRefPressure, t = 0;
  tfrhopti_(&p, &t, &fi);
  root->no_warnings = root->no_pvap_update = 0;
  const double g = fluid->xg0 * fluid->rho_gas0;
  fluid->xu0 = g / ((1 - fluid->xg0) * fluid->rho_liq0 + g);
  return fluid;
}

void tfregisteruserfluid(int* fi, ThUserLawCav rho, ThUserLaw slot2, ThUserLaw slot3,
                         ThUserLawCav mu, ThUserLaw cp, ThUserLaw lam, ThUserLawCav bulk,
                         ThUserLaw alpha, ThUserLaw h) {
  CreateThFluidProp(*fi);
  th_fluid* fluid = GetThFluid(fi);
  fluid->user_rho = rho;
  fluid->user_slot2 = slot2;
  fluid->user_slot3 = slot3;
  fluid->user_mu = mu;
  fluid->user_cp = cp;
  fluid->user_lam = lam;
  fluid->user_bulk = bulk;
  fluid->user_alpha = alpha;
  fluid->user_h = h;
  // Has to be set before the defaults, which give this kind cavitation mode 2 and the node-law
  // kind mode 0. With user_rho and the default degree 2, tfaeratedstate returns zeros.
  fluid->is_userd = 2;
  SetUserFluidDefaults(fluid);
}

void tfregisteruserfluid2(int* fi, ThUserLawCav rho, ThUserLawCav mu, ThUserLaw cp, ThUserLaw lam,
                          ThUserLawCav bulk, ThUserLaw alpha, ThUserLaw h) {
  tfregisteruserfluid(fi, rho, nullptr, nullptr, mu, cp, lam, bulk, alpha, h);
}

void tfregisteruserfluid3(int* fi, ThNodeLaw rho, ThNodeLaw mu, ThNodeLaw cp, ThNodeLaw lam,
                          ThNodeLaw bulk, ThNodeLaw alpha, ThNodeLaw h, ThNodeLaw s,
                          ThNodeLaw bulk_ad, ThNodeLaw gamma, ThNodeLaw void_fraction) {
  CreateThFluidProp(*fi);
  th_fluid* fluid = GetThFluid(fi);
  fluid->node_rho = rho;
  fluid->node_mu = mu;
  fluid->node_cp = cp;
  fluid->node_lam = lam;
  fluid->node_bulk = bulk;
  fluid->node_alpha = alpha;
  fluid->node_h = h;
  fluid->node_s = s;
  fluid->node_bulk_ad = bulk_ad;
  fluid->node_gamma = gamma;
  fluid->node_void = void_fraction;
  fluid->is_userd = 3;
  SetUserFluidDefaults(fluid);
}

double tfgetxu0(int* fi) {
  // CheckThFluidIndex gets a copy, so an index it replaces does not reach the caller's variable.
  int index = *fi;
  CheckThFluidIndex(&index);
  return GetThFluid(&index)->xu0;
}

void tfregisteroutput1_(double* out, int* fi) {
  *out = 0;
  // The sum is cleared on each call, but the address is taken only on the first, so the caller's
  // variable must stay in place for the whole run. Contributions have to be added after this call,
  // or the reset wipes them.
  if (IsFirstCall()) GetThFluid(fi)->output_acc_1 = out;
}

void tfregisteroutput2_(double* out, int* fi) {
  *out = 0;
  if (IsFirstCall()) GetThFluid(fi)->output_acc_2 = out;
}

void tfaddoutput1_(double* value, int* fi) {
  // Values are dropped without a message while no output is registered. The first accumulator is
  // scaled by 1000, the second is not, and tfaddnodeoutputs_ must keep the same scaling.
  if (double* acc = GetThFluid(fi)->output_acc_1) *acc += 1000 * *value;
}

void tfaddoutput2_(double* value, int* fi) {
  if (double* acc = GetThFluid(fi)->output_acc_2) *acc += *value;
}

void tfaddnodeoutputs_(double* values, int* fi) {
  th_fluid* fluid = GetThFluid(fi);
  if (fluid->output_acc_1) *fluid->output_acc_1 += 1000 * values[0];
  if (fluid->output_acc_2) *fluid->output_acc_2 += values[1];
}
