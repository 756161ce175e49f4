// Ideal-gas part of the two-phase fluids: heat capacity in exponential form (power,
// Planck-Einstein, hyperbolic-cosine and hyperbolic-sine terms in tau = T/T*) with its
// closed-form enthalpy and entropy integrals, for pure fluids and, with ideal mixing, for
// the Helmholtz mixtures. The 64 slots live in "TPF_cpexp"; results per kilogram unless a
// name says molar.
#include <cmath>
#include <cstring>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

// Turns sets of ideal-gas heat capacity coefficients into heat capacities, enthalpy, internal
// energy and entropy, and into the reduced Helmholtz energy of mixtures. cpexp_coef_init must run
// first, because it creates the shared record and unpacks the built-in rows into it; the property
// functions look the record up without creating it. Pure-fluid functions evaluate Sums at T /
// t_red and scale by cp_red, while mixture functions integrate each component from a common T0 and
// weight it by its fraction.
int cpexpIndex = -1;

TpfCpexp* Record() { return static_cast<TpfCpexp*>(TpfFindModuleRecord(&cpexpIndex)); }

// The dimensionless sums of one slot at tau: F (cp0 / cp_red), H (its integral in tau) and
// S (the integral of F / tau).
struct Sums {
  const TpfCpexp* r;
  int s;

  // tau must be positive because powers are formed as exp(t * ln tau). H and S integrate these
  // same terms, so a change to a term here needs matching changes in both.
  double F(double tau) const {
    const double lnTau = std::log(tau);
    double f = 0;
    for (int i = 0; i < r->n_poly[s]; ++i) {
      const double t = r->poly_t[s][i];
      f += t == 0 ? r->poly_c[s][i] : r->poly_c[s][i] * std::exp(t * lnTau);
    }
    for (int i = 0; i < r->n_pe[s]; ++i) {
      const double u = r->pe_theta[s][i] / tau, x = std::exp(-u);
      // Tends to the coefficient itself for small u and to 0 for large u; with a coefficient of 1,
      // u = 1 gives about 0.921.
      f += r->pe_c[s][i] * u * u * x / ((1 - x) * (1 - x));
    }
    for (int i = 0; i < r->n_cosh[s]; ++i) {
      const double c1 = r->cosh_c[s][2 * i], c2 = r->cosh_c[s][2 * i + 1];
      const double a = r->cosh_e[s][3 * i], b = r->cosh_e[s][3 * i + 1],
                   d = r->cosh_e[s][3 * i + 2];
      f += c1 * std::exp(a * lnTau) * std::pow(std::cosh(c2 * std::exp(b * lnTau)), d);
    }
    for (int i = 0; i < r->n_sinh[s]; ++i) {
      const double c1 = r->sinh_c[s][2 * i], c2 = r->sinh_c[s][2 * i + 1];
      const double a = r->sinh_e[s][3 * i], b = r->sinh_e[s][3 * i + 1],
                   d = r->sinh_e[s][3 * i + 2];
      f += c1 * std::exp(a * lnTau) * std::pow(std::sinh(c2 * std::exp(b * lnTau)), d);
    }
    return f;
  }

  double H(double tau) const {
    const double lnTau = std::log(tau);
    double h = 0;
    for (int i = 0; i < r->n_poly[s]; ++i) {
      const double t = r->poly_t[s][i], c = r->poly_c[s][i];
      // The power rule would divide by zero at t = -1, where the integral is a logarithm. For c =
      // 3, t = 1 and tau = 2 the other branch gives 3 * 4 / 2 = 6. S has the same special case at
      // t = 0.
      h += t == -1 ? c * lnTau : c * std::exp((t + 1) * lnTau) / (t + 1);
    }
    for (int i = 0; i < r->n_pe[s]; ++i) {
      const double theta = r->pe_theta[s][i];
      h += r->pe_c[s][i] * theta / (1 - std::exp(-theta / tau));
    }
    for (int i = 0; i < r->n_cosh[s]; ++i) {
      const double c1 = r->cosh_c[s][2 * i], c2 = r->cosh_c[s][2 * i + 1];
      // This closed form matches F when the exponents a, b and d are -2, -1 and -2. It does not
      // read cosh_e, so other exponents would make enthalpy and entropy disagree with the heat
      // capacity. The sinh term and S rest on the same condition.
      h -= c1 / c2 * std::tanh(c2 / tau);
    }
    for (int i = 0; i < r->n_sinh[s]; ++i) {
      const double c1 = r->sinh_c[s][2 * i], c2 = r->sinh_c[s][2 * i + 1];
      h += c1 / c2 / std::tanh(c2 / tau);
    }
    return h;
  }

