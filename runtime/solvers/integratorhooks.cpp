/*
 * Forwards the drivers' polls through its own copy of the installed table, which the caller may
 * then discard; a null entry answers 0.
 */
#include "integratorhooks.h"

namespace {

CfdDpHooks cfd = {};

}  // namespace

void SetCfdDpHooks(const CfdDpHooks* hooks) { cfd = hooks ? *hooks : CfdDpHooks{}; }

int IsSlaveProcess() { return cfd.isSlaveProcess ? cfd.isSlaveProcess() : 0; }
int IsDpSnapshotRequested() { return cfd.isSnapshotRequested ? cfd.isSnapshotRequested() : 0; }
void ClearDpSnapshotRequest() {
  if (cfd.clearSnapshotRequest) cfd.clearSnapshotRequest();
}
int IsCfdDpSlaveStopped() { return cfd.isSlaveStopped ? cfd.isSlaveStopped() : 0; }
