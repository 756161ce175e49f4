// Position of a grid point in an n-dimensional table whose first axis varies fastest:
// i0 + s0*(i1 + s1*(i2 + ...)). Shared by the table data transforms and the n-D splines.
#pragma once

int NdLinearIndex(const int* indices, const int* sizes, int dimension);
