// Temperature domains of the laws of a gas: the run-time check that warns (a bounded number of
// times per run) when a state leaves a domain, and the freezing of a gas at an operating
// temperature.
#include <cmath>
#include <initializer_list>

#include "discon.h"
#include "gas_internal.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runflags.h"

namespace {

// Compares a gas temperature with the temperature ranges of the gas's laws. The run-time check
// walks through up to five domains per state and spends two counters, one for low and one for
// high, that sit in the common gas data and are thus shared by the laws and gases checked. The
// freezing function first evaluates cp, mu and lambda with the present laws and then overwrites
// those laws with constants, so its evaluations must stay ahead of its setters.
constexpr int kWarningLimit = 16;

struct Domain {
  double Tmin, Tmax;
  const char* low;
  const char* high;
};

// Needs a rangeCount of at least 2, since the index is rangeCount - 2: a count of 3 reads
// bounds[1].
double LastBound(const double* bounds, int rangeCount) { return bounds[rangeCount - 2]; }

}  // namespace

void yeb_check_validity_(const double* p, const double* T, int* index) {
  // A temperature of zero or below, or a negative pressure, asks for a smaller step and skips the
  // warnings; a pressure of exactly 0 passes. On the first call the same state goes on to the
  // domain tests instead.
  if ((*T <= 0 || *p < 0) && !IsFirstCall()) {
    RequestPanicStepReduction();
    return;
  }
  const TpGas* gas = GasForEvaluation(index);
  const int kind = gas->gasTypeFlag;
  // These kinds leave before a domain is read, so they print nothing and use up no warning count.
  if (kind == TPGAS_USERDEF || kind == TPGAS_TPF || kind == TPGAS_MIXT_PN_SIMP ||
      kind == TPGAS_MIXT_GM_SIMP)
    return;
  const char* label =
      kind == TPGAS_MIXT_PN || kind == TPGAS_MIXT_GM ? "gas mixture" : "pneumatic gas";
  double cpMin = 0, cpMax = 0, middle = 0;
  GetGasCpDomain(&cpMin, &cpMax, &middle, *index);
  const Domain eos{gas->eosTmin, gas->eosTmax,
                   "\nWarning: minimum temperature of validity domain for equation of state has "
                   "been reached (T = %.3fK < Tmin = %.3fK) at t = %f s",
                   "\nWarning: maximum temperature of validity domain for equation of state has "
                   "been reached (T = %.3fK > Tmax = %.3fK) at t = %f s"};
  const Domain cp{cpMin, cpMax,
                  "\nWarning: minimum temperature of validity domain for Cp, h and s has been "
                  "reached (T = %.3fK < Tmin = %.3fK) at t = %f s",
                  "\nWarning: maximum temperature of validity domain for Cp, h and s has been "
                  "reached (T = %.3fK > Tmax = %.3fK) at t = %f s"};
  // Has the limits of eos but its own message, so a non-perfect gas outside them gets both
  // warnings and spends two counts.
  const Domain residual{gas->eosTmin, gas->eosTmax,
                        "\nWarning: minimum temperature of validity domain for Cp, h and s has "
                        "been reached for residual part that depends on the equation of state "
                        "(T = %.3fK < Tmin = %.3fK) at t = %f s",
                        "\nWarning: maximum temperature of validity domain for Cp, h and s has "
                        "been reached for residual part that depends on the equation of state "
                        "(T = %.3fK > Tmax = %.3fK) at t = %f s"};
  const Domain mu{gas->muBounds[0], LastBound(gas->muBounds, gas->muRangeCount),
                  "\nWarning: minimum temperature of validity domain for mu has been reached "
                  "(T = %.3fK < Tmin = %.3fK) at t = %f s",
                  "\nWarning: maximum temperature of validity domain for mu has been reached "
                  "(T = %.3fK > Tmax = %.3fK) at t = %f s"};
  const Domain lambda{gas->lamBounds[0], LastBound(gas->lamBounds, gas->lamRangeCount),
                      "\nWarning: minimum temperature of validity domain for lambda has been "
                      "reached (T = %.3fK < Tmin = %.3fK) at t= %f s",
                      "\nWarning: maximum temperature of validity domain for lambda has been "
                      "reached (T = %.3fK > Tmax = %.3fK) at t = %f s"};
  GasProps* root = GetGasProps();
  for (const Domain* d : {&eos, &cp, &residual, &mu, &lambda}) {
    if (d == &residual && gas->eosind == EOSIND_PERFECT) continue;
    const char* format = nullptr;
    double bound = 0;
    int32_t* counter = nullptr;
    // isoutputcall is asked last, only for a temperature below the domain while warnings are left.
    // A perfect gas below its four domains spends 4 of the 16 low warnings per output call, so the
    // fifth such call prints none.
    if (*T < d->Tmin && root->warnLowCount < kWarningLimit && isoutputcall()) {
      format = d->low;
      bound = d->Tmin;
      counter = &root->warnLowCount;
    } else if (*T > d->Tmax && root->warnHighCount < kWarningLimit && isoutputcall()) {
      format = d->high;
      bound = d->Tmax;
      counter = &root->warnHighCount;
    }
    if (!format) continue;
    // Each low or high text must take three doubles in this order: temperature, limit, time.
    KorFprintf(stderr, format, *T, bound, GetDisconTime());
    KorFprintf(stderr, "\nusing %s %d (%s).\n", label, *index, gas->name);
    ++*counter;
  }
}

