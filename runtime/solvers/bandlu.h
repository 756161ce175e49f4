// LU factorisation and solution of band matrices (LINPACK conventions), the unit
// roundoff of the machine and the message settings of the Krylov DAE package.
//
// Band storage: column-major abd with leading dimension lda >= 2 ml + mu + 1; element
// a(i, j) (1-based) is held in abd(i - j + m, j) with m = ml + mu + 1; rows 1 .. ml of
// abd are room for the fill-in. Every argument is passed by address.
#pragma once

// info 0, or k when the k-th pivot is zero (a zero last pivot gives n); ipvt 1-based.
void bandlufactor(double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                  int* ipvt, int* info);
// job 0 solves A x = b, any other value A' x = b; x replaces b.
void bandlusolve(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                 const int* ipvt, double* b, const int* job);
// The names under which the DASKR and DASSL matrix routines call them.
inline void DGBFA(double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                  int* ipvt, int* info) {
  bandlufactor(abd, lda, n, ml, mu, ipvt, info);
}
inline void DGBSL(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                  const int* ipvt, double* b, const int* job) {
  bandlusolve(abd, lda, n, ml, mu, ipvt, b, job);
}

inline void dgbfa(double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                  int* ipvt, int* info) {
  bandlufactor(abd, lda, n, ml, mu, ipvt, info);
}
inline void dgbsl(const double* abd, const int* lda, const int* n, const int* ml, const int* mu,
                  const int* ipvt, double* b, const int* job) {
  bandlusolve(abd, lda, n, ml, mu, ipvt, b, job);
}

// 2^-52 for IEEE doubles, found by halving until 1 + u rounds to 1.
double unitroundoff(const double* ignored);
void forcedsum(const double* a, const double* b, double* c);

// which 1: output unit (reads 6 until set), 2: print flag (1 at load); other values
// return 0. Returns the setting before the call; when set is non-zero the setting takes
// value afterwards.
int msgsetting(const int* which, const int* value, const int* set);
void setmsgflag(const int* flag);
void setmsgunit(const int* unit);
