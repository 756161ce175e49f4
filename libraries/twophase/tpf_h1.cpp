// Power terms n tau^t delta^d exp(-delta^l) of the reduced residual Helmholtz energy, their
// derivatives up to third order with the term, ratio and result caches of "TPF_h1", and the
// fast factor tables of the built-in rows.
//
// The fast tables follow one scheme per row, derived from the row's exponents when the
// coefficients are loaded: tau^t from integer powers of one root pow(tau, 1/q) (q = 1, 2, 4
// or 8, the smallest that makes every t*q whole), or, for rows with decimal exponents, from
// integer powers of tau and one exp(t ln tau) per distinct non-integer t after a single
// logarithm; delta^d and delta^(l-k) from integer powers of delta; exp(-delta^l) once per
// distinct l.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"

namespace {

int h1Index = -1;

void SetInitialState(TpfH1* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->termKey = {-1.0, -1.0, -1};
  for (TpfH1RatioKey& k : r->ratioKey) k = {-1.0, -1};
  for (TpfH1Key& k : r->sumKey) k = {-1.0, -1.0, -1};
}

// --- the derived schemes -------------------------------------------------------------------------

constexpr int kMaxPower = 512;

struct Scheme {
  bool valid = false;
  int count = 0;
  int q = 0;                        // root denominator; 0: decimal scheme
  int tauK[TPF_HELM_POWER];         // q > 0: t q; decimal scheme: t when whole, else -1000
  int tauDistinct[TPF_HELM_POWER];  // decimal scheme: index into fractional, or -1
  double fractional[TPF_HELM_POWER];
  int fractionalCount = 0;
  int minK = 0, maxK = 0;
  int d[TPF_HELM_POWER], l[TPF_HELM_POWER];
  int lIndex[TPF_HELM_POWER];  // index into distinctL, -1 for l = 0
  int distinctL[TPF_HELM_POWER];
  int distinctLCount = 0;
  int maxDelta = 0;
};

Scheme schemes[TPF_HELM_ROWS];

bool Whole(double x) { return std::fabs(x - std::round(x)) < 1e-12; }

void Derive(Scheme& s, const TpfHelm* h, int row) {
  s = Scheme{};
  s.count = h->n_power[row];
  const double* t = h->t[row];
  for (int q : {1, 2, 4, 8}) {
    bool all = true;
    for (int i = 0; i < s.count && all; ++i) all = Whole(t[i] * q);
    if (all) {
      s.q = q;
      break;
    }
  }
  for (int i = 0; i < s.count; ++i) {
    if (s.q > 0) {
      s.tauK[i] = static_cast<int>(std::lround(t[i] * s.q));
      s.tauDistinct[i] = -1;
    } else if (Whole(t[i])) {
      s.tauK[i] = static_cast<int>(std::lround(t[i]));
      s.tauDistinct[i] = -1;
    } else {
      int j = 0;
      while (j < s.fractionalCount && s.fractional[j] != t[i]) ++j;
      if (j == s.fractionalCount) s.fractional[s.fractionalCount++] = t[i];
      s.tauK[i] = 0;
      s.tauDistinct[i] = j;
    }
    if (s.tauK[i] < s.minK) s.minK = s.tauK[i];
    if (s.tauK[i] > s.maxK) s.maxK = s.tauK[i];
    s.d[i] = static_cast<int>(std::lround(h->d[row][i]));
    s.l[i] = static_cast<int>(std::lround(h->l[row][i]));
    if (s.d[i] > s.maxDelta) s.maxDelta = s.d[i];
    if (s.l[i] > s.maxDelta) s.maxDelta = s.l[i];
    s.lIndex[i] = -1;
    if (s.l[i] != 0) {
      int j = 0;
      while (j < s.distinctLCount && s.distinctL[j] != s.l[i]) ++j;
      if (j == s.distinctLCount) s.distinctL[s.distinctLCount++] = s.l[i];
      s.lIndex[i] = j;
    }
  }
  s.valid = -s.minK < kMaxPower && s.maxK < kMaxPower && s.maxDelta < kMaxPower;
}

const Scheme* SchemeOf(int row) {
  if (row < 0 || row >= TPF_HELM_ROWS || row == 45) return nullptr;
  const TpfHelm* h = GetGlobalTPFHelm();
  if (!h || h->power_table[row] != 1) return nullptr;
  Scheme& s = schemes[row];
  if (!s.valid || s.count != h->n_power[row]) Derive(s, h, row);
  return s.valid ? &s : nullptr;
}

// x^0 .. x^last by products.
void Powers(double x, int last, double* out) {
  out[0] = 1;
  for (int k = 1; k <= last; ++k) out[k] = out[k - 1] * x;
}

TpfH1* Record() { return static_cast<TpfH1*>(TpfFindModuleRecord(&h1Index)); }

}  // namespace

