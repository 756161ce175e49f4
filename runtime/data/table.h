// Data tables: the in-memory table registry, table files and their readers.
//
// Tables are registered under their file names: compiled-in data by the generated model
// (origin 1, the ..._add_embedded calls) and copies of files already read (origin 2, the
// cache). A reader takes the cached copy first, then the file, and the compiled-in copy
// only when the file cannot be opened; it converts units when the caller asks, and hands
// out new arrays that the caller frees.
//
//     int n;  double *x, *y;
//     const char* units[] = {"Nm", "rad/s"};      // values, then axis 1
//     rtable1du("torque.txt", &n, &x, &y, units);  // n = -1 on failure
//
// Messages go to the error stream; count messages and conversion reports to stdout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- Formats -------------------------------------------------------------------------------
enum TableFormat : int32_t {
  kTableFormatNone = -1,
  kTableFormat1D = 0,  // 0..7: 1D..8D
  kTableFormat8D = 7,
  kTableFormatT1D = 8,
  kTableFormatXY = 9,
  kTableFormat0D = 10,
  kTableFormatT3D = 11,
  kTableFormatRsm = 12,
  kTableFormatMultiLines = 13,
};

enum TableOrigin : int32_t { kTableEmbedded = 1, kTableCached = 2 };

struct TableHeader {
  int32_t format;   // TableFormat; -1 until a format line is read
  int32_t rows;     // -1 when absent
  int32_t columns;  // -1 when absent
  char** units;     // 0: values, k: axis k (XY: k-1 is column k)
  int32_t unitCount;
  char** tokens;  // k-1: axis k (XY: column k)
  int32_t tokenCount;
  int32_t enciphered;
  char* cipherFirst;  // belong to decoding enciphered tables, which is not supported
  char* cipherSecond;
  char* line;  // current line
  int32_t lineCapacity;
  int32_t conversionReport;  // 1: conversions of this table are announced on stdout
};

TableHeader* NewTableHeader();
void FreeTableHeader(TableHeader* header);

// --- Registry --------------------------------------------------------------------------------
struct Table0dData {
  int32_t count;
  double* values;
};
struct TableNdData {
  int32_t dimension;
  int32_t* sizes;
  double* axes;    // axis 1, then axis 2, ...
  double* values;  // first axis fastest
};
struct TableT1dData {
  int32_t slices;
  int32_t* sizes;
  double* x;
  double* sliceValues;
  double* y;
  int32_t total;
};
struct TableT3dData {
  int32_t slices;  // of all parts together
  int32_t parts;
  int32_t* pointsPerSlice;
  int32_t* slicesPerPart;
  double* x;
  double* sliceValues;
  double* partValues;
  double* values;
  int32_t totalPoints;
  int32_t totalSlices;
};
struct TableLinesData {
  int32_t count;
  char** lines;
};
struct TableXyData {
  int32_t rows;
  int32_t columns;
  double* values;  // column after column
};

struct RegisteredTable {
  char* name;
  char* firstContext;
  char* secondContext;
  char** units;
  int32_t unitCount;
  char** tokens;
  int32_t tokenCount;
  int32_t origin;
  union {
    Table0dData d0;
    TableNdData nd;
    TableT1dData t1d;
    TableT3dData t3d;
    TableLinesData lines;
    TableXyData xy;
  };
};

enum TableKind : int32_t {
  kTableKind0d,
  kTableKindNd,
  kTableKindT1d,
  kTableKindT3d,
  kTableKindLines,
  kTableKindXy,
  kTableKindCount
};

struct RegisteredTableList {
  int32_t count;
  int32_t capacity;  // grows by 5
  RegisteredTable** entries;
};

struct AddFunctionTable {
  int (*add0d)(const char* name, int count, const double* values);
  int (*addNd)(const char* name, int dimension, const int* sizes, const double* axes,
               const double* values, const char* const* units);
  int (*addMd)(const char* name, int slices, const int* sizes, const double* x,
               const double* sliceValues, const double* y, const char* const* units);
  int (*addM3d)(const char* name, int parts, int slices, const int* pointsPerSlice,
                const int* slicesPerPart, const double* x, const double* sliceValues,
                const double* partValues, const double* values, const char* const* units);
  int (*addMultiLine)(const char* name, const char* const* lines, int count);
  int (*addXy)(const char* name, int rows, int columns, const double* values,
               const char* const* units);
};

