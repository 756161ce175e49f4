// The pipe link to slave executables, with the test suite's slave program: both starts
// with the handshake and echoed exchanges, the count mismatches with their exact texts, a
// slave that dies or breaks off a message, the end messages, output capture, plain child
// programs, and the slave side on pipes of the test itself.
#include "getsendnum.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core_test_support.h"
#include "korcore.h"
#include "platform.h"

namespace {

const char* const kProgram = KOR_TEST_SLAVE_PROGRAM;
const int kInstance = 1;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test in a fresh working directory of its own (each test runs in its own process).
class SlaveTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    char pattern[] = "/tmp/kor_slave_XXXXXX";
    directory_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    KorGuard([] { SetRunType(KOR_RUN_DYNAMIC); });
    unsetenv("KOR_TEST_SLAVE_COUNTS");
    unsetenv("KOR_TEST_SLAVE_MODE");
  }
  void TearDown() override {
    SystemTest::TearDown();
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::optional<int> Start(SlavePipes* pipes) {
    const double reals[2] = {1.5, 2.5};
    const int ints[1] = {10};
    return KorGuard(
        [&] { StartSlaveByFile("SLAVE01", &kInstance, kProgram, pipes, 2, reals, 1, ints, 3, 2); });
  }
  // One step exchange; the outputs, or the exit code of a stop.
  std::optional<int> Step(const SlavePipes& pipes, std::vector<double> inputs, int flag,
                          std::vector<double>* outputs) {
    outputs->assign(2, 0.0);
    return KorGuard([&] {
      SendSlaveStepInputs("SLAVE01", &kInstance, &pipes, 3, inputs.data(), &flag);
      ReceiveSlaveStepOutputs("SLAVE01", &kInstance, &pipes, 2, outputs->data());
    });
  }

  std::filesystem::path directory_, previous_;
};