// --- record -----------------------------------------------------------------------------------

TpfH1* InitGlobalTPFHelm1IfNecessary() {
  auto* r = Record();
  if (!r) {
    r = static_cast<TpfH1*>(TpfModuleRecord(&h1Index, "TPF_h1", "InitGlobalTPFHelm1", sizeof(TpfH1),
                                            ResetGlobalTPFHelm1));
    SetInitialState(r);
  }
  TpfAssert(r != nullptr, "TPF_helm1 != NULL", "tpf_h1, line 327");
  return r;
}

TpfH1* GetGlobalTPFHelm1() { return Record(); }

void ResetGlobalTPFHelm1(int, void* record) {
  if (record) SetInitialState(static_cast<TpfH1*>(record));
}

// --- fast tables --------------------------------------------------------------------------------

void helm1_tau_powers(double tau, int row) {
  const Scheme* s = SchemeOf(row);
  if (!s) return;
  TpfH1* r = Record();
  double up[kMaxPower], down[kMaxPower];
  if (s->q > 0) {
    const double root = s->q == 1 ? tau : std::pow(tau, 1.0 / s->q);
    Powers(root, s->maxK, up);
    if (s->minK < 0) Powers(1 / root, -s->minK, down);
    for (int i = 0; i < s->count; ++i)
      r->tauPow[i] = s->tauK[i] >= 0 ? up[s->tauK[i]] : down[-s->tauK[i]];
    return;
  }
  const double lnTau = std::log(tau);
  double fractional[TPF_HELM_POWER];
  for (int j = 0; j < s->fractionalCount; ++j) fractional[j] = std::exp(s->fractional[j] * lnTau);
  Powers(tau, s->maxK, up);
  if (s->minK < 0) Powers(1 / tau, -s->minK, down);
  for (int i = 0; i < s->count; ++i) {
    if (s->tauDistinct[i] >= 0)
      r->tauPow[i] = fractional[s->tauDistinct[i]];
    else
      r->tauPow[i] = s->tauK[i] >= 0 ? up[s->tauK[i]] : down[-s->tauK[i]];
  }
}

void helm1_delta_powers(double delta, int row) {
  const Scheme* s = SchemeOf(row);
  if (!s) return;
  TpfH1* r = Record();
  double up[kMaxPower], bell[TPF_HELM_POWER];
  Powers(delta, s->maxDelta, up);
  for (int j = 0; j < s->distinctLCount; ++j) bell[j] = std::exp(-up[s->distinctL[j]]);
  for (int i = 0; i < s->count; ++i) {
    r->deltaPow[i] = up[s->d[i]];
    r->expDeltaL[i] = s->lIndex[i] >= 0 ? bell[s->lIndex[i]] : 1;
  }
}

namespace {

// delta^(l - k) where the multiplier of that power is not zero (l >= k), else 0.
void LPowers(double delta, int row, int k, double (TpfH1::*table)[TPF_HELM_POWER]) {
  const Scheme* s = SchemeOf(row);
  if (!s) return;
  TpfH1* r = Record();
  double up[kMaxPower];
  Powers(delta, s->maxDelta, up);
  double* out = r->*table;
  for (int i = 0; i < s->count; ++i) out[i] = s->l[i] >= k ? up[s->l[i] - k] : 0;
}

}  // namespace

void helm1_delta_lpowers1(double delta, int row) { LPowers(delta, row, 1, &TpfH1::deltaPowL1); }
void helm1_delta_lpowers2(double delta, int row) { LPowers(delta, row, 2, &TpfH1::deltaPowL2); }
void helm1_delta_lpowers3(double delta, int row) { LPowers(delta, row, 3, &TpfH1::deltaPowL3); }

// --- term values and ratios -----------------------------------------------------------------

