// The process-wide registry of data tables kept in memory under their file names.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "koratexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korpath.h"
#include "korstring.h"
#include "table.h"

namespace {

// Holds one list per kind of table and a pair of context strings that is copied into new entries
// and compared in every lookup.
TableRegistry registry;

// Where-texts of the allocation failures of one kind.
struct KindTexts {
  const char* grow;
  const char* entry;
  const char* arrays;
};
// Indexed by kind, so the rows must stand in the order of the kTableKind constants: 0D, nD, T1D,
// T3D, lines and XY.
constexpr KindTexts kKindTexts[kTableKindCount] = {
    {"rtable0d_add failed to do a realloc", "rtable0d_add failed to calloc memory",
     "rtable0d_add failed to malloc memory"},
    {"rtablend_add failed to do a realloc", "rtablend_add failed to calloc memory",
     "rtablend_add failed to malloc memory"},
    {"rtablemd_add failed to do a realloc", "rtablemd_add failed to do a realloc",
     "rtablemd_add failed to do a realloc"},
    {"rtablem3d_add failed to do a realloc", "rtablem3d_add tablesm3d_ptr",
     "rtablem3d_add name, x_f_sizes, y_sizes, xvalues etc."},
    {"rtable_multi_line_add failed to do a realloc",
     "rtable_multi_line_add failed to calloc memory",
     "rtable_multi_line_add failed to calloc memory"},
    {"rtablexy_add failed to do a realloc", "rtablexy_add failed to calloc memory",
     "rtablexy_add failed to malloc memory"}};

// Gives a new array that the receiver has to free. A null source with a positive count yields
// zeros, so an add may leave an array out and still store a complete table.
template <class T>
T* CopyArray(const T* source, long long count, const char* where) {
  size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  T* copy = static_cast<T*>(KorMalloc(sizeof(T) * n, where));
  if (n) {
    if (source)
      std::memcpy(copy, source, sizeof(T) * n);
    else
      std::memset(copy, 0, sizeof(T) * n);
  }
  return copy;
}

// Sizes below 0 count as 0, which keeps the sum usable as an array length: 3, -1 and 4 give 7.
long long Sum(const int* sizes, int n) {
  long long total = 0;
  for (int i = 0; i < n; ++i) total += sizes[i] > 0 ? sizes[i] : 0;
  return total;
}

// Sizes 3 and 4 give 12, and any size below 1 gives 0. Without sizes the result is 0, not the 1 of
// an empty product, so that no values are copied.
long long Product(const int* sizes, int n) {
  long long total = 1;
  for (int i = 0; i < n; ++i) total *= sizes[i] > 0 ? sizes[i] : 0;
  return n > 0 ? total : 0;
}

void FreeList(char** texts, int count) {
  if (!texts) return;
  for (int i = 0; i < count; ++i) std::free(texts[i]);
  std::free(texts);
}

// kind must be the list the entry comes from, since it selects the arrays that are freed. Entries
// start zeroed, so members that were never set are null and free ignores them.
void FreeEntry(int kind, RegisteredTable* t) {
  std::free(t->name);
  std::free(t->firstContext);
  std::free(t->secondContext);
  FreeList(t->units, t->unitCount);
  FreeList(t->tokens, t->tokenCount);
  switch (kind) {
    case kTableKind0d:
      std::free(t->d0.values);
      break;
    case kTableKindNd:
      std::free(t->nd.sizes);
      std::free(t->nd.axes);
      std::free(t->nd.values);
      break;
    case kTableKindT1d:
      std::free(t->t1d.sizes);
      std::free(t->t1d.x);
      std::free(t->t1d.sliceValues);
      std::free(t->t1d.y);
      break;
    case kTableKindT3d:
      std::free(t->t3d.pointsPerSlice);
      std::free(t->t3d.slicesPerPart);
      std::free(t->t3d.x);
      std::free(t->t3d.sliceValues);
      std::free(t->t3d.partValues);
      std::free(t->t3d.values);
      break;
    case kTableKindLines:
      FreeList(t->lines.lines, t->lines.count);
      break;
    case kTableKindXy:
      std::free(t->xy.values);
      break;
    default:
      break;
  }
  std::free(t);
}

// End-of-run clean-up of one kind's list.
void FreeRegisteredTables(int, int kind) {
  RegisteredTableList& list = registry.lists[kind];
  for (int i = 0; i < list.count; ++i) FreeEntry(kind, list.entries[i]);
  std::free(list.entries);
  // Back to an empty list, so that a later add starts afresh and installs the clean-up again.
  list = RegisteredTableList{};
}

// Steps 1 and 3 of an add: the clean-up registered with the list, a zeroed entry appended.
RegisteredTable* AppendEntry(int kind) {
  RegisteredTableList& list = registry.lists[kind];
  const KindTexts& texts = kKindTexts[kind];
  // entries is null just before the first add of a kind, so each list gets one clean-up rather
  // than one per table.
  if (!list.entries) KorInstallAtEnd(FreeRegisteredTables, kind);
  // Grows by five pointers at a time. The entries themselves are separate blocks, so pointers to
  // them stay valid when the list moves.
  if (list.count >= list.capacity) {
    list.entries = static_cast<RegisteredTable**>(
        KorRealloc(list.entries, sizeof(RegisteredTable*) * static_cast<size_t>(list.capacity + 5),
                   texts.grow));
    list.capacity += 5;
  }
  auto* entry = static_cast<RegisteredTable*>(KorCalloc(1, sizeof(RegisteredTable), texts.entry));
  // The entry counts from here on, before its members are filled in. Its position in the list plus
  // one is the handle that the add returns.
  list.entries[list.count++] = entry;
  return entry;
}

// Fills what every kind has in common: name, origin, units and context. A null name is stored as
// an empty one.
void InitRegisteredTable(RegisteredTable* entry, int kind, const char* name,
                         const char* const* units, int unitCount, int origin) {
  const char* where = kKindTexts[kind].arrays;
  char* expanded = nullptr;
  // The stored name is the expanded path where there is one, and the entry then takes over that
  // string; otherwise it gets its own copy of the name as given.
  if (name && ExpandCircuitNameInPath(name, &expanded))
    entry->name = expanded;
  else
    entry->name = KorStrdup(name ? name : "", where);
  entry->origin = origin;
  if (units && unitCount > 0) {
    int kept = 0;
    entry->units = CopyStringList(units, unitCount, &kept, 0);
    entry->unitCount = kept;
  }
  // Without a second context both stay null, and the entry then belongs to no context.
  if (registry.secondContext) {
    entry->firstContext = KorStrdup(registry.firstContext, where);
    entry->secondContext = KorStrdup(registry.secondContext, where);
  }
}

// The position in its list of the first entry of the name, origin and the registry's
// context, or -1.
int FindRegisteredIndex(int kind, const char* name, int origin) {
  const RegisteredTableList& list = registry.lists[kind];
  // The search goes from the oldest entry on, so when a name was added twice the first one is
  // found. The name is compared as it stands and has to be given in its stored form. Origin and
  // both contexts must match too, so the same name can exist separately as a cached and an
  // embedded table and under different contexts.
  for (int i = 0; i < list.count; ++i) {
    const RegisteredTable* t = list.entries[i];
    if (t->origin == origin && std::strcmp(t->name, name) == 0 &&
        CompareStringsNullSafe(t->firstContext, registry.firstContext) == 0 &&
        CompareStringsNullSafe(t->secondContext, registry.secondContext) == 0)
      return i;
  }
  return -1;
}

RegisteredTable* FindRegisteredTable(int kind, const char* name, int origin) {
  if (!name) return nullptr;
  const int i = FindRegisteredIndex(kind, name, origin);
  return i < 0 ? nullptr : registry.lists[kind].entries[i];
}

// While the context pair is set, the entry that an add would repeat: same kind, origin,
// context and name in the form it is stored under; else null.
RegisteredTable* FindDuplicate(int kind, const char* name, int origin, int* handle) {
  // Without a context a repeated add is not refused: it appends another entry, which lookups by
  // that name do not reach.
  if (!registry.secondContext) return nullptr;
  char* expanded = nullptr;
  // The name goes through the same expansion as in InitRegisteredTable, because that form is what
  // the entries hold.
  const char* stored = name && ExpandCircuitNameInPath(name, &expanded) ? expanded : name;
  const int i = FindRegisteredIndex(kind, stored ? stored : "", origin);
  // stored may point to this string, so it is freed only after the search.
  std::free(expanded);
  // Handles count from 1, as an add returns the length of the list: the entry at index 0 has
  // handle 1.
  if (i < 0) return nullptr;
  *handle = i + 1;
  return registry.lists[kind].entries[i];
}

// The last line of every refused duplicate; the add gives the handle of the entry it repeats.
int AlreadyAdded(const char* name, int handle) {
  KorFprintf(stderr, "\ntable '%s' already added.\n", name ? name : "");
  return handle;
}

// One line per axis present in both whose number of points differs.
void ReportAxisSizes(const int32_t* stored, int storedCount, const int* given, int givenCount,
                     const char* line) {
  // Axes beyond the shorter list are left to the caller's message about the dimension. A null list
  // of given sizes counts as zeros, as CopyArray would store it.
  const int common = storedCount < givenCount ? storedCount : givenCount;
  for (int k = 0; k < common; ++k)
    if (stored[k] != (given ? given[k] : 0)) KorFprintf(stderr, "%s", line);
}

// Lets a table from memory stand in for a file that was read: the header receives copies of the
// units and tokens, so the readers convert both in the same way. The lists it held before are
// freed. A null header is allowed.
void FillHeaderFromRegistry(const RegisteredTable* t, TableHeader* header) {
  if (!header) return;
  FreeList(header->units, header->unitCount);
  FreeList(header->tokens, header->tokenCount);
  int kept = 0;
  header->units = CopyStringList(t->units, t->unitCount, &kept, 0);
  header->unitCount = kept;
  header->tokens = CopyStringList(t->tokens, t->tokenCount, &kept, 0);
  header->tokenCount = kept;
  // Tables stored under a context are converted without the message on stdout.
  header->conversionReport = t->secondContext ? 0 : 1;
}

// Replaces the tokens of the entry instead of adding to them; nothing happens when the table is
// not found. The old list goes before the new one is copied, so tokens must not point into the
// entry itself.
void AddTokensTo(int kind, const char* name, const char* const* tokens, int count, int origin) {
  RegisteredTable* t = FindRegisteredTable(kind, name, origin);
  if (!t) return;
  FreeList(t->tokens, t->tokenCount);
  int kept = 0;
  t->tokens = CopyStringList(tokens, count, &kept, 0);
  t->tokenCount = kept;
}

}  // namespace

