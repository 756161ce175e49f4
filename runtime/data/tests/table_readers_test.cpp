/*
 * Checks the readers of the table formats, from plain lists to sliced sets of curves and matrices,
 * together with their unit conversion, cache and errors. A test typically writes a file, reads it
 * and compares arrays and messages, then removes the file and reads again, so that only the cache
 * can supply the second result. The arrays belong to the caller, and the fixture's Take copies and
 * frees them. Failure tests run tables of malformed texts and compare the reported message, with
 * the path filled in. The last test calls the unit conversion directly, without a file.
 */
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_test_support.h"

namespace {

// Adds the two helpers that the tests use to take over a reader's arrays and compare them.
class ReaderTest : public DataTest {
 protected:
  // Moves n entries of a reader's array into a vector, then frees the array and nulls the caller's
  // pointer, so it can be passed to the next read. Tests also call it just to release an array.
  template <class T>
  static std::vector<T> Take(T*& p, int n) {
    // Readers report failure with a count of -1, which would make an invalid range, so such counts
    // give an empty vector.
    std::vector<T> v(p, p + (n > 0 ? n : 0));
    std::free(p);
    p = nullptr;
    return v;
  }
  static void ExpectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // The assertion leaves this function on unequal sizes, before the loop could index past the
    // shorter vector.
    ASSERT_EQ(got.size(), want.size());
    // The tolerance grows with the expected value: 1e-9 at 0, about 1e-4 at 1e5.
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-9 * (1 + std::fabs(want[i]))) << "entry " << i;
  }
};

TEST_F(ReaderTest, ZeroDimensionalListsConvertOnlyWhenReadFromTheFile) {
  std::string path =
      WriteFile("p.txt", "# Table format: 0D\n# table_unit = bar\n1\n2.5 9\nword\n3\n");
  const char* units[] = {"Pa"};
  int count = 0;
  double* values = nullptr;
  rtable0du(path.c_str(), &count, &values, units);
  // Each line gives its first number, so the 9 is ignored, and "word" ends the list before the 3.
  ASSERT_EQ(count, 2);
  ExpectNear(Take(values, count), {1e5, 2.5e5});
  EXPECT_EQ(Out(), "\nConverted values from 'bar' to 'Pa'\n");
  std::remove(path.c_str());
  capture.Clear();
  rtable0du(path.c_str(), &count, &values, units);  // the cache keeps no units
  // These are the numbers of the file, still in bar, although Pa was asked for.
  ExpectNear(Take(values, count), {1, 2.5});
  EXPECT_EQ(Out(), "");
}

TEST_F(ReaderTest, CurvesConvertBothColumnsAndComeBackFromTheCache) {
  std::string path =
      WriteFile("curve.txt",
                "# Table format: 1D\n# table_unit = degC\n# axis1_unit = rpm\n0 20\n1000\n100\n");
  // The unit of the table values (y) comes first, then that of the axis (x).
  const char* units[] = {"K", "rad/s"};
  int n = 0;
  double *x = nullptr, *y = nullptr;
  rtable1du(path.c_str(), &n, &x, &y, units);
  ASSERT_EQ(n, 2);
  // Pairs may be split over lines: 1000 and 100 stand on two lines but form one point. A speed in
  // rpm times 2 pi / 60 gives rad/s.
  ExpectNear(Take(x, n), {0, 1000 * M_PI / 30});
  ExpectNear(Take(y, n), {293.15, 373.15});
  EXPECT_EQ(Out(), "\nNumber of x-y pairs read from file " + path +
                       " : 2\n\n"
                       "\nConverted axis values from 'rpm' to 'rad/s'\n"
                       "\nConverted table values from 'degC' to 'K'\n");
  std::remove(path.c_str());
  capture.Clear();
  // Unlike the list format, a cached curve keeps its units, so the conversion and its messages
  // come again. Only the count of pairs is missing, as no file is read.
  rtable1du(path.c_str(), &n, &x, &y, units);
  ASSERT_EQ(n, 2);
  // The cache must hold the unconverted numbers; otherwise 293.15 would be shifted a second time.
  ExpectNear(Take(y, n), {293.15, 373.15});
  Take(x, n);
  EXPECT_EQ(Out(),
            "\nConverted axis values from 'rpm' to 'rad/s'\n"
            "\nConverted table values from 'degC' to 'K'\n");
}

