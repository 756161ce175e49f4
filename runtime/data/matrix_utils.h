// Small dense matrix and vector routines. A matrix is a plain array of reals in
// column-major order: element (i, j) of an m x n matrix is at i + j*m. Sizes and scalars are
// passed by address (library convention); results go into arrays of the caller, except
// polyfit, which returns a new array.
//
//     int n = 3;
//     double x[3];
//     if (!matsol(&n, A, b, x)) ...   // A is overwritten by its LU factors
#pragma once

// Prints "\t------\n", then each row (elements "\t%lf ", then "\n") on the standard output.
void matprint(const double* A, const int* m, const int* n);
void matprintsq(const double* A, const int* n);
// R (m x l) += A (m x n) B (n x l); matmul first sets R to zero.
void matmuladd(const double* A, const double* B, double* R, const int* m, const int* n,
               const int* l);
void matmul(const double* A, const double* B, double* R, const int* m, const int* n, const int* l);
// y (m) = A (m x n) x; mattvec: y (n) = A^T x with x of length m.
void matvec(const double* A, const double* x, double* y, const int* m, const int* n);
void mattvec(const double* A, const double* x, double* y, const int* m, const int* n);
// c = a x b for vectors of three reals.
void crossprod3(const double* a, const double* b, double* c);
double vecnorm(const double* x, const int* n);
// c = a x b scaled to length 1 (left as it is when its length is 0).
void unitnormal3(const double* a, const double* b, double* c);
// R = A^-1 (A unchanged): 0, the 1-based zero pivot of a singular A (R all zero), or -1
// when the scratch area cannot be grown.
int matinv(const double* A, const int* n, double* R);
void matadd(const double* A, const double* B, const int* m, const int* n, double* R);
void matsub(const double* A, const double* B, const int* m, const int* n, double* R);
// R = A + s B.
void matcomb(const double* A, const double* B, const double* s, const int* m, const int* n,
             double* R);
// Reads an m x n matrix from a table file of XY format (one row per line, separators
// blank, ';', ',' or '|'); 1, or 0 after a message with A unchanged.
int matread(const char* name, const int* m, const int* n, double* A);
// In place: the m x n matrix becomes its n x m transpose; 0 without change when a size is
// below 1, else 1.
int mattranspose(double* A, const int* m, const int* n);
int mattransposeto(const double* A, const int* m, const int* n, double* B);
// 1 when some element is exactly 0.0 (-0.0 included), else 0.
int vechaszero(const double* x, const int* n);
void vecmul(const double* a, const double* b, const int* n, double* c);
void vecdiv(const double* a, const double* b, const int* n, double* c);
// Solves A x = b (A overwritten by its factors, b kept): 1, or 0 with x all zero when A is
// singular.
int matsol(const int* n, double* A, const double* b, double* x);
// Least-squares polynomial through count points, type 1 linear, 2 quadratic: a new array of
// three coefficients, constant term first (free() it), or null with status 1 (singular
// normal equations) or 2 (no memory); status 0 on success.
double* polyfit(const double* x, const double* y, int count, int type, int* status);
