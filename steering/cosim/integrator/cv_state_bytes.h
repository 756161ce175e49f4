// Byte-cursor helpers of the state image: values in machine byte order, no padding. Writers
// and readers advance the cursor by the bytes they handled.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sundials_adapter.h"

namespace steering_cv {

inline void PutInt32(char** cursor, int32_t value) {
  std::memcpy(*cursor, &value, sizeof value);
  *cursor += sizeof value;
}

inline void PutDouble(char** cursor, double value) {
  std::memcpy(*cursor, &value, sizeof value);
  *cursor += sizeof value;
}

inline int32_t GetInt32(char** cursor) {
  int32_t value;
  std::memcpy(&value, *cursor, sizeof value);
  *cursor += sizeof value;
  return value;
}

inline double GetDouble(char** cursor) {
  double value;
  std::memcpy(&value, *cursor, sizeof value);
  *cursor += sizeof value;
  return value;
}

inline int32_t PeekInt32(const char* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void PutBytes(char** cursor, const void* data, size_t bytes) {
  if (bytes > 0) std::memcpy(*cursor, data, bytes);
  *cursor += bytes;
}

inline void GetBytes(char** cursor, void* data, size_t bytes) {
  if (bytes > 0) std::memcpy(data, *cursor, bytes);
  *cursor += bytes;
}

// Reads a block of known length: no read leaves it; the first that would fails the reader, and
// every read after a failure gives zeros.
class BlockReader {
 public:
  BlockReader(const char* at, size_t bytes) : at_(at), end_(at + bytes) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && at_ == end_; }
  const char* at() const { return at_; }
  // The start of the next n bytes, or null when the block does not hold them.
  const char* Skip(size_t n) {
    if (!ok_ || static_cast<size_t>(end_ - at_) < n) {
      ok_ = false;
      return nullptr;
    }
    const char* from = at_;
    at_ += n;
    return from;
  }
  int32_t Int() {
    const char* from = Skip(sizeof(int32_t));
    return from ? PeekInt32(from) : 0;
  }
  // n int32 of the block as an array of its own (the block holds them unaligned).
  std::vector<int32_t> Ints(size_t n) {
    std::vector<int32_t> values;
    if (const char* from = Skip(sizeof(int32_t) * n)) {
      values.resize(n);
      if (n > 0) std::memcpy(values.data(), from, sizeof(int32_t) * n);
    }
    return values;
  }
  void Fail() { ok_ = false; }

 private:
  const char* at_;
  const char* end_;
  bool ok_ = true;
};

// Dense-matrix block: int32 rows, int32 columns, then the values column after column.
constexpr int DenseBlockSize(sunindextype rows, sunindextype columns) {
  return static_cast<int>(8 + 8 * rows * columns);
}

inline void PutDenseBlock(char** cursor, DenseMat a) {
  PutInt32(cursor, static_cast<int32_t>(DenseRows(a)));
  PutInt32(cursor, static_cast<int32_t>(DenseColumns(a)));
  for (sunindextype j = 0; j < DenseColumns(a); ++j)
    PutBytes(cursor, DenseColumn(a, j), sizeof(double) * static_cast<size_t>(DenseRows(a)));
}

// True when the block at the cursor has the matrix's shape.
inline bool DenseBlockFits(const char* at, DenseMat a) {
  return PeekInt32(at) == DenseRows(a) && PeekInt32(at + 4) == DenseColumns(a);
}

inline void GetDenseBlock(char** cursor, DenseMat a) {
  *cursor += 8;
  for (sunindextype j = 0; j < DenseColumns(a); ++j)
    GetBytes(cursor, DenseColumn(a, j), sizeof(double) * static_cast<size_t>(DenseRows(a)));
}

}  // namespace steering_cv
