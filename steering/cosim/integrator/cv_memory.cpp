// Integrator memory: creation, allocation, re-initialization, release, options, statistics and
// error reporting.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cv_internal.h"

namespace steering_cv {

namespace {

// Creates, allocates, re-initializes and frees the integrator's memory, and holds its option
// setters, statistics getters and error reporting. The memory starts zeroed with defaults;
// CVodeMalloc then checks its arguments, clones the work vectors from y0 and resets the problem,
// while CVodeReInit resets it again on the same vectors. MallocDone and VabstolMallocDone record
// which vectors are owned, and lrw and liw follow their allocation and release. Errors reported
// with a memory go through its handler, those without one go to stderr.
constexpr int MSG_LENGTH = 256;

// Here eh_data is the integrator memory itself, as CVodeCreate sets it, because the output file is
// looked up at the time of the message. A null errfp silences the handler.
void DefaultErrorHandler(int error_code, const char* module, const char* function, char* msg,
                         void* eh_data) {
  auto* cv_mem = static_cast<CVodeMem>(eh_data);
  if (cv_mem == nullptr || cv_mem->errfp == nullptr) return;
  std::fprintf(cv_mem->errfp, "\n[%s %s]  %s\n", module,
               error_code == CV_WARNING ? "WARNING" : "ERROR", function);
  std::fprintf(cv_mem->errfp, "  %s\n\n", msg);
}

// nvspace is an optional operation. Vectors without it count as zero words, so the workspace
// totals then leave them out.
int VectorWords(N_Vector v, int32_t* lrw1, int32_t* liw1) {
  *lrw1 = 0;
  *liw1 = 0;
  if (v->ops->nvspace != nullptr) {
    sunindextype lrw = 0;
    sunindextype liw = 0;
    N_VSpace(v, &lrw, &liw);
    *lrw1 = static_cast<int32_t>(lrw);
    *liw1 = static_cast<int32_t>(liw);
  }
  return 0;
}

// Destroys the vectors CVodeMalloc made; used on a clone failure and by CVodeFree.
void FreeVectors(CVodeMem cv_mem) {
  DestroyVector(cv_mem->ewt);
  DestroyVector(cv_mem->acor);
  DestroyVector(cv_mem->tempv);
  DestroyVector(cv_mem->ftemp);
  cv_mem->ewt = cv_mem->acor = cv_mem->tempv = cv_mem->ftemp = nullptr;
  // The whole array is walked and not just the part up to qmax, because CVodeSetMaxOrd may have
  // lowered qmax since the vectors were made.
  for (int j = 0; j < L_MAX; ++j) {
    DestroyVector(cv_mem->zn[j]);
    cv_mem->zn[j] = nullptr;
  }
  // Four work vectors and qmax_alloc + 1 history vectors were counted, so an allocation for order
  // 5 gives back 10 times lrw1. This needs qmax_alloc and lrw1 as they were at the allocation.
  cv_mem->lrw -= (cv_mem->qmax_alloc + 5) * cv_mem->lrw1;
  cv_mem->liw -= (cv_mem->qmax_alloc + 5) * cv_mem->liw1;
  if (cv_mem->VabstolMallocDone) {
    DestroyVector(cv_mem->Vabstol);
    cv_mem->Vabstol = nullptr;
    cv_mem->VabstolMallocDone = 0;
    cv_mem->lrw -= cv_mem->lrw1;
    cv_mem->liw -= cv_mem->liw1;
  }
}

// The flag makes this a no-op when there is no tolerance vector, so callers that switch to another
// kind of tolerance need not check first.
void FreeVabstol(CVodeMem cv_mem) {
  if (!cv_mem->VabstolMallocDone) return;
  DestroyVector(cv_mem->Vabstol);
  cv_mem->Vabstol = nullptr;
  cv_mem->VabstolMallocDone = 0;
  cv_mem->lrw -= cv_mem->lrw1;
  cv_mem->liw -= cv_mem->liw1;
}

// An existing vector is kept, since StoreTolerances overwrites its contents anyway. False means
// that the clone failed, and then neither the flag nor the word counts have changed.
bool AllocVabstol(CVodeMem cv_mem, N_Vector tmpl) {
  if (cv_mem->VabstolMallocDone) return true;
  cv_mem->Vabstol = N_VClone(tmpl);
  if (cv_mem->Vabstol == nullptr) return false;
  cv_mem->VabstolMallocDone = 1;
  cv_mem->lrw += cv_mem->lrw1;
  cv_mem->liw += cv_mem->liw1;
  return true;
}

// The tolerance checks shared by CVodeMalloc and CVodeReInit.
int CheckTolerances(CVodeMem cv_mem, const char* fname, int itol, double reltol, void* abstol) {
  // With CV_WF the weights come from the user's function, so abstol may be null and reltol is not
  // looked at.
  if (itol == CV_WF) return CV_SUCCESS;
  if (abstol == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "abstol = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (reltol < 0.0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "reltol < 0 illegal.");
    return CV_ILL_INPUT;
  }
  // abstol is untyped: a double for CV_SS and a vector otherwise. The callers therefore check itol
  // first, since an illegal value would be taken for a vector here.
  const bool negative = (itol == CV_SS) ? *static_cast<double*>(abstol) < 0.0
                                        : N_VMin(static_cast<N_Vector>(abstol)) < 0.0;
  if (negative) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                   "abstol has negative component(s) (illegal).");
    return CV_ILL_INPUT;
  }
  return CV_SUCCESS;
}

