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
#include <functional>
#include <limits>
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

// Every instance starts from the start values its model description declares, whatever the
// instances before it set, alive or freed. Each instance of the sequence sets every parameter and
// input to values of its own before the next one comes, and the oldest is freed after every
// second one: each position in the sequence, after a live or a freed first instance.
TEST(OstrandInstances, EachStartsFromTheDeclaredStartValues) {
  FreshOstrand unit;
  const ModelDescription md = Parse(unit.fmu.modelDescription);
  ASSERT_EQ(md.error, "");
  ASSERT_EQ(md.variables.size(), 31u);
  std::vector<fmi2ValueReference> settable;
  std::vector<double> declared;
  for (fmi2ValueReference vr = 0; vr < 31; ++vr) {
    if (vr >= kY0 && vr <= kY2) continue;
    settable.push_back(vr);
    declared.push_back(std::stod(md.variables[vr].real.at("start")));
  }
  // Instance n's own values: its number in every value, finite outputs from zero states.
  const auto own = [&](int n) {
    std::vector<double> values;
    for (double d : declared) values.push_back(2.0 * d + 0.5 * (n + 1));
    return values;
  };
  struct Live {
    fmi2Component c;
    int n;
  };
  std::vector<Live> live;
  for (int n = 0; n < 7; ++n) {
    fmi2Component c = unit.Instantiate("instance " + std::to_string(n));
    ASSERT_NE(c, nullptr) << unit.master.LogText();
    std::vector<double> values;
    ASSERT_EQ(unit.master.GetReals(c, settable, &values), fmi2OK);
    EXPECT_EQ(values, declared) << "instance " << n << " of the sequence";
    ASSERT_EQ(unit.master.SetReals(c, settable, own(n)), fmi2OK);
    live.push_back({c, n});
    if (n % 2 == 1) {
      unit.master.FreeInstance(live.front().c);
      live.erase(live.begin());
    }
  }
  for (const Live& l : live) {
    std::vector<double> values;
    ASSERT_EQ(unit.master.GetReals(l.c, settable, &values), fmi2OK);
    EXPECT_EQ(values, own(l.n)) << "instance " << l.n << " keeps its own values";
  }
}

// A run of instance "b" (a gain, inputs, four steps) with `between(k)` called before each of its
// calls (k = 0 before the instantiation, 10 after the release): what each call answered, the
// outputs after each step, and the errors logged for "b".
struct LoggedRun {
  std::vector<fmi2Status> statuses;
  std::vector<double> outputs;
  size_t errors = 0;
};

LoggedRun RunOfB(FreshOstrand& unit, const std::function<void(int)>& between) {
  LoggedRun run;
  int k = 0;
  const auto call = [&](fmi2Status status) { run.statuses.push_back(status); };
  between(k++);
  fmi2Component b = unit.Instantiate("b");
  run.statuses.push_back(b ? fmi2OK : fmi2Error);
  if (!b) return run;
  between(k++);
  call(unit.master.SetReals(b, {ParameterReference(4), kU0, kU1}, {20.0, 0.4, -0.3}));
  between(k++);
  call(unit.master.SetupExperiment(b, 0.0));
  between(k++);
  call(unit.master.EnterInitialization(b));
  between(k++);
  call(unit.master.ExitInitialization(b));
  for (int n = 0; n < 4; ++n) {
    between(k++);
    call(unit.master.DoStep(b, n * 1e-3, 1e-3));
    std::vector<double> y;
    call(unit.master.GetReals(b, {kY0, kY1, kY2}, &y));
    run.outputs.insert(run.outputs.end(), y.begin(), y.end());
  }
  between(k++);
  unit.master.FreeInstance(b);
  between(k++);
  for (const testmaster::LogRecord& r : unit.master.log())
    run.errors += r.instanceName == "b" && r.status >= fmi2Error;
  return run;
}

