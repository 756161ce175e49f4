// Special thermal conductivity of the two hydrogen forms (conductivity kind 2): closed-form
// correlations up to 90 K and two tables of the dilute-gas conductivity (70 to 410 K) with
// excess and critical terms above 70 K, blended linearly between 70 and 90 K. Form 0 is
// parahydrogen (the second table), form 1 normal hydrogen (the first table): each form's
// table continues the low-temperature dilute-gas polynomial of the same form.
#include <cmath>

#include "korcore.h"
#include "splines.h"
#include "tpf_internal.h"
#include "tpf_transport.h"

namespace {

// Computes hydrogen thermal conductivity as a dilute-gas part plus an excess part and a critical
// part. speclam_lambda_ is the main entry: it converts the density to molar units, evaluates the
// low-temperature sum, the table-based sum or both, and blends them. The table side reads two
// spline handles from the module record, so speclam_init_ must run with a valid form before
// conductivities at 70 K and above are requested. speclam_lambda_v_ stands apart: it takes v and T
// only and uses neither the tables nor the record.
int speclamIndex = -1;

constexpr int kPoints = 35;  // 70, 80, ..., 410 K
constexpr double kNormal[kPoints] = {
    0.0505, 0.0568, 0.0632, 0.0695, 0.0763, 0.0829, 0.0896, 0.0962, 0.1026, 0.1092, 0.1157, 0.122,
    0.1282, 0.1342, 0.1401, 0.1458, 0.1514, 0.1569, 0.1622, 0.1674, 0.1725, 0.1774, 0.1823, 0.187,
    0.1917, 0.1962, 0.2012, 0.2061, 0.211,  0.2158, 0.2203, 0.225,  0.2295, 0.234,  0.238};
constexpr double kPara[kPoints] = {
    0.0529, 0.0617, 0.0714, 0.0816, 0.0924, 0.1028, 0.1125, 0.1213, 0.1294, 0.1365, 0.1427, 0.1482,
    0.153,  0.1574, 0.1614, 0.1651, 0.1687, 0.1723, 0.1758, 0.1793, 0.1828, 0.1863, 0.1899, 0.1935,
    0.1972, 0.201,  0.2048, 0.2088, 0.2129, 0.2169, 0.2208, 0.2249, 0.229,  0.233,  0.237};

// a8 .. a0 of the low-temperature dilute-gas polynomial in T^(-1/3).
constexpr double kDilute[2][9] = {
    {587.8519061667, -1182.164836398, 911.5082518407, -293.6280009103, -4.946317819761,
     32.9954994538, -10.16429439989, 1.335625725585, -0.06700700939493},
    {-1138.916031293, 2205.896464748, -1804.414920315, 810.7962151418, -218.0476742603,
     35.82606387927, -3.496015882144, 0.1862174225555, -0.004151329567713}};

constexpr double kMolarMass = 2.01594;

// Guards the index into kDilute and the choice of table. For other values speclam_init_ does
// nothing and the functions that take a form return 0.
bool Valid(int form) { return form == 0 || form == 1; }

TpfSpeclam* Record() { return static_cast<TpfSpeclam*>(TpfFindModuleRecord(&speclamIndex)); }

}  // namespace

TpfSpeclam* InitGlobalTPFSpeclam() {
  auto* r =
      static_cast<TpfSpeclam*>(TpfModuleRecord(&speclamIndex, "TPF_speclam", "InitGlobalTPFSpeclam",
                                               sizeof(TpfSpeclam), ResetGlobalTPFSpeclam));
  r->splineA = r->splineB = 0;
  return r;
}

TpfSpeclam* InitGlobalTPFSpeclamIfNecessary() {
  TpfSpeclam* r = Record();
  if (!r) r = InitGlobalTPFSpeclam();
  TpfAssert(r != nullptr, "TPF_speclam != NULL", "tpf_speclam");
  return r;
}

