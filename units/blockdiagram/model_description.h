// The FMI 2.0 model description of Ostrand, written from the unit's own tables: the
// model-info record and the GUID derived from it, the variable map with its start values.
#pragma once

#include <string>

// The document, or "" when the model cannot be created.
std::string BuildBlockModelDescription();
