// Arrays of Integer, Real and String values for the generated equations: one small record per
// array (NUV_Array, row-major, last subscript fastest) and plain functions that create, index,
// combine and convert them.
//
// Conventions of every function here:
// - The result record comes from the caller and is passed first; it is filled and returned.
//   Its value pointers that a function does not fill are null.
// - Operands are records passed by value (a record shares its storage when copied); the
//   records that a function changes are passed by address.
// - Storage comes from the pools of the given work-memory set and is never released one by one.
// - Reports go through NUV_AssertMessage with the given message record; when the report
//   returns, the function goes on without reading or writing beyond any array.
// - Sizes and values that follow a count are trailing variable arguments, one per slot.
#pragma once

#include <cstdarg>

#include "nuv_model.h"

// ---------------------------------------------------------------------------------------------
// Records and constructors

NUV_Array* CreateIntArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t ndims, ...);
NUV_Array* CreateRealArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t ndims, ...);
NUV_Array* CreateArrayLike(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a);
// Records with sizes and no value storage; the lists are the variadic tail of the caller.
NUV_Array* ShapeIntArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, va_list sizes);
NUV_Array* ShapeIntArrayPlus(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, int32_t last,
                             va_list sizes);
NUV_Array* ShapeRealArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, va_list sizes);
NUV_Array* ShapeRealArrayPlus(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, int32_t last,
                              va_list sizes);
NUV_Array* ShapeStrArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, va_list sizes);
// Fresh storage for n Integer (type 0) or Real (type 1) values; sizes and type unchanged.
void AllocArrayValues(NUV_WorkMemory* wm, NUV_Array* a, int32_t type, int32_t n);
void ClearArrayValues(NUV_Array* a);

// Product of the sizes; 1 without sizes. A negative size counts as 0 and a product beyond the
// 32-bit range saturates (its storage then cannot be had).
int32_t ArrayElementCount(NUV_Array a);
int32_t SameArraySizes(NUV_Array a, NUV_Array b);

NUV_Array* IntArrayFromValues(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, ...);
NUV_Array* RealArrayFromValues(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, ...);
NUV_Array* IntArrayFromRefs(NUV_Array* result, NUV_WorkMemory* wm, const NUV_int* const* refs,
                            int32_t ndims, ...);
NUV_Array* RealArrayFromRefs(NUV_Array* result, NUV_WorkMemory* wm, const NUV_real* const* refs,
                             int32_t ndims, ...);
NUV_Array* IntArrayFromScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_int v);
NUV_Array* RealArrayFromScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_real v);
NUV_Array* PromoteIntScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_int v, int32_t n);
NUV_Array* PromoteRealScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_real v, int32_t n);

// fill(v, sizes...)
NUV_Array* FillIntArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_int v, int32_t ndims, ...);
NUV_Array* FillRealArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_real v, int32_t ndims, ...);
NUV_Array* FillStrArray(NUV_Array* result, NUV_WorkMemory* wm, const char* v, int32_t ndims, ...);
// The given sizes followed by a's element count, a's values repeated in every block.
NUV_Array* FillIntArrayWithArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a, int32_t ndims,
                                 ...);
NUV_Array* FillRealArrayWithArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a, int32_t ndims,
                                  ...);

// start:step:stop and linspace(x1, x2, n).
NUV_Array* IntRangeArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_int start,
                         NUV_int step, NUV_int stop);
NUV_Array* RealRangeArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                          NUV_real start, NUV_real step, NUV_real stop);
NUV_Array* LinspaceArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_real x1,
                         NUV_real x2, NUV_int n);

// ---------------------------------------------------------------------------------------------
// Subscripts and assignment

// Subscript codes of SubArrayFromArray and SetArrayInSubArray: each code in its own slot,
// followed by its operands, the list closed by NUV_SUB_END.
enum {
  NUV_SUB_INDEX = 1,   // one Integer index (1-based); the dimension disappears
  NUV_SUB_ALL = 2,     // the whole dimension
  NUV_SUB_RANGE = 3,   // Integers start, stop
  NUV_SUB_STEP = 4,    // Integers start, step, stop
  NUV_SUB_VECTOR = 5,  // a one-dimensional Integer NUV_Array of indices
  NUV_SUB_END = 6,
};

// Flat 0-based position: one 'd' in kinds per 0-based Integer subscript.
int32_t GetArrayIndex(NUV_Array a, const char* kinds, ...);
// Element p converted (Integer and Real into each other); 0 or null for a position outside the
// array or missing storage.
NUV_int GetIntFromArray(NUV_Array a, int32_t p);
NUV_real GetRealFromArray(NUV_Array a, int32_t p);
char* GetStrFromArray(NUV_Array a, int32_t p);
NUV_int GetIntFromMatrix(NUV_Array a, int32_t i, int32_t j);
NUV_real GetRealFromMatrix(NUV_Array a, int32_t i, int32_t j);
void SetIntInArray(NUV_MessageData* md, NUV_Array a, int32_t p, NUV_int v);
void SetRealInArray(NUV_MessageData* md, NUV_Array a, int32_t p, NUV_real v);
void SetStrInArray(NUV_MessageData* md, NUV_Array a, int32_t p, char* v);
int32_t FindRealIndex(const NUV_real* first, int32_t n, const NUV_real* address);

