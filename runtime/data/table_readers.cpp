// Readers of 0D, 1D and nD tables, and the unit conversion of table data.
#include <climits>
#include <cstring>
#include <string>

#include "data_services.h"
#include "kormemory.h"
#include "kormessage.h"
#include "table_internal.h"
#include "units.h"

// Reads one character and pushes it back, so that the header is still read from the start of the
// stream.
bool TableRead::EmptyFile() {
  int c = std::fgetc(stream);
  if (c == EOF) {
    KorFprintf(stderr, "\nFile '%s' is empty?\n", name);
    return true;
  }
  std::ungetc(c, stream);
  return false;
}

bool TableRead::Header() {
  if (ReadTableHeader(stream, header)) return true;
  KorFprintf(stderr, "\nCheck header of file '%s'.\n", name);
  return false;
}

// Lists the first n units in the order of Unit: for curves and grids entry 0 belongs to the table
// values and entry k to axis k. A negative n gives an empty list.
std::vector<const char*> TableRead::UnitList(int n) const {
  std::vector<const char*> list(static_cast<size_t>(n > 0 ? n : 0), nullptr);
  for (int k = 0; k < n; ++k) list[static_cast<size_t>(k)] = Unit(k);
  return list;
}

// Has to follow the add of the same table, because the tokens are attached to the entry found
// under this name and are dropped when there is none.
void TableRead::CacheTokens() const {
  rtable_add_tokens(name, header->format, header->tokens, header->tokenCount, kTableCached);
}

// Accepts a number only at the very first character. For "12.5 m" it gives 12.5 and sets end to
// the rest, " m"; a caller that needs no end passes null.
bool LeadingNumber(const char* text, double* value, const char** end) {
  // The first character is tested because strtod by itself would skip blanks and take words such
  // as "nan". strchr also finds the terminating zero, hence the separate test for empty text.
  if (!std::strchr("+-.0123456789", text[0]) || text[0] == '\0') return false;
  char* stop = nullptr;
  *value = std::strtod(text, &stop);
  if (stop == text) return false;
  if (end) *end = stop;
  return true;
}

// Room for at least one element, since malloc may answer a request for zero bytes with null, which
// callers would take for a failure.
double* NewValues(long long n) {
  return static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
}

int* NewCounts(long long n) {
  return static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(n > 0 ? n : 1)));
}

// On failure the old block stays valid and *values still points to it, so the caller can free it.
// A null *values works as a first allocation, and a smaller n trims the block.
bool GrowValues(double** values, long long n) {
  void* grown = std::realloc(*values, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1));
  if (!grown) return false;
  *values = static_cast<double*>(grown);
  return true;
}

bool GrowCounts(int** counts, long long n) {
  void* grown = std::realloc(*counts, sizeof(int) * static_cast<size_t>(n > 0 ? n : 1));
  if (!grown) return false;
  *counts = static_cast<int*>(grown);
  return true;
}

void ReportMemoryFailure(const char* name) {
  KorFprintf(stderr, "Memory allocation failed when reading '%s'.\n", name);
}

void ReportLimitFailure(const char* name) {
  KorFprintf(stderr,
             "The total number of points (more than %d) in '%s' will reach machine limits.\n",
             INT_MAX, name);
}

// Appends one entry to two parallel arrays that share a capacity, growing both by 10 at a time.
// Callers start from null arrays and capacity 0 and raise index by one per entry, so one step of
// growth is enough.
bool StoreItem(int** counts, double** values, int* capacity, int index, int count, double value) {
  if (index >= *capacity) {
    *capacity += 10;
    if (!GrowCounts(counts, *capacity) || !GrowValues(values, *capacity)) return false;
  }
  (*counts)[index] = count;
  (*values)[index] = value;
  return true;
}