void ResetGlobalTPFSpeclam(int, void* record) {
  // The handles no longer refer to the splines built by speclam_init_, so it has to run again
  // before the tables are used.
  if (auto* r = static_cast<TpfSpeclam*>(record)) r->splineA = r->splineB = 0;
}

void speclam_init_(const int* form) {
  if (!Valid(*form)) return;
  double T[kPoints];
  for (int i = 0; i < kPoints; ++i) T[i] = 70 + 10 * i;
  const int n = kPoints, natural = 1, linear = 1;
  const double zero = 0;
  TpfSpeclam* r = InitGlobalTPFSpeclamIfNecessary();
  // Both tables are loaded whichever form is passed, so one call serves both. The handles run
  // opposite to the form numbers: splineA belongs to form 1 and splineB to form 0.
  r->splineA = splinit_(&n, T, kNormal, &natural, &zero, &natural, &zero, &linear, &linear);
  r->splineB = splinit_(&n, T, kPara, &natural, &zero, &natural, &zero, &linear, &linear);
  // A negative handle means the spline could not be built; the program ends here, so no later
  // evaluation meets such a handle.
  if (r->splineA < 0 || r->splineB < 0) {
    KorFprintf(stderr, "\nUnable to initialize parahydrogen fluid data.");
    KorFprintf(stderr, "\nTerminating the program.");
    KorExit(1);
  }
}

double speclam_dilute_(const double* T, const int* form) {
  if (!Valid(*form)) return 0;
  const double x = 1 / std::cbrt(*T);
  double P = 0;
  // Horner's scheme from a8 down to a0, which is why the coefficients are stored highest power
  // first. The factor x * T^2 below equals T^(5/3), so the terms range from T^-1 to T^(5/3).
  for (double a : kDilute[*form]) P = P * x + a;
  return 100 * P * x * *T * *T;
}

// Vanishes at zero density, where the exponential is 1 and the linear term is 0, leaving only the
// dilute-gas part.
double speclam_excess_mid_(const double* T, const double* rhoM, const int* form) {
  if (!Valid(*form)) return 0;
  return (std::exp(2.1 * std::pow(*rhoM, 0.36)) - 1) * (3.8611e-5 + 1.0664e-8 * *T) +
         0.0015843 * *rhoM;
}

double speclam_excess_low_(const double* T, const double* rhoM, const int* form) {
  if (!Valid(*form)) return 0;
  // Above 80 K the middle formula takes over, so the low side of the 70 to 90 K blend itself
  // changes formula halfway.
  if (*T > 80) return speclam_excess_mid_(T, rhoM, form);
  const double R1 = std::pow(*rhoM, 0.1), R2 = std::pow(*rhoM, (*rhoM - 15.556) / 15.556);
  const double E0 = 7.750113657427 / *T - 14.43670778633;
  const double G =
      E0 + 0.00049517952436514 * R2 + 10.15887358687 * R1 +
      (-0.3043737455575 * R2 / *T - 37.76977405391 * R1 / std::sqrt(*T) + 0.007015931751234 * R2) /
          *T;
  // A G that is not below 3000 (also NaN at zero density) contributes nothing.
  return G < 3000 ? 0.1 * (std::exp(G) - std::exp(E0)) : 0;
}

double speclam_crit_low_(const double* T, const double* rhoM, const int* form) {
  if (!Valid(*form)) return 0;
  // The absolute value keeps the power 1.5 real below 32.938 K.
  const double d = std::fabs(*T - 32.938);
  // y measures the distance from the centre of a bell curve in density. At T = 32.938 the centre
  // is 15.556 mol/L and the result there is 6.35363 - 0.05863 * 32.938, about 4.42, which
  // speclam_lambda_ divides by 1000.
  const double y = 0.138 * (*rhoM - 15.556 - 0.008229 * std::pow(d, 1.5));
  const double value = (6.35363 - 0.05863 * *T) / std::exp(y * y);
  // The linear factor turns negative above about 108.4 K, and the term is cut to 0 there.
  return value < 0 ? 0 : value;
}

