// Each call of the masters' sequences counts: a unit that answers one of them otherwise than the
// packaged units do fails the README test's checks of its runs with the master's whole sequence,
// and passes them where the replay leaves that call out. The unit is a packaged one with a
// stand-in in the place of one export. And the replay's call log is what a logging proxy between
// the replay and the unit writes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "call_log.h"
#include "master_replay.h"
#include "model_description_reader.h"
#include "readme_figures.h"
#include "readme_text.h"

namespace {

using namespace readme;
using mdreader::Get;

// The unit's own exports, and what the stand-ins need to know of its variables. The replays run
// on this thread one after the other.
testmaster::Fmi2Functions g_unit;
std::set<fmi2ValueReference> g_internal;  // causality "local"
fmi2ValueReference g_trigger = 0, g_reset = 0;
double g_resetValue = 0.0;

using Intercept = void (*)(testmaster::Fmi2Functions*);

// fmi2Error to a read of an internal real.
void RefuseInternalReals(testmaster::Fmi2Functions* f) {
  g_unit = *f;
  f->fmi2GetReal = [](fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real v[]) {
    for (size_t i = 0; i < n; ++i)
      if (g_internal.count(vr[i])) return fmi2Error;
    return g_unit.fmi2GetReal(c, vr, n, v);
  };
}

// fmi2OK with NaN for an internal real.
void NanForInternalReals(testmaster::Fmi2Functions* f) {
  g_unit = *f;
  f->fmi2GetReal = [](fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real v[]) {
    const fmi2Status status = g_unit.fmi2GetReal(c, vr, n, v);
    for (size_t i = 0; i < n; ++i)
      if (g_internal.count(vr[i])) v[i] = NAN;
    return status;
  };
}

void RefuseIntegers(testmaster::Fmi2Functions* f) {
  f->fmi2GetInteger = [](fmi2Component, const fmi2ValueReference[], size_t, fmi2Integer[]) {
    return fmi2Error;
  };
}

// fmi2OK without a text.
void NoTexts(testmaster::Fmi2Functions* f) {
  f->fmi2GetString = [](fmi2Component, const fmi2ValueReference[], size_t n, fmi2String v[]) {
    for (size_t i = 0; i < n; ++i) v[i] = nullptr;
    return fmi2OK;
  };
}

// Setting one variable puts another back to its start value: the run depends on the order of
// the start values.
void SetResetsAnother(testmaster::Fmi2Functions* f) {
  g_unit = *f;
  f->fmi2SetReal = [](fmi2Component c, const fmi2ValueReference vr[], size_t n,
                      const fmi2Real v[]) {
    fmi2Status status = g_unit.fmi2SetReal(c, vr, n, v);
    for (size_t i = 0; i < n && status == fmi2OK; ++i)
      if (vr[i] == g_trigger) status = g_unit.fmi2SetReal(c, &g_reset, 1, &g_resetValue);
    return status;
  };
}

void NotTerminated(testmaster::Fmi2Functions* f) {
  f->fmi2GetBooleanStatus = [](fmi2Component, const fmi2StatusKind, fmi2Boolean* value) {
    *value = fmi2False;
    return fmi2OK;
  };
}

void TerminatedRefused(testmaster::Fmi2Functions* f) {
  f->fmi2GetBooleanStatus = [](fmi2Component, const fmi2StatusKind, fmi2Boolean*) {
    return fmi2Error;
  };
}

MasterSequence WithoutTheRead(const MasterSequence& s) {
  return Without(s, Call::kReadEveryVariable);
}
MasterSequence InTheCommandsOrder(const MasterSequence& s) {
  MasterSequence without = s;
  without.startOrder = StartOrder::kCommand;
  return without;
}
MasterSequence WithoutTheTerminatedQuestion(const MasterSequence& s) {
  MasterSequence without = s;
  without.asksTerminated = false;
  return without;
}

// Torkvale at a stop time its masters' grid misses by an ulp, which it ends with fmi2Discard.
const std::vector<std::string> kDiscardingCommands = {
    "fmusim --interface-type cs --set-stop-time --stop-time 0.35 --output-interval 0.01 "
    "--output-file out.csv build/fmu/Torkvale.fmu",
    "~/fmpy/bin/fmpy simulate build/fmu/Torkvale.fmu --stop-time 0.35 --output-interval 0.01 "
    "--output-file out.csv"};

struct Fault {
  const char* unit;
  Intercept intercept;
  MasterSequence (*leftOut)(const MasterSequence&);  // the sequences without the call it meets
  const char* what;
  bool discards;        // run to the stop time of kDiscardingCommands, else the README's commands
  const char* failure;  // in the first failure of the whole sequences
};

const Fault kFaults[] = {
    {"Torkvale", RefuseInternalReals, WithoutTheRead, "an internal real answers fmi2Error", false,
     "fmusim build/fmu/Torkvale.fmu: reading the Real "},
    {"Torkvale", NanForInternalReals, WithoutTheRead, "an internal real is NaN", false,
     " after the initialization gave nan"},
    {"Torkvale", RefuseIntegers, WithoutTheRead, "an integer answers fmi2Error", false,
     "fmusim build/fmu/Torkvale.fmu: reading the Integer "},
    {"Torkvale", NoTexts, WithoutTheRead, "a string is NULL", false, " gave no text"},
    {"Torkvale", SetResetsAnother, InTheCommandsOrder,
     "setting Engine_load puts Npropshaft back to its start", false, "under the two masters"},
    {"Torkvale", NotTerminated, WithoutTheTerminatedQuestion,
     "fmi2Terminated is false after fmi2Discard", true, "and fmi2Terminated false"},
    {"Torkvale", TerminatedRefused, WithoutTheTerminatedQuestion,
     "fmi2GetBooleanStatus(fmi2Terminated) answers fmi2Error", true,
     "fmi2GetBooleanStatus(fmi2Terminated) after fmi2Discard from t = 0.340000 answered 3"},
};

void LearnTheVariables(const std::string& unit) {
  const mdreader::ModelDescription md = mdreader::ParseModelDescription(
      mdreader::ReadModelDescription(testmaster::FmuArchivePath(unit)));
  g_internal.clear();
  std::map<std::string, const mdreader::ScalarVariable*> named;
  for (const mdreader::ScalarVariable& v : md.variables) {
    named[Get(v.attributes, "name")] = &v;
    if (Get(v.attributes, "causality", "local") == "local")
      g_internal.insert(
          static_cast<fmi2ValueReference>(std::stoul(Get(v.attributes, "valueReference"))));
  }
  // In the README's command Engine_load comes before Npropshaft, in the model description after.
  const auto reference = [&](const char* name) {
    return static_cast<fmi2ValueReference>(
        std::stoul(Get(named.at(name)->attributes, "valueReference")));
  };
  g_trigger = reference("Engine_load");
  g_reset = reference("Npropshaft");
  g_resetValue = std::stod(Get(named.at("Npropshaft")->typeAttributes, "start"));
}

// The README test's checks of the runs under each master: each finishes, logs no error and moves
// every output, and the two masters' runs give the same outputs. The failures they report.
std::vector<std::string> FailuresOfTheChecks(const std::vector<MasterRun>& runs, const Fault& fault,
                                             bool leaveOut) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    std::map<std::string, Series> series;
    for (const MasterRun& run : runs) {
      const MasterSequence sequence = fault.leftOut(SequenceOf(run.master));
      ReplayOptions options;
      options.outputsMove = !fault.discards;
      options.intercept = fault.intercept;
      if (leaveOut) options.sequence = &sequence;
      RunAsTheMaster(run, options, &series[run.master]);
    }
    EXPECT_TRUE(series.at("fmusim").y == series.at("FMPy").y) << "under the two masters";
  }
  std::vector<std::string> failures;
  for (int k = 0; k < results.size(); ++k)
    if (results.GetTestPartResult(k).failed())
      failures.push_back(results.GetTestPartResult(k).message());
  return failures;
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.what; }