// Both kinds of abstol are copied, so the caller may change or release its own afterwards. With
// CV_SV the vector Vabstol must already exist; with CV_WF only itol and reltol are stored.
void StoreTolerances(CVodeMem cv_mem, int itol, double reltol, void* abstol) {
  cv_mem->itol = itol;
  cv_mem->reltol = reltol;
  if (itol == CV_SS) cv_mem->Sabstol = *static_cast<double*>(abstol);
  if (itol == CV_SV) N_VScale(1.0, static_cast<N_Vector>(abstol), cv_mem->Vabstol);
}

// The state after CVodeMalloc or CVodeReInit that both share.
void ResetProblem(CVodeMem cv_mem, CVRhsFn f, double t0, N_Vector y0) {
  cv_mem->f = f;
  // A problem starts at order 1, so L, which is q + 1, is 2, and the wait counter qwait begins at
  // the same number.
  cv_mem->q = 1;
  cv_mem->L = 2;
  cv_mem->qwait = cv_mem->L;
  cv_mem->etamax = ETAMAX;
  cv_mem->tn = t0;
  cv_mem->qu = 0;
  cv_mem->hu = 0.0;
  cv_mem->tolsf = 1.0;
  // Only zn[0], the solution itself, is set here. The higher history vectors keep their old
  // contents, so nothing may read them before they are filled.
  N_VScale(1.0, y0, cv_mem->zn[0]);
  cv_mem->nst = 0;
  cv_mem->nfe = 0;
  cv_mem->ncfn = 0;
  cv_mem->nni = 0;
  cv_mem->nsetups = 0;
  cv_mem->nhnil = 0;
  cv_mem->nstlp = 0;
  cv_mem->nscon = 0;
  cv_mem->nor = 0;
  cv_mem->nge = 0;
  cv_mem->h0u = 0.0;
  cv_mem->next_h = 0.0;
  cv_mem->next_q = 0;
  // ssdat is cleared from index 1 in both directions; row 0 and column 0 are left alone.
  for (int i = 1; i <= 5; ++i)
    for (int k = 1; k <= 3; ++k) cv_mem->ssdat[i][k] = 0.0;
}

}  // namespace

void CVProcessError(CVodeMem cv_mem, int error_code, const char* module, const char* fname,
                    const char* msgfmt, ...) {
  if (cv_mem == nullptr) {
    // The format is printed as it stands: without a memory nobody formats its arguments.
    std::fprintf(stderr, "\n[%s ERROR]  %s\n  ", module, fname);
    std::fputs(msgfmt, stderr);
    std::fputs("\n\n", stderr);
    return;
  }
  // A message longer than 255 characters is cut, since vsnprintf keeps room for the terminating
  // zero.
  char msg[MSG_LENGTH];
  va_list ap;
  va_start(ap, msgfmt);
  std::vsnprintf(msg, sizeof msg, msgfmt, ap);
  va_end(ap);
  // A null handler turns reporting off; the return codes still tell the caller what happened.
  if (cv_mem->ehfun != nullptr) cv_mem->ehfun(error_code, module, fname, msg, cv_mem->eh_data);
}

CVodeMem CVCheckMem(void* cvode_mem, const char* fname) {
  if (cvode_mem == nullptr)
    CVProcessError(nullptr, CV_MEM_NULL, CV_MODULE, fname, "cvode_mem = NULL illegal.");
  return static_cast<CVodeMem>(cvode_mem);
}

