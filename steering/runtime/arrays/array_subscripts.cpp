// Array subscripts and assignment: flat positions, element access, subscripted parts,
// assignment into parts and variables, concatenation and stacking.
#include <climits>
#include <cstdint>
#include <cstring>

#include "array_support.h"

using namespace nuv_arrays;

namespace {

// One subscript of a list, as read from the caller's arguments.
struct Subscript {
  int32_t code;
  int32_t start;  // scalar index, or range start
  int32_t step;
  // Last position a range may reach, inclusive; a step that does not land on it ends the range
  // earlier. Stays 0 for the codes that have no stop.
  int32_t stop;
  // Holds positions only when code is NUV_SUB_VECTOR; the other cases of ReadSubscript leave it
  // unset.
  NUV_Array vector;
};

// More subscripts than any array has dimensions means the list lost its end code.
constexpr int32_t kMaxSubscripts = 1024;

bool ReadSubscript(va_list ap, Subscript* s) {
  s->code = va_arg(ap, int32_t);
  // These defaults let a plain range share its arithmetic with a stepped one: NUV_SUB_RANGE reads
  // no step and keeps 1, which RangeLength and Selected then use.
  s->start = s->stop = 0;
  s->step = 1;
  switch (s->code) {
    case NUV_SUB_INDEX:
      s->start = va_arg(ap, int32_t);
      return true;
    case NUV_SUB_ALL:
      return true;
    case NUV_SUB_RANGE:
      s->start = va_arg(ap, int32_t);
      s->stop = va_arg(ap, int32_t);
      return true;
    case NUV_SUB_STEP:
      // The operands arrive as start, step, stop. Separate statements keep the reads in that
      // order, which a single expression or a set of call arguments would not guarantee.
      s->start = va_arg(ap, int32_t);
      s->step = va_arg(ap, int32_t);
      s->stop = va_arg(ap, int32_t);
      return true;
    case NUV_SUB_VECTOR:
      s->vector = va_arg(ap, NUV_Array);
      return true;
    default:
      return false;  // the end code, or a code whose operands are unknown
  }
}

// Reads the subscript list into pool descriptors: one pass to count, one to store. Returns the
// number of subscripts (the end code excluded); *list is null when the pool had no room.
int32_t ReadSubscripts(NUV_WorkMemory* wm, va_list ap, Subscript** list) {
  // Counting works on a copy so that ap still stands at the first subscript when the storing pass
  // begins.
  va_list counting;
  va_copy(counting, ap);
  int32_t n = 0;
  Subscript scratch;
  while (n < kMaxSubscripts && ReadSubscript(counting, &scratch)) ++n;
  va_end(counting);
  *list = static_cast<Subscript*>(TakeAligned(wm, sizeof(Subscript) * static_cast<size_t>(n + 1)));
  // n is returned even without storage, so a caller has to test the list pointer before it indexes
  // by n.
  if (!*list) return n;
  for (int32_t i = 0; i < n; ++i) ReadSubscript(ap, &(*list)[i]);
  (*list)[n].code = NUV_SUB_END;
  return n;
}

// Number of positions a range selects; negative for a range that runs the wrong way.
int64_t RangeLength(const Subscript& s) {
  // The subtraction is done in 64 bits, as stop - start can exceed 32. The step must not be 0,
  // which the caller rules out first. For 2:3:9 this gives 7 / 3 + 1 = 3, the positions 2, 5 and
  // 8; 5:4 gives 0, an empty range.
  return (static_cast<int64_t>(s.stop) - s.start) / s.step + 1;
}

// Reading through IntAt lets a Real vector serve as subscripts too, each entry being converted to
// an Integer.
int32_t VectorValue(const NUV_Array& v, int32_t r) { return IntAt(v, r); }

// 1-based position selected by subscript s for its r-th entry.
int32_t Selected(const Subscript& s, int32_t r) {
  switch (s.code) {
    case NUV_SUB_INDEX:
      return s.start;
    case NUV_SUB_ALL:
      return r + 1;
    case NUV_SUB_RANGE:
    case NUV_SUB_STEP:
      // r counts from 0, so r = 0 yields start. With r below the range length the result lies
      // between start and stop, which is why checking those two ends covers the positions between
      // them.
      return s.start + r * s.step;
    case NUV_SUB_VECTOR:
      return VectorValue(s.vector, r);
    default:
      return 1;
  }
}

// Size of dimension p of a; dimensions beyond the record read as 1.
int32_t SizeOr1(const NUV_Array& a, int32_t p) { return p < a.ndims && a.dims ? a.dims[p] : 1; }

// Walks every selection of the subscripts over `a` (an odometer over the non-scalar
// subscripts, whose lengths are given) and calls visit(flat offset of the first element of
// the trailing block in a, ordinal of the selection).
template <class Visit>
void ForEachSelection(const NUV_Array& a, const Subscript* subs, const int32_t* lengths, int32_t n,
                      Visit visit) {
  // With no subscripts the product stays 1, and visit runs once at offset 0 with the whole array
  // as its block. A single empty subscript makes it 0, and nothing is visited. The caller must
  // keep n within a.ndims, because total counts every subscript while the offset uses only those
  // that have a dimension.
  int64_t total = 1;
  for (int32_t p = 0; p < n; ++p) total *= subs[p].code == NUV_SUB_INDEX ? 1 : lengths[p];
  if (total <= 0) return;
  int32_t counters[kMaxSubscripts];
  for (int32_t p = 0; p < n; ++p) counters[p] = 0;
  for (int64_t ordinal = 0; ordinal < total; ++ordinal) {
    int64_t offset = 0, stride = 1;
    // Elements are stored with the last dimension varying fastest, so strides build up from the
    // right. Dimensions from n on add no offset but still widen the stride. For a 4x5x6 array with
    // subscripts [2, 1:3], the second gives 0, 6 and 12, the first adds (2 - 1) * 30, and visit
    // sees 30, 36 and 42.
    for (int32_t p = a.ndims - 1; p >= 0; --p) {
      if (p < n) offset += static_cast<int64_t>(Selected(subs[p], counters[p]) - 1) * stride;
      stride *= a.dims[p];
    }
    visit(offset, ordinal);
    // The last non-scalar subscript advances fastest, so selections come in the storage order of
    // the part and callers can simply advance a running position on the other side. A counter that
    // reaches its length resets and carries to the left.
    for (int32_t p = n - 1; p >= 0; --p) {
      if (subs[p].code == NUV_SUB_INDEX) continue;
      if (++counters[p] < lengths[p]) break;
      counters[p] = 0;
    }
  }
}

// The type of from picks the branch, and both arrays need storage of that type, otherwise nothing
// is copied. String elements match neither branch. The offsets are not checked here, and since
// memcpy is used, the two blocks must not overlap.
void CopyBlock(const NUV_Array& from, int64_t fromOffset, const NUV_Array& to, int64_t toOffset,
               int32_t count) {
  if (from.valueType == NUV_TYPE_INT && from.intValues && to.intValues) {
    std::memcpy(to.intValues + toOffset, from.intValues + fromOffset,
                sizeof(NUV_int) * static_cast<size_t>(count));
  } else if (from.valueType == NUV_TYPE_REAL && from.realValues && to.realValues) {
    std::memcpy(to.realValues + toOffset, from.realValues + fromOffset,
                sizeof(NUV_real) * static_cast<size_t>(count));
  }
}

// Elements in one block spanned by the dimensions from the given one on. With none left the empty
// product gives 1, a single element; a zero or negative size gives 0.
int32_t TrailingCount(const NUV_Array& a, int32_t from) {
  int64_t b = 1;
  for (int32_t p = from; p < a.ndims; ++p) b *= a.dims[p] > 0 ? a.dims[p] : 0;
  return b > INT32_MAX ? INT32_MAX : static_cast<int32_t>(b);
}

// The operands of ArrayCat and ArrayFromArrays, copied out of the argument list.
NUV_Array* ReadOperands(NUV_WorkMemory* wm, int32_t c, va_list ap) {
  // No operands and an exhausted pool both come back as null, and both callers answer either with
  // an empty Integer vector.
  if (c <= 0) return nullptr;
  auto* ops = static_cast<NUV_Array*>(TakeAligned(wm, sizeof(NUV_Array) * static_cast<size_t>(c)));
  if (!ops) return nullptr;
  for (int32_t i = 0; i < c; ++i) ops[i] = va_arg(ap, NUV_Array);
  return ops;
}

// The result of a list without operands: an empty Integer vector.
NUV_Array* EmptyVector(NUV_Array* result, NUV_WorkMemory* wm) {
  const int32_t none = 0;
  Begin(result, wm, NUV_TYPE_INT, 1, &none);
  return result;
}

bool InElements(const NUV_Array& a, int32_t p) { return p >= 0 && p < ArrayElementCount(a); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positions and elements

int32_t GetArrayIndex(NUV_Array a, const char* kinds, ...) {
  // Subscripts here count from 0, unlike those of the subscript lists, which count from 1. In a
  // 2x3 array (1, 2) gives 1 * 3 + 2 = 5. The position is not compared with the element count
  // here; the matrix getters do that on the result.
  va_list ap;
  va_start(ap, kinds);
  int64_t position = 0;
  int32_t p = 0;
  for (const char* k = kinds; k && *k; ++k) {
    if (*k != 'd') {
      NUV_AssertMessage(0, "Index type is not valid", nullptr);  // takes no subscript
      // p stays put as well, so the next valid kind still refers to the dimension this one would
      // have taken.
      continue;
    }
    const int32_t s = va_arg(ap, int32_t);
    int64_t stride = 1;
    for (int32_t q = p + 1; q < a.ndims && a.dims; ++q) stride *= a.dims[q];
    position += s * stride;
    ++p;
  }
  va_end(ap);
  return static_cast<int32_t>(position);
}

NUV_int GetIntFromArray(NUV_Array a, int32_t p) {
  if (a.valueType == NUV_TYPE_STRING) {
    NUV_AssertMessage(0, "Can not convert NUV_char to NUV_int", nullptr);
    return 0;
  }
  // A position outside the array reads as 0 without a report, whereas the setters below report it.
  // A Real element is converted by IntAt.
  return InElements(a, p) ? IntAt(a, p) : 0;
}

NUV_real GetRealFromArray(NUV_Array a, int32_t p) {
  if (a.valueType == NUV_TYPE_STRING) {
    NUV_AssertMessage(0, "Can not convert NUV_char to NUV_real", nullptr);
    return 0.0;
  }
  return InElements(a, p) ? RealAt(a, p) : 0.0;
}

char* GetStrFromArray(NUV_Array a, int32_t p) {
  if (a.valueType == NUV_TYPE_INT) {
    NUV_AssertMessage(0, "Can not convert NUV_int to NUV_char*", nullptr);
    return nullptr;
  }
  if (a.valueType == NUV_TYPE_REAL) {
    NUV_AssertMessage(0, "Can not convert NUV_real NUV_char*", nullptr);
    return nullptr;
  }
  // Hands out the stored pointer, not a copy, so the text remains shared with the array.
  return a.strValues && InElements(a, p) ? a.strValues[p] : nullptr;
}

NUV_int GetIntFromMatrix(NUV_Array a, int32_t i, int32_t j) {
  const int32_t p = GetArrayIndex(a, "dd", i, j);
  // A String array yields 0 silently here, while GetIntFromArray reports it.
  if (p < 0 || a.valueType == NUV_TYPE_STRING) return 0;
  return InElements(a, p) ? IntAt(a, p) : 0;
}

NUV_real GetRealFromMatrix(NUV_Array a, int32_t i, int32_t j) {
  const int32_t p = GetArrayIndex(a, "dd", i, j);
  if (p < 0 || a.valueType == NUV_TYPE_STRING) return 0.0;
  return InElements(a, p) ? RealAt(a, p) : 0.0;
}

void SetIntInArray(NUV_MessageData* md, NUV_Array a, int32_t p, NUV_int v) {
  if (!Check(InElements(a, p), "SetIntInArray : index is not valid", md)) return;
  if (a.valueType == NUV_TYPE_INT) {
    if (a.intValues) a.intValues[p] = v;
  } else if (a.valueType == NUV_TYPE_REAL) {
    // An Integer widens into a Real array; the reverse is refused by SetRealInArray.
    if (a.realValues) a.realValues[p] = v;
  } else {
    NUV_AssertMessage(0, "SetIntInArray : value needs compatible array type", md);
  }
}

void SetRealInArray(NUV_MessageData* md, NUV_Array a, int32_t p, NUV_real v) {
  if (!Check(InElements(a, p), "SetRealInArray : index is not valid", md)) return;
  if (!Check(a.valueType == NUV_TYPE_REAL, "SetRealInArray : value needs compatible array type",
             md))
    return;
  if (a.realValues) a.realValues[p] = v;
}

void SetStrInArray(NUV_MessageData* md, NUV_Array a, int32_t p, char* v) {
  if (!Check(InElements(a, p), "SetStrInArray : index is not valid", md)) return;
  if (!Check(a.valueType == NUV_TYPE_STRING, "SetStrInArray : value needs compatible array type",
             md))
    return;
  // Only the pointer is stored, so the text must live as long as the array uses it. ArrayAssign,
  // in contrast, copies the characters.
  if (a.strValues) a.strValues[p] = v;
}

int32_t FindRealIndex(const NUV_real* first, int32_t n, const NUV_real* address) {
  // Compares addresses, not values. Testing each element for equality is well defined even when
  // address points into some other object, where subtracting the pointers would not be. A null
  // first or an n of 0 gives -1.
  for (int32_t i = 0; first && i < n; ++i) {
    if (first + i == address) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Subscripted parts

NUV_Array* SubArrayFromArray(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm,
                             NUV_Array a, ...) {
  va_list ap;
  va_start(ap, a);
  Subscript* subs = nullptr;
  const int32_t n = ReadSubscripts(wm, ap, &subs);
  va_end(ap);

  // Each scalar index removes a dimension from the result, and dimensions without a subscript are
  // kept whole. A 4x5x6 array with [2, 1:3] has n = 2, one scalar and one trailing dimension, so
  // the result has 2 - 1 + 1 = 2 dimensions, sized 3x6.
  int32_t scalars = 0;
  for (int32_t p = 0; subs && p < n; ++p) scalars += subs[p].code == NUV_SUB_INDEX;
  const int32_t trailing = a.ndims > n ? a.ndims - n : 0;
  if (!Begin(result, wm, a.valueType, n - scalars + trailing, nullptr) || !subs) return result;

  int32_t lengths[kMaxSubscripts];
  // A report may return instead of jumping out, so failures are gathered in ok and the remaining
  // subscripts are still examined.
  bool ok = a.dims != nullptr || a.ndims <= 0;
  int32_t q = 0;
  for (int32_t p = 0; p < n; ++p) {
    const Subscript& s = subs[p];
    const int32_t size = SizeOr1(a, p);
    lengths[p] = 1;
    switch (s.code) {
      case NUV_SUB_INDEX:
        ok &= Check(s.start >= 1 && s.start <= size,
                    "SubArrayFromArray(): scalar index out of range", md);
        // Skips the store after the switch, because a scalar index contributes no size to the
        // result.
        continue;
      case NUV_SUB_ALL:
        lengths[p] = size > 0 ? size : 0;
        break;
      case NUV_SUB_RANGE:
      case NUV_SUB_STEP: {
        // A zero step is turned into -1 before RangeLength could divide by it, and the check below
        // then reports it like any other invalid range.
        const int64_t len = s.step != 0 ? RangeLength(s) : -1;
        ok &= Check(len >= 0, "SubArrayFromArray(): range is not valid", md);
        ok &= Check(s.start >= 1 && s.start <= size,
                    "SubArrayFromArray(): start index out of range", md);
        ok &= Check(s.stop >= 1 && s.stop <= size, "SubArrayFromArray(): stop index out of range",
                    md);
        // An invalid length is recorded as 0, which keeps the result's sizes non-negative even
        // though nothing will be copied.
        lengths[p] = len > 0 && len <= INT32_MAX ? static_cast<int32_t>(len) : 0;
        break;
      }
      case NUV_SUB_VECTOR: {
        ok &= Check(s.vector.ndims == 1, "SubArrayFromArray(): indices have to be a vector", md);
        lengths[p] = ArrayElementCount(s.vector);
        for (int32_t r = 0; r < lengths[p]; ++r) {
          const int32_t v = VectorValue(s.vector, r);
          if (!Check(v >= 1 && v <= size, "SubArrayFromArray(): vector index out of range", md)) {
            ok = false;
            // One bad entry is enough to reject the vector; stopping here avoids a report for each
            // further one.
            break;
          }
        }
        break;
      }
      default:
        break;
    }
    result->dims[q++] = lengths[p];
  }
  for (int32_t p = n; p < a.ndims; ++p) result->dims[q++] = a.dims[p];
  // When a check has failed, the result keeps its sizes and storage but receives no elements from
  // a.
  if (!TakeValues(result, wm) || !ok) return result;

  const int32_t block = TrailingCount(a, n);
  int64_t out = 0;
  // The count is capped at a.ndims because the walk pairs subscript p with dimension p. Subscripts
  // beyond that were checked against size 1 and cannot move the offset.
  ForEachSelection(a, subs, lengths, n < a.ndims ? n : a.ndims, [&](int64_t offset, int64_t) {
    CopyBlock(a, offset, *result, out, block);
    out += block;
  });
  return result;
}

void SetArrayInSubArray(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_Array s, NUV_Array d, ...) {
  va_list ap;
  va_start(ap, d);
  Subscript* subs = nullptr;
  const int32_t n = ReadSubscripts(wm, ap, &subs);
  va_end(ap);
  if (!subs) return;

  int32_t lengths[kMaxSubscripts];
  bool ok = true;
  // Each subscript uses up a dimension of d, but only the non-scalar ones use up a dimension of s.
  // With d sized 4x5x6, s sized 5x6 and subscripts [2, :], the loop ends with i = 2 and j = 1.
  int32_t i = 0, j = 0;  // dimensions of d and of s used so far
  for (int32_t p = 0; p < n; ++p) {
    const Subscript& sub = subs[p];
    const bool hasD = i < d.ndims && d.dims;
    const int32_t sizeD = hasD ? d.dims[i] : 0;
    lengths[p] = 1;
    switch (sub.code) {
      case NUV_SUB_INDEX:
        ok &= Check(i < d.ndims, "SetArrayInSubArray(): Error (Index)", md);
        if (hasD)
          ok &= Check(sub.start >= 1 && sub.start <= sizeD,
                      "SetArrayInSubArray(): scalar index out of range", md);
        ++i;
        break;
      case NUV_SUB_ALL:
        ok &= Check(i < d.ndims, "SetArrayInSubArray(): Error (:)", md);
        ok &= Check(j < s.ndims, "SetArrayInSubArray(): Error (:)", md);
        ok &= Check(DimOf(s, j) == sizeD, "SetArrayInSubArray(): Error (:) sizes don't match", md);
        lengths[p] = sizeD > 0 ? sizeD : 0;
        ++i, ++j;
        break;
      case NUV_SUB_RANGE:
      case NUV_SUB_STEP: {
        // Adding the step before dividing makes a range that runs the wrong way come out as 0 or
        // less, which becomes an empty length. 2:3:9 gives 10 / 3 = 3, 5:-2:1 gives -6 / -2 = 3,
        // and 2:2:1 gives 1 / 2 = 0.
        const int64_t raw =
            sub.step != 0 ? (static_cast<int64_t>(sub.stop) - sub.start + sub.step) / sub.step : 0;
        const int32_t len = raw > 0 && raw <= INT32_MAX ? static_cast<int32_t>(raw) : 0;
        // An empty range selects nothing, so its ends are not held to the dimension: 1:0 is
        // accepted although 0 is no valid position.
        if (len > 0 && hasD) {
          ok &= Check(sub.start >= 1 && sub.start <= sizeD,
                      "SetArrayInSubArray(): start index out of range", md);
          ok &= Check(sub.stop >= 1 && sub.stop <= sizeD,
                      "SetArrayInSubArray(): stop index out of range", md);
        }
        ok &= Check(i < d.ndims, "SetArrayInSubArray(): Error (range)", md);
        ok &= Check(j < s.ndims, "SetArrayInSubArray(): Error (range)", md);
        ok &=
            Check(len == DimOf(s, j), "SetArrayInSubArray(): Error (range) sizes don't match", md);
        lengths[p] = len;
        ++i, ++j;
        break;
      }
      case NUV_SUB_VECTOR: {
        ok &= Check(i < d.ndims, "SetArrayInSubArray(): Error (Vector)", md);
        ok &= Check(j < s.ndims, "SetArrayInSubArray(): Error (Vector)", md);
        ok &= Check(sub.vector.ndims == 1, "SetArrayInSubArray(): indices have to be a vector", md);
        // Entries may repeat. Selections are written in vector order, so for a vector {3, 3} the
        // second source entry overwrites the first.
        lengths[p] = ArrayElementCount(sub.vector);
        for (int32_t r = 0; hasD && r < lengths[p]; ++r) {
          const int32_t v = VectorValue(sub.vector, r);
          if (!Check(v >= 1 && v <= sizeD, "SetArrayInSubArray(): vector index out of bounds",
                     md)) {
            ok = false;
            break;
          }
        }
        // The source must hold as many entries as the vector selects.
        ok &= Check(lengths[p] == DimOf(s, j), "SetArrayInSubArray(): subscripting error", md);
        ++i, ++j;
        break;
      }
      default:
        break;
    }
  }
  // Whatever the subscripts left over must have the same shape on both sides. In the 4x5x6 example
  // one dimension remains in each, and the loop compares size 1 of s with size 1 + (2 - 1) = 2 of
  // d, both 6.
  ok &= Check(s.ndims - j == d.ndims - i, "SetArrayInSubArray(): unequal number of dimensions", md);
  for (int32_t k = j; ok && k < s.ndims; ++k) {
    ok &=
        Check(DimOf(s, k) == DimOf(d, k + (i - j)), "SetArrayInSubArray(): subscripting error", md);
  }
  // All checks come before the first write, so a rejected assignment leaves d unchanged rather
  // than half filled.
  if (!ok || !d.dims || n > d.ndims) return;

  // The block is measured on s; the comparison above has shown that the trailing sizes of d are
  // the same.
  const int32_t block = TrailingCount(s, j);
  int64_t in = 0;
  ForEachSelection(d, subs, lengths, n, [&](int64_t offset, int64_t) {
    CopyBlock(s, in, d, offset, block);
    in += block;
  });
}

void ArrayAssign(NUV_WorkMemory* wm, NUV_MessageData* md, NUV_Array* d, NUV_Array s) {
  if (!d) return;
  // After a failed check the destination is left as it is: its storage may not fit the source.
  if (!Check(d->ndims == s.ndims, "ArrayAssign: Dimensions must have the same sizes.", md)) return;
  if (!Check(d->valueType == s.valueType, "ArrayAssign: The value type must be the same.", md))
    return;
  d->ndims = s.ndims;
  d->valueType = s.valueType;
  if (s.ndims > 0) {
    if (!d->dims) d->dims = NUV_AllocIntMemory(wm, s.ndims);
    if (!d->dims) return;
    for (int32_t k = 0; k < s.ndims; ++k) d->dims[k] = s.dims ? s.dims[k] : 0;
  }
  const int32_t n = ArrayElementCount(s);
  switch (s.valueType) {
    case NUV_TYPE_INT:
      if (!d->intValues) d->intValues = NUV_AllocIntMemory(wm, n);
      // memmove rather than memcpy, since s may refer to the very storage of d, as when an array
      // is assigned to itself.
      if (d->intValues && s.intValues)
        std::memmove(d->intValues, s.intValues, sizeof(NUV_int) * static_cast<size_t>(n));
      break;
    case NUV_TYPE_REAL:
      if (!d->realValues) d->realValues = NUV_AllocRealMemory(wm, n);
      if (d->realValues && s.realValues)
        std::memmove(d->realValues, s.realValues, sizeof(NUV_real) * static_cast<size_t>(n));
      break;
    case NUV_TYPE_STRING:
      if (!d->strValues) d->strValues = TakeTextPointers(wm, n);
      for (int32_t k = 0; d->strValues && s.strValues && k < n; ++k) {
        const char* t = s.strValues[k];
        if (!t) continue;  // keeps the old text
        const size_t length = std::strlen(t);
        // The allocator takes a 32-bit length, so a longer text is passed over and the entry in d
        // stays as it was.
        if (length >= INT32_MAX) continue;
        char* copy = NUV_AllocCharMemory(wm, static_cast<int32_t>(length));
        // An exhausted pool ends the assignment part way: entries before k already hold their new
        // texts.
        if (!copy) return;
        std::memcpy(copy, t, length + 1);
        d->strValues[k] = copy;
      }
      break;
    default:
      break;
  }
}

NUV_Array* ArrayCat(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t k,
                    int32_t c, ...) {
  va_list ap;
  va_start(ap, c);
  NUV_Array* ops = ReadOperands(wm, c, ap);
  va_end(ap);
  if (!ops) return EmptyVector(result, wm);
  // The last operand sets the type unless some operand is Real, in which case the whole result is
  // Real. Integer followed by Real, or Real followed by Integer, both give Real.
  int32_t type = ops[c - 1].valueType;
  for (int32_t i = 0; i < c; ++i) {
    if (ops[i].valueType == NUV_TYPE_REAL) type = NUV_TYPE_REAL;
  }
  const NUV_Array& first = ops[0];
  // The result starts with the sizes of the first operand; the loop below then adds the others'
  // sizes along dimension k. Joining 2x3 and 2x1 along k = 2 thus gives 2x4.
  if (!Begin(result, wm, type, first.dims ? first.ndims : 0, first.dims)) return result;
  const int32_t kk = k - 1;  // 0-based dimension
  const bool dimensionKnown = kk >= 0 && kk < result->ndims;
  // Operands whose number of dimensions differs are reported and left out.
  bool* fits = static_cast<bool*>(TakeAligned(wm, static_cast<size_t>(c)));
  if (!fits) return result;
  fits[0] = true;
  for (int32_t i = 1; i < c; ++i) {
    fits[i] =
        Check(ops[i].ndims == first.ndims, "ArrayCat : Number of dimensions does not match.", md);
    if (fits[i] && dimensionKnown) result->dims[kk] += DimOf(ops[i], kk);
  }
  if (!TakeValues(result, wm) || !dimensionKnown) return result;

  // The result is seen as outer rows, each holding R slices of inner elements. R is the joined
  // size and T the number of slices already taken by earlier operands. For 2x3 joined with 2x1
  // along k = 2, outer is 2, inner 1 and R 4; the second operand starts at T = 3, and its element
  // 1 (o = 1) lands at 1 * 4 + 3 = 7.
  int64_t outer = 1, inner = 1;
  for (int32_t p = 0; p < kk; ++p) outer *= result->dims[p];
  for (int32_t p = kk + 1; p < result->ndims; ++p) inner *= result->dims[p];
  const int64_t R = result->dims[kk];
  int64_t T = 0;
  for (int32_t i = 0; i < c; ++i) {
    // A left-out operand must not advance T either, as its size was never added to R.
    if (!fits[i]) continue;
    const NUV_Array& op = ops[i];
    const int64_t Ka = DimOf(op, kk), count = ArrayElementCount(op);
    for (int64_t o = 0; o < outer; ++o)
      for (int64_t r = 0; r < Ka; ++r)
        for (int64_t e = 0; e < inner; ++e) {
          const int64_t from = (o * Ka + r) * inner + e;
          if (from >= count) continue;  // an operand whose other sizes differ ends early
          const int64_t to = (o * R + T + r) * inner + e;
          if (type == NUV_TYPE_REAL) {
            // RealAt converts an Integer operand here, so operands of both types can be mixed in a
            // Real result.
            result->realValues[to] = RealAt(op, static_cast<int32_t>(from));
          } else {
            result->intValues[to] = IntAt(op, static_cast<int32_t>(from));
          }
        }
    T += Ka;
  }
  return result;
}

NUV_Array* ArrayFromArrays(NUV_Array* result, NUV_MessageData* md, NUV_WorkMemory* wm, int32_t c,
                           ...) {
  va_list ap;
  va_start(ap, c);
  NUV_Array* ops = ReadOperands(wm, c, ap);
  va_end(ap);
  if (!ops) return EmptyVector(result, wm);
  const NUV_Array& first = ops[0];
  const int32_t nd = first.dims ? first.ndims : 0;
  // The sizes are passed as null because the new leading dimension has to be put in front of the
  // first operand's sizes by hand. Three 2x2 operands give 3x2x2.
  if (!Begin(result, wm, first.valueType, nd + 1, nullptr)) return result;
  result->dims[0] = c;
  for (int32_t p = 0; p < nd; ++p) result->dims[p + 1] = first.dims[p];
  const int32_t per = ArrayElementCount(first);
  const int32_t total = ArrayElementCount(*result);
  if (first.valueType == NUV_TYPE_REAL) {
    result->realValues = NUV_AllocRealMemory(wm, total);
  } else {
    result->intValues = NUV_AllocIntMemory(wm, total);
  }
  if (!result->realValues && !result->intValues) return result;
  for (int32_t i = 0; i < c; ++i) {
    const NUV_Array& op = ops[i];
    // The first operand sets the pattern and is not compared with itself. For the others, op.dims
    // is tested before SameArraySizes reads the sizes. A mismatching operand is reported and
    // skipped, with nothing written to its part, while later operands keep their places.
    if (i > 0 && !Check(op.ndims == first.ndims && op.dims && SameArraySizes(op, first) &&
                            op.valueType == first.valueType,
                        "ArrayFromArrays: Arrays needs matching arguments (size, type)", md)) {
      continue;
    }
    for (int32_t e = 0; e < per; ++e) {
      if (result->realValues) {
        // Operand i fills a contiguous run starting at i * per; with 2x2 operands the third starts
        // at 2 * 4 = 8. The product is formed in 64 bits so that it cannot overflow.
        result->realValues[static_cast<int64_t>(i) * per + e] = RealAt(op, e);
      } else {
        result->intValues[static_cast<int64_t>(i) * per + e] = IntAt(op, e);
      }
    }
  }
  return result;
}
