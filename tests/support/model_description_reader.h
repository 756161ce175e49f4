// A packaged unit's modelDescription.xml read into records (with Expat), for tests that check
// the document as a master reads it: the root and capability attributes, every scalar variable
// with its type element, and the lists of the model structure.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mdreader {

using Attributes = std::map<std::string, std::string>;

// The attribute's value, or `fallback` when it is absent.
std::string Get(const Attributes& attributes, const std::string& name,
                const std::string& fallback = "");

struct ScalarVariable {
  Attributes attributes;
  std::string type;  // Real, Integer, Boolean, String or Enumeration; "" when none is given
  Attributes typeAttributes;
  int typeElements = 0;  // type elements given (exactly one is valid)
  int line = 0;
};

struct Unknown {
  Attributes attributes;
  int line = 0;
};

struct ModelDescription {
  Attributes root, coSimulation, modelExchange, defaultExperiment;
  bool hasCoSimulation = false, hasModelExchange = false, hasModelStructure = false;
  // The children of the root and of ModelStructure, in document order.
  std::vector<std::string> rootElements, structureElements;
  std::vector<ScalarVariable> variables;
  // "Outputs", "Derivatives", "InitialUnknowns": the lists that are present, in document order.
  std::map<std::string, std::vector<Unknown>> structure;
  std::string error;  // "" when the document is well-formed XML
};

ModelDescription ParseModelDescription(const std::string& xml);

// The text of modelDescription.xml inside a packaged unit (a path ending in ".fmu") or of the
// document itself; throws std::runtime_error when it cannot be read.
std::string ReadModelDescription(const std::string& path);

}  // namespace mdreader
