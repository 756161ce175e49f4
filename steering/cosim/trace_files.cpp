// Results tables, result file names, numeric text readers, the root-switch file, traces.
#include "nuv_trace_files.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nuv_helpers.h"
#include "nuv_solver.h"

namespace {

// Writes result tables, root counts and event traces as text and reads numeric text back. Result
// headers and lines are built from up to three tab-separated groups, and the caller must pass
// matching counts to both for the columns to agree. The readers build on NUV_ReadLine, which grows
// the caller's buffer to fit a line; the functions above it sort lines into comments, numbers and
// others. Nothing is kept between calls except in the buffers, arrays and files that the caller
// hands in.
constexpr const char* kSeparators = " \t\r";

// The whole token must be consumed: "1.5" passes, "1.5x" and an empty token do not. strtod also
// takes forms such as "inf" and "nan", and its decimal point follows the current locale.
bool IsNumber(const char* token) {
  char* end = nullptr;
  std::strtod(token, &end);
  return end != token && *end == '\0';
}

// Number tokens of a line (the line is cut into tokens in place).
int32_t CountNumbers(char* line, double* values) {
  // With values null this only counts, so a caller can size the array first and fill it in a
  // second pass. strtok_r writes terminators into the line, so each pass needs the uncut text.
  int32_t count = 0;
  char* save = nullptr;
  for (char* token = strtok_r(line, kSeparators, &save); token;
       token = strtok_r(nullptr, kSeparators, &save)) {
    // Words between numbers are skipped without ending the line: "a 1 b 2" yields two values.
    if (!IsNumber(token)) continue;
    if (values) values[count] = std::strtod(token, nullptr);
    ++count;
  }
  return count;
}

// A single column gets the bare name. With count 3, base x gives x0, x1 and x2, with tabs between
// them and none at the end, so the caller decides what follows.
void PrintGroupNames(FILE* file, const char* base, int32_t count) {
  if (count <= 1) {
    std::fprintf(file, "%s", base ? base : "");
    return;
  }
  for (int32_t k = 0; k < count - 1; ++k) std::fprintf(file, "%s%d\t", base ? base : "", k);
  std::fprintf(file, "%s%d", base ? base : "", count - 1);
}

// The formats are built at run time, so 3 decimals give "%.3f". Null values print nothing, but a
// count of 0 or less still prints values[0], so an array that is not null must hold at least one
// element.
void PrintGroupValues(FILE* file, const double* values, int32_t count, int32_t decimals) {
  char tabbed[32];
  char plain[32];
  std::snprintf(tabbed, sizeof tabbed, "%%.%df\t", decimals);
  std::snprintf(plain, sizeof plain, "%%.%df", decimals);
  if (!values) return;
  if (count <= 0) {
    std::fprintf(file, plain, values[0]);
    return;
  }
  for (int32_t k = 0; k < count - 1; ++k) std::fprintf(file, tabbed, values[k]);
  std::fprintf(file, plain, values[count - 1]);
}

}  // namespace

// A negative index gives the plain name; otherwise the number is index + 1, so index 4 turns
// results.csv into results5.csv. The buffer must hold NUV_RESULT_NAME_SIZE characters, and a
// longer base is cut to fit.
void NUV_ResultFileName(char* buffer, const char* base, int32_t index) {
  constexpr size_t size = NUV_RESULT_NAME_SIZE;
  // Widened before the addition, since the largest int32_t plus one would overflow.
  const long long number = static_cast<long long>(index) + 1;
  if (!base) {
    if (index < 0) {
      std::snprintf(buffer, size, "outputs.txt");
    } else {
      std::snprintf(buffer, size, "outputs%lld.txt", number);
    }
    return;
  }
  std::snprintf(buffer, size, "%s", base);
  if (index < 0) return;
  char digits[24];
  const size_t d = static_cast<size_t>(std::snprintf(digits, sizeof digits, "%lld", number));
  const size_t length = std::strlen(buffer);
  const char* dot = std::strrchr(buffer, '.');
  const char* slash = std::strrchr(buffer, '/');
  const char* backslash = std::strrchr(buffer, '\\');
  const char* separator = slash > backslash ? slash : backslash;
  // The dot must come after the last path separator: in out.d/run it belongs to the directory, and
  // the number goes to the end of the name.
  const bool hasExtension = dot && (!separator || dot > separator);
  if (!hasExtension) {
    // In a full buffer the digits replace the end of the name, so that files of different index
    // stay distinct. Copying d + 1 characters brings the terminator along.
    const size_t at = length + d < size ? length : size - 1 - d;
    std::memcpy(buffer + at, digits, d + 1);
    return;
  }
  // Saved first, because the digits are written over the place where the extension stands.
  char extension[NUV_RESULT_NAME_SIZE];
  std::snprintf(extension, sizeof extension, "%s", dot);
  const size_t extensionLength = std::strlen(extension);
  size_t stem = static_cast<size_t>(dot - buffer);
  // The number goes before the extension; a name too long for it loses the end of its stem.
  if (stem + d + extensionLength >= size)
    stem = size - 1 > d + extensionLength ? size - 1 - d - extensionLength : 0;
  std::memcpy(buffer + stem, digits, d);
  std::memcpy(buffer + stem + d, extension, extensionLength + 1);
}

