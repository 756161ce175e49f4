// Plain-text look-ups in a packaged unit's model description, for tests that check what an
// element says without parsing the whole document.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fmi2_api.h"

// The text of the ScalarVariable element with the given name, or "".
inline std::string VariableElement(const std::string& xml, const std::string& name) {
  const size_t at = xml.find("<ScalarVariable name=\"" + name + "\"");
  if (at == std::string::npos) return "";
  return xml.substr(at, xml.find("</ScalarVariable>", at) - at);
}

// How often `text` appears in `xml`, overlapping appearances included.
inline size_t Occurrences(const std::string& xml, const std::string& text) {
  size_t n = 0;
  for (size_t at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1)) ++n;
  return n;
}

// A variable the model description must list: its name, its value reference and a further
// piece of its element.
struct ExpectedVariable {
  std::string name;
  fmi2ValueReference vr;
  std::string contains;
};

// Checks that each expected variable has its element, value reference and piece.
inline void ExpectVariables(const std::string& xml, const std::vector<ExpectedVariable>& expected) {
  for (const ExpectedVariable& e : expected) {
    const std::string element = VariableElement(xml, e.name);
    ASSERT_FALSE(element.empty()) << e.name;
    EXPECT_NE(element.find("valueReference=\"" + std::to_string(e.vr) + "\""), std::string::npos)
        << element;
    EXPECT_NE(element.find(e.contains), std::string::npos) << element;
  }
}
