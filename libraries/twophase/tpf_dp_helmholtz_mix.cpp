// Residual Helmholtz energy of the Helmholtz mixtures: the mole-fraction sum of the
// components' power and Gaussian terms at the mixture's reduced state plus the pairwise
// departure functions n delta^d tau^t exp(-delta^l), cached in "TPF_mix". Every mixture
// function returns the reduced form (delta dphi/ddelta, not dphi/ddelta, and so on).
//
// The departure terms keep exp(-delta^0) = exp(-1) for l = 0, unlike the power terms of the
// pure fluids; their coefficients were fitted with that factor.
#include <cmath>
#include <cstring>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "twophase.h"

// Computes mixture quantities in two layers. The lower one evaluates a departure row term by term,
// keeping the powers, term values and derivative sums in one shared record, each guarded by a key
// of state and row. The upper one, Mixture, forms delta and tau from the mixture's EOS record,
// adds the weighted pair departures and then the components' own contributions. The record has to
// be created before the departure functions run, since they use it without creating it.
const double MixDepartureTable[TPF_MIX_DEP_ROWS][81] = {
    // R32 - R125
    {8,   -0.0072955, 0.078035, 0.61007, 0.64246, 0.014965, -0.34049, 0.085658, -0.064429,
     4.5, 0.57,       1.9,      1.2,     0.5,     2.6,      11.4,     4.5,      2,
     5,   1,          3,        9,       2,       3,        6,        1,        1,
     2,   2,          2,        3,       3,       3},
    // R32 - R134a
    {4, 0.22909, 0.094074, 0.00039876, 0.021133, 1.9, 0.25, 0.07, 2, 1, 3, 8, 1, 1, 1, 1, 2},
    // R125 - R134a
    {4, -0.013073, 0.018259, 8.1299e-06, 0.0078496, 7.4, 0.35, 10, 5.3, 1, 3, 11, 2, 1, 1, 2, 3},
    // CO2 - R134a
    {10,
     2.5574776844118,
     -7.9846357136353,
     4.7859131465806,
     -0.73265392369587,
     1.3805471345312,
     0.28349603476365,
     -0.49087385940425,
     -0.10291888921447,
     0.11836314681968,
     5.5527385721943e-05,
     1,
     1.55,
     1.7,
     0.25,
     1.35,
     0,
     1.25,
     0,
     0.7,
     5.4,
     1,
     1,
     1,
     2,
     2,
     3,
     3,
     4,
     4,
     4,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     0},
    {0},
    {0},
};

// Indexed by mixture and by the pair number that Mixture computes; the value is a row of
// MixDepartureTable. Mixture 1 uses rows 0, 2 and 1 for its pairs 0, 1 and 2. Positions without a
// pair hold 0, which is also a real row, so they carry no marker of their own.
const int32_t MixPairDeparture[4][6] = {
    {0, 0, 0, 0, 0, 0}, {0, 2, 1, 0, 0, 0}, {2, 1, 2, 0, 0, 0}, {3, 0, 0, 0, 0, 0}};
// Weights for the same positions. All factors of mixture 2 are 0, so its departure sum vanishes
// although the terms are still evaluated.
const int32_t MixPairFactor[4][6] = {
    {1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}};

namespace {

int mixIndex = -1;

// Row 0 is a real row, so the keys are set to -1 instead of staying at the zeros from memset; no
// valid row or positive state can then match before a first calculation.
void SetInitialState(TpfMix* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->deltaPowDKey = r->tauPowTKey = r->deltaPowLKey = {-1.0, -1};
  r->termKey = {-1.0, -1.0, -1};
  for (TpfMixKey2& k : r->sumKey) k = {-1.0, -1.0, -1};
}

TpfMix* Record() { return static_cast<TpfMix*>(TpfFindModuleRecord(&mixIndex)); }

int Count(int row) { return static_cast<int>(MixDepartureTable[row][0]); }

// One factor table: x^c_k for the exponent block at offset, copied into coef.
void Powers(double x, int row, int offset, TpfMixKey1& key, double* coef, double* out) {
  TpfMix* r = Record();
  // Set before the cache test because the key can match while termCount still holds the count of
  // another row used in between.
  const int N = r->termCount = Count(row);
  if (x == key.x && row == key.row) return;
  // One logarithm serves the whole row. x must be positive: at x = 0 a zero exponent would
  // multiply an infinite logarithm.
  const double lnx = std::log(x);
  for (int k = 0; k < N; ++k) {
    // A row holds N, then N values each of n, t, d and l, so offset 1 means t, 2 means d and 3
    // means l. In row 1, N is 4 and the d block starts at 1 + 2 * 4 = 9.
    coef[k] = MixDepartureTable[row][1 + offset * N + k];
    out[k] = std::exp(coef[k] * lnx);
  }
  key = {x, row};
}

}  // namespace

