// Every packaged unit run as a standard FMI 2.0 co-simulation master runs it, from a fresh copy
// of its .fmu and with nothing but its model description: instantiated with the description's
// GUID, inputs at their start values, every declared variable read after initialisation, 2 s
// at steps of 0.01 s, every variable read again, the master's allocator left alone where the unit
// says so. Then what its other capability flags promise.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model_description_reader.h"
#include "package_units.h"
#include "test_master.h"

namespace {

using mdreader::Get;

constexpr double kStep = 0.01;
constexpr int kSteps = 200;  // 2 s

fmi2ValueReference ReferenceOf(const mdreader::ScalarVariable& v) {
  return static_cast<fmi2ValueReference>(std::stoul(Get(v.attributes, "valueReference")));
}

// A package unpacked afresh (so that its process-wide data are its own) and loaded from the
// binary its model identifier names.
struct Package {
  explicit Package(const std::string& unit)
      : fmu(testmaster::FmuArchivePath(unit)),
        md(mdreader::ParseModelDescription(fmu.modelDescription)),
        master(fmu.LibraryPath(Get(md.coSimulation, "modelIdentifier"))) {}

  bool Promises(const std::string& flag) const { return Get(md.coSimulation, flag) == "true"; }
  double StartTime() const { return std::stod(Get(md.defaultExperiment, "startTime", "0")); }

  // The variables of a causality, in document order.
  std::vector<const mdreader::ScalarVariable*> WithCausality(const std::string& causality) const {
    std::vector<const mdreader::ScalarVariable*> found;
    for (const auto& v : md.variables)
      if (Get(v.attributes, "causality", "local") == causality) found.push_back(&v);
    return found;
  }

  // Each input set to its start value, as a master without input data sets it before each step.
  fmi2Status SetInputs(fmi2Component c) {
    fmi2Status worst = fmi2OK;
    for (const mdreader::ScalarVariable* v : WithCausality("input")) {
      const std::string start = Get(v->typeAttributes, "start");
      const fmi2ValueReference vr = ReferenceOf(*v);
      fmi2Status s = fmi2Error;
      if (v->type == "Real")
        s = master.SetReal(c, vr, std::stod(start));
      else if (v->type == "Integer" || v->type == "Enumeration")
        s = master.SetInteger(c, vr, std::stoi(start));
      else if (v->type == "Boolean")
        s = master.SetBoolean(c, vr, start == "true" || start == "1");
      else if (v->type == "String")
        s = master.SetString(c, vr, start);
      if (s > worst) worst = s;
    }
    return worst;
  }

  // Instantiated, inputs at their start values, set up for the run and initialised; null (with
  // a failed expectation) when a call is refused.
  fmi2Component Ready(const std::string& name) {
    fmi2Component c = master.Instantiate(name, Get(md.root, "guid"), fmu.ResourcesUri());
    EXPECT_NE(c, nullptr) << master.LogText();
    if (!c) return nullptr;
    const double start = StartTime();
    const bool ok = master.SetupExperiment(c, start, true, start + kSteps * kStep) == fmi2OK &&
                    SetInputs(c) == fmi2OK && master.EnterInitialization(c) == fmi2OK &&
                    master.ExitInitialization(c) == fmi2OK;
    EXPECT_TRUE(ok) << master.LogText();
    return ok ? c : nullptr;
  }

  // Every declared variable read through the call of its type: the names of those whose read
  // is refused or gives a non-finite real.
  std::string UnreadableVariables(fmi2Component c) {
    std::string failed;
    for (const auto& v : md.variables) {
      const fmi2ValueReference vr = ReferenceOf(v);
      fmi2Status s = fmi2Error;
      bool finite = true;
      if (v.type == "Real") {
        double x = 0.0;
        s = master.GetReal(c, vr, &x);
        finite = std::isfinite(x);
      } else if (v.type == "Integer" || v.type == "Enumeration") {
        int x = 0;
        s = master.GetInteger(c, vr, &x);
      } else if (v.type == "Boolean") {
        bool x = false;
        s = master.GetBoolean(c, vr, &x);
      } else if (v.type == "String") {
        std::string x;
        s = master.GetString(c, vr, &x);
      }
      if (s != fmi2OK || !finite)
        failed += Get(v.attributes, "name") + " (status " + std::to_string(s) + ")\n";
    }
    return failed;
  }

  // A step from t, the outputs after it.
  std::vector<double> Step(fmi2Component c, double t, double h) {
    EXPECT_EQ(master.DoStep(c, t, h), fmi2OK) << "at " << t << "\n" << master.LogText();
    std::vector<double> y;
    for (const mdreader::ScalarVariable* v : WithCausality("output")) {
      double x = 0.0;
      if (v->type == "Real") {
        EXPECT_EQ(master.GetReal(c, ReferenceOf(*v), &x), fmi2OK);
      }
      y.push_back(x);
    }
    return y;
  }

