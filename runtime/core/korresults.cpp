// No results are written yet: the slots are in place, the writer is a no-op.
#include "korresults.h"

#include <cstdlib>

#include "kormemory.h"

void KorOutputCall(GlobalSystem*, double, double*, double*, int*) {}
void WriteResultsRecord(GlobalSystem*, double) {}

ResultsOutput* NewResultsOutput(int) {
  return static_cast<ResultsOutput*>(KorCalloc(1, sizeof(ResultsOutput), "NewResultsOutput"));
}

void OpenResultsFile(GlobalSystem*, double*, double*) {}
void CloseResultsFile(GlobalSystem*) {}
int KORResOutputResultsSlave(GlobalSystem*, double) { return 0; }
void FlushResultsSlave(GlobalSystem*) {}
void ReleaseResultsOutput(ResultsOutput* results) { std::free(results); }
