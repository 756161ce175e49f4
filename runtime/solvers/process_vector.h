// A work vector that a solver keeps from call to call: it grows with the largest call (new
// entries get fill, the old ones are kept) and goes back to the heap with the library, when the
// unit is unloaded or the process ends, so that a host may load a unit afresh for every run.
#pragma once

#include <cstdlib>

#include "korexit.h"

template <class T>
class ProcessVector {
 public:
  ProcessVector() = default;
  ProcessVector(const ProcessVector&) = delete;
  ProcessVector& operator=(const ProcessVector&) = delete;
  // Left empty: a call made after the library's destructors (from another exit function of the
  // process) allocates afresh instead of writing into freed storage.
  ~ProcessVector() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }

  T* Ensure(int n, const char* where, T fill = T()) {
    if (n > size_) {
      auto* grown = static_cast<T*>(std::realloc(data_, sizeof(T) * static_cast<size_t>(n)));
      if (!grown) memoryerror(where);
      for (int i = size_; i < n; ++i) grown[i] = fill;
      data_ = grown;
      size_ = n;
    }
    return data_;
  }
  T* data() const { return data_; }
  int size() const { return size_; }

 private:
  T* data_ = nullptr;
  int size_ = 0;
};
