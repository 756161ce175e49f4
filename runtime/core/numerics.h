// Numeric helpers shared by submodels, the expression evaluator, splines and the
// integrators.
//
// Helpers with a branch keep it in a caller-owned word: in discontinuity mode 0 they
// choose the branch from the value; in other modes they keep it and report a value
// that has left it (ReportDiscontinuity, which raises the flag only in mode 2).
// Arguments are passed by address in the library style, except where noted.
#pragma once

// Limiters and branches.
double dlimit(const double* x, const double* lo, const double* hi, int* state);
double llimit(const double* x, const double* limit, int* state);
double absdis(const double* x, int* sign);
// x + offset wrapped onto [lo, hi] with the wrap count kept in *wraps; with handling
// nonzero the count is held outside mode 0 and a value out of range is reported.
double moduloflag(const double* x, const double* offset, const double* lo, const double* hi,
                  double* wraps, const int* handling);
double modulo(const double* x, const double* offset, const double* lo, const double* hi,
              double* wraps);
// Signed square root with a linear part on (-xcrit, xcrit).
double lsqrtaflag(const double* x, const double* xcrit, int* branch, const int* handling);
double lsqrtadisc(const double* x, const double* xcrit, int* branch);

// Smooth limits and blends.
double smoothmin(const double* x, const double* limit, const double* band);
double smoothmax(const double* x, const double* limit, const double* band);
double smoothlimit(const double* x, const double* lo, const double* hi, const double* band);
double smoothabs(const double* x, const double* xcrit);
double tanhblend(const double* a, const double* b, const double* x, const double* x0,
                 const double* x1);
double smoothblend5(const double* a, const double* b, const double* x, const double* x0,
                    const double* x1);
double smoothblend2(const double* a, const double* b, const double* x, const double* x0,
                    const double* x1);

// Plain functions (by value where the callers pass values).
// Prints the check's text when value lies outside [min, max]; fatal > 0 then stops the run.
void checkvalue(double value, double min, double max, const char* submodel, int instance,
                const char* text, int fatal);
double roundnearest(const double* x);
int isbadnum(double x);
// 1-based position of the first infinite or NaN value, 0 when none.
int findbadnum(int n, const double* v);
// Tridiagonal solve without pivoting; diag and rhs are overwritten.
void thomassolve(const int* n, const double* sub, double* diag, const double* super, double* rhs,
                 double* x);
double kor_d_sign(const double* a, const double* b);

double w32log1p(double x);
double w32acosh(double x);
double w32asinh(double x);
double w32atanh(double x);
// Floating-point set-up: every exception masked, denormals kept (no flush to zero).
void w32fpinit();