TEST_F(SlaveTest, TheFileStartCompletesTheHandshakeAndTheSlaveEchoesItsInputs) {
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value()) << capture.Err();
  EXPECT_EQ(capture.Out(), "Child is " + std::to_string(pipes.pid) + "\n");
  // The slave's two descriptors in the file; the master has closed its copies of them.
  int slaveRead = -1, slaveWrite = -1;
  ASSERT_EQ(std::sscanf(ReadFile("KORfileind").c_str(), "%d\n%d\n", &slaveRead, &slaveWrite), 2);
  EXPECT_EQ(ReadFile("KORfileind"),
            std::to_string(slaveRead) + "\n" + std::to_string(slaveWrite) + "\n");
  EXPECT_LT(fcntl(slaveRead, F_GETFD), 0);
  EXPECT_LT(fcntl(slaveWrite, F_GETFD), 0);
  EXPECT_EQ(pipes.toSlaveRead, -1);
  EXPECT_EQ(pipes.fromSlaveWrite, -1);
  // The master's own ends are not inherited by programs it starts.
  EXPECT_EQ(fcntl(pipes.toSlaveWrite, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(fcntl(pipes.fromSlaveRead, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  for (int k = 0; k < 3; ++k) {
    std::vector<double> outputs;
    ASSERT_FALSE(Step(pipes, {1.0 + k, 2, 3}, 1, &outputs).has_value()) << capture.Err();
    EXPECT_EQ(outputs, std::vector<double>({2 * (1.0 + k) + 1.5 + 10, 2 * 2 + 1.5 + 10}));
  }
  EXPECT_EQ(ReadFile("slave_args.txt"), std::string(kProgram) + "\n");
  capture.Clear();
  std::vector<double> final(2, -1.0);
  ASSERT_FALSE(KorGuard([&] {
                 ProcessSlaveAtEnd("SLAVE01", &kInstance, &pipes, 2, final.data());
               }).has_value());
  EXPECT_EQ(final, std::vector<double>(2, -1.0));  // status 2: nothing more is read
  EXPECT_EQ(capture.Err() + capture.Out(), "");
  // The end of the run ends the slave and deletes the descriptor file.
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_FALSE(std::filesystem::exists("KORfileind"));
  EXPECT_NE(kill(pipes.pid, 0), 0);
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(SlaveTest, TheNamedStartPassesTheDescriptorsOnTheCommandLine) {
  std::filesystem::create_directory("engine.slaves_dir");
  std::filesystem::create_symlink(kProgram, "engine.slaves_dir/pump_.exe");
  setenv("KOR_TEST_SLAVE_MODE", "plain", 1);
  setenv("KOR_TEST_SLAVE_COUNTS", "0,0,1,3", 1);
  SlavePipes pipes{};
  ASSERT_FALSE(KorGuard([&] {
                 StartSlaveExecutable("SLAVE01", &kInstance, "models/pump", &pipes, 0, nullptr, 0,
                                      nullptr, 1, 3, "engine");
               }).has_value())
      << capture.Err();
  EXPECT_EQ(capture.Out(), "Child is " + std::to_string(pipes.pid) + ".\n");
  std::vector<double> outputs(3);
  const double input = 4.0;
  const int flag = 1;
  ASSERT_FALSE(KorGuard([&] {
                 ExchangeSlaveValues("SLAVE01", &kInstance, &pipes, 1, &input, 3, outputs.data(),
                                     &flag);
               }).has_value());
  EXPECT_EQ(outputs, std::vector<double>(3, 8.0));
  // The slave wrote its arguments once it had started; the exchange proves it has. The
  // descriptors it was given are the ones it used.
  int slaveRead = -1, slaveWrite = -1;
  ASSERT_EQ(std::sscanf(ReadFile("slave_args.txt").c_str(),
                        "engine.slaves_dir/pump_.exe\nengine\n%d\n%d\n", &slaveRead, &slaveWrite),
            2);
  EXPECT_GE(slaveRead, 0);
  EXPECT_GE(slaveWrite, 0);
}

TEST_F(SlaveTest, ACountMismatchPrintsWhichCountAndBothValues) {
  struct Case {
    const char* counts;
    std::string message;
  };
  const std::string both = std::string("Executable ") + kProgram;
  const Case cases[] = {
      {"3,1,3,2", "SLAVE01 instance 1 number of real parameters is wrong\nFatal\n" + both +
                      " expects 3.\nSLAVE01 instance 1 expects 2\n\n"},
      {"2,0,3,2", "SLAVE01 instance 1 number of integer parameters is wrong\nFatal\n" + both +
                      " expects 0.\nSLAVE01 instance 1 expects 1\n\n"},
      {"2,1,4,2", "SLAVE01 instance 1 number of inputs is wrong\nFatal\n" + both +
                      " expects 4.\nSLAVE01 instance 1 expects 3\n\n"},
      {"2,1,3,1", "SLAVE01 instance 1 number of outputs is wrong\nFatal\n" + both +
                      " expects 1.\nSLAVE01 instance 1 expects 2\n\n"},
  };
  for (const Case& c : cases) {
    setenv("KOR_TEST_SLAVE_COUNTS", c.counts, 1);
    capture.Clear();
    SlavePipes pipes{};
    EXPECT_EQ(Start(&pipes), std::optional<int>(1)) << c.counts;
    EXPECT_EQ(capture.Err(), c.message) << c.counts;
  }
}

TEST_F(SlaveTest, ADeadSlaveIsAnErrorNeverAHangOrASignal) {
  setenv("KOR_TEST_SLAVE_MODE", "exit", 1);
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value());
  // The slave ends after the handshake (it is left to be collected at the end of the run).
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pipes.pid), &info, WEXITED | WNOWAIT), 0);
  // Writing to it meets a closed pipe: an error, and the test process lives on.
  capture.Clear();
  const double inputs[3] = {1, 2, 3};
  const int flag = 1;
  EXPECT_EQ(KorGuard([&] { SendSlaveInputs("SLAVE01", &kInstance, &pipes, 3, inputs, &flag); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "SLAVE01 instance 1 cannot write inputs to pipe\n");
  capture.Clear();
  std::vector<double> outputs(2);
  EXPECT_EQ(
      KorGuard([&] { ReceiveSlaveOutputs("SLAVE01", &kInstance, &pipes, 2, outputs.data()); }),
      std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "SLAVE01 instance 1 cannot read output from pipe\n");
}

// A slave that has ended while a program it started still holds its end of the pipe:
// the master's read notices the end of the slave instead of waiting for ever.
TEST_F(SlaveTest, AnEndedSlaveIsNoticedWhileAnotherProcessHoldsItsPipe) {
  setenv("KOR_TEST_SLAVE_MODE", "orphan", 1);
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value());
  capture.Clear();
  std::vector<double> outputs;
  EXPECT_EQ(Step(pipes, {1, 2, 3}, 1, &outputs), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "SLAVE01 instance 1 cannot read output from pipe\n");
}

TEST_F(SlaveTest, AShortMessageIsAnError) {
  setenv("KOR_TEST_SLAVE_MODE", "short", 1);
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value());
  capture.Clear();
  std::vector<double> outputs;
  EXPECT_EQ(Step(pipes, {1, 2, 3}, 1, &outputs), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "SLAVE01 instance 1 cannot read output from pipe\n");
}

