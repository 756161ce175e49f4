// Registration of a gas in its current form: equation-of-state data, NASA cp ranges and NASA
// transport ranges; the constants of the cubic equations from the critical point; and the
// gas on a two-phase fluid, whose properties the two-phase library gives.
#include "gas_internal.h"
#include "korexit.h"
#include "kormessage.h"
#include "twophase.h"

void SetGasEosConstants(const double* eosData, int index) {
  TpGas* gas = GetTpGas(index);
  gas->eosind = RoundedCount(eosData[0]);
  const double M = eosData[1];
  const double r = kGasUniversalConstant / M;
  *gas->molarMass = M;
  *gas->gasConstant = r;
  const double Tc = eosData[2], pc = eosData[3], omega = eosData[4];
  gas->acentric = omega;
  gas->eosTmin = eosData[5];
  gas->eosTmax = eosData[6];
  gas->extraConstant = eosData[7];
  double a = 0, b = 0, m = 0;
  const double rTc = r * Tc;
  switch (gas->eosind) {
    case EOSIND_VDW:
      a = 27 * rTc * rTc / (64 * pc);
      b = rTc / (8 * pc);
      break;
    case EOSIND_RK:
      a = 0.42748024 * rTc * rTc * std::sqrt(Tc) / pc;
      b = 0.08664035 * rTc / pc;
      break;
    case EOSIND_SRK:
      a = 0.42748024 * rTc * rTc / pc;
      b = 0.08664035 * rTc / pc;
      m = 0.48 + 1.574 * omega - 0.176 * omega * omega;
      break;
    case EOSIND_PR:
      a = 0.457235583 * rTc * rTc / pc;
      b = 0.07779607 * rTc / pc;
      m = 0.37464 + 1.54226 * omega - 0.26992 * omega * omega;
      break;
    default:
      break;
  }
  double* c = gas->eosConstants;
  c[0] = a;
  c[1] = b;
  c[2] = m;
  c[3] = Tc;
  // A volume solved with the old constants must not be handed out for the new ones.
  ResetGasVolumeCache(gas);
}

int yeb_register_gas_(const double* eosData, const double* cpData, const double* muData,
                      const double* lambdaData, const char* name, const int* index,
                      const char* submodelName, const int* instance) {
  const int kind = TPGAS_NORMAL;
  TpGas* gas = yebcgp(*index, submodelName, instance, &kind);
  CopyGasName(gas->name, name);
  SetGasEosConstants(eosData, *index);
  SetGasCpRanges(cpData, 2, *index);
  SetGasMuRanges(muData, *index);
  SetGasLambdaRanges(lambdaData, *index);
  return 0;
}

TpGas* yeb_register_tpf_gas_(const char* name, const int* index, const int* fluidNumber,
                             const int* referenceMode, const double* referenceState,
                             const int* variant, const int* instance) {
  const int kind = TPGAS_TPF;
  TpGas* gas = yebcgp(*index, "DARUV05", nullptr, &kind);
  CopyGasName(gas->name, name);

  // The fluid is loaded as a pneumatic fluid: its index of fluid is the gas index.
  tpf_init_globals();
  const int slot = tpfkor_props_init_3_(fluidNumber, index, variant, instance);
  const double noFile = 0.0, T0 = 273.15;
  const int mode = 1, option = 1, libIndex = 1;
  if (tpf_load_init_lib_(fluidNumber, &slot, &noFile, &T0, &mode, &option, &libIndex) == 2) {
    KorFprintf(stderr, "\nFatal error while trying creating the %s gas (TPF fluid properties).\n",
               gas->name);
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  }
  gas->tpfSlot = slot;
  const double Tref = referenceState[0] + 273.15;
  tpf_set_hs_ref_(&Tref, &referenceState[1], &referenceState[2], &referenceState[3], referenceMode,
                  &slot);
  gas->extraConstant = referenceState[4];

  const TpfEosRecord* eos = tpf_get_first_eos(slot);
  *gas->gasConstant = eos->specificGasConstant;
  *gas->molarMass = kGasUniversalConstant / eos->specificGasConstant;
  gas->eosTmin = eos->minT;
  gas->eosTmax = eos->maxT;
  KorFprintf(stdout, "\nEoS validity domain for real gas %d: [Tmin = %.3f K ; Tmax = %.3f K].\n",
             *index, gas->eosTmin, gas->eosTmax);
  gas->acentric = 0;
  return gas;
}
