// Characteristic curves y = f(x): one or more ordinate columns over one strictly increasing
// abscissa grid, each with its own interpolation kind and out-of-range behaviour, and families
// of curves interpolated linearly between columns by a parameter. Values, slopes, curvatures
// and the time-derivative entries the generated equations call.
//
// Every evaluation takes the caller's interval state (kept from call to call), the message
// record of the system data (its event flag decides whether cached intervals, period counts and
// mirror decisions may move) and an optional event indicator (null when none is wanted).
#pragma once

#include "nuv_interp_kernels.h"
#include "nuv_model.h"

// Copies count curve records and gives each its own zeroed scale caches (one per column).
// Returns 0, or 1 when an allocation failed (that record then has no caches).
int32_t NUV_CopyCurves(NUV_Curve* destination, const NUV_Curve* source, int32_t count,
                       NUV_AllocFn allocate);
void NUV_FreeCurveStates(NUV_Curve* curves, int32_t count, NUV_ReleaseFn release);
// Clears every computed flag of the curves' scale caches (each start of initialization).
void NUV_ClearCurveScales(NUV_Curve* curves, int32_t count);

// Values.
double NUV_CurveColumnValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j, int16_t relative);
double NUV_CurveValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                      double* indicator, double x);
double NUV_CurveValueOfColumn(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                              double* indicator, double x, int32_t j);
double NUV_CurveColumnAt(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                         double* indicator, double x, int32_t j);
void NUV_CurveAllValues(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                        double* indicator, double x, double* out);
double NUV_CurveParamValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                           double* indicator, double x, double p);
double NUV_CurveFamilyValue(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, double p);

// Interval search from the state's cached interval; the result is stored in the state.
int32_t NUV_CurveFindInterval(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                              double x, int16_t lastPoint, int32_t free);
// The two columns whose keys bracket p; the outputs keep their preset values when p is NaN.
void NUV_CurveFindColumns(const NUV_Curve* curve, double p, int32_t* lower, int32_t* upper);
double NUV_CurveColumnKey(const NUV_Curve* curve, int32_t j);
double NUV_CurveFirstKey(const NUV_Curve* curve);
double NUV_CurveLastKey(const NUV_Curve* curve);

// Derivative cores of one column: dy/dx and d2y/dx2.
double NUV_CurveColumnSlope(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j, int16_t relative);
double NUV_CurveColumnCurvature(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                double* indicator, double x, int32_t j);
double NUV_CurveSlopeAt(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                        double* indicator, double x, int32_t j);
double NUV_CurveCurvatureAt(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, int32_t j);

// Time derivatives of y = f(x(t)): der = dx/dt, der2 = d2x/dt2.
double NUV_CurveDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                           double* indicator, double x, double der);
double NUV_CurveSecondDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                 double* indicator, double x, double der, double der2);
double NUV_CurveDerivativeOfColumn(const NUV_Curve* curve, NUV_CurveState* state,
                                   NUV_MessageData* md, double* indicator, double x, int32_t j,
                                   double der);
double NUV_CurveSecondDerivativeOfColumn(const NUV_Curve* curve, NUV_CurveState* state,
                                         NUV_MessageData* md, double* indicator, double x,
                                         int32_t j, double der, double der2);
void NUV_CurveAllDerivatives(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                             double* indicator, double x, double der, double* out);
void NUV_CurveAllSecondDerivatives(const NUV_Curve* curve, NUV_CurveState* state,
                                   NUV_MessageData* md, double* indicator, double x, double der,
                                   double der2, double* out);

// Families y = f(x, p): which 0 the x derivative, 1 the p derivative (d2/dxdp for curvature).
double NUV_CurveFamilySlope(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                            double* indicator, double x, double p, int16_t which);
double NUV_CurveFamilyCurvature(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                double* indicator, double x, double p, int16_t which);
double NUV_CurveParamDerivative(const NUV_Curve* curve, NUV_CurveState* state, NUV_MessageData* md,
                                double* indicator, double x, double p, double derX, double derP);
double NUV_CurveParamSecondDerivative(const NUV_Curve* curve, NUV_CurveState* state,
                                      NUV_MessageData* md, double* indicator, double x, double p,
                                      double derX, double derP, double der2X, double der2P);
