// Discontinuity handling of a system.
#pragma once

struct GlobalSystem;

struct DiscontinuityState {
  // Flags, event times and the message ring are added by the discontinuity protocol.
};

// Creates the system's record when it has none, else resets it; returns the record.
DiscontinuityState* InitDiscontinuityState(GlobalSystem* system);
void ReleaseDiscontinuityState(DiscontinuityState* state);
