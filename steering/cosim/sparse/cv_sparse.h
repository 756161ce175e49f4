// Sparse direct linear solver of the integrator: M = I - gamma J held in a sparse record and
// factored by elimination code that is generated once and replayed for later matrices.
#pragma once

#include <cstdint>

#include "cv_integrator.h"
#include "ma_sparse.h"

namespace steering_cv {

constexpr int CVSPARSE_SUCCESS = 0;
constexpr int CVSPARSE_MEM_NULL = -1;
constexpr int CVSPARSE_SMEM_NULL = -2;
constexpr int CVSPARSE_ILL_INPUT = -3;
constexpr int CVSPARSE_MEM_FAIL = -4;
constexpr int CVSPARSE_JACFUNC_UNRECVR = -5;
constexpr int CVSPARSE_JACFUNC_RECVR = -6;

// Writes df/dy into the module matrix A (through jacData, the integrator memory) at the
// positions colPos[colStart[c] + k]. 0 success, < 0 unrecoverable, > 0 recoverable.
using CVSparseJacFn = int (*)(int32_t n, double t, N_Vector y, N_Vector fy, void* jacData,
                              N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

struct CVSparseMemRec {
  MA_SparseMatrix A;   // pattern of J with every diagonal, then M, then its factors
  MA_SparseMatrix S;   // the pattern before any factorization; values: the last J
  MA_SparseCode code;  // recorded elimination
  double* x;           // solution work vector (n)
  double* rhs;         // right-hand-side work vector (n)
  int32_t* colPos;     // per column, the element positions of its pattern elements (n * n)
  int32_t* colStart;   // start of each column's run in colPos (n + 1)
  int32_t* diagPos;    // element position of each line's diagonal (n)
  int32_t* addedDiag;  // ascending positions of the diagonals the model lacks; -1 first if none (n)
  int32_t nAddedDiag;
  int32_t nDecomp;  // numeric decompositions by replay
  int32_t nSolve;
  int32_t nCodeGen;
  int32_t nje;
  int32_t nfeS;   // right-hand-side calls spent on Jacobians
  int32_t nstlj;  // integrator steps at the last Jacobian
  void* J_data;
  int32_t n;
  CVSparseJacFn jac;
  int32_t last_flag;
};
using CVSparseMem = CVSparseMemRec*;

int CVSparse(void* cvode_mem, int32_t n);
int CVSparseSetJacFn(void* cvode_mem, CVSparseJacFn jac, void* jacData);
int CVSparseGetWorkSpace(void* cvode_mem, long* lenrwS, long* leniwS);
int CVSparseGetNumJacEvals(void* cvode_mem, int32_t* njevals);
int CVSparseGetNumRhsEvals(void* cvode_mem, int32_t* nfevalsS);
int CVSparseGetNumDecomp(void* cvode_mem, int32_t* ndecomp);
int CVSparseGetNumElim(void* cvode_mem, int32_t* nsolves);
int CVSparseGetNumCodeGen(void* cvode_mem, int32_t* ncodegen);
int CVSparseGetLastFlag(void* cvode_mem, int32_t* flag);
// Newly allocated name of a flag ("NONE" for an unknown one); release it with free().
char* CVSparseGetReturnFlagName(int flag);

// The module memory on its own: zeroed record, matrices sized n x n, code with its defaults.
// Returns the memory (also stored through out), or null after releasing a partial one.
CVSparseMem CVSparseCreateMem(CVSparseMem* out, int32_t n);
void CVSparseFreeMem(CVSparseMem mem);

// After the pattern builder has filled A: first the column index, then the saved pattern.
void CVSparseBuildColumnIndex(CVSparseMem mem);
void CVSparseSavePattern(CVSparseMem mem);

// The operations the module puts into the integrator's slots.
int CVSparseInit(CVodeMem cv_mem);
int CVSparseSetup(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcurPtr,
                  N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
int CVSparseSolve(CVodeMem cv_mem, N_Vector b, N_Vector weight, N_Vector ycur, N_Vector fcur);
void CVSparseFree(CVodeMem cv_mem);

// Serialization hooks (owner = the module memory): n, A, S, the code, the two work vectors,
// the column positions and starts, the diagonal and added-diagonal positions, then seven
// counters (added diagonals, decompositions, solves, code generations, Jacobians, their
// right-hand-side calls, step of the last Jacobian).
int CVSparseWriteState(void* smem, char** cursor);
int CVSparseReadState(void* smem, char** cursor);
int CVSparseStateSize(void* smem);
// 0 when the stored block of bytes fits this module whole: the pattern is the instance's, the
// recorded elimination the one its pivots give on it, the factored matrix that elimination's.
int CVSparseCheckState(void* smem, const char* block, size_t bytes);
// The three behind one mode: 0 write, 1 read, 2 size (returned; 0 for the other modes).
int CVSparseSerialize(int mode, void* smem, char** cursor);

}  // namespace steering_cv
