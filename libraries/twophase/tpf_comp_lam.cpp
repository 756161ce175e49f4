// Composite thermal conductivity: a dilute-gas term of T, a residual term of T and molar
// density, and the critical enhancement; 22 built-in correlations and ten user slots.
#include <cmath>

#include "expression.h"
#include "korcore.h"
#include "tpf_internal.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

// Key of this module's record in the shared registry, -1 until one is registered. Lookup and
// creation both take its address, so they must go on sharing this one variable.
int complamIndex = -1;

// Validity ranges of the built-in rows (K, K, kPa, mol/L); kept with the rows, read by no
// computation.
constexpr TpfComplamRange kRanges[TPF_COMPLAM_FIRST_USER] = {{2.1768, 1500, 100000, 88.73},
                                                             {169.85, 455, 20000, 20.0},
                                                             {},
                                                             {54.361, 2000, 82000, 43.348},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {182.55, 600, 500000, 8.5},
                                                             {},
                                                             {},
                                                             {},
                                                             {},
                                                             {}};

// Coefficients of successive powers of the cube root of T, from T^(-1) in entry 0 through the
// constant in entry 3 to T^(5/3) in entry 8.
constexpr double kEthyleneG[9] = {-290342.3528,  468062.4952,   -189547.83215,
                                  -4826.2235392, 22434.09372,   -6620.6354818,
                                  899.37717078,  -60.559143718, 1.6370306422};
// Entries 0 and 3 form the outer exponential factor, 1 and 2 go with g^0.1, and 4 to 6 with the
// term that vanishes at g = 0.221.
constexpr double kEthyleneJ[7] = {-13.04503323,   18.214616599, -9903.022496, 742.0521631,
                                  -0.30083271933, 96.456068829, 13502.56962};

// Quadratic dilute terms B0 + B1 t + B2 t^2, t = T/E, as (E, B2, B1, B0).
struct Quadratic {
  int index;
  double E, B2, B1, B0;
};
// Dilute searches these rows before its switch, so an index listed here must not also rely on a
// case there. Example: index 11 at T = 339.173 has t = 1 and gives 0.00488345 + 0.0168688 -
// 0.0046082 = 0.01714405.
constexpr Quadratic kQuadratic[] = {{7, 513.9, 0.0426611, -0.0153612, 0.012312},
                                    {9, 351.255, 0.0254295, -0.0194174, 0.0106548},
                                    {11, 339.173, 0.00488345, 0.0168688, -0.0046082},
                                    {14, 369.85, 0.0199374, 0.00816371, -0.00124778},
                                    {15, 407.85, 0.0215811, 0.0106601, -0.00237901},
                                    {18, 367.85, 8.60643e-4, 0.0291098, -0.0102778},
                                    {20, 382.52, 2.30348e-4, 0.0308929, -0.0103589}};

// Residual polynomials sum (a_k t + b_k) d^k, t = T/T0, d = x/D0.
struct Polynomial {
  int index;
  double T0, D0;
  // Number of leading entries of a and b in use. The sum starts at entry terms - 1, so this must
  // not exceed 5; shorter rows leave the rest zero.
  int terms;
  double a[5], b[5];
};
constexpr Polynomial kPolynomials[] = {
    {7, 513.9, 5.991, 3, {0, 0.0414022, -0.00977825}, {0.0266894, -0.0482953, 0.0172939}},
    {9,
     351.255,
     8.1500846,
     5,
     {-0.0215336, -0.169164, 0.191614, -0.0665397, 0.00766378},
     {0.0221878, 0.283523, -0.297237, 0.105727, -0.0123172}},
    {11,
     339.173,
     4.779,
     5,
     {0.0110497, -0.0289236, 0.0278399, -0.01211, 0.00211196},
     {-0.0072941, 0.0416339, -0.0311487, 0.0112682, -0.00138322}},
    {13,
     427.16,
     3.85,
     5,
     {0.00887221, 0.173498, -0.23028, 0.0892151, -0.0093749},
     {-0.007391, -0.195198, 0.289485, -0.126956, 0.0172567}},
    {14,
     369.85,
     5,
     5,
     {0.0482798, -0.135636, 0.117588, -0.0436911, 0.00616079},
     {-0.03695, 0.148658, -0.119986, 0.0412431, -0.00486905}},
    {15,
     407.85,
     3.86,
     5,
     {0.0476346, -0.128445, 0.107565, -0.0385968, 0.00520901},
     {-0.0411789, 0.146805, -0.11919, 0.0410226, -0.00488704}},
    {16,
     540.13,
     2.3153,
     5,
     {-0.00772433, 0.0218899, 0.00171725, -0.00791642, 0.00183379},
     {0.0517785, -0.0924052, 0.0511484, -0.00776896, 1.21637e-4}},
    {17, 658.1, 1.33, 3, {-0.0280792, 0.00173922, 0.00309558}, {0.0693347, -0.0331695, 0.00676165}},
    {18,
     367.85,
     4.17,
     5,
     {0.0397166, -0.077239, 0.0664707, -0.0249071, 0.00336228},
     {-0.0368219, 0.0883226, -0.0705909, 0.0259026, -0.0032295}},
    {20,
     382.52,
     4.29,
     5,
     {0.0434288, -0.0605844, 0.0440187, -0.0155082, 0.0021019},
     {-0.0428296, 0.0927099, -0.0702107, 0.0249708, -0.00301838}}};

