// The commands of the README as a user meets them, read from README.md itself: every command of
// its code blocks either runs here as written, in a folder that links the tree's top level with
// this build as its build/, or is one that this test cannot run, each named below with the
// reason and each still in the README. A master's command (fmusim, FMPy) is checked against the
// package it names and run as that master runs it, through the test master: its options are the
// master's, its start values name settable variables of the model description, every step
// succeeds and every output moves. What the README says these runs show is held against them
// (readme_figures.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_output.h"
#include "model_description_reader.h"
#include "master_replay.h"
#include "readme_figures.h"
#include "readme_text.h"

namespace {

using namespace readme;

// The commands this test does not run, and why.
const std::map<std::string, std::string> kNotRunHere = {
    {"./scripts/setup.sh", "installs the Debian packages and builds: what this test runs in"},
    {"./scripts/test.sh", "the whole test suite, this test included"},
    {"CMAKE_BUILD_PARALLEL_LEVEL=4 CTEST_PARALLEL_LEVEL=4 ./scripts/test.sh",
     "the whole test suite, this test included"},
    {"ctest --test-dir build -L torkvale", "runs tests of this suite"},
    {"FUZZ_SECONDS=600 ./scripts/sanitize.sh", "the sanitizer build and ten minutes of fuzzing"},
    {"sudo apt-get install -y python3-venv", "installs a Debian package"},
    {"python3 -m venv ~/fmpy", "part of the installation of FMPy"},
    {"~/fmpy/bin/pip install fmpy==0.3.30", "installs FMPy from PyPI"},
    {"/usr/bin/python3 bench/lsoda/odepack_counts.py",
     "needs python3-scipy, which neither the build nor the tests use"},
};

// A command that runs the suite, its build or a benchmark: never run here, listed or not (a
// changed one is reported by the list's check instead).
bool RunsTheSuite(const std::string& command) {
  for (const char* part : {"scripts/setup.sh", "scripts/test.sh", "scripts/sanitize.sh",
                           "scripts/build.sh", "bench/run.sh"})
    if (command.find(part) != std::string::npos) return true;
  return StartsWith(command, "ctest ") && command.find("--print-labels") == std::string::npos;
}

// A fresh folder that links the tree's top level, with this build as its build/, so that a
// command runs as written from the tree and writes its files there.
class Tree {
 public:
  Tree() {
    char pattern[] = "/tmp/readme-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a temporary folder");
    folder_ = pattern;
    for (const fs::directory_entry& entry : fs::directory_iterator(PROJECT_SOURCE))
      if (entry.path().filename() != "build")
        fs::create_symlink(entry.path(), folder_ / entry.path().filename());
    fs::create_symlink(PROJECT_BUILD, folder_ / "build");
  }
  ~Tree() {
    std::error_code error;
    fs::remove_all(folder_, error);  // the links, not what they point to
  }
  const fs::path& folder() const { return folder_; }

  // Runs the command with sh in the copy; its output lines, false when it fails.
  bool Run(const std::string& command, std::vector<std::string>* lines) const {
    std::string quoted;
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return CommandLines("cd '" + folder_.string() + "' && timeout 600 sh -c '" + quoted + "'",
                        lines);
  }

 private:
  fs::path folder_;
};

// The labels the README lists: the backquoted words from "The labels are" to "CTest lists
// them", and the name of every benchmark beside `bench` where the build has the benchmarks
// (without Google Benchmark it has none).
std::set<std::string> ReadmeLabels(bool benchmarks) {
  const std::string readme = Readme();
  const size_t from = readme.find("The labels are ");
  const size_t to = readme.find("CTest lists them", from);
  std::set<std::string> labels;
  if (from == std::string::npos || to == std::string::npos) return labels;
  const std::string list = readme.substr(from, to - from);
  for (size_t open = list.find('`'); open != std::string::npos;) {
    const size_t close = list.find('`', open + 1);
    if (close == std::string::npos) break;
    labels.insert(list.substr(open + 1, close - open - 1));
    open = list.find('`', close + 1);
  }
  if (!benchmarks) {
    labels.erase("bench");
    return labels;
  }
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(PROJECT_SOURCE) / "bench"))
    if (fs::exists(entry.path() / "CMakeLists.txt"))
      labels.insert(entry.path().filename().string());
  return labels;
}

