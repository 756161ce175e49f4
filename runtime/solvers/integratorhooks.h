// Services that the integrator drivers call in a module built apart from them: the
// CFD-1D dual-process state. The module installs its table when it starts; until then
// every poll answers 0.
//
// The automatic linear analysis, which the integrators consult at every step, is
// declared in autolinear.h.
#pragma once

#include "autolinear.h"

struct CfdDpHooks {
  int (*isSlaveProcess)();
  int (*isSnapshotRequested)();
  void (*clearSnapshotRequest)();
  int (*isSlaveStopped)();
};
// A null table (or a null entry) makes the polls answer 0 again.
void SetCfdDpHooks(const CfdDpHooks* hooks);

int IsSlaveProcess();
int IsDpSnapshotRequested();
void ClearDpSnapshotRequest();
int IsCfdDpSlaveStopped();
