// Dense factorizations of the equation-block solvers, in the calling style of LAPACK: every
// argument by address, column-major matrices with a leading dimension, 1-based pivots, INFO.
//
// The LU routines exchange columns at a zero pivot, so a singular Jacobian still factorizes:
// IPIV(j) is the row and JPIV(j) the column exchanged with j (j itself when none), min(M, N)
// entries each. The solves set unreachable components to zero and report, in INFO, an equation
// whose residual cannot be reached. Illegal arguments print the LAPACK-style message on the
// standard output and return with INFO set; nothing aborts.
#pragma once

#include <cstdint>

#include "nuv_model.h"

// Magnitude above which an unreachable component of a solve counts as a residual.
constexpr double NUV_ZERO_PIVOT_RESIDUAL = 4.44089209850063e-13;

// Unblocked LU with partial row pivoting and a column exchange at a zero pivot column.
void NUV_dgetf2(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv,
                int32_t* jpiv, int32_t* info);
// Blocked form; a zero pivot is exchanged only with a later column of the same panel.
void NUV_dgetrf(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv,
                int32_t* jpiv, int32_t* info);
// Solves A X = B ("N") or A' X = B ("T", "C") with the factors. INFO on entry is the INFO of the
// factorization (nonzero: singular factors); on return the result: k > 0 when the transformed
// right-hand side of row k exceeds NUV_ZERO_PIVOT_RESIDUAL at a zero pivot.
void NUV_dgetrs(const char* trans, const int32_t* n, const int32_t* nrhs, const double* a,
                const int32_t* lda, const int32_t* ipiv, const int32_t* jpiv, double* b,
                const int32_t* ldb, int32_t* info);
// Minimum-norm solution of A x = b (M equations, N unknowns) from the factors (LDA = M); b has
// max(M, N) entries. W1, W2: N x t, W3: N, W4: 35 t + 32, W5: t (t = N - min(M, N)). INFO > 0
// names an equation that cannot be satisfied (|residual| > threshold).
void NUV_dgetrsMinNorm(const int32_t* m, const int32_t* n, const double* a, const int32_t* ipiv,
                       const int32_t* jpiv, double* b, int32_t* info, double* w1, double* w2,
                       double* w3, double* w4, int32_t* w5, double threshold);
// Exchanges columns k and JPIV(k) over rows 1 .. NROWS for k = K1 .. K2.
void NUV_dlaswpColumns(const int32_t* nrows, double* a, const int32_t* lda, const int32_t* k1,
                       const int32_t* k2, const int32_t* jpiv);
// Triangular solve; for SIDE "L", UPLO "U", DIAG "N" a zero diagonal entry zeroes the component
// instead of dividing, and INFO := k when that component exceeded NUV_ZERO_PIVOT_RESIDUAL.
void NUV_dtrsmZeroPivot(const char* side, const char* uplo, const char* transa, const char* diag,
                        const int32_t* m, const int32_t* n, const double* alpha, const double* a,
                        const int32_t* lda, double* b, const int32_t* ldb, int32_t* info);

// Least squares split into workspace sizing (a, m, n, ldb set), factorization (jpvt cleared by
// the caller) and solve of one right-hand side (b set), so that one factorization serves several
// right-hand sides. Rank 0 is left to the caller: it zeroes the solution without solving.
void NUV_LeastSquaresInit(NUV_LeastSquares* ls);
void NUV_LeastSquaresFactor(NUV_LeastSquares* ls);
void NUV_LeastSquaresSolve(NUV_LeastSquares* ls);