// The checks of a command's result beyond its exit status.
void CheckResult(const Tree& tree, const std::string& command,
                 const std::vector<std::string>& output) {
  if (command == "ctest --test-dir build --print-labels") {
    std::set<std::string> labels;
    bool listing = false;
    for (const std::string& line : output) {
      if (line == "All Labels:") listing = true;
      if (listing && StartsWith(line, "  ")) labels.insert(Words(line).front());
    }
    EXPECT_EQ(labels, ReadmeLabels(labels.count("bench") > 0))
        << "the labels of the README against CTest's";
  }
  if (StartsWith(command, "./build/tests/vehicle_run ")) {
    const std::vector<std::string> words = Words(command);
    const std::vector<std::string> rows = Lines(ReadFile(tree.folder() / words.back()));
    ASSERT_FALSE(rows.empty()) << command << " wrote no " << words.back();
    EXPECT_TRUE(StartsWith(rows[0], "time,Rydmoor.Clutch_action,")) << rows[0];
    double stop = 70.0;
    for (size_t k = 0; k + 1 < words.size(); ++k)
      if (words[k] == "--stop-time") stop = std::stod(words[k + 1]);
    // t = 0 and every 0.01 s after it.
    EXPECT_EQ(rows.size(), 2 + static_cast<size_t>(std::lround(stop / 0.01)));
    const auto commas = [](const std::string& row) {
      return std::count(row.begin(), row.end(), ',');
    };
    for (const std::string& row : rows) EXPECT_EQ(commas(row), commas(rows[0])) << row;
    // What the README says the run shows.
    Context context;
    ReadCommands(&context);
    context.vehicle = ReadCsv(tree.folder() / words.back());
    context.vehicleCommand = command;
    HoldStatements(Runs::kVehicle, context);
  }
}

TEST(ReadmeCommands, EveryCommandNotRunHereIsStillInTheReadme) {
  const std::vector<std::string> commands = ReadmeCommands();
  const std::set<std::string> present(commands.begin(), commands.end());
  for (const auto& [command, reason] : kNotRunHere)
    EXPECT_TRUE(present.count(command))
        << "the README no longer has \"" << command << "\": say here why its new form is not run ("
        << reason << "), or let it run";
  for (const std::string& command : commands)
    EXPECT_TRUE(kNotRunHere.count(command) || !RunsTheSuite(command))
        << "\"" << command << "\" runs the suite, its build or a benchmark: list it above";
}

TEST(ReadmeCommands, EveryOtherCommandRunsAsWritten) {
  const std::vector<std::string> commands = ReadmeCommands();
  ASSERT_FALSE(commands.empty());
  const Tree tree;
  int ran = 0;
  for (const std::string& command : commands) {
    if (kNotRunHere.count(command) || IsMasterCommand(command) || RunsTheSuite(command)) continue;
    SCOPED_TRACE(command);
    std::vector<std::string> output;
    EXPECT_TRUE(tree.Run(command, &output)) << [&] {
      std::string text;
      for (const std::string& line : output) text += line + "\n";
      return text;
    }();
    CheckResult(tree, command, output);
    ++ran;
  }
  EXPECT_GT(ran, 0);
}

