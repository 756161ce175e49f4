// The figures that README.md states about what a run shows, read out of the README's own
// sentences and held against the runs they describe.
//
// Each statement is a sentence of the README written with `{}` for each figure it states (a
// number, or a number word such as "ten" or "second") and `{q}` for a text in double quotes; it
// matches exactly one place of the README, whose figures its check holds against the run. A
// figure of a run holds within the rounding it is written with: 740 for a value from 739.5 to
// 740.5, 0.021 from 0.0205 to 0.0215; a time after "by" or "within" is the written time rounded
// up, 0.3 for an event after 0.2 and at 0.3 at the latest. A time of Rydmoor's schedule ("the
// shift at 11 s") holds to the communication step, whatever digits it is written with: the point
// at that time is the last one before the change. A figure that restates a setting, a count or a
// value of the model data is exactly that value. So a changed figure fails, and so does a sentence
// that no longer matches: its statement must follow it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "readme_text.h"

namespace readme {

struct Figure {
  std::string text;
  double value = 0.0;
  double unit = 1.0;  // one in its last written digit
  bool plusMinus = false;
};

struct Statement {
  std::vector<Figure> figures;
  std::vector<std::string> quotes;
};

// The runs a statement is held against; each test gathers one kind and holds the statements
// of that kind.
enum class Runs {
  kNone,       // model data and the master's road model: nothing to run
  kMasters,    // the README's fmusim and FMPy commands, replayed
  kDefaults,   // Torkvale, Quellmark and Ostrand with their model descriptions' start values
  kSchedule,   // Rydmoor's whole schedule and beyond, to 70 s
  kVehicle,    // the README's vehicle_run command
  kLogs,       // what the units log at their start
  kFiles,      // the files the units read
  kTestSuite,  // CTest's list of the tests
};

struct Context {
  // The README's master commands by unit and master ("fmusim", "FMPy"), and their runs.
  std::map<std::string, std::map<std::string, MasterRun>> commands;
  std::map<std::string, std::map<std::string, Series>> masters;
  // kDefaults: the runs with the start values, by unit; kSchedule: Rydmoor's run.
  std::map<std::string, Series> defaults;
  Series schedule;
  // kVehicle: the rows of vehicle.csv, and the README command that wrote them.
  Series vehicle;
  std::string vehicleCommand;
};

// Holds every statement of the kind against the context; a statement that matches no place of
// the README, or more than one, fails.
void HoldStatements(Runs runs, const Context& context);

// The README's master commands read into the context's commands.
void ReadCommands(Context* context);

// The figures of the paragraphs that describe runs that no statement holds: empty when each is
// held.
std::vector<std::string> FiguresHeldByNoStatement();

}  // namespace readme