  double S(double tau) const {
    const double lnTau = std::log(tau);
    double v = 0;
    for (int i = 0; i < r->n_poly[s]; ++i) {
      const double t = r->poly_t[s][i], c = r->poly_c[s][i];
      v += t == 0 ? c * lnTau : c / t * std::exp(t * lnTau);
    }
    for (int i = 0; i < r->n_pe[s]; ++i) {
      const double u = r->pe_theta[s][i] / tau;
      v += r->pe_c[s][i] * (u / (std::exp(u) - 1) - std::log(std::fabs(1 - std::exp(-u))));
    }
    for (int i = 0; i < r->n_cosh[s]; ++i) {
      const double c1 = r->cosh_c[s][2 * i], c2 = r->cosh_c[s][2 * i + 1], x = c2 / tau;
      v += c1 / (c2 * c2) * std::log(std::cosh(x)) - c1 / (c2 * tau) * std::tanh(x);
    }
    for (int i = 0; i < r->n_sinh[s]; ++i) {
      const double c1 = r->sinh_c[s][2 * i], c2 = r->sinh_c[s][2 * i + 1], x = c2 / tau;
      // The logarithm needs sinh(x) > 0, so c2 must be positive.
      v += c1 / (c2 * tau) / std::tanh(x) - c1 / (c2 * c2) * std::log(std::sinh(x));
    }
    return v;
  }
};

Sums SumsOf(int slot) { return {Record(), slot}; }

// M (g/mol) and R (J/(mol K)) of the ideal-gas functions of a record.
double M(int e) { return tpf_get_eos(e)->molarMassT; }
double R(int e) { return tpf_get_eos(e)->idealGasConstant; }

}  // namespace

TpfCpexp* InitGlobalTPFCpexpIfNecessary() {
  auto* r = Record();
  if (!r)
    r = static_cast<TpfCpexp*>(TpfModuleRecord(&cpexpIndex, "TPF_cpexp", "InitGlobalTPFCpexp",
                                               sizeof(TpfCpexp), ResetGlobalTPFCpexp));
  TpfAssert(r != nullptr, "TPF_cpexp != NULL", "tpf_cpexp_helmholtz, line 121");
  return r;
}

TpfCpexp* GetGlobalTPFCpexp() { return Record(); }

// Also clears the unpacked coefficients, so cpexp_coef_init has to run again before the next
// evaluation.
void ResetGlobalTPFCpexp(int, void* record) {
  if (record) std::memset(record, 0, sizeof(TpfCpexp));
}

int cpexp_helmholtz_init() { return 1; }

void cpexp_coef_init() {
  TpfCpexp* r = InitGlobalTPFCpexpIfNecessary();
  for (int s = 0; s < TPF_CPEXP_SLOTS; ++s) {
    const double* row = tpf_cpexp_builtin_rows[s];
    // A negative first entry marks a mixture row, which holds just the reference temperature and
    // three reference densities.
    if (row[0] < 0) {
      r->mix_t0[s] = row[1];
      for (int i = 0; i < 3; ++i) r->mix_rho0[s][i] = row[2 + i];
      continue;
    }
    r->t_red[s] = row[0];
    r->cp_red[s] = row[1];
    const int np = r->n_poly[s] = static_cast<int>(row[2]);
    const int ne = r->n_pe[s] = static_cast<int>(row[3]);
    const int nc = r->n_cosh[s] = static_cast<int>(row[4]);
    const int ns = r->n_sinh[s] = static_cast<int>(row[5]);
    // After six header entries come all coefficients, then all exponents, in the same order of
    // term kinds. With one power and two Planck-Einstein terms, row[6] is poly_c, row[7..8] pe_c,
    // row[9] poly_t and row[10..11] pe_theta.
    const double* x = row + 6;
    for (int i = 0; i < np; ++i) r->poly_c[s][i] = *x++;
    for (int i = 0; i < ne; ++i) r->pe_c[s][i] = *x++;
    for (int i = 0; i < 2 * nc; ++i) r->cosh_c[s][i] = *x++;
    for (int i = 0; i < 2 * ns; ++i) r->sinh_c[s][i] = *x++;
    for (int i = 0; i < np; ++i) r->poly_t[s][i] = *x++;
    for (int i = 0; i < ne; ++i) r->pe_theta[s][i] = *x++;
    for (int i = 0; i < 3 * nc; ++i) r->cosh_e[s][i] = *x++;
    for (int i = 0; i < 3 * ns; ++i) r->sinh_e[s][i] = *x++;
  }
}

// --- pure fluids ------------------------------------------------------------------------------

double cpexp_cp0_(const double* T, const int* slot, const int*) {
  const Sums k = SumsOf(*slot);
  return k.r->cp_red[*slot] * k.F(*T / k.r->t_red[*slot]);
}

// cpexp_cp0_ is molar, so R is subtracted before dividing by g/mol; the 1000 turns J/(g K) into
// J/(kg K).
double cpexp_cv0_(const double* T, const int* slot, const int* e) {
  return (cpexp_cp0_(T, slot, e) - R(*e)) / M(*e) * 1000;
}

// The zero point follows from the integration constants in H, so differences between states carry
// the meaning.
double cpexp_h0_(double T, int slot, int e) {
  const Sums k = SumsOf(slot);
  const double Ts = k.r->t_red[slot];
  return k.r->cp_red[slot] * Ts / M(e) * 1000 * k.H(T / Ts);
}

double cpexp_u0_(const double* T, const int* slot, const int* e) {
  return cpexp_h0_(*T, *slot, *e) - *T * R(*e) / M(*e) * 1000;
}