TEST_F(ReaderTest, GridsOfTwoAxes) {
  std::string path = WriteFile("t2.txt",
                               "# Table format: 2D\n# table_unit = bar\n# axis1_unit = degC\n"
                               "2 3\n0 100\n1 2 3\n1 2 3 4 5 6\n");
  // Table values first, then the axes in order. A null entry leaves that axis as it is.
  const char* units[] = {"Pa", "K", nullptr};
  int nx = 0, ny = 0;
  double *x = nullptr, *y = nullptr, *values = nullptr;
  rtable2du(path.c_str(), &nx, &ny, &x, &y, &values, units);
  ASSERT_EQ(nx, 2);
  ASSERT_EQ(ny, 3);
  ExpectNear(Take(x, nx + ny), {273.15, 373.15, 1, 2, 3});  // the whole axes array
  // The y points come in an array of their own, although they also follow x in the first one, so
  // both must be freed.
  ExpectNear(Take(y, ny), {1, 2, 3});
  ExpectNear(Take(values, 6), {1e5, 2e5, 3e5, 4e5, 5e5, 6e5});
  EXPECT_EQ(Out(), "\nNumber of points read from file " + path +
                       " : 2 x 3\n"
                       "\nConverted axis 1 values from 'degC' to 'K'\n"
                       "\nConverted table values from 'bar' to 'Pa'\n");
  std::remove(path.c_str());
  capture.Clear();
  rtable2du(path.c_str(), &nx, &ny, &x, &y, &values, units);
  ASSERT_EQ(nx, 2);
  ExpectNear(Take(values, 6), {1e5, 2e5, 3e5, 4e5, 5e5, 6e5});
  Take(x, 5);
  Take(y, 3);
  // The count line belongs to reading the file, so its absence shows that the cache answered.
  EXPECT_EQ(Out().find("Number of points"), std::string::npos);
}

TEST_F(ReaderTest, GridsOfAnyNumberOfAxes) {
  std::string path = WriteFile("t3.txt",
                               "# Table format: 3D\n# axis3_unit = mm\n# axis1_token = P\n"
                               "2 2 1\n0 1\n5 6\n250\n1 2 3 4\n");
  // The file gives a unit only for axis 3, whose entry is the fourth. The last argument of the
  // call is the length of this list.
  const char* units[] = {nullptr, nullptr, nullptr, "m"};
  int dimension = 0;
  int* sizes = nullptr;
  double *axes = nullptr, *values = nullptr;
  ASSERT_EQ(rtablendu(path.c_str(), &dimension, &sizes, &axes, &values, units, 4), 1);
  EXPECT_EQ(dimension, 3);
  EXPECT_EQ(Take(sizes, 3), (std::vector<int>{2, 2, 1}));
  // The three axes lie end to end with 2, 2 and 1 points, so the 250 mm of axis 3 is the last
  // entry.
  ExpectNear(Take(axes, 5), {0, 1, 5, 6, 0.25});
  ExpectNear(Take(values, 4), {1, 2, 3, 4});
  EXPECT_EQ(Out(), "\nNumber of points read from file " + path +
                       " : 2 x 2 x 1\n"
                       "\nConverted axis 3 values from 'mm' to 'm'\n");
  char** tokens = nullptr;
  int count = 0;
  ASSERT_EQ(rtable_get_tokens(path.c_str(), &tokens, &count), 1);  // cached with the table
  EXPECT_STREQ(tokens[0], "P");
  FreeStringList(tokens, count);
  // A dimension other than 0 is a demand on the table, while 0 accepts what is there. The file is
  // removed before the call, so the demand is checked on the cached table too.
  dimension = 2;
  capture.Clear();
  std::remove(path.c_str());
  EXPECT_EQ(rtablendu(path.c_str(), &dimension, &sizes, &axes, &values, units, 4), 0);
  EXPECT_NE(Err().find("Table dimension does not correspond to requested value (2 and 3).\n"),
            std::string::npos);
  EXPECT_EQ(sizes, nullptr);
}

