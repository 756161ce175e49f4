// Texts for the generated equations: String() of Boolean, Integer and Real values, formatted
// texts, concatenation, texts of array values, and the string slots of String variables.
// Every text is taken from the character pool of the given work-memory set and lives until
// that set is rewound.
#pragma once

#include <cstdint>

#include "nuv_model.h"
#include "nuv_string_slot.h"  // SetStringSlot

// The record whose text field receives the texts of ArrayValuesToString and its siblings.
struct NUV_TextHolder {
  char* text;
};

// "true"/"false", i and x padded to at least minLength characters (left-justified when the
// flag is set); minLength and precision must be below 50.
char* BooleanToString(NUV_MessageData* md, NUV_WorkMemory* wm, int32_t b, int32_t leftJustified,
                      int32_t minLength);
char* IntToString(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_int i, int32_t leftJustified,
                  int32_t minLength, int32_t precision);
char* RealToString(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_real x, int32_t leftJustified,
                   int32_t minLength, int32_t significantDigits);
// x formatted with "%" followed by format: flags, width, precision and one floating-point
// conversion letter. Any other format is reported and gives the empty text.
char* RealToStringFormat(NUV_MessageData* md, NUV_WorkMemory* wm, NUV_real x, const char* format);
char* StringConcat(NUV_WorkMemory* wm, const char* a, const char* b);
char* FormatString(void* unused, NUV_WorkMemory* wm, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A's values as bracketed rows, one block per trailing matrix.
char* ArrayToString(void* unused, NUV_WorkMemory* wm, NUV_Array a);
// Appends one rows x columns block from element position first. text must have room for
// capacity characters plus four per block and the terminator; returns the new running count.
int32_t AppendMatrixText(NUV_Array a, int32_t first, int32_t rows, int32_t columns, char* text,
                         int32_t capacity, int32_t count);
char* ArrayValuesToString(NUV_Array a, NUV_TextHolder* holder, NUV_WorkMemory* wm);
char* IntValuesToString(const NUV_int* values, int32_t n, NUV_TextHolder* holder,
                        NUV_WorkMemory* wm);
char* RealValuesToString(const NUV_real* values, int32_t n, NUV_TextHolder* holder,
                         NUV_WorkMemory* wm);

// String slots (a slot is the address of a text pointer; capacities are kept per slot).
void CopyStringToPool(NUV_WorkMemory* wm, char** slot, const char* t);
char* AllocEmptyString(NUV_WorkMemory* wm, char** slot, int32_t n);
void ReserveStringSlot(NUV_WorkMemory* wm, char** slot, int32_t n, uint64_t* capacities, int32_t k);
