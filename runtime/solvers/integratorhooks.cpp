#include "integratorhooks.h"

namespace {

AutoLinearAnalysisHooks ala = {};
CfdDpHooks cfd = {};
ExplicitConsistentStart consistentStart = nullptr;

}  // namespace

void SetAutoLinearAnalysisHooks(const AutoLinearAnalysisHooks* hooks) {
  ala = hooks ? *hooks : AutoLinearAnalysisHooks{};
}
void SetCfdDpHooks(const CfdDpHooks* hooks) { cfd = hooks ? *hooks : CfdDpHooks{}; }
void SetExplicitConsistentStart(ExplicitConsistentStart start) { consistentStart = start; }
ExplicitConsistentStart GetExplicitConsistentStart() { return consistentStart; }

int ALA_IsActive() { return ala.isActive && ala.isActive() ? 1 : 0; }
void ALA_WriteJobs() {
  if (ala.writeJobs) ala.writeJobs();
}
int ALA_IsTimeDue(double t) { return ala.isTimeDue ? ala.isTimeDue(t) : 0; }
double ALA_GetNextTime() { return ala.getNextTime ? ala.getNextTime() : 1e30; }
double ALA_GetFinalTime() { return ala.getFinalTime ? ala.getFinalTime() : -1e30; }
void ALA_AdvanceNextTime() {
  if (ala.advanceNextTime) ala.advanceNextTime();
}
void ALA_DoLinearAnalysis(int mode, GlobalSystem* system, int n, double t, double* y) {
  if (ala.doLinearAnalysis) ala.doLinearAnalysis(mode, system, n, t, y);
}
int ALA_IsEveryStep() { return ala.isEveryStep ? ala.isEveryStep() : 0; }
int ALA_StepTrigger(double t) { return ala.stepTrigger ? ala.stepTrigger(t) : 0; }
void ALA_DropJobsAfter(double t) {
  if (ala.dropJobsAfter) ala.dropJobsAfter(t);
}

void ALA_SwitchOff() {
  if (ala.setParam) ala.setParam(0, 0, 0.1);
}

int IsSlaveProcess() { return cfd.isSlaveProcess ? cfd.isSlaveProcess() : 0; }
int IsDpSnapshotRequested() { return cfd.isSnapshotRequested ? cfd.isSnapshotRequested() : 0; }
void ClearDpSnapshotRequest() {
  if (cfd.clearSnapshotRequest) cfd.clearSnapshotRequest();
}
int IsCfdDpSlaveStopped() { return cfd.isSlaveStopped ? cfd.isSlaveStopped() : 0; }