// Converts values in place and returns 1 when they were rewritten, 0 when nothing had to be done
// and -1 on an error; callers test only for a negative result.
int ConvertTableUnits(const char* from, const char* to, double* values, int count,
                      const char* label, int report) {
  if (!from || !*from || !to || !*to || count == 0) return 0;
  if (count < 0) {
    KorFprintf(stderr, "\nNegative array size.\n");
    return -1;
  }
  std::string target(to);
  bool differences = false;
  // With this suffix the target asks for differences, to which the offset does not apply: with
  // factor 1.8 and offset 32, a value of 10 becomes 18 instead of 50.
  size_t cut = target.find(" is_difference");
  if (cut != std::string::npos) {
    target.resize(cut);
    differences = true;
  }
  // Compared after the suffix is cut, so equal units need no conversion for differences either.
  if (target == from || std::strcmp(from, "null") == 0 || target == "null") return 0;
  double factor = 1.0;
  double offset = 0.0;
  if (!GetUnitConversion(from, target.c_str(), &factor, &offset)) {
    if (label)
      KorFprintf(stderr, "\nUnable to convert %s values from '%s' to '%s'\n", label, from,
                 target.c_str());
    else
      KorFprintf(stderr, "\nUnable to convert values from '%s' to '%s'\n", from, target.c_str());
    return -1;
  }
  if (factor == 1.0 && offset == 0.0) return 0;
  for (int i = 0; i < count; ++i)
    values[i] = differences ? factor * values[i] : offset + factor * values[i];
  if (report) {
    if (label)
      KorFprintf(stdout, "\nConverted %s values from '%s' to '%s'\n", label, from, target.c_str());
    else
      KorFprintf(stdout, "\nConverted values from '%s' to '%s'\n", from, target.c_str());
  }
  return 1;
}

// Looks in the cached tables, then for a file, then in the embedded tables, so a file that can be
// opened hides an embedded table of the same name. Failures leave *count at -1; otherwise the
// caller owns *values.
void rtable0du(const char* name, int* count, double** values, const char* const* units) {
  TableRead read(name);
  *count = -1;
  *values = nullptr;
  if (rtable0d_from_memory(name, count, values, kTableCached) < 0) {
    if (!read.Open()) {
      if (rtable0d_from_memory(name, count, values, kTableEmbedded) < 0) {
        KorFprintf(stderr, "\nImpossible to open file '%s'.\n", name);
        return;
      }
    } else {
      if (!read.Header()) return;
      int n = 0;
      int capacity = 4;
      double* list = NewValues(capacity);
      bool ok = list != nullptr;
      // One number per line; the first line that does not begin with one ends the list, whatever
      // follows it.
      while (ok && ReadTableLine(read.stream, read.header)) {
        double v;
        if (!LeadingNumber(read.header->line, &v, nullptr)) break;
        if (n == capacity) ok = GrowValues(&list, capacity *= 2);
        if (ok) list[n++] = v;
      }
      // Trims to the numbers read. A table without numbers still succeeds, with *count 0 and a
      // one-element block.
      if (ok) ok = GrowValues(&list, n);
      if (!ok) {
        std::free(list);
        ReportMemoryFailure(name);
        return;
      }
      read.Close();
      *count = n;
      *values = list;
      if (GetTableCacheSetting() == 1) rtable0d_add(name, n, list, nullptr, kTableCached);
    }
  }
  if (units && read.HasUnits() &&
      ConvertTableUnits(read.Unit(0), TargetUnit(units, 0), *values, *count, nullptr,
                        read.header->conversionReport) < 0) {
    Release(values);
    *count = -1;
  }
}

void rtable0d(const char* name, int* count, double** values) {
  rtable0du(name, count, values, nullptr);
}

namespace {

// The 1D read cycle; units holds unitCount entries.
void ReadCurve(const char* name, int* count, double** x, double** y, const char* const* units,
               int unitCount) {
  TableRead read(name);
  *count = -1;
  *x = *y = nullptr;
  // Hands back no half-read curve: both arrays are released together and *count tells the caller
  // of the failure.
  auto fail = [&] {
    Release(x);
    Release(y);
    *count = -1;
  };
  if (rtable1d_from_memory(name, count, x, y, read.header, kTableCached) < 0) {
    if (!read.Open()) {
      if (rtable1d_from_memory(name, count, x, y, read.header, kTableEmbedded) < 0) {
        KorFprintf(stderr, "\nImpossible to open file '%s'.\n", name);
        return fail();
      }
    } else {
      if (read.EmptyFile() || !read.Header()) return fail();
      TableHeader* h = read.header;
      // A header format of -1 leaves nothing to compare, so only the number of columns and the
      // data decide.
      if (h->format != -1 && !CheckTableFormat(name, kTableFormat1D, h->format)) return fail();
      if (h->columns >= 1 && h->columns != 2) {
        KorFprintf(stderr, "\nFile '%s' contains more than 2 columns.\n", name);
        return fail();
      }
      int n = 0;
      int capacity = 4;
      *x = NewValues(capacity);
      *y = NewValues(capacity);
      bool ok = *x && *y;
      double pair[2];
      while (ok && ReadTableNumbers(read.stream, pair, 2, nullptr, 0, nullptr, h)) {
        if (n == capacity) {
          capacity *= 2;
          ok = GrowValues(x, capacity) && GrowValues(y, capacity);
          if (!ok) break;
        }
        (*x)[n] = pair[0];
        (*y)[n] = pair[1];
        ++n;
      }
      if (ok) ok = GrowValues(x, n) && GrowValues(y, n);
      if (!ok) {
        ReportMemoryFailure(name);
        return fail();
      }
      // Unlike a 0D table, a curve without points is an error.
      if (n == 0) {
        KorFprintf(stderr, "\nFile '%s' has no data.\n", name);
        return fail();
      }
      read.Close();
      *count = n;
      if (!h->enciphered)
        KorFprintf(stdout, "\nNumber of x-y pairs read from file %s : %d\n\n", name, n);
      if (GetTableCacheSetting() == 1) {
        // Stored before the conversion below, together with the units of the file, so that a later
        // fetch can convert the same numbers to other target units.
        rtable1d_add(name, n, *x, *y, read.UnitList(2).data(), kTableCached);
        read.CacheTokens();
      }
    }
  }
  if (units && read.HasUnits()) {
    int report = read.header->conversionReport;
    // Unit 1 describes x and unit 0 describes y. The registry and the file path meet here, so
    // cached curves are converted too.
    if (ConvertTableUnits(read.Unit(1), TargetUnit(units, unitCount, 1), *x, *count, "axis",
                          report) < 0 ||
        ConvertTableUnits(read.Unit(0), TargetUnit(units, unitCount, 0), *y, *count, "table",
                          report) < 0)
      return fail();
  }
}

}  // namespace