TEST_F(SlaveTest, AStoppedSlaveStopsTheRun) {
  setenv("KOR_TEST_SLAVE_MODE", "stopped", 1);
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value());
  capture.Clear();
  std::vector<double> outputs;
  EXPECT_EQ(Step(pipes, {1, 2, 3}, 1, &outputs), std::optional<int>(1));
  const std::string line = "Slave associated with SLAVE01 instance 1 has stopped running.\n";
  EXPECT_EQ(capture.Err(), line);
  EXPECT_EQ(capture.Out(), line);
}

TEST_F(SlaveTest, TheEndMessagesOfTheSlave) {
  struct Case {
    const char* mode;
    std::vector<double> outputs;
    std::string out, err;
  };
  const Case cases[] = {
      {"final", {7, 7}, "ProcessSlaveAtEnd: Slave did not terminate successfully.\n", ""},
      {"gone",
       {-1, -1},
       "",
       "ProcessSlaveAtEnd: Slave associated with SLAVE01 instance 1 has stopped running.\nA "
       "continuation run might not be possible.\n"},
  };
  for (const Case& c : cases) {
    setenv("KOR_TEST_SLAVE_MODE", c.mode, 1);
    SlavePipes pipes{};
    ASSERT_FALSE(Start(&pipes).has_value());
    std::vector<double> outputs;
    ASSERT_FALSE(Step(pipes, {1, 2, 3}, 1, &outputs).has_value());
    capture.Clear();
    std::vector<double> final(2, -1.0);
    EXPECT_FALSE(KorGuard([&] {
                   ProcessSlaveAtEnd("SLAVE01", &kInstance, &pipes, 2, final.data());
                 }).has_value());
    EXPECT_EQ(final, c.outputs) << c.mode;
    EXPECT_EQ(capture.Out(), c.out) << c.mode;
    EXPECT_EQ(capture.Err(), c.err) << c.mode;
  }
}

TEST_F(SlaveTest, ASlaveDiscontinuityReachesTheMasterOnlyWhileItLocates) {
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value());
  int* mode = nullptr;
  int* flag = nullptr;
  GetDisconFlagPointers(&mode, &flag);
  std::vector<double> outputs;
  for (int masterFlag : {1, 2}) {
    *mode = *flag = masterFlag;
    ASSERT_FALSE(Step(pipes, {-1, 2, 3}, masterFlag, &outputs).has_value());
    EXPECT_EQ(*flag, masterFlag == 2 ? 3 : 1) << masterFlag;
  }
}

