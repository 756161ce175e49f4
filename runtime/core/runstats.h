// Run statistics of a system, the process CPU timer and small numeric services.
#pragma once

#include <cstdint>

struct GlobalSystem;

struct RunStats {
  int64_t functionEvaluations;
  int64_t jacobianEvaluations;
  int64_t adamsSteps[12];  // per order 1..12; adamsSteps[0] == -1: no Adams counts
  int64_t bdfSteps[5];     // per order 1..5
  int64_t discontinuities;
  int32_t evaluationsSincePeriodic;
  int32_t periodicCheckInterval;  // evaluations between two periodic checks
  double minStepUsed;             // 1e30: none
  double maxStepUsed;             // -1e30: none
  double lastStep;
  double largestRecordedStep;   // 0: none
  double smallestRecordedStep;  // 0: none
};

constexpr int32_t KOR_PERIODIC_CHECK_INTERVAL = 50000;

RunStats* NewRunStats();
void ResetRunStats(GlobalSystem* system);
int64_t CountFunctionEvaluation(GlobalSystem* system);
int64_t CountJacobianEvaluation(GlobalSystem* system);
// Hands out the addresses of the counters the integrators update; returns 1.
int GetRunStatsCounters(GlobalSystem* system, int64_t** discontinuities, int64_t** adams,
                        int64_t** bdf, double** maxStepUsed, double** minStepUsed);
void RecordStepSize(GlobalSystem* system, double h);
void WriteRunStats(GlobalSystem* system);
int64_t GetFunctionEvaluationCount(GlobalSystem* system);
int64_t GetJacobianEvaluationCount(GlobalSystem* system);
int64_t GetDiscontinuityCount(GlobalSystem* system);
int64_t GetTotalStepCount(GlobalSystem* system);
void GetAdamsStepCounts(GlobalSystem* system, double counts[12]);
void GetBdfStepCounts(GlobalSystem* system, double counts[5]);
double GetLogLastStep(GlobalSystem* system);
double GetLogSmallestStep(GlobalSystem* system);
double GetLogLargestStep(GlobalSystem* system);

// Process-wide CPU timer: mode 0 starts, 1 reads, 2 reads and prints the CPU-time line.
double CpuTimer(int mode);
void PrintCpuTime(double seconds);
double GetLastCpuTime();
double GetLastElapsedTime();
// Tick counter in seconds.
double GetWallClockSeconds();

double getmacheps();
double GetMachineEpsilon();
// Process-wide switch: Jacobian columns by full model evaluations, the choice of the run in
// progress (SetRunType sets or clears it from its bit 256).
void SetFullJacobianEvaluation();
void ClearFullJacobianEvaluation();
int IsFullJacobianEvaluation();
// 0 when x is 0 and y positive, else pow(x, y).
double kor_pow_dd(const double* x, const double* y);
