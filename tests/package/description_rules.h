// The rules of the FMI 2.0 standard that a strict master applies to a model description before
// it loads the unit: variable names under the declared naming convention, value references and
// their alias sets, the allowed combinations of causality, variability and initial with the start
// values they require or forbid, the model structure, and the capability attributes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model_description_reader.h"

namespace descriptionrules {

// True when the name follows the grammar of structured variable names.
bool IsStructuredName(std::string_view name);

// Every rule the document breaks, one text each ("" entries never); empty when it keeps them all.
std::vector<std::string> Findings(const mdreader::ModelDescription& md);

}  // namespace descriptionrules
