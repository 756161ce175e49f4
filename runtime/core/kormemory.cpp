#include "kormemory.h"

#include <cstdlib>
#include <cstring>

#include "korexit.h"

// Zero-sized requests get one byte so that success is never a null pointer.
void* KorMalloc(size_t size, const char* where) {
  void* block = std::malloc(size ? size : 1);
  if (!block) memoryerror(where);
  return block;
}

void* KorCalloc(size_t count, size_t size, const char* where) {
  if (count == 0 || size == 0) count = size = 1;
  void* block = std::calloc(count, size);  // calloc refuses an overflowing product
  if (!block) memoryerror(where);
  return block;
}

void* KorRealloc(void* block, size_t size, const char* where) {
  void* grown = std::realloc(block, size ? size : 1);
  if (!grown) memoryerror(where);  // the old block stays with its owner
  return grown;
}

char* KorStrdup(const char* text, const char* where) {
  if (!text) return nullptr;
  size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(KorMalloc(length, where));
  std::memcpy(copy, text, length);
  return copy;
}
