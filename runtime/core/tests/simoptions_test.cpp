/*
 * Fills option records from text lines, a file or single setters and checks the fields and getters
 * that result. The option tests share one record, which starts at zero in each test and keeps what
 * earlier calls in that test left in it. Its run type is a sum of bits that several setters change
 * only in part, so many checks depend on the order of the calls. The last test reads into the
 * current system's own record and passes the run type on to the run queries.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core_test_support.h"

namespace {

class CoreSimOptionsTest : public ::testing::Test {
 protected:
  SimOptions options{};
};

// The first line holds eight reals and the second ten integers, assigned by position; the run type
// is the fifth integer. 104 is 64 + 32 + 8, and the 32 makes fixedStepSolver 1.
TEST_F(CoreSimOptionsTest, PowertrainLines) {
  const char* lines[] = {"0 20 0.01 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0 0"};
  ASSERT_EQ(ReadSimOptionsFromStrings(&options, lines, 2), 1);
  EXPECT_EQ(options.startTime, 0.0);
  EXPECT_EQ(options.finalTime, 20.0);
  EXPECT_EQ(options.printInterval, 0.01);
  EXPECT_EQ(options.maxStep, 1e30);
  EXPECT_EQ(options.tolerance, 1e-5);
  EXPECT_EQ(options.fixedStepSize, 5e-5);
  EXPECT_EQ(options.fixedStepOrder, 4);
  EXPECT_EQ(options.auxiliaryValue, 0.1);
  EXPECT_EQ(options.errorType, 0);
  EXPECT_EQ(options.messageMode, 0) << "progress messages on";
  EXPECT_EQ(options.runType, 104);
  EXPECT_EQ(options.fixedStepSolver, 1);
  EXPECT_EQ(options.adamsBashforth, 0);
  EXPECT_EQ(options.outputAtDiscontinuities + options.runStatistics + options.maxStepFromPrint +
                options.startOptions + options.stateProtection + options.outputOptions +
                options.auxiliaryFlag,
            0);
  SolverSettings solver;
  GetSimOptionsSolver(&options, &solver);
  EXPECT_EQ(solver.isFixedStep, 1);
  EXPECT_EQ(solver.step, 5e-5);
  EXPECT_EQ(solver.order, 4);
}

TEST_F(CoreSimOptionsTest, DriverLines) {
  const char* lines[] = {"0 10 0.01 1e+30 1e-07 0.001 1 0.1", "0 0 0 0 8 0 0 0 0 0"};
  ASSERT_EQ(ReadSimOptionsFromStrings(&options, lines, 2), 1);
  EXPECT_EQ(options.finalTime, 10.0);
  EXPECT_EQ(options.tolerance, 1e-7);
  EXPECT_EQ(options.fixedStepSolver, 0);
  EXPECT_EQ(options.adamsBashforth, 1);
  SolverSettings solver;
  GetSimOptionsSolver(&options, &solver);
  EXPECT_EQ(solver.isFixedStep, 0);
  // Without the 32 in the run type, the getter takes the step from maxStep, 1e30, and not from the
  // fixed step size 0.001 on the same line.
  EXPECT_EQ(solver.step, 1e30);
  EXPECT_EQ(solver.tolerance, 1e-7);
}

TEST_F(CoreSimOptionsTest, OrderDropsItsFraction) {
  const char* lines[] = {"0 1 0.1 1 1e-3 1e-3 3.9 0", "0 0 0 0 8 0 0 0 0 0"};
  ASSERT_EQ(ReadSimOptionsFromStrings(&options, lines, 2), 1);
  EXPECT_EQ(options.fixedStepOrder, 3);
  // The order is read as a real and then cut to an integer. Converting 1e300 directly to int is
  // undefined in C++, so the reader has to limit it to the largest int.
  const char* huge[] = {"0 1 0.1 1 1e-3 1e-3 1e300 0", "0 0 0 0 8 0 0 0 0 0"};
  ASSERT_EQ(ReadSimOptionsFromStrings(&options, huge, 2), 1);
  EXPECT_EQ(options.fixedStepOrder, 2147483647);
}

TEST_F(CoreSimOptionsTest, IncompleteLinesLeaveTheRecordUnchanged) {
  const char* good[] = {"0 20 0.01 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0 0"};
  const char* sevenReals[] = {"0 20 0.01 1e+030 1e-005 5e-005 4", "0 0 0 0 104 0 0 0 0 0"};
  // A start time of 1 here and in words differs from the 0 in good, so a reader that stored values
  // before it had checked both lines would fail the memcmp below.
  const char* nineInts[] = {"1 20 0.01 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0"};
  const char* words[] = {"1 20 x 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0 0"};
  ASSERT_EQ(ReadSimOptionsFromStrings(&options, good, 2), 1);
  SimOptions before = options;
  EXPECT_EQ(ReadSimOptionsFromStrings(&options, sevenReals, 2), 0);
  EXPECT_EQ(ReadSimOptionsFromStrings(&options, nineInts, 2), 0);
  EXPECT_EQ(ReadSimOptionsFromStrings(&options, words, 2), 0);
  EXPECT_EQ(ReadSimOptionsFromStrings(&options, good, 1), 0);
  EXPECT_EQ(ReadSimOptionsFromStrings(&options, nullptr, 2), 0);
  EXPECT_EQ(std::memcmp(&before, &options, sizeof options), 0);
}

TEST_F(CoreSimOptionsTest, ToleranceByErrorType) {
  struct Case {
    int type;
    double absolute, relative;
  };
  // Type 0 applies the tolerance to both parts, type 1 leaves only a tiny absolute part, and type
  // 2 sets the relative part to 0. Type 5 gives the same result as 2.
  const Case cases[] = {{0, 1e-4, 1e-4}, {1, 1e-16, 1e-4}, {2, 1e-4, 0}, {5, 1e-4, 0}};
  for (const Case& c : cases) {
    options.tolerance = 1e-4;
    options.errorType = c.type;
    SetSimOptionsTolerances(&options);
    EXPECT_EQ(options.absTolerance, c.absolute) << c.type;
    EXPECT_EQ(options.relTolerance, c.relative) << c.type;
  }
}

TEST_F(CoreSimOptionsTest, RunTypeNumber) {
  struct Case {
    int before, number, after;
  };
  // The number fills the bits 4 and 8 as number * 4, and 0 keeps what is there. For 12 + 1 with
  // number 1, the 12 is removed, 4 is added and the lowest bit stays, which gives 5.
  const Case cases[] = {
      {8 + 32, 0, 8 + 32}, {4, 0, 4}, {32, 3, 32 + 12}, {12 + 1, 1, 4 + 1}, {4, 2, 8}};
  for (const Case& c : cases) {
    options.runType = c.before;
    SimOptionPair pair{c.number, 0};
    SetSimOptionsFlags(&options, &pair);
    EXPECT_EQ(options.runType, c.after) << c.before << " with " << c.number;
  }
}

TEST_F(CoreSimOptionsTest, OptionWordSetsAndClearsEverySwitch) {
  options.outputAtDiscontinuities = 1;
  options.startOptions = 3;
  options.maxStepFromPrint = 1;
  options.stateProtection = 1;
  options.outputOptions = 5;
  options.runType = 8 + 16 + 256;
  // The word replaces the switches instead of adding to them: 512 alone turns outputOptions from 5
  // into 2 and removes 16 and 256 from the run type. The number 0 keeps the 8.
  SimOptionPair pair{0, 512};
  SetSimOptionsFlags(&options, &pair);
  EXPECT_EQ(options.outputOptions, 2);
  EXPECT_EQ(options.outputAtDiscontinuities, 0);
  EXPECT_EQ(options.startOptions, 0);
  EXPECT_EQ(options.maxStepFromPrint, 0);
  EXPECT_EQ(options.stateProtection, 0);
  EXPECT_EQ(options.runType, 8);

  // After 1023 sets all ten bits, the other three words split the lower nine among them. Each
  // starts from the record the previous word left, so a bit that is not cleared shows up in got.
  for (int word : {1023, 1 + 16 + 128, 2 + 64 + 256, 4 + 8 + 32}) {
    SimOptionPair set{3, word}, got{};
    SetSimOptionsFlags(&options, &set);
    GetSimOptionsFlags(&options, &got);
    EXPECT_EQ(got.optionWord, word);
    EXPECT_EQ(got.runTypeNumber, 3);
  }
}

TEST_F(CoreSimOptionsTest, SingleCodes) {
  const SimOptions empty{};
  EXPECT_EQ(SetSimOptionByCode(&options, 16, 1), 1);
  EXPECT_EQ(std::memcmp(&options, &empty, sizeof options), 0) << "an unknown code changes nothing";
  // These setters return 0 for success and 1 for an unknown code, the reverse of the readers. A
  // value such as 5 counts as on, and 0 removes just the bit of that code.
  EXPECT_EQ(SetSimOptionByCode(&options, 1, 1), 0);
  EXPECT_EQ(SetSimOptionByCode(&options, 2, 5), 0);
  EXPECT_EQ(options.runType, 3);
  EXPECT_EQ(SetSimOptionByCode(&options, 2, 0), 0);
  EXPECT_EQ(options.runType, 1);
  // Switching messages off stores 2, because 0 in messageMode means on.
  SetSimOptionByCode(&options, 4, 0);
  EXPECT_EQ(options.messageMode, 2);
  SetSimOptionByCode(&options, 8, 3);
  EXPECT_EQ(options.runStatistics, 1);

  EXPECT_EQ(SetSimOptionFlagByCode(&options, 256, 1), 0);
  EXPECT_EQ(options.outputOptions, 4);
  EXPECT_EQ(SetSimOptionFlagByCode(&options, 3, 1), 1);
  EXPECT_EQ(SetSimOptionsAuxiliaryFlag(&options, 1, 7), 0);
  EXPECT_EQ(options.auxiliaryFlag, 1);
  EXPECT_EQ(SetSimOptionsAuxiliaryFlag(&options, 2, 1), 1);
  AuxiliaryPair aux{2.5, 2};
  SetSimOptionsAuxiliary(&options, &aux);
  EXPECT_EQ(options.auxiliaryFlag, 0);
  EXPECT_EQ(options.auxiliaryValue, 2.5);
}

TEST_F(CoreSimOptionsTest, RunSettingsBothWays) {
  RunSettings quiet{0, 5, 0.1, 0}, got{};
  SetSimOptionsRun(&options, &quiet);
  EXPECT_EQ(options.messageMode, 2);
  GetSimOptionsRun(&options, &got);
  EXPECT_EQ(got.bits, 0);
  // All four bits read back although the run type holds only 1 + 2; the other two are kept in
  // fields of their own.
  RunSettings all{1, 6, 0.2, 15};
  SetSimOptionsRun(&options, &all);
  GetSimOptionsRun(&options, &got);
  EXPECT_EQ(got.bits, 15);
  EXPECT_EQ(got.startTime, 1.0);
  EXPECT_EQ(got.finalTime, 6.0);
  EXPECT_EQ(got.printInterval, 0.2);
  EXPECT_EQ(options.runType, 3);
}

TEST_F(CoreSimOptionsTest, SolverSettingsBothWays) {
  options.runType = 8;
  SolverSettings fixed{1, 1e-3, 0, 2, 1, 0}, variable{0, 0.5, 1e-6, 0, 0, 2}, got{};
  SetSimOptionsSolver(&options, &fixed);
  EXPECT_EQ(options.runType, 8 + 32);
  GetSimOptionsSolver(&options, &got);
  EXPECT_EQ(got.isFixedStep, 1);
  EXPECT_EQ(got.step, 1e-3);
  EXPECT_EQ(got.order, 2);
  EXPECT_EQ(got.adamsBashforth, 1);
  // Going back to a variable step removes only the 32 from the run type and writes 0.5 to the
  // maximum step.
  SetSimOptionsSolver(&options, &variable);
  EXPECT_EQ(options.runType, 8);
  GetSimOptionsSolver(&options, &got);
  EXPECT_EQ(got.isFixedStep, 0);
  EXPECT_EQ(got.step, 0.5);
  EXPECT_EQ(got.tolerance, 1e-6);
  EXPECT_EQ(got.errorType, 2);
  EXPECT_EQ(options.fixedStepSize, 1e-3) << "the fixed-step values stay";
}

TEST_F(CoreSimOptionsTest, OptionsFile) {
  namespace fs = std::filesystem;
  fs::path file = fs::temp_directory_path() / ("core_options_" + std::to_string(::getpid()));
  {
    // The inner scope closes the stream, so the text is on disk before the reader opens the file.
    // Its line breaks fall inside both groups of numbers, which the reader must accept.
    std::ofstream out(file);
    out << "0 20 0.01\n1e+030 1e-005 5e-005 4 0.1\n0 0 0 0 104\n0 0 0 0 0\n";
  }
  char message[64] = "";
  EXPECT_EQ(ReadSimOptionsFile(&options, file.c_str(), message, sizeof message), 1);
  EXPECT_EQ(options.runType, 104);
  EXPECT_EQ(options.fixedStepSize, 5e-5);
  EXPECT_STREQ(message, "");
  {
    std::ofstream out(file);
    out << "0 20 0.01 1e+030\n";
  }
  EXPECT_EQ(ReadSimOptionsFile(&options, file.c_str(), message, sizeof message), 0);
  EXPECT_EQ(std::string(message), "Unable to read file " + file.string() + "\n");
  fs::remove(file);
  // Twelve bytes hold eleven characters and the terminating null.
  char small[12];
  EXPECT_EQ(ReadSimOptionsFile(&options, "/nonexistent/options", small, sizeof small), 0);
  EXPECT_STREQ(small, "Unable to o") << "the message is cut to the buffer";
  EXPECT_EQ(ReadSimOptionsFile(&options, "/nonexistent/options", nullptr, 0), 0);
}

using CoreSimOptionsInSystem = SystemTest;

TEST_F(CoreSimOptionsInSystem, CompiledLinesGiveTheRunType) {
  const char* lines[] = {"0 20 0.01 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0 0"};
  ASSERT_EQ(ReadSimOptionsFromStrings(system->simOptions, lines, 2), 1);
  // The queries below take no argument, so the run type has to be handed over first.
  SetRunType(system->simOptions->runType);
  EXPECT_EQ(isdynrun(), 1);
  EXPECT_EQ(isstabrun(), 0);
}

}  // namespace
