// Root of a real function of one real variable inside a bracket whose ends give values of
// opposite sign, by quadratic interpolation, false position and bisection, each falling
// back to the next when a step fails or the bracket stops shrinking.
//
//     double f(double* x) { return *x * *x * *x - 2 * *x - 5; }
//     double lo = 2, hi = 3, x = 2.5, flo = f(&lo), fhi = f(&hi);
//     int max = 100, ok;
//     nlsolvb(&lo, &x, &hi, &flo, &fhi, f, &max, &ok);   // ok = 1: x is the root
//
// x is the starting estimate on entry (used when strictly inside the bracket) and the
// root, or the last estimate after a failure, on return. Failures print on the error
// stream and never stop the run.
#pragma once

using NlsolvFunction = double (*)(double* x);

// Bracket [xl, xr] in either order; checks its arguments and evaluates func at the ends.
void nlsolv(const double* xl, double* x, const double* xr, NlsolvFunction func, const int* max,
            int* ok);
// Lower end xl, upper end xr with the values fl = func(xl), fr = func(xr) of opposite signs;
// nothing is checked.
void nlsolvb(const double* xl, double* x, const double* xr, const double* fl, const double* fr,
             NlsolvFunction func, const int* max, int* ok);
// The iteration shared by both.
void nlsolvcore(double* x, double a, double b, double fa, double fb, NlsolvFunction func, int max,
                int* ok);
