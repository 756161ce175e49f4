/* The two Fortran runtime entry points that the reference LAPACK and BLAS call, so that a unit
 * carries them without the Fortran runtime: its archive cannot go into a shared library (its
 * thread-local data are those of a program), and its shared library would start with the
 * host, write to the host's standard output and, from the error handler, stop the host. */
#include <stddef.h>
#include <string.h>

/* LAPACK's handler of an illegal argument. The routine returns with INFO telling which
 * argument it was, and the caller checks INFO: nothing is printed and the process goes on. */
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
