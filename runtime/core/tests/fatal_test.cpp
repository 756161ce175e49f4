/*
 * Checks how a fatal stop travels: KorExit, memoryerror and KorFatalError abandon the running code
 * and unwind to the innermost KorGuard, which returns the exit code, or an empty optional if its
 * body ended normally. The code is also stored in the current system, which can still run its end
 * and exit callbacks afterwards. Slots in the system can take over the message or the exit, and
 * KorStopBarrier holds a stop back while a C library between the callback and the guard returns.
 */
#include <new>
#include <stdexcept>

#include "core_test_support.h"

namespace {

using CoreFatalStop = SystemTest;

TEST_F(CoreFatalStop, ReturnsToItsGuardWithTheExitCode) {
  // Code 0 is included because a stop with 0 must still differ from a normal end: the optional
  // then holds 0 and is not empty.
  for (int exitCode : {1, 0, 7}) {
    bool after = false;
    std::optional<int> code = KorGuard([&] {
      KorExit(exitCode);
      after = true;
    });
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, exitCode);
    EXPECT_EQ(system->exitCode, exitCode);
    EXPECT_FALSE(after) << "nothing after KorExit runs";
  }
  const int byAddress = 4;
  EXPECT_EQ(KorGuard([&] { KorExitRef(&byAddress); }), std::optional<int>(4));
  EXPECT_EQ(KorGuard([] {}), std::nullopt);
}

TEST_F(CoreFatalStop, SystemStaysUsableForTeardown) {
  static int endCode = -1;
  KorInstallAtEnd([](int code, int) { endCode = code; }, 0);
  std::optional<int> code = KorGuard([] {
    KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "TRGT01A", 2);
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  });
  ASSERT_EQ(code, std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\nFatal error in TRGT01A instance 2.\nTerminating the program.\n");
  // The terminate sequence of the export layer, with the stored code.
  EXPECT_EQ(KorGuard([&] { KorcallAtEnd(system->exitCode); }), std::nullopt);
  EXPECT_EQ(endCode, 1);
  EXPECT_EQ(KorGuard([] { KorcallAtExit(); }), std::nullopt);
}

TEST_F(CoreFatalStop, UnwindingRunsDestructors) {
  struct Flag {
    bool* done;
    ~Flag() { *done = true; }
  };
  bool destroyed = false;
  KorGuard([&] {
    // Its destructor is the only code that sets destroyed, so the test fails if the stop skips the
    // unwinding of the stack.
    Flag flag{&destroyed};
    memoryerror("CoreFatalStop");
  });
  EXPECT_TRUE(destroyed);
}

TEST_F(CoreFatalStop, MemoryErrorNamesTheFunction) {
  std::optional<int> code = KorGuard([] { memoryerror("KORResOutputResultsSlave"); });
  EXPECT_EQ(code, std::optional<int>(1));
  // The report comes as two separate print calls, which a callback sees one by one.
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].stream, stderr);
  EXPECT_EQ(capture.messages[0].text,
            "\n\nCould not allocate storage in KORResOutputResultsSlave\n");
  EXPECT_EQ(capture.messages[1].stream, stderr);
  EXPECT_EQ(capture.messages[1].text, "Terminating program\n");
}

