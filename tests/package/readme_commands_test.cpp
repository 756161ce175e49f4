// The commands of the README as a user meets them, read from README.md itself: every command of
// its code blocks either runs here as written, in a folder that links the tree's top level with
// this build as its build/, or is one that this test cannot run, each named below with the
// reason and each still in the README. A master's command (fmusim, FMPy) is checked against the
// package it names and run as that master runs it, through the test master: its options are the
// master's, its start values name settable variables of the model description, every step
// succeeds and every output moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_output.h"
#include "model_description_reader.h"
#include "test_master.h"

namespace {

namespace fs = std::filesystem;
using mdreader::Get;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

std::string Readme() { return ReadFile(fs::path(PROJECT_SOURCE) / "README.md"); }

// The commands of the README's code blocks (lines indented by four spaces or more after a blank
// line, in a list item too), a line ending in a backslash joined with the next.
std::vector<std::string> ReadmeCommands() {
  std::vector<std::string> commands;
  bool block = false, blank = true;
  std::string pending;
  for (const std::string& line : Lines(Readme())) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      blank = true;
      continue;
    }
    block = indent >= 4 && (blank || block);
    blank = false;
    if (!block) continue;
    std::string text = line.substr(indent);
    const bool continued = !text.empty() && text.back() == '\\';
    if (continued) text.pop_back();
    pending += text;
    if (!continued) {
      commands.push_back(pending);
      pending.clear();
    }
  }
  return commands;
}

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
    {"~/fmpy/bin/pip install fmpy", "installs FMPy from PyPI"},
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

bool IsMasterCommand(const std::string& command) {
  return StartsWith(command, "fmusim ") || StartsWith(command, "~/fmpy/bin/fmpy ");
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
  }
}

// A master's command line read into what the master does.
struct MasterRun {
  std::string master;  // "fmusim" or "FMPy"
  std::string fmu;     // as written
  std::vector<std::pair<std::string, std::string>> startValues;
  double stopTime = NAN, outputInterval = NAN;
  std::string outputFile;
  std::string error;  // "" when the command is one the master takes
};

// fmusim [options] <fmu>, with --interface-type cs and --start-value <name> <value>;
// fmpy simulate <fmu> [options], with --start-values <name> <value>...
MasterRun ParseMasterCommand(const std::string& command) {
  MasterRun run;
  std::vector<std::string> words = Words(command);
  size_t k = 1;
  if (words[0] == "fmusim") {
    run.master = "fmusim";
    if (words.size() < 2 || StartsWith(words.back(), "--")) run.error = "no package at the end";
    if (run.error.empty()) run.fmu = words.back();
    words.pop_back();
  } else {
    run.master = "FMPy";
    if (words.size() < 3 || words[1] != "simulate" || StartsWith(words[2], "--"))
      run.error = "not \"fmpy simulate <package>\"";
    else
      run.fmu = words[2];
    k = 3;
  }
  const auto number = [&](size_t at, double* value) {
    if (at >= words.size()) return false;
    char* end = nullptr;
    *value = std::strtod(words[at].c_str(), &end);
    return *end == '\0' && std::isfinite(*value);
  };
  for (; run.error.empty() && k < words.size(); ++k) {
    const std::string& option = words[k];
    if (option == "--stop-time" && number(k + 1, &run.stopTime)) {
      ++k;
    } else if (option == "--output-interval" && number(k + 1, &run.outputInterval)) {
      ++k;
    } else if (option == "--output-file" && k + 1 < words.size()) {
      run.outputFile = words[++k];
    } else if (run.master == "fmusim" && option == "--interface-type" && k + 1 < words.size()) {
      if (words[++k] != "cs") run.error = "the packages are co-simulation units";
    } else if (run.master == "fmusim" && option == "--start-value" && k + 2 < words.size()) {
      run.startValues.emplace_back(words[k + 1], words[k + 2]);
      k += 2;
    } else if (run.master == "FMPy" && option == "--start-values") {
      size_t end = k + 1;
      while (end < words.size() && !StartsWith(words[end], "--")) ++end;
      if (end == k + 1 || (end - k - 1) % 2 != 0)
        run.error = "--start-values takes name-value pairs";
      for (size_t at = k + 1; run.error.empty() && at < end; at += 2)
        run.startValues.emplace_back(words[at], words[at + 1]);
      k = end - 1;
    } else {
      run.error = "unknown option or missing argument at \"" + option + "\"";
    }
  }
  if (run.error.empty() &&
      (std::isnan(run.stopTime) || std::isnan(run.outputInterval) || run.outputFile.empty()))
    run.error = "give --stop-time, --output-interval and --output-file";
  if (run.error.empty() && !StartsWith(run.fmu, "build/fmu/"))
    run.error = "the package is not one of build/fmu/";
  return run;
}

fmi2ValueReference ReferenceOf(const mdreader::ScalarVariable& v) {
  return static_cast<fmi2ValueReference>(std::stoul(Get(v.attributes, "valueReference")));
}

