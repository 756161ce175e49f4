// README.md as the README tests read it: its text, the commands of its code blocks, a master's
// command line read into what the master does, and what a run gave.
#pragma once

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_master.h"

namespace readme {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path);
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Words(const std::string& text);
bool StartsWith(const std::string& text, const std::string& start);

std::string Readme();

// The commands of the README's code blocks (lines indented by four spaces or more after a blank
// line, in a list item too), a line ending in a backslash joined with the next.
std::vector<std::string> ReadmeCommands();

bool IsMasterCommand(const std::string& command);

// A master's command line read into what the master does.
struct MasterRun {
  std::string master;  // "fmusim" or "FMPy"
  std::string fmu;     // as written
  std::vector<std::pair<std::string, std::string>> startValues;
  double stopTime = NAN, outputInterval = NAN;
  double tolerance = NAN;    // fmusim's --tolerance
  bool setStopTime = false;  // fmusim's --set-stop-time
  std::string outputFile;
  std::string error;  // "" when the command is one the master takes
};

// fmusim [options] <fmu>, with --interface-type cs, --start-value <name> <value>, --tolerance
// <x> and --set-stop-time;
// fmpy simulate <fmu> [options], with --start-values <name> <value>...
MasterRun ParseMasterCommand(const std::string& command);

// The unit's name of a package path "build/fmu/<unit>.fmu".
std::string UnitOf(const MasterRun& run);

// What a run gave: every output (or column) at every communication point, what the unit
// logged, and for a replay the calls the master made.
struct Series {
  std::vector<double> t;
  std::map<std::string, std::vector<double>> y;
  std::vector<testmaster::LogRecord> log;
  std::vector<testmaster::CallRecord> calls;

  const std::vector<double>& operator[](const std::string& name) const;
};

// The rows of a CSV file of numbers under a header of names.
Series ReadCsv(const fs::path& path);

}  // namespace readme
