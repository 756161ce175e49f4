// Message ring, flushes, direct reports, asserts and the model utility functions.
#include <gtest/gtest.h>

#include <string>

#include "runtime_test_support.h"

namespace {

using nuvtest::LoggedCalls;

// A combined flush starts with this text once; each entry follows as "Error: ", its text and "\n
// \n".
const std::string kFlushHeader =
    "Error: The solution failed! Please have a look at the warning or assertion messages which have "
    "possibly been printed above! These warnings might be the reason for the error!\n \n";

class MessagesTest : public nuvtest::SystemDataFixture {};

// One error in the ring turns the whole flush into a single error report. The warnings before it
// lose their own type there and get the "Error: " prefix too, oldest first.
TEST_F(MessagesTest, WarningsThenAnErrorFlushAsOneErrorWithAllTextsInOrder) {
  NUV_PushWarning("first warning", &md());
  NUV_PushWarning("second warning", &md());
  NUV_PushError("the error", &md());
  NUV_FlushMessages(&md());

  ASSERT_EQ(LoggedCalls().size(), 1u);
  EXPECT_EQ(LoggedCalls()[0].type, NUV_MSG_ERROR);
  EXPECT_EQ(LoggedCalls()[0].category, "Error");
  EXPECT_EQ(LoggedCalls()[0].text, kFlushHeader +
                                       "Error: first warning\n \n"
                                       "Error: second warning\n \n"
                                       "Error: the error\n \n");
  EXPECT_EQ(md().messageCount, 0);
  // An empty ring is marked by -1, so newestIndex must not be used as an index after a flush.
  EXPECT_EQ(md().newestIndex, -1);
}

TEST_F(MessagesTest, RingKeepsTheLastFiveAndFlushesThemSeparatelyWithoutAnError) {
  // The ring has five places, so w6 pushes out w1. The flush then sends w2 to w6, which is why
  // entry k is expected to be w followed by k + 2.
  for (const char* t : {"w1", "w2", "w3", "w4", "w5", "w6"}) NUV_PushWarning(t, &md());
  EXPECT_EQ(md().messageCount, 5);
  NUV_FlushMessages(&md());
  ASSERT_EQ(LoggedCalls().size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(LoggedCalls()[k].type, NUV_MSG_WARNING);
    EXPECT_EQ(LoggedCalls()[k].category, "Warning");
    EXPECT_EQ(LoggedCalls()[k].text, std::string("w").append(std::to_string(k + 2)));
  }
}

TEST_F(MessagesTest, RepeatedMessagesAreSentOnce) {
  NUV_PushWarning("same", &md());
  NUV_PushWarning("same", &md());
  NUV_FlushMessages(&md());
  EXPECT_EQ(LoggedCalls().size(), 1u);

  LoggedCalls().clear();
  // Only a direct repetition is dropped. With "other" in between, the second "same" counts as a
  // new message and all three are sent.
  NUV_PushWarning("same", &md());
  NUV_PushWarning("other", &md());
  NUV_PushWarning("same", &md());
  NUV_FlushMessages(&md());
  EXPECT_EQ(LoggedCalls().size(), 3u);
}

TEST_F(MessagesTest, LongTextsAreCutAndTheCombinedFlushHoldsFiveFullEntries) {
  const std::string longText(12000, 'x');
  NUV_PushError(longText.c_str(), &md());
  // The ring cuts at 10,000 characters and adds no mark for the cut, unlike the assert texts,
  // which end in an ellipsis.
  EXPECT_EQ(std::string(md().ring[md().newestIndex].text), std::string(10000, 'x'));

  NUV_ClearMessages(&md());
  // A different letter per entry keeps the texts from counting as repetitions and makes their
  // order visible. Each entry takes 7 + 10,000 + 3 characters, so the flush must hold 50,050
  // besides the header: the limit of one entry does not apply to the combined text.
  for (char c : std::string("abcde")) NUV_PushError(std::string(10000, c).c_str(), &md());
  NUV_FlushMessages(&md());
  ASSERT_EQ(LoggedCalls().size(), 1u);
  std::string expected = kFlushHeader;
  for (char c : std::string("abcde")) expected += "Error: " + std::string(10000, c) + "\n \n";
  EXPECT_EQ(LoggedCalls()[0].text, expected);
}

TEST_F(MessagesTest, MoveMessagesRepushesAsWarnings) {
  auto other = std::make_unique<NUV_MessageData>();
  // The new record's ring is put into its empty state before anything is pushed to it.
  NUV_ClearMessages(other.get());
  NUV_PushError("e", &md());
  NUV_PushWarning("w", &md());
  // The source is emptied and the order stays, but the error "e" arrives as a warning. A later
  // flush of the target therefore sends the two separately, not as one combined error.
  NUV_MoveMessages(&md(), other.get());
  EXPECT_EQ(md().messageCount, 0);
  EXPECT_EQ(nuvtest::RingEntries(*other), (std::vector<std::string>{"Warning|e", "Warning|w"}));
}

TEST_F(MessagesTest, FallbackSinksWithoutALogger) {
  md().logger = nullptr;
  // Without a logger the message list is the next sink. It has two places here: the flushed
  // warning and the first direct error fill it, and the third report is dropped without moving
  // either.
  NUV_CreateMessageList(&md().messageList, 2, nullptr);
  NUV_PushWarning("to the list", &md());
  NUV_FlushMessages(&md());
  NUV_ReportError("direct", &md());
  NUV_ReportError("no room", &md());
  ASSERT_EQ(md().messageList->used, 2);
  EXPECT_STREQ(md().messageList->entries[0]->text, "to the list");
  EXPECT_STREQ(md().messageList->entries[1]->name, "ERROR");
  // -1 means that the list is full. Clearing it makes index 0 free again and keeps the list
  // itself, while freeing it also resets the pointer, which sends later reports to the pending
  // text.
  EXPECT_EQ(NUV_FindFreeListEntry(md().messageList), -1);
  NUV_ClearMessageList(md().messageList);
  EXPECT_EQ(NUV_FindFreeListEntry(md().messageList), 0);
  NUV_FreeMessageList(&md().messageList, nullptr);
  EXPECT_EQ(md().messageList, nullptr);

  // Without a list the pending text collects, bounded to 10,000 characters.
  NUV_PushWarning("pending", &md());
  NUV_FlushMessages(&md());
  EXPECT_STREQ(md().pendingText, "pending\n");
  // The 8 characters of "pending\n" and these 9,995 pass the bound of 10,000. The new text is then
  // left out as a whole, not cut to fit.
  const std::string big(9995, 'y');
  NUV_ReportInfo(big.c_str(), &md());
  EXPECT_STREQ(md().pendingText, "pending\n");
}

// Outside the output pass an information is dropped when a logger is set. In the pass its text
// travels as the category and the text stays empty, whereas a terminate request has the fixed
// category "Terminating:".
TEST_F(MessagesTest, InfoAndTerminateReachTheLoggerOnlyInTheOutputPass) {
  NUV_ReportInfo("quiet", &md());
  EXPECT_TRUE(LoggedCalls().empty());
  md().outputPass = 1;
  NUV_ReportInfo("shown", &md());
  EXPECT_EQ(NUV_RequestTerminate("bye", &md()), 0);
  ASSERT_EQ(LoggedCalls().size(), 2u);
  EXPECT_EQ(LoggedCalls()[0].type, NUV_MSG_INFO);
  EXPECT_EQ(LoggedCalls()[0].category, "shown");
  EXPECT_EQ(LoggedCalls()[0].text, "");
  EXPECT_EQ(LoggedCalls()[1].type, NUV_MSG_TERMINATE);
  EXPECT_EQ(LoggedCalls()[1].category, "Terminating:");
  EXPECT_EQ(md().terminateRequested, 1);
  EXPECT_EQ(NUV_ExitIfTerminated(&md()), 1);  // the caller stops; the process lives on
}

TEST_F(MessagesTest, DirectReportsWithoutALoggerTakeTheirFallbackForms) {
  md().logger = nullptr;
  // Into the message list: type and name per report.
  NUV_CreateMessageList(&md().messageList, 6, nullptr);
  NUV_ReportWarning("solver", "slow", &md());
  NUV_ReportInfo("note", &md());
  NUV_RequestTerminate("quiet", &md());  // not the output pass: no entry
  md().outputPass = 1;
  NUV_RequestTerminate("end", &md());
  const struct {
    int32_t type;
    const char* name;
    const char* text;
  } expected[] = {{NUV_MSG_ERROR, "Warning", "slow"},
                  {NUV_MSG_INFO, "note", ""},
                  {NUV_MSG_INFO, "Terminating:", "end"}};
  ASSERT_EQ(md().messageList->used, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(md().messageList->entries[k]->type, expected[k].type) << k;
    EXPECT_STREQ(md().messageList->entries[k]->name, expected[k].name) << k;
    EXPECT_STREQ(md().messageList->entries[k]->text, expected[k].text) << k;
  }
  NUV_FreeMessageList(&md().messageList, nullptr);

  // Into the pending text: errors and warnings are printed at once, the rest collects.
  md().outputPass = 0;
  // The requests above have set this flag. It is reset so that the check below shows the pending
  // text path setting it as well, even outside the output pass.
  md().terminateRequested = 0;
  testing::internal::CaptureStdout();
  NUV_ReportError("broken", &md());
  NUV_ReportWarning("solver", "slow", &md());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nbroken\nsolver :\nslow");
  EXPECT_STREQ(md().pendingText, "");
  NUV_ReportInfo("note", &md());
  NUV_RequestTerminate("end", &md());
  EXPECT_STREQ(md().pendingText, "note\n\nTerminating:\nend");
  EXPECT_EQ(md().terminateRequested, 1);
  // A terminate text that does not fit replaces the pending text.
  const std::string big(9990, 't');
  // The pending text holds 22 characters, and 9,990 more do not fit. Unlike an information, the
  // terminate text is not dropped but takes the place of what was there, with a blank after the
  // colon where the appended form has a line break.
  NUV_RequestTerminate(big.c_str(), &md());
  EXPECT_EQ(std::string(md().pendingText), "\nTerminating: " + big);
}

class AssertTest : public nuvtest::SystemDataFixture {
 protected:
  // The base class is set up first, so that nothing it prepares can overwrite these switches.
  // Tests of an assert that is not enforced turn assertActive off again.
  void SetUp() override {
    SystemDataFixture::SetUp();
    md().assertReport = 1;
    md().assertActive = 1;
  }
};

TEST_F(AssertTest, SwitchedOffAssertDoesNothing) {
  md().assertActive = 0;
  md().assertTrace = 0;
  // The first argument is the condition, and it fails here. With neither enforcement nor trace
  // switched on, assertReport alone puts nothing into the ring.
  EXPECT_EQ(NUV_Assert(0, "x > 0", "message", &md(), 0, -1, 1.0, "model"), 0);
  EXPECT_EQ(md().messageCount, 0);
}

TEST_F(AssertTest, EnforcedAssertEndsTheGuardedCall) {
  bool after = false;
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    // The 0 and -1 say that this is no warning assert and has no index among them. The failure is
    // pushed as an error first and then raised, so the statement after it is not reached and the
    // guard adds its own "***Assert***" warning behind the error.
    NUV_Assert(0, "x > 0", "x must be positive", &md(), 0, -1, 1.5, "model.part");
    after = true;
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(after);
  EXPECT_EQ(nuvtest::RingEntries(md()),
            (std::vector<std::string>{
                "Error|Time: 1.5 s: In model.part assert failed: x must be positive assert(x > 0)",
                "Warning|\n***Assert***"}));
}

TEST_F(AssertTest, NotEnforcedAssertIsTracedAsWarningAndGoesOn) {
  md().assertActive = 0;
  md().assertTrace = 1;
  // No guard is needed: a traced assert returns instead of raising, so the ring gets the one
  // warning and no "***Assert***" entry.
  EXPECT_EQ(NUV_Assert(0, "c", "m", &md(), 0, -1, 0.0, "p"), 0);
  EXPECT_EQ(nuvtest::RingEntries(md()),
            (std::vector<std::string>{"Warning|Time: 0 s: In p assert failed: m assert(c)"}));
}

TEST_F(AssertTest, OverlongAssertTextIsCutWithEllipsis) {
  const std::string message(20000, 'm');
  md().assertActive = 0;
  md().assertTrace = 1;
  NUV_Assert(0, "c", message.c_str(), &md(), 0, -1, 0.0, "p");
  const std::string text = nuvtest::NewestText(md());
  // The prefix takes 15 characters and the ellipsis 3, which leaves 9,982 for the rest. The
  // overlong form starts with "Assert failed: " in place of the time and the model name.
  EXPECT_EQ(text.size(), 10000u);
  EXPECT_EQ(text.substr(0, 15), "Assert failed: ");
  EXPECT_EQ(text.substr(9997), "...");
}

TEST_F(AssertTest, AssertWithoutMessageRecordReportsToTheInstanceAndFailsTheCall) {
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [] {
    // With a null record the report still reaches the fixture's ring. Time, model name and
    // condition are not given, hence "0 s", the two blanks after "In" and the empty parentheses.
    NUV_AssertMessage(0, "Out of memory (NUV_int)", nullptr);
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(nuvtest::RingEntries(md()),
            (std::vector<std::string>{
                "Error|Time: 0 s: In  assert failed: Out of memory (NUV_int) assert()",
                "Warning|\n***Assert***"}));
}

TEST_F(AssertTest, WarningAssertsAreReportedOnlyWhenTheirStateChanges) {
  NUV_AllocAssertWarnings(&md().warnings, 2, nullptr);
  // Index 1 is the last of the two places allocated above. The result tells whether the state
  // changed: the first failure gives 1, a repeated one 0, and the return to a holding condition 1
  // again.
  const auto pass = [&](int holds) {
    return NUV_Assert(holds, "v < 3", "speed too high", &md(), 1, 1, 2.0, "car");
  };
  EXPECT_EQ(pass(0), 1);
  // Reporting uses up the change: it returns 1 when it had something to send and 0 when nothing
  // changed since. Three passes therefore lead to only two logged calls.
  EXPECT_EQ(NUV_ReportAssertWarnings(&md()), 1);
  EXPECT_EQ(pass(0), 0);  // fails again: no change
  EXPECT_EQ(NUV_ReportAssertWarnings(&md()), 0);
  EXPECT_EQ(pass(1), 1);
  EXPECT_EQ(NUV_ReportAssertWarnings(&md()), 1);
  ASSERT_EQ(LoggedCalls().size(), 2u);
  EXPECT_EQ(LoggedCalls()[0].type, NUV_MSG_WARNING);
  EXPECT_EQ(LoggedCalls()[0].category, "Time: 2 s: In car assert warning failed: speed too high");
  EXPECT_EQ(LoggedCalls()[0].text, "assert(v < 3, Warning)");
  EXPECT_EQ(LoggedCalls()[1].category,
            "Time: 2 s: In car assert warning no longer fails: speed too high");
  // An index outside the model's warning asserts is ignored.
  EXPECT_EQ(NUV_Assert(0, "c", "m", &md(), 1, 7, 0.0, "p"), 0);
  NUV_FreeAssertWarnings(&md().warnings, nullptr);
  EXPECT_EQ(md().warnings.count, 0u);
}

TEST_F(AssertTest, AssertTerminateRequestsTerminationAndEndsTheCall) {
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    // The request is recorded before the call is ended by raising, so the caller finds both the
    // flag and a failed guard. The text goes into the ring as a warning although it begins with
    // "Error: ".
    NUV_AssertTerminate(0, "stop here", &md());
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(md().terminateRequested, 1);
  EXPECT_EQ(nuvtest::RingEntries(md()).front(), "Warning|Error: stop here");
}

class UtilityTest : public nuvtest::SystemDataFixture {};

TEST_F(UtilityTest, ModelErrorIsReportedOnceAndEndsTheCall) {
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [] {
    ModelicaFormatError("bad value %d", 3);
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(md().modelicaErrorRaised, 1);
  // The error went straight to the logger. The guard adds no warning for this kind of exception,
  // so the ring stays empty and the error is not reported twice.
  EXPECT_EQ(md().messageCount, 0);
  ASSERT_EQ(LoggedCalls().size(), 1u);
  EXPECT_EQ(LoggedCalls()[0].type, NUV_MSG_ERROR);
  EXPECT_EQ(LoggedCalls()[0].category, "ERROR");
  EXPECT_EQ(LoggedCalls()[0].text, "Error: bad value 3");

  LoggedCalls().clear();
  NUV_Guarded(&md(), NUV_GUARD_TRAP, [] {
    // This variant takes its text literally. Used as a format, the percent sign would start a
    // conversion.
    ModelicaError("100% wrong");
    return int32_t{0};
  });
  EXPECT_EQ(LoggedCalls().at(0).text, "Error: 100% wrong");
}

TEST_F(UtilityTest, StringsComeFromTheTemporariesPool) {
  char* s = ModelicaAllocateString(0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  // A string of length 0 still takes one byte for its terminator, so the next one starts at s + 1,
  // with no padding between them. Length 5 likewise reserves six bytes, which makes t[5] valid.
  EXPECT_EQ(s, sd_->workMemory.charCurrent->start);
  char* t = ModelicaAllocateString(5);
  EXPECT_EQ(t, s + 1);
  EXPECT_EQ(t[5], '\0');

  // A request larger than a pool block fails. This variant returns null and logs nothing, leaving
  // the failure to its caller; the plain one reports a model error and ends the guarded call, so
  // it must run inside a guard.
  EXPECT_EQ(ModelicaAllocateStringWithErrorReturn(2 * NUV_POOL_BLOCK_BYTES), nullptr);
  EXPECT_TRUE(LoggedCalls().empty());
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [] {
    ModelicaAllocateString(2 * NUV_POOL_BLOCK_BYTES);
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(LoggedCalls().at(0).text, "Error: ModelicaAllocateString failed\n");
}

TEST_F(UtilityTest, MessagesAreInformationInTheOutputPass) {
  // Without the output pass the logger would get no information at all. The "50%" also shows that
  // the plain variant does not read its text as a format.
  md().outputPass = 1;
  ModelicaFormatMessage("value %g", 0.5);
  ModelicaMessage("50%");
  ASSERT_EQ(LoggedCalls().size(), 2u);
  EXPECT_EQ(LoggedCalls()[0].category, "Info: value 0.5");
  EXPECT_EQ(LoggedCalls()[1].category, "Info: 50%");
}

}  // namespace
