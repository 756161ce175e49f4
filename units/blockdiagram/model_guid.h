// The GUID of Ostrand, derived from its model-info record rather than stored: the MD5
// digest of a text built from the record's counts and texts and the unit's own constants.
#pragma once

#include <cstddef>

struct BlockModelInfo;

constexpr size_t kGuidTextCapacity = 1024;

// Writes the digest text (at most capacity - 1 bytes and a terminating zero) and gives
// its length.
size_t BuildModelGuidText(const BlockModelInfo* info, char* text, size_t capacity);

// Writes the 32 lowercase hexadecimal digits and a terminating zero into `guid`
// (at least 33 bytes).
void DeriveModelGuid(const BlockModelInfo* info, char* guid);
