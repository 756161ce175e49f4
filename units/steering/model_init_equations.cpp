// Initialization pass of the steering model: one consistent set of values at the start time
// with every state fixed. The gear loop is solved as block 0 (pinion torque and the left
// flank's friction force as unknowns), the initial state of the transfer function as block 1.
#include <cmath>

#include "model_internal.h"
#include "nuv_curves.h"
#include "nuv_fp_traps.h"
#include "nuv_messages.h"
#include "steering_model.h"

namespace steering_model {

namespace {

// Block 0: unknowns it[0] (pinion torque), it[1] (friction force of the left flank), it[3]
// (friction state), it[5] (sliding acceleration), it[4] (rack acceleration).
constexpr int32_t kUnknowns[5] = {0, 1, 3, 5, 4};
constexpr int32_t kRelations[43] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 39, 24, 25,
                                    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 41,
                                    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54};
constexpr int32_t kDiscretes[1] = {3};

}  // namespace

int32_t EvaluateInitialGearBlock(NUV_SystemData* sd, bool jacobian) {
  View m(sd);
  double* v = m.v;
  double* it = m.it;
  const double* x = m.x;
  NUV_Block* b = &sd->blocks[0];
  NUV_MessageData* md = &sd->messages;
  const bool allowed = SwitchingAllowed(sd, b);

  // The rack's inertia force, solved for the force in this block.
  v[222] = it[4] * kSin22;
  v[228] = it[4] * kCos22;
  v[108] = v[111] * it[4];
  v[21] = v[24] * it[4];
  v[226] =
      NUV_CurveSecondDerivative(&sd->curves[2], sd->curveStates[2], md, nullptr, x[0], x[4], it[4]);
  if (CalcModeIs(sd, "residuals")) v[105] = v[207];

  // Friction mode from the friction state given by iv[12] (12: not yet decided); the
  // initialization never writes z[4].
  double dSlide[2] = {0.0, 0.0};
  FrictionTransitions(sd, m.iv[12], allowed, allowed, false, dSlide);

  const double c = std::cos(v[60]), s = std::sin(v[60]);
  v[224] = s * v[226] - c * (v[219] * v[219]);
  v[225] = (v[219] * v[219] / c - s * v[226] / (c * c)) * 0.024 +
           v[219] * 0.048 * s * v[219] * s / (c * c * c);
  v[220] = s * (v[219] * v[219]) + c * v[226];
  UndecidedFrictionRelations(sd, allowed);
  double dFi = 0.0;
  FrictionForce(sd, &dFi);

  const double fnL = v[46], fnR = v[47];
  const bool rightOnly = fnR > 0.0 && !(fnL > 0.0);
  const bool both = fnL > 0.0 && fnR > 0.0;
  it[6] = rightOnly ? v[98] : (both ? fnR * it[1] / fnL : 0.0);
  FlankForces(sd);
  // Torque balance of the pinion shaft: its inertia 0.0015 as a torque.
  v[119] = -(v[12] + it[0] + v[203]);
  it[7] = 666.6666666666666 * v[119];
  v[227] = x[5] * 2.0 * v[213] + x[1] * v[225] + v[71] * it[7];
  v[223] = v[227] - v[228];

  const int32_t mode = m.z[3];
  const bool stuck12 = Sign(sd, 50) > 0 && Sign(sd, 51) <= 0 && Sign(sd, 53) <= 0;
  double* r = b->residual;
  if (mode == 2 || mode == 5) {
    r[0] = -it[5];
  } else if (mode == 12) {
    r[0] = stuck12 ? it[5] : it[3] - it[5];
  } else {
    r[0] = it[5] - it[3];
  }
  r[1] = m.u[1] - (v[30] + v[21] + v[53] + v[108]);
  const double leftShare = !(fnL > 0.0) ? 0.0 : (!(fnR > 0.0) ? v[98] : v[98] - it[6]);
  r[2] = it[1] - leftShare;
  r[3] = it[0] - v[15] * it[7];
  r[4] = it[5] - (-2.0 * (v[217] * v[216] + v[218] * v[214]) -
                  (v[222] * v[86] + v[168] * v[223] + v[220] * v[178] + v[224] * v[198]));
  if (!jacobian) return 0;

  // Partial derivatives by the unknowns j = 0 .. 4, in groups of five.
  const double slope =
      NUV_CurveSecondDerivative(&sd->curves[2], sd->curveStates[2], md, nullptr, x[0], 0.0, 1.0);
  v[247] = v[111];
  v[250] = v[24];
  v[253] = v[86];
  v[257] = -v[168];
  for (int32_t j = 0; j < 5; ++j) {
    const double isTa = j == 0 ? 1.0 : 0.0, isFfrl = j == 1 ? 1.0 : 0.0,
                 isState = j == 2 ? 1.0 : 0.0, isSlide = j == 3 ? 1.0 : 0.0;
    v[261 + j] = m.iv[12] == 1 ? dSlide[0] * isSlide : 0.0;
    v[266 + j] = m.iv[12] == 3 ? dSlide[1] * isSlide : 0.0;
    v[271 + j] = dFi * isState;
    v[276 + j] = rightOnly ? v[271 + j] : (both ? fnR / fnL * isFfrl : 0.0);
    v[281 + j] = v[276 + j] * v[86];
    v[286 + j] = -(v[168] * v[276 + j]);
    v[291 + j] = v[281 + j] + v[253] * isFfrl;
    v[296 + j] = v[286 + j] + v[257] * isFfrl;
    v[301 + j] = v[291 + j] * -kSin22 - v[296 + j] * kCos22;
    v[306 + j] = v[296 + j] * v[71];
    v[311 + j] = -v[306 + j] - isTa;
    v[316 + j] = 666.6666666666666 * v[311 + j];
  }
  double* jac = b->jacobian;
  for (int32_t j = 0; j < 5; ++j) {
    const double isFfrl = j == 1 ? 1.0 : 0.0, isSlide = j == 3 ? 1.0 : 0.0,
                 isAcc = j == 4 ? 1.0 : 0.0;
    double* col = jac + 5 * j;
    // Residual 0 depends on it[3] (j = 2) and it[5] (j = 3) only.
    double d0 = 0.0;
    if (j == 2 || j == 3) {
      if (mode == 2 || mode == 5) {
        d0 = j == 2 ? 0.0 : -1.0;
      } else if (mode == 12) {
        d0 = stuck12 ? (j == 2 ? 0.0 : 1.0) : (j == 2 ? 1.0 : -1.0);
      } else {
        d0 = j == 2 ? -1.0 : 1.0;
      }
    }
    col[0] = d0;
    col[1] = j < 4 ? -v[301 + j] : -(v[250] + v[247] + v[305]);
    const double dShare =
        !(fnL > 0.0) ? 0.0 : (!(fnR > 0.0) ? v[271 + j] : v[271 + j] - v[276 + j]);
    col[2] = isFfrl - dShare;
    col[3] = j == 0 ? 1.0 - v[15] * v[316] : -(v[15] * v[316 + j]);
    const double d226 = slope * isAcc;
    const double d225 = -0.024 * s * d226 / (c * c);
    const double d220 = c * d226;
    const double d224 = s * d226;
    const double d223 = x[1] * d225 + v[71] * v[316 + j] - kCos22 * isAcc;
    col[4] = isSlide + (kSin22 * isAcc * v[86] + v[168] * d223 + d220 * v[178] + d224 * v[198]);
  }
  return 0;
}

