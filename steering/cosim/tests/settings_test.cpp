// Solver settings: defaults and the settings-file reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "nuv_settings.h"

namespace {

// An open file holding the given text, positioned at its start.
struct TextFile {
  // tmpfile opens for update and the file vanishes on close. The rewind is needed on two counts:
  // after the write the position stands at the end, and C requires a repositioning call between
  // writing and reading the same stream.
  explicit TextFile(const std::string& text) : file(std::tmpfile()) {
    std::fputs(text.c_str(), file);
    std::rewind(file);
  }
  ~TextFile() { std::fclose(file); }
  FILE* file;
};

TEST(Settings, DefaultsAndAnUntouchedOutputMask) {
  NUV_SolverSettings s;
  // Filling with 0x55 makes a field that the defaults leave out show up as nonsense instead of a
  // lucky zero. outputMask is the field expected to keep that pattern, so it is saved before the
  // call and compared after it.
  std::memset(&s, 0x55, sizeof s);
  const int32_t mask = s.outputMask;
  NUV_DefaultSettings(&s);
  EXPECT_EQ(s.outputMask, mask);
  EXPECT_EQ(s.tStart, 0.0);
  EXPECT_EQ(s.tStop, 6.0);
  EXPECT_EQ(s.dtMin, 1e-8);
  EXPECT_EQ(s.dtMax, 0.06);
  EXPECT_EQ(s.spareTolerance, 1e-12);
  EXPECT_EQ(s.absTol, 1e-5);
  EXPECT_EQ(s.relTol, 1e-7);
  EXPECT_EQ(s.dtProtMin, 0.001);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.stopTimeDefined, 1);
  EXPECT_EQ(s.zeros, 1);
  EXPECT_EQ(s.EventHandlingMode, 0);
  EXPECT_EQ(s.saveMode, 1);
  EXPECT_EQ(s.traceOn, 1.0);
  EXPECT_EQ(s.limitdtMin, 0);
  EXPECT_EQ(s.effJac, 2);
  EXPECT_EQ(s.parJac, 0);
  EXPECT_EQ(s.maxOrder, 5);
  EXPECT_EQ(s.blockTol, 1e-7);
  EXPECT_EQ(s.blockLinSolv, 0);
  EXPECT_EQ(s.threadLimit, -1);
  EXPECT_EQ(s.ignoreMinMax, 0);
  EXPECT_EQ(s.minmax, 0);
  EXPECT_EQ(s.hysteresis, 1);
  EXPECT_EQ(s.scaleEpsilon, 1);
  EXPECT_EQ(s.adaptEpsilon, 1);
  EXPECT_EQ(s.epsilon, 1e-10);
  EXPECT_EQ(s.maxEpsilon, 1e-4);
  EXPECT_EQ(s.adaptThreshold, 5);
  EXPECT_EQ(s.adaptFactor, 10);
  EXPECT_EQ(s.assertOn, 1);
  EXPECT_EQ(s.assertTraceOn, 0);
}

TEST(Settings, FileLinesSetFieldsByKeyWithoutRegardToCase) {
  NUV_SolverSettings s;
  NUV_DefaultSettings(&s);
  // Line order matters: relTol has no number and takes the 4 of unknownKey, because the skipped
  // "=epsilon 7" between them leaves the last number alone. The count of 6 is dtmax, MAXORDER,
  // EventHandlingMode, relTol, assertTraceOn and epsilon.
  TextFile f(
      "dtmax = 0.01\n"             // blanks before the separator are removed
      "MAXORDER=3.9\n"             // truncated toward zero
      "EventHandlingMode\t-1.5\n"  // tab separator
      "unknownKey=4\n"             // not counted, changes nothing
      "=epsilon 7\n"               // starts with the separator: skipped
      "relTol=\n"                  // no number: the previous line's number (4)
      "assertTraceOn=70000\n"      // 16 bits
      "epsilon=1e-9");             // last line without a line feed
  EXPECT_EQ(NUV_ReadSettingsFile(f.file, &s), 6);
  EXPECT_EQ(s.dtMax, 0.01);
  EXPECT_EQ(s.maxOrder, 3);
  EXPECT_EQ(s.EventHandlingMode, -1);
  EXPECT_EQ(s.relTol, 4.0);
  // Wraps to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(s.assertTraceOn, static_cast<int16_t>(70000));
  EXPECT_EQ(s.epsilon, 1e-9);
  EXPECT_EQ(s.absTol, 1e-5);
}

TEST(Settings, OutOfRangeNumbersAreClampedForIntegerFields) {
  NUV_SolverSettings s;
  NUV_DefaultSettings(&s);
  // Converting 1e30 or a NaN directly to an integer is undefined in C++, hence the expected
  // INT32_MAX and 0. Both lines still count as read.
  TextFile f("mode=1e30\nmaxOrder=nan\n");
  EXPECT_EQ(NUV_ReadSettingsFile(f.file, &s), 2);
  EXPECT_EQ(s.mode, INT32_MAX);
  EXPECT_EQ(s.maxOrder, 0);
}

TEST(Settings, MissingFileOrRecordReadsNothing) {
  NUV_SolverSettings s;
  EXPECT_EQ(NUV_ReadSettingsFile(nullptr, &s), 0);
  TextFile f("dtMax=1\n");
  EXPECT_EQ(NUV_ReadSettingsFile(f.file, nullptr), 0);
  TextFile empty("");
  EXPECT_EQ(NUV_ReadSettingsFile(empty.file, &s), 0);
}

TEST(Settings, CaseInsensitiveComparison) {
  EXPECT_EQ(NUV_CompareNoCase("dtMin", "DTMIN"), 0);
  // A string that is a prefix of the other sorts before it.
  EXPECT_EQ(NUV_CompareNoCase("dtMin", "dtMinx"), -1);
  EXPECT_EQ(NUV_CompareNoCase("b", "A"), 1);
  EXPECT_EQ(NUV_CompareNoCase("", ""), 0);
}

}  // namespace
