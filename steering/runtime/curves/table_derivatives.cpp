// Table derivatives: first and second partials and the chain-rule time derivatives.
//
// Mixed partials are computed for every first-axis method: a bilinear cell has a nonzero
// d2/dxdy although both of its line curvatures vanish.
#include "nuv_tables.h"
#include "table_eval.h"

using namespace nuv_tables;

namespace {

// Gate for the partials below, run before an Eval is built because Prepare dereferences the state.
// A null md also yields 0 here, although Prepare itself copes with one.
bool Ready(const NUV_Table2D* table, const NUV_TableState* state, const NUV_MessageData* md,
           int axes) {
  return state && md && Usable(table, axes);
}

}  // namespace

double NUV_Table2DPartial(const NUV_Table2D* table, NUV_TableState* state,
                          const NUV_MessageData* md, double* indicators, double x, double y,
                          int16_t dx, int16_t dy) {
  if (!Ready(table, state, md, 2)) return 0.0;
  Eval e{table, state, {}};
  // Layer reads the interval and the reduced argument of both axes, so both must be prepared
  // before it runs.
  Prepare(e, 0, x, state, indicators, md, false);
  Prepare(e, 1, y, state, indicators, md, false);
  if (dx) return Layer(e, {false, kSlope}, 0);
  if (dy) return Layer(e, {true, kValue}, 0);
  return 0.0;
}

// first alone selects d2/dx2; first with second selects the mixed partial, the quotient of the two
// line slopes: (5 - 1) / 2 = 2 in the example of NUV_Table2DPartial.
double NUV_Table2DSecondPartial(const NUV_Table2D* table, NUV_TableState* state,
                                const NUV_MessageData* md, double* indicators, double x, double y,
                                int16_t first, int16_t second) {
  if (!Ready(table, state, md, 2)) return 0.0;
  Eval e{table, state, {}};
  Prepare(e, 0, x, state, indicators, md, true);
  Prepare(e, 1, y, state, indicators, md, false);
  // Tested after the axes are prepared, so the state and the indicators are updated even when the
  // result is 0.
  if (!first) return 0.0;
  return second ? Layer(e, {true, kSlope}, 0) : Layer(e, {false, kCurvature}, 0);
}

double NUV_Table3DPartial(const NUV_Table2D* table, NUV_TableState* state,
                          const NUV_MessageData* md, double* indicators, double x, double y,
                          double z, int16_t fx, int16_t fy, int16_t fz) {
  if (!Ready(table, state, md, 3)) return 0.0;
  // Two or more set flags return here, before the state or an indicator is touched; mixed partials
  // come from NUV_Table3DSecondPartial.
  if (fx ? (fy || fz) : (fy && fz)) return 0.0;
  Eval e{table, state, {}};
  Prepare(e, 0, x, state, indicators, md, false);
  Prepare(e, 1, y, state, indicators, md, false);
  Prepare(e, 2, z, state, indicators, md, false);
  if (fx) return AlongThird(e, {false, kSlope});
  if (fy) return AlongThird(e, {true, kValue});
  return QuotientThird(e, {false, kValue});
}

// The flags name the axes to differentiate by. f1 alone gives the curvature along x. A pair gives
// a mixed partial, with the quotient taken inside the layer for f1 and f2 and across the layers
// when f3 takes part. f2 or f3 alone, or three flags, give 0.
double NUV_Table3DSecondPartial(const NUV_Table2D* table, NUV_TableState* state,
                                const NUV_MessageData* md, double* indicators, double x, double y,
                                double z, int16_t f1, int16_t f2, int16_t f3) {
  if (!Ready(table, state, md, 3)) return 0.0;
  // One layer has no z interval. QuotientThird would return 0 as well, but leaving here also keeps
  // the state and the indicators unchanged.
  if (table->nz == 1 && f3) return 0.0;
  Eval e{table, state, {}};
  Prepare(e, 0, x, state, indicators, md, true);
  Prepare(e, 1, y, state, indicators, md, false);
  Prepare(e, 2, z, state, indicators, md, false);
  if (f1 && f2 && !f3) return AlongThird(e, {true, kSlope});
  if (f1 && f3 && !f2) return QuotientThird(e, {false, kSlope});
  if (f1 && !f2 && !f3) return AlongThird(e, {false, kCurvature});
  if (f2 && f3 && !f1) return QuotientThird(e, {true, kValue});
  return 0.0;
}

