// The performance file is never opened yet, so its events and close are no-ops.
#include "perffile.h"

#include <cstdlib>

void WritePerfEventSC(GlobalSystem*) {}
void WritePerfEventDISC(GlobalSystem*) {}
void ClosePerfFile(GlobalSystem*) {}
void PrintStepControlStatistics(GlobalSystem*) {}
void ReleaseSystemSnapshot(SystemSnapshot* snapshot) { std::free(snapshot); }
