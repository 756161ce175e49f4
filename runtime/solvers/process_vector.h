// A work vector that a solver keeps from call to call: it grows with the largest call (new
// entries get fill, the old ones are kept) and goes back to the heap with the library, when the
// unit is unloaded or, at the process's exit, after every exit function (unit_kept.h), so that a
// host may load a unit afresh for every run and call it from its own exit-time code.
#pragma once

#include <cstdlib>

#include "korexit.h"
#include "unit_kept.h"

template <class T>
class ProcessVector : UnitKeptLink {
 public:
  constexpr ProcessVector() = default;
  ProcessVector(const ProcessVector&) = delete;
  ProcessVector& operator=(const ProcessVector&) = delete;

  T* Ensure(int n, const char* where, T fill = T()) {
    if (n > size_) {
      auto* grown = static_cast<T*>(std::realloc(data_, sizeof(T) * static_cast<size_t>(n)));
      if (!grown) memoryerror(where);
      for (int i = size_; i < n; ++i) grown[i] = fill;
      if (!data_) Enlist();
      data_ = grown;
      size_ = n;
    }
    return data_;
  }
  T* data() const { return data_; }
  int size() const { return size_; }

 private:
  // Once a block is held; left empty when released, so that a later call allocates afresh.
  void Enlist() {
    release = [](UnitKeptLink* link) {
      auto* self = static_cast<ProcessVector*>(link);
      std::free(self->data_);
      self->data_ = nullptr;
      self->size_ = 0;
    };
    EnlistUnitKept(this);
  }

  T* data_ = nullptr;
  int size_ = 0;
};
