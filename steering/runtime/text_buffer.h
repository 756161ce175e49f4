// Bounded text building for the runtime's fixed message buffers: every append is checked
// against the room left before anything is written.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace nuv {

// Copies at most limit characters of text (null reads as empty) and terminates; size is the
// capacity of dst including the terminator.
inline void CopyText(char* dst, size_t size, const char* text,
                     size_t limit = static_cast<size_t>(-1)) {
  if (!dst || size == 0) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n > limit) n = limit;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(dst, text, n);
  dst[n] = '\0';
}

inline const char* OrEmpty(const char* text) { return text ? text : ""; }

// A text in a caller's buffer with a capacity and a limit on the characters it may hold.
class TextBuffer {
 public:
  TextBuffer(char* data, size_t capacity, size_t limit)
      : data_(data), limit_(limit < capacity ? limit : capacity - 1) {
    length_ = std::strlen(data_);
  }
  size_t length() const { return length_; }
  const char* c_str() const { return data_; }
  // True when n more characters still leave the text below the limit.
  bool Fits(size_t n) const { return length_ + n <= limit_; }
  // Appends the whole text when it fits; false (and nothing written) otherwise.
  bool Append(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (!Fits(n)) return false;
    if (n) std::memcpy(data_ + length_, text, n);
    length_ += n;
    data_[length_] = '\0';
    return true;
  }
  // Appends as much of the text as fits.
  void AppendCut(const char* text, size_t maxChars = static_cast<size_t>(-1)) {
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > maxChars) n = maxChars;
    if (n > limit_ - length_) n = limit_ - length_;
    std::memcpy(data_ + length_, text, n);
    length_ += n;
    data_[length_] = '\0';
  }
  void AppendChar(char c) {
    if (length_ >= limit_) return;
    data_[length_++] = c;
    data_[length_] = '\0';
  }
  void Clear() {
    length_ = 0;
    data_[0] = '\0';
  }

 private:
  char* data_;
  size_t limit_;
  size_t length_;
};

// snprintf into a buffer, cut to the buffer; returns the characters written.
inline size_t FormatInto(char* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline size_t FormatInto(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(dst, size, format, args);
  va_end(args);
  if (n < 0) {
    if (size) dst[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

}  // namespace nuv
