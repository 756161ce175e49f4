// Strict UTF-8 decoding, the Latin-1 conversions and the doubling of '#'.
#include "text_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Tests the conversions between UTF-8, Latin-1 and code points, and the in-place doubling of '#',
// by tables of input and expected output. Each DecodeCase runs as a test of its own through the
// parameterised fixture, while the other tables are looped over inside one test. The decoder fills
// a Utf8Decoding that FreeUtf8Decoding must release, whereas the converters return a buffer that
// the caller releases with std::free. The Latin-1 round trip ties the parts together by passing
// one string through encoder, decoder and the conversion back.
struct DecodeCase {
  const char* bytes;
  int32_t status;
  std::vector<uint32_t> codePoints;  // those completed
  int32_t errorPosition;             // status 1 only
};

class CosimUtf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CosimUtf8Decode, GivesStatusPositionAndCodePoints) {
  const DecodeCase& c = GetParam();
  Utf8Decoding d;
  Utf8Decode(c.bytes, &d);
  EXPECT_EQ(d.status, c.status);
  // Must stop the test on a mismatch, because the loop below indexes the decoded array by the
  // expected length.
  ASSERT_EQ(d.count, static_cast<int32_t>(c.codePoints.size()));
  for (size_t i = 0; i < c.codePoints.size(); ++i) EXPECT_EQ(d.codePoints[i], c.codePoints[i]) << i;
  // The position has a meaning only for an invalid byte; the 0 in the other rows is a filler that
  // is not compared.
  if (c.status == kUtf8InvalidByte) {
    EXPECT_EQ(d.errorPosition, c.errorPosition);
  }
  // Freeing also resets the count and the pointer, so the structure does not keep a dangling
  // array.
  FreeUtf8Decoding(&d);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.codePoints, nullptr);
}

// The error position is the zero-based index of the byte that cannot continue the sequence, not of
// its lead byte: in "x\xC2\x41" it is 2, the 0x41. Input that ends inside a sequence counts as
// truncated instead, and code points completed before either kind of error are kept. As a valid
// example, E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. The literal after the byte-order mark is
// split because 'A' would otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, CosimUtf8Decode,
    ::testing::Values(DecodeCase{"A", kUtf8Valid, {0x41}, 0},
                      DecodeCase{"\xEF\xBB\xBF"
                                 "A",
                                 kUtf8Valid,
                                 {0x41},
                                 0},  // the byte-order mark goes
                      DecodeCase{"", kUtf8Valid, {}, 0},
                      DecodeCase{"\xEF\xBB\xBF", kUtf8Valid, {}, 0},
                      DecodeCase{"\xC3\xA9", kUtf8Valid, {0xE9}, 0},
                      DecodeCase{"\xE2\x82\xAC", kUtf8Valid, {0x20AC}, 0},
                      DecodeCase{"\xF0\x9F\x98\x80x", kUtf8Valid, {0x1F600, 0x78}, 0},
                      DecodeCase{"\xF4\x8F\xBF\xBF", kUtf8Valid, {0x10FFFF}, 0},
                      DecodeCase{"\xED\x9F\xBF", kUtf8Valid, {0xD7FF}, 0},
                      DecodeCase{"\xC0\x80", kUtf8InvalidByte, {}, 0},          // overlong zero
                      DecodeCase{"\x80", kUtf8InvalidByte, {}, 0},              // lone continuation
                      DecodeCase{"ab\xFF", kUtf8InvalidByte, {0x61, 0x62}, 2},  // never a lead byte
                      DecodeCase{"\xED\xA0\x80", kUtf8InvalidByte, {}, 1},      // surrogate
                      DecodeCase{"\xF4\x90\x80\x80", kUtf8InvalidByte, {}, 1},  // above U+10FFFF
                      DecodeCase{"\xE0\x9F\xBF", kUtf8InvalidByte, {}, 1},  // overlong three bytes
                      DecodeCase{
                          "\xF0\x8F\xBF\xBF", kUtf8InvalidByte, {}, 1},      // overlong four bytes
                      DecodeCase{"x\xC2\x41", kUtf8InvalidByte, {0x78}, 2},  // continuation missing
                      DecodeCase{"\xE2\x82\x41", kUtf8InvalidByte, {}, 2},
                      DecodeCase{"\xE2\x82", kUtf8Truncated, {}, 0},  // cut short
                      DecodeCase{"a\xF0\x9F\x98", kUtf8Truncated, {0x61}, 0}));

