// The FMI 2.0 model description of a steering-type unit, written from the model's tables with
// the value references the wrapper decodes (inputs kind 2, outputs kind 4 or 5, parameters
// kind 6, solver settings kind 10).
#pragma once

#include <string>

#include "nuv_cosim_slave.h"

struct NUV_ModelDescriptionInfo {
  const char* modelName;
  const char* modelIdentifier;  // name of the shared library without extension
  const char* description;
  const char* generationTool;
  const char* version;
};

std::string NUV_BuildModelDescription(const NUV_UnitModel& model,
                                      const NUV_ModelDescriptionInfo& info);
