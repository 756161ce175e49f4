// Run options of the steering unit's integration layer and runtime.
//
// Each co-simulation slave owns one copy; the solver instance keeps its own copy, which the
// runtime reads through the system data's settings pointer. A copy of the record is a plain
// copy of all fields: nothing in it refers to other memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

struct NUV_SolverSettings {
  double tStart;          // start time
  double tStop;           // stop time, used when stopTimeDefined is 1
  double dtMin;           // minimum step; unit of the exact time counts
  double dtMax;           // maximum integrator step
  double spareTolerance;  // carried, read by nothing (no settings-file key)
  double absTol;          // absolute tolerance
  double relTol;          // relative tolerance
  double dtProtMin;       // step of the equidistant output grid
  int32_t mode;           // 1 backward differentiation with Newton, else Adams/functional
  int32_t stopTimeDefined;
  int32_t zeros;  // 1: zero-crossing functions are located
  int32_t EventHandlingMode;
  int32_t saveMode;    // output mode; a slave sets 7
  int32_t outputMask;  // 2 << saveMode, derived when the settings are installed (no key)
  double traceOn;      // carried, read by nothing
  int32_t limitdtMin;  // > 0: the integrator's minimum step is dtMin
  int32_t effJac;      // 0 dense FD, 1 dense with column groups, 2 sparse
  int32_t parJac;      // parallel Jacobian request (answered with a warning)
  int32_t maxOrder;
  double blockTol;       // tolerance of the equation-block solvers
  int32_t blockLinSolv;  // linear solver of the blocks (-1 switchable, 0 LU, 1 least squares)
  int32_t threadLimit;   // carried, read by nothing
  int32_t ignoreMinMax;
  int32_t minmax;          // carried, read by nothing
  int32_t hysteresis;      // 1: zero crossings use hysteresis
  int32_t scaleEpsilon;    // hysteresis width scaled by the operands
  int32_t adaptEpsilon;    // carried, read by nothing
  double epsilon;          // hysteresis width
  double maxEpsilon;       // carried, read by nothing
  int32_t adaptThreshold;  // crossings after which the hysteresis widens
  int32_t adaptFactor;     // widening factor per further crossing
  int16_t assertOn;        // failed asserts are reported
  int16_t assertTraceOn;   // failed asserts are traced as warnings
};

// Writes every default; outputMask keeps its value.
void NUV_DefaultSettings(NUV_SolverSettings* settings);

// Reads "key<separator>number" lines (separator '=', tab, or the line end) from an open file
// into the record. Keys are the field names, compared without regard to case. Returns the
// number of lines whose key named a field; 0 when the file or the record is missing.
int NUV_ReadSettingsFile(FILE* file, NUV_SolverSettings* settings);

// -1, 0 or 1 comparing letter by letter in lower case; 0 only for equal length and letters.
int NUV_CompareNoCase(const char* a, const char* b);

// Truncation toward zero of a number read from outside (file, table): values beyond the 32-bit
// range are clamped and NaN gives 0, so no conversion is undefined.
inline int32_t NUV_TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}
