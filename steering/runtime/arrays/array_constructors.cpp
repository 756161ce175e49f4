// Array records and constructors: shapes, value lists, fill, ranges, linspace.
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "array_support.h"

namespace nuv_arrays {

// Builds array records whose sizes and values live in the work memory the caller passes in. A
// constructor writes the record and its sizes through Begin, then takes storage for the element
// count derived from those sizes, then writes elements. The sizes must be complete before
// TakeValues runs, because it reads them back from dims. A failed step shows as null pointers in
// the returned record, so element writes depend on the step before. A record without dims counts
// as one element, a size of zero or less gives 0, and larger products stay at INT32_MAX.
int32_t CountOf(int32_t ndims, const int32_t* dims) {
  if (!dims || ndims <= 0) return 1;
  int64_t n = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] <= 0) return 0;
    n *= dims[k];
    if (n > INT32_MAX) n = INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

// Asks for 7 spare bytes and rounds the address up to the next multiple of 8, so at most 7 bytes
// are skipped at the front. An address ending in 3 becomes 3 + 7 = 10, and clearing the low three
// bits gives 8.
void* TakeAligned(NUV_WorkMemory* wm, size_t bytes) {
  if (bytes + 8 >= static_cast<size_t>(INT32_MAX)) return nullptr;
  char* raw = NUV_AllocCharMemory(wm, static_cast<int32_t>(bytes + 7));
  if (!raw) return nullptr;
  const uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + 7) & ~static_cast<uintptr_t>(7);
  return reinterpret_cast<void*>(p);
}

// Sets every field before anything can fail, so callers may pass an uninitialised record. With
// null sizes the dims are allocated but still have to be filled by the caller. With ndims of zero
// or less dims stays null and the call succeeds, which CountOf then reads as one element.
bool Begin(NUV_Array* r, NUV_WorkMemory* wm, int32_t type, int32_t ndims, const int32_t* sizes) {
  r->ndims = ndims;
  r->valueType = type;
  r->dims = nullptr;
  r->intValues = nullptr;
  r->realValues = nullptr;
  r->strValues = nullptr;
  if (ndims <= 0) return true;
  r->dims = NUV_AllocIntMemory(wm, ndims);
  if (!r->dims) {
    // A record without dims must not claim dimensions, or loops over ndims would read through the
    // null pointer.
    r->ndims = 0;
    return false;
  }
  if (sizes) std::memcpy(r->dims, sizes, sizeof(int32_t) * static_cast<size_t>(ndims));
  return true;
}

// Reads ndims int32_t sizes from the list, and none if Begin fails. The list is used up here, so
// callers may only end it afterwards.
bool BeginFromList(NUV_Array* r, NUV_WorkMemory* wm, int32_t type, int32_t ndims, va_list sizes) {
  if (!Begin(r, wm, type, ndims, nullptr)) return false;
  for (int32_t k = 0; k < ndims; ++k) r->dims[k] = va_arg(sizes, int32_t);
  return true;
}

// Takes storage for the value type only; the other two pointers stay null from Begin. String
// arrays are refused unless strings is set. False means the record keeps its shape but has no
// values.
bool TakeValues(NUV_Array* r, NUV_WorkMemory* wm, bool strings) {
  const int32_t n = CountOf(r->ndims, r->dims);
  switch (r->valueType) {
    case NUV_TYPE_INT:
      r->intValues = NUV_AllocIntMemory(wm, n);
      return r->intValues != nullptr;
    case NUV_TYPE_REAL:
      r->realValues = NUV_AllocRealMemory(wm, n);
      return r->realValues != nullptr;
    case NUV_TYPE_STRING:
      if (!strings) return false;
      r->strValues = TakeTextPointers(wm, n);
      return r->strValues != nullptr;
    default:
      return false;
  }
}

}  // namespace nuv_arrays

using namespace nuv_arrays;

