// Numeric, trace and visualization helpers.
#include "nuv_helpers.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "nuv_current_instance.h"
#include "text_buffer.h"

namespace {

// Truncates value to an integer in [0, top]; NaN and values below 0 give 0.
int32_t ClampedDigit(double value, int32_t top) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends
  // here.
  if (!(value > 0.0)) return 0;
  // Limiting before the cast matters: converting a double that does not fit int32_t is undefined.
  if (value >= static_cast<double>(top)) return top;
  return static_cast<int32_t>(value);
}

}  // namespace

// If either argument is NaN the comparison is false and b is returned, so a NaN in a is dropped
// and one in b is kept. NUV_MinReal behaves the same way.
double NUV_MaxReal(double a, double b) { return a >= b ? a : b; }
double NUV_MinReal(double a, double b) { return a <= b ? a : b; }
int32_t NUV_MaxInt(int32_t a, int32_t b) { return a >= b ? a : b; }
int32_t NUV_MinInt(int32_t a, int32_t b) { return a <= b ? a : b; }
double NUV_SignReal(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

double NUV_IntPower(double x, int32_t n) {
  // Widened to 64 bits because the negation of INT32_MIN does not fit an int32_t.
  int64_t count = n;
  if (count < 0) {
    // The reciprocal is taken once, before the loop: x = 2, n = -3 multiplies 0.5 three times and
    // gives 0.125. With n = 0 the loop does not run and the result is 1 for any x.
    x = 1.0 / x;
    count = -count;
  }
  double result = 1.0;
  for (int64_t i = 0; i < count; ++i) result *= x;
  return result;
}

double NUV_Power(double a, double b) { return std::pow(a, b); }

double NUV_DotProduct(const double* a, const double* b, uint32_t n) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

int32_t NUV_IsFinite(double x) {
  uint64_t bits;
  // Looks at the bits instead of calculating with x: an exponent field of all ones (0x7FF) marks
  // infinities and NaN.
  std::memcpy(&bits, &x, sizeof bits);
  return ((bits >> 52) & 0x7FF) != 0x7FF ? 1 : 0;
}

void NUV_SwapReals(double* a, double* b) {
  const double t = *a;
  *a = *b;
  *b = t;
}

// The range is half open: refs[to] is not touched, and from >= to does nothing.
void NUV_GatherRange(double* const* refs, double* values, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) values[i] = *refs[i];
}

void NUV_ScatterRange(const double* values, double* const* refs, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) *refs[i] = values[i];
}

void NUV_CopyRefsRange(double* const* srcRefs, double* const* dstRefs, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) *dstRefs[i] = *srcRefs[i];
}

void NUV_SetStartTime(double t) {
  // Without a current instance the time is dropped, and NUV_GetStartTime gives 0.
  if (NUV_CurrentInstance* current = NUV_CurrentInstanceRecord()) current->startTime = t;
}

double NUV_GetStartTime() {
  const NUV_CurrentInstance* current = NUV_CurrentInstanceRecord();
  return current ? current->startTime : 0.0;
}

int32_t NUV_ConstantTrue() { return 1; }

int32_t NUV_GetInitialFlag(const NUV_MessageData* md) { return md ? md->initialization : 0; }

int32_t NUV_LatchModeFlag(NUV_MessageData* md) {
  if (!md) return 0;
  // The request is only ever set here; a later call with stepFlag 0 leaves it standing.
  if (md->stepFlag != 0) md->terminateRequested = 1;
  return md->stepFlag;
}

// Packs the four values into the decimal digits RRGGBBS. For r = 1, g = 0.5, b = 0 and specular =
// 0.5 the digits are 99, 49, 00 and 4, giving 9949004.
double NUV_PackMaterial(double r, double g, double b, double specular) {
  const int32_t kr = ClampedDigit(r * 100.0 - 0.5, 99);
  const int32_t kg = ClampedDigit(g * 100.0 - 0.5, 99);
  const int32_t kb = ClampedDigit(b * 100.0 - 0.5, 99);
  const int32_t s = ClampedDigit(specular * 10.0 - 0.5, 9);
  return kr * 100000.0 + kg * 1000.0 + kb * 10.0 + s;
}

double NUV_ShapeType(const char* name) {
  static const struct {
    const char* name;
    double code;
  } kShapes[] = {{"box", 101},    {"sphere", 102},       {"cylinder", 103}, {"cone", 104},
                 {"pipe", 105},   {"beam", 106},         {"wirebox", 107},  {"gearwheel", 108},
                 {"vector", 109}, {"pipecylinder", 110}, {"spring", 111},   {"tire", 112},
                 {"tyre", 112}};
  if (!name) return 200.0;
  for (const auto& shape : kShapes) {
    if (std::strcmp(name, shape.name) == 0) return shape.code;
  }
  // A name outside the table is read as a number: "7" gives 207, and text without a leading number
  // gives 200. The limits below keep n in the int range where long is wider.
  long n = std::strtol(name, nullptr, 10);
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return 200.0 + static_cast<double>(n);
}

