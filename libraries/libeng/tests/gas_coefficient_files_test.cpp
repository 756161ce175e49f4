// Readers of gas data and coefficient files: number lists, the exact-count reader and the
// seven-value parameter file, and the Cp/h/s, viscosity and conductivity coefficient files
// with their line counts, comments, coefficient counts and the checks of their values.
#include <cstdlib>

#include "engine_test_support.h"

namespace {

// Writes small text files into the scratch directory, loads them through the library's readers and
// compares the returned block, or the return code and error text, with hand-written values. A
// loaded coefficient block starts with the number of temperature ranges, followed by the
// boundaries and then the coefficients range by range. The coefficient loaders return 0 on success
// and 2 on refusal, while the plain number readers return 1 and 0. Blocks belong to the caller, so
// the tests copy, free and null them before reusing the same pointer.
class CoefficientFileTest : public EngTest {
 protected:
  // A coefficient file in the scratch directory from its lines.
  std::string File(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return WriteFile(name, text);
  }
  // The size must be the block's true length, since the block is a bare pointer with nothing to
  // check it against. Taking the pointer by reference lets the helper null it after the free, so
  // one variable serves several loads in a row.
  static std::vector<double> Take(double*& block, int size) {
    std::vector<double> v(block, block + size);
    std::free(block);
    block = nullptr;
    return v;
  }
};

// One range of a Cp file takes this line of seven plus one line each for h and s; one range of a
// mu or lambda file is a single line of four.
const std::string kSeven = "1 2 3 4 5 6 7";
const std::string kFour = "0.6 -30 -1600 1.7";

TEST_F(CoefficientFileTest, CpFileOfTwoRanges) {
  const std::string path =
      File("cp.data", {"# three bounds", "  200 1000 6000", "1 2 3 4 5 6 7", "8", "9",
                       "# between ranges", "11 12 13 14 15 16 17", "18", "19"});
  double* block = nullptr;
  Ok([&] { EXPECT_EQ(EngReadCpFile(path.c_str(), &block), 0); });
  // The size is one count, n boundaries and nine values for each of the n - 1 ranges, which gives
  // 10n - 8: for three boundaries 1 + 3 + 18 = 22.
  const std::vector<double> v = Take(block, 10 * 3 - 8);
  const std::vector<double> expected = {2, 200, 1000, 6000, 1,  2,  3,  4,  5,  6,  7,
                                        8, 9,   11,   12,   13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(v, expected);
  EXPECT_EQ(Err(), "");
}

TEST_F(CoefficientFileTest, TransportFilesAndSingleBounds) {
  // Two boundaries make one range, so the block has 1 + 2 + 4 = 7 values.
  const std::string mu = File("mu.data", {"300 1000", kFour});
  double* block = nullptr;
  Ok([&] { EXPECT_EQ(EngReadMuFile(mu.c_str(), &block), 0); });
  EXPECT_EQ(Take(block, 7), (std::vector<double>{1, 300, 1000, 0.6, -30, -1600, 1.7}));
  const std::string lambda = File("lambda.data", {"300 1000 2000", kFour, "1 2 3 4"});
  Ok([&] { EXPECT_EQ(EngReadLambdaFile(lambda.c_str(), &block), 0); });
  // With three boundaries the block has 1 + 3 + 2 * 4 = 12 values, and index 11 is the last
  // coefficient of the second range.
  EXPECT_EQ(Take(block, 12)[11], 4);
  // One boundary asks for 3 * (1 - 1) + 1 = 1 line and gives zero ranges, which is accepted.
  const std::string single = File("single.data", {"500"});
  Ok([&] { EXPECT_EQ(EngLoadCpCoefficients(single.c_str(), &block), 0); });
  EXPECT_EQ(Take(block, 2), (std::vector<double>{0, 500}));
  // Boundaries beyond the tenth are not read.
  const std::string twelve = File("twelve.data", {"1 2 3 4 5 6 7 8 9 10 11 12", kFour, kFour, kFour,
                                                  kFour, kFour, kFour, kFour, kFour, kFour});
  // Ten boundaries need nine coefficient lines, exactly what the file holds; counting all twelve
  // would ask for eleven. The block is then 1 + 10 + 9 * 4 = 47 values long.
  Ok([&] { EXPECT_EQ(EngLoadMuCoefficients(twelve.c_str(), &block), 0); });
  EXPECT_EQ(Take(block, 47)[0], 9);
  // The order of the boundaries is not checked: they are loaded as they stand.
  const std::string falling =
      File("falling.data", {"200 1000 900", kSeven, "8", "9", kSeven, "8", "9"});
  Ok([&] { EXPECT_EQ(EngLoadCpCoefficients(falling.c_str(), &block), 0); });
  const std::vector<double> cp = Take(block, 22);
  EXPECT_EQ(std::vector<double>(cp.begin(), cp.begin() + 4),
            (std::vector<double>{2, 200, 1000, 900}));
  // A range of zero width is loaded as well.
  const std::string equal = File("equal.data", {"200 200", kFour});
  Ok([&] { EXPECT_EQ(EngLoadMuCoefficients(equal.c_str(), &block), 0); });
  EXPECT_EQ(Take(block, 7), (std::vector<double>{1, 200, 200, 0.6, -30, -1600, 1.7}));
  EXPECT_EQ(Err(), "");
}

TEST_F(CoefficientFileTest, CountsOfLinesAndCoefficients) {
  struct Case {
    // The three loaders share this signature, so one table can drive them all.
    int (*loader)(const char*, double**);
    std::vector<std::string> lines;
    std::string reason;
  };
  // Each reason is what follows the common first line of the message. The line count is checked
  // against the boundaries found: a first line without numbers gives 3 * (0 - 1) + 1 = -2 expected
  // lines. An unreadable s value is refused with no reason text. The boundary 250.25 is an exact
  // tie at one decimal and prints as 250.2.
  const Case cases[] = {
      {EngLoadCpCoefficients,
       {"200 1000 6000", kSeven, "8", "9", kSeven, "8", "9", "extra"},
       "\nInconsistent data file: read 8 lines instead of 7 (=3*(boundTemp-1)+1 for boundTemp=3 "
       "boundary temperatures) for Cp, h and s (comment lines not counted)!\n"},
      {EngLoadCpCoefficients,
       {"no numbers", "1", "2", "3"},
       "\nInconsistent data file: read 4 lines instead of -2 (=3*(boundTemp-1)+1 for boundTemp=0 "
       "boundary temperatures) for Cp, h and s (comment lines not counted)!\n"},
      {EngLoadCpCoefficients,
       {"200 1000", "1 2 3 4 5 6", "8", "9"},
       "\nInconsistent data file: read 6 coefficients instead of 7 for Cp in temperature range "
       "[200.0 - 1000.0]!\n"},
      {EngLoadCpCoefficients,
       {"200 1000", kSeven, "h", "9"},
       "\nInconsistent data file: read 0 coefficients instead of 1 for h in temperature range "
       "[200.0 - 1000.0]!\n"},
      {EngLoadCpCoefficients, {"200 1000", kSeven, "8", "s"}, ""},
      {EngLoadMuCoefficients,
       {"200 1000", kFour, kFour},
       "\nInconsistent data file: read 3 lines instead of 2 (=boundTemp-1+1 for boundTemp=2 "
       "boundary temperatures) for mu (comment lines not counted)!\n"},
      {EngLoadLambdaCoefficients,
       {"200 1000 2000", kFour},
       "\nInconsistent data file: read 2 lines instead of 3 (=boundTemp-1+1 for boundTemp=3 "
       "boundary temperatures) for lambda (comment lines not counted)!\n"},
      {EngLoadMuCoefficients,
       {"200 1000", "1 2 3"},
       "\nInconsistent data file: read 3 coefficients instead of 4 for mu in temperature range "
       "[200.0 - 1000.0]!\n"},
      {EngLoadLambdaCoefficients,
       {"250.25 1000", "1 2"},
       "Inconsistent data file: read 2 coefficients instead of 4 for lambda in temperature range "
       "[250.2 - 1000.0]!\n"},
      // Every value must be a finite number: the laws are evaluated at the boundaries.
      {EngLoadCpCoefficients,
       {"200 inf", kSeven, "8", "9"},
       "\nCounted line 1 holds a value that is not a finite number.\n"},
      {EngLoadCpCoefficients,
       {"200 1000", "1 2 nan 4 5 6 7", "8", "9"},
       "\nCounted line 2 holds a value that is not a finite number.\n"},
      {EngLoadLambdaCoefficients,
       {"200 1000 2000", kFour, "1 2 3 -inf"},
       "\nCounted line 3 holds a value that is not a finite number.\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    // A file name of its own for each case ties the path in the message to that case.
    const std::string path = File("bad" + std::to_string(k++) + ".data", c.lines);
    double* block = nullptr;
    // Without clearing here, the comparison below would also see the messages of earlier cases.
    capture.Clear();
    Ok([&] { EXPECT_EQ(c.loader(path.c_str(), &block), 2) << path; });
    EXPECT_EQ(Err(), "\nError while trying reading " + path + ":\n" + c.reason) << path;
    // The pointer started as null, so this is harmless when the loader allocated nothing.
    std::free(block);
  }
}

TEST_F(CoefficientFileTest, MissingAndEmptyFiles) {
  double* block = nullptr;
  const std::string missing = dir_ + "/none.data";
  Ok([&] { EXPECT_EQ(EngLoadCpCoefficients(missing.c_str(), &block), 2); });
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(Err(), "Impossible to open file '" + missing + "'.");
  capture.Clear();
  const std::string empty = File("empty.data", {"# only a comment", ""});
  // Comment lines and blank lines do not count, so this file is reported as empty rather than as
  // having a wrong line count.
  Ok([&] { EXPECT_EQ(EngLoadMuCoefficients(empty.c_str(), &block), 2); });
  EXPECT_EQ(Err(), "The file '" + empty + "' is empty.");
}

TEST_F(CoefficientFileTest, NumberListsIntoGivenArrays) {
  const std::string six = WriteFile("six.data", "1\n2\n3\n4\n5\n6\n");
  double values[6] = {};
  int capacity = 5;
  Ok([&] { EXPECT_EQ(EngReadNumberList(six.c_str(), values, &capacity), 0); });
  // The refusal leaves the caller's capacity as it was; it is not raised to the six values found.
  EXPECT_EQ(capacity, 5);
  EXPECT_EQ(Err(),
            "\nToo many values to allocate in file \"" + six + "\".\n\nPlease check the file.\n");
  // A list that fills the array exactly is accepted.
  capacity = 6;
  Ok([&] { EXPECT_EQ(EngReadNumberList(six.c_str(), values, &capacity), 1); });
  EXPECT_EQ(values[5], 6);
  capture.Clear();
  const std::string missing = dir_ + "/none.data";
  Ok([&] { EXPECT_EQ(EngReadNumberList(missing.c_str(), values, &capacity), 0); });
  EXPECT_EQ(Err(), "\nImpossible to open file '" + missing + "'.\n\nProblem with file \"" +
                       missing + "\".\n");

  capture.Clear();
  double* list = nullptr;
  int count = 0;
  Ok([&] { EXPECT_EQ(EngReadNumbers(six.c_str(), &list, &count), 1); });
  EXPECT_EQ(count, 6);
  std::free(list);
  Ok([&] { EXPECT_EQ(EngReadNumbers(missing.c_str(), &list, &count), 0); });
  // The free above leaves the old address in the pointer, so this shows that the reader itself
  // sets it to null on failure.
  EXPECT_EQ(list, nullptr);
}

TEST_F(CoefficientFileTest, ExactCountReaderAndTheGasParameterFile) {
  const std::string seven = WriteFile("seven.data", "0.028\n126.2\n3.4e6\n0.037\n200\n6000\n0\n");
  const std::string eight = WriteFile("eight.data", "1\n2\n3\n4\n5\n6\n7\n8\n");
  double* block = nullptr;
  Ok([&] { EXPECT_EQ(EngReadGasParamFile(seven.c_str(), &block), 0); });
  // Seven file values give a block of eight: slot 0 is 0 and the values start at slot 1.
  EXPECT_EQ(Take(block, 8), (std::vector<double>{0, 0.028, 126.2, 3.4e6, 0.037, 200, 6000, 0}));
  Ok([&] { EXPECT_EQ(EngLoadGasParams(eight.c_str(), &block), 2); });
  EXPECT_EQ(Err(), "\nInconsistent data file: read 8 values instead of 7!\n");
  // A count mismatch copies nothing: the block of 8 holds only what it held.
  EXPECT_EQ(Take(block, 8), std::vector<double>(8, 0.0));
  // The value -1 is a marker that shows whether the reader wrote anything before it failed.
  double destination[3] = {-1, -1, -1};
  const int three = 3;
  capture.Clear();
  Ok([&] { EXPECT_EQ(EngReadExactValues((dir_ + "/none.data").c_str(), destination, &three), 0); });
  EXPECT_EQ(Err(), "\nImpossible to open file '" + dir_ + "/none.data'.\n");  // the reader's own
  EXPECT_EQ(destination[0], -1);
}

}  // namespace
