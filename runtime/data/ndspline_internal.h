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
// The process-wide Hermite matrix of dimension d (1..5), built on first use and freed when the
// library is unloaded; null for another dimension.
const SparseMatrix* NCubicCoefMatrix(int d);

inline int PowerOf4(int d) { return 1 << (2 * d); }

// One-dimensional cubic records (internal dimension 1; the end slopes as for korsplinitnd).
// The second derivatives of the C2 cubic spline through the points into r->moments, with the
// end codes of the axis (1 natural, 2 given slope, 3 periodic, 4 equal second derivatives
// over the end interval); 1, or 0 for another record, a periodic axis of fewer than three
// points or a lack of memory.
int SplineMoments1D(NdSpline* r, const double* endSlopes);
// Records of method 2, 3 or 4: the first derivatives of the method (given slopes at ends of
// code 2) into the first-derivative array and the cubic of interval i, in powers of x - x_i,
// into r->powerCoefficients[4 i .. 4 i + 3]; the number of intervals, or 0 for another record
// or a lack of memory.
int HermiteCoefs1D(NdSpline* r, const double* endSlopes);

// The 2^d table values at the corners of the cell of r->intervals into r->corners, corner c
// at interval j + (bit j of c) along axis j, gathered by recursion over the axes.
void GatherCornersNested(NdSpline* r);
// Interval of x on the axis of n points as getint_bisect gives it, starting from *interval:
// clamped to -1 .. n-1 first, kept when x still lies in it, else searched afresh. 1 when it
// was clamped or searched, 0 when kept.
int RefreshInterval(double x, const double* axis, int n, int* interval);
