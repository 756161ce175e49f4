// Expression-or-table objects: a parameter text that is either a formula in the caller's
// input names or the name of a table file (or of a compiled-in table) becomes one object,
// evaluated with first and second partial derivatives whatever its kind.
//
//     char t[] = "T", p[] = "P";
//     char* names[] = {t, p};
//     int dim = -1, count = 2, interpolation = 3, codes[] = {1, 1, 1, 1}, modes[] = {1, 1, 1, 1};
//     int disc = 1;
//     double slopes[4] = {};
//     const char* units[] = {"barA", "degC", "barA"};   // values, then one per axis
//     int h = strinitu(text, &dim, names, &count, &interpolation, codes, modes, slopes, &disc,
//                      units);                       // -1 after "\nError in strinit(u)..."
//     double in[] = {20.0, 1.0}, out;
//     streval(&h, in, &out);                          // 1, or 0 after a message
//
// A text is tried as an expression first; otherwise its table decides: nD tables become
// n-dimensional splines (interpolation 1 stairs, 2 linear, 3 cubic), T1D tables multiple
// splines, T3D tables multiple 3-D splines, response-surface files response surfaces (one
// output per response). Table axes are fed from the caller's input whose name equals the
// axis token; directions of derivatives count table axes in table order. Objects live
// until the end of the run.
#pragma once

#include <cstdint>

constexpr int kExpressionObjectMaxValues = 512;  // inputs and outputs of one object

enum ExpressionObjectKind : int32_t {
  kObjectExpression = 0,
  kObjectSpline = 1,
  kObjectResponseSurface = 2,
};

struct ExpressionObject {
  int32_t handle;  // expression index, or spline or response-surface handle
  int32_t kind;    // ExpressionObjectKind
  int32_t inputCount;
  int32_t outputCount;
  int32_t format;  // table format that chose the spline kind; -1 for an expression
  int32_t discontinuityFlag;
  int32_t mapLength;
  int32_t* inputMap;  // for table axis i, the caller's input that feeds it; or null
};

struct ExpressionObjectTable {
  ExpressionObject* entries;
  int32_t count;
};
ExpressionObjectTable* GetExpressionObjectTable();

// codes: for nD tables two boundary codes per axis; for T1D and T3D tables the end
// conditions of the left and right ends of the members, then the top and bottom
// indicators. extModes and endSlopes: the cubic extrapolation modes and end slopes.
// units: entry 0 for the values, entry k for axis k (nameCount + 1 entries); null for no
// conversion.
int strinitu(const char* text, int* dimension, char** names, const int* nameCount,
             const int* interpolation, const int* codes, const int* extModes,
             const double* endSlopes, const int* disc, const char* const* units);
int strinit(const char* text, int* dimension, char** names, const int* nameCount,
            const int* interpolation, const int* codes, const int* extModes,
            const double* endSlopes, const int* disc);
// outputs: the value (every response of a response surface).
int streval(const int* index, const double* inputs, double* outputs);
// First derivative along the 1-based direction; second along two directions.
int strevald(const int* index, const int* direction, const double* inputs, double* output);
int strevald2(const int* index, const int* directions, const double* inputs, double* output);
// The same with one address per input, then one per output.
int strevalv(const int* index, ...);
int strevalvd(const int* index, const int* direction, ...);

// Functions of one or two variables (dimension = number of names, 1 or 2), with the four
// out-of-range indicators of the linear splines made from 1D, 2D or T1D files.
int InterpretExpression(const char* text, int dimension, char** names, int indicator1,
                        int indicator2, int indicator3, int indicator4);
// Value of an object made by InterpretExpression; an invalid index stops the run.
double ComputeExpression(int index, double x, double y);

// Appends an entry (taking over the map) and returns its index.
int ExpressInit(int handle, int kind, int inputCount, int outputCount, int format, int disc,
                int32_t* inputMap, int mapLength);
// The caller's inputs in table-axis order.
void MapTableInputs(const ExpressionObject* entry, const double* inputs, double* tableInputs);
