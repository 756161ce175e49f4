// Readers of T1D tables (families of curves), T3D tables (families of T1D tables) and XY
// tables (matrices of rows and columns).
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "data_services.h"
#include "kormessage.h"
#include "korstring.h"
#include "table_internal.h"

namespace {

// An XY table of up to this many cells is taken however uneven its rows; a larger one may be
// at most twice the size of the numbers its rows hold.
constexpr long long kSmallTableCells = 65536;

// A count read as a real: below 1 (or not a number) prints the negative message with its
// numbers, beyond the int range (with the count so far) the machine-limits message.
template <class... Numbers>
bool CheckedCount(double value, long long soFar, int* count, const char* name, const char* negative,
                  Numbers... numbers) {
  // Written as a negated comparison because NaN fails value >= 1.0 too, while value < 1.0 would
  // let it through.
  if (!(value >= 1.0)) {
    KorFprintf(stderr, negative, numbers...);
    return false;
  }
  // The range is tested on the double first, since converting a number beyond the range of the
  // integer type is undefined. With 2147483000 counted so far, a count of 1000 is refused: INT_MAX
  // - 1000 is 2147482647.
  if (value >= 2147483648.0 || INT_MAX - static_cast<long long>(value) < soFar) {
    ReportLimitFailure(name);
    return false;
  }
  *count = static_cast<int>(value);
  return true;
}

// Whether the rest of the file can hold n (x, y) pairs; else the message of a read that
// ends inside them, given before the count drives an allocation.
bool RoomForPairs(TableRead& read, int n) {
  // 2LL makes the product 64-bit; 2 * n would overflow an int for n above 1073741823.
  if (DataStreamCanHold(read.stream, 2LL * n)) return true;
  KorFprintf(stderr, "Cannot read file '%s'.\n", read.name);
  return false;
}

// Reads n (x, y) pairs into x[start..], y[start..]; false when the file ends inside them.
bool ReadPairs(TableRead& read, double* x, double* y, long long start, int n) {
  double pair[2];
  for (int i = 0; i < n; ++i) {
    if (!ReadTableNumbers(read.stream, pair, 2, nullptr, 0, nullptr, read.header)) {
      KorFprintf(stderr, "Cannot read file '%s'.\n", read.name);
      return false;
    }
    // The arrays must already hold start + n elements; start is where the pairs of earlier slices
    // end.
    x[start + i] = pair[0];
    y[start + i] = pair[1];
  }
  return true;
}

}  // namespace

