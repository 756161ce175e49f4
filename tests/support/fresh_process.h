// This test program run again in a fresh process for one of its disabled tests, which a sweep
// uses as the child's side of a run alone: nothing the parent loaded or ran is in it. What the
// two hand each other goes through files named in environment variables.
#ifndef TESTS_SUPPORT_FRESH_PROCESS_H
#define TESTS_SUPPORT_FRESH_PROCESS_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace freshprocess {

// A new empty file in /tmp; "" when none could be made.
inline std::string TemporaryFile(const char* stem) {
  std::string path = std::string("/tmp/") + stem + "-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  return path;
}

inline std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

struct Child {
  pid_t pid = -1;
  std::string logPath;  // what the child printed
};

// This program started again with only the disabled test `test` (Suite.DISABLED_Name) and the
// variables added to the environment. Everything the child needs is made before the fork: it
// only opens its log and executes. A child whose pid is -1 did not start.
inline Child Start(const std::string& test,
                   const std::vector<std::pair<std::string, std::string>>& variables) {
  Child child;
  child.logPath = TemporaryFile("fresh-process-log");
  if (child.logPath.empty()) return child;
  // Without GoogleTest's sharding, which a shard of the program's tests passes on: the child
  // runs its one test whichever share of them the parent runs.
  std::vector<std::string> environment;
  for (char** v = environ; *v; ++v) {
    const std::string variable = *v;
    if (variable.rfind("GTEST_TOTAL_SHARDS=", 0) != 0 &&
        variable.rfind("GTEST_SHARD_INDEX=", 0) != 0 &&
        variable.rfind("GTEST_SHARD_STATUS_FILE=", 0) != 0)
      environment.push_back(variable);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
  const std::string logPath = child.logPath;
  child.pid = fork();
  if (child.pid == 0) {
    const int log = open(logPath.c_str(), O_WRONLY | O_TRUNC);
    if (log >= 0) dup2(log, STDOUT_FILENO);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  return child;
}

struct Outcome {
  bool passed = false;  // ended within its time with exit code 0
  bool ended = false;   // within its time
  int status = -1;      // as waitpid gave it, once ended
  std::string account;  // how it ended, and its log
};

// Waits at most `seconds` for the child (killed after them), and removes its log.
inline Outcome Finish(const Child& child, int seconds) {
  int status = -1;
  bool ended = false;
  for (int waited = 0; child.pid > 0 && waited < seconds * 100 && !ended; ++waited) {
    ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (child.pid > 0 && !ended) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
  }
  const std::vector<char> log = ReadBytes(child.logPath);
  if (!child.logPath.empty()) std::remove(child.logPath.c_str());
  Outcome outcome;
  outcome.ended = ended;
  outcome.status = status;
  outcome.passed = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.account = (child.pid <= 0 ? std::string("it did not start")
                     : ended        ? "status " + std::to_string(status)
                                    : std::string("it hung")) +
                    ":\n" + std::string(log.begin(), log.end());
  return outcome;
}

}  // namespace freshprocess

#endif  // TESTS_SUPPORT_FRESH_PROCESS_H
