// Ideal-gas heat capacity in the JANAF form: two quartic polynomials in T around a switch
// temperature, each with its enthalpy and entropy constants; one built-in set and ten user
// sets read from numbers files.
#include <cmath>
#include <cstring>

#include "korcore.h"
#include "tpf_ideal_gas.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

constexpr double kJanafR = 8.314472;

// Shared by the lookup and the creation of the record, so both must be given this same variable.
int janafIndex = -1;

double janafCoef[TPF_JANAF_SETS][14] = {{11.788997, 0.010127942, -4.3242826e-06, 8.2543702e-10,
                                         -5.7605133e-14, 0, 0, -0.21952401, 0.048986991,
                                         -5.350135e-05, 2.9784889e-08, -6.739354e-12, 0, 0}};
// Order within a row: lower limit, switch temperature, upper limit.
double janafLimits[TPF_JANAF_SETS][3] = {{200, 1000, 5000}};

TpfJanaf* Janaf() { return static_cast<TpfJanaf*>(TpfFindModuleRecord(&janafIndex)); }

void JanafInitialState(TpfJanaf* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  // Set 0 alone gets its constant here; a user set gets one through janaf_set_gas_constant_.
  r->setGasConstant[0] = kJanafR;
}

// The seven coefficients of the range in force at T.
const double* JanafRange(const double* T, const int* set) {
  TpfCheckModel(*set, TPF_JANAF_SETS, "JANAF ideal-gas");
  const double* c = janafCoef[*set];
  // The switch temperature itself belongs to the upper group: set 0 at T = 1000 starts from
  // 11.788997, at 999.9 from -0.21952401. The outer limits are not tested.
  return *T >= janafLimits[*set][1] ? c : c + 7;
}

double JanafR(const int* e) { return tpf_get_eos(*e)->gasConstant * TpfMolarToSpecific(*e); }

}  // namespace

TpfJanaf* InitGlobalTPFJanaf() {
  auto* r = static_cast<TpfJanaf*>(TpfModuleRecord(&janafIndex, "TPF_janaf", "InitGlobalTPFJanaf",
                                                   sizeof(TpfJanaf), ResetGlobalTPFJanaf));
  // A zeroed record is not enough: the entropy takes the logarithm of the set's gas constant.
  JanafInitialState(r);
  return r;
}

TpfJanaf* InitGlobalTPFJanafIfNecessary() {
  TpfJanaf* r = Janaf();
  if (!r) r = InitGlobalTPFJanaf();
  TpfAssert(r != nullptr, "TPF_janaf != NULL", "tpf_janaf");
  return r;
}

void ResetGlobalTPFJanaf(int, void* record) {
  if (auto* r = static_cast<TpfJanaf*>(record)) JanafInitialState(r);
}

int janaf_new_user_fluid_(const int*, const int*, const int*, const int*) {
  // Numbering starts at 1 because set 0 is the built-in one. A reset clears userCount, so the next
  // run starts again at 1.
  return TpfTakeUserSet(&InitGlobalTPFJanafIfNecessary()->userCount, 1, TPF_JANAF_SETS - 1,
                        "\nReaching the maximum number of TPF JANAF user fluids (%d).\n");
}

void janaf_set_gas_constant_(const int* set) {
  TpfCheckModel(*set, TPF_JANAF_SETS, "JANAF ideal-gas");
  InitGlobalTPFJanafIfNecessary()->setGasConstant[*set] = kJanafR;
}

int janaf_read_user_(const int* set, const double* lower, const double* upper,
                     const double* switchT, const int*, const char* file) {
  TpfCheckModel(*set, TPF_JANAF_SETS, "JANAF ideal-gas");
  if (!TpfReadCoefficientSet(file, 14, janafCoef[*set],
                             "\nUnable to read user TPF Janaf coefficients.\n"))
    return -1;
  janafLimits[*set][0] = *lower;
  janafLimits[*set][1] = *switchT;
  janafLimits[*set][2] = *upper;
  // Must precede any entropy call for this set, since a constant of zero would put log(0) into
  // janaf_s0_.
  janaf_set_gas_constant_(set);
  return 0;
}

const double* janaf_coefficients(int set) {
  TpfCheckModel(set, TPF_JANAF_SETS, "JANAF ideal-gas");
  return janafCoef[set];
}
const double* janaf_limits(int set) {
  TpfCheckModel(set, TPF_JANAF_SETS, "JANAF ideal-gas");
  return janafLimits[set];
}

double janaf_cv0_(const double* T, const int* set, const int* e) {
  const double* a = JanafRange(T, set);
  const double t = *T;
  // cv/R = cp/R - 1, hence a[0] - 1. Set 0 at T = 1000 gives 10.788997 + 10.127942 - 4.3242826 +
  // 0.825437 - 0.057605 = 17.3605, times the specific gas constant.
  return JanafR(e) * (a[0] - 1 + t * (a[1] + t * (a[2] + t * (a[3] + t * a[4]))));
}

double janaf_u0_(const double* T, const int* set, const int* e) {
  const double* a = JanafRange(T, set);
  const double t = *T;
  // Integral of cv0 over T: each coefficient is divided by its new power, and a[5] is the
  // integration constant.
  return JanafR(e) *
         (t * (a[0] - 1 + t * (a[1] / 2 + t * (a[2] / 3 + t * (a[3] / 4 + t * a[4] / 5)))) + a[5]);
}

double janaf_s0_(const double* rho, const double* T, const int* set, const int* e) {
  const double* a = JanafRange(T, set);
  const double t = *T;
  const double Rs = InitGlobalTPFJanafIfNecessary()->setGasConstant[*set];
  // The last logarithm holds the ideal-gas pressure rho R T in Pa, built with the set's own
  // constant, while the factor in front uses the constant of the EOS record. It needs rho > 0 and
  // T > 0.
  return JanafR(e) *
         (a[0] * std::log(t) + t * (a[1] + t * (a[2] / 2 + t * (a[3] / 3 + t * a[4] / 4))) + a[6] -
          std::log(Rs * TpfMolarToSpecific(*e) * t * *rho));
}
