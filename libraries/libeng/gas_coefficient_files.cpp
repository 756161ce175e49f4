// Readers of the gas data files: number lists into new or given arrays, the seven-value gas
// parameter file, and the multi-range coefficient files of the specific heat (with its
// enthalpy and entropy constants), the viscosity and the thermal conductivity in the NASA
// Glenn forms. Number lists come through the 0-D table reader, line files through the line
// reader; both find compiled-in data under the exact file name.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_gas.h"
#include "korcore.h"
#include "table.h"

namespace {

constexpr int kMaxBounds = 10;

// The lines of a coefficient file without comments, released with the object.
struct CountedLines {
  char** lines = nullptr;
  int count = 0;
  explicit CountedLines(const char* name) {
    const int skipComments = 1;
    lines = rtableml_verbose(name, &count, &skipComments);
  }
  ~CountedLines() {
    if (!lines) return;
    for (int i = 0; i < count; ++i) std::free(lines[i]);
    std::free(lines);
  }
  CountedLines(const CountedLines&) = delete;
  CountedLines& operator=(const CountedLines&) = delete;
};

// Up to `count` (1, 4, 7 or 10) "%le" values of a line; the number matched (0 when none).
int ScanReals(const char* line, double* v, int count) {
  int matched = 0;
  switch (count) {
    case 1:
      matched = std::sscanf(line, "%le", v);
      break;
    case 4:
      matched = std::sscanf(line, "%le %le %le %le", v, v + 1, v + 2, v + 3);
      break;
    case 7:
      matched = std::sscanf(line, "%le %le %le %le %le %le %le", v, v + 1, v + 2, v + 3, v + 4,
                            v + 5, v + 6);
      break;
    case 10:
      matched = std::sscanf(line, "%le %le %le %le %le %le %le %le %le %le", v, v + 1, v + 2, v + 3,
                            v + 4, v + 5, v + 6, v + 7, v + 8, v + 9);
      break;
    default:
      break;
  }
  return matched > 0 ? matched : 0;
}

int ReadError(const char* name) {
  KorFprintf(stderr, "\nError while trying reading %s:\n", name);
  return 2;
}

bool Finite(const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// A range line with too few coefficients: the reason names the range by its bounds.
int RangeError(const char* name, const char* reason, int matched, const double* bounds, int j) {
  ReadError(name);
  KorFprintf(stderr, reason, matched, bounds[j], bounds[j + 1]);
  return 2;
}

int NotFinite(const char* name, int line) {
  ReadError(name);
  KorFprintf(stderr, "\nCounted line %d holds a value that is not a finite number.\n", line);
  return 2;
}

// The boundary temperatures of line 1 must be finite: the laws are evaluated at them. Their
// order is not checked.
int CheckBounds(const char* name, const double* bounds, int n) {
  return Finite(bounds, n) ? 0 : NotFinite(name, 1);
}

double* NewBlock(double** block, int size, int ranges, const double* bounds, int n) {
  auto* values = static_cast<double*>(std::calloc(size, sizeof(double)));
  if (!values) memoryerror("the gas coefficient loaders");
  *block = values;
  values[0] = ranges;
  std::memcpy(values + 1, bounds, sizeof(double) * n);
  return values;
}

// Viscosity or conductivity file: N boundary temperatures, then 4 coefficients per range.
int LoadTransport(const char* name, double** block, const char* property, const char* rangeText) {
  CountedLines file(name);
  if (!file.lines || file.count <= 0) return 2;
  double bounds[kMaxBounds];
  const int n = ScanReals(file.lines[0], bounds, kMaxBounds);
  if (file.count != n) {
    ReadError(name);
    KorFprintf(stderr,
               "\nInconsistent data file: read %d lines instead of %d (=boundTemp-1+1 for "
               "boundTemp=%d boundary temperatures) for %s (comment lines not counted)!\n",
               file.count, n, n, property);
    return 2;
  }
  if (CheckBounds(name, bounds, n)) return 2;
  double* values = NewBlock(block, 5 * n - 3, n - 1, bounds, n);
  for (int j = 0; j < n - 1; ++j) {
    double* range = values + n + 1 + 4 * j;
    const int matched = ScanReals(file.lines[1 + j], range, 4);
    if (matched < 4) return RangeError(name, rangeText, matched, bounds, j);
    if (!Finite(range, 4)) return NotFinite(name, 2 + j);
  }
  return 0;
}

}  // namespace

int EngReadNumbers(const char* name, double** list, int* count) {
  rtable0d(name, count, list);
  return *count > 0 ? 1 : 0;
}

int EngReadNumberList(const char* name, double* destination, int* capacity) {
  int count = 0;
  double* list = nullptr;
  rtable0d(name, &count, &list);
  if (count <= 0) {
    std::free(list);
    KorFprintf(stderr, "\nProblem with file \"%s\".\n", name);
    return 0;
  }
  if (count > *capacity) {
    std::free(list);
    KorFprintf(stderr, "\nToo many values to allocate in file \"%s\".\n", name);
    KorFprintf(stderr, "\nPlease check the file.\n");
    return 0;
  }
  std::memcpy(destination, list, sizeof(double) * count);
  *capacity = count;
  std::free(list);
  return 1;
}

int EngReadExactValues(const char* name, double* destination, const int* expected) {
  int count = 0;
  double* list = nullptr;
  rtable0d(name, &count, &list);
  int result = 0;
  if (count >= 1) {
    if (count != *expected) {
      // The destination is left as it was: it has room for the expected count only.
      KorFprintf(stderr, "\nInconsistent data file: read %d values instead of %d!\n", count,
                 *expected);
    } else {
      std::memcpy(destination, list, sizeof(double) * count);
      result = 1;
    }
  }
  std::free(list);
  return result;
}

int EngLoadGasParams(const char* name, double** block) {
  auto* values = static_cast<double*>(std::calloc(8, sizeof(double)));
  if (!values) memoryerror("EngLoadGasParams");
  *block = values;
  const int expected = 7;
  return EngReadExactValues(name, values + 1, &expected) ? 0 : 2;
}

int EngLoadCpCoefficients(const char* name, double** block) {
  CountedLines file(name);
  if (!file.lines || file.count <= 0) return 2;
  double bounds[kMaxBounds];
  const int n = ScanReals(file.lines[0], bounds, kMaxBounds);
  const int ranges = n - 1;
  if (file.count != 3 * ranges + 1) {
    ReadError(name);
    KorFprintf(stderr,
               "\nInconsistent data file: read %d lines instead of %d (=3*(boundTemp-1)+1 for "
               "boundTemp=%d boundary temperatures) for Cp, h and s (comment lines not "
               "counted)!\n",
               file.count, 3 * ranges + 1, n);
    return 2;
  }
  if (CheckBounds(name, bounds, n)) return 2;
  double* values = NewBlock(block, 10 * n - 8, ranges, bounds, n);
  for (int j = 0; j < ranges; ++j) {
    double* range = values + n + 1 + 9 * j;
    const int line = 1 + 3 * j;
    int matched = ScanReals(file.lines[line], range, 7);
    if (matched < 7)
      return RangeError(name,
                        "\nInconsistent data file: read %d coefficients instead of 7 for Cp in "
                        "temperature range [%.1f - %.1f]!\n",
                        matched, bounds, j);
    matched = ScanReals(file.lines[line + 1], range + 7, 1);
    if (matched < 1)
      return RangeError(name,
                        "\nInconsistent data file: read %d coefficients instead of 1 for h in "
                        "temperature range [%.1f - %.1f]!\n",
                        matched, bounds, j);
    if (ScanReals(file.lines[line + 2], range + 8, 1) < 1) return ReadError(name);
    if (!Finite(range, 9)) return NotFinite(name, line + 1);
  }
  return 0;
}

int EngLoadMuCoefficients(const char* name, double** block) {
  return LoadTransport(name, block, "mu",
                       "\nInconsistent data file: read %d coefficients instead of 4 for mu in "
                       "temperature range [%.1f - %.1f]!\n");
}

int EngLoadLambdaCoefficients(const char* name, double** block) {
  return LoadTransport(name, block, "lambda",
                       "Inconsistent data file: read %d coefficients instead of 4 for lambda in "
                       "temperature range [%.1f - %.1f]!\n");
}