class MasterReplay : public testing::TestWithParam<Fault> {};

TEST_P(MasterReplay, EachCallOfTheSequencesMeetsAUnitThatAnswersItOtherwise) {
  const Fault& fault = GetParam();
  SCOPED_TRACE(fault.what);
  LearnTheVariables(fault.unit);
  std::vector<MasterRun> runs;
  if (fault.discards) {
    for (const std::string& command : kDiscardingCommands)
      runs.push_back(ParseMasterCommand(command));
  } else {
    Context context;
    ReadCommands(&context);
    for (const char* master : {"fmusim", "FMPy"})
      runs.push_back(context.commands.at(fault.unit).at(master));
  }
  const std::vector<std::string> whole = FailuresOfTheChecks(runs, fault, false);
  ASSERT_FALSE(whole.empty()) << "the masters' whole sequences let the unit through";
  EXPECT_NE(whole[0].find(fault.failure), std::string::npos) << whole[0];
  const std::vector<std::string> without = FailuresOfTheChecks(runs, fault, true);
  EXPECT_TRUE(without.empty()) << "the call left out, the run still fails: " << without[0];
}

INSTANTIATE_TEST_SUITE_P(Faults, MasterReplay, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) {
                           return std::to_string(info.index);
                         });

// The first line where two logs differ, "" when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
  const std::vector<std::string> x = Lines(a), y = Lines(b);
  for (size_t k = 0; k < std::max(x.size(), y.size()); ++k) {
    const std::string left = k < x.size() ? x[k] : "(end)", right = k < y.size() ? y[k] : "(end)";
    if (left != right) return "line " + std::to_string(k + 1) + ":\n  " + left + "\n  " + right;
  }
  return "";
}

