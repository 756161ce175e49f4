// Failed allocations stop with memoryerror naming the function, never a null pointer.
// This program is linked with the allocation functions wrapped, so that the test can
// make one chosen allocation of the runtime fail.
#include <cstddef>
#include <set>
#include <string>

#include "core_test_support.h"

extern "C" {
// With the linker's wrap option, calls to malloc go to __wrap_malloc, and __real_malloc names the
// library's own function; the other three work alike.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
}

namespace {
long failAfter = -1;  // the allocation that fails, counted from 0; -1: none
bool FailNow() {
  if (failAfter < 0) return false;
  // The decrement happens on each call while armed. From 2, two calls pass, the third fails and
  // leaves -1, so exactly one allocation fails and later ones, such as those made while stopping,
  // succeed again.
  return failAfter-- == 0;
}

// The blocks that the program's own code holds, while a test watches (the set itself
// allocates through the C++ library, whose calls are not wrapped).
std::set<void*>* watched = nullptr;
void* Hold(void* block) {
  if (watched && block) watched->insert(block);
  return block;
}
}  // namespace

extern "C" {
void* __wrap_malloc(size_t size) { return FailNow() ? nullptr : Hold(__real_malloc(size)); }
void* __wrap_calloc(size_t count, size_t size) {
  return FailNow() ? nullptr : Hold(__real_calloc(count, size));
}
void* __wrap_realloc(void* block, size_t size) {
  if (FailNow()) return nullptr;
  void* moved = __real_realloc(block, size);
  // The old address is dropped only after success, because a failed realloc leaves the old block
  // with its owner. Erasing comes before Hold, as the block may not have moved and its address
  // must then stay in the set.
  if (watched && moved) watched->erase(block);
  return Hold(moved);
}
void __wrap_free(void* block) {
  if (watched) watched->erase(block);
  __real_free(block);
}
}