// The logarithm's argument is the ideal-gas pressure in Pa: density 1 kg/m3, 300 K and 28 g/mol
// give about 89,080. Density must be positive.
double cpexp_s0_(const double* rho, const double* T, const int* slot, const int* e) {
  const Sums k = SumsOf(*slot);
  const double m = M(*e), r = R(*e);
  return (k.r->cp_red[*slot] * k.S(*T / k.r->t_red[*slot]) -
          r * std::log(*rho * *T * r / m * 1000)) /
         m * 1000;
}

// --- mixtures with ideal mixing --------------------------------------------------------------

double cpexp_h0_int_(double T, double T0, int slot, int) {
  // Molar enthalpy change from T0 to T. Taking the difference removes the integration constants of
  // H, as cpexp_s0_int_ does for S.
  const Sums k = SumsOf(slot);
  const double Ts = k.r->t_red[slot];
  return Ts * (k.H(T / Ts) - k.H(T0 / Ts)) * k.r->cp_red[slot];
}

double cpexp_s0_int_(double T, double T0, int slot, int) {
  const Sums k = SumsOf(slot);
  const double Ts = k.r->t_red[slot];
  return (k.S(T / Ts) - k.S(T0 / Ts)) * k.r->cp_red[slot];
}

namespace {

struct Component {
  double x;
  int slot, e;
};

// Component i of mixture record e (at most three).
int Components(int e, Component* out) {
  const TpfEosRecord* r = tpf_get_eos(e);
  // Capped at three because the callers pass arrays of that size.
  const int n = r->componentCount < 3 ? r->componentCount : 3;
  for (int i = 0; i < n; ++i) {
    // Component records lie at fixed distances from the mixture record: e + 4, e + 8 and e + 12.
    const int ce = e + 4 + 4 * i;
    out[i] = {r->fractions[i], tpf_get_eos(ce)->cpModel, ce};
  }
  return n;
}

}  // namespace

// Returns -cv / R: a component with cp / R = 3.5 contributes -2.5 times its fraction.
// cpexp_cv0_mix_ undoes the sign.
double cpexp_cv0_red_mix_(double T, const int*, const int* e) {
  Component c[3];
  const int n = Components(*e, c);
  const double r = R(*e);
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += c[i].x * (1 - cpexp_cp0_(&T, &c[i].slot, &c[i].e) / r);
  return sum;
}

double cpexp_cv0_mix_(const double* T, const int* slot, const int* e) {
  return -tpf_get_eos(*e)->specificGasConstant * cpexp_cv0_red_mix_(*T, slot, e);
}

// Internal energy over R T, from zero enthalpy at T0. The slot here is the mixture's own and
// supplies T0; each component brings its own coefficient slot.
double cpexp_u0_red_mix_(double T, const int* slot, const int* e) {
  Component c[3];
  const int n = Components(*e, c);
  const double r = R(*e), T0 = Record()->mix_t0[*slot];
  double sum = 0;
  for (int i = 0; i < n; ++i)
    sum += c[i].x * (cpexp_h0_int_(T, T0, c[i].slot, c[i].e) / (r * T) - 1);
  return sum;
}

double cpexp_h0_mix_(const double* T, const int* slot, const int* e) {
  // Adding 1 turns u / (R T) into h / (R T), which relies on the fractions summing to 1.
  return tpf_get_eos(*e)->specificGasConstant * *T * (cpexp_u0_red_mix_(*T, slot, e) + 1);
}

double cpexp_u0_mix_(const double* T, const int* slot, const int* e) {
  return cpexp_h0_mix_(T, slot, e) - tpf_get_eos(*e)->specificGasConstant * *T;
}

// Reduced Helmholtz energy, with log(x) as the ideal mixing term. Reference densities are matched
// by position, so they must follow the order of the fractions, and they are molar, like rho / m.
// Each fraction must be positive, since 0 * log(0) is NaN.
double cpexp_alpha0_mix_(double rho, double T, const int* slot, const int* e) {
  Component c[3];
  const int n = Components(*e, c);
  const TpfCpexp* rec = Record();
  const double r = R(*e), m = M(*e), T0 = rec->mix_t0[*slot];
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double rho0 = rec->mix_rho0[*slot][i];
    sum += c[i].x * (std::log(rho * T / (m * rho0 * T0)) - 1 +
                     cpexp_h0_int_(T, T0, c[i].slot, c[i].e) / (r * T) -
                     cpexp_s0_int_(T, T0, c[i].slot, c[i].e) / r + std::log(c[i].x));
  }
  return sum;
}

// Uses s / R = u / (R T) - alpha. For two equal halves at T0, each with rho / m at its reference
// density, this is -1 + 1.693 = 0.693, the mixing entropy ln 2.
double cpexp_s0_mix_(double rho, double T, const int* slot, const int* e) {
  return tpf_get_eos(*e)->specificGasConstant *
         (cpexp_u0_red_mix_(T, slot, e) - cpexp_alpha0_mix_(rho, T, slot, e));
}
