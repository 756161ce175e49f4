// String conversions: values to texts, concatenation, formatted texts, array texts, slots.
#include <climits>
#include <cstdio>
#include <cstring>

#include "array_support.h"
#include "nuv_array_strings.h"

using namespace nuv_arrays;

namespace {

// Conversions format into a buffer of this size; the limits on widths keep them inside it.
constexpr size_t kFormatBuffer = 112;
// Limits the counted characters of an array text, and is also the room that FormatString adds to
// the length of its format.
constexpr int32_t kTextCapacity = 1024;

// A null text is copied as an empty one, so null comes back only for a failed allocation or an
// oversized text. The terminator at copy[n] relies on the allocator giving one character more than
// requested.
char* PoolCopy(NUV_WorkMemory* wm, const char* t) {
  const size_t n = t ? std::strlen(t) : 0;
  if (n >= static_cast<size_t>(INT32_MAX)) return nullptr;
  char* copy = NUV_AllocCharMemory(wm, static_cast<int32_t>(n));
  if (!copy) return nullptr;
  if (n) std::memcpy(copy, t, n);
  copy[n] = '\0';
  return copy;
}

// A conversion for one Real: flags, at most three width digits, optionally a precision of at
// most three digits, and one floating-point conversion letter. Nothing else may reach printf.
bool IsRealConversion(const char* f) {
  if (!f) return false;
  while (*f && std::strchr("-+ #0", *f)) ++f;
  // The loop stops after a fourth digit, so digits = 4 means too many: "1234f" is rejected while
  // "123f" passes.
  int digits = 0;
  while (*f >= '0' && *f <= '9' && digits <= 3) ++f, ++digits;
  if (digits > 3) return false;
  if (*f == '.') {
    ++f;
    digits = 0;
    while (*f >= '0' && *f <= '9' && digits <= 3) ++f, ++digits;
    if (digits > 3) return false;
  }
  // The test of *f comes first because strchr also finds the terminator. The test of f[1] rejects
  // anything after the letter, such as a second conversion.
  return *f && std::strchr("eEfFgGaA", *f) && f[1] == '\0';
}

// Appends text to a text built in pool storage whose room the caller sized.
void Append(char* text, size_t* length, const char* piece) {
  const size_t n = std::strlen(piece);
  std::memcpy(text + *length, piece, n + 1);
  *length += n;
}

// Formats element i of a (Integer "%i", Real "%g") into buf; a String element is returned as is.
const char* ElementText(const NUV_Array& a, int32_t i, char* buf, size_t size) {
  switch (a.valueType) {
    case NUV_TYPE_INT:
      std::snprintf(buf, size, "%i", a.intValues[i]);
      return buf;
    case NUV_TYPE_REAL:
      std::snprintf(buf, size, "%g", a.realValues[i]);
      return buf;
    default:
      return a.strValues && a.strValues[i] ? a.strValues[i] : "";
  }
}

// Comma-separated values; the piece that would bring the count to the capacity ends the text.
char* JoinValues(const NUV_Array& a, int32_t n, NUV_TextHolder* holder, NUV_WorkMemory* wm) {
  // Callers pass n = 0 for String arrays, since any type other than Integer is read from
  // realValues.
  char* text = NUV_AllocCharMemory(wm, kTextCapacity);
  // Set before the null test, so the holder does not keep an old pointer after a failed
  // allocation.
  if (holder) holder->text = text;
  if (!text) return nullptr;
  text[0] = '\0';
  uint16_t count = 0;
  size_t length = 0;
  char piece[48];
  for (int32_t i = 0; i < n; ++i) {
    const char* sep = i + 1 < n ? "," : "";
    if (a.valueType == NUV_TYPE_INT) {
      std::snprintf(piece, sizeof piece, "%i%s", a.intValues[i], sep);
    } else {
      std::snprintf(piece, sizeof piece, "%g%s", a.realValues[i], sep);
    }
    const size_t len = std::strlen(piece);
    // At a count of 1020, the piece "123," would reach 1024 and is dropped with all later ones.
    // The text can therefore end in a comma.
    if (count + len >= static_cast<size_t>(kTextCapacity)) break;
    count = static_cast<uint16_t>(count + len);
    Append(text, &length, piece);
  }
  return text;
}

}  // namespace

// Pads to minLength with spaces: true with width 6 gives "  true", or "true  " if left justified.
char* BooleanToString(NUV_MessageData* md, NUV_WorkMemory* wm, int32_t b, int32_t leftJustified,
                      int32_t minLength) {
  Check(minLength < 50, "Error in BooleanToString()", md);
  char buf[kFormatBuffer];
  const char* value = b ? "true" : "false";
  if (leftJustified) {
    std::snprintf(buf, sizeof buf, "%-*s", minLength, value);
  } else {
    std::snprintf(buf, sizeof buf, "%*s", minLength, value);
  }
  return PoolCopy(wm, buf);
}

