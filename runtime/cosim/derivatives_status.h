// Directional derivatives from the linearisation matrices, the status queries, and the
// calls the modelling-tool units refuse or do not support.
#pragma once

#include <cstdint>

#include "fmi2_api.h"

fmi2Status CosimGetDirectionalDerivative(fmi2Component c, const fmi2ValueReference unknowns[],
                                         size_t nUnknown, const fmi2ValueReference knowns[],
                                         size_t nKnown, const fmi2Real seeds[], fmi2Real results[]);
// States out: the unit's state count. The result of SetLADetails (-1 for failure).
int setLADetailsFromIO(int inputCount, int outputCount, const int* inputPositions,
                       const int* outputPositions, int* states);
// A, B, C and D of the current system at its present point, each as rows x columns
// doubles with entry (r, c) at c * rows + r. 1 on success, 0 on failure.
int getPartialDerivatives(double* A, double* B, double* C, double* D);

// The status kind as the master passed it, any integer (fmi2ArgumentBits).
inline int32_t StatusKindOf(const fmi2StatusKind& kind) { return fmi2ArgumentBits(kind); }

// The kind as the master passed it (StatusKindOf); one outside the four gives 2 without a line.
fmi2Status CosimGetRealStatus(fmi2Component c, int32_t kind, fmi2Real* value);
fmi2Status CosimGetBooleanStatus(fmi2Component c, int32_t kind, fmi2Boolean* value);
// Status 2 with a warning line naming exportName.
fmi2Status CosimRefuseStatus(fmi2Component c, const char* exportName);
// Status 1 with a warning line naming exportName; no output is written.
fmi2Status CosimNotSupported(fmi2Component c, const char* exportName);
fmi2Status CosimReset(fmi2Component c);
