/*
 * Keeps the per-system record that tells an integrator whether and where an event falls in the
 * step it is trying. BeginDisconStep opens a step and SetDisconTime opens each evaluation in it;
 * submodels then report against the interval from stepStart to evaluationTime, and
 * CheckSubmodelDisconFlag merges their flags into the flag of the evaluation. Drivers read back
 * the event time, the horizon or a panic request. A ring of recent messages is kept beside this,
 * stamped with messageTime, so that those of an abandoned attempt can be dropped when time goes
 * back.
 */
#include "discon.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runflags.h"
#include "runparams.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

DiscontinuityState* State() { return CurrentDisconState(); }

void MessageStop(const char* utility, const char* what) {
  KorFprintf(stderr, "Utility %s reports the following error:\n", utility);
  KorFprintf(stderr, "Request for time of %s when none has been reported.\n", what);
  KorFprintf(stderr, "This error is fatal.\n");
  KorExit(1);
}

// Flags that are absent or not yet ready count as no stabilizing run.
bool StabilizingRun(const GlobalSystem* system) {
  const RunFlags* flags = system->runFlags;
  return flags && flags->ready && flags->stabilizing;
}

// Accepts t only after stepStart and up to evaluationTime inclusive; a later t can only lower the
// horizon. At most one of the two pending marks is set, and the earlier event holds it. With a
// step-end event at 0.8 in an interval from 0 to 1, a report of 0.8 takes over with flag 6, while
// 0.9 changes nothing.
void SetTimeEvent(DiscontinuityState* s, double t) {
  if (t > s->evaluationTime) {
    if (t < s->horizon) s->horizon = t;
    return;
  }
  if (t <= s->stepStart) return;
  if (s->smoothEventPending) {
    if (t <= s->smoothEventTime) {
      s->timeEventTime = t;
      s->timeEventPending = 1;
      s->smoothEventPending = 0;
      s->flag = 6;
    } else {
      s->timeEventPending = 0;
    }
  } else if (!s->timeEventPending) {
    s->timeEventTime = t;
    s->timeEventPending = 1;
    s->flag = 6;
  } else if (t < s->timeEventTime) {
    s->timeEventTime = t;
    s->flag = 6;
  }
}

// The least power of two e with 1 + e > 1 (up) or 1 - e < 1 (down), found once.
double Spacing(bool up) {
  // volatile forces each value to be stored as a double; extra register precision would let the
  // loop run too far. With rounding to nearest the result is 2^-52 upward and 2^-53 downward,
  // since doubles lie twice as dense just below 1.
  volatile double e = 1.0;
  for (;;) {
    volatile double half = e / 2;
    volatile double probe = up ? 1.0 + half : 1.0 - half;
    if (probe == 1.0) return e;
    e = half;
  }
}

}  // namespace

DiscontinuityState* CreateDiscontinuityState(GlobalSystem* system) {
  KorCheckSystem(system, "CreateDiscontinuityState");
  auto* state = static_cast<DiscontinuityState*>(
      KorCalloc(1, sizeof(DiscontinuityState), "InitDiscontinuityState"));
  ResetDiscontinuityState(0, state);
  // Held by the system before the registration can fail, so teardown releases it.
  system->discontinuity = state;
  KorInstallFreeAtEndOn(system, ResetDiscontinuityState, state);
  return state;
}

DiscontinuityState* InitDiscontinuityState(GlobalSystem* system) {
  KorCheckSystem(system, "InitDiscontinuityState");
  if (!system->discontinuity) return CreateDiscontinuityState(system);
  ResetDiscontinuityState(0, system->discontinuity);
  return system->discontinuity;
}

