#include "live_set.h"

#include <cstdint>
#include <new>

namespace {

constexpr int kSlotsPerBucket = 8;
constexpr size_t kFirstBuckets = 4;
// A table grows before its handles fill a quarter of its slots: a bucket of eight seldom fills.
constexpr size_t kSlotsPerHandle = 4;
constexpr int kMostBucketBits = 40;

struct alignas(64) Bucket {
  std::atomic<const void*> slots[kSlotsPerBucket];
};
static_assert(sizeof(Bucket) == 64 && std::atomic<const void*>::is_always_lock_free);

}  // namespace

struct LiveSet::Table {
  int shift;  // 64 less the bits of the bucket index
  size_t buckets;
  Bucket* bucket;
  Table* replaced;  // the table this one replaced, kept until the set goes

  // Fibonacci hashing: the high bits of the product mix every bit of the address, the low ones
  // that allocation alignment leaves zero included.
  Bucket& BucketOf(const void* handle) const {
    const uint64_t product = reinterpret_cast<uintptr_t>(handle) * 0x9e3779b97f4a7c15ull;
    return bucket[product >> shift];
  }
  static Table* New(size_t buckets, int bits);
  static void Delete(Table* table);
};

LiveSet::Table* LiveSet::Table::New(size_t buckets, int bits) {
  auto* table = new (std::nothrow) Table;
  if (!table) return nullptr;
  table->bucket = new (std::nothrow) Bucket[buckets];  // every slot null
  if (!table->bucket) {
    delete table;
    return nullptr;
  }
  table->shift = 64 - bits;
  table->buckets = buckets;
  table->replaced = nullptr;
  return table;
}

void LiveSet::Table::Delete(Table* table) {
  delete[] table->bucket;
  delete table;
}

LiveSet::~LiveSet() {
  for (Table* table = current_.load(std::memory_order_relaxed); table;) {
    Table* replaced = table->replaced;
    Table::Delete(table);
    table = replaced;
  }
}

bool LiveSet::Place(Table* table, const void* handle) {
  for (std::atomic<const void*>& slot : table->BucketOf(handle).slots) {
    if (slot.load(std::memory_order_relaxed)) continue;
    slot.store(handle, std::memory_order_release);
    return true;
  }
  return false;
}

bool LiveSet::Add(const void* handle) {
  if (!handle) return false;
  const std::lock_guard<std::mutex> hold(lock_);
  Table* table = current_.load(std::memory_order_relaxed);
  const bool roomy = table && (count_ + 1) * kSlotsPerHandle <= table->buckets * kSlotsPerBucket;
  if (!(roomy && Place(table, handle))) {
    // A larger table with every handle, the new one too, before any lookup sees it.
    const Table* old = table;
    size_t buckets = old ? old->buckets : kFirstBuckets / 2;
    int bits = old ? 64 - old->shift : 1;
    for (;;) {
      buckets *= 2;
      bits += 1;
      if ((count_ + 1) * kSlotsPerHandle > buckets * kSlotsPerBucket) continue;
      if (bits > kMostBucketBits) return false;
      table = Table::New(buckets, bits);
      if (!table) return false;
      bool placed = Place(table, handle);
      for (size_t b = 0; old && placed && b < old->buckets; ++b)
        for (const std::atomic<const void*>& slot : old->bucket[b].slots)
          if (const void* kept = slot.load(std::memory_order_relaxed))
            placed = placed && Place(table, kept);
      if (placed) break;
      Table::Delete(table);
    }
    table->replaced = current_.load(std::memory_order_relaxed);
    current_.store(table, std::memory_order_release);
  }
  ++count_;
  return true;
}

void LiveSet::Remove(const void* handle) {
  if (!handle) return;
  const std::lock_guard<std::mutex> hold(lock_);
  bool found = false;
  // From the replaced tables too: a lookup that read the table pointer before the last growth
  // finds it gone there as well.
  for (Table* table = current_.load(std::memory_order_relaxed); table; table = table->replaced) {
    for (std::atomic<const void*>& slot : table->BucketOf(handle).slots) {
      if (slot.load(std::memory_order_relaxed) != handle) continue;
      slot.store(nullptr, std::memory_order_release);
      found = found || table == current_.load(std::memory_order_relaxed);
    }
  }
  if (found) --count_;
}

bool LiveSet::Contains(const void* handle) const {
  if (!handle) return false;
  const Table* table = current_.load(std::memory_order_acquire);
  if (!table) return false;
  for (const std::atomic<const void*>& slot : table->BucketOf(handle).slots)
    if (slot.load(std::memory_order_acquire) == handle) return true;
  return false;
}
