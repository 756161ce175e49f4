// Quellmark's outputs and saved state over a run are the same, bit for bit, whichever kernel
// the installed OpenBLAS picks for the processor: the run of quellmark_run in child processes
// under the processor's own choice and under kernels every x86-64 processor can run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ChildRun {
  int status = -1;
  std::vector<char> bytes;  // the run's output file
  std::string kernel;       // what the child reported on its standard output
};

// Runs quellmark_run with OPENBLAS_CORETYPE set to coreType (unset when empty).
ChildRun RunUnder(const std::string& coreType, const std::string& folder) {
  const std::string output = folder + "/run-" + (coreType.empty() ? "own" : coreType) + ".bin";
  const std::string log = output + ".txt";
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OPENBLAS_CORETYPE=", 18) != 0) variables.emplace_back(*e);
  if (!coreType.empty()) variables.push_back("OPENBLAS_CORETYPE=" + coreType);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = QUELLMARK_RUN;
  char* argv[] = {program.data(), const_cast<char*>(output.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return run;
  run.status = status;
  std::ifstream in(output, std::ios::binary);
  run.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::ifstream text(log);
  std::getline(text, run.kernel);
  return run;
}

// A fresh temporary folder, removed with what it holds.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/quellmark-kernels-XXXXXX";
    if (mkdtemp(pattern)) folder = pattern;
  }
  ~Scratch() {
    if (!folder.empty() && std::system(("rm -rf '" + folder + "'").c_str()) != 0)
      std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
  }
  std::string folder;
};

TEST(QuellmarkKernels, OutputsAndStateAreTheSameUnderEveryKernel) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the kernel names are those of x86-64";
#else
  Scratch scratch;
  ASSERT_FALSE(scratch.folder.empty());
  const std::string& folder = scratch.folder;
  // The processor's own choice, the oldest x86-64 kernel, and the newer ones it can run.
  std::vector<std::string> kernels = {"", "Prescott"};
  if (__builtin_cpu_supports("avx2")) kernels.push_back("Haswell");
  if (__builtin_cpu_supports("avx512f")) kernels.push_back("SkylakeX");
  std::vector<ChildRun> runs;
  for (const std::string& kernel : kernels) {
    runs.push_back(RunUnder(kernel, folder));
    const ChildRun& run = runs.back();
    const std::string name = kernel.empty() ? "the processor's own" : kernel;
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "run under " << name;
    ASSERT_GT(run.bytes.size(), 320 * 2 * sizeof(double)) << name;
    RecordProperty("kernel_" + (kernel.empty() ? std::string("own") : kernel),
                   run.kernel.empty() ? "OpenBLAS not loaded" : run.kernel);
    EXPECT_EQ(run.bytes, runs.front().bytes)
        << "run under " << name << " (kernel " << run.kernel
        << ") differs from the run under the processor's own (" << runs.front().kernel << ")";
  }
#endif
}

}  // namespace
