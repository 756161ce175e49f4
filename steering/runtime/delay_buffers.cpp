// Delay buffers: ring buffers of (time, value) samples with event points kept as two samples at
// one instant.
#include "nuv_delay.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsReal(const NUV_DelayBuffer* b) { return b->valueType == NUV_TYPE_REAL; }

// False for a null buffer and for one whose arrays were not allocated or were freed; the functions
// that check it then pass the input through or do nothing.
bool HasStorage(const NUV_DelayBuffer* b) {
  return b && b->capacity > 0 && b->times && (IsReal(b) ? b->reals != nullptr : b->ints != nullptr);
}

int32_t Previous(const NUV_DelayBuffer* b, int32_t i) { return i == 0 ? b->capacity - 1 : i - 1; }

bool ValuesDiffer(const NUV_DelayBuffer* b, int32_t i, int32_t j) {
  return IsReal(b) ? b->reals[i] != b->reals[j] : b->ints[i] != b->ints[j];
}

// Doubles the requested size, so 100 asks for 200 slots. Zero, or a double that reaches the limit,
// gives the limit itself. The 64-bit product cannot overflow, and a negative size turns into a
// huge unsigned one and also ends at the limit.
int32_t CapacityFor(int32_t size) {
  const uint64_t twice = 2ull * static_cast<uint32_t>(size);
  return (size == 0 || twice >= static_cast<uint64_t>(NUV_DELAY_MAX_CAPACITY))
             ? NUV_DELAY_MAX_CAPACITY
             : static_cast<int32_t>(twice);
}

template <class T>
T* Values(NUV_DelayBuffer* b);
template <>
double* Values<double>(NUV_DelayBuffer* b) {
  return b->reals;
}
template <>
int32_t* Values<int32_t>(NUV_DelayBuffer* b) {
  return b->ints;
}

// Stores the input at the write position, then reads the value at time - delayTime. The write
// position does not move here, so repeated calls in one step overwrite the same slot until
// NUV_AdvanceDelayBuffers commits it. The early returns leave *distance as it was.
template <class T>
T DelayValue(NUV_DelayBuffer* b, T value, double delayTime, double time, const NUV_MessageData* md,
             double* distance) {
  if (!HasStorage(b)) return value;
  const bool eventPass = md && md->event;
  T* values = Values<T>(b);
  values[b->writePos] = value;
  b->times[b->writePos] = time;
  // Integer samples are committed only if they were stored in an event pass; the advance step
  // reads this mark and clears it.
  if (!IsReal(b) && eventPass) b->storedAtEvent = 1;
  if (!(delayTime > 0.0)) return value;
  const double t = time - delayTime;
  if (t <= 0.0) return values[0];
  if (distance && b->searchNeeded == 1) NUV_DelayFindEvents(b);
  T result;
  // An exact hit on the located sample is returned as stored, without moving or interpolating.
  if (b->located != -1 && b->times[b->located] == t) {
    result = values[b->located];
  } else {
    // The search respects event points only when the caller asks for a distance and this is not an
    // event pass; an event pass may cross them.
    NUV_DelayLocate(b, t, distance && !eventPass ? 1 : 0);
    const int32_t i = b->located;
    if (i == -1) {
      result = values[0];
    } else if (IsReal(b)) {
      result = static_cast<T>(NUV_DelayInterpolate(b, t));
    } else {
      result = values[i];
    }
  }
  if (distance) *distance = NUV_DelayEventDistance(b, t);
  return result;
}

}  // namespace

int32_t NUV_DelayNext(const NUV_DelayBuffer* b, int32_t i) {
  return i + 1 >= b->capacity ? 0 : i + 1;
}

// Allocates times plus one value array matching the type, leaving the other null, then resets.
// Existing pointers are overwritten, so free a buffer before allocating it again.
void NUV_AllocDelayBuffers(NUV_DelayBuffer* buffers, int32_t n, const NUV_DelayEntry* table,
                           NUV_AllocFn allocate) {
  if (!buffers || !table) return;
  if (!allocate) allocate = std::calloc;
  for (int32_t k = 0; k < n; ++k) {
    NUV_DelayBuffer& b = buffers[k];
    b.valueType = table[k].valueType;
    b.capacity = CapacityFor(table[k].size);
    const size_t c = static_cast<size_t>(b.capacity);
    b.times = static_cast<double*>(allocate(c, sizeof(double)));
    b.reals = IsReal(&b) ? static_cast<double*>(allocate(c, sizeof(double))) : nullptr;
    b.ints = IsReal(&b) ? nullptr : static_cast<int32_t*>(allocate(c, sizeof(int32_t)));
  }
  NUV_ResetDelayBuffers(buffers, n);
}