// The run as the master makes it: instantiated, its start values set, initialised with the stop
// time, then a step of the output interval from each communication point start + n × interval
// to the stop time, the outputs read after each. Every call must answer fmi2OK and every output
// take more than one value.
void RunAsTheMaster(const MasterRun& run) {
  const fs::path fmuPath = fs::path(PROJECT_BUILD) / run.fmu.substr(std::string("build/").size());
  ASSERT_TRUE(fs::exists(fmuPath)) << run.fmu;
  testmaster::ExtractedFmu fmu(fmuPath.string());
  const mdreader::ModelDescription md = mdreader::ParseModelDescription(fmu.modelDescription);
  testmaster::TestMaster master(fmu.LibraryPath(Get(md.coSimulation, "modelIdentifier")));
  fmi2Component c = master.Instantiate("readme", Get(md.root, "guid"), fmu.ResourcesUri());
  ASSERT_NE(c, nullptr) << master.LogText();
  const double start = std::stod(Get(md.defaultExperiment, "startTime", "0"));
  ASSERT_EQ(master.SetupExperiment(c, start, true, run.stopTime), fmi2OK) << master.LogText();

  for (const auto& [name, value] : run.startValues) {
    const mdreader::ScalarVariable* variable = nullptr;
    for (const auto& v : md.variables)
      if (Get(v.attributes, "name") == name) variable = &v;
    ASSERT_NE(variable, nullptr) << run.fmu << " has no variable " << name;
    const std::string causality = Get(variable->attributes, "causality", "local");
    EXPECT_TRUE(causality == "input" || causality == "parameter")
        << name << " is " << causality << ": no start value of it is taken";
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    ASSERT_EQ(*end, '\0') << name << " " << value << " is not a number";
    fmi2Status status = fmi2Error;
    if (variable->type == "Real")
      status = master.SetReal(c, ReferenceOf(*variable), number);
    else if (variable->type == "Integer" && number == std::floor(number))
      status = master.SetInteger(c, ReferenceOf(*variable), static_cast<int>(number));
    EXPECT_EQ(status, fmi2OK) << name << " = " << value << "\n" << master.LogText();
  }
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK) << master.LogText();
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK) << master.LogText();

  std::vector<const mdreader::ScalarVariable*> outputs;
  for (const auto& v : md.variables)
    if (Get(v.attributes, "causality") == "output") outputs.push_back(&v);
  std::vector<std::set<double>> values(outputs.size());
  const auto read = [&](double t) {
    for (size_t i = 0; i < outputs.size(); ++i) {
      double y = NAN;
      EXPECT_EQ(master.GetReal(c, ReferenceOf(*outputs[i]), &y), fmi2OK) << "t = " << t;
      EXPECT_TRUE(std::isfinite(y)) << Get(outputs[i]->attributes, "name") << " at t = " << t;
      values[i].insert(y);
    }
  };
  read(start);
  const long steps = std::lround((run.stopTime - start) / run.outputInterval);
  for (long n = 0; n < steps && !testing::Test::HasFailure(); ++n) {
    const double t = start + n * run.outputInterval;
    ASSERT_EQ(master.DoStep(c, t, run.outputInterval), fmi2OK) << "at t = " << t << "\n"
                                                               << master.LogText();
    read(start + (n + 1) * run.outputInterval);
  }
  for (size_t i = 0; i < outputs.size(); ++i)
    EXPECT_GT(values[i].size(), 1u)
        << run.fmu << ": " << Get(outputs[i]->attributes, "name") << " does not move";
  EXPECT_EQ(master.CountLogged(fmi2Error) + master.CountLogged(fmi2Fatal), 0u) << master.LogText();
  EXPECT_EQ(master.Terminate(c), fmi2OK);
  master.FreeInstance(c);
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

// Both masters' commands for every package, each run as its master runs it.
TEST(ReadmeCommands, MasterCommandsRunEveryPackageAndMoveEveryOutput) {
  std::map<std::string, std::set<std::string>> mastersOfPackage;
  std::set<std::string> runs;
  for (const std::string& command : ReadmeCommands()) {
    if (!IsMasterCommand(command)) continue;
    SCOPED_TRACE(command);
    const MasterRun run = ParseMasterCommand(command);
    ASSERT_EQ(run.error, "");
    mastersOfPackage[run.fmu].insert(run.master);
    // The same run for both masters is made once.
    std::string key =
        run.fmu + " " + std::to_string(run.stopTime) + " " + std::to_string(run.outputInterval);
    for (const auto& [name, value] : run.startValues) key += " " + name + "=" + value;
    if (runs.insert(key).second) RunAsTheMaster(run);
  }
  for (const char* unit : {"Rydmoor", "Torkvale", "Quellmark", "Ostrand"})
    EXPECT_EQ(mastersOfPackage[std::string("build/fmu/") + unit + ".fmu"],
              (std::set<std::string>{"FMPy", "fmusim"}))
        << unit;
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
