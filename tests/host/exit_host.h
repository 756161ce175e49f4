// A packaged unit run by a host whose exit comes while it still uses the unit, as the exit-time
// tests run it: the unit's variables and the settings of its runs, read from its model
// description, a run started, and one step with every real variable read after it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_units.h"
#include "model_description_reader.h"
#include "test_master.h"

namespace exithost {

constexpr int kSteps = 20;
constexpr double kStep = 1e-2;

// The modelling-tool units run along the paths that fill the work areas their runtime keeps for
// the process, set before fmi2SetupExperiment: Rydmoor a stabilizing run, whose consistent start
// solves for the steady state, Torkvale a variable-step run that its integrator finds stiff and
// steps with Jacobians. Where a unit provides directional derivatives, the last step of a run is
// followed by one (its linear analysis).
struct RunSetting {
  const char* unit;
  const char* variable;
  int value;
};
constexpr RunSetting kRunSettings[] = {{"Rydmoor", "solver.flags", 4},
                                       {"Torkvale", "solver.flags", 8}};

struct UnitRun {
  std::string unit, folder, guid;
  bool canKeepStates = false;
  std::vector<std::pair<fmi2ValueReference, int>> settings;
  // The first output by the first state, where the unit provides directional derivatives.
  bool derivative = false;
  fmi2ValueReference output = 0, state0 = 0;
  std::vector<fmi2ValueReference> inputs, reals;
  std::vector<double> values;
};

// Ostrand and Quellmark follow an instance only while it is on their list of live instances,
// which their release at the exit empties: after it they refuse an instance made before.
inline bool ForgetsInstancesAtItsRelease(const std::string& unit) {
  return unit == "Ostrand" || unit == "Quellmark";
}

inline const hostunits::HostUnit* UnitNamed(const char* name) {
  for (const hostunits::HostUnit& candidate : hostunits::kUnits)
    if (std::strcmp(candidate.name, name) == 0) return &candidate;
  return nullptr;
}

inline std::string LibraryIn(const std::string& folder, const std::string& unit) {
  return folder + "/binaries/linux64/" + unit + ".so";
}

// The run of `unit` unpacked in `folder`.
inline UnitRun DescribeRun(const hostunits::HostUnit& unit, const std::string& folder) {
  UnitRun run;
  run.unit = unit.name;
  run.folder = folder;
  const std::string description = mdreader::ReadModelDescription(folder + "/modelDescription.xml");
  const mdreader::ModelDescription md = mdreader::ParseModelDescription(description);
  run.guid = mdreader::Get(md.root, "guid");
  run.canKeepStates = mdreader::Get(md.coSimulation, "canGetAndSetFMUstate") == "true";
  const auto refOf = [](const mdreader::ScalarVariable& v) {
    return static_cast<fmi2ValueReference>(
        std::stoul(mdreader::Get(v.attributes, "valueReference")));
  };
  bool hasOutput = false, hasState = false;
  for (const mdreader::ScalarVariable& v : md.variables) {
    if (v.type != "Real") continue;
    run.reals.push_back(refOf(v));
    if (!hasOutput && mdreader::Get(v.attributes, "causality") == "output") {
      run.output = refOf(v);
      hasOutput = true;
    }
    const std::string state = mdreader::Get(v.typeAttributes, "derivative");
    if (!hasState && !state.empty()) {
      run.state0 = refOf(md.variables.at(std::stoul(state) - 1));
      hasState = true;
    }
  }
  run.derivative = hasOutput && hasState &&
                   mdreader::Get(md.coSimulation, "providesDirectionalDerivative") == "true";
  for (const RunSetting& setting : kRunSettings)
    if (run.unit == setting.unit)
      run.settings.emplace_back(hostunits::RefOf(description, setting.variable), setting.value);
  for (const hostunits::Input& in : unit.inputs) {
    run.inputs.push_back(hostunits::RefOf(description, in.name));
    run.values.push_back(in.value);
  }
  return run;
}

inline fmi2Component Instantiate(testmaster::TestMaster& m, const UnitRun& run, const char* name) {
  return m.Instantiate(name, run.guid, "file://" + run.folder + "/resources/");
}

// The run's settings, set-up and initialisation with the unit's inputs: the first status that
// is not fmi2OK, else fmi2OK.
inline fmi2Status Initialise(testmaster::TestMaster& m, const UnitRun& run, fmi2Component c) {
  fmi2Status status = fmi2OK;
  for (const auto& [vr, value] : run.settings)
    if (status == fmi2OK) status = m.SetInteger(c, vr, value);
  if (status == fmi2OK) status = m.SetupExperiment(c, 0.0);
  if (status == fmi2OK) status = m.EnterInitialization(c);
  if (status == fmi2OK) status = m.SetReals(c, run.inputs, run.values);
  if (status == fmi2OK) status = m.ExitInitialization(c);
  return status;
}

// Instantiated and initialised; null after writing why into `failure`.
inline fmi2Component StartRun(testmaster::TestMaster& m, const UnitRun& run, const char* name,
                              std::string* failure) {
  fmi2Component c = Instantiate(m, run, name);
  if (!c) {
    *failure = std::string(name) + ": fmi2Instantiate gave no instance\n" + m.LogText();
    return nullptr;
  }
  const fmi2Status status = Initialise(m, run, c);
  if (status == fmi2OK) return c;
  *failure = std::string(name) + ": the initialisation answered " + std::to_string(status) + "\n" +
             m.LogText();
  m.FreeInstance(c);
  return nullptr;
}

// Step n of a run of `steps`, then every real variable (and after the last step the
// directional derivative, where the unit has one) into `got`.
inline fmi2Status StepAndRead(testmaster::TestMaster& m, const UnitRun& run, fmi2Component c, int n,
                              int steps, std::vector<double>* got) {
  got->clear();
  fmi2Status status = m.DoStep(c, n * kStep, kStep);
  if (status == fmi2OK) status = m.GetReals(c, run.reals, got);
  if (status == fmi2OK && n == steps - 1 && run.derivative) {
    const fmi2Real seed = 1.0;
    got->push_back(0.0);
    status = m.fmi().fmi2GetDirectionalDerivative(c, &run.output, 1, &run.state0, 1, &seed,
                                                  &got->back());
  }
  return status;
}

inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace exithost