TEST_F(ReaderTest, SlicedCurvesConvertAxesSlicesAndValues) {
  // Each slice starts with its value and number of points, followed by the x-y pairs. The count
  // 2.9 is cut to 2, which fits the two pairs after it.
  std::string path = WriteFile("t1.txt",
                               "# Table format: T1D\n# table_unit = kPa\n# axis1_unit = L/min\n"
                               "# axis2_unit = degC\n20 3\n0 1\n60 2\n120 3\n40 2.9\n0 5 60 6\n");
  // The order is table values, x axis, slice values.
  const char* units[] = {"Pa", "m**3/s", "K"};
  int* sizes = nullptr;
  double *x = nullptr, *slices = nullptr, *y = nullptr;
  // The result is the number of slices.
  ASSERT_EQ(rtablemdu(path.c_str(), &sizes, &x, &slices, &y, units), 2);
  EXPECT_EQ(Take(sizes, 2), (std::vector<int>{3, 2}));
  // The x points of all slices follow each other, and sizes tells where each slice ends: three,
  // then two. 60 L/min is 1e-3 m**3/s.
  ExpectNear(Take(x, 5), {0, 1e-3, 2e-3, 0, 1e-3});
  ExpectNear(Take(slices, 2), {293.15, 313.15});
  ExpectNear(Take(y, 5), {1e3, 2e3, 3e3, 5e3, 6e3});
  EXPECT_EQ(Out(),
            "\nConverted X axis values from 'L/min' to 'm**3/s'\n"
            "\nConverted Y axis values from 'degC' to 'K'\n"
            "\nConverted table values from 'kPa' to 'Pa'\n");
  std::remove(path.c_str());
  EXPECT_EQ(rtablemdu(path.c_str(), &sizes, &x, &slices, &y, units), 2);
  ExpectNear(Take(y, 5), {1e3, 2e3, 3e3, 5e3, 6e3});
  Take(sizes, 2);
  Take(x, 5);
  Take(slices, 2);
}