// The first group is written whatever its count, while the second and third appear only with a
// positive count and bring their own leading tab. NUV_WriteResultLine follows the same rule.
void NUV_WriteResultHeader(FILE* file, const char* base1, const char* base2, const char* base3,
                           int32_t count1, int32_t count2, int32_t count3) {
  if (!file) return;
  PrintGroupNames(file, base1, count1);
  if (count2 > 0) {
    std::fputc('\t', file);
    PrintGroupNames(file, base2, count2);
  }
  if (count3 > 0) {
    std::fputc('\t', file);
    PrintGroupNames(file, base3, count3);
  }
  std::fputc('\n', file);
}

// A missing name or unit is printed as empty text, so the column keeps its place.
void NUV_WriteVariableHeader(FILE* file, const NUV_OutputEntry* records, int32_t count) {
  if (!file || !records) return;
  std::fprintf(file, "t [s]");
  for (int32_t k = 0; k < count; ++k)
    std::fprintf(file, "\t%s [%s]", records[k].name ? records[k].name : "",
                 records[k].unit ? records[k].unit : "");
  std::fputc('\n', file);
}

void NUV_WriteResultLine(FILE* file, const double* values1, const double* values2,
                         const double* values3, int32_t count1, int32_t count2, int32_t count3,
                         int32_t decimals1, int32_t decimals2, int32_t decimals3) {
  if (!file) return;
  PrintGroupValues(file, values1, count1, decimals1);
  if (count2 > 0) {
    std::fputc('\t', file);
    PrintGroupValues(file, values2, count2, decimals2);
  }
  if (count3 > 0) {
    std::fputc('\t', file);
    PrintGroupValues(file, values3, count3, decimals3);
  }
  std::fputc('\n', file);
}

// The value type selects the output array, and the index is checked against the size of that array
// before it is used. An unknown type or an index out of range writes no column.
void NUV_WriteVariableLine(FILE* file, const NUV_OutputEntry* records, const NUV_SystemData* sd,
                           int32_t count, int32_t timeDecimals, int32_t valueDecimals) {
  if (!file || !records || !sd) return;
  char timeFormat[32];
  char valueFormat[32];
  std::snprintf(timeFormat, sizeof timeFormat, "%%.%df", timeDecimals);
  // The tab is part of the value format, since the time always stands before the first value.
  std::snprintf(valueFormat, sizeof valueFormat, "\t%%.%df", valueDecimals);
  std::fprintf(file, timeFormat, sd->time);
  const NUV_ModelSizes& s = sd->size;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = records[k].index;
    switch (records[k].valueType) {
      case NUV_TYPE_INT:
        if (i >= 0 && i < s.niy) std::fprintf(file, "\t%d", sd->y.ints[i]);
        break;
      case NUV_TYPE_REAL:
        if (i >= 0 && i < s.nry) std::fprintf(file, valueFormat, sd->y.reals[i]);
        break;
      case NUV_TYPE_STRING:
        if (i >= 0 && i < s.nsy)
          std::fprintf(file, "\t%s", sd->y.strings[i] ? sd->y.strings[i] : "");
        break;
      default:
        break;
    }
  }
  std::fputc('\n', file);
}