NUV_Array* SubArrayFromArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array a, ...);
void SetArrayInSubArray(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array source,
                        NUV_Array destination, ...);
// destination receives source's shape, type and values (note the order of the arguments).
void ArrayAssign(NUV_WorkMemory* wm, NUV_MessageData* md, NUV_Array* destination, NUV_Array source);
// cat(k, a1, ..., ac) and {a1, ..., ac}; the operands follow as NUV_Array records.
NUV_Array* ArrayCat(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t k,
                    int32_t c, ...);
NUV_Array* ArrayFromArrays(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t c,
                           ...);

// ---------------------------------------------------------------------------------------------
// Arithmetic and reductions

enum { NUV_OP_ADD = 1, NUV_OP_SUB = 2, NUV_OP_MUL = 3, NUV_OP_DIV = 4, NUV_OP_POW = 5 };
// Function codes of ApplyScalarFuncOnArray.
enum {
  NUV_FN_FABS = 1,
  NUV_FN_ABS,
  NUV_FN_SIGN,
  NUV_FN_SIN,
  NUV_FN_COS,
  NUV_FN_TAN,
  NUV_FN_ASIN,
  NUV_FN_ACOS,
  NUV_FN_ATAN,
  NUV_FN_SINH,
  NUV_FN_COSH,
  NUV_FN_TANH,
  NUV_FN_EXP,
  NUV_FN_LOG,
  NUV_FN_LOG10,
  NUV_FN_SQRT,
  NUV_FN_FLOOR,
  NUV_FN_CEIL,
};
// Comparison codes of ArrayCompare.
enum {
  NUV_CMP_EQ = 1,
  NUV_CMP_NE,
  NUV_CMP_GT,
  NUV_CMP_LT,
  NUV_CMP_GE,
  NUV_CMP_LE,
  NUV_CMP_UNKNOWN
};

NUV_Array* ApplyScalarFuncOnArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                                  NUV_Array a, int32_t code);
NUV_Array* ArrayElementwiseOp(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                              int32_t op, NUV_Array a, NUV_Array b);
NUV_Array* AddArrays(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                     NUV_Array b);
NUV_Array* SubtractArrays(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                          NUV_Array b);
NUV_Array* ArrayOperation(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                          NUV_Array b, int32_t op);
// Reports a size mismatch of operations 1 and 2; 1 when the operands fit, else 0.
int32_t CheckAddSubArrays(NUV_MessageData* md, int32_t op, NUV_Array a, NUV_Array b);
NUV_Array* ArrayIntScalarOp(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t op,
                            NUV_Array a, NUV_int s, int32_t scalarFirst);
NUV_Array* ArrayRealScalarOp(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t op,
                             NUV_Array a, NUV_real s, int32_t scalarFirst);
NUV_Array* MultiplyArrayByInt(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                              NUV_Array a, NUV_int s);
NUV_Array* DivideArrayByInt(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                            NUV_int s);
NUV_Array* MultiplyArrayByReal(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                               NUV_Array a, NUV_real s);
NUV_Array* DivideArrayByReal(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array a, NUV_real s);
NUV_Array* NegateArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a);

NUV_int SumIntArray(NUV_Array a);
NUV_real SumRealArray(NUV_Array a);
NUV_int ProductIntArray(NUV_Array a);
NUV_real ProductRealArray(NUV_Array a);
NUV_int MaxIntArray(NUV_Array a);
NUV_int MinIntArray(NUV_Array a);
NUV_real MaxRealArray(NUV_Array a);
NUV_real MinRealArray(NUV_Array a);
NUV_int ScalarIntArray(NUV_MessageData* md, NUV_Array a);
NUV_real ScalarRealArray(NUV_MessageData* md, NUV_Array a);
int32_t ArrayCompare(NUV_MessageData* md, NUV_Array a, NUV_Array b, int32_t op);
NUV_Array* CastArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                     int32_t type);

// ---------------------------------------------------------------------------------------------
// Matrix and vector functions

NUV_Array* MatrixMultiply(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a,
                          NUV_Array b);
NUV_Array* MatrixTimesVector(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array a, NUV_Array v);
NUV_Array* VectorTimesMatrix(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array v, NUV_Array a);
NUV_real ScalarProduct(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a, NUV_Array b);
NUV_Array* OuterProductArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array v, NUV_Array w);
NUV_Array* ArrayCrossProduct(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array x, NUV_Array y);
NUV_Array* SkewArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array x);
NUV_Array* TransposeArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a);
NUV_Array* TransposeArrayInPlace(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array* a);
NUV_Array* SymmetricArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a);
NUV_Array* IdentityIntArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n);
NUV_Array* DiagonalIntArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                            NUV_Array v);
NUV_Array* DiagonalRealArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array v);
NUV_Array* MatrixFromArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array a);
NUV_Array* VectorFromArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a);
NUV_Array* PromoteArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a, int32_t n);
NUV_Array* SizeArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a);
