// Zero functions with hysteresis, and the pre values of the discrete variables.
#pragma once

#include "nuv_model.h"

// Direction codes of a relation, from the zero-crossing table.
enum {
  NUV_DIR_LESS = -2,        // a < b
  NUV_DIR_LESS_EQUAL = -1,  // a <= b
  NUV_DIR_OTHER = 0,
  NUV_DIR_GREATER_EQUAL = 1,  // a >= b
  NUV_DIR_GREATER = 2,        // a > b
  NUV_DIR_NO_HYSTERESIS = 3,  // no hysteresis, never counted as a crossing
};

// Creation, release, reset. The sign and hysteresis operations need the full set.
int32_t NUV_AllocZeroFunctions(NUV_SystemData* sd, const NUV_ZeroCrossingEntry* table, int32_t full,
                               NUV_AllocFn allocate);
int32_t NUV_FreeZeroFunctions(NUV_SystemData* sd, int32_t full, NUV_ReleaseFn release);
int32_t NUV_ResetZeroFunctions(NUV_SystemData* sd);

// Called by the generated equations for relation i (a relation "a > b" holds when the sign in
// use is positive); the code then sets zfEvaluated[i] and zfActive[i] itself.
void NUV_SetZeroFunction(double a, double b, int32_t i, NUV_SystemData* sd);
void NUV_ResetZeroSign(NUV_SystemData* sd, int32_t i);

// Called by the integration layer.
void NUV_ComputeZeroSign(NUV_SystemData* sd, int32_t i);
void NUV_ComputeHysteresis(NUV_SystemData* sd, int32_t i);
void NUV_UpdateHysteresis(NUV_SystemData* sd);
void NUV_ResetHysteresis(NUV_SystemData* sd);
int32_t NUV_ZeroSignsChanged(NUV_SystemData* sd);
int32_t NUV_DetectZeroCrossing(NUV_SystemData* sd);
void NUV_CommitZeroSigns(NUV_SystemData* sd);
void NUV_UpdateZeroActive(NUV_SystemData* sd);
void NUV_ClearZeroEvaluated(NUV_SystemData* sd);

// Largest hysteresis magnitude: adaptive growth and operand scaling stop here, so that the
// zero function a - b + h cannot overflow inside a trapped pass.
constexpr double NUV_HYSTERESIS_LIMIT = 1e300;

// Pre values and discrete values.
void NUV_SavePreValues(NUV_SystemData* sd);
void NUV_SavePreRealValues(NUV_SystemData* sd);
void NUV_SetDiscreteValues(NUV_SystemData* sd, const NUV_ValueSet* values);
int32_t NUV_DiscreteValuesChanged(const NUV_SystemData* sd, double factor, double addend);
void NUV_TraceDiscreteChanges(NUV_SystemData* sd, int32_t step, double factor, double addend);
void NUV_TraceEventIteration(const NUV_ValueSet* z, const NUV_ValueSet* pre_z, const double* zf,
                             const double* oldSigns, NUV_MessageData* messages, int32_t nInt,
                             int32_t nReal, void* spare, int32_t nzf);
void NUV_ShiftValueRecords(NUV_HysteresisRecord* records, int32_t n);

// Small array helpers used around events.
void NUV_CopyReals(const double* src, double* dst, int32_t n);
void NUV_CopyRealRange(const double* src, double* dst, int32_t from, int32_t to);
void NUV_SignsOf(const double* values, double* signs, int32_t n);
int32_t NUV_SignsDiffer(const double* values, const double* signs, int32_t n);
int32_t NUV_UpdateSigns(const double* values, double* signs, int32_t n);
int32_t NUV_RealChanged(double a, double b, double factor, double addend);

// Record variant that holds the discrete reals as references to doubles.
struct NUV_DiscreteRefs {
  double** realRefs;
  int32_t* ints;
  char** strings;
  uint64_t* capacities;
  int32_t nReal;
  int32_t nInt;
  int32_t nString;
};
int32_t NUV_DiscreteRefsChanged(const NUV_DiscreteRefs* current, const NUV_ValueSet* pre,
                                double factor, double addend);
void NUV_SavePreRefs(const NUV_DiscreteRefs* current, NUV_ValueSet* pre,
                     NUV_WorkMemory* persistent);
void NUV_SetDiscreteRefs(NUV_DiscreteRefs* current, const NUV_ValueSet* values,
                         NUV_WorkMemory* persistent);
