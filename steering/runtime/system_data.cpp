// Companion records of the system data.
#include "nuv_system_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nuv_settings.h"
#include "nuv_work_memory.h"
#include "text_buffer.h"

namespace {

// Asks for at least one element, so a count of zero or below still yields a real block. A null
// result then means that the allocation failed, not that the array is empty.
template <class T>
T* AllocArray(NUV_AllocFn allocate, int32_t n) {
  return static_cast<T*>(allocate(n > 0 ? static_cast<size_t>(n) : 1, sizeof(T)));
}

// Fills the next free slot of the entry's type with value (strings get the entry's start text).
struct SlotCursor {
  // One counter per type, because the table mixes the types while the set keeps a separate array
  // for each. Entries real, int, real go to reals[0], ints[0] and reals[1].
  int32_t reals = 0, ints = 0, strings = 0;
};

// The caller passes one cursor through the whole table, so the order of the entries decides which
// slot each one gets. An entry beyond the size for its type is dropped and the counter stays put,
// which keeps writes inside the arrays.
void LoadEntry(NUV_ValueSet* set, const NUV_ModelSizes& size, const NUV_ParameterEntry& entry,
               double value, SlotCursor* c) {
  switch (entry.valueType) {
    case NUV_TYPE_REAL:
      if (c->reals < size.nrp) set->reals[c->reals++] = value;
      break;
    case NUV_TYPE_INT:
      if (c->ints < size.nip) set->ints[c->ints++] = NUV_TruncateToInt32(value);
      break;
    case NUV_TYPE_STRING:
      // The numeric value plays no part here. The old counter value is the slot index, and the
      // null allocator selects calloc.
      if (c->strings < size.nsp) NUV_SetStringValue(set, entry.startText, c->strings++, nullptr);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Value sets and parameters

void NUV_SetStringValue(NUV_ValueSet* vs, const char* text, int32_t i, NUV_AllocFn allocate) {
  // Storage is reused while the text and its terminator fit, and a shorter text does not shrink
  // the capacity. Without a capacity array the capacity counts as 0, so each call takes new
  // storage.
  if (!vs || !vs->strings || i < 0) return;
  if (!text) text = "";
  if (!allocate) allocate = std::calloc;
  const size_t length = std::strlen(text);
  const uint64_t capacity = vs->capacities ? vs->capacities[i] : 0;
  if (capacity < length + 1 || !vs->strings[i]) {
    // Doubling leaves room for later texts, and the other branch covers the shortest ones. Length
    // 5 gives 10 bytes, enough for 9 characters next time; length 1 gives 2 bytes and length 0
    // gives 1, where doubling would leave no room for the terminator.
    const size_t grown = 2 * length > length + 1 ? 2 * length : length + 1;
    std::free(vs->strings[i]);
    vs->strings[i] = static_cast<char*>(allocate(grown, 1));
    // A failed allocation records capacity 0 beside the null pointer, so the next call tries again
    // instead of writing through it.
    if (vs->capacities) vs->capacities[i] = vs->strings[i] ? grown : 0;
    if (!vs->strings[i]) return;
  }
  std::memcpy(vs->strings[i], text, length + 1);
}

// The pointers in the record are overwritten without being released, so it must not own arrays
// when it comes in. String slots start out null with capacity 0; their texts are set separately
// through NUV_SetStringValue.
void NUV_AllocValueSet(NUV_ValueSet* vs, const NUV_ParameterEntry* table, const double* values,
                       int32_t nReal, int32_t nInt, int32_t nString) {
  if (!vs) return;
  vs->reals = AllocArray<double>(std::calloc, nReal);
  vs->ints = AllocArray<int32_t>(std::calloc, nInt);
  vs->strings = AllocArray<char*>(std::calloc, nString);
  vs->capacities = AllocArray<uint64_t>(std::calloc, nString);
  // Without a table the numbers keep the zeros from calloc.
  if (!table || !vs->reals || !vs->ints) return;
  int32_t r = 0, n = 0;
  const int32_t total = nReal + nInt + nString;
  for (int32_t k = 0; k < total; ++k) {
    // Both values and table are indexed by the position k in the table, across all types, while r
    // and n count the slots within one type. String entries therefore use up a position in values
    // although nothing is read into a slot for them.
    const double value = values ? values[k] : table[k].start;
    if (table[k].valueType == NUV_TYPE_REAL && r < nReal) vs->reals[r++] = value;
    if (table[k].valueType == NUV_TYPE_INT && n < nInt) vs->ints[n++] = NUV_TruncateToInt32(value);
  }
}

// The first nGiven entries take the given numbers and the rest fall back to their start values.
// With nGiven 2 and nTotal 5, entries 0 and 1 come from values and entries 2 to 4 from the table.
// The arrays of sd->p must already exist with the sizes in sd->size.
void NUV_LoadParameters(NUV_SystemData* sd, const NUV_ParameterEntry* table, const double* values,
                        int32_t nGiven, int32_t nTotal) {
  if (!sd || !table) return;
  SlotCursor cursor;
  for (int32_t k = 0; k < nTotal; ++k) {
    const double value = (values && k < nGiven) ? values[k] : table[k].start;
    LoadEntry(&sd->p, sd->size, table[k], value, &cursor);
  }
}

// Strings of the given set are copied as texts (not as pointers), so that the parameter set
// never releases storage it does not own.
void NUV_LoadParametersFrom(NUV_SystemData* sd, const NUV_ParameterEntry* table,
                            const NUV_ValueSet* vs, int32_t nGiven, int32_t nTotal) {
  if (!sd || !table) return;
  SlotCursor cursor;
  for (int32_t k = 0; k < nTotal; ++k) {
    const NUV_ParameterEntry& entry = table[k];
    // The fallback advances the same cursor as the copying below, so start values continue in the
    // slots right after the copied ones.
    if (!vs || k >= nGiven) {
      LoadEntry(&sd->p, sd->size, entry, entry.start, &cursor);
      continue;
    }
    switch (entry.valueType) {
      case NUV_TYPE_REAL:
        if (cursor.reals < sd->size.nrp) {
          // The same index is used on both sides, so the given set must hold its values per type
          // in the order of this table. Unlike the plain array in NUV_LoadParameters, it is not
          // indexed by k.
          sd->p.reals[cursor.reals] = vs->reals[cursor.reals];
          ++cursor.reals;
        }
        break;
      case NUV_TYPE_INT:
        if (cursor.ints < sd->size.nip) {
          sd->p.ints[cursor.ints] = vs->ints[cursor.ints];
          ++cursor.ints;
        }
        break;
      case NUV_TYPE_STRING:
        if (cursor.strings < sd->size.nsp) {
          // A null text in the given set is stored as an empty string.
          NUV_SetStringValue(&sd->p, vs->strings[cursor.strings], cursor.strings, nullptr);
          ++cursor.strings;
        }
        break;
      default:
        break;
    }
  }
}

// Resetting the record drops the stale pointers and leaves it ready for NUV_AllocValueSet again.
void NUV_FreeValueSet(NUV_ValueSet* vs, NUV_ReleaseFn release) {
  if (!vs) return;
  if (!release) release = std::free;
  release(vs->ints);
  release(vs->reals);
  release(vs->strings);
  release(vs->capacities);
  *vs = NUV_ValueSet{};
}

void NUV_FreeValueSetIfAny(NUV_ValueSet* vs) {
  if (!vs) return;
  if (vs->ints) std::free(vs->ints);
  if (vs->reals) std::free(vs->reals);
  if (vs->strings) std::free(vs->strings);
  if (vs->capacities) std::free(vs->capacities);
  *vs = NUV_ValueSet{};
}

// ---------------------------------------------------------------------------------------------
// State limits

void NUV_AllocStateLimits(NUV_StateLimits* limits, int32_t n) {
  if (!limits) return;
  limits->nLower = limits->nUpper = 0;
  limits->lowerStates = AllocArray<int32_t>(std::calloc, n);
  limits->upperStates = AllocArray<int32_t>(std::calloc, n);
  limits->lowerValues = AllocArray<double>(std::calloc, n);
  limits->upperValues = AllocArray<double>(std::calloc, n);
}

void NUV_SetStateLimits(NUV_StateLimits* limits, int32_t n, int32_t* lowerStates,
                        int32_t* upperStates, double* lowerValues, double* upperValues) {
  if (!limits) return;
  // The comparisons allow a caller to hand back an array that the record already holds. Without
  // them that array would be freed here and then stored again as a dangling pointer.
  if (limits->lowerStates != lowerStates) std::free(limits->lowerStates);
  if (limits->upperStates != upperStates) std::free(limits->upperStates);
  if (limits->lowerValues != lowerValues) std::free(limits->lowerValues);
  if (limits->upperValues != upperValues) std::free(limits->upperValues);
  limits->lowerStates = lowerStates;
  limits->upperStates = upperStates;
  limits->lowerValues = lowerValues;
  limits->upperValues = upperValues;
  limits->nLower = n;
}

// Builds two compact lists from the current variable values: states without a bound take no place
// in them. Each entry adds at most one lower and one upper limit, so arrays allocated for n
// entries suffice. The bounds are copied, so a later change of the variables needs another call.
void NUV_InitStateLimits(NUV_SystemData* sd, const NUV_StateEntry* table, int32_t n,
                         double absTol) {
  NUV_StateLimits* limits = sd ? sd->stateLimits : nullptr;
  if (!limits || !table) return;
  limits->nLower = limits->nUpper = 0;
  // An index outside the real variables means that there is no bound, and the entry is skipped on
  // that side.
  const auto realAt = [sd](int32_t index, double* value) {
    if (index < 0 || index >= sd->size.nrv) return false;
    *value = sd->v.reals[index];
    return true;
  };
  // An index outside the integer variables, such as -1, counts as not exact, so the bound gets the
  // tolerance.
  const auto exact = [sd](int32_t index) {
    return index >= 0 && index < sd->size.niv && sd->v.ints[index] > 0;
  };
  for (int32_t k = 0; k < n; ++k) {
    const NUV_StateEntry& e = table[k];
    double value;
    if (e.minIndex != -1 && realAt(e.minIndex, &value)) {
      limits->lowerStates[limits->nLower] = e.stateIndex;
      // The tolerance widens the permitted range outwards. With absTol 1e-6 a minimum of 0 is
      // stored as -1e-6, and a maximum of 1 below as 1.000001; an exact bound is stored unchanged.
      limits->lowerValues[limits->nLower++] = exact(e.minExactIndex) ? value : value - absTol;
    }
    if (e.maxIndex != -1 && realAt(e.maxIndex, &value)) {
      limits->upperStates[limits->nUpper] = e.stateIndex;
      limits->upperValues[limits->nUpper++] = exact(e.maxExactIndex) ? value : value + absTol;
    }
  }
}

// After the reset the counts are 0 and the pointers null, so a second call frees nothing.
void NUV_FreeStateLimits(NUV_StateLimits* limits) {
  if (!limits) return;
  std::free(limits->lowerStates);
  std::free(limits->upperStates);
  std::free(limits->lowerValues);
  std::free(limits->upperValues);
  *limits = NUV_StateLimits{};
}

// ---------------------------------------------------------------------------------------------
// Permutation sets

int32_t NUV_PermutationSize(const NUV_PermutationEntry* table, int32_t count) {
  // The sum runs in 64 bits and is capped at INT32_MAX, so that many large entries cannot wrap
  // around to a small or negative size.
  int64_t total = 0;
  for (int32_t i = 0; table && i < count; ++i)
    total += static_cast<int64_t>(table[i].m) + table[i].n;
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// All sets share one index array, and each gets a slice of m + n elements from it. Sizes (m, n) of
// (2, 3) and (1, 4) give slices at offsets 0 and 5 in an array of 10. Only the values are
// allocated per set.
void NUV_AllocPermutations(NUV_PermutationSet* sets, int32_t** indexArray,
                           const NUV_PermutationEntry* table, int32_t count, NUV_AllocFn allocate) {
  if (!sets || !indexArray || !table) return;
  if (!allocate) allocate = std::calloc;
  *indexArray = AllocArray<int32_t>(allocate, NUV_PermutationSize(table, count));
  if (!*indexArray) return;
  size_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    sets[i].indices = *indexArray + offset;
    offset += static_cast<size_t>(table[i].m) + table[i].n;
    sets[i].values = static_cast<double*>(allocate(table[i].n ? table[i].n : 1, sizeof(double)));
  }
  // The reset fills the slices, so it has to wait until the index pointers are in place.
  NUV_ResetPermutations(sets, table, count);
}

// Restores the starting order without allocating, so it also serves to reset existing sets. A set
// without indices still gets its flags.
void NUV_ResetPermutations(NUV_PermutationSet* sets, const NUV_PermutationEntry* table,
                           int32_t count) {
  if (!sets || !table) return;
  for (int32_t i = 0; i < count; ++i) {
    NUV_PermutationSet& set = sets[i];
    set.selectionChanged = 0;  // the marker 0x10000
    set.reselect = 1;
    if (!set.indices) continue;
    const uint32_t m = table[i].m;
    const uint32_t n = table[i].n;
    // The first m positions trade places with the m positions after n, and the loop below leaves
    // the ones between as they are. For n = 3 and m = 2 the result is 3, 4, 2, 0, 1. This needs m
    // <= n, as otherwise the two ranges written here overlap.
    for (uint32_t k = 0; k < m; ++k) {
      set.indices[k] = static_cast<int32_t>(n + k);
      set.indices[n + k] = static_cast<int32_t>(k);
    }
    for (uint32_t k = m; k < n; ++k) set.indices[k] = static_cast<int32_t>(k);
  }
}

void NUV_FreePermutations(NUV_PermutationSet* sets, int32_t** indexArray, int32_t count,
                          NUV_ReleaseFn release) {
  if (!release) release = std::free;
  if (indexArray) {
    // This one release covers the indices of all sets. The loop below must only clear their
    // pointers, since they point into this block.
    release(*indexArray);
    *indexArray = nullptr;
  }
  for (int32_t i = 0; sets && i < count; ++i) {
    release(sets[i].values);
    sets[i].values = nullptr;
    sets[i].indices = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Array variables

void NUV_AllocArrayVariables(NUV_Array* arrays, int32_t count, const NUV_ArrayVariableEntry* table,
                             NUV_AllocFn allocate) {
  if (!arrays || !table) return;
  if (!allocate) allocate = std::calloc;
  for (int32_t k = 0; k < count; ++k) {
    const NUV_ArrayVariableEntry& e = table[k];
    NUV_Array& a = arrays[k];
    a.ndims = e.ndims;
    a.valueType = e.valueType;
    a.intValues = nullptr;
    a.realValues = nullptr;
    a.strValues = nullptr;
    if (e.count > 0) {
      const size_t n = static_cast<size_t>(e.count);
      switch (e.valueType) {
        case NUV_TYPE_INT:
          a.intValues = static_cast<int32_t*>(allocate(n, sizeof(int32_t)));
          break;
        case NUV_TYPE_REAL:
          a.realValues = static_cast<double*>(allocate(n, sizeof(double)));
          break;
        case NUV_TYPE_STRING:
          a.strValues = static_cast<char**>(allocate(n, sizeof(char*)));
          break;
        default:
          break;
      }
    }
    // A scalar still gets room for one dimension.
    a.dims = AllocArray<int32_t>(allocate, e.ndims > 1 ? e.ndims : 1);
  }
}

void NUV_AllocArrayVariablesOf(NUV_SystemData* sd, int32_t count,
                               const NUV_ArrayVariableEntry* table, NUV_AllocFn allocate) {
  if (!sd) return;
  if (!allocate) allocate = std::calloc;
  sd->arrays = AllocArray<NUV_Array>(allocate, count);
  // When the record array could not be allocated, this call returns at once because arrays is
  // null.
  NUV_AllocArrayVariables(sd->arrays, count, table, allocate);
}

// Sizes come from the table, so it must be the one used for the allocation. String elements become
// null pointers, not empty texts, and the dimensions are kept.
void NUV_ClearArrayVariables(NUV_SystemData* sd, int32_t count,
                             const NUV_ArrayVariableEntry* table) {
  if (!sd || !sd->arrays || !table) return;
  for (int32_t k = 0; k < count; ++k) {
    NUV_Array& a = sd->arrays[k];
    const size_t n = table[k].count > 0 ? static_cast<size_t>(table[k].count) : 0;
    if (a.intValues) std::memset(a.intValues, 0, n * sizeof(int32_t));
    if (a.realValues) std::memset(a.realValues, 0, n * sizeof(double));
    if (a.strValues) std::memset(a.strValues, 0, n * sizeof(char*));
  }
}

// A pointer is released only when it does not lie in the pool set: the array library takes
// dimensions and values from the pools when a variable has none of its own.
void NUV_FreeArrayVariables(const NUV_WorkMemory* pool, NUV_Array* arrays, int32_t count,
                            NUV_ReleaseFn release) {
  if (!arrays) return;
  if (!release) release = std::free;
  for (int32_t k = 0; k < count; ++k) {
    NUV_Array& a = arrays[k];
    if (a.intValues && !NUV_InWorkMemory(a.intValues, pool, NUV_POOL_INT)) release(a.intValues);
    if (a.realValues && !NUV_InWorkMemory(a.realValues, pool, NUV_POOL_REAL)) release(a.realValues);
    if (a.strValues) release(a.strValues);
    if (a.dims && !NUV_InWorkMemory(a.dims, pool, NUV_POOL_INT)) release(a.dims);
  }
  // The record array goes as well, so the caller's pointer is invalid afterwards.
  // NUV_FreeArrayVariablesOf clears its own for this reason.
  release(arrays);
}

void NUV_FreeArrayVariablesOf(NUV_SystemData* sd, int32_t count, NUV_ReleaseFn release) {
  if (!sd) return;
  NUV_FreeArrayVariables(&sd->workMemory, sd->arrays, count, release);
  sd->arrays = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Resource location

void NUV_SetResourceLocation(NUV_SystemData* sd, const char* text) {
  if (!sd) return;
  const size_t n = text ? std::strlen(text) : 0;
  // A location that does not fit with its terminator is dropped entirely, since a truncated path
  // would point to a different place.
  if (n < sizeof sd->resourceLocation) {
    nuv::CopyText(sd->resourceLocation, sizeof sd->resourceLocation, text);
  } else {
    sd->resourceLocation[0] = '\0';
  }
}

const char* NUV_ResolveResourceUri(NUV_SystemData* sd, const char* uri) {
  static constexpr char kPrefix[] = "fmu://resources/";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  // Only an exact, case-sensitive prefix is resolved; any other uri comes back as the same
  // pointer, without a copy.
  if (!sd || !uri || std::strncmp(uri, kPrefix, kPrefixLength) != 0) return uri;
  const char* rest = uri + kPrefixLength;
  // No separator is inserted between the parts. The location "/tmp/r/" and the rest "a.txt" give
  // "/tmp/r/a.txt", while "/tmp/r" would give "/tmp/ra.txt".
  const size_t n = std::strlen(sd->resourceLocation) + std::strlen(rest);
  if (n >= static_cast<size_t>(INT32_MAX)) return nullptr;
  char* resolved = NUV_AllocCharMemory(&sd->persistentMemory, static_cast<int32_t>(n));
  if (!resolved) return nullptr;
  std::snprintf(resolved, n + 1, "%s%s", sd->resourceLocation, rest);
  return resolved;
}

// ---------------------------------------------------------------------------------------------
// Record helpers

int32_t NUV_AllocIndexPair(NUV_IndexPair* record, int32_t count1, int32_t count2,
                           NUV_AllocFn allocate) {
  if (!record) return 0;
  if (!allocate) allocate = std::calloc;
  record->first = AllocArray<int32_t>(allocate, count1);
  record->second = AllocArray<int32_t>(allocate, count2);
  // If one allocation fails, the other array stays in the record, and NUV_FreeIndexPair can still
  // release it.
  if (!record->first || !record->second) return 0;
  NUV_ClearIndexPair(record, count1, count2);
  return 1;
}

// The counts must not exceed those given at allocation, because the record does not store them.
void NUV_ClearIndexPair(NUV_IndexPair* record, int32_t count1, int32_t count2) {
  if (!record) return;
  if (record->first && count1 > 0)
    std::memset(record->first, 0, sizeof(int32_t) * static_cast<size_t>(count1));
  if (record->second && count2 > 0)
    std::memset(record->second, 0, sizeof(int32_t) * static_cast<size_t>(count2));
}

int32_t NUV_FreeIndexPair(NUV_IndexPair* record, NUV_ReleaseFn release) {
  if (!record) return 0;
  if (!release) release = std::free;
  release(record->first);
  release(record->second);
  record->first = record->second = nullptr;
  return 0;
}

void NUV_FreeFiveArrays(NUV_FiveArrays* record, NUV_ReleaseFn release) {
  if (!record) return;
  if (!release) release = std::free;
  // The array holds the addresses of the fields, so that the loop can both release each block and
  // clear the field itself.
  void** order[] = {&record->fourth, &record->first, &record->second, &record->fifth,
                    &record->third};
  for (void** field : order) {
    if (*field) release(*field);
    *field = nullptr;
  }
}