// Only positive entries count, so -1 means a null array, an empty one or one without a positive
// entry. The strict comparison keeps the lowest index on a tie: {2, 5, 5} gives 1.
int32_t NUV_IndexOfMaximum(const int32_t* values, int32_t n) {
  int32_t best = -1;
  for (int32_t i = 0; values && i < n; ++i)
    if (values[i] > 0 && (best < 0 || values[i] > values[best])) best = i;
  return best;
}

// Lists the roots by falling count, setting each to zero once written, so the caller's array is
// used up. For {0, 3, 7} the file has zero(2) with 7, zero(1) with 3, the sum 10 and "2 from 3
// roots switched". The result is EOF when the file cannot be opened, otherwise that of fclose,
// which also reports a failed final flush.
int32_t NUV_WriteRootCounts(const char* fileName, int32_t* counts, int32_t n) {
  FILE* file = std::fopen(fileName, "w+");
  if (!file) return EOF;
  long long sum = 0;
  int32_t lines = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = NUV_IndexOfMaximum(counts, n);
    if (i < 0) break;
    std::fprintf(file, "zero(%d)\t%d\n", i, counts[i]);
    sum += counts[i];
    counts[i] = 0;
    ++lines;
  }
  std::fprintf(file, "Sum = %lld\n", sum);
  std::fprintf(file, "%d from %d roots switched\n", lines, n);
  return std::fclose(file);
}

// Multiplies by ten until the value is an integer within rounding: 0.125 becomes 1.25, 12.5 and
// 125, which gives 3. NaN and infinity return 0.
int32_t NUV_DecimalPlaces(double x) {
  if (!std::isfinite(x)) return 0;
  // The bound scales with |x|, so a negative value ends the search as well.
  double b = 3e-16 * std::fabs(x);
  // ceil(v - 0.5) is the nearest integer, with halves going down.
  auto near = [](double v, double bound) { return std::fabs(v - std::ceil(v - 0.5)) <= bound; };
  int32_t count = 0;
  // The cap ends the search even when no multiple comes close enough to an integer.
  while (!near(x, b) && count < 340) {
    x *= 10.0;
    b *= 10.0;
    ++count;
  }
  return count;
}

// Returns 0 with a line, -1 at the end of the file or on null arguments, and 1 when memory runs
// out. The buffer must be null or come from malloc, because realloc may move it; it stays the
// caller's to free. The newline is removed.
int32_t NUV_ReadLine(char** buffer, int32_t* length, FILE* file) {
  if (!buffer || !length || !file) return -1;
  if (!*buffer || *length < 2) {
    char* grown = static_cast<char*>(std::realloc(*buffer, 64));
    if (!grown) return 1;
    *buffer = grown;
    *length = 64;
  }
  if (!std::fgets(*buffer, *length, file)) return -1;
  size_t used = std::strlen(*buffer);
  while (!std::strchr(*buffer, '\n')) {
    // A last line without a newline is still returned. The size limit keeps the doubling within
    // int32_t.
    if (std::feof(file) || *length > INT32_MAX / 2) break;
    const int32_t doubled = *length * 2;
    char* grown = static_cast<char*>(std::realloc(*buffer, static_cast<size_t>(doubled)));
    if (!grown) return 1;
    *buffer = grown;
    *length = doubled;
    // Reading goes on at the old terminator, so the pieces join without a gap.
    if (!std::fgets(*buffer + used, static_cast<int>(*length - used), file)) break;
    used += std::strlen(*buffer + used);
  }
  char* feed = std::strchr(*buffer, '\n');
  if (feed) *feed = '\0';
  return 0;
}

// Returns how many numbers the next line with any number holds. A result of 0 means a comment when
// *comment is 1, and otherwise the end or a failure. The caller frees *values, which can be null
// despite a positive count if its allocation failed.
int32_t NUV_ReadDataLine(char** buffer, int32_t* length, FILE* file, double** values,
                         int32_t* comment) {
  if (comment) *comment = 0;
  if (values) *values = nullptr;
  if (!file) return 0;
  while (NUV_ReadLine(buffer, length, file) == 0) {
    char* line = *buffer;
    if (std::strncmp(line, "//", 2) == 0) {
      if (comment) *comment = 1;
      return 0;
    }
    const size_t bytes = std::strlen(line) + 1;
    // Counting cuts the text apart, so it works on a copy and leaves the line whole for the second
    // pass.
    char* copy = static_cast<char*>(std::malloc(bytes));
    if (!copy) return 0;
    std::memcpy(copy, line, bytes);
    const int32_t count = CountNumbers(copy, nullptr);
    std::free(copy);
    if (count == 0) continue;
    if (values) {
      *values = static_cast<double*>(std::calloc(static_cast<size_t>(count), sizeof(double)));
      if (*values) CountNumbers(line, *values);
    }
    return count;
  }
  return 0;
}