TEST_F(CoreFatalStop, FatalErrorPrintsItsMessage) {
  EXPECT_EQ(KorGuard([] { KorFatalError(nullptr); }), std::optional<int>(1));
  EXPECT_TRUE(capture.messages.empty()) << "a null message prints nothing";
  EXPECT_EQ(KorGuard([] { KorFatalError("Cannot open results file 'x'"); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "Cannot open results file 'x'\n");
}

TEST_F(CoreFatalStop, FatalMessageSlotTakesOver) {
  // With this slot set, KorFatalError returns the slot's value to its caller and neither prints
  // nor stops.
  system->fatalMessageSlot = [](GlobalSystem*, const char* message) { return message ? 42 : 0; };
  int result = 0;
  EXPECT_EQ(KorGuard([&] { result = KorFatalError("handled"); }), std::nullopt);
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(CoreFatalStop, ExitSlotOfTheExportLayer) {
  static int slotCalls = 0;
  system->exitSlot = [](GlobalSystem* s, int code) {
    ++slotCalls;
    // Leaves for the guard with the given code. The single call counted below shows that this does
    // not enter the slot again.
    KorLeaveToGuard(s, code);
  };
  EXPECT_EQ(KorGuard([] { KorExit(3); }), std::optional<int>(3));
  EXPECT_EQ(slotCalls, 1);
  EXPECT_EQ(system->exitCode, 3);
}

TEST_F(CoreFatalStop, InnermostGuardCatches) {
  std::optional<int> inner;
  std::optional<int> outer = KorGuard([&] {
    inner = KorGuard([] { KorExit(5); });
    // The inner guard has already closed, so just the outer one is counted.
    EXPECT_EQ(KorGuardDepth(), 1);
  });
  EXPECT_EQ(inner, std::optional<int>(5));
  EXPECT_EQ(outer, std::nullopt);
  EXPECT_EQ(KorGuardDepth(), 0);
}

TEST_F(CoreFatalStop, WorksWithoutACurrentSystem) {
  // The stop must reach its guard even with no system in which to store the exit code.
  SetGlobalSystem(nullptr);
  EXPECT_EQ(KorGuard([] { memoryerror("InitGlobalSystem"); }), std::optional<int>(1));
  SetGlobalSystem(system);
}

TEST_F(CoreFatalStop, OtherExceptionsBecomeExitCodeOne) {
  // Reported in the same words as memoryerror, with KorGuard as the function name; the
  // runtime_error below is printed as its own text and a line end.
  EXPECT_EQ(KorGuard([] { throw std::bad_alloc(); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "\n\nCould not allocate storage in KorGuard\nTerminating program\n");
  capture.Clear();
  EXPECT_EQ(KorGuard([] { throw std::runtime_error("broken"); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(), "broken\n");
  EXPECT_EQ(system->exitCode, 1);
}

// Stands for a C library: it calls back, looks at the status and returns normally.
int CLibrarySolve(int (*callback)(void*), void* data, int* libraryFinished) {
  int status = callback(data);
  *libraryFinished = 1;
  // The library's own -7, not the callback's -1, reaches the caller, which shows that the library
  // went on after the callback.
  return status == 0 ? 0 : -7;
}

// Passed through the library as its data pointer. The barrier lives outside the callback, so the
// held stop is still there when the library has returned.
struct CallbackRun {
  KorStopBarrier barrier;
  int calls = 0;
};

int CallbackThatStops(void* data) {
  auto* run = static_cast<CallbackRun*>(data);
  // Run catches the stop and returns false, so nothing unwinds through the library's frames and
  // the library just sees -1. It returns true if the body ends normally.
  return run->barrier.Run([&] {
    ++run->calls;
    KorFprintf(stderr, "Unable to evaluate expression '%s'\n", "a*");
    KorExit(1);
  })
             ? 0
             : -1;
}

TEST_F(CoreFatalStop, BarrierHoldsTheStopUntilTheLibraryReturns) {
  int status = 0, finished = 0;
  CallbackRun run;
  std::optional<int> code = KorGuard([&] {
    status = CLibrarySolve(CallbackThatStops, &run, &finished);
    EXPECT_TRUE(run.barrier.Holding());
    // Comes after the library has returned: from here the held stop goes on to the guard with its
    // code 1, and the barrier no longer holds it.
    run.barrier.Resume();
    ADD_FAILURE() << "Resume must continue the stop";
  });
  EXPECT_EQ(code, std::optional<int>(1));
  EXPECT_EQ(status, -7) << "the library saw an error status";
  EXPECT_EQ(finished, 1) << "the library's own code after the callback ran";
  EXPECT_EQ(run.calls, 1);
  EXPECT_FALSE(run.barrier.Holding());
  EXPECT_EQ(capture.Err(), "Unable to evaluate expression 'a*'\n");
}

TEST_F(CoreFatalStop, BarrierWithoutAStopResumesNothing) {
  KorStopBarrier barrier;
  EXPECT_TRUE(barrier.Run([] {}));
  EXPECT_EQ(KorGuard([&] { barrier.Resume(); }), std::nullopt);
}

TEST(CoreFatalStopDeathTest, OutsideEveryGuardIsReportedAndAborts) {
  // In this style the child process starts the test program anew instead of going on from the
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern matches whatever is printed, so this checks that the process dies but not
  // the text of the report.
  EXPECT_DEATH(KorExit(3), "");
}

}  // namespace
