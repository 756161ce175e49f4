// Floating-point traps: a trapped exception or a software exception inside a guard ends the
// guarded call with failure and one ring warning, and the caller's environment survives.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>

#include "forked_run.h"
#include "runtime_test_support.h"

namespace {

const std::string kHeader = "\n\n***Floating Point exception!***\n\n";

// Operands the compiler cannot fold, so every operation happens at run time.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_big = DBL_MAX;
volatile double g_tiny = DBL_MIN;
volatile double g_sink = 0.0;

// What must be the same before and after a guarded call.
struct FPState {
  int enabled;
  int round;
  int flags;
#if defined(__x86_64__)
  unsigned mxcsr;
  unsigned short x87Control;
  unsigned short x87Flags;
#endif
  bool operator==(const FPState& o) const {
    return enabled == o.enabled && round == o.round && flags == o.flags
#if defined(__x86_64__)
           && mxcsr == o.mxcsr && x87Control == o.x87Control && x87Flags == o.x87Flags
#endif
        ;
  }
};

FPState CaptureFP() {
  FPState s;
  s.enabled = fegetexcept();
  s.round = fegetround();
  s.flags = fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
  fenv_t env;
  fegetenv(&env);
  s.mxcsr = env.__mxcsr;
  s.x87Control = env.__control_word;
  s.x87Flags = env.__status_word & FE_ALL_EXCEPT;
#endif
  return s;
}

int32_t DivideByZero(void*) {
  g_sink = g_one / g_zero;
  return 0;
}
int32_t ZeroByZero(void*) {
  g_sink = g_zero / g_zero;
  return 0;
}
int32_t Overflow(void*) {
  g_sink = g_big * 10.0;
  return 0;
}
int32_t UnderflowAndInexact(void*) {
  g_sink = g_tiny * g_tiny;  // underflow, inexact: masked
  g_sink = g_one / 3.0;
  return 0;
}
// The signal of an integer division by zero, sent to this thread: dividing by zero itself
// would be undefined behaviour (and is caught by the sanitizers before it traps).
int32_t IntegerDivide(void*) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = SIGFPE;
  info.si_code = FPE_INTDIV;
  syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), SIGFPE, &info);
  return 0;
}
int32_t Nothing(void*) { return 0; }
int32_t ReturnsSeven(void*) { return 7; }

class FPTrapTest : public nuvtest::SystemDataFixture {};

TEST_F(FPTrapTest, DivisionByZeroFailsWithExactWarningAndKeepsTheCallersEnvironment) {
  // A caller with its own rounding mode and a pending flag.
  fesetround(FE_UPWARD);
  feraiseexcept(FE_INEXACT);
  const FPState before = CaptureFP();

  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, DivideByZero, nullptr), 1);

  EXPECT_TRUE(CaptureFP() == before);
  EXPECT_EQ(md().messageCount, 1);
  EXPECT_EQ(md().ring[md().newestIndex].type, NUV_MSG_WARNING);
  EXPECT_EQ(nuvtest::NewestText(md()), kHeader + "***Divide by zero***");
  EXPECT_FALSE(NUV_InGuard());
  fesetround(FE_TONEAREST);
  feclearexcept(FE_ALL_EXCEPT);
}

TEST_F(FPTrapTest, EachTrappedKindGivesItsText) {
  const struct {
    int32_t (*body)(void*);
    int32_t result;
    const char* text;  // null: no warning
  } cases[] = {
      {DivideByZero, 1, "***Divide by zero***"}, {ZeroByZero, 1, "***Invalid Operation***"},
      {Overflow, 1, "***Overflow***"},           {IntegerDivide, 1, "***Integer divide by zero***"},
      {UnderflowAndInexact, 0, nullptr},         {ReturnsSeven, 7, nullptr},
  };
  for (const auto& c : cases) {
    NUV_ClearMessages(&md());
    const FPState before = CaptureFP();
    EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, c.body, nullptr), c.result);
    EXPECT_TRUE(CaptureFP() == before);
    if (c.text) {
      EXPECT_EQ(nuvtest::NewestText(md()), kHeader + c.text);
    } else {
      EXPECT_EQ(md().messageCount, 0);
    }
  }
}

TEST_F(FPTrapTest, ManyTrapsInARowAllReturnToTheirGuard) {
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, DivideByZero, nullptr), 1);
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, Nothing, nullptr), 0);
}

