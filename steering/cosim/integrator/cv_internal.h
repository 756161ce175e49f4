// Operations shared between the integrator's own files (and its tests); not for callers.
#pragma once

#include "cv_integrator.h"

namespace steering_cv {

constexpr const char* CV_MODULE = "CVODE";

// Defaults and method constants.
constexpr int MXSTEP_DEFAULT = 500;
constexpr int MXHNIL_DEFAULT = 10;
constexpr int MAXNEF_DEFAULT = 7;
constexpr int MAXNCF_DEFAULT = 10;
constexpr int NLS_MAXCOR = 3;
constexpr double NLSCOEF_DEFAULT = 0.1;
constexpr double HYSTERESIS_EPSILON_DEFAULT = 1e-11;
constexpr int LRW_BASE = 89;
constexpr int LIW_BASE = 40;
constexpr double ETAMAX = 5.0;

// Internal results of the corrector and the step attempt (all positive, apart from the flags).
constexpr int NLS_SOLVED = 0;
constexpr int NLS_CONV_FAIL = 101;
constexpr int NLS_RHSFUNC_RECVR = 102;
constexpr int NLS_TRY_AGAIN = 103;
constexpr int STEP_FIRST_CALL = 110;
constexpr int STEP_PREV_CONV_FAIL = 111;
constexpr int STEP_PREV_ERR_FAIL = 112;
constexpr int STEP_PREDICT_AGAIN = 113;
constexpr int STEP_DO_ERROR_TEST = 114;
constexpr int STEP_TRY_AGAIN = 115;

// Results of the root checks.
constexpr int RT_NONE = 0;
constexpr int RT_FOUND = 1;

// Memory check of the public operations: null reports "cvode_mem = NULL illegal.".
CVodeMem CVCheckMem(void* cvode_mem, const char* fname);

// The integrator's own weight function: ewt = 1 / (reltol |y| + abstol).
int CVEwtSet(N_Vector ycur, N_Vector weight, void* data);

// History operations and method coefficients.
void CVPredict(CVodeMem cv_mem);
void CVRestore(CVodeMem cv_mem, double saved_t);
void CVRescale(CVodeMem cv_mem);
void CVSetCoefficients(CVodeMem cv_mem);
void CVAdjustOrder(CVodeMem cv_mem, int deltaq);
void CVAdjustBDF(CVodeMem cv_mem, int deltaq);
void CVAdjustParams(CVodeMem cv_mem);
void CVCompleteStep(CVodeMem cv_mem);
void CVPrepareNextStep(CVodeMem cv_mem, double dsm);
void CVSetEta(CVodeMem cv_mem);
void CVBDFStab(CVodeMem cv_mem);
int CVStabilityDetect(CVodeMem cv_mem);

// One internal step.
int CVStep(CVodeMem cv_mem);

// Root checks of the driver: RT_NONE, RT_FOUND or CV_RTFUNC_FAIL.
int CVRcheck1(CVodeMem cv_mem);
int CVRcheck3(CVodeMem cv_mem);
void CVReleaseRootArrays(CVodeMem cv_mem);
// Tolerance of the root search: ten units in the last place of |tn| + |h|.
double CVRootTolerance(const CVodeMem cv_mem);

// The linear-solver modules' shared parts. Their flags agree: 0 success, -1 no integrator
// memory, -2 no module memory, -3 illegal input.
struct CVModuleOps {
  CVLinitFn init;
  CVLsetupFn setup;
  CVLsolveFn solve;
  CVLfreeFn free;
  CVStateWriteFn write;
  CVStateReadFn read;
  CVStateSizeFn size;
  CVStateCheckFn check;
};
int CVCheckModuleAttach(void* cvode_mem, const char* module, const char* fname, int32_t n);
// Releases the module in the slots, if any, and puts this one there.
void CVAttachModule(CVodeMem cv_mem, const CVModuleOps& ops, void* lmem);
// The memory of the module whose free operation is owner, or null with its report.
void* CVModuleMemory(void* cvode_mem, CVLfreeFn owner, const char* module, const char* fname,
                     const char* missing, int* flag);
// Newly allocated 30-byte name of a module flag from 0 down to -6, "NONE" otherwise.
char* CVModuleFlagName(int flag, const char* const (&names)[7]);

inline double CVSign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

}  // namespace steering_cv
