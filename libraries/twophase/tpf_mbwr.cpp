// MBWR equation of state: pressure, its density and temperature derivatives, and the
// density part of the Helmholtz energy with the residual caloric functions.
//
//   P = d R' T + sum_{k=2..9} f_k(T) d^k + e sum_{j=1..6} g_j(T) d^(2j+1),  e = exp(-gamma d^2)
//   A = R' T ln d + sum f_k d^(k-1)/(k-1) + sum g_j I_j(d),  dA/dd = P / d^2
// with I_j = (j-1)! / (2 gamma^j) [1 - e sum_{m<j} (gamma d^2)^m / m!]. Temperature
// derivatives act on f_k and g_j only, so every function evaluates the same sums with the
// coefficients of the wanted temperature derivative.
#include "tpf_mbwr.h"

#include <cmath>

#include "tpf_internal.h"
#include "twophase.h"

namespace {

// Powers of T that the coefficients multiply: T, T^0.5, 1, 1/T .. 1/T^4 and their first
// and second derivatives.
struct TPowers {
  double value[7];
  double first[7];
  double second[7];
};
// Index into the TPowers arrays; the order must match exponent[] and value[] in PowersOf.
enum { kT1, kTHalf, kT0, kTm1, kTm2, kTm3, kTm4 };

TPowers PowersOf(double T) {
  const double r = 1.0 / T, s = std::sqrt(T);
  TPowers w{};
  const double exponent[7] = {1, 0.5, 0, -1, -2, -3, -4};
  const double value[7] = {T, s, 1, r, r * r, r * r * r, r * r * r * r};
  for (int i = 0; i < 7; ++i) {
    const double n = exponent[i];
    w.value[i] = value[i];
    // Derivatives come from the power itself, n T^n / T and n (n-1) T^n / T^2. For T^0.5 at T =
    // 400 that gives 20, 0.025 and -3.125e-5.
    w.first[i] = n == 0 ? 0 : n * value[i] * r;
    w.second[i] = n == 0 ? 0 : n * (n - 1) * value[i] * r * r;
  }
  return w;
}

// (coefficient number b1..b32, power of T) of each term; f_k for k = 2..9 and g_j.
struct Term {
  // Counted from 1 as in b1..b32, so Combine reads row[b - 1].
  int b;
  int power;
};
// Read as f_2 = b1 T + b2 T^0.5 + b3 + b4/T + b5/T^2; the other lists work the same way.
constexpr Term kF2[] = {{1, kT1}, {2, kTHalf}, {3, kT0}, {4, kTm1}, {5, kTm2}};
constexpr Term kF3[] = {{6, kT1}, {7, kT0}, {8, kTm1}, {9, kTm2}};
constexpr Term kF4[] = {{10, kT1}, {11, kT0}, {12, kTm1}};
constexpr Term kF5[] = {{13, kT0}};
constexpr Term kF6[] = {{14, kTm1}, {15, kTm2}};
constexpr Term kF7[] = {{16, kTm1}};
constexpr Term kF8[] = {{17, kTm1}, {18, kTm2}};
constexpr Term kF9[] = {{19, kTm2}};
// The g terms contain no power of T above T^-2; mbwr_t_coefs relies on this common factor when it
// stores g_j T^2.
constexpr Term kG1[] = {{20, kTm2}, {21, kTm3}};
constexpr Term kG2[] = {{22, kTm2}, {23, kTm4}};
constexpr Term kG3[] = {{24, kTm2}, {25, kTm3}};
constexpr Term kG4[] = {{26, kTm2}, {27, kTm4}};
constexpr Term kG5[] = {{28, kTm2}, {29, kTm3}};
constexpr Term kG6[] = {{30, kTm2}, {31, kTm3}, {32, kTm4}};

template <size_t N>
double Combine(const double* row, const Term (&terms)[N], const double* powers) {
  double sum = 0;
  for (const Term& t : terms) sum += row[t.b - 1] * powers[t.power];
  return sum;
}

// Coefficients of one temperature derivative (order 0, 1 or 2): c[1] = R' T (or its
// derivative), c[2..9] = f_k, g[1..6].
struct Coefficients {
  // Indices equal the subscripts of the formulas, so c[0] and g[0] stay zero.
  double c[10];
  double g[7];
};

Coefficients CoefficientsAt(const double* row, double Rbar, const double T, int order) {
  const TPowers w = PowersOf(T);
  const double* p = order == 0 ? w.value : order == 1 ? w.first : w.second;
  Coefficients k{};
  // R' T is linear in T: its first derivative is R' and its second is zero.
  k.c[1] = order == 0 ? Rbar * T : order == 1 ? Rbar : 0;
  k.c[2] = Combine(row, kF2, p);
  k.c[3] = Combine(row, kF3, p);
  k.c[4] = Combine(row, kF4, p);
  k.c[5] = Combine(row, kF5, p);
  k.c[6] = Combine(row, kF6, p);
  k.c[7] = Combine(row, kF7, p);
  k.c[8] = Combine(row, kF8, p);
  k.c[9] = Combine(row, kF9, p);
  k.g[1] = Combine(row, kG1, p);
  k.g[2] = Combine(row, kG2, p);
  k.g[3] = Combine(row, kG3, p);
  k.g[4] = Combine(row, kG4, p);
  k.g[5] = Combine(row, kG5, p);
  k.g[6] = Combine(row, kG6, p);
  return k;
}

// P in bar and its first three density derivatives, for one coefficient set.
struct PressureParts {
  double P, Pd, Pdd, Pddd;
};

PressureParts PressureOf(const Coefficients& k, double d, double gamma, double ef) {
  PressureParts r{};
  // Polynomial part by Horner's scheme in d.
  for (int n = 9; n >= 1; --n) {
    // Highest derivative first, because each line needs the lower ones from before this step. With
    // c[1] = 2, c[2] = 3 and d = 2, the loop ends at P = 8 and Pd = 3; the closing step gives Pdd
    // = 6, Pd = 14 and P = 16, as for 2d + 3d^2.
    r.Pddd = r.Pddd * d + 3 * r.Pdd;
    r.Pdd = r.Pdd * d + 2 * r.Pd;
    r.Pd = r.Pd * d + r.P;
    r.P = r.P * d + k.c[n];
  }
  // One more step for the missing constant term: the polynomial starts at d^1, so P is multiplied
  // by d with nothing added.
  r.Pddd = r.Pddd * d + 3 * r.Pdd;
  r.Pdd = r.Pdd * d + 2 * r.Pd;
  r.Pd = r.Pd * d + r.P;
  r.P = r.P * d;
  // Exponential part: Q(d) = sum g_j d^(2j+1), times e(d).
  double Q = 0, Qd = 0, Qdd = 0, Qddd = 0;
  // Starting at d^0 for n = 3 lets all three derivatives be built by multiplication alone, so d =
  // 0 needs no division and leaves Qddd = 6 g_1.
  double dn3 = 1;  // d^(n-3)
  for (int j = 1; j <= 6; ++j, dn3 *= d * d) {
    const double n = 2 * j + 1;
    Q += k.g[j] * dn3 * d * d * d;
    Qd += k.g[j] * n * dn3 * d * d;
    Qdd += k.g[j] * n * (n - 1) * dn3 * d;
    Qddd += k.g[j] * n * (n - 1) * (n - 2) * dn3;
  }
  const double e1 = -2 * gamma * d;                          // e' / e
  const double e2 = -2 * gamma + 4 * gamma * gamma * d * d;  // e'' / e
  // e''' / e
  const double e3 = 12 * gamma * gamma * d - 8 * gamma * gamma * gamma * d * d * d;
  // Product rule for Q(d) e(d). The factor ef enters linearly and is not recomputed from d, so a
  // caller may pass it already multiplied by a function of T, as mbwr_t_p does.
  r.P += ef * Q;
  r.Pd += ef * (Qd + Q * e1);
  r.Pdd += ef * (Qdd + 2 * Qd * e1 + Q * e2);
  r.Pddd += ef * (Qddd + 3 * Qdd * e1 + 3 * Qd * e2 + Q * e3);
  return r;
}

// Residual density part of A (bar L/mol) for one coefficient set.
double ResidualAOf(const Coefficients& k, double d, double invGamma, double ef) {
  double poly = 0;
  // Horner form of sum f_k d^(k-1)/(k-1); the factor d after each addition leaves no constant
  // term.
  for (int n = 9; n >= 2; --n) poly = (poly + k.c[n] / (n - 1)) * d;
  // Two sums run together: total collects g_j (j-1)!/gamma^(j-1), sum the polynomial in d^2 that
  // multiplies e. With g_2 alone, total ends as g_2/gamma and sum as g_2 d^2 + g_2/gamma, which
  // gives I_2 = [1 - e (1 + gamma d^2)] / (2 gamma^2).
  double total = 0, sum = 0;
  const double d2 = d * d;
  for (int m = 5; m >= 1; --m) {
    total += k.g[m + 1];
    sum += total;
    sum *= d2;
    total *= m * invGamma;
  }
  total += k.g[1];
  sum += total;
  // At d = 0 sum equals total and ef is 1, so the residual part vanishes in the ideal-gas limit.
  return poly + (total - sum * ef) * 0.5 * invGamma;
}

struct Fluid {
  // Points into the coefficient table and is not owned; a user row that is rewritten is seen by
  // the next evaluation.
  const double* row;
  double M;     // g/mol
  double Rbar;  // bar L/(mol K)
  double invGamma;
  double gamma;
};

Fluid FluidOf(const int* n, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  Fluid f;
  f.row = mbwr_coef_row(*n);
  f.M = r->molarMass;
  // 1 bar L is 100 J, so 8.314 J/(mol K) becomes 0.08314 bar L/(mol K).
  f.Rbar = r->gasConstant / 100;
  // The row stores 1/gamma and -gamma separately. The pressure uses gamma and the Helmholtz energy
  // 1/gamma, so the two entries must agree or dA/dd = P/d^2 no longer holds.
  f.invGamma = f.row[32];
  f.gamma = -f.row[33];
  return f;
}

double ExpFactor(const Fluid& f, double d) { return std::exp(-f.gamma * d * d); }

// order picks the temperature derivative and the returned parts the density derivative, so order 1
// with Pd is the mixed derivative d2P/(dT dd).
PressureParts Pressure(const double* rho, const double* T, const int* n, const int* e, int order) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  return PressureOf(CoefficientsAt(f.row, f.Rbar, *T, order), d, f.gamma, ExpFactor(f, d));
}

