// The automatic-linear-analysis record that every GlobalSystem carries from its creation
// on. The analysis itself (autolinear.h of the solvers) fills it and hangs its jobs on it;
// created all zero, the record says "off" to every query.
#pragma once

#include <cstdint>

struct GlobalSystem;
struct LinearAnalysisJob;

struct AutoLinearAnalysis {
  int32_t active;
  int32_t eigenvalueOutput;  // 1: the footer lists the eigenvalues
  int32_t lastKind;          // 1 explicit model, 2 implicit model
  int32_t jobCounter;
  double nextTime;
  double interval;
  int32_t everyStep;  // interval < 1e-10: analysis at every new iteration matrix
  double finalTime;
  int32_t numericalInstability;
  double maxEulerStep;
  double maxFrequency;
  int32_t suspended;
  double recentTimes[10];
  int32_t stepCount;
  int32_t maxStepAnalyses;
  int32_t stepAnalyses;
  int32_t slowStreak;
  LinearAnalysisJob* jobs;  // in order of creation; sorted by time before the footer
};

// The system's record, created all zero when it has none. FreeGlobalSystem releases it:
// through releaseAutoLinearAnalysisSlot once the analysis has installed it (the jobs are
// the analysis's), else by itself.
AutoLinearAnalysis* CreateAutoLinearAnalysis(GlobalSystem* system);