// Only the operations tested here are required of a vector. nvspace and nvgetlength are optional,
// and array access is demanded later, by CVCheckModuleAttach, when a direct linear solver is
// attached.
bool CVodeCheckNvector(N_Vector v) {
  if (v == nullptr || v->ops == nullptr) return false;
  const N_Vector_Ops o = v->ops;
  return o->nvclone && o->nvdestroy && o->nvlinearsum && o->nvconst && o->nvprod && o->nvdiv &&
         o->nvscale && o->nvabs && o->nvinv && o->nvaddconst && o->nvmaxnorm && o->nvwrmsnorm &&
         o->nvmin;
}

// No memory exists while the arguments are checked, so a complaint goes to stderr and the result
// is null. The caller owns the memory returned and releases it with CVodeFree.
void* CVodeCreate(int lmm, int iter, int maxord) {
  if (lmm != CV_ADAMS && lmm != CV_BDF) {
    CVProcessError(nullptr, 0, CV_MODULE, "CVodeCreate",
                   "Illegal value for lmm. The legal values are CV_ADAMS and CV_BDF.");
    return nullptr;
  }
  if (iter != CV_FUNCTIONAL && iter != CV_NEWTON) {
    CVProcessError(nullptr, 0, CV_MODULE, "CVodeCreate",
                   "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON.");
    return nullptr;
  }
  // The history array has room for order 12; BDF formulas above order 5 are not stable.
  const int limit = (lmm == CV_ADAMS) ? ADAMS_Q_MAX : BDF_Q_MAX;
  if (maxord < 1 || maxord > limit) {
    CVProcessError(
        nullptr, 0, CV_MODULE, "CVodeCreate",
        "Illegal value for maxord. The legal values are 1 to 12 for CV_ADAMS and 1 to 5 for CV_BDF.");
    return nullptr;
  }
  // The zeroing matters: MallocDone, lfree and nrtfn must start at zero, because CVodeMalloc and
  // CVodeFree decide from them what to release. A zero hmax_inv likewise means that there is no
  // upper step limit.
  auto* cv_mem = static_cast<CVodeMem>(std::calloc(1, sizeof(CVodeMemRec)));
  if (cv_mem == nullptr) {
    CVProcessError(nullptr, 0, CV_MODULE, "CVodeCreate", "Allocation of cvode_mem failed.");
    return nullptr;
  }
  // This is 2 to the power -52, the gap between 1 and the next double.
  cv_mem->uround = 2.220446049250313e-16;
  cv_mem->lmm = lmm;
  cv_mem->iter = iter;
  cv_mem->qmax = maxord;
  // qmax may be lowered later, while qmax_alloc remembers the order that the history has room for
  // and bounds any increase.
  cv_mem->qmax_alloc = maxord;
  cv_mem->mxstep = MXSTEP_DEFAULT;
  cv_mem->maxcor = NLS_MAXCOR;
  cv_mem->mxhnil = MXHNIL_DEFAULT;
  cv_mem->maxnef = MAXNEF_DEFAULT;
  cv_mem->maxncf = MAXNCF_DEFAULT;
  cv_mem->nlscoef = NLSCOEF_DEFAULT;
  cv_mem->ehfun = DefaultErrorHandler;
  cv_mem->eh_data = cv_mem;
  cv_mem->errfp = stderr;
  cv_mem->irfnd = 1;
  cv_mem->hysteresisEpsilon = HYSTERESIS_EPSILON_DEFAULT;
  cv_mem->lrw = LRW_BASE;
  cv_mem->liw = LIW_BASE;
  return cv_mem;
}

