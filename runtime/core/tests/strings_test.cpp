/*
 * Runs the string helpers on ordinary, null and out-of-range arguments and compares the text,
 * position or return code. Some helpers write into a buffer of the caller, some edit a text in
 * place, and others deliver malloc'ed memory that the test has to free. Small local helpers turn
 * such results into C++ values and release them, so an expectation fits on one line. Case tables
 * serve the functions that share a signature or a set of inputs.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

// A malloc'ed text freed at the end of the scope.
struct Text {
  // The edits write into the text, so a literal is copied first. A null value stays null, which
  // free accepts.
  explicit Text(const char* value) : p(value ? KorStrdup(value, "test") : nullptr) {}
  ~Text() { std::free(p); }
  char* p;
};

// Takes ownership of text and copies it before the release. A null result becomes "<null>", which
// keeps it apart from an empty text.
std::string Take(char* text) {
  std::string value = text ? text : "<null>";
  std::free(text);
  return value;
}

TEST(CoreStringCopies, ResetCopyAndAppend) {
  MessageCapture capture;
  char* text = KorStrdup("old", "test");
  ResetNewString(&text, "new");
  EXPECT_STREQ(text, "new");
  ResetNewString(&text, nullptr);
  EXPECT_EQ(text, nullptr);
  ResetNewString(nullptr, "x");

  EXPECT_EQ(CopyString(&text, "copy"), 1);
  EXPECT_STREQ(text, "copy");
  std::free(text);
  EXPECT_EQ(CopyString(&text, nullptr), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(DuplicateString(nullptr, "x"), 0);
  EXPECT_EQ(capture.Err(), "CopyString error : destination string is NULL.\n");

  // Starts from the null pointer that CopyString left, so the first append has to create the text.
  EXPECT_STREQ(AppendString(&text, "ab"), "ab");
  EXPECT_STREQ(AppendString(&text, "cd"), "abcd");
  EXPECT_STREQ(AppendString(&text, nullptr), "abcd");
  std::free(text);
}

TEST(CoreStringCopies, IntoBuffers) {
  char buffer[16];
  EXPECT_STREQ(CopyStringTo(buffer, "abc"), "abc");
  // Both positions are inclusive: 1 to 3 of "abcdef" is "bcd". A last position before the first
  // gives an empty text.
  EXPECT_STREQ(CopySubString(buffer, "abcdef", 1, 3), "bcd");
  EXPECT_STREQ(CopySubString(buffer, "abcdef", 4, 40), "ef") << "clipped to the text";
  EXPECT_STREQ(CopySubString(buffer, "abcdef", 3, 2), "");
  EXPECT_EQ(ToLowerCopy(buffer, "MiXeD 1"), 7);
  EXPECT_STREQ(buffer, "mixed 1");
}

TEST(CoreStringCopies, Lists) {
  const char* source[] = {"a", nullptr, "c", nullptr};
  char** copy = nullptr;
  // With a count given, a null inside the list is copied as an entry; with -1, as below, the first
  // null ends the list.
  ASSERT_NE(DuplicateStringList(&copy, source, 3), nullptr);
  EXPECT_STREQ(copy[0], "a");
  EXPECT_EQ(copy[1], nullptr);
  EXPECT_STREQ(copy[2], "c");
  FreeStringList(copy, 3);

  const char* terminated[] = {"x", "y", nullptr};
  ASSERT_NE(DuplicateStringList(&copy, terminated, -1), nullptr);
  EXPECT_STREQ(copy[1], "y");
  EXPECT_EQ(copy[2], nullptr) << "the copy ends in a null entry too";
  FreeStringList(copy, 3);

  // A non-null start value shows that the call itself sets the pointer to null when the count is
  // 0.
  copy = reinterpret_cast<char**>(1);
  EXPECT_EQ(DuplicateStringList(&copy, terminated, 0), nullptr);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(DuplicateStringList(nullptr, terminated, 2), nullptr);
  FreeStringList(nullptr, 3);
}

TEST(CoreStringSearch, Positions) {
  struct Case {
    const char* text;
    const char* pattern;
    int first, last, noCase;
  };
  // An empty pattern is found at the end of the text, here 3, and not at 0 as strstr would have
  // it.
  const Case cases[] = {
      {"abcabc", "bc", 1, 4, 1},           {"abc", "", 3, 3, 3},
      {"ab", "abc", -1, -1, -1},           {"abc", "x", -1, -1, -1},
      {nullptr, "a", -1, -1, -1},          {"a", nullptr, -1, -1, -1},
      {"Hello World", "WORLD", -1, -1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSubString(c.text, c.pattern), c.first) << c.text << " / " << c.pattern;
    EXPECT_EQ(FindLastSubString(c.text, c.pattern), c.last) << c.text << " / " << c.pattern;
    EXPECT_EQ(FindSubStringNoCase(c.text, c.pattern), c.noCase) << c.text << " / " << c.pattern;
  }
  int offset = -1;
  EXPECT_EQ(FindSubStringPos("abcdef", "de", &offset), 1);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(FindSubStringPos("abcdef", "x", &offset), 0);
  EXPECT_EQ(offset, 6) << "absent: the length of the text";
  // Reset to show that a null text leaves the offset alone, while an absent pattern writes the
  // length.
  offset = -1;
  EXPECT_EQ(FindSubStringPos(nullptr, "x", &offset), 0);
  EXPECT_EQ(offset, -1);
}

TEST(CoreStringSearch, ComparisonsAndLists) {
  EXPECT_EQ(CompareStringsNullSafe(nullptr, nullptr), 0);
  // A single null gives 1 on either side, so the sign tells an order only between two texts.
  EXPECT_EQ(CompareStringsNullSafe("a", nullptr), 1);
  EXPECT_EQ(CompareStringsNullSafe(nullptr, "a"), 1);
  EXPECT_EQ(CompareStringsNullSafe("a", "a"), 0);
  EXPECT_LT(CompareStringsNullSafe("a", "b"), 0);
  const char* list[] = {"x", "y", "y"};
  EXPECT_EQ(FindStringInList("y", list, 3), 1);
  EXPECT_EQ(FindStringInList("y", list, 1), -1);
  EXPECT_EQ(FindStringInList(nullptr, list, 3), -1);
  EXPECT_EQ(FindStringInList("x", nullptr, 3), -1);

  const char* same[] = {"1.5", nullptr, "1.50", "15e-1"};
  const char* differs[] = {"1.5", "1.6"};
  const char* word[] = {"1.5", "abc"};
  // The entries are compared as numbers, so 15e-1 equals 1.5, and null entries are skipped. An
  // empty list counts as not the same.
  EXPECT_EQ(AllSameRealValue(same, 4), 1);
  EXPECT_EQ(AllSameRealValue(differs, 2), 0);
  EXPECT_EQ(AllSameRealValue(word, 2), 0);
  EXPECT_EQ(AllSameRealValue(same, 0), 0);
  EXPECT_EQ(AllSameRealValue(nullptr, 2), 0);
}

TEST(CoreStringEdits, InPlace) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer type, which lets helpers with a further
    // argument or another signature join the table.
    void (*edit)(char*);
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"strip", StripNewline, "line\r\n\n", "line"},
      {"leading", RemoveLeadingBlanks, "  a b ", "a b "},
      {"trailing", RemoveTrailingBlanks, " a b  ", " a b"},
      {"all", RemoveAllBlanks, " a b c ", "abc"},
      {"squeeze", [](char* t) { SqueezeBlanks(t); }, "a   b  c", "a b c"},
      {"squeeze blanks only", [](char* t) { SqueezeBlanks(t); }, "    ", " "},
      {"lower", ToLowerInPlace, "AbC", "abc"},
      {"after marker", KeepAfterMarker, "  first   second third", "second third"},
      {"after marker, one word", KeepAfterMarker, "word", ""},
      {"after marker, two words", KeepAfterMarker, "a     b", "b"},
      {"first chars", [](char* t) { RemoveFirstChars(t, 2); }, "abcd", "cd"},
      {"first chars, too many", [](char* t) { RemoveFirstChars(t, 9); }, "abcd", ""},
      {"first chars, none", [](char* t) { RemoveFirstChars(t, 0); }, "abcd", "abcd"},
  };
  for (const Case& c : cases) {
    Text text(c.before);
    c.edit(text.p);
    EXPECT_STREQ(text.p, c.after) << c.what;
  }
  Text text("a-b-c");
  EXPECT_EQ(ReplaceChar(text.p, '-', '+'), 2);
  EXPECT_STREQ(text.p, "a+b+c");
  EXPECT_EQ(ReplaceChar(nullptr, 'a', 'b'), 0);
  EXPECT_EQ(CountLeadingBlanks("  x"), 2);
  EXPECT_EQ(CountLeadingBlanks(nullptr), -1);
  char blank[] = " \t\r\n";
  char* trimmed = TrimBlanks(blank);
  EXPECT_STREQ(trimmed, "");
  char padded[] = "\t value \n";
  EXPECT_STREQ(TrimBlanks(padded), "value");
  StripNewline(nullptr);
  RemoveAllBlanks(nullptr);
  KeepAfterMarker(nullptr);
}

TEST(CoreStringEdits, ReplaceRangeInABuffer) {
  char buffer[32] = "hello world";
  ReplaceRange(buffer, 0, 4, "HI");
  EXPECT_STREQ(buffer, "HI world");
  // The range includes both ends: 3 to 7 is "world" in "HI world". The new text is longer, and as
  // the function gets no buffer size, the caller must provide the room.
  ReplaceRange(buffer, 3, 7, "there, all");
  EXPECT_STREQ(buffer, "HI there, all");
  ReplaceRange(buffer, 2, 2, nullptr);
  EXPECT_STREQ(buffer, "HI there, all");
}

TEST(CoreStringEdits, NewTexts) {
  EXPECT_EQ(Take(InsertChar("abc", 'X', 1)), "aXbc");
  // The length itself is a valid position and appends; one more is refused with null.
  EXPECT_EQ(Take(InsertChar("abc", 'X', 3)), "abcX");
  EXPECT_EQ(Take(InsertChar("abc", 'X', -1)), "<null>");
  EXPECT_EQ(Take(InsertChar("abc", 'X', 4)), "<null>");
  // Here the end is exclusive, unlike in ReplaceRange: 2 to 5 covers "b*c", and equal positions
  // give an empty pair.
  EXPECT_EQ(Take(ParenthesizeRange("a+b*c", 2, 5)), "a+(b*c)");
  EXPECT_EQ(Take(ParenthesizeRange("abc", 1, 1)), "a()bc");
  EXPECT_EQ(Take(ParenthesizeRange("abc", 2, 1)), "<null>");
  EXPECT_EQ(Take(ParenthesizeRange("abc", 0, 9)), "<null>");

  char* text = KorStrdup("one two one", "test");
  EXPECT_EQ(ReplaceSubString(&text, "one", "1"), 1);
  EXPECT_STREQ(text, "1 two one") << "only the first occurrence";
  EXPECT_EQ(ReplaceSubString(&text, "three", "3"), 0);
  EXPECT_EQ(ReplaceSubStringNoCase(&text, "TWO", "Zwei"), 1);
  EXPECT_STREQ(text, "1 Zwei one");
  EXPECT_EQ(ReplaceSubStringAt(&text, "1", "", -1), 0);
  EXPECT_EQ(ReplaceSubStringAt(&text, "x", "", 99), 0) << "a position past the end is refused";
  // Position 7 is exactly where "one" begins in "1 Zwei one".
  EXPECT_EQ(ReplaceSubStringAt(&text, "one", "ONE!", 7), 1);
  EXPECT_STREQ(text, "1 Zwei ONE!");
  std::free(text);

  std::string longText(3000, 'a');
  longText += "Needle";
  text = KorStrdup(longText.c_str(), "test");
  EXPECT_EQ(ReplaceSubStringNoCase(&text, "NEEDLE", "pin"), 1);
  EXPECT_EQ(std::string(text), std::string(3000, 'a') + "pin");
  std::free(text);
}

std::vector<std::string> Split(const char* text, const char* separators) {
  // If the call left the count at -1, the loop would not run and the result would be empty instead
  // of reading stray fields.
  int count = -1;
  char** fields = SplitString(text, separators, &count);
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i) values.push_back(fields[i] ? fields[i] : "<null>");
  FreeStringList(fields, count);
  return values;
}

TEST(CoreStringEdits, Split) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a,b;c", ",;"), (V{"a", "b", "c"}));
  // Every separator ends a field, so n separators give n + 1 fields, empty ones included, and an
  // empty text gives one empty field.
  EXPECT_EQ(Split("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(Split("whole", ","), (V{"whole"}));
  EXPECT_EQ(Split("a,", ","), (V{"a", ""}));
  EXPECT_EQ(Split(",a", ","), (V{"", "a"}));
  EXPECT_EQ(Split("", ","), (V{""}));
  std::string longField(700, 'x');
  EXPECT_EQ(Split((longField + ",y").c_str(), ","), (V{longField, "y"}));
}

TEST(CoreStringEdits, LineFeedsAsCharLiteral) {
  EXPECT_EQ(Take(NewlinesToCharLiteral("plain")), "['plain']");
  EXPECT_EQ(Take(NewlinesToCharLiteral("a\nb")), "['a' char(10) 'b']");
  // A line feed closes the quote, adds char(10) and opens a new quote. Only the first 50 are
  // replaced this way, so the 51st stays as a raw line feed before the closing quote.
  std::string many(51, '\n');
  std::string expected = "['";
  for (int i = 0; i < 50; ++i) expected += "' char(10) '";
  expected += "\n']";
  EXPECT_EQ(Take(NewlinesToCharLiteral(many.c_str())), expected);
}

}  // namespace
