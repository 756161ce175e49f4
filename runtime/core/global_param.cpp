/*
 * Creates, empties and releases the global-parameter record, which owns its arrays and strings
 * through the C heap. Releasing it clears it first; a cleared record is all zero, as after
 * creation.
 */
#include "global_param.h"

#include <cstdlib>

#include "kormemory.h"

namespace {

void FreeTexts(char** texts, int count) {
  if (!texts) return;
  for (int i = 0; i < count; ++i) std::free(texts[i]);
  std::free(texts);
}

}  // namespace

GlobalParams* CreateKORGlobalParams() {
  return static_cast<GlobalParams*>(KorCalloc(1, sizeof(GlobalParams), "CreateKORGlobalParams"));
}

void ClearKORGlobalParams(GlobalParams* params) {
  if (!params) return;
  // The counts bound these frees, so the record is zeroed only after the last of them.
  FreeTexts(params->numNames, params->numCount);
  FreeTexts(params->numTexts, params->numCount);
  std::free(params->numStatus);
  std::free(params->numValues);
  FreeTexts(params->textNames, params->textCount);
  FreeTexts(params->textTexts, params->textCount);
  FreeTexts(params->textValues, params->textCount);
  std::free(params->textStatus);
  std::free(params->master_path);
  std::free(params->master_extension);
  *params = GlobalParams{};
}

void ReleaseGlobalParams(GlobalParams* params) {
  ClearKORGlobalParams(params);
  std::free(params);
}