// Clears in place, so addresses handed out by GetDisconFlagPointers survive a reset. messageOrder
// must start as 0, 1, 2 and so on, because AddDisconMessage relies on it being a rotation of the
// slots.
void ResetDiscontinuityState(int, void* record) {
  auto* s = static_cast<DiscontinuityState*>(record);
  if (!s) return;
  std::memset(s, 0, sizeof(DiscontinuityState));
  s->finalStep = 1;
  s->stepEndArmed = 1;
  for (int i = 0; i < KOR_DISCON_MESSAGE_SLOTS; ++i) s->messageOrder[i] = i;
  s->noPanicYet = 1;
}

void ReleaseDiscontinuityState(DiscontinuityState* state) { std::free(state); }

void GetDisconFlagPointers(int** mode, int** flag) {
  DiscontinuityState* s = State();
  if (mode) *mode = &s->mode;
  if (flag) *flag = &s->flag;
}

int SetDisconModeAndFlag(const int* value) {
  DiscontinuityState* s = State();
  s->flag = s->mode = *value;
  return *value;
}

int GetDisconFlag() { return State()->flag; }

// The record of the system passed in must already exist. AddDisconMessage writes to the current
// system instead, so both must be the same one. Once a panic is recorded, panicRecorded makes
// later calls of the same evaluation return without validating or merging.
void CheckSubmodelDisconFlag(GlobalSystem* system, int* evaluationFlag, int* submodelFlag,
                             const int* entryFlag, const char* submodelName, int instance,
                             int* panicRecorded) {
  DiscontinuityState* s = system->discontinuity;
  if (*panicRecorded) return;
  if (s->panicRequested) {
    *panicRecorded = 1;
    if (!s->messagesSuppressed) AddDisconMessage(KOR_DISCON_MESSAGE_PANIC, submodelName, instance);
    return;
  }
  int f = *submodelFlag;
  // A submodel may only raise its flag: with entry flag 2, a returned 1 ends the program, and so
  // does a 9.
  if (f < *entryFlag || f > 8) {
    KorFprintf(stderr, "Submodel has set discontinuity flag to incorrect value %d\n", f);
    KorFprintf(stderr, "Old value was %d\n", *evaluationFlag);
    KorFprintf(stderr, "Terminating program\n\n");
    KorExit(1);
  }
  if (f <= 2) return;

  if (!s->messagesSuppressed) {
    // Flags 6 and 8 need their event still pending, or the time query below ends the program.
    if (f == 6 || f == 8) {
      int position =
          s->userDiscontinuity
              ? AddDisconMessage(KOR_DISCON_MESSAGE_USER, "DYNAMIC_INPUT_CHANGE", 0)
              : AddDisconMessage(KOR_DISCON_MESSAGE_DISCONTINUITY, submodelName, instance);
      // Stamped two doubles below the event, so that dropping the messages from the
      // event time on keeps it.
      double t = f == 6 ? GetTimeDiscon() : GetTimeSmoothDiscon();
      // The target -2|t| - 1 lies below every finite t (0 gives -1, -3 gives -7), so nextnumber
      // steps downward whatever the sign.
      t = nextnumber(t, -2 * std::fabs(t) - 1);
      t = nextnumber(t, -2 * std::fabs(t) - 1);
      s->messageTimes[position] = t;
    } else {
      AddDisconMessage(KOR_DISCON_MESSAGE_DISCONTINUITY, submodelName, instance);
    }
  }

  int& e = *evaluationFlag;
  // An event with a known time outranks a change still to be located: 3 leaves a 6 or 8 in place,
  // while 6 or 8 replaces a 3. The negligible change 4 yields to 3, 5, 6 and 8.
  switch (f) {
    case 3:
      if (e != 6 && e != 8) e = 3;
      break;
    case 4:
      if (e != 3 && e != 5 && e != 6 && e != 8) e = 4;
      break;
    case 5:
      if (e != 3) e = 5;
      break;
    case 6:
      e = 6;
      break;
    case 8:
      e = 8;
      break;
    default:  // 7: accepted, not merged
      break;
  }
  *submodelFlag = *entryFlag;
}

