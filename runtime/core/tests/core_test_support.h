// Helpers of the core tests: a print callback that records every message, and a
// fixture that owns one current system.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korcore.h"

struct CapturedMessage {
  FILE* stream;
  const char* format;  // as the callback received it
  std::string formatText;
  std::string text;  // the formatted message
};

// Installs a recording print callback for its lifetime.
class MessageCapture {
 public:
  MessageCapture() {
    previous_ = GetPrintCallback();
    active_ = this;
    SetPrintCallback(&MessageCapture::Record);
  }
  ~MessageCapture() {
    SetPrintCallback(previous_);
    active_ = nullptr;
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::string Text(FILE* stream) const {
    std::string all;
    for (const CapturedMessage& m : messages)
      if (m.stream == stream) all += m.text;
    return all;
  }
  std::string Out() const { return Text(stdout); }
  std::string Err() const { return Text(stderr); }
  void Clear() { messages.clear(); }

  std::vector<CapturedMessage> messages;

 private:
  static int Record(FILE* stream, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    if (active_) active_->messages.push_back({stream, format, format, text});
    return length;
  }
  static inline MessageCapture* active_ = nullptr;
  PrintCallback previous_ = nullptr;
};

// Destroys a system the way the export layer does.
inline void DestroySystem(GlobalSystem* system) {
  if (!system) return;
  SetGlobalSystem(system);
  KorGuard([] { KorcallAtEnd(0); });
  KorGuard([] { KorcallAtExit(); });
  FreeGlobalSystem(system);
  SetGlobalSystem(nullptr);
}

// One current system, created with the given sizes and destroyed after the test.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system = MakeCurrent(3, 10, 3, 1);
    capture.Clear();
  }
  void TearDown() override {
    for (GlobalSystem* s : extra_) DestroySystem(s);
    DestroySystem(system);
    system = nullptr;
  }
  GlobalSystem* MakeCurrent(int nStates, int nVars, int nUnknowns, int nDiscrete) {
    GlobalSystem* created = nullptr;
    KorGuard([&] { created = InitGlobalSystem(nStates, nVars, nUnknowns, nDiscrete); });
    if (system) extra_.push_back(created);
    SetGlobalSystem(created);
    return created;
  }
  GlobalSystem* system = nullptr;
  MessageCapture capture;

 private:
  std::vector<GlobalSystem*> extra_;
};

// What body gives in a child process forked from this one, which shares nothing with this
// process from the fork on: run before anything else in a test, the figures of a run alone in
// a process, to set against the same run after others here. Empty when the child failed.
inline std::vector<double> InChildProcess(const std::function<std::vector<double>()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const std::vector<double> out = body();
    const char* bytes = reinterpret_cast<const char*>(out.data());
    size_t left = out.size() * sizeof(double);
    while (left > 0) {
      const ssize_t n = write(ends[1], bytes, left);
      if (n <= 0) _exit(2);
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    _exit(out.empty() ? 1 : 0);
  }
  close(ends[1]);
  std::vector<char> bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  close(ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || bytes.size() % sizeof(double) != 0)
    return {};
  std::vector<double> out(bytes.size() / sizeof(double));
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// The number of entries that differ as bits; -1 for lists of different lengths.
inline int BitDifferences(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::memcmp(&a[i], &b[i], sizeof(double)) != 0;
  return n;
}

// A run for the sweep of runs in one process: its name and what it gives.
struct NamedRun {
  std::string name;
  std::function<std::vector<double>()> run;
};

// Every run after every run (itself included) in this process against the same run alone in a
// process of its own: what ran before, and which, changes nothing.
inline void ExpectEveryRunAsAlone(const std::vector<NamedRun>& runs) {
  std::vector<std::vector<double>> alone;
  for (const NamedRun& r : runs) {
    alone.push_back(InChildProcess(r.run));
    ASSERT_FALSE(alone.back().empty()) << r.name;
  }
  for (const NamedRun& before : runs)
    for (size_t i = 0; i < runs.size(); ++i) {
      before.run();
      EXPECT_EQ(BitDifferences(runs[i].run(), alone[i]), 0)
          << runs[i].name << " after " << before.name;
    }
}
