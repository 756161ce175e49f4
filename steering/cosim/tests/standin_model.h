// A small stand-in for a generated steering-type model, filling the same slots and tables:
//   x0' = a (u0 - x0)                 first-order lag of the input "angle"; torque = k x0
//   x1' = engaged ? 0 : u1            the "rack" moves with the input "force" until the stop L
//   x2' = u0                          integral of the angle, starting at 0.25 (state table)
// with engaged = (x1 > L) and (u1 > 0), two relations with hysteresis, the discrete integer
// z0 = engaged, and z1 that flips at every event pass when the parameter "chatter" is 1; a negative
// one fails the model code as an external function does (ModelicaFormatError). The initialization
// equations put the lag at rest (x0 = u0) and the rack at 0. The model asks to terminate when x2
// exceeds the parameter "stopAt"; a non-finite input fails its passes.
#pragma once

#include "nuv_cosim_slave.h"

namespace standin {

constexpr const char* kGuid = "{5D0C7B2E-9A41-4F36-B8E2-0C1D2E3F4A5B}";

// Parameters (real, in table order) and their start values.
enum { kRate = 0, kGain = 1, kStop = 2, kStopAt = 3, kChatter = 4, kRealParameters = 5 };
constexpr double kStartRate = 2.0;
constexpr double kStartGain = 3.0;
constexpr double kStartStop = 1.0;
constexpr double kStartX2 = 0.25;
constexpr const char* kStartLabel = "stand-in";

constexpr fmi2ValueReference kAngle = NUV_ValueReference(NUV_VR_INPUT, 0);
constexpr fmi2ValueReference kForce = NUV_ValueReference(NUV_VR_INPUT, 1);
constexpr fmi2ValueReference kTorque = NUV_ValueReference(NUV_VR_OUTPUT, 0);
constexpr fmi2ValueReference kPosition = NUV_ValueReference(NUV_VR_OUTPUT, 1);
constexpr fmi2ValueReference kRateVr = NUV_ValueReference(NUV_VR_PARAMETER, kRate);
constexpr fmi2ValueReference kGainVr = NUV_ValueReference(NUV_VR_PARAMETER, kGain);
constexpr fmi2ValueReference kStopVr = NUV_ValueReference(NUV_VR_PARAMETER, kStop);
constexpr fmi2ValueReference kStopAtVr = NUV_ValueReference(NUV_VR_PARAMETER, kStopAt);
constexpr fmi2ValueReference kChatterVr = NUV_ValueReference(NUV_VR_PARAMETER, kChatter);
constexpr fmi2ValueReference kLabelVr = NUV_ValueReference(NUV_VR_PARAMETER, 0);
constexpr fmi2ValueReference kEngagedVr = NUV_ValueReference(NUV_VR_DISCRETE_STATE, 0);
constexpr fmi2ValueReference kIntegralVr = NUV_ValueReference(NUV_VR_STATE, 2);

const NUV_ModelFunctions& Functions();
const NUV_ModelTables& Tables();
const NUV_UnitModel& UnitModel();

}  // namespace standin
