// Work-memory pools: bump allocation, rewinds, marks, growing chains and exhaustion reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime_test_support.h"

namespace {

class WorkMemoryTest : public nuvtest::SystemDataFixture {
 protected:
  // The same pool set is registered as the current instance's by the fixture, so failed
  // allocations here are reported in md().
  NUV_WorkMemory& wm() { return sd_->workMemory; }
};

// Compares byte by byte, so that any leftover shows, whatever the element type.
bool AllZero(const void* p, size_t n) {
  const unsigned char* c = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (c[i]) return false;
  }
  return true;
}

TEST_F(WorkMemoryTest, FirstAllocationsStartTheirBlocksAndReadAsZeroAfterRewinds) {
  // The second round repeats the checks on memory that the first round filled with 0xAB, so it
  // fails if old contents survive the rewind and the new allocation.
  for (int round = 0; round < 2; ++round) {
    NUV_int* i = NUV_AllocIntMemory(&wm(), 10);
    NUV_real* r = NUV_AllocRealMemory(&wm(), 10);
    char* c = NUV_AllocCharMemory(&wm(), 10);
    EXPECT_EQ(reinterpret_cast<char*>(i), wm().intCurrent->start);
    EXPECT_EQ(reinterpret_cast<char*>(r), wm().realCurrent->start);
    EXPECT_EQ(c, wm().charCurrent->start);
    EXPECT_TRUE(AllZero(i, 40) && AllZero(r, 80) && AllZero(c, 11));
    std::memset(i, 0xAB, 40);
    std::memset(r, 0xAB, 80);
    std::memset(c, 0xAB, 11);
    NUV_ResetWorkMemory(&wm());
  }
  // Byte counts: integers 4, reals 8, characters n + 1, pointers 8 n + 1. Pointers share the
  // character pool and start at the next pointer-aligned position after a text.
  char* a = NUV_AllocCharMemory(&wm(), 3);
  char** p = NUV_AllocCharPtrMemory(&wm(), 2);
  // The text takes 3 + 1 = 4 bytes, and the next multiple of 8 is 8. The two pointers then take 17
  // bytes and leave the free position at 25, from which the next pointer request moves up to 32.
  EXPECT_EQ(reinterpret_cast<char*>(p), a + 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(char*), 0u);
  EXPECT_EQ(wm().charCurrent->freePos, a + 8 + 17);
  char** q = NUV_AllocCharPtrMemory(&wm(), 1);  // after the odd 17 bytes of p
  EXPECT_EQ(reinterpret_cast<char*>(q), a + 32);
  // A request for zero bytes is no failure: it yields the free position, not null.
  EXPECT_EQ(NUV_TryAllocMemory(&wm(), NUV_POOL_CHAR, 0), wm().charCurrent->freePos);
}

TEST_F(WorkMemoryTest, ExhaustionIsExactAndReportedThroughTheInstance) {
  // 262144 integers of 4 bytes are 1048576 bytes, the whole block, so even one more integer has no
  // room.
  ASSERT_NE(NUV_AllocIntMemory(&wm(), 262144), nullptr);
  EXPECT_EQ(NUV_AllocIntMemory(&wm(), 1), nullptr);  // outside a model call: null and a report
  EXPECT_EQ(nuvtest::NewestText(md()),
            "Time: 0 s: In  assert failed: Out of memory (NUV_int) assert()");
  EXPECT_EQ(md().ring[md().newestIndex].type, NUV_MSG_ERROR);

  // The earlier report is dropped so that the ring holds only what the guarded call adds.
  NUV_ClearMessages(&md());
  // Inside a guarded call the failed allocation does not return null to its caller. It leaves the
  // lambda, the return of 0 is not reached, and the guard gives 1. The 131072 reals of 8 bytes
  // fill their block exactly.
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    NUV_AllocRealMemory(&wm(), 131072);
    NUV_AllocRealMemory(&wm(), 1);  // ends the call
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(nuvtest::RingEntries(md()),
            (std::vector<std::string>{
                "Error|Time: 0 s: In  assert failed: Out of memory (NUV_real) assert()",
                "Warning|\n***Assert***"}));

  NUV_ResetWorkMemory(&wm());
  // With its terminator this text takes exactly 1048576 bytes, so it is the longest that fits an
  // empty block. One character more fails below, even right after a rewind.
  EXPECT_NE(NUV_AllocCharMemory(&wm(), 1048575), nullptr);
  NUV_ResetWorkMemory(&wm());
  NUV_ClearMessages(&md());
  EXPECT_EQ(NUV_AllocCharMemory(&wm(), 1048576), nullptr);
  EXPECT_EQ(nuvtest::NewestText(md()),
            "Time: 0 s: In  assert failed: Out of memory (NUV_char) assert()");
}