// Empties the buffers but keeps their storage and capacity. eventAfter starts at 0 rather than -1,
// which makes a bounded NUV_DelayLocate treat an event point as known and leave the buffer
// unlocated until an unbounded call.
void NUV_ResetDelayBuffers(NUV_DelayBuffer* buffers, int32_t n) {
  if (!buffers) return;
  for (int32_t k = 0; k < n; ++k) {
    NUV_DelayBuffer& b = buffers[k];
    const size_t c = b.capacity > 0 ? static_cast<size_t>(b.capacity) : 0;
    if (b.times) std::memset(b.times, 0, c * sizeof(double));
    if (b.reals) std::memset(b.reals, 0, c * sizeof(double));
    if (b.ints) std::memset(b.ints, 0, c * sizeof(int32_t));
    b.writePos = 0;
    b.located = -1;
    b.eventBefore = -1;
    b.eventAfter = 0;
    b.searchNeeded = 0;
    b.storedAtEvent = 0;
  }
}

// A null array pointer is passed to release as well, so a custom function must accept null.
// Clearing the pointers makes HasStorage false afterwards.
void NUV_FreeDelayBuffers(NUV_DelayBuffer* buffers, int32_t n, NUV_ReleaseFn release) {
  if (!buffers) return;
  if (!release) release = std::free;
  for (int32_t k = 0; k < n; ++k) {
    release(buffers[k].reals);
    release(buffers[k].ints);
    release(buffers[k].times);
    buffers[k].reals = nullptr;
    buffers[k].ints = nullptr;
    buffers[k].times = nullptr;
  }
}

// A buffer of the other value type returns the input undelayed; a null buffer does the same
// through DelayValue.
double NUV_DelayReal(NUV_DelayBuffer* buffer, double value, double delayTime, double time,
                     const NUV_MessageData* md, double* distance) {
  if (buffer && !IsReal(buffer)) return value;
  return DelayValue<double>(buffer, value, delayTime, time, md, distance);
}

int32_t NUV_DelayInt(NUV_DelayBuffer* buffer, int32_t value, double delayTime, double time,
                     const NUV_MessageData* md, double* distance) {
  if (buffer && IsReal(buffer)) return value;
  return DelayValue<int32_t>(buffer, value, delayTime, time, md, distance);
}

// Walks from the located interval to the one holding t: forward toward the newest sample at the
// write position, backward toward the oldest. The bounded form does not cross a known event
// point, so a non-event pass never moves the delayed time over a discontinuity.
void NUV_DelayLocate(NUV_DelayBuffer* b, double t, int32_t bounded) {
  if (!HasStorage(b)) return;
  const bool bounds = bounded && (b->eventBefore >= 0 || b->eventAfter >= 0);
  const int32_t w = b->writePos;
  int32_t i = b->located;
  if (i == -1) {
    // Nothing is located until a committed sample exists and t lies after the first one;
    // DelayValue then uses slot 0.
    if (bounds || !(w >= 1 && t > b->times[0])) return;
    i = 0;
    b->searchNeeded = 1;
  }
  bool passed = false;
  if (t > b->times[i]) {
    if (t > b->times[NUV_DelayNext(b, i)]) {
      // Stops before the write position, so the located interval always has a stored sample at its
      // far end. With times 0, 1, 1, 2 and t = 1.5, the walk from 0 ends at 2, past the pair; if
      // bounded with eventAfter = 1 it stays at 1, before the jump. The step limit ends the walk
      // after one turn of the ring.
      for (int32_t steps = 0; steps < b->capacity; ++steps) {
        const int32_t next = NUV_DelayNext(b, i);
        if (t < b->times[next] || next == w) break;
        if (i == b->eventAfter) {
          if (bounds) break;
          passed = true;
        }
        i = next;
      }
    }
  } else {
    for (int32_t steps = 0; steps < b->capacity; ++steps) {
      if (b->times[i] < t) break;
      const int32_t previous = Previous(b, i);
      if (previous == w) break;  // no older sample
      if (i == b->eventBefore) {
        if (bounds) break;
        passed = true;
      }
      i = previous;
    }
  }
  b->located = i;
  if (passed) b->searchNeeded = 1;
}

