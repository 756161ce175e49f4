// Interval search, interpolation in caller-owned arrays, and the spline families that
// submodels create at initialisation and evaluate by integer handle at every model
// evaluation: 1-D linear and cubic splines, 2-D linear splines, multiple splines (curves
// z(x) attached to values of y) and multiple 3-D splines (multiple splines attached to
// values of z).
//
//     int n = 4, left = 1, right = 2, disc = 1;
//     int h = lsplinit_(&n, x, y, &left, &right);   // copies x and y; -1 after a message
//     double v = getlspl(&h, &x0, &disc);
//
// Every argument is passed by address (library convention of generated submodel code)
// unless the declaration takes it by value. Out-of-range indicators, one per end of an
// axis: 1 linear extrapolation, 2 end value held, 3 periodic. A refused creation prints
// its reason on the error stream and returns -1; evaluating an invalid handle prints and
// stops the run (KorExit(1)). The registries are process-wide and are released at the end
// of the run of the system that was current when each was first allocated.
//
// With disc = 1 an evaluation follows the discontinuity protocol: in mode 0 (accepted
// point) it takes the interval of x; in any other mode it keeps the interval it used last
// and reports a change, so that the integrator sees a smooth function while it locates
// the crossing of a node.
#pragma once

#include <cstdint>

// --- Interval search and array interpolation ----------------------------------------------
// Interval of x in increasing xs[0..n-1]: -1 below xs[0], n-1 at or above xs[n-1], else i
// with xs[i] <= x < xs[i+1]. getint forwards to the bisection.
int getint(const double* x, const double* xs, const int* n);
int getint_bisect(const double* x, const double* xs, const int* n);
// Moves *pos (clamped to -1..n-1 first) to the interval of x by a linear search from where
// it was; 0 when it was kept, 1 when it was clamped or moved.
int getint_from(const double* x, const double* xs, const int* n, int* pos);

// Linear interpolation of (xs, ys) at x; *pos is the caller's interval memory (any value
// outside -1..n-1, such as -2 before first use, makes the search start afresh); extrap 1
// extrapolates the end intervals, any other value holds the end values.
double linter1d(const double* x, const double* xs, const double* ys, const int* n, int* pos,
                const int* extrap);
double linter1dslope(const double* x, const double* xs, const double* ys, const int* n, int* pos,
                     const int* extrap);
// Bilinear interpolation; z[j*n1 + i] is the value at (xs1[i], xs2[j]).
double linter2d(const double* x1, const double* x2, const int* n1, const double* xs1, const int* n2,
                const double* xs2, const double* z, int* pos1, int* pos2, const int* extrap);

// Acceleration a of a body of mass m (0: massless) under the force f with viscous terms
// c1 v and c2 v, a quadratic term c3 v|v|, sliding friction fc and sticking friction fs;
// state: 1 sliding forward, -1 backward, 0 stuck. May update v, fs and state.
void stickslip(const double* m, const double* c1, const double* f, const double* c2,
               const double* fc, double* fs, const double* c3, double* v, double* a, int* state);

// Cyclic tridiagonal system of order n: rows 0 and n-1 stand for the same periodic point,
// row 0 coupled to unknown n-2 by sup[n-2] and row n-1 to unknown 1 by sub[1]; on entry
// sub[0] and sup[n-1] hold first estimates of those coupling terms. The inputs are kept.
void modthomas(const int* n, const double* sub, const double* diag, const double* sup,
               const double* rhs, double* x);

// --- 1-D linear splines ------------------------------------------------------------------
struct LinearSpline {
  int32_t n;
  double* x;
  double* y;
  double span;               // |x[last] - x[first]| of the data: the period
  double* slopes;            // n-1, made on first use
  double* integrals;         // n: signed integral from 0 to x[i], made on first use
  double* inverseIntegrals;  // n-1: integral of 1/y from x[0] to x[i+1], made on first use
  int32_t left;
  int32_t right;
  int32_t valueMemory;
  int32_t slopeMemory;
  int32_t integralMemory;
  int32_t freed;
  int32_t timeEvent;  // 1: node crossings are time events
};

struct LinearSplineRegistry {
  LinearSpline* records;
  int32_t count;
};
LinearSplineRegistry* GetLinearSplineRegistry();

int lsplinit_(const int* n, const double* x, const double* y, const int* left, const int* right);
double getlspl(const int* index, const double* x, const int* disc);
double getlspd(const int* index, const double* x, const int* disc);
// Integral of y from 0 to x.
double getlspi(const int* index, const double* x, const int* disc);
// The same with an interval memory of the caller (set to -2 before first use).
double getlsplh(const int* index, const double* x, const int* disc, int* memory);
double getlspdh(const int* index, const double* x, const int* disc, int* memory);
double getlspih(const int* index, const double* x, const int* disc, int* memory);
// Integral of 1/y from x[0] to x.
double intinvbm(const int* index, const double* x);
void freelsp(const int* index);
void setlsptimeevent_(const int* index, const int* flag);

