// Dense linear solver module: keeps the last Jacobian so that a new gamma only needs a new
// factorization, and factors M with the dense LU of the vector library.
#include "cv_dense.h"

#include <cmath>
#include <cstdlib>

#include "cv_internal.h"
#include "cv_state_bytes.h"

namespace steering_cv {

namespace {

constexpr const char* DENSE_MODULE = "CVDENSE";
// A saved Jacobian serves for at most this many steps: one from step 100 is still used at step 150
// and replaced at step 151.
constexpr int MSBJ = 50;
// If gamma has changed by less than this fraction, a convergence failure is blamed on the Jacobian
// rather than on gamma.
constexpr double DGMAX = 0.2;

CVDenseMem DenseMemOf(void* cvode_mem, const char* fname, int* flag) {
  return static_cast<CVDenseMem>(
      CVModuleMemory(cvode_mem, CVDenseFree, DENSE_MODULE, fname, "CVDENSE memory is NULL.", flag));
}

// Also takes a record whose allocation stopped halfway; calloc has left its missing members null.
void ReleaseDenseMem(CVDenseMem m) {
  if (m == nullptr) return;
  DestroyDenseMat(m->M);
  DestroyDenseMat(m->savedJ);
  DestroyPivotArray(m->pivots);
  std::free(m);
}

}  // namespace

// Attaches the module with the difference quotient Jacobian as default. J_data must then be the
// integrator itself, because CVDenseDQJac casts it back to reach f, ewt and h.
int CVDense(void* cvode_mem, int32_t n) {
  const char* fname = "CVDense";
  const int check = CVCheckModuleAttach(cvode_mem, DENSE_MODULE, fname, n);
  if (check != 0) return check;
  auto* cv_mem = static_cast<CVodeMem>(cvode_mem);

  // Everything is allocated before the slots change, so a failure leaves the integrator as it was.
  auto* m = static_cast<CVDenseMem>(std::calloc(1, sizeof(CVDenseMemRec)));
  if (m != nullptr) {
    m->M = NewDenseMatrix(n, n);
    m->savedJ = NewDenseMatrix(n, n);
    m->pivots = NewPivotArray(n);
  }
  if (m == nullptr || m->M == nullptr || m->savedJ == nullptr || m->pivots == nullptr) {
    ReleaseDenseMem(m);
    CVProcessError(cv_mem, CVDENSE_MEM_FAIL, DENSE_MODULE, fname, "A memory request failed.");
    return CVDENSE_MEM_FAIL;
  }
  m->n = n;
  m->jac = CVDenseDQJac;
  m->J_data = cv_mem;
  CVAttachModule(cv_mem,
                 {CVDenseInit, CVDenseSetup, CVDenseSolve, CVDenseFree, CVDenseWriteState,
                  CVDenseReadState, CVDenseStateSize, CVDenseCheckState},
                 m);
  return CVDENSE_SUCCESS;
}

// A null jac leaves J_data alone; CVDenseInit later puts in CVDenseDQJac together with its
// matching data pointer.
int CVDenseSetJacFn(void* cvode_mem, CVDenseJacFn jac, void* jac_data) {
  int flag;
  CVDenseMem m = DenseMemOf(cvode_mem, "CVDenseSetJacFn", &flag);
  if (m == nullptr) return flag;
  m->jac = jac;
  if (jac != nullptr) m->J_data = jac_data;
  return CVDENSE_SUCCESS;
}

// Counts the two n by n matrices M and savedJ as reals and the pivots as integers: n = 10 gives
// 200 and 10.
int CVDenseGetWorkSpace(void* cvode_mem, long* lenrwD, long* leniwD) {
  int flag;
  CVDenseMem m = DenseMemOf(cvode_mem, "CVDenseGetWorkSpace", &flag);
  if (m == nullptr) return flag;
  *lenrwD = 2L * m->n * m->n;
  *leniwD = m->n;
  return CVDENSE_SUCCESS;
}

// On failure the getter returns the flag from DenseMemOf and leaves *value untouched.
#define CVDENSE_GETTER(Name, field)                     \
  int Name(void* cvode_mem, int32_t* value) {           \
    int flag;                                           \
    CVDenseMem m = DenseMemOf(cvode_mem, #Name, &flag); \
    if (m == nullptr) return flag;                      \
    *value = m->field;                                  \
    return CVDENSE_SUCCESS;                             \
  }

CVDENSE_GETTER(CVDenseGetNumJacEvals, nje)
CVDENSE_GETTER(CVDenseGetNumRhsEvals, nfeD)
CVDENSE_GETTER(CVDenseGetNumDecomp, nfactor)
CVDENSE_GETTER(CVDenseGetNumElim, nsolve)
CVDENSE_GETTER(CVDenseGetLastFlag, last_flag)

char* CVDenseGetReturnFlagName(int flag) {
  static constexpr const char* kNames[7] = {
      "CVDENSE_SUCCESS",  "CVDENSE_MEM_NULL",        "CVDENSE_LMEM_NULL",    "CVDENSE_ILL_INPUT",
      "CVDENSE_MEM_FAIL", "CVDENSE_JACFUNC_UNRECVR", "CVDENSE_JACFUNC_RECVR"};
  return CVModuleFlagName(flag, kNames);
}

int CVDenseInit(CVodeMem cv_mem) {
  auto* m = static_cast<CVDenseMem>(cv_mem->lmem);
  m->nje = 0;
  m->nfeD = 0;
  m->nstlj = 0;
  m->last_flag = 0;
  if (m->jac == nullptr) {
    m->jac = CVDenseDQJac;
    m->J_data = cv_mem;
  }
  return 0;
}

// Leaves the LU factors of M = I - gamma * J in place for CVDenseSolve. Returns 0 on success, 1
// for a failure the integrator may recover from and -1 for a fatal one.
int CVDenseSetup(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcurPtr,
                 N_Vector tmp1, N_Vector tmp2, N_Vector tmp3) {
  auto* m = static_cast<CVDenseMem>(cv_mem->lmem);
  const double dgamma =
      (cv_mem->gammap == 0.0) ? 0.0 : std::fabs(cv_mem->gamma / cv_mem->gammap - 1.0);
  // A fresh Jacobian is due on the first step, when the saved one is too old, or after a failure
  // that points to it. After CV_FAIL_BAD_J with a large change of gamma, refactoring the saved one
  // is enough.
  const bool jbad = cv_mem->nst == 0 || cv_mem->nst > m->nstlj + MSBJ ||
                    (convfail == CV_FAIL_BAD_J && dgamma < DGMAX) || convfail == CV_FAIL_OTHER;
  if (jbad) {
    m->nje++;
    m->nstlj = cv_mem->nst;
    *jcurPtr = 1;
    // M may still hold the factors of the previous setup.
    DenseSetZero(m->M);
    const int retval = m->jac(m->n, m->M, cv_mem->tn, ypred, fpred, m->J_data, tmp1, tmp2, tmp3);
    if (retval < 0) {
      CVProcessError(cv_mem, CVDENSE_JACFUNC_UNRECVR, DENSE_MODULE, "CVDenseSetup",
                     "The Jacobian routine failed in an unrecoverable manner.");
      m->last_flag = CVDENSE_JACFUNC_UNRECVR;
      return -1;
    }
    if (retval > 0) {
      m->last_flag = CVDENSE_JACFUNC_RECVR;
      return 1;
    }
    // Saved before scaling and factoring overwrite M, so that a later setup can start from the
    // plain Jacobian.
    DenseCopyMat(m->M, m->savedJ);
  } else {
    *jcurPtr = 0;
    DenseCopyMat(m->savedJ, m->M);
  }
  DenseScaleMat(-cv_mem->gamma, m->M);
  DenseAddIdentityMat(m->M);
  const sunindextype ier = DenseFactorLU(m->M, m->pivots);
  m->nfactor++;
  m->last_flag = static_cast<int32_t>(ier);
  // A positive ier means that a zero pivot stopped the factorization; it is reported as
  // recoverable.
  return ier > 0 ? 1 : 0;
}

int CVDenseSolve(CVodeMem cv_mem, N_Vector b, N_Vector, N_Vector, N_Vector) {
  auto* m = static_cast<CVDenseMem>(cv_mem->lmem);
  DenseSolveLU(m->M, m->pivots, N_VGetArrayPointer(b));
  m->nsolve++;
  // The factors may stem from an older gamma, so the BDF correction is scaled to compensate. A
  // gamrat of 1.5 gives 2 / 2.5 = 0.8.
  if (cv_mem->lmm == CV_BDF && cv_mem->gamrat != 1.0) N_VScale(2.0 / (1.0 + cv_mem->gamrat), b, b);
  m->last_flag = 0;
  return 0;
}

// Clearing lmem keeps a later call from releasing the same record twice.
void CVDenseFree(CVodeMem cv_mem) {
  ReleaseDenseMem(static_cast<CVDenseMem>(cv_mem->lmem));
  cv_mem->lmem = nullptr;
}

// Approximates column j by (f(y + inc * e_j) - f(y)) / inc, at the cost of one call of f per
// column. A nonzero result of f ends the loop and is passed on to CVDenseSetup.
int CVDenseDQJac(int32_t n, DenseMat J, double, N_Vector y, N_Vector fy, void* jac_data,
                 N_Vector tmp1, N_Vector tmp2, N_Vector) {
  auto* cv_mem = static_cast<CVodeMem>(jac_data);
  const double srur = RSqrt(cv_mem->uround);
  const double fnorm = N_VWrmsNorm(fy, cv_mem->ewt);
  // Sets a floor for the increment, so that a component equal to zero still gets moved. If f(y) is
  // zero its norm gives no scale, and 1.0 is used.
  const double minInc =
      (fnorm != 0.0) ? 1000.0 * std::fabs(cv_mem->h) * cv_mem->uround * n * fnorm : 1.0;
  double* tmp2_data = N_VGetArrayPointer(tmp2);
  double* ewt_data = N_VGetArrayPointer(cv_mem->ewt);
  double* y_data = N_VGetArrayPointer(y);
  int retval = 0;
  for (int32_t j = 0; j < n; ++j) {
    // tmp2 is pointed at the matrix column, so the difference below lands directly in J without a
    // copy.
    N_VSetArrayPointer(DenseColumn(J, j), tmp2);
    const double yjsaved = y_data[j];
    const double inc = std::fmax(srur * std::fabs(yjsaved), minInc / ewt_data[j]);
    y_data[j] += inc;
    retval = cv_mem->f(cv_mem->tn, y, tmp1, cv_mem->f_data);
    static_cast<CVDenseMem>(cv_mem->lmem)->nfeD++;
    // y is the caller's vector and is put back before the error check, so that leaving the loop
    // early does not keep the shift.
    y_data[j] = yjsaved;
    if (retval != 0) break;
    const double inc_inv = 1.0 / inc;
    N_VLinearSum(inc_inv, tmp1, -inc_inv, fy, tmp2);
  }
  // Reached after an error too; otherwise tmp2 would go on pointing into the matrix.
  N_VSetArrayPointer(tmp2_data, tmp2);
  return retval;
}

// The sum follows the layout of CVDenseWriteState: 4 bytes for n, the block of M, 4 bytes per
// pivot, the block of savedJ and 20 bytes for five counters.
int CVDenseStateSize(void* lmem) {
  auto* m = static_cast<CVDenseMem>(lmem);
  return 4 + DenseBlockSize(DenseRows(m->M), DenseColumns(m->M)) + (m->n > 0 ? 4 * m->n : 0) +
         DenseBlockSize(DenseRows(m->savedJ), DenseColumns(m->savedJ)) + 20;
}

// The order of the fields is shared with CVDenseReadState, CVDenseCheckState and CVDenseStateSize,
// so a change here needs the same change there. M is written as it stands, together with the
// pivots that belong to its factors.
int CVDenseWriteState(void* lmem, char** cursor) {
  auto* m = static_cast<CVDenseMem>(lmem);
  PutInt32(cursor, m->n);
  PutDenseBlock(cursor, m->M);
  for (int32_t i = 0; i < m->n; ++i) PutInt32(cursor, static_cast<int32_t>(m->pivots[i]));
  PutDenseBlock(cursor, m->savedJ);
  PutInt32(cursor, m->nstlj);
  PutInt32(cursor, m->nje);
  PutInt32(cursor, m->nfeD);
  PutInt32(cursor, m->nfactor);
  PutInt32(cursor, m->nsolve);
  return 0;
}

// Returns -1 with the cursor and the module unchanged if n or a matrix shape differs. It gets no
// length, so a complete block must lie at the cursor.
int CVDenseReadState(void* lmem, char** cursor) {
  auto* m = static_cast<CVDenseMem>(lmem);
  // The whole block is checked against this module's shape before anything is taken over.
  const char* at = *cursor;
  if (PeekInt32(at) != m->n || !DenseBlockFits(at + 4, m->M)) return -1;
  const char* saved = at + 4 + DenseBlockSize(DenseRows(m->M), DenseColumns(m->M)) + 4 * m->n;
  if (!DenseBlockFits(saved, m->savedJ)) return -1;

  *cursor += 4;
  GetDenseBlock(cursor, m->M);
  for (int32_t i = 0; i < m->n; ++i) m->pivots[i] = GetInt32(cursor);
  GetDenseBlock(cursor, m->savedJ);
  m->nstlj = GetInt32(cursor);
  m->nje = GetInt32(cursor);
  m->nfeD = GetInt32(cursor);
  m->nfactor = GetInt32(cursor);
  m->nsolve = GetInt32(cursor);
  return 0;
}

// Walks the block without changing the module and returns 0 if it fits, else 1. The length is
// compared first, then the fields in the order they were written.
int CVDenseCheckState(void* lmem, const char* block, size_t bytes) {
  auto* m = static_cast<CVDenseMem>(lmem);
  if (bytes != static_cast<size_t>(CVDenseStateSize(lmem))) return 1;
  BlockReader r(block, bytes);
  if (r.Int() != m->n || !DenseBlockFits(r.at(), m->M)) return 1;
  r.Skip(static_cast<size_t>(DenseBlockSize(DenseRows(m->M), DenseColumns(m->M))));
  // The pivots exchange entries of the right-hand side: each names one of them.
  for (int32_t i = 0; i < m->n; ++i) {
    const int32_t pivot = r.Int();
    // For n = 3 the valid pivots are 0, 1 and 2.
    if (pivot < 0 || pivot >= m->n) return 1;
  }
  if (!r.ok() || !DenseBlockFits(r.at(), m->savedJ)) return 1;
  r.Skip(static_cast<size_t>(DenseBlockSize(DenseRows(m->savedJ), DenseColumns(m->savedJ))));
  // The five counters at the end, nstlj to nsolve, cannot be negative.
  for (int k = 0; k < 5; ++k)
    if (r.Int() < 0) return 1;
  return r.AtEnd() ? 0 : 1;
}

// Mode 0 writes, 1 reads and 2 returns the size without using the cursor; other modes do nothing
// and return 0.
int CVDenseSerialize(int mode, void* lmem, char** cursor) {
  switch (mode) {
    case 0:
      return CVDenseWriteState(lmem, cursor);
    case 1:
      return CVDenseReadState(lmem, cursor);
    case 2:
      return CVDenseStateSize(lmem);
    default:
      return 0;
  }
}

}  // namespace steering_cv
