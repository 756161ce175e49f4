// Homotopy for initialization: the initialization system is embedded in a family F(x, lambda) = 0
// (lambda = 0 a simplified system the model solves itself, lambda = 1 the actual one) and the
// solution curve is followed from 0 to 1 by predictor-corrector continuation.
//
// The unknowns are the entries w[a] .. w[b - 1] of the system data's real array, lambda first
// (a = the model's homotopy index, b its end index); the model writes the m residuals through
// sd->homotopyResiduals. Use, in this order:
//   NUV_InitHomotopy(sd, data, control, a, b, m, absTol, relTol, initEquations)   (lambda := 1)
//   copy w[0 .. b) into data->backup; plain initialization; when it fails NUV_SolveHomotopy;
//   NUV_FreeHomotopy(sd, data) in every case.
// Before each model call the homotopy sets messages.homotopyPhase (1 start point, 2 path, 3 the
// completing call of a Jacobian, 0 otherwise), sd->homotopyStart (1 for the start-point solve),
// messages.event (1 where discrete changes are allowed) and the residual and Jacobian pointers;
// it rewinds the work memory after each call. Diagnostics go to the message ring as warnings.
#pragma once

#include <cstdint>

#include "nuv_model.h"

typedef int32_t (*NUV_HomotopyModelFn)(NUV_SystemData* sd);

struct NUV_HomotopyData {
  int32_t n;                // unknowns, lambda included
  int32_t a;                // homotopy index: position of lambda in w
  int32_t m;                // residuals
  double damping;           // damping of the last line search
  double* F;                // m residuals, written by the model
  double* delta;            // Newton correction (max(m, n))
  double* backup;           // w[0 .. b)
  double* tangent;          // n
  double* previousTangent;  // n
  double* kernelLambda;     // lambda components of the kernel vectors (n)
  double* newTangent;       // n
  double* J;                // m x n, column after column (entry (j, i) at i m + j)
  int32_t kernelDim;
  int32_t previousKernelDim;
  double* U;   // m x m
  double* s;   // min(m, n) singular values, descending
  double* Vt;  // n x n
  double* svdWork;
  int32_t svdWorkLength;
  double* previousPoint;  // last accepted point (n)
  double* work1;          // n
  double* work2;          // n
  double* F0;             // base residual of the Jacobian (m)
  double* weights;        // n, initially 1
  double* weightFloors;   // n, initially 2.220446049250313e-16
  double* lower;          // running lower bounds (n), initially -1
  double* upper;          // running upper bounds (n), initially 1
  double limitDamping;    // step factor that keeps a step inside the state limits
  double correctionNorm;  // Newton bookkeeping
  double* simplified;     // simplified correction (max(m, n))
  double* difference;     // max(m, n)
  double simplifiedNorm;
  double acceptedNorm;
  int32_t retry;
  NUV_LeastSquares lsq;  // on J, right-hand side delta
  double* zfStart;       // zero functions at the start of the current step
  double* zfCompared;    // as last compared
  double* zfNew;         // as just read
  int32_t nzf;
  double* savedUnknowns;      // n
  int32_t b;                  // end index
  NUV_HomotopyModelFn model;  // the model's initialization equations
};

struct NUV_HomotopyStepControl {
  double hmin;
  double hmaxDefault;
  double h0;
  double reduce;
  double maxAngle;
  double nominalAngle;
  double widen;
  int32_t maxSteps;
  double endAbs;
  double endRel;
  double lambdaMin;
  double endOvershoot;
  int32_t maxRetries;
  int32_t maxEventRestarts;
  int32_t curved;  // a corrected point of the current step exists
  double h;
  int32_t repeat;
  double angle;
  double growth;
  double hminPredictor;
  double hmax;
  double maxFirstCorrection;
  double contraction;
  double absTol;
  double relTol;
  int32_t maxNewton;
  double minDamping;
  double dampingScope;
  double newtonTol;
  int32_t kernelRotation;
};

// Path following. NUV_InitHomotopy returns sd->w, or null when the sizes are unusable or an
// allocation failed (then nothing is left allocated).
double* NUV_InitHomotopy(NUV_SystemData* sd, NUV_HomotopyData* data,
                         NUV_HomotopyStepControl* control, int32_t a, int32_t b, int32_t m,
                         double absTol, double relTol, NUV_HomotopyModelFn model);
// 0 when consistent initial values at lambda = 1 were found, 1 otherwise.
int32_t NUV_SolveHomotopy(NUV_SystemData* sd, NUV_HomotopyData* data,
                          NUV_HomotopyStepControl* control);
void NUV_FreeHomotopy(NUV_SystemData* sd, NUV_HomotopyData* data);

int32_t NUV_HomotopyStep(NUV_SystemData* sd, NUV_HomotopyData* data,
                         NUV_HomotopyStepControl* control);
void NUV_HomotopyPredictor(NUV_SystemData* sd, NUV_HomotopyData* data,
                           NUV_HomotopyStepControl* control, int32_t index, double step);
void NUV_HomotopyCurvedPredictor(NUV_SystemData* sd, NUV_HomotopyData* data, int32_t index,
                                 double sigma);
void NUV_HomotopyUpdateScaling(NUV_SystemData* sd, NUV_HomotopyData* data,
                               NUV_HomotopyStepControl* control);
void NUV_HomotopyAdaptStep(NUV_SystemData* sd, NUV_HomotopyData* data,
                           NUV_HomotopyStepControl* control);