TEST_F(ReaderTest, SlicedSetsOfCurves) {
  // Each part starts with its value and number of slices, and each slice with its value and number
  // of points. Part 0.1 thus has slices 1 and 2, with two points and one, and part 0.2 has slice 3
  // with one.
  std::string path = WriteFile("t3d.txt",
                               "# Table format: T3D\n# axis3_unit = km\n# table_unit = N\n"
                               "0.1 2\n1 2\n0 1 1 2\n2 1\n5 6\n0.2 1\n3 1 7 8\n");
  // The fourth entry is for the values of the parts, which the messages call the Z axis.
  const char* units[] = {"kN", nullptr, nullptr, "m"};
  int parts = 0;
  int *points = nullptr, *perPart = nullptr;
  double *x = nullptr, *slices = nullptr, *partValues = nullptr, *values = nullptr;
  // The result counts the slices of all parts, here 2 + 1.
  ASSERT_EQ(
      rtablem3du(path.c_str(), &parts, &points, &perPart, &x, &slices, &partValues, &values, units),
      3);
  EXPECT_EQ(parts, 2);
  // One count for each slice, running through the parts; the next array tells how many of them
  // belong to each part.
  EXPECT_EQ(Take(points, 3), (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(Take(perPart, 2), (std::vector<int>{2, 1}));
  ExpectNear(Take(x, 4), {0, 1, 5, 7});
  ExpectNear(Take(slices, 3), {1, 2, 3});
  ExpectNear(Take(partValues, 2), {100, 200});
  ExpectNear(Take(values, 4), {1e-3, 2e-3, 6e-3, 8e-3});
  EXPECT_EQ(Out(), "\nNumber of points read from file " + path +
                       " :\n"
                       "    4 x points\n    3 y points\n    2 z points\n\n"
                       "\nConverted Z axis values from 'km' to 'm'\n"
                       "\nConverted table values from 'N' to 'kN'\n");
  std::remove(path.c_str());
  capture.Clear();
  EXPECT_EQ(
      rtablem3du(path.c_str(), &parts, &points, &perPart, &x, &slices, &partValues, &values, units),
      3);
  ExpectNear(Take(partValues, 2), {100, 200});
  Take(points, 3);
  Take(perPart, 2);
  Take(x, 4);
  Take(slices, 3);
  Take(values, 4);
  EXPECT_EQ(Out().find("Number of points"), std::string::npos);
}

TEST_F(ReaderTest, MatricesWithSeparatorsUnfilledCellsAndColumnUnits) {
  // A tab separates numbers even when ';' is the given separator, and the line starting with a
  // word gives no row.
  std::string path =
      WriteFile("xy.txt", "# Table format: XY\n# axis2_unit = degF\n1;212;3\n4\t32\nabc 1 2\n");
  // A matrix has no unit for the table as a whole: entry k - 1 belongs to column k.
  const char* units[] = {nullptr, "degC", nullptr};
  int rows = 0, columns = 0;
  double* values = nullptr;
  ASSERT_EQ(rtablexyu(path.c_str(), &rows, &columns, &values, ";", units, 3), 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 3);
  // Column after column; the cell the short second row leaves is zero.
  ExpectNear(Take(values, 6), {1, 4, 100, 0, 3, 0});
  EXPECT_EQ(Out(), "Read 2 rows and 3 columns from file " + path +
                       ".\n"
                       "\nConverted column 2 values from 'degF' to 'degC'\n");
  std::remove(path.c_str());
  capture.Clear();
  ASSERT_EQ(rtablexyu(path.c_str(), &rows, &columns, &values, ";", units, 3), 1);
  ExpectNear(Take(values, 6), {1, 4, 100, 0, 3, 0});
  EXPECT_EQ(Out(), "\nConverted column 2 values from 'degF' to 'degC'\n");
  capture.Clear();
  // On failure the counts become -1, so they cannot be mistaken for an empty matrix.
  EXPECT_EQ(rtablexyu("missing.txt", &rows, &columns, &values, nullptr, nullptr), 0);
  EXPECT_EQ(rows, -1);
  EXPECT_EQ(Err(), "Impossible to open file 'missing.txt'.");
}

TEST_F(ReaderTest, AMatrixMostlyOfUnfilledCellsIsRefused) {
  // 10,000 rows of two numbers and one of 10,000: 60 KB that would make 10^8 cells.
  std::string text = "# Table format: XY\n";
  // The widest row sets the number of columns, so 10001 rows of 10000 make 100010000 cells, for 2
  // * 10000 + 10000 = 30000 numbers.
  for (int r = 0; r < 10000; ++r) text += "1;2\n";
  for (int c = 0; c < 10000; ++c) text += c ? ";3" : "3";
  text += "\n";
  std::string path = WriteFile("uneven.txt", text);
  int rows = 0, columns = 0;
  double* values = nullptr;
  EXPECT_EQ(rtablexyu(path.c_str(), &rows, &columns, &values, ";", nullptr), 0);
  EXPECT_EQ(rows, -1);
  EXPECT_EQ(columns, -1);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(Err(), "The rows of file '" + path +
                       "' are too uneven: 10001 rows of up to 10000 numbers hold only 30000 "
                       "numbers.\n");
  std::remove(path.c_str());

  // Uneven rows that leave fewer cells unfilled than they fill are read as before, and so is
  // any table of up to 65536 cells.
  capture.Clear();
  text = "# Table format: XY\n";
  // 30001 rows of 3 columns are 90003 cells, above the limit of 65536, so the share of filled
  // cells decides. 60003 are filled and 30000 are not, which is accepted.
  for (int r = 0; r < 30000; ++r) text += "1 2\n";
  text += "4 5 6\n";
  path = WriteFile("ragged.txt", text);
  ASSERT_EQ(rtablexyu(path.c_str(), &rows, &columns, &values, nullptr, nullptr), 1);
  EXPECT_EQ(rows, 30001);
  EXPECT_EQ(columns, 3);
  std::vector<double> all = Take(values, rows * columns);
  // Columns follow each other with 30001 entries each, so the last row is at index 30000 of the
  // first column and ends each later one.
  EXPECT_EQ(all[30000], 4);
  EXPECT_EQ(all[2 * 30001 - 1], 5);
  EXPECT_EQ(all[2 * 30001], 0);  // the third cell of the first row, unfilled
  EXPECT_EQ(all[3 * 30001 - 1], 6);
  std::remove(path.c_str());
  // 3 rows of 20000 columns make 60000 cells. Only 20002 are filled, but the table is small enough
  // to be read anyway.
  text = "# Table format: XY\n1\n1\n";
  for (int c = 0; c < 20000; ++c) text += " 7";
  path = WriteFile("small.txt", text + "\n");
  ASSERT_EQ(rtablexyu(path.c_str(), &rows, &columns, &values, nullptr, nullptr), 1);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(columns, 20000);
  // Column index 19999, row index 2: the very last of the 60000 cells.
  EXPECT_EQ(Take(values, rows * columns)[3 * 19999 + 2], 7);
  EXPECT_EQ(Err(), "");
  std::remove(path.c_str());
}

TEST_F(ReaderTest, ColumnsAndAxesPastTheCallersUnitsAreNotConverted) {
  // Lists of exactly the entries the caller has, on the heap where an overrun shows.
  std::vector<const char*> one = {"degC"};
  std::string xy = WriteFile("wide.txt",
                             "# Table format: XY\n# axis1_unit = degF\n# axis4_unit = degF\n"
                             "212 1 2 212\n32 3 4 32\n");
  int rows = 0, columns = 0;
  double* values = nullptr;
  ASSERT_EQ(rtablexyu(xy.c_str(), &rows, &columns, &values, nullptr, one.data(), 1), 1);
  ASSERT_EQ(columns, 4);
  // The first column is converted, 212 degF to 100 degC. The fourth has a unit in the file but no
  // entry in the list, so it keeps 212 and 32.
  ExpectNear(Take(values, 8), {100, 0, 1, 3, 2, 4, 212, 32});

  // Entries for the table values and axis 1 only, so axis 3 keeps its 3000 mm while the 1000 mm of
  // axis 1 become 1 m.
  std::vector<const char*> two = {nullptr, "m"};
  std::string grid = WriteFile("deep.txt",
                               "# Table format: 3D\n# axis1_unit = mm\n# axis3_unit = mm\n"
                               "1 1 1\n1000\n2\n3000\n7\n");
  int dimension = 0;
  int* sizes = nullptr;
  double* axes = nullptr;
  ASSERT_EQ(rtablendu(grid.c_str(), &dimension, &sizes, &axes, &values, two.data(), 2), 1);
  EXPECT_EQ(dimension, 3);
  ExpectNear(Take(axes, 3), {1, 2, 3000});
  ExpectNear(Take(values, 1), {7});
  Take(sizes, 3);
}

TEST_F(ReaderTest, CurveReadErrors) {
  const struct {
    const char* text;
    const char* message;  // with %s for the path
  } cases[] = {
      {"", "\nFile '%s' is empty?\n"},
      {"# Table format: 1D\n", "\nFile '%s' has no data.\n"},
      {"# Table format: 1D\n# 3 columns\n1 2 3\n", "\nFile '%s' contains more than 2 columns.\n"},
      {"# Table format: 1D\n# 1 columns\n1 2\n", "\nFile '%s' contains more than 2 columns.\n"},
      {"# Table format: 2D\n1 2\n",
       "\nThe file '%s' seems to be a '2D' table whereas '1D' is expected.\n"},
      {"# axis1_unit = m\n1 2\n", "\nCheck header of file '%s'.\n"},
      {"# Table format: 1D\n# table_unit = xyz\n1 2\n",
       "\nUnable to convert table values from 'xyz' to 'Pa'\n"},
  };
  // The first six texts fail before any conversion matters; only the last gets as far as the
  // unknown unit.
  const char* units[] = {"Pa", nullptr};
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string path = WriteFile("bad" + std::to_string(i) + ".txt", cases[i].text);
    capture.Clear();
    int n = 0;
    double *x = nullptr, *y = nullptr;
    rtable1du(path.c_str(), &n, &x, &y, units);
    // A failed conversion counts as a failed read: no data comes back, although the numbers
    // themselves were readable.
    EXPECT_EQ(n, -1) << cases[i].text;
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    std::string message = cases[i].message;
    // Messages without a path, such as the one about units, stay as they are.
    if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    // A refused header can add its own message before this one, so the text is searched rather
    // than compared.
    EXPECT_NE(Err().find(message), std::string::npos) << cases[i].text << Err();
  }
  std::string one = WriteFile("one.txt", "1 2\n");
  capture.Clear();
  int n = 0;
  double *x = nullptr, *y = nullptr;
  // Without units and without a header the file is simply taken as a curve.
  rtable1d(one.c_str(), &n, &x, &y);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Out(), "\nNumber of x-y pairs read from file " + one + " : 1\n\n");
  Take(x, 1);
  Take(y, 1);
}

