/*
 * Checks the path of a message from the print functions to the callback, and the replacement of
 * instance names on the way. MessageCapture receives the stream, the format and the finished text.
 * When aliases exist, KorFprintf looks in the format for a name, the word "instance" and a number,
 * puts the displayed pair in their place and drops the arguments it has used up. The alias table
 * is shared by all messages, so aliases must be added before printing, and KorcallAtEnd empties
 * it.
 */
#include <functional>

#include "core_test_support.h"

namespace {

TEST(CoreMessageOutput, WithoutCallbackNothingIsWritten) {
  // The callback is global: without saving and restoring it, the tests that follow would lose
  // their messages.
  PrintCallback previous = GetPrintCallback();
  SetPrintCallback(nullptr);
  EXPECT_EQ(KorFprintf(stderr, "lost %d\n", 1), 0);
  EXPECT_EQ(KorPrintf("lost\n"), 0);
  SetPrintCallback(previous);
}

TEST(CoreMessageOutput, EachFunctionWritesToItsStreamAndReturnsTheCallbacksResult) {
  MessageCapture capture;
  // The results equal the lengths of the expanded texts, "a1", "b" and "cde", not of the formats.
  EXPECT_EQ(KorPrintf("a%d", 1), 2);
  EXPECT_EQ(KorPrintfOut("b"), 1);
  EXPECT_EQ(KorPrintfErr("c%s", "de"), 3);
  EXPECT_EQ(KorFprintf(stderr, "f"), 1);
  EXPECT_EQ(KorFprintf(stdout, "g"), 1);
  EXPECT_EQ(capture.Out(), "a1bg");
  EXPECT_EQ(capture.Err(), "cdef");
}

TEST(CoreMessageOutput, EmptyAliasTablePassesTheFormatItself) {
  // An alias left over by another test would send the message through the rewriting, and the
  // pointer check below would fail.
  ASSERT_EQ(GetInstanceAliasCount(), 0);
  MessageCapture capture;
  static const char kFormat[] = "\nFatal error in %s instance %d.\n";
  KorFprintf(stderr, kFormat, "TRGT01A", 2);
  ASSERT_EQ(capture.messages.size(), 1u);
  // Compares addresses, not text: with no aliases the callback must get the caller's own format
  // string, not a copy.
  EXPECT_EQ(capture.messages[0].format, kFormat);
}

class CoreInstanceAliases : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    // The displayed pair comes first, the real pair second: TRGT01A 2 is shown as GEARS 7.
    AppendInstanceAlias("GEARS", 7, "TRGT01A", 2);
  }
};

TEST_F(CoreInstanceAliases, MessagesShowTheAliasedInstance) {
  struct Case {
    const char* what;
    // The call is wrapped in a function because the arguments differ in number and type from case
    // to case.
    std::function<void()> print;
    const char* expected;
    const char* formatAfter;  // the format the callback receives, when rewritten
  };
  // In the first case both conversions become literal text and both arguments are consumed;
  // conversions after them must still meet their own arguments. The second case has no alias, yet
  // the pair is written into the format just the same, with its real values. A conversion ahead of
  // the name leaves the whole format unchanged.
  const Case cases[] = {
      {"name and number as arguments",
       [] { KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "TRGT01A", 2); },
       "\nFatal error in GEARS instance 7.\n", "\nFatal error in GEARS instance 7.\n"},
      {"no alias for the pair",
       [] { KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "TRGT01A", 3); },
       "\nFatal error in TRGT01A instance 3.\n", "\nFatal error in TRGT01A instance 3.\n"},
      {"conversion before the name",
       [] { KorFprintf(stderr, "%d: error in %s instance %d\n", 5, "TRGT01A", 2); },
       "5: error in TRGT01A instance 2\n", "%d: error in %s instance %d\n"},
      {"literal name, number as argument",
       [] { KorFprintf(stderr, "Error in TRGT01A instance %d: %s\n", 2, "x"); },
       "Error in GEARS instance 7: x\n", "Error in GEARS instance 7: %s\n"},
      {"literal name and number",
       [] { KorFprintf(stderr, "Error in TRGT01A instance 2 %s\n", "x"); },
       "Error in GEARS instance 7 x\n", "Error in GEARS instance 7 %s\n"},
      {"name as argument, literal number",
       [] { KorFprintf(stderr, "%s instance 2 %s\n", "TRGT01A", "x"); }, "GEARS instance 7 x\n",
       "GEARS instance 7 %s\n"},
      // The name word starts after the previous blank; the white space that opens it is
      // skipped as a scan of the word skips it.
      {"line feeds at the start", [] { KorFprintf(stderr, "\n\n%s instance %d\n", "TRGT01A", 2); },
       "\n\nGEARS instance 7\n", "\n\nGEARS instance 7\n"},
      {"line feed after the blank",
       [] { KorFprintf(stderr, "Error: \n%s instance %d\n", "TRGT01A", 2); },
       "Error: \nGEARS instance 7\n", "Error: \nGEARS instance 7\n"},
      // White space inside the word ("Error:\n%s", "at\t%s"): the name cannot be read up
      // to the marker, and taking the arguments would shift all that follow.
      {"line feed inside the name word",
       [] { KorFprintf(stderr, "Error:\n%s instance %d: %s\n", "TRGT01A", 2, "x"); },
       "Error:\nTRGT01A instance 2: x\n", "Error:\n%s instance %d: %s\n"},
      {"tab inside the name word", [] { KorFprintf(stderr, "at\t%s instance %d\n", "TRGT01A", 2); },
       "at\tTRGT01A instance 2\n", "at\t%s instance %d\n"},
      {"tab before a literal name", [] { KorFprintf(stderr, "at\tTRGT01A instance 2 %s\n", "x"); },
       "at\tTRGT01A instance 2 x\n", "at\tTRGT01A instance 2 %s\n"},
      // A literal number is the decimal text of the number, or nothing is rewritten.
      {"literal number not in decimal form",
       [] { KorFprintf(stderr, "Error in TRGT01A instance 02 %s\n", "x"); },
       "Error in TRGT01A instance 02 x\n", "Error in TRGT01A instance 02 %s\n"},
      // A literal number, then a number conversion further on: only the literal pair is
      // rewritten and the arguments stay where they are.
      {"literal number before a later conversion",
       [] { KorFprintf(stderr, "TRGT01A instance 2 near B instance %d\n", 4); },
       "GEARS instance 7 near B instance 4\n", "GEARS instance 7 near B instance %d\n"},
      {"number conversion other than %d",
       [] { KorFprintf(stderr, "In %s instance %u\n", "TRGT01A", 2u); }, "In TRGT01A instance 2\n",
       "In %s instance %u\n"},
      {"no instance marker", [] { KorFprintf(stderr, "plain %s\n", "text"); }, "plain text\n",
       "plain %s\n"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    c.print();
    // Stops the test here if no message came, since the next lines read messages[0].
    ASSERT_EQ(capture.messages.size(), 1u) << c.what;
    EXPECT_EQ(capture.messages[0].text, c.expected) << c.what;
    // The format is checked besides the text because a wrong split between literal text and
    // arguments can still print the right words.
    EXPECT_EQ(capture.messages[0].formatText, c.formatAfter) << c.what;
  }
}