// The argument checks all come before anything is released, so a rejected call leaves an earlier
// problem as it was. After them the old vectors and the old linear solver go, which means that a
// solver has to be attached again after each successful call.
int CVodeMalloc(void* cvode_mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol) {
  const char* fname = "CVodeMalloc";
  CVodeMem cv_mem = CVCheckMem(cvode_mem, fname);
  if (cv_mem == nullptr) return CV_MEM_NULL;
  if (y0 == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "y0 = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (itol != CV_SS && itol != CV_SV && itol != CV_WF) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                   "Illegal value for itol. The legal values are CV_SS, CV_SV, and CV_WF.");
    return CV_ILL_INPUT;
  }
  if (f == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "f = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (!CVodeCheckNvector(y0)) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                   "A required vector operation is not implemented.");
    return CV_ILL_INPUT;
  }
  const int tolFlag = CheckTolerances(cv_mem, fname, itol, reltol, abstol);
  if (tolFlag != CV_SUCCESS) return tolFlag;

  // A repeated allocation releases what the previous one made instead of losing it.
  if (cv_mem->MallocDone) {
    if (cv_mem->lfree != nullptr) cv_mem->lfree(cv_mem);
    FreeVectors(cv_mem);
    cv_mem->MallocDone = 0;
  }

  int32_t lrw1 = 0;
  int32_t liw1 = 0;
  VectorWords(y0, &lrw1, &liw1);

  const int qmax = cv_mem->qmax;
  N_Vector made[L_MAX + 5] = {};
  int count = 0;
  bool ok = true;
  // The array holds the four work vectors, then qmax + 1 history vectors, then the tolerance
  // vector if CV_SV needs one. For order 5 with CV_SV that makes 4 + 6 + 1 = 11 clones, the last
  // of them at index 10.
  const int needed = 4 + qmax + 1 + (itol == CV_SV ? 1 : 0);
  for (; count < needed; ++count) {
    made[count] = N_VClone(y0);
    if (made[count] == nullptr) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    // The clones are collected in the local array first, so a failure destroys exactly those that
    // were made and the memory never points to a partial set. MallocDone is still 0 at this point.
    for (int i = 0; i < count; ++i) DestroyVector(made[i]);
    CVProcessError(cv_mem, CV_MEM_FAIL, CV_MODULE, fname, "A memory request failed.");
    return CV_MEM_FAIL;
  }
  cv_mem->lrw1 = lrw1;
  cv_mem->liw1 = liw1;
  cv_mem->ewt = made[0];
  cv_mem->acor = made[1];
  cv_mem->tempv = made[2];
  cv_mem->ftemp = made[3];
  for (int j = 0; j <= qmax; ++j) cv_mem->zn[j] = made[4 + j];
  // From here on CVodeSetMaxOrd cannot go above this order, even if CVodeCreate was given a higher
  // one.
  cv_mem->qmax_alloc = qmax;
  cv_mem->lrw += (qmax + 5) * lrw1;
  cv_mem->liw += (qmax + 5) * liw1;
  if (itol == CV_SV) {
    cv_mem->Vabstol = made[4 + qmax + 1];
    cv_mem->VabstolMallocDone = 1;
    cv_mem->lrw += lrw1;
    cv_mem->liw += liw1;
  }

  StoreTolerances(cv_mem, itol, reltol, abstol);
  ResetProblem(cv_mem, f, t0, y0);
  cv_mem->netf = 0;
  cv_mem->tretlast = t0;
  // A module released above must leave no pointers behind, otherwise attaching the next one would
  // free it a second time.
  cv_mem->linit = nullptr;
  cv_mem->lsetup = nullptr;
  cv_mem->lsolve = nullptr;
  cv_mem->lfree = nullptr;
  cv_mem->lmem = nullptr;
  cv_mem->lsWrite = nullptr;
  cv_mem->lsRead = nullptr;
  cv_mem->lsSize = nullptr;
  cv_mem->lsCheck = nullptr;
  cv_mem->setupNonNull = 0;
  cv_mem->damping = 0;
  // This is set once the vectors are in place, because other operations take it as permission to
  // use them.
  cv_mem->MallocDone = 1;
  return CV_SUCCESS;
}

// Restarts on the vectors that CVodeMalloc made, so y0 must have the same length as before; only
// the tolerance vector may be created or dropped. The attached linear solver, the root functions
// and the step limits stay as they were.
int CVodeReInit(void* cvode_mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol) {
  const char* fname = "CVodeReInit";
  CVodeMem cv_mem = CVCheckMem(cvode_mem, fname);
  if (cv_mem == nullptr) return CV_MEM_NULL;
  if (!cv_mem->MallocDone) {
    CVProcessError(cv_mem, CV_NO_MALLOC, CV_MODULE, fname, "Attempt to call before CVodeMalloc.");
    return CV_NO_MALLOC;
  }
  if (y0 == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "y0 = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (itol != CV_SS && itol != CV_SV && itol != CV_WF) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                   "Illegal value for itol. The legal values are CV_SS, CV_SV, and CV_WF.");
    return CV_ILL_INPUT;
  }
  if (f == nullptr) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "f = NULL illegal.");
    return CV_ILL_INPUT;
  }
  const int tolFlag = CheckTolerances(cv_mem, fname, itol, reltol, abstol);
  if (tolFlag != CV_SUCCESS) return tolFlag;

  // The tolerance vector is secured before anything is reset, so a failed clone leaves the old
  // problem unchanged.
  if (itol == CV_SV) {
    if (!AllocVabstol(cv_mem, y0)) {
      CVProcessError(cv_mem, CV_MEM_FAIL, CV_MODULE, fname, "A memory request failed.");
      return CV_MEM_FAIL;
    }
  } else {
    FreeVabstol(cv_mem);
  }
  StoreTolerances(cv_mem, itol, reltol, abstol);
  ResetProblem(cv_mem, f, t0, y0);
  return CV_SUCCESS;
}