namespace {

// The result of TakeValues is dropped on purpose of the return type: callers get the record either
// way and must look at the value pointer to learn whether storage was obtained.
NUV_Array* Create(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, int32_t ndims,
                  va_list sizes) {
  if (BeginFromList(result, wm, type, ndims, sizes)) TakeValues(result, wm);
  return result;
}

// Sets the shape only and takes no value storage. A non-null last becomes one more trailing size:
// sizes 2, 3 with last 4 give dims {2, 3, 4}.
NUV_Array* Shape(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, int32_t n,
                 const int32_t* last, va_list sizes) {
  const int32_t extra = last ? 1 : 0;
  if (!Begin(result, wm, type, n + extra, nullptr)) return result;
  for (int32_t k = 0; k < n; ++k) result->dims[k] = va_arg(sizes, int32_t);
  if (last) result->dims[n] = *last;
  return result;
}

// fill with one value per element, set by `put` (an Integer, Real or text per element).
template <class Put>
NUV_Array* Fill(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, int32_t ndims, va_list sizes,
                Put put) {
  // Leaving here when storage is missing lets put write through the value pointer without testing
  // it.
  if (!BeginFromList(result, wm, type, ndims, sizes) || !TakeValues(result, wm, true))
    return result;
  const int32_t n = ArrayElementCount(*result);
  for (int32_t i = 0; i < n; ++i) put(result, i);
  return result;
}

// Repeats all elements of a over the leading sizes and adds a's element count as the last size.
// With three elements in a and the single size 2, dims become {2, 3}, total is 6, and 6 / 3 = 2
// blocks are written. A source with several dimensions is flattened into that one last size.
NUV_Array* FillWithArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, const NUV_Array& a,
                         int32_t ndims, va_list sizes) {
  if (!Begin(result, wm, type, ndims + 1, nullptr)) return result;
  for (int32_t k = 0; k < ndims; ++k) result->dims[k] = va_arg(sizes, int32_t);
  const int32_t c = ArrayElementCount(a);
  result->dims[ndims] = c;
  if (!TakeValues(result, wm)) return result;
  const int32_t total = ArrayElementCount(*result);
  // A source without elements leaves nothing to repeat.
  for (int32_t block = 0; c > 0 && block < total / c; ++block) {
    for (int32_t i = 0; i < c; ++i) {
      // The element type follows the requested type, not the type of a, so the values are read
      // through IntAt or RealAt.
      if (type == NUV_TYPE_INT) {
        result->intValues[block * c + i] = IntAt(a, i);
      } else {
        result->realValues[block * c + i] = RealAt(a, i);
      }
    }
  }
  return result;
}

// A vector of n elements with storage, or an empty vector without storage.
bool Vector(NUV_Array* result, NUV_WorkMemory* wm, int32_t type, int32_t n) {
  if (!Begin(result, wm, type, 1, &n)) return false;
  if (n <= 0) {
    // A negative n was copied into dims by Begin; an empty vector is recorded with size 0 instead.
    // Returning false makes callers skip their element writes.
    result->dims[0] = 0;
    return false;
  }
  return TakeValues(result, wm);
}

}  // namespace

NUV_Array* CreateIntArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  Create(result, wm, NUV_TYPE_INT, ndims, ap);
  va_end(ap);
  return result;
}

NUV_Array* CreateRealArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  Create(result, wm, NUV_TYPE_REAL, ndims, ap);
  va_end(ap);
  return result;
}

// Takes the type and sizes of a but copies none of its values.
NUV_Array* CreateArrayLike(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a) {
  if (Begin(result, wm, a.valueType, a.dims ? a.ndims : 0, a.dims)) TakeValues(result, wm);
  // Begin was given zero dimensions if a has no dims, so a's own ndims is put back here. The count
  // is still 1 for null dims, which matches the one element allocated.
  result->ndims = a.ndims;
  return result;
}

NUV_Array* ShapeIntArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, va_list sizes) {
  return Shape(result, wm, NUV_TYPE_INT, n, nullptr, sizes);
}

// The address of the by-value parameter last is enough, since Shape copies the number into dims
// before it returns.
NUV_Array* ShapeIntArrayPlus(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, int32_t last,
                             va_list sizes) {
  return Shape(result, wm, NUV_TYPE_INT, n, &last, sizes);
}

NUV_Array* ShapeRealArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, va_list sizes) {
  return Shape(result, wm, NUV_TYPE_REAL, n, nullptr, sizes);
}

NUV_Array* ShapeRealArrayPlus(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, int32_t last,
                              va_list sizes) {
  return Shape(result, wm, NUV_TYPE_REAL, n, &last, sizes);
}

NUV_Array* ShapeStrArray(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, va_list sizes) {
  return Shape(result, wm, NUV_TYPE_STRING, n, nullptr, sizes);
}

// Adds storage to an existing record, for example one from the Shape functions. The count comes
// from the caller and is not compared with dims; a negative n asks for 0 elements. Types other
// than Integer and Real leave the record unchanged.
void AllocArrayValues(NUV_WorkMemory* wm, NUV_Array* a, int32_t type, int32_t n) {
  if (!a) return;
  if (type == NUV_TYPE_INT) a->intValues = NUV_AllocIntMemory(wm, n > 0 ? n : 0);
  if (type == NUV_TYPE_REAL) a->realValues = NUV_AllocRealMemory(wm, n > 0 ? n : 0);
}