TableRegistry* GetTableRegistry() { return &registry; }

// Copies the texts into a new list, which FreeList or the caller frees text by text. With
// skipComments, texts starting with # are left out: of "# a", "1 2" and "# b" one remains and
// *keptCount is 1.
char** CopyStringList(const char* const* texts, int count, int* keptCount, int skipComments) {
  *keptCount = 0;
  if (!texts || count <= 0) return nullptr;
  auto* list = static_cast<char**>(KorCalloc(static_cast<size_t>(count), sizeof(char*),
                                             "CopyStringList failed to malloc memory"));
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (skipComments && texts[i] && texts[i][0] == '#') continue;
    list[kept++] = KorStrdup(texts[i], "CopyStringList failed to malloc memory");
  }
  *keptCount = kept;
  return list;
}

// --- Adding --------------------------------------------------------------------------------------
int rtable0d_add(const char* name, int count, const double* values, const char* const*,
                 int origin) {
  // A refused duplicate keeps the data of the first add and returns its handle; the new numbers
  // are not stored, and a different count is reported. The other adds follow the same pattern.
  int handle = 0;
  if (const RegisteredTable* twin = FindDuplicate(kTableKind0d, name, origin, &handle)) {
    if (twin->d0.count != (count > 0 ? count : 0))
      KorFprintf(stderr, "\nrtable0d error on axis size.\n");
    return AlreadyAdded(name, handle);
  }
  RegisteredTable* t = AppendEntry(kTableKind0d);
  InitRegisteredTable(t, kTableKind0d, name, nullptr, 0, origin);
  t->d0.count = count > 0 ? count : 0;
  t->d0.values = CopyArray(values, t->d0.count, kKindTexts[kTableKind0d].arrays);
  return registry.lists[kTableKind0d].count;
}