// The ranges of the user slots 22..31, zero until registered.
TpfComplamRange userRanges[TPF_COMPLAM_ROWS - TPF_COMPLAM_FIRST_USER];

// Only the count goes back to zero, so the next slot handed out is 22 again. The stored laws and
// the separate userRanges table keep their contents until a slot is filled anew.
void ResetComplam(int, void* record) {
  if (auto* c = static_cast<TpfComplam*>(record)) c->count = 0;
}

// Creation has to come before the lookup, because callers use the returned pointer without testing
// it.
TpfComplam* Record() {
  InitGlobalTPFComplamIfNecessary();
  return static_cast<TpfComplam*>(TpfFindModuleRecord(&complamIndex));
}

// Shifts the slot so that the bounds check covers the user rows alone: slot 22 is tested as 0 and
// slot 31 as 9 against a limit of 10, while a built-in index becomes negative.
void CheckUserSlot(int slot) {
  TpfCheckModel(slot - TPF_COMPLAM_FIRST_USER, TPF_COMPLAM_ROWS - TPF_COMPLAM_FIRST_USER,
                "composite conductivity user");
}

// Passes by address what the viscosity module expects by pointer. Rows 3, 4 and 6 use it with k
// equal to their own index, so the two modules must keep the same fluid under the same number.
double EtaDilute(double T, int k, const int* e) { return compmu_mu_dilute(&T, &k, e); }

