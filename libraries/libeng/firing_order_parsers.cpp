// The text parsers of the engine definition: the firing order and a general integer list.
// Both read digit runs in place, without a working buffer, and saturate instead of
// overflowing, so that no length of text can overrun anything.
#include <cctype>
#include <climits>

#include "engine_globals.h"

namespace {

// Any cylinder number has at most two digits; a longer run is stored as this value, which no
// engine has, so that the firing-order checks refuse it.
constexpr int kOverlongCylinder = 999;

bool IsSeparator(char c) { return c == ' ' || c == ';' || c == '-' || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void eng_parse_firing_order_(const char* text, int* numbers, const int* nbCylinders, int* found,
                             int* status) {
  *found = 0;
  *status = 0;
  const char* c = text;
  while (*c) {
    if (IsSeparator(*c)) {
      ++c;
    } else if (IsDigit(*c)) {
      int value = 0;
      for (; IsDigit(*c); ++c) value = value > kOverlongCylinder ? value : value * 10 + (*c - '0');
      if (value > kOverlongCylinder) value = kOverlongCylinder;
      if (*found < *nbCylinders) numbers[*found] = value;
      ++*found;
    } else {
      *status = 2;
      return;
    }
  }
}

int eng_parse_int_list_(const char* text, int* numbers) {
  int stored = 0;
  const char* c = text;
  while (*c) {
    if (IsSeparator(*c)) {
      ++c;
      continue;
    }
    // One piece, converted like the standard decimal conversion: leading white space, an
    // optional '+', then the leading digits (0 when there are none), held at INT_MAX.
    const char* p = c;
    while (std::isspace(static_cast<unsigned char>(*p)) && !IsSeparator(*p)) ++p;
    if (*p == '+') ++p;
    long long value = 0;
    for (; IsDigit(*p); ++p) value = value >= INT_MAX ? INT_MAX : value * 10 + (*p - '0');
    numbers[stored++] = value > INT_MAX ? INT_MAX : static_cast<int>(value);
    while (*c && !IsSeparator(*c)) ++c;
  }
  return stored;
}