struct TableRegistry {
  RegisteredTableList lists[kTableKindCount];
  // Context pair of the decoding of enciphered tables; never set, since enciphered tables
  // are refused.
  char* firstContext;
  char* secondContext;
  AddFunctionTable addFunctions;
};

TableRegistry* GetTableRegistry();

// Adding: the 1-based handle of the new entry in the list of its kind.
int rtable0d_add(const char* name, int count, const double* values, const char* const* units,
                 int origin);
int rtablend_add(const char* name, int dimension, const int* sizes, const double* axes,
                 const double* values, const char* const* units, int origin);
int rtable1d_add(const char* name, int count, const double* x, const double* y,
                 const char* const* units, int origin);
int rtablemd_add(const char* name, int slices, const int* sizes, const double* x,
                 const double* sliceValues, const double* y, const char* const* units, int origin);
int rtablem3d_add(const char* name, int parts, int slices, const int* pointsPerSlice,
                  const int* slicesPerPart, const double* x, const double* sliceValues,
                  const double* partValues, const double* values, const char* const* units,
                  int origin);
int rtable_multi_line_add(const char* name, const char* const* lines, int count, int origin);
int rtablexy_add(const char* name, int rows, int columns, const double* values,
                 const char* const* units, int origin);

// Compiled-in data (origin 1).
int rtable0d_add_embedded(const char* name, int count, const double* values);
int rtablend_add_embedded(const char* name, int dimension, const int* sizes, const double* axes,
                          const double* values, const char* const* units);
int rtable1d_add_embedded(const char* name, int count, const double* x, const double* y);
int rtable2d_add_embedded(const char* name, int nx, int ny, const double* x, const double* y,
                          const double* values);
int rtable3d_add_embedded(const char* name, int nx, int ny, int nz, const double* x,
                          const double* y, const double* z, const double* values);
int rtablemd_add_embedded(const char* name, int slices, const int* sizes, const double* x,
                          const double* sliceValues, const double* y, const char* const* units);
int rtablem3d_add_embedded(const char* name, int parts, int slices, const int* pointsPerSlice,
                           const int* slicesPerPart, const double* x, const double* sliceValues,
                           const double* partValues, const double* values,
                           const char* const* units);
int rtable_multi_line_add_embedded(const char* name, const char* const* lines, int count);
int rtablexy_add_embedded(const char* name, int rows, int columns, const double* values,
                          const char* const* units);

// Fetching copies (header: filled with the entry's units and tokens, or null).
int rtable0d_from_memory(const char* name, int* count, double** values, int origin);
int rtablend_from_memory(const char* name, int* dimension, int** sizes, double** axes,
                         double** values, TableHeader* header, int origin);
int rtable1d_from_memory(const char* name, int* count, double** x, double** y, TableHeader* header,
                         int origin);
int rtable2d_from_memory(const char* name, int* nx, int* ny, double** x, double** y,
                         double** values, int origin);
int rtable3d_from_memory(const char* name, int* nx, int* ny, int* nz, double** x, double** y,
                         double** z, double** values, int origin);
int rtablemd_from_memory(const char* name, int** sizes, double** x, double** sliceValues,
                         double** y, TableHeader* header, int origin);
int rtablem3d_from_memory(const char* name, int* parts, int** pointsPerSlice, int** slicesPerPart,
                          double** x, double** sliceValues, double** partValues, double** values,
                          TableHeader* header, int origin);
char** rtable_multi_line_from_memory(const char* name, int* count, const int* skipComments,
                                     int origin);
int rtablexy_from_memory(const char* name, int* rows, int* columns, double** values,
                         TableHeader* header, int origin);

// Presence of a compiled-in entry: 1 or 0.
int rtable0d_in_memory(const char* name);
int rtablend_in_memory(const char* name, int* dimension);
int rtablemd_in_memory(const char* name);
int rtablem3d_in_memory(const char* name);
int rtable_multi_line_in_memory(const char* name);
int rtablexy_in_memory(const char* name);

// Axis tokens.
void rtable_add_tokens(const char* name, int format, const char* const* tokens, int count,
                       int origin);
