/*
 * Exercises the status kept for each state: disabling, which zeroes a derivative, locking, which
 * comes from a file or an array, and assignment, which ignores changes at rounding level. The
 * tests act on the current system and compare the exact error text. That text accumulates in
 * capture, so it is cleared between checks. Calls that end the simulation run inside KorGuard,
 * which hands back the exit code so the test can go on.
 */
#include "statestatus.h"

#include <cmath>

#include "run_files_fixture.h"

namespace {

class CoreStateServices : public RunFilesTest {};

TEST_F(CoreStateServices, DisabledStatesMaskTheirDerivatives) {
  const int off = 0, on = 1;
  // A state is named by the address of its entry in y, and its position follows from that address.
  EXPECT_EQ(enableState(&system->y[1], &off), 1);
  EXPECT_EQ(enableState(&system->y[1], &off), 1);
  StateStatusTable* table = InitializeEnableStatesIfNecessary();
  EXPECT_EQ(table->disabledCount, 1) << "disabling twice counts once";
  const int position = 1;
  EXPECT_EQ(getStateStatus(&position), 0);
  double ydot[3] = {1, 2, 3};
  MaskDisabledDerivatives(ydot, 3);
  EXPECT_EQ(ydot[1], 0);
  EXPECT_EQ(ydot[2], 3);
  EXPECT_EQ(enableState(&system->y[1], &on), 1);
  EXPECT_EQ(table->disabledCount, 0);
  // A NaN would show any write to the entry that was disabled before.
  double nan[3] = {1, std::nan(""), 3};
  MaskDisabledDerivatives(nan, 3);
  EXPECT_TRUE(std::isnan(nan[1])) << "no state disabled: untouched";
  EXPECT_EQ(capture.Err(), "");
}

TEST_F(CoreStateServices, RefusedStatusChanges) {
  const int two = 2, off = 0;
  EXPECT_EQ(enableState(&system->y[0], &two), 0);
  EXPECT_EQ(capture.Err(),
            "\nCall to enableState with invalid argument: new_status = 2\nShould be 0 or 1.\n");
  capture.Clear();
  double elsewhere = 0;
  EXPECT_EQ(enableState(&elsewhere, &off), 0);
  EXPECT_EQ(capture.Err(),
            "\nCall to GetIndex with unknown variable.\n"
            "\nEnableState error: variable not found in Y array.\n");
  capture.Clear();
  const int outside = 3;
  EXPECT_EQ(KorGuard([&] { getStateStatus(&outside); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\ngetStateStatus error : rank out of bounds (3).\n");
}

TEST_F(CoreStateServices, TableIsReleasedAtTheEndOfTheRun) {
  InitializeEnableStatesIfNecessary();
  // The slot is a pointer to the table pointer, so it can be read again after the table is gone.
  void** slot = KorGetPropertySlot(KorGetPropertyIndex("KOR_STATE_STATUS"));
  EXPECT_NE(*slot, nullptr);
  KorcallAtEnd(0);
  EXPECT_EQ(*slot, nullptr);
}

TEST_F(CoreStateServices, LockFile) {
  GlobalSystem* five = MakeCurrent(5, 5, 5, 0);
  // Three values for five states: the missing ones count as unlocked. Messages number the states
  // from 1, while IsStateLocked counts from 0.
  WriteFile("m.lock", "1 0\n1");
  ReadLockedStatesFile(Path("m").c_str());
  EXPECT_EQ(capture.Err(), "Cannot read file " + Path("m.lock") +
                               ".\nWill assume explicit states 4 to 5 are unlocked.\n");
  const int expected[] = {1, 0, 1, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(IsStateLocked(i), expected[i]) << i;

  capture.Clear();
  ReadLockedStatesFile(Path("none").c_str());
  EXPECT_EQ(capture.Err(), "Unable to open file " + Path("none.lock") + "\n");
  EXPECT_EQ(IsStateLocked(0), 1) << "left as it was";

  capture.Clear();
  EXPECT_EQ(KorGuard([] { IsStateLocked(5); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Fatal error in IsStateLocked.\nRequest for status of explicit state number 6 but "
            "there are 5 explicit states.\nTerminating the simulation.\n\n");
  capture.Clear();
  EXPECT_EQ(KorGuard([] { IsStateLocked(-1); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Fatal error in IsStateLocked.\nRequest for status of explicit state number 0.\n"
            "Terminating the simulation.\n\n");

  const int status[] = {0, 1, 1, 1, 1};
  // A refused call returns 1 and stores nothing, so state 1 keeps the 0 from the file although
  // status holds 1 for it.
  EXPECT_EQ(SetLockedStates(five, 4, status), 1) << "fewer values than states";
  EXPECT_EQ(IsStateLocked(1), 0);
  EXPECT_EQ(SetLockedStates(five, 5, nullptr), 1);
  EXPECT_EQ(SetLockedStates(five, 5, status), 0);
  EXPECT_EQ(IsStateLocked(1), 1);
  EXPECT_EQ(IsStateLocked(0), 0);
}

TEST_F(CoreStateServices, AssignmentBelowRoundingIsNoChange) {
  double state = 1;
  ClearStateAssigned();
  // 1 + 2^-52 is the next double after 1 and is dropped; 2^-40 is 4096 times larger and is stored.
  AssignStateValue(&state, 1 + 0x1p-52);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(WasStateAssigned(), 0);
  AssignStateValue(&state, 1 + 0x1p-40);
  EXPECT_EQ(state, 1 + 0x1p-40);
  EXPECT_EQ(WasStateAssigned(), 1);

  ClearStateAssigned();
  SetStrictStateAssign();
  state = 1;
  AssignStateValue(&state, 1 + 0x1p-52);
  EXPECT_EQ(state, 1 + 0x1p-52);
  EXPECT_EQ(WasStateAssigned(), 1);
  // Strict mode lasts until it is cleared, and would otherwise change the assignments that follow.
  ClearStrictStateAssign();

  ClearStateAssigned();
  state = std::nan("");
  AssignStateValue(&state, 2);
  EXPECT_EQ(state, 2) << "a NaN is always a change";
  AssignStateValue(&state, std::nan(""));
  EXPECT_TRUE(std::isnan(state));
}

}  // namespace
