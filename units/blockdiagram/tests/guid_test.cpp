/*
 * Checks how the model-info record becomes the unit's GUID: its fields are written into one text,
 * and the MD5 digest of that text is the identifier. The tests start from the default record,
 * change single fields and compare the results, or look into the text itself. One test recomputes
 * the digest with the system's md5sum, so the built-in digest is not judged only by itself.
 */
#include "model_guid.h"
#include "model_operations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Returned by value, so a test can change its copy without affecting the next one.
BlockModelInfo DefaultInfo() {
  BlockModelInfo info;
  InitBlockModelInfo(&info);
  return info;
}

std::string Guid(const BlockModelInfo& info) {
  char guid[80];
  DeriveModelGuid(&info, guid);
  return guid;
}

TEST(OstrandGuid, IsThirtyTwoLowercaseHexDigitsAndStable) {
  const std::string guid = Guid(DefaultInfo());
  ASSERT_EQ(guid.size(), 32u);
  for (char c : guid) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << guid;
  EXPECT_EQ(Guid(DefaultInfo()), guid);
}

TEST(OstrandGuid, IsTheSystemDigestOfTheGuidText) {
  const BlockModelInfo info = DefaultInfo();
  char text[kGuidTextCapacity];
  // The length is the number of bytes to digest; the searches below rely on the terminating zero
  // instead.
  const size_t length = BuildModelGuidText(&info, text, sizeof text);
  ASSERT_GT(length, 0u);
  // The numbers and texts of the fourteen pieces in order; texts end in ".100".
  EXPECT_NE(std::string(text).find("Tue Nov 29 18:30:41 2016.100"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("Ostrand.100"), std::string::npos) << text;

  // Must be a writable array, since mkstemp replaces the X characters in place with a unique name.
  char path[] = "/tmp/ostrand-guid-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "wb");
  // Writes exactly the digested bytes, with no line end added; a single extra byte would give
  // another digest.
  std::fwrite(text, 1, length, file);
  // Flushes the text to disk before md5sum reads it, and also closes fd, which the stream took
  // over.
  std::fclose(file);
  std::FILE* pipe = popen((std::string("md5sum ") + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char digest[33] = {};
  // Stops after 32 characters, which fill digest up to its terminating zero and leave the file
  // name unread.
  const int read = std::fscanf(pipe, "%32s", digest);
  pclose(pipe);
  std::remove(path);
  // popen succeeds even if the shell finds no md5sum, so a missing tool shows only as nothing
  // read. The skip comes after the pipe and the file are cleaned up.
  if (read != 1) GTEST_SKIP() << "md5sum not usable";
  EXPECT_EQ(Guid(info), digest);
}

TEST(OstrandGuid, ChangesWithEveryFieldThatTakesPartAndOnlyThose) {
  const std::string base = Guid(DefaultInfo());
  const struct {
    const char* field;
    std::function<void(BlockModelInfo&)> change;
    bool changesGuid;
  } cases[] = {
      {"name", [](BlockModelInfo& i) { i.name = "Ostranc"; }, true},
      {"toolVersion", [](BlockModelInfo& i) { i.toolVersion = "4.3"; }, true},
      {"modelVersion", [](BlockModelInfo& i) { i.modelVersion = "1.5"; }, true},
      {"buildDate", [](BlockModelInfo& i) { i.buildDate = "Tue Nov 29 18:30:42 2016"; }, true},
      {"countA", [](BlockModelInfo& i) { i.countA = 1; }, true},
      {"inputCount", [](BlockModelInfo& i) { i.inputCount = 4; }, true},
      {"outputCount", [](BlockModelInfo& i) { i.outputCount = 4; }, true},
      {"sampleTimeCount", [](BlockModelInfo& i) { i.sampleTimeCount = 3; }, true},
      {"countB", [](BlockModelInfo& i) { i.countB = 1; }, true},
      {"continuousStateCount", [](BlockModelInfo& i) { i.continuousStateCount = 7; }, true},
      {"parameterCount", [](BlockModelInfo& i) { i.parameterCount = 26; }, true},
      {"fixedStepSize to 1", [](BlockModelInfo& i) { i.fixedStepSize = 1.0; }, true},
      // Truncated toward zero, so a step below 1 s is the same as 5e-5.
      {"fixedStepSize below 1", [](BlockModelInfo& i) { i.fixedStepSize = 0.5; }, false},
      {"unitName", [](BlockModelInfo& i) { i.unitName = "Other"; }, false},
      {"countC", [](BlockModelInfo& i) { i.countC = 9; }, false},
      // A missing text counts as an empty one.
      {"missing modelVersion", [](BlockModelInfo& i) { i.modelVersion = nullptr; }, true},
  };
  for (const auto& c : cases) {
    // A new default record for each case, so a difference from base comes from that one field
    // alone.
    BlockModelInfo info = DefaultInfo();
    c.change(info);
    if (c.changesGuid)
      EXPECT_NE(Guid(info), base) << c.field;
    else
      EXPECT_EQ(Guid(info), base) << c.field;
  }
}

// Piece 9 of the text, S(buildDate) + S(modelVersion) + S(name), follows the tool version
// and piece 8 (0 for this record) as one run of digits.
uint32_t NinthPiece(const BlockModelInfo& info) {
  char text[kGuidTextCapacity];
  BuildModelGuidText(&info, text, sizeof text);
  const std::string s(text);
  // With tool version 4.3 this is "4.3.1000": the version, its suffix, then the 0 of piece 8, with
  // the wanted digits right behind.
  const std::string marker = std::string(info.toolVersion) + ".100" + "0";
  const size_t at = s.find(marker);
  // If the marker is missing from both texts the difference is 0, not -23, so the test fails
  // instead of passing by accident.
  if (at == std::string::npos) return 0;
  size_t end = at + marker.size();
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  return static_cast<uint32_t>(std::stoul(s.substr(at + marker.size(), end - at - marker.size())));
}

TEST(OstrandGuid, CharacterSumsTakeBytesAsSigned) {
  BlockModelInfo plain = DefaultInfo();
  plain.modelVersion = "";
  BlockModelInfo latin = DefaultInfo();
  latin.modelVersion = "\xe9";  // 233 unsigned, -23 signed
  // Build date and name are equal in both records and cancel out, leaving the single byte.
  // Unsigned subtraction wraps, so -23 appears as 4294967273; bytes taken as unsigned would give
  // 233.
  EXPECT_EQ(NinthPiece(latin) - NinthPiece(plain), static_cast<uint32_t>(-23));
}

}  // namespace