// Detaches the values without releasing them; ndims, dims and valueType stay as they are.
void ClearArrayValues(NUV_Array* a) {
  if (!a) return;
  a->intValues = nullptr;
  a->realValues = nullptr;
  a->strValues = nullptr;
}

int32_t ArrayElementCount(NUV_Array a) { return CountOf(a.ndims, a.dims); }

// Compares shapes and ignores value types. Missing dims on either side give 0, so two records with
// zero dimensions from Begin do not count as equal.
int32_t SameArraySizes(NUV_Array a, NUV_Array b) {
  if (a.ndims != b.ndims || !a.dims || !b.dims) return 0;
  for (int32_t k = 0; k < a.ndims; ++k) {
    if (a.dims[k] != b.dims[k]) return 0;
  }
  return 1;
}

// Expects n arguments of type NUV_int after n. Both paths reach va_end, also when the vector is
// empty or has no storage.
NUV_Array* IntArrayFromValues(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  if (Vector(result, wm, NUV_TYPE_INT, n)) {
    for (int32_t i = 0; i < n; ++i) result->intValues[i] = va_arg(ap, NUV_int);
  }
  va_end(ap);
  return result;
}

// The variadic arguments must already be NUV_real: the compiler does not convert a plain integer
// such as 1 here, and va_arg would misread it.
NUV_Array* RealArrayFromValues(NUV_Array* result, NUV_WorkMemory* wm, int32_t n, ...) {
  va_list ap;
  va_start(ap, n);
  if (Vector(result, wm, NUV_TYPE_REAL, n)) {
    for (int32_t i = 0; i < n; ++i) result->realValues[i] = va_arg(ap, NUV_real);
  }
  va_end(ap);
  return result;
}

// Gathers scattered scalars into one array: refs must hold as many valid pointers as the sizes
// multiply to, in storage order.
NUV_Array* IntArrayFromRefs(NUV_Array* result, NUV_WorkMemory* wm, const NUV_int* const* refs,
                            int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  Create(result, wm, NUV_TYPE_INT, ndims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(*result);
  // The test of intValues matters because a failed Begin leaves ndims at 0, for which the count is
  // 1 and not 0.
  for (int32_t i = 0; refs && result->intValues && i < n; ++i) result->intValues[i] = *refs[i];
  return result;
}

NUV_Array* RealArrayFromRefs(NUV_Array* result, NUV_WorkMemory* wm, const NUV_real* const* refs,
                             int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  Create(result, wm, NUV_TYPE_REAL, ndims, ap);
  va_end(ap);
  const int32_t n = ArrayElementCount(*result);
  for (int32_t i = 0; refs && result->realValues && i < n; ++i) result->realValues[i] = *refs[i];
  return result;
}

NUV_Array* IntArrayFromScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_int v) {
  if (Vector(result, wm, NUV_TYPE_INT, 1)) result->intValues[0] = v;
  return result;
}

NUV_Array* RealArrayFromScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_real v) {
  if (Vector(result, wm, NUV_TYPE_REAL, 1)) result->realValues[0] = v;
  return result;
}

// Makes an array of n dimensions of size 1 around one value: n = 3 gives dims {1, 1, 1} and a
// count of 1. With n = 0 there are no dims, but the count is still 1, so element 0 exists in that
// case too.
NUV_Array* PromoteIntScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_int v, int32_t n) {
  if (!Begin(result, wm, NUV_TYPE_INT, n, nullptr)) return result;
  for (int32_t k = 0; k < n; ++k) result->dims[k] = 1;
  if (TakeValues(result, wm)) result->intValues[0] = v;
  return result;
}

NUV_Array* PromoteRealScalar(NUV_Array* result, NUV_WorkMemory* wm, NUV_real v, int32_t n) {
  if (!Begin(result, wm, NUV_TYPE_REAL, n, nullptr)) return result;
  for (int32_t k = 0; k < n; ++k) result->dims[k] = 1;
  if (TakeValues(result, wm)) result->realValues[0] = v;
  return result;
}

NUV_Array* FillIntArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_int v, int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  Fill(result, wm, NUV_TYPE_INT, ndims, ap, [v](NUV_Array* r, int32_t i) { r->intValues[i] = v; });
  va_end(ap);
  return result;
}

NUV_Array* FillRealArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_real v, int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  Fill(result, wm, NUV_TYPE_REAL, ndims, ap,
       [v](NUV_Array* r, int32_t i) { r->realValues[i] = v; });
  va_end(ap);
  return result;
}

