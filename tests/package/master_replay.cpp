/*
 * Replays one master command against an FMU and records what comes back. The command's master
 * picks a row of calls from a table; the replay unpacks the package, parses its model description,
 * loads the library and then walks the row, stopping at the first call that fails. Small lambdas
 * share the component, the parsed description and the replay being filled, and a false return from
 * one of them ends the walk. The instance is freed and the logs are copied after the walk whether
 * or not it succeeded. A wrapper turns the result into test expectations.
 */
#include "master_replay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "model_description_reader.h"

namespace readme {
namespace {

using mdreader::Get;

// The number after the braces is how many calls the row holds and must match the list. Entries
// past it are zero, which is kInstantiate, so a count too large for FMPy's six calls would
// instantiate again.
constexpr MasterSequence kSequences[] = {
    {"fmusim",
     {Call::kInstantiate, Call::kStartValues, Call::kSetupExperiment, Call::kEnterInitialization,
      Call::kInputsAtStart, Call::kExitInitialization, Call::kReadEveryVariable, Call::kSteps},
     8,
     Passed::kWithItsOption,
     Passed::kWithItsOption,
     StartOrder::kCommand,
     true},
    {"FMPy",
     {Call::kInstantiate, Call::kSetupExperiment, Call::kStartValues, Call::kEnterInitialization,
      Call::kExitInitialization, Call::kSteps},
     6,
     Passed::kAlways,
     Passed::kAlways,
     StartOrder::kModelDescription,
     true},
};

// A communication point this close to the stop time is the stop time to the master: a step of
// that length is not made.
constexpr double kRounding = 1e-9;  // of the output interval

fmi2ValueReference ReferenceOf(const mdreader::ScalarVariable& v) {
  return static_cast<fmi2ValueReference>(std::stoul(Get(v.attributes, "valueReference")));
}

// The command's start values in the order the master sets them. In the model description's
// order a variable named twice is set once, to its last value; a name the model description does
// not declare comes last, where the replay refuses it.
std::vector<std::pair<std::string, std::string>> InSettingOrder(
    const std::vector<std::pair<std::string, std::string>>& values,
    const mdreader::ModelDescription& md, StartOrder order) {
  if (order == StartOrder::kCommand) return values;
  std::vector<std::pair<std::string, std::string>> ordered;
  // A later match overwrites an earlier one, so the last value wins, and nullptr means the command
  // does not name the variable. With a=1, b=2, a=3 and the model description's order b, a, the
  // result is b=2, a=3.
  const auto lastValueOf = [&](const std::string& name) {
    const std::string* value = nullptr;
    for (const auto& [n, x] : values)
      if (n == name) value = &x;
    return value;
  };
  std::set<std::string> declared;
  for (const auto& v : md.variables) {
    const std::string name = Get(v.attributes, "name");
    declared.insert(name);
    if (const std::string* value = lastValueOf(name)) ordered.emplace_back(name, *value);
  }
  for (const auto& [name, value] : values)
    if (!declared.count(name)) ordered.emplace_back(name, value);
  return ordered;
}

}  // namespace

// The reference points into the static table, so it stays valid for the whole program. An unknown
// master throws.
const MasterSequence& SequenceOf(const std::string& master) {
  for (const MasterSequence& sequence : kSequences)
    if (master == sequence.master) return sequence;
  throw std::invalid_argument("no master " + master);
}

// Works on a copy, so the table row stays as it is. The kept calls move down and entries past the
// new count are leftovers: fmusim without kReadEveryVariable has count 7, with kSteps at index 6
// and a stale kSteps at index 7.
MasterSequence Without(const MasterSequence& sequence, Call call) {
  MasterSequence without = sequence;
  without.count = 0;
  for (int k = 0; k < sequence.count; ++k)
    if (sequence.calls[k] != call) without.calls[without.count++] = sequence.calls[k];
  return without;
}

double NextPoint(double start, long n, double interval, double stop) {
  // Computed from the start and not by adding to the last time, so rounding errors do not pile up
  // over a long run. From 0 with interval 0.1 and stop 0.25, n = 1 gives 0.2, and n = 2 gives 0.3,
  // which is cut to 0.25.
  const double next = start + static_cast<double>(n + 1) * interval;
  return next - stop > kRounding * interval ? stop : next;
}

// Also true when t lies past the stop time. With an interval of 0.01 the remaining distance may be
// up to 1e-11.
bool Reached(double t, double stop, double interval) { return stop - t <= kRounding * interval; }

Replay ReplayCommand(const MasterRun& run, const ReplayOptions& options) {
  Replay replay;
  Series& series = replay.series;
  const MasterSequence& sequence = options.sequence ? *options.sequence : SequenceOf(run.master);
  // Expects a path that begins with build/, which is replaced by the build folder:
  // build/fmu/Torkvale.fmu becomes fmu/Torkvale.fmu below PROJECT_BUILD.
  const fs::path fmuPath = fs::path(PROJECT_BUILD) / run.fmu.substr(std::string("build/").size());
  testmaster::ExtractedFmu fmu(fmuPath.string());
  // Parsed before prepare runs, so changes prepare makes in the folder do not reach md.
  const mdreader::ModelDescription md = mdreader::ParseModelDescription(fmu.modelDescription);
  if (options.prepare) options.prepare(fmu.folder);
  testmaster::TestMaster master(fmu.LibraryPath(Get(md.coSimulation, "modelIdentifier")));
  master.SetTracing(true);
  if (options.intercept) options.intercept(&master.exports());

  const double start = std::stod(Get(md.defaultExperiment, "startTime", "0"));
  const std::string defaultTolerance = Get(md.defaultExperiment, "tolerance");
  // A NaN run.tolerance means the command gave none. Under kAlways the command's tolerance is
  // ignored and the default experiment's is passed if it has one. Without a tolerance, 0.0 goes
  // along with a false flag.
  const bool passesTolerance = sequence.tolerance == Passed::kAlways ? !defaultTolerance.empty()
                                                                     : !std::isnan(run.tolerance);
  const double tolerance = sequence.tolerance == Passed::kAlways
                               ? (passesTolerance ? std::stod(defaultTolerance) : 0.0)
                               : (passesTolerance ? run.tolerance : 0.0);
  // Decides just whether the unit is told the stop time; the stepping ends at run.stopTime either
  // way.
  const bool passesStopTime = sequence.stopTime == Passed::kAlways || run.setStopTime;

  std::vector<const mdreader::ScalarVariable*> outputs;
  for (const auto& v : md.variables)
    if (Get(v.attributes, "causality") == "output") outputs.push_back(&v);

  fmi2Component c = nullptr;
  // Keeps the first failure with the log as it stood then, and returns false so that callers can
  // fail and leave in one statement.
  const auto fail = [&](const std::string& what) {
    if (replay.failure.empty()) replay.failure = what + "\n" + master.LogText();
    return false;
  };
  // Anything but fmi2OK fails, fmi2Warning included. The status appears as its number, so
  // fmi2Error reads "answered 3".
  const auto ok = [&](fmi2Status status, const std::string& call) {
    return status == fmi2OK || fail(call + " answered " + std::to_string(status));
  };
  const auto setStartValues = [&] {
    for (const auto& [name, value] : InSettingOrder(run.startValues, md, sequence.startOrder)) {
      const mdreader::ScalarVariable* variable = nullptr;
      for (const auto& v : md.variables)
        if (Get(v.attributes, "name") == name) variable = &v;
      if (!variable) return fail(run.fmu + " has no variable " + name);
      const std::string causality = Get(variable->attributes, "causality", "local");
      if (causality != "input" && causality != "parameter")
        return fail(name + " is " + causality + ": no start value of it is taken");
      char* end = nullptr;
      const double number = std::strtod(value.c_str(), &end);
      if (*end != '\0') return fail(name + " " + value + " is not a number");
      // Stays fmi2Error when no setter fits, so a Boolean, a String or an Integer given as 2.5 is
      // refused without a call to the unit.
      fmi2Status status = fmi2Error;
      if (variable->type == "Real")
        status = master.SetReal(c, ReferenceOf(*variable), number);
      else if (variable->type == "Integer" && number == std::floor(number))
        status = master.SetInteger(c, ReferenceOf(*variable), static_cast<int>(number));
      if (!ok(status, "the start value " + name + " = " + value)) return false;
    }
    return true;
  };
  // Every declared variable, one a call, the reals finite and the texts there.
  const auto readEveryVariable = [&] {
    // The type is the outer loop, so the variables are walked once per type to get the Reals
    // first. Variables of other types are passed over.
    for (const char* type : {"Real", "Integer", "Boolean", "String"}) {
      for (const mdreader::ScalarVariable& v : md.variables) {
        if (v.type != type) continue;
        const fmi2ValueReference vr = ReferenceOf(v);
        const std::string what =
            "reading the " + v.type + " " + Get(v.attributes, "name") + " after the initialization";
        fmi2Status status = fmi2Error;
        // These defaults pass the checks below, so just the value of the type that was read can
        // fail them.
        double real = 0.0;
        int integer = 0;
        bool boolean = false;
        fmi2String text = "";
        if (v.type == "Real") status = master.GetReal(c, vr, &real);
        if (v.type == "Integer") status = master.GetInteger(c, vr, &integer);
        if (v.type == "Boolean") status = master.GetBoolean(c, vr, &boolean);
        if (v.type == "String") status = master.GetString(c, vr, &text);
        if (!ok(status, what)) return false;
        if (!std::isfinite(real)) return fail(what + " gave " + std::to_string(real));
        if (!text) return fail(what + " gave no text");
      }
    }
    return true;
  };
  // The outputs at the master's time; false once one cannot be read or is not finite.
  const auto read = [&](double t) {
    series.t.push_back(t);
    for (const mdreader::ScalarVariable* output : outputs) {
      // Starts as NaN so that a unit answering fmi2OK without writing a value is caught by the
      // finite check.
      double y = NAN;
      const std::string name = Get(output->attributes, "name");
      if (!ok(master.GetReal(c, ReferenceOf(*output), &y), "reading " + name)) return false;
      if (!std::isfinite(y)) return fail(name + " = " + std::to_string(y));
      series.y[name].push_back(y);
    }
    return true;
  };
  // A step the unit cut short: the master asks whether the unit has ended the run and goes on
  // from the last successful time.
  const auto afterDiscard = [&](double* t) {
    const std::string at = " from t = " + std::to_string(*t);
    if (sequence.asksTerminated) {
      bool terminated = false;
      if (!ok(master.GetBooleanStatus(c, fmi2Terminated, &terminated),
              "fmi2GetBooleanStatus(fmi2Terminated) after fmi2Discard" + at))
        return false;
      if (!terminated) return fail("fmi2Discard" + at + " and fmi2Terminated false: a failed step");
    }
    // NaN compares false, so a time the unit left unwritten counts as no progress below. Requiring
    // progress also keeps the step loop from repeating the same time.
    double last = NAN;
    if (!ok(master.GetRealStatus(c, fmi2LastSuccessfulTime, &last),
            "fmi2GetRealStatus after fmi2Discard" + at))
      return false;
    if (!(last > *t)) return fail("fmi2Discard" + at + " without progress");
    *t = last;
    return true;
  };
  const auto steps = [&] {
    double t = start;
    if (!read(t)) return false;
    // Checked before the first step, so a run whose stop time is its start time reads the outputs
    // once and finishes.
    for (long n = 0; !Reached(t, run.stopTime, run.outputInterval); ++n) {
      const double next = NextPoint(start, n, run.outputInterval, run.stopTime);
      const fmi2Status status = master.DoStep(c, t, next - t);
      if (status == fmi2Discard) {
        if (!afterDiscard(&t) || !read(t)) return false;
        if (sequence.asksTerminated) return true;  // the unit has ended the run
        // n still advances, so the next step runs from the last successful time to the following
        // grid point. With interval 1, a step from 0 cut short at 0.4 is followed by one of length
        // 1.6 to 2, if the stop time allows.
        continue;
      }
      if (!ok(status, "fmi2DoStep from t = " + std::to_string(t))) return false;
      t = next;
      if (!read(t)) return false;
    }
    return true;
  };

  // A sequence without kSteps leaves finished false and failure empty.
  bool going = true;
  for (int k = 0; going && k < sequence.count; ++k) {
    switch (sequence.calls[k]) {
      case Call::kInstantiate:
        c = master.Instantiate("readme", Get(md.root, "guid"), fmu.ResourcesUri(),
                               options.loggingOn);
        going = replay.instantiated = c != nullptr || fail("fmi2Instantiate answered NULL");
        break;
      case Call::kStartValues:
        going = setStartValues();
        break;
      case Call::kSetupExperiment:
        going = ok(master.SetupExperiment(c, start, passesStopTime, run.stopTime, passesTolerance,
                                          tolerance),
                   "fmi2SetupExperiment");
        break;
      case Call::kEnterInitialization:
        going = ok(master.EnterInitialization(c), "fmi2EnterInitializationMode");
        break;
      case Call::kInputsAtStart:
        break;  // the README's commands give no input file
      case Call::kExitInitialization:
        going = replay.initialised = ok(master.ExitInitialization(c), "fmi2ExitInitializationMode");
        break;
      case Call::kReadEveryVariable:
        going = readEveryVariable();
        break;
      case Call::kSteps:
        going = replay.finished = steps();
        break;
    }
  }
  // Terminate is called after a finished run, including one the unit ended itself, and a bad
  // answer takes finished back.
  if (replay.finished) replay.finished = ok(master.Terminate(c), "fmi2Terminate");
  // The instance is freed after a failed call too; c is null if instantiation failed or was not in
  // the sequence.
  if (c) master.FreeInstance(c);
  // Taken after the instance is freed, so that what is logged during freeing is included.
  series.log = master.log();
  series.calls = master.calls();
  replay.callLog = master.CallLogText();
  return replay;
}

void RunAsTheMaster(const MasterRun& run, const ReplayOptions& options, Series* series) {
  // The expectations do not stop the function, so a failed replay still hands over the series it
  // collected and gets the remaining checks.
  Replay replay = ReplayCommand(run, options);
  EXPECT_TRUE(replay.finished) << run.master << " " << run.fmu << ": " << replay.failure;
  *series = std::move(replay.series);
  if (options.outputsMove) {
    // Covers the outputs that were read at least once; an output with a single distinct value
    // fails.
    for (const auto& [name, values] : series->y)
      EXPECT_GT(std::set<double>(values.begin(), values.end()).size(), 1u)
          << run.fmu << ": " << name << " does not move";
  }
  // Counts error and fatal records; warnings and discards in the log do not fail the run.
  size_t errors = 0;
  for (const testmaster::LogRecord& record : series->log)
    errors += record.status == fmi2Error || record.status == fmi2Fatal;
  EXPECT_EQ(errors, 0u) << run.fmu;
}

}  // namespace readme
