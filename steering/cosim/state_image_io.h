// The one walker behind every mode of the state image: each record is described once as a
// sequence of fields, and the cursor decides whether they are written, read, checked against
// the live instance without changing it, or only counted. A bounded cursor never reads or
// writes past its end; the first failure stops all further work and is kept as the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "cv_integrator.h"

struct NUV_SolverInstance;

enum class NUV_ImageMode { Write, Read, Check, Size };

class NUV_ImageIo {
 public:
  NUV_ImageIo(NUV_ImageMode mode, char* at, const char* end)
      : mode_(mode), start_(at), at_(at), end_(end) {}

  NUV_ImageMode mode() const { return mode_; }
  // The stored values are examined (read or checked), not produced.
  bool examining() const { return mode_ == NUV_ImageMode::Read || mode_ == NUV_ImageMode::Check; }
  bool ok() const { return failure_ == nullptr; }
  const char* failure() const { return failure_; }
  void Fail(const char* reason) {
    if (!failure_) failure_ = reason;
  }
  char* at() const { return at_; }
  // The offset of p from where the cursor started.
  size_t OffsetOf(const char* p) const { return static_cast<size_t>(p - start_); }
  // The examined image still holds n bytes at the cursor.
  bool Holds(size_t n) const { return ok() && (!end_ || static_cast<size_t>(end_ - at_) >= n); }
  size_t bytes() const { return bytes_; }

  // A field of the record.
  template <class T>
  void Value(T& v) {
    Values(&v, 1);
  }

  // Fields that follow each other.
  template <class... T>
  void Fields(T&... fields) {
    (Value(fields), ...);
  }

  template <class T>
  void Values(T* p, size_t n) {
    const size_t size = sizeof(T) * n;
    if (mode_ == NUV_ImageMode::Size) {
      bytes_ += size;
      return;
    }
    char* from = Take(size);
    if (!from || size == 0) return;
    if (mode_ == NUV_ImageMode::Write) std::memcpy(from, p, size);
    if (mode_ == NUV_ImageMode::Read) std::memcpy(p, from, size);
  }

  // A local of the walker: written from, read (or checked) into, counted.
  template <class T>
  void Stored(T& v) {
    if (mode_ == NUV_ImageMode::Check) {
      if (Peek(&v)) Take(sizeof(T));
      return;
    }
    Value(v);
  }

  // A field that the walker checks together with others: the value the image holds (the live
  // one when writing or counting); reading takes it over.
  template <class T>
  T Field(T& live) {
    T v = live;
    Stored(v);
    if (mode_ == NUV_ImageMode::Read && ok()) live = v;
    return v;
  }

  // Refuses the image for reason when what the stored values must satisfy does not hold.
  void Require(bool holds, const char* reason) {
    if (examining() && !holds) Fail(reason);
  }

  // Values the image records of the instance's configuration: written as they are; an image
  // whose stored bytes differ from the live ones is refused, and reading changes nothing.
  template <class T>
  void Same(const T* live, size_t n, const char* reason) {
    const size_t size = sizeof(T) * n;
    if (mode_ == NUV_ImageMode::Size) {
      bytes_ += size;
      return;
    }
    char* at = Take(size);
    if (!at || size == 0) return;
    if (mode_ == NUV_ImageMode::Write)
      std::memcpy(at, live, size);
    else if (std::memcmp(at, live, size) != 0)
      Fail(reason);
  }

  // A field whose stored value must lie in [lo, hi]; an image that holds another is refused.
  template <class T>
  void Ranged(T& v, T lo, T hi, const char* reason) {
    if (mode_ == NUV_ImageMode::Read || mode_ == NUV_ImageMode::Check) {
      T stored;
      if (!Peek(&stored)) return;
      if (stored < lo || stored > hi) return Fail(reason);
    }
    Value(v);
  }

  // A word the image records about the live instance (a length, a count, a kind): written as
  // the live value; a stored value that differs is refused.
  void Expect(int32_t live, const char* reason) {
    int32_t v = live;
    if (mode_ == NUV_ImageMode::Read || mode_ == NUV_ImageMode::Check) {
      if (!Peek(&v)) return;
      if (v != live) return Fail(reason);
    }
    Value(v);
  }

