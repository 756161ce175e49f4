// Floating-point traps on Linux: feenableexcept around guarded model calls, a SIGFPE handler
// that returns to the innermost guard with siglongjmp, and the software exceptions of the
// runtime taking the same way back.
#include "nuv_fp_traps.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "nuv_messages.h"
#include "text_buffer.h"

namespace {

#if defined(__x86_64__)
// What a guard keeps of its caller's floating-point environment: the x87 control word and
// exception flags and the SSE control and status register. Reading and writing these takes a
// few instructions, where storing and loading the whole environment costs many times more, and
// a guard runs around every model pass. The rest of the environment (the x87 stack, tags and
// instruction pointers) is not the caller's setting.
struct FPWords {
  uint32_t mxcsr;
  uint16_t x87Control;
  uint16_t x87Status;
};

constexpr uint16_t kX87Flags = 0x3F;            // the six exception flags of the status word
constexpr uint16_t kX87Settings = 0xF3F;        // masks, precision and rounding
constexpr uint16_t kX87DefaultControl = 0x37F;  // all masked, extended precision, to nearest
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr uint32_t kMxcsrDefault = 0x1F80;  // all masked, to nearest, flags clear
constexpr int kMxcsrMaskShift = 7;

inline FPWords ReadFPWords() {
  FPWords w;
  __asm__ __volatile__("fnstcw %0" : "=m"(w.x87Control));
  __asm__ __volatile__("fnstsw %0" : "=m"(w.x87Status));
  __asm__ __volatile__("stmxcsr %0" : "=m"(w.mxcsr));
  return w;
}

// `to` with the bits of `mask` taken from `from`.
inline uint16_t MergeBits(uint16_t to, uint16_t from, uint16_t mask) {
  return static_cast<uint16_t>((to & ~mask) | (from & mask));
}

inline void WriteMxcsr(uint32_t value) { __asm__ __volatile__("ldmxcsr %0" : : "m"(value)); }
inline void WriteX87Control(uint16_t value) { __asm__ __volatile__("fldcw %0" : : "m"(value)); }

// The guard's entry: saves the caller's words, then sets the body's environment as
// feclearexcept and feenableexcept (trap) or fesetenv(FE_DFL_ENV) (mask) would.
FPWords EnterFPMode(int32_t mode, bool trapping) {
  const FPWords saved = ReadFPWords();
  if (mode == NUV_GUARD_TRAP) {
    // x87 flags are pending only after x87 code raised them; clearing them takes the full way.
    if (saved.x87Status & kX87Flags) feclearexcept(FE_ALL_EXCEPT);
    uint32_t mxcsr = saved.mxcsr & ~kMxcsrFlags;
    if (trapping) {
      mxcsr &= ~(static_cast<uint32_t>(NUV_TRAPPED_EXCEPTIONS) << kMxcsrMaskShift);
      WriteX87Control(static_cast<uint16_t>(saved.x87Control & ~NUV_TRAPPED_EXCEPTIONS));
    }
    WriteMxcsr(mxcsr);
  } else if (mode == NUV_GUARD_MASK) {
    if (saved.x87Status & kX87Flags) {
      fesetenv(FE_DFL_ENV);
    } else {
      WriteX87Control(MergeBits(saved.x87Control, kX87DefaultControl, kX87Settings));
      WriteMxcsr(kMxcsrDefault);
    }
  }
  return saved;
}

// Puts the saved words back, as fesetenv of an environment taken at the entry would.
void RestoreFPWords(const FPWords& saved) {
  const FPWords now = ReadFPWords();
  if ((now.x87Status & kX87Flags) != (saved.x87Status & kX87Flags)) {
    // The body changed the x87 flags; only loading an environment can set them.
    fenv_t env;
    fegetenv(&env);
    env.__control_word = MergeBits(env.__control_word, saved.x87Control, kX87Settings);
    env.__status_word = MergeBits(env.__status_word, saved.x87Status, kX87Flags);
    env.__mxcsr = saved.mxcsr;
    fesetenv(&env);
    return;
  }
  if ((now.x87Control & kX87Settings) != (saved.x87Control & kX87Settings))
    WriteX87Control(MergeBits(now.x87Control, saved.x87Control, kX87Settings));
  if (now.mxcsr != saved.mxcsr) WriteMxcsr(saved.mxcsr);
}
#else
// Elsewhere the guard keeps the whole environment.
struct FPWords {
  fenv_t env;
};

FPWords EnterFPMode(int32_t mode, bool trapping) {
  FPWords saved;
  fegetenv(&saved.env);
  if (mode == NUV_GUARD_TRAP) {
    feclearexcept(FE_ALL_EXCEPT);
    if (trapping) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
  } else if (mode == NUV_GUARD_MASK) {
    fesetenv(FE_DFL_ENV);
  }
  return saved;
}

void RestoreFPWords(const FPWords& saved) { fesetenv(&saved.env); }
#endif

struct GuardFrame {
  sigjmp_buf jump;
  NUV_MessageData* md;
  GuardFrame* outer;
  int32_t (*body)(void*);
  void* context;
  FPWords entry;
  volatile uint32_t code;
};

// Innermost guard of the thread. Initial-exec TLS: the signal handler reads it without any
// lazy allocation, also in a thread that never entered a guard.
thread_local GuardFrame* t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr const char kHeader[] = "\n\n***Floating Point exception!***\n\n";
constexpr size_t kFilterTextSize = 1024;

struct sigaction g_previous;
bool g_handlerInstalled = false;

uint32_t CodeOfSignal(int siCode) {
  switch (siCode) {
    case FPE_FLTDIV:
      return NUV_STATUS_FLOAT_DIVIDE_BY_ZERO;
    case FPE_FLTINV:
      return NUV_STATUS_FLOAT_INVALID_OPERATION;
    case FPE_FLTOVF:
      return NUV_STATUS_FLOAT_OVERFLOW;
    case FPE_INTDIV:
    case FPE_INTOVF:
      return NUV_STATUS_INTEGER_DIVIDE_BY_ZERO;
    default:
      return NUV_STATUS_FLOAT_MULTIPLE_FAULTS;
  }
}

// Subcodes of the signal path, by the platform's signal codes.
int SubcodeOfSignal(int siCode) {
  switch (siCode) {
    case FPE_FLTINV:
      return 129;
    case FPE_FLTDIV:
      return 131;
    case FPE_FLTOVF:
      return 132;
    default:
      return 0;
  }
}

bool IsFloatTrap(int siCode) {
  return siCode == FPE_FLTDIV || siCode == FPE_FLTINV || siCode == FPE_FLTOVF ||
         siCode == FPE_FLTUND || siCode == FPE_FLTRES || siCode == FPE_FLTSUB;
}

void WriteStderr(const char* text) {
  const size_t n = std::strlen(text);
  ssize_t ignored = write(STDERR_FILENO, text, n);
  (void)ignored;
}

// Masks every exception in the interrupted context and clears its flags, so that the faulting
// instruction, executed again after the handler, yields the IEEE default result.
bool MaskInContext(void* context) {
#if defined(__x86_64__)
  auto* uc = static_cast<ucontext_t*>(context);
  if (!uc || !uc->uc_mcontext.fpregs) return false;
  uc->uc_mcontext.fpregs->mxcsr = (uc->uc_mcontext.fpregs->mxcsr | 0x1F80u) & ~0x3Fu;
  uc->uc_mcontext.fpregs->cwd |= 0x3F;
  uc->uc_mcontext.fpregs->swd &= static_cast<unsigned short>(~0x80FFu);
  return true;
#else
  (void)context;
  return false;
#endif
}

bool ChainToPrevious(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (!g_previous.sa_sigaction) return false;
    g_previous.sa_sigaction(sig, info, context);
    return true;
  }
  if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) return false;
  g_previous.sa_handler(sig);
  return true;
}

