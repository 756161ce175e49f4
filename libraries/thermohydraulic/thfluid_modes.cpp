// Settings of a fluid besides its property laws: thermal mode, temperature initialisation,
// aeration and dissolution model and rates, the law of the gas saturation pressure, and
// the saturation pressure of a node.
#include "th_internal.h"

namespace {

// The record of a setter, or null after the three lines of a failed retrieval.
th_fluid* SetterFluid(int fi, const char* setter, const char* retrieval) {
  th_fluid* fluid = ThFindFluid(fi);
  if (!fluid) {
    KorFprintf(stderr, "Error in %s.\n", setter);
    // The text serves as the format itself, so a caller has to pass one with exactly one integer
    // conversion.
    KorFprintf(stderr, retrieval, fi);
    KorFprintf(stderr, "Please check your input value.\n");
  }
  return fluid;
}

constexpr const char* kRetrieval = "Impossible to retrieve thermal-hydraulic fluid # %d\n";

// Parses one rate expression into handle; false after its message.
bool SetRateExpression(char** text, int* handle, const char* source, int fi) {
  if (SetOwnedString(text, source) != 0) memoryerror("tfsetdynaeradiss_");
  // tfaerationrate fills its value array by position in this order, so a change here must be made
  // there too.
  char p[] = "p", psat[] = "psat", xu[] = "xu", xueq[] = "xueq", t[] = "T";
  char* names[] = {p, psat, xu, xueq, t};
  *handle = expinit(*text, 5, names);
  const int off = 0;
  exphandledisc(handle, &off);
  if (*handle == -1) {
    KorFprintf(stderr, "Cannot interpret expression '%s' for thermal-hydraulic fluid # %d.\n",
               source, fi);
    return false;
  }
  return true;
}

}  // namespace

int RegisterThFluidModes_(double* amb_temp, int* thh_mode, int* inittemp, int* fi) {
  // An unknown fluid is passed over here because tfsetmode reports it just below. The mode has to
  // be set before the temperature initialisation, whose warning depends on it. The larger status
  // is returned, so a warning of 1 is not lost behind a 0.
  if (th_fluid* fluid = ThFindFluid(*fi)) fluid->amb_temp = *amb_temp;
  const int status1 = tfsetmode(fi, thh_mode);
  if (status1 == 2) return 2;
  const int status2 = tfsetinittemp(fi, inittemp);
  if (status2 == 2) return 2;
  return std::max(status1, status2);
}

int tfsetmode(int* fi, int* mode) {
  th_fluid* fluid = SetterFluid(*fi, "tfsetmode", kRetrieval);
  if (!fluid) return 2;
  // The range is tested before anything is stored, so a rejected value leaves the earlier mode in
  // force.
  if (*mode < 1 || *mode > 3) {
    KorFprintf(stderr, "Error in tfsetmode.\n");
    KorFprintf(stderr,
               "Wrong value used to set thh_mode in th_fluid structure of thermal-hydraulic "
               "fluid # %d.\n",
               *fi);
    KorFprintf(stderr, "Please check your input value, expected value is between 1 and 3.\n");
    return 2;
  }
  fluid->thh_mode = *mode;
  return 0;
}

int tfsetinittemp(int* fi, int* inittemp) {
  th_fluid* fluid = SetterFluid(*fi, "tfsetinittemp", kRetrieval);
  if (!fluid) return 2;
  if (*inittemp != 1 && *inittemp != 2) {
    KorFprintf(stderr, "Error in tfsetinittemp.\n");
    KorFprintf(stderr,
               "Wrong value used to set inittemp in th_fluid structure of thermal-hydraulic "
               "fluid # %d.\n",
               *fi);
    KorFprintf(stderr, "Please check your input value, expected value is 1 or 2.\n");
    return 2;
  }
  fluid->inittemp = *inittemp;
  // Only a warning: the setting is already stored and the status is 1, which RegisterThFluidModes_
  // passes on without stopping.
  if (!initnec() && tfgetmode_(fi) != 1 && *inittemp == 1) {
    KorFprintf(stderr,
               "You tried to use a global initialization of temperature \nconcurrently with a "
               "'continuation run' or a run with 'use old final values'.\nThis could be "
               "contradictory with the results of your initial run.\n");
    KorFprintf(stderr, "Prefer local temperature initialization instead.\n");
    return 1;
  }
  return 0;
}

