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
#include <set>
#include <string>
#include <vector>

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
  fs::remove_all(logs);
}

}  // namespace
