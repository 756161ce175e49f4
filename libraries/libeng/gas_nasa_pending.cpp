// NASA-model gases are evaluated by the gas library; until its NASA path is linked here a
// NASA gas stops the run.
#include "gas_internal.h"

namespace {

[[noreturn]] double Unavailable() {
  KorFprintf(stderr, "\nNASA gas properties are not available in this build.\n");
  KorExit(1);
}

}  // namespace

double EngNasaCp(const EngGas&, double, double) { Unavailable(); }
double EngNasaEnthalpy(const EngGas&, double, double) { Unavailable(); }
double EngNasaMu(const EngGas&, double, double) { Unavailable(); }
double EngNasaLambda(const EngGas&, double, double) { Unavailable(); }
double EngNasaEnthalpyConstant(const EngGas&, double) { Unavailable(); }
int EngBuildNasaGas(int32_t (*)[ENG_MIXTURES], EngGas**, char**, const int32_t*, const double*,
                    const char*, double*, double*, double*, double*, const int*, const int*) {
  Unavailable();
}
