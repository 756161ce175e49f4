// Gridded tables of one to three arguments (x along the first axis, y along the second, z along
// the third), interpolated as a tensor product: every interpolation kind along the first axis,
// linear or constant along the second and third (a cubic or corner method there is evaluated
// linearly). Values, partial derivatives and the time-derivative entries.
//
// The caller's table state keeps one cached interval per axis; the optional indicator array
// receives one event indicator per axis; the message record's event flag decides whether a
// constant axis may move its cached interval while an indicator is wanted.
#pragma once

#include "nuv_interp_kernels.h"
#include "nuv_model.h"

// Copies count table records and gives each with a nonzero cache count its own zeroed scale
// caches. Returns 0, or 1 when an allocation failed (that record then has no caches).
int32_t NUV_CopyTables2D(NUV_Table2D* destination, const NUV_Table2D* source, int32_t count,
                         NUV_AllocFn allocate);
void NUV_FreeTableStates(NUV_Table2D* tables, int32_t count, NUV_ReleaseFn release);
void NUV_ClearTableScales(NUV_Table2D* tables, int32_t count);

// Values.
double NUV_Table1DValue(double x, const NUV_Table2D* table, NUV_TableState* state,
                        double* indicators, const NUV_MessageData* md);
double NUV_Table2DValue(double x, double y, const NUV_Table2D* table, NUV_TableState* state,
                        double* indicators, const NUV_MessageData* md);
double NUV_Table2DLookup(const NUV_Table2D* table, NUV_TableState* state, const NUV_MessageData* md,
                         double* indicators, double x, double y);
double NUV_Table3DValue(const NUV_Table2D* table, NUV_TableState* state, const NUV_MessageData* md,
                        double* indicators, double x, double y, double z);

// Interpolation along one axis. For the first axis `values` is the line (j, k) and offset 0;
// for the second and third it is three values (mirror base, interval start, interval end) and
// offset 1 - interval.
double NUV_TableLineValue(double t, const double* values, const NUV_Table2D* table,
                          const NUV_TableState* state, const NUV_TableAxisState* axis,
                          int32_t offset, int32_t j, int32_t k, int32_t axisIndex);
double NUV_TableLineSlope(double t, const double* values, const NUV_Table2D* table,
                          const NUV_TableState* state, const NUV_TableAxisState* axis,
                          int32_t offset, int32_t j, int32_t k, int32_t axisIndex);
double NUV_TableLineCurvature(double t, const double* values, const NUV_Table2D* table,
                              const NUV_TableState* state, const NUV_TableAxisState* axis,
                              int32_t offset, int32_t j, int32_t k, int32_t axisIndex);
// The kernel view of first-axis line (j, k).
void NUV_TableLineView(const NUV_Table2D* table, NUV_InterpLine* view, int32_t axisIndex, int32_t j,
                       int32_t k, NUV_ScaleCache* caches);

// Axis preparation and location.
int32_t NUV_TableFindInterval(double t, int32_t axisIndex, const NUV_Table2D* table, int32_t* slot,
                              int16_t lastPoint, int16_t free);
void NUV_TableAxisLocate(double t, int32_t axisIndex, const NUV_Table2D* table, int32_t* slot,
                         NUV_TableAxisState* axis, int32_t free);
double NUV_TableAxisArgument(double t, const NUV_Table2D* table, NUV_TableAxisState* axis,
                             int32_t axisIndex);
void NUV_TableAxisInit(const NUV_Table2D* table, NUV_TableAxisState* axis, int32_t axisIndex);
void NUV_TableAxisIndicator(double t, double* indicator, const NUV_Table2D* table,
                            const NUV_TableAxisState* axis, int32_t axisIndex);

// Accessors.
double NUV_TableAxisFirst(const NUV_Table2D* table, int32_t axisIndex);
double NUV_TableAxisLast(const NUV_Table2D* table, int32_t axisIndex);
int32_t NUV_TableAxisCount(const NUV_Table2D* table, int32_t axisIndex);
double NUV_TableAxisPoint(const NUV_Table2D* table, int32_t axisIndex, int32_t i);
bool NUV_TableAxisIsCorner(const NUV_TableAxisState* axis);
bool NUV_TableAxisIsPeriodicOnly(const NUV_TableAxisState* axis);
double NUV_TableRowElement(int32_t row, int32_t column, const double* const* rows);

// Partial derivatives: flags select the axes (one flag for a first partial; for a second
// partial the pair: x alone d2/dx2, x and y, x and z, y and z).
double NUV_Table2DPartial(const NUV_Table2D* table, NUV_TableState* state,
                          const NUV_MessageData* md, double* indicators, double x, double y,
                          int16_t dx, int16_t dy);
double NUV_Table2DSecondPartial(const NUV_Table2D* table, NUV_TableState* state,
                                const NUV_MessageData* md, double* indicators, double x, double y,
                                int16_t first, int16_t second);
double NUV_Table3DPartial(const NUV_Table2D* table, NUV_TableState* state,
                          const NUV_MessageData* md, double* indicators, double x, double y,
                          double z, int16_t fx, int16_t fy, int16_t fz);
double NUV_Table3DSecondPartial(const NUV_Table2D* table, NUV_TableState* state,
                                const NUV_MessageData* md, double* indicators, double x, double y,
                                double z, int16_t f1, int16_t f2, int16_t f3);

// Time derivatives by the chain rule (der = first, der2 = second time derivative of an argument).
double NUV_Table2DDerivative(const NUV_Table2D* table, NUV_TableState* state,
                             const NUV_MessageData* md, double* indicators, double x, double y,
                             double derX, double derY);
double NUV_Table2DSecondDerivative(const NUV_Table2D* table, NUV_TableState* state,
                                   const NUV_MessageData* md, double* indicators, double x,
                                   double y, double derX, double derY, double der2X, double der2Y);
double NUV_Table3DDerivative(const NUV_Table2D* table, NUV_TableState* state,
                             const NUV_MessageData* md, double* indicators, double x, double y,
                             double z, double derX, double derY, double derZ);
double NUV_Table3DSecondDerivative(const NUV_Table2D* table, NUV_TableState* state,
                                   const NUV_MessageData* md, double* indicators, double x,
                                   double y, double z, double derX, double derY, double derZ,
                                   double der2X, double der2Y, double der2Z);