double speclam_crit_high_(const double* T, const double* rhoM, const int* form) {
  // The upper limit lies just below the temperature where the linear factor changes sign, so the
  // term stays positive; the lower limit also keeps the base of the power 1.5 positive. Unlike
  // speclam_crit_low_, the result needs no division by 1000.
  if (!Valid(*form) || *T <= 77 || *T >= 108.35658) return 0;
  const double y = 0.138 * (*rhoM - (15.556 - 0.008229 * std::pow(*T - 32.938, 1.5)));
  return (0.00635363 - 5.863e-5 * *T) / std::exp(y * y);
}

double speclam_high_t_(const double* T, const double* rhoM, const int* form) {
  if (!Valid(*form)) return 0;
  double dilute;
  if (*T < 410) {
    const TpfSpeclam* r = InitGlobalTPFSpeclamIfNecessary();
    dilute = getspl(*form == 0 ? &r->splineB : &r->splineA, T);
  } else {
    // From 410 K on, a straight line starts at the last table value of the form, so the join has
    // no jump. Form 0 at 510 K gives 0.237 + 0.04 = 0.277.
    dilute = *form == 0 ? 0.237 + 4e-4 * (*T - 410) : 0.238 + 4.5e-4 * (*T - 410);
  }
  const double excess =
      (std::exp(2.1 * std::pow(*rhoM, 0.36)) - 1) * (3.861103193e-5 + 1.066433014e-7 * *T) +
      0.001584312604 * *rhoM;
  return dilute + excess + speclam_crit_high_(T, rhoM, form);
}

double speclam_lambda_(const double* T, const double* rho, const int* form) {
  if (!Valid(*form)) return 0;
  const double rhoM = *rho / kMolarMass;
  double low = 0;
  if (*T <= 90) {
    // The dilute and critical parts are a thousand times larger in scale than the excess part, so
    // the excess is raised to match before the sum is divided by 1000.
    low = (speclam_dilute_(T, form) + 1000 * speclam_excess_low_(T, &rhoM, form) +
           speclam_crit_low_(T, &rhoM, form)) /
          1000;
    // The tables start at 70 K, so the high side is not evaluated below that.
    if (*T < 70) return low;
  }
  const double high = speclam_high_t_(T, &rhoM, form);
  if (*T > 90) return high;
  // The weight is 0 at 70 K and 1 at 90 K, which makes the result meet the pure branches at both
  // ends. At 75 K it is 0.25, so low = 0.06 and high = 0.07 give 0.0625.
  const double w = (*T - 70) / 20;
  return low * (1 - w) + high * w;
}

double speclam_lambda_v_(const double* v, const double* T) {
  // 0.001 / v turns m3/kg into g/cm3: v = 0.1 gives 0.01. v must be positive, because the
  // logarithm of rhoR is taken below.
  const double rho = 0.001 / *v, rhoR = rho / 0.03143, t = *T;
  const double low =
      std::exp(
          rho *
          ((-910.140989 / (t - 9) + 32.088694) * rho +
           0.98853111 * (39.6 - 2 * std::sqrt(std::fabs(248 - (0.1 * t - 17) * (0.1 * t - 17)))))) *
      0.001 * (0.0583629089 + t * (0.00430131695 + t * (4.4964625e-5 - 1.36311512e-7 * t)));
  const double r285 = std::pow(rhoR, 2.85);
  const double high = std::pow(10.0, 0.74612 * r285 * rhoR / (20 + r285) + std::log10(rhoR) - 7) /
                          0.00252512 * 4.184 +
                      3.383e-5 * std::pow(t, 0.72872);
  // Both laws are computed before the range is known, and outside 150 to 250 K one is discarded.
  // Between the limits the weight grows linearly, so 200 K takes half of each.
  if (t < 150) return 100 * low;
  if (t > 250) return 100 * high;
  const double w = 0.01 * (t - 150);
  return 100 * (w * high + (1 - w) * low);
}
