// Solver settings: defaults and the plain-text settings file.
#include "nuv_settings.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Fills a solver settings record with built-in values and then lets a text file override single
// fields by name. A constant table pairs each accepted key with the byte offset and storage kind
// of its field, so the reader needs no code per setting. Each usable line is split into key and
// number, the key is looked up without regard to case, and the number is written at the offset
// found. Fields the file does not name keep what they held, so the defaults must be set before the
// file is read.
void NUV_DefaultSettings(NUV_SolverSettings* s) {
  if (!s) return;
  s->tStart = 0.0;
  s->tStop = 6.0;
  s->dtMin = 1e-8;
  s->dtMax = 0.06;
  s->spareTolerance = 1e-12;
  s->absTol = 1e-5;
  s->relTol = 1e-7;
  s->dtProtMin = 0.001;
  s->mode = 1;
  s->stopTimeDefined = 1;
  s->zeros = 1;
  s->EventHandlingMode = 0;
  s->saveMode = 1;
  s->traceOn = 1.0;
  s->limitdtMin = 0;
  s->effJac = 2;
  s->parJac = 0;
  s->maxOrder = 5;
  s->blockTol = 1e-7;
  s->blockLinSolv = 0;
  s->threadLimit = -1;
  s->ignoreMinMax = 0;
  s->minmax = 0;
  s->hysteresis = 1;
  s->scaleEpsilon = 1;
  s->adaptEpsilon = 1;
  s->epsilon = 1e-10;
  s->maxEpsilon = 1e-4;
  s->adaptThreshold = 5;
  s->adaptFactor = 10;
  s->assertOn = 1;
  s->assertTraceOn = 0;
}

// Null sorts before any text and equals only null. The casts to unsigned char matter because
// tolower is undefined for negative char values.
int NUV_CompareNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    const int ca = std::tolower(static_cast<unsigned char>(*a));
    const int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

namespace {

enum class Kind { Real, Int32, Int16 };

struct SettingKey {
  const char* name;
  std::size_t offset;
  Kind kind;
};

// The field name serves both as key text and for offsetof, so renaming a field also renames its
// key in settings files. The kind must match the field's declared type, because it alone decides
// how many bytes are written.
#define NUV_KEY(field, kind) \
  { #field, offsetof(NUV_SolverSettings, field), Kind::kind }
constexpr SettingKey kKeys[] = {
    NUV_KEY(tStart, Real),
    NUV_KEY(tStop, Real),
    NUV_KEY(dtMin, Real),
    NUV_KEY(dtMax, Real),
    NUV_KEY(absTol, Real),
    NUV_KEY(relTol, Real),
    NUV_KEY(dtProtMin, Real),
    NUV_KEY(mode, Int32),
    NUV_KEY(stopTimeDefined, Int32),
    NUV_KEY(zeros, Int32),
    NUV_KEY(EventHandlingMode, Int32),
    NUV_KEY(saveMode, Int32),
    NUV_KEY(traceOn, Real),
    NUV_KEY(limitdtMin, Int32),
    NUV_KEY(effJac, Int32),
    NUV_KEY(parJac, Int32),
    NUV_KEY(maxOrder, Int32),
    NUV_KEY(blockTol, Real),
    NUV_KEY(blockLinSolv, Int32),
    NUV_KEY(threadLimit, Int32),
    NUV_KEY(ignoreMinMax, Int32),
    NUV_KEY(minmax, Int32),
    NUV_KEY(hysteresis, Int32),
    NUV_KEY(scaleEpsilon, Int32),
    NUV_KEY(adaptEpsilon, Int32),
    NUV_KEY(epsilon, Real),
    NUV_KEY(maxEpsilon, Real),
    NUV_KEY(adaptThreshold, Int32),
    NUV_KEY(adaptFactor, Int32),
    NUV_KEY(assertOn, Int16),
    NUV_KEY(assertTraceOn, Int16),
};
#undef NUV_KEY

void Apply(NUV_SolverSettings* s, const SettingKey& key, double number) {
  char* field = reinterpret_cast<char*>(s) + key.offset;
  switch (key.kind) {
    case Kind::Real:
      std::memcpy(field, &number, sizeof number);
      break;
    case Kind::Int32: {
      // The number is truncated, not rounded, so 2.9 is stored as 2.
      const int32_t v = NUV_TruncateToInt32(number);
      std::memcpy(field, &v, sizeof v);
      break;
    }
    case Kind::Int16: {
      const int16_t v = static_cast<int16_t>(NUV_TruncateToInt32(number));
      std::memcpy(field, &v, sizeof v);
      break;
    }
  }
}

}  // namespace

// Returns the number of lines whose key was found, so a key given twice counts twice and the later
// value stays.
int NUV_ReadSettingsFile(FILE* file, NUV_SolverSettings* settings) {
  if (!file || !settings) return 0;
  // The line buffer holds the whole rest of the file; a stream that cannot seek gets a
  // modest buffer, and a very short file still leaves room for one character and the end.
  long length = -1;
  const long here = std::ftell(file);
  if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
    // The seek serves only to measure the file; the position is put back so that reading starts
    // where the caller left the stream.
    length = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
  }
  std::vector<char> line(static_cast<std::size_t>(length >= 2 ? length : 256), '\0');

  int applied = 0;
  double number = 0.0;
  while (std::fgets(line.data(), static_cast<int>(line.size()), file)) {
    char* text = line.data();
    const std::size_t sep = std::strcspn(text, "=\t\n\r");
    if (sep == 0 || text[sep] == '\0') continue;  // starts with a separator, or has none
    double parsed;
    if (std::sscanf(text + sep + 1, "%lg", &parsed) == 1) number = parsed;
    text[sep] = '\0';
    // Blanks before the separator are cut off: in "dtMax = 0.01" the separator is at index 6 and
    // the key shrinks to "dtMax". Leading blanks stay, so an indented key matches nothing.
    std::size_t end = sep;
    while (end > 1 && text[end - 1] == ' ') text[--end] = '\0';
    // An unknown key falls through the loop, changing and counting nothing.
    for (const SettingKey& key : kKeys) {
      if (NUV_CompareNoCase(text, key.name) == 0) {
        Apply(settings, key, number);
        ++applied;
        break;
      }
    }
  }
  return applied;
}
