/*
 * Checks the readers that turn lines of a stream or entries of a string array into reals, integers
 * and texts. The fixture defines the global parameters g and dir, which the numeric expressions
 * and the ${dir} references then draw on. The error text passed in decides how a numeric failure
 * ends: with null the call returns, with a message it prints that and stops with code 1.
 */
#include <cstdlib>
#include <string>

#include "core_test_support.h"
#include "getvalues.h"
#include "global_params.h"
#include "stream_test_support.h"

namespace {

class GetValuesTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    char message[KOR_GP_MESSAGE_SIZE];
    DeclareGlobalParam(system, "g", "1.5", kGPReal, message);
    DeclareGlobalParam(system, "dir", "data", kGPText, message);
    // Evaluation follows the declarations, so that g and dir have values before a test refers to
    // them.
    EvaluateGlobalParams(system, 1, message);
  }
};

TEST_F(GetValuesTest, NumbersAreExpressionsOverTheGlobalParameters) {
  // Reals are read first, then integers, one per line. 2*g gives 3.0 despite the carriage return,
  // and integers are cut towards zero: 2.9 becomes 2 and -2.9 becomes -2.
  TextStream stream("2*g\r\n0.125\n2.9\n-2.9\n");
  double reals[2];
  int integers[2];
  EXPECT_EQ(GetNumericValues(stream, reals, 2, integers, 2, "bad numbers"), 1);
  EXPECT_EQ(reals[0], 3.0);
  EXPECT_EQ(reals[1], 0.125);
  EXPECT_EQ(integers[0], 2);
  EXPECT_EQ(integers[1], -2);
}

TEST_F(GetValuesTest, ABlankLineOrTheEndIsAFailure) {
  double reals[2] = {0, 0};
  TextStream blank("1\n\n");
  EXPECT_EQ(GetNumericValues(blank, reals, 2, nullptr, 0, nullptr), 0);
  TextStream shortStream("1\n");
  EXPECT_EQ(
      KorGuard([&] { GetNumericValues(shortStream, reals, 2, nullptr, 0, "Too few values."); }),
      std::optional<int>(1));
  EXPECT_NE(capture.Err().find("Too few values.\n"), std::string::npos);
  int integers[1] = {0};
  TextStream huge("1e12\n");
  EXPECT_EQ(GetNumericValues(huge, nullptr, 0, integers, 1, nullptr), 0) << "no integer holds it";
}

TEST_F(GetValuesTest, TextsKeepEmptyLinesAndExpandReferences) {
  TextStream stream("\n   \n${dir}/tables/x.tab\n  plain\n");
  // The last slot starts with an allocated string to show that an existing text is replaced.
  char* texts[3] = {nullptr, nullptr, KorStrdup("old", "test")};
  // Four lines fill three texts: the empty line and the line of spaces yield one empty string
  // between them.
  EXPECT_EQ(GetTextValues(stream, texts, 3, "no more texts"), 3);
  EXPECT_STREQ(texts[0], "");
  EXPECT_STREQ(texts[1], "data/tables/x.tab");
  EXPECT_STREQ(texts[2], "plain");
  EXPECT_EQ(KorGuard([&] { GetTextValues(stream, texts, 1, "no more texts"); }),
            std::optional<int>(1));
  EXPECT_NE(capture.Err().find("no more texts\n"), std::string::npos);
  for (char* t : texts) std::free(t);
}

TEST_F(GetValuesTest, ValuesFromStringsAdvanceThePosition) {
  const char* values[] = {"skip", "g+1", "4.7", "bad(", "${dir}/y", "z"};
  int position = 1;
  double reals[1] = {0};
  int integers[2] = {0, -7};
  // Starts at index 1, past "skip". g+1 gives 2.5 and 4.7 gives 4; "bad(" is not counted in the
  // result 2, yet the position moves past it to 4.
  EXPECT_EQ(GetNumericValuesFromStrings(values, &position, reals, 1, integers, 2, nullptr), 2);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(reals[0], 2.5);
  EXPECT_EQ(integers[0], 4);
  EXPECT_EQ(integers[1], -7) << "without a message a bad value is left as it was";
  position = 3;
  EXPECT_EQ(KorGuard([&] {
              GetNumericValuesFromStrings(values, &position, reals, 1, nullptr, 0, "bad value");
            }),
            std::optional<int>(1));

  char* texts[2] = {nullptr, nullptr};
  position = 4;
  EXPECT_EQ(GetTextValuesFromStrings(values, &position, texts, 2), 2);
  EXPECT_EQ(position, 6);
  EXPECT_STREQ(texts[0], "data/y");
  EXPECT_STREQ(texts[1], "z");
  for (char* t : texts) std::free(t);
}

}  // namespace
