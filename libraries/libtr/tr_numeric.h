// Small numerical routines of the transmission library: trapezoidal integration of a
// function given by pointer, and a least-squares straight line with a quality status.
// Every argument is passed by address (library convention).
#pragma once

// Integrand of trtrapezoid_: the abscissa by address, the value as result.
using TrIntegrand = double (*)(const double* x);

// Integral of f over [a, b] with n equal trapezoids; 0 without calling f when n <= 0.
double trtrapezoid_(const double* a, const double* b, const int* n, TrIntegrand f);

// Status of trlinfit_.
constexpr int kTrFitDone = 0;
constexpr int kTrFitSingular = 1;   // no fit: slope and intercept are not written
constexpr int kTrFitImprecise = 2;  // fit done, but a standard error exceeds 1

// Straight line y = slope x + intercept through the n points by least squares.
void trlinfit_(const int* n, const double* x, const double* y, int* status, double* slope,
               double* intercept);
