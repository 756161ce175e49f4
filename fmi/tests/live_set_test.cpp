// The set of live handles against a plain set of the same adds and removes, and its lookups on
// other cores while one thread adds handles and the table grows and is replaced time after time:
// a handle added before a growth is found at every lookup, through the growth too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "live_set.h"

namespace {

// Addresses as an allocator hands them out, 16 bytes apart; never read.
const void* Handle(size_t k) {
  return reinterpret_cast<const void*>(uintptr_t{0x7f3a10000000} + 16 * k);
}

TEST(LiveSet, AnswersAsAPlainSetOfTheSameAddsAndRemoves) {
  LiveSet set;
  std::unordered_set<const void*> truth;
  std::mt19937_64 random(7);
  constexpr size_t kHandles = 5000;
  EXPECT_FALSE(set.Contains(nullptr));
  EXPECT_FALSE(set.Add(nullptr));
  // Waves of adds and removes, so that the set grows past many tables and refills freed slots.
  for (int wave = 0; wave < 6; ++wave) {
    for (int n = 0; n < 20000; ++n) {
      const void* handle = Handle(random() % kHandles);
      if (wave % 2 == 0 || random() % 4 == 0) {
        if (truth.count(handle)) continue;  // a handle is given out once until taken back
        ASSERT_TRUE(set.Add(handle));
        truth.insert(handle);
      } else {
        set.Remove(handle);
        truth.erase(handle);
      }
    }
    for (size_t k = 0; k < kHandles + 64; ++k)
      ASSERT_EQ(set.Contains(Handle(k)), truth.count(Handle(k)) == 1)
          << "handle " << k << " after wave " << wave << " of " << truth.size() << " live";
  }
}

// Rounds of a set filled from empty to 2^16 handles on this thread, which replaces its table
// some fifteen times, while threads on other cores look up the handles added first, spread over
// the buckets: each lookup must find every one. A growth that published its table before it had
// taken every handle would hide some of them for the length of its copy.
TEST(LiveSet, AHandleIsFoundWhileTheSetGrowsOnAnotherThread) {
  constexpr size_t kWatched = 64;
  constexpr size_t kAdded = size_t{1} << 16;
  constexpr int kReaders = 3;
  constexpr int kRounds = 12;
  long lookups = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto set = std::make_unique<LiveSet>();
    for (size_t k = 0; k < kWatched; ++k) ASSERT_TRUE(set->Add(Handle(k * 1021)));
    std::atomic<bool> adding{true};
    std::atomic<int> ready{0};
    std::atomic<long> missed{0}, done{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&] {
        ++ready;
        long n = 0;
        while (adding.load(std::memory_order_relaxed)) {
          for (size_t k = 0; k < kWatched; ++k)
            if (!set->Contains(Handle(k * 1021))) missed.fetch_add(1, std::memory_order_relaxed);
          ++n;
        }
        done += n;
      });
    while (ready.load() < kReaders) std::this_thread::yield();
    bool added = true;
    for (size_t k = kWatched * 1021; k < kWatched * 1021 + kAdded; ++k)
      added = set->Add(Handle(k)) && added;
    adding = false;
    for (std::thread& reader : readers) reader.join();
    ASSERT_TRUE(added);
    lookups += done.load();
    ASSERT_EQ(missed.load(), 0) << "lookups of a watched handle that missed it in round " << round
                                << ", of " << done.load() * kWatched;
    for (size_t k = 0; k < kWatched; ++k) EXPECT_TRUE(set->Contains(Handle(k * 1021)));
  }
  EXPECT_GT(lookups, 0);
}

}  // namespace
