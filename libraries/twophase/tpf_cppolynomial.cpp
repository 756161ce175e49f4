// Ideal-gas heat capacity as a polynomial of degree 7 in T/1000 with enthalpy and entropy
// constants: four built-in fluids and ten user fluids read from numbers files.
#include <cmath>
#include <cstring>

#include "korcore.h"
#include "tpf_ideal_gas.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

// Evaluates ideal-gas cv, enthalpy, internal energy and entropy from coefficient rows kept in a
// module record. The property functions read the record, not the source table, so a row has to be
// loaded, or read from a file and then loaded, before its results mean anything; a reset zeroes
// the record and calls for loading again. Each of them fetches its row through PolySet and
// converts the molar result with the factor for EOS record e.
constexpr double kR = 8.314472;

int cppolynomIndex = -1;

// Calorie-based source rows; a row is copied into the record times 4.18386.
double cppolySource[TPF_CPPOLY_FLUIDS][10] = {
    {-0.018580286, 0.2931799, -1.8620331, 6.0353692, -10.333258, 8.3262807, -0.88087448, 6.7733019,
     0.033797, 57.169691},
    {0.018179878, -0.3016446, 2.0866085, -7.8604085, 17.767326, -25.167153, 22.506716, 3.9238899,
     -93.706246, 50.098606},
    {-0.010329927, 0.17820817, -1.2673711, 4.7650136, -10.006349, 11.047641, -4.4090603, 7.5098073,
     -0.04941502, 55.757923},
    {0, 0, 0, 0.212862739, -1.461110427, 3.491114156, -1.892070361, 8.240191205, 0, 0}};

TpfCppolynom* Cppolynom() {
  return static_cast<TpfCppolynom*>(TpfFindModuleRecord(&cppolynomIndex));
}

const double* PolySet(int fluid) {
  TpfCheckModel(fluid, TPF_CPPOLY_FLUIDS, "cp polynomial");
  return InitGlobalTPFCppolynomIfNecessary()->coef[fluid];
}

}  // namespace

TpfCppolynom* InitGlobalTPFCppolynom() {
  return static_cast<TpfCppolynom*>(TpfModuleRecord(&cppolynomIndex, "TPF_cppolynom",
                                                    "InitGlobalTPFCppolynom", sizeof(TpfCppolynom),
                                                    ResetGlobalTPFCppolynom));
}

TpfCppolynom* InitGlobalTPFCppolynomIfNecessary() {
  TpfCppolynom* r = Cppolynom();
  if (!r) r = InitGlobalTPFCppolynom();
  TpfAssert(r != nullptr, "TPF_cppolynom != NULL", "tpf_cppolynom");
  return r;
}

void ResetGlobalTPFCppolynom(int, void* record) {
  if (record) std::memset(record, 0, sizeof(TpfCppolynom));
}

int cppolynom_new_user_fluid_(const int*, const int*, const int*, const int*) {
  return TpfTakeUserSet(&InitGlobalTPFCppolynomIfNecessary()->userCount, TPF_CPPOLY_FIRST_USER,
                        TPF_CPPOLY_FLUIDS - TPF_CPPOLY_FIRST_USER,
                        "\nReaching the maximum number of TPF CP polynomial user fluids (%d).\n");
}

void cppolynom_load_(const int* fluid) {
  TpfCheckModel(*fluid, TPF_CPPOLY_FLUIDS, "cp polynomial");
  double* to = InitGlobalTPFCppolynomIfNecessary()->coef[*fluid];
  // Numbers read from a user file pass through this factor too, so a file has to hold
  // calorie-based values like the built-in rows.
  for (int k = 0; k < 10; ++k) to[k] = cppolySource[*fluid][k] * 4.18386;
}

int cppolynom_read_user_(const int* fluid, const int*, const char* file) {
  TpfCheckModel(*fluid, TPF_CPPOLY_FLUIDS, "cp polynomial");
  // The file fills the source row, not the record; when the read fails, the load is skipped and
  // the record keeps its earlier coefficients.
  if (!TpfReadCoefficientSet(file, 10, cppolySource[*fluid],
                             "\nUnable to read user TPF CP polynomial coefficients.\n"))
    return -1;
  cppolynom_load_(fluid);
  return 0;
}

// theta = T / 1000, not beyond 6 (6000 K).
double cppolynom_cv0_(const double* T, const int* fluid, const int* e) {
  const double* c = PolySet(*fluid);
  const double th = std::fmin(*T / 1000, 6);
  double sum = 0;
  // Horner's scheme with c[0] on th^7 and c[7] as the constant term gives the molar cp, and
  // subtracting R turns it into cv. At T = 7000, th stays at 6.
  for (int k = 0; k < 8; ++k) sum = sum * th + c[k];
  return TpfMolarToSpecific(*e) * (sum - kR);
}

double cppolynom_h0_(double T, int fluid, int e) {
  const double* c = PolySet(fluid);
  const double th = std::fmin(T / 1000, 6);
  double sum = 0;
  // Integral of cp: c[0] is divided by 8 and ends up with th^8, c[7] is divided by 1 and ends up
  // with th. The factor 1000 below comes from dT = 1000 dth, and c[8] is the integration constant.
  for (int k = 0; k < 8; ++k) sum = (sum + c[k] / (8 - k)) * th;
  return TpfMolarToSpecific(e) * 1000 * (sum + c[8]);
}

double cppolynom_u0_(const double* T, const int* fluid, const int* e) {
  return cppolynom_h0_(*T, *fluid, *e) - *T * kR * TpfMolarToSpecific(*e);
}

double cppolynom_s0_(const double* rho, const double* T, const int* fluid, const int* e) {
  const double* c = PolySet(*fluid);
  const double th = std::fmin(*T / 1000, 6), k = TpfMolarToSpecific(*e);
  double sum = 0;
  // Integral of cp/T: c[0]/7 goes with th^7 down to c[6] with th, while the constant c[7] gives a
  // logarithm, so T must be positive. The last term below is R times the logarithm of the
  // ideal-gas pressure rho R T, with k making R specific.
  for (int j = 0; j < 7; ++j) sum = (sum + c[j] / (7 - j)) * th;
  return k * (sum + c[7] * std::log(th) + c[9] - kR * std::log(*rho * kR * k * *T));
}
