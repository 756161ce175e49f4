// Hysteresis characteristics on three-column curves: column 0 is the base curve, columns 1 and
// 2 hold the offsets of the upper and the lower branch (upper = y0 + y1, lower = y0 + y2). With
// column 0's mirror flag the characteristic is point-symmetric below the first abscissa: the
// branches swap and change sign.
//
// The output follows one branch or holds between them according to the direction of a driving
// velocity v, switching only in calls with the event flag set. The work arrays (current and
// previous, eight doubles each) carry the quantities a model uses as zero functions:
//   0 shifted velocity (direction indicator), 1 output - lower, 2 upper - output,
//   3 upper - lower branch value, 4 slope blend, 5 and 6 the branch slopes kept in states
//   2 and -2, 7 the middle curve's indicator.
#pragma once

#include "nuv_model.h"

void NUV_HysteresisCurveScales(const NUV_Curve* curve);

double NUV_HysteresisUpperValue(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md);
double NUV_HysteresisLowerValue(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md);
double NUV_HysteresisUpperSlope(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md);
double NUV_HysteresisLowerSlope(double x, const NUV_Curve* curve, NUV_CurveState* state,
                                NUV_MessageData* md);
// which: 1 upper, 0 lower.
double NUV_HysteresisBranchValue(double x, int16_t which, const NUV_Curve* curve,
                                 NUV_CurveState* state, NUV_MessageData* md, double* indicator);
double NUV_HysteresisBranchSlope(double x, int16_t which, const NUV_Curve* curve,
                                 NUV_CurveState* state, NUV_MessageData* md, double* indicator);
double NUV_HysteresisMidValue(double x, const NUV_Curve* curve, NUV_CurveState* state,
                              NUV_MessageData* md, double* indicator);
double NUV_HysteresisMidSlope(double x, const NUV_Curve* curve, NUV_CurveState* state,
                              NUV_MessageData* md, double* indicator);

// Output of the characteristic at x for velocity v (rate c of the smooth mode). Updates the
// record's current output and, with the event flag set, its branch state. current and previous
// may be null (a scratch array is used); previous holds the values of the last accepted step.
double NUV_HysteresisValue(const NUV_Curve* curve, NUV_CurveState* state,
                           NUV_HysteresisRecord* record, NUV_MessageData* md, double* current,
                           const double* previous, double x, double v, double c,
                           const NUV_HysteresisSettings* settings);
// dy/dx of the output; initializes the record when needed but never switches it.
double NUV_HysteresisSlope(const NUV_Curve* curve, NUV_CurveState* state,
                           NUV_HysteresisRecord* record, NUV_MessageData* md, double* current,
                           const double* previous, double x, double v, double c,
                           const NUV_HysteresisSettings* settings);
bool NUV_HysteresisIsPlain(const NUV_HysteresisSettings* settings);