// Takes the address of the caller's pointer in order to null it, so a second call does nothing. A
// memory that never reached CVodeMalloc can be released as well.
void CVodeFree(void** cvode_mem) {
  if (cvode_mem == nullptr || *cvode_mem == nullptr) return;
  auto* cv_mem = static_cast<CVodeMem>(*cvode_mem);
  if (cv_mem->MallocDone) FreeVectors(cv_mem);
  // The module is released whatever the iteration: it was allocated all the same.
  if (cv_mem->lfree != nullptr) cv_mem->lfree(cv_mem);
  // The count is positive only while the root arrays exist, as CVodeRootInit sets it after all of
  // them have been allocated.
  if (cv_mem->nrtfn > 0) CVReleaseRootArrays(cv_mem);
  std::free(cv_mem);
  *cvode_mem = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Optional inputs

#define CV_MEM_OR_RETURN(name)                   \
  CVodeMem cv_mem = CVCheckMem(cvode_mem, name); \
  if (cv_mem == nullptr) return CV_MEM_NULL

// Setters that only store their argument.
#define CV_SETTER(Name, Type, field)      \
  int Name(void* cvode_mem, Type value) { \
    CV_MEM_OR_RETURN(#Name);              \
    cv_mem->field = value;                \
    return CV_SUCCESS;                    \
  }

// Handler and data are replaced as a pair. The file given to CVodeSetErrFile is read only by the
// default handler, so it has no effect on a handler that does its own output.
int CVodeSetErrHandlerFn(void* cvode_mem, CVErrHandlerFn ehfun, void* eh_data) {
  CV_MEM_OR_RETURN("CVodeSetErrHandlerFn");
  cv_mem->ehfun = ehfun;
  cv_mem->eh_data = eh_data;
  return CV_SUCCESS;
}

CV_SETTER(CVodeSetErrFile, FILE*, errfp)
CV_SETTER(CVodeSetFdata, void*, f_data)
int CVodeSetEwtFn(void* cvode_mem, CVEwtFn efun, void* e_data) {
  CV_MEM_OR_RETURN("CVodeSetEwtFn");
  // A user weight function makes the stored tolerance vector useless, so it is dropped at once.
  // CVodeSetTolerances switches back.
  FreeVabstol(cv_mem);
  cv_mem->itol = CV_WF;
  cv_mem->efun = efun;
  cv_mem->e_data = e_data;
  return CV_SUCCESS;
}

int CVodeSetIterType(void* cvode_mem, int iter) {
  CV_MEM_OR_RETURN("CVodeSetIterType");
  if (iter != CV_FUNCTIONAL && iter != CV_NEWTON) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetIterType",
                   "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON.");
    return CV_ILL_INPUT;
  }
  // Only the choice changes. An attached linear solver stays in its slots and is still released by
  // CVodeFree.
  cv_mem->iter = iter;
  return CV_SUCCESS;
}

int CVodeSetMaxOrd(void* cvode_mem, int maxord) {
  CV_MEM_OR_RETURN("CVodeSetMaxOrd");
  if (maxord <= 0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMaxOrd", "maxord <= 0 illegal.");
    return CV_ILL_INPUT;
  }
  // The history has just qmax_alloc + 1 vectors. After an allocation for order 5, going down to 3
  // and back up to 5 works, but 6 is refused.
  if (maxord > cv_mem->qmax_alloc) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMaxOrd",
                   "Illegal attempt to increase maximum method order.");
    return CV_ILL_INPUT;
  }
  cv_mem->qmax = maxord;
  return CV_SUCCESS;
}

int CVodeSetMaxNumSteps(void* cvode_mem, int mxsteps) {
  CV_MEM_OR_RETURN("CVodeSetMaxNumSteps");
  if (mxsteps < 0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMaxNumSteps", "mxsteps < 0 illegal.");
    return CV_ILL_INPUT;
  }
  // Zero asks for the default of 500 steps.
  cv_mem->mxstep = (mxsteps == 0) ? MXSTEP_DEFAULT : mxsteps;
  return CV_SUCCESS;
}

