// Default property functions of a user-defined gas. They are weak so that a model's own
// functions of the same names take their place at link time.
#include "gas_library.h"

#define GAS_USER_DEFAULT(name) \
  __attribute__((weak)) double name(const double*, const double*, const int*) { return 1.0; }
GAS_USER_DEFAULT(UserGasRho)
GAS_USER_DEFAULT(UserGasCp)
GAS_USER_DEFAULT(UserGasCv)
GAS_USER_DEFAULT(UserGasH)
GAS_USER_DEFAULT(UserGasS)
GAS_USER_DEFAULT(UserGasMu)
GAS_USER_DEFAULT(UserGasLambda)
GAS_USER_DEFAULT(UserGasDrhodp)
GAS_USER_DEFAULT(UserGasDrhodT)
GAS_USER_DEFAULT(UserGasDhdp)
#undef GAS_USER_DEFAULT

__attribute__((weak)) double UserGasUnary(const double*) { return 1.0; }