// axes joins the points of all axes, and units holds d + 1 texts, the table values first.
int rtablend_add(const char* name, int dimension, const int* sizes, const double* axes,
                 const double* values, const char* const* units, int origin) {
  const char* where = kKindTexts[kTableKindNd].arrays;
  int d = dimension > 0 ? dimension : 0;
  int handle = 0;
  if (const RegisteredTable* twin = FindDuplicate(kTableKindNd, name, origin, &handle)) {
    if (twin->nd.dimension != d) KorFprintf(stderr, "\nrtablend error on dimension.\n");
    ReportAxisSizes(twin->nd.sizes, twin->nd.dimension, sizes, d,
                    "\nrtablend error on axis size.\n");
    return AlreadyAdded(name, handle);
  }
  RegisteredTable* t = AppendEntry(kTableKindNd);
  InitRegisteredTable(t, kTableKindNd, name, units, d + 1, origin);
  t->nd.dimension = d;
  t->nd.sizes = CopyArray(sizes, d, where);
  // Lengths come from the stored sizes, which are already zeros if the caller gave none. Sizes 3
  // and 4 mean 7 axis numbers and 12 values.
  t->nd.axes = CopyArray(axes, Sum(t->nd.sizes, d), where);
  t->nd.values = CopyArray(values, Product(t->nd.sizes, d), where);
  return registry.lists[kTableKindNd].count;
}

