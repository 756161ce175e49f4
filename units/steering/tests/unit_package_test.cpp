// The packaged Quellmark.fmu: its archive, and its model description (read with Expat) against
// what the unit's binary itself answers for every variable it declares.
#include <expat.h>

#include <filesystem>
#include <map>
#include <set>

#include "quellmark_unit.h"

namespace quellmark {
namespace {

using Attributes = std::map<std::string, std::string>;

// One ScalarVariable element; its type and typeAttributes come from the element nested in it, so
// type stays empty until that one has been read.
struct Variable {
  Attributes attributes;
  std::string type;  // Real, Integer, ...
  Attributes typeAttributes;
};

// section is parser state: the list whose Unknown elements are being read. An empty error means
// the XML was well formed; otherwise the other fields hold only what was read before the error.
struct Description {
  Attributes root, coSimulation;
  std::vector<Variable> variables;
  std::map<std::string, std::vector<std::string>> unknowns;  // Outputs, InitialUnknowns: indices
  std::string section, error;
};

// Expat calls this at each opening tag, in document order. No handler sees closing tags, so
// nesting is inferred from order: a type element belongs to the last variable pushed, an Unknown
// to the last section opened.
void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* d = static_cast<Description*>(data);
  Attributes a;
  // Expat passes names and values alternately, ended by a null pointer, hence the step of 2.
  for (int i = 0; attributes[i]; i += 2) a[attributes[i]] = attributes[i + 1];
  const std::string element = name;
  if (element == "fmiModelDescription") {
    d->root = a;
  } else if (element == "CoSimulation") {
    d->coSimulation = a;
  } else if (element == "ScalarVariable") {
    d->variables.push_back({a, "", {}});
  } else if ((element == "Real" || element == "Integer" || element == "Boolean" ||
              element == "String") &&
             !d->variables.empty()) {
    // FMI 2.0 puts type definitions, which use the same element names, ahead of the variables; the
    // check for an empty list skips those and keeps back() valid.
    d->variables.back().type = element;
    d->variables.back().typeAttributes = a;
  } else if (element == "Outputs" || element == "InitialUnknowns") {
    d->section = element;
  } else if (element == "Unknown") {
    d->unknowns[d->section].push_back(a["index"]);
  }
}

Description Parse(const std::string& xml) {
  Description d;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &d);
  XML_SetElementHandler(parser, Start, nullptr);
  // The final argument 1 marks this as the whole document, so truncated XML is an error too. The
  // handler fills d during this call.
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR)
    d.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return d;
}

TEST(QuellmarkPackage, ArchiveHoldsTheDescriptionTheBinaryAndTheResourcesFolder) {
  Unit unit;
  namespace fs = std::filesystem;
  EXPECT_TRUE(fs::is_regular_file(unit.fmu.folder + "/modelDescription.xml"));
  EXPECT_TRUE(fs::is_regular_file(unit.fmu.folder + "/binaries/linux64/Quellmark.so"));
  EXPECT_TRUE(fs::is_directory(unit.fmu.folder + "/resources"));
}

TEST(QuellmarkPackage, DescriptionTellsWhatTheUnitDoes) {
  Unit unit;
  const Description d = Parse(unit.fmu.modelDescription);
  // Stops here on malformed XML, since the at() calls below throw when an attribute was never
  // read.
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.root.at("fmiVersion"), "2.0");
  EXPECT_EQ(d.root.at("modelName"), "Quellmark");
  EXPECT_EQ(d.root.at("guid"), "{7C4E2A91-3B5D-4F86-A0C2-9D1E6F3B8A57}");
  EXPECT_EQ(d.coSimulation.at("modelIdentifier"), "Quellmark");
  for (const char* flag :
       {"canGetAndSetFMUstate", "canSerializeFMUstate", "canInterpolateInputs",
        "canHandleVariableCommunicationStepSize", "canNotUseMemoryManagementFunctions"})
    EXPECT_EQ(d.coSimulation.at(flag), "true") << flag;
  // canRunAsynchronuously is the FMI 2.0 standard's own spelling and has to stay that way.
  for (const char* flag : {"needsExecutionTool", "canRunAsynchronuously",
                           "canBeInstantiatedOnlyOncePerProcess", "providesDirectionalDerivative"})
    EXPECT_EQ(d.coSimulation.at(flag), "false") << flag;
  EXPECT_EQ(d.coSimulation.at("maxOutputDerivativeOrder"), "0");
}

