// Real-time pacing of a system.
#pragma once

struct GlobalSystem;

struct RealTimeClock {
  // The pacing state is added by the real-time module.
};

// Creates the system's clock when it has none, else returns it.
RealTimeClock* InitRealTimeClock(GlobalSystem* system);
void ReleaseRealTimeClock(RealTimeClock* clock);
