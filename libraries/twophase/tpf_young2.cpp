// Ideal-gas heat capacity in the Younglove form: powers of T from T^-3 to T^3 and one
// Planck-Einstein term, six built-in sets and ten user sets read from numbers files.
#include <cmath>
#include <cstring>

#include "korcore.h"
#include "tpf_ideal_gas.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

constexpr double kYoungR = 8.31434;

int young2Index = -1;

double young2Coef[TPF_YOUNG2_SETS][11] = {
    {-4981.998537119, 230.2477799952, -3.455653235107, 3.521876773671, -4.354202160244e-05,
     1.346353450132e-08, 1.620598259591e-11, 1.031468515726, 2239.18105, 0, 0},
    {-1804475.0507, 77426.666393, -1324.1658754, 15.438149595, -0.051479005257, 0.00010809172196,
     -6.5501783437e-08, -6.7490056171, 3000, 0, 0},
    {-735.2104011573, 34.2239980412, -0.5576482845676, 3.504042283088, -1.73390185081e-05,
     1.746508497665e-08, -3.568920335443e-12, 1.005387228088, 3353.4061, 0, 0},
    {17027919.006, -472697.24737, 4730.1406581, -17.231723278, 0.058491344291, 8.9440351886e-06,
     -1.8274599197e-08, -19.283021962, 3000, 0, 0},
    {0, 0, 0, 27.89465, 0.09134686, 0.0002079961, -2.317613e-07, 0, 1, 0, 0},
    {3125245.0099, -114152.53638, 1497.165072, -5.4041204338, 0.039215452897, -2.1738913926e-05,
     4.8274541303e-09, 3.1907016349, 1500, 0, 0}};
// Scales each set's fitted heat capacity. Most sets are fitted as cp/R and carry R here; set 4
// carries 1 because its coefficients already give J/(mol K): at 300 K they sum to about 67.76, and
// taking off R leaves a molar cv of about 59.45.
double young2Factor[TPF_YOUNG2_SETS] = {kYoungR, kYoungR, kYoungR, kYoungR, 1,       kYoungR,
                                        kYoungR, kYoungR, kYoungR, kYoungR, kYoungR, kYoungR,
                                        kYoungR, kYoungR, kYoungR, kYoungR};

// The evaluations fetch their row here, so the index passes TpfCheckModel before it reaches the
// table.
const double* YoungSet(const int* set) {
  TpfCheckModel(*set, TPF_YOUNG2_SETS, "Younglove ideal-gas");
  return young2Coef[*set];
}

TpfYoung2* Young2() { return static_cast<TpfYoung2*>(TpfFindModuleRecord(&young2Index)); }

}  // namespace

TpfYoung2* InitGlobalTPFYoung2() {
  return static_cast<TpfYoung2*>(TpfModuleRecord(&young2Index, "TPF_young2", "InitGlobalTPFYoung2",
                                                 sizeof(TpfYoung2), ResetGlobalTPFYoung2));
}

TpfYoung2* InitGlobalTPFYoung2IfNecessary() {
  TpfYoung2* r = Young2();
  if (!r) r = InitGlobalTPFYoung2();
  TpfAssert(r != nullptr, "TPF_young2 != NULL", "tpf_young2");
  return r;
}

// Only the count of user sets goes back to zero; coefficients and factors lie in file-level arrays
// and stay until young2_read_user_ overwrites them.
void ResetGlobalTPFYoung2(int, void* record) {
  if (auto* r = static_cast<TpfYoung2*>(record)) r->userCount = 0;
}

int young2_new_user_fluid_(const int*, const int*, const int*, const int*) {
  return TpfTakeUserSet(&InitGlobalTPFYoung2IfNecessary()->userCount, TPF_YOUNG2_FIRST_USER,
                        TPF_YOUNG2_SETS - TPF_YOUNG2_FIRST_USER,
                        "\nReaching the maximum number of TPF Young user fluids (%d).\n");
}

int young2_read_user_(const int* set, const double* factor, const int*, const char* file) {
  TpfCheckModel(*set, TPF_YOUNG2_SETS, "Younglove ideal-gas");
  if (!TpfReadCoefficientSet(file, 11, young2Coef[*set],
                             "\nUnable to read user TPF Younglove coefficients.\n"))
    return -1;
  // Stored only after the file has been read, so a failed read returns -1 with the set's old
  // factor in place.
  young2Factor[*set] = *factor;
  return 0;
}

const double* young2_coefficients(int set) { return YoungSet(&set); }
double young2_factor(int set) {
  YoungSet(&set);
  return young2Factor[set];
}

// A set never read has G9 = 0: its Planck-Einstein term is taken as 0 instead of 0/0.
double young2_cv0_(const double* T, const int* set, const int* e) {
  const double* G = YoungSet(set);
  const double t = *T;
  double c = G[3] + t * (G[4] + t * (G[5] + t * G[6])) + (G[2] + (G[1] + G[0] / t) / t) / t;
  if (G[8] != 0) {
    const double u = G[8] / t, eu = std::exp(u);
    c += G[7] * u * u * eu / ((eu - 1) * (eu - 1));
  }
  // The fit gives cp, so cv = cp - R is applied while the value is still molar, before the
  // conversion.
  return (young2Factor[*set] * c - kYoungR) * TpfMolarToSpecific(*e);
}

// Closed integral of the cp fit over T, less R T to turn enthalpy into internal energy. The terms
// must stay the antiderivatives of those in young2_cv0_: G[4] T there is G[4] T^2 / 2 here. G[9]
// is the integration constant.
double young2_u0_(const double* T, const int* set, const int* e) {
  const double* G = YoungSet(set);
  const double t = *T;
  double b = G[9] - G[0] / (2 * t * t) - G[1] / t + G[2] * std::log(t) +
             t * (G[3] + t * (G[4] / 2 + t * (G[5] / 3 + t * G[6] / 4)));
  if (G[8] != 0) b += G[7] * G[8] / (std::exp(G[8] / t) - 1);
  return (young2Factor[*set] * b - kYoungR * t) * TpfMolarToSpecific(*e);
}

// Integral of cp/T less R times the logarithm of the ideal-gas pressure, so rho and T must be
// above zero. G[10] is added last and, unlike G[9], is scaled neither by the set's factor nor by
// k.
double young2_s0_(const double* rho, const double* T, const int* set, const int* e) {
  const double* G = YoungSet(set);
  const double t = *T, k = TpfMolarToSpecific(*e);
  double b = -G[0] / (3 * t * t * t) - G[1] / (2 * t * t) - G[2] / t + G[3] * std::log(t) +
             t * (G[4] + t * (G[5] / 2 + t * G[6] / 3));
  if (G[8] != 0) {
    const double u = G[8] / t, q = 1 - std::exp(-u);
    // Since u/q - u equals u/(exp(u) - 1), this is the Planck-Einstein term divided by T and
    // integrated.
    b += G[7] * (u / q - std::log(q) - u);
  }
  return (young2Factor[*set] * b - kYoungR * std::log(kYoungR * *rho * t * k)) * k + G[10];
}
