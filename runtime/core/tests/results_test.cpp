/*
 * Writes results files and decodes their bytes with separate code, which pins down the layout. The
 * file starts with the record count and the number of saved variables, negative and followed by
 * their indexes when only some are saved. Each record holds the time and the saved values, and a
 * partial file ends with one full record from which a later run can continue. The tests open,
 * record and close, then reopen with another run type, change the old file first, or go through
 * the memory buffer of a slave process.
 */
#include "korresults.h"

#include <cstdint>
#include <cstring>

#include "run_files_fixture.h"

namespace {

// Independent reader of the results file: decodes little-endian bytes by hand.
struct ResultsFileReader {
  // Keeps its own copy of the bytes, so a temporary string may be passed in.
  explicit ResultsFileReader(const std::string& bytes) : data(bytes) {}
  int32_t Int(size_t offset) const {
    uint32_t u = 0;
    // Starts with the highest byte, so the result does not depend on the byte order of the
    // machine. The cast to unsigned char stops a byte above 127 from being sign-extended over the
    // others, and at() throws if the file is too short.
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(data.at(offset + i));
    return static_cast<int32_t>(u);
  }
  double Double(size_t offset) const {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(data.at(offset + i));
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
  }
  std::string data;
};

// Little-endian encodings of the expected content.
void PutInt(std::string& out, int32_t value) {
  // As unsigned, a negative value has well-defined shifts: -2 becomes the bytes FE FF FF FF.
  uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void PutDouble(std::string& out, double value) {
  uint64_t u;
  std::memcpy(&u, &value, sizeof u);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

class CoreResultsFile : public RunFilesTest {
 protected:
  void SetUp() override {
    RunFilesTest::SetUp();
    MakeCurrent(2, 5, 2, 0);  // replaces the fixture's system as the current one
    SetInputDirectory(GetGlobalSystem(), directory.c_str());
    SetOutputDirectory(GetGlobalSystem(), directory.c_str());
    SetBasename(GetGlobalSystem(), "m", nullptr);
    BuildFileNames(GetGlobalSystem());
    sys = GetGlobalSystem();
    // The tests add 1 to this value for a continuation run and 2 for a start from old final
    // values.
    SetRunType(8);
    // Drops whatever the setup printed, since the tests compare the complete output.
    capture.Clear();
  }
  void Open() {
    double start = 0;
    OpenResultsFile(sys, &start, sys->y);
  }
  // Variables take values that name their record and index.
  void Record(double t) {
    for (int i = 0; i < 5; ++i) sys->v[i] = 10 * t + i;
    WriteResultsRecord(sys, t);
  }
  GlobalSystem* sys = nullptr;
};

TEST_F(CoreResultsFile, TwoOfFiveSavedExactBytes) {
  // Line n holds the flag of variable n, counted from 0, and text after the number is ignored. The
  // line without a number counts as 0 but keeps its place, so variables 1 and 3 are saved.
  WriteFile("m.ssf", "0 a\n1 b\nnot a flag\n1\n0\n");
  Open();
  EXPECT_EQ(sys->results->nSaved, 2);
  // Four integers of 4 bytes: the record count, -2 and the indexes 1 and 3.
  EXPECT_EQ(sys->results->headerSize, 16);
  for (double t : {0.0, 0.5, 1.0}) Record(t);

  std::string expected;
  PutInt(expected, 3);
  PutInt(expected, -2);
  PutInt(expected, 1);
  PutInt(expected, 3);
  for (double t : {0.0, 0.5, 1.0}) {
    PutDouble(expected, t);
    PutDouble(expected, 10 * t + 1);
    PutDouble(expected, 10 * t + 3);
  }
  // After the last partial record come its time and all five variables. They are present once,
  // however many records there are.
  PutDouble(expected, 1.0);
  for (int i = 0; i < 5; ++i) PutDouble(expected, 10 + i);
  std::string bytes = ReadFile(Path("m.results"));
  EXPECT_EQ(bytes, expected);

  ResultsFileReader reader(bytes);
  ASSERT_EQ(bytes.size(), 16u + 3 * 3 * 8 + 6 * 8);
  EXPECT_EQ(reader.Int(0), 3);
  EXPECT_EQ(reader.Int(4), -2);
  EXPECT_EQ(reader.Int(8), 1);
  EXPECT_EQ(reader.Int(12), 3);
  // A partial record takes 24 bytes, so the second begins at 16 + 24. Its time comes first and
  // variable 3 is the third number, 16 bytes further on.
  EXPECT_EQ(reader.Double(16 + 24), 0.5);
  EXPECT_EQ(reader.Double(16 + 24 + 16), 8.0) << "variable 3 of the second record";
  EXPECT_EQ(reader.Double(16 + 72), 1.0) << "the trailing full record";
  EXPECT_EQ(reader.Double(16 + 72 + 8 * 5), 14.0);
  EXPECT_EQ(capture.Out(), "Time = 0\nTime = 0.5\nTime = 1\n");
}

TEST_F(CoreResultsFile, AllSavedWithoutFlagsFile) {
  Open();
  EXPECT_EQ(sys->results->headerSize, 8);
  Record(0.0);
  Record(0.25);
  std::string bytes = ReadFile(Path("m.results"));
  ResultsFileReader reader(bytes);
  // With all variables saved, each record is already full: the header has just two integers and no
  // extra record follows the last one.
  ASSERT_EQ(bytes.size(), 8u + 2 * 6 * 8);
  EXPECT_EQ(reader.Int(0), 2);
  EXPECT_EQ(reader.Int(4), 5);
  EXPECT_EQ(reader.Double(8 + 48), 0.25);
  EXPECT_EQ(reader.Double(8 + 48 + 8 * 5), 6.5);
}

TEST_F(CoreResultsFile, ContinuationAppendsOverTheTrailingFullRecord) {
  WriteFile("m.ssf", "0\n1\n0\n1\n0\n");
  Open();
  for (double t : {0.0, 0.5, 1.0}) Record(t);
  CloseResultsFile(sys);
  // Overwritten so that the values checked below can only come from the file.
  for (int i = 0; i < 5; ++i) sys->v[i] = -1;

  SetRunType(8 | 1);
  // Must lie after the last record at 1.0, otherwise the warning about an empty interval would
  // appear.
  SetFinalTime(2.0);
  double start = 0;
  OpenResultsFile(sys, &start, sys->y);
  EXPECT_EQ(isconrun(), 1) << "the continuation went through";
  EXPECT_EQ(start, 1.0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sys->v[i], 10 + i) << "the last full record";
  Record(1.5);
  ResultsFileReader reader(ReadFile(Path("m.results")));
  // The fourth record begins at 16 + 72, where the full record used to be, and a new full record
  // follows it at 16 + 96.
  ASSERT_EQ(reader.data.size(), 16u + 4 * 3 * 8 + 6 * 8);
  EXPECT_EQ(reader.Int(0), 4);
  EXPECT_EQ(reader.Double(16 + 72), 1.5) << "the fourth record over the old full record";
  EXPECT_EQ(reader.Double(16 + 96), 1.5);
  EXPECT_EQ(reader.Double(16 + 96 + 8 * 5), 19.0);
  EXPECT_EQ(capture.Err(), "");
  SetFinalTime(100.0);
}

TEST_F(CoreResultsFile, ContinuationWithEmptyIntervalWarnsAndGoesOn) {
  Open();
  Record(0.0);
  Record(3.0);
  CloseResultsFile(sys);
  SetRunType(8 | 1);
  // The final time equals the time of the last record, so nothing is left to simulate. That gives
  // a warning, not a stop, and both old records stay in place.
  SetFinalTime(3.0);
  double start = 0;
  OpenResultsFile(sys, &start, sys->y);
  EXPECT_EQ(start, 3.0);
  EXPECT_EQ(
      capture.Err(),
      "\nWarning: continuation run with empty time interval\nstart time = 3 s\nfinal time = 3 s\n");
  EXPECT_EQ(sys->results->recordCount, 2);
  SetFinalTime(100.0);
}

TEST_F(CoreResultsFile, OldFinalValuesReadTheLastRecordAndStartANewFile) {
  Open();
  Record(0.0);
  Record(2.0);
  CloseResultsFile(sys);
  // Takes the variables from the last record but neither its time nor its file: start keeps -7,
  // and the new file holds only its header of 8 bytes.
  SetRunType(8 | 2);
  double start = -7;
  OpenResultsFile(sys, &start, sys->y);
  EXPECT_EQ(start, -7) << "the time is dropped";
  EXPECT_EQ(sys->v[4], 24.0);
  EXPECT_EQ(isusefinval(), 1);
  EXPECT_EQ(ResultsFileReader(ReadFile(Path("m.results"))).data.size(), 8u) << "a new file";
}

TEST_F(CoreResultsFile, MissingOrTruncatedOldFileMakesANewRun) {
  SetRunType(8 | 1);
  double start = 0;
  OpenResultsFile(sys, &start, sys->y);
  EXPECT_EQ(isconrun(), 0) << "no old file";
  Record(0.0);
  Record(1.0);
  CloseResultsFile(sys);
  std::string bytes = ReadFile(Path("m.results"));
  // Takes one number off the last record. The damaged file is treated like a missing one: a new
  // run starts and no message is given.
  WriteFile("m.results", bytes.substr(0, bytes.size() - 8));
  // Set again because the first opening, which found no file, turned the continuation into a new
  // run.
  SetRunType(8 | 1);
  OpenResultsFile(sys, &start, sys->y);
  EXPECT_EQ(isconrun(), 0) << "truncated in its last record";
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(CoreResultsFile, OldFileInconsistentWithTheFlagsStopsTheRun) {
  struct Case {
    std::string header;  // what the old file starts with
    int runType;
    const char* message;
  };
  // Puts twelve numbers, 96 bytes, behind the header. The longest body needed here is 80 bytes,
  // for three saved variables and a full record, so the old file is refused for its header and not
  // for being too short.
  auto header = [](std::vector<int32_t> ints) {
    std::string out;
    for (int32_t v : ints) PutInt(out, v);
    for (int i = 0; i < 12; ++i) PutDouble(out, 1.0);
    return out;
  };
  // The flags below save variables 1 and 3. A different number, or a record count of 0, gives the
  // first message; the right number with other indexes gives the second. The run type only changes
  // how the message ends.
  const Case cases[] = {
      {header({1, 5}), 8 | 1,
       "\nNumber of variables to be saved has changed,\ncannot perform continuation run.\n"},
      {header({1, -3, 0, 1, 3}), 8 | 2,
       "\nNumber of variables to be saved has changed,\ncannot use old final values.\n"},
      {header({0, -2, 1, 3}), 8 | 1,
       "\nNumber of variables to be saved has changed,\ncannot perform continuation run.\n"},
      {header({1, -2, 1, 2}), 8 | 1,
       "\nVariables to be saved are not the same as in the\nprevious run: cannot perform "
       "continuation run.\n"},
      // A stored index outside the variables takes the same path.
      {header({1, -2, 1, 99}), 8 | 2,
       "\nVariables to be saved are not the same as in the\nprevious run: cannot use old final "
       "values.\n"},
      {header({1, -2, -5, 3}), 8 | 1,
       "\nVariables to be saved are not the same as in the\nprevious run: cannot perform "
       "continuation run.\n"},
  };
  WriteFile("m.ssf", "0\n1\n0\n1\n0\n");
  for (const Case& c : cases) {
    WriteFile("m.results", c.header);
    SetRunType(c.runType);
    capture.Clear();
    double start = 0;
    EXPECT_EQ(KorGuard([&] { OpenResultsFile(sys, &start, sys->y); }), std::optional<int>(1));
    EXPECT_EQ(capture.Err(), c.message);
  }
}

TEST_F(CoreResultsFile, DisabledWritesNothing) {
  sys->simOptions->resultsOff = 1;
  int evaluations = 0;
  static int* counter = nullptr;
  // The lambda for evaluateSlot captures nothing, so it reaches the local counter through this
  // static pointer.
  counter = &evaluations;
  sys->evaluateSlot = [](GlobalSystem*, double*, double*, double, int*) { ++*counter; };
  Open();
  int flag = 1;
  // With results off, even the evaluation of the model is skipped, not only the write.
  KorOutputCall(sys, 1.0, sys->y, sys->ydot, &flag);
  Record(1.0);
  EXPECT_EQ(evaluations, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("m.results")));
  EXPECT_EQ(capture.Out(), "");
}

TEST_F(CoreResultsFile, OutputCallEvaluatesThenRecords) {
  static std::vector<int> outputMarks;
  outputMarks.clear();
  sys->evaluateSlot = [](GlobalSystem* s, double*, double*, double t, int* flag) {
    // Records whether the model can tell that it is being evaluated for output: 1 during the call,
    // and 0 again once KorOutputCall has returned.
    outputMarks.push_back(isoutputcall());
    s->v[0] = t;
    // A flag that changes during the evaluation makes KorOutputCall return without a record, so
    // the file keeps only the one from 0.5.
    if (t > 1) *flag = 6;  // the model reports an event
  };
  sys->simOptions->messageMode = 2;  // no time echo
  Open();
  int flag = 1;
  KorOutputCall(sys, 0.5, sys->y, sys->ydot, &flag);
  EXPECT_EQ(sys->lastOutputTime, 0.5);
  KorOutputCall(sys, 1.5, sys->y, sys->ydot, &flag);
  EXPECT_EQ(flag, 6);
  EXPECT_EQ(sys->lastOutputTime, 0.5) << "no record after a changed flag";
  EXPECT_EQ(outputMarks, (std::vector<int>{1, 1}));
  EXPECT_EQ(isoutputcall(), 0);
  ResultsFileReader reader(ReadFile(Path("m.results")));
  EXPECT_EQ(reader.Int(0), 1);
  EXPECT_EQ(reader.Double(8), 0.5);
  EXPECT_EQ(capture.Out(), "");
}

TEST_F(CoreResultsFile, SizeGuardStopsStoringAndTheRunGoesOn) {
  Open();
  Record(0.0);
  // 300 million doubles: 2.4e9 bytes, past 2^31 (a 32-bit product would wrap).
  sys->results->written = 300000000;
  Record(1.0);
  EXPECT_EQ(capture.Err(),
            "The result file has reached the 2 Gigabytes limit\n"
            "and simulation results are no longer being stored.\n"
            "To avoid this problem, reduce the number of saved variables\n"
            "or increase the print interval.\n\n");
  EXPECT_EQ(sys->results->fd, -1);
  // With the file closed this record is dropped without another message. The file keeps its header
  // and the first record, 56 bytes.
  Record(2.0);
  ResultsFileReader reader(ReadFile(Path("m.results")));
  EXPECT_EQ(reader.Int(0), 1);
  EXPECT_EQ(reader.data.size(), 8u + 48);
}

TEST_F(CoreResultsFile, SlaveBufferFlushesTheSameBytes) {
  WriteFile("m.ssf", "0\n1\n0\n1\n0\n");
  Open();
  for (double t : {0.0, 0.5}) Record(t);
  std::string direct = ReadFile(Path("m.results"));
  // Opening again starts the file afresh, so that the same two records can go through the buffer
  // and be compared byte for byte.
  Open();
  for (double t : {0.0, 0.5}) {
    for (int i = 0; i < 5; ++i) sys->v[i] = 10 * t + i;
    KORResOutputResultsSlave(sys, t);
  }
  // Variable 0 is not among the saved ones, but it would show up in the trailing full record if
  // discarded data reached the file.
  sys->v[0] = 99;
  // Returns the number of records waiting in the buffer.
  EXPECT_EQ(KORResOutputResultsSlave(sys, 0.75), 3);
  DiscardResultsSlave(sys);
  EXPECT_EQ(sys->results->recordCount, 0) << "nothing flushed yet";
  for (double t : {0.0, 0.5}) {
    for (int i = 0; i < 5; ++i) sys->v[i] = 10 * t + i;
    KORResOutputResultsSlave(sys, t);
  }
  FlushResultsSlave(sys);
  EXPECT_EQ(ReadFile(Path("m.results")), direct);
  EXPECT_EQ(sys->results->slaveFlushedCount, 2);

  // Growth keeps what is buffered.
  for (int k = 0; k < 40; ++k) KORResOutputResultsSlave(sys, 1.0 + k);
  FlushResultsSlave(sys);
  ResultsFileReader reader(ReadFile(Path("m.results")));
  EXPECT_EQ(reader.Int(0), 42);
  EXPECT_EQ(reader.Double(16 + 41 * 24), 40.0);

  sys->results->written = 300000000;
  KORResOutputResultsSlave(sys, 50);
  capture.Clear();
  // Past the limit a flush stops the run with code 1, whereas a direct write only stops storing.
  EXPECT_EQ(KorGuard([&] { FlushResultsSlave(sys); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "The simulation has been stopped before\n"
            "the results file exceeds the 2 GigaBytes limit.\n"
            "To avoid this problem, reduce the number of saved variables\n"
            "or increase the communication interval.\n\n");
}

TEST_F(CoreResultsFile, UnwritableFileIsFatal) {
  SetOutputDirectory(sys, (directory + "/missing").c_str());
  // The file names are built from the output directory, so they have to be renewed after it
  // changes.
  BuildFileNames(sys);
  EXPECT_EQ(KorGuard([&] { Open(); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "Cannot open results file '" + directory + "/missing/m.results'\n");
}

TEST_F(CoreResultsFile, SlaveProcessRecordsInMemory) {
  // Makes the process count as a slave, so KorOutputCall puts its record in the buffer instead of
  // the file.
  SetSlaveProcessQuery([] { return 1; });
  sys->evaluateSlot = [](GlobalSystem*, double*, double*, double, int*) {};
  Open();
  int flag = 1;
  KorOutputCall(sys, 0.5, sys->y, sys->ydot, &flag);
  SetSlaveProcessQuery(nullptr);
  EXPECT_EQ(sys->results->recordCount, 1);
  // Six numbers: the time and five variables.
  EXPECT_EQ(sys->results->slaveEnd, 6);
  EXPECT_EQ(ReadFile(Path("m.results")).size(), 8u) << "the file waits for the flush";
}

}  // namespace