// A curve is an nD table of dimension 1: count serves as the list of sizes, x as the axes and y as
// the values. It shares the nD list, so nD lookups find it as well.
int rtable1d_add(const char* name, int count, const double* x, const double* y,
                 const char* const* units, int origin) {
  return rtablend_add(name, 1, &count, x, y, units, origin);
}

int rtablemd_add(const char* name, int slices, const int* sizes, const double* x,
                 const double* sliceValues, const double* y, const char* const* units, int origin) {
  const char* where = kKindTexts[kTableKindT1d].arrays;
  int n = slices > 0 ? slices : 0;
  int handle = 0;
  if (const RegisteredTable* twin = FindDuplicate(kTableKindT1d, name, origin, &handle)) {
    if (twin->t1d.slices != n) KorFprintf(stderr, "\nrtablemd error on dimension.\n");
    ReportAxisSizes(twin->t1d.sizes, twin->t1d.slices, sizes, n,
                    "\nrtablemd error on axis size.\n");
    return AlreadyAdded(name, handle);
  }
  RegisteredTable* t = AppendEntry(kTableKindT1d);
  InitRegisteredTable(t, kTableKindT1d, name, units, 3, origin);
  t->t1d.slices = n;
  t->t1d.sizes = CopyArray(sizes, n, where);
  long long total = Sum(t->t1d.sizes, n);
  t->t1d.total = static_cast<int32_t>(total);
  t->t1d.x = CopyArray(x, total, where);
  t->t1d.sliceValues = CopyArray(sliceValues, n, where);
  t->t1d.y = CopyArray(y, total, where);
  return registry.lists[kTableKindT1d].count;
}

