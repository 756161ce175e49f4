// The modelDescription.xml of a modelling-tool unit, built from its unit table and from
// a system set up as fmi2Instantiate sets it up (so the start values are the unit's own).
#pragma once

#include <string>

// The document, or "" (with the reason in *error) when the system cannot be set up.
std::string BuildCosimModelDescription(std::string* error);
