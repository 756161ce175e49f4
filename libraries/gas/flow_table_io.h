// Flow and loss tables read into records through the table readers, and the splines built
// from those records.
#pragma once

#include "flow_table_shaping.h"

// n-dimensional table of the given number of axes (0: any); false when the reader returned
// nothing (it has printed its own messages).
bool ReadFlowGrid(const char* name, int dimension, const char* const* units, FlowGrid* table);
// T1D table; false when no slice was read.
bool ReadFlowSlices(const char* name, const char* const* units, FlowSlices* slices);
// T3D table; false when no set was read.
bool ReadFlowSliceSets(const char* name, const char* const* units, FlowSliceSets* sets);

// n-dimensional spline of the table: spline kind 2 linear (codes: out-of-range code of every
// axis end), 1 cubic (codes: end-condition kinds, endValues, extModes: extrapolation modes);
// -1 for any other kind or when the constructor refuses.
int FlowGridSpline(const FlowGrid& table, int splineKind, const int* codes, const double* endValues,
                   const int* extModes, int disc);

// Multiplies every value by density / 60000 (litres per minute to a mass flow).
void ConvertLitresPerMinute(std::vector<double>* flows, double density);