int rtablem3d_add(const char* name, int parts, int slices, const int* pointsPerSlice,
                  const int* slicesPerPart, const double* x, const double* sliceValues,
                  const double* partValues, const double* values, const char* const* units,
                  int origin) {
  const char* where = kKindTexts[kTableKindT3d].arrays;
  int handle = 0;
  if (FindDuplicate(kTableKindT3d, name, origin, &handle)) return AlreadyAdded(name, handle);
  RegisteredTable* t = AppendEntry(kTableKindT3d);
  InitRegisteredTable(t, kTableKindT3d, name, units, 4, origin);
  // Negative counts become 0. slices is the length of the arrays per slice and parts that of the
  // arrays per part, while the length of x and values is summed from the stored pointsPerSlice.
  int p = parts > 0 ? parts : 0;
  int s = slices > 0 ? slices : 0;
  t->t3d.parts = p;
  t->t3d.slices = s;
  t->t3d.pointsPerSlice = CopyArray(pointsPerSlice, s, where);
  t->t3d.slicesPerPart = CopyArray(slicesPerPart, p, where);
  long long points = Sum(t->t3d.pointsPerSlice, s);
  t->t3d.totalPoints = static_cast<int32_t>(points);
  t->t3d.totalSlices = static_cast<int32_t>(Sum(t->t3d.slicesPerPart, p));
  t->t3d.x = CopyArray(x, points, where);
  t->t3d.sliceValues = CopyArray(sliceValues, s, where);
  t->t3d.partValues = CopyArray(partValues, p, where);
  t->t3d.values = CopyArray(values, points, where);
  return registry.lists[kTableKindT3d].count;
}

// Comment lines are stored as well; they can be left out at the fetch, where each caller chooses.
int rtable_multi_line_add(const char* name, const char* const* lines, int count, int origin) {
  int handle = 0;
  if (FindDuplicate(kTableKindLines, name, origin, &handle)) return AlreadyAdded(name, handle);
  RegisteredTable* t = AppendEntry(kTableKindLines);
  InitRegisteredTable(t, kTableKindLines, name, nullptr, 0, origin);
  int kept = 0;
  t->lines.lines = CopyStringList(lines, count, &kept, 0);
  t->lines.count = kept;
  return registry.lists[kTableKindLines].count;
}

int rtablexy_add(const char* name, int rows, int columns, const double* values,
                 const char* const* units, int origin) {
  int handle = 0;
  if (FindDuplicate(kTableKindXy, name, origin, &handle)) return AlreadyAdded(name, handle);
  RegisteredTable* t = AppendEntry(kTableKindXy);
  int r = rows > 0 ? rows : 0;
  int c = columns > 0 ? columns : 0;
  // One unit per column, so the count of columns is needed before the entry is initialised.
  InitRegisteredTable(t, kTableKindXy, name, units, c, origin);
  t->xy.rows = r;
  t->xy.columns = c;
  t->xy.values = CopyArray(values, static_cast<long long>(r) * c, kKindTexts[kTableKindXy].arrays);
  return registry.lists[kTableKindXy].count;
}

// --- Compiled-in data
// ------------------------------------------------------------------------------
int rtable0d_add_embedded(const char* name, int count, const double* values) {
  // The embedded adds differ from the plain ones in the origin alone. The readers search this
  // origin only when no file can be opened, so such tables act as defaults that a file replaces.
  return rtable0d_add(name, count, values, nullptr, kTableEmbedded);
}

int rtablend_add_embedded(const char* name, int dimension, const int* sizes, const double* axes,
                          const double* values, const char* const* units) {
  return rtablend_add(name, dimension, sizes, axes, values, units, kTableEmbedded);
}

int rtable1d_add_embedded(const char* name, int count, const double* x, const double* y) {
  return rtable1d_add(name, count, x, y, nullptr, kTableEmbedded);
}

int rtable2d_add_embedded(const char* name, int nx, int ny, const double* x, const double* y,
                          const double* values) {
  // Negative counts become 0 here because they serve as pointer offsets and as a vector length
  // below.
  int sizes[2] = {nx > 0 ? nx : 0, ny > 0 ? ny : 0};
  std::vector<double> axes;
  if (x) axes.insert(axes.end(), x, x + sizes[0]);
  if (y) axes.insert(axes.end(), y, y + sizes[1]);
  axes.resize(static_cast<size_t>(sizes[0] + sizes[1]), 0.0);
  // An nD entry keeps all axes in one array, x before y; the add copies it, so the local vector
  // may end here.
  return rtablend_add(name, 2, sizes, axes.data(), values, nullptr, kTableEmbedded);
}

