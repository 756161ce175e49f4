// Variable-order, variable-step multistep integrator of the steering unit: Adams-Moulton with
// functional iteration or BDF with Newton iteration, root location with sign memory, and a
// slot interface for direct linear solvers. All of it lives in namespace steering_cv so that
// it can share a process with another integrator that uses the same C function names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sundials_adapter.h"

namespace steering_cv {

// Method, iteration, tolerance kind, task.
constexpr int CV_ADAMS = 1;
constexpr int CV_BDF = 2;
constexpr int CV_FUNCTIONAL = 1;
constexpr int CV_NEWTON = 2;
constexpr int CV_SS = 1;
constexpr int CV_SV = 2;
constexpr int CV_WF = 3;
constexpr int CV_NORMAL = 1;
constexpr int CV_ONE_STEP = 2;
constexpr int CV_NORMAL_TSTOP = 3;
constexpr int CV_ONE_STEP_TSTOP = 4;

// Failure kind handed to the linear solver's setup.
constexpr int CV_NO_FAILURES = 0;
constexpr int CV_FAIL_BAD_J = 1;
constexpr int CV_FAIL_OTHER = 2;

// Message code of a warning; every other code is an error.
constexpr int CV_WARNING = 99;

// Largest order each method accepts at creation; the history array has 13 slots.
constexpr int ADAMS_Q_MAX = 12;
constexpr int BDF_Q_MAX = 5;
constexpr int L_MAX = 13;

// Return flags.
constexpr int CV_SUCCESS = 0;
constexpr int CV_TSTOP_RETURN = 1;
constexpr int CV_ROOT_RETURN = 2;
constexpr int CV_TOO_MUCH_WORK = -1;
constexpr int CV_TOO_MUCH_ACC = -2;
constexpr int CV_ERR_FAILURE = -3;
constexpr int CV_CONV_FAILURE = -4;
constexpr int CV_LINIT_FAIL = -5;
constexpr int CV_LSETUP_FAIL = -6;
constexpr int CV_LSOLVE_FAIL = -7;
constexpr int CV_RHSFUNC_FAIL = -8;
constexpr int CV_FIRST_RHSFUNC_ERR = -9;
constexpr int CV_REPTD_RHSFUNC_ERR = -10;
constexpr int CV_UNREC_RHSFUNC_ERR = -11;
constexpr int CV_RTFUNC_FAIL = -12;
constexpr int CV_MEM_FAIL = -20;
constexpr int CV_MEM_NULL = -21;
constexpr int CV_ILL_INPUT = -22;
constexpr int CV_NO_MALLOC = -23;
constexpr int CV_BAD_K = -24;
constexpr int CV_BAD_T = -25;
constexpr int CV_BAD_DKY = -26;
constexpr int CV_TOO_CLOSE = -27;

// Root-function modes: evaluate, keep the model values of the last evaluation, restore them.
constexpr int CV_ROOT_EVALUATE = 0;
constexpr int CV_ROOT_KEEP = 1;
constexpr int CV_ROOT_RESTORE = 2;

struct CVodeMemRec;
using CVodeMem = CVodeMemRec*;

// Caller functions. Results: 0 success, > 0 recoverable failure, < 0 unrecoverable.
using CVRhsFn = int (*)(double t, N_Vector y, N_Vector ydot, void* f_data);
using CVEwtFn = int (*)(N_Vector y, N_Vector ewt, void* e_data);
using CVRootFn = int (*)(double t, N_Vector y, double* gout, void* g_data, int mode);
using CVErrHandlerFn = void (*)(int error_code, const char* module, const char* function, char* msg,
                                void* eh_data);

// Linear-solver slot interface.
using CVLinitFn = int (*)(CVodeMem cv_mem);
using CVLsetupFn = int (*)(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred,
                           int* jcurPtr, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
using CVLsolveFn = int (*)(CVodeMem cv_mem, N_Vector b, N_Vector weight, N_Vector ycur,
                           N_Vector fcur);
using CVLfreeFn = void (*)(CVodeMem cv_mem);

// Serialization hooks: write or read a block at *cursor and advance it; size gives its bytes.
// A read hook returns nonzero, leaving the record and the cursor alone, for a block that does
// not fit the record.
using CVStateWriteFn = int (*)(void* owner, char** cursor);
using CVStateReadFn = int (*)(void* owner, char** cursor);
using CVStateSizeFn = int (*)(void* owner);
// Checks a stored block of the given length against the owner without changing anything: 0
// when a read hook would take it over whole.
using CVStateCheckFn = int (*)(void* owner, const char* block, size_t bytes);

// The integrator memory. The field order is the one the state image walks.
struct CVodeMemRec {
  // Problem
  double uround;
  CVRhsFn f;
  void* f_data;
  int32_t lmm;
  int32_t iter;
  int32_t itol;
  double reltol;
  double Sabstol;
  N_Vector Vabstol;
  CVEwtFn efun;
  void* e_data;

  // Vectors: zn is the Nordsieck history array.
  N_Vector zn[L_MAX];
  N_Vector ewt;
  N_Vector y;
  N_Vector acor;
  N_Vector tempv;
  N_Vector ftemp;

  // Stop time
  int32_t tstopset;
  int32_t istop;
  double tstop;

  // Step data
  int32_t q;
  int32_t qprime;
  int32_t next_q;
  int32_t qwait;
  int32_t L;
  double hin;
  double h;
  double hprime;
  double next_h;
  double eta;
  double hscale;
  double tn;
  double tretlast;
  double tau[L_MAX + 1];
  double tq[6];
  double l[L_MAX];
  double rl1;
  double gamma;
  double gammap;
  double gamrat;
  double crate;
  double acnrm;
  double nlscoef;
  int32_t mnewt;

  // Limits
  int32_t qmax;
  int32_t mxstep;
  int32_t maxcor;
  int32_t mxhnil;
  int32_t maxnef;
  int32_t maxncf;
  double hmin;
  double hmax_inv;
  double etamax;

  // Counters
  int32_t nst;
  int32_t nfe;
  int32_t ncfn;
  int32_t netf;
  int32_t nni;
  int32_t nsetups;
  int32_t nhnil;
  double etaqm1;
  double etaq;
  double etaqp1;

  // Work space (words)
  int32_t lrw1;
  int32_t liw1;
  int32_t lrw;
  int32_t liw;

  // Linear-solver slots
  CVLinitFn linit;
  CVLsetupFn lsetup;
  CVLsolveFn lsolve;
  CVLfreeFn lfree;
  void* lmem;

  // Saved values
  int32_t qu;
  int32_t nstlp;
  double h0u;
  double hu;
  double saved_tq5;
  int32_t jcur;
  double tolsf;
  int32_t qmax_alloc;
  int32_t indx_acor;
  int32_t setupNonNull;
  int32_t damping;
  int32_t VabstolMallocDone;
  int32_t MallocDone;

  // Error reporting
  CVErrHandlerFn ehfun;
  void* eh_data;
  FILE* errfp;

  // Stability limit detection (rows 1..5, columns 1..3 used)
  int32_t sldeton;
  double ssdat[6][4];
  int32_t nscon;
  int32_t nor;

  // Roots
  CVRootFn gfun;
  int32_t nrtfn;
  void* g_data;
  int32_t* iroots;
  double tlo;
  double thi;
  double trout;
  double* glo;
  double* ghi;
  double* grout;
  double toutc;
  double ttol;
  int32_t taskc;
  int32_t irfnd;
  int32_t nge;
  int32_t* iactive;
  int32_t nactive;
  int32_t* signMemory;  // the caller's array, not owned
  int32_t* startSign;
  int32_t* rootCounter;
  double rt0, rg0, rt1, rg1, rt2, rg2;  // the three location points
  int32_t hysteresis;
  double hysteresisEpsilon;

  // Serialization hooks
  CVStateWriteFn lsWrite;
  CVStateReadFn lsRead;
  CVStateSizeFn lsSize;
  CVStateCheckFn lsCheck;
  CVStateWriteFn userWrite;
  CVStateReadFn userRead;
  CVStateSizeFn userSize;
  void* userSerialData;
};

// Creation, allocation, re-initialization, release.
void* CVodeCreate(int lmm, int iter, int maxord);
int CVodeMalloc(void* cvode_mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol);
int CVodeReInit(void* cvode_mem, CVRhsFn f, double t0, N_Vector y0, int itol, double reltol,
                void* abstol);
void CVodeFree(void** cvode_mem);
// True when v offers every vector operation the integrator uses.
bool CVodeCheckNvector(N_Vector v);

// Optional inputs.
int CVodeSetErrHandlerFn(void* cvode_mem, CVErrHandlerFn ehfun, void* eh_data);
int CVodeSetErrFile(void* cvode_mem, FILE* errfp);
int CVodeSetFdata(void* cvode_mem, void* f_data);
int CVodeSetEwtFn(void* cvode_mem, CVEwtFn efun, void* e_data);
int CVodeSetIterType(void* cvode_mem, int iter);
int CVodeSetMaxOrd(void* cvode_mem, int maxord);
int CVodeSetMaxNumSteps(void* cvode_mem, int mxsteps);
int CVodeSetMaxHnilWarns(void* cvode_mem, int mxhnil);
int CVodeSetStabLimDet(void* cvode_mem, int stldet);
int CVodeSetInitStep(void* cvode_mem, double hin);
int CVodeSetMinStep(void* cvode_mem, double hmin);
int CVodeSetMaxStep(void* cvode_mem, double hmax);
int CVodeSetStopTime(void* cvode_mem, double tstop);
int CVodeSetMaxErrTestFails(void* cvode_mem, int maxnef);
int CVodeSetMaxNonlinIters(void* cvode_mem, int maxcor);
int CVodeSetMaxConvFails(void* cvode_mem, int maxncf);
int CVodeSetNonlinConvCoef(void* cvode_mem, double nlscoef);
int CVodeSetTolerances(void* cvode_mem, int itol, double reltol, void* abstol);
int CVodeSetUserSerialization(void* cvode_mem, CVStateWriteFn write, CVStateReadFn read,
                              CVStateSizeFn size, void* data);
int CVodeSetHysteresisEpsilon(void* cvode_mem, double epsilon);
int CVodeSetHysteresis(void* cvode_mem, int flag);
int CVodeSetRootSignMemory(void* cvode_mem, int32_t* signs);
int CVodeSetRootValues(void* cvode_mem, const double* values);

// Optional outputs.
int CVodeGetWorkSpace(void* cvode_mem, long* lenrw, long* leniw);
int CVodeGetNumSteps(void* cvode_mem, long* nsteps);
int CVodeGetNumRhsEvals(void* cvode_mem, long* nfevals);
int CVodeGetNumLinSolvSetups(void* cvode_mem, long* nlinsetups);
int CVodeGetNumErrTestFails(void* cvode_mem, long* netfails);
int CVodeGetLastOrder(void* cvode_mem, int* qlast);
int CVodeGetCurrentOrder(void* cvode_mem, int* qcur);
int CVodeGetNumStabLimOrderReds(void* cvode_mem, long* nslred);
int CVodeGetActualInitStep(void* cvode_mem, double* hinused);
int CVodeGetLastStep(void* cvode_mem, double* hlast);
int CVodeGetCurrentStep(void* cvode_mem, double* hcur);
int CVodeGetCurrentTime(void* cvode_mem, double* tcur);
int CVodeGetTolScaleFactor(void* cvode_mem, double* tolsfac);
int CVodeGetErrWeights(void* cvode_mem, N_Vector eweight);
int CVodeGetEstLocalErrors(void* cvode_mem, N_Vector ele);
int CVodeGetIntegratorStats(void* cvode_mem, long* nsteps, long* nfevals, long* nlinsetups,
                            long* netfails, int* qlast, int* qcur, double* hinused, double* hlast,
                            double* hcur, double* tcur);
int CVodeGetNumNonlinSolvIters(void* cvode_mem, long* nniters);
int CVodeGetNumNonlinSolvConvFails(void* cvode_mem, long* nncfails);
int CVodeGetNonlinSolvStats(void* cvode_mem, long* nniters, long* nncfails);
int CVodeGetNumGEvals(void* cvode_mem, long* ngevals);
// Newly allocated name of a flag ("NONE" for an unknown one); release it with free().
char* CVodeGetReturnFlagName(int flag);

// Integration.
int CVode(void* cvode_mem, double tout, N_Vector yout, double* tret, int itask);
int CVodeGetDky(void* cvode_mem, double t, int k, N_Vector dky);

// Roots.
int CVodeRootInit(void* cvode_mem, int nrtfn, CVRootFn g, void* g_data);
int CVodeGetRootInfo(void* cvode_mem, int32_t* rootsfound);
int CVodeGetRootCounters(void* cvode_mem, int32_t* counters);
int32_t CVodeGetRootLocationCalls();

// Error reporting shared by the integrator and its linear-solver modules. With a memory the
// text (at most 256 bytes) goes to its handler; without one, to the standard error stream.
void CVProcessError(CVodeMem cv_mem, int error_code, const char* module, const char* fname,
                    const char* msgfmt, ...) __attribute__((format(printf, 5, 6)));

}  // namespace steering_cv