// The precision is the least number of digits, filled with zeros: 7 with minLength 5 and precision
// 3 gives "  007". Under the printf rules a negative precision counts as not given.
char* IntToString(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_int i, int32_t leftJustified,
                  int32_t minLength, int32_t precision) {
  Check(minLength < 50 && precision < 50, "Error in IntToString()", md);
  char buf[kFormatBuffer];
  if (leftJustified) {
    std::snprintf(buf, sizeof buf, "%-*.*d", minLength, precision, i);
  } else {
    std::snprintf(buf, sizeof buf, "%*.*d", minLength, precision, i);
  }
  return PoolCopy(wm, buf);
}

// Uses %g, so the precision counts significant digits, not decimals: 3.14159 with minLength 6 and
// 3 digits gives "  3.14".
char* RealToString(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_real x, int32_t leftJustified,
                   int32_t minLength, int32_t significantDigits) {
  Check(minLength < 50 && significantDigits < 50, "Error in RealToString()", md);
  char buf[kFormatBuffer];
  if (leftJustified) {
    std::snprintf(buf, sizeof buf, "%-*.*g", minLength, significantDigits, x);
  } else {
    std::snprintf(buf, sizeof buf, "%*.*g", minLength, significantDigits, x);
  }
  return PoolCopy(wm, buf);
}

// Takes the format without its percent sign: ".3f" becomes "%.3f". A null or rejected format gives
// an empty text once reported.
char* RealToStringFormat(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_real x, const char* format) {
  const size_t flen = format ? std::strlen(format) : 0;
  if (flen + 2 >= static_cast<size_t>(INT32_MAX)) return PoolCopy(wm, "");
  char* full = NUV_AllocCharMemory(wm, static_cast<int32_t>(flen + 1));
  if (!full) return nullptr;
  full[0] = '%';
  if (flen) std::memcpy(full + 1, format, flen);
  full[flen + 1] = '\0';
  // The format may come from a String parameter: only a single Real conversion is accepted.
  if (!Check(IsRealConversion(format), "Error in RealToStringFormat", md)) return PoolCopy(wm, "");
  char buf[kFormatBuffer];
  const int n = std::snprintf(buf, sizeof buf, full, x);
  // The return value n is the full length the text would have had, so it also reveals output that
  // snprintf had to cut to the buffer.
  Check(n >= 0 && n <= 99, "Error in RealToStringFormat", md);
  return PoolCopy(wm, buf);
}

// Null operands count as empty, and the result is new storage even when one side is empty.
char* StringConcat(NUV_WorkMemory* wm, const char* a, const char* b) {
  const size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
  if (la + lb >= static_cast<size_t>(INT32_MAX)) return nullptr;
  char* text = NUV_AllocCharMemory(wm, static_cast<int32_t>(la + lb));
  if (!text) return nullptr;
  if (la) std::memcpy(text, a, la);
  if (lb) std::memcpy(text + la, b, lb);
  text[la + lb] = '\0';
  return text;
}

// The variadic arguments must match the conversions in format. A null format gives an empty text.
char* FormatString(void*, NUV_WorkMemory* wm, const char* format, ...) {
  const size_t length = format ? std::strlen(format) : 0;
  if (length + kTextCapacity >= static_cast<size_t>(INT32_MAX)) return nullptr;
  const int32_t room = static_cast<int32_t>(length) + kTextCapacity;
  char* text = NUV_AllocCharMemory(wm, room);
  if (!text) return nullptr;
  text[0] = '\0';
  if (!format) return text;
  va_list ap;
  va_start(ap, format);
  // The size passed to vsnprintf includes the terminator, hence one more than the requested room.
  std::vsnprintf(text, static_cast<size_t>(room) + 1, format, ap);  // longer output is cut
  va_end(ap);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Array texts

int32_t AppendMatrixText(NUV_Array a, int32_t first, int32_t rows, int32_t columns, char* text,
                         int32_t capacity, int32_t count) {
  if (!text) return count;
  size_t length = std::strlen(text);
  // Only the first block starts on a new line of its own; later ones follow the newline that
  // closed the block before.
  Append(text, &length, length == 0 ? "\n[" : "[");
  char buf[48];
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const char* element = ElementText(a, first + r * columns + c, buf, sizeof buf);
      // Separates columns by a comma and rows by a semicolon and newline: 1 to 4 as 2x2 gives
      // "[1,2;" and "3,4]" on two lines.
      const char* sep = c + 1 < columns ? "," : (r + 1 < rows ? ";\n" : "");
      const size_t len = std::strlen(element) + std::strlen(sep);
      // Once an element does not fit, no later element is appended either.
      if (count + len >= static_cast<size_t>(capacity)) return capacity;
      Append(text, &length, element);
      Append(text, &length, sep);
      count += static_cast<int32_t>(len);
    }
  }
  // The brackets are not part of count; ArrayToString reserves extra room for them.
  Append(text, &length, "]\n");
  return count;
}

