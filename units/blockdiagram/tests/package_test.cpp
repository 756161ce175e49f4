// The packaged Ostrand.fmu: its archive, its model description (read with Expat) against the
// unit's own GUID and defaults, and a run of its binary as a master would do it.
#include "fresh_ostrand.h"
#include "model_guid.h"
#include "model_operations.h"

#include <gtest/gtest.h>

#include <expat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Attributes = std::map<std::string, std::string>;

struct ModelDescription {
  Attributes root, coSimulation, defaultExperiment;
  struct Variable {
    Attributes attributes;
    Attributes real;
    bool hasReal = false;
  };
  std::vector<Variable> variables;
  std::vector<Attributes> outputs, initialUnknowns;
  std::string section;  // Outputs or InitialUnknowns while inside them
  std::string error;
};

void StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* md = static_cast<ModelDescription*>(data);
  Attributes a;
  for (int i = 0; attributes[i]; i += 2) a[attributes[i]] = attributes[i + 1];
  const std::string element = name;
  if (element == "fmiModelDescription")
    md->root = a;
  else if (element == "CoSimulation")
    md->coSimulation = a;
  else if (element == "DefaultExperiment")
    md->defaultExperiment = a;
  else if (element == "ScalarVariable")
    md->variables.push_back({a, {}, false});
  else if (element == "Real" && !md->variables.empty()) {
    md->variables.back().real = a;
    md->variables.back().hasReal = true;
  } else if (element == "Outputs" || element == "InitialUnknowns")
    md->section = element;
  else if (element == "Unknown")
    (md->section == "Outputs" ? md->outputs : md->initialUnknowns).push_back(a);
}

void EndElement(void* data, const XML_Char* name) {
  auto* md = static_cast<ModelDescription*>(data);
  if (std::string(name) == "Outputs" || std::string(name) == "InitialUnknowns") md->section.clear();
}

ModelDescription Parse(const std::string& xml) {
  ModelDescription md;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &md);
  XML_SetElementHandler(parser, StartElement, EndElement);
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR)
    md.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
               std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  return md;
}

std::string DerivedGuid() {
  BlockModelInfo info;
  InitBlockModelInfo(&info);
  char guid[80];
  DeriveModelGuid(&info, guid);
  return guid;
}

