// Step-control counts, the performance-analyzer file (".korperf") with its SC, LA and
// DISC events, the step-count history file (".err") and system snapshots.
#pragma once

#include <cstdio>

struct GlobalSystem;

struct SystemSnapshot {
  double time;
  double nextPrintTime;  // of the co-simulation driver
  double lastOutputTime;
  double* y;         // nUnknowns
  double* discrete;  // nDiscrete; null when there are none
  double* v;         // nVars
};

// Adds 1 to the count of the 1-based unknown; returns the new count (0 out of range).
int IncrementStepControlCount(GlobalSystem* system, int unknown);
void WriteStepCountHistory(GlobalSystem* system, int close);
void WritePerfEventSC(GlobalSystem* system);
void WritePerfEventDISC(GlobalSystem* system);
void OpenPerfFile(GlobalSystem* system, double from, double to);
void ClosePerfFile(GlobalSystem* system);
// End-of-run callback: ClosePerfFile on the current system.
void ClosePerfFileAtEnd(int exitCode, int argument);
void PrintStepControlStatistics(GlobalSystem* system);
void PrintStateTitle(FILE* stream, int state);

// The automatic linear analysis as the performance file sees it; its library installs
// these. Without them the analysis counts as off.
struct PerfFileAnalysisHooks {
  int (*isActive)();
  void (*init)(double from, double to);
  void (*writeFooter)();
};
void SetPerfFileAnalysisHooks(const PerfFileAnalysisHooks* hooks);

// Snapshots. The save creates the snapshot when the system has none.
void CreateSystemSnapshot(GlobalSystem* system);
void FreeSystemSnapshotArrays(SystemSnapshot* snapshot);
void SaveSystemSnapshot(GlobalSystem* system, double t);
void SaveSystemSnapshotDae(GlobalSystem* system, double t);
void RestoreSystemSnapshot(GlobalSystem* system);
void RestoreSystemSnapshotDae(GlobalSystem* system);
// Releases the snapshot with its copies (null is accepted); FreeGlobalSystem calls it.
void ReleaseSystemSnapshot(SystemSnapshot* snapshot);

// The next print time of the explicit and the DAE driver, installed by the drivers;
// without them the time reads 1e-30 and restoring it does nothing.
struct SnapshotPrintTimeHooks {
  double (*getExplicit)(GlobalSystem* system);
  void (*setExplicit)(GlobalSystem* system, double time);
  double (*getDae)(GlobalSystem* system);
  void (*setDae)(GlobalSystem* system, double time);
};
void SetSnapshotPrintTimeHooks(const SnapshotPrintTimeHooks* hooks);
// The installed hooks, so that each driver can set its own pair and keep the other's.
SnapshotPrintTimeHooks GetSnapshotPrintTimeHooks();
