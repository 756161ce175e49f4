// Sparse LU that separates symbolic from numeric work: the first elimination records every
// arithmetic operation as integer triples, later matrices of the same pattern are factored by
// replaying them, and right-hand sides are solved by replaying the solution code.
#pragma once

#include <cstdint>
#include <cstdio>

namespace steering_cv {

constexpr int32_t MA_FULL_FLAG = 1;
constexpr int32_t MA_DECOMPOSED_FLAG = 2;

// A sparse matrix by lines, or a full one (flag bit 0: value[c * nlin + l]).
struct MA_SparseMatrix {
  int32_t dim;         // dimension of the system the record belongs to
  int32_t nlin;        // lines
  int32_t ncol;        // columns
  int32_t nel;         // stored elements
  int32_t nmax;        // capacity of the element arrays
  double* value;       // nmax values
  int32_t* col;        // nmax column indices; ~column once the elimination consumed the element
  int32_t* startline;  // nlin + 1 line starts (chain heads during and after an elimination)
  int32_t* follower;   // next element of the same line during an elimination, else null
  int32_t flags;
};

using MA_NameFn = const char* (*)(int32_t index);

struct MA_SparseCode {
  int32_t decLength;      // decomposition code, in integers (three per triple)
  int32_t solLength;      // solution code
  int32_t solForwardEnd;  // end of the forward part of the solution code
  int32_t decCapacity;
  int32_t solCapacity;
  int32_t kerLength;
  int32_t kerCapacity;
  int32_t nelAfter;  // elements after the decomposition
  int32_t rank;      // pivot steps done
  int32_t* dec;
  int32_t* sol;
  int32_t* isort;      // line at each pivot position (nlin + 1)
  int32_t* jsort;      // column at each pivot position (ncol + 1)
  int32_t* zeroLines;  // lines whose right-hand side must vanish (min(nlin, ncol) - rank)
  int32_t* ker;
  int32_t criticalLine;  // -1 when no singularity was met
  int32_t criticalColumn;
  double piv_abs_tol;
  double piv_rel_tol;
  double gener_piv_scope;
  double decomp_piv_scope;
  int32_t SparseDebug;
  MA_NameFn variableName;
  MA_NameFn equationName;
  int32_t statNelBefore;
  int32_t statNelAfter;
  int32_t statDecLength;
  int32_t statSolLength;
};

// Elimination, replay and solve.
int MA_LequSparseCodegen(MA_SparseMatrix* a, MA_SparseCode* code, FILE* stream);
// The elimination of MA_LequSparseCodegen along a given pivot sequence (steps pivots, the line
// and the column of each): the code and the factored structure it records when it chooses those
// pivots, whatever the values. 0, or 6 when the sequence does not fit the pattern of a.
int MA_LequSparseReplay(MA_SparseMatrix* a, MA_SparseCode* code, const int32_t* lines,
                        const int32_t* columns, int32_t steps);
int MA_LequSparseDecomp(MA_SparseMatrix* a, MA_SparseCode* code);
int MA_LequSparseSolve(MA_SparseMatrix* a, MA_SparseCode* code, double* r, double* x);
int MA_LequSparseMessage(int result, const char** text);

// Records.
void MA_InitSparseCode(MA_SparseCode* code);
void MA_FreeSparseCode(MA_SparseCode* code);
void MA_InitSparse(MA_SparseMatrix* a);
void MA_FreeSparse(MA_SparseMatrix* a);
int MA_GrowSparse(MA_SparseMatrix* a);
int MA_IsFullMatrix(const MA_SparseMatrix* a);
void MA_SetVariableNameFn(MA_SparseCode* code, MA_NameFn fn);
void MA_SetEquationNameFn(MA_SparseCode* code, MA_NameFn fn);
int MA_AppendDecCode(MA_SparseCode* code, int32_t a, int32_t b, int32_t c);
int MA_AppendSolCode(MA_SparseCode* code, int32_t a, int32_t b, int32_t c);
int MA_AppendKerCode(MA_SparseCode* code, int32_t a, int32_t b, int32_t c);

// Settings of a code record, named by the caller: a record that one thread registered for all
// would serve instances on other threads too. 1 without a record.
int MA_SetSparseOption(MA_SparseCode* code, const char* key, const int32_t* ivalue,
                       const double* rvalue);
void MA_PrintSparseSettings(const MA_SparseCode* code, FILE* stream);

// Printing.
void MA_PrintSparse(const MA_SparseMatrix* a, FILE* stream);
void MA_PrintSparseStatistics(const MA_SparseCode* code, FILE* stream);

// Utilities and the kernel basis.
int MA_LequSparseKernel(MA_SparseMatrix* a, MA_SparseCode* code, MA_SparseMatrix* k, FILE* stream);
int MA_SparseComplexToReal(MA_SparseMatrix* r, const MA_SparseMatrix* a, const MA_SparseMatrix* b,
                           double alpha, double beta);
int MA_TransposeSparse(const MA_SparseMatrix* s, MA_SparseMatrix* t);
int MA_CopySparse(const MA_SparseMatrix* s, MA_SparseMatrix* t, int32_t extra);
int MA_SparseMultiply(const MA_SparseMatrix* a, const double* x, double* y);
double* MA_SparseElementAddress(MA_SparseMatrix* a, int32_t line, int32_t column);
int MA_MakeFullMatrix(MA_SparseMatrix* a, int32_t lines, int32_t columns);
double* MA_FullMatrixValues(MA_SparseMatrix* a);
int32_t MA_SparseLines(const MA_SparseMatrix* a);
int32_t MA_SparseColumns(const MA_SparseMatrix* a);
int32_t MA_SparseCodeElements(const MA_SparseCode* code);
// True when the first field (the system dimension) of the record is zero.
int MA_SparseDimensionIsZero(const MA_SparseMatrix* a);

// Serializers of the records for the state image; sizes in bytes. A matrix block is read into
// a record with the stored line and column counts and enough capacity; a code block into a
// code record for a matrix of nlin lines, ncol columns and capacity nmax (its lists are made
// anew). Each reader first checks the whole block and returns nonzero, leaving record and
// cursor untouched, when it does not fit; a check-only call (commit false) just answers that.
int MA_SparseStateSize(const MA_SparseMatrix* a);
void MA_WriteSparseState(const MA_SparseMatrix* a, char** cursor);
int MA_ReadSparseState(MA_SparseMatrix* a, char** cursor, bool commit);
int MA_SparseCodeStateSize(const MA_SparseCode* code, int32_t nlin, int32_t ncol);
void MA_WriteSparseCodeState(const MA_SparseCode* code, int32_t nlin, int32_t ncol, char** cursor);
int MA_ReadSparseCodeState(MA_SparseCode* code, int32_t nlin, int32_t ncol, int32_t nmax,
                           char** cursor, bool commit);
// Checks the stored blocks of the factored matrix A, the pattern S and the code, at the reader,
// against the live records without changing them: S must be the live pattern, the code the one
// its pivot sequence gives on it (see MA_LequSparseReplay), A that code's factored structure, or
// the pattern while no code was recorded. 0 when they fit, the reader then past them; whether
// the image holds a code goes to *codePresent.
class BlockReader;
int MA_CheckSparseStates(const MA_SparseMatrix* liveA, const MA_SparseMatrix* liveS,
                         const MA_SparseCode* liveCode, BlockReader* r, bool* codePresent);

}  // namespace steering_cv