CV_SETTER(CVodeSetMaxHnilWarns, int, mxhnil)
int CVodeSetStabLimDet(void* cvode_mem, int stldet) {
  CV_MEM_OR_RETURN("CVodeSetStabLimDet");
  // Switching the detection off is accepted for both methods, switching it on only for CV_BDF.
  if (stldet != 0 && cv_mem->lmm != CV_BDF) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetStabLimDet",
                   "Attempt to use stability limit detection with the CV_ADAMS method illegal.");
    return CV_ILL_INPUT;
  }
  cv_mem->sldeton = stldet != 0 ? 1 : 0;
  return CV_SUCCESS;
}

CV_SETTER(CVodeSetInitStep, double, hin)
int CVodeSetMinStep(void* cvode_mem, double hmin) {
  CV_MEM_OR_RETURN("CVodeSetMinStep");
  if (hmin < 0.0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMinStep", "hmin < 0 illegal.");
    return CV_ILL_INPUT;
  }
  // The upper limit is kept as an inverse, with 0 for no limit, so the product needs no special
  // case. With hmax = 0.1 the inverse is 10, and hmin = 0.2 gives 2, which is refused.
  if (hmin * cv_mem->hmax_inv > 1.0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMinStep",
                   "Inconsistent step size limits: hmin > hmax.");
    return CV_ILL_INPUT;
  }
  cv_mem->hmin = hmin;
  return CV_SUCCESS;
}

int CVodeSetMaxStep(void* cvode_mem, double hmax) {
  CV_MEM_OR_RETURN("CVodeSetMaxStep");
  if (hmax < 0.0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMaxStep", "hmax < 0 illegal.");
    return CV_ILL_INPUT;
  }
  // Zero stands for no limit, and testing it first avoids a division by zero. Equal limits give
  // exactly 1 and are accepted.
  if (hmax != 0.0 && cv_mem->hmin / hmax > 1.0) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, "CVodeSetMaxStep",
                   "Inconsistent step size limits: hmin > hmax.");
    return CV_ILL_INPUT;
  }
  cv_mem->hmax_inv = (hmax == 0.0) ? 0.0 : 1.0 / hmax;
  return CV_SUCCESS;
}

int CVodeSetStopTime(void* cvode_mem, double tstop) {
  CV_MEM_OR_RETURN("CVodeSetStopTime");
  // The separate flag is needed because 0 can be a real stop time. The value is not compared here
  // with the current time.
  cv_mem->tstop = tstop;
  cv_mem->tstopset = 1;
  return CV_SUCCESS;
}

// These values replace the defaults from CVodeCreate just as given; unlike in CVodeSetMaxNumSteps,
// zero does not bring the default back.
CV_SETTER(CVodeSetMaxErrTestFails, int, maxnef)
CV_SETTER(CVodeSetMaxNonlinIters, int, maxcor)
CV_SETTER(CVodeSetMaxConvFails, int, maxncf)
CV_SETTER(CVodeSetNonlinConvCoef, double, nlscoef)
int CVodeSetTolerances(void* cvode_mem, int itol, double reltol, void* abstol) {
  const char* fname = "CVodeSetTolerances";
  CV_MEM_OR_RETURN(fname);
  // An allocated problem is required because ewt serves as the template for the tolerance vector.
  if (!cv_mem->MallocDone) {
    CVProcessError(cv_mem, CV_NO_MALLOC, CV_MODULE, fname, "Attempt to call before CVodeMalloc.");
    return CV_NO_MALLOC;
  }
  if (itol != CV_SS && itol != CV_SV) {
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname,
                   "Illegal value for itol. The legal values are CV_SS, CV_SV, and CV_WF.");
    return CV_ILL_INPUT;
  }
  const int tolFlag = CheckTolerances(cv_mem, fname, itol, reltol, abstol);
  if (tolFlag != CV_SUCCESS) return tolFlag;
  if (itol == CV_SV) {
    if (!AllocVabstol(cv_mem, cv_mem->ewt)) {
      CVProcessError(cv_mem, CV_MEM_FAIL, CV_MODULE, fname, "A memory request failed.");
      return CV_MEM_FAIL;
    }
  } else {
    FreeVabstol(cv_mem);
  }
  StoreTolerances(cv_mem, itol, reltol, abstol);
  // Puts the integrator's own weight function back in case CVodeSetEwtFn installed another. Its
  // data is the memory, where the tolerances have just been stored.
  cv_mem->efun = CVEwtSet;
  cv_mem->e_data = cv_mem;
  return CV_SUCCESS;
}

