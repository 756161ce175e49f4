// The reports of instances on threads at once, each thread inside an export of its own as a unit
// runs them: failed asserts, a terminate, the utility functions' messages and errors, trace lines,
// warning-assert reports and error flushes are built in texts of the instance (or of the export)
// and reach its own logger whole, as the same calls on one thread give them. In the
// ThreadSanitizer step a text that two threads build in one place ends the run.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nuv_current_instance.h"
#include "nuv_fp_traps.h"
#include "nuv_helpers.h"
#include "nuv_messages.h"
#include "nuv_work_memory.h"
#include "unit_environment.h"

namespace {

constexpr int kThreads = 4;

// One instance of a thread: its message record, temporaries and what its logger received.
struct Instance {
  NUV_MessageData md{};
  NUV_WorkMemory temporaries{};
  std::vector<std::string> logged;

  Instance() {
    NUV_ClearMessages(&md);
    md.logger = Log;
    md.owner = this;
    md.assertReport = 1;
    md.outputPass = 1;
    NUV_AllocAssertWarnings(&md.warnings, 1, nullptr);
    NUV_CreateWorkMemory(&temporaries, nullptr, nullptr, nullptr);
  }
  ~Instance() {
    NUV_FreeAssertWarnings(&md.warnings, nullptr);
    NUV_FreeWorkMemory(&temporaries);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  static void Log(void*, int32_t type, const char* category, const char* text,
                  NUV_MessageData* md) {
    static_cast<Instance*>(md->owner)->logged.push_back(std::to_string(type) + " [" + category +
                                                        "] " + text);
  }
};

// Each report of every kind once, its texts naming the thread and the pass, inside an export
// whose current instance is `instance` (as the unit's exports make the instance they serve).
void Reports(Instance* instance, int thread, int pass) {
  UnitEnvironment environment;
  NUV_CurrentInstanceScope current;
  NUV_SetCurrentInstance(&instance->md, &instance->temporaries);
  NUV_MessageData* md = &instance->md;
  const std::string who = "thread " + std::to_string(thread) + " pass " + std::to_string(pass);
  const std::string condition = "x < " + std::to_string(thread);

  md->assertActive = 1;
  NUV_Guarded(md, NUV_GUARD_KEEP, [&] {
    NUV_Assert(0, condition.c_str(), who.c_str(), md, 0, -1, 0.5 * pass, "Model");
    return 0;
  });
  md->assertActive = 0;
  NUV_FlushMessages(md);
  NUV_Guarded(md, NUV_GUARD_KEEP, [&] { return NUV_AssertTerminate(0, who.c_str(), md); });
  md->terminateRequested = 0;
  NUV_FlushMessages(md);
  NUV_Guarded(md, NUV_GUARD_KEEP, [&] {
    ModelicaFormatError("utility error of %s", who.c_str());
    return 0;
  });
  ModelicaFormatMessage("utility message of %s", who.c_str());
  char* text = ModelicaAllocateString(who.size());
  if (text) who.copy(text, who.size());
  NUV_Trace(1, md, "trace", "0.5", "line", 2, 0, text, "end");
  md->assertActive = 1;
  NUV_Assert(pass % 2, condition.c_str(), who.c_str(), md, 1, 0, 0.25 * pass, "Model");
  NUV_ReportAssertWarnings(md);
  md->assertActive = 0;
  NUV_PushWarning(("warning of " + who).c_str(), md);
  NUV_PushError(("error of " + who).c_str(), md);
  NUV_FlushMessages(md);
  NUV_ResetWorkMemory(&instance->temporaries);
}

constexpr int kPasses = 50;

TEST(TextsOnThreads, EachInstanceGetsItsReportsWholeAsOnOneThreadAlone) {
  std::vector<std::vector<std::string>> alone(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    auto instance = std::make_unique<Instance>();
    for (int pass = 0; pass < kPasses; ++pass) Reports(instance.get(), t, pass);
    alone[t] = instance->logged;
  }
  // Every kind of report reached the logger.
  std::string all;
  for (const std::string& line : alone[0]) all += line + "\n";
  for (const char* part : {"assert failed: thread 0 pass 1 assert(x < 0)", "Error: thread 0 pass 1",
                           "utility error of thread 0 pass 1", "utility message of thread 0 pass 1",
                           "trace 0.5s: line thread 0 pass 1 end", "assert warning failed",
                           "assert warning no longer fails", "Error: error of thread 0 pass 1"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " in\n" << all;

  std::vector<std::unique_ptr<Instance>> instances;
  for (int t = 0; t < kThreads; ++t) instances.push_back(std::make_unique<Instance>());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int pass = 0; pass < kPasses; ++pass) Reports(instances[t].get(), t, pass);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<std::string>& threaded = instances[t]->logged;
    EXPECT_EQ(threaded.size(), alone[t].size()) << "thread " << t;
    for (size_t k = 0; k < threaded.size() && k < alone[t].size(); ++k)
      if (threaded[k] != alone[t][k]) {
        ADD_FAILURE() << "thread " << t << ", report " << k << ":\n  alone:    " << alone[t][k]
                      << "\n  threaded: " << threaded[k];
        break;
      }
  }
}

// The start time is the current instance's: each export's own.
TEST(TextsOnThreads, TheStartTimeIsThatOfTheExportsInstance) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int pass = 0; pass < 2000; ++pass) {
        UnitEnvironment environment;
        NUV_CurrentInstanceScope current;
        const double start = t + 0.001 * pass;
        NUV_SetStartTime(start);
        std::this_thread::yield();
        if (NUV_GetStartTime() != start) wrong.fetch_add(1);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
