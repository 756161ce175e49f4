#include "delay_lines.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "korcore.h"
#include "unit_kept.h"

namespace {

constexpr int kDefaultCapacity = 1000;
constexpr int kMinCapacity = 4;
constexpr int kMaxCapacity = 100000000;

DelayLineTable table = {nullptr, 0};

// The runs that own lines: the system of each and the argument of its callback. Kept until the
// library goes: a host may free its instances from its own exit-time code.
struct RunRegistration {
  GlobalSystem* system;
  int run;
};
UnitKept<std::vector<RunRegistration>> registrations;
int lastRun = 0;

// The run of the current system, registering its end-of-run release on first use.
int CurrentRun() {
  GlobalSystem* system = GetGlobalSystem();
  for (const RunRegistration& r : *registrations)
    if (r.system == system) return r.run;
  registrations->push_back({system, ++lastRun});
  KorInstallAtEnd(delfreeall, lastRun);
  return lastRun;
}

// A line of the table that has not been released, or the fatal index messages.
DelayLine* CheckedLine(const char* caller, int index) {
  if (index < 0 || index >= table.count || table.lines[index].run == 0) {
    KorFprintf(stderr, "\n\nIllegal call to %s with index (%d)\n", caller, index);
    KorFprintf(stderr, "Value of index must be in range 0,...,%d\n", table.count - 1);
    KorFprintf(stderr, "Terminating program\n\n");
    KorExit(1);
  }
  return &table.lines[index];
}

int Slot(const DelayLine* line, int position) {
  return (line->startIndex + position) % line->capacity;
}

int CorrectedCapacity(const char* caller, int capacity) {
  if (capacity >= kMinCapacity && capacity <= kMaxCapacity) return capacity;
  const int corrected = capacity < kMinCapacity ? kMinCapacity : kMaxCapacity;
  KorFprintf(stderr, "\n\nIn call to %s number of data points is unsuitable\n", caller);
  KorFprintf(stderr, "Supplied value %d ", capacity);
  KorFprintf(stderr, "changed to %d\n", corrected);
  return corrected;
}

void WarnOwner(const DelayLine* line) {
  if (line->ownerName)
    KorFprintf(stderr, "Warning in %s instance %d\n", line->ownerName, line->ownerInstance);
}

// Doubles both ring buffers; the points from the oldest slot to the old end move to the top
// so that they stay in time order.
void GrowLine(DelayLine* line) {
  const int n = line->capacity;
  double* times = static_cast<double*>(std::realloc(line->times, 2 * sizeof(double) * n));
  if (times) line->times = times;
  double* values =
      times ? static_cast<double*>(std::realloc(line->values, 2 * sizeof(double) * n)) : nullptr;
  if (values) line->values = values;
  if (!times || !values) {
    KorFprintf(stderr, "Not enough memory for delay buffer.\n");
    WarnOwner(line);
    KorFprintf(stderr, "Terminating program.\n");
    KorExit(1);
  }
  const int start = line->startIndex;
  if (start > 0) {
    std::memmove(line->times + start + n, line->times + start, sizeof(double) * (n - start));
    std::memmove(line->values + start + n, line->values + start, sizeof(double) * (n - start));
    line->startIndex = start + n;
  }
  line->capacity = 2 * n;
}

// Keeps every second point of a full line, the oldest among them.
void ThinLine(DelayLine* line, double t) {
  const int n = line->capacity;
  for (int j = 1; 2 * j < n; ++j) {
    const int to = Slot(line, j);
    const int from = Slot(line, 2 * j);
    line->times[to] = line->times[from];
    line->values[to] = line->values[from];
  }
  const int reduced = (line->pointCount + 1) / 2;
  WarnOwner(line);
  KorFprintf(stderr, "Reduced buffer size from %d to %d at t=%f\n", line->pointCount, reduced, t);
  line->pointCount = reduced;
}

// The slope of a segment between two stored points. A segment of no width (a jump, two values
// at one time) is not divided by it: its slope is the infinity of its rise, or none (NaN)
// without a rise, as the division would give, so that a second jump at that time still merges.
double SegmentSlope(double rise, double width) {
  if (width != 0.0) return rise / width;
  if (!(rise != 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  return std::signbit(rise) == std::signbit(width) ? infinity : -infinity;
}

}  // namespace

const DelayLineTable* GetDelayLineTable() { return &table; }

int delinitialize(double delayTime, int capacity, double minSpacing, const char* ownerName,
                  int ownerInstance) {
  // A buffer without slots could not take its first point.
  if (capacity < 1) capacity = kMinCapacity;
  const int run = CurrentRun();
  table.lines = static_cast<DelayLine*>(KorRealloc(
      table.lines, sizeof(DelayLine) * (static_cast<size_t>(table.count) + 1), "delinitialize"));
  DelayLine* line = &table.lines[table.count];
  *line = DelayLine{};
  line->times = static_cast<double*>(KorMalloc(sizeof(double) * capacity, "delinitialize"));
  line->values = static_cast<double*>(KorMalloc(sizeof(double) * capacity, "delinitialize"));
  line->pointCount = -2;
  line->capacity = capacity;
  line->delay = delayTime;
  line->minSpacing = minSpacing;
  line->ownerInstance = ownerInstance;
  line->startEventPending = delayTime > 0 ? 1 : 0;
  line->fixedStep = isfixedsteprun() ? 1 : 0;
  DuplicateString(&line->ownerName, ownerName);
  line->run = run;
  return table.count++;
}

int delinitdefault(const double* delayTime) {
  return delinitialize(*delayTime, kDefaultCapacity, 0, nullptr, 0);
}

int delinit2(const double* delayTime, const int* capacity) {
  return delinitialize(*delayTime, CorrectedCapacity("delinit2", *capacity), 0, nullptr, 0);
}

int delinit3(const double* delayTime, const int* capacity, const double* minSpacing,
             const char* ownerName, const int* ownerInstance) {
  return delinitialize(*delayTime, CorrectedCapacity("delinit3", *capacity), *minSpacing, ownerName,
                       *ownerInstance);
}

void delstorepoint(int index, double t) {
  DelayLine* line = CheckedLine("delstorepoint", index);
  if (line->pointCount < 0) line->pointCount = 0;
  if (line->pointCount > 0) {
    // The reads bisect over time: a pair earlier than the newest point (or without a
    // time) would break their order and is dropped. A pair at the newest time is kept
    // like any other, so that a jump at that time is recorded.
    const int newest = Slot(line, line->pointCount - 1);
    if (!(line->pendingTime >= line->times[newest])) return;
  }
  if (line->pointCount == line->capacity) {
    if (t - line->times[line->startIndex] >= line->delay) {
      line->startIndex = (line->startIndex + 1) % line->capacity;
      --line->pointCount;
    } else if (2 * line->capacity < kMaxCapacity) {
      GrowLine(line);
    } else {
      ThinLine(line, t);
    }
  }
  if (line->pointCount > 2) {
    const int newest = Slot(line, line->pointCount - 1);
    if (line->minSpacing > 0) {
      if (line->pendingTime - line->times[newest] < line->minSpacing) return;
    } else {
      const int second = Slot(line, line->pointCount - 2);
      const double slope = SegmentSlope(line->pendingValue - line->values[newest],
                                        line->pendingTime - line->times[newest]);
      const double previous = SegmentSlope(line->values[newest] - line->values[second],
                                           line->times[newest] - line->times[second]);
      if (slope == previous) {
        line->times[newest] = line->pendingTime;
        line->values[newest] = line->pendingValue;
        return;
      }
    }
  }
  const int free = Slot(line, line->pointCount);
  line->times[free] = line->pendingTime;
  line->values[free] = line->pendingValue;
  ++line->pointCount;
}

double delinterp(int start, int count, int capacity, double x, const double* times,
                 const double* values) {
  if (count < 1) return 0.0;
  auto slot = [&](int position) { return (start + position) % capacity; };
  int low = 0;
  int high = count - 1;
  if (times[slot(low)] >= x) return values[slot(low)];
  if (x >= times[slot(high)]) return values[slot(high)];
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    const double tm = times[slot(middle)];
    if (tm == x) return values[slot(middle)];
    if (x > tm)
      low = middle;
    else
      high = middle;
  }
  const double tl = times[slot(low)], th = times[slot(high)];
  const double vl = values[slot(low)], vh = values[slot(high)];
  if (vl == vh) return vl;
  return ((th - x) * vl + (x - tl) * vh) / (th - tl);
}

double vdelay(const int* index, const double* t, const double* value, const double* requested) {
  DelayLine* line = CheckedLine("vdelay", *index);
  if (line->fixedStep) {
    if (line->pointCount == -2) line->pointCount = 0;
    line->pendingTime = *t;
    line->pendingValue = *value;
    line->pendingFlag = 1;
    delstorepoint(*index, *t);
    line->pendingFlag = 0;
  } else {
    const int mode = GetDisconMode();
    if (line->pointCount == -2) {
      line->pointCount = -1;
      if (line->startEventPending) line->startEventTime = *t + *requested;
    }
    if (mode == 0 || mode == 2) {
      line->pendingTime = *t;
      line->pendingValue = *value;
      line->pendingFlag = 1;
    } else if (mode == 1 && line->pendingFlag && *t > line->pendingTime) {
      line->pendingFlag = 0;
      if (line->pointCount < 1) {
        line->startIndex = 0;
        line->times[0] = line->pendingTime;
        line->values[0] = line->pendingValue;
        line->pointCount = 1;
        return line->values[0];
      }
      line->pendingFlag = 1;
      delstorepoint(*index, *t);
      line->pendingFlag = 0;
    }
    if (line->startEventPending) {
      // The integrator lands on the moment from which a full delay of history exists.
      if (mode == 0 && *t >= line->startEventTime)
        line->startEventPending = 0;
      else
        SetTimeDiscon(&line->startEventTime);
    }
    if (line->pointCount < 1) return *value;
  }
  double query;
  if (*requested > line->delay)
    query = *t - line->delay;
  else if (*requested <= 0)
    return *value;
  else
    query = *t - *requested;
  return delinterp(line->startIndex, line->pointCount, line->capacity, query, line->times,
                   line->values);
}

double delay(const int* index, const double* t, const double* value) {
  const DelayLine* line = CheckedLine("delay", *index);
  const double own = line->delay;
  return vdelay(index, t, value, &own);
}

void delayf(const int* index, const double* t, const double* value) {
  DelayLine* line = CheckedLine("delay", *index);
  if (line->pointCount == -2) {
    line->pointCount = -1;
    if (line->startEventPending) line->startEventTime = *t + line->delay;
  }
  if (line->pointCount < 1) {
    line->startIndex = 0;
    line->times[0] = *t;
    line->values[0] = *value;
    line->pointCount = 1;
  } else {
    const double newest = line->times[Slot(line, line->pointCount - 1)];
    if (newest >= *t) {
      KorFprintf(stderr, "\n\nAttempt to add an illegal data pair in delayf\n");
      KorFprintf(stderr, "Time value is %g should be greater than", *t);
      KorFprintf(stderr, " last entry time %g\n\n", newest);
    } else {
      line->pendingTime = *t;
      line->pendingValue = *value;
      delstorepoint(*index, *t);
    }
  }
  line->pendingFlag = 0;
}

void delfreeall(int, int run) {
  bool live = false;
  for (int i = 0; i < table.count; ++i) {
    DelayLine* line = &table.lines[i];
    if (line->run == run) {
      std::free(line->times);
      std::free(line->values);
      std::free(line->ownerName);
      *line = DelayLine{};
    } else if (line->run != 0) {
      live = true;
    }
  }
  for (size_t i = 0; i < registrations->size(); ++i)
    if ((*registrations)[i].run == run) {
      registrations->erase(registrations->begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  if (!live) {
    std::free(table.lines);
    table = {nullptr, 0};
  }
}
