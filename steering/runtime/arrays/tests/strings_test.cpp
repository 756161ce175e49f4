// Text forms of values and arrays, exactly as formatted, and the string slots.
#include <cstring>
#include <string>

#include "array_fixture.h"
#include "nuv_array_strings.h"

namespace {

using arraytest::ArrayFixture;

// Formats single values, then joins and whole arrays, and compares the texts character by
// character, since spacing and line breaks are part of the result. The functions take their memory
// from wm(), and the tests free none of the returned texts. Array texts are produced without a
// message record, so their faults show in the text itself. The last test covers slots, pointers to
// texts that are refilled, emptied or moved to larger storage.
class SteeringArrayStringsTest : public ArrayFixture {};

// After the value come the left-justify flag and the minimum length; integers add a minimum number
// of digits and reals a number of significant digits.
TEST_F(SteeringArrayStringsTest, ValueTexts) {
  EXPECT_STREQ(BooleanToString(&md(), wm(), 1, 1, 6), "true  ");
  EXPECT_STREQ(BooleanToString(&md(), wm(), 0, 0, 6), " false");
  // Any nonzero value counts as true, and a minimum length of 0 adds no blanks.
  EXPECT_STREQ(BooleanToString(&md(), wm(), 7, 0, 0), "true");
  // Two paddings combine: three digits make 042, then blanks fill up to length 5.
  EXPECT_STREQ(IntToString(&md(), wm(), 42, 0, 5, 3), "  042");
  EXPECT_STREQ(IntToString(&md(), wm(), -7, 1, 4, 1), "-7  ");
  EXPECT_STREQ(RealToString(&md(), wm(), 0.1, 1, 0, 6), "0.1");
  EXPECT_STREQ(RealToString(&md(), wm(), 0.1, 0, 5, 6), "  0.1");
  EXPECT_STREQ(RealToString(&md(), wm(), 1.0 / 3.0, 0, 0, 3), "0.333");
  // With six significant digits, a number of eight integer digits switches to exponent form.
  EXPECT_STREQ(RealToString(&md(), wm(), 12345678.0, 0, 0, 6), "1.23457e+07");
  EXPECT_STREQ(RealToStringFormat(&md(), wm(), 3.14159, "8.3f"), "   3.142");
  // The text has nine characters, so left justification to 10 leaves one blank at the end.
  EXPECT_STREQ(RealToStringFormat(&md(), wm(), -0.5, "-+10.2e"), "-5.00e-01 ");
  EXPECT_TRUE(Reports().empty());

  // An excessive length or precision is reported but still returns a terminated text; the three
  // calls are reported together, in order.
  const char* cut = IntToString(&md(), wm(), 1, 0, 50, 0);
  EXPECT_LT(std::strlen(cut), 112u);
  RealToString(&md(), wm(), 1.0, 0, 0, 50);
  BooleanToString(&md(), wm(), 1, 0, 500);
  EXPECT_EQ(Reports(), (Texts{"Error in IntToString()", "Error in RealToString()",
                              "Error in BooleanToString()"}));
  // A text of 100 characters or more is reported; the text stays within its buffer.
  const char* wide = RealToStringFormat(&md(), wm(), 1.0, "100.1f");
  EXPECT_LT(std::strlen(wide), 112u);
  EXPECT_EQ(Reports(), Texts{"Error in RealToStringFormat"});
  // 99 characters is the longest length accepted without a report.
  EXPECT_EQ(std::strlen(RealToStringFormat(&md(), wm(), 1.0, "99.1f")), 99u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SteeringArrayStringsTest, FormatTextsOtherThanOneRealConversionAreRefused) {
  // The list covers other conversions, a width taken from an argument, a second conversion,
  // trailing characters, a length modifier and overlong width or precision. Reports are read in
  // each pass, so every format must cause exactly one.
  for (const char* format : {"s", "d", "n", "*.3f", "3.2f%s", "f ", "lf", "10000f", "", ".1234g"}) {
    EXPECT_STREQ(RealToStringFormat(&md(), wm(), 2.5, format), "") << format;
    EXPECT_EQ(Reports(), Texts{"Error in RealToStringFormat"}) << format;
  }
  EXPECT_STREQ(RealToStringFormat(&md(), wm(), 2.5, "#.0f"), "2.");  // ties to even
  EXPECT_STREQ(RealToStringFormat(&md(), wm(), 2.5, "g"), "2.5");
}

TEST_F(SteeringArrayStringsTest, ConcatenationAndFormattedTexts) {
  const char* a = "steer";
  char* c = StringConcat(wm(), a, "");
  EXPECT_STREQ(c, "steer");
  // Even with nothing to append, the result is a new text and not the caller's pointer.
  EXPECT_NE(c, a);
  EXPECT_STREQ(StringConcat(wm(), "rack", "Force"), "rackForce");
  EXPECT_STREQ(StringConcat(wm(), nullptr, "x"), "x");
  // 0.125 is exact in binary, so two decimals round the tie to the even digit, 0.12.
  EXPECT_STREQ(FormatString(nullptr, wm(), "%s=%d (%.2f)", "n", 3, 0.125), "n=3 (0.12)");
  const std::string big(3000, 'a');
  // The limit here is 3 + 1024 = 1027 characters, so the text is cut inside the run of letters and
  // the exclamation mark is lost.
  const char* cutText = FormatString(nullptr, wm(), "%s!", big.c_str());
  EXPECT_EQ(std::strlen(cutText), 3u + 1024u);  // format length plus 1024 characters
}

TEST_F(SteeringArrayStringsTest, ArrayTexts) {
  // Commas part the columns and a semicolon with a line break parts the rows.
  EXPECT_STREQ(ArrayToString(nullptr, wm(), Ints({2, 2}, {1, 2, 3, 4})), "\n[1,2;\n3,4]\n");
  // Beyond two dimensions each matrix of the last two gets its own brackets and line.
  EXPECT_STREQ(ArrayToString(nullptr, wm(), Ints({2, 1, 2}, {1, 2, 3, 4})), "\n[1,2]\n[3,4]\n");
  EXPECT_STREQ(ArrayToString(nullptr, wm(), Reals({2}, {0.5, 2})), "\n[0.5,2]\n");
  EXPECT_STREQ(ArrayToString(nullptr, wm(), Reals({3, 1}, {1e-7, -2, 3.25})),
               "\n[1e-07;\n-2;\n3.25]\n");
  // A shape without storage gives an error text instead of a read through null.
  EXPECT_STREQ(ArrayToString(nullptr, wm(), Shaped({2}, NUV_TYPE_REAL)),
               "Error: arr.realValues is NULL");
  EXPECT_STREQ(ArrayToString(nullptr, wm(), Shaped({2}, NUV_TYPE_INT)),
               "Error: arr.intValues is NULL");

  // The holder receives the same text that is returned and is overwritten by the next call; it may
  // also be null, as the last call here shows.
  NUV_TextHolder holder{nullptr};
  EXPECT_STREQ(ArrayValuesToString(Ints({3}, {1, 2, 3}), &holder, wm()), "1,2,3");
  EXPECT_STREQ(holder.text, "1,2,3");
  EXPECT_STREQ(ArrayValuesToString(Reals({2, 1}, {0.25, -1e10}), &holder, wm()), "0.25,-1e+10");
  EXPECT_STREQ(ArrayValuesToString(Shaped({2}, NUV_TYPE_REAL), &holder, wm()), "NULL");
  EXPECT_STREQ(ArrayValuesToString(Shaped({2}, NUV_TYPE_STRING), &holder, wm()), "");
  const int32_t ints[] = {-4, 0, 12};
  EXPECT_STREQ(IntValuesToString(ints, 3, &holder, wm()), "-4,0,12");
  const double reals[] = {1.5};
  EXPECT_STREQ(RealValuesToString(reals, 1, nullptr, wm()), "1.5");
}

TEST_F(SteeringArrayStringsTest, LongArrayTextsStopBelowTheirCapacity) {
  // 500 elements of "1234," (5 characters): 204 fit below 1024 characters.
  const std::vector<int32_t> many(500, 1234);
  // 204 * 5 = 1020 characters fit, and one more element would pass 1024. The last one kept still
  // has its comma.
  const std::string joined = ArrayValuesToString(Ints({500}, many), nullptr, wm());
  EXPECT_EQ(joined.size(), 204u * 5u);
  EXPECT_EQ(joined.substr(0, 10), "1234,1234,");
  // Blocks after the one that filled the text open and end at their first element.
  const std::string text =
      ArrayToString(nullptr, wm(), Ints({3, 1, 250}, std::vector<int32_t>(750, 1234)));
  // The line break and bracket take 2 characters and 204 elements take 1020; the two remaining
  // blocks add one bracket each, 1024 in all.
  EXPECT_EQ(text.substr(0, 7), "\n[1234,");
  EXPECT_EQ(text.substr(text.size() - 2), "[[");
  EXPECT_EQ(text.size(), 2u + 204u * 5u + 2u);
}

TEST_F(SteeringArrayStringsTest, StringSlots) {
  char* slot = nullptr;
  CopyStringToPool(wm(), &slot, "abc");
  EXPECT_STREQ(slot, "abc");
  // A null source leaves the slot's text alone.
  CopyStringToPool(wm(), &slot, nullptr);
  EXPECT_STREQ(slot, "abc");
  char* empty = AllocEmptyString(wm(), &slot, 8);
  EXPECT_EQ(slot, empty);
  EXPECT_STREQ(slot, "");

  // One capacity per slot, found by the index passed last.
  uint64_t capacities[2] = {10, 2};
  char* texts[2] = {nullptr, nullptr};
  CopyStringToPool(wm(), &texts[0], "hello");
  char* before = texts[0];
  // 4 fits into the recorded capacity of 10, so the storage is kept.
  ReserveStringSlot(wm(), &texts[0], 4, capacities, 0);
  EXPECT_EQ(texts[0], before);  // emptied in place
  EXPECT_STREQ(texts[0], "");
  CopyStringToPool(wm(), &texts[1], "x");
  before = texts[1];
  // 6 exceeds the capacity of 2: the slot moves to new storage and the table records the new size.
  ReserveStringSlot(wm(), &texts[1], 6, capacities, 1);
  EXPECT_NE(texts[1], before);
  EXPECT_EQ(capacities[1], 6u);
  ReserveStringSlot(wm(), &texts[1], 3, nullptr, 1);
  EXPECT_STREQ(texts[1], "");
  // A null slot has to be tolerated; returning at all is the check.
  ReserveStringSlot(wm(), nullptr, 3, capacities, 0);
}

}  // namespace