// Looks for a quadratic row first and falls through to the individual formulas. Each of the 22
// built-in indices is found in exactly one of the two places, so the default is not reached for
// them.
double Dilute(int index, double T, const int* e) {
  for (const Quadratic& q : kQuadratic)
    if (q.index == index) {
      const double t = T / q.E;
      return q.B0 + q.B1 * t + q.B2 * t * t;
    }
  switch (index) {
    case 0: {
      const double x = 1 / T;
      // The polynomial in 1/T has no constant term, so the exponential tends to 1 as T grows and
      // the power law alone remains.
      const double h = (((-49.26397634 * x + 59.82252246) * x - 26.20316969) * x + 3.739232544) * x;
      return 0.0027870034 * std::pow(T, 0.7034007057) * std::exp(h);
    }
    case 1:
      // The line crosses zero near 131.4 K, below the 169.85 K lower limit listed in kRanges,
      // where it gives about 0.00308.
      return 8.00982e-5 * T - 0.0105248;
    case 2: {
      const double y = 0.01 * T;
      const double F = ((-1.940558 / y + 7.98159) / y - 10.33404) / y + 4.350794 + 0.02387869 * y;
      const double u = 251.196 / T;
      // The factor u * u * u jumps over powers that have no coefficient: the terms are u^7, u^6,
      // u^3, u^2, u and a constant. Rewriting it as a regular Horner chain would change the
      // result.
      const double W =
          ((((0.2255388 * u - 0.4362677) * u * u * u + 0.6735941) * u - 0.5387661) * u +
           0.6280115) *
              u +
          0.4226159;
      return 0.001 * 0.475598 * std::sqrt(T) * 0.4 * (F * std::exp(-183.5 / T) + 3.5) / W;
    }
    case 3: {
      const double t = T / 154.581;
      return 0.001 * (1.036 * 1e6 * EtaDilute(T, 3, e) + 6.283 * std::pow(t, 0.9) -
                      4.262 * std::pow(t, 0.6));
    }
    case 4: {
      const double f = 1.45885 - 0.4377162 / (T / 174);
      const int set = 1;
      const double cv0 = TpfNeed(tpf_models.idealGas.young2Cv0, "young2_cv0")(&T, &set, e);
      // With 518.2599048 as the specific gas constant R, cv0 / R + 1 is cp0 / R, and taking off
      // 2.5 leaves the internal part. Example: cv0 = 1.5 R makes that part zero and the result
      // 3.75 R times viscosity. cv0 must be in the units of R.
      return (f * (cv0 / 518.2599048 + 1 - 2.5) + 3.75) * 518.2599048 * EtaDilute(T, 4, e);
    }
    case 5:
      return (((-4.828e-13 * T + 1.685e-10) * T + 4.551e-7) * T - 1.75e-4) * T + 0.03589;
    case 6: {
      const double t = T / 126.192;
      return 0.001 * (1.511 * 1e6 * EtaDilute(T, 6, e) + 2.117 * t - 3.332 * std::pow(t, 0.7));
    }
    case 8:
      // The zero is deliberate bookkeeping: TpfEthyleneSum, used as this row's residual, already
      // contains the part that depends on temperature alone.
      return 0;
    case 10:
      return 5.695e-5 * T - 0.00778;
    case 12:
      return 0.001 * (0.0973283 * T - 14.942);
    case 13: {
      const double t = T / 427.16;
      return ((-0.0483106 * t + 0.145703) * t - 0.102742) * t + 0.0300728;
    }
    case 16: {
      const double t = T / 540.13;
      // The denominator has no real root (0.320871^2 is about 0.103, less than 4 * 0.250611), so
      // the division holds for any t.
      return 0.001 *
             (((((-3.39115 * t + 15.1925) * t + 47.8594) * t - 39.0996) * t + 16.2572) * t -
              1.83367) /
             ((t - 0.320871) * t + 0.250611);
    }
    case 17: {
      const double t = T / 658.1;
      return ((-0.0291756 * t + 0.0922394) * t - 0.0264054) * t + 0.00436343;
    }
    case 19: {
      // A sixth-degree polynomial in the cube root of t, divided by t, so the powers run from
      // t^(-1) to t^1 in steps of one third.
      const double t = T / 300, s = TpfCbrt(t);
      return 2.813791123230685 *
             ((((((0.00929951868906 * s - 0.0636328719931) * s + 0.189554114709829) * s -
                 0.278004805199205) *
                    s +
                0.220032138191832) *
                   s -
               0.0905313615496) *
                  s +
              0.015244231368) /
             t;
    }
    case 21:
      return 7.23675e-5 * T - 0.0110984;
    default:
      return 0;
  }
}

// The R1234ze-type residual of indices 10 and 21.
double RationalResidual(double t, double d, double r) {
  // Both callers pass r = t^(-1/2), one through sqrt and the other through exp and log. A new
  // caller must keep that relation between t and r.
  const double s = 1 / t;
  const double c4 = -0.00757341 * s * r + 0.0341945 * r - 0.023121;
  const double c3 = 0.0357146 * s * r - 0.183291 * r + 0.136819;
  const double c2 = -0.0162656 * s * r + 0.16654 * r - 0.139928;
  const double c1 = 4.53522e-5 * std::pow(s, 6) - 0.0530474 * s * s + 0.0642894 * s * r;
  // The outer factor d leaves no constant term, so the residual vanishes at zero density.
  return d * (c1 + d * (c2 + d * (c3 + d * c4)));
}

