// Tensor-product evaluation shared by table values and table derivatives.
#pragma once

#include "nuv_model.h"

namespace nuv_tables {

struct Axis {
  NUV_TableAxisState s;
  double t;  // the argument after periodic wrap and mirror
};

struct Eval {
  const NUV_Table2D* table;
  const NUV_TableState* state;
  Axis axes[3];
};

// First-axis quantity of a line: 0 value, 1 slope, 2 curvature.
enum { kValue = 0, kSlope = 1, kCurvature = 2 };

// True when the table has what a lookup over `axes` axes reads.
bool Usable(const NUV_Table2D* table, int axes);

// Prepares and locates axis a for argument t, storing the found interval in the state, and
// writes the axis's indicator when an indicator array is given. forceFree searches the axis
// freely whatever its method.
void Prepare(Eval& e, int a, double t, NUV_TableState* state, double* indicators,
             const NUV_MessageData* md, bool forceFree);

// A per-layer quantity: the first-axis quantity `op` interpolated along the second axis, or
// (quotient) its difference quotient across the second-axis interval.
struct LayerQuantity {
  bool quotient;
  int op;
};

double LineOp(const Eval& e, int op, int32_t j, int32_t k);
double Layer(const Eval& e, LayerQuantity q, int32_t k);
double AlongThird(const Eval& e, LayerQuantity q);
double QuotientThird(const Eval& e, LayerQuantity q);

}  // namespace nuv_tables