// A character outside Latin-1 becomes a single '?', however many bytes it took, but malformed or
// truncated input gives null for the whole string.
TEST(CosimUtf8ToLatin1, KeepsLatin1AndReplacesTheRest) {
  const struct {
    const char* utf8;
    const char* latin1;  // null: refused
  } cases[] = {{"\xC3\xA9", "\xE9"},
               {"\xE2\x82\xAC", "?"},
               {"\xEF\xBB\xBF"
                "A",
                "A"},
               {"plain", "plain"},
               {"", ""},
               {"\xC3\xBF\xC2\x80", "\xFF\x80"},
               {"\xC3(", nullptr},
               {"\xE2\x82", nullptr},
               {"\xED\xA0\x80", nullptr}};
  for (const auto& c : cases) {
    char* latin1 = Utf8ToLatin1(c.utf8);
    if (!c.latin1) {
      EXPECT_EQ(latin1, nullptr) << c.utf8;
    } else {
      ASSERT_NE(latin1, nullptr) << c.utf8;
      EXPECT_EQ(std::string(latin1), c.latin1);
    }
    // Serves both branches, since freeing a null pointer does nothing.
    std::free(latin1);
  }
}

TEST(CosimLatin1ToUtf8, EncodesTheUpperHalfInTwoBytes) {
  // 0xE9 splits into 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9.
  char* e = Latin1ToUtf8("\xE9");
  EXPECT_EQ(std::string(e), "\xC3\xA9");
  std::free(e);
  EXPECT_EQ(Latin1ToUtf8(nullptr), nullptr);
  // Every Latin-1 byte survives the way out and back, and the way out is valid UTF-8
  // whose code points are the bytes themselves.
  std::string all;
  // Starts at 1 because a zero byte would end the C string; hence 255 code points, with byte b at
  // index b - 1.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  char* utf8 = Latin1ToUtf8(all.c_str());
  Utf8Decoding d;
  Utf8Decode(utf8, &d);
  ASSERT_EQ(d.status, kUtf8Valid);
  ASSERT_EQ(d.count, 255);
  for (int b = 1; b < 256; ++b) EXPECT_EQ(d.codePoints[b - 1], static_cast<uint32_t>(b));
  FreeUtf8Decoding(&d);
  char* back = Utf8ToLatin1(utf8);
  EXPECT_EQ(std::string(back), all);
  std::free(utf8);
  std::free(back);
}

TEST(CosimEscapeHash, DoublesHashesWithinTheBuffer) {
  const struct {
    const char* text;
    // Includes the terminating zero: with 4, "a#b" would grow to "a##b", which needs 5, so the 'b'
    // is dropped.
    size_t capacity;
    const char* escaped;
  } cases[] = {
      {"a#b", 16, "a##b"}, {"##", 16, "####"}, {"none", 16, "none"},
      {"#", 16, "##"},     {"a#b", 4, "a##"},  // full: the last character gives way
      {"ab#", 4, "ab#"},  // full, and the '#' is the last character: no room for its double
      {"a#b#", 5, "a##b"}, {"#x", 4, "##x"},
  };
  for (const auto& c : cases) {
    // Larger than every capacity in the table, so a write past the stated capacity stays inside
    // the array and shows up in the length check.
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.text);
    EscapeHashCharacters(buffer, c.capacity);
    EXPECT_STREQ(buffer, c.escaped) << c.text << " in " << c.capacity;
    EXPECT_LT(std::string(buffer).size(), c.capacity);
  }
}

}  // namespace