void rtable_add_tokens_embedded(const char* name, int format, const char* const* tokens, int count);
int rtable_get_tokens_from_memory(const char* name, char*** tokens, int* count, int origin);

// The add functions while the second context text is set; null otherwise (always here).
AddFunctionTable* rtable_get_add_functions();

// New list of copies, without the texts that begin with '#' when skipComments is set.
char** CopyStringList(const char* const* texts, int count, int* keptCount, int skipComments);

// --- Table files -------------------------------------------------------------------------------
FILE* rtable_open(const char* path, const char* mode);
// 1 when accepted (the stream stands at the first body line), 0 when refused.
int ReadTableHeader(FILE* stream, TableHeader* header);
int ReadTableLine(FILE* stream, TableHeader* header);
int ReadTableNumbers(FILE* stream, double* reals, int realCount, int* integers, int integerCount,
                     const char* message, TableHeader* header);
int TableFormatCode(const char* name);
// buffer: at least 16 characters.
int TableFormatName(char* buffer, int code);
int rtable_format_dim(const int* code);
int rtable_nd_format(const int* dimension);
int CheckTableFormat(const char* path, int expected, int headerCode);
int rtable_get_format(const char* path);
int rtable_get_tokens(const char* path, char*** tokens, int* count);
char** rtableml(const char* name, int* count, const int* skipComments, int reportOpenFailure);
char** rtableml_verbose(const char* name, int* count, const int* skipComments);
void rtablesetcache_(const int* value);
int GetTableCacheSetting();

// --- Readers -----------------------------------------------------------------------------------
// Target units: entry 0 the values, entry k axis k; null for no conversion.
void rtable0du(const char* name, int* count, double** values, const char* const* units);
void rtable0d(const char* name, int* count, double** values);
void rtable1du(const char* name, int* count, double** x, double** y, const char* const* units);
void rtable1d(const char* name, int* count, double** x, double** y);
// nD units: unitCount entries; a dimension taken from the file may name axes past the
// list, whose data are then not converted.
int rtablendu(const char* name, int* dimension, int** sizes, double** axes, double** values,
              const char* const* units, int unitCount);
// The same for a list of dimension + 1 entries, or of 9 (the values and up to 8 axes) when
// the dimension is taken from the file.
inline int rtablendu(const char* name, int* dimension, int** sizes, double** axes, double** values,
                     const char* const* units) {
  return rtablendu(name, dimension, sizes, axes, values, units,
                   *dimension >= 1 ? *dimension + 1 : 9);
}
void rtable2du(const char* name, int* nx, int* ny, double** x, double** y, double** values,
               const char* const* units);
void rtable2d(const char* name, int* nx, int* ny, double** x, double** y, double** values);
void rtable3du(const char* name, int* nx, int* ny, int* nz, double** x, double** y, double** z,
               double** values, const char* const* units);
void rtable3d(const char* name, int* nx, int* ny, int* nz, double** x, double** y, double** z,
              double** values);
// T1D units: 0 values, 1 x, 2 slice parameter; T3D adds 3, the part parameter.
int rtablemdu(const char* name, int** sizes, double** x, double** sliceValues, double** y,
              const char* const* units);
int rtablem3du(const char* name, int* parts, int** pointsPerSlice, int** slicesPerPart, double** x,
               double** sliceValues, double** partValues, double** values,
               const char* const* units);
// XY units: entry k-1 is column k, unitCount entries; columns past the list are not
// converted. Without units, pass nullptr alone.
int rtablexyu(const char* name, int* rows, int* columns, double** values, const char* separators,
              const char* const* units, int unitCount);
inline int rtablexyu(const char* name, int* rows, int* columns, double** values,
                     const char* separators, std::nullptr_t) {
  return rtablexyu(name, rows, columns, values, separators, nullptr, 0);
}

// 1 converted, 0 nothing to do, -1 failure. A target ending in " is_difference" scales
// without offset.
int ConvertTableUnits(const char* from, const char* to, double* values, int count,
                      const char* label, int report);

// --- Pre- and post-expressions -------------------------------------------------------------------
// names: one per axis, then the table value. 1 when the post-expression was applied.
int ApplyPrePostExpressions(const int* dimension, const int* sizes, double* axes, double* values,
                            const char* const* preExpressions, const char* postExpression,
                            const char* const* names);