namespace {

// Prints the two lines of an operating temperature outside [Tmin, Tmax]; true when it is.
bool OutsideDomain(double T, double Tmin, double Tmax, const char* law, const char* resulting,
                   double value) {
  // The limits themselves belong to the domain, so T equal to Tmin or Tmax prints nothing.
  if (!(T < Tmin || T > Tmax)) return false;
  KorFprintf(stderr,
             "\nOperating temperature (%.4f K) is outside the validity domain for %s [Tmin = %.3f "
             "K ; Tmax = %.3f K],\n",
             T, law, Tmin, Tmax);
  // The caller's text is itself the format and must hold exactly one conversion for a double.
  KorFprintf(stderr, resulting, value);
  return true;
}

}  // namespace

// Freezes the gas at this state even when T lies outside a domain. The result 1 only tells that at
// least one of cp, mu and lambda was evaluated outside its limits.
int yeb_constant_props_(const double* p, const double* T, int* index) {
  int result = 0;
  const double cp = yeb_cp_(p, T, index);
  double Tmin = 0, Tmax = 0, middle = 0;
  GetGasCpDomain(&Tmin, &Tmax, &middle, *index);
  if (OutsideDomain(*T, Tmin, Tmax, "cp",
                    "\nresulting constant specific heat (cp = %.4f J/kg/K) might be irrelevant.\n",
                    cp))
    result = 1;
  const double mu = yeb_mu_(p, T, index);
  const TpGas* gas = GetTpGas(*index);
  if (OutsideDomain(*T, gas->muBounds[0], LastBound(gas->muBounds, gas->muRangeCount), "mu",
                    "\nresulting constant absolute viscosity (mu = %.4e Pa.s) might be "
                    "irrelevant.\n",
                    mu))
    result = 1;
  const double lambda = yeb_lam_(p, T, index);
  gas = GetTpGas(*index);
  if (OutsideDomain(*T, gas->lamBounds[0], LastBound(gas->lamBounds, gas->lamRangeCount), "lam",
                    "\nresulting constant thermal conductivity (lam = %.4f W/m/K) might be "
                    "irrelevant.\n",
                    lambda))
    result = 1;

  // Copied before the equation-of-state constants are replaced, because cp / r below needs the
  // value that belongs to the cp just evaluated.
  const double r = *gas->gasConstant;
  const double eos[8] = {0, kGasUniversalConstant / r, 0, 0, 0, 0, 1e15, gas->extraConstant};
  SetGasEosConstants(eos, *index);
  // One range from 0 to 1e15 K in which only the temperature-independent coefficient is set. It is
  // cp / r because the polynomial gives cp in units of the gas constant: 1005 / 287 gives about
  // 3.50.
  const double cpData[1 + 2 + kNasaBlockSize] = {1, 0, 1e15, 0, 0, cp / r, 0, 0, 0, 0, 0, 0};
  SetGasCpRanges(cpData, 0, *index);
  // The block below 0 K is built at a bound of 0, where h and s have no value; it is made the
  // same law as the range (no positive temperature selects it).
  TpGas* frozen = GetTpGas(*index);
  for (int j = 0; j < kNasaBlockSize; ++j) frozen->cpBlocks[0][j] = frozen->cpBlocks[1][j];
  // Only the constant term of the logarithmic law is set. The factor 1e7 turns Pa.s into
  // micropoise: mu = 1.8e-5 becomes 180, stored as ln 180 = 5.19.
  const double muData[1 + 2 + kTransportBlockSize] = {1, 0, 1e15, 0, 0, 0, std::log(1e7 * mu)};
  const double lambdaData[1 + 2 + kTransportBlockSize] = {
      1, 0, 1e15, 0, 0, 0, std::log(1e4 * lambda)};
  SetGasMuRanges(muData, *index);
  SetGasLambdaRanges(lambdaData, *index);
  return result;
}
