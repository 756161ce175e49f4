// Out-of-range decision shared by the value and derivative cores of a curve column.
#pragma once

#include "nuv_model.h"

namespace nuv_curves {

struct RangeDecision {
  double x;  // argument after a periodic wrap
  double periodCount;
  int32_t extrapolating;
  int32_t mirrored;
};

// The steps the value and derivative cores share: the free mode (kinds 2, 4, 5, 6, no indicator
// or the event flag), the range decision, its commit and the stored mirror. Returns the
// argument to evaluate.
double PrepareArgument(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                       const double* indicator, double x, int32_t kind, int32_t flags,
                       bool mirrorFlag, bool report, RangeDecision* d, bool* freeMode);

// The line view of column j for the kernels: its own ordinates, coefficients and cache.
NUV_InterpLine ColumnLine(const NUV_Curve* curve, int32_t j);
const NUV_InterpCoefficients* ColumnCoefficients(const NUV_Curve* curve, int32_t j);

// Distance of x to the nearer end of interval i, its sign alternating by interval.
double NearerDistance(const double* xs, int32_t n, int32_t i, double x);

inline bool ValidColumn(const NUV_Curve* curve, int32_t j) {
  return j >= 0 && static_cast<uint32_t>(j) < curve->m && curve->columns && curve->x && curve->y &&
         curve->y[j];
}

}  // namespace nuv_curves