void OnSigFpe(int sig, siginfo_t* info, void* context) {
  const int siCode = info ? info->si_code : 0;
  if (GuardFrame* frame = t_guard) {
    frame->code = CodeOfSignal(siCode);
    siglongjmp(frame->jump, 1);
  }
  NUV_MessageData* md = NUV_CurrentMessages();
  const int subcode = SubcodeOfSignal(siCode);
  if (md && subcode && (md->secondJumpArmed || md->firstJumpArmed))
    NUV_FPSignalHandler(SIGFPE, subcode);

  // Not inside a model call of this runtime.
  if (ChainToPrevious(sig, info, context)) return;
  if (IsFloatTrap(siCode) && MaskInContext(context)) {
    char text[kFilterTextSize];
    nuv::FormatInto(text, sizeof text, "%s%s", kHeader,
                    "Trapped outside a guarded model call; exceptions are masked again.");
    if (md) {
      NUV_PushError(text, md);
    } else {
      WriteStderr(text);
      WriteStderr("\n");
    }
    return;
  }
  // Anything else (an integer division by zero of the host, say) keeps its default action.
  signal(SIGFPE, SIG_DFL);
}

bool InstallHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSigFpe;
  sigemptyset(&action.sa_mask);
  // SIGFPE stays unblocked inside the handler, so leaving it by siglongjmp needs no mask restore.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  g_handlerInstalled = sigaction(SIGFPE, &action, &g_previous) == 0;
  return g_handlerInstalled;
}

bool HandlerReady() {
  static const bool ready = InstallHandler();
  return ready;
}

