// Registration of a gas in its current form: equation-of-state data, NASA cp ranges and NASA
// transport ranges; the constants of the cubic equations from the critical point; and the
// gas on a two-phase fluid, which this build refuses.
#include "gas_internal.h"
#include "korexit.h"
#include "kormessage.h"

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

TpGas* yeb_register_tpf_gas_(const char* name, const int* index, const int* /*fluidNumber*/,
                             const int* /*referenceMode*/, const double* /*referenceState*/,
                             const int* /*variant*/, const int* /*instance*/) {
  const char* shown = name ? name : "undefined name";
  KorFprintf(stderr,
             "\nThe gas %s (index %d) rests on a two-phase fluid: such gases cannot be "
             "registered in this build.\n",
             shown, *index);
  KorFprintf(stderr, "\nFatal error while trying creating the %s gas (TPF fluid properties).\n",
             shown);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}
