// Surface tension: the power law sigma0 (1 - T/Tc)^n, seventeen built-in correlations of
// t = 1 - T/Tc, and user laws (an expression in T or a callback) in slots 23..32.
#include <cmath>

#include "expression.h"
#include "korcore.h"
#include "tpf_internal.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

// Evaluates surface tension in two independent ways: sigma_power_law reads a coefficient and an
// exponent from a row table, while sigma_correlation runs a fixed formula or a user law. User laws
// live in the module record found through sigmaIndex, and user power rows in the static
// powerUserRows, so registering one does not register the other. sigma_new_user_fluid hands out a
// slot number, which is then filled through sigma_power_user_init or sigma_user_init before it is
// evaluated. Both evaluators return 0 above the critical temperature they use.
int sigmaIndex = -1;

// (sigma0 in N/m, exponent) of the built-in power-law rows 0..22.
constexpr double kPowerRows[TPF_SIGMA_FIRST_USER][2] = {
    {0.06016, 1.26},    {0.084497, 1.28},     {0.038612652, 1.228}, {0.005328, 1.065},
    {0.141031, 1.2222}, {0.029324108, 1.259}, {0.05906, 1.221},     {0.052, 1.197},
    {0.0526, 1.24},     {0.06443, 1.245},     {0.06123, 1.23},      {0.065, 1.26},
    {0.07216, 1.252},   {0.050195, 1.26},     {0.05602, 1.235},     {0.005369, 1.065},
    {0.05193, 1.26},    {0.064017, 1.2557},   {0.0568, 1.23},       {0, 1.26},
    {0.0375, 1.1},      {0.07205, 1.373},     {0.0447, 1.245}};

// The user rows 23..32 of the power-law table, zero until registered.
double powerUserRows[TPF_SIGMA_ROWS - TPF_SIGMA_FIRST_USER][2];

// Only the slot counter goes back to 0. The stored entries and powerUserRows keep their contents,
// so the next slot handed out is 23 again and its registration overwrites the old one.
void ResetSigma(int, void* record) {
  if (auto* sigma = static_cast<TpfSigma*>(record)) sigma->count = 0;
}

TpfSigma* Record() {
  InitGlobalTPFSigmaIfNecessary();
  return static_cast<TpfSigma*>(TpfFindModuleRecord(&sigmaIndex));
}

// Built-in correlation of index 0..16 at t = 1 - T/Tc.
double Correlation(int index, double t, double T) {
  auto pw = [](double x, double y) { return std::pow(x, y); };
  // t must not be negative here, because a fractional power of a negative base is NaN;
  // sigma_correlation returns 0 above Tc before it calls this function.
  const double t126 = pw(t, 1.26);
  switch (index) {
    case 0: {
      // t^1.25 from two square roots and a product: t = 0.0625 gives 0.0625 * 0.5 = 0.03125.
      const double t125 = t * std::sqrt(std::sqrt(t));
      return (0.0308936 + 0.0249105 * t - 0.0068276 * t * t) * t125;
    }
    case 1:
      return (0.05756 - 0.009554 * t) * pw(t, 1.29);
    case 2:
    case 7:
      return (0.05666 - 0.005291 * t) * pw(t, 1.265);
    case 3:
      return (0.2358 - 0.147375 * t) * pw(t, 1.256);
    case 4:
      return (0.049561 + 0.055607 * std::sqrt(t) - 0.067899 * t) * t126;
    case 5:
      return (0.047444 + 0.060396 * std::sqrt(t) - 0.080655 * t) * t126;
    case 6:
      return (0.054784 + 0.050456 * std::sqrt(t) - 0.063002 * t) * t126;
    case 8:
      return (3.89057e-4 + 5.2141e-4 * t - 5.79737e-4 * t * t) * t;
    case 9:
      return (0.1219 + 0.04015 * t) * t126;
    case 10:
      return (0.045672 + 0.080337 * std::sqrt(t) - 0.138843 * t) * t126;
    case 11:
      return 0.06868 * pw(t, 1.3142) - 0.04576 * pw(t, 2.3084);
    case 12:
      return 0.06701 * pw(t, 1.3066) - 0.04297 * pw(t, 2.3145);
    case 13:
      return pw(t, 0.25) * t * (0.0491907 + 0.0132643 * t - 0.0104283 * t * t);
    case 14:
      return 0.048 * pw(t, 1.17) + 0.0154 * pw(t, 4.18);
    case 15: {
      // This fit reduces T with its own 543.87 K, so the critical temperature of the EOS record
      // does not enter the result.
      const double u = 1 - T / 543.87;
      return 0.0476182 * pw(u, 1.1914) + 5.992036e-17 * pw(u, 2.1914);
    }
    case 16:
      return 0.07765 * pw(t, 1.319) - 0.02599 * pw(t, 1.6);
    // Indices 17..22 lie below the user slots but have no formula, so they yield 0.
    default:
      return 0;
  }
}

}  // namespace