// When the library goes away (the unit is unloaded) the host's handler comes back.
__attribute__((destructor)) void RemoveHandler() {
  if (!g_handlerInstalled) return;
  struct sigaction current;
  if (sigaction(SIGFPE, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
      current.sa_sigaction == OnSigFpe) {
    sigaction(SIGFPE, &g_previous, nullptr);
  }
  g_handlerInstalled = false;
}

void ResetAndTrap() {
  fesetenv(FE_DFL_ENV);
  if (g_handlerInstalled) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
}

// The way back from an exception: filter, then the environment of the guard's caller.
__attribute__((noinline)) int32_t Caught(GuardFrame* frame) {
  t_guard = frame->outer;
  const uint32_t code = frame->code;
  const int32_t handled = NUV_FPExceptionFilter(code, frame->md);
  RestoreFPWords(frame->entry);
  if (!handled) NUV_RaiseException(code);  // on to an outer guard, if any
  return 1;
}

}  // namespace

void NUV_TrapFPExceptions(NUV_FPControl* saved, void*) {
  feclearexcept(FE_ALL_EXCEPT);
  if (saved) fegetenv(&saved->env);
  if (HandlerReady()) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
}

void NUV_MaskFPExceptions(NUV_FPControl* saved, void*) {
  if (saved) fegetenv(&saved->env);
  fesetenv(FE_DFL_ENV);
}

void NUV_RestoreFPControl(const NUV_FPControl* saved, void*) {
  fesetenv(saved ? &saved->env : FE_DFL_ENV);
}

int32_t NUV_FPExceptionFilter(uint32_t code, NUV_MessageData* md) {
  char buffer[kFilterTextSize];
  buffer[0] = '\0';
  nuv::TextBuffer text(buffer, sizeof buffer, sizeof buffer - 1);
  text.Append(kHeader);
  switch (code) {
    case NUV_STATUS_FLOAT_DIVIDE_BY_ZERO:
      text.Append("***Divide by zero***");
      break;
    case NUV_STATUS_FLOAT_INVALID_OPERATION:
      text.Append("***Invalid Operation***");
      break;
    case NUV_STATUS_FLOAT_OVERFLOW:
      text.Append("***Overflow***");
      break;
    case NUV_STATUS_FLOAT_STACK_CHECK:
      text.Append("***Floating Point Stack overflow or underflow***");
      break;
    case NUV_STATUS_INTEGER_DIVIDE_BY_ZERO:
      text.Append("***Integer divide by zero***");
      break;
    case NUV_STATUS_FLOAT_MULTIPLE_FAULTS:
    case NUV_STATUS_FLOAT_MULTIPLE_TRAPS:
      break;
    case NUV_EXCEPTION_ASSERT:
      text.Clear();
      text.Append("\n***Assert***");
      break;
    case NUV_EXCEPTION_MODELICA_ERROR:
      return 1;  // already reported
    default:
      return 0;
  }
  ResetAndTrap();
  NUV_PushWarning(text.c_str(), md);
  return 1;
}

void NUV_FPSignalHandler(int sig, int subcode) {
  if (sig != SIGFPE || subcode == 0) return;
  const char* what = "";
  switch (subcode) {
    case 129:
      what = "***Invalid Operation***";
      break;
    case 131:
      what = "***Divide by zero***";
      break;
    case 132:
      what = "***Floating Point overflow***";
      break;
    case 136:
      what = "***Root of negative number***";
      break;
    case 138:
    case 139:
      what =
          "***Floating Point Stack overflow!***\n\nThis problem is caused by a MSVC 6 Compiler "
          "problem!\nUse another Compiler or try to change Compiler Settings!\n";
      break;
    default:
      break;
  }
  char text[kFilterTextSize];
  if (*what) {
    nuv::FormatInto(text, sizeof text, "%s%s", kHeader, what);
  } else {
    text[0] = '\0';
  }
  NUV_MessageData* md = NUV_CurrentMessages();
  if (!md) {
    // The host process is not ended: the text goes to the error stream.
    WriteStderr("\n\n");
    WriteStderr(text);
    WriteStderr("\n\n");
    return;
  }
  sigjmp_buf* target = md->secondJumpArmed  ? &md->secondJump
                       : md->firstJumpArmed ? &md->firstJump
                                            : nullptr;
  if (!target) {
    NUV_PushError(text, md);
    return;
  }
  NUV_PushWarning(text, md);
  ResetAndTrap();
  siglongjmp(*target, 1);
}

void NUV_RaiseException(uint32_t code) {
  if (GuardFrame* frame = t_guard) {
    frame->code = code;
    siglongjmp(frame->jump, 1);
  }
}

int32_t NUV_GuardedCall(NUV_MessageData* md, int32_t mode, int32_t (*body)(void*), void* context) {
  if (!body) return 1;
  const bool trapping = HandlerReady();
  GuardFrame frame;
  frame.md = md;
  frame.outer = t_guard;
  frame.body = body;
  frame.context = context;
  frame.code = 0;
  frame.entry = EnterFPMode(mode, trapping);
  t_guard = &frame;
  if (sigsetjmp(frame.jump, 0) == 0) {
    const int32_t result = frame.body(frame.context);
    t_guard = frame.outer;
    RestoreFPWords(frame.entry);
    return result;
  }
  return Caught(&frame);
}

int32_t NUV_InGuard() { return t_guard ? 1 : 0; }
