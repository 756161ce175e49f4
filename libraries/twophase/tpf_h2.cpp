// Gaussian bell-shaped terms of the reduced residual Helmholtz energy,
//   n delta^d tau^t exp(-alpha (delta - eps)^l - beta (tau - gamma)^m),
// with their derivatives up to third order and the caches of "TPF_h2". The third
// derivatives include the bell parts of every exponent, so that they are exact also for
// bell exponents other than 0, 1 and 2.
#include <cmath>
#include <cstring>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"

namespace {

int h2Index = -1;

void SetInitialState(TpfH2* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->termKey = {-1.0, -1.0, -1};
  r->d1Key = r->d2Key = r->t1Key = r->t2Key = {-1.0, -1};
  for (TpfH2Key& k : r->resultKey) k = {-1.0, -1.0, -1};
}

TpfH2* Record() { return static_cast<TpfH2*>(TpfFindModuleRecord(&h2Index)); }

// c x^p, 0 when the multiplier c is 0 (the power may not exist there).
double Scaled(double c, double x, double p) { return c == 0 ? 0 : c * std::pow(x, p); }

// First and second log-derivative factors of one side (delta or tau) of a term:
// first = a/x - k f (x - o)^(k-1), second = -a/x^2 - k (k-1) f (x - o)^(k-2).
double First(double a, double k, double f, double o, double x) {
  return a / x - Scaled(k * f, x - o, k - 1);
}
double Second(double a, double k, double f, double o, double x) {
  return -a / (x * x) - Scaled(k * (k - 1) * f, x - o, k - 2);
}
double Third(double a, double k, double f, double o, double x) {
  return 2 * a / (x * x * x) - Scaled(k * (k - 1) * (k - 2) * f, x - o, k - 3);
}

void Terms(TpfH2* r, const TpfHelm* h, double delta, double tau, int c) {
  if (tau == r->termKey.tau && delta == r->termKey.delta && c == r->termKey.row) return;
  const double lnTau = std::log(tau), lnDelta = std::log(delta);
  for (int k = 0; k < h->n_gauss[c]; ++k)
    r->term[c][k] =
        h->gauss_n[c][k] *
        std::exp(h->gauss_t[c][k] * lnTau + h->gauss_d[c][k] * lnDelta -
                 h->gauss_alpha[c][k] * std::pow(delta - h->gauss_eps[c][k], h->gauss_l[c][k]) -
                 h->gauss_beta[c][k] * std::pow(tau - h->gauss_gamma[c][k], h->gauss_m[c][k]));
  r->termKey = {tau, delta, c};
}

enum Side { D1, D2, T1, T2 };

void Factors(TpfH2* r, const TpfHelm* h, Side side, double x, int c) {
  TpfH2SideKey& key = side == D1   ? r->d1Key
                      : side == D2 ? r->d2Key
                      : side == T1 ? r->t1Key
                                   : r->t2Key;
  if (x == key.x && c == key.row) return;
  double* out = side == D1 ? r->D1[c] : side == D2 ? r->D2[c] : side == T1 ? r->T1[c] : r->T2[c];
  for (int k = 0; k < h->n_gauss[c]; ++k) {
    if (side == D1 || side == D2) {
      const double a = h->gauss_d[c][k], l = h->gauss_l[c][k], f = h->gauss_alpha[c][k],
                   o = h->gauss_eps[c][k];
      out[k] = side == D1 ? First(a, l, f, o, x) : Second(a, l, f, o, x);
    } else {
      const double a = h->gauss_t[c][k], m = h->gauss_m[c][k], f = h->gauss_beta[c][k],
                   o = h->gauss_gamma[c][k];
      out[k] = side == T1 ? First(a, m, f, o, x) : Second(a, m, f, o, x);
    }
  }
  key = {x, c};
}

enum Entry { E_PHI, E_D, E_T, E_DD, E_TT, E_DT, E_DDD, E_TTT, E_DTT, E_DDT };

double Sum(Entry e, const double* deltaP, const double* tauP, const int* rowP) {
  TpfH2* r = Record();
  const double delta = *deltaP, tau = *tauP;
  const int c = *rowP;
  TpfH2Key& key = r->resultKey[e];
  if (tau == key.tau && delta == key.delta && c == key.row) return r->results[e];
  const TpfHelm* h = GetGlobalTPFHelm();
  Terms(r, h, delta, tau, c);
  const bool d1 = e == E_D || e == E_DD || e == E_DT || e == E_DDD || e == E_DTT || e == E_DDT;
  const bool d2 = e == E_DD || e == E_DDD || e == E_DDT;
  const bool t1 = e == E_T || e == E_TT || e == E_DT || e == E_TTT || e == E_DTT || e == E_DDT;
  const bool t2 = e == E_TT || e == E_TTT || e == E_DTT;
  if (d1) Factors(r, h, D1, delta, c);
  if (d2) Factors(r, h, D2, delta, c);
  if (t1) Factors(r, h, T1, tau, c);
  if (t2) Factors(r, h, T2, tau, c);
  double sum = 0;
  for (int k = 0; k < h->n_gauss[c]; ++k) {
    const double a = r->D1[c][k], b = r->D2[c][k], p = r->T1[c][k], q = r->T2[c][k];
    double f = 0;
    switch (e) {
      case E_PHI:
        f = 1;
        break;
      case E_D:
        f = a;
        break;
      case E_T:
        f = p;
        break;
      case E_DD:
        f = b + a * a;
        break;
      case E_TT:
        f = q + p * p;
        break;
      case E_DT:
        f = a * p;
        break;
      case E_DDD: {
        const double d3 = Third(h->gauss_d[c][k], h->gauss_l[c][k], h->gauss_alpha[c][k],
                                h->gauss_eps[c][k], delta);
        f = d3 + 3 * b * a + a * a * a;
        break;
      }
      case E_TTT: {
        const double t3 = Third(h->gauss_t[c][k], h->gauss_m[c][k], h->gauss_beta[c][k],
                                h->gauss_gamma[c][k], tau);
        f = t3 + 3 * q * p + p * p * p;
        break;
      }
      case E_DTT:
        f = (q + p * p) * a;
        break;
      case E_DDT:
        f = (b + a * a) * p;
        break;
    }
    sum += r->term[c][k] * f;
  }
  r->results[e] = sum;
  key = {tau, delta, c};
  return sum;
}

}  // namespace

