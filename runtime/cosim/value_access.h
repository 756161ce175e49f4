// Value references of the modelling-tool units and the typed get and set exports.
//
// A reference holds its kind in bits 27 to 29 and its index in the other bits; bit 31
// marks a wrong reference and bit 30 is out of every range.
#pragma once

#include <cstdint>

#include "fmi2_api.h"

struct ComponentInstance;

constexpr int kKindVariable = 0;
constexpr int kKindInput = 1;
constexpr int kKindOutput = 2;
constexpr int kKindParameter = 3;
constexpr int kKindSolverSetting = 4;
constexpr int kKindGlobalParameter = 5;
constexpr int kKindState = 6;
constexpr int kKindDerivative = 7;

struct DecodedReference {
  bool wrong;  // bit 31 set
  int kind;
  uint32_t index;
};

constexpr fmi2ValueReference ValueReference(int kind, uint32_t index) {
  return (static_cast<uint32_t>(kind) << 27) | index;
}
DecodedReference DecodeValueReference(fmi2ValueReference reference);

// Releases every text of the pool and makes a pool of count empty entries: 0, or 3 when
// memory runs out.
int RenewStringPool(ComponentInstance* instance, uint64_t count);

fmi2Status CosimGetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[]);
fmi2Status CosimSetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                        const fmi2Real value[]);
fmi2Status CosimGetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                           fmi2Integer value[]);
fmi2Status CosimSetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                           const fmi2Integer value[]);
fmi2Status CosimGetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                           fmi2Boolean value[]);
fmi2Status CosimSetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                           const fmi2Boolean value[]);
fmi2Status CosimGetString(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                          fmi2String value[]);
fmi2Status CosimSetString(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                          const fmi2String value[]);
