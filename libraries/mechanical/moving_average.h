// SIGMOVAVG0: the mean of the input over the last period T, as the integral of the input
// minus its value one period earlier (read from a delay line).
#pragma once

// rp = {period T [s], starting value u0}; ip = {starting value 1 from u0, 2 from the input};
// rs = {initial integral, start time}; is = {delay line}.
void sigmovavg0in_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                   double* integral);
void sigmovavg0_(const int* instance, double* average, const double* u, double* integral,
                 double* dintegral, double* delayed, const double* rp, const int* ip, double* rs,
                 const int* is, const int* flag, const double* t);