double ResidualA(const double* rho, const double* T, const int* n, const int* e, int order) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  return ResidualAOf(CoefficientsAt(f.row, f.Rbar, *T, order), d, f.invGamma, ExpFactor(f, d));
}

double MolarMass(const int* e) { return tpf_get_eos(*e)->molarMass; }

// The user rows 14..23, zero until registered.
double userRows[TPF_MBWR_ROWS - TPF_MBWR_BUILTIN_ROWS][TPF_MBWR_ROW_SIZE];

}  // namespace

const double* mbwr_coef_row(int n) {
  // Stops the run before either table is indexed; the split below then needs no further range
  // test.
  TpfCheckModel(n, TPF_MBWR_ROWS, "MBWR coefficient");
  if (n < TPF_MBWR_BUILTIN_ROWS) return mbwr_builtin_rows[n];
  return userRows[n - TPF_MBWR_BUILTIN_ROWS];
}

double* mbwr_user_row(int n) {
  // The shifted index is what gets checked: 14 becomes 0 and passes, while 13 becomes -1 and stops
  // the run, so the built-in rows cannot be written through this function.
  TpfCheckModel(n - TPF_MBWR_BUILTIN_ROWS, TPF_MBWR_ROWS - TPF_MBWR_BUILTIN_ROWS,
                "MBWR user coefficient");
  return userRows[n - TPF_MBWR_BUILTIN_ROWS];
}