// Gives every element its own copy of v, so changing one text leaves the others alone. A null v
// writes no element at all.
NUV_Array* FillStrArray(NUV_Array* result, NUV_WorkMemory* wm, const char* v, int32_t ndims, ...) {
  va_list ap;
  va_start(ap, ndims);
  const size_t length = v ? std::strlen(v) : 0;
  Fill(result, wm, NUV_TYPE_STRING, ndims, ap, [&](NUV_Array* r, int32_t i) {
    if (!v || length >= INT32_MAX) return;
    char* copy = NUV_AllocCharMemory(wm, static_cast<int32_t>(length));
    // Copies the terminator as well, relying on NUV_AllocCharMemory to leave room for one
    // character beyond the requested length.
    if (copy) std::memcpy(copy, v, length + 1);
    r->strValues[i] = copy;
  });
  va_end(ap);
  return result;
}

NUV_Array* FillIntArrayWithArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a, int32_t ndims,
                                 ...) {
  va_list ap;
  va_start(ap, ndims);
  FillWithArray(result, wm, NUV_TYPE_INT, a, ndims, ap);
  va_end(ap);
  return result;
}

NUV_Array* FillRealArrayWithArray(NUV_Array* result, NUV_WorkMemory* wm, NUV_Array a, int32_t ndims,
                                  ...) {
  va_list ap;
  va_start(ap, ndims);
  FillWithArray(result, wm, NUV_TYPE_REAL, a, ndims, ap);
  va_end(ap);
  return result;
}

// Counts inclusive steps: 1:2:6 gives (6 - 1) / 2 + 1 = 3 elements 1, 3, 5. A positive step with
// stop below start is silently empty, while a negative step with start below stop is reported.
NUV_Array* IntRangeArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_int start,
                         NUV_int step, NUV_int stop) {
  // An invalid range gives an empty vector once reported.
  const bool valid =
      Check(step != 0 && !(step < 0 && start < stop), "IntRangeArray : range is not valid.", md);
  int64_t n = 0;
  // The difference is taken in 64 bits because stop - start can exceed the Integer range. Testing
  // valid first keeps a zero step away from the division.
  if (valid && !(step > 0 && stop < start)) n = (static_cast<int64_t>(stop) - start) / step + 1;
  if (!Vector(result, wm, NUV_TYPE_INT, static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n)))
    return result;
  // Runs to the stored size, which is the limited count, not to the 64-bit n.
  for (int32_t i = 0; i < result->dims[0]; ++i) {
    result->intValues[i] = static_cast<NUV_int>(start + static_cast<int64_t>(i) * step);
  }
  return result;
}

// Unlike the Integer range, a step that points away from stop gives an empty vector without a
// report, for both signs; only a zero step is reported.
NUV_Array* RealRangeArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                          NUV_real start, NUV_real step, NUV_real stop) {
  const bool valid = Check(step != 0.0, "RealRangeArray : range is not valid.", md);
  double count = 0.0;
  if (valid && !((step > 0.0 && start > stop) || (step < 0.0 && start < stop))) {
    // Gives the tolerance the sign of the step, so that dividing by the step widens the count in
    // both directions.
    const double s = step < 0.0 ? -1.0 : 1.0;
    // The tolerance term keeps 0:0.1:0.3 at four elements.
    count = std::floor(((std::fabs(start) + std::fabs(stop)) * s * 2.220446049250313e-16 +
                        (stop - start)) /
                       step) +
            1.0;
  }
  // The limit is applied before the cast, since converting an out-of-range double to an integer is
  // undefined. A NaN count fails the first comparison and gives 0.
  const int32_t n =
      count > 0.0 ? (count >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(count)) : 0;
  if (!Vector(result, wm, NUV_TYPE_REAL, n)) return result;
  // Computes each element from its index instead of adding step repeatedly, so rounding errors do
  // not build up.
  for (int32_t i = 0; i < n; ++i) result->realValues[i] = i * step + start;
  return result;
}

NUV_Array* LinspaceArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, NUV_real x1,
                         NUV_real x2, NUV_int n) {
  // The outcome is not used: below, n = 1 gives x1 alone and n of zero or less an empty vector.
  Check(n > 1, "Linspace number of elements have to be greater than 1.", md);
  if (!Vector(result, wm, NUV_TYPE_REAL, n)) return result;
  if (n == 1) {
    result->realValues[0] = x1;  // no spacing to divide by
    return result;
  }
  // Spreads n points over n - 1 gaps: from 0 to 1 with n = 5 the values are 0, 0.25, 0.5, 0.75 and
  // 1.
  for (int32_t i = 0; i < n; ++i) result->realValues[i] = i * (x2 - x1) / (n - 1) + x1;
  return result;
}
