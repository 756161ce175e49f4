/*
 * Forwards the integrator's vector, matrix and math calls to SUNDIALS. Vectors, whether newly
 * allocated or wrapped around existing data, are made with one shared context, which is created on
 * first request and reused afterwards. The matrix, pivot and math calls pass straight through
 * without it. The destroy functions accept null, so a partly built object can be cleaned up
 * without checks.
 */
#include "sundials_adapter.h"

#include <sundials/sundials_context.h>
#include <sundials/sundials_dense.h>
#include <sundials/sundials_math.h>

#include <mutex>

#include "unit_kept.h"

namespace steering_cv {

namespace {

// Made on first use, from any thread; it goes back with the library (unit_kept.h).
struct ContextHolder {
  SUNContext context = nullptr;
  ~ContextHolder() {
    if (context) SUNContext_Free(&context);
  }
};
std::mutex contextLock;
UnitKept<ContextHolder> holder;

}  // namespace

SUNContext SharedSundialsContext() {
  // The lock covers both the check and the creation; otherwise two first callers could each make a
  // context.
  const std::lock_guard<std::mutex> hold(contextLock);
  if (!holder->context) SUNContext_Create(nullptr, &holder->context);
  return holder->context;
}

N_Vector NewSerialVector(sunindextype length) {
  N_Vector v = N_VNew_Serial(length, SharedSundialsContext());
  // N_VNew_Serial leaves the values uninitialized; a failed allocation is passed on as null.
  if (v) N_VConst(0.0, v);
  return v;
}

// Destroying the vector leaves data alone, so data must outlive it and be released by its owner.
N_Vector MakeSerialVector(sunindextype length, double* data) {
  return N_VMake_Serial(length, data, SharedSundialsContext());
}

void DestroyVector(N_Vector v) {
  if (v) N_VDestroy(v);
}

DenseMat NewDenseMatrix(sunindextype rows, sunindextype columns) {
  return SUNDlsMat_NewDenseMat(rows, columns);
}

void DestroyDenseMat(DenseMat a) {
  if (a) SUNDlsMat_DestroyMat(a);
}

sunindextype* NewPivotArray(sunindextype n) { return SUNDlsMat_NewIndexArray(n); }

void DestroyPivotArray(sunindextype* pivots) {
  if (pivots) SUNDlsMat_DestroyArray(pivots);
}

void DenseSetZero(DenseMat a) { SUNDlsMat_SetToZero(a); }
void DenseCopyMat(DenseMat from, DenseMat to) { SUNDlsMat_DenseCopy(from, to); }
void DenseScaleMat(double c, DenseMat a) { SUNDlsMat_DenseScale(c, a); }
void DenseAddIdentityMat(DenseMat a) { SUNDlsMat_AddIdentity(a); }
sunindextype DenseFactorLU(DenseMat a, sunindextype* pivots) {
  return SUNDlsMat_DenseGETRF(a, pivots);
}
void DenseSolveLU(DenseMat a, sunindextype* pivots, double* b) {
  SUNDlsMat_DenseGETRS(a, pivots, b);
}

double RSqrt(double x) { return SUNRsqrt(x); }
double RPowerR(double base, double exponent) { return SUNRpowerR(base, exponent); }
double RPowerI(double base, int exponent) { return SUNRpowerI(base, exponent); }

}  // namespace steering_cv