int tfsetaerdyn(int* aer_model, double* tau_aer, double* tau_diss, int* fi) {
  th_fluid* fluid = SetterFluid(*fi, "tfsetaerdyn", kRetrieval);
  if (!fluid) return 2;
  fluid->aer_model = *aer_model;
  // Without cavitation there is no gas phase to transport, so the model falls back to constant
  // content and the call goes on to the time constants. The cavitation mode must therefore be set
  // before this call.
  if (fluid->cav_mode == 0 && fluid->aer_model > 1) {
    KorFprintf(stderr,
               "The value of aeration/dissolution is currently set to \"%s\" for "
               "thermal-hydraulic fluid # %d.\n",
               fluid->aer_model == 2 ? "gas transport" : "gas transport and dynamics", *fi);
    KorFprintf(stderr,
               "This is not compatible with the current cavitation and aeration model "
               "(\"none\").\nThe value of aeration/dissolution has been reset to \"constant gas "
               "content\" ");
    fluid->aer_model = 1;
  }
  if (fluid->aer_model == 3 && fluid->cav_mode == 1) {
    KorFprintf(stderr, "Error in tfsetaerdyn.\n");
    KorFprintf(stderr,
               "It is not possible to select gas transport and dynamics with diesel "
               "cavitation\nThere is no dissolved air with diesel cavitation option, thus no "
               "dynamics could be considered.\nPlease check your input values for "
               "thermal-hydraulic fluid # %d.\n",
               *fi);
    return 2;
  }
  // Both constants are tested before either is stored, so they change only as a pair.
  // tfaerationrate divides by them, which is why zero is refused; a NaN fails the comparison as
  // well.
  if (*tau_aer > 0 && *tau_diss > 0) {
    fluid->tau_aer = *tau_aer;
    fluid->tau_diss = *tau_diss;
    return 0;
  }
  KorFprintf(stderr, "Error in tfsetaerdyn.\n");
  KorFprintf(stderr,
             "The aeration and cavitation time constants must be positive.\nPlease check your "
             "input values for thermal-hydraulic fluid # %d.\n",
             *fi);
  return 2;
}

int tfsetdynaeradiss_(int* aer_dyn_mode, char* aeration, char* dissolution, int* fi) {
  th_fluid* fluid = SetterFluid(*fi, "tfsetdynaeradiss",
                                "Impossible to retrieve thermal-hydraulic fluid # %d.\n");
  if (!fluid) return 2;
  // Rate expressions apply only to cavitation modes 2 and up with gas dynamics. Any other
  // combination falls back to the time constants and still returns 0, without parsing the texts.
  // Since aer_model is read here, tfsetaerdyn has to come first.
  if (fluid->cav_mode < 2 || fluid->aer_model != 3 || *aer_dyn_mode != 2) {
    fluid->aer_dyn_mode = 1;
    return 0;
  }
  fluid->aer_dyn_mode = 2;
  if (!SetRateExpression(&fluid->dynaera_str, &fluid->dynaera_law, aeration, *fi)) return 2;
  if (!SetRateExpression(&fluid->dyndiss_str, &fluid->dyndiss_law, dissolution, *fi)) return 2;
  return 0;
}

int tfgetaermodel(int* fi) { return GetThFluid(fi)->aer_model; }

int tfsetsolubility(int* psat_law, double* solubility, int* fi) {
  th_fluid* fluid = SetterFluid(*fi, "tfsetsolubility", kRetrieval);
  if (!fluid) return 2;
  fluid->solubility = *solubility;
  // Law 2 derives the saturation pressure from the gas content of the node and is accepted only
  // where that content is transported in cavitation mode 2. Elsewhere the stored psat stays in
  // use, whatever the caller asked for. This too relies on tfsetaerdyn having run.
  fluid->psat_law = (fluid->cav_mode == 2 && fluid->aer_model > 1) ? *psat_law : 1;
  return 0;
}

double tfpsat(ThhNode* node) {
  th_fluid* fluid = ThFluid(node);
  if (fluid->psat_law != 2) return fluid->psat;
  // k is the gas mass that a unit mass of liquid dissolves per Pa. With solubility 0.09, gas
  // density 1.2 and liquid density 850 it is 1.27e-4 per reference pressure, so x = 6.35e-5
  // saturates about half a reference pressure above pvaph.
  const double k = fluid->solubility * fluid->rho_gas0 / (fluid->rho_liq0 * kThRefPressure);
  const double x = *node->xtot;
  // Pure gas would make 1 - x zero in the quotient below, so the cap is returned directly.
  if (x >= 1) return kThPsatCap;
  // Without gas nothing is to be dissolved, also when nothing can be (0 / 0 at k = 0).
  if (x == 0) return fluid->pvaph;
  const double psat = x / (k * (1 - x)) + fluid->pvaph;
  // The cap also takes up an infinite quotient, which arises when the solubility is 0 but gas is
  // present.
  return psat < kThPsatCap ? psat : kThPsatCap;
}

double tfpsatnode_(double* id) { return tfpsat(ThNodeOfNumber(*id)); }
