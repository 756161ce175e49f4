// Quellmark's outputs and saved state over a run are the same, bit for bit, whatever BLAS and
// LAPACK the host process has loaded: the unit carries its own, and none of the host's serves
// its calls. The run of quellmark_run in child processes: in a process that has no BLAS (the
// unit must bring none in), and with the system's shared BLAS and LAPACK loaded before the unit
// as a host linked with them has them, under every kernel that OpenBLAS, when it is the
// system's, can pick on this processor.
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
  std::string kernel;       // the kernel of the OpenBLAS in the child, if it has one
  std::string libraries;    // the BLAS and LAPACK libraries loaded in the child
};

// Runs quellmark_run with LD_PRELOAD set to preload and OPENBLAS_CORETYPE to coreType (each
// unset when empty).
ChildRun RunUnder(const std::string& preload, const std::string& coreType,
                  const std::string& folder, const std::string& label) {
  const std::string output = folder + "/run-" + label + ".bin";
  const std::string log = output + ".txt";
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OPENBLAS_CORETYPE=", 18) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
      variables.emplace_back(*e);
  if (!preload.empty()) variables.push_back("LD_PRELOAD=" + preload);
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
  std::getline(text, run.libraries);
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

bool Succeeded(const ChildRun& run) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

TEST(QuellmarkKernels, OutputsAndStateDoNotDependOnTheHostsBlas) {
  Scratch scratch;
  ASSERT_FALSE(scratch.folder.empty());
  const std::string& folder = scratch.folder;
  const ChildRun own = RunUnder("", "", folder, "own");
  ASSERT_TRUE(Succeeded(own)) << "run without a BLAS of the host's";
  ASSERT_GT(own.bytes.size(), 320 * 2 * sizeof(double));
  EXPECT_EQ(own.libraries, "") << "the unit brought a BLAS or LAPACK library into the process";

  const std::string hostBlas = "liblapack.so.3 libblas.so.3";
  const ChildRun host = RunUnder(hostBlas, "", folder, "host");
  ASSERT_TRUE(Succeeded(host)) << "run with the system's BLAS and LAPACK loaded first";
  if (host.libraries.empty()) GTEST_SKIP() << "the system has no shared BLAS and LAPACK";
  RecordProperty("host_blas", host.libraries);
  EXPECT_EQ(host.bytes, own.bytes) << "with " << host.libraries;

  // The oldest x86-64 kernel of OpenBLAS, and the newer ones this processor can run.
  if (host.kernel.empty()) return;
  std::vector<std::string> kernels;
#if defined(__x86_64__)
  kernels.push_back("Prescott");
  if (__builtin_cpu_supports("avx2")) kernels.push_back("Haswell");
  if (__builtin_cpu_supports("avx512f")) kernels.push_back("SkylakeX");
#endif
  for (const std::string& kernel : kernels) {
    const ChildRun run = RunUnder(hostBlas, kernel, folder, kernel);
    ASSERT_TRUE(Succeeded(run)) << "run under " << kernel;
    RecordProperty("kernel_" + kernel, run.kernel);
    EXPECT_EQ(run.bytes, own.bytes) << "with " << run.libraries << " under kernel " << run.kernel;
  }
}

}  // namespace
