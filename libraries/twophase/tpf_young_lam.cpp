// Younglove thermal conductivity: a modified Eucken dilute-gas term plus a rational residual
// term in the molar density; one built-in slot and ten user slots.
#include <cstdlib>

#include "korcore.h"
#include "table.h"
#include "tpf_internal.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

int younglamIndex = -1;

// Filled by position, so the values must keep the order of TpfYounglamSlot's members.
constexpr TpfYounglamSlot kBuiltin = {113.55,
                                      600.0,
                                      35000.0,
                                      12.89,
                                      0.509217,
                                      418.0,
                                      1.449797353,
                                      -0.1685643887,
                                      {0.004307008989, -1.509010974, 469.3712392, -0.0003554280979,
                                       0.1841552874, -38.92338766, -0.09354624917, 7.11433059}};

// The user slots 1..10, zero until registered.
TpfYounglamSlot userSlots[TPF_YOUNGLAM_SLOTS - 1];

// After a reset slots are handed out from 1 again; the old contents of userSlots stay until
// younglam_user_init writes over them.
void ResetYounglam(int, void* record) {
  if (auto* y = static_cast<TpfYounglam*>(record)) y->count = 0;
}

TpfYounglam* Record() {
  InitGlobalTPFYounglamIfNecessary();
  return static_cast<TpfYounglam*>(TpfFindModuleRecord(&younglamIndex));
}

// Slots 1 to 10 map to array indices 0 to 9; the built-in slot 0 is tested as -1, outside the
// range given to TpfCheckModel.
TpfYounglamSlot* UserSlot(int slot) {
  TpfCheckModel(slot - 1, TPF_YOUNGLAM_SLOTS - 1, "Younglove conductivity user");
  return &userSlots[slot - 1];
}

}  // namespace

TpfYounglam* InitGlobalTPFYounglam() {
  return static_cast<TpfYounglam*>(TpfModuleRecord(
      &younglamIndex, "TPF_younglam", "InitGlobalTPFYounglam", sizeof(TpfYounglam), ResetYounglam));
}

void InitGlobalTPFYounglamIfNecessary() {
  if (!TpfFindModuleRecord(&younglamIndex)) InitGlobalTPFYounglam();
}

const TpfYounglamSlot* younglam_slot(int slot) {
  TpfCheckModel(slot, TPF_YOUNGLAM_SLOTS, "Younglove conductivity");
  return slot == 0 ? &kBuiltin : UserSlot(slot);
}

// The count is also the number of the last slot handed out: 9 goes to 10, but from 10 the next
// number 11 fails the test, so the count stays 10 and the result is -1.
int younglam_new_user_fluid() {
  TpfYounglam* record = Record();
  const int r = record->count + 1;
  if (r < TPF_YOUNGLAM_SLOTS) {
    record->count = r;
    return r;
  }
  KorFprintf(stderr,
             "\nReaching the maximum number of TPF Younglove thermal conductivity user fluids "
             "(%d).\n",
             record->count);
  return -1;
}

// The limits, ljSigma and ljEpsK are stored before the file is read, so they stay set even when -1
// comes back; F1, F2 and a change only once at least ten values have been read.
int younglam_user_init(const int* slot, const double* minT, const double* maxT, const double* maxP,
                       const double* maxRho, const double* sigma, const double* epsK,
                       const char* file) {
  TpfYounglamSlot* s = UserSlot(*slot);
  s->minT = *minT;
  s->maxT = *maxT;
  s->maxP = *maxP;
  s->maxRho = *maxRho;
  s->ljSigma = *sigma;
  s->ljEpsK = *epsK;
  int count = 0;
  double* values = nullptr;
  rtable0d(file, &count, &values);
  if (count < 0) {
    KorFprintf(stderr, "\nUnable to read user TPF Younglove lambda coefficients.\n");
    return -1;
  }
  if (count < 10) {
    std::free(values);
    KorFprintf(stderr, "\nNeed 10 coefficient for TPF Younglove lambda.\n");
    return -1;
  }
  s = UserSlot(*slot);
  s->F1 = values[0];
  s->F2 = values[1];
  for (int i = 0; i < 8; ++i) s->a[i] = values[2 + i];
  std::free(values);
  return 0;
}

double younglam_lambda(const double* T, const double* rho, const int* slot, const int* e) {
  const TpfYounglamSlot* s = younglam_slot(*slot);
  const double M = tpf_get_eos(*e)->molarMassT;
  // Gas constant per kilogram with M in g/mol: M = 100 gives 83.1434 J/(kg K). cv0 must be in the
  // same unit.
  const double R = 8.31434 / M * 1000;
  // These model numbers are fixed for every slot; the slot supplies only ljEpsK, F1, F2 and a.
  const int dilute = 7, set = 3;
  const double eta0 = compmu_mu_dilute(T, &dilute, e);
  const double cv0 = TpfNeed(tpf_models.idealGas.young2Cv0, "young2_cv0")(T, &set, e);
  const double cp0 = cv0 + R;
  const double Tstar = *T / s->ljEpsK;
  // At cp0 = 2.5 R, the monatomic value, the second part vanishes and 3.75 R eta0 remains.
  const double lambda0 = eta0 * (3.75 * R + (cp0 - 2.5 * R) * (s->F1 + s->F2 / Tstar));
  // Molar density in mol/L: 1000 kg/m3 at M = 100 g/mol gives 10.
  const double x = *rho * 0.001 / M * 1000;
  const double* a = s->a;
  const double K1 = a[0] + (a[1] + a[2] / *T) / *T;
  const double K2 = a[3] + (a[4] + a[5] / *T) / *T;
  const double K3 = a[6] + a[7] / *T;
  // The residual carries a factor x, so it fades with falling density and leaves lambda0.
  return lambda0 + (K1 + K2 * x) * x / (1 + K3 * x);
}
