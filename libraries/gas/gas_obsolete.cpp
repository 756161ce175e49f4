// Registration of gases in the older data forms: constant cp and cv, the 7-coefficient NASA
// format of a real gas (and the update of its cp ranges), and the cp polynomial about a
// reference temperature. Their viscosity and conductivity follow the old laws.
#include <cstdio>
#include <cstdlib>

#include "gas_internal.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"

namespace {

TpGas* CreateOldFormGas(int index, const char* name) {
  const int kind = TPGAS_OBSOLETE_V1500;
  TpGas* gas = yebcgp(index, nullptr, nullptr, &kind);
  CopyGasName(gas->name, name);
  return gas;
}

// Range count 3 with the bounds [T1, T2] and no blocks: the old laws need only their span.
void SetOldLawBounds(int32_t& rangeCount, double*& bounds, double**& blocks, double*& boundStore,
                     double**& blockStore, int32_t& blockStoreCount, double T1, double T2) {
  if (blockStore)
    for (int k = 0; k < blockStoreCount; ++k) std::free(blockStore[k]);
  std::free(blockStore);
  blockStore = nullptr;
  blockStoreCount = 0;
  boundStore = static_cast<double*>(KorRealloc(boundStore, 2 * sizeof(double), "SetOldLawBounds"));
  boundStore[0] = T1;
  boundStore[1] = T2;
  rangeCount = 3;
  bounds = boundStore;
  blocks = blockStore;
}

}  // namespace

void SetGasOldLaws(TpGas* gas, double T1, double T2, const double* mu, const double* lambda) {
  SetOldLawBounds(gas->muRangeCount, gas->muBounds, gas->muBlocks, gas->muBoundStore,
                  gas->muBlockStore, gas->muBlockStoreCount, T1, T2);
  SetOldLawBounds(gas->lamRangeCount, gas->lamBounds, gas->lamBlocks, gas->lamBoundStore,
                  gas->lamBlockStore, gas->lamBlockStoreCount, T1, T2);
  for (int j = 0; j < kOldLawSize; ++j) {
    gas->muOldLaw[j] = mu[j];
    gas->lamOldLaw[j] = lambda[j];
  }
}

namespace {

// Old laws of a transport array: factors at 5 and 6, polynomials at 12..14 and 15..17 about
// the reference temperature at 2, span from 7 to 8.
void SetOldLawsFromArray(TpGas* gas, const double* t) {
  const double mu[kOldLawSize] = {t[5], t[12], t[13], t[14], t[2]};
  const double lambda[kOldLawSize] = {t[6], t[15], t[16], t[17], t[2]};
  SetGasOldLaws(gas, t[7], t[8], mu, lambda);
}

[[noreturn]] void NonPositiveViscosity(int index) {
  KorFprintf(stderr, "\nError in pneumatic data of gas %d.\n", index);
  KorFprintf(stderr, "\nAbsolute viscosity should be greater than zero.");
  KorExit(1);
}

// Two cp ranges from the low and high 7-coefficient sets of a thermodynamic array.
void SetNasa7CpRanges(const double* thermo, int index) {
  double data[1 + 3 + 2 * kNasaBlockSize] = {2, thermo[2], thermo[4], thermo[3]};
  for (int j = 0; j < 7; ++j) {
    data[4 + 2 + j] = thermo[12 + j];
    data[4 + kNasaBlockSize + 2 + j] = thermo[5 + j];
  }
  SetGasCpRanges(data, 1, index);
}

// The closing fields of the perfect-gas old forms.
void SetPerfectOldForm(TpGas* gas, int dataForm, double eosTmin, double eosTmax) {
  gas->dataForm = dataForm;
  gas->eosind = EOSIND_PERFECT;
  gas->lawHandle = -1;
  gas->eosTmin = eosTmin;
  gas->eosTmax = eosTmax;
  gas->acentric = 0;
}

void SetConstantGas(double cp, double cv, double mu, double lambda, const char* name, int index) {
  TpGas* gas = CreateOldFormGas(index, name);
  const double r = cp - cv;
  *gas->gasConstant = r;
  *gas->molarMass = kGasUniversalConstant / r;
  // Two equal ranges around a filler bound that the domain of this kind skips.
  double data[1 + 3 + 2 * kNasaBlockSize] = {2, 100, 10, 1000};
  data[4 + 2] = data[4 + kNasaBlockSize + 2] = cp / r;
  SetGasCpRanges(data, 0, index);
  if (mu <= 0) NonPositiveViscosity(index);
  const double muLaw[kOldLawSize] = {mu, 0, 0, 0, 300};
  const double lambdaLaw[kOldLawSize] = {lambda, 1, 0, 0, 300};
  SetGasOldLaws(gas, 100, 1000, muLaw, lambdaLaw);
  SetPerfectOldForm(gas, 1, 100, 1000);
}

}  // namespace