  // Vector block: int32 length, then the values. A missing vector has length 0.
  void Vector(N_Vector v, const char* reason) {
    const sunindextype n = v ? N_VGetLength(v) : 0;
    Expect(static_cast<int32_t>(n), reason);
    if (n > 0) Values(N_VGetArrayPointer(v), static_cast<size_t>(n));
  }
  // A vector block of the configuration (see Same).
  void SameVector(N_Vector v, const char* reason) {
    const sunindextype n = v ? N_VGetLength(v) : 0;
    Expect(static_cast<int32_t>(n), reason);
    if (n > 0) Same(N_VGetArrayPointer(v), static_cast<size_t>(n), reason);
  }

  // Where the check found the stored sign memory of the root finder (null without one), which
  // the model block holds once more.
  const char* signMemoryAt = nullptr;
  // Where the check found the model block's real inputs, which the slave's input view holds once
  // more.
  const char* realInputsAt = nullptr;
  // Where the walk (any mode but Size) found the model block's parameters, and where they end.
  const char* parametersAt = nullptr;
  const char* parametersEnd = nullptr;
  // The time the integrator image says it last returned at, NaN before it is walked.
  double lastReturn = std::numeric_limits<double>::quiet_NaN();

  // Text with its terminating zero; assign(stored) takes a read text over.
  template <class Assign>
  void Text(const char* current, Assign assign) {
    if (!current) current = "";
    if (mode_ == NUV_ImageMode::Size) {
      bytes_ += std::strlen(current) + 1;
      return;
    }
    if (mode_ == NUV_ImageMode::Write) {
      const size_t n = std::strlen(current) + 1;
      char* to = Take(n);
      if (to) std::memcpy(to, current, n);
      return;
    }
    if (!ok()) return;
    const size_t room = end_ ? static_cast<size_t>(end_ - at_) : SIZE_MAX;
    const void* zero = std::memchr(at_, '\0', room);
    if (!zero) return Fail("a text of the image is not terminated");
    const size_t n = static_cast<size_t>(static_cast<const char*>(zero) - at_) + 1;
    if (mode_ == NUV_ImageMode::Read) assign(static_cast<const char*>(at_));
    at_ += n;
  }

  // Skips (or, writing, reserves) n bytes; the start of the range, or null on failure.
  char* Take(size_t n) {
    if (!ok()) return nullptr;
    if (mode_ == NUV_ImageMode::Size) {
      bytes_ += n;
      return nullptr;
    }
    if (end_ && static_cast<size_t>(end_ - at_) < n) {
      Fail(mode_ == NUV_ImageMode::Write ? "the image buffer is too small"
                                         : "the image is truncated");
      return nullptr;
    }
    char* from = at_;
    at_ += n;
    return from;
  }

  void AddBytes(size_t n) { bytes_ += n; }

  // Where the check found the linear-solver block (its byte count word excluded).
  char* linearSolverBlock = nullptr;
  int32_t linearSolverBytes = 0;

 private:
  template <class T>
  bool Peek(T* v) {
    if (!ok()) return false;
    if (end_ && static_cast<size_t>(end_ - at_) < sizeof(T)) {
      Fail("the image is truncated");
      return false;
    }
    std::memcpy(v, at_, sizeof(T));
    return true;
  }

  NUV_ImageMode mode_;
  char* start_;
  char* at_;
  const char* end_;
  size_t bytes_ = 0;
  const char* failure_ = nullptr;
};

// Walkers of the integrator image and of the solver instance's model block. In Read mode with
// skipLinearSolver the linear-solver block is passed over (it was taken before).
void NUV_WalkIntegratorImage(NUV_ImageIo& io, steering_cv::CVodeMemRec* m, bool skipLinearSolver);
void NUV_WalkModelBlock(NUV_ImageIo& io, NUV_SolverInstance* si);
// The parameters of the model block, a part of its walk.
void NUV_WalkParameters(NUV_ImageIo& io, NUV_SolverInstance* si);