// The calls of a replay are those of the command's master: fmusim sets the start values before
// fmi2SetupExperiment and passes a tolerance and a stop time only with their options, FMPy passes
// the stop time and the default experiment's tolerance and sets the start values after it; both
// then step from t0 + n h to t0 + (n + 1) h, the last step to the stop time.
void ExpectTheMastersCalls(const MasterRun& run, const Series& series) {
  const std::vector<testmaster::CallRecord>& calls = series.calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].name, "fmi2Instantiate");
  size_t setup = calls.size(), enter = calls.size(), exit = calls.size();
  std::vector<size_t> sets, steps;
  for (size_t k = 0; k < calls.size(); ++k) {
    const std::string& name = calls[k].name;
    if (name == "fmi2SetupExperiment") setup = k;
    if (name == "fmi2EnterInitializationMode") enter = k;
    if (name == "fmi2ExitInitializationMode") exit = k;
    if (name == "fmi2SetReal" || name == "fmi2SetInteger") sets.push_back(k);
    if (name == "fmi2DoStep") steps.push_back(k);
  }
  ASSERT_LT(setup, enter);
  ASSERT_LT(enter, exit);
  EXPECT_EQ(sets.size(), run.startValues.size());
  for (size_t k : sets) {
    if (run.master == "fmusim")
      EXPECT_LT(k, setup) << "fmusim sets the start values before fmi2SetupExperiment";
    else
      EXPECT_TRUE(setup < k && k < enter) << "FMPy sets them after fmi2SetupExperiment";
  }
  const mdreader::ModelDescription md = mdreader::ParseModelDescription(
      mdreader::ReadModelDescription((fs::path(PROJECT_BUILD) / run.fmu.substr(6)).string()));
  const double t0 = std::stod(mdreader::Get(md.defaultExperiment, "startTime", "0"));
  const std::vector<double>& experiment = calls[setup].numbers;
  ASSERT_EQ(experiment.size(), 5u);
  const bool fmusim = run.master == "fmusim";
  const std::string defaultTolerance = mdreader::Get(md.defaultExperiment, "tolerance");
  const bool tolerance = fmusim ? !std::isnan(run.tolerance) : !defaultTolerance.empty();
  EXPECT_EQ(experiment[0], double(tolerance)) << "a tolerance";
  if (tolerance) {
    EXPECT_EQ(experiment[1], fmusim ? run.tolerance : std::stod(defaultTolerance));
  }
  EXPECT_EQ(experiment[2], t0) << "the start time";
  EXPECT_EQ(experiment[3], double(!fmusim || run.setStopTime)) << "a stop time";
  if (experiment[3] != 0.0) {
    EXPECT_EQ(experiment[4], run.stopTime);
  }
  // The steps, the last one cut to the stop time where the grid goes beyond it.
  const double h = run.outputInterval;
  ASSERT_EQ(steps.size(), size_t(std::lround((run.stopTime - t0) / h)));
  for (size_t n = 0; n < steps.size(); ++n) {
    ASSERT_GT(steps[n], exit);
    const std::vector<double>& step = calls[steps[n]].numbers;
    const double from = t0 + double(n) * h;
    double to = t0 + double(n + 1) * h;
    if (n + 1 == steps.size() && to > run.stopTime && to - run.stopTime > 1e-9 * h)
      to = run.stopTime;
    EXPECT_EQ(step[0], from) << "step " << n;
    EXPECT_EQ(step[1], to - from) << "step " << n << " from t = " << from;
  }
  EXPECT_LE(std::fabs(series.t.back() - run.stopTime), 1e-9 * h) << "the run ends at the stop time";
}

// Both masters' commands for every package, each run as its master runs it, and what the
// README says those runs show.
TEST(ReadmeCommands, MasterCommandsRunEveryPackageAndMoveEveryOutput) {
  Context context;
  // Run one after the other in one folder, as a user does, no command overwrites what another
  // wrote.
  std::set<std::string> written;
  for (const std::string& command : ReadmeCommands()) {
    if (!IsMasterCommand(command)) continue;
    SCOPED_TRACE(command);
    const MasterRun run = ParseMasterCommand(command);
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(written.insert(run.outputFile).second)
        << run.outputFile << " is written by another command too";
    const std::string unit = UnitOf(run);
    EXPECT_EQ(context.commands[unit].count(run.master), 0u) << "a second command of " << unit;
    context.commands[unit][run.master] = run;
    RunAsTheMaster(run, {}, &context.masters[unit][run.master]);
  }
  for (const char* unit : {"Rydmoor", "Torkvale", "Quellmark", "Ostrand"}) {
    std::set<std::string> masters;
    for (const auto& [master, run] : context.commands[unit]) masters.insert(master);
    EXPECT_EQ(masters, (std::set<std::string>{"FMPy", "fmusim"})) << unit;
  }
  ASSERT_FALSE(HasFailure());
  // The two masters' runs of a unit differ only in the tolerance FMPy passes, which only
  // Quellmark follows.
  for (const auto& [unit, runs] : context.masters) {
    const MasterRun& a = context.commands[unit]["fmusim"];
    const MasterRun& b = context.commands[unit]["FMPy"];
    EXPECT_EQ(a.startValues, b.startValues) << unit;
    EXPECT_EQ(a.stopTime, b.stopTime) << unit;
    EXPECT_EQ(a.outputInterval, b.outputInterval) << unit;
    if (unit != "Quellmark") {
      EXPECT_TRUE(runs.at("fmusim").y == runs.at("FMPy").y) << unit << " under the two masters";
    }
  }
  for (const auto& [unit, runs] : context.masters)
    for (const auto& [master, series] : runs) {
      SCOPED_TRACE(unit + " under " + master);
      ExpectTheMastersCalls(context.commands[unit][master], series);
    }
  HoldStatements(Runs::kMasters, context);
}

