// Memory of one instance that its exports write, on cache lines of its own. A master that makes
// its instances one after another on one thread gets them next to each other on the heap; run
// on threads of their own, instances whose records shared a line would pass it from core to core
// at every call. Zeroed, as calloc's; given back with std::free.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

constexpr size_t kInstanceLineBytes = 64;

inline void* AllocateInstanceLines(size_t count, size_t size) {
  if (size != 0 && count > (SIZE_MAX - kInstanceLineBytes) / size) return nullptr;
  size_t bytes = (count * size + kInstanceLineBytes - 1) / kInstanceLineBytes * kInstanceLineBytes;
  if (bytes == 0) bytes = kInstanceLineBytes;
  void* memory = std::aligned_alloc(kInstanceLineBytes, bytes);
  if (memory) std::memset(memory, 0, bytes);
  return memory;
}