// The replay's call log is the log the proxy between the replay and the unit writes, where the
// unit meets the calls: so a real master's run through the proxy compares with the replay line
// by line. The log carries the masters' times and step sizes to the bit.
TEST(MasterReplayLog, IsWhatTheLoggingProxyWritesOfTheSameCalls) {
  Context context;
  ReadCommands(&context);
  char pattern[] = "/tmp/call-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path logs = pattern;
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
      &logs, [](const fs::path* folder) {
        std::error_code error;
        fs::remove_all(*folder, error);
      });
  for (const char* unit : {"Torkvale", "Quellmark"}) {
    for (const char* master : {"fmusim", "FMPy"}) {
      SCOPED_TRACE(std::string(unit) + " under " + master);
      const MasterRun& run = context.commands.at(unit).at(master);
      const fs::path log = logs / (std::string(unit) + "." + master + ".log");
      ReplayOptions options;
      options.prepare = [&](const fs::path& folder) {
        const fs::path library = folder / "binaries/linux64" / (std::string(unit) + ".so");
        const fs::path own = folder / "own" / library.filename();
        fs::create_directories(own.parent_path());
        fs::rename(library, own);
        fs::copy_file(CALL_LOG_PROXY, library);
        setenv("FMI2_CALL_LOG_UNIT", own.c_str(), 1);
        setenv("FMI2_CALL_LOG", log.c_str(), 1);
      };
      const Replay replay = ReplayCommand(run, options);
      ASSERT_TRUE(replay.finished) << replay.failure;
      const std::string proxyLog = ReadFile(log);
      EXPECT_EQ(FirstDifference(replay.callLog, proxyLog), "");
      long n = 0;
      for (const std::string& line : Lines(proxyLog)) {
        if (!StartsWith(line, "fmi2DoStep ")) continue;
        const std::vector<std::string> fields = Words(line);
        const double t = std::strtod(fields[1].c_str() + fields[1].find('=') + 1, nullptr);
        const double h = std::strtod(fields[2].c_str() + fields[2].find('=') + 1, nullptr);
        const double tn = double(n) * run.outputInterval;
        EXPECT_EQ(t, tn) << line;
        EXPECT_EQ(h, double(n + 1) * run.outputInterval - tn) << line;
        ++n;
      }
      EXPECT_EQ(n, std::lround(run.stopTime / run.outputInterval));
    }
  }
  unsetenv("FMI2_CALL_LOG_UNIT");
  unsetenv("FMI2_CALL_LOG");
}