int rtable3d_add_embedded(const char* name, int nx, int ny, int nz, const double* x,
                          const double* y, const double* z, const double* values) {
  int sizes[3] = {nx > 0 ? nx : 0, ny > 0 ? ny : 0, nz > 0 ? nz : 0};
  std::vector<double> axes;
  if (x) axes.insert(axes.end(), x, x + sizes[0]);
  if (y) axes.insert(axes.end(), y, y + sizes[1]);
  if (z) axes.insert(axes.end(), z, z + sizes[2]);
  axes.resize(static_cast<size_t>(sizes[0] + sizes[1] + sizes[2]), 0.0);
  return rtablend_add(name, 3, sizes, axes.data(), values, nullptr, kTableEmbedded);
}

int rtablemd_add_embedded(const char* name, int slices, const int* sizes, const double* x,
                          const double* sliceValues, const double* y, const char* const* units) {
  return rtablemd_add(name, slices, sizes, x, sliceValues, y, units, kTableEmbedded);
}

int rtablem3d_add_embedded(const char* name, int parts, int slices, const int* pointsPerSlice,
                           const int* slicesPerPart, const double* x, const double* sliceValues,
                           const double* partValues, const double* values,
                           const char* const* units) {
  return rtablem3d_add(name, parts, slices, pointsPerSlice, slicesPerPart, x, sliceValues,
                       partValues, values, units, kTableEmbedded);
}

int rtable_multi_line_add_embedded(const char* name, const char* const* lines, int count) {
  return rtable_multi_line_add(name, lines, count, kTableEmbedded);
}

int rtablexy_add_embedded(const char* name, int rows, int columns, const double* values,
                          const char* const* units) {
  return rtablexy_add(name, rows, columns, values, units, kTableEmbedded);
}

// --- Fetching
// ----------------------------------------------------------------------------------------
int rtable0d_from_memory(const char* name, int* count, double** values, int origin) {
  *count = -1;
  *values = nullptr;
  // The result is the number of values, so 0 is an empty table that was found and -1 means no such
  // table. The caller receives a copy and may convert or free it without touching the registry.
  RegisteredTable* t = FindRegisteredTable(kTableKind0d, name, origin);
  if (!t) return -1;
  *values = CopyArray(t->d0.values, t->d0.count, "rtable0d_from_memory failed to malloc memory");
  *count = t->d0.count;
  return *count;
}

int rtablend_from_memory(const char* name, int* dimension, int** sizes, double** axes,
                         double** values, TableHeader* header, int origin) {
  *sizes = nullptr;
  *axes = nullptr;
  *values = nullptr;
  RegisteredTable* t = FindRegisteredTable(kTableKindNd, name, origin);
  if (!t) return -1;
  // A request for another dimension counts as not found, and rtablendu then goes on to look for a
  // file. A *dimension below 1 accepts any.
  if (*dimension >= 1 && *dimension != t->nd.dimension) {
    KorFprintf(stderr, "Table dimension does not correspond to requested value (%d and %d).\n",
               *dimension, t->nd.dimension);
    return -1;
  }
  const char* where = "rtablend_from_memory failed to malloc memory";
  int d = t->nd.dimension;
  *dimension = d;
  *sizes = CopyArray(t->nd.sizes, d, where);
  *axes = CopyArray(t->nd.axes, Sum(t->nd.sizes, d), where);
  long long product = Product(t->nd.sizes, d);
  *values = CopyArray(t->nd.values, product, where);
  FillHeaderFromRegistry(t, header);
  return static_cast<int>(product);
}

int rtable1d_from_memory(const char* name, int* count, double** x, double** y, TableHeader* header,
                         int origin) {
  // Asks for dimension 1 explicitly, so a grid stored under the same name is refused rather than
  // read as a curve. On failure sizes is null, and freeing it does nothing.
  int dimension = 1;
  int* sizes = nullptr;
  *count = -1;
  int result = rtablend_from_memory(name, &dimension, &sizes, x, y, header, origin);
  if (result >= 0) *count = sizes[0];
  std::free(sizes);
  return *count;
}

