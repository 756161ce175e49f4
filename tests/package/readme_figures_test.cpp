// The figures that README.md states about what a run shows, each held against its run within
// the rounding the README writes it with (readme_figures.h). The runs of the README's own
// commands are made once, by readme_commands_test.cpp, which holds the statements about them;
// these are the other runs the README describes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "master_replay.h"
#include "readme_figures.h"
#include "readme_text.h"

namespace {

using readme::Context;
using readme::Runs;

Context WithCommands() {
  Context context;
  readme::ReadCommands(&context);
  return context;
}

// A run as fmusim makes it, with the start values given.
readme::MasterRun Plain(const std::string& unit, double stopTime) {
  readme::MasterRun run;
  run.master = "fmusim";
  run.fmu = "build/fmu/" + unit + ".fmu";
  run.stopTime = stopTime;
  run.outputInterval = 0.01;
  return run;
}

TEST(ReadmeFigures, EveryFigureOfARunIsHeldByAStatement) {
  const std::vector<std::string> unheld = readme::FiguresHeldByNoStatement();
  std::string list;
  for (const std::string& figure : unheld) list += "\n  " + figure;
  EXPECT_TRUE(unheld.empty()) << "figures of the README that no statement holds:" << list;
}

TEST(ReadmeFigures, TheRoadModelAndModelDataAreAsStated) {
  readme::HoldStatements(Runs::kNone, WithCommands());
}

TEST(ReadmeFigures, RunsWithTheStartValuesOfTheModelDescriptions) {
  Context context = WithCommands();
  readme::ReplayOptions options;
  options.outputsMove = false;
  for (const char* unit : {"Torkvale", "Quellmark", "Ostrand"})
    readme::RunAsTheMaster(Plain(unit, 3.0), options, &context.defaults[unit]);
  ASSERT_FALSE(testing::Test::HasFailure());
  readme::HoldStatements(Runs::kDefaults, context);
}

// Rydmoor's whole schedule and 4 s beyond, as the vehicle run takes it.
TEST(ReadmeFigures, RydmoorsWholeSchedule) {
  Context context = WithCommands();
  readme::RunAsTheMaster(Plain("Rydmoor", 70.0), {}, &context.schedule);
  ASSERT_FALSE(testing::Test::HasFailure());
  readme::HoldStatements(Runs::kSchedule, context);
}

TEST(ReadmeFigures, WhatTheUnitsLog) { readme::HoldStatements(Runs::kLogs, WithCommands()); }

TEST(ReadmeFigures, TheFilesTheUnitsRead) { readme::HoldStatements(Runs::kFiles, WithCommands()); }

TEST(ReadmeFigures, TheTestsTheSuiteDoesNotRunByThemselves) {
  readme::HoldStatements(Runs::kTestSuite, WithCommands());
}

}  // namespace
