// Text across the FMI boundary: UTF-8 outside, Latin-1 inside the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kUtf8Valid = 0;
constexpr int32_t kUtf8InvalidByte = 1;
constexpr int32_t kUtf8Truncated = 2;  // the text ended inside a sequence
constexpr int32_t kUtf8NoMemory = 3;

struct Utf8Decoding {
  uint32_t* codePoints;  // owned
  int32_t count;
  int32_t status;
  int32_t errorPosition;  // byte index of the invalid byte (status 1 only)
};

// Strict decoding: no overlong forms, no surrogates, nothing above U+10FFFF; a leading
// byte-order mark is dropped.
void Utf8Decode(const char* text, Utf8Decoding* decoding);
void FreeUtf8Decoding(Utf8Decoding* decoding);
// New Latin-1 text (code points above 255 become '?'), or null when the text is not
// valid UTF-8 or memory runs out. The caller frees it.
char* Utf8ToLatin1(const char* text);
// New UTF-8 text, or null for a null text or when memory runs out. The caller frees it.
char* Latin1ToUtf8(const char* text);
// Doubles every '#' in place within capacity bytes; when the text fills the buffer the
// last character gives way.
void EscapeHashCharacters(char* text, size_t capacity);