int yeb_register_cst_gas_(double cp, double cv, double mu, double lambda, const char* name,
                          int index) {
  SetConstantGas(cp, cv, mu, lambda, name, index);
  return 0;
}

int yeb_register_cst_gas_domain_(double cp, double cv, double mu, double lambda, double Tmin,
                                 double Tmax, int index) {
  char name[64];
  std::snprintf(name, sizeof name, "gas with index = %d", index);
  SetConstantGas(cp, cv, mu, lambda, name, index);
  TpGas* gas = GetTpGas(index);
  gas->eosTmin = Tmin;
  gas->eosTmax = Tmax;
  gas->cpBounds[0] = Tmin;
  gas->cpBounds[2] = Tmax;
  return 0;
}

int yeb_register_nasa7_gas_(const char* name, const double* eosData, const double* thermo,
                            const double* transport, const int* eosind, const int* index) {
  TpGas* gas = CreateOldFormGas(*index, name);
  gas->eosind = *eosind;
  *gas->molarMass = eosData[0];
  *gas->gasConstant = kGasUniversalConstant / eosData[0];
  const double eos[8] = {double(*eosind), eosData[0], eosData[1], eosData[2],
                         eosData[3],      eosData[4], eosData[5], 999999999999999.0};
  SetGasEosConstants(eos, *index);
  KorFprintf(stdout, "\nEoS validity domain for real gas %d: [Tmin = %.3f K ; Tmax = %.3f K]\n",
             *index, gas->eosTmin, gas->eosTmax);
  SetNasa7CpRanges(thermo, *index);
  SetOldLawsFromArray(gas, transport);
  gas->lawHandle = -1;
  gas->dataForm = 0;
  return 0;
}

int yeb_update_nasa7_cp_(const double* thermo, int index) {
  SetNasa7CpRanges(thermo, index);
  TpGas* gas = GetTpGas(index);
  gas->dataForm = 3;
  gas->acentric = 0;
  return 0;
}

int yeb_register_poly_gas_(const double* poly, const char* name, int index) {
  TpGas* gas = CreateOldFormGas(index, name);
  const double r = poly[4];
  *gas->gasConstant = r;
  *gas->molarMass = kGasUniversalConstant / r;
  gas->muOldLaw[0] = poly[5];
  gas->lamOldLaw[0] = poly[6];
  if (poly[5] <= 0) NonPositiveViscosity(index);
  SetOldLawsFromArray(gas, poly);
  // cp = f (k0 + k1 (T - Tref) + k2 (T - Tref)^2) expanded in T, with h(Tref) = cp(Tref) Tref.
  const double Tref = poly[2], f = poly[3], k0 = poly[9], k1 = poly[10], k2 = poly[11];
  double block[kNasaBlockSize] = {};
  block[2] = f * (k0 - k1 * Tref + k2 * Tref * Tref) / r;
  block[3] = f * (k1 - 2 * k2 * Tref) / r;
  block[4] = f * k2 / r;
  block[7] = f * k0 * Tref / r - block[2] * Tref - block[3] * Tref * Tref / 2 -
             block[4] * Tref * Tref * Tref / 3;
  double data[1 + 3 + 2 * kNasaBlockSize] = {2, poly[7], 10, poly[8]};
  for (int j = 0; j < kNasaBlockSize; ++j) data[4 + j] = data[4 + kNasaBlockSize + j] = block[j];
  SetGasCpRanges(data, 1, index);
  SetPerfectOldForm(gas, 2, 0, 1e15);
  return 0;
}