TEST_F(FPTrapTest, MaskedGuardComputesTheIeeeResult) {
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_MASK, DivideByZero, nullptr), 0);
  EXPECT_TRUE(std::isinf(g_sink));
  EXPECT_EQ(md().messageCount, 0);
}

TEST_F(FPTrapTest, OrdinaryLibraryMathDoesNotTrap) {
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [] {
    double s = 0.0;
    for (double x = 0.001; x < 50.0; x *= 1.37) {
      s += std::sqrt(x) + std::exp(-x) + std::log(x) + std::sin(x) + std::cos(x) +
           std::tan(x * 0.01) + std::atan2(x, 1.0 + x) + std::asin(1.0 / (1.0 + x)) +
           std::pow(x, 0.3) + std::tanh(x);
    }
    g_sink = s;
    return int32_t{0};
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(md().messageCount, 0);
}

TEST_F(FPTrapTest, InnerGuardRecordsTheFailureAndTheOuterPassGoesOn) {
  int innerResult = -1;
  bool reachedEnd = false;
  const int32_t outer = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    innerResult = NUV_GuardedCall(&md(), NUV_GUARD_KEEP, DivideByZero, nullptr);
    g_sink = g_one / 4.0;  // still trapped, but harmless
    reachedEnd = true;
    return int32_t{0};
  });
  EXPECT_EQ(innerResult, 1);
  EXPECT_TRUE(reachedEnd);
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(md().messageCount, 1);
  // And the inner guard left the outer one trapping: a second fault ends the outer pass.
  const int32_t again = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    NUV_GuardedCall(&md(), NUV_GUARD_KEEP, Nothing, nullptr);
    g_sink = g_one / g_zero;
    return int32_t{0};
  });
  EXPECT_EQ(again, 1);
}

TEST_F(FPTrapTest, SoftwareExceptionsTakeTheSamePath) {
  EXPECT_EQ(NUV_Guarded(&md(), NUV_GUARD_TRAP,
                        [] {
                          NUV_RaiseException(NUV_EXCEPTION_ASSERT);
                          return int32_t{0};
                        }),
            1);
  EXPECT_EQ(nuvtest::NewestText(md()), "\n***Assert***");

  NUV_ClearMessages(&md());
  EXPECT_EQ(NUV_Guarded(&md(), NUV_GUARD_MASK,
                        [] {
                          NUV_RaiseException(NUV_EXCEPTION_MODELICA_ERROR);
                          return int32_t{0};
                        }),
            1);
  EXPECT_EQ(md().messageCount, 0);  // a model error is already reported where it arose
}

TEST_F(FPTrapTest, UnknownCodePassesInnerGuardsAndFailsTheOutermost) {
  bool afterInner = false;
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    NUV_Guarded(&md(), NUV_GUARD_KEEP, [] {
      NUV_RaiseException(0x12345678u);
      return int32_t{0};
    });
    afterInner = true;
    return int32_t{0};
  });
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(afterInner);
  EXPECT_EQ(md().messageCount, 0);
  EXPECT_EQ(NUV_FPExceptionFilter(0x12345678u, &md()), 0);
}

TEST_F(FPTrapTest, RaiseOutsideAGuardReturns) {
  NUV_RaiseException(NUV_EXCEPTION_ASSERT);
  SUCCEED();
}

TEST_F(FPTrapTest, GeneratedCodePatternRestoresTheSavedEnvironment) {
  const FPState before = CaptureFP();
  NUV_FPControl saved;
  NUV_TrapFPExceptions(&saved, nullptr);
  EXPECT_EQ(fegetexcept(), NUV_TRAPPED_EXCEPTIONS);
  NUV_RestoreFPControl(&saved, nullptr);
  EXPECT_TRUE(CaptureFP() == before);

  NUV_MaskFPExceptions(&saved, nullptr);
  EXPECT_EQ(fegetexcept(), 0);
  NUV_RestoreFPControl(&saved, nullptr);
  EXPECT_TRUE(CaptureFP() == before);
}

TEST_F(FPTrapTest, FilterTextsForTheRemainingCodes) {
  EXPECT_EQ(NUV_FPExceptionFilter(NUV_STATUS_FLOAT_STACK_CHECK, &md()), 1);
  EXPECT_EQ(nuvtest::NewestText(md()),
            kHeader + "***Floating Point Stack overflow or underflow***");
  EXPECT_EQ(NUV_FPExceptionFilter(NUV_STATUS_FLOAT_MULTIPLE_TRAPS, &md()), 1);
  EXPECT_EQ(nuvtest::NewestText(md()), kHeader);
  fesetenv(FE_DFL_ENV);
}

