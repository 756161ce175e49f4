// Continuous parts of the steering mechanism that several passes compute alike.
#include <cmath>

#include "model_internal.h"
#include "nuv_arrays.h"
#include "nuv_curves.h"
#include "nuv_helpers.h"
#include "nuv_work_memory.h"

namespace steering_model {

// The joint's output angle v[129] is phi minus an arc tangent, which amounts to tan(v[129]) =
// cos(22 deg) * tan(phi). v[233] lies between 0.927 and 1, so dividing by it cannot meet zero.
// Both passes form v[244] from v[233] and v[122] afterwards, so this must run before that step.
void CardanColumn(NUV_SystemData* sd) {
  View m(sd);
  double* v = m.v;
  const double phi = m.x[1];
  v[232] = std::cos(phi) * std::cos(phi);
  v[231] = std::sin(phi) * std::sin(phi);
  v[233] = std::sin(phi) * std::sin(phi) * kCos22 + v[232];
  v[237] = 1.0 / (v[233] * v[233]);
  v[238] = std::sin(phi) * std::cos(phi) * std::cos(phi) * std::sin(phi);
  v[236] = std::cos(phi) * kOneMinusCos22 * std::sin(phi) / v[233];
  const double g = CardanFactor(v[236]);
  v[239] = m.x[5] * 1.8543677091335748 * v[237] * v[238] * g;
  // Time derivative of v[129], with g as the derivative of the arc tangent. The ratio to x[5]
  // swings between 0.927 at phi = 0 and 1 / 0.927 = 1.079 at phi = pi/2.
  v[209] =
      ((((v[232] - v[231]) * kCos22 + v[231]) / v[233] - v[237] * 3.719339800338651 * v[238]) * g +
       1.0) *
          m.x[5] +
      2.0 * v[239] - m.x[5] * v[232] / v[233] * g;
  v[124] = m.x[7] - v[209];
  v[142] = 50.0 * v[124];
  v[129] = phi - std::atan(std::cos(phi) * kOneMinusCos22 * std::sin(phi) / v[233]);
  v[126] = m.x[3] - v[129];
  v[143] = 120000.0 * v[126];
  // Spring torque on the twist plus damper torque on its rate, positive when x[3] runs ahead of
  // v[129]. A twist of 0.0001 at equal speeds gives 12.
  v[122] = v[143] + v[142];
}

void GearGeometry(NUV_SystemData* sd, bool startForms) {
  View m(sd);
  double* v = m.v;
  NUV_MessageData* md = &sd->messages;
  v[61] = NUV_CurveValue(&sd->curves[0], sd->curveStates[0], md, nullptr, m.x[0]);
  // The offset is -22 degrees. With a curve value of 0, v[86] is 0.927 and v[168] is +0.375,
  // because v[168] holds the negated sine. Several divisions by cos(b1) follow, so the angle has
  // to stay away from 90 degrees.
  v[60] = -0.3839724354387525 - v[61];
  const double b1 = v[60];
  v[86] = std::cos(b1);
  v[168] = -std::sin(b1);
  v[59] = std::atan(std::tan(0.3490658503988659 / std::cos(b1)));
  v[89] = std::cos(std::asin(std::cos(std::atan(std::tan(v[59]) * v[86])) *
                             (v[168] * -1.064177772475912))) *
          1.8793852415718172e-05;
  v[71] = 0.024 / std::cos(b1);
  v[193] = v[71] * m.x[1];
  v[196] = m.x[0] * kCos22;
  v[178] = v[193] - v[196];
  v[198] = m.x[0] * kSin22;
  v[175] = v[178] * v[86] - v[198] * v[168];
  // The two approaches are the same distance with opposite signs, so with a positive backlash at
  // most one of them can exceed half of it.
  v[65] = v[175] * -kCos20;
  v[66] = v[175] * kCos20;
  v[74] = std::cos(v[59]) * 0.024 / std::cos(b1);
  v[75] = std::cos(v[59]) * -3000000.0 / std::cos(b1);
  v[73] = 0.006 - 3000000.0 / std::cos(b1);
  if (startForms) {
    // The profile ratio cancels terms of about 3e6: its rounding follows the grouping of each
    // pass, and the start values leave the helper variables v[234], v[235] and v[230] unset.
    v[72] = 0.024 / std::cos(b1) + 0.006;
    // At b1 = 0 the large terms are about 5.8e7 each, where neighbouring doubles lie about 7.5e-9
    // apart. Regrouping them can therefore shift the result around its eighth decimal.
    v[68] = ((std::sqrt(std::fabs(v[72] * v[72] - v[74] * v[74])) -
              std::sqrt(std::fabs(v[73] * v[73] - v[75] * v[75]))) *
                 std::cos(b1) +
             std::sin(v[59]) * 2999999.9760000003) /
            (std::cos(v[59]) * 0.01884955592153876);
  } else {
    v[235] = std::cos(b1) / (std::cos(v[59]) * 0.01884955592153876);
    v[234] = 0.024 / std::cos(b1);
    v[72] = v[234] + 0.006;
    v[68] = std::sqrt(std::fabs(v[72] * v[72] - v[74] * v[74])) * v[235] +
            std::sin(v[59]) * 2999999.9760000003 / (std::cos(v[59]) * 0.01884955592153876) -
            std::sqrt(std::fabs(v[73] * v[73] - v[75] * v[75])) * v[235];
  }
  // The factor is 0.08 / (pi * 0.006). The absolute value makes the ratio the same for either sign
  // of the helix angle.
  v[69] = std::sin(std::fabs(v[60])) * 4.244131815783876;
  v[67] = v[69] + v[68];
  v[87] = std::sqrt(v[86] * 0.8830222215594891 * v[86] + 0.11697777844051097);
  v[219] = NUV_CurveDerivative(&sd->curves[1], sd->curveStates[1], md, nullptr, m.x[0], m.x[4]);
  if (startForms) {
    v[213] = std::sin(b1) * (v[219] * -0.024) / (std::cos(b1) * std::cos(b1));
  } else {
    // EvaluateGearBlock reads v[230] again for v[225] and its partial derivative, so the equation
    // pass needs this branch to have run first.
    v[230] = 1.0 / (std::cos(b1) * std::cos(b1));
    v[213] = std::sin(b1) * (v[219] * -0.024 * v[230]);
  }
  // From here on each line differentiates a position term above: v[212] belongs to v[193], v[214]
  // to v[178], v[217] to v[198], v[216] to v[86] and v[218] to v[168]. Since b1 falls when v[61]
  // rises, its rate is -v[219], which gives the signs.
  v[212] = v[71] * m.x[5] + v[213] * m.x[1];
  v[215] = m.x[4] * kCos22;
  v[214] = v[212] - v[215];
  v[216] = std::sin(b1) * v[219];
  v[217] = m.x[4] * kSin22;
  v[218] = std::cos(b1) * v[219];
  // Product rule applied to v[175]. A change to the formula of v[175] must be repeated here, or
  // the damper forces no longer match the spring travel.
  v[206] = v[86] * v[214] + v[178] * v[216] - (v[168] * v[217] + v[218] * v[198]);
  v[64] = v[206] * kCos20;
  v[63] = v[206] * -kCos20;
}

// Needs v[63] to v[67], v[87] and v[89] from GearGeometry. Stiffness and forces are cleared first
// and written only for a flank in contact, so a free flank keeps zero force. Relations on branches
// not taken are skipped, which clears just their active mark.
void ToothContact(NUV_SystemData* sd) {
  View m(sd);
  double* v = m.v;
  for (int k : {78, 90, 79, 92, 93, 95, 94, 84, 85, 81, 80, 97, 96, 56, 91, 88}) v[k] = 0.0;
  const double jn = v[89];

  // Backlash: is the normal backlash outside [-1e-8, 1e-8], and which flank has passed half of it.
  Evaluate(sd, 55, jn, 1e-08);
  if (T(sd, 55)) {
    Skip(sd, 56);
  } else {
    Evaluate(sd, 56, jn, -1e-08);
  }
  bool jnSet = T(sd, 55) || T(sd, 56);
  if (jnSet) {
    Evaluate(sd, 57, v[65], jn * 0.5);
  } else {
    Skip(sd, 57);
  }
  if (!jnSet || T(sd, 57)) {
    Skip(sd, 58);
  } else {
    Evaluate(sd, 58, v[66], jn * 0.5);
  }
  // 0.39269908169872414 is pi / 8.
  if (jnSet) {
    // With a tooth pitch of pi * 0.006 on the radius 0.024, one tooth spans pi / 4, so the added
    // angle is half a pitch.
    v[88] = T(sd, 57) ? m.x[1] + 0.39269908169872414 : (T(sd, 58) ? m.x[1] : 0.0);
  } else {
    v[88] = v[65] > 0.0 ? m.x[1] + 0.39269908169872414 : (v[66] >= 0.0 ? m.x[1] : 0.0);
  }

  // Tooth stiffness and damping from the total contact ratio.
  v[90] = 0.0;
  v[56] = 0.0;
  v[96] = 0.0;
  v[97] = 0.0;
  v[95] = 0.0;
  v[91] = 1.4e10;
  // 1.12e9 is the stiffness v[91] = 1.4e10 times a width of 0.08. The division below cannot meet
  // zero, as v[87] is at least sin(20 deg) = 0.342.
  v[94] = v[67] * 1.12e9;
  v[92] = v[94] / (v[87] * v[87]);
  v[85] = std::sqrt(NUV_MaxReal(v[92], 0.0)) * 0.1;
  for (int k : {84, 81, 79, 80, 78, 93}) v[k] = 0.0;

  // Flank contact: spring plus damper once the approach passes half the backlash.
  const double kbn = v[92], dxbnl = v[65], dxbnr = v[66];
  Evaluate(sd, 59, jn, 1e-08);
  if (T(sd, 59)) {
    Skip(sd, 60);
  } else {
    Evaluate(sd, 60, jn, -1e-08);
  }
  jnSet = T(sd, 59) || T(sd, 60);
  if (jnSet) {
    // Relation 61 alone decides contact of the right flank. With a backlash of 1.8e-5 the spring
    // starts at an approach of 9e-6. Relations 62 and 63 set no variable here; 62 only decides
    // whether 63 is active. Relations 64 to 66 repeat the pattern for the left flank.
    Evaluate(sd, 61, (dxbnr - jn * 0.5) * kbn, 0.0);
    if (T(sd, 61)) {
      Skip(sd, 62);
    } else {
      Evaluate(sd, 62, kbn * dxbnr, 0.0);
    }
    if (T(sd, 61) || !T(sd, 62)) {
      Skip(sd, 63);
    } else {
      Evaluate(sd, 63, (dxbnr - jn * 0.5) * kbn, 0.0);
    }
    if (T(sd, 61)) {
      v[93] = kbn;
      v[81] = (dxbnr - jn * 0.5) * kbn;
      v[79] = v[85] * v[64];
    }
    Evaluate(sd, 64, (dxbnl - jn * 0.5) * kbn, 0.0);
    if (T(sd, 64)) {
      Skip(sd, 65);
    } else {
      Evaluate(sd, 65, kbn * dxbnl, 0.0);
    }
    if (T(sd, 64) || !T(sd, 65)) {
      Skip(sd, 66);
    } else {
      Evaluate(sd, 66, (dxbnl - jn * 0.5) * kbn, 0.0);
    }
    if (T(sd, 64)) {
      v[93] = kbn + v[93];
      v[80] = (dxbnl - jn * 0.5) * kbn;
      v[78] = v[85] * v[63];
    }
  } else {
    // Without backlash the flanks follow plain comparisons; relations 61 to 66 keep their state.
    if (dxbnr >= 0.0) {
      // At an approach of exactly 0 the right flank counts as touching and the left one does not,
      // so the stiffness is not added twice.
      v[93] = kbn;
      v[81] = dxbnr * kbn;
      v[79] = v[85] * v[64];
    }
    if (dxbnl > 0.0) {
      v[93] = kbn + v[93];
      v[80] = kbn * dxbnl;
      v[78] = v[85] * v[63];
    }
  }
}

// Runs after ToothContact. It sets v[184] for the left flank but not v[181] for the right one; the
// callers set that from v[47] before they solve the gear block.
void FrictionLimits(NUV_SystemData* sd) {
  View m(sd);
  double* v = m.v;
  v[46] = v[80] + v[78];
  v[184] = v[46] * -kCos20;
  // Sliding velocity of the flanks along the tooth line.
  v[207] = -(v[217] * v[86] + v[214] * v[168] + v[218] * v[178] + v[216] * v[198]);
  v[47] = v[81] + v[79];
  v[99] = (v[47] + v[46]) * 0.1;
  // The damper can make a flank's sum negative while it separates, hence the bound at zero. For a
  // sum of 1000, v[100] is 100 and v[102] is 100.001, so the second level stays just above the
  // first; for a negative sum both are 0.
  v[100] = NUV_MaxReal(0.0, v[99]);
  v[101] = (v[47] + v[46]) * 0.1;
  v[102] = NUV_MaxReal(v[100] * 1.00001, v[101]);
}

// Runs in every evaluation of the gear blocks, because it[1] and it[6] change with the iteration;
// v[181] and v[184] must be set before. With b1 = 0, no friction and 1000 on the left flank, v[50]
// is -939.7, the torque v[203] -22.6 and the rack force v[53] +871.3.
void FlankForces(NUV_SystemData* sd) {
  View m(sd);
  double* v = m.v;
  const double* it = m.it;
  v[51] = v[184] * v[86] - it[1] * v[168];
  v[189] = it[1] * v[86] + v[184] * v[168];
  v[52] = v[181] * v[86] - it[6] * v[168];
  v[192] = it[6] * v[86] + v[181] * v[168];
  v[50] = v[51] + v[52];
  v[44] = v[189] + v[192];
  v[203] = v[71] * v[50];
  v[53] = v[44] * -kSin22 - v[50] * kCos22;
}

// The passes hand in the previous mode and run EndStopAutomaton only later, so the force formula
// stays fixed within a pass. For l1 = 0.15 and x[0] = 0.1501, mode 1 gives a spring force of
// 10000.
void EndStopForce(NUV_SystemData* sd, int32_t mode, double l1, double l2) {
  View m(sd);
  double* v = m.v;
  switch (mode) {
    case 0:
    case 6:
    case 7:
      v[37] = 0.0;
      v[38] = 0.0;
      v[30] = 0.0;
      return;
    case 1:
      v[37] = 1000.0 * m.x[4];
      v[38] = m.x[0] * 100000000.0 + l1 * -100000000.0;
      break;
    case 2:
      v[37] = 1000.0 * m.x[4];
      v[38] = m.x[0] * 100000000.0 + l2 * 100000000.0;
      break;
    default:
      v[37] = 2000.0 * m.x[4];
      // Both stops act at once: the sum of the spring terms of modes 1 and 2, with the damping
      // doubled to match.
      v[38] = m.x[0] * 100000000.0 + (l2 + m.x[0] - l1) * 100000000.0;
      break;
  }
  v[30] = v[38] + v[37];
}

// Reads results of the equations, among them v[119], v[204] and the solved it values, so it must
// follow them. Several entries deliberately hold equal products, such as v[132] and v[133].
void OutputQuantities(NUV_SystemData* sd, bool writeIt2) {
  View m(sd);
  double* v = m.v;
  const double* x = m.x;
  const double* u = m.u;
  v[29] = -(u[1] * x[4]);
  v[28] = -x[0];
  v[27] = -x[4];
  v[26] = u[1] * x[4];
  v[210] = x[2];
  v[133] = x[5] * v[119];
  v[132] = x[5] * v[119];
  v[114] = x[4] * v[108];
  v[110] = x[4] * v[108];
  v[32] = v[38] * x[4];
  v[31] = v[37] * x[4];
  if (writeIt2) m.it[2] = v[165] * v[161] + x[6];
  v[36] = v[30] * x[4];
  v[62] = std::cos(std::asin(std::sin(v[60]) * kCos20));
  v[135] = v[138] * v[123];
  v[134] = v[137] * v[123];
  v[211] = x[1] - std::atan(std::cos(x[1]) * kOneMinusCos22 * std::sin(x[1]) / v[233]);
  v[136] = v[123] * v[121];
  v[148] = -(v[242] * v[121]);
  const int32_t state = m.z[2];
  v[35] = state == 1 || state == 10
              ? 1.0
              : (state == 2 || state == 20 ? 2.0 : static_cast<double>(state));
  // The sliding velocity v[207] is the time derivative of this distance.
  v[177] = -(v[178] * v[168] + v[198] * v[86]);
  v[118] = v[204] * 0.001;
  v[152] = v[149] * v[204];
  v[131] = v[118] * x[6];
  v[130] = v[118] * x[6];
  v[140] = v[143] * v[124];
  v[153] = v[152] * x[6];
  v[151] = v[152] * x[6];
  // The output pass hands this value out as the first output.
  v[2] = v[118] + v[152] - v[148];
  v[139] = v[142] * v[124];
  v[117] = v[140] + v[135];
  v[42] = -v[2];
  v[20] = v[2] * x[6];
  v[19] = v[2] * x[6];
  v[41] = v[2] * x[6];
  v[141] = v[122] * v[124];
  v[116] = v[134] + v[139];
  v[58] = v[81] * v[64] + v[80] * v[63];
  v[82] = v[79] * v[64] + v[78] * v[63];
  v[70] = v[62] * v[93] * v[62];
  v[147] = v[120] * x[7];
  v[144] = v[120] * x[7];
  v[77] = v[47] * v[64];
  v[182] = v[47] * -kSin20;
  v[76] = v[63] * v[46];
  v[185] = v[46] * -kSin20;
  v[115] = v[132] + v[130] + v[144];
  v[48] = v[185] + v[182];
  v[49] = -(v[185] + v[182]);
  v[83] = (m.it[6] + m.it[1]) * v[207];
  // Share of each flank in the rack force: v[54] and v[55] add up to v[53].
  v[54] = v[189] * -kSin22 - v[51] * kCos22;
  v[55] = v[192] * -kSin22 - v[52] * kCos22;
  v[57] = v[83] + v[82];
  v[45] = v[50] * kSin22 - v[44] * kCos22;
  v[25] = x[4] * v[21];
  v[23] = x[4] * v[21];
  v[18] = x[5] * m.it[0];
  v[17] = x[5] * m.it[0];
}

void TransferFunctionRows(NUV_SystemData* sd, double sums[2]) {
  View m(sd);
  double* v = m.v;
  int32_t* iv = m.iv;
  NUV_MessageData* md = &sd->messages;
  NUV_WorkMemory* wm = &sd->workMemory;
  NUV_Array* terms = &sd->arrays[0];
  NUV_Array* term = &sd->arrays[1];
  iv[35] = 0;
  iv[36] = 1;
  // The counters live in iv, so their final values stay visible to the model: iv[34] ends at 3 and
  // iv[26] at 1.
  for (iv[34] = 1; iv[34] <= 2; ++iv[34]) {
    const int32_t n = iv[34] == 1 ? iv[35] : iv[36];
    iv[26] = n;
    NUV_Array range, zeros, realZeros;
    IntRangeArray(&range, md, wm, 1, 1, n);
    FillIntArray(&zeros, wm, 0, 2, n, 1);
    CastArray(&realZeros, md, wm, zeros, NUV_TYPE_REAL);
    // The terms change shape from row to row (0 x 1, then 1 x 1): storage taken from the work
    // memory in an earlier row or pass has room for fewer elements or is already rewound, so the
    // assignment takes fresh storage of the right size.
    if (terms->realValues && NUV_InWorkMemory(terms->realValues, wm, NUV_POOL_REAL))
      terms->realValues = nullptr;
    ArrayAssign(wm, md, terms, realZeros);
    const int32_t length = range.ndims > 0 && range.dims ? range.dims[0] : 0;
    for (iv[33] = 1; iv[33] <= length; ++iv[33]) {
      const int32_t k = GetIntFromArray(range, GetArrayIndex(range, "d", iv[33] - 1));
      // The single term keeps the storage it was created with; without it, it takes work memory.
      if (!term->realValues || NUV_InWorkMemory(term->realValues, wm, NUV_POOL_REAL)) {
        term->realValues = NUV_AllocRealMemory(wm, 1);
      }
      if (!term->dims || NUV_InWorkMemory(term->dims, wm, NUV_POOL_INT))
        term->dims = NUV_AllocIntMemory(wm, 1);
      term->dims[0] = 1;
      // Row 0 has no terms. Row 1 has only k = 1, which gives v[161] * v[158], so the caller must
      // set both before the call.
      term->realValues[0] = v[162 - k] * v[158 + n - k];
      SetArrayInSubArray(md, wm, *term, *terms, NUV_SUB_INDEX, iv[33], NUV_SUB_ALL, NUV_SUB_END);
    }
    sums[n] = terms->valueType == NUV_TYPE_REAL ? SumRealArray(*terms)
                                                : static_cast<double>(SumIntArray(*terms));
  }
}

}  // namespace steering_model
