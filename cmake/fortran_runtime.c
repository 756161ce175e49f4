/* What the reference LAPACK and BLAS need of the Fortran runtime, so that a unit carries them
 * without it: the runtime's archive cannot go into a shared library (it reaches its
 * thread-local data as only a program may), and its shared library would be one more that the
 * host's machine must have. That is one string routine, and LAPACK's handler of an illegal
 * argument in place of the one in the reference BLAS, which writes to the host's standard
 * output through the runtime and ends the host's process. */
#include <stddef.h>
#include <string.h>

/* LAPACK's handler of an illegal argument: the routine returns at once with INFO = -(the
 * argument's position) for its caller; nothing is printed and the process goes on. */
void xerbla_(const char* routine, const int* info, size_t routineLength) {
  (void)routine;
  (void)info;
  (void)routineLength;
}

/* The concatenation a // b stored in a character variable of length n: cut at n, or filled
 * with blanks up to n (the character arguments that LAPACK passes on to ILAENV). */
void _gfortran_concat_string(size_t n, char* result, size_t lengthA, const char* a, size_t lengthB,
                             const char* b) {
  const size_t fromA = lengthA < n ? lengthA : n;
  memcpy(result, a, fromA);
  const size_t fromB = lengthB < n - fromA ? lengthB : n - fromA;
  memcpy(result + fromA, b, fromB);
  memset(result + fromA + fromB, ' ', n - fromA - fromB);
}
