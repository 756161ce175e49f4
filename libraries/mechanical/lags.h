// Continuous signal blocks: first-order lag LAG1, second-order lag LAG2 and the
// saturation SAT0 (hard clamp, clamp reporting its switching, or smooth clamp).
#pragma once

// LAG1: rp = {time constant [s], gain}; ip = {initial value choice 1..2}.
void lag1in_(const int* instance, double* rp, const int* ip, double* state);
void lag1_(const int* instance, double* y, double* dy, const double* u, const double* rp,
           const int* ip);

// LAG2: rp = {natural frequency [Hz], damping ratio, gain}; rs = {natural angular frequency}.
void lag2in_(const int* instance, double* rp, double* rs, double* y, double* yd);
void lag2_(const int* instance, const double* y, double* dy, const double* u, const double* yd,
           double* dyd, const double* rp, const double* rs);

// SAT0: rp = {minimum, maximum, blending half range}; ip = {discontinuity handling 1..2,
// polynomial interpolation 1..2}; is = {active limit of the reporting clamp}.
void sat0in_(const int* instance, double* rp, const int* ip, int* is);
void sat0_(const int* instance, double* output, const double* x, const double* rp, const int* ip,
           int* is, const int* flag);
