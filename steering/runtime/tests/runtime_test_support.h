// Helpers shared by the runtime tests: a message record with a recording logger.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nuv_runtime.h"
#include "nuv_settings.h"

namespace nuvtest {

struct LoggedCall {
  int32_t type;
  std::string category;
  std::string text;
};

inline std::vector<LoggedCall>& LoggedCalls() {
  static std::vector<LoggedCall> calls;
  return calls;
}

inline void RecordingLogger(void*, int32_t type, const char* category, const char* text,
                            NUV_MessageData*) {
  LoggedCalls().push_back({type, category ? category : "", text ? text : ""});
}

// The newest ring entry's text.
inline std::string NewestText(const NUV_MessageData& md) {
  return md.newestIndex < 0 ? std::string() : std::string(md.ring[md.newestIndex].text);
}

// Ring entries from the oldest to the newest, as "name|text".
inline std::vector<std::string> RingEntries(const NUV_MessageData& md) {
  std::vector<std::string> out;
  int oldest = md.newestIndex - md.messageCount + 1;
  if (oldest < 0) oldest += NUV_RING_SIZE;
  for (int k = 0; k < md.messageCount; ++k) {
    const NUV_MessageEntry& e = md.ring[(oldest + k) % NUV_RING_SIZE];
    out.push_back(std::string(e.name) + "|" + e.text);
  }
  return out;
}

// A zeroed system data with default settings, a recording logger, both pool sets and the
// process-wide current instance pointing at it.
class SystemDataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sd_ = std::make_unique<NUV_SystemData>();
    NUV_DefaultSettings(&settings_);
    sd_->settings = &settings_;
    NUV_ClearMessages(&sd_->messages);
    sd_->messages.logger = RecordingLogger;
    NUV_CreateWorkMemory(&sd_->workMemory, nullptr, nullptr, nullptr);
    NUV_CreateWorkMemory(&sd_->persistentMemory, nullptr, nullptr, nullptr);
    NUV_SetCurrentInstance(&sd_->messages, &sd_->workMemory);
    LoggedCalls().clear();
  }
  void TearDown() override {
    NUV_ReleaseCurrentInstance(&sd_->messages);
    NUV_FreeWorkMemory(&sd_->workMemory);
    NUV_FreeWorkMemory(&sd_->persistentMemory);
  }
  NUV_MessageData& md() { return sd_->messages; }

  std::unique_ptr<NUV_SystemData> sd_;
  NUV_SolverSettings settings_{};
};

}  // namespace nuvtest
