// Zero flow at zero pressure drop for flow tables read from files, before a spline is built
// from them: the search for the point (row, slice) at zero pressure drop, the refusal of a
// table whose flow there is not zero, the insertion of a missing zero point with a notice,
// the mirroring of a symmetric orifice to negative pressure drops and the reversal of the
// table of the second direction of a two-table orifice.
//
// Zero means exactly 0.0. Warning levels only rise: 1 for an added zero point (row, slice),
// 2 for a refused table. The searches return 0, or -1 when they refuse the table.
#pragma once

#include <vector>

// An n-dimensional table: axis values one axis after the other, values with the first axis
// running fastest. The pressure drop is the first axis (1D, or 2D with one row of flows per
// value of the second axis) or, for opening tables, the second (2D over opening and
// pressure drop, 3D with the temperature as third axis).
struct FlowGrid {
  int dimension = 0;
  std::vector<int> sizes;
  std::vector<double> axes;
  std::vector<double> values;
};

// Slices (T1D): the abscissae and flows of every point slice after slice, one value per slice.
struct FlowSlices {
  std::vector<int> counts;
  std::vector<double> x;
  std::vector<double> sliceValues;
  std::vector<double> flows;
};

// Sets of slices (T3D): one slice set per value of the set variable.
struct FlowSliceSets {
  std::vector<int> slicesPerSet;
  std::vector<int> pointsPerSlice;
  std::vector<double> x;
  std::vector<double> sliceValues;
  std::vector<double> setValues;
  std::vector<double> flows;
};

// Index at which 0 belongs on a pressure-drop axis without a zero point.
int ZeroInsertionIndex(const double* axis, int n);

// Pressure drop on the first axis. position: -1 the zero point is there (with zero flows),
// 0 or more the index at which it must be inserted.
int FindZeroDpPoint(const char* name, const FlowGrid& table, int* position, int* zeroIndex,
                    int* warning);
// Inserts 0 at the position of the first axis and a zero flow into every row; a negative
// position leaves the table as it is.
void InsertZeroDpPoint(FlowGrid& table, int position);
// The table of a symmetric orifice, zero point included, extended to the negative pressure
// drops: 2n-1 points on the first axis. A table given in decreasing order is sorted first.
void MirrorSymmetricTable(FlowGrid& table);
// The table of the reverse direction of a two-table orifice: pressure drops and flows negated
// in reverse order.
void ReverseTableDirection(FlowGrid& table);

// Slices whose curves run over the pressure drop: one position per slice (-1 zero point
// present, -2 non-zero flow there, 0 or more the insertion index).
int FindZeroDpPointT1D(const char* name, const FlowSlices& slices, std::vector<int>* positions,
                       int* warning);
void InsertZeroDpPointT1D(FlowSlices& slices, const std::vector<int>& positions);
// Slices of non-negative pressure drops extended to the negative ones, their zero point kept
// (position -1) or added (any other position). Slices in decreasing order are sorted first.
void MirrorSymmetricT1D(FlowSlices& slices, const std::vector<int>& positions);
void ReverseDirectionT1D(FlowSlices& slices);

// Pressure drop on the second axis (opening tables): position as for FindZeroDpPoint, -2 on
// refusal.
int FindZeroDpRow(const char* name, const FlowGrid& table, int* position, int* zeroIndex,
                  int* warning);
// Inserts a row of zero flows at the position of the pressure-drop axis in every block.
void InsertZeroDpRow(FlowGrid& table, int position);

// Slices of curves over the opening, one slice per pressure drop. status: 1 no slice at zero
// pressure drop, -1 present.
int FindZeroDpSlice(const char* name, const FlowSlices& slices, int* status, int* warning);
// Appends the slice at pressure drop 0: zero flows at the smallest, middle and largest abscissa.
void AppendZeroDpSlice(FlowSlices& slices);
// The same per set (status per set).
int FindZeroDpSliceT3D(const char* name, const FlowSliceSets& sets, std::vector<int>* status,
                       int* warning);
void AppendZeroDpSliceT3D(FlowSliceSets& sets, const std::vector<int>& status);