// 0 no event, a positive count of processed events, -1 when the step must be repeated.
int32_t NUV_HomotopyHandleEvents(NUV_SystemData* sd, NUV_HomotopyData* data,
                                 NUV_HomotopyStepControl* control);
// Mode 0: compare and, on an event, shorten h and evaluate it (1 no event, 0 evaluated); mode 1:
// the same without touching h; mode 2: restore the compared values from the start-of-step
// values and evaluate the event; other modes: store the start-of-step values (result 1).
int32_t NUV_HomotopyCheckZeroCrossings(NUV_SystemData* sd, NUV_HomotopyData* data,
                                       NUV_HomotopyStepControl* control, int32_t mode);
// 1 when a zero function changed its sign class against the compared values (then updated).
int32_t NUV_HomotopyZeroSignsChanged(NUV_SystemData* sd, NUV_HomotopyData* data);

// Records.
int32_t NUV_AllocHomotopyData(NUV_HomotopyData* data, int32_t a, int32_t b, int32_t m, int32_t nzf);
int32_t NUV_HomotopyAllocSVD(NUV_HomotopyData* data);
void NUV_FreeHomotopyData(NUV_HomotopyData* data);
int32_t NUV_AllocHomotopyLimits(NUV_HomotopyLimits* limits, int32_t n);
// Releases the arrays; the record and the texts its names point to stay with the caller.
void NUV_FreeHomotopyLimits(NUV_HomotopyLimits* limits);
void NUV_InitHomotopyStepControl(NUV_HomotopyStepControl* control, double absTol, double relTol);

// Corrector and tangent.
void NUV_HomotopyJacobian(NUV_SystemData* sd, NUV_HomotopyData* data,
                          NUV_HomotopyStepControl* control);
int32_t NUV_HomotopyRank(NUV_SystemData* sd, NUV_HomotopyData* data);
int32_t NUV_HomotopyTangent(NUV_SystemData* sd, NUV_HomotopyData* data,
                            NUV_HomotopyStepControl* control);
void NUV_HomotopyTangentAngle(NUV_HomotopyData* data, NUV_HomotopyStepControl* control);
void NUV_HomotopyPseudoInverse(NUV_HomotopyData* data, const double* F, double* delta);
void NUV_HomotopyNewtonStep(NUV_SystemData* sd, NUV_HomotopyData* data, const double* F,
                            double* delta, int32_t withLimits);
double NUV_HomotopySimplifiedCorrection(NUV_SystemData* sd, NUV_HomotopyData* data,
                                        NUV_HomotopyStepControl* control);
double NUV_HomotopyLineSearch(NUV_SystemData* sd, NUV_HomotopyData* data,
                              NUV_HomotopyStepControl* control, const double* delta);
int32_t NUV_HomotopyNewtonCorrector(NUV_SystemData* sd, NUV_HomotopyData* data,
                                    NUV_HomotopyStepControl* control);
// 0 converged, 1 fatal, 2 rejected.
int32_t NUV_HomotopyQuickCorrector(NUV_SystemData* sd, NUV_HomotopyData* data,
                                   NUV_HomotopyStepControl* control);
int32_t NUV_HomotopyCorrectorSVD(NUV_SystemData* sd, NUV_HomotopyData* data,
                                 NUV_HomotopyStepControl* control);
int32_t NUV_HomotopyNewtonLsq(NUV_SystemData* sd, NUV_HomotopyData* data,
                              NUV_HomotopyStepControl* control);
// Type 1 least squares, 2 pseudo-inverse; 0 converged, the type on failure.
int32_t NUV_HomotopyDampedNewton(NUV_SystemData* sd, NUV_HomotopyData* data,
                                 NUV_HomotopyStepControl* control, int32_t type);
void NUV_HomotopyLimitDamping(NUV_SystemData* sd, NUV_HomotopyData* data, const double* delta);

// Small operations.
int32_t NUV_HomotopyConverged(const NUV_HomotopyStepControl* control, const double* p,
                              const double* q, const double* weights, const double* x, int32_t n,
                              int32_t start);
void NUV_HomotopySavePoint(NUV_SystemData* sd, NUV_HomotopyData* data,
                           NUV_HomotopyStepControl* control);
int32_t NUV_HomotopyEvaluate(NUV_SystemData* sd, NUV_HomotopyData* data);
void NUV_HomotopySaveZeroFunctions(const NUV_SystemData* sd, const NUV_HomotopyData* data,
                                   double* target);

// Norms, all with the largest term factored out (0 when every term is 0).
double NUV_WeightedNorm(const double* p, const double* w, int32_t n);
double NUV_WeightedSliceNorm(const double* x, const double* w, int32_t n, int32_t start);
double NUV_ToleranceScaledNorm(const NUV_HomotopyStepControl* tol, const double* p, const double* x,
                               int32_t n, int32_t start);
double NUV_WeightedSliceNormPtr(const double* const* x, const double* w, int32_t n, int32_t start);
double NUV_ToleranceScaledNormPtr(const NUV_HomotopyStepControl* tol, const double* p,
                                  const double* const* x, int32_t n, int32_t start);
double NUV_HomotopyDistance(const NUV_SystemData* sd, const NUV_HomotopyData* data);
double NUV_WeightedDot(const double* p, const double* q, const double* w, int32_t n);
double NUV_WeightedAngle(const double* p, const double* q, const double* w, int32_t n);
void NUV_ScaleVector(double* v, double factor, int32_t n);
void NUV_DivideVector(double* v, const double* by, int32_t n);