// Gives the number of slices, or -1 with the outputs released. sizes and sliceValues have one
// element per slice, while x and y join the points of all slices, so a slice starts at the sum of
// the sizes before it.
int rtablemdu(const char* name, int** sizes, double** x, double** sliceValues, double** y,
              const char* const* units) {
  TableRead read(name);
  *sizes = nullptr;
  *x = *sliceValues = *y = nullptr;
  auto fail = [&] {
    Release(sizes);
    Release(x);
    Release(sliceValues);
    Release(y);
    return -1;
  };
  int slices = rtablemd_from_memory(name, sizes, x, sliceValues, y, read.header, kTableCached);
  if (slices < 0) {
    if (!read.Open()) {
      slices = rtablemd_from_memory(name, sizes, x, sliceValues, y, read.header, kTableEmbedded);
      if (slices < 0) {
        KorFprintf(stderr, "\nImpossible to open file '%s'.\n", name);
        return fail();
      }
    } else {
      if (read.EmptyFile() || !read.Header()) return fail();
      TableHeader* h = read.header;
      if (h->format != -1 && !CheckTableFormat(name, kTableFormatT1D, h->format)) return fail();
      int capacity = 0;
      slices = 0;
      long long total = 0;
      double pair[2];
      // Each pass reads a head pair, the slice value and its number of points, and then that many
      // (x, y) pairs. Heads (10, 3) and (20, 2) give sizes 3 and 2, slice values 10 and 20, and a
      // second slice starting at index 3.
      while (ReadTableNumbers(read.stream, pair, 2, nullptr, 0, nullptr, h)) {
        int n = 0;
        // The checks run from left to right: RoomForPairs needs the n that CheckedCount sets, and
        // both come before memory is requested for the slice.
        if (!CheckedCount(pair[1], total, &n, name,
                          "The number of points for slice %d is negative.\n", slices + 1) ||
            !RoomForPairs(read, n))
          return fail();
        if (!StoreItem(sizes, sliceValues, &capacity, slices, n, pair[0]) ||
            !GrowValues(x, total + n) || !GrowValues(y, total + n)) {
          ReportMemoryFailure(name);
          return fail();
        }
        if (!ReadPairs(read, *x, *y, total, n)) return fail();
        ++slices;
        total += n;
      }
      read.Close();
      // The registry gets the numbers in the units of the file, because the conversion comes later
      // and changes these arrays in place. The three units belong to the table values, x and the
      // slice values.
      if (GetTableCacheSetting() == 1) {
        rtablemd_add(name, slices, *sizes, *x, *sliceValues, *y, read.UnitList(3).data(),
                     kTableCached);
        read.CacheTokens();
      }
    }
  }
  // A table without slices has nothing to convert. The total is summed again for tables that came
  // from the registry.
  if (slices >= 1 && units && read.HasUnits()) {
    long long total = 0;
    for (int i = 0; i < slices; ++i) total += (*sizes)[i];
    int report = read.header->conversionReport;
    int points = static_cast<int>(total);
    if (ConvertTableUnits(read.Unit(1), TargetUnit(units, 1), *x, points, "X axis", report) < 0 ||
        ConvertTableUnits(read.Unit(2), TargetUnit(units, 2), *sliceValues, slices, "Y axis",
                          report) < 0 ||
        ConvertTableUnits(read.Unit(0), TargetUnit(units, 0), *y, points, "table", report) < 0)
      return fail();
  }
  return slices;
}