void rtable1du(const char* name, int* count, double** x, double** y, const char* const* units) {
  ReadCurve(name, count, x, y, units, 2);
}

void rtable1d(const char* name, int* count, double** x, double** y) {
  rtable1du(name, count, x, y, nullptr);
}

// A *dimension of 1 or more is a demand the table must meet; a smaller one lets the table decide
// and receives the result. The axes come back end to end in one array. Returns 1, or 0 with the
// arrays released.
int rtablendu(const char* name, int* dimension, int** sizes, double** axes, double** values,
              const char* const* units, int unitCount) {
  TableRead read(name);
  *sizes = nullptr;
  *axes = *values = nullptr;
  auto fail = [&] {
    Release(sizes);
    Release(axes);
    Release(values);
    return 0;
  };
  int d = *dimension;
  int found = rtablend_from_memory(name, &d, sizes, axes, values, read.header, kTableCached);
  if (found < 0 && !read.Open()) {
    d = *dimension;
    found = rtablend_from_memory(name, &d, sizes, axes, values, read.header, kTableEmbedded);
    if (found < 0) {
      KorFprintf(stderr, "\nImpossible to open file '%s'.\n", name);
      return fail();
    }
  }
  if (found < 0) {
    if (!read.Header()) return fail();
    TableHeader* h = read.header;
    int format = h->format;
    int headerAxes = format == -1 ? -1 : rtable_format_dim(&format);
    if (*dimension >= 1 && headerAxes != -1 && headerAxes != *dimension) {
      KorFprintf(stderr, "Table dimension does not correspond to input value (%d and %d).\n",
                 headerAxes, *dimension);
      return fail();
    }
    d = *dimension >= 1 ? *dimension : headerAxes;
    if (d < 1) {
      KorFprintf(stderr, "Unable to detect the dimension of the table in file '%s'.\n", name);
      return fail();
    }
    *sizes = NewCounts(d);
    if (!*sizes) {
      ReportMemoryFailure(name);
      return fail();
    }
    // A curve file has no line of axis sizes, so ReadCurve takes over with its own opening of the
    // file and puts the count into sizes[0]. It converts the units too, and this return keeps the
    // conversion below from being applied a second time.
    if (d == 1) {
      read.Close();
      ReadCurve(name, &(*sizes)[0], axes, values, units, unitCount);
      *dimension = 1;
      if (!*axes) return fail();
      return 1;
    }
    if (!ReadTableNumbers(read.stream, nullptr, 0, *sizes, d, nullptr, h)) {
      KorFprintf(stderr, "Cannot read file '%s'.\n", name);
      return fail();
    }
    long long product = 1;
    long long sum = 0;
    for (int k = 0; k < d; ++k) {
      int size = (*sizes)[k];
      if (size < 1) {
        KorFprintf(stderr, "The number of points for axis %d is negative.\n", k + 1);
        return fail();
      }
      sum += size;
      // Tests product * size against INT_MAX by division: for two axes of 50000 points, INT_MAX /
      // 50000 is 42949, less than the product of 50000 so far, and the table is refused.
      if (INT_MAX / size < product || sum > INT_MAX) {
        ReportLimitFailure(name);
        return fail();
      }
      product *= size;
    }
    // Counts that the rest of the file cannot hold fail as their read would, before they
    // drive an allocation: the axes are read before the values are allocated.
    auto readNumbers = [&](double** target, long long count, const char* what) {
      if (!DataStreamCanHold(read.stream, count)) {
        KorFprintf(stderr, "Cannot read %s values from file '%s'.\n", what, name);
        return false;
      }
      *target = NewValues(count);
      if (!*target) {
        ReportMemoryFailure(name);
        return false;
      }
      if (!ReadTableNumbers(read.stream, *target, static_cast<int>(count), nullptr, 0, nullptr,
                            h)) {
        KorFprintf(stderr, "Cannot read %s values from file '%s'.\n", what, name);
        return false;
      }
      return true;
    };
    // Read in the order of the file. A 3 x 4 table has 3 + 4 = 7 axis numbers, followed by 12
    // values.
    if (!readNumbers(axes, sum, "x") || !readNumbers(values, product, "u")) return fail();
    read.Close();
    if (!h->enciphered) {
      KorFprintf(stdout, "\nNumber of points read from file %s : ", name);
      for (int k = 0; k + 1 < d; ++k) KorFprintf(stdout, "%d x ", (*sizes)[k]);
      KorFprintf(stdout, "%d\n", (*sizes)[d - 1]);
    }
    if (GetTableCacheSetting() == 1) {
      rtablend_add(name, d, *sizes, *axes, *values, read.UnitList(d + 1).data(), kTableCached);
      read.CacheTokens();
    }
  }
  *dimension = d;
  if (units && read.HasUnits()) {
    int report = read.header->conversionReport;
    double* stretch = *axes;
    for (int k = 1; k <= d; ++k) {
      std::string label = "axis " + std::to_string(k);
      if (ConvertTableUnits(read.Unit(k), TargetUnit(units, unitCount, k), stretch, (*sizes)[k - 1],
                            label.c_str(), report) < 0)
        return fail();
      stretch += (*sizes)[k - 1];
    }
    long long product = 1;
    for (int k = 0; k < d; ++k) product *= (*sizes)[k];
    if (ConvertTableUnits(read.Unit(0), TargetUnit(units, unitCount, 0), *values,
                          static_cast<int>(product), "table", report) < 0)
      return fail();
  }
  return 1;
}

