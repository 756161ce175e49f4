// Helpers of the core tests: a print callback that records every message, and a
// fixture that owns one current system.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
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