TEST_F(ReaderTest, GridCountsAreCheckedBeforeAnyAllocation) {
  // A dimension of 0 leaves the choice to the file, so "1 2" without a header has nothing to tell
  // it. 70000 * 70000 is 4.9e9 and exceeds the int range, while 60000 * 30000 is 1.8e9 and fits,
  // so that case has to fail on the length of the file.
  const struct {
    const char* text;
    int dimension;
    const char* message;
  } cases[] = {
      {"# Table format: 2D\n2 0\n", 0, "The number of points for axis 2 is negative.\n"},
      {"# Table format: 3D\n70000 70000 1\n", 0,
       "The total number of points (more than 2147483647) in '%s' will reach machine limits.\n"},
      {"# Table format: 3D\n1 1\n", 2,
       "Table dimension does not correspond to input value (3 and 2).\n"},
      {"1 2\n", 0, "Unable to detect the dimension of the table in file '%s'.\n"},
      {"# Table format: 2D\n2 x\n", 0, "Cannot read file '%s'.\n"},
      {"# Table format: 2D\n2 2\n0 1 2\n", 0, "Cannot read x values from file '%s'.\n"},
      {"# Table format: 2D\n2 2\n0 1 2 3\n1 2 3\n", 0, "Cannot read u values from file '%s'.\n"},
      // Sizes that the rest of the file cannot hold fail before they are allocated.
      {"# Table format: 2D\n60000 30000\n0 1 2\n", 0, "Cannot read x values from file '%s'.\n"},
      {"# Table format: 3D\n1 1 2000000000\n0\n0\n", 0, "Cannot read x values from file '%s'.\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string path = WriteFile("grid" + std::to_string(i) + ".txt", cases[i].text);
    capture.Clear();
    int dimension = cases[i].dimension;
    int* sizes = nullptr;
    double *axes = nullptr, *values = nullptr;
    EXPECT_EQ(rtablendu(path.c_str(), &dimension, &sizes, &axes, &values, nullptr), 0)
        << cases[i].text;
    // The caller's pointer stays null, so there is nothing to free after a failure.
    EXPECT_EQ(sizes, nullptr);
    std::string message = cases[i].message;
    if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    // The whole text is compared, so a second message would fail the test as well.
    EXPECT_EQ(Err(), message) << cases[i].text;
  }
}

TEST_F(ReaderTest, SliceCountsAndShortSlicesFailTheRead) {
  // A count of 0 is refused with the same message as a negative one. 1e12 does not fit an int,
  // while 1000000000 does but is far more than the single pair that follows.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"# Table format: T1D\n1 2\n0 1 1 2\n2 0\n",
       "The number of points for slice 2 is negative.\n"},
      {"# Table format: T1D\n1 1e12\n0 1\n",
       "The total number of points (more than 2147483647) in '%s' will reach machine limits.\n"},
      {"# Table format: T1D\n1 3\n0 1\n1 2\n", "Cannot read file '%s'.\n"},
      {"# Table format: T1D\n1 1000000000\n0 1\n", "Cannot read file '%s'.\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string path = WriteFile("slice" + std::to_string(i) + ".txt", cases[i].text);
    capture.Clear();
    int* sizes = nullptr;
    double *x = nullptr, *s = nullptr, *y = nullptr;
    // Failure is -1 here, because the normal result is a number of slices.
    EXPECT_EQ(rtablemdu(path.c_str(), &sizes, &x, &s, &y, nullptr), -1) << cases[i].text;
    EXPECT_EQ(x, nullptr);
    std::string message = cases[i].message;
    if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    EXPECT_EQ(Err(), message) << cases[i].text;
  }
  const char* t3d[] = {"# Table format: T3D\n5 2\n1 1\n0 1\n2 -1\n", "# Table format: T3D\n5 0\n",
                       "# Table format: T3D\n5 2\n1 1\n0 1\n",
                       "# Table format: T3D\n5 1\n1 1000000000\n0 1\n"};
  // The first message numbers the slice twice, over the whole file and within its part. The two
  // agree here because the slice is in part 1.
  const char* messages[] = {
      "The number of points for slice 2 (slice 2 in T1D part 1) is negative.\n",
      "The number of slices for T1D part 1 is negative.\n", "Cannot read file '%s'.\n",
      "Cannot read file '%s'.\n"};
  for (int i = 0; i < 4; ++i) {
    std::string path = WriteFile("part" + std::to_string(i) + ".txt", t3d[i]);
    capture.Clear();
    int parts = 0;
    int *points = nullptr, *perPart = nullptr;
    double *x, *s, *p, *v;
    EXPECT_EQ(rtablem3du(path.c_str(), &parts, &points, &perPart, &x, &s, &p, &v, nullptr), -1);
    EXPECT_EQ(parts, -1);
    std::string message = messages[i];
    if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    EXPECT_EQ(Err(), message);
  }
}