// Each of the 34 exports made once through the proxy: the log has its line, in the order of the
// calls, with the answer the caller got.
TEST(MasterReplayLog, TheProxyPassesOnEveryExportAndLogsItsAnswer) {
  testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Quellmark"));
  const fs::path library = fmu.LibraryPath("Quellmark");
  const fs::path own = fs::path(fmu.folder) / "own" / library.filename();
  const fs::path log = fs::path(fmu.folder) / "calls.log";
  fs::create_directories(own.parent_path());
  fs::rename(library, own);
  fs::copy_file(CALL_LOG_PROXY, library);
  setenv("FMI2_CALL_LOG_UNIT", own.c_str(), 1);
  setenv("FMI2_CALL_LOG", log.c_str(), 1);
  testmaster::TestMaster master(library.string());
  const testmaster::Fmi2Functions& f = master.fmi();
  std::vector<std::pair<std::string, std::string>> made;  // each call and its answer
  const auto call = [&](const char* name, fmi2Status status) {
    made.emplace_back(name, calllog::StatusName(status));
  };
  made.emplace_back("fmi2GetTypesPlatform", calllog::Text(f.fmi2GetTypesPlatform()));
  made.emplace_back("fmi2GetVersion", calllog::Text(f.fmi2GetVersion()));
  fmi2Component c =
      f.fmi2Instantiate("proxy", fmi2CoSimulation, fmu.RootAttribute("guid").c_str(),
                        fmu.ResourcesUri().c_str(), master.callbacks(), fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  made.emplace_back("fmi2Instantiate", "instance");
  const fmi2ValueReference input = 536870912, output = 1073741824, integer = 2684354561;
  fmi2Real real = 0.5, derivative = 0.0;
  fmi2Integer whole = 5, order = 1;
  fmi2Boolean boolean = fmi2False;
  fmi2String text = "";
  fmi2Status status = fmi2OK;
  call("fmi2SetDebugLogging", f.fmi2SetDebugLogging(c, fmi2False, 0, nullptr));
  call("fmi2SetReal", f.fmi2SetReal(c, &input, 1, &real));
  call("fmi2SetInteger", f.fmi2SetInteger(c, &integer, 1, &whole));
  call("fmi2SetBoolean", f.fmi2SetBoolean(c, nullptr, 0, &boolean));
  call("fmi2SetString", f.fmi2SetString(c, nullptr, 0, &text));
  call("fmi2SetupExperiment", f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  call("fmi2EnterInitializationMode", f.fmi2EnterInitializationMode(c));
  call("fmi2ExitInitializationMode", f.fmi2ExitInitializationMode(c));
  call("fmi2SetRealInputDerivatives", f.fmi2SetRealInputDerivatives(c, &input, 1, &order, &real));
  call("fmi2DoStep", f.fmi2DoStep(c, 0.0, 0.01, fmi2True));
  call("fmi2GetReal", f.fmi2GetReal(c, &output, 1, &real));
  call("fmi2GetInteger", f.fmi2GetInteger(c, &integer, 1, &whole));
  call("fmi2GetBoolean", f.fmi2GetBoolean(c, nullptr, 0, &boolean));
  call("fmi2GetString", f.fmi2GetString(c, nullptr, 0, &text));
  call("fmi2GetRealOutputDerivatives",
       f.fmi2GetRealOutputDerivatives(c, &output, 1, &order, &derivative));
  call("fmi2GetDirectionalDerivative",
       f.fmi2GetDirectionalDerivative(c, &output, 1, &input, 1, &real, &derivative));
  fmi2FMUstate state = nullptr, restored = nullptr;
  size_t size = 0;
  call("fmi2GetFMUstate", f.fmi2GetFMUstate(c, &state));
  call("fmi2SerializedFMUstateSize", f.fmi2SerializedFMUstateSize(c, state, &size));
  std::vector<fmi2Byte> bytes(size);
  call("fmi2SerializeFMUstate", f.fmi2SerializeFMUstate(c, state, bytes.data(), size));
  call("fmi2DeSerializeFMUstate", f.fmi2DeSerializeFMUstate(c, bytes.data(), size, &restored));
  call("fmi2SetFMUstate", f.fmi2SetFMUstate(c, restored));
  call("fmi2FreeFMUstate", f.fmi2FreeFMUstate(c, &state));
  call("fmi2FreeFMUstate", f.fmi2FreeFMUstate(c, &restored));
  call("fmi2CancelStep", f.fmi2CancelStep(c));
  call("fmi2GetStatus", f.fmi2GetStatus(c, fmi2DoStepStatus, &status));
  call("fmi2GetRealStatus", f.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real));
  call("fmi2GetIntegerStatus", f.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &whole));
  call("fmi2GetBooleanStatus", f.fmi2GetBooleanStatus(c, fmi2Terminated, &boolean));
  call("fmi2GetStringStatus", f.fmi2GetStringStatus(c, fmi2PendingStatus, &text));
  call("fmi2Terminate", f.fmi2Terminate(c));
  call("fmi2Reset", f.fmi2Reset(c));
  f.fmi2FreeInstance(c);
  made.emplace_back("fmi2FreeInstance", "void");
  unsetenv("FMI2_CALL_LOG_UNIT");
  unsetenv("FMI2_CALL_LOG");

  std::set<std::string> exports;
  for (const auto& [name, answer] : made) exports.insert(name);
  EXPECT_EQ(exports.size(), 34u);
  const std::vector<std::string> lines = Lines(ReadFile(log));
  ASSERT_EQ(lines.size(), made.size()) << ReadFile(log);
  for (size_t k = 0; k < made.size(); ++k) {
    EXPECT_TRUE(StartsWith(lines[k], made[k].first + " ")) << lines[k];
    const std::string end = " -> " + made[k].second;
    EXPECT_EQ(lines[k].substr(lines[k].size() - std::min(lines[k].size(), end.size())), end)
        << lines[k];
  }
}

}  // namespace
