// String slot assignment into pool storage.
#include "nuv_string_slot.h"

#include <cstring>

#include "nuv_work_memory.h"

namespace {

char* PoolCopy(NUV_WorkMemory* wm, const char* t, size_t n) {
  if (n >= static_cast<size_t>(INT32_MAX)) return nullptr;
  char* copy = NUV_AllocCharMemory(wm, static_cast<int32_t>(n));
  if (copy) std::memcpy(copy, t, n + 1);
  return copy;
}

}  // namespace

void SetStringSlot(NUV_WorkMemory* wm, char** slot, const char* t, char** texts,
                   uint64_t* capacities, int32_t k) {
  if (!slot || !t) return;
  bool fromArray = false;
  if (!*slot && texts && k >= 0) {
    *slot = texts[k];
    fromArray = true;
  }
  const size_t n = std::strlen(t);
  if (n == 0) {
    // An empty text empties the slot: a stale old text would make an unchanged discrete
    // string look changed at every later event.
    if (*slot) (*slot)[0] = '\0';
    return;
  }
  bool renew;
  if (!capacities || k < 0) {
    renew = !*slot || std::strlen(*slot) < n;
  } else {
    renew = !*slot || capacities[k] < n;
  }
  if (!renew) {
    std::memcpy(*slot, t, n + 1);
    return;
  }
  char* copy = PoolCopy(wm, t, n);
  if (!copy) return;
  *slot = copy;
  if (capacities && k >= 0) {
    capacities[k] = n;
    if (fromArray) texts[k] = copy;
  }
}