#if defined(__x86_64__)
TEST_F(FPTrapTest, TrapOutsideAnyGuardIsReportedAndDoesNotEndTheProcess) {
  NUV_FPSignalScope scope;  // an export, after a model call that trapped
  ASSERT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, Nothing, nullptr), 0);  // handler in place
  feenableexcept(FE_DIVBYZERO);
  g_sink = g_one / g_zero;
  EXPECT_TRUE(std::isinf(g_sink));
  EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
  EXPECT_EQ(md().ring[md().newestIndex].type, NUV_MSG_ERROR);
  fesetenv(FE_DFL_ENV);
}
#endif

// The handler builds its messages with no call that a signal handler may not make: formatting
// (vsnprintf) is not among those. Every vsnprintf of this program is counted while a trap is on
// its way to the handler, that is, from the faulting instruction until the handler is done.
thread_local bool t_trapOnItsWay = false;
std::atomic<int> g_formattedInTheHandler{0};

}  // namespace

extern "C" int vsnprintf(char* text, size_t size, const char* format, va_list args) noexcept {
  using Vsnprintf = int (*)(char*, size_t, const char*, va_list);
  static const auto library = reinterpret_cast<Vsnprintf>(dlsym(RTLD_NEXT, "vsnprintf"));
  if (t_trapOnItsWay) ++g_formattedInTheHandler;
  return library(text, size, format, args);
}

namespace {

#if defined(__x86_64__)
// A trap of the unit's own code outside a guarded call, with traps on: reported by the handler
// with a fixed text, as an error, or through the generated code's armed jump buffer as a warning.
TEST_F(FPTrapTest, ATrapOutsideAGuardIsReportedWithoutFormattingInTheHandler) {
  const struct {
    const char* name;
    bool jumpBufferArmed;
    std::string text;
    int32_t type;
  } cases[] = {
      {"no jump buffer armed", false,
       kHeader + "Trapped outside a guarded model call; exceptions are masked again.",
       NUV_MSG_ERROR},
      {"the generated code's jump buffer armed", true, kHeader + "***Divide by zero***",
       NUV_MSG_WARNING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NUV_ClearMessages(&md());
    g_formattedInTheHandler = 0;
    {
      NUV_FPSignalScope scope;
      ASSERT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, Nothing, nullptr), 0);  // armed
      volatile bool jumped = false;
      if (c.jumpBufferArmed && sigsetjmp(md().secondJump, 0) != 0) {
        jumped = true;
      } else {
        md().secondJumpArmed = c.jumpBufferArmed ? 1 : 0;
        feenableexcept(FE_DIVBYZERO);
        t_trapOnItsWay = true;
        g_sink = g_one / g_zero;
      }
      t_trapOnItsWay = false;
      md().secondJumpArmed = 0;
      fesetenv(FE_DFL_ENV);
      EXPECT_EQ(jumped, c.jumpBufferArmed);
    }
    EXPECT_EQ(g_formattedInTheHandler, 0);
    EXPECT_EQ(nuvtest::NewestText(md()), c.text);
    EXPECT_EQ(md().ring[md().newestIndex].type, c.type);
  }
}
#endif

// The SIGFPE disposition of the process: the unit's handler, or what the host set.
bool UnitHandlerInPlace() {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0;
}
bool g_inPlaceInBody = false;
int32_t NoteHandler(void*) {
  g_inPlaceInBody = UnitHandlerInPlace();
  return 0;
}

// The test program's own SIGFPE disposition for the time of a test: the default, whatever the
// program had (a sanitizer's runtime puts a handler of its own in place, with SA_SIGINFO).
struct DefaultFPDisposition {
  struct sigaction before;
  DefaultFPDisposition() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGFPE, &dfl, &before);
  }
  ~DefaultFPDisposition() { sigaction(SIGFPE, &before, nullptr); }
};