TpfMix* InitGlobalTPFMixIfNecessary() {
  auto* r = Record();
  if (!r) {
    r = static_cast<TpfMix*>(TpfModuleRecord(&mixIndex, "TPF_mix", "InitGlobalTPFMix",
                                             sizeof(TpfMix), ResetGlobalTPFMix));
    SetInitialState(r);
  }
  TpfAssert(r != nullptr, "TPF_mix != NULL", "tpf_dp_helmholtz_mix, line 213");
  return r;
}

TpfMix* GetGlobalTPFMix() { return Record(); }

void ResetGlobalTPFMix(int, void* record) {
  if (record) SetInitialState(static_cast<TpfMix*>(record));
}

// This table and the ones for tau^t and delta^l each have their own key, so a change of tau alone
// leaves both delta tables valid.
void mix_dep_delta_powers(double delta, int row) {
  TpfMix* r = Record();
  Powers(delta, row, 2, r->deltaPowDKey, r->coefD, r->deltaPowD);
}

void mix_dep_tau_powers(double tau, int row) {
  TpfMix* r = Record();
  Powers(tau, row, 1, r->tauPowTKey, r->coefT, r->tauPowT);
}

void mix_dep_delta_lpowers(double delta, int row) {
  TpfMix* r = Record();
  Powers(delta, row, 3, r->deltaPowLKey, r->coefL, r->deltaPowL);
}

void mix_dep_terms(const double* delta, const double* tau, const int* row) {
  TpfMix* r = Record();
  const int N = r->termCount = Count(*row);
  if (*tau == r->termKey.tau && *delta == r->termKey.delta && *row == r->termKey.row) return;
  mix_dep_delta_powers(*delta, *row);
  mix_dep_tau_powers(*tau, *row);
  mix_dep_delta_lpowers(*delta, *row);
  double alpha = 0;
  for (int k = 0; k < N; ++k) {
    r->coefN[k] = MixDepartureTable[*row][1 + k];
    // For row 1 and k = 0 at delta = tau = 1 this is 0.22909 * exp(-1), about 0.08428.
    r->termValue[k] = r->coefN[k] * r->deltaPowD[k] * r->tauPowT[k] * std::exp(-r->deltaPowL[k]);
    alpha += r->termValue[k];
  }
  r->depSum[0] = alpha;
  r->termKey = {*tau, *delta, *row};
}

double mix_dep_value() { return Record()->depSum[0]; }

namespace {

// The values index sumKey directly and depSum one place further on, since depSum[0] holds the
// plain sum of the terms.
enum Sum { S_D = 0, S_T, S_DD, S_TT, S_DT, S_DDD };

double DepSum(Sum s, const double* delta, const double* tau, const int* row) {
  TpfMix* r = Record();
  r->termCount = Count(*row);
  TpfMixKey2& key = r->sumKey[s];
  if (*tau == key.tau && *delta == key.delta && *row == key.row) return r->depSum[1 + s];
  mix_dep_terms(delta, tau, row);
  // The terms may have come from the cache while the delta^l table was refilled for another state,
  // so it is brought back to this one. The pure tau sums make no use of it and skip the step.
  if (s != S_T && s != S_TT) mix_dep_delta_lpowers(*delta, *row);
  double sum = 0;
  for (int k = 0; k < r->termCount; ++k) {
    const double d = r->coefD[k], t = r->coefT[k], l = r->coefL[k];
    // A is the factor that delta d/ddelta brings out of a term: d from the power, minus l delta^l
    // from the exponential. For l = 0, f is 0 and A is just d.
    const double f = l * r->deltaPowL[k], A = d - f;
    double factor = 0;
    switch (s) {
      case S_T:
        factor = t;
        break;
      case S_D:
        factor = A;
        break;
      case S_TT:
        factor = t * (t - 1);
        break;
      case S_DD:
        // The extra -l^2 delta^l comes from differentiating A itself. With d = l = delta = 1, A is
        // 0 and the factor is -1, in line with delta exp(-delta), whose second derivative there is
        // -exp(-1).
        factor = A * (A - 1) - l * l * r->deltaPowL[k];
        break;
      case S_DT:
        factor = A * t;
        break;
      case S_DDD:
        // The third derivative expanded in powers of f. With d = l = delta = 1 it is 0 + 1 * (0 +
        // 1 * 2) = 2, and the third derivative of delta exp(-delta) at 1 is 2 exp(-1).
        factor = d * (d - 1) * (d - 2) + f * (3 * l - 2 - l * l + 6 * d - 3 * d * l - 3 * d * d +
                                              f * (3 * l - 3 + 3 * d - f));
        break;
    }
    sum += factor * r->termValue[k];
  }
  r->depSum[1 + s] = sum;
  key = {*tau, *delta, *row};
  return sum;
}

}  // namespace