TEST_F(WorkMemoryTest, BadRequestsFailWithoutHandingOutMemory) {
  EXPECT_EQ(NUV_TryAllocMemory(&wm(), NUV_POOL_INT, -1), nullptr);
  EXPECT_EQ(NUV_TryAllocMemory(&wm(), 7, 8), nullptr);
  EXPECT_EQ(md().messageCount, 0);  // silently
  // An unknown pool number stays silent here too, although this function reports when a known pool
  // runs out.
  EXPECT_EQ(NUV_AllocMemory(&wm(), 7, 8), nullptr);
  EXPECT_EQ(md().messageCount, 0);
  // A count whose byte size leaves 32 bits fails instead of wrapping to a small request.
  EXPECT_EQ(NUV_AllocIntMemory(&wm(), 0x40000000), nullptr);
  // Four bytes times 0x40000000 is 2^32, which would wrap to 0 in 32 bits and look like a valid
  // empty request. A negative count is refused as well.
  EXPECT_EQ(NUV_AllocCharPtrMemory(&wm(), -3), nullptr);
  // Refused requests must leave the free position where it was.
  EXPECT_EQ(wm().intCurrent->freePos, wm().intCurrent->start);
  EXPECT_EQ(NUV_ReportOutOfMemory(nullptr, 9), 0);
}

TEST_F(WorkMemoryTest, MarksRestoreTheFreePositionOnce) {
  NUV_AllocRealMemory(&wm(), 3);
  NUV_SaveMemoryMark(&wm(), NUV_POOL_REAL);
  char* mark = wm().realCurrent->freePos;
  // These 40 bytes are given back by the restore. A restore also uses up the mark, so the second
  // one below does nothing and the two later reals, 16 bytes, stay allocated.
  NUV_AllocRealMemory(&wm(), 5);
  NUV_RestoreMemoryMark(&wm(), NUV_POOL_REAL);
  EXPECT_EQ(wm().realCurrent->freePos, mark);
  NUV_AllocRealMemory(&wm(), 2);
  NUV_RestoreMemoryMark(&wm(), NUV_POOL_REAL);  // no mark any more
  EXPECT_EQ(wm().realCurrent->freePos, mark + 16);
}

TEST_F(WorkMemoryTest, PoolMembershipCoversTheCurrentIntegerAndRealBlocks) {
  const NUV_MemoryBlock* b = wm().intCurrent;
  EXPECT_EQ(NUV_InWorkMemory(b->start, &wm(), NUV_POOL_INT), 1);
  // The end address itself still counts as inside; the first address outside is one byte further.
  EXPECT_EQ(NUV_InWorkMemory(b->end, &wm(), NUV_POOL_INT), 1);
  EXPECT_EQ(NUV_InWorkMemory(b->end + 1, &wm(), NUV_POOL_INT), 0);
  EXPECT_EQ(NUV_InWorkMemory(wm().realCurrent->start, &wm(), NUV_POOL_REAL), 1);
  // For the character pool the answer is 0 even for an address inside its block, so this test
  // cannot tell whether a text is pool storage.
  EXPECT_EQ(NUV_InWorkMemory(wm().charCurrent->start, &wm(), NUV_POOL_CHAR), 0);
}

TEST_F(WorkMemoryTest, GrowingInsertsABlockAndLaterRewindsTouchOnlyIt) {
  NUV_int* first = NUV_AllocIntMemory(&wm(), 4);
  first[0] = 42;
  NUV_MemoryBlock* original = wm().intCurrent;
  // The first block still has plenty of room, yet a new block of 4096 bytes is linked behind it
  // and becomes the current one. The head of the chain does not change.
  void* grown = NUV_AllocMemoryGrowing(&wm(), NUV_POOL_INT, 64, 4096);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(wm().intCurrent, original);
  EXPECT_EQ(original->next, wm().intCurrent);
  EXPECT_EQ(wm().intFirst, original);
  NUV_ResetWorkMemory(&wm());
  EXPECT_EQ(first[0], 42);  // the first block was not rewound
  // Four integers of 4 bytes are still in use in the first block, because a rewind acts on the
  // current block only.
  EXPECT_EQ(original->freePos, original->start + 16);
  EXPECT_EQ(NUV_AllocMemoryGrowing(&wm(), NUV_POOL_INT, 8192, 4096), nullptr);  // block too small

  // Growing again with a current block that has a next one with room moves on to it.
  NUV_SetCurrentBlock(&wm(), NUV_POOL_INT, original);
  // The next block was emptied by the rewind above, so the request is served from its start and no
  // further block is added.
  EXPECT_EQ(NUV_AllocMemoryGrowing(&wm(), NUV_POOL_INT, 8, 4096), original->next->start);
  EXPECT_EQ(NUV_GetCurrentBlock(&wm(), NUV_POOL_INT), original->next);
  EXPECT_EQ(NUV_GetFirstBlock(&wm(), 9), nullptr);
}