TpfSigma* InitGlobalTPFSigma() {
  auto* record = static_cast<TpfSigma*>(TpfModuleRecord(
      &sigmaIndex, "TPF_sigma", "InitGlobalTPFSigma", sizeof(TpfSigma), ResetSigma));
  record->count = 0;
  return record;
}

void InitGlobalTPFSigmaIfNecessary() {
  if (!TpfFindModuleRecord(&sigmaIndex)) InitGlobalTPFSigma();
}

int sigma_new_user_fluid() {
  TpfSigma* record = Record();
  const int c = record->count;
  // The first call returns 23 and the tenth, with count at 9, returns 32. The eleventh finds 10 +
  // 23 = 33, leaves the count alone and returns -1.
  if (c + TPF_SIGMA_FIRST_USER < TPF_SIGMA_ROWS) {
    record->count = c + 1;
    return c + TPF_SIGMA_FIRST_USER;
  }
  KorFprintf(stderr, "\nReaching the maximum number of TPF fluids (%d).\n", c);
  return -1;
}

const double* sigma_power_row(int index) {
  TpfCheckModel(index, TPF_SIGMA_ROWS, "surface-tension");
  if (index < TPF_SIGMA_FIRST_USER) return kPowerRows[index];
  return powerUserRows[index - TPF_SIGMA_FIRST_USER];
}

int sigma_power_user_init(const int* index, const double* pair) {
  // The check is made on the shifted index, which limits it to 0..9: number 23 maps to row 0, and
  // the number of a built-in row is out of range.
  TpfCheckModel(*index - TPF_SIGMA_FIRST_USER, TPF_SIGMA_ROWS - TPF_SIGMA_FIRST_USER,
                "surface-tension user");
  double* row = powerUserRows[*index - TPF_SIGMA_FIRST_USER];
  row[0] = pair[0];
  row[1] = pair[1];
  return 0;
}

int sigma_user_init(const int* index, const char* file, TpfSigmaFunction callback,
                    const int* datum) {
  TpfCheckModel(*index, TPF_SIGMA_ROWS, "surface-tension");
  TpfSigmaEntry& entry = Record()->entries[*index];
  // Without a file the law is the callback, and datum must then point to a value because it is
  // read here. With a file, both callback and datum are ignored.
  if (!file) {
    entry = {-1, callback, *datum};
    return 0;
  }
  char line[2055];
  const int length = sizeof line;
  if (tpf_read_first_line(file, line, &length) != 0) {
    KorFprintf(stderr, "\nUnable to initialize surface tension expression.\n");
    return -1;
  }
  TpfStripLineEnd(line);
  char name[] = "T";
  char* names[] = {name};
  const int expression = expinit(line, 1, names);
  entry.expression = expression;
  if (expression < 0) {
    KorFprintf(stderr, "\nUnable to initialize surface tension expression from %s.\n", file);
    return -1;
  }
  // sigma_correlation tests the callback first, so a slot that held one earlier would go on using
  // it if this were not cleared.
  entry.callback = nullptr;
  entry.datum = -1;
  return 0;
}

double sigma_power_law(const double* T, const int* index, const int* e) {
  const double* row = sigma_power_row(*index);
  const TpfEosRecord* r = tpf_get_eos(*e);
  // Two fluid numbers replace the critical temperature of their record, so the point where this
  // law reaches 0 can differ from that of sigma_correlation.
  const double Tc = r->fluidNumber == 20 ? 395.37 : r->fluidNumber == 6 ? 730.15 : r->critT;
  // The strict comparison keeps the base of the power positive. Row 0 at half of Tc gives 0.06016
  // * 0.5^1.26, about 0.0251 N/m.
  return Tc > *T ? row[0] * std::pow(1 - *T / Tc, row[1]) : 0;
}

double sigma_correlation(const double* T, const int* index, const int* e) {
  TpfCheckModel(*index, TPF_SIGMA_ROWS, "surface-tension");
  const double Tc = tpf_get_eos(*e)->critT;
  if (*T > Tc) return 0;
  const double t = 1 - *T / Tc;
  if (*index < TPF_SIGMA_FIRST_USER) return Correlation(*index, t, *T);
  TpfSigmaEntry& entry = Record()->entries[*index];
  // The callback receives the address of the record's own copy of datum, so the variable passed at
  // registration need not stay alive.
  if (entry.callback) return entry.callback(&entry.datum, T);
  return EvaluateExpression(entry.expression, T);
}