TEST_F(SlaveTest, TheCapturedOutputOfTheSlaveGoesToTheHostsReader) {
  static std::vector<std::pair<int, int>> handed;
  handed.clear();
  void (*reader)(intptr_t, int) = [](intptr_t handle, int stream) {
    handed.emplace_back(static_cast<int>(handle), stream);
  };
  AddNamedItem(system, "Activate_Pipe_Reading_Thread", 0, reinterpret_cast<void*>(reader));
  SlavePipes pipes{};
  ASSERT_FALSE(Start(&pipes).has_value());
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].second, 2);
  EXPECT_EQ(handed[1].second, 1);
  std::vector<double> outputs;
  for (int k = 0; k < 3; ++k) ASSERT_FALSE(Step(pipes, {1, 2, 3}, 1, &outputs).has_value());
  std::vector<double> final(2);
  KorGuard([&] { ProcessSlaveAtEnd("SLAVE01", &kInstance, &pipes, 2, final.data()); });
  // The slave has ended: both capture pipes are closed by every writer and read to the end.
  auto drain = [](int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
  };
  EXPECT_EQ(drain(handed[0].first), "slave error\n");
  EXPECT_EQ(drain(handed[1].first), "slave output\n");
}

TEST_F(SlaveTest, AMissingOrUnusableProgramIsRefused) {
  SlavePipes pipes{};
  const double reals[1] = {0};
  EXPECT_EQ(KorGuard([&] {
              StartSlaveByFile("SLAVE01", &kInstance, "no/such/program", &pipes, 0, reals, 0,
                               nullptr, 0, 0);
            }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\n\nSLAVE01 instance 1\nExecutable file no/such/program does not exist.\nFatal.\n\n");
  std::ofstream("text.exe") << "not a program\n";
  capture.Clear();
  EXPECT_EQ(KorGuard([&] {
              StartSlaveByFile("SLAVE01", &kInstance, "text.exe", &pipes, 0, reals, 0, nullptr, 0,
                               0);
            }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\n\nSLAVE01 instance 1\nSpecified file is not executable or has invalid "
            "executable-file format\nCan't start text.exe\n\n");
}

TEST_F(SlaveTest, PlainChildProgramsRunToTheirEnd) {
  // The descriptor file of another master in the same directory.
  std::ofstream("KORfileind") << "5\n8\n";
  const char* const argv[] = {"sh", "-c", "echo done > child.txt", nullptr};
  ASSERT_FALSE(
      KorGuard([&] { RunChildProgramOnPath("CHILD", &kInstance, "sh", argv); }).has_value())
      << capture.Err();
  EXPECT_EQ(ReadFile("child.txt"), "done\n");
  EXPECT_EQ(capture.Out().rfind("Child is ", 0), 0u);
  // The end of the run deletes no descriptor file this process has not written.
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(ReadFile("KORfileind"), "5\n8\n");
  capture.Clear();
  EXPECT_EQ(KorGuard([&] { RunChildProgramChecked("CHILD", &kInstance, "missing", nullptr); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\n\nCHILD instance 1\nFile 'missing' does not exist or is not an executable.\nFatal."
            "\n\n");
  capture.Clear();
  EXPECT_EQ(
      KorGuard([&] { RunChildProgramOnPath("CHILD", &kInstance, "no-such-program", nullptr); }),
      std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\n\nCHILD instance 1\nFile or path is not found\nCan't start no-such-program\n\n");
}

// A file start that fails after writing the descriptor file ends its run with the file in
// place; another master then writes its own there, and the end of a later run of this
// process, which started only a plain child, leaves that file alone.
TEST_F(SlaveTest, ALaterRunDeletesNoDescriptorFileThatAFailedStartWrote) {
  std::ofstream("text.exe") << "not a program\n";
  SlavePipes pipes{};
  EXPECT_EQ(KorGuard([&] {
              StartSlaveByFile("SLAVE01", &kInstance, "text.exe", &pipes, 0, nullptr, 0, nullptr, 0,
                               0);
            }),
            std::optional<int>(1));
  EXPECT_TRUE(std::filesystem::exists("KORfileind"));
  KorGuard([] { KorcallAtEnd(1); });
  std::ofstream("KORfileind") << "5\n8\n";
  MakeCurrent(3, 10, 3, 1);
  KorGuard([] { SetRunType(KOR_RUN_DYNAMIC); });
  const char* const argv[] = {"sh", "-c", "true", nullptr};
  ASSERT_FALSE(
      KorGuard([&] { RunChildProgramOnPath("CHILD", &kInstance, "sh", argv); }).has_value())
      << capture.Err();
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(ReadFile("KORfileind"), "5\n8\n");
}

// The slave side on two pipes of the test, which plays the master by hand.
TEST_F(SlaveTest, TheSlaveSideOfTheProtocol) {
  EXPECT_EQ(KorGuard([] {
              int descriptors[2];
              GetSlavePipeDescriptors(descriptors);
            }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\n\nCannot open file KORfilind\nFatal\n\n");
  std::ofstream("KORfileind") << "7\n";
  capture.Clear();
  EXPECT_EQ(KorGuard([] {
              int descriptors[2];
              GetSlavePipeDescriptors(descriptors);
            }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\n\nCannot read file numbers from KORfilind\nFatal\n\n");

  int toSlave[2], fromSlave[2];
  ASSERT_EQ(pipe(toSlave), 0);
  ASSERT_EQ(pipe(fromSlave), 0);
  const double reals[2] = {3.0, 4.0};
  ASSERT_EQ(write(toSlave[1], reals, sizeof reals), static_cast<ssize_t>(sizeof reals));
  int descriptors[2] = {toSlave[0], fromSlave[1]};
  const int nReal = 2, nInt = 0, nInputs = 1, nOutputs = 1;
  double received[2] = {0, 0};
  EXPECT_EQ(IsSlaveProcess(), 0);
  ASSERT_FALSE(KorGuard([&] {
                 SlaveHandshake(descriptors, &nReal, received, &nInt, nullptr, &nInputs, &nOutputs);
               }).has_value());
  EXPECT_EQ(IsSlaveProcess(), 1);
  EXPECT_EQ(received[1], 4.0);
  int announced[5];
  ASSERT_EQ(read(fromSlave[0], announced, sizeof announced),
            static_cast<ssize_t>(sizeof announced));
  EXPECT_EQ(std::vector<int>(announced, announced + 5), std::vector<int>({2, 0, 1, 1, 1}));
  // The notice: 1 only for a discontinuity during the master's locating exchange.
  for (int masterFlag : {1, 2}) {
    const double input = 1.0;
    ASSERT_EQ(write(toSlave[1], &input, sizeof input), static_cast<ssize_t>(sizeof input));
    ASSERT_EQ(write(toSlave[1], &masterFlag, sizeof masterFlag),
              static_cast<ssize_t>(sizeof masterFlag));
    double value = 0;
    int flagSeen = 0;
    EXPECT_EQ(SlaveReceiveInputs(&descriptors[0], &nInputs, &value, &flagSeen), masterFlag);
    const int changed = 1;
    SlaveReportDiscontinuity(&changed);
    SlaveSendOutputs(&descriptors[1], &nOutputs, &value);
    struct {
      double output;
      int notice;
    } reply{};
    ASSERT_EQ(read(fromSlave[0], &reply.output, sizeof reply.output), 8);
    ASSERT_EQ(read(fromSlave[0], &reply.notice, sizeof reply.notice), 4);
    EXPECT_EQ(reply.notice, masterFlag == 2 ? 1 : 0);
  }
  // A master that has gone: the slave's transfers fail with their own messages.
  close(toSlave[1]);
  close(fromSlave[0]);
  capture.Clear();
  double value = 0;
  EXPECT_EQ(KorGuard([&] { ReadPipeReals(&descriptors[0], &nInputs, &value); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\n\nCannot read real numbers from pipe.\nFatal.\n");
  capture.Clear();
  EXPECT_EQ(KorGuard([&] { WritePipeIntegers(&descriptors[1], &nInputs, &nReal); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\n\nCannot write integer numbers to pipe.\nFatal.\n");
  close(toSlave[0]);
  close(fromSlave[1]);
}

}  // namespace
