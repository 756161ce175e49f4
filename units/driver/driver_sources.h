// The two signal sources of the driver model: the staged source UD00 and the sine source
// VSIN0 with a variable frequency. Every argument is passed by address.
#pragma once

// UD00: up to eight stages, each a straight line from a start to an end value over a
// duration, after a start time; optionally repeated.
constexpr int kUd00RealParameters = 25;    // t0, then per stage: start value, end value, duration
constexpr int kUd00IntegerParameters = 2;  // number of stages, cyclic (1 no, 2 yes)
constexpr int kUd00RealStore = 9;          // stage start times T0 .. Tn
constexpr int kUd00IntegerStore = 3;       // stage, cycle, undefined-stage warning given

void ud00in_(const int* instance, double* rp, int* ip, double* rs, int* is);
void ud00_(const int* instance, double* output, double* rp, int* ip, double* rs, int* is,
           const int* flag, const double* t);

// VSIN0: output = offset + amplitude sin(angle + phase); the angle [degree] is a state
// whose derivative is the frequency input [Hz] in degree/s.
constexpr int kVsin0RealParameters = 3;  // offset, amplitude, phase
constexpr int kVsin0RealStore = 2;       // passed but not used

void vsin0in_(const int* instance, double* rp, double* rs, double* y);
void vsin0_(const int* instance, double* output, double* frequency, double* angle,
            double* derivative, double* rp, double* rs);
