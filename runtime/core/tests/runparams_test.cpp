// Run parameters are process-wide: this file runs in its own test program, and the
// first test sees the values of a fresh process.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "core_test_support.h"

namespace {

using CoreRunParams = SystemTest;

TEST_F(CoreRunParams, ValuesAtProcessStart) {
  const RunParameters* p = GetRunParameters();
  EXPECT_EQ(p->errorType, -1);
  EXPECT_EQ(p->tolerance, 0.0);
  EXPECT_EQ(GetStartTime(), 0.0);
  EXPECT_EQ(GetFinalTime(), 100.0);
  EXPECT_EQ(GetMaxConsecutiveRestarts(), 20);
  EXPECT_EQ(GetTimeSteppingInitialValue(), 0.0);
  EXPECT_EQ(GetCommunicationInterval(), 0.0);
  double larger = 1e31;
  // A return of 0 means the step was not taken over; 1e31 lies above the current limit.
  EXPECT_EQ(setmaxstep(&larger), 0) << "the initial maximum step is 1e30";
  // Taking the latch also clears it, so just one caller in the process gets 1.
  EXPECT_EQ(TakeFirstCallLatch(), 1);
  EXPECT_EQ(TakeFirstCallLatch(), 0);
}

TEST_F(CoreRunParams, TolerancesComeFromTheSimOptionsUntilSet) {
  system->simOptions->tolerance = 1e-5;
  system->simOptions->errorType = 1;
  // Error type -1 and tolerance 0 make the run use the simulation options instead. Among the other
  // arguments, the ninth is the communication interval, followed by start time, final time and
  // maximum step.
  SetRunParameters(-1, 0, 0, 0, 0, 0, 8, 2, 0.01, 0, 0, 1e30);  // "still to be taken"
  double absolute = -1, relative = -1, maxStep = 5;
  GetTolerancesAndMaxStep(&absolute, &relative, &maxStep);
  EXPECT_EQ(absolute, 1e-16);
  EXPECT_EQ(relative, 1e-5);
  // The step passed in, 5, is below the limit of 1e30 and stays as it is.
  EXPECT_EQ(maxStep, 5.0);

  struct Case {
    int type;
    double absolute, relative;
  };
  // Type 0 uses the tolerance 1e-5 for both parts, type 1 keeps only a tiny absolute part of
  // 1e-16, and type 2 has no relative part. An unknown type such as 3 leaves the caller's values,
  // here -7, untouched.
  const Case cases[] = {{0, 1e-5, 1e-5}, {1, 1e-16, 1e-5}, {2, 1e-5, 0}, {3, -7, -7}};
  for (const Case& c : cases) {
    absolute = relative = -7;
    GetToleranceForErrorType(&absolute, &relative, c.type);
    EXPECT_EQ(absolute, c.absolute) << c.type;
    EXPECT_EQ(relative, c.relative) << c.type;
  }
}

TEST_F(CoreRunParams, CommunicationIntervalIsStoredEnlarged) {
  // The excess over 0.01 is about 2.3e-17, a few units in the last place. Setter and getter both
  // give the enlarged value, so code comparing with the plain 0.01 would find a difference.
  EXPECT_EQ(SetCommunicationInterval(0.01), 0.010000000000000023);
  EXPECT_EQ(GetCommunicationInterval(), 0.010000000000000023);
}

TEST_F(CoreRunParams, PrintTimeIsRealignedOncePerIntervalChange) {
  SetCommunicationInterval(0.1);
  double interval = 0, next = 1.0;
  // The first call after a change fills in the stored interval and moves the next print time from
  // 1.0 to just under 0.1. The second call finds no new change and leaves 1.0 alone.
  AlignCommunicationTime(0, &interval, &next, 1e-12);
  EXPECT_EQ(interval, GetCommunicationInterval());
  EXPECT_EQ(next, 0.09999999999999815);
  next = 1.0;
  AlignCommunicationTime(0, &interval, &next, 1e-12);
  EXPECT_EQ(next, 1.0);
}

TEST_F(CoreRunParams, NonPositiveIntervalIsFatal) {
  // Setting zero is accepted without complaint; the run stops only when the print time is aligned.
  SetCommunicationInterval(0);
  double interval = 0, next = 1;
  EXPECT_EQ(KorGuard([&] { AlignCommunicationTime(0, &interval, &next, 0); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\nIllegal communication interval detected (0).\nValue should be positive.\n");
}

TEST_F(CoreRunParams, StartAndFinalTimeOnlyWhenTheyMakeARun) {
  SetStartTime(1);
  SetFinalTime(30);
  // Start 0 with final 0 spans no time, so the earlier 1 and 30 stay. The later call with 0 and 20
  // does span a run and replaces both.
  SetRunParameters(0, 1e-4, 0, 0, 0, 0, 8, 2, 0.01, 0, 0, 1e30);
  EXPECT_EQ(GetStartTime(), 1.0);
  EXPECT_EQ(GetFinalTime(), 30.0);
  SetRunParameters(0, 1e-4, 0, 0, 0, 0, 8, 2, 0.01, 0, 20, 1e30);
  EXPECT_EQ(GetStartTime(), 0.0);
  EXPECT_EQ(GetFinalTime(), 20.0);
}

TEST_F(CoreRunParams, MaximumStepOnlyDecreases) {
  SetRunParameters(0, 1e-4, 0, 0, 0, 0, 8, 2, 0.01, 0, 0, 1.0);
  double h = 2, smaller = 0.5, zero = 0;
  // The three results are 0 for a larger step, which is refused silently, 1 for a smaller one,
  // which is taken, and -1 with a message for zero.
  EXPECT_EQ(setmaxstep(&h), 0);
  EXPECT_EQ(setmaxstep(&smaller), 1);
  EXPECT_EQ(setmaxstep(&zero), -1);
  EXPECT_EQ(capture.Err(), "Invalid value for maximum time step in setmaxstep\n");
  // h is still 2 and is cut to 0.5, which also shows that the refused zero did not alter the
  // limit.
  ClipToMaxStep(&h);
  EXPECT_EQ(h, 0.5);
}

TEST_F(CoreRunParams, InvalidToleranceSettingsChangeNothing) {
  SetRunParameters(0, 1e-4, 0, 0, 0, 0, 8, 2, 0.01, 0, 0, 1e30);
  double bad = 0, good = 1e-6;
  int type = 1, badType = 3;
  // Each of the first two calls has one valid and one invalid argument, so a valid half must not
  // be stored on its own: the tolerance stays 1e-4.
  setintol(&bad, &type);
  setintol(&good, &badType);
  EXPECT_EQ(
      capture.Err(),
      "Invalid value for error tolerance in setintol\nInvalid value error test in setintol\n");
  EXPECT_EQ(GetRunParameters()->tolerance, 1e-4);
  setintol(&good, &type);
  EXPECT_EQ(GetRunParameters()->tolerance, 1e-6);
  EXPECT_EQ(GetRunParameters()->errorType, 1);
}

TEST_F(CoreRunParams, PerStateTolerances) {
  SetRunParameters(0, 1e-3, 0, 0, 0, 0, 8, 2, 0.01, 0, 0, 1e30);
  // The state is identified by its address within the current system's y. Mode 2 is absolute, so
  // state 1 gets 1e-3 and a relative part of 0.
  SetStateErrorTestMode(&system->y[1], 2);
  double absolute[3], relative[3];
  GetStateTolerances(absolute, relative, 3);
  EXPECT_EQ(absolute[1], 1e-3);
  EXPECT_EQ(relative[1], 0.0);
  EXPECT_EQ(absolute[0], 1e-3);
  EXPECT_EQ(relative[0], 1e-3) << "a state without its own pair gets the run's pair";

  // The new system becomes the current one, with five states against the three the arrays were
  // made for.
  GlobalSystem* larger = MakeCurrent(5, 5, 5, 0);
  SetStateErrorTestMode(&larger->y[4], 1);  // grows the arrays instead of writing past them
  double abs5[5], rel5[5];
  GetStateTolerances(abs5, rel5, 5);
  EXPECT_EQ(abs5[4], 1e-16);
  // Growing keeps the pairs already stored. They are held by state index, so what was set for
  // state 1 of the smaller system shows up for state 1 here.
  EXPECT_EQ(abs5[1], 1e-3);
  EXPECT_EQ(rel5[1], 0.0);
  SetGlobalSystem(system);
  KorcallAtEnd(0);  // the arrays belong to the run in which they were made
  EXPECT_EQ(GetRunParameters()->stateCount, 0);
}

TEST_F(CoreRunParams, PerStateErrors) {
  double notAState = 0;
  EXPECT_EQ(KorGuard([&] { SetStateErrorTestMode(&notAState, 0); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "\nCall to GetIndex with unknown variable.\n"
            "Unable to locate given variable in state array\n"
            "while trying to enforce error test mode.\n");
  capture.Clear();
  // The address is valid this time and the mode is not. The rank in the message counts from 0.
  EXPECT_EQ(KorGuard([&] { SetStateErrorTestMode(&system->y[2], 3); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Trying to enforce invalid mode for error test and var. rank 2.\n"
            "Valid values are 0:mixed, 1:relative, 2:absolute.\n");
  capture.Clear();
  // Without a current system there is no y to search, which gives a third message. The pointer is
  // restored below, before teardown.
  SetGlobalSystem(nullptr);
  EXPECT_EQ(KorGuard([&] { SetStateErrorTestMode(&notAState, 0); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "no structure to record error tst. Exiting ! \n");
  SetGlobalSystem(system);
}

TEST_F(CoreRunParams, InitialStepIsAnnounced) {
  SetTimeSteppingInitialValue(1e-4);
  EXPECT_EQ(capture.Out(), "Setting time stepping initial value to 0.0001...\n");
  EXPECT_EQ(GetTimeSteppingInitialValue(), 1e-4);
  SetMaxConsecutiveRestarts(7);
  EXPECT_EQ(GetMaxConsecutiveRestarts(), 7);
  SetStateProtectionOption(system);
  EXPECT_EQ(system->simOptions->stateProtection, 1);
}

TEST_F(CoreRunParams, MasterRunParameters) {
  SetRunParameters(0, 0, 0, 0, 0, 0, 8, 2, 0.01, 0, 0, 1e30);
  MasterRunDescription keep{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42};
  int ints[8];
  double in[3] = {0.02, 1e-6, 0.5}, out[3];
  // This description stops the run under the first set of run parameters and loads under the
  // second one.
  EXPECT_EQ(KorGuard([&] { LoadMasterRunParameters(&keep, ints, in, out); }),
            std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Impossible to load master run parameters when using this cosimulation\n"
            "interface. Change slave settings to use local run parameters.\n");

  SetRunParameters(2, 1e-4, 1, 1, 0, 1, 8 + 4 + 1, 2, 0.05, 0, 0, 0.25);
  LoadMasterRunParameters(&keep, ints, in, out);
  // With 1 in its first field, the description takes the run's own values and ignores the in
  // array. The run type 13 = 8 + 4 + 1 comes out as 9, without the stabilizing bit 4; the final 42
  // is the description's last field.
  EXPECT_EQ(std::vector<int>(ints, ints + 8), (std::vector<int>{2, 2, 1, 1, 1, 0, 9, 42}));
  EXPECT_EQ(out[0], 0.25);
  EXPECT_EQ(out[1], 0.05);
  EXPECT_EQ(out[2], 1e-4);

  MasterRunDescription convert{0, 3, 1, 0, 0, 1, 1, 0, 1, 1, 5};
  LoadMasterRunParameters(&convert, ints, in, out);
  EXPECT_EQ(std::vector<int>(ints, ints + 8),
            (std::vector<int>{2, 0, 1, 0, 0, 0, 8 + 1 + 256 + 16, 5}));
  // With 0 in the first field the reals come from the in array, in another order: maximum step
  // from in[2], interval from in[0], tolerance from in[1].
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.02);
  EXPECT_EQ(out[2], 1e-6);
}

TEST_F(CoreRunParams, RankOfAVariableInTheSavedVariableFile) {
  namespace fs = std::filesystem;
  // The process id keeps test programs running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("core_rank_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SetInputDirectory(system, dir.c_str());
  SetOutputDirectory(system, dir.c_str());
  SetBasename(system, "m", nullptr);
  BuildFileNames(system);

  EXPECT_EQ(FindVariableRank("GEARS", 2, "speed"), -1);
  EXPECT_EQ(capture.Err(), "Unable to open '" + (dir / "m.ssf").string() +
                               "'\n\nUnable to find rank of variable ' GEARS instance 2 speed '\n");
  {
    // The enclosing block closes the stream, so the text is in the file before the search reads
    // it.
    std::ofstream ssf(dir / "m.ssf");
    ssf << "1 CLUTCH instance 1 torque [Nm]\n0 GEARS instance 2 angle [rad]\n"
           "1 GEARS instance 2 speed [rev/min]\n1 GEARS instance 2 speed [rev/min]\n";
  }
  capture.Clear();
  // The unit in brackets is not part of the name. The line for speed occurs twice and the first
  // one decides the rank.
  EXPECT_EQ(FindVariableRank("GEARS", 2, "speed"), 2);
  // A torque exists, but for CLUTCH instance 1; submodel and instance have to match as well.
  EXPECT_EQ(FindVariableRank("GEARS", 2, "torque"), -1);
  EXPECT_EQ(capture.Err(), "\nUnable to find rank of variable ' GEARS instance 2 torque '\n");
  fs::remove_all(dir);
}

}  // namespace