// Critical part of index 19 from the fluid's own equation of state.
double XenonCriticalPart(double T, double x, const int* e) {
  // Works in CGS units inside: g is in g/cm3 and k in erg/K, while the equation-of-state calls get
  // mass density rho in kg/m3.
  const TpfEosRecord* r = tpf_get_eos(*e);
  const int slot = r->fluidSlot;
  const double M = r->molarMassT, rho = x * M, g = 0.001 * x * M;
  // 1 Pa is 10 dyn/cm2 and 1 kg/m3 is 0.001 g/cm3, hence 10 / 0.001 = 1e4 for the density
  // derivative and plain 10 for the temperature derivative.
  const double A = 1e4 * tpf_dpdrho_2_(&rho, &T, &slot);
  const double B = 10 * tpf_dpdt_2_(&rho, &T, &slot);
  double rho1, rho2, p, q;
  tpf_sat_trho_(&T, &rho, &rho1, &rho2, &p, &q, &slot);
  double eta;
  // Strictly between the saturation densities the viscosity is the mean of both phases' kinematic
  // viscosities, weighted by q and 1 - q, times the overall density. The tests for positive
  // densities come first because both are divisors.
  if (rho1 > 0 && rho2 > 0 && rho1 < rho && rho < rho2)
    eta = (q * tpf_mu_2_(&rho1, &T, &slot) / rho1 + (1 - q) * tpf_mu_2_(&rho2, &T, &slot) / rho2) *
          rho;
  else
    eta = tpf_mu_2_(&rho, &T, &slot);
  // Viscosity goes to micropascal seconds here, and the 1e-5 in V then takes it to poise.
  eta *= 1e6;
  const double s = 3.669e-8, NA = 6.0225e23, k = 1.38054e-16;
  const double P = std::sqrt(std::pow(s, 5) * g * NA / M * 300 / T);
  const double V = 18.8495562 * eta * 1e-5 * (1.7124 * P) * std::sqrt(k * T * g * NA / M);
  double E = 0;
  // A stands under a square root in the denominator, so a zero or negative compressibility
  // derivative must skip this and leave the enhancement at 0. As A falls towards zero, E grows.
  if (A > 0) E = k * (T * B) * (T * B) / (std::sqrt(g * A) * V);
  const double Tc = r->critT, Dc = r->critRho;
  const double dx = (x - Dc) / Dc, dT = (T - Tc) / Tc;
  // The exponential is 1 at the critical point and fades away from it: at x = Dc and T = 1.1 Tc it
  // is exp(-0.1866), about 0.83. critRho must be molar like x. The 1e-5 turns erg/(s cm K) into
  // W/(m K).
  return 1e-5 * E * std::exp(-4.25 * dx * dx * dx * dx - 18.66 * dT * dT);
}

