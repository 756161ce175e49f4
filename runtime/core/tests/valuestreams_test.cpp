/*
 * Runs the line, number and text readers and the wrapping writer on small in-memory examples. A
 * TextStream turns a string into a stream, and successive calls continue where the last one
 * stopped, so the order of the expectations matters. Growing buffers sit in a LineBuffer, and
 * messages are read from the fixture's capture. KorGuard turns a stop of the program into an exit
 * code that can be compared.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "stream_test_support.h"

namespace {

using ValueStreamTest = SystemTest;

// A whole-line buffer that the test releases.
struct LineBuffer {
  // Frees the text even when a failed ASSERT leaves the test early. The members start as null and
  // 0, the state the growing readers expect of a new buffer.
  ~LineBuffer() { std::free(text); }
  char* text = nullptr;
  int capacity = 0;
};

// Lines are read in blocks of at most 511 characters; the buffer grows to exactly what
// the line needs.
TEST_F(ValueStreamTest, KorfgetsGrowsItsBufferBlockByBlock) {
  std::string line(2000, 'x');
  line[0] = 'a';
  line[1999] = 'z';
  TextStream stream(line + "\nnext\n");
  LineBuffer buffer;
  ASSERT_NE(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);
  EXPECT_EQ(std::string(buffer.text), line + "\n");
  // The 2000 characters, the line feed and the terminator. The line arrives in blocks of 511, 511,
  // 511 and 468 characters, with capacities of 512, 1023, 1534 and 2002.
  EXPECT_EQ(buffer.capacity, 2002);
  ASSERT_NE(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);
  EXPECT_STREQ(buffer.text, "next\n");
  EXPECT_EQ(buffer.capacity, 2002) << "a shorter line keeps the buffer";
  // The end of the stream gives null even though the buffer still holds the previous line.
  EXPECT_EQ(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);
}

TEST_F(ValueStreamTest, KorfgetsCapacityStepsFollowTheBlocks) {
  // Lines of 511, 1022 and 1533 characters (line feed included) end exactly at a block
  // boundary; each needs one more block than the one before.
  const int lengths[] = {511, 1022, 1533, 2001};
  // Each capacity is the line length plus one for the terminator. At a block boundary the line
  // feed is the last character of the block, so reading stops without touching the next line.
  const int capacities[] = {512, 1023, 1534, 2002};
  for (int i = 0; i < 4; ++i) {
    TextStream stream(std::string(static_cast<size_t>(lengths[i] - 1), 'q') + "\n");
    LineBuffer buffer;
    ASSERT_NE(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);
    EXPECT_EQ(buffer.capacity, capacities[i]) << lengths[i];
    EXPECT_EQ(std::strlen(buffer.text), static_cast<size_t>(lengths[i]));
  }
}

TEST_F(ValueStreamTest, KorfgetsReadsVeryLongLinesWhole) {
  std::string line;
  // 511 leaves a remainder of 17 when divided by 26, so a lost or repeated block would shift the
  // alphabet and show up in the comparison.
  for (int i = 0; i < 300000; ++i) line += static_cast<char>('a' + i % 26);
  TextStream stream(line + "\n" + line);  // the last line has no line feed
  LineBuffer buffer;
  ASSERT_NE(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);
  EXPECT_EQ(std::string(buffer.text), line + "\n");
  ASSERT_NE(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);
  EXPECT_EQ(std::string(buffer.text), line);
  EXPECT_EQ(korfgets(stream, &buffer.text, &buffer.capacity), nullptr);

  // An empty stream gives null although the reused buffer still holds the long line.
  TextStream empty("");
  EXPECT_EQ(korfgets(empty, &buffer.text, &buffer.capacity), nullptr);
}

TEST_F(ValueStreamTest, KorfgetlineEmptyAndBlankLines) {
  // The four lines are one with blanks on both sides and a carriage return, an empty one, one of
  // blanks only, and one without a line feed. Only leading blanks are removed, hence "first " with
  // its trailing blank.
  const std::string text = "  first \r\n\n   \nlast";
  {
    TextStream stream(text);
    LineBuffer b;
    std::vector<std::string> lines;
    while (char* line = korfgetline(stream, &b.text, &b.capacity, 0)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first ", "", "last"}))
        << "flag 0: an empty line is an empty text, a line of blanks is skipped";
  }
  {
    TextStream stream(text);
    LineBuffer b;
    std::vector<std::string> lines;
    while (char* line = korfgetline(stream, &b.text, &b.capacity, 1)) lines.push_back(line);
    // With flag 1 the empty line is skipped just like the line of blanks.
    EXPECT_EQ(lines, (std::vector<std::string>{"first ", "last"}));
  }
}

TEST_F(ValueStreamTest, FixedBufferReaders) {
  char buffer[16];
  {
    TextStream stream("\n  \n   value\n");
    int count = 0;
    ASSERT_NE(fgetsnoblankcount(buffer, sizeof buffer, &count, stream), nullptr);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(count, 3) << "two blank lines and the line with content";
  }
  {
    // With flag 0 the empty line counts as a result, so the end of the stream is reached only at
    // the third call.
    TextStream stream("\nx\n");
    EXPECT_STREQ(fgetsskipblank(buffer, sizeof buffer, stream, 0), "");
    EXPECT_STREQ(fgetsskipblank(buffer, sizeof buffer, stream, 0), "x");
    EXPECT_EQ(fgetsskipblank(buffer, sizeof buffer, stream, 0), nullptr);
  }
  {
    // A line longer than the buffer comes in pieces, never past the buffer.
    TextStream stream("abcdefghij\n");
    // Room for four characters and the terminator, so the ten letters come as 4, 4 and 2; the line
    // feed read with the last piece is removed.
    char small[5];
    EXPECT_STREQ(fgetsnoblank(small, sizeof small, stream), "abcd");
    EXPECT_STREQ(fgetsnoblank(small, sizeof small, stream), "efgh");
    EXPECT_STREQ(fgetsnoblank(small, sizeof small, stream), "ij");
  }
  {
    TextStream stream("\nline\r\n");
    // An empty line comes back as one blank, so the caller can tell it from the end of the stream.
    EXPECT_STREQ(fgetsline(buffer, sizeof buffer, stream), " ");
    EXPECT_STREQ(fgetsline(buffer, sizeof buffer, stream), "line");
    EXPECT_EQ(fgetsline(buffer, sizeof buffer, stream), nullptr);
    char one[1];
    TextStream more("\n");
    EXPECT_EQ(fgetsline(one, 1, more), nullptr) << "no room for the blank";
    EXPECT_EQ(fgetsnoblank(one, 1, more), nullptr) << "a size of 1 could never read";
  }
}

TEST_F(ValueStreamTest, SkipcommentsLeavesTheFirstOtherCharacter) {
  // Longer than the block used for skipping: after the '#', the 5001 remaining characters take
  // three reads of 2047, 2047 and 907.
  std::string longComment = "#" + std::string(5000, 'c') + "\n";
  TextStream stream("# one\n" + longComment + " # not a comment\n");
  skipcomments(stream);
  char buffer[32];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, stream), nullptr);
  // The blank that ended the skipping was put back, so the line is read from its first character
  // on.
  EXPECT_STREQ(buffer, " # not a comment\n");
}

TEST_F(ValueStreamTest, NumberReaders) {
  {
    TextStream stream("1 2\n3 x 5");
    int values[5] = {};
    // Reading stops at the x; the 5 behind it is never reached.
    EXPECT_EQ(getintvalues(stream, 5, values), 3);
    EXPECT_EQ(values[2], 3);
  }
  {
    // The numbers may be spread over lines in any way, since the line feed counts as white space
    // between them.
    TextStream stream("1.5 -2e3\n7 8");
    double reals[2];
    int integers[2];
    EXPECT_EQ(ReadRealsAndInts(stream, reals, 2, integers, 2, nullptr), 1);
    EXPECT_EQ(reals[1], -2000.0);
    EXPECT_EQ(integers[1], 8);
  }
  {
    TextStream stream("1.5 oops");
    double reals[2];
    EXPECT_EQ(ReadRealsAndInts(stream, reals, 2, nullptr, 0, nullptr), 0);
    // The first stream now stands at the word that failed, so a new one is needed to follow the
    // same path with a message.
    TextStream again("1.5 oops");
    EXPECT_EQ(KorGuard([&] {
                ReadRealsAndInts(again, reals, 2, nullptr, 0, "Unable to read A matrix.");
              }),
              std::optional<int>(1));
    EXPECT_EQ(capture.Err(), "Unable to read A matrix.\n");
  }
}

TEST_F(ValueStreamTest, BoundedReadersAcceptTheBoundsAndStopOutside) {
  // Unless the rest of the first line were dropped, the second read would meet the word "rest" and
  // fail. Then 1 and 3 are accepted as the bounds themselves, and 4 is refused.
  TextStream stream("1 rest of line\n3\n4\n");
  int first = 0, second = 0;
  EXPECT_EQ(KorGuard([&] {
              first = readboundedint(stream, 1, 3, "fluid.dat");
              second = readboundedint(stream, 1, 3, "fluid.dat");
            }),
            std::nullopt);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(KorGuard([&] { readboundedint(stream, 1, 3, "fluid.dat"); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "Invalid data in file fluid.dat.\n");

  struct Case {
    const char* text;
    bool accepted;
  };
  // The text nan is read as a number and fails only at the range check, whereas x already fails to
  // be read.
  for (const Case& c : {Case{"2.5", true}, Case{"-1", true}, Case{"2.5000001", false},
                        Case{"nan", false}, Case{"x", false}}) {
    TextStream real(c.text);
    double value = 0;
    bool ok = !KorGuard([&] { value = readboundedreal(real, -1.0, 2.5, "f"); });
    EXPECT_EQ(ok, c.accepted) << c.text;
    if (ok) {
      // Exact equality is right here, as both sides convert the same text to the nearest double.
      EXPECT_EQ(value, std::strtod(c.text, nullptr));
    }
  }
}

TEST_F(ValueStreamTest, TextLinesAreTrimmedAndCut) {
  // The leading tab goes as well as the blanks, unlike in korfgetline, which removes only blanks
  // at the front.
  TextStream stream("  \t value text \r\n");
  LineBuffer b;
  ASSERT_EQ(GetTextLine(stream, &b.text, &b.capacity), 1);
  EXPECT_STREQ(b.text, "value text");
  EXPECT_EQ(GetTextLine(stream, &b.text, &b.capacity), 0);

  char buffer[6];
  // A size of 6 leaves room for five characters and the terminator.
  EXPECT_EQ(DecodeTextValue("abcdefgh", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abcde") << "cut to size - 1, never past the buffer";
  EXPECT_EQ(DecodeTextValue("abc", nullptr, 6), 0);
  EXPECT_EQ(DecodeTextValue(nullptr, buffer, 6), 0);
}

TEST_F(ValueStreamTest, StringValuesAreOwnedAndTheEndIsFatal) {
  TextStream stream("\n first\n\nsecond\n");
  // The first entry has to be heap memory, because GetStringValues frees the text it replaces.
  char* texts[3] = {KorStrdup("old", "test"), nullptr, nullptr};
  EXPECT_EQ(GetStringValues(stream, texts, 2, "no more"), 2);
  EXPECT_STREQ(texts[0], "first");
  EXPECT_STREQ(texts[1], "second");
  EXPECT_EQ(KorGuard([&] { GetStringValues(stream, texts + 2, 1, "Too few values in file."); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "Too few values in file.\n");
  // The third entry is still null after the failed read, and freeing null does nothing.
  for (char* t : texts) std::free(t);
}

TEST_F(ValueStreamTest, AppendWrappedWritesOnceTheLineIsLongerThanTheWidth) {
  TextStream out("");
  LineBuffer line;
  AppendWrapped(&line.text, &line.capacity, "12345", out, "  ", 10);
  AppendWrapped(&line.text, &line.capacity, "67890", out, "  ", 10);
  EXPECT_EQ(std::ftell(out), 0) << "10 characters fit";
  // The eleventh character exceeds the width: the whole line is written and the buffer starts
  // again with the reset text.
  AppendWrapped(&line.text, &line.capacity, "a", out, "  ", 10);
  EXPECT_STREQ(line.text, "  ");
  std::string long_text(5000, 'w');
  // Without a reset text the line is written but the buffer keeps it.
  AppendWrapped(&line.text, &line.capacity, long_text.c_str(), out, nullptr, 10);
  // A stream that was written must be repositioned before it is read.
  std::rewind(out);
  char buffer[64];
  ASSERT_NE(std::fgets(buffer, sizeof buffer, out), nullptr);
  EXPECT_STREQ(buffer, "1234567890a\n");
  LineBuffer second;
  ASSERT_NE(korfgets(out, &second.text, &second.capacity), nullptr);
  // The two blanks of the earlier reset stand in front of the new text.
  EXPECT_EQ(std::string(second.text), "  " + long_text + "\n");
}

}  // namespace
