// The packaged unit: its modelDescription.xml lists every variable by value reference
// with a causality that fits its kind, and the start values are what the unit reports.
#include "fresh_standin.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A ScalarVariable element together with the type element nested in it, which supplies type, start
// and derivativeOf. A derivativeOf of 0 means that no derivative attribute was given, since the
// indexes count from 1.
struct Described {
  std::string name;
  fmi2ValueReference vr = 0;
  std::string causality;
  std::string type;  // Real, Integer, String
  std::string start;
  bool hasStart = false;
  int derivativeOf = 0;
};

struct Document {
  std::map<std::string, std::string> root;
  std::map<std::string, std::string> coSimulation;
  std::vector<Described> variables;
  std::vector<int> outputs;
  std::vector<int> derivatives;
  // The list entered last, which decides where an Unknown element belongs.
  std::string section;
};

void Start(void* data, const char* element, const char** attributes) {
  auto* doc = static_cast<Document*>(data);
  std::map<std::string, std::string> a;
  // Expat passes names and values in turn, ended by a null pointer.
  for (int i = 0; attributes[i]; i += 2) a[attributes[i]] = attributes[i + 1];
  std::string e = element;
  if (e == "fmiModelDescription") doc->root = a;
  if (e == "CoSimulation") doc->coSimulation = a;
  if (e == "ScalarVariable") {
    Described v;
    v.name = a["name"];
    v.vr = static_cast<fmi2ValueReference>(std::strtoul(a["valueReference"].c_str(), nullptr, 10));
    v.causality = a["causality"];
    // Stored before its type is known: the nested Real, Integer or String element arrives in a
    // later call and completes the last entry.
    doc->variables.push_back(v);
  }
  if ((e == "Real" || e == "Integer" || e == "String") && !doc->variables.empty()) {
    Described& v = doc->variables.back();
    v.type = e;
    // Must come before the next line, because a["start"] inserts an empty entry when the attribute
    // is missing and the count would then always be 1.
    v.hasStart = a.count("start") > 0;
    v.start = a["start"];
    if (a.count("derivative")) v.derivativeOf = std::atoi(a["derivative"].c_str());
  }
  // InitialUnknowns is noted although nothing is kept from it; otherwise its Unknown elements
  // would be added to the derivatives, the list before it.
  if (e == "Outputs" || e == "Derivatives" || e == "InitialUnknowns") doc->section = e;
  if (e == "Unknown") {
    int index = std::atoi(a["index"].c_str());
    if (doc->section == "Outputs") doc->outputs.push_back(index);
    if (doc->section == "Derivatives") doc->derivatives.push_back(index);
  }
}

void End(void*, const char*) {}

Document Parse(const std::string& xml) {
  Document doc;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &doc);
  XML_SetElementHandler(parser, Start, End);
  // The final 1 says that this is all the input, so a document that breaks off is an error too.
  EXPECT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return doc;
}

TEST(CosimPackage, DescribesEveryVariableWithItsKindAndStart) {
  FreshStandIn unit;
  Document doc = Parse(unit.fmu.modelDescription);
  EXPECT_EQ(doc.root["fmiVersion"], "2.0");
  EXPECT_EQ(doc.root["modelName"], "CosimStandIn");
  EXPECT_EQ(doc.root["guid"].size(), 38u);
  EXPECT_EQ(doc.coSimulation["modelIdentifier"], "CosimStandIn");
  EXPECT_EQ(doc.coSimulation["canBeInstantiatedOnlyOncePerProcess"], "true");
  EXPECT_EQ(doc.coSimulation["providesDirectionalDerivative"], "true");

  // One input, one output, a state and its derivative, five variables, five submodel
  // parameters, two global parameters, ten solver settings.
  ASSERT_EQ(doc.variables.size(), 1u + 1 + 2 + 5 + 5 + 2 + 10);
  // Names are tested for repeats, not value references: the numeric and the text global parameter
  // share Ref(5, 0) and differ only in type.
  std::set<std::string> names;
  std::map<int, int> kinds;
  for (const Described& v : doc.variables) {
    EXPECT_TRUE(names.insert(v.name).second) << "repeated name " << v.name;
    // For example 671088640, which is 5 << 27, gives kind 5, a global parameter, while the plain
    // number 4 gives kind 0, an internal variable and so "local".
    int kind = static_cast<int>((v.vr >> 27) & 7);
    ++kinds[kind];
    const char* expected = kind == 1                  ? "input"
                           : kind == 2                ? "output"
                           : (kind >= 3 && kind <= 5) ? "parameter"
                                                      : "local";
    EXPECT_EQ(v.causality, expected) << v.name;
  }
  // Comparing the whole map also rejects a variable of a kind not listed.
  EXPECT_EQ(kinds,
            (std::map<int, int>{{0, 5}, {1, 1}, {2, 1}, {3, 5}, {4, 10}, {5, 2}, {6, 1}, {7, 1}}));
  ASSERT_EQ(doc.outputs.size(), 1u);
  // The description counts variables from 1 and the vector from 0.
  EXPECT_EQ(doc.variables[doc.outputs[0] - 1].vr, kOutput);
  ASSERT_EQ(doc.derivatives.size(), 1u);
  const Described& derivative = doc.variables[doc.derivatives[0] - 1];
  EXPECT_EQ(derivative.vr, kDerivative);
  EXPECT_EQ(doc.variables[derivative.derivativeOf - 1].vr, kState);

  // The start values are the unit's own after instantiation and initialisation.
  fmi2Component c = unit.Ready("lag", false);
  ASSERT_NE(c, nullptr);
  int checked = 0;
  for (const Described& v : doc.variables) {
    if (v.causality != "parameter" && v.causality != "input") continue;
    ASSERT_TRUE(v.hasStart) << v.name;
    // The type chooses the getter, which the shared global reference needs: the number alone does
    // not say which of the two parameters is meant.
    if (v.type == "Real") {
      EXPECT_DOUBLE_EQ(unit.master.Real(c, v.vr), std::strtod(v.start.c_str(), nullptr)) << v.name;
    } else if (v.type == "Integer") {
      int value = 0;
      EXPECT_EQ(unit.master.GetInteger(c, v.vr, &value), fmi2OK) << v.name;
      EXPECT_EQ(value, std::atoi(v.start.c_str())) << v.name;
    } else {
      std::string value;
      EXPECT_EQ(unit.master.GetString(c, v.vr, &value), fmi2OK) << v.name;
      EXPECT_EQ(value, v.start) << v.name;
    }
    ++checked;
  }
  // Without this count the loop could pass by skipping variables; 18 must have been compared.
  EXPECT_EQ(checked, 1 + 5 + 2 + 10);
}

}  // namespace