namespace {

// The k-th variable text after the first one, k >= 0 (args points at the first text).
const char* TextAt(va_list args, int32_t k) {
  va_list copy;
  // Walking a copy leaves the caller's args at the first text, so texts can be fetched in any
  // order and repeatedly. k must be below the number of texts passed.
  va_copy(copy, args);
  const char* text = nullptr;
  for (int32_t i = 0; i <= k; ++i) text = va_arg(copy, const char*);
  va_end(copy);
  return text;
}

bool Insertable(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  return n >= 1 && n <= 99;
}

// The trace line in `text` (NUV_MESSAGE_TEXT_MAX characters and the terminator), reported to md.
void TraceLine(char* text, NUV_MessageData* md, const char* text1, const char* text2,
               const char* text3, int32_t count, va_list args) {
  text[0] = '\0';
  nuv::TextBuffer line(text, NUV_MESSAGE_TEXT_MAX + 1, 9999);
  line.AppendCut(text1);
  line.AppendChar(' ');
  line.AppendCut(text2);
  line.AppendCut("s: ");
  line.AppendCut(text3);

  // The mode is the first variable argument and must be read before the texts; reading it leaves
  // args at text 0.
  const int16_t formatMode = static_cast<int16_t>(va_arg(args, int));
  if (formatMode == 0) {
    for (int32_t k = 0; k < count; ++k) {
      const char* text = va_arg(args, const char*);
      if (text && std::strlen(text) <= 98) {
        line.AppendChar(' ');
        line.AppendCut(text);
      }
    }
  } else if (count > 0) {
    // In this mode text 0 is the format and is included in count, so the insertable texts are 1 to
    // count - 1.
    const char* format = TextAt(args, 0);
    if (!format) format = "";
    if (std::strlen(format) >= NUV_MESSAGE_TEXT_MAX) {
      NUV_AssertMessage(0, "Trace: Size of 1. argument is too big! ", md);
      NUV_ReportInfo(line.c_str(), md);
      return;
    }
    // State of the scan: open after a '%', until a character that is neither '%' nor a digit 1 to
    // 9 closes it. With "%1 bar" and text 1 "5", the space triggers the insertion and the line
    // gets "5 bar".
    bool open = false;
    bool anySelected = false;
    int32_t selected = -1;
    char last = '\0';
    // Inserts argument k (1-based after the format).
    const auto insert = [&](int32_t k) {
      // No digit followed the '%', so nothing is inserted.
      if (k < 0) return;
      if (k >= count) {
        NUV_AssertMessage(0, "Trace: Argument number not valid! ", md);
        return;
      }
      const char* text = TextAt(args, k);
      if (Insertable(text)) line.AppendCut(text);
    };
    for (const char* c = format; *c; ++c) {
      last = *c;
      if (!open) {
        if (*c == '%') {
          open = true;
          selected = -1;
        } else {
          line.AppendChar(*c);
        }
      } else if (*c == '%') {
        line.AppendChar('%');
      } else if (*c >= '1' && *c <= '9') {
        // One digit selects; a further digit replaces it.
        selected = *c - '0';
        anySelected = true;
      } else {
        insert(selected);
        line.AppendChar(*c);
        open = false;
      }
    }
    // A placeholder at the very end has no following character to trigger its insertion.
    if (open && last >= '1' && last <= '9') insert(selected);
    // A format that selected nothing gets all its texts appended in order, without separators.
    if (!anySelected) {
      for (int32_t k = 1; k < count; ++k) {
        const char* text = TextAt(args, k);
        if (Insertable(text)) line.AppendCut(text);
      }
    }
  }
  NUV_ReportInfo(line.c_str(), md);
}

// A line without a message record is printed: built on the stack.
[[gnu::noinline]] void TraceOrphanLine(const char* text1, const char* text2, const char* text3,
                                       int32_t count, va_list args) {
  char text[NUV_MESSAGE_TEXT_MAX + 1];
  TraceLine(text, nullptr, text1, text2, text3, count, args);
}

}  // namespace

int32_t NUV_Trace(int32_t enabled, NUV_MessageData* md, const char* text1, const char* text2,
                  const char* text3, int32_t count, ...) {
  // Only the low 16 bits count, so 65536 is off.
  if (static_cast<int16_t>(enabled) == 0) return 1;
  va_list args;
  va_start(args, count);
  // Built in the instance's own text.
  if (md) {
    TraceLine(md->texts.traceLine, md, text1, text2, text3, count, args);
  } else {
    TraceOrphanLine(text1, text2, text3, count, args);
  }
  va_end(args);
  return 1;
}