// fmusim given the stop time (--set-stop-time), and FMPy, which always gives it, at a stop time
// that their grid misses by an ulp (35 x 0.01 is 0.35000000000000003): the last step ends beyond
// the stop time by that ulp, the unit cuts it short with fmi2Discard, the master asks whether the
// unit has ended the run (fmi2Terminated, true) and ends it at the last successful time, which is
// the stop time.
TEST(ReadmeCommands, ReplayTakesTheLastSuccessfulTimeAfterADiscard) {
  for (const char* unit : {"Rydmoor", "Torkvale"}) {
    for (const std::string& command :
         {std::string("fmusim --interface-type cs --set-stop-time --stop-time 0.35 "
                      "--output-interval 0.01 --output-file out.csv build/fmu/") +
              unit + ".fmu",
          std::string("~/fmpy/bin/fmpy simulate build/fmu/") + unit +
              ".fmu --stop-time 0.35 --output-interval 0.01 --output-file out.csv"}) {
      SCOPED_TRACE(command);
      const MasterRun run = ParseMasterCommand(command);
      ASSERT_EQ(run.error, "");
      ASSERT_GT(35 * 0.01, 0.35);
      Series series;
      ReplayOptions options;
      options.outputsMove = false;
      RunAsTheMaster(run, options, &series);
      ExpectTheMastersCalls(run, series);
      std::vector<std::string> after;
      for (size_t k = series.calls.size(); k-- > 0 && series.calls[k].name != "fmi2DoStep";)
        after.insert(after.begin(), series.calls[k].name);
      ASSERT_GE(after.size(), 2u);
      EXPECT_EQ(after[0], "fmi2GetBooleanStatus");
      EXPECT_EQ(after[1], "fmi2GetRealStatus");
      EXPECT_EQ(series.t.back(), 0.35);
      EXPECT_EQ(series.t.size(), 36u);
      bool warned = false;
      for (const testmaster::LogRecord& record : series.log)
        warned =
            warned || (record.status == fmi2Warning &&
                       record.message.find("Going beyond the final time") != std::string::npos);
      EXPECT_TRUE(warned);
    }
  }
}

// fmusim's options for fmi2SetupExperiment: a tolerance with --tolerance, the stop time with
// --set-stop-time, each passed alone or together.
TEST(ReadmeCommands, ReplayPassesWhatFmusimsOptionsGive) {
  for (const char* options :
       {"--tolerance 1e-06", "--set-stop-time", "--tolerance 1e-06 --set-stop-time"}) {
    SCOPED_TRACE(options);
    const MasterRun run = ParseMasterCommand(
        std::string("fmusim --interface-type cs ") + options +
        " --stop-time 0.1 --output-interval 0.01 --output-file out.csv --start-value steerAngle "
        "0.5 build/fmu/Quellmark.fmu");
    ASSERT_EQ(run.error, "");
    Series series;
    ReplayOptions replay;
    replay.outputsMove = false;
    RunAsTheMaster(run, replay, &series);
    ExpectTheMastersCalls(run, series);
  }
}

// A benchmark that the README names is one of bench/.
TEST(ReadmeCommands, EveryBenchmarkNamedExists) {
  const std::string readme = Readme();
  int named = 0;
  for (size_t at = readme.find("`./bench/run.sh "); at != std::string::npos;
       at = readme.find("`./bench/run.sh ", at + 1)) {
    const std::string name = Words(readme.substr(at + 16, readme.find('`', at + 1) - at - 16))[0];
    EXPECT_TRUE(fs::exists(fs::path(PROJECT_SOURCE) / "bench" / name / "CMakeLists.txt")) << name;
    ++named;
  }
  EXPECT_GT(named, 0);
}

}  // namespace