namespace {

// Runs body with allocation number k failing; the name memoryerror gave, or "" when
// the body completed.
template <class Body>
std::string FailAllocation(long k, MessageCapture& capture, Body body) {
  capture.Clear();
  failAfter = k;
  // KorGuard yields the exit code when body was stopped, and no value when it ran to its end.
  std::optional<int> code = KorGuard(body);
  // Disarms the counter when body made too few allocations to reach k; otherwise a later
  // allocation would fail outside the guard.
  failAfter = -1;
  if (!code) return "";
  EXPECT_EQ(*code, 1);
  static const std::string kHead = "\n\nCould not allocate storage in ";
  std::string err = capture.Err();
  // rfind with position 0 tests whether the text begins with kHead.
  EXPECT_EQ(err.rfind(kHead, 0), 0u) << err;
  std::string name = err.substr(kHead.size(), err.find('\n', kHead.size()) - kHead.size());
  // Rebuilding the whole text from the name shows that nothing else was written to the error
  // output.
  EXPECT_EQ(err, kHead + name + "\nTerminating program\n");
  return name;
}

TEST(CoreAllocationFailure, EveryAllocationOfSystemCreationIsChecked) {
  MessageCapture capture;
  std::set<std::string> names;
  long k = 0;
  // Each pass builds a system from scratch with the next allocation failing. The first pass that
  // completes ends the loop, and k is then the number of allocations creation makes.
  for (;; ++k) {
    GlobalSystem* system = nullptr;
    std::set<void*> held;
    watched = &held;
    std::string name = FailAllocation(k, capture, [&] { system = InitGlobalSystem(3, 10, 5, 2); });
    watched = nullptr;
    if (name.empty()) {
      ASSERT_NE(system, nullptr);
      DestroySystem(system);
      break;
    }
    // The assignment inside the body is not reached when creation stops, so system keeps its null.
    EXPECT_EQ(system, nullptr);
    // Blocks enter and leave held through the wrappers, so an empty set means that everything
    // allocated in this pass was freed again.
    EXPECT_EQ(held.size(), 0u) << "a half-built system keeps blocks after allocation " << k
                               << " failed in " << name;
    names.insert(name);
  }
  // Catches a build in which the wrappers do not take effect: the first pass would then complete
  // with k at 0 and check nothing.
  EXPECT_GT(k, 15);
  const std::set<std::string> expected = {
      "InitGlobalSystem",        "CreateSImOptions", "NewFileNames", "CreateKORGlobalParams",
      "CreateKORRunFlags",       "AddNamedItem",     "new_vector",   "InitDiscontinuityState",
      "InitRealTimeClock",       "NewRunStats",      "NewDiscLog",   "KorInstallAtEnd",
      "CreateAutoLinearAnalysis"};
  // Each name seen must be expected, but not each expected name must be seen; only the three below
  // are required.
  for (const std::string& name : names) EXPECT_EQ(expected.count(name), 1u) << name;
  EXPECT_EQ(names.count("InitGlobalSystem"), 1u);
  EXPECT_EQ(names.count("CreateKORRunFlags"), 1u);
  EXPECT_EQ(names.count("CreateAutoLinearAnalysis"), 1u);
}

class CoreAllocationFailureInSystem : public SystemTest {};

TEST_F(CoreAllocationFailureInSystem, RegistriesAndLists) {
  EXPECT_EQ(FailAllocation(0, capture, [&] { AddNamedItem(system, "ITEM", 3, nullptr); }),
            "AddNamedItem");
  KorInstallAtEnd([](int, int) {}, 0);  // room in the end-of-run list
  EXPECT_EQ(FailAllocation(0, capture, [] { AppendInstanceAlias("A", 1, "B", 2); }),
            "AppendInstanceAlias");
  while (GetAtEndRegistry(system)->atEnd->size < 50) KorInstallAtEnd([](int, int) {}, 0);
  // The loop above fills the list to 50 entries, so that this call has to allocate in order to
  // grow it.
  EXPECT_EQ(FailAllocation(0, capture, [] { KorInstallAtEnd([](int, int) {}, 50); }),
            "KorInstallAtEnd");
  char* text = KorStrdup("abc", "test");
  EXPECT_EQ(FailAllocation(0, capture, [&] { AppendString(&text, "def"); }), "AppendString");
  EXPECT_STREQ(text, "abc") << "the old text stays with its owner";
  std::free(text);
  int ids[] = {1, 2};
  EXPECT_EQ(FailAllocation(0, capture, [&] { SetGlobalSystemFixed(system, 2, ids); }),
            "SetGlobalSystemFixed");
}

TEST_F(CoreAllocationFailureInSystem, FileNamesKeepTheirOldValues) {
  SetInputDirectory(system, "in");
  SetOutputDirectory(system, "out");
  SetBasename(system, "m", "3");
  BuildFileNames(system);
  // Fails each of the first eleven allocations in turn. The directories and base name do not
  // change, so a rebuild would give the same names; the checks show that the getters still return
  // whole strings after a stop midway.
  for (long k = 0; k < 11; ++k) {
    EXPECT_EQ(FailAllocation(k, capture, [&] { BuildFileNames(system); }), "BuildFileNames") << k;
    EXPECT_STREQ(GetResultsFileName(), "out/m.results.3");
    EXPECT_STREQ(GetStateFileName(), "in/m.state");
  }
}

TEST_F(CoreAllocationFailureInSystem, SplitReportsByItsResult) {
  int count = -1;
  // Armed directly, without FailAllocation, because SplitString is expected to return rather than
  // stop.
  failAfter = 0;
  char** fields = SplitString("a,b", ",", &count);
  failAfter = -1;
  EXPECT_EQ(fields, nullptr);
  EXPECT_EQ(count, 0);
  // Now the first allocation succeeds and the second fails.
  failAfter = 1;
  fields = SplitString("a,b", ",", &count);
  failAfter = -1;
  EXPECT_EQ(count, 0);
  // This line is the entire captured output, so the first failure above wrote no message.
  EXPECT_EQ(capture.Err(), "CopyString error : unable to allocate memory.\n");
  // Called with a count of 0, to release what the second call may have returned.
  FreeStringList(fields, count);
}

}  // namespace