TEST_F(WorkMemoryTest, JoinCopiesTheUsedPartsInOrder) {
  char* a = NUV_AllocCharMemory(&wm(), 2);
  std::memcpy(a, "ab", 2);
  // This function takes plain byte counts, so unlike the text before it "cde" gets no terminator.
  char* b = static_cast<char*>(NUV_AllocMemoryGrowing(&wm(), NUV_POOL_CHAR, 3, 64));
  std::memcpy(b, "cde", 3);
  char* joined = NUV_JoinMemoryBlocks(&wm(), wm().charFirst);
  ASSERT_NE(joined, nullptr);
  // The first block contributes its three used bytes, terminator included, hence the zero between
  // the texts. A string comparison would stop there, so memcmp is used.
  EXPECT_EQ(std::memcmp(joined, "ab\0cde", 6), 0);
  EXPECT_EQ(wm().joined, joined);
  NUV_FreeJoinedMemory(&wm());
  EXPECT_EQ(wm().joined, nullptr);
}

// Allocation hooks that count what is still held.
int g_held = 0;
void* CountingAllocate(size_t n, size_t size) {
  ++g_held;
  return std::calloc(n, size);
}
// Null is not counted, which keeps g_held equal to the number of blocks really outstanding.
void CountingRelease(void* p) {
  if (p) --g_held;
  std::free(p);
}

TEST(WorkMemoryRelease, FreeReleasesEveryBlockOfEveryChain) {
  g_held = 0;
  NUV_WorkMemory wm;
  NUV_CreateWorkMemory(&wm, CountingAllocate, CountingRelease, nullptr);
  EXPECT_EQ(g_held, 6);  // three block records and their storage
  NUV_AllocMemoryGrowing(&wm, NUV_POOL_REAL, 8, 128);
  NUV_AllocMemoryGrowing(&wm, NUV_POOL_CHAR, 8, 128);
  // Each added block costs two allocations, its record and its storage: 6 + 2 * 2 = 10. The
  // character chain then has two blocks, and freeing it gives back four.
  EXPECT_EQ(g_held, 10);
  NUV_FreeMemoryPool(&wm, NUV_POOL_CHAR);
  EXPECT_EQ(g_held, 6);
  // One pool is already released at this point, and releasing the whole set must cope with that
  // without freeing anything twice.
  NUV_FreeWorkMemory(&wm);
  EXPECT_EQ(g_held, 0);
  auto md = std::make_unique<NUV_MessageData>();
  NUV_ClearMessages(md.get());
  NUV_SetCurrentInstance(md.get(), &wm);
  EXPECT_EQ(NUV_AllocIntMemory(&wm, 1), nullptr);  // a released set hands out nothing
  EXPECT_EQ(md->messageCount, 1);
  // The current instance must be dropped before md is destroyed, or it would point to freed
  // memory.
  NUV_ReleaseCurrentInstance(md.get());
  EXPECT_EQ(NUV_CurrentMessages(), nullptr);
}

TEST(WorkMemoryHelpers, RoundUpAndElementSizes) {
  EXPECT_EQ(NUV_RoundUp(8, 4), 8);
  EXPECT_EQ(NUV_RoundUp(9, 4), 12);
  // A multiple of 0 leaves the value as it is instead of dividing by zero.
  EXPECT_EQ(NUV_RoundUp(5, 0), 5);
  const int32_t sizes[] = {4, 8, 1, 8, 0};
  for (int32_t type = 0; type <= 4; ++type) EXPECT_EQ(NUV_ElementSize(type), sizes[type]);
}

}  // namespace
