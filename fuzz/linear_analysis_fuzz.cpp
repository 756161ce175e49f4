// The linear-analysis file of a run: requested times, fixed states, controls and
// observers, for a model of 4 states and 12 variables.
#include "LAfuncs.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace {

void Read(const char* path) {
  constexpr int kStates = 4, kVariables = 12;
  ReadLinearAnalysisFile(path, kStates, kVariables, 0.0, 1.0, 1.0, 0.1);
  const LADetails* d = GetLADetailsRecord();
  FUZZ_CHECK(d->count >= 0 && (d->count == 0 || d->laTimes));
  for (int i = 1; i < d->count; ++i) FUZZ_CHECK(!(d->laTimes[i] < d->laTimes[i - 1]));
  FUZZ_CHECK(d->nFixed >= 0 && d->nControls >= 0 && d->nObservers >= 0);
  for (int k = 0; k < d->nControls; ++k)
    FUZZ_CHECK(d->controlIds[k] >= 0 && d->controlIds[k] < kVariables);
  for (int k = 0; k < d->nObservers; ++k)
    FUZZ_CHECK(d->observerIds[k] >= 0 && d->observerIds[k] < kVariables);
  for (int slot = -1; slot <= kStates + 1; ++slot) IsLAStateFree(slot);
  for (double t : {0.0, 0.5, 1.0, 1e30}) NextLinearAnalysisTime(t);
  // What a file leaves behind must not reach the next one.
  AbandonLinearAnalysisFile(nullptr, "");
}

}  // namespace

int FuzzLinearAnalysis(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("run.la", data, size);
  FuzzRun([&] { Read(path.c_str()); });
  return 0;
}
