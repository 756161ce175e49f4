// The resources folder the master passes as a location, as the model's runtime uses it.
#include <cctype>
#include <cstring>
#include <string>

#include "nuv_cosim_slave.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes become their bytes; a '%' without two hexadecimal digits, or one that would
// end the text early (%00), stays as it is.
std::string Decode(const char* p) {
  std::string out;
  for (; *p; ++p) {
    const int high = p[0] == '%' ? HexValue(p[1]) : -1;
    const int low = high >= 0 ? HexValue(p[2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) {
      out.push_back(*p);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    p += 2;
  }
  return out;
}

}  // namespace

bool NUV_ResourceFolder(const char* location, char* folder, size_t capacity) {
  if (capacity == 0) return false;
  folder[0] = '\0';
  if (!location || !*location) return true;
  std::string path;
  const char* rest = nullptr;
  if (std::strncmp(location, "file://", 7) == 0) {
    rest = location + 7;
    if (std::strncmp(rest, "localhost/", 10) == 0) rest += 9;
  } else if (std::strncmp(location, "file:/", 6) == 0) {
    rest = location + 5;
  }
  if (rest) {
    // An absolute path keeps its leading '/'; only a drive form "/D:" loses it.
    if (rest[0] == '/' && std::isalpha(static_cast<unsigned char>(rest[1])) && rest[2] == ':')
      ++rest;
    path = Decode(rest);
  } else {
    path = location;
  }
  if (path.empty()) return true;
  if (path.back() != '/' && path.back() != '\\') path.push_back('/');
  if (path.size() >= capacity) return false;
  std::memcpy(folder, path.c_str(), path.size() + 1);
  return true;
}
