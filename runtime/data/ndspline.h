// N-dimensional tensor splines on rectangular grids of 1 to 8 axes: stairs (constant),
// linear (multilinear) and cubic (a tensor cubic polynomial per grid cell, up to five
// effective axes), created once and evaluated by handle.
//
//     int dim = 2, codes[] = {1, 1, 2, 2}, disc = 1;      // lower/upper code per axis
//     int sizes[] = {3, 4};
//     const double* axes[] = {x, y};                      // increasing or decreasing
//     int h = lsplinitnd(&dim, sizes, axes, table, codes, &disc);   // -1 after a message
//     double point[] = {0.5, 2.0}, value;
//     spleval(&h, point, &value);                         // 1, or 0 after a message
//
// The table holds the values with the first axis varying fastest (NdLinearIndex). Axes
// of one point are removed: the spline keeps its effective axes first and every
// evaluation still takes the caller's coordinates and directions (1-based) in the
// caller's axis order. Boundary codes, two per axis (lower, upper end):
//   stairs (csplinitnd): 1 hold the end value, 2 periodic;
//   linear:              1 linear extrapolation, 2 hold, 3 periodic, 4 as 1;
//   cubic:               1 natural end, 2 given first derivative (end slopes), 3 periodic,
//                        4 constant second derivative over the end interval;
//                        extrapolation modes 1 linear, 2 the end cell's polynomial.
// Cubic first derivatives by method 1 C2 spline, 2 Akima, 3 harmonic mean, 4 monotone
// (piecewise cubic Hermite with weighted harmonic means).
//
// Messages go to the error stream; refusals return -1 (creation) or 0 and never stop the
// run. The registry is process-wide; it is released at the end of the run of the system
// that was current when it was created.
#pragma once

#include <cstdint>

#include "ndindex.h"

struct SparseMatrix;

constexpr int kNdSplineMaxDimension = 8;
constexpr int kNdSplineMaxCubicDimension = 5;

enum NdSplineKind : int32_t { kNdStairs = 0, kNdLinear = 1, kNdCubic = 2 };

struct NdSpline {
  int32_t index;
  int32_t kind;            // NdSplineKind
  int32_t method;          // cubic coefficient method 1..4
  int32_t dimension;       // effective axes d
  int32_t givenDimension;  // the caller's axes D
  int32_t* sizes;          // per axis (internal order)
  double** axes;           // per axis, increasing
  double* table;
  int32_t* boundaryCodes;        // lower, upper per axis
  int32_t* axisOrder;            // caller's axis of each internal axis
  int32_t* inverseOrder;         // internal axis of each caller's axis
  int32_t cornerCount;           // 2^d
  int32_t* strides;              // table distance between neighbours along each axis
  int32_t* coefficientStrides;   // 4^i
  int32_t discontinuityFlag;     // 1: crossings of grid points are reported
  int32_t* hints;                // D interval hints, then D period counts
  int32_t* timeAxis;             // 1: interval changes along the axis are time events
  int32_t* extrapolationStates;  // -1 below, 0 inside, 1 above (splextrapol)
  double* corners;               // 2^D work values
  int32_t* intervals;            // of the last evaluation
  double* coordinates;           // of the last evaluation, reduced and clamped
  double* integrals;             // 1-D stairs and linear splines, made by splevali
  // Cubic construction data, present only while the coefficients are built.
  double** firstDerivatives;
  double** pairDerivatives;
  double** tripleDerivatives;
  double** quadrupleDerivatives;
  double* quintupleDerivative;
  int32_t* pairList;
  int32_t* tripleList;
  int32_t* quadrupleList;
  double* coefficients;         // cubic: 4^d per table point, the block of the cell whose lower
                                // corner is that point; element k0 + 4 k1 + ... multiplies
                                // t0^k0 t1^k1 ... in the cell's local coordinates 0..1
  int32_t* extrapolationModes;  // cubic: lower, upper per axis
  // One-dimensional builders (SplineMoments1D, HermiteCoefs1D), made on request: the second
  // derivatives at the points with the four arrays of their tridiagonal system (sub-diagonal,
  // super-diagonal, diagonal, right-hand side; n each), and the cubics of the intervals in
  // powers of x - x_i, 4 per interval.
  double* moments;
  double* momentSystem;
  double* powerCoefficients;
};

struct NdSplineRegistry {
  NdSpline* records;
  int32_t count;
};
NdSplineRegistry* GetNdSplineRegistry();

// --- Creation ------------------------------------------------------------------------------
int csplinitnd(const int* dimension, const int* sizes, const double* const* axes,
               const double* table, const int* codes, const int* disc);
int lsplinitnd(const int* dimension, const int* sizes, const double* const* axes,
               const double* table, const int* codes, const int* disc);
// endSlopes: lower, upper per axis, used where the code is 2; extModes: lower, upper per
// axis.
int korsplinitnd(const int* method, const int* dimension, const int* sizes,
                 const double* const* axes, const double* table, const int* codes,
                 const double* endSlopes, const int* extModes, const int* disc);
// korsplinitnd with method 1, after a notice that it is obsolete.
int splinitnd(const int* dimension, const int* sizes, const double* const* axes,
              const double* table, const int* codes, const double* endSlopes, const int* extModes,
              const int* disc);
// 1, or 0 for an invalid handle; the slot is reused by later creations.
int splfree(const int* handle);
// order[i]: the current axis that becomes axis i. Stairs and linear splines with all their
// axes effective only.
int splreorder(const int* handle, const int* order);

// --- Evaluation (1, or 0 after a refusal that leaves the output unwritten) ------------------
int spleval(const int* handle, const double* x, double* value);
int splevald(const int* handle, const int* direction, const double* x, double* derivative);
// directions: two 1-based axes.
int splevald2(const int* handle, const int* directions, const double* x, double* derivative);
// D first derivatives; D(D+1)/2 second derivatives of the upper triangle row by row.
int splevalalld(const int* handle, const double* x, double* derivatives);
int splevalalld2(const int* handle, const double* x, double* derivatives);
// The same with one address per coordinate (then per result).
int splevalv(const int* handle, ...);
int splevalvd(const int* handle, const int* direction, ...);
int splevalvd2(const int* handle, const int* directions, ...);
int splevalvalld(const int* handle, ...);
int splevalvalld2(const int* handle, ...);
// Integral from 0 to x of a one-dimensional stairs or linear spline.
int splevali(const int* handle, const double* x, double* integral);
// Replaces the table value at the grid indices of the internal axes (stairs and linear).
int splsetpt(const int* handle, const int* indices, const double* value);
// Time-axis flag of an internal axis (from 0).
int splxtime(const int* handle, const int* axis, const int* flag);
// 1 when some axis has just left its range (or crossed to its other side), else 0.
int splextrapol(const int* handle, const double* x);

// --- Constant Hermite coefficient matrices of cubic cells -------------------------------------
// A new read-only sparse 4^d x 4^d matrix (d = 1..5) that maps the corner data of a cell
// (values, then the scaled mixed derivatives of every axis set) to its 4^d coefficients.
SparseMatrix* NCubicCoefMatrix1();
SparseMatrix* NCubicCoefMatrix2();
SparseMatrix* NCubicCoefMatrix3();
SparseMatrix* NCubicCoefMatrix4();
SparseMatrix* NCubicCoefMatrix5();