TEST_F(ReaderTest, CacheSwitchAndEmbeddedFallback) {
  // The switch is passed by address.
  int off = 0;
  rtablesetcache_(&off);
  std::string path = WriteFile("nocache.txt", "1 2\n");
  int n = 0;
  double *x = nullptr, *y = nullptr;
  rtable1d(path.c_str(), &n, &x, &y);
  EXPECT_EQ(n, 1);
  Take(x, n);
  Take(y, n);
  std::remove(path.c_str());
  capture.Clear();
  // The same path was read a moment ago, so this failure shows that nothing was kept.
  rtable1d(path.c_str(), &n, &x, &y);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(Err(), "\nImpossible to open file '" + path + "'.\n");
  // A name without a file finds the compiled-in table, without any message.
  const int sizes[] = {2, 1};
  // The axes again lie end to end: 0 and 1 for the first, 7 for the second.
  const double axes[] = {0, 1, 7}, values[] = {10, 20};
  rtablend_add_embedded("builtin.txt", 2, sizes, axes, values, nullptr);
  capture.Clear();
  int dimension = 0;
  int* s = nullptr;
  double *a = nullptr, *v = nullptr;
  ASSERT_EQ(rtablendu("builtin.txt", &dimension, &s, &a, &v, nullptr), 1);
  EXPECT_EQ(dimension, 2);
  ExpectNear(Take(v, 2), {10, 20});
  Take(s, 2);
  Take(a, 3);
  EXPECT_EQ(Err() + Out(), "");
}