TEST_F(CoreInstanceAliases, ShownNamesAreNotConversions) {
  // This displayed name contains a conversion of its own. Inserted as it is, its %s would take
  // "done" and the real %s would be left without an argument.
  AppendInstanceAlias("50%s GAIN", 4, "SIG", 1);
  capture.Clear();
  KorFprintf(stderr, "Warning in %s instance %d: %s\n", "SIG", 1, "done");
  EXPECT_EQ(capture.Err(), "Warning in 50%s GAIN instance 4: done\n");
}

TEST_F(CoreInstanceAliases, LongNamesAreRewrittenWhole) {
  // A name of 120 characters shows that the lookup doesn't cut it short: a truncated name would
  // not match the alias and would be printed as it is.
  std::string longName(120, 'N');
  AppendInstanceAlias("SHORT", 1, longName.c_str(), 9);
  capture.Clear();
  KorFprintf(stderr, "Error in %s instance %d.\n", longName.c_str(), 9);
  EXPECT_EQ(capture.Err(), "Error in SHORT instance 1.\n");
}

TEST_F(CoreInstanceAliases, ChainsEndAtTheirLastEntryAndCyclesEnd) {
  // A 1 leads to B 2 and B 2 to C 3, so the lookup must go on to the last entry instead of
  // stopping at B.
  AppendInstanceAlias("B", 2, "A", 1);
  AppendInstanceAlias("C", 3, "B", 2);
  InstanceAlias* last = FindInstanceAlias("A", 1);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->displayName, "C");
  EXPECT_EQ(last->displayInstance, 3);
  // The number is part of the key: A 2 has no alias although A 1 does.
  EXPECT_EQ(FindInstanceAlias("A", 2), nullptr);

  // X 1 and Y 1 point at each other. The test requires only that the search ends and that one
  // message arrives; which of the two names is shown is left open.
  AppendInstanceAlias("Y", 1, "X", 1);
  AppendInstanceAlias("X", 1, "Y", 1);
  EXPECT_NE(FindInstanceAlias("X", 1), nullptr);  // returns instead of walking forever
  capture.Clear();
  KorFprintf(stderr, "%s instance %d\n", "X", 1);
  EXPECT_EQ(capture.messages.size(), 1u);
}

TEST_F(CoreInstanceAliases, AddReturnsTheExistingAlias) {
  const int shown = 8, instance = 2;
  int before = GetInstanceAliasCount();
  // TRGT01A 2 already has an alias, so the existing entry is returned and the new display pair,
  // OTHER 8, is discarded.
  InstanceAlias* found = AddInstanceAlias("OTHER", &shown, "TRGT01A", &instance);
  EXPECT_EQ(GetInstanceAliasCount(), before);
  EXPECT_STREQ(found->displayName, "GEARS");
  const int fresh = 5;
  // Instance 5 of the same name is a different pair and gets an entry of its own.
  AddInstanceAlias("OTHER", &shown, "TRGT01A", &fresh);
  EXPECT_EQ(GetInstanceAliasCount(), before + 1);

  char* name = nullptr;
  int number = 0;
  // On success the result is 1 and the name is handed over as allocated memory that the caller
  // must free.
  ASSERT_EQ(GetInstanceAlias("TRGT01A", &name, 5, &number), 1);
  EXPECT_STREQ(name, "OTHER");
  EXPECT_EQ(number, 8);
  std::free(name);
  EXPECT_EQ(GetInstanceAlias("NONE", &name, 1, &number), 0);
}

TEST_F(CoreInstanceAliases, TableIsEmptiedAtTheEndOfTheRun) {
  EXPECT_GT(GetInstanceAliasCount(), 0);
  KorcallAtEnd(0);
  EXPECT_EQ(GetInstanceAliasCount(), 0);
  capture.Clear();
  static const char kFormat[] = "Error in %s instance %d\n";
  // With the table empty again, the message goes back to the direct path and the callback sees the
  // original format pointer.
  KorFprintf(stderr, kFormat, "TRGT01A", 2);
  EXPECT_EQ(capture.messages[0].format, kFormat);
}

}  // namespace