// The kept value moves only at an accepted point (mode 0). While locating, a different value
// raises flag 3 but the old one is still returned, so the submodel stays on its branch. With 1
// kept and 2 new, mode 2 returns 1 and mode 0 returns 2.
int KeepIntegerState(const int* newValue, int* kept) {
  DiscontinuityState* s = State();
  if (s->mode == 0)
    *kept = *newValue;
  else if (s->mode == 2 && *newValue != *kept)
    s->flag = 3;
  return *kept;
}

void SetTimeDiscon(const double* t) {
  DiscontinuityState* s = State();
  if (s->mode == 2) SetTimeEvent(s, *t);
}

// Offers the step end as an event. In the final step it enters as a time event with flag 6,
// otherwise as a smooth event with flag 8 that DisarmStepEndEvent can switch off. A pending user
// discontinuity goes before both.
void ReportStepEndEvent(const double* tEnd) {
  GlobalSystem* system = KorRequireSystem("ReportStepEndEvent");
  DiscontinuityState* s = State();
  if (StabilizingRun(system)) s->userDiscontinuity = 0;
  if (s->mode != 2) return;
  // The target 2|stepStart| + 0.1 exceeds stepStart even at zero or below (-3 gives 6.1), so
  // nextnumber moves upward.
  if (s->userDiscontinuity) {
    // The step ends at once, just after its start.
    SetTimeEvent(s, nextnumber(s->stepStart, 2 * std::fabs(s->stepStart) + 0.1));
    return;
  }
  if (s->finalStep) {
    SetTimeEvent(s, *tEnd);
    return;
  }
  if (!s->stepEndArmed) return;
  double t = *tEnd;
  if (t > s->evaluationTime) {
    if (t < s->horizon) s->horizon = t;
    return;
  }
  if (t <= s->stepStart) return;
  // The mirror of SetTimeEvent: a time event at 0.9 gives way to a step end at 0.8, one at 0.5
  // keeps its place.
  if (s->timeEventPending) {
    // At equal times the time event wins.
    if (s->timeEventTime > t) {
      s->smoothEventTime = t;
      s->smoothEventPending = 1;
      s->timeEventPending = 0;
      s->flag = 8;
    } else {
      s->smoothEventPending = 0;
    }
  } else if (s->smoothEventPending) {
    if (t < s->smoothEventTime) s->smoothEventTime = t;
    s->flag = 8;
  } else {
    s->smoothEventTime = t;
    s->smoothEventPending = 1;
    s->flag = 8;
  }
}

// During an update the sample time must equal evaluationTime exactly; a driver that lands a
// rounding error away gets 0. Locating evaluations collect the earliest requested time for
// GetDiscreteUpdateTime.
int IsDiscreteUpdateDue(const double* tSample) {
  GlobalSystem* system = KorRequireSystem("IsDiscreteUpdateDue");
  DiscontinuityState* s = State();
  if (system->firstCall) return 1;
  if (s->discreteUpdateActive && *tSample == s->evaluationTime) return 1;
  if (s->mode == 2 && *tSample < s->discreteUpdateTime) s->discreteUpdateTime = *tSample;
  return 0;
}

void RequestPanicStepReduction() {
  DiscontinuityState* s = State();
  s->panicRequested = 1;
  double t = s->evaluationTime;
  // Counts a panic only when time has advanced past the last counted one: requests at 1.0, 1.0,
  // 0.9 and 1.1 count as two. noPanicYet lets a first panic at time zero or earlier count, as
  // lastPanicTime starts at zero.
  if (s->noPanicYet || t > s->lastPanicTime) {
    ++s->panicCount;
    s->noPanicYet = 0;
    s->lastPanicTime = t;
  }
}

double GetDisconTime() { return State()->evaluationTime; }

