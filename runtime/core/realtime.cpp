#include "realtime.h"

#include <cstdlib>

#include "kormemory.h"
#include "korsystem.h"

RealTimeClock* InitRealTimeClock(GlobalSystem* system) {
  if (system && system->realTimeClock) return system->realTimeClock;
  return static_cast<RealTimeClock*>(KorCalloc(1, sizeof(RealTimeClock), "InitRealTimeClock"));
}

void ReleaseRealTimeClock(RealTimeClock* clock) { std::free(clock); }
