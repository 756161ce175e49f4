// Start-value pass of the steering model: constants, start variables, every state at its
// start, the gear geometry at that start, the relations of backlash and friction once, and the
// initial friction mode. Runs with every floating-point exception masked: a bad parameter
// gives infinities here and is caught by the trapped initialization pass.
#include <cmath>

#include "model_internal.h"
#include "nuv_curves.h"
#include "nuv_fp_traps.h"
#include "steering_model.h"

namespace steering_model {

namespace {

int32_t StartValuesPass(void* context) {
  auto* sd = static_cast<NUV_SystemData*>(context);
  View m(sd);
  double* v = m.v;
  double* it = m.it;
  double* x = m.x;
  int32_t* iv = m.iv;
  NUV_MessageData* md = &sd->messages;

  // Constants, start values and parameters.
  it[0] = it[1] = it[7] = it[6] = it[4] = 0.0;
  v[111] = 8.0;
  v[33] = 0.15;
  v[104] = it[5] = v[103] = it[3] = 0.0;
  v[0] = v[1] = v[9] = v[8] = 0.0;
  v[6] = 6.0;
  v[5] = 0.0;
  v[4] = 1e-08;
  v[39] = v[33];
  v[157] = m.p[3];
  v[156] = m.p[2];
  v[155] = m.p[1];
  v[34] = v[33];

  // Integer variables; the companions of the states copy their neighbours; discrete states.
  for (int32_t k = 0; k <= 24; ++k) iv[k] = 1;
  iv[10] = 0;
  iv[12] = 12;
  for (int32_t k = 27; k <= 32; ++k) iv[k] = 0;
  for (int32_t k : {2, 4, 6, 8, 13, 15, 19, 21}) iv[k] = iv[k + 1];
  m.z[0] = 0;
  m.pz[0] = 0;
  m.pz[0] = iv[10];
  m.z[3] = 12;  // friction mode not yet decided
  m.pz[3] = 12;

  // States from their start variables.
  v[146] = v[0];
  x[3] = v[146];
  v[145] = v[1];
  x[7] = v[145];
  v[113] = v[9];
  x[0] = v[113];
  v[112] = v[8];
  x[4] = v[112];
  v[14] = v[0];
  x[2] = v[14];
  v[13] = v[1];
  x[6] = v[13];
  v[11] = v[0];
  x[1] = v[11];
  v[10] = v[1];
  x[5] = v[10];

  v[228] = it[4] * kCos22;
  v[222] = it[4] * kSin22;
  v[119] = it[7] * 0.0015;
  v[108] = v[111] * it[4];
  v[40] = v[34];
  v[161] = v[156] / v[157];
  v[160] = v[155] / v[157];

  // Gear geometry at the start; no end stop is engaged (pre_z[0] is 0).
  GearGeometry(sd, true);
  v[38] = 0.0;
  v[37] = 0.0;
  v[30] = 0.0;
  v[226] =
      NUV_CurveSecondDerivative(&sd->curves[2], sd->curveStates[2], md, nullptr, x[0], x[4], it[4]);
  v[221] = -v[226];
  const double c = std::cos(v[60]), s = std::sin(v[60]);
  v[220] = s * (v[219] * v[219]) - c * v[221];
  v[225] = (s * v[221] / (c * c) + v[219] * v[219] / c) * 0.024 +
           v[219] * 0.048 * s * v[219] * s / (c * c * c);
  v[224] = -(c * (v[219] * v[219]) + s * v[221]);
  v[227] = x[5] * 2.0 * v[213] + x[1] * v[225] + v[71] * it[7];
  v[223] = v[227] - v[228];

  // Transfer-function output at the start.
  v[165] = 0.0;
  it[2] = 0.0;
  v[158] = 0.0;
  v[159] = 0.0;
  iv[25] = 1;
  v[158] = 0.0;
  double sums[2] = {0.0, 0.0};
  TransferFunctionRows(sd, sums);
  v[165] = sums[0] + v[158];
  it[2] = sums[1] + v[159];

  // Tooth contact, flank forces and the inputs of the friction element.
  ToothContact(sd);
  FrictionLimits(sd);
  v[181] = v[47] * kCos20;
  FlankForces(sd);
  v[21] = m.u[1] - (v[53] + v[30] + v[108]);
  UndecidedFrictionRelations(sd, false);
  FrictionForce(sd, nullptr);

  v[106] = 0.0;
  v[107] = 0.0;
  v[105] = 0.0;
  if (CalcModeIs(sd, "residuals")) v[105] = v[207];

  // Initial friction mode (6 no friction, 3 sliding forward, 1 backward, 2 stuck); pre_z[3]
  // stays 12.
  FrictionTransitions(sd, iv[12], false, true, false, nullptr);
  return 0;
}

}  // namespace
}  // namespace steering_model

int32_t NUV_ModelStartValues(NUV_SystemData* sd) {
  return NUV_GuardedCall(&sd->messages, NUV_GUARD_MASK, steering_model::StartValuesPass, sd);
}
