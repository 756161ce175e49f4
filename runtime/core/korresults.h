// Results output of a system. InitGlobalSystem installs these functions in the
// results slots.
#pragma once

struct GlobalSystem;

struct ResultsOutput {
  // The writer state is added by the results file module.
};

void KorOutputCall(GlobalSystem* system, double t, double* y, double* ydot, int* flag);
void WriteResultsRecord(GlobalSystem* system, double t);
ResultsOutput* NewResultsOutput(int nVars);
void OpenResultsFile(GlobalSystem* system, double* startTime, double* y);
void CloseResultsFile(GlobalSystem* system);
int KORResOutputResultsSlave(GlobalSystem* system, double t);
void FlushResultsSlave(GlobalSystem* system);
// Releases the writer with its buffers (null is accepted).
void ReleaseResultsOutput(ResultsOutput* results);
