// Work-memory pools: three bump-allocated pools (integers, reals, characters) per set.
#include "nuv_work_memory.h"

#include <cstdlib>
#include <cstring>

#include "nuv_messages.h"

namespace {

// One entry for each distinct pool. NUV_POOL_CHARPTR is left out because PoolOf maps it to the
// character slots: listing it would make NUV_CreateWorkMemory overwrite, and so lose, the
// character block it had just created.
constexpr int32_t kPoolTypes[] = {NUV_POOL_INT, NUV_POOL_REAL, NUV_POOL_CHAR};

struct PoolSlots {
  NUV_MemoryBlock** current;
  NUV_MemoryBlock** first;
};

// Types 2 and 3 share the character pool; any other type has no pool.
bool PoolOf(NUV_WorkMemory* wm, int32_t type, PoolSlots* slots) {
  if (!wm) return false;
  switch (type) {
    case NUV_POOL_INT:
      *slots = {&wm->intCurrent, &wm->intFirst};
      return true;
    case NUV_POOL_REAL:
      *slots = {&wm->realCurrent, &wm->realFirst};
      return true;
    case NUV_POOL_CHAR:
    case NUV_POOL_CHARPTR:
      *slots = {&wm->charCurrent, &wm->charFirst};
      return true;
    default:
      // slots stays unwritten here, so callers must test the result before they read it.
      return false;
  }
}

// The fallback serves a set whose function pointers are still null, for example a zeroed one.
NUV_AllocFn AllocateOf(const NUV_WorkMemory* wm) {
  return wm->allocate ? wm->allocate : std::calloc;
}
NUV_ReleaseFn ReleaseOf(const NUV_WorkMemory* wm) { return wm->release ? wm->release : std::free; }

// Bump allocation inside one block; null when the block cannot hold the request.
// Characters and character pointers share one pool: a pointer array starts at the next
// pointer-aligned position after an odd-length text.
int32_t AlignmentOf(int32_t type) { return type == NUV_POOL_CHARPTR ? alignof(char*) : 1; }

void* TakeFrom(NUV_MemoryBlock* block, int32_t bytes, int32_t alignment = 1) {
  // A negative size is refused here; this is how the -1 from ByteCount turns into a failed
  // allocation.
  if (!block || bytes < 0 || !block->freePos) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(block->freePos);
  // At an address with remainder 5 modulo 8, the padding for a pointer is (8 - 5) % 8 = 3. The
  // outer modulo turns a padding of 8 into 0 when the position is already aligned.
  const int64_t padding = static_cast<int64_t>((alignment - at % alignment) % alignment);
  // Compares the remaining room as a 64-bit number, so no pointer beyond the block is formed and
  // the sum cannot overflow. An exact fit is accepted.
  if (block->end - block->freePos < padding + bytes) return nullptr;
  char* result = block->freePos + padding;
  block->freePos = result + bytes;
  return result;
}

// Byte count of n elements, or -1 when it does not fit the 32-bit request size.
int32_t ByteCount(int64_t n, int64_t elementSize, int64_t extra) {
  if (n < 0) return -1;
  // The product is formed in 64 bits: 300,000,000 reals give 2,400,000,000 bytes, which is above
  // INT32_MAX and returns -1.
  const int64_t bytes = n * elementSize + extra;
  return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

// Zeroes the part in use before giving it back, so the cost follows the bytes handed out and not
// the block size.
void Rewind(NUV_MemoryBlock* block) {
  if (!block || !block->start || !block->freePos) return;
  std::memset(block->start, 0, static_cast<size_t>(block->freePos - block->start));
  block->freePos = block->start;
}

void ReleaseChain(NUV_WorkMemory* wm, PoolSlots slots) {
  NUV_ReleaseFn release = ReleaseOf(wm);
  for (NUV_MemoryBlock* block = *slots.first; block;) {
    // The link must be read before the record that holds it is released; for the same reason the
    // storage goes before the record.
    NUV_MemoryBlock* next = block->next;
    release(block->start);
    release(block);
    block = next;
  }
  *slots.first = nullptr;
  *slots.current = nullptr;
}

}  // namespace

// The new block is not linked to any chain; the caller must attach it, or nothing will release it.
NUV_MemoryBlock* NUV_NewMemoryBlock(NUV_WorkMemory* wm, int32_t type, int32_t size) {
  if (!wm || size < 0) return nullptr;
  NUV_AllocFn allocate = AllocateOf(wm);
  auto* block = static_cast<NUV_MemoryBlock*>(allocate(1, sizeof(NUV_MemoryBlock)));
  if (!block) return nullptr;
  // A size of zero still requests one byte, since calloc may return null for an empty request and
  // that would look like a failure. end is then equal to start, so the block has no room.
  char* storage = static_cast<char*>(allocate(static_cast<size_t>(size) + (size == 0), 1));
  if (!storage) {
    ReleaseOf(wm)(block);
    return nullptr;
  }
  block->next = nullptr;
  block->start = block->freePos = storage;
  block->end = storage + size;
  block->savedPos = nullptr;
  block->type = type;
  return block;
}

void NUV_CreateWorkMemory(NUV_WorkMemory* wm, NUV_AllocFn allocate, NUV_ReleaseFn release, void*) {
  if (!wm) return;
  // Overwrites the old pointers without releasing them, so a set that still owns blocks must go
  // through NUV_FreeWorkMemory first.
  std::memset(wm, 0, sizeof *wm);
  // The two defaults apply independently; a caller with its own allocator must also pass the
  // release function that matches it.
  wm->allocate = allocate ? allocate : std::calloc;
  wm->release = release ? release : std::free;
  // A pool whose block cannot be had stays empty: its allocations then fail and report.
  for (int32_t type : kPoolTypes) {
    PoolSlots slots;
    if (!PoolOf(wm, type, &slots)) continue;
    NUV_MemoryBlock* block = NUV_NewMemoryBlock(wm, type, NUV_POOL_BLOCK_BYTES);
    if (block) block->type = 0;
    *slots.current = *slots.first = block;
  }
}

// Rewinds just the current block of each pool; other blocks in a chain keep their contents and
// fill level.
void NUV_ResetWorkMemory(NUV_WorkMemory* wm) {
  if (!wm) return;
  Rewind(wm->intCurrent);
  Rewind(wm->realCurrent);
  Rewind(wm->charCurrent);
}

// Texts and pointer arrays share a pool, so resetting either of the two types clears both.
void NUV_ResetMemoryPool(NUV_WorkMemory* wm, int32_t type) {
  PoolSlots slots;
  if (PoolOf(wm, type, &slots)) Rewind(*slots.current);
}

// Release covers the whole chain of each pool, so blocks added by NUV_AllocMemoryGrowing do not
// leak; the record and the joined buffer stay with the caller.
void NUV_FreeWorkMemory(NUV_WorkMemory* wm) {
  if (!wm) return;
  for (int32_t type : kPoolTypes) {
    PoolSlots slots;
    if (PoolOf(wm, type, &slots)) ReleaseChain(wm, slots);
  }
}

// Both slots end up null, so NUV_TryAllocMemory returns null for this pool until a block is
// attached again.
void NUV_FreeMemoryPool(NUV_WorkMemory* wm, int32_t type) {
  PoolSlots slots;
  if (PoolOf(wm, type, &slots)) ReleaseChain(wm, slots);
}

void* NUV_TryAllocMemory(NUV_WorkMemory* wm, int32_t type, int32_t bytes) {
  PoolSlots slots;
  if (!PoolOf(wm, type, &slots)) return nullptr;
  // Integers and reals get alignment 1, so their positions stay aligned only while the sizes
  // requested from those pools are multiples of the element size.
  return TakeFrom(*slots.current, bytes, AlignmentOf(type));
}

// Adds the out-of-memory message to NUV_TryAllocMemory. An unknown type returns null without a
// message.
void* NUV_AllocMemory(NUV_WorkMemory* wm, int32_t type, int32_t bytes) {
  if (type < NUV_POOL_INT || type > NUV_POOL_CHARPTR) return nullptr;
  void* p = NUV_TryAllocMemory(wm, type, bytes);
  if (!p) NUV_ReportOutOfMemory(nullptr, type);
  return p;
}

NUV_int* NUV_AllocIntMemory(NUV_WorkMemory* wm, int32_t n) {
  return static_cast<NUV_int*>(NUV_AllocMemory(wm, NUV_POOL_INT, ByteCount(n, 4, 0)));
}

NUV_real* NUV_AllocRealMemory(NUV_WorkMemory* wm, int32_t n) {
  return static_cast<NUV_real*>(NUV_AllocMemory(wm, NUV_POOL_REAL, ByteCount(n, 8, 0)));
}

char* NUV_AllocCharMemory(NUV_WorkMemory* wm, int32_t n) {
  // The extra byte leaves room for the terminator: n = 10 takes 11 bytes.
  return static_cast<char*>(NUV_AllocMemory(wm, NUV_POOL_CHAR, ByteCount(n, 1, 1)));
}

char** NUV_AllocCharPtrMemory(NUV_WorkMemory* wm, int32_t n) {
  return static_cast<char**>(NUV_AllocMemory(wm, NUV_POOL_CHARPTR, ByteCount(n, 8, 1)));
}

int32_t NUV_ReportOutOfMemory(void*, int32_t type) {
  // Indexed by the pool type, so the order of the texts must follow the type numbers.
  static const char* const kTexts[] = {"Out of memory (NUV_int)", "Out of memory (NUV_real)",
                                       "Out of memory (NUV_char)", "Out of memory (NUV_char*)"};
  if (type >= NUV_POOL_INT && type <= NUV_POOL_CHARPTR) NUV_AssertMessage(0, kTexts[type], nullptr);
  return 0;
}

void* NUV_AllocMemoryGrowing(NUV_WorkMemory* wm, int32_t type, int32_t bytes, int32_t blockSize) {
  PoolSlots slots;
  // blockSize must cover the request, because a new block is made with exactly that size.
  if (!PoolOf(wm, type, &slots) || bytes < 0 || blockSize < bytes) return nullptr;
  NUV_MemoryBlock* current = *slots.current;
  // The current block itself is not tried. A following block exists when the current one was set
  // back to an earlier place in the chain.
  if (current && current->next) {
    if (void* p = TakeFrom(current->next, bytes, AlignmentOf(type))) {
      *slots.current = current->next;
      return p;
    }
  }
  NUV_MemoryBlock* block = NUV_NewMemoryBlock(wm, type, blockSize);
  if (!block) return nullptr;
  if (current) {
    // Inserts behind the current block: A, C becomes A, new, C, so the blocks that followed stay
    // reachable.
    block->next = current->next;
    current->next = block;
  } else if (!*slots.first) {
    *slots.first = block;  // keeps the block reachable for release
  }
  *slots.current = block;
  return TakeFrom(block, bytes, AlignmentOf(type));
}

char* NUV_JoinMemoryBlocks(NUV_WorkMemory* wm, NUV_MemoryBlock* firstBlock) {
  if (!wm) return nullptr;
  size_t total = 0;
  for (NUV_MemoryBlock* b = firstBlock; b; b = b->next)
    total += static_cast<size_t>(b->freePos - b->start);
  // The extra byte keeps the request above zero even when the blocks are empty.
  char* buffer = static_cast<char*>(AllocateOf(wm)(total + 1, 1));
  if (!buffer) return nullptr;
  char* out = buffer;
  for (NUV_MemoryBlock* b = firstBlock; b; b = b->next) {
    const size_t used = static_cast<size_t>(b->freePos - b->start);
    std::memcpy(out, b->start, used);
    out += used;
  }
  // The earlier buffer goes only after the new one is filled, so a failed allocation leaves it
  // valid. After a success, pointers into the earlier buffer are dead.
  NUV_FreeJoinedMemory(wm);
  wm->joined = buffer;
  return buffer;
}

void NUV_FreeJoinedMemory(NUV_WorkMemory* wm) {
  if (!wm || !wm->joined) return;
  ReleaseOf(wm)(wm->joined);
  wm->joined = nullptr;
}

// A block holds one mark; saving again replaces it, so marks do not nest.
void NUV_SaveMemoryMark(NUV_WorkMemory* wm, int32_t type) {
  PoolSlots slots;
  if (!PoolOf(wm, type, &slots)) return;
  NUV_MemoryBlock* block = *slots.current;
  if (block && block->freePos) block->savedPos = block->freePos;
}

// Looks at the current block only. If the pool moved to another block since the save, the mark in
// the old block is not used.
void NUV_RestoreMemoryMark(NUV_WorkMemory* wm, int32_t type) {
  PoolSlots slots;
  if (!PoolOf(wm, type, &slots)) return;
  NUV_MemoryBlock* block = *slots.current;
  if (block && block->savedPos) {
    block->freePos = block->savedPos;
    block->savedPos = nullptr;
  }
}

NUV_MemoryBlock* NUV_GetCurrentBlock(NUV_WorkMemory* wm, int32_t type) {
  PoolSlots slots;
  return PoolOf(wm, type, &slots) ? *slots.current : nullptr;
}

NUV_MemoryBlock* NUV_GetFirstBlock(NUV_WorkMemory* wm, int32_t type) {
  PoolSlots slots;
  return PoolOf(wm, type, &slots) ? *slots.first : nullptr;
}

// Release walks from the first block, so the block set here should be reachable from there.
void NUV_SetCurrentBlock(NUV_WorkMemory* wm, int32_t type, NUV_MemoryBlock* block) {
  PoolSlots slots;
  if (PoolOf(wm, type, &slots)) *slots.current = block;
}

// The previous chain is not released; the caller must keep hold of it.
void NUV_SetFirstBlock(NUV_WorkMemory* wm, int32_t type, NUV_MemoryBlock* block) {
  PoolSlots slots;
  if (PoolOf(wm, type, &slots)) *slots.first = block;
}

// Checks the current block only, and answers 0 for the character types.
int32_t NUV_InWorkMemory(const void* p, const NUV_WorkMemory* wm, int32_t type) {
  if (!wm || !p) return 0;
  const NUV_MemoryBlock* block = type == NUV_POOL_INT    ? wm->intCurrent
                                 : type == NUV_POOL_REAL ? wm->realCurrent
                                                         : nullptr;
  if (!block) return 0;
  const char* c = static_cast<const char*>(p);
  // end itself counts as inside, which covers the position after a completely filled block.
  return c >= block->start && c <= block->end ? 1 : 0;
}

int32_t NUV_RoundUp(int32_t a, int32_t b) {
  if (b == 0) return a;
  // For a = 13 and b = 8 the remainder is 5 and the result 13 + 8 - 5 = 16.
  const int32_t r = a % b;
  return r == 0 ? a : a + b - r;
}

// The sizes must agree with the factors the typed allocation functions pass to ByteCount.
int32_t NUV_ElementSize(int32_t type) {
  switch (type) {
    case NUV_POOL_INT:
      return 4;
    case NUV_POOL_REAL:
      return 8;
    case NUV_POOL_CHAR:
      return 1;
    case NUV_POOL_CHARPTR:
      return 8;
    default:
      return 0;
  }
}
