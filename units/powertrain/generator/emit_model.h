// The C++ sources of the powertrain model, emitted from its description:
//   torkvale_model.h        the model-wide data that the other sources share
//   torkvale_data.cpp       variables, descriptions, names, the ParamSet, the stores, the global
//                           parameters, the compiled-in data files, initial and locked states and
//                           the reset of statics (needs only the runtime)
//   torkvale_evaluate.cpp   ModelEvaluate
//   torkvale_initialise.cpp the pre-initialisation, initialisation and end calls
#pragma once

#include <map>
#include <string>

#include "model_description.h"

namespace powertrain {

// File name -> contents; the same description always gives the same texts.
std::map<std::string, std::string> EmitModel(const Model& model);

// The statements of one evaluation step as ModelEvaluate writes them, without the protocol
// around it (discontinuity words, check, perturbation hook). They name the evaluation's locals:
// v, ydot, instanceNumber, zero, lane, localTime and e.status.
std::string EmitStepWithoutProtocol(const Model& model, const Step& step);

}  // namespace powertrain
