// Declarations of the library LAPACK and BLAS routines: the homotopy's singular value
// decomposition, and the published routines the tests of the dense factorizations compare
// with. The block solvers themselves call none of them (dense_kernels.h).
//
// Fortran calling convention (gfortran): every argument by address, and one hidden length
// argument (size_t) per character argument, after all the others, in the order of the
// character arguments. The integer type is 32-bit (LP64 libraries).
#pragma once

#include <cstddef>

extern "C" {

// BLAS
int idamax_(const int* n, const double* x, const int* incx);
// Returns nothing and has no character arguments, so no hidden length follows.
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx,
           const double* y, const int* incy, double* a, const int* lda);
// Two character arguments, hence two trailing lengths, transa's first.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, size_t transaLen, size_t transbLen);
// Does not test for a zero diagonal, which is the case NUV_dtrsmZeroPivot handles.
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, size_t sideLen, size_t uploLen, size_t transaLen, size_t diagLen);

// LAPACK
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2,
            const int* n3, const int* n4, size_t nameLen, size_t optsLen);
// A function returning double; the result comes back by value although the argument is passed by
// address.
double dlamch_(const char* cmach, size_t cmachLen);
// work is referenced only for the infinity norm.
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, size_t normLen);
// Scales by cto / cfrom in steps that avoid overflow and underflow; cfrom must not be zero.
void dlascl_(const char* type, const int* kl, const int* ku, const double* cfrom, const double* cto,
             const int* m, const int* n, double* a, const int* lda, int* info, size_t typeLen);
// A negative incx applies the exchanges in reverse order, which undoes a forward pass.
void dlaswp_(const int* n, double* a, const int* lda, const int* k1, const int* k2, const int* ipiv,
             const int* incx);
// Exchanges rows only, so there is no jpiv; on singular matrices its factors can differ from those
// of NUV_dgetrf.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// info is output only, whereas NUV_dgetrs also reads it on entry.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, size_t transLen);
// jpvt is read as well as written: a nonzero entry moves that column to the front, zero leaves it
// free.
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, const int* lwork, int* info);
// job 1 updates the estimate of the largest singular value, job 2 that of the smallest.
void dlaic1_(const int* job, const int* j, const double* x, const double* sest, const double* w,
             const double* gamma, double* sestpr, double* s, double* c);
// Requires m <= n, as it reduces an upper trapezoidal matrix to triangular form.
void dtzrzf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
// Takes the reflectors and tau as dgeqp3_ leaves them; lwork = -1 only queries the workspace size,
// returned in work[0].
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info, size_t sideLen, size_t transLen);
// Applies the factor from dtzrzf_; l is the number of trailing columns holding the reflectors.
void dormrz_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const int* l, const double* a, const int* lda, const double* tau, double* c,
             const int* ldc, double* work, const int* lwork, int* info, size_t sideLen,
             size_t transLen);
// Factors and solves in one call, overwriting a and b; b needs max(m, n) rows because it also
// receives the solution.
void dgelsy_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, int* jpvt, const double* rcond, int* rank, double* work,
             const int* lwork, int* info);
// Returns the transpose of V in vt and singular values in descending order; the contents of a are
// lost.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, size_t jobuLen, size_t jobvtLen);
}
