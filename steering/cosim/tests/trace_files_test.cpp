// Result tables and names, numeric readers, root-switch file, resource folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "nuv_cosim_slave.h"
#include "nuv_trace_files.h"

namespace {

// n letters x followed by a tail.
std::string Xs(size_t n, const char* tail) {
  std::string s(n, 'x');
  s += tail;
  return s;
}

// Runs the writer on a temporary stream and returns what it wrote. The rewind must stand between
// writing and reading, and c is an int so that EOF differs from every byte.
std::string Written(const std::function<void(FILE*)>& write) {
  FILE* file = std::tmpfile();
  write(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

TEST(ResultFiles, Names) {
  // The index counts from 0 and the name from 1, so 2 gives outputs3; -1 adds no number. The dot
  // in run.old or b.c belongs to a folder, so the number goes to the very end.
  const struct {
    const char* base;
    int index;
    const char* name;
  } cases[] = {{nullptr, 2, "outputs3.txt"},    {nullptr, -1, "outputs.txt"},
               {"res.txt", 0, "res1.txt"},      {"run.old/out", 0, "run.old/out1"},
               {"a\\b.c\\d", 9, "a\\b.c\\d10"}, {"res.txt", -1, "res.txt"}};
  for (const auto& c : cases) {
    char name[NUV_RESULT_NAME_SIZE];
    NUV_ResultFileName(name, c.base, c.index);
    EXPECT_STREQ(name, c.name) << (c.base ? c.base : "(none)") << " " << c.index;
  }
  // A name at the length limit keeps its extension and loses the end of its stem.
  char name[NUV_RESULT_NAME_SIZE];
  // 250 + 4 characters and two digits make 256, so nothing is cut yet.
  NUV_ResultFileName(name, Xs(250, ".txt").c_str(), 41);
  EXPECT_EQ(std::string(name), Xs(250, "42.txt"));
  // 255 + 4 is already 259, so two x give way to the digits: 253 + 2 + 4 = 259.
  NUV_ResultFileName(name, Xs(255, ".txt").c_str(), 41);
  EXPECT_EQ(std::string(name), Xs(253, "42.txt"));
  // Longer names are cut at 259 characters first; the number then ends the name.
  NUV_ResultFileName(name, std::string(300, 'x').c_str(), 41);
  EXPECT_EQ(std::string(name), Xs(257, "42"));
}

TEST(ResultFiles, TablesAndVariableLines) {
  const NUV_OutputEntry outputs[] = {{"steerTorque", "", "-", "", NUV_TYPE_REAL, 0},
                                     {"rackPosition", "", "-", "", NUV_TYPE_REAL, 1}};
  EXPECT_EQ(Written([&](FILE* f) { NUV_WriteVariableHeader(f, outputs, 2); }),
            "t [s]\tsteerTorque [-]\trackPosition [-]\n");
  double y[2] = {1.5, -0.25};
  NUV_SystemData sd{};
  sd.time = 0.5;
  sd.size.nry = 2;
  sd.y.reals = y;
  // The 3 sets the decimals of the time, the 2 after it those of the values.
  EXPECT_EQ(Written([&](FILE* f) { NUV_WriteVariableLine(f, outputs, &sd, 2, 3, 2); }),
            "0.500\t1.50\t-0.25\n");
  // A group of three is numbered from 0, a group of one keeps its bare name, and a group of none
  // gets no column.
  EXPECT_EQ(Written([](FILE* f) { NUV_WriteResultHeader(f, "x", "u", "y", 3, 1, 0); }),
            "x0\tx1\tx2\tu\n");
  const double a[] = {1.0, 2.0};
  const double b[] = {3.0};
  // The third array may be null because its count is 0. The last three numbers are the decimals of
  // each group: 1 for a, 2 for b.
  EXPECT_EQ(Written([&](FILE* f) { NUV_WriteResultLine(f, a, b, nullptr, 2, 1, 0, 1, 2, 0); }),
            "1.0\t2.0\t3.00\n");
}

TEST(ResultFiles, RootCountsByFallingCount) {
  const std::string path = ::testing::TempDir() + "root_counts.txt";
  int32_t counts[] = {3, 0, 5};
  ASSERT_EQ(NUV_WriteRootCounts(path.c_str(), counts, 3), 0);
  FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(text, "zero(2)\t5\nzero(0)\t3\nSum = 8\n2 from 3 roots switched\n");
  // Writing uses up the counts, so a caller who still needs them must copy the array first.
  EXPECT_EQ(counts[0] + counts[1] + counts[2], 0);
  // On a tie the lower index wins.
  const int32_t ties[] = {0, 4, 4};
  EXPECT_EQ(NUV_IndexOfMaximum(ties, 3), 1);
  // Only a count above 0 can be the maximum; otherwise the result is -1.
  const int32_t none[] = {0, -2};
  EXPECT_EQ(NUV_IndexOfMaximum(none, 2), -1);
}

TEST(ResultFiles, DecimalPlaces) {
  EXPECT_EQ(NUV_DecimalPlaces(1e-8), 8);
  EXPECT_EQ(NUV_DecimalPlaces(0.001), 3);
  EXPECT_EQ(NUV_DecimalPlaces(0.5), 1);
  EXPECT_EQ(NUV_DecimalPlaces(2.0), 0);
  // Negative and non-finite values end too.
  EXPECT_EQ(NUV_DecimalPlaces(-0.25), 2);
  // NaN equals nothing, itself included, so a search that waits for equality would not end on it.
  EXPECT_EQ(NUV_DecimalPlaces(std::nan("")), 0);
}

TEST(ResultFiles, DataLines) {
  FILE* file = std::tmpfile();
  std::fputs("// header\n1.0 abc 2e3\n\nword\n", file);
  std::string spaced(5000, ' ');
  spaced += "0.5\n";
  std::fputs(spaced.c_str(), file);
  std::rewind(file);
  // Three lines count although only two hold numbers, so the count can exceed the reads that
  // return values. Counting also puts the stream back: the reads below start at the header without
  // a rewind.
  EXPECT_EQ(NUV_CountDataLines(file), 3);
  // The reader allocates the line buffer and keeps it between calls, so it is freed once at the
  // end. The values are a new array for each line with numbers, freed after each such read.
  char* buffer = nullptr;
  int32_t length = 0;
  double* values = nullptr;
  int32_t comment = 0;
  EXPECT_EQ(NUV_ReadDataLine(&buffer, &length, file, &values, &comment), 0);
  // A comment line returns 0 just as the end of the file does; the flag marks the comment.
  EXPECT_EQ(comment, 1);
  ASSERT_EQ(NUV_ReadDataLine(&buffer, &length, file, &values, &comment), 2);
  EXPECT_EQ(values[0], 1.0);
  // The word abc is skipped without ending the line.
  EXPECT_EQ(values[1], 2000.0);
  std::free(values);
  // The empty line and the word are passed over; the long line grows the buffer.
  ASSERT_EQ(NUV_ReadDataLine(&buffer, &length, file, &values, &comment), 1);
  EXPECT_EQ(values[0], 0.5);
  std::free(values);
  EXPECT_EQ(NUV_ReadDataLine(&buffer, &length, file, &values, &comment), 0);
  std::free(buffer);
  std::fclose(file);
}

TEST(ResultFiles, ZeroSignTrace) {
  const double values[] = {1.0, -2.0, 0.0};
  // The signs of the previous call. Only index 1 differs from its value's sign; the value 0.0
  // matches the stored 0 and is not traced. The new sign is stored for the next comparison.
  double signs[] = {1.0, 1.0, 0.0};
  const std::string text =
      Written([&](FILE* f) { EXPECT_EQ(NUV_TraceZeroSigns(values, signs, 3, f, 4u), 1); });
  EXPECT_EQ(text, "Event Iteration step 4: sign_zero(1) = -1\told_sign_zf = 1\n");
  EXPECT_EQ(signs[1], -1.0);
}

TEST(ResourceFolder, Locations) {
  // A drive path loses the slash before its letter, and a closing separator is added only where
  // none stands. Escapes are decoded, except %00, which would end the string, and a lone percent
  // sign; both stay as written.
  const struct {
    const char* location;
    const char* folder;
  } cases[] = {
      {"file:///D:/sim/resources", "D:/sim/resources/"},
      {"file:///D:/sim/resources/", "D:/sim/resources/"},
      {"D:\\sim\\resources\\", "D:\\sim\\resources\\"},
      {"file:///home/unit/resources", "/home/unit/resources/"},
      {"file:/home/unit/resources", "/home/unit/resources/"},
      {"file://localhost/home/unit", "/home/unit/"},
      {"file:///tmp/my%20unit/res%2Fx", "/tmp/my unit/res/x/"},
      {"file:///tmp/100%", "/tmp/100%/"},
      {"file:///tmp/a%00b", "/tmp/a%00b/"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char folder[1024];
    EXPECT_TRUE(NUV_ResourceFolder(c.location, folder, sizeof folder));
    EXPECT_STREQ(folder, c.folder) << c.location;
  }
  char folder[1024];
  EXPECT_TRUE(NUV_ResourceFolder(nullptr, folder, sizeof folder));
  EXPECT_STREQ(folder, "");
  // 1100 characters cannot fit into 1024; the result is false and an empty folder, not a shortened
  // path.
  const std::string tooLong = "file:///" + std::string(1100, 'a');
  EXPECT_FALSE(NUV_ResourceFolder(tooLong.c_str(), folder, sizeof folder));
  EXPECT_STREQ(folder, "");
}

TEST(Logging, DefaultLoggerLine) {
  ::testing::internal::CaptureStdout();
  NUV_DefaultLogger(nullptr, "unit", fmi2Warning, "Warning", "%s %d", "value", 3);
  // Null names and a status without a text of its own are printed as question marks.
  NUV_DefaultLogger(nullptr, nullptr, fmi2Pending, nullptr, "x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "WARNING unit (Warning): value 3\n? ? (?): x\n");
}

}  // namespace
