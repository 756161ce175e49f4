// A library that reaches the cubic coefficient matrices gives their heap back when it is
// unloaded, so that a host may load a unit that builds them afresh for every run.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <thread>

namespace {

// A(d) has 10^d non-zero entries: 10 + 100 + 1000 + 10000 + 100000 for d = 1 to 5.
constexpr long long kEntries = 111110;
// Each entry takes at least a row number and a value.
constexpr size_t kLeastBytes = kEntries * (sizeof(int) + sizeof(double));
constexpr int kCycles = 5;

// Bytes the process holds of the heap: in the arenas and in chunks of their own mapping.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Cycle {
  long long entries = -1;
  long long builtBytes = 0;  // the heap in use after the build less before it
  bool unloaded = false;     // the library is gone after dlclose
};

// One load, build and unload, on a thread of its own: the chunks that the allocator keeps in a
// cache of the thread, counted as in use, go back to the heap when it ends.
Cycle LoadBuildAndUnload() {
  Cycle cycle;
  std::thread thread([&cycle] {
    void* handle = dlopen(NDSPLINE_MATRICES_PROBE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    if (auto build =
            reinterpret_cast<long long (*)()>(dlsym(handle, "probe_build_coef_matrices"))) {
      const size_t before = HeapInUse();
      cycle.entries = build();
      cycle.builtBytes = static_cast<long long>(HeapInUse()) - static_cast<long long>(before);
    }
    dlclose(handle);
    void* still = dlopen(NDSPLINE_MATRICES_PROBE, RTLD_NOW | RTLD_NOLOAD);
    cycle.unloaded = still == nullptr;
    if (still) dlclose(still);
  });
  thread.join();
  return cycle;
}

TEST(NCubicCoefMatrixUnload, EveryLoadBuildsTheMatricesAndItsUnloadGivesThemBack) {
  // The first cycle makes what the process keeps for any library it loads.
  const Cycle first = LoadBuildAndUnload();
  ASSERT_EQ(first.entries, kEntries) << dlerror();
  ASSERT_TRUE(first.unloaded);
  const size_t before = HeapInUse();
  for (int n = 0; n < kCycles; ++n) {
    const Cycle cycle = LoadBuildAndUnload();
    ASSERT_EQ(cycle.entries, kEntries) << n;
    ASSERT_TRUE(cycle.unloaded) << n;
    EXPECT_GE(cycle.builtBytes, static_cast<long long>(kLeastBytes)) << n;
  }
  const long long growth = static_cast<long long>(HeapInUse()) - static_cast<long long>(before);
  // Well under one build: what a copy left behind would be kCycles builds.
  EXPECT_LT(growth, static_cast<long long>(kLeastBytes / 10))
      << "the heap in use grew by " << growth << " bytes in " << kCycles << " cycles";
}

}  // namespace
