// The BLAS and LAPACK operations under the dense factorizations of the block solvers, as the
// project's own unblocked loops in the operation order of the published reference routines.
// A result thus depends on the data alone, never on the linear-algebra library installed or
// on the processor it picks its kernels for, and the small blocks of a model pay no library
// call and start no threads.
//
// Conventions: column-major matrices with a leading dimension, 0-based indices in the
// interface (pivot arrays keep LAPACK's 1-based values), positive vector increments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuv_dense {

inline double& At(double* a, int32_t ld, int32_t i, int32_t j) {
  return a[i + static_cast<ptrdiff_t>(j) * ld];
}
inline double At(const double* a, int32_t ld, int32_t i, int32_t j) {
  return a[i + static_cast<ptrdiff_t>(j) * ld];
}
inline const double* Address(const double* a, int32_t ld, int32_t i, int32_t j) {
  return a + i + static_cast<ptrdiff_t>(j) * ld;
}

// Machine constants as the reference DLAMCH gives them: "S" the safe minimum 2^-1022,
// "E" the relative machine precision 2^-53 and "P" precision times the base, 2^-52.
constexpr double kSafeMinimum = 2.2250738585072014e-308;
constexpr double kEpsilon = 1.1102230246251565e-16;
constexpr double kPrecision = 2.220446049250313e-16;

// --- Vector operations ------------------------------------------------------------------
// Index (0-based) of the first entry of largest magnitude; -1 when n < 1.
int32_t Idamax(int32_t n, const double* x, int32_t incx);
void Dswap(int32_t n, double* x, int32_t incx, double* y, int32_t incy);
void Dscal(int32_t n, double alpha, double* x, int32_t incx);
void Dcopy(int32_t n, const double* x, int32_t incx, double* y, int32_t incy);
void Daxpy(int32_t n, double alpha, const double* x, int32_t incx, double* y, int32_t incy);
double Ddot(int32_t n, const double* x, int32_t incx, const double* y, int32_t incy);
// Euclidean norm by the scaled sum of squares.
double Dnrm2(int32_t n, const double* x, int32_t incx);

// --- Matrix-vector and matrix-matrix operations -------------------------------------------
// y := alpha op(A) x + beta y, op(A) = A or A' (A is m x n).
void Dgemv(bool transpose, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
           const double* x, int32_t incx, double beta, double* y, int32_t incy);
// A := alpha x y' + A.
void Dger(int32_t m, int32_t n, double alpha, const double* x, int32_t incx, const double* y,
          int32_t incy, double* a, int32_t lda);
// C := alpha A B + beta C (A m x k, B k x n).
void Dgemm(int32_t m, int32_t n, int32_t k, double alpha, const double* a, int32_t lda,
           const double* b, int32_t ldb, double beta, double* c, int32_t ldc);
// B := alpha inv(op(A)) B (left) or alpha B inv(op(A)) (right), A triangular.
void Dtrsm(bool left, bool upper, bool transpose, bool unitDiagonal, int32_t m, int32_t n,
           double alpha, const double* a, int32_t lda, double* b, int32_t ldb);

// --- LAPACK auxiliaries --------------------------------------------------------------------
// Row exchanges ipiv(k1 .. k2) (1-based, as LAPACK) on n columns; increment 1 forward, -1
// backward.
void Dlaswp(int32_t n, double* a, int32_t lda, int32_t k1, int32_t k2, const int32_t* ipiv,
            int32_t incx);
// Largest magnitude of the m x n matrix (a NaN entry gives NaN).
double MaxAbs(int32_t m, int32_t n, const double* a, int32_t lda);
// A := A * (cto / cfrom) without overflow or underflow on the way.
void Dlascl(double cfrom, double cto, int32_t m, int32_t n, double* a, int32_t lda);

// --- Orthogonal factorizations ---------------------------------------------------------------
// Elementary reflector H = I - tau v v' with H (alpha, x) = (beta, 0); v = (1, x out).
void Dlarfg(int32_t n, double* alpha, double* x, int32_t incx, double* tau);
// H C (left, C m x n) or C H (right) with H = I - tau v v'; work: n (left) or m reals.
void Dlarf(bool left, int32_t m, int32_t n, const double* v, int32_t incv, double tau, double* c,
           int32_t ldc, double* work);
// QR of A (m x n) with column pivoting: jpvt(j) not 0 on entry fixes column j to the front
// (kept in order, factored without pivoting); on return jpvt(j) = k when column j of A P was
// column k (1-based). tau: min(m, n); work: 3 n.
void Dgeqp3(int32_t m, int32_t n, double* a, int32_t lda, int32_t* jpvt, double* tau, double* work);
// C := Q' C with the k reflectors of a QR factorization in A (m rows); work: n.
void Dorm2rLeftTranspose(int32_t m, int32_t n, int32_t k, double* a, int32_t lda, const double* tau,
                         double* c, int32_t ldc, double* work);
// One step of incremental condition estimation: job 1 the largest, 2 the smallest singular
// value of the triangle grown by the column (w, gamma).
void Dlaic1(int32_t job, int32_t j, const double* x, double sest, const double* w, double gamma,
            double* sestpr, double* s, double* c);
// RZ factorization of the upper trapezoid A (m x n, m <= n): [R 0] Z. tau: m; work: m.
void Dtzrzf(int32_t m, int32_t n, double* a, int32_t lda, double* tau, double* work);
// C := Z' C with the k reflectors of an RZ factorization (l trailing columns) in A; work: n.
void Dormr3LeftTranspose(int32_t m, int32_t n, int32_t k, int32_t l, const double* a, int32_t lda,
                         const double* tau, double* c, int32_t ldc, double* work);

// The one-call minimum-norm least-squares solve of A x = b (A m x n, b of max(m, n) entries)
// by the factorization and solve of the block solvers with the given rank threshold: jpvt as
// for Dgeqp3, a and work (min(m, n) + 3 n
// reals) overwritten.
void MinimumNormLeastSquares(int32_t m, int32_t n, double* a, double* b, int32_t* jpvt,
                             double rcond, double* work);

}  // namespace nuv_dense
