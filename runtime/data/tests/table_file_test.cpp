/*
 * Checks how the header of a table file is parsed, and the helpers around that parser: format
 * codes and names, format and token queries by path, path opening and the reader of plain lines.
 * The parser tests write a text to a file, parse its header through the fixture, and compare the
 * filled fields, the captured error text and the next body line. The other tests call functions
 * that take a path or a code directly. Error texts are mostly compared in full, so the capture is
 * cleared before the call under test.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data_test_support.h"

namespace {

// Holds one open stream and one parsed header at a time. Each ReadHeader replaces both, and
// TearDown releases the last pair.
class TableFileTest : public DataTest {
 protected:
  // Tests that never call ReadHeader arrive here with both members null, so the release relies on
  // FreeTableHeader accepting null.
  void TearDown() override {
    if (stream_) std::fclose(stream_);
    FreeTableHeader(header_);
    DataTest::TearDown();
  }
  // Reads the header of a file with the given text; the stream stays open.
  int ReadHeader(const std::string& text) {
    // RefusedHeaders reads many texts in one test, so the pair of the previous text is released
    // first.
    if (stream_) std::fclose(stream_);
    FreeTableHeader(header_);
    stream_ = std::fopen(WriteFile("header.txt", text).c_str(), "r");
    // A fresh header keeps fields set by an earlier text from passing for results of this one.
    header_ = NewTableHeader();
    capture.Clear();
    return ReadTableHeader(stream_, header_);
  }
  // The next body line as the table readers see it.
  std::string NextLine() { return ReadTableLine(stream_, header_) ? header_->line : "<end>"; }
  FILE* stream_ = nullptr;
  TableHeader* header_ = nullptr;
};

TEST_F(TableFileTest, HeaderKeywordsFillTheHeader) {
  ASSERT_EQ(ReadHeader("# Table format: 2D\n\n# 3 rows\n#columns 4\n# table_unit = bar\n"
                       "# axis1_unit = degC\n# axis2_token = T\n\n 2 3\n1 2\n"),
            1);
  EXPECT_EQ(header_->format, 1);
  EXPECT_EQ(header_->rows, 3);
  EXPECT_EQ(header_->columns, -1);  // the number must follow the '#'
  // Entry 0 is the unit of the table values and entry k that of axis k, so axis 2, which has no
  // unit line, leaves entry 2 null.
  ASSERT_EQ(header_->unitCount, 4);
  EXPECT_STREQ(header_->units[0], "bar");
  EXPECT_STREQ(header_->units[1], "degC");
  EXPECT_EQ(header_->units[2], nullptr);
  // Tokens have no entry for the table values: axis k is at k - 1, so axis2_token lands in entry
  // 1.
  ASSERT_EQ(header_->tokenCount, 2);
  EXPECT_EQ(header_->tokens[0], nullptr);
  EXPECT_STREQ(header_->tokens[1], "T");
  EXPECT_EQ(NextLine(), "2 3");  // blank lines do not disturb the position
}

TEST_F(TableFileTest, FileWithoutHeaderStaysAtItsFirstLine) {
  // The parser must look at "1 2" to learn that there is no header, yet has to hand that line back
  // as the first body line.
  ASSERT_EQ(ReadHeader("1 2\n3 4\n"), 1);
  EXPECT_EQ(header_->format, -1);
  EXPECT_EQ(NextLine(), "1 2");
}

TEST_F(TableFileTest, XyUnitsAreColumnsAndGrowTheList) {
  ASSERT_EQ(ReadHeader("# Table format: XY\n# axis4_unit = m\n# table_unit = s\n"), 1);
  // Units of an XY table start with column 1 at entry 0, so axis4_unit needs four entries. The
  // table_unit line fills none of them.
  ASSERT_EQ(header_->unitCount, 4);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(header_->units[k], nullptr);
  EXPECT_STREQ(header_->units[3], "m");
}

TEST_F(TableFileTest, RefusedHeaders) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"# Table format: 2D\n# axis3_unit = m\n",
       "\nTrying to set axis 3 unit on table having only 2 axes.\n"},
      {"# table_unit = m\n# Table format: 1D\n",
       "\nTrying to extract unit data with undefined table format.\n"},
      {"# axis1_token = x\n", "\nTrying to extract token data with undefined table format.\n"},
      {"# Table format: 1D\n# axis2_token = x\n",
       "\nTrying to set axis 2 token on table having only 1 axes.\n"},
      // Axis numbers that name no entry of the lists.
      {"# Table format: 3D\n# axis0_token = x\n",
       "\nTrying to set axis 0 token on table having only 3 axes.\n"},
      {"# Table format: XY\n# axis0_unit = m\n",
       "\nTrying to set axis 0 unit on table having only 2 axes.\n"},
      {"# Table format: 2D\n# axis-1_unit = m\n",
       "\nTrying to set axis -1 unit on table having only 2 axes.\n"},
      {"# Table format: XY\n# axis100001_token = m\n",
       "\nTrying to set axis 100001 token on table having only 100000 axes.\n"},
      {"# Table format: 1D\n# Table encrypted by someone\n# data\n",
       "\nEnciphered tables are not supported.\n"},
  };
  // Unit and token lines depend on the format line before them, as the second and third cases
  // show, because the format decides how many axes there are.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadHeader(c.text), 0) << c.text;
    EXPECT_EQ(Err(), c.message) << c.text;
  }
  // The header still belongs to the last case, whose flag is set although the header was refused.
  EXPECT_EQ(header_->enciphered, 1);
}

TEST_F(TableFileTest, FormatNamesAndCodes) {
  const struct {
    const char* name;
    int code;
  } cases[] = {{"1D", 0},   {"8D", 7},          {"T1D", 8},     {"XY", 9},  {"0D", 10},
               {"T3D", 11}, {"MULTILINES", 13}, {"2Dextra", 1}, {"1d", -1}, {"RSM", -1}};
  // For "1D" to "8D" the code is the dimension minus one. Only the start of the name counts, so
  // "2Dextra" is 1, while case matters and "1d" is unknown.
  for (const auto& c : cases) EXPECT_EQ(TableFormatCode(c.name), c.code) << c.name;
  char buffer[16];
  // Code 12 is what rtable_get_format returns for a response surface file, but it has no name to
  // write in a header. The buffer is filled even then.
  EXPECT_EQ(TableFormatName(buffer, 12), 0);
  EXPECT_STREQ(buffer, "unknown");
  EXPECT_EQ(TableFormatName(buffer, 11), 1);
  EXPECT_STREQ(buffer, "T3D");
  // Pairs of format code and dimension. The sliced T1D (8) counts as 2, and the unknown code -1
  // gives 1.
  const int dims[][2] = {{0, 1},  {7, 8},  {8, 2},  {9, 2}, {10, 0},
                         {11, 3}, {12, 1}, {13, 1}, {-1, 1}};
  for (const auto& d : dims) EXPECT_EQ(rtable_format_dim(&d[0]), d[1]) << d[0];
  for (int dimension : {0, 1, 8, 9}) {
    int expected = dimension >= 1 && dimension <= 8 ? dimension - 1 : -1;
    EXPECT_EQ(rtable_nd_format(&dimension), expected);
  }
  // The second argument is the expected format and the third the one found, so a file that names
  // no format (-1) is accepted.
  EXPECT_EQ(CheckTableFormat("f", 0, -1), 1);
  EXPECT_EQ(CheckTableFormat("f", 0, 1), 0);
  EXPECT_EQ(Err(), "\nThe file 'f' seems to be a '2D' table whereas '1D' is expected.\n");
}

TEST_F(TableFileTest, FormatOfFilesAndOfEmbeddedTables) {
  EXPECT_EQ(rtable_get_format(WriteFile("t.txt", "# Table format: T3D\n1 2\n").c_str()), 11);
  // This file has no '#' line at all and is still recognized.
  std::string rsm =
      WriteFile("rsm.txt", "Factors 2\n\nType of RSM: Second Order Response Surface\n");
  EXPECT_EQ(rtable_get_format(rsm.c_str()), 12);
  // One point on each of three axes, hence format 2. No file of that name is written here, so the
  // answer comes from the registered table and without a message.
  const int sizes[] = {1, 1, 1};
  const double axes[] = {0, 0, 0}, values[] = {1};
  rtablend_add_embedded("grid.txt", 3, sizes, axes, values, nullptr);
  capture.Clear();
  EXPECT_EQ(rtable_get_format("grid.txt"), 2);
  EXPECT_EQ(Err(), "");
  // A file that cannot be opened gives -2, one whose header is refused gives -1.
  EXPECT_EQ(rtable_get_format("missing.txt"), -2);
  EXPECT_EQ(Err(), "\nImpossible to open file 'missing.txt'.\n");
  capture.Clear();
  std::string refused = WriteFile("bad.txt", "# axis1_unit = m\n1 2\n");
  EXPECT_EQ(rtable_get_format(refused.c_str()), -1);
  // The parser may report its own reason as well, so only this part of the text is looked for.
  EXPECT_NE(Err().find("\nCheck header of file '" + refused + "'.\n"), std::string::npos);
}

TEST_F(TableFileTest, TokensOfAFileHeader) {
  std::string path =
      WriteFile("tok.txt", "# Table format: 2D\n# axis1_token = P\n# axis2_token = T\n");
  char** tokens = nullptr;
  int count = 0;
  ASSERT_EQ(rtable_get_tokens(path.c_str(), &tokens, &count), 1);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(tokens[0], "P");
  EXPECT_STREQ(tokens[1], "T");
  // The list belongs to the caller and is released together with its count.
  FreeStringList(tokens, count);
  EXPECT_EQ(rtable_get_tokens("missing.txt", &tokens, &count), 0);
}

TEST_F(TableFileTest, OpeningExpandsAVariableAndRefusesLongPaths) {
  std::string path = WriteFile("kor_table.txt", "1 2\n");
  FILE* stream = rtable_open("$KOR/kor_table.txt", "r");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  // The expanded form only: a file of the literal name is not tried.
  EXPECT_EQ(rtable_open("$KOR/none.txt", "r"), nullptr);
  // Every '/' of the path becomes a backslash, the leading one included, and the file must still
  // be found.
  std::string slashes = "\\" + path.substr(1);
  std::replace(slashes.begin(), slashes.end(), '/', '\\');
  stream = rtable_open(slashes.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  std::string longPath(600, 'a');
  capture.Clear();
  EXPECT_EQ(rtable_open(longPath.c_str(), "r"), nullptr);
  EXPECT_EQ(Err(), "\nFilename '" + longPath + "' is too long\n(exceeds 512 characters).\n");
}

TEST_F(TableFileTest, LineReaderListsLinesAndCachesThem) {
  std::string path = WriteFile("lines.txt", "  first line\r\n\n# comment\nlast\n");
  int count = 0, skip = 1;
  // Two lines remain of four: the blank one and, because skip is 1, the comment are dropped.
  // Leading blanks and the carriage return are cut off.
  char** lines = rtableml(path.c_str(), &count, &skip, 1);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(lines[0], "first line");
  EXPECT_STREQ(lines[1], "last");
  FreeStringList(lines, count);
  // With the file gone, only the cache can answer the next call.
  std::remove(path.c_str());
  skip = 0;  // served from the cache, as it was kept
  lines = rtableml(path.c_str(), &count, &skip, 1);
  EXPECT_EQ(count, 2);
  FreeStringList(lines, count);

  std::string blank = WriteFile("blank.txt", "\n   \n\n");
  capture.Clear();
  EXPECT_EQ(rtableml(blank.c_str(), &count, &skip, 1), nullptr);
  // A file without usable lines gives a count of 0, one that cannot be opened gives -1 and, from
  // rtableml, no message.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Err(), "The file '" + blank + "' is empty.");
  skip = 1;
  std::string comments = WriteFile("comments.txt", "#a\n#b\n");
  capture.Clear();
  EXPECT_EQ(rtableml(comments.c_str(), &count, &skip, 0), nullptr);
  EXPECT_EQ(Err(), "The file '" + comments + "' is empty.");
  capture.Clear();
  EXPECT_EQ(rtableml("missing.txt", &count, &skip, 0), nullptr);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(rtableml_verbose("missing.txt", &count, &skip), nullptr);
  EXPECT_EQ(Err(), "Impossible to open file 'missing.txt'.");
}

}  // namespace