double mix_dep_d_(const double* delta, const double* tau, const int* row) {
  return DepSum(S_D, delta, tau, row);
}
double mix_dep_t_(const double* delta, const double* tau, const int* row) {
  return DepSum(S_T, delta, tau, row);
}
double mix_dep_dd_(const double* delta, const double* tau, const int* row) {
  return DepSum(S_DD, delta, tau, row);
}
double mix_dep_tt_(const double* delta, const double* tau, const int* row) {
  return DepSum(S_TT, delta, tau, row);
}
double mix_dep_dt_(const double* delta, const double* tau, const int* row) {
  return DepSum(S_DT, delta, tau, row);
}
double mix_dep_ddd_(const double* delta, const double* tau, const int* row) {
  return DepSum(S_DDD, delta, tau, row);
}

// --- mixture functions --------------------------------------------------------------------------

namespace {

// The order differs from that of Sum, so a value of one must not be cast to the other; Departure
// maps them by name.
enum Quantity { Q_PHI, Q_T, Q_D, Q_DD, Q_TT, Q_DT, Q_DDD };

double Departure(Quantity q, const double* delta, const double* tau, const int* row) {
  switch (q) {
    case Q_PHI:
      mix_dep_terms(delta, tau, row);
      return Record()->depSum[0];
    case Q_T:
      return mix_dep_t_(delta, tau, row);
    case Q_D:
      return mix_dep_d_(delta, tau, row);
    case Q_DD:
      return mix_dep_dd_(delta, tau, row);
    case Q_TT:
      return mix_dep_tt_(delta, tau, row);
    case Q_DT:
      return mix_dep_dt_(delta, tau, row);
    case Q_DDD:
      return mix_dep_ddd_(delta, tau, row);
  }
  return 0;
}

// The reduced component quantity of one family.
double Component(Quantity q, const double* delta, const double* tau, const int* c, bool gauss) {
  // The helm1_ and helm2_ derivatives are multiplied by matching powers of delta and tau, which
  // puts them in the same reduced form as the departure sums before Mixture adds the two.
  const double d = *delta, t = *tau;
  switch (q) {
    case Q_PHI:
      return gauss ? helm2_phir_(delta, tau, c) : helm1_phir_(delta, tau, c);
    case Q_T:
      return t * (gauss ? helm2_phir_t_(delta, tau, c) : helm1_phir_t_(delta, tau, c));
    case Q_D:
      return d * (gauss ? helm2_phir_d_(delta, tau, c) : helm1_phir_d_(delta, tau, c));
    case Q_DD:
      return d * d * (gauss ? helm2_phir_dd_(delta, tau, c) : helm1_phir_dd_(delta, tau, c));
    case Q_TT:
      return t * t * (gauss ? helm2_phir_tt_(delta, tau, c) : helm1_phir_tt_(delta, tau, c));
    case Q_DT:
      return d * t * (gauss ? helm2_phir_dt_(delta, tau, c) : helm1_phir_dt_(delta, tau, c));
    case Q_DDD:
      return d * d * d * (gauss ? helm2_phir_ddd_(delta, tau, c) : helm1_phir_ddd_(delta, tau, c));
  }
  return 0;
}

double Mixture(Quantity q, const double* rho, const double* T, const int* mixture, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  const double delta = *rho * r->reduceV, tau = r->reduceT / *T;
  const int n = r->componentCount;
  const double* x = r->fractions;
  double departure = 0;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      // With three components the pairs (0,1), (0,2) and (1,2) become 0, 1 and 2.
      const int p = i + j - 1;
      const int row = MixPairDeparture[*mixture][p];
      const double F = MixPairFactor[*mixture][p];
      departure += x[i] * x[j] * F * Departure(q, &delta, &tau, &row);
    }
  }
  const TpfHelm* h = GetGlobalTPFHelm();
  double components = 0;
  for (int j = 0; j < n; ++j) {
    // Component records sit at every fourth index after the mixture's: for e = 10 and three
    // components, 14, 18 and 22. Only their model number is taken; delta and tau stay those of the
    // mixture.
    const int c = tpf_get_eos(*e + 4 + 4 * j)->eosModel;
    components += x[j] * Component(q, &delta, &tau, &c, false);
    // A family 2 component has Gaussian terms beside its power terms, so both contributions are
    // added.
    if (h->family[c] == 2) components += x[j] * Component(q, &delta, &tau, &c, true);
  }
  return components + departure;
}

}  // namespace

double helm_mix_phir_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_PHI, rho, T, mixture, e);
}
double helm_mix_phir_t_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_T, rho, T, mixture, e);
}
double helm_mix_phir_d_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_D, rho, T, mixture, e);
}
double helm_mix_phir_dd_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_DD, rho, T, mixture, e);
}
double helm_mix_phir_tt_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_TT, rho, T, mixture, e);
}
double helm_mix_phir_dt_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_DT, rho, T, mixture, e);
}
double helm_mix_phir_ddd_(const double* rho, const double* T, const int* mixture, const int* e) {
  return Mixture(Q_DDD, rho, T, mixture, e);
}
