// A slave executable for the tests of the pipe link. It writes its arguments to
// "slave_args.txt" in the working directory, takes its descriptors from the command line
// (named start) or from "KORfileind", and makes the handshake with the counts in
// KOR_TEST_SLAVE_COUNTS ("nReal,nInt,nInputs,nOutputs", default "2,1,3,2"). Then, by
// KOR_TEST_SLAVE_MODE:
//   step     (default) KOR_TEST_SLAVE_STEPS step exchanges (default 3), then the end
//            message 2
//   plain    exchanges without command and status until the master closes the pipe
//   final    one step, then the end message 1 with the final outputs and success 0
//   gone     one step, then the end message 0
//   stopped  the status 0 in the first step
//   exit     ends right after the handshake
//   orphan   starts a program that keeps the pipe to the master open, then ends
//   short    sends half of the first output, then ends
// The outputs echo the inputs: output i = 2 input(i mod nInputs) + real 1 + integer 1.
// A negative first input during a locating exchange is reported as a discontinuity.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "getsendnum.h"
#include "korexit.h"
#include "kormessage.h"

namespace {

int PrintToStreams(FILE* stream, const char* format, va_list args) {
  return std::vfprintf(stream, format, args);
}

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// One exchange; the step variant writes the status between the inputs and the outputs.
void Exchange(int descriptors[2], const int counts[4], const std::vector<double>& reals,
              const std::vector<int>& ints, const int* status) {
  std::vector<double> inputs(static_cast<size_t>(counts[2])),
      outputs(static_cast<size_t>(counts[3]));
  int flag = 0;
  const int one = 1;
  SlaveReceiveInputs(&descriptors[0], &counts[2], inputs.data(), &flag);
  if (status) WritePipeIntegers(&descriptors[1], &one, status);
  if (!inputs.empty() && inputs[0] < 0) {
    int changed = 1;
    SlaveReportDiscontinuity(&changed);
  }
  for (size_t i = 0; i < outputs.size(); ++i)
    outputs[i] = 2 * inputs[i % inputs.size()] + (reals.empty() ? 0 : reals[0]) +
                 (ints.empty() ? 0 : ints[0]);
  SlaveSendOutputs(&descriptors[1], &counts[3], outputs.data());
}

void Run(int argc, char** argv) {
  if (FILE* file = std::fopen("slave_args.txt", "w")) {
    for (int i = 0; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    std::fclose(file);
  }
  std::fprintf(stdout, "slave output\n");
  std::fprintf(stderr, "slave error\n");
  std::fflush(stdout);
  std::fflush(stderr);
  int descriptors[2] = {-1, -1};
  if (argc >= 4) {
    descriptors[0] = std::atoi(argv[2]);
    descriptors[1] = std::atoi(argv[3]);
  } else {
    GetSlavePipeDescriptors(descriptors);
  }
  int counts[4] = {2, 1, 3, 2};
  std::sscanf(Setting("KOR_TEST_SLAVE_COUNTS", "2,1,3,2").c_str(), "%d,%d,%d,%d", &counts[0],
              &counts[1], &counts[2], &counts[3]);
  std::vector<double> reals(static_cast<size_t>(std::max(counts[0], 0)));
  std::vector<int> ints(static_cast<size_t>(std::max(counts[1], 0)));
  SlaveHandshake(descriptors, &counts[0], reals.data(), &counts[1], ints.data(), &counts[2],
                 &counts[3]);
  const std::string mode = Setting("KOR_TEST_SLAVE_MODE", "step");
  const int one = 1;
  if (mode == "exit") return;
  if (mode == "orphan") {
    // The child inherits the write end of the pipe to the master and outlives this slave.
    if (fork() == 0) {
      close(1);
      close(2);
      sleep(3);
      _exit(0);
    }
    return;
  }
  if (mode == "short") {
    std::vector<double> inputs(static_cast<size_t>(counts[2]));
    int command = 0, flag = 0;
    ReadPipeIntegers(&descriptors[0], &one, &command);
    SlaveReceiveInputs(&descriptors[0], &counts[2], inputs.data(), &flag);
    WritePipeIntegers(&descriptors[1], &one, &one);
    const char half[4] = {0, 0, 0, 0};
    ssize_t written = write(descriptors[1], half, sizeof half);
    (void)written;
    return;
  }
  if (mode == "plain") {
    for (;;) Exchange(descriptors, counts, reals, ints, nullptr);
  }
  const int steps = mode == "step" ? std::atoi(Setting("KOR_TEST_SLAVE_STEPS", "3").c_str()) : 1;
  for (int k = 0; k < steps; ++k) {
    int command = 0;
    ReadPipeIntegers(&descriptors[0], &one, &command);
    if (command != 1) return;
    if (mode == "stopped") {
      std::vector<double> inputs(static_cast<size_t>(counts[2]));
      int flag = 0;
      SlaveReceiveInputs(&descriptors[0], &counts[2], inputs.data(), &flag);
      const int stopped = 0;
      WritePipeIntegers(&descriptors[1], &one, &stopped);
      return;
    }
    Exchange(descriptors, counts, reals, ints, &one);
  }
  if (mode == "final") {
    WritePipeIntegers(&descriptors[1], &one, &one);
    std::vector<double> outputs(static_cast<size_t>(counts[3]), 7.0);
    SlaveSendOutputs(&descriptors[1], &counts[3], outputs.data());
    const int success = 0;
    WritePipeIntegers(&descriptors[1], &one, &success);
  } else {
    const int end = mode == "gone" ? 0 : 2;
    WritePipeIntegers(&descriptors[1], &one, &end);
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetPrintCallback(PrintToStreams);
  std::optional<int> stop = KorGuard([&] { Run(argc, argv); });
  return stop ? 3 : 0;
}