// Takes molar density x and follows the same order as Dilute: table first, then switch. The fluid
// handle e matters only to index 19, which calls back into the equation of state.
double Residual(int index, double T, double x, const int* e) {
  for (const Polynomial& poly : kPolynomials)
    if (poly.index == index) {
      const double t = T / poly.T0, d = x / poly.D0;
      double sum = 0;
      // Horner's scheme from the highest term down; entry k ends up multiplied by d^(k+1), so
      // nothing is left at zero density. Example: index 7 with t = d = 1 goes 0.00751565,
      // 0.00062255, 0.02731195.
      for (int k = poly.terms - 1; k >= 0; --k) sum = (sum + poly.a[k] * t + poly.b[k]) * d;
      return sum;
    }
  switch (index) {
    case 0: {
      // The names follow powers of the cube root of T: e3 is the root itself, e2 its square, and
      // ee3 its cube, which is T. The logarithm needs a density above zero.
      const double e3 = TpfCbrt(T), d = x / 0.2498376, L = std::log(d);
      const double e2 = e3 * e3, ee3 = T, d2 = d * d;
      return d *
             (1.86297053e-4 - 7.275964435e-7 * ee3 - 1.427549651e-4 * e3 + 3.290833592e-5 * e2 -
              5.213335363e-8 * d2 + 4.492659933e-8 * e3 * d2 - 5.924416513e-9 * e2 * d2 +
              7.087321137e-6 * d * L - 6.013335678e-6 * e3 * d * L + 8.067145814e-7 * e2 * d * L +
              3.995125013e-7 * d * L / ee3 - 2.99050061466e-5 * d + 2.53733162271e-5 * e3 * d -
              3.40393839209e-6 * e2 * d - 1.68574607754e-6 * d / ee3);
    }
    case 1: {
      const double d = x / 5.049886;
      return 0.002055 * d * (1.836526 + d * (5.126143 + d * (-1.436883 + 0.6261441 * d)));
    }
    case 2: {
      const double d = x / 0.02272221;
      return 0.001 * d * (0.02447164 + d * (8.705605e-5 + d * (-6.54795e-8 + 6.594919e-11 * d)));
    }
    case 3: {
      const double t = T / 154.581, d = x / 13.63;
      // The exp(-d * d) factor confines the d^5, d^7 and d^10 terms to moderate densities; far
      // above d = 1 the plain powers of d dominate.
      return 0.001 * (15.31 * d + 8.898 * d * d * d - 0.7336 * std::pow(t, -0.3) * std::pow(d, 4) +
                      std::exp(-d * d) * (6.728 * std::pow(t, -4.3) * std::pow(d, 5) -
                                          4.374 * std::pow(t, -0.5) * std::pow(d, 7) -
                                          0.4747 * std::pow(t, -1.8) * std::pow(d, 10)));
    }
    case 4: {
      const double t = T / 190.551, d = x / 10.139;
      double S = 1.5554612 * d * d;
      // The sixth root below is real only for t < 1, so the test also guards the pow call.
      // Elsewhere the quadratic term stays undivided. As t rises to 1, w and with it the exponent
      // go to 0, so the divisor approaches 1 and the branches meet there.
      if (t < 1 && d < 1) {
        const double w = std::pow(1 - t, 1.0 / 6);
        const double w2 = w * w, w4 = w2 * w2, w6 = w4 * w2, w10 = w6 * w4;
        const double w18 = w10 * w6 * w2;
        const double Q =
            w4 * (w6 * (w10 * (-13.191869 - 37.553961 * w18) - 5.251169) - 3.000648) - 2.8526531;
        S = S / std::exp(Q * w4 * w - 1.880284 * std::pow(w2, 1.062));
      }
      S = S + d * (2.4149207 + 0.55166331 * d * d) +
          std::pow(d, 4) * (0.073809553 / t - 0.52837734) +
          std::pow(d, 5) * (0.24465507 - 0.047613626 / t);
      return 0.00629638 * S;
    }
    case 5: {
      const double d = x / 0.05871901;
      return d * (1.6207e-4 + d * (1.2038e-6 + d * (-2.3139e-9 + 3.2749e-12 * d)));
    }
    case 6: {
      const double t = T / 126.192, d = x / 11.1839;
      return 0.001 * (8.862 * d + 31.11 * std::pow(t, -0.03) * d * d -
                      73.13 * std::pow(t, -0.2) * d * d * d * std::exp(-d) +
                      std::exp(-d * d) * (20.03 * std::pow(t, -0.8) * std::pow(d, 4) -
                                          0.7096 * std::pow(t, -0.6) * std::pow(d, 8) +
                                          0.2672 * std::pow(t, -1.9) * std::pow(d, 10)));
    }
    case 8:
      // Holds the whole background conductivity, not just the density part, because Dilute returns
      // 0 for this index.
      return 0.001 * TpfEthyleneSum(T, x, kEthyleneG, kEthyleneJ);
    case 10: {
      const double t = T / 456.831, r = std::sqrt(1 / t), d = x / 3.596417;
      return RationalResidual(t, d, r);
    }
    case 12: {
      const double d = x / 5.57145;
      return 0.001115 *
             (9.1809 * d + 11.8577 * d * d - 5.4473 * d * d * d + 1.71379 * std::pow(d, 4));
    }
    case 19: {
      const double L = std::log(T / 1525.9253243);
      const double initial = x * (0.000264173335524 + 4.73502202366e-5 * (-0.6198732951154 - L) *
                                                          (-0.6198732951154 - L));
      // G is the value Z takes at zero density, where x^0.1 and h are both 0. Subtracting exp(G)
      // from exp(Z) therefore leaves only the density effect.
      const double G = 222.4871694717 / T - 18.50657092152;
      const double h = std::sqrt(x) * (x - 5.15587382303351) / 5.15587382303351;
      const double Z =
          G + (11.0124644286886 - 3621.41559218313 * std::pow(T, -1.5)) * std::pow(x, 0.1) +
          (0.00514892242754 + 16.2049998648212 / T - 11.4853001847611 / (T * T)) * h;
      // This row carries its own critical part, so its residual needs the equation of state and
      // cannot be evaluated from T and x alone.
      return initial + (std::exp(Z) - std::exp(G)) + XenonCriticalPart(T, x, e);
    }
    case 21: {
      const double t = T / 438.75, r = std::exp(-0.5 * std::log(t)), d = x / 3.6903789;
      return RationalResidual(t, d, r);
    }
    default:
      return 0;
  }
}

