// Helpers shared by the array functions: result records, storage, typed element access.
//
// No helper holds an object with a destructor: a report or an exhausted pool inside a guarded
// model call leaves through a non-local jump.
#pragma once

#include <cstdarg>

#include "nuv_arrays.h"
#include "nuv_messages.h"
#include "nuv_settings.h"
#include "nuv_work_memory.h"

namespace nuv_arrays {

// Element count of n sizes: a negative size counts as 0; a count beyond 32 bits saturates.
int32_t CountOf(int32_t ndims, const int32_t* dims);

// Size k of a, 0 when a has no such dimension.
inline int32_t DimOf(const NUV_Array& a, int32_t k) {
  return a.dims && k >= 0 && k < a.ndims ? a.dims[k] : 0;
}

// Resets r to an empty record of the given type with ndims sizes from the integer pool,
// copied from sizes when given. False when the sizes could not be had.
bool Begin(NUV_Array* r, NUV_WorkMemory* wm, int32_t type, int32_t ndims, const int32_t* sizes);
// Begin with sizes read from a variadic list.
bool BeginFromList(NUV_Array* r, NUV_WorkMemory* wm, int32_t type, int32_t ndims, va_list sizes);
// Value storage for r's element count by r's type (a String record gets none unless
// strings is set). False when none could be had.
bool TakeValues(NUV_Array* r, NUV_WorkMemory* wm, bool strings = false);

// Character-pool storage aligned for pointers (the character pool packs texts byte by byte).
void* TakeAligned(NUV_WorkMemory* wm, size_t bytes);
inline char** TakeTextPointers(NUV_WorkMemory* wm, int32_t n) {
  return static_cast<char**>(TakeAligned(wm, sizeof(char*) * static_cast<size_t>(n > 0 ? n : 0)));
}

inline NUV_int Truncate(double v) { return NUV_TruncateToInt32(v); }

// Element i as Integer or Real, converting between the two; 0 for missing storage or a String.
inline NUV_int IntAt(const NUV_Array& a, int32_t i) {
  if (a.valueType == NUV_TYPE_INT) return a.intValues ? a.intValues[i] : 0;
  if (a.valueType == NUV_TYPE_REAL) return a.realValues ? Truncate(a.realValues[i]) : 0;
  return 0;
}
inline NUV_real RealAt(const NUV_Array& a, int32_t i) {
  if (a.valueType == NUV_TYPE_REAL) return a.realValues ? a.realValues[i] : 0.0;
  if (a.valueType == NUV_TYPE_INT) return a.intValues ? a.intValues[i] : 0.0;
  return 0.0;
}
inline bool HasValues(const NUV_Array& a) {
  return a.valueType == NUV_TYPE_INT    ? a.intValues != nullptr
         : a.valueType == NUV_TYPE_REAL ? a.realValues != nullptr
                                        : a.strValues != nullptr;
}

// 32-bit arithmetic with wrap-around (Modelica Integers; overflow is not diagnosed).
inline NUV_int WrapAdd(NUV_int a, NUV_int b) {
  return static_cast<NUV_int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline NUV_int WrapSub(NUV_int a, NUV_int b) {
  return static_cast<NUV_int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline NUV_int WrapMul(NUV_int a, NUV_int b) {
  return static_cast<NUV_int>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Reports message when condition is false; returns condition.
inline bool Check(bool condition, const char* message, NUV_MessageData* md) {
  if (!condition) NUV_AssertMessage(0, message, md);
  return condition;
}

}  // namespace nuv_arrays
