/*
 * Tests parameter records and their lists in memory, without files: recoding between UTF-8 and
 * Latin-1, typed access to fields, the test for secondary records, number parsing, and arrays of
 * records and texts. Getters hand out copies that the caller frees, and they refuse to write over
 * a text that is still held. Lists store the record pointers themselves, so a record may stand in
 * two lists but must be freed through only one. Results mostly tell a wrong call from an accepted
 * one, not whether a value was found.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "gprecord.h"

namespace {

// The text has to come from malloc because the recoder receives the address of the pointer and may
// put another block in its place. One byte more than size() takes the terminating null along; the
// input must not contain a null itself, as the result would end there.
std::string Recoded(const std::string& bytes, int (*recode)(char**)) {
  char* text = static_cast<char*>(std::malloc(bytes.size() + 1));
  std::memcpy(text, bytes.c_str(), bytes.size() + 1);
  EXPECT_EQ(recode(&text), 0);
  std::string result(text);
  std::free(text);
  return result;
}

TEST(GlobalParamRecodingTest, Utf8ToLatin1) {
  struct Case {
    std::string utf8;
    std::string latin1;
  };
  // A two-byte character gives its lower bits: C3 A9 is 0xC0 + 0x29 = 0xE9. What Latin-1 cannot
  // hold becomes a single "?" however many bytes it had, while a lead byte without continuation is
  // dropped and the byte after it is kept.
  const Case cases[] = {
      {"c\xC3\xA9", "c\xE9"},  // é
      {"\xE2\x82\xAC", "?"},   // a three-byte character
      {"\xC2\x41", "\x41"},    // a lead byte without continuation
      {"\xC2\xA0\xC2\xBF\xC3\x80\xC3\xBF", "\xA0\xBF\xC0\xFF"},
      {"\xF0\x9F\x98\x80x", "?x"},  // four bytes
      {"\xC0\xAF", "?"},            // an overlong form
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Recoded(c.utf8, GPUtf8ToLatin1), c.latin1) << c.utf8;
}

TEST(GlobalParamRecodingTest, Latin1ToUtf8AndBack) {
  EXPECT_EQ(Recoded("\xE9", GPLatin1ToUtf8), "\xC3\xA9");
  EXPECT_EQ(Recoded("\xA0", GPLatin1ToUtf8), "\xC2\xA0");
  // The literal is split because "b" is a hex digit and would otherwise become part of the escape.
  EXPECT_EQ(Recoded("a\x80"
                    "b",
                    GPLatin1ToUtf8),
            "ab")
      << "0x80 to 0x9F have no character";
  // Every Latin-1 character outside 0x80..0x9F survives the way there and back.
  std::string all;
  // Starts at 1 because a null byte would end the text. The counter is an int, as an unsigned char
  // could never reach 256.
  for (int b = 1; b < 256; ++b)
    if (b < 0x80 || b >= 0xA0) all += static_cast<char>(b);
  EXPECT_EQ(Recoded(Recoded(all, GPLatin1ToUtf8), GPUtf8ToLatin1), all);

  char* absent = nullptr;
  // An absent text is accepted and stays absent; only a missing pointer to it is an error.
  EXPECT_EQ(GPUtf8ToLatin1(&absent), 0);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(GPUtf8ToLatin1(nullptr), -1);

  char* copy = nullptr;
  EXPECT_EQ(GPCopyUtf8ToLatin1(&copy, "D\xC3\xA4mpfer"), 0);
  EXPECT_STREQ(copy, "D\xE4mpfer");
  EXPECT_EQ(GPCopyUtf8ToLatin1(&copy, "x"), -1) << "the destination is not empty";
  EXPECT_STREQ(copy, "D\xE4mpfer");
  char* back = nullptr;
  EXPECT_EQ(GPCopyLatin1ToUtf8(&back, copy), 0);
  EXPECT_STREQ(back, "D\xC3\xA4mpfer");
  EXPECT_EQ(GPCopyLatin1ToUtf8(&back, nullptr), -1);
  std::free(copy);
  std::free(back);
}

TEST(GlobalParamRecordTest, ConstructorsAndTypedFields) {
  // A record needs a name: an empty one is refused like a null one.
  EXPECT_EQ(GPNewRealParam("", "t", "1", "m", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GPNewTextParam(nullptr, "t", "1", nullptr, nullptr, nullptr), nullptr);
  GlobalParamRecord* real =
      GPNewRealParam("bore", "Bore", "80", nullptr, "0", "200", "80", nullptr, nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->type, 1);
  EXPECT_EQ(real->unit, nullptr);
  EXPECT_EQ(real->evalOrder, -1);
  char* text = nullptr;
  // The getter returns 1 although the unit is absent; the caller sees that only from the text that
  // is still null.
  EXPECT_EQ(GPGetUnit(real, &text), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(GPSetUnit(real, "mm"), 1);
  EXPECT_EQ(GPGetUnit(real, &text), 1);
  EXPECT_STREQ(text, "mm");
  EXPECT_EQ(GPGetMinValue(real, &text), -1) << "no getter writes over a text";
  GPFreeString(&text);
  EXPECT_EQ(text, nullptr);

  GlobalParamRecord* label = GPNewTextParam("file", "File", "x.txt", "x.txt", nullptr, nullptr);
  // text is null again here, so the -1 comes from the type: text records have no unit and no
  // limits.
  EXPECT_EQ(GPGetUnit(label, &text), -1);
  EXPECT_EQ(GPGetMaxValue(label, &text), -1);
  EXPECT_EQ(GPSetMinValue(label, "1"), -1);
  EXPECT_EQ(GPSetMinValue(real, nullptr), -1);
  EXPECT_EQ(GPSetValue(label, "y.txt"), 1);
  EXPECT_EQ(GPGetValue(label, &text), 1);
  EXPECT_STREQ(text, "y.txt");
  GPFreeString(&text);

  GlobalParamRecord* copy = GPNewParam();
  EXPECT_EQ(GPCopyParam(real, copy), 0);
  GPSetValue(real, "81");
  EXPECT_STREQ(copy->value, "80") << "the copy holds its own texts";
  EXPECT_STREQ(copy->unit, "mm");
  int type = 0;
  EXPECT_EQ(GPGetType(copy, &type), 1);
  EXPECT_EQ(type, 1);
  GPSetEvalOrder(copy, 7);
  int order = 0;
  EXPECT_EQ(GPGetEvalOrder(copy, &order), 1);
  EXPECT_EQ(order, 7);
  EXPECT_EQ(GPGetEvalOrder(copy, nullptr), -1);
  GPFreeParam(&real);
  GPFreeParam(&label);
  GPFreeParam(&copy);
  EXPECT_EQ(copy, nullptr);
  // Freeing set the pointer to null, and freeing it once more does nothing.
  GPFreeParam(&copy);
}

TEST(GlobalParamRecordTest, EnumerationTextsBelongToIntegerRecords) {
  GlobalParamRecord* gear = GPNewIntegerParam("gear", "Gear", "1", "0", "5", "1", nullptr, nullptr);
  const char* names[] = {"neutral", "first"};
  EXPECT_EQ(GPHasEnumStrings(gear), 0);
  EXPECT_EQ(GPSetEnumStrings(gear, names, 2), 1);
  EXPECT_EQ(GPHasEnumStrings(gear), 1);
  char** copy = nullptr;
  int count = 0;
  EXPECT_EQ(GPGetEnumStrings(gear, &copy, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(copy[1], "first");
  // The getter returned a copy of the array with its texts, separate from those of the record.
  GPFreeStringArray(&copy, count);
  EXPECT_EQ(copy, nullptr);
  // A null array is accepted only together with a count of 0, which means removal.
  EXPECT_EQ(GPSetEnumStrings(gear, nullptr, 1), -1);
  EXPECT_EQ(GPSetEnumStrings(gear, nullptr, 0), 1);
  EXPECT_EQ(GPHasEnumStrings(gear), 0) << "a count of 0 removes them";

  GlobalParamRecord* real = GPNewRealParam("r", "R", "1", "", "", "", "", nullptr, nullptr);
  // The setter refuses a real record, whereas the XML reader may store such texts in one.
  EXPECT_EQ(GPSetEnumStrings(real, names, 2), -1);
  EXPECT_EQ(GPHasEnumStrings(nullptr), -1);
  GPFreeParam(&gear);
  GPFreeParam(&real);
}

TEST(GlobalParamRecordTest, SecondaryRecords) {
  struct Case {
    const char* name;
    const char* dataPath;
    const char* scopeId;
    int secondary;
  };
  // A record is secondary if its name contains the marker at any position, if its data path is
  // neither empty nor equal to its name, or if its scope id is neither empty nor "0".
  const Case cases[] = {
      {"zz__HIDDEN_x", nullptr, nullptr, 1},
      {"azz__HIDDENb", nullptr, nullptr, 1},
      {"p", "other", nullptr, 1},
      {"p", "p", nullptr, 0},
      {"p", "", nullptr, 0},
      {"p", nullptr, "3", 1},
      {"p", nullptr, "0", 0},
      {"p", nullptr, "", 0},
  };
  for (const Case& c : cases) {
    GlobalParamRecord* r = GPNewTextParam(c.name, nullptr, nullptr, nullptr, c.scopeId, c.dataPath);
    // Null texts are printed as "-", since a null char pointer must not be sent to a stream.
    EXPECT_EQ(GPIsSecondary(r), c.secondary)
        << c.name << " " << (c.dataPath ? c.dataPath : "-") << " " << (c.scopeId ? c.scopeId : "-");
    GPFreeParam(&r);
  }
  EXPECT_EQ(GPIsSecondary(nullptr), -1);
}

TEST(GlobalParamRecordTest, NumberParsers) {
  double real = 1.0;
  EXPECT_EQ(GPParseReal(" 2.5e1", &real), 0);
  EXPECT_EQ(real, 25.0);
  // A text that is no number also returns 0 and leaves the target at 25. A caller has to preset
  // the target to notice that nothing was stored.
  EXPECT_EQ(GPParseReal("x", &real), 0);
  EXPECT_EQ(real, 25.0);
  EXPECT_EQ(GPParseReal(nullptr, &real), -1);

  int integer = 3;
  EXPECT_EQ(GPParseInt("-17", &integer), 0);
  EXPECT_EQ(integer, -17);
  EXPECT_EQ(GPParseInt("99999999999", &integer), 0);
  EXPECT_EQ(integer, -17) << "a number beyond the target is not stored";

  // "%lu" reads an unsigned long, wider than the 32-bit target here.
  struct Case {
    const char* text;
    uint32_t expected;
  };
  // 4294967295 is the largest 32-bit value and is stored; one more is not. "-1" wraps round to the
  // largest unsigned long, and 18446744073709551616 is 2 to the 64th, so both lie beyond the
  // target, which keeps its 5.
  for (const Case& c : {Case{"4294967295", 4294967295u}, Case{"4294967296", 5u}, Case{"-1", 5u},
                        Case{"18446744073709551616", 5u}, Case{"12", 12u}, Case{"z", 5u}}) {
    uint32_t value = 5u;
    EXPECT_EQ(GPParseUnsigned(c.text, &value), 0) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
  EXPECT_EQ(GPParseUnsigned("1", nullptr), 0);
}

TEST(GlobalParamListTest, AppendRemoveConcat) {
  GlobalParamList* list = GPNewParamList();
  GlobalParamRecord* a = GPNewTextParam("a", nullptr, nullptr, nullptr, nullptr, nullptr);
  GlobalParamRecord* b = GPNewTextParam("b", nullptr, nullptr, nullptr, nullptr, nullptr);
  GlobalParamRecord* a2 = GPNewTextParam("a", nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GPRemoveParam(list, "a"), -1) << "empty list";
  for (GlobalParamRecord* r : {a, b, a2}) EXPECT_EQ(GPAppendParam(list, r), 0);
  EXPECT_EQ(GPAppendParam(list, nullptr), -1);
  EXPECT_EQ(GPRemoveParam(list, "c"), -1);
  EXPECT_EQ(list->count, 3u);
  // Removal takes a and a2 out of the list without freeing them; both are appended to another list
  // below.
  EXPECT_EQ(GPRemoveParam(list, "a"), 0);
  int count = 0;
  EXPECT_EQ(GPGetParamCount(list, &count), 0);
  EXPECT_EQ(count, 1) << "every record of that name goes";
  GlobalParamRecord* record = nullptr;
  EXPECT_EQ(GPGetParam(list, 0, &record), 0);
  EXPECT_EQ(record, b);
  // The only record left has index 0, so 1 is already past the end.
  EXPECT_EQ(GPGetParam(list, 1, &record), -1);
  EXPECT_EQ(GPGetParam(list, -1, &record), -1);

  GlobalParamList* other = GPNewParamList();
  GPAppendParam(other, a);
  GPAppendParam(other, a2);
  // The target may be the first source as well. Afterwards a and a2 stand in both lists, so the
  // records are freed through list alone, and other gives up only its own storage.
  EXPECT_EQ(GPConcatParamLists(list, list, other), 0);
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(list->params[0], b);
  EXPECT_EQ(list->params[2], a2);
  GPFreeAllParams(list);
  // The array outlives its records, with its entries set to null.
  EXPECT_EQ(list->params[1], nullptr);
  GPFreeParamList(&list);
  GPFreeParamList(&other);
  EXPECT_EQ(list, nullptr);
}

TEST(GlobalParamListTest, StringArrays) {
  char** array = nullptr;
  EXPECT_EQ(GPSetStringAt(&array, 0, "zero"), 1);
  // The result is the new length, one more than the index written.
  EXPECT_EQ(GPSetStringAt(&array, 1, "one"), 2);
  EXPECT_EQ(GPSetStringAt(&array, -1, "bad"), -1);
  EXPECT_EQ(GPSetStringAt(&array, 2, nullptr), -1);
  char** copy = nullptr;
  EXPECT_EQ(GPCopyStringArray(&copy, array, 2), 2);
  EXPECT_STREQ(copy[1], "one");
  EXPECT_EQ(GPCopyStringArray(&copy, array, 0), 0);
  GPFreeStringArray(&array, 2);
  GPFreeStringArray(&copy, 2);
  EXPECT_EQ(array, nullptr);

  char* text = nullptr;
  GPSetString(&text, "abc");
  // The copy has to be made before the old text is released, or the source would be gone.
  GPSetString(&text, text);  // the source may be the text itself
  EXPECT_STREQ(text, "abc");
  GPFreeString(&text);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