// A callback wins over an expression; without one the expression handle is evaluated. The cast
// lets the callback receive the address of the stored datum itself. values holds T for a dilute
// law and T followed by molar density for a residual law.
double UserTerm(const TpfUserLawEntry& entry, const double* values) {
  TpfUserLawEntry& stored = const_cast<TpfUserLawEntry&>(entry);
  if (entry.callback) return entry.callback(&stored.datum, values);
  return EvaluateExpression(entry.expression, values);
}

bool ReadLawLine(const char* file, char* line) {
  // Must match the size of the caller's line buffer, which is 2055 characters in
  // complam_user_init.
  const int length = 2055;
  if (tpf_read_first_line(file, line, &length) != 0) return false;
  TpfStripLineEnd(line);
  return true;
}

}  // namespace

// Adds a polynomial in the cube root of T to a density term that is zero at x = 0, because inner
// is then 0 and exp(inner) - 1 vanishes. The caller applies the final scaling.
double TpfEthyleneSum(double T, double x, const double* G, const double* j) {
  // x in mol/L becomes g in g/cm3 through the molar mass 28.054. q is the relative distance from
  // 0.221 and changes sign there, near x = 7.878.
  const double g = x * 28.054 / 1000, q = (g - 0.221) / 0.221, u = TpfCbrt(T);
  const double u2 = u * u, u4 = u2 * u2;
  const double poly = G[0] / T + G[1] / u2 + G[2] / u + G[3] + G[4] * u + G[5] * u2 + G[6] * T +
                      G[7] * u4 + G[8] * u4 * u;
  const double inner = std::pow(g, 0.1) * (j[1] + j[2] / std::pow(T, 1.5)) +
                       q * std::sqrt(g) * (j[4] + j[5] / T + j[6] / (T * T));
  return poly + std::exp(j[0] + j[3] / T) * (std::exp(inner) - 1);
}

TpfComplam* InitGlobalTPFComplam() {
  return static_cast<TpfComplam*>(TpfModuleRecord(
      &complamIndex, "TPF_complam", "InitGlobalTPFComplam", sizeof(TpfComplam), ResetComplam));
}

// Creates the record only when the lookup finds none, so repeated calls keep the slot count and
// the stored laws.
void InitGlobalTPFComplamIfNecessary() {
  if (!TpfFindModuleRecord(&complamIndex)) InitGlobalTPFComplam();
}

// Returns a pointer into static tables, so the caller must not free it, and a later
// complam_user_init changes what a user row's pointer shows. Built-in rows written as {} yield
// zeros.
const TpfComplamRange* complam_range(int index) {
  TpfCheckModel(index, TPF_COMPLAM_ROWS, "composite conductivity");
  if (index < TPF_COMPLAM_FIRST_USER) return &kRanges[index];
  return &userRanges[index - TPF_COMPLAM_FIRST_USER];
}

// Reserves a slot number without filling it; complam_user_init does that. A count of 0 gives slot
// 22 and 9 gives 31; at 10 the count stays put, a message is printed and -1 comes back.
int complam_new_user_fluid() {
  TpfComplam* record = Record();
  const int c = record->count;
  if (c + TPF_COMPLAM_FIRST_USER < TPF_COMPLAM_ROWS) {
    record->count = c + 1;
    return c + TPF_COMPLAM_FIRST_USER;
  }
  KorFprintf(stderr, "\nReaching the maximum number of TPF user fluids (%d).\n", c);
  return -1;
}

// The correlations need no set-up per fluid, so checking the index is all that happens.
void complam_prepare(const int* index, const int*) {
  TpfCheckModel(*index, TPF_COMPLAM_ROWS, "composite conductivity");
}

double complam_lambda_dilute(const double* T, const int* index, const int* e) {
  TpfCheckModel(*index, TPF_COMPLAM_ROWS, "composite conductivity");
  if (*index < TPF_COMPLAM_FIRST_USER) return Dilute(*index, *T, e);
  // The law arrays are indexed by the full slot number, unlike userRanges, which is offset by 22.
  return UserTerm(Record()->dilute[*index], T);
}