// Prints the last two dimensions as matrices, one for each combination of the leading ones. Sizes
// {2, 3, 4} give two 3x4 blocks starting at elements 0 and 12. A vector is one row, and a scalar
// prints empty brackets.
char* ArrayToString(void*, NUV_WorkMemory* wm, NUV_Array a) {
  int32_t rows = 1, columns = 0;
  if (a.ndims >= 2 && a.dims) {
    rows = a.dims[a.ndims - 2];
    columns = a.dims[a.ndims - 1];
  } else if (a.ndims == 1 && a.dims) {
    columns = a.dims[0];
  }
  if (rows < 0) rows = 0;
  if (columns < 0) columns = 0;
  int64_t blocks = 1;
  // A leading size of 0 makes blocks 0, and the text stays empty.
  for (int32_t p = 0; a.dims && p + 2 < a.ndims; ++p) blocks *= a.dims[p] > 0 ? a.dims[p] : 0;
  // Room for the counted characters plus the brackets of every block.
  const int64_t room = kTextCapacity + 4 * blocks;
  if (room >= INT32_MAX) return nullptr;
  char* text = NUV_AllocCharMemory(wm, static_cast<int32_t>(room));
  if (!text) return nullptr;
  text[0] = '\0';
  if (a.valueType == NUV_TYPE_INT && !a.intValues) {
    std::strcpy(text, "Error: arr.intValues is NULL");
    return text;
  }
  if (a.valueType == NUV_TYPE_REAL && !a.realValues) {
    std::strcpy(text, "Error: arr.realValues is NULL");
    return text;
  }
  int32_t count = 0;
  for (int64_t b = 0; b < blocks; ++b) {
    // The count is handed from block to block, so the limit applies to the whole text.
    count = AppendMatrixText(a, static_cast<int32_t>(b * rows * columns), rows, columns, text,
                             kTextCapacity, count);
  }
  return text;
}

char* ArrayValuesToString(NUV_Array a, NUV_TextHolder* holder, NUV_WorkMemory* wm) {
  const bool missing = (a.valueType == NUV_TYPE_INT && !a.intValues) ||
                       (a.valueType == NUV_TYPE_REAL && !a.realValues);
  if (missing || a.valueType == NUV_TYPE_STRING) {
    // Joining zero values still allocates the text and sets the holder. Writing "NULL" into that
    // same storage makes it visible through the holder as well.
    char* text = JoinValues(a, 0, holder, wm);
    if (text && missing) std::strcpy(text, "NULL");
    return text;
  }
  return JoinValues(a, ArrayElementCount(a), holder, wm);
}

char* IntValuesToString(const NUV_int* values, int32_t n, NUV_TextHolder* holder,
                        NUV_WorkMemory* wm) {
  // A temporary record lets the shared join be used. It needs no dims because n is passed
  // separately, and the cast is harmless as JoinValues just reads the values. Null values give an
  // empty text, not "NULL".
  NUV_Array a{1, nullptr, nullptr, const_cast<NUV_int*>(values), nullptr, NUV_TYPE_INT};
  return JoinValues(a, values ? n : 0, holder, wm);
}

char* RealValuesToString(const NUV_real* values, int32_t n, NUV_TextHolder* holder,
                         NUV_WorkMemory* wm) {
  NUV_Array a{1, nullptr, nullptr, nullptr, const_cast<NUV_real*>(values), NUV_TYPE_REAL};
  return JoinValues(a, values ? n : 0, holder, wm);
}

// ---------------------------------------------------------------------------------------------
// String slots

void CopyStringToPool(NUV_WorkMemory* wm, char** slot, const char* t) {
  // A null text leaves the slot with its present content instead of clearing it.
  if (!slot || !t) return;
  *slot = PoolCopy(wm, t);
}

// n does not include the terminator. The slot is set even when the allocation fails, and then
// holds null.
char* AllocEmptyString(NUV_WorkMemory* wm, char** slot, int32_t n) {
  char* text = NUV_AllocCharMemory(wm, n > 0 ? n : 0);
  if (text) text[0] = '\0';
  if (slot) *slot = text;
  return text;
}

// Gives the slot an empty text with room for n characters, reusing its storage if the remembered
// capacity suffices. With capacity 20, n = 15 just clears the text, while n = 30 allocates anew
// and records 30. Without capacities it allocates on every call.
void ReserveStringSlot(NUV_WorkMemory* wm, char** slot, int32_t n, uint64_t* capacities,
                       int32_t k) {
  if (!slot) return;
  if (!capacities || k < 0) {
    AllocEmptyString(wm, slot, n);
    return;
  }
  const uint64_t want = n > 0 ? static_cast<uint64_t>(n) : 0;
  if (capacities[k] < want || !*slot) {
    // The capacity is recorded only on success. After a failure the slot is null, which forces a
    // new attempt on the next call whatever the old capacity says.
    if (AllocEmptyString(wm, slot, n)) capacities[k] = want;
    return;
  }
  (*slot)[0] = '\0';
}