// The horizon starts at the final time and is only lowered afterwards. SetDisconTime leaves it
// alone, so it gathers later events over all evaluations of the step.
void BeginDisconStep(double t0) {
  DiscontinuityState* s = State();
  s->stepStart = t0;
  s->timeEventPending = 0;
  s->smoothEventPending = 0;
  s->horizon = GetFinalTime();
  s->stepEndArmed = 1;
}

// Must precede the reports of an evaluation, since it discards the events found for the previous
// evaluationTime.
void SetDisconTime(double t) {
  DiscontinuityState* s = State();
  s->evaluationTime = t;
  s->timeEventPending = 0;
  s->smoothEventPending = 0;
  if (!s->discreteUpdateActive) s->discreteUpdateTime = kInfinity;
}

void SetDisconFinalStep(const int* finalStep) { State()->finalStep = *finalStep; }
int GetDisconFinalStep() { return State()->finalStep; }
void DisarmStepEndEvent() { State()->stepEndArmed = 0; }

double GetTimeDiscon() {
  DiscontinuityState* s = State();
  if (!s->timeEventPending) MessageStop("GetTimeDiscon", "discontinuity");
  return s->timeEventTime;
}

double GetTimeSmoothDiscon() {
  DiscontinuityState* s = State();
  if (!s->smoothEventPending) MessageStop("GetTimeSmoothDiscon", "smooth discontinuity");
  return s->smoothEventTime;
}

double GetDisconHorizon() { return State()->horizon; }

// Distance to the horizon in steps of h, which must not be zero: t = 1, h = 0.5 and a horizon of 2
// give 2.
double GetNextEventStepRatio(double t, double h) {
  DiscontinuityState* s = State();
  return t >= s->horizon ? 0 : (s->horizon - t) / h;
}

double GetDisconStepStart() { return State()->stepStart; }

int IsSmoothEventInInterval(double a, double b) {
  DiscontinuityState* s = State();
  return (s->smoothEventPending && a <= s->smoothEventTime && s->smoothEventTime <= b) ? 1 : 0;
}

int IsDiscreteUpdateInInterval(double a, double b) {
  DiscontinuityState* s = State();
  return (a <= s->discreteUpdateTime && s->discreteUpdateTime <= b) ? 1 : 0;
}

double GetDiscreteUpdateTime() { return State()->discreteUpdateTime; }
void BeginDiscreteUpdate() { State()->discreteUpdateActive = 1; }

void EndDiscreteUpdate() {
  DiscontinuityState* s = State();
  s->discreteUpdateActive = 0;
  s->discreteUpdateTime = kInfinity;
}

int IsDiscreteUpdateActive() { return State()->discreteUpdateActive; }
void TriggerUserDiscontinuity() { State()->userDiscontinuity = 1; }
void ClearUserDiscontinuity() { State()->userDiscontinuity = 0; }
int IsUserDiscontinuity() { return State()->userDiscontinuity; }

// Reading consumes the request, so it is answered once.
int TestPanicStepReduction() {
  DiscontinuityState* s = State();
  if (!s->panicRequested) return 0;
  s->panicRequested = 0;
  return 1;
}

int GetPanicCount() { return State()->panicCount; }
void SuppressDisconMessages() { State()->messagesSuppressed = 1; }
void AllowDisconMessages() { State()->messagesSuppressed = 0; }