TEST(OstrandPackage, ArchiveHoldsTheDescriptionTheBinaryAndAnEmptyResourcesFolder) {
  std::FILE* pipe =
      popen(("unzip -Z1 '" + testmaster::FmuArchivePath("Ostrand") + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    names.insert(name);
  }
  pclose(pipe);
  EXPECT_TRUE(names.count("modelDescription.xml"));
  EXPECT_TRUE(names.count("binaries/linux64/Ostrand.so"));
  EXPECT_TRUE(names.count("resources/"));
  for (const std::string& name : names)
    EXPECT_TRUE(name.rfind("resources/", 0) != 0 || name == "resources/") << name;

  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Ostrand"));
  EXPECT_TRUE(std::filesystem::is_directory(fmu.folder + "/resources"));
}

TEST(OstrandPackage, ModelDescriptionDescribesTheUnit) {
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Ostrand"));
  const ModelDescription md = Parse(fmu.modelDescription);
  ASSERT_EQ(md.error, "");
  EXPECT_EQ(md.root.at("fmiVersion"), "2.0");
  EXPECT_EQ(md.root.at("modelName"), "Ostrand");
  EXPECT_EQ(md.root.at("guid"), DerivedGuid());
  EXPECT_EQ(fmu.RootAttribute("guid"), DerivedGuid());
  EXPECT_EQ(md.root.at("numberOfEventIndicators"), "0");

  const Attributes expectedFlags = {
      {"modelIdentifier", "Ostrand"},
      {"needsExecutionTool", "false"},
      {"canHandleVariableCommunicationStepSize", "true"},
      {"canInterpolateInputs", "false"},
      {"maxOutputDerivativeOrder", "0"},
      {"canRunAsynchronuously", "false"},
      {"canBeInstantiatedOnlyOncePerProcess", "false"},
      {"canNotUseMemoryManagementFunctions", "true"},
      {"canGetAndSetFMUstate", "false"},
      {"canSerializeFMUstate", "false"},
      {"providesDirectionalDerivative", "false"},
  };
  EXPECT_EQ(md.coSimulation, expectedFlags);
  EXPECT_EQ(std::stod(md.defaultExperiment.at("stepSize")), 5e-5);
  EXPECT_EQ(std::stod(md.defaultExperiment.at("startTime")), 0.0);

  // The defaults of the 25 parameters, value reference 6 + k for Pk.
  const double defaults[25] = {0.0,
                               -1.0,
                               -1.0,
                               0.0,
                               75.6939756606051,
                               0.0,
                               57295.779513082,
                               -1.0,
                               0.0,
                               75.6939756606051,
                               0.0,
                               57295.779513082,
                               0.0,
                               -1.0,
                               -1.0,
                               0.5,
                               4.83333,
                               75.6939756606051,
                               57295.779513082,
                               4.83333,
                               0.5,
                               0.5,
                               0.05,
                               0.05,
                               0.05};
  ASSERT_EQ(md.variables.size(), 31u);
  std::set<std::string> names;
  for (size_t i = 0; i < md.variables.size(); ++i) {
    const auto& v = md.variables[i];
    EXPECT_EQ(v.attributes.at("valueReference"), std::to_string(i));
    names.insert(v.attributes.at("name"));
    ASSERT_TRUE(v.hasReal) << i;
    const std::string causality = v.attributes.at("causality");
    if (i < 3) {
      EXPECT_EQ(causality, "input");
      EXPECT_EQ(v.attributes.at("variability"), "continuous");
      EXPECT_EQ(std::stod(v.real.at("start")), 0.0);
    } else if (i < 6) {
      EXPECT_EQ(causality, "output");
      EXPECT_EQ(v.real.count("start"), 0u) << "outputs are calculated";
    } else {
      EXPECT_EQ(causality, "parameter");
      EXPECT_EQ(v.attributes.at("variability"), "tunable");
      EXPECT_EQ(std::stod(v.real.at("start")), defaults[i - 6]) << v.attributes.at("name");
    }
  }
  EXPECT_EQ(names.size(), 31u) << "names are unique";

  // Y1 and Y2 see U1 and U2 directly, Y0 sees no input.
  ASSERT_EQ(md.outputs.size(), 3u);
  EXPECT_EQ(md.outputs[0].at("index"), "4");
  EXPECT_EQ(md.outputs[0].at("dependencies"), "");
  EXPECT_EQ(md.outputs[1].at("index"), "5");
  EXPECT_EQ(md.outputs[1].at("dependencies"), "2");
  EXPECT_EQ(md.outputs[2].at("index"), "6");
  EXPECT_EQ(md.outputs[2].at("dependencies"), "3");
  EXPECT_EQ(md.initialUnknowns.size(), 3u);
}

TEST(OstrandPackage, BuiltUnitAcceptsThePackagedGuid) {
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Ostrand"));
  testmaster::TestMaster master(testmaster::UnitLibraryPath("Ostrand"));
  fmi2Component c =
      master.Instantiate("built", fmu.RootAttribute("guid"), fmu.ResourcesUri(), true);
  EXPECT_NE(c, nullptr) << master.LogText();
}

TEST(OstrandPackage, PackagedBinaryRunsUnderTheTestMaster) {
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Ostrand"));
  testmaster::TestMaster master(fmu.LibraryPath("Ostrand"));
  const std::string guid = fmu.RootAttribute("guid");
  ASSERT_EQ(guid.size(), 32u);
  fmi2Component c = master.Instantiate("packaged", guid, fmu.ResourcesUri(), true);
  ASSERT_NE(c, nullptr) << master.LogText();
  EXPECT_TRUE(master.Logged("is: " + fmu.folder + "/resources")) << master.LogText();
  ASSERT_EQ(master.Initialize(c), fmi2OK);
  ASSERT_EQ(master.SetReals(c, {kU0, kU1, kU2}, {0.1, 0.2, 0.3}), fmi2OK);
  for (int n = 0; n < 500; ++n)
    ASSERT_EQ(master.DoStep(c, n * 1e-3, 1e-3), fmi2OK) << master.LogText();
  for (fmi2ValueReference vr : {kY0, kY1, kY2}) {
    const double y = master.Real(c, vr);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_NE(y, 0.0) << "Y" << vr - kY0;
  }
  EXPECT_EQ(master.Terminate(c), fmi2OK);
  master.FreeInstance(c);
  EXPECT_EQ(master.CountLogged(fmi2Error), 0u) << master.LogText();
}

TEST(OstrandInstances, FirstSharesTheDefaultParametersAndLaterOnesCopyThem) {
  FreshOstrand unit;
  const double p6 = 57295.779513082;
  fmi2Component a = unit.Instantiate("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(unit.master.SetReal(a, ParameterReference(4), 10.0), fmi2OK);  // on the defaults

  fmi2Component b = unit.Instantiate("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(unit.master.Real(b, ParameterReference(4)), 10.0) << "copied as it stood";
  ASSERT_EQ(unit.master.SetReal(b, ParameterReference(4), 20.0), fmi2OK);
  EXPECT_EQ(unit.master.Real(a, ParameterReference(4)), 10.0) << "b works on its own copy";
  ASSERT_EQ(unit.master.SetReal(a, ParameterReference(6), 1.0), fmi2OK);
  EXPECT_EQ(unit.master.Real(b, ParameterReference(6)), p6) << "taken at b's creation";

  fmi2Component c = unit.Instantiate("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(unit.master.Real(c, ParameterReference(4)), 10.0);
  EXPECT_EQ(unit.master.Real(c, ParameterReference(6)), 1.0);

  // The first instance's block outlives it and stays the defaults of later instances.
  unit.master.FreeInstance(a);
  fmi2Component d = unit.Instantiate("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(unit.master.Real(d, ParameterReference(4)), 10.0);
  ASSERT_EQ(unit.master.SetReal(d, ParameterReference(4), 30.0), fmi2OK);
  EXPECT_EQ(unit.master.Real(c, ParameterReference(4)), 10.0);
}

TEST(OstrandInstances, StepIndependently) {
  FreshOstrand unit;
  fmi2Component a = unit.Ready("a");
  fmi2Component b = unit.Ready("b");
  ASSERT_EQ(unit.master.SetReal(a, kU1, 1.0), fmi2OK);
  for (int n = 0; n < 50; ++n) {
    ASSERT_EQ(unit.master.DoStep(a, n * 1e-3, 1e-3), fmi2OK);
    ASSERT_EQ(unit.master.DoStep(b, n * 1e-3, 1e-3), fmi2OK);
  }
  EXPECT_NE(unit.master.Real(a, kY1), 0.0);
  EXPECT_EQ(unit.master.Real(b, kY1), 0.0);
}

}  // namespace