// Every declared variable is reachable through its value reference, and the unit answers its
// start value there; the model's variables appear with the causality their role asks for.
TEST(QuellmarkPackage, DescribedVariablesAreTheUnitsOwn) {
  Unit unit;
  const Description d = Parse(unit.fmu.modelDescription);
  ASSERT_EQ(d.error, "");
  fmi2Component c = unit.Instantiate();
  // Without this call the unit logs a message of status fmi2Error on entering initialization,
  // which the count at the end would pick up.
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);

  std::map<std::string, std::string> causality;
  // FMI value references are unique only within a type, so the type is part of the key: setting 1
  // is kDtMax as a Real and kMaxOrder as an Integer in the state tests.
  std::set<std::pair<std::string, fmi2ValueReference>> references;
  std::vector<std::string> outputIndices;
  for (size_t i = 0; i < d.variables.size(); ++i) {
    const Variable& v = d.variables[i];
    const std::string name = v.attributes.at("name");
    causality[name] = v.attributes.at("causality");
    const auto vr = static_cast<fmi2ValueReference>(std::stoul(v.attributes.at("valueReference")));
    EXPECT_TRUE(references.insert({v.type, vr}).second) << "value reference used twice: " << name;
    if (causality[name] == "output") {
      // FMI counts variables from 1 in document order: the one at i = 2 is listed as "3".
      outputIndices.push_back(std::to_string(i + 1));
      EXPECT_EQ(v.attributes.at("variability"), "continuous") << name;
      // Outputs are calculated, so no start value is asked of them.
      continue;
    }
    ASSERT_TRUE(v.typeAttributes.count("start")) << name;
    const double start = std::stod(v.typeAttributes.at("start"));
    if (v.type == "Real") {
      // Compared exactly: the decimal text must parse to the very double the binary holds.
      EXPECT_EQ(unit.master.Real(c, vr), start) << name;
    } else {
      ASSERT_EQ(v.type, "Integer") << name;
      EXPECT_EQ(unit.Integer(c, vr), static_cast<int>(start)) << name;
    }
    if (causality[name] == "parameter") {
      EXPECT_EQ(v.attributes.at("variability"), "fixed") << name;
    } else {
      // Outputs have left the loop body already, so this branch is for the inputs; another
      // causality would fail the map comparison below.
      EXPECT_EQ(v.attributes.at("variability"), "continuous") << name;
    }
  }
  // Comparing the whole map also catches a variable added, dropped or renamed.
  EXPECT_EQ(causality, (std::map<std::string, std::string>{
                           {"steerAngle", "input"},
                           {"rackForce", "input"},
                           {"steerTorque", "output"},
                           {"rackPosition", "output"},
                           {"gs1.A[1]", "parameter"},
                           {"gs1.B[1]", "parameter"},
                           {"gs1.B[2]", "parameter"},
                           {"gs1.B[3]", "parameter"},
                           {"solver.dtMin", "parameter"},
                           {"solver.dtMax", "parameter"},
                           {"solver.absTol", "parameter"},
                           {"solver.relTol", "parameter"},
                           {"solver.mode", "parameter"},
                           {"solver.maxOrder", "parameter"},
                       }));
  // Compared as ordered text, so both lists must name every output once, in the order of the
  // variables.
  EXPECT_EQ(d.unknowns.at("Outputs"), outputIndices);
  EXPECT_EQ(d.unknowns.at("InitialUnknowns"), outputIndices);
  // The transfer function's coefficients as the model has them.
  EXPECT_EQ(unit.master.Real(c, NUV_ValueReference(NUV_VR_PARAMETER, 3)), 1e-05);
  EXPECT_EQ(unit.master.CountLogged(fmi2Error), 0u) << unit.master.LogText();
}

}  // namespace
}  // namespace quellmark