// With the partials 2 and 3 from the example above, derX = 2 and derY = -1 give 2 * 2 + 3 * -1 =
// 1. A zero rate skips its lookup, so with both rates 0 the state and the indicators stay as they
// were.
double NUV_Table2DDerivative(const NUV_Table2D* table, NUV_TableState* state,
                             const NUV_MessageData* md, double* indicators, double x, double y,
                             double derX, double derY) {
  double r = 0.0;
  if (derX != 0.0) r += NUV_Table2DPartial(table, state, md, indicators, x, y, 1, 0) * derX;
  if (derY != 0.0) r += NUV_Table2DPartial(table, state, md, indicators, x, y, 0, 1) * derY;
  return r;
}

double NUV_Table2DSecondDerivative(const NUV_Table2D* table, NUV_TableState* state,
                                   const NUV_MessageData* md, double* indicators, double x,
                                   double y, double derX, double derY, double der2X, double der2Y) {
  // Linear along the second axis: there is no d2/dy2 term.
  double r = 0.0;
  if (der2X != 0.0) r += NUV_Table2DPartial(table, state, md, indicators, x, y, 1, 0) * der2X;
  if (derX != 0.0)
    r += NUV_Table2DSecondPartial(table, state, md, indicators, x, y, 1, 0) * derX * derX;
  if (derX != 0.0 && derY != 0.0) {
    // The factor 2 stands for the two equal orders of differentiation, xy and yx.
    r += 2.0 * NUV_Table2DSecondPartial(table, state, md, indicators, x, y, 1, 1) * derX * derY;
  }
  if (der2Y != 0.0) r += NUV_Table2DPartial(table, state, md, indicators, x, y, 0, 1) * der2Y;
  return r;
}

double NUV_Table3DDerivative(const NUV_Table2D* table, NUV_TableState* state,
                             const NUV_MessageData* md, double* indicators, double x, double y,
                             double z, double derX, double derY, double derZ) {
  double r = 0.0;
  if (derX != 0.0) r += NUV_Table3DPartial(table, state, md, indicators, x, y, z, 1, 0, 0) * derX;
  if (derY != 0.0) r += NUV_Table3DPartial(table, state, md, indicators, x, y, z, 0, 1, 0) * derY;
  if (derZ != 0.0) r += NUV_Table3DPartial(table, state, md, indicators, x, y, z, 0, 0, 1) * derZ;
  return r;
}

double NUV_Table3DSecondDerivative(const NUV_Table2D* table, NUV_TableState* state,
                                   const NUV_MessageData* md, double* indicators, double x,
                                   double y, double z, double derX, double derY, double derZ,
                                   double der2X, double der2Y, double der2Z) {
  auto partial = [&](int16_t fx, int16_t fy, int16_t fz) {
    return NUV_Table3DPartial(table, state, md, indicators, x, y, z, fx, fy, fz);
  };
  auto second = [&](int16_t f1, int16_t f2, int16_t f3) {
    return NUV_Table3DSecondPartial(table, state, md, indicators, x, y, z, f1, f2, f3);
  };
  double r = 0.0;
  if (der2X != 0.0) r += partial(1, 0, 0) * der2X;
  if (der2Y != 0.0) r += partial(0, 1, 0) * der2Y;
  if (der2Z != 0.0) r += partial(0, 0, 1) * der2Z;
  // No squares of derY or derZ follow: along y and z the interpolation is linear or constant, so x
  // alone contributes a squared rate.
  if (derX != 0.0) r += second(1, 0, 0) * derX * derX;
  if (derX != 0.0 && derY != 0.0) r += 2.0 * second(1, 1, 0) * derX * derY;
  if (derX != 0.0 && derZ != 0.0) r += 2.0 * second(1, 0, 1) * derX * derZ;
  if (derY != 0.0 && derZ != 0.0) r += 2.0 * second(0, 1, 1) * derY * derZ;
  return r;
}