// --- 1-D cubic splines -------------------------------------------------------------------
// End conditions: 1 natural, 2 given first derivative (leftSlope, rightSlope), 3 periodic
// (left only; the right condition is then not used). Extrapolation modes: 1 straight with
// the end slope, any other value continues the end cubic.
struct CubicSpline {
  int32_t n;
  double* x;
  double* y;
  double* m;  // second derivatives at the points
  int32_t leftExtrap;
  int32_t rightExtrap;
  int32_t cyclic;
  int32_t freed;
};

struct CubicSplineRegistry {
  CubicSpline* records;
  int32_t count;
};
CubicSplineRegistry* GetCubicSplineRegistry();

int splinit_(const int* n, const double* x, const double* y, const int* leftEnd,
             const double* leftSlope, const int* rightEnd, const double* rightSlope,
             const int* leftExtrap, const int* rightExtrap);
double getspl(const int* index, const double* x);
double getspd(const int* index, const double* x);
// Second derivative; memory is the caller's interval memory (-2 before first use).
double getsp2(const int* index, const double* x, int* memory);
void freespl(const int* index);

// --- 2-D linear splines ------------------------------------------------------------------
struct LinearSpline2d {
  int32_t n1;
  int32_t n2;
  double* x1;
  double* x2;
  double** table;    // n1 rows of n2 values: table[i][j] at (x1[i], x2[j])
  double** slopes1;  // n1-1 rows of n2, made by ComputeSlopes2d
  double** slopes2;  // n1 rows of n2-1, made by ComputeSlopes2d
  double period1;
  double period2;
  int32_t left1;
  int32_t right1;
  int32_t left2;
  int32_t right2;
  int32_t valueMemory1;
  int32_t valueMemory2;
  int32_t derivMemory1;
  int32_t derivMemory2;
};

struct LinearSpline2dRegistry {
  LinearSpline2d* records;
  int32_t count;
};
LinearSpline2dRegistry* GetLinearSpline2dRegistry();

// z[i + n1*j] is the value at (x1[i], x2[j]).
int lsplinit2_(const int* n1, const int* n2, const double* x1, const double* x2, const double* z,
               const int* left1, const int* right1, const int* left2, const int* right2);
double getlspl2_(const int* index, const double* x1, const double* x2, const int* disc);
double getlspdx_(const int* index, const double* x1, const double* x2, const int* disc);
double getlsp2d_(const int* index, const double* x1, const double* x2, const int* disc);
// Replaces the stored entry (i, j), counted in increasing order; a point outside the grid
// is refused with a message.
void setlspl2point_(const int* index, int i, int j, double value);
// Fills the slope table of direction 1 (along x1) or 2 (along x2).
void ComputeSlopes2d(const int* index, int direction);

// --- Multiple splines --------------------------------------------------------------------
// Curves z_k(x) of counts[k] points, x and z one curve after the other, one y per curve;
// linear (type 0) or cubic (type 1) members; linear interpolation in y between curves.
struct MultiSpline {
  int32_t n;
  int32_t* members;  // handles in the linear or cubic spline registry, sorted by y
  double* y;
  int32_t top;
  int32_t bottom;
  int32_t type;
  int32_t valueMemory;
  int32_t yDerivMemory;
  int32_t xDerivMemory;
  double period;
};

struct MultiSplineRegistry {
  MultiSpline* records;
  int32_t count;
};
MultiSplineRegistry* GetMultiSplineRegistry();

// left and right: out-of-range indicators of linear members, extrapolation modes of cubic
// members; leftEnd .. rightSlope: end conditions of cubic members.
int msplinit_(const int* n, const int* counts, const double* x, const double* y, const double* z,
              const int* top, const int* bottom, const int* leftEnd, const double* leftSlope,
              const int* rightEnd, const double* rightSlope, const int* left, const int* right,
              const int* type);
double getmspl_(const int* index, const double* x, const double* y, const int* disc);
double getmspdx_(const int* index, const double* x, const double* y, const int* disc);
double getmspdy_(const int* index, const double* x, const double* y, const int* disc);

// --- Multiple 3-D splines ----------------------------------------------------------------
// Slices s = 0..n-1 at z[s], each a multiple spline of curves[s] curves; counts, x, y and w
// list the curves slice after slice. total is not read.
struct MultiSpline3d {
  int32_t n;
  double* z;
  int32_t* slices;  // handles in the multiple spline registry, sorted by z
  int32_t top;
  int32_t bottom;
  int32_t valueMemory;
  int32_t zDerivMemory;
  int32_t yDerivMemory;
  int32_t xDerivMemory;
  double period;
};

struct MultiSpline3dRegistry {
  MultiSpline3d* records;
  int32_t count;
};
MultiSpline3dRegistry* GetMultiSpline3dRegistry();

int m3dsplinit_(const int* n, const int* total, const int* counts, const int* curves,
                const double* x, const double* y, const double* z, const double* w, const int* top,
                const int* bottom, const int* leftEnd, const double* leftSlope, const int* rightEnd,
                const double* rightSlope, const int* left, const int* right, const int* type);
double getm3dspl_(const int* index, const double* x, const double* y, const double* z,
                  const int* disc);
double getm3dspdx_(const int* index, const double* x, const double* y, const double* z,
                   const int* disc);
double getm3dspdy_(const int* index, const double* x, const double* y, const double* z,
                   const int* disc);
double getmspdz_(const int* index, const double* x, const double* y, const double* z,
                 const int* disc);