TEST_F(ReaderTest, ConvertTableUnitsCases) {
  double v[] = {10, 20};
  // With "is_difference" only the factor applies. From degC to K it is 1, so 10 stays 10 instead
  // of becoming 283.15, and the result is still 1 for a conversion done.
  EXPECT_EQ(ConvertTableUnits("degC", "K is_difference", v, 2, "table", 0), 1);  // no offset
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(ConvertTableUnits("degC", "degF is_difference", v, 2, "table", 1), 1);
  // 10 * 1.8 without the 32 that a temperature would add.
  EXPECT_DOUBLE_EQ(v[0], 18);
  // A result of 0 means there was nothing to convert, as for equal units or the word "null"; -1
  // means an error.
  EXPECT_EQ(ConvertTableUnits("m", "m", v, 2, nullptr, 1), 0);
  EXPECT_EQ(ConvertTableUnits("null", "m", v, 2, nullptr, 1), 0);
  EXPECT_EQ(ConvertTableUnits("", "m", v, 2, nullptr, 1), 0);
  EXPECT_EQ(ConvertTableUnits("m", "km", v, -1, nullptr, 1), -1);
  EXPECT_EQ(Err(), "\nNegative array size.\n");
  capture.Clear();
  EXPECT_EQ(ConvertTableUnits("qqq", "m", v, 2, nullptr, 1), -1);
  // The failure is reported in stages, from the unknown token through the pair of units to the
  // values.
  EXPECT_EQ(Err(),
            "\nUnable to find conversion factor for token 'qqq'"
            "\nUnable to convert from unit 'qqq' to unit 'm'\n"
            "\nUnable to convert values from 'qqq' to 'm'\n");
  capture.Clear();
  EXPECT_EQ(ConvertTableUnits("mm", "m", v, 2, nullptr, 0), 1);
  // The 18 from above is the starting point, so the calls in between left the values alone.
  EXPECT_DOUBLE_EQ(v[0], 0.018);
  // The last argument 0 suppresses the conversion message.
  EXPECT_EQ(Out(), "");
}

}  // namespace
