// Discontinuity log of a system, written to the performance file.
#pragma once

struct DiscLog {
  // Entries and capacity are added by the discontinuity log.
};

// A zeroed log (logging off).
DiscLog* NewDiscLog();
// Releases the log and what it holds (null is accepted).
void ReleaseDiscLog(DiscLog* log);
