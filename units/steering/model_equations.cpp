// Main equation pass of the steering model: derivatives, algebraic variables and zero
// functions from the states, the inputs and the discrete integers; the gear loop of rack
// inertia, pinion inertia and flank friction solved as a mixed block in every pass.
#include <cmath>

#include "model_internal.h"
#include "nuv_curves.h"
#include "nuv_fp_traps.h"
#include "nuv_messages.h"
#include "steering_model.h"

namespace steering_model {

namespace {

// Block 2: unknowns it[6] (friction force of the right flank), it[4] (rack acceleration),
// it[5] (sliding acceleration), it[3] (friction state), it[7] (pinion-shaft acceleration).
constexpr int32_t kUnknowns[5] = {6, 4, 5, 3, 7};
constexpr int32_t kRelations[43] = {50, 51, 52, 53, 54, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                    22, 23, 39, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                    36, 37, 38, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
constexpr int32_t kDiscretes[2] = {3, 4};

// Partial derivatives by the unknowns, kept in groups of five from v[323] on.
enum {
  kDFi = 323,
  kDFfrl = 328,
  kDFrack = 333,
  kDTa = 338,
  kDFres = 343,
  kDdds1 = 348,
  kDv223 = 353
};

}  // namespace

int32_t EvaluateGearBlock(NUV_SystemData* sd, bool jacobian) {
  View m(sd);
  double* v = m.v;
  double* it = m.it;
  const double* x = m.x;
  NUV_Block* b = &sd->blocks[2];
  NUV_MessageData* md = &sd->messages;
  const bool allowed = SwitchingAllowed(sd, b);

  v[119] = it[7] * 0.0015;
  v[108] = it[4] * v[111];
  UndecidedFrictionRelations(sd, allowed);
  double dFi = 0.0;
  FrictionForce(sd, &dFi);

  // The left flank carries the friction force the right one does not.
  double dFfrl[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  if (!(v[46] > 0.0)) {
    it[1] = 0.0;
  } else if (v[47] > 0.0) {
    it[1] = v[98] - it[6];
    dFfrl[0] = -1.0;
    dFfrl[3] = dFi;
  } else {
    it[1] = v[98];
    dFfrl[3] = dFi;
  }

  v[106] = 0.0;
  v[107] = 0.0;
  v[105] = 0.0;
  if (CalcModeIs(sd, "residuals")) v[105] = v[207];
  FrictionTransitions(sd, m.pz[3], allowed, allowed, true, nullptr);

  // Flank forces along the pinion, and the balances of pinion shaft and rack.
  FlankForces(sd);
  it[0] = -(v[119] + v[12] + v[203]);
  v[21] = m.u[1] - (v[30] + v[53] + v[108]);

  // Second derivatives of the gear kinematics.
  v[228] = it[4] * kCos22;
  v[222] = it[4] * kSin22;
  v[226] =
      NUV_CurveSecondDerivative(&sd->curves[2], sd->curveStates[2], md, nullptr, x[0], x[4], it[4]);
  v[221] = -v[226];
  const double cb = std::cos(v[60]), sb = std::sin(v[60]);
  v[220] = sb * (v[219] * v[219]) - cb * v[221];
  v[225] = v[219] * 0.048 * sb * v[219] * sb / (cb * cb * cb) +
           (v[230] * v[221] * sb + v[219] * v[219] / cb) * 0.024;
  v[224] = -(cb * (v[219] * v[219]) + sb * v[221]);
  v[227] = x[5] * 2.0 * v[213] + x[1] * v[225] + v[71] * it[7];
  v[223] = v[227] - v[228];

  const bool stuck = FrictionStuck(sd);
  const bool rightOnly = v[47] > 0.0 && !(v[46] > 0.0);
  const bool both = v[46] > 0.0 && v[47] > 0.0;
  // Stuck with neither flank pressed, the element has no force to hold the flanks together:
  // the friction force is out of the balances, so the sliding acceleration follows the
  // kinematics alone and the friction state, the force scaled, is 0, until the event at which
  // the element lets go. Holding the acceleration at 0 there would leave the block singular.
  const bool unloaded = stuck && !(v[46] > 0.0) && !(v[47] > 0.0);
  double* r = b->residual;
  r[0] = unloaded ? it[3] : it[5] - (stuck ? 0.0 : it[3]);
  r[1] = it[6] - (rightOnly ? v[98] : (both ? v[47] * it[1] / v[46] : 0.0));
  r[2] = it[4] - v[21] / v[24];
  r[3] = it[7] - it[0] / v[15];
  r[4] = it[5] - ((v[217] * v[216] + v[218] * v[214]) * -2.0 -
                  (v[222] * v[86] + v[168] * v[223] + v[178] * v[220] + v[198] * v[224]));
  if (!jacobian) return 0;

  // Exact partial derivatives with the friction mode, the relations and the flank cases as they
  // are. The curve term v[226] is linear in the rack acceleration with the slope of the curve.
  const double slope =
      NUV_CurveSecondDerivative(&sd->curves[2], sd->curveStates[2], md, nullptr, x[0], 0.0, 1.0);
  double* jac = b->jacobian;
  for (int32_t j = 0; j < 5; ++j) {
    const double isFfrr = j == 0 ? 1.0 : 0.0, isAcc = j == 1 ? 1.0 : 0.0,
                 isSlide = j == 2 ? 1.0 : 0.0, isState = j == 3 ? 1.0 : 0.0,
                 isOmDot = j == 4 ? 1.0 : 0.0;
    const double dFiJ = isState * dFi;
    const double dSum = dFfrl[j] + isFfrr;  // both flank friction forces together
    const double dFrack = -kSin22 * v[86] * dSum + kCos22 * v[168] * dSum;
    const double dTauGear = -v[71] * v[168] * dSum;
    const double dTa = -(0.0015 * isOmDot + dTauGear);
    const double dFres = -(dFrack + v[111] * isAcc);
    const double d221 = -slope * isAcc;
    const double d220 = -cb * d221;
    const double d225 = 0.024 * v[230] * sb * d221;
    const double d224 = -sb * d221;
    const double d227 = x[1] * d225 + v[71] * isOmDot;
    const double d223 = d227 - kCos22 * isAcc;
    const double dShare = rightOnly ? dFiJ : (both ? v[47] / v[46] * dFfrl[j] : 0.0);
    v[kDFi + j] = dFiJ;
    v[kDFfrl + j] = dFfrl[j];
    v[kDFrack + j] = dFrack;
    v[kDTa + j] = dTa;
    v[kDFres + j] = dFres;
    v[kDdds1 + j] = d227;
    v[kDv223 + j] = d223;
    double* col = jac + 5 * j;
    col[0] = unloaded ? isState : isSlide - (stuck ? 0.0 : isState);
    col[1] = isFfrr - dShare;
    col[2] = isAcc - dFres / v[24];
    col[3] = isOmDot - dTa / v[15];
    col[4] = isSlide + (kSin22 * isAcc * v[86] + v[168] * d223 + v[178] * d220 + v[198] * d224);
  }
  return 0;
}

namespace {

const MixedBlock kBlock = {2, kUnknowns, kRelations, 43, kDiscretes, 2, EvaluateGearBlock};

int32_t EquationsPass(void* context) {
  auto* sd = static_cast<NUV_SystemData*>(context);
  View m(sd);
  double* v = m.v;
  const double* x = m.x;

  // Cardan joint: transmission ratio d(phi2)/d(phi) and the column torque on the pinion shaft.
  CardanColumn(sd);
  const double c = std::cos(x[1]), s = std::sin(x[1]);
  v[241] = -2.0 * c * s;
  v[240] = 2.0 * c * s;
  v[243] = v[240] * kCos22 + v[241];
  const double g = CardanFactor(c * kOneMinusCos22 * s / v[233]);
  v[244] = (v[243] * kOneMinusCos22 * c * s / (v[233] * v[233]) +
            ((c * c - s * s) * kCos22 + s * s) / v[233] - c * c / v[233]) *
               g +
           1.0;
  v[12] = -(v[244] * v[122]);

  GearGeometry(sd);
  ToothContact(sd);
  FrictionLimits(sd);
  EndStopForce(sd, m.pz[0], v[39], v[40]);
  v[181] = kCos20 * v[47];

  if (SolveMixedBlock(sd, kBlock) != 0) return 1;

  // Column torques and the transfer function.
  v[43] = x[2];
  v[125] = x[2] - x[3];
  v[123] = x[6] - x[7];
  v[165] = x[2];
  v[138] = v[125] * 120000.0;
  v[137] = v[123] * 50.0;
  if (v[61] == 1.5707963267948966) {
    NUV_Assert(
        0, "_steeringGear_beta2!=1.5707963267948966",
        "Please enter a value not equal to 90 deg resp. pi/2 for the helix angle of the rack!",
        &sd->messages, 0, 1, sd->time, kModelName);
  }
  v[205] = m.u[0] * v[162] - v[165] * v[160];
  v[121] = v[138] + v[137];
  EndStopAutomaton(sd, m.pz[0], v[39], v[40]);

  v[204] = v[205] - v[161] * x[6];
  v[229] = v[204];
  v[120] = v[121] - v[122];
  v[208] = v[120] * 500.0;
  m.der[0] = x[4];
  m.der[1] = x[5];
  m.der[2] = x[6];
  m.der[3] = x[7];
  m.der[4] = m.it[4];
  m.der[5] = m.it[7];
  m.der[6] = v[204];
  m.der[7] = v[208];
  return 0;
}

int32_t OutputsPass(void* context) {
  auto* sd = static_cast<NUV_SystemData*>(context);
  OutputQuantities(sd, true);
  sd->y.reals[0] = sd->v.reals[2];
  sd->y.reals[1] = sd->x[0];
  return 0;
}

}  // namespace
}  // namespace steering_model

int32_t NUV_ModelEquations(NUV_SystemData* sd) {
  return NUV_GuardedCall(&sd->messages, NUV_GUARD_TRAP, steering_model::EquationsPass, sd);
}

int32_t NUV_ModelOutputs(NUV_SystemData* sd) {
  return NUV_GuardedCall(&sd->messages, NUV_GUARD_TRAP, steering_model::OutputsPass, sd);
}
