#include "block_fmu.h"

#include <cstring>
#include <string>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int DecodeResourceLocation(char* path, size_t capacity, fmi2String location) {
  static const char kScheme[] = "file://";
  const size_t schemeLength = sizeof kScheme - 1;
  if (!location || std::strncmp(location, kScheme, schemeLength) != 0) return 0;
  const char* p = location + schemeLength;
  if (!IsSeparator(*p)) return 0;
  const char separator = *p++;
  if (*p == '\0') return 0;

  // The separator starts an absolute path here; only a drive form "/D:" loses it.
  std::string decoded;
  if (!(IsDriveLetter(p[0]) && p[1] == ':')) decoded.push_back(separator);
  while (*p) {
    if (*p != '%') {
      decoded.push_back(*p++);
      continue;
    }
    const int high = HexValue(p[1]);
    const int low = high < 0 ? -1 : HexValue(p[2]);
    if (low < 0) return 0;  // an escape needs two hexadecimal digits
    decoded.push_back(static_cast<char>(high * 16 + low));
    p += 3;
  }
  if (IsSeparator(decoded.back())) decoded.pop_back();
  if (decoded.size() >= capacity) return 0;  // would not fit with its terminating zero
  std::memcpy(path, decoded.c_str(), decoded.size() + 1);
  return 1;
}