// Adds a level to the T1D layout: parts hold slices, and slices hold points. slicesPerPart and
// partValues have one element per part, pointsPerSlice and sliceValues one per slice over all
// parts. Returns the number of slices over all parts, or -1.
int rtablem3du(const char* name, int* parts, int** pointsPerSlice, int** slicesPerPart, double** x,
               double** sliceValues, double** partValues, double** values,
               const char* const* units) {
  TableRead read(name);
  *parts = -1;
  *pointsPerSlice = *slicesPerPart = nullptr;
  *x = *sliceValues = *partValues = *values = nullptr;
  auto fail = [&] {
    Release(pointsPerSlice);
    Release(slicesPerPart);
    Release(x);
    Release(sliceValues);
    Release(partValues);
    Release(values);
    *parts = -1;
    return -1;
  };
  int slices = rtablem3d_from_memory(name, parts, pointsPerSlice, slicesPerPart, x, sliceValues,
                                     partValues, values, read.header, kTableCached);
  if (slices < 0) {
    if (!read.Open()) {
      slices = rtablem3d_from_memory(name, parts, pointsPerSlice, slicesPerPart, x, sliceValues,
                                     partValues, values, read.header, kTableEmbedded);
      if (slices < 0) {
        KorFprintf(stderr, "\nImpossible to open file '%s'.\n", name);
        return fail();
      }
    } else {
      if (read.EmptyFile() || !read.Header()) return fail();
      TableHeader* h = read.header;
      if (h->format != -1 && !CheckTableFormat(name, kTableFormatT3D, h->format)) return fail();
      int partCapacity = 0;
      int sliceCapacity = 0;
      int partCount = 0;
      slices = 0;
      long long points = 0;
      double pair[2];
      // A part starts with its value and its number of slices; each slice then follows as in a T1D
      // table, with a head pair and its points.
      while (ReadTableNumbers(read.stream, pair, 2, nullptr, 0, nullptr, h)) {
        int m = 0;
        // The slices of all parts are counted together, so their sum has to stay in the int range,
        // not just the count of one part.
        if (!CheckedCount(pair[1], slices, &m, name,
                          "The number of slices for T1D part %d is negative.\n", partCount + 1))
          return fail();
        if (!StoreItem(slicesPerPart, partValues, &partCapacity, partCount, m, pair[0])) {
          ReportMemoryFailure(name);
          return fail();
        }
        // Raised before the slices are read, so that messages about them can use it as the number
        // of the part, counted from 1.
        ++partCount;
        // slices runs on across the parts: with 2 slices in the first part and 3 in the second,
        // the second part owns entries 2 to 4 of pointsPerSlice and sliceValues.
        for (int s = 0; s < m; ++s) {
          double slicePair[2];
          if (!ReadTableNumbers(read.stream, slicePair, 2, nullptr, 0, nullptr, h)) {
            KorFprintf(stderr, "Cannot read file '%s'.\n", name);
            return fail();
          }
          int n = 0;
          if (!CheckedCount(
                  slicePair[1], points, &n, name,
                  "The number of points for slice %d (slice %d in T1D part %d) is negative.\n",
                  slices + 1, s + 1, partCount) ||
              !RoomForPairs(read, n))
            return fail();
          if (!StoreItem(pointsPerSlice, sliceValues, &sliceCapacity, slices, n, slicePair[0]) ||
              !GrowValues(x, points + n) || !GrowValues(values, points + n)) {
            ReportMemoryFailure(name);
            return fail();
          }
          if (!ReadPairs(read, *x, *values, points, n)) return fail();
          ++slices;
          points += n;
        }
      }
      read.Close();
      *parts = partCount;
      if (!h->enciphered) {
        KorFprintf(stdout, "\nNumber of points read from file %s :\n", name);
        KorFprintf(stdout, "%5d x points\n%5d y points\n%5d z points\n\n", static_cast<int>(points),
                   slices, partCount);
      }
      if (GetTableCacheSetting() == 1) {
        rtablem3d_add(name, partCount, slices, *pointsPerSlice, *slicesPerPart, *x, *sliceValues,
                      *partValues, *values, read.UnitList(4).data(), kTableCached);
        read.CacheTokens();
      }
    }
  }
  if (slices >= 1 && units && read.HasUnits()) {
    long long total = 0;
    for (int i = 0; i < slices; ++i) total += (*pointsPerSlice)[i];
    int points = static_cast<int>(total);
    int report = read.header->conversionReport;
    // Units 1, 2 and 3 belong to the points, slices and parts, and unit 0 to the table values. An
    // error in one of them discards the whole table, including arrays already converted.
    if (ConvertTableUnits(read.Unit(1), TargetUnit(units, 1), *x, points, "X axis", report) < 0 ||
        ConvertTableUnits(read.Unit(2), TargetUnit(units, 2), *sliceValues, slices, "Y axis",
                          report) < 0 ||
        ConvertTableUnits(read.Unit(3), TargetUnit(units, 3), *partValues, *parts, "Z axis",
                          report) < 0 ||
        ConvertTableUnits(read.Unit(0), TargetUnit(units, 0), *values, points, "table", report) < 0)
      return fail();
  }
  return slices;
}