TEST_F(FPTrapTest, TheHandlerIsInPlaceOnlyWhileTheUnitsCodeRunsWithTraps) {
  DefaultFPDisposition programsOwn;
  ASSERT_FALSE(UnitHandlerInPlace()) << "the test program's own disposition";
  // Without a scope: during the guarded call only.
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, NoteHandler, nullptr), 0);
  EXPECT_TRUE(g_inPlaceInBody);
  EXPECT_FALSE(UnitHandlerInPlace());
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, DivideByZero, nullptr), 1);
  EXPECT_FALSE(UnitHandlerInPlace());
  // A guard that does not trap puts nothing in place.
  g_inPlaceInBody = true;
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_MASK, NoteHandler, nullptr), 0);
  EXPECT_FALSE(g_inPlaceInBody);
  {
    // An export: from its first trapping call to its end, but not while the host's code runs.
    NUV_FPSignalScope scope;
    EXPECT_FALSE(UnitHandlerInPlace());
    EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, Nothing, nullptr), 0);
    EXPECT_TRUE(UnitHandlerInPlace());
    {
      NUV_FPSignalPause host;
      EXPECT_FALSE(UnitHandlerInPlace());
      {
        NUV_FPSignalScope nested;  // the host calls an export from its callback
        EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, Nothing, nullptr), 0);
      }
      EXPECT_FALSE(UnitHandlerInPlace());
    }
    EXPECT_TRUE(UnitHandlerInPlace());
    EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, DivideByZero, nullptr), 1);
    EXPECT_TRUE(UnitHandlerInPlace());
  }
  EXPECT_FALSE(UnitHandlerInPlace());
  // The generated-code pattern without a scope: from the trap frame's start to its end.
  NUV_FPControl saved;
  NUV_TrapFPExceptions(&saved, nullptr);
  EXPECT_TRUE(UnitHandlerInPlace());
  NUV_RestoreFPControl(&saved, nullptr);
  EXPECT_FALSE(UnitHandlerInPlace());
}

// A thread that the host ends inside a guarded model call of an export (pthread_exit, as the C
// library's cancellation also unwinds), in the body itself or in a host callback that it makes:
// the guard and the export's scope unwind, and the handler gives way to the host's disposition
// as after any export.
struct EndedThread {
  NUV_MessageData* md;
  bool inHostCallback;
};

int32_t EndTheThread(void* context) {
  if (static_cast<EndedThread*>(context)->inHostCallback) {
    NUV_FPSignalPause host;
    pthread_exit(nullptr);
  }
  pthread_exit(nullptr);
}

void* ExportEndedInsideAGuard(void* context) {
  auto* ended = static_cast<EndedThread*>(context);
  NUV_FPSignalScope scope;
  NUV_GuardedCall(ended->md, NUV_GUARD_TRAP, EndTheThread, ended);
  return context;  // not reached
}

TEST_F(FPTrapTest, AThreadEndedInsideAGuardedCallLeavesTheDispositionToTheHost) {
  DefaultFPDisposition programsOwn;
  ASSERT_FALSE(UnitHandlerInPlace()) << "the test program's own disposition";
  for (bool inHostCallback : {false, true}) {
    SCOPED_TRACE(inHostCallback ? "in a host callback" : "in the body");
    EndedThread ended{&md(), inHostCallback};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, ExportEndedInsideAGuard, &ended), 0);
    void* result = &ended;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(UnitHandlerInPlace());
  }
  // The thread that goes on traps as before.
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, DivideByZero, nullptr), 1);
  EXPECT_FALSE(UnitHandlerInPlace());
}

// A SIGFPE sent by a program (kill, sigqueue) or by the host itself (raise, tgkill) is no
// floating-point fault of the unit's code: while that code runs with traps on, the signal meets
// the host's disposition, and the guarded call goes on as if nothing had happened.
int g_hostHandlerCalls = 0;
void CountingHostHandler(int) { ++g_hostHandlerCalls; }

void (*g_sendSigFpe)() = nullptr;
int32_t SendSigFpe(void*) {
  g_sendSigFpe();
  return 0;
}

