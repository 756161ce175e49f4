// Sparse linear solver module: the symbolic elimination runs at the first setup (and again
// only when a replay meets a small pivot); every other setup replays the recorded code.
#include "cv_sparse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cv_internal.h"
#include "cv_state_bytes.h"

namespace steering_cv {

namespace {

// Acts as the integrator's linear solver: setup turns the Jacobian values held in A into I - gamma
// J and factors them in place, and solve runs a right-hand side through the recorded code.
// Factoring consumes A, so S keeps the untouched pattern and the last raw Jacobian, from which A
// is refilled. Init passes once A has been filled and saved to S and a Jacobian function is set;
// setup must then come before solve. The state functions share one block layout, so a change to
// one of them has to be made in the others.
constexpr const char* SPARSE_MODULE = "CVSPARSE";
// A Jacobian is reused until more than this many steps have passed: taken at step 10, it still
// serves step 60 and is renewed at step 61.
constexpr int MSBJ = 50;
// Relative change of gamma below which a convergence failure is blamed on the old Jacobian rather
// than on gamma.
constexpr double DGMAX = 0.2;

// Gives null with *flag set when the memory cannot be had; callers return that flag as it is.
CVSparseMem SparseMemOf(void* cvode_mem, const char* fname, int* flag) {
  return static_cast<CVSparseMem>(CVModuleMemory(cvode_mem, CVSparseFree, SPARSE_MODULE, fname,
                                                 "CVSPARSE memory is NULL.", flag));
}

template <typename T>
T* Zeroed(size_t count) {
  // Asks for at least one element, because calloc may return null for a zero count and callers
  // read null as out of memory.
  return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

// The record must already hold zeroed memory, since MA_InitSparse only clears bits in flags. After
// a failure the arrays obtained so far stay in the record for CVSparseFreeMem.
bool AllocMatrix(MA_SparseMatrix* m, size_t nn, size_t n) {
  MA_InitSparse(m);
  m->value = Zeroed<double>(nn);
  m->col = Zeroed<int32_t>(nn);
  m->startline = Zeroed<int32_t>(n + 1);
  m->nmax = static_cast<int32_t>(nn);
  return m->value && m->col && m->startline;
}

// M = I - gamma J on the pattern's values, in place.
void FormIterationMatrix(CVSparseMem s, double gamma) {
  // Runs over S.nel and not A.nel: fill-in from an earlier elimination sits behind the pattern and
  // is no part of J. With gamma 0.1 a diagonal of -2 becomes 0.2 and then 1.2; an added diagonal,
  // 0 in J, becomes 1.
  double* v = s->A.value;
  for (int32_t k = 0; k < s->S.nel; ++k) v[k] *= -gamma;
  for (int32_t i = 0; i < s->n; ++i) v[s->diagPos[i]] += 1.0;
}

// Back to the compressed pattern of S with the raw J values, for a fresh elimination.
void RestorePattern(CVSparseMem s) {
  // An elimination complements column indices, turns line starts into chain heads and appends
  // fill-in, so columns and starts have to be copied back along with the values.
  MA_SparseMatrix& A = s->A;
  const MA_SparseMatrix& S = s->S;
  std::memcpy(A.value, S.value, sizeof(double) * static_cast<size_t>(S.nel));
  std::memcpy(A.col, S.col, sizeof(int32_t) * static_cast<size_t>(S.nel));
  // Clears the fill-in tail. This needs the old A.nel, which is why the count is reset last.
  for (int32_t k = S.nel; k < A.nel; ++k) {
    A.value[k] = 0.0;
    A.col[k] = 0;
  }
  std::memcpy(A.startline, S.startline, sizeof(int32_t) * (static_cast<size_t>(S.nlin) + 1));
  A.nel = S.nel;
}

// Bytes behind the matrix and code blocks: two double vectors, four index arrays and seven
// counters. For n = 3 that is 48 + 4 * 19 + 28 = 152.
int FixedTailSize(int32_t n) { return 8 * 2 * n + 4 * (n * n + (n + 1) + n + n) + 4 * 7; }

// Walks the whole block; with commit false it only checks that it fits this module.
int ReadBlock(CVSparseMem s, char** cursor, bool commit) {
  // Works on a copy of the cursor, so the caller's position moves only when the whole block was
  // accepted.
  char* at = *cursor;
  if (GetInt32(&at) != s->n) return 1;
  if (MA_ReadSparseState(&s->A, &at, commit) != 0) return 1;
  if (MA_ReadSparseState(&s->S, &at, commit) != 0) return 1;
  if (MA_ReadSparseCodeState(&s->code, s->A.nlin, s->A.ncol, s->A.nmax, &at, commit) != 0) return 1;
  const size_t n = static_cast<size_t>(s->n);
  if (!commit) {
    // Positions that later index the element arrays must lie inside them.
    const int32_t nmax = s->A.nmax;
    // The two work vectors take 16 * n bytes and are passed over, as any double is acceptable
    // there.
    const char* tail = at + 16 * n;
    for (size_t i = 0; i < n * n; ++i)
      if (PeekInt32(tail + 4 * i) < 0 || PeekInt32(tail + 4 * i) >= nmax) return 1;
    const char* starts = tail + 4 * n * n;
    // A start may equal n * n, being the end of the last run, while an element position must stay
    // below nmax.
    for (size_t i = 0; i <= n; ++i)
      if (PeekInt32(starts + 4 * i) < 0 || PeekInt32(starts + 4 * i) > static_cast<int32_t>(n * n))
        return 1;
    const char* diag = starts + 4 * (n + 1);
    for (size_t i = 0; i < n; ++i)
      if (PeekInt32(diag + 4 * i) < 0 || PeekInt32(diag + 4 * i) >= nmax) return 1;
    const char* added = diag + 4 * n;
    // The count is stored behind the n slots of the added-diagonal list, so it is fetched ahead of
    // the entries it limits.
    const int32_t nAdded = PeekInt32(added + 4 * n);
    if (nAdded < 0 || nAdded > s->n) return 1;
    // Entries past the count are not tested; with no added diagonal the first one holds -1.
    for (int32_t i = 0; i < nAdded; ++i)
      if (PeekInt32(added + 4 * i) < 0 || PeekInt32(added + 4 * i) >= nmax) return 1;
    at += FixedTailSize(s->n);
    *cursor = at;
    return 0;
  }
  // The order and sizes of these reads must mirror CVSparseWriteState exactly.
  GetBytes(&at, s->x, sizeof(double) * n);
  GetBytes(&at, s->rhs, sizeof(double) * n);
  GetBytes(&at, s->colPos, sizeof(int32_t) * n * n);
  GetBytes(&at, s->colStart, sizeof(int32_t) * (n + 1));
  GetBytes(&at, s->diagPos, sizeof(int32_t) * n);
  GetBytes(&at, s->addedDiag, sizeof(int32_t) * n);
  s->nAddedDiag = GetInt32(&at);
  s->nDecomp = GetInt32(&at);
  s->nSolve = GetInt32(&at);
  s->nCodeGen = GetInt32(&at);
  s->nje = GetInt32(&at);
  s->nfeS = GetInt32(&at);
  s->nstlj = GetInt32(&at);
  *cursor = at;
  return 0;
}

}  // namespace

// The matrices get capacity n * n but no elements; the pattern is filled in afterwards. The caller
// owns the result until CVSparse attaches it or CVSparseFreeMem releases it.
CVSparseMem CVSparseCreateMem(CVSparseMem* out, int32_t n) {
  if (out != nullptr) *out = nullptr;
  if (n < 1) return nullptr;
  auto* s = Zeroed<CVSparseMemRec>(1);
  if (s == nullptr) return nullptr;
  const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  const size_t n1 = static_cast<size_t>(n);
  bool ok = AllocMatrix(&s->A, nn, n1);
  // AllocMatrix stands before ok in the expression so that S is set up even when A has failed.
  ok = AllocMatrix(&s->S, nn, n1) && ok;
  MA_InitSparseCode(&s->code);
  s->colPos = Zeroed<int32_t>(nn);
  s->colStart = Zeroed<int32_t>(n1 + 1);
  s->x = Zeroed<double>(n1);
  s->rhs = Zeroed<double>(n1);
  s->diagPos = Zeroed<int32_t>(n1);
  s->addedDiag = Zeroed<int32_t>(n1);
  if (!ok || !s->colPos || !s->colStart || !s->x || !s->rhs || !s->diagPos || !s->addedDiag) {
    // The record started zeroed, so arrays that were not obtained are null and freeing them does
    // nothing.
    CVSparseFreeMem(s);
    return nullptr;
  }
  s->addedDiag[0] = -1;
  s->nAddedDiag = 0;
  s->n = n;
  if (out != nullptr) *out = s;
  return s;
}

// Accepts null and partly built memory. J_data is not released here; it stays with whoever set it.
void CVSparseFreeMem(CVSparseMem s) {
  if (s == nullptr) return;
  MA_FreeSparse(&s->A);
  MA_FreeSparse(&s->S);
  MA_FreeSparseCode(&s->code);
  std::free(s->x);
  std::free(s->rhs);
  std::free(s->colPos);
  std::free(s->colStart);
  std::free(s->diagPos);
  std::free(s->addedDiag);
  std::free(s);
}

// A counting sort of element positions by column. It needs plain column indices, so it must run
// before an elimination complements them, and addedDiag must ascend because one index walks it
// beside k. For columns {0, 1, 0, 1} with position 3 added, the starts are {0, 2, 4} and colPos
// begins {0, 2, 1}, its fourth slot left unwritten.
void CVSparseBuildColumnIndex(CVSparseMem s) {
  const MA_SparseMatrix& A = s->A;
  const int32_t ncol = A.ncol;
  int32_t* start = s->colStart;
  for (int32_t c = 0; c <= ncol; ++c) start[c] = 0;
  for (int32_t k = 0; k < A.nel; ++k) start[A.col[k] + 1]++;
  for (int32_t c = 0; c < ncol; ++c) start[c + 1] += start[c];
  // Fill each column's run from its start, using the starts as cursors (the added diagonals
  // keep their slot but are not listed), then shift the cursors back into starts.
  int32_t added = 0;
  for (int32_t k = 0; k < A.nel; ++k) {
    const int32_t c = A.col[k];
    if (added < s->nAddedDiag && s->addedDiag[added] == k) {
      ++added;
      continue;
    }
    s->colPos[start[c]++] = k;
  }
  // Moves the cursors over the skipped diagonals too; otherwise a column holding one would end
  // short of the next column's start.
  added = 0;
  for (int32_t k = 0; k < A.nel; ++k)
    if (added < s->nAddedDiag && s->addedDiag[added] == k) {
      start[A.col[k]]++;
      ++added;
    }
  // Each cursor now stands at the start of the next column. Going downwards reads every entry
  // before it is overwritten.
  for (int32_t c = ncol; c > 0; --c) start[c] = start[c - 1];
  start[0] = 0;
}

// Must run before the first elimination alters A. Values are not copied; the first successful
// Jacobian in CVSparseSetup supplies them.
void CVSparseSavePattern(CVSparseMem s) {
  MA_SparseMatrix& S = s->S;
  const MA_SparseMatrix& A = s->A;
  S.dim = A.dim;
  S.nlin = A.nlin;
  S.ncol = A.ncol;
  S.nel = A.nel;
  S.nmax = A.nmax;
  std::memcpy(S.col, A.col, sizeof(int32_t) * static_cast<size_t>(A.nel));
  std::memcpy(S.startline, A.startline, sizeof(int32_t) * (static_cast<size_t>(A.nlin) + 1));
}

// Attaches memory that has no pattern yet; CVSparseInit refuses to start until one is present in A
// and S.
int CVSparse(void* cvode_mem, int32_t n) {
  const char* fname = "CVSparse";
  const int check = CVCheckModuleAttach(cvode_mem, SPARSE_MODULE, fname, n);
  if (check != 0) return check;
  auto* cv_mem = static_cast<CVodeMem>(cvode_mem);
  // The memory is made before the slots change, so a failure leaves the integrator as it was.
  CVSparseMem s = CVSparseCreateMem(nullptr, n);
  if (s == nullptr) {
    CVProcessError(cv_mem, CVSPARSE_MEM_FAIL, SPARSE_MODULE, fname, "A memory request failed.");
    return CVSPARSE_MEM_FAIL;
  }
  s->jac = nullptr;
  s->J_data = nullptr;
  s->last_flag = 0;
  CVAttachModule(cv_mem,
                 {CVSparseInit, CVSparseSetup, CVSparseSolve, CVSparseFree, CVSparseWriteState,
                  CVSparseReadState, CVSparseStateSize, CVSparseCheckState},
                 s);
  return CVSPARSE_SUCCESS;
}

int CVSparseSetJacFn(void* cvode_mem, CVSparseJacFn jac, void* jacData) {
  int flag;
  CVSparseMem s = SparseMemOf(cvode_mem, "CVSparseSetJacFn", &flag);
  if (s == nullptr) return flag;
  s->jac = jac;
  // Clearing the function keeps the old data pointer; CVSparseInit then reports the missing
  // function.
  if (jac != nullptr) s->J_data = jacData;
  return CVSPARSE_SUCCESS;
}

int CVSparseGetWorkSpace(void* cvode_mem, long* lenrwS, long* leniwS) {
  int flag;
  CVSparseMem s = SparseMemOf(cvode_mem, "CVSparseGetWorkSpace", &flag);
  if (s == nullptr) return flag;
  *lenrwS = 0;
  *leniwS = 0;
  return CVSPARSE_SUCCESS;
}

// On missing memory the getter returns the flag and leaves *value unwritten.
#define CVSPARSE_GETTER(Name, field)                      \
  int Name(void* cvode_mem, int32_t* value) {             \
    int flag;                                             \
    CVSparseMem s = SparseMemOf(cvode_mem, #Name, &flag); \
    if (s == nullptr) return flag;                        \
    *value = s->field;                                    \
    return CVSPARSE_SUCCESS;                              \
  }

CVSPARSE_GETTER(CVSparseGetNumJacEvals, nje)
CVSPARSE_GETTER(CVSparseGetNumRhsEvals, nfeS)
CVSPARSE_GETTER(CVSparseGetNumDecomp, nDecomp)
CVSPARSE_GETTER(CVSparseGetNumElim, nSolve)
CVSPARSE_GETTER(CVSparseGetNumCodeGen, nCodeGen)
CVSPARSE_GETTER(CVSparseGetLastFlag, last_flag)

char* CVSparseGetReturnFlagName(int flag) {
  // The entries follow the flag constants from 0 down to -6, so CVSPARSE_MEM_FAIL, -4, is entry 4.
  static constexpr const char* kNames[7] = {"CVSPARSE_SUCCESS",      "CVSPARSE_MEM_NULL",
                                            "CVSPARSE_SMEM_NULL",    "CVSPARSE_ILL_INPUT",
                                            "CVSPARSE_MEM_FAIL",     "CVSPARSE_JACFUNC_UNRECVR",
                                            "CVSPARSE_JACFUNC_RECVR"};
  return CVModuleFlagName(flag, kNames);
}

// The decomposition, solve and code generation counts survive a restart. nCodeGen must, since a
// positive value tells CVSparseSetup that A is in factored form and that code exists to replay.
int CVSparseInit(CVodeMem cv_mem) {
  auto* s = static_cast<CVSparseMem>(cv_mem->lmem);
  s->nje = 0;
  s->nstlj = 0;
  s->last_flag = 0;
  // The module has neither a Jacobian nor a pattern of its own; without them every Newton
  // correction would silently be zero.
  if (s->jac == nullptr) {
    CVProcessError(cv_mem, CVSPARSE_ILL_INPUT, SPARSE_MODULE, "CVSparseInit",
                   "No Jacobian function was set.");
    s->last_flag = CVSPARSE_ILL_INPUT;
    return -1;
  }
  if (s->A.nel < 1 || s->S.nel < 1) {
    CVProcessError(cv_mem, CVSPARSE_ILL_INPUT, SPARSE_MODULE, "CVSparseInit",
                   "No sparsity pattern was built.");
    s->last_flag = CVSPARSE_ILL_INPUT;
    return -1;
  }
  return 0;
}

int CVSparseSetup(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcurPtr,
                  N_Vector tmp1, N_Vector tmp2, N_Vector tmp3) {
  auto* s = static_cast<CVSparseMem>(cv_mem->lmem);
  // A zero gammap gives no ratio to compare, so the change counts as none.
  const double dgamma =
      (cv_mem->gammap != 0.0) ? std::fabs(cv_mem->gamma / cv_mem->gammap - 1.0) : 0.0;
  // For a bad-Jacobian failure, gamma going from 0.1 to 0.11 is a change of 0.1 and renews J;
  // going to 0.13 gives 0.3, and refactoring with the new gamma is tried with the old J.
  const bool jbad = cv_mem->nst == 0 || cv_mem->nst > s->nstlj + MSBJ ||
                    (convfail == CV_FAIL_BAD_J && dgamma < DGMAX) || convfail == CV_FAIL_OTHER;
  const size_t patternBytes = sizeof(double) * static_cast<size_t>(s->S.nel);
  if (jbad) {
    // Counted before the call, so a failed evaluation is included and also restarts the step
    // count.
    s->nje++;
    s->nstlj = cv_mem->nst;
    *jcurPtr = 1;
    // A still holds old factors, and the column index does not list these positions for the
    // Jacobian function. That function must overwrite every listed position itself.
    for (int32_t k = 0; k < s->nAddedDiag; ++k) s->A.value[s->addedDiag[k]] = 0.0;
    const int retval = s->jac(s->n, cv_mem->tn, ypred, fpred, s->J_data, tmp1, tmp2, tmp3);
    if (retval < 0) {
      CVProcessError(cv_mem, CVSPARSE_JACFUNC_UNRECVR, SPARSE_MODULE, "CVSparseSetup",
                     "The Jacobian routine failed in an unrecoverable manner.");
      s->last_flag = CVSPARSE_JACFUNC_UNRECVR;
      return -1;
    }
    if (retval > 0) {
      s->last_flag = CVSPARSE_JACFUNC_RECVR;
      return 1;
    }
    // Saved before the next step overwrites J with M; later setups with a new gamma start from
    // this copy.
    std::memcpy(s->S.value, s->A.value, patternBytes);
  } else {
    *jcurPtr = 0;
    std::memcpy(s->A.value, s->S.value, patternBytes);
  }
  FormIterationMatrix(s, cv_mem->gamma);

  if (s->nCodeGen > 0) {
    // Replay works on element positions alone, so the complemented columns in A do no harm, and
    // old fill-in values are overwritten before they are read.
    const int replay = MA_LequSparseDecomp(&s->A, &s->code);
    s->nDecomp++;
    if (replay != 1) return 0;
    // A pivot became too small for the recorded order: eliminate afresh from the pattern.
    RestorePattern(s);
    // The broken-off replay left A half factored, and the restored values are J again, so M has to
    // be formed a second time.
    FormIterationMatrix(s, cv_mem->gamma);
  }
  const int generated = MA_LequSparseCodegen(&s->A, &s->code, stdout);
  s->nCodeGen++;
  // A singular matrix is left to the solve; running out of memory leaves no code to solve with.
  if (generated == 3) {
    CVProcessError(cv_mem, CVSPARSE_MEM_FAIL, SPARSE_MODULE, "CVSparseSetup",
                   "A memory request failed.");
    s->last_flag = CVSPARSE_MEM_FAIL;
    // With nCodeGen back at zero the next setup goes straight to code generation, which needs the
    // plain pattern in A.
    RestorePattern(s);
    s->nCodeGen = 0;
    return -1;
  }
  return 0;
}

int CVSparseSolve(CVodeMem cv_mem, N_Vector b, N_Vector, N_Vector, N_Vector) {
  auto* s = static_cast<CVSparseMem>(cv_mem->lmem);
  double* bd = N_VGetArrayPointer(b);
  const size_t bytes = sizeof(double) * static_cast<size_t>(s->n);
  // The solution code overwrites its right-hand side, hence the copy.
  std::memcpy(s->rhs, bd, bytes);
  MA_LequSparseSolve(&s->A, &s->code, s->rhs, s->x);
  s->nSolve++;
  std::memcpy(bd, s->x, bytes);
  // Compensates for factors made with an older gamma: a ratio of 1.5 scales the correction by 2 /
  // 2.5 = 0.8.
  if (cv_mem->lmm == CV_BDF && cv_mem->gamrat != 1.0) N_VScale(2.0 / (1.0 + cv_mem->gamrat), b, b);
  s->last_flag = 0;
  return 0;
}

void CVSparseFree(CVodeMem cv_mem) {
  CVSparseFreeMem(static_cast<CVSparseMem>(cv_mem->lmem));
  // Cleared so that a second call finds null and does nothing.
  cv_mem->lmem = nullptr;
}

// The leading 4 is the stored n. The matrix and code parts are measured on the live records, so
// ask again after a setup.
int CVSparseStateSize(void* smem) {
  auto* s = static_cast<CVSparseMem>(smem);
  return 4 + MA_SparseStateSize(&s->A) + MA_SparseStateSize(&s->S) +
         MA_SparseCodeStateSize(&s->code, s->A.nlin, s->A.ncol) + FixedTailSize(s->n);
}

// Writes without a bound; the caller provides CVSparseStateSize bytes. The Jacobian function, its
// data and last_flag are not stored, so a reading instance keeps its own.
int CVSparseWriteState(void* smem, char** cursor) {
  auto* s = static_cast<CVSparseMem>(smem);
  const size_t n = static_cast<size_t>(s->n);
  PutInt32(cursor, s->n);
  MA_WriteSparseState(&s->A, cursor);
  MA_WriteSparseState(&s->S, cursor);
  MA_WriteSparseCodeState(&s->code, s->A.nlin, s->A.ncol, cursor);
  PutBytes(cursor, s->x, sizeof(double) * n);
  PutBytes(cursor, s->rhs, sizeof(double) * n);
  PutBytes(cursor, s->colPos, sizeof(int32_t) * n * n);
  PutBytes(cursor, s->colStart, sizeof(int32_t) * (n + 1));
  PutBytes(cursor, s->diagPos, sizeof(int32_t) * n);
  PutBytes(cursor, s->addedDiag, sizeof(int32_t) * n);
  PutInt32(cursor, s->nAddedDiag);
  PutInt32(cursor, s->nDecomp);
  PutInt32(cursor, s->nSolve);
  PutInt32(cursor, s->nCodeGen);
  PutInt32(cursor, s->nje);
  PutInt32(cursor, s->nfeS);
  PutInt32(cursor, s->nstlj);
  return 0;
}

int CVSparseReadState(void* smem, char** cursor) {
  auto* s = static_cast<CVSparseMem>(smem);
  // A first pass only checks, so a block that does not fit leaves both the module and the cursor
  // as they were.
  char* probe = *cursor;
  if (ReadBlock(s, &probe, false) != 0) return -1;
  return ReadBlock(s, cursor, true) == 0 ? 0 : -1;
}

// Stricter than the check in CVSparseReadState: the index arrays must equal the live ones byte for
// byte, not merely lie in range.
int CVSparseCheckState(void* smem, const char* block, size_t bytes) {
  auto* s = static_cast<CVSparseMem>(smem);
  BlockReader r(block, bytes);
  if (r.Int() != s->n) return 1;
  bool present = false;
  if (MA_CheckSparseStates(&s->A, &s->S, &s->code, &r, &present) != 0) return 1;
  // The work vectors are free; the index of the pattern is the instance's own.
  const size_t n = static_cast<size_t>(s->n);
  r.Skip(2 * sizeof(double) * n);
  const auto same = [&r](const int32_t* live, size_t count) {
    const char* stored = r.Skip(sizeof(int32_t) * count);
    return stored && (count == 0 || std::memcmp(stored, live, sizeof(int32_t) * count) == 0);
  };
  if (!same(s->colPos, n * n) || !same(s->colStart, n + 1) || !same(s->diagPos, n) ||
      !same(s->addedDiag, n) || r.Int() != s->nAddedDiag)
    return 1;
  int32_t counters[6];
  // Stored order is decompositions, solves, code generations, Jacobians, right-hand-side calls,
  // last Jacobian step, so index 2 below is the code generation count.
  for (int32_t& c : counters) {
    c = r.Int();
    if (c < 0) return 1;
  }
  // A recorded elimination exists exactly when a code generation ran.
  const int32_t codeGenerations = counters[2];
  if (present != (codeGenerations > 0)) return 1;
  // Bytes left over after the last counter also make the block unfit.
  return r.AtEnd() ? 0 : 1;
}

// Mode 2 returns a byte count and does not use cursor; the other two return a status.
int CVSparseSerialize(int mode, void* smem, char** cursor) {
  switch (mode) {
    case 0:
      return CVSparseWriteState(smem, cursor);
    case 1:
      return CVSparseReadState(smem, cursor);
    case 2:
      return CVSparseStateSize(smem);
    default:
      return 0;
  }
}

}  // namespace steering_cv