TpfH2* InitGlobalTPFHelm2IfNecessary() {
  auto* r = Record();
  if (!r) {
    r = static_cast<TpfH2*>(TpfModuleRecord(&h2Index, "TPF_h2", "InitGlobalTPFHelm2", sizeof(TpfH2),
                                            ResetGlobalTPFHelm2));
    SetInitialState(r);
  }
  TpfAssert(r != nullptr, "TPF_helm2 != NULL", "tpf_h2");
  return r;
}

TpfH2* GetGlobalTPFHelm2() { return Record(); }

void ResetGlobalTPFHelm2(int, void* record) {
  if (record) SetInitialState(static_cast<TpfH2*>(record));
}

double helm2_phir_(const double* delta, const double* tau, const int* row) {
  return Sum(E_PHI, delta, tau, row);
}
double helm2_phir_d_(const double* delta, const double* tau, const int* row) {
  return Sum(E_D, delta, tau, row);
}
double helm2_phir_t_(const double* delta, const double* tau, const int* row) {
  return Sum(E_T, delta, tau, row);
}
double helm2_phir_dd_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DD, delta, tau, row);
}
double helm2_phir_tt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_TT, delta, tau, row);
}
double helm2_phir_dt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DT, delta, tau, row);
}
double helm2_phir_ddd_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DDD, delta, tau, row);
}
double helm2_phir_ttt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_TTT, delta, tau, row);
}
double helm2_phir_dtt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DTT, delta, tau, row);
}
double helm2_phir_ddt_(const double* delta, const double* tau, const int* row) {
  return Sum(E_DDT, delta, tau, row);
}