namespace {

// 2D and 3D readers: the whole axes array in the first axis output, copies of the others.
void ReadGrid(const char* name, int d, int* n[], double** axisOut[], double** values,
              const char* const* units, const char* where) {
  for (int k = 0; k < d; ++k) {
    *n[k] = -1;
    *axisOut[k] = nullptr;
  }
  int dimension = d;
  int* sizes = nullptr;
  double* axes = nullptr;
  if (!rtablendu(name, &dimension, &sizes, &axes, values, units, d + 1)) return;
  *axisOut[0] = axes;
  *n[0] = sizes[0];
  const double* stretch = axes + sizes[0];
  for (int k = 1; k < d; ++k) {
    *n[k] = sizes[k];
    *axisOut[k] =
        static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(sizes[k]), where));
    std::memcpy(*axisOut[k], stretch, sizeof(double) * static_cast<size_t>(sizes[k]));
    stretch += sizes[k];
  }
  // Only sizes is freed; axes now belongs to the caller through the first axis output.
  std::free(sizes);
}

}  // namespace

// *x points to nx + ny numbers, of which the last ny repeat *y. The caller frees *x, *y and
// *values separately.
void rtable2du(const char* name, int* nx, int* ny, double** x, double** y, double** values,
               const char* const* units) {
  int* n[] = {nx, ny};
  double** a[] = {x, y};
  ReadGrid(name, 2, n, a, values, units, "rtable2du");
}

void rtable2d(const char* name, int* nx, int* ny, double** x, double** y, double** values) {
  rtable2du(name, nx, ny, x, y, values, nullptr);
}

// As in the 2D reader, *x carries all axes: for 2, 3 and 4 points it holds 9 numbers, and *y and
// *z are copies of its last 7.
void rtable3du(const char* name, int* nx, int* ny, int* nz, double** x, double** y, double** z,
               double** values, const char* const* units) {
  int* n[] = {nx, ny, nz};
  double** a[] = {x, y, z};
  ReadGrid(name, 3, n, a, values, units, "rtable3du");
}

void rtable3d(const char* name, int* nx, int* ny, int* nz, double** x, double** y, double** z,
              double** values) {
  rtable3du(name, nx, ny, nz, x, y, z, values, nullptr);
}
