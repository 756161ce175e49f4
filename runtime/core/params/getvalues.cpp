#include "getvalues.h"

#include <cstdlib>
#include <cstring>

#include "global_params.h"
#include "korexit.h"
#include "valuestreams.h"

namespace {

// The process-wide line buffers of the two stream readers.
KeptLineBuffer numericLine;
KeptLineBuffer textLine;

// Evaluates one value into reals[k] (k < n) or integers[k - n]; false when it does not
// evaluate or an integer target cannot hold it.
bool StoreValue(const char* text, int k, double* reals, int n, int* integers) {
  double value = 0.0;
  if (!EvaluateWithGlobalParams(DecodeValueText(text), &value)) return false;
  if (k < n) {
    reals[k] = value;
    return true;
  }
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  integers[k - n] = static_cast<int>(value);  // truncated toward zero
  return true;
}

}  // namespace

int GetNumericValues(FILE* stream, double* reals, int n, int* integers, int m,
                     const char* message) {
  for (int k = 0; k < n + m; ++k) {
    char* line = korfgets(stream, &numericLine.text, &numericLine.capacity);
    if (line) {
      size_t length = std::strlen(line);
      while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    }
    if (!line || !StoreValue(line, k, reals, n, integers)) {
      if (message) KorFatalError(message);
      return 0;
    }
  }
  return 1;
}

int GetTextValues(FILE* stream, char** texts, int n, const char* message) {
  for (int i = 0; i < n; ++i) {
    char* line = korfgetline(stream, &textLine.text, &textLine.capacity, 0);
    char* expanded = line ? ExpandWithGlobalParams(DecodeValueText(line)) : nullptr;
    if (!expanded) {
      KorFatalError(message);
      return i;
    }
    std::free(texts[i]);
    texts[i] = expanded;
  }
  return n;
}

int GetNumericValuesFromStrings(const char* const* texts, int* position, double* reals, int n,
                                int* integers, int m, const char* message) {
  if (!texts || !position) return 0;
  for (int k = 0; k < n + m; ++k) {
    const char* text = texts[(*position)++];
    if (!StoreValue(text, k, reals, n, integers) && message) KorFatalError(message);
  }
  return m;
}

int GetTextValuesFromStrings(const char* const* texts, int* position, char** values, int n) {
  if (!texts || !position) return 0;
  for (int i = 0; i < n; ++i) {
    const char* text = texts[*position + i];
    // A text that cannot be expanded (reported) leaves the entry as it was.
    char* expanded = text ? ExpandWithGlobalParams(DecodeValueText(text)) : nullptr;
    if (!expanded) continue;
    std::free(values[i]);
    values[i] = expanded;
  }
  *position += n;
  return n;
}