double mbwr_p(const double* rho, const double* T, const int* n, const int* e) {
  return 1e5 * Pressure(rho, T, n, e, 0).P;
}

double mbwr_dpdv(const double* rho, const double* T, const int* n, const int* e) {
  const double M = MolarMass(e), d = *rho / M;
  // Chain rule with d = 1/(M v): dd/dv = -M d^2, and 1e5 turns bar into Pa.
  return -1e5 * M * d * d * Pressure(rho, T, n, e, 0).Pd;
}

double mbwr_dpdt(const double* rho, const double* T, const int* n, const int* e) {
  return 1e5 * Pressure(rho, T, n, e, 1).P;
}

double mbwr_d2pdv2(const double* rho, const double* T, const int* n, const int* e) {
  const double M = MolarMass(e), d = *rho / M;
  const PressureParts r = Pressure(rho, T, n, e, 0);
  // Adds the curvature of d(v), d2d/dv2 = 2 M^2 d^3, to the squared slope M^2 d^4 times Pdd.
  return 1e5 * M * M * d * d * d * (2 * r.Pd + d * r.Pdd);
}

double mbwr_d3pdv3(const double* rho, const double* T, const int* n, const int* e) {
  const double M = MolarMass(e), d = *rho / M;
  const PressureParts r = Pressure(rho, T, n, e, 0);
  // Third-order chain rule: the weights are 6 from d3d/dv3, 6 from three times the product of the
  // first two derivatives of d, and 1 from the cubed slope.
  return -1e5 * M * M * M * d * d * d * d * (6 * r.Pd + 6 * d * r.Pdd + d * d * r.Pddd);
}

