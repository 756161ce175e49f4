/*
 * Converts text between UTF-8 and Latin-1 and doubles '#' characters in place. The way inward
 * first decodes the whole text into code points, checking each sequence against the range its lead
 * byte allows, and only then narrows them to single bytes; a bad sequence therefore yields no text
 * at all. The way outward needs no check, since every Latin-1 byte has a UTF-8 form. Buffers come
 * from malloc, so whoever receives one releases it with free.
 */
#include "text_convert.h"

#include <cstdlib>
#include <cstring>

namespace {

// Range of the second byte of a sequence, by lead byte; the later bytes are 80..BF.
struct SequenceRule {
  int following;  // bytes after the lead
  unsigned char low;
  unsigned char high;
  uint32_t leadMask;
};

bool RuleOf(unsigned char lead, SequenceRule* rule) {
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    *rule = {1, 0x80, 0xBF, 0x1F};
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    *rule = {2, low, high, 0x0F};
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    *rule = {3, low, high, 0x07};
  } else {
    return false;
  }
  return true;
}

}  // namespace

// C3 A9 gives 3 from the lead, then (3 << 6) | 0x29 = 0xE9. After a failure the points decoded so
// far still belong to the result, so it must be freed then too.
void Utf8Decode(const char* text, Utf8Decoding* decoding) {
  *decoding = {nullptr, 0, kUtf8Valid, 0};
  // Null and empty text both count as valid with no points, so Utf8ToLatin1 turns a null into an
  // empty string.
  if (!text || !*text) return;
  size_t length = std::strlen(text);
  // One slot per byte is enough, since each code point takes at least one byte.
  auto* points = static_cast<uint32_t*>(std::malloc(length * sizeof(uint32_t)));
  if (!points) {
    decoding->status = kUtf8NoMemory;
    return;
  }
  decoding->codePoints = points;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int32_t count = 0;
  size_t i = 0;
  while (i < length) {
    unsigned char lead = bytes[i];
    if (lead < 0x80) {
      points[count++] = lead;
      ++i;
      continue;
    }
    SequenceRule rule{};
    if (!RuleOf(lead, &rule)) {
      decoding->status = kUtf8InvalidByte;
      decoding->errorPosition = static_cast<int32_t>(i);
      decoding->count = count;
      return;
    }
    uint32_t point = lead & rule.leadMask;
    for (int k = 1; k <= rule.following; ++k) {
      if (i + k >= length) {
        decoding->status = kUtf8Truncated;
        decoding->count = count;
        return;
      }
      unsigned char b = bytes[i + k];
      // Only the second byte has a narrowed range.
      unsigned char low = k == 1 ? rule.low : 0x80;
      unsigned char high = k == 1 ? rule.high : 0xBF;
      if (b < low || b > high) {
        decoding->status = kUtf8InvalidByte;
        decoding->errorPosition = static_cast<int32_t>(i + k);
        decoding->count = count;
        return;
      }
      point = (point << 6) | (b & 0x3F);
    }
    points[count++] = point;
    i += static_cast<size_t>(rule.following) + 1;
  }
  if (count > 0 && points[0] == 0xFEFF) {
    std::memmove(points, points + 1, static_cast<size_t>(count - 1) * sizeof(uint32_t));
    --count;
  }
  decoding->count = count;
  // A lone byte-order mark leaves nothing, and realloc with size 0 is avoided.
  if (count == 0) {
    std::free(points);
    decoding->codePoints = nullptr;
  } else if (auto* shrunk = static_cast<uint32_t*>(
                 std::realloc(points, static_cast<size_t>(count) * sizeof(uint32_t)))) {
    decoding->codePoints = shrunk;
  }
}

void FreeUtf8Decoding(Utf8Decoding* decoding) {
  if (!decoding) return;
  std::free(decoding->codePoints);
  decoding->codePoints = nullptr;
  decoding->count = 0;
  decoding->status = kUtf8Valid;
}

char* Utf8ToLatin1(const char* text) {
  Utf8Decoding decoding;
  Utf8Decode(text, &decoding);
  if (decoding.status != kUtf8Valid) {
    FreeUtf8Decoding(&decoding);
    return nullptr;
  }
  auto* latin = static_cast<char*>(std::malloc(static_cast<size_t>(decoding.count) + 1));
  if (latin) {
    for (int32_t i = 0; i < decoding.count; ++i) {
      uint32_t point = decoding.codePoints[i];
      latin[i] = point > 255 ? '?' : static_cast<char>(point);
    }
    latin[decoding.count] = '\0';
  }
  FreeUtf8Decoding(&decoding);
  return latin;
}

char* Latin1ToUtf8(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  auto* utf8 = static_cast<char*>(std::malloc(2 * length + 1));
  if (!utf8) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      // The reverse of decoding: 0xE9 becomes C3 A9.
      utf8[n++] = static_cast<char>(0xC0 | (byte >> 6));
      utf8[n++] = static_cast<char>(0x80 | (byte & 0x3F));
    } else {
      utf8[n++] = static_cast<char>(byte);
    }
  }
  utf8[n] = '\0';
  // If shrinking fails, the larger block is still valid and is returned.
  if (auto* shrunk = static_cast<char*>(std::realloc(utf8, n + 1))) utf8 = shrunk;
  return utf8;
}

// Expects terminated text that fits capacity. "a#b" becomes "a##b" with room for 5 bytes, but
// "a##" with only 4.
void EscapeHashCharacters(char* text, size_t capacity) {
  if (!text || capacity == 0) return;
  size_t length = std::strlen(text);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '#') continue;
    if (length + 1 < capacity) {
      std::memmove(text + i + 2, text + i + 1, length - i);  // tail and its zero
      ++length;
    } else if (i + 1 < length) {
      std::memmove(text + i + 2, text + i + 1, length - i - 2);  // the last character goes
    } else {
      break;  // a '#' in the very last place has no room for its double
    }
    text[i + 1] = '#';
    // Steps over the added '#', which would otherwise be doubled again.
    ++i;
  }
}
