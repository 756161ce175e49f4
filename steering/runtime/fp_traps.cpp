// Floating-point traps on Linux: feenableexcept around guarded model calls, a SIGFPE handler
// that returns to the innermost guard with siglongjmp, and the software exceptions of the
// runtime taking the same way back.
#include "nuv_fp_traps.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "fp_words.h"
#include "nuv_messages.h"
#include "text_buffer.h"

namespace {

using fpwords::FPWords;

#if defined(__x86_64__)
// The guard's entry: saves the caller's words, then sets the body's environment as
// feclearexcept and feenableexcept (trap) or fesetenv(FE_DFL_ENV) (mask) would.
FPWords EnterFPMode(int32_t mode, bool trapping) {
  const FPWords saved = fpwords::Read();
  if (mode == NUV_GUARD_TRAP) {
    const FPWords clear = fpwords::WithoutFlags(saved);
    fpwords::Write(saved, trapping ? fpwords::WithTraps(clear, NUV_TRAPPED_EXCEPTIONS) : clear);
  } else if (mode == NUV_GUARD_MASK) {
    fpwords::Write(saved, fpwords::DefaultFor(saved));
  }
  return saved;
}
#else
FPWords EnterFPMode(int32_t mode, bool trapping) {
  const FPWords saved = fpwords::Read();
  if (mode == NUV_GUARD_TRAP) {
    feclearexcept(FE_ALL_EXCEPT);
    if (trapping) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
  } else if (mode == NUV_GUARD_MASK) {
    fesetenv(FE_DFL_ENV);
  }
  return saved;
}
#endif

// Puts the saved words back, as fesetenv of an environment taken at the entry would.
void RestoreFPWords(const FPWords& saved) { fpwords::Write(saved); }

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

// The handler is in place only while the unit's own code runs with traps on: a guarded call
// that traps puts it there, and the host's own disposition comes back when the outermost
// signal scope (an export) ends, or the outermost guard when there is none. Between exports the
// host's disposition is in force. Process-wide, as a disposition is: one instance at a time runs
// model code.
struct sigaction g_previous;  // the host's disposition while the handler is in place
bool g_handlerInstalled = false;
int g_scopeDepth = 0;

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

bool ArmHandler() {
  if (g_handlerInstalled) return true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSigFpe;
  sigemptyset(&action.sa_mask);
  // SIGFPE stays unblocked inside the handler, so leaving it by siglongjmp needs no mask restore.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  g_handlerInstalled = sigaction(SIGFPE, &action, &g_previous) == 0;
  return g_handlerInstalled;
}

void DisarmHandler() {
  if (!g_handlerInstalled) return;
  sigaction(SIGFPE, &g_previous, nullptr);
  g_handlerInstalled = false;
}

// After a guard or a trap frame of the generated-code pattern: outside every guard and scope
// the host's disposition comes back.
void DisarmOutsideScopes() {
  if (!t_guard && g_scopeDepth == 0) DisarmHandler();
}

// When the library goes away (the unit is unloaded) the host's handler comes back.
__attribute__((destructor)) void RemoveHandler() { DisarmHandler(); }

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
  if (ArmHandler()) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
}

void NUV_MaskFPExceptions(NUV_FPControl* saved, void*) {
  if (saved) fegetenv(&saved->env);
  fesetenv(FE_DFL_ENV);
}

void NUV_RestoreFPControl(const NUV_FPControl* saved, void*) {
  fesetenv(saved ? &saved->env : FE_DFL_ENV);
  DisarmOutsideScopes();
}

NUV_FPSignalScope::NUV_FPSignalScope() { ++g_scopeDepth; }

NUV_FPSignalScope::~NUV_FPSignalScope() {
  if (--g_scopeDepth == 0 && !t_guard) DisarmHandler();
}

NUV_FPSignalPause::NUV_FPSignalPause() : depth_(g_scopeDepth), resume_(g_handlerInstalled) {
  g_scopeDepth = 0;  // an export the host calls meanwhile is an outermost one
  DisarmHandler();
}

NUV_FPSignalPause::~NUV_FPSignalPause() {
  g_scopeDepth = depth_;
  if (resume_) ArmHandler();  // what the host set meanwhile is its disposition now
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
  const bool trapping = mode == NUV_GUARD_TRAP ? ArmHandler() : g_handlerInstalled;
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
    DisarmOutsideScopes();
    return result;
  }
  const int32_t result = Caught(&frame);
  DisarmOutsideScopes();
  return result;
}

int32_t NUV_InGuard() { return t_guard ? 1 : 0; }