double mbwr_d2pdvdt(const double* rho, const double* T, const int* n, const int* e) {
  const double M = MolarMass(e), d = *rho / M;
  return -1e5 * M * d * d * Pressure(rho, T, n, e, 1).Pd;
}

double mbwr_d3pdv2dt(const double* rho, const double* T, const int* n, const int* e) {
  const double M = MolarMass(e), d = *rho / M;
  const PressureParts r = Pressure(rho, T, n, e, 1);
  return 1e5 * M * M * d * d * d * (2 * r.Pd + d * r.Pdd);
}

double mbwr_d2pdt2(const double* rho, const double* T, const int* n, const int* e) {
  return 1e5 * Pressure(rho, T, n, e, 2).P;
}

double mbwr_dudv(const double* rho, const double* T, const int* n, const int* e) {
  // Thermodynamic identity (du/dv) at constant T = T dp/dT - p; the ideal term R' T d cancels in
  // it.
  return *T * mbwr_dpdt(rho, T, n, e) - mbwr_p(rho, T, n, e);
}

double mbwr_minus_a(const double* rho, const double* T, const int* n, const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  // Needs rho > 0 for the logarithm, whose argument is the molar density in mol/L; this fixes the
  // zero point of the ideal density part.
  const double A = f.Rbar * *T * std::log(d) + ResidualA(rho, T, n, e, 0);
  // bar L/mol to J/kg: 100 J per bar L times 1000/M gives 1e5/M.
  return -A * 1e5 / f.M;
}

double mbwr_a_res(const double* rho, const double* T, const int* n, const int* e) {
  return ResidualA(rho, T, n, e, 0) * 1e5 / MolarMass(e);
}

double mbwr_minus_dadt(const double* rho, const double* T, const int* n, const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  return -(f.Rbar * std::log(d) + ResidualA(rho, T, n, e, 1)) * 1e5 / f.M;
}

double mbwr_u_res(const double* rho, const double* T, const int* n, const int* e) {
  const double A = ResidualA(rho, T, n, e, 0), At = ResidualA(rho, T, n, e, 1);
  // u = A - T dA/dT. The term R' T ln d can be left out because it is linear in T and cancels
  // here.
  return (A - *T * At) * 1e5 / MolarMass(e);
}

double mbwr_h_dep(const double* rho, const double* T, const int* n, const int* e) {
  // Adds the whole p/rho and not just its residual part, so at low density the result tends to R
  // T/M and not to zero; with an ideal-gas internal energy it sums to the enthalpy.
  return mbwr_u_res(rho, T, n, e) + mbwr_p(rho, T, n, e) / *rho;
}

double mbwr_s_res(const double* rho, const double* T, const int* n, const int* e) {
  return -ResidualA(rho, T, n, e, 1) * 1e5 / MolarMass(e);
}

double mbwr_cv_res(const double* rho, const double* T, const int* n, const int* e) {
  // cv = -T d2A/dT2; the ideal density term has no second temperature derivative, so nothing is
  // missing from the density part.
  return -*T * ResidualA(rho, T, n, e, 2) * 1e5 / MolarMass(e);
}

double mbwr_p_e(const double* rho, const double* T, const double* ef, const int* n, const int* e) {
  const Fluid f = FluidOf(n, e);
  // ef must belong to the same rho; it replaces the exponential in every g term, and only the
  // polynomial part is independent of it.
  return 1e5 * PressureOf(CoefficientsAt(f.row, f.Rbar, *T, 0), *rho / f.M, f.gamma, *ef).P;
}

double mbwr_dpdt_e(const double* rho, const double* T, const double* ef, const int* n,
                   const int* e) {
  const Fluid f = FluidOf(n, e);
  // The exponential depends on density alone, so the factor used for the pressure serves its
  // temperature derivative unchanged.
  return 1e5 * PressureOf(CoefficientsAt(f.row, f.Rbar, *T, 1), *rho / f.M, f.gamma, *ef).P;
}

