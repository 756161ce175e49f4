// Signal blocks whose equations are user expressions: FX00 f(x), FXY0 f(x, y) and the
// vector block DYNFUNC0 (outputs from inputs u1..un and constants p1..pm). The texts are
// parsed once at initialisation; the handles live in the integer store.
#pragma once

// FX00 / FXY0: ip = {output value (1 f, 2 df/dx, 3 df/dy), discontinuity handling 1..2};
// tp = {expression}; is = {handle}.
void fx00in_(const int* instance, const int* ip, char** tp, int* is);
void fx00_(const int* instance, double* output, const double* x, const int* ip, char** tp,
           const int* is);
void fxy0in_(const int* instance, const int* ip, char** tp, int* is);
void fxy0_(const int* instance, const double* y, double* output, const double* x, const int* ip,
           char** tp, const int* is);

// DYNFUNC0: ni inputs, no outputs, np parameters; tp = one expression per output;
// rs: ni + np + 2 doubles (the value vector); is: no + 2 ints (the handles).
void dynfunc0in_(const int* instance, const int* ni, const int* no, const int* np, double* rp,
                 char** tp, double* rs, int* is);
void dynfunc0_(const int* instance, const int* ni, const int* no, const int* np, double* outputs,
               const double* inputs, const double* rp, char** tp, double* rs, const int* is);
