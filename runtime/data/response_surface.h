// Response surfaces: polynomial models of m responses over n factors, read from
// response-surface files, created under an integer handle and evaluated with first and
// second partial derivatives. Also the readers of Jacobian and state-space files.
//
// Two forms. Types 0, 1 and 2 (first order, first order mixed, second order) are the
// quadratic form v^T K v in v = (1, x1, ..., xn), K of (n+1) x (n+1) coefficients per
// response, not necessarily symmetric. A type d >= 3 is the full polynomial of order d:
// one coefficient per monomial of degree at most d, the monomials being the non-decreasing
// sequences (s1..sd) of 0..n in lexicographic order (0 stands for the factor 1), e.g. for
// n = 2, d = 3: 1, x1, x2, x1^2, x1x2, x2^2, x1^3, x1^2x2, x1x2^2, x2^3.
//
// Coefficient arrays, as read and as given to rsminit: K[r][i][j] for response r, row i,
// column j; rows = columns = n+1 for the quadratic form, rows = number of monomials and one
// column for order d. Responses are 1-based, -1 for all; axes are 1-based. Evaluation
// messages go to the error stream and return 0 without writing the output.
#pragma once

#include <cstdint>

struct ResponseSurface {
  int32_t type;
  int32_t n;               // factors
  int32_t m;               // responses
  char** factorNames;      // own copies, or null
  char** responseNames;    // own copies, or null
  double*** coefficients;  // null marks a free slot
  double* work;            // basis values of one evaluation
  int32_t rows;
  int32_t columns;
  int32_t** exponents;  // order d: exponents[k][j] of factor k+1 in monomial j
  int32_t index;
};

struct RsmRegistry {
  ResponseSurface* slots;
  int32_t count;
};
RsmRegistry* GetRsmRegistry();

// Takes a slot with zeroed coefficient arrays (names copied when given); an allocation
// failure stops the run.
ResponseSurface* CreateRsmSpace(int type, int n, int m, char** factorNames, char** responseNames);
// Copies the caller's coefficients into a new surface: its handle, or -1 after a message.
int rsminit(const int* type, const int* n, const int* m, double*** coefficients, char** factorNames,
            char** responseNames);
// Releases coefficient arrays laid out as above (null arrays skipped).
void rsmfreematrices(const int* type, const int* n, const int* m, double*** coefficients);
// Number of monomials of degree at most d in n factors, less one; -1 when it would not fit
// in an int.
int rsmnterms(int n, int d);

int rsmeval(const int* handle, const int* response, const double* x, double* out);
int rsmevald(const int* handle, const int* response, const int* axis, const double* x, double* out);
// axes: two consecutive integers.
int rsmevald2(const int* handle, const int* response, const int* axes, const double* x,
              double* out);
// One response: out[k] for axis k+1; all: out[k + j n] for response j+1.
int rsmevalalld(const int* handle, const int* response, const double* x, double* out);
// The upper triangle (k, l >= k) row by row, one triangle per response.
int rsmevalalld2(const int* handle, const int* response, const double* x, double* out);
void rsmfree(const int* handle);
// End-of-run release of every surface and of the registry.
void rsmfreeall(int exitCode, int argument);

// --- Files ---------------------------------------------------------------------------------
// Response-surface file: 1 on success, 0 on failure. The name lists and the unused-input
// lists are optional (null to skip); the unused lists end with a null entry. matrices
// receives one coefficient array per response. Everything handed out is owned by the
// caller, also after a failure.
int rsmread(const char* name, int* factors, int* responses, char*** factorNames,
            char*** responseNames, double**** matrices, char*** unusedNames, char*** unusedValues,
            int* type);
// Jacobian file of the linear analysis (n m p, then A, B, C, D row by row, then optionally
// the n state values) and state-space file ("STATSP", three counts, then one value per
// line). Matrices are handed out as read, row after row (A[i*n + j] is row i, column j);
// stateValues is null when the file has none. 1 on success, 0 on failure.
int korreadjac(const char* name, int* states, int* inputs, int* outputs, double** A, double** B,
               double** C, double** D, double** stateValues);
int korreadssp(const char* name, int* states, int* inputs, int* outputs, double** A, double** B,
               double** C, double** D, double** stateValues);
