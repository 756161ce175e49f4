// Global parameters of a system (declared by the generated model, set from outside).
#pragma once

struct GlobalSystem;

struct GlobalParams {
  // The parameter lists are added by the global-parameter module.
};

// Zero-filled record; stops through memoryerror when memory is short.
GlobalParams* CreateKORGlobalParams();
// Releases the record and everything it holds (null is accepted).
void ReleaseGlobalParams(GlobalParams* params);