TEST_F(FPTrapTest, ASentSigfpeMeetsTheHostsDisposition) {
  const struct {
    const char* name;
    void (*send)();
  } senders[] = {
      {"kill", [] { kill(getpid(), SIGFPE); }},
      {"raise", [] { raise(SIGFPE); }},
      {"sigqueue", [] { sigqueue(getpid(), SIGFPE, sigval{}); }},
      {"tgkill", [] { syscall(SYS_tgkill, getpid(), gettid(), SIGFPE); }},
  };
  const std::string killedByFpe = std::string("crashed: killed by signal ") + strsignal(SIGFPE);
  for (const auto& sender : senders)
    for (void (*host)(int) : {CountingHostHandler, SIG_DFL}) {
      SCOPED_TRACE(std::string(sender.name) + (host == SIG_DFL ? " under SIG_DFL" : ""));
      const testmaster::ForkedOutcome outcome = testmaster::RunForked(
          [&]() -> std::string {
            signal(SIGFPE, host);
            g_sendSigFpe = sender.send;
            NUV_FPSignalScope scope;
            const int32_t result = NUV_GuardedCall(&md(), NUV_GUARD_TRAP, SendSigFpe, nullptr);
            std::string report;
            if (result != 0) report += "the guarded call failed\n";
            if (md().messageCount != 0) report += "the ring holds a message\n";
            if (g_hostHandlerCalls != 1) report += "the host's handler did not run once\n";
            return report;
          },
          30);
      EXPECT_EQ(testmaster::Describe(outcome), host == SIG_DFL ? killedByFpe : "");
    }
}

#if defined(__x86_64__)
// The x87 unit keeps exception flags and masks of its own, apart from the SSE ones: long double
// arithmetic raises them there.
volatile long double g_longOne = 1.0L;
volatile long double g_longZero = 0.0L;
volatile long double g_longSink = 0.0L;
int g_x87FlagsSeen = -1;

int32_t X87Inexact(void*) {
  g_x87FlagsSeen = fetestexcept(FE_ALL_EXCEPT);
  g_longSink = g_longOne / 3.0L;
  return 0;
}
int32_t X87DivideByZero(void*) {
  g_longSink = g_longOne / g_longZero;
  return 0;
}

void RaiseX87Flag(int flag) {
  fenv_t env;
  fegetenv(&env);
  env.__status_word = static_cast<unsigned short>(env.__status_word | flag);
  fesetenv(&env);
}

TEST_F(FPTrapTest, X87FlagsOfTheCallerAndOfTheBodyStayApart) {
  const struct {
    int32_t mode;
    bool callerFlagSeen;  // the body sees the caller's pending flag
  } cases[] = {{NUV_GUARD_TRAP, false}, {NUV_GUARD_MASK, false}, {NUV_GUARD_KEEP, true}};
  for (const auto& c : cases) {
    for (bool callerFlag : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", caller flag " << callerFlag);
      fesetenv(FE_DFL_ENV);
      fesetround(FE_DOWNWARD);
      if (callerFlag) RaiseX87Flag(FE_UNDERFLOW);
      const FPState before = CaptureFP();
      EXPECT_EQ(NUV_GuardedCall(&md(), c.mode, X87Inexact, nullptr), 0);
      EXPECT_EQ(g_x87FlagsSeen, callerFlag && c.callerFlagSeen ? FE_UNDERFLOW : 0);
      EXPECT_TRUE(CaptureFP() == before);
      EXPECT_EQ(md().messageCount, 0);
    }
  }
  fesetenv(FE_DFL_ENV);
}

TEST_F(FPTrapTest, X87DivisionByZeroIsTrappedToo) {
  RaiseX87Flag(FE_INEXACT);
  const FPState before = CaptureFP();
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, X87DivideByZero, nullptr), 1);
  EXPECT_EQ(nuvtest::NewestText(md()), kHeader + "***Divide by zero***");
  EXPECT_TRUE(CaptureFP() == before);
  EXPECT_EQ(NUV_GuardedCall(&md(), NUV_GUARD_TRAP, Nothing, nullptr), 0);
  fesetenv(FE_DFL_ENV);
}
#endif

TEST_F(FPTrapTest, SignalPathWithoutArmedJumpReportsAndReturns) {
  NUV_FPSignalHandler(SIGFPE, 131);
  EXPECT_EQ(nuvtest::NewestText(md()), kHeader + "***Divide by zero***");
  EXPECT_EQ(md().ring[md().newestIndex].type, NUV_MSG_ERROR);
}

TEST_F(FPTrapTest, SignalPathJumpsToTheArmedBuffer) {
  volatile int jumped = 0;
  if (sigsetjmp(md().secondJump, 0) == 0) {
    md().secondJumpArmed = 1;
    NUV_FPSignalHandler(SIGFPE, 132);
  } else {
    jumped = 1;
  }
  md().secondJumpArmed = 0;
  fesetenv(FE_DFL_ENV);
  EXPECT_EQ(jumped, 1);
  EXPECT_EQ(nuvtest::NewestText(md()), kHeader + "***Floating Point overflow***");
}

}  // namespace