int AddDisconMessage(int kind, const char* name, int instance) {
  DiscontinuityState* s = State();
  int last = KOR_DISCON_MESSAGE_SLOTS - 1;
  if (s->messageCount < KOR_DISCON_MESSAGE_SLOTS) {
    ++s->messageCount;
  } else {
    // The oldest message's slot follows the newest one's in the rotation.
    int reused = (s->messageOrder[last] + 1) % KOR_DISCON_MESSAGE_SLOTS;
    // Positions shift down while slots stay put, which avoids moving the names. The 21st message
    // turns the order 0..19 into 1..19, 0 and overwrites slot 0; the next one reuses slot 1.
    for (int p = 0; p < last; ++p) {
      s->messageOrder[p] = s->messageOrder[p + 1];
      s->messageTimes[p] = s->messageTimes[p + 1];
    }
    s->messageOrder[last] = reused;
  }
  int position = s->messageCount - 1;
  int slot = s->messageOrder[position];
  s->messageKind[slot] = kind;
  // Cut to the slot and terminated, without the cost of a formatted print per event.
  const char* text = name ? name : "";
  const size_t length = strnlen(text, KOR_DISCON_NAME_SIZE - 1);
  std::memcpy(s->messageName[slot], text, length);
  s->messageName[slot][length] = '\0';
  s->messageInstance[slot] = instance;
  s->messageTimes[position] = s->messageTime;
  return position;
}

// Sets the stamp even while messages are suppressed. Times need not ascend, so everything up to
// the last message before t stays: times 1, 3, 2 keep one message for t = 2 but all three for t =
// 2.5.
void DropDisconMessagesAfter(double t) {
  DiscontinuityState* s = State();
  s->messageTime = t;
  if (s->messagesSuppressed) return;
  bool later = false;
  int keep = 0;
  for (int p = 0; p < s->messageCount; ++p) {
    if (s->messageTimes[p] >= t)
      later = true;
    else
      keep = p + 1;
  }
  if (later) s->messageCount = keep;
}

// Dropping only lowers the count and leaves the contents, so raising it by one brings back the
// first dropped message. Call it before another message takes that position.
void KeepLastDisconMessage() {
  DiscontinuityState* s = State();
  if (!s->messagesSuppressed && s->messageCount < KOR_DISCON_MESSAGE_SLOTS) ++s->messageCount;
}

double GetDisconMessageTime() { return State()->messageTime; }

void HaveInputsChanged(const double* oldValues, const double* newValues, int count, int stepCount,
                       int* changed) {
  if (stepCount < 2) return;
  *changed = 0;
  for (int i = 0; i < count; ++i) {
    // The test value lies on the far side of a from b, so for finite inputs it equals b only when
    // a and b are equal: 1 and 2 give 0.8. Two equal infinities also count as changed.
    double a = oldValues[i];
    double b = newValues[i];
    // Also true when either is not a number.
    if (b != a + (a - b) / 5) {
      *changed = 1;
      return;
    }
  }
}

// Works on the magnitude and restores the sign at the end. A NaN comes back unchanged, and
// stepping inward from infinity gives DBL_MAX.
double nextnumber(double a, double b) {
  static const double spacingUp = Spacing(true);
  static const double spacingDown = Spacing(false);
  constexpr double kLeastNormal = DBL_MIN;

  bool up = b >= a;
  if (std::isnan(a)) return a;
  double magnitude = std::fabs(a);
  // Moving away from zero: upward for a positive a (and for zero), downward for a negative.
  bool away = (a > 0 && up) || (a < 0 && !up) || a == 0;
  double sign = a > 0 ? 1.0 : a < 0 ? -1.0 : (up ? 1.0 : -1.0);
  if (std::isinf(a)) return away ? a : sign * DBL_MAX;

  double candidate = magnitude;
  // The DBL_MIN term moves zero and subnormal values, where the relative spacing alone would
  // vanish. This may overshoot the neighbour, which the halving below corrects: from 0 the
  // candidate falls from DBL_MIN to the least subnormal.
  for (int k = 1; candidate == magnitude; ++k) {
    candidate = away ? magnitude * (1 + k * spacingUp) + k * kLeastNormal
                     : magnitude * (1 - k * spacingDown) - k * kLeastNormal;
  }
  // Halve the distance while a representable midpoint remains between the two.
  for (;;) {
    double middle = magnitude + (candidate - magnitude) / 2;
    if (away ? (middle > magnitude && middle < candidate)
             : (middle < magnitude && middle > candidate))
      candidate = middle;
    else
      break;
  }
  return sign * candidate;
}