// The functions and the data are kept as bare pointers. The data stays the caller's property, and
// CVodeFree does not release it.
int CVodeSetUserSerialization(void* cvode_mem, CVStateWriteFn write, CVStateReadFn read,
                              CVStateSizeFn size, void* data) {
  CV_MEM_OR_RETURN("CVodeSetUserSerialization");
  cv_mem->userWrite = write;
  cv_mem->userRead = read;
  cv_mem->userSize = size;
  cv_mem->userSerialData = data;
  return CV_SUCCESS;
}

// The four root-related setters report nothing; a null memory is only refused.
int CVodeSetHysteresisEpsilon(void* cvode_mem, double epsilon) {
  if (cvode_mem == nullptr) return CV_MEM_NULL;
  // Only the size counts: -1e-9 is stored as 1e-9.
  static_cast<CVodeMem>(cvode_mem)->hysteresisEpsilon = std::fabs(epsilon);
  return CV_SUCCESS;
}

int CVodeSetHysteresis(void* cvode_mem, int flag) {
  if (cvode_mem == nullptr) return CV_MEM_NULL;
  static_cast<CVodeMem>(cvode_mem)->hysteresis = flag;
  return CV_SUCCESS;
}

// The array is used in place and not copied. It needs one entry per root function and must live as
// long as it is set, because CVRcheck1 writes signs into it and the search reads them. Set it
// after CVodeRootInit, which drops the pointer whenever it allocates or releases the root arrays.
int CVodeSetRootSignMemory(void* cvode_mem, int32_t* signs) {
  if (cvode_mem == nullptr) return CV_MEM_NULL;
  static_cast<CVodeMem>(cvode_mem)->signMemory = signs;
  return CV_SUCCESS;
}

