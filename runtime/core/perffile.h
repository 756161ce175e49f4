// Performance file, step-control statistics and system snapshots.
#pragma once

struct GlobalSystem;

struct SystemSnapshot {
  // The saved copies are added by the snapshot module.
};

void WritePerfEventSC(GlobalSystem* system);
void WritePerfEventDISC(GlobalSystem* system);
void ClosePerfFile(GlobalSystem* system);
void PrintStepControlStatistics(GlobalSystem* system);
// Releases the snapshot with its copies (null is accepted).
void ReleaseSystemSnapshot(SystemSnapshot* snapshot);
