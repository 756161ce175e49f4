#include "global_param.h"

#include <cstdlib>

#include "kormemory.h"

GlobalParams* CreateKORGlobalParams() {
  return static_cast<GlobalParams*>(KorCalloc(1, sizeof(GlobalParams), "CreateKORGlobalParams"));
}

void ReleaseGlobalParams(GlobalParams* params) { std::free(params); }