int CVodeSetRootValues(void* cvode_mem, const double* values) {
  if (cvode_mem == nullptr) return CV_MEM_NULL;
  auto* cv_mem = static_cast<CVodeMem>(cvode_mem);
  // glo holds the values at the low end of the next search interval, so this replaces them without
  // calling the root functions. Before CVodeRootInit there is no array, and the call changes
  // nothing.
  if (values != nullptr && cv_mem->nrtfn > 0)
    std::memcpy(cv_mem->glo, values, sizeof(double) * static_cast<size_t>(cv_mem->nrtfn));
  return CV_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Optional outputs

int CVodeGetWorkSpace(void* cvode_mem, long* lenrw, long* leniw) {
  CV_MEM_OR_RETURN("CVodeGetWorkSpace");
  *lenrw = cv_mem->lrw;
  *leniw = cv_mem->liw;
  return CV_SUCCESS;
}

// Getters of one value: a null memory is refused with its message, else the value is copied.
#define CV_GETTER(Name, Type, value)     \
  int Name(void* cvode_mem, Type* out) { \
    CV_MEM_OR_RETURN(#Name);             \
    *out = (value);                      \
    return CV_SUCCESS;                   \
  }

// The last order and step are read from qu and hu, the current ones from next_q and next_h;
// CVodeMalloc and CVodeReInit set all four to 0. The number of order reductions is given as 0
// while stability detection is off, whatever nor holds.
CV_GETTER(CVodeGetNumSteps, long, cv_mem->nst)
CV_GETTER(CVodeGetNumRhsEvals, long, cv_mem->nfe)
CV_GETTER(CVodeGetNumLinSolvSetups, long, cv_mem->nsetups)
CV_GETTER(CVodeGetLastOrder, int, cv_mem->qu)
CV_GETTER(CVodeGetCurrentOrder, int, cv_mem->next_q)
CV_GETTER(CVodeGetNumStabLimOrderReds, long, cv_mem->sldeton ? cv_mem->nor : 0)
CV_GETTER(CVodeGetActualInitStep, double, cv_mem->h0u)
CV_GETTER(CVodeGetLastStep, double, cv_mem->hu)
CV_GETTER(CVodeGetCurrentStep, double, cv_mem->next_h)
CV_GETTER(CVodeGetCurrentTime, double, cv_mem->tn)
CV_GETTER(CVodeGetTolScaleFactor, double, cv_mem->tolsf)
CV_GETTER(CVodeGetNumNonlinSolvIters, long, cv_mem->nni)
CV_GETTER(CVodeGetNumNonlinSolvConvFails, long, cv_mem->ncfn)
CV_GETTER(CVodeGetNumGEvals, long, cv_mem->nge)

int CVodeGetNumErrTestFails(void* cvode_mem, long* netfails) {
  CV_MEM_OR_RETURN("CVodeGetNumErrTestFails");
  *netfails = cv_mem->netf;
  // Reading clears the count: after a result of 3, a second call right away gives 0.
  // CVodeGetIntegratorStats reads the same counter without clearing it, so the order of the two
  // calls matters.
  cv_mem->netf = 0;
  return CV_SUCCESS;
}

// Copies into a vector that the caller supplies. ewt exists only after CVodeMalloc, so this has to
// come later.
int CVodeGetErrWeights(void* cvode_mem, N_Vector eweight) {
  CV_MEM_OR_RETURN("CVodeGetErrWeights");
  N_VScale(1.0, cv_mem->ewt, eweight);
  return CV_SUCCESS;
}

int CVodeGetEstLocalErrors(void* cvode_mem, N_Vector ele) {
  CV_MEM_OR_RETURN("CVodeGetEstLocalErrors");
  N_VScale(1.0, cv_mem->acor, ele);
  return CV_SUCCESS;
}

// Every output is written, so none of the pointers may be null, even for values that the caller
// does not want.
int CVodeGetIntegratorStats(void* cvode_mem, long* nsteps, long* nfevals, long* nlinsetups,
                            long* netfails, int* qlast, int* qcur, double* hinused, double* hlast,
                            double* hcur, double* tcur) {
  CV_MEM_OR_RETURN("CVodeGetIntegratorStats");
  *nsteps = cv_mem->nst;
  *nfevals = cv_mem->nfe;
  *nlinsetups = cv_mem->nsetups;
  *netfails = cv_mem->netf;
  *qlast = cv_mem->qu;
  *qcur = cv_mem->next_q;
  *hinused = cv_mem->h0u;
  *hlast = cv_mem->hu;
  *hcur = cv_mem->next_h;
  *tcur = cv_mem->tn;
  return CV_SUCCESS;
}

int CVodeGetNonlinSolvStats(void* cvode_mem, long* nniters, long* nncfails) {
  CV_MEM_OR_RETURN("CVodeGetNonlinSolvStats");
  *nniters = cv_mem->nni;
  *nncfails = cv_mem->ncfn;
  return CV_SUCCESS;
}

char* CVodeGetReturnFlagName(int flag) {
  static constexpr struct {
    int flag;
    const char* name;
  } kNames[] = {
      {CV_SUCCESS, "CV_SUCCESS"},
      {CV_TSTOP_RETURN, "CV_TSTOP_RETURN"},
      {CV_ROOT_RETURN, "CV_ROOT_RETURN"},
      {CV_TOO_MUCH_WORK, "CV_TOO_MUCH_WORK"},
      {CV_TOO_MUCH_ACC, "CV_TOO_MUCH_ACC"},
      {CV_ERR_FAILURE, "CV_ERR_FAILURE"},
      {CV_CONV_FAILURE, "CV_CONV_FAILURE"},
      {CV_LINIT_FAIL, "CV_LINIT_FAIL"},
      {CV_LSETUP_FAIL, "CV_LSETUP_FAIL"},
      {CV_LSOLVE_FAIL, "CV_LSOLVE_FAIL"},
      {CV_RHSFUNC_FAIL, "CV_RHSFUNC_FAIL"},
      {CV_FIRST_RHSFUNC_ERR, "CV_FIRST_RHSFUNC_ERR"},
      {CV_REPTD_RHSFUNC_ERR, "CV_REPTD_RHSFUNC_ERR"},
      {CV_UNREC_RHSFUNC_ERR, "CV_UNREC_RHSFUNC_ERR"},
      {CV_RTFUNC_FAIL, "CV_RTFUNC_FAIL"},
      {CV_MEM_FAIL, "CV_MEM_FAIL"},
      {CV_MEM_NULL, "CV_MEM_NULL"},
      {CV_ILL_INPUT, "CV_ILL_INPUT"},
      {CV_NO_MALLOC, "CV_NO_MALLOC"},
      {CV_BAD_K, "CV_BAD_K"},
      {CV_BAD_T, "CV_BAD_T"},
      {CV_BAD_DKY, "CV_BAD_DKY"},
      {CV_TOO_CLOSE, "CV_TOO_CLOSE"},
  };
  // The longest names, such as CV_FIRST_RHSFUNC_ERR, have 20 characters and fit with their
  // terminating zero. The caller frees the result.
  auto* name = static_cast<char*>(std::malloc(24));
  if (name == nullptr) return nullptr;
  // A flag that is not in the table keeps this text.
  const char* text = "NONE";
  for (const auto& entry : kNames)
    if (entry.flag == flag) text = entry.name;
  std::snprintf(name, 24, "%s", text);
  return name;
}

}  // namespace steering_cv
