// Creation steps shared by the three kinds of n-dimensional splines.
#pragma once

#include "ndspline.h"

// Order of the caller's axes with the axes of at least two points first, and the number
// of those leading axes (at least 1).
struct NdAxisPlan {
  int order[kNdSplineMaxDimension];
  int moved;      // axes that do not keep their place
  int effective;  // d
  int dimension;  // D
};

// The first check of every creation: 1 to 8 axes; false after the message of entry
// ("csplinitnd", ...).
bool CheckNdDimension(const char* entry, int dimension);
// The order of the axes; false after a message when the table would be too large.
bool PlanNdAxes(int dimension, const int* sizes, NdAxisPlan* plan);
// Each of the effective axes has at least minimum points (kind names the interpolation,
// "Linear", ..., in the message), and no axis is empty.
bool CheckMinimumPoints(const char* kind, int minimum, const int* sizes, const NdAxisPlan& plan);

// A new record of kind linear holding oriented copies of the data (periodic axes checked),
// or null after a message.
NdSpline* CreateNdSpline(int dimension, const int* sizes, const double* const* axes,
                         const double* table, const int* codes, int disc);
void ReorderNdSpline(NdSpline* r, const int* order);
void SetNdSplineDim(NdSpline* r, int d);
// The record of a handle in use, or null after "\n\nCall to <entry> with invalid index %d\n"
// or the freed-slot message.
NdSpline* NdSplineOfHandle(const char* entry, int handle);
// Releases every array of the record; its slot becomes free.
void ReleaseNdSpline(NdSpline* r);

// Cubic construction: the coefficient blocks of a record whose work arrays are in place.
void NCubicSpline(NdSpline* r, const double* endSlopes);
// Releases the derivative arrays and axis-set lists of the construction.
void ReleaseCubicWork(NdSpline* r);
// The process-wide Hermite matrix of dimension d (1..5), built on first use; null for
// another dimension.
const SparseMatrix* NCubicCoefMatrix(int d);

inline int PowerOf4(int d) { return 1 << (2 * d); }
