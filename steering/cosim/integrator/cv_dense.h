// Dense direct linear solver for the Newton iteration matrix M = I - gamma J of the integrator.
#pragma once

#include <cstdint>

#include "cv_integrator.h"

namespace steering_cv {

constexpr int CVDENSE_SUCCESS = 0;
constexpr int CVDENSE_MEM_NULL = -1;
constexpr int CVDENSE_LMEM_NULL = -2;
constexpr int CVDENSE_ILL_INPUT = -3;
constexpr int CVDENSE_MEM_FAIL = -4;
constexpr int CVDENSE_JACFUNC_UNRECVR = -5;
constexpr int CVDENSE_JACFUNC_RECVR = -6;

// Fills J with df/dy at (t, y); fy = f(t, y). 0 success, < 0 unrecoverable, > 0 recoverable.
using CVDenseJacFn = int (*)(int32_t n, DenseMat J, double t, N_Vector y, N_Vector fy,
                             void* jac_data, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

struct CVDenseMemRec {
  int32_t n;
  CVDenseJacFn jac;
  DenseMat M;
  sunindextype* pivots;
  DenseMat savedJ;
  int32_t nstlj;
  int32_t nje;
  int32_t nfeD;
  void* J_data;
  int32_t last_flag;
  int32_t nfactor;
  int32_t nsolve;
};
using CVDenseMem = CVDenseMemRec*;

int CVDense(void* cvode_mem, int32_t n);
int CVDenseSetJacFn(void* cvode_mem, CVDenseJacFn jac, void* jac_data);
int CVDenseGetWorkSpace(void* cvode_mem, long* lenrwD, long* leniwD);
int CVDenseGetNumJacEvals(void* cvode_mem, int32_t* njevals);
int CVDenseGetNumRhsEvals(void* cvode_mem, int32_t* nfevalsD);
int CVDenseGetNumDecomp(void* cvode_mem, int32_t* ndecomp);
int CVDenseGetNumElim(void* cvode_mem, int32_t* nelim);
int CVDenseGetLastFlag(void* cvode_mem, int32_t* flag);
// Newly allocated name of a flag ("NONE" for an unknown one); release it with free().
char* CVDenseGetReturnFlagName(int flag);

// The operations the module puts into the integrator's slots.
int CVDenseInit(CVodeMem cv_mem);
int CVDenseSetup(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcurPtr,
                 N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
int CVDenseSolve(CVodeMem cv_mem, N_Vector b, N_Vector weight, N_Vector ycur, N_Vector fcur);
void CVDenseFree(CVodeMem cv_mem);

// Difference-quotient Jacobian, the default; its data is the integrator memory.
int CVDenseDQJac(int32_t n, DenseMat J, double t, N_Vector y, N_Vector fy, void* jac_data,
                 N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

// Serialization hooks (owner = the module memory). The block: n, M, n pivots, the saved
// Jacobian, then five counters; 16 n^2 + 4 n + 40 bytes.
int CVDenseWriteState(void* lmem, char** cursor);
int CVDenseReadState(void* lmem, char** cursor);
int CVDenseStateSize(void* lmem);
// 0 when the stored block of bytes fits this module whole (its shape, pivots that name rows).
int CVDenseCheckState(void* lmem, const char* block, size_t bytes);
// The three behind one mode: 0 write, 1 read, 2 size (returned; 0 for the other modes).
int CVDenseSerialize(int mode, void* lmem, char** cursor);

}  // namespace steering_cv
