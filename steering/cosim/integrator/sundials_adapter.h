// The only place that knows how the installed SUNDIALS spells its serial vector, dense-matrix
// and math routines. SUNDIALS 6 wants a context for every new vector and prefixes its dense
// routines; the integrator calls the plain forms below instead.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_direct.h>
#include <sundials/sundials_types.h>

namespace steering_cv {

using DenseMat = SUNDlsMat;

// One context for the whole process: vectors clone their context, so every vector the
// integrator derives from a caller's vector shares it.
SUNContext SharedSundialsContext();

// Serial vectors. NewSerialVector zero-fills; MakeSerialVector wraps caller-owned data.
N_Vector NewSerialVector(sunindextype length);
N_Vector MakeSerialVector(sunindextype length, double* data);
void DestroyVector(N_Vector v);

// Dense n x n matrices stored column after column, and their LU factors.
DenseMat NewDenseMatrix(sunindextype rows, sunindextype columns);
void DestroyDenseMat(DenseMat a);
sunindextype* NewPivotArray(sunindextype n);
void DestroyPivotArray(sunindextype* pivots);
void DenseSetZero(DenseMat a);
void DenseCopyMat(DenseMat from, DenseMat to);
void DenseScaleMat(double c, DenseMat a);
void DenseAddIdentityMat(DenseMat a);
// 0, or the one-based column of the first zero pivot.
sunindextype DenseFactorLU(DenseMat a, sunindextype* pivots);
void DenseSolveLU(DenseMat a, sunindextype* pivots, double* b);
inline double* DenseColumn(DenseMat a, sunindextype j) { return a->cols[j]; }
inline sunindextype DenseRows(DenseMat a) { return a->M; }
inline sunindextype DenseColumns(DenseMat a) { return a->N; }

// Math: square root that is 0 for x <= 0, real and integer powers that are 0 for base <= 0
// (real) as the method's step-ratio formulas expect.
double RSqrt(double x);
double RPowerR(double base, double exponent);
double RPowerI(double base, int exponent);

}  // namespace steering_cv