void NUV_DelayFindEvents(NUV_DelayBuffer* b) {
  if (!HasStorage(b) || b->located < 0) return;
  const int32_t i = b->located;
  const int32_t w = b->writePos;
  // Integer values hold between samples and each committed change is an event, so the ends of the
  // located interval are the event points.
  if (!IsReal(b)) {
    b->eventBefore = i;
    b->eventAfter = NUV_DelayNext(b, i);
    b->searchNeeded = 0;
    return;
  }
  // Forward to the known event point after when it lies ahead (the reset value 0 and a point
  // already passed do not), else to the sample before the newest one.
  const int32_t c = b->capacity;
  // Steps forward from i around the ring: with capacity 8, i = 6 and j = 1 give 3.
  const auto ahead = [&](int32_t j) { return (j - i + c) % c; };
  const bool afterKnown =
      b->eventAfter >= 0 && ahead(b->eventAfter) > 0 && ahead(b->eventAfter) < ahead(w);
  const int32_t forwardLimit = afterKnown ? b->eventAfter : Previous(b, w);
  for (int32_t j = i, steps = 0; steps < c && j != w; ++steps) {
    if (b->times[j] == b->times[NUV_DelayNext(b, j)]) {
      b->eventAfter = j;
      break;
    }
    if (j == forwardLimit) break;
    j = NUV_DelayNext(b, j);
  }
  // Backward to the known event point before, else to the oldest sample. A pair that reaches
  // into the part of the ring behind the write position counts only when its values differ,
  // since the unused, zeroed slots there also show equal times.
  for (int32_t k = i, steps = 0; steps < c; ++steps) {
    const int32_t previous = Previous(b, k);
    if (previous == w) break;
    if (b->times[k] == b->times[previous] && (previous < w || ValuesDiffer(b, k, previous))) {
      b->eventBefore = k;
      break;
    }
    if (k == b->eventBefore) break;
    k = previous;
  }
  b->searchNeeded = 0;
}

// Signed distance to the nearer event point, positive between the two and negative once t has
// passed one. With events at 2 and 5, t = 4.5 gives 0.5 and t = 5.2 gives -0.2. With no event
// point known it is a constant 1.
double NUV_DelayEventDistance(const NUV_DelayBuffer* b, double t) {
  if (!HasStorage(b) || (b->eventBefore < 0 && b->eventAfter < 0)) return 1.0;
  const double a = b->eventAfter >= 0 ? b->times[b->eventAfter] - t : t;
  if (b->eventBefore >= 0 && std::fabs(t - b->times[b->eventBefore]) <= std::fabs(a)) {
    return t - b->times[b->eventBefore];
  }
  return a;
}

// Needs a real buffer with a located interval. Both ends share one time at an event pair;
// returning the located sample then avoids dividing by zero and keeps the value on that side of
// the jump.
double NUV_DelayInterpolate(const NUV_DelayBuffer* b, double t) {
  const int32_t i = b->located;
  const int32_t n = NUV_DelayNext(b, i);
  const double t0 = b->times[i];
  const double t1 = b->times[n];
  if (t0 == t1) return b->reals[i];
  return b->reals[i] + (b->reals[n] - b->reals[i]) * (t - t0) / (t1 - t0);
}

// Commits the sample at the write position by moving on, or leaves the position so that the next
// call overwrites it. A repeat of the same time and value is dropped this way.
void NUV_AdvanceDelayBuffers(NUV_DelayBuffer* buffers, int32_t n) {
  if (!buffers) return;
  for (int32_t k = 0; k < n; ++k) {
    NUV_DelayBuffer* b = &buffers[k];
    if (!HasStorage(b)) continue;
    const int32_t p = b->writePos;
    bool advance = false;
    if (p < 1) {
      advance = true;
    } else if (IsReal(b)) {
      const double* x = b->reals;
      if (b->times[p] != b->times[p - 1]) {
        // With value 5 at times 0, 1 and 2, slot 1 takes time 2 and slot 2 is reused for the next
        // sample.
        if (p >= 2 && x[p - 2] == x[p - 1] && x[p - 1] == x[p]) {
          b->times[p - 1] = b->times[p];  // a constant stretch keeps two samples only
        } else {
          advance = true;
        }
      } else if (x[p] != x[p - 1]) {
        b->searchNeeded = 1;  // two samples at one instant: an event point
        advance = true;
      }
    } else if (b->storedAtEvent && b->ints[p - 1] != b->ints[p]) {
      b->searchNeeded = 1;
      advance = true;
    }
    b->storedAtEvent = 0;
    if (!advance) continue;
    b->writePos = NUV_DelayNext(b, p);
    // The slot about to be overwritten can no longer serve as an event point.
    if (b->eventBefore == b->writePos) b->eventBefore = -1;
    if (b->eventAfter == b->writePos) b->eventAfter = -1;
  }
}