double mbwr_minus_a_e(const double* v, const double* T, const double* ef, const int* n,
                      const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = 1 / (*v * f.M);
  const double A = f.Rbar * *T * std::log(d) +
                   ResidualAOf(CoefficientsAt(f.row, f.Rbar, *T, 0), d, f.invGamma, *ef);
  return -A * 1e5 / f.M;
}

double mbwr_minus_dadt_e(const double* v, const double* T, const double* ef, const int* n,
                         const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = 1 / (*v * f.M);
  const double At =
      f.Rbar * std::log(d) + ResidualAOf(CoefficientsAt(f.row, f.Rbar, *T, 1), d, f.invGamma, *ef);
  return -At * 1e5 / f.M;
}

double mbwr_dpdv_e(const double* v, const double* T, const double* ef, const int* n, const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = 1 / (*v * f.M);
  return -1e5 * f.M * d * d * PressureOf(CoefficientsAt(f.row, f.Rbar, *T, 0), d, f.gamma, *ef).Pd;
}

// --- temperature coefficients ---------------------------------------------------------------

void mbwr_t_coefs(const double* T, const int* n, const int* e, MbwrTCoefs* coefs) {
  const Fluid f = FluidOf(n, e);
  const Coefficients k = CoefficientsAt(f.row, f.Rbar, *T, 0);
  const double T2 = *T * *T;
  // Storing g_j T^2 leaves 1/T^2 to be applied later, either through eT2 or through the scale of
  // FromTCoefs.
  for (int j = 1; j <= 6; ++j) coefs->c[j - 1] = k.g[j] * T2;
  // Descending powers: m = 9 goes to slot 6 and m = 2 to slot 13, ahead of R' T in slot 14.
  // FromTCoefs reads the same layout and must change together with this one.
  for (int m = 9; m >= 2; --m) coefs->c[6 + 9 - m] = k.c[m];
  coefs->c[14] = k.c[1];
}

namespace {

// Expands MbwrTCoefs into a coefficient set with the exponential groups scaled by scale.
Coefficients FromTCoefs(const MbwrTCoefs* coefs, double scale) {
  Coefficients k{};
  for (int j = 1; j <= 6; ++j) k.g[j] = coefs->c[j - 1] * scale;
  for (int m = 9; m >= 2; --m) k.c[m] = coefs->c[6 + 9 - m];
  k.c[1] = coefs->c[14];
  return k;
}

}  // namespace

double mbwr_t_p(const MbwrTCoefs* coefs, const double* rho, const double* eT2, const int* n,
                const int* e) {
  const Fluid f = FluidOf(n, e);
  // The groups carry e/T^2 together: pass the factor as the exponential with scale 1.
  return 1e5 * PressureOf(FromTCoefs(coefs, 1), *rho / f.M, f.gamma, *eT2).P;
}

double mbwr_t_minus_a(const MbwrTCoefs* coefs, const double* rho, const double* T, const int* n,
                      const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  // T has to be the temperature the coefficients were made for: it only restores the factor 1/T^2
  // of the exponential groups, while the polynomial terms and R' T stay as stored.
  const Coefficients k = FromTCoefs(coefs, 1 / (*T * *T));
  const double A = k.c[1] * std::log(d) + ResidualAOf(k, d, f.invGamma, ExpFactor(f, d));
  return -A * 1e5 / f.M;
}

double mbwr_t_dpdv(const MbwrTCoefs* coefs, const double* rho, const double* T, const int* n,
                   const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  // The set holds values and no temperature derivatives, so only density derivatives such as this
  // one can be formed from it.
  const PressureParts r = PressureOf(FromTCoefs(coefs, 1 / (*T * *T)), d, f.gamma, ExpFactor(f, d));
  return -1e5 * f.M * d * d * r.Pd;
}

double mbwr_t_d2pdv2(const MbwrTCoefs* coefs, const double* rho, const double* T, const int* n,
                     const int* e) {
  const Fluid f = FluidOf(n, e);
  const double d = *rho / f.M;
  const PressureParts r = PressureOf(FromTCoefs(coefs, 1 / (*T * *T)), d, f.gamma, ExpFactor(f, d));
  // Same chain rule as mbwr_d2pdv2, with the temperature work already done in mbwr_t_coefs.
  return 1e5 * f.M * f.M * d * d * d * (2 * r.Pd + d * r.Pdd);
}