// Comment lines count as well; of the others, only the first token decides, so a line that starts
// with a word is left out.
int32_t NUV_CountDataLines(FILE* file) {
  if (!file) return 0;
  const long start = std::ftell(file);
  char* buffer = static_cast<char*>(std::malloc(64));
  int32_t length = 64;
  int32_t count = 0;
  if (buffer) {
    int32_t r;
    while ((r = NUV_ReadLine(&buffer, &length, file)) == 0) {
      if (std::strncmp(buffer, "//", 2) == 0) {
        ++count;
        continue;
      }
      char* save = nullptr;
      const char* first = strtok_r(buffer, kSeparators, &save);
      if (first && IsNumber(first)) ++count;
    }
    std::free(buffer);
  }
  // Puts the file back where it was, so the caller can read the counted lines afterwards.
  std::fseek(file, start, SEEK_SET);
  return count;
}

// Prints at most once per second of processor time as measured by clock(), unless forced or called
// without a last time. The carriage return lets each print overwrite the one before.
void NUV_PrintProgress(clock_t* last, double t, double tEnd, int32_t force) {
  const clock_t now = std::clock();
  if (!force && last && (now - *last) * 1000 / CLOCKS_PER_SEC < 1000) return;
  std::printf("%.3f / %.3f\r", t, tEnd);
  std::fflush(stdout);
  if (last) *last = now;
}

// Stores the new signs even without a file, so the next call compares with this pass. The result
// is 1 if any sign changed.
int32_t NUV_TraceZeroSigns(const double* values, double* oldSigns, int32_t n, FILE* file,
                           uint32_t step) {
  int32_t changed = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double sign = NUV_SignReal(values[i]);
    if (sign != oldSigns[i]) {
      if (file)
        std::fprintf(file, "Event Iteration step %u: sign_zero(%d) = %g\told_sign_zf = %g\n", step,
                     i, sign, oldSigns[i]);
      changed = 1;
    }
    oldSigns[i] = sign;
  }
  return changed;
}

// Only compares and reports: unlike the sign trace, it leaves the previous values for the caller
// to update.
int32_t NUV_TraceDiscreteValues(const NUV_SystemData* sd, int32_t nInt, int32_t nReal, FILE* file,
                                uint32_t step) {
  if (!sd) return 0;
  int32_t changed = 0;
  for (int32_t i = 0; i < nInt; ++i) {
    if (sd->z.ints[i] == sd->pre_z.ints[i]) continue;
    if (file)
      std::fprintf(file, "Event Iteration step %u: z_int[%d] = %i\tpre_z_int = %i\n", step, i,
                   sd->z.ints[i], sd->pre_z.ints[i]);
    changed = 1;
  }
  for (int32_t i = 0; i < nReal; ++i) {
    const double now = sd->z.reals[i];
    const double pre = sd->pre_z.reals[i];
    if (now == pre) continue;  // NaN compares unequal: it counts as a change
    if (file)
      std::fprintf(file, "Event Iteration step %u: z_real[%d] = %.12f\tpre_z_real = %.12f\n", step,
                   i, now, pre);
    changed = 1;
  }
  return changed;
}

// Counters and step size restart at zero, but the order and the scale restart at 1.
void NUV_ResetStatistics(NUV_SolverStatistics* stats, int32_t nStates) {
  stats->lastOrder = 1;
  stats->statsScale = 1.0;
  stats->statsStates = nStates;
  stats->validSteps = stats->eventPasses = stats->stateEvents = stats->jacobians = 0;
  stats->codeGenerations = stats->decompositions = stats->solves = 0;
  stats->statsStep = 0.0;
  stats->lastErrTestFails = stats->discardedSteps = stats->residualCalls = 0;
  stats->spare[0] = stats->spare[1] = 0;
  stats->groups = 0;
}

int32_t NUV_FixedFour() { return 4; }