  testmaster::ExtractedFmu fmu;
  mdreader::ModelDescription md;
  testmaster::TestMaster master;
};

class PackagedUnit : public testing::TestWithParam<std::string> {};

TEST_P(PackagedUnit, RunsAsAStandardMasterRunsIt) {
  Package p(GetParam());
  const long allocations = testmaster::TestMaster::AllocationCalls();
  EXPECT_STREQ(p.master.fmi().fmi2GetVersion(), "2.0");
  EXPECT_STREQ(p.master.fmi().fmi2GetTypesPlatform(), "default");
  fmi2Component c = p.Ready("run");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(p.UnreadableVariables(c), "") << p.master.LogText();
  const double start = p.StartTime();
  for (int n = 0; n < kSteps && !HasFailure(); ++n) {
    ASSERT_EQ(p.SetInputs(c), fmi2OK) << p.master.LogText();
    for (double y : p.Step(c, start + n * kStep, kStep)) EXPECT_TRUE(std::isfinite(y)) << n;
  }
  EXPECT_EQ(p.UnreadableVariables(c), "") << p.master.LogText();
  EXPECT_EQ(p.master.Terminate(c), fmi2OK);
  p.master.FreeInstance(c);
  if (p.Promises("canNotUseMemoryManagementFunctions")) {
    EXPECT_EQ(testmaster::TestMaster::AllocationCalls(), allocations)
        << "the unit said it would not use the master's allocateMemory";
  }
  EXPECT_EQ(p.master.CountLogged(fmi2Error) + p.master.CountLogged(fmi2Fatal), 0u)
      << p.master.LogText();
}

TEST_P(PackagedUnit, KeepsTheCapabilitiesItDeclares) {
  Package p(GetParam());
  const testmaster::Fmi2Functions& f = p.master.fmi();
  fmi2Component c = p.Ready("flags");
  ASSERT_NE(c, nullptr);
  const double start = p.StartTime();
  const auto inputs = p.WithCausality("input");
  const auto outputs = p.WithCausality("output");

  if (p.Promises("canGetAndSetFMUstate")) {
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(f.fmi2GetFMUstate(c, &state), fmi2OK) << p.master.LogText();
    const std::vector<double> first = p.Step(c, start, kStep);
    ASSERT_EQ(f.fmi2SetFMUstate(c, state), fmi2OK) << p.master.LogText();
    EXPECT_EQ(p.Step(c, start, kStep), first) << "the restored state repeats the step";
    if (p.Promises("canSerializeFMUstate")) {
      size_t size = 0;
      ASSERT_EQ(f.fmi2SerializedFMUstateSize(c, state, &size), fmi2OK) << p.master.LogText();
      std::vector<fmi2Byte> image(size);
      ASSERT_EQ(f.fmi2SerializeFMUstate(c, state, image.data(), size), fmi2OK);
      fmi2FMUstate copy = nullptr;
      ASSERT_EQ(f.fmi2DeSerializeFMUstate(c, image.data(), size, &copy), fmi2OK);
      ASSERT_EQ(f.fmi2SetFMUstate(c, copy), fmi2OK) << p.master.LogText();
      EXPECT_EQ(p.Step(c, start, kStep), first) << "the read-back state repeats the step";
      EXPECT_EQ(f.fmi2FreeFMUstate(c, &copy), fmi2OK);
    }
    EXPECT_EQ(f.fmi2FreeFMUstate(c, &state), fmi2OK);
  } else {
    p.Step(c, start, kStep);
  }
  double t = start + kStep;

  if (p.Promises("providesDirectionalDerivative") && !outputs.empty()) {
    // Known: the first input, or without inputs the first state.
    fmi2ValueReference known = 0;
    bool haveKnown = !inputs.empty();
    if (haveKnown) known = ReferenceOf(*inputs.front());
    for (const auto& v : p.md.variables)
      if (!haveKnown && v.typeAttributes.count("derivative")) {
        known = ReferenceOf(p.md.variables[std::stoul(v.typeAttributes.at("derivative")) - 1]);
        haveKnown = true;
      }
    ASSERT_TRUE(haveKnown);
    const fmi2ValueReference unknown = ReferenceOf(*outputs.front());
    const double seed = 1.0;
    double result = NAN;
    EXPECT_EQ(f.fmi2GetDirectionalDerivative(c, &unknown, 1, &known, 1, &seed, &result), fmi2OK)
        << p.master.LogText();
    EXPECT_TRUE(std::isfinite(result));
  }
  if (p.Promises("canInterpolateInputs") && !inputs.empty()) {
    const fmi2ValueReference vr = ReferenceOf(*inputs.front());
    const fmi2Integer order = 1;
    const fmi2Real derivative = 0.0;
    EXPECT_EQ(f.fmi2SetRealInputDerivatives(c, &vr, 1, &order, &derivative), fmi2OK)
        << p.master.LogText();
  }
  if (std::stoi(Get(p.md.coSimulation, "maxOutputDerivativeOrder", "0")) > 0 && !outputs.empty()) {
    const fmi2ValueReference vr = ReferenceOf(*outputs.front());
    const fmi2Integer order = 1;
    fmi2Real derivative = NAN;
    EXPECT_EQ(f.fmi2GetRealOutputDerivatives(c, &vr, 1, &order, &derivative), fmi2OK)
        << p.master.LogText();
    EXPECT_TRUE(std::isfinite(derivative));
  }
  if (p.Promises("canHandleVariableCommunicationStepSize")) {
    for (double h : {0.003, 0.017, 0.001, 0.01}) {
      p.Step(c, t, h);
      t += h;
    }
  }
  if (!p.Promises("canBeInstantiatedOnlyOncePerProcess")) {
    fmi2Component second = p.Ready("second");
    ASSERT_NE(second, nullptr);
    p.Step(second, start, kStep);
    p.Step(c, t, kStep);
    p.master.FreeInstance(second);
  }
  EXPECT_EQ(p.master.CountLogged(fmi2Error) + p.master.CountLogged(fmi2Fatal), 0u)
      << p.master.LogText();
}

INSTANTIATE_TEST_SUITE_P(Units, PackagedUnit, testing::ValuesIn(PackageUnits()),
                         [](const auto& info) { return info.param; });

}  // namespace
