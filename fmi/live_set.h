// The handles a unit has given out and not yet taken back (its live instances, its FMU states):
// a handle from the master is followed only when it is one of them, so a freed or foreign
// pointer is refused instead of read.
//
// Every export looks its handle up, and a master may drive instances from threads of their own,
// so a lookup takes no lock and writes nothing: threads that call different instances share no
// written cache line. The handles sit in a hash table of atomic words, a bucket of one cache line
// for each hash, that a lookup only loads. Adding and removing (at instantiation and release)
// take the set's lock; a handle is removed by clearing its word, so no entry ever moves while a
// lookup may read it. When a bucket or the table fills, a table twice the size takes all the
// handles and is published; the tables it replaced stay until the set goes (a lookup may still
// be reading one), at most as much again as the one in use.
//
// Kept for the process in a UnitKept (unit_kept.h): a host may free its instances from its own
// exit-time code.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

class LiveSet {
 public:
  LiveSet() noexcept = default;
  ~LiveSet();
  LiveSet(const LiveSet&) = delete;
  LiveSet& operator=(const LiveSet&) = delete;

  // False when memory ran out; the handle is then not in the set.
  bool Add(const void* handle);
  // Nothing when the handle is not in the set.
  void Remove(const void* handle);
  // Whether the handle is in the set; the handle is never read. Null is never in it.
  bool Contains(const void* handle) const;

 private:
  struct Table;
  static bool Place(Table* table, const void* handle);

  std::mutex lock_;
  std::atomic<Table*> current_{nullptr};
  size_t count_ = 0;  // handles in the set, under the lock
};