// Expects molar density, whereas complam_lambda and complam_lambda2 take mass density and convert
// it before calling here.
double complam_lambda_residual(const double* T, const double* molarDensity, const int* index,
                               const int* e) {
  TpfCheckModel(*index, TPF_COMPLAM_ROWS, "composite conductivity");
  if (*index < TPF_COMPLAM_FIRST_USER) return Residual(*index, *T, *molarDensity, e);
  // The order must match the names given to expinit: temperature first, then density.
  const double pair[2] = {*T, *molarDensity};
  return UserTerm(Record()->residual[*index], pair);
}

// Dilute and residual terms are chosen by index, but the critical enhancement comes from whichever
// function is set in the model table. It receives the mass density, not x.
double complam_lambda(const double* T, const double* rho, const int* index, const int* e) {
  const double x = *rho / tpf_get_eos(*e)->molarMassT;
  return complam_lambda_dilute(T, index, e) + complam_lambda_residual(T, &x, index, e) +
         TpfNeed(tpf_models.transport.lambdaCrit, "tpf_lambda_crit")(T, rho, e);
}

// Same sum as complam_lambda, except that the enhancement comes from the second critical function,
// which also receives pass.
double complam_lambda2(const double* T, const double* rho, const int* index, const int* e,
                       const int* pass) {
  const double x = *rho / tpf_get_eos(*e)->molarMassT;
  return complam_lambda_dilute(T, index, e) + complam_lambda_residual(T, &x, index, e) +
         TpfNeed(tpf_models.transport.lambdaCrit2, "tpf_lambda_crit2")(T, rho, e, pass);
}

double complam_lambda_total(const double* T, const double* rho, const int* index, const int* e) {
  return complam_lambda(T, rho, index, e);
}

// Each term is chosen on its own: a file name, if given, takes priority over the callback. datum
// is read whenever either file is absent, so it must then be valid. Returns 0 on success and -1 on
// failure or when check is 0, which changes nothing.
int complam_user_init(const int* slot, const double* minT, const double* maxT, const double* maxPPa,
                      const double* maxRho, const int* check, const char* diluteFile,
                      const char* residualFile, TpfUserLawFunction diluteCallback,
                      TpfUserLawFunction residualCallback, const int* datum) {
  if (*check == 0) return -1;
  CheckUserSlot(*slot);
  // Pressure arrives in Pa and is kept in kPa like the built-in rows, so 1e7 is stored as 10000.
  // The range is written before the laws are read and stays set if one of them fails.
  userRanges[*slot - TPF_COMPLAM_FIRST_USER] = {*minT, *maxT, *maxPPa / 1000, *maxRho};
  char line[2055];
  char temp[] = "temp", rho[] = "rho";
  // Position gives each variable its meaning: the dilute law declares one name and sees temp only,
  // the residual law declares both. rho stands for molar density here.
  char* names[] = {temp, rho};
  if (diluteFile) {
    if (!ReadLawLine(diluteFile, line)) return -1;
    const int expression = expinit(line, 1, names);
    if (expression < 0) {
      KorFprintf(stderr,
                 "\nUnable to initialize expression for fluid dilute gas thermal conductivity.\n");
      KorFprintf(stderr, "\nExpression is '%s'.\n", line);
      return -1;
    }
    // The null callback is what makes UserTerm evaluate the expression.
    Record()->dilute[*slot] = {expression, nullptr, -1};
  } else {
    Record()->dilute[*slot] = {-1, diluteCallback, *datum};
  }
  // Without a residual file the set-up ends here, and the callback is stored with -1 in place of
  // an expression handle.
  if (!residualFile) {
    Record()->residual[*slot] = {-1, residualCallback, *datum};
    return 0;
  }
  if (!ReadLawLine(residualFile, line)) {
    KorFprintf(stderr, "\nUnable to initialize expression for fluid thermal conductivity.\n");
    return -1;
  }
  const int expression = expinit(line, 2, names);
  if (expression < 0) {
    KorFprintf(stderr,
               "\nUnable to initialize expression for fluid thermal conductivity residual term.\n");
    KorFprintf(stderr, "\nExpression is '%s'.\n", line);
    return -1;
  }
  Record()->residual[*slot] = {expression, nullptr, -1};
  return 0;
}