// A model error is its instance's: another instance alive beside the failed one runs as it runs
// alone, wherever in its run the error is raised (before each of its calls and after its
// release), and the failed instance keeps its own error, whatever the other did meanwhile.
TEST(OstrandInstances, AModelErrorFailsOnlyItsOwnInstance) {
  const std::string lost = "State X0 of the model is no longer a finite number (NaN) at time 5e-05";
  LoggedRun alone;
  {
    FreshOstrand unit;
    alone = RunOfB(unit, [](int) {});
  }
  ASSERT_EQ(alone.statuses, std::vector<fmi2Status>(13, fmi2OK));
  ASSERT_EQ(alone.errors, 0u);
  ASSERT_NE(alone.outputs[4], 0.0);
  // One copy of the unit for all moments: each moment's instances are new ones.
  FreshOstrand unit;
  for (int moment = 0; moment <= 10; ++moment) {
    unit.master.ClearLog();
    fmi2Component a = unit.Instantiate("a");
    ASSERT_NE(a, nullptr);
    // A time constant of 0 makes dX0 = 0 / 0 in the first model step.
    ASSERT_EQ(unit.master.SetReal(a, ParameterReference(24), 0.0), fmi2OK);
    ASSERT_EQ(unit.master.Initialize(a), fmi2OK);
    const LoggedRun run = RunOfB(unit, [&](int k) {
      if (k != moment) return;
      EXPECT_EQ(unit.master.DoStep(a, 0.0, 1e-3), fmi2Error);
      EXPECT_EQ(unit.LastMessage(), lost);
    });
    EXPECT_EQ(run.statuses, alone.statuses) << "error raised at moment " << moment;
    EXPECT_EQ(run.outputs, alone.outputs) << "error raised at moment " << moment;
    EXPECT_EQ(run.errors, 0u) << "error raised at moment " << moment << "\n"
                              << unit.master.LogText();
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.DoStep(a, 0.0, 1e-3), fmi2Error) << "moment " << moment;
    EXPECT_EQ(unit.LastMessage(), lost) << "moment " << moment;
    unit.master.FreeInstance(a);
  }
}

// An export made from inside a host callback of another is an export of its own: inside the
// logger call that reports a's model error, a sound instance steps as it steps alone and another
// raises its own error, and each of the three keeps its own error, or none, afterwards.
TEST(OstrandInstances, AnExportFromTheLoggerKeepsItsModelErrorApart) {
  const std::string lostA =
      "State X0 of the model is no longer a finite number (NaN) at time 5e-05";
  const std::string lostC =
      "State X0 of the model is no longer a finite number (NaN) at time 0.00205";
  FreshOstrand unit;
  fmi2Component a = unit.Ready("a");
  fmi2Component b = unit.Ready("b");
  fmi2Component c = unit.Ready("c");
  ASSERT_TRUE(a && b && c);
  std::vector<double> alone;
  {
    fmi2Component lone = unit.Ready("lone");
    ASSERT_EQ(unit.master.DoStep(lone, 0.0, 1e-3), fmi2OK);
    ASSERT_EQ(unit.master.GetReals(lone, {kY0, kY1, kY2}, &alone), fmi2OK);
    unit.master.FreeInstance(lone);
  }
  ASSERT_EQ(unit.master.DoStep(c, 0.0, 1e-3), fmi2OK);
  ASSERT_EQ(unit.master.DoStep(c, 1e-3, 1e-3), fmi2OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(unit.fmi().fmi2SetReal(a, &kU0, 1, &nan), fmi2OK);
  ASSERT_EQ(unit.fmi().fmi2SetReal(c, &kU0, 1, &nan), fmi2OK);

  bool armed = true;
  fmi2Status nestedB = fmi2Fatal, nestedC = fmi2Fatal;
  std::vector<double> nestedOutputs;
  unit.master.SetLogHook([&] {
    if (!armed) return;
    armed = false;
    nestedB = unit.master.DoStep(b, 0.0, 1e-3);
    unit.master.GetReals(b, {kY0, kY1, kY2}, &nestedOutputs);
    nestedC = unit.master.DoStep(c, 2e-3, 1e-3);
  });
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(a, 0.0, 1e-3), fmi2Error);
  unit.master.SetLogHook(nullptr);
  EXPECT_FALSE(armed);
  EXPECT_EQ(unit.LastMessage(), lostA) << unit.master.LogText();
  EXPECT_EQ(nestedB, fmi2OK) << unit.master.LogText();
  EXPECT_EQ(nestedOutputs, alone);
  EXPECT_EQ(nestedC, fmi2Error);

  EXPECT_EQ(unit.master.DoStep(b, 1e-3, 1e-3), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(unit.master.DoStep(c, 3e-3, 1e-3), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), lostC);
  EXPECT_EQ(unit.master.DoStep(a, 1e-3, 1e-3), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), lostA);
  for (fmi2Component x : {a, b, c}) unit.master.FreeInstance(x);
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