namespace {

// The nD copy with the axes split into one array per axis.
int SplitNdFetch(const char* name, int d, int* n[], double** axisOut[], double** values,
                 int origin) {
  // Unlike the file readers of grids, each axis gets an array of its own size, and the joined axes
  // are freed afterwards. No header is passed, so units are not delivered.
  int dimension = d;
  int* sizes = nullptr;
  double* axes = nullptr;
  for (int k = 0; k < d; ++k) {
    *n[k] = -1;
    *axisOut[k] = nullptr;
  }
  int result = rtablend_from_memory(name, &dimension, &sizes, &axes, values, nullptr, origin);
  if (result < 0) return result;
  const double* p = axes;
  for (int k = 0; k < d; ++k) {
    *n[k] = sizes[k];
    *axisOut[k] = CopyArray(p, sizes[k], "rtablend_from_memory failed to malloc memory");
    p += sizes[k];
  }
  std::free(axes);
  std::free(sizes);
  return result;
}

}  // namespace

int rtable2d_from_memory(const char* name, int* nx, int* ny, double** x, double** y,
                         double** values, int origin) {
  int* n[] = {nx, ny};
  double** a[] = {x, y};
  return SplitNdFetch(name, 2, n, a, values, origin);
}

int rtable3d_from_memory(const char* name, int* nx, int* ny, int* nz, double** x, double** y,
                         double** z, double** values, int origin) {
  int* n[] = {nx, ny, nz};
  double** a[] = {x, y, z};
  return SplitNdFetch(name, 3, n, a, values, origin);
}

int rtablemd_from_memory(const char* name, int** sizes, double** x, double** sliceValues,
                         double** y, TableHeader* header, int origin) {
  *sizes = nullptr;
  *x = *sliceValues = *y = nullptr;
  RegisteredTable* t = FindRegisteredTable(kTableKindT1d, name, origin);
  if (!t) return -1;
  const char* where = "rtablemd_from_memory failed to malloc memory";
  *sizes = CopyArray(t->t1d.sizes, t->t1d.slices, where);
  *x = CopyArray(t->t1d.x, t->t1d.total, where);
  *sliceValues = CopyArray(t->t1d.sliceValues, t->t1d.slices, where);
  *y = CopyArray(t->t1d.y, t->t1d.total, where);
  FillHeaderFromRegistry(t, header);
  // The number of slices; a stored table without any gives 0, as opposed to -1 for none found.
  return t->t1d.slices;
}

int rtablem3d_from_memory(const char* name, int* parts, int** pointsPerSlice, int** slicesPerPart,
                          double** x, double** sliceValues, double** partValues, double** values,
                          TableHeader* header, int origin) {
  *parts = -1;
  *pointsPerSlice = *slicesPerPart = nullptr;
  *x = *sliceValues = *partValues = *values = nullptr;
  RegisteredTable* t = FindRegisteredTable(kTableKindT3d, name, origin);
  if (!t) return -1;
  const char* where = "rtablem3d_from_memory failed to malloc memory";
  // The lengths saved by the add are used here: slices for the arrays per slice, parts for those
  // per part, and totalPoints for x and values.
  const TableT3dData& d = t->t3d;
  *parts = d.parts;
  *pointsPerSlice = CopyArray(d.pointsPerSlice, d.slices, where);
  *slicesPerPart = CopyArray(d.slicesPerPart, d.parts, where);
  *x = CopyArray(d.x, d.totalPoints, where);
  *sliceValues = CopyArray(d.sliceValues, d.slices, where);
  *partValues = CopyArray(d.partValues, d.parts, where);
  *values = CopyArray(d.values, d.totalPoints, where);
  FillHeaderFromRegistry(t, header);
  return d.slices;
}

char** rtable_multi_line_from_memory(const char* name, int* count, const int* skipComments,
                                     int origin) {
  *count = -1;
  RegisteredTable* t = FindRegisteredTable(kTableKindLines, name, origin);
  // A null result has two meanings that *count tells apart: -1 when the name is unknown, 0 when
  // the stored list is empty.
  if (!t) return nullptr;
  int kept = 0;
  char** lines =
      CopyStringList(t->lines.lines, t->lines.count, &kept, skipComments ? *skipComments : 0);
  *count = kept;
  return lines;
}

