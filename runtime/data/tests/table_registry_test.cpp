/*
 * Stores small tables in the registry under a name and an origin, then fetches them back and
 * compares sizes, values and captured messages. An add gives the entry's handle, counted from 1
 * within its list; a fetch hands out newly allocated arrays that the test frees itself. The
 * registry is one shared object behind GetTableRegistry(), so tests that need empty lists call
 * KorcallAtEnd(0) through KorGuard first. ContextPair switches that shared object between its two
 * ways of treating a second add of the same table: appending it, or reporting and refusing it.
 */
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "data_test_support.h"
#include "korpath.h"

namespace {

using RegistryTest = DataTest;

// Makes EXPECT_EQ compare contents rather than addresses. The length must not be negative, so
// check the result of a fetch first: a miss can leave -1 in the count.
std::vector<double> Copy(const double* values, int n) {
  return std::vector<double>(values, values + n);
}

// Without a context pair, two entries may share a name and an origin. A fetch then gives the older
// one, so the second add, with its two nines, must not show in the result.
TEST_F(RegistryTest, EmbeddedTablesAreFoundByNameAndOrigin) {
  const double first[] = {1, 2, 3};
  const double second[] = {9, 9};
  EXPECT_EQ(rtable0d_add_embedded("list", 3, first), 1);
  EXPECT_EQ(rtable0d_add_embedded("list", 2, second), 2);  // appended, not refused
  int count = 0;
  double* values = nullptr;
  EXPECT_EQ(rtable0d_from_memory("list", &count, &values, kTableEmbedded), 3);
  EXPECT_EQ(Copy(values, count), (std::vector<double>{1, 2, 3}));
  std::free(values);
  // A miss overwrites both outputs, -1 for the count and null for the pointer, so the address
  // freed just above does not stay behind in values.
  EXPECT_EQ(rtable0d_from_memory("list", &count, &values, kTableCached), -1);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(rtable0d_in_memory("list"), 1);
  rtable0d_add("cached", 3, first, nullptr, kTableCached);
  EXPECT_EQ(rtable0d_in_memory("cached"), 0);  // presence sees embedded entries only
  EXPECT_EQ(rtable0d_from_memory("LIST", &count, &values, kTableEmbedded), -1);  // exact names
}

TEST_F(RegistryTest, NdFetchChecksTheRequestedDimension) {
  // The axes lie end to end in one array: 2 + 3 + 1 = 6 points, split as 0 1, then 10 20 30, then
  // 5. The table also has six values, because 2 * 3 * 1 = 6.
  const int sizes[] = {2, 3, 1};
  const double axes[] = {0, 1, 10, 20, 30, 5};
  double table[6];
  for (int i = 0; i < 6; ++i) table[i] = i;
  rtablend_add_embedded("grid", 3, sizes, axes, table, nullptr);
  // The dimension is read as well as written. A value other than zero is a demand, and 2 against
  // the stored 3 fails with a message.
  int dimension = 2;
  int* s = nullptr;
  double *a = nullptr, *v = nullptr;
  EXPECT_EQ(rtablend_from_memory("grid", &dimension, &s, &a, &v, nullptr, kTableEmbedded), -1);
  EXPECT_EQ(Err(), "Table dimension does not correspond to requested value (2 and 3).\n");
  // Zero accepts whatever dimension is stored and has it filled in. The result is the number of
  // table values, not the dimension.
  dimension = 0;
  EXPECT_EQ(rtablend_from_memory("grid", &dimension, &s, &a, &v, nullptr, kTableEmbedded), 6);
  EXPECT_EQ(dimension, 3);
  EXPECT_EQ(std::vector<int>(s, s + 3), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(Copy(a, 6), Copy(axes, 6));
  EXPECT_EQ(Copy(v, 6), Copy(table, 6));
  std::free(s);
  std::free(a);
  std::free(v);
  // The presence check gives the stored dimension through its second argument, apart from its
  // result of 1.
  int present = 0;
  EXPECT_EQ(rtablend_in_memory("grid", &present), 1);
  EXPECT_EQ(present, 3);
}

TEST_F(RegistryTest, GridsOfTwoAndThreeAxesRoundTrip) {
  // The third axis has a single point, so 2 * 3 and 2 * 3 * 1 both need six values and v serves
  // both grids.
  const double x[] = {1, 2}, y[] = {5, 6, 7}, z[] = {-1}, v[] = {1, 2, 3, 4, 5, 6};
  rtable2d_add_embedded("two", 2, 3, x, y, v);
  rtable3d_add_embedded("three", 2, 3, 1, x, y, z, v);
  int nx, ny, nz;
  double *ox, *oy, *oz, *ov;
  EXPECT_EQ(rtable2d_from_memory("two", &nx, &ny, &ox, &oy, &ov, kTableEmbedded), 6);
  EXPECT_EQ(nx, 2);
  EXPECT_EQ(ny, 3);
  EXPECT_EQ(Copy(ox, 2), Copy(x, 2));
  EXPECT_EQ(Copy(oy, 3), Copy(y, 3));
  EXPECT_EQ(Copy(ov, 6), Copy(v, 6));
  // Each array is a separate allocation, so each is freed on its own. The pointers are then filled
  // again by the three-axis fetch.
  for (double* p : {ox, oy, ov}) std::free(p);
  EXPECT_EQ(rtable3d_from_memory("three", &nx, &ny, &nz, &ox, &oy, &oz, &ov, kTableEmbedded), 6);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(oz[0], -1);
  for (double* p : {ox, oy, oz, ov}) std::free(p);
  EXPECT_EQ(rtable2d_from_memory("none", &nx, &ny, &ox, &oy, &ov, kTableEmbedded), -1);
  EXPECT_EQ(nx, -1);
  EXPECT_EQ(ny, -1);
}

TEST_F(RegistryTest, SlicedTablesAndMatricesRoundTrip) {
  // The sizes are points per slice: the first slice has two points and the second has one. So x
  // and y hold 2 + 1 = 3 values each, while sv holds one value for each of the two slices.
  const int sizes[] = {2, 1};
  const double x[] = {0, 1, 5}, sv[] = {10, 20}, y[] = {3, 4, 6};
  const char* units[] = {"Nm", "rad", "bar"};
  rtablemd_add_embedded("family", 2, sizes, x, sv, y, units);
  int* s = nullptr;
  double *ox, *os, *oy;
  TableHeader* header = NewTableHeader();
  // The result is the number of slices, 2, not the number of points. The unit texts given to the
  // add come back through the header.
  EXPECT_EQ(rtablemd_from_memory("family", &s, &ox, &os, &oy, header, kTableEmbedded), 2);
  EXPECT_EQ(Copy(oy, 3), Copy(y, 3));
  // Must stop the test on failure, because the next check reads units[2].
  ASSERT_EQ(header->unitCount, 3);
  EXPECT_STREQ(header->units[2], "bar");
  EXPECT_EQ(header->conversionReport, 1);
  FreeTableHeader(header);
  for (void* p : {static_cast<void*>(s), static_cast<void*>(ox), static_cast<void*>(os),
                  static_cast<void*>(oy)})
    std::free(p);

  const double matrix[] = {1, 2, 3, 4, 5, 6};  // 3 rows, 2 columns, column after column
  rtablexy_add_embedded("matrix", 3, 2, matrix, nullptr);
  int rows, columns;
  double* values;
  EXPECT_EQ(rtablexy_from_memory("matrix", &rows, &columns, &values, nullptr, kTableEmbedded), 6);
  // An element is at column * rows + row, here 1 * 3 + 2 = 5, the sixth value.
  EXPECT_EQ(values[1 * 3 + 2], 6);  // row 2 of column 1
  std::free(values);
  // A miss sets the sizes to 0 here, where the grid fetches set them to -1.
  EXPECT_EQ(rtablexy_from_memory("other", &rows, &columns, &values, nullptr, kTableEmbedded), -1);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(columns, 0);
}

TEST_F(RegistryTest, MultiLineCopiesCanLeaveOutComments) {
  // Two of the four lines begin with '#', so two remain when comments are left out. A domain
  // heading counts as a comment for this purpose.
  const char* lines[] = {"#domain", "m", "# note", "km -> m *1.0e3"};
  rtable_multi_line_add_embedded("text", lines, 4);
  int count = 0, skip = 1;
  char** kept = rtable_multi_line_from_memory("text", &count, &skip, kTableEmbedded);
  // Stops the test on a wrong count, since kept[1] is read below.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(kept[0], "m");
  EXPECT_STREQ(kept[1], "km -> m *1.0e3");
  FreeStringList(kept, count);
  // With the flag at zero the same entry gives all four lines, so the stored text was not changed
  // by the filtered copy.
  skip = 0;
  kept = rtable_multi_line_from_memory("text", &count, &skip, kTableEmbedded);
  EXPECT_EQ(count, 4);
  FreeStringList(kept, count);
}

TEST_F(RegistryTest, TokensAttachToTheListOfTheFormat) {
  const double x[] = {1, 2}, y[] = {3, 4};
  rtable1d_add_embedded("curve", 2, x, y);
  const char* tokens[] = {"speed"};
  // The name alone does not settle where the tokens go: the format chooses the list that is
  // searched for it.
  rtable_add_tokens_embedded("curve", kTableFormat1D, tokens, 1);
  char** got = nullptr;
  int count = 0;
  EXPECT_EQ(rtable_get_tokens_from_memory("curve", &got, &count, kTableEmbedded), 1);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(got[0], "speed");
  FreeStringList(got, count);
  // A miss is reported as 0 here, not -1, and the output is set to null, replacing the list that
  // was freed just above.
  EXPECT_EQ(rtable_get_tokens_from_memory("nothing", &got, &count, kTableEmbedded), 0);
  EXPECT_EQ(got, nullptr);
  // These two formats take no tokens. The capture is cleared in each round so that the comparison
  // sees one message, with the number of that format.
  for (int format : {kTableFormat0D, kTableFormatMultiLines}) {
    capture.Clear();
    rtable_add_tokens("curve", format, tokens, 1, kTableEmbedded);
    EXPECT_EQ(Err(),
              "Call to rtable_add_tokens with wrong table format " + std::to_string(format) + "\n");
  }
}

TEST_F(RegistryTest, CircuitNamesAreStoredExpanded) {
  // Gives ${circuit_name} something to expand to. The expected name comes from the expansion
  // function itself, so the test does not depend on the exact form of the result.
  SetBasename(system, "/models/pump_", nullptr);
  char* expanded = nullptr;
  ASSERT_EQ(ExpandCircuitNameInPath("${circuit_name}.data", &expanded), 1);
  const double v[] = {4};
  rtable0d_add_embedded("${circuit_name}.data", 1, v);
  int count = 0;
  double* values = nullptr;
  // A fetch does not expand the name it is given. The raw text therefore misses, and a caller has
  // to expand it first, as the next check does.
  EXPECT_EQ(rtable0d_from_memory("${circuit_name}.data", &count, &values, kTableEmbedded), -1);
  EXPECT_EQ(rtable0d_from_memory(expanded, &count, &values, kTableEmbedded), 1);
  std::free(values);
  std::free(expanded);
}

TEST_F(RegistryTest, TheEndOfTheRunEmptiesEveryList) {
  const double v[] = {1};
  // Fills two different lists under one name, so that the clean-up is seen to reach more than one
  // kind. The loop below then checks the count of each kind.
  rtable0d_add_embedded("gone", 1, v);
  rtablexy_add_embedded("gone", 1, 1, v, nullptr);
  KorGuard([] { KorcallAtEnd(0); });
  int count = 0, rows = 0, columns = 0;
  double* values = nullptr;
  EXPECT_EQ(rtable0d_from_memory("gone", &count, &values, kTableEmbedded), -1);
  EXPECT_EQ(rtablexy_from_memory("gone", &rows, &columns, &values, nullptr, kTableEmbedded), -1);
  for (int kind = 0; kind < kTableKindCount; ++kind)
    EXPECT_EQ(GetTableRegistry()->lists[kind].count, 0);
  // The next add registers its clean-up again.
  EXPECT_EQ(rtable0d_add_embedded("again", 1, v), 1);
  EXPECT_EQ(rtable_get_add_functions(), nullptr);  // no context is ever set
}

// Sets the registry's context pair, as the reading of an enciphered table would, for as
// long as it lives.
class ContextPair {
 public:
  // Duplicates the texts because the destructor releases them with free, which string literals
  // would not survive. Expects that no pair is set yet, since the old pointers are simply
  // replaced.
  ContextPair(const char* first, const char* second) {
    TableRegistry* r = GetTableRegistry();
    r->firstContext = strdup(first);
    r->secondContext = strdup(second);
  }
  // Runs also when an ASSERT leaves the test early. The registry outlives this object, so the
  // pointers must become null, or a later test would work with freed texts.
  ~ContextPair() {
    TableRegistry* r = GetTableRegistry();
    std::free(r->firstContext);
    std::free(r->secondContext);
    r->firstContext = r->secondContext = nullptr;
  }
  // A copy would clear the shared pair at its own end while the original was still in use.
  ContextPair(const ContextPair&) = delete;
  ContextPair& operator=(const ContextPair&) = delete;
};

// While the context pair is set, a second add of a kind, name and origin is reported and
// refused: the first entry stays the only one, and the add gives its handle.
TEST_F(RegistryTest, WithTheContextSetASecondAddIsReportedAndRefused) {
  ContextPair context("key", "sealed");
  // Nine values are enough for the largest table below, 3 * 3 * 1. Values and axes can share the
  // array because the cases check handles, messages and counts, not contents.
  const double v[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int sizes23[] = {2, 3}, sizes32[] = {3, 2}, sizes331[] = {3, 3, 1};
  const int slices21[] = {2, 1}, slices221[] = {2, 2, 1}, slices12[] = {1, 2};
  const int points[] = {1, 1}, perPart[] = {2};
  const char* lines[] = {"a", "b"};
  const std::string added = "\ntable 'twice' already added.\n";
  // The adds are kept as functions so that they run inside the loop, after the lists are emptied.
  // Differences are reported before the refusal: 2x3 against 3x2 gives two axis lines, while 2x3
  // against 3x3x1 gives one dimension line and one axis line, as only the first sizes differ.
  // Multi-line texts and matrices are refused without a word about their size.
  const struct {
    const char* what;
    int kind;
    std::function<int()> first, second;
    std::string report;
  } cases[] = {
      {"0D", kTableKind0d, [&] { return rtable0d_add_embedded("twice", 3, v); },
       [&] { return rtable0d_add_embedded("twice", 3, v); }, added},
      {"0D count", kTableKind0d, [&] { return rtable0d_add_embedded("twice", 3, v); },
       [&] { return rtable0d_add_embedded("twice", 2, v); },
       "\nrtable0d error on axis size.\n" + added},
      {"nD", kTableKindNd, [&] { return rtable2d_add_embedded("twice", 2, 3, v, v, v); },
       [&] { return rtablend_add_embedded("twice", 2, sizes23, v, v, nullptr); }, added},
      {"nD sizes", kTableKindNd, [&] { return rtable2d_add_embedded("twice", 2, 3, v, v, v); },
       [&] { return rtablend_add_embedded("twice", 2, sizes32, v, v, nullptr); },
       "\nrtablend error on axis size.\n\nrtablend error on axis size.\n" + added},
      {"nD dimension", kTableKindNd,
       [&] { return rtablend_add_embedded("twice", 2, sizes23, v, v, nullptr); },
       [&] { return rtablend_add_embedded("twice", 3, sizes331, v, v, nullptr); },
       "\nrtablend error on dimension.\n\nrtablend error on axis size.\n" + added},
      {"T1D", kTableKindT1d,
       [&] { return rtablemd_add_embedded("twice", 2, slices21, v, v, v, nullptr); },
       [&] { return rtablemd_add_embedded("twice", 2, slices12, v, v, v, nullptr); },
       "\nrtablemd error on axis size.\n\nrtablemd error on axis size.\n" + added},
      {"T1D slices", kTableKindT1d,
       [&] { return rtablemd_add_embedded("twice", 2, slices21, v, v, v, nullptr); },
       [&] { return rtablemd_add_embedded("twice", 3, slices221, v, v, v, nullptr); },
       "\nrtablemd error on dimension.\n\nrtablemd error on axis size.\n" + added},
      {"T3D", kTableKindT3d,
       [&] { return rtablem3d_add_embedded("twice", 1, 2, points, perPart, v, v, v, v, nullptr); },
       [&] { return rtablem3d_add_embedded("twice", 1, 2, points, perPart, v, v, v, v, nullptr); },
       added},
      {"MULTILINES", kTableKindLines,
       [&] { return rtable_multi_line_add_embedded("twice", lines, 2); },
       [&] { return rtable_multi_line_add_embedded("twice", lines, 1); }, added},
      {"XY", kTableKindXy, [&] { return rtablexy_add_embedded("twice", 3, 2, v, nullptr); },
       [&] { return rtablexy_add_embedded("twice", 2, 2, v, nullptr); }, added},
  };
  for (const auto& c : cases) {
    // Lets each case expect handle 1. The end of the run empties the lists but leaves the context
    // pair set, which the refusals below depend on.
    KorGuard([] { KorcallAtEnd(0); });  // every list empty
    ASSERT_EQ(c.first(), 1) << c.what;
    capture.Clear();
    // The handle is that of the first entry. An appended one would give 2, and the count below
    // would be 2 as well.
    EXPECT_EQ(c.second(), 1) << c.what;
    EXPECT_EQ(Err(), c.report) << c.what;
    EXPECT_EQ(GetTableRegistry()->lists[c.kind].count, 1) << c.what;
  }
  // The first entry's data stand.
  int count = 0;
  double* values = nullptr;
  KorGuard([] { KorcallAtEnd(0); });
  rtable0d_add_embedded("twice", 3, v);
  // The data from v + 5 are 6 and 7, so the fetch would show it if the refused add had replaced
  // the first entry.
  rtable0d_add_embedded("twice", 2, v + 5);
  EXPECT_EQ(rtable0d_from_memory("twice", &count, &values, kTableEmbedded), 3);
  EXPECT_EQ(Copy(values, count), (std::vector<double>{1, 2, 3}));
  std::free(values);
  // The result is not null while the pair is set, unlike in the test that never sets one.
  EXPECT_NE(rtable_get_add_functions(), nullptr);
}

// The check looks for the same origin and context, and names in their stored form.
TEST_F(RegistryTest, TheDuplicateCheckComparesOriginContextAndStoredName) {
  const double v[] = {1, 2};
  rtable0d_add_embedded("open", 2, v);  // before the context was set: no context of its own
  // Has to be declared after the first add, which is meant to store its entry without a context.
  ContextPair context("key", "sealed");
  // Handles 2 and 3 show that both adds were appended: one differs from the stored entry by its
  // context, the other by its origin as well.
  EXPECT_EQ(rtable0d_add_embedded("open", 2, v), 2);
  EXPECT_EQ(rtable0d_add("open", 2, v, nullptr, kTableCached), 3);
  EXPECT_EQ(Err(), "");
  SetBasename(system, "/models/pump_", nullptr);
  // Both adds expand to the same stored name, so the second gets the first one's handle, 4. The
  // message shows the name as it was passed, not as it was stored.
  EXPECT_EQ(rtable0d_add_embedded("${circuit_name}.data", 1, v), 4);
  EXPECT_EQ(rtable0d_add_embedded("${circuit_name}.data", 1, v), 4);
  EXPECT_EQ(Err(), "\ntable '${circuit_name}.data' already added.\n");
}

TEST_F(RegistryTest, CopyStringListLeavesOutCommentsAndNulls) {
  // Only the comment is dropped. The null text is carried over as a null entry and counts, so kept
  // is 2 and the list holds null and "b".
  const char* texts[] = {"#a", nullptr, "b"};
  int kept = 0;
  char** list = CopyStringList(texts, 3, &kept, 1);
  ASSERT_EQ(kept, 2);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_STREQ(list[1], "b");
  FreeStringList(list, kept);
  // A null source gives null and a count of 0, whatever length is passed with it.
  EXPECT_EQ(CopyStringList(nullptr, 3, &kept, 0), nullptr);
  EXPECT_EQ(kept, 0);
}

}  // namespace