// Returns 1 with a matrix stored column by column, or 0 with *rows and *columns at -1. Characters
// in separators divide numbers in addition to tabs.
int rtablexyu(const char* name, int* rows, int* columns, double** values, const char* separators,
              const char* const* units, int unitCount) {
  TableRead read(name);
  *rows = *columns = -1;
  *values = nullptr;
  auto fail = [&] {
    Release(values);
    *rows = *columns = -1;
    return 0;
  };
  if (rtablexy_from_memory(name, rows, columns, values, read.header, kTableCached) < 0) {
    if (!read.Open()) {
      if (rtablexy_from_memory(name, rows, columns, values, read.header, kTableEmbedded) < 0) {
        KorFprintf(stderr, "Impossible to open file '%s'.", name);
        return fail();
      }
    } else {
      if (!read.Header()) return fail();
      TableHeader* h = read.header;
      if (h->format != -1 && !CheckTableFormat(name, kTableFormatXY, h->format)) return fail();
      // The numbers of each row as read, so that memory grows with the file, not with the
      // longest row times the number of rows.
      std::vector<double> numbers;
      std::vector<size_t> rowEnds;
      int columnCount = 0;
      std::string blanks = std::string(separators ? separators : "") + "\t";
      while (ReadTableLine(read.stream, h)) {
        char* line = h->line;
        // Separators become blanks: with ";" among them, "1;2;3" turns into "1 2 3".
        for (char* p = line; *p; ++p)
          if (std::strchr(blanks.c_str(), *p)) *p = ' ';
        // LeadingNumber rejects text that starts with a blank, so without this an indented row
        // would count as empty.
        RemoveLeadingBlanks(line);
        RemoveTrailingBlanks(line);
        int k = 0;
        double v;
        while (LeadingNumber(line, &v, nullptr)) {
          numbers.push_back(v);
          ++k;
          KeepAfterMarker(line);
        }
        // Lines that do not begin with a number, such as blank ones, are no rows and take no place
        // in the matrix.
        if (k == 0) continue;
        if (k > columnCount) columnCount = k;
        rowEnds.push_back(numbers.size());
      }
      read.Close();
      long long cells = static_cast<long long>(rowEnds.size()) * columnCount;
      if (rowEnds.size() > static_cast<size_t>(INT_MAX) || cells > INT_MAX) {
        ReportLimitFailure(name);
        return fail();
      }
      // The table is as wide as its widest row: one long row among many short ones would make
      // it mostly cells no row fills, far more memory than the file holds numbers.
      if (cells > kSmallTableCells && cells > 2 * static_cast<long long>(numbers.size())) {
        // For instance 1000 rows of one number and one row of 1000 make 1001000 cells for 2000
        // numbers, beyond the limit of 4000.
        KorFprintf(stderr,
                   "The rows of file '%s' are too uneven: %d rows of up to %d numbers hold only "
                   "%lld numbers.\n",
                   name, static_cast<int>(rowEnds.size()), columnCount,
                   static_cast<long long>(numbers.size()));
        return fail();
      }
      int rowCount = static_cast<int>(rowEnds.size());
      // Cells that a shorter row leaves unfilled are zero.
      *values = static_cast<double*>(
          std::calloc(static_cast<size_t>(cells > 0 ? cells : 1), sizeof(double)));
      if (!*values) {
        ReportMemoryFailure(name);
        return fail();
      }
      // Turns the row order of the file into columns: with 2 rows, row 1 and column 2 (counted
      // from 0) go to index 2 * 2 + 1 = 5.
      size_t first = 0;
      for (int r = 0; r < rowCount; ++r) {
        size_t end = rowEnds[static_cast<size_t>(r)];
        for (size_t c = 0; first + c < end; ++c)
          (*values)[c * static_cast<size_t>(rowCount) + static_cast<size_t>(r)] =
              numbers[first + c];
        first = end;
      }
      *rows = rowCount;
      *columns = columnCount;
      KorFprintf(stdout, "Read %d rows and %d columns from file %s.\n", rowCount, columnCount,
                 name);
      if (GetTableCacheSetting() == 1) {
        rtablexy_add(name, rowCount, columnCount, *values, read.UnitList(columnCount).data(),
                     kTableCached);
        read.CacheTokens();
      }
    }
  }
  if (units && read.HasUnits()) {
    int report = read.header->conversionReport;
    // Each column has a unit of its own, the first one being unit 0, and lies in one piece of
    // *rows numbers, so it can be converted by itself.
    for (int c = 1; c <= *columns; ++c) {
      std::string label = "column " + std::to_string(c);
      if (ConvertTableUnits(read.Unit(c - 1), TargetUnit(units, unitCount, c - 1),
                            *values + static_cast<size_t>(c - 1) * static_cast<size_t>(*rows),
                            *rows, label.c_str(), report) < 0)
        return fail();
    }
  }
  return 1;
}