int rtablexy_from_memory(const char* name, int* rows, int* columns, double** values,
                         TableHeader* header, int origin) {
  *rows = *columns = 0;
  *values = nullptr;
  RegisteredTable* t = FindRegisteredTable(kTableKindXy, name, origin);
  // Here *rows and *columns are 0 when nothing is found, so the result of -1 is what tells.
  if (!t) return -1;
  long long n = static_cast<long long>(t->xy.rows) * t->xy.columns;
  *values = CopyArray(t->xy.values, n, "rtablexy_from_memory failed to malloc memory");
  *rows = t->xy.rows;
  *columns = t->xy.columns;
  FillHeaderFromRegistry(t, header);
  return static_cast<int>(n);
}

// --- Presence
// ------------------------------------------------------------------------------------------
int rtable0d_in_memory(const char* name) {
  // Presence is asked for embedded tables only; a table cached from a file is not reported. The
  // other presence functions do the same.
  return FindRegisteredTable(kTableKind0d, name, kTableEmbedded) ? 1 : 0;
}

int rtablend_in_memory(const char* name, int* dimension) {
  RegisteredTable* t = FindRegisteredTable(kTableKindNd, name, kTableEmbedded);
  if (t && dimension) *dimension = t->nd.dimension;
  return t ? 1 : 0;
}

int rtablemd_in_memory(const char* name) {
  return FindRegisteredTable(kTableKindT1d, name, kTableEmbedded) ? 1 : 0;
}

int rtablem3d_in_memory(const char* name) {
  return FindRegisteredTable(kTableKindT3d, name, kTableEmbedded) ? 1 : 0;
}

int rtable_multi_line_in_memory(const char* name) {
  return FindRegisteredTable(kTableKindLines, name, kTableEmbedded) ? 1 : 0;
}

int rtablexy_in_memory(const char* name) {
  return FindRegisteredTable(kTableKindXy, name, kTableEmbedded) ? 1 : 0;
}

// --- Tokens
// --------------------------------------------------------------------------------------------
void rtable_add_tokens(const char* name, int format, const char* const* tokens, int count,
                       int origin) {
  int kind;
  // The formats from 1D to 8D share the nD list, which relies on their constants being
  // consecutive.
  if (format >= kTableFormat1D && format <= kTableFormat8D)
    kind = kTableKindNd;
  else if (format == kTableFormatT1D)
    kind = kTableKindT1d;
  else if (format == kTableFormatXY)
    kind = kTableKindXy;
  else if (format == kTableFormatT3D)
    kind = kTableKindT3d;
  else {
    KorFprintf(stderr, "Call to rtable_add_tokens with wrong table format %d\n", format);
    return;
  }
  AddTokensTo(kind, name, tokens, count, origin);
}

void rtable_add_tokens_embedded(const char* name, int format, const char* const* tokens,
                                int count) {
  rtable_add_tokens(name, format, tokens, count, kTableEmbedded);
}

int rtable_get_tokens_from_memory(const char* name, char*** tokens, int* count, int origin) {
  *tokens = nullptr;
  *count = 0;
  // The first kind that holds the name decides, even when its entry has no tokens; the result is
  // then 1 with *count 0.
  for (int kind : {kTableKindNd, kTableKindXy, kTableKindT1d, kTableKindT3d}) {
    RegisteredTable* t = FindRegisteredTable(kind, name, origin);
    if (!t) continue;
    int kept = 0;
    *tokens = CopyStringList(t->tokens, t->tokenCount, &kept, 0);
    *count = kept;
    return 1;
  }
  return 0;
}

AddFunctionTable* rtable_get_add_functions() {
  if (!registry.secondContext) return nullptr;
  // Filled in member order, so this list must match the order in AddFunctionTable. The table lives
  // in the registry and must not be freed.
  registry.addFunctions = AddFunctionTable{rtable0d_add_embedded,          rtablend_add_embedded,
                                           rtablemd_add_embedded,          rtablem3d_add_embedded,
                                           rtable_multi_line_add_embedded, rtablexy_add_embedded};
  return &registry.addFunctions;
}
