// SIGFXA01: n output signals from one input through a data table: the value, first or
// second derivative of a one-dimensional linear, cubic or stairs spline per output.
#pragma once

// rp = {cubic boundary value at the first point, at the last point};
// ip (n + 9): interpolation type, linear out-of-range mode, discontinuity handling,
// cubic boundary conditions, cubic out-of-range mode, n columns, output value,
// out-of-range input action, stairs out-of-range mode, cubic coefficient method;
// tp = {table file}; is (n + 1): the spline handle of each output.
void sigfxa01in_(const int* instance, const int* n, const double* rp, const int* ip, char** tp,
                 int* is);
void sigfxa01_(const int* instance, const int* n, double* u, const double* x, const double* rp,
               const int* ip, char** tp, const int* is);