namespace {

void Terms(TpfH1* r, const TpfHelm* h, double delta, double tau, int c) {
  TpfH1Key& key = r->termKey;
  if (tau == key.tau && delta == key.delta && c == key.row) return;
  const int count = h->n_power[c];
  double* T = r->termValue[c];
  if (SchemeOf(c)) {
    if (tau != key.tau || c != key.row) helm1_tau_powers(tau, c);
    if (delta != key.delta || c != key.row) helm1_delta_powers(delta, c);
    for (int i = 0; i < count; ++i)
      T[i] = h->n[c][i] * r->tauPow[i] * r->deltaPow[i] * r->expDeltaL[i];
  } else {
    const double lnTau = std::log(tau), lnDelta = std::log(delta);
    for (int i = 0; i < count; ++i) {
      const double li = h->l[c][i];
      double x = h->t[c][i] * lnTau + h->d[c][i] * lnDelta;
      if (li != 0) {
        const double dl = li == 5 ? delta * delta * delta * delta * delta : std::exp(li * lnDelta);
        x -= dl;
      }
      T[i] = h->n[c][i] * std::exp(x);
    }
  }
  key = {tau, delta, c};
}

void Ratios(TpfH1* r, const TpfHelm* h, double delta, int c, int K) {
  TpfH1RatioKey& key = r->ratioKey[K - 1];
  if (delta == key.delta && c == key.row) return;
  const int count = h->n_power[c];
  const double inv = 1 / delta;
  const bool fast = SchemeOf(c) != nullptr;
  double* out = K == 1 ? r->deltaRatio1[c] : K == 2 ? r->deltaRatio2[c] : r->deltaRatio3[c];
  if (fast) {
    if (K == 1) helm1_delta_lpowers1(delta, c);
    if (K == 2) helm1_delta_lpowers2(delta, c);
    if (K == 3) helm1_delta_lpowers3(delta, c);
  }
  const double lnDelta = fast ? 0 : std::log(delta);
  for (int i = 0; i < count; ++i) {
    const double d = h->d[c][i], l = h->l[c][i];
    const double multiplier = K == 1 ? l : K == 2 ? l * (l - 1) : l * (l - 1) * (l - 2);
    const double dPart = K == 1 ? d * inv : K == 2 ? -d * inv * inv : 2 * d * inv * inv * inv;
    if (multiplier == 0) {
      out[i] = dPart;
      continue;
    }
    const double power = fast ? (K == 1   ? r->deltaPowL1[i]
                                 : K == 2 ? r->deltaPowL2[i]
                                          : r->deltaPowL3[i])
                              : std::exp((l - K) * lnDelta);
    out[i] = dPart - multiplier * power;
  }
  key = {delta, c};
}

enum Entry { E_PHI, E_D, E_T, E_DD, E_TT, E_DT, E_DDD, E_TTT, E_DTT, E_DDT };

double Sum(Entry k, const double* deltaP, const double* tauP, const int* rowP) {
  TpfH1* r = Record();
  const double delta = *deltaP, tau = *tauP;
  const int c = *rowP;
  TpfH1Key& key = r->sumKey[k];
  if (tau == key.tau && delta == key.delta && c == key.row) return r->phirSum[k];
  const TpfHelm* h = GetGlobalTPFHelm();
  Terms(r, h, delta, tau, c);
  const bool d1 = k == E_D || k == E_DD || k == E_DT || k == E_DDD || k == E_DTT || k == E_DDT;
  const bool d2 = k == E_DD || k == E_DDD || k == E_DDT;
  if (d1) Ratios(r, h, delta, c, 1);
  if (d2) Ratios(r, h, delta, c, 2);
  if (k == E_DDD) Ratios(r, h, delta, c, 3);
  const int count = h->n_power[c];
  const double* T = r->termValue[c];
  const double* D1 = r->deltaRatio1[c];
  const double* D2 = r->deltaRatio2[c];
  const double* D3 = r->deltaRatio3[c];
  const double* t = h->t[c];
  const double it = 1 / tau;
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    double f = 0;
    switch (k) {
      case E_PHI:
        f = 1;
        break;
      case E_D:
        f = D1[i];
        break;
      case E_T:
        f = t[i] * it;
        break;
      case E_DD:
        f = D2[i] + D1[i] * D1[i];
        break;
      case E_TT:
        f = t[i] * (t[i] - 1) * it * it;
        break;
      case E_DT:
        f = t[i] * it * D1[i];
        break;
      case E_DDD:
        f = D3[i] + 3 * D2[i] * D1[i] + D1[i] * D1[i] * D1[i];
        break;
      case E_TTT:
        f = t[i] * (t[i] - 1) * (t[i] - 2) * it * it * it;
        break;
      case E_DTT:
        f = t[i] * (t[i] - 1) * it * it * D1[i];
        break;
      case E_DDT:
        f = (D2[i] + D1[i] * D1[i]) * t[i] * it;
        break;
    }
    sum += f * T[i];
  }
  r->phirSum[k] = sum;
  key = {tau, delta, c};
  return sum;
}

}  // namespace

double helm1_phir_(const double* delta, const double* tau, const int* row) {
  return Sum(E_PHI, delta, tau, row);
}
double helm1_phir_d_(const double* delta, const double* tau, const int* row) {
  return Sum(E_D, delta, tau, row);
}
double helm1_phir_t_(const double* delta, const double* tau, const int* row) {
  return Sum(E_T, delta, tau, row);
}
double helm1_phir_dd_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DD, delta, tau, row);
}
double helm1_phir_tt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_TT, delta, tau, row);
}
double helm1_phir_dt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DT, delta, tau, row);
}
double helm1_phir_ddd_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DDD, delta, tau, row);
}
double helm1_phir_ttt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_TTT, delta, tau, row);
}
double helm1_phir_dtt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DTT, delta, tau, row);
}
double helm1_phir_ddt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DDT, delta, tau, row);
}