namespace {

const MixedBlock kMechanicsBlock = {
    0, kUnknowns, kRelations, 43, kDiscretes, 1, EvaluateInitialGearBlock};

// Block 1: the three equations of the transfer function's initial state in it[2].
int32_t EvaluateTransferState(NUV_SystemData* sd, bool jacobian) {
  View m(sd);
  double* v = m.v;
  NUV_Block* b = &sd->blocks[1];
  if (jacobian) {
    b->jacobian[0] = 1.0;
    b->jacobian[1] = 1.0;
    b->jacobian[2] = 0.0;
  }
  v[165] = m.x[2];
  v[158] = 0.0;
  v[159] = 0.0;
  m.iv[25] = 1;
  v[158] = 0.0;
  v[245] = 0.0;
  v[246] = 0.0;
  m.iv[34] = 1;
  double sums[2] = {0.0, 0.0};
  TransferFunctionRows(sd, sums);
  v[246] = sums[0] + v[158];
  v[245] = sums[1] + v[159];
  double* r = b->residual;
  r[0] = m.it[2] - (v[161] * v[165] + m.x[6]);
  r[1] = m.it[2] - v[245];
  r[2] = v[165] - v[246];
  return 0;
}

int32_t InitPass(void* context) {
  auto* sd = static_cast<NUV_SystemData*>(context);
  View m(sd);
  double* v = m.v;
  double* x = m.x;
  const double* p = m.p;

  for (int32_t k : {8, 9, 1, 0, 150, 109, 22, 16, 128, 127}) v[k] = 0.0;
  v[3] = (v[6] - v[5]) * 0.1;
  m.pz[0] = m.iv[10];
  v[33] = 0.15;
  v[149] = 0.01;
  v[111] = 8.0;
  v[24] = 3.0;
  v[15] = 0.0005;

  // Every state is fixed at its start variable.
  x[7] = v[145];
  x[6] = v[13];
  x[5] = v[10];
  x[4] = v[112];
  x[3] = v[146];
  x[2] = v[14];
  x[1] = v[11];
  x[0] = v[113];

  EndStopForce(sd, m.pz[0], v[33], v[33]);
  GearGeometry(sd);
  ToothContact(sd);
  FrictionLimits(sd);
  v[181] = kCos20 * v[47];

  // Cardan joint, with its ratio taken from the derivative of 1 / D.
  CardanColumn(sd);
  const double c = std::cos(x[1]), s = std::sin(x[1]), d = v[233];
  const double g = CardanFactor(v[236]);
  v[321] = -s;
  v[322] = -((s * kCos22 * 2.0 * c + c * 2.0 * v[321]) * v[237]);
  v[244] = 1.0 - ((-((v[321] * s + c * c) / d) - v[322] * c * s) * kCos22 + c * c / d +
                  (v[321] / d + v[322] * c) * s) *
                     g;
  v[12] = -(v[244] * v[122]);

  if (SolveMixedBlock(sd, kMechanicsBlock) != 0) return 1;

  v[242] = 1.0;
  v[34] = v[33];
  v[39] = v[33];
  v[40] = v[33];
  v[27] = -x[4];
  v[210] = x[2];
  v[43] = x[2];
  v[155] = p[1];
  v[157] = p[3];
  v[160] = v[155] / p[3];
  v[156] = p[2];
  v[161] = p[2] / v[157];

  if (SolveTransferBlock(sd, EvaluateTransferState) != 0) return 1;

  v[123] = x[6] - x[7];
  v[125] = x[2] - x[3];
  v[154] = p[0];
  v[137] = 50.0 * v[123];
  v[138] = 120000.0 * v[125];
  v[162] = v[154] / v[157];
  v[221] = -v[226];
  if (v[61] == 1.5707963267948966) {
    NUV_Assert(
        0, "_steeringGear_beta2!=1.5707963267948966",
        "Please enter a value not equal to 90 deg resp. pi/2 for the helix angle of the rack!",
        &sd->messages, 0, 0, sd->time, kModelName);
  }

  v[121] = v[137] + v[138];
  v[205] = m.u[0] * v[162] - v[160] * v[165];
  EndStopAutomaton(sd, m.iv[10], v[33], v[33]);
  v[204] = v[205] - v[161] * x[6];
  v[229] = v[204];
  v[120] = v[121] - v[122];
  v[208] = 500.0 * v[120];
  // What in simulation only the output pass computes; it[2] stays as block 1 solved it.
  OutputQuantities(sd, false);
  return 0;
}

}  // namespace
}  // namespace steering_model

int32_t NUV_ModelInitEquations(NUV_SystemData* sd) {
  return NUV_GuardedCall(&sd->messages, NUV_GUARD_TRAP, steering_model::InitPass, sd);
}
