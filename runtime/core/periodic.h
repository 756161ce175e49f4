// Periodic axes and monotonic arrays, for the table and spline readers. Scalars are
// passed by address in the library style.
#pragma once

// x shifted by whole periods into [axis[0], axis[n-1]); the period is
// axis[n-1] - axis[0]. A period that is not positive leaves x as it is.
double PeriodicReduce(const double* x, const double* axis, const int* n);
// x - periodCount * period. In discontinuity mode 0 the counter follows the reduction;
// in other modes it is held and a change of period is reported as a discontinuity.
double PeriodicReduceDisc(const double* x, const double* axis, const int* n, int* periodCount);
// 1 when the values are strictly increasing (increasing = 1) or decreasing
// (increasing = 0); else 0 with index at the first step that breaks it.
int CheckMonotonic(const double* values, int count, int* increasing, int* index);
