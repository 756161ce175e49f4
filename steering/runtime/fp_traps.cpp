// Floating-point traps on Linux: feenableexcept around guarded model calls, a SIGFPE handler
// that returns to the innermost guard with siglongjmp, and the software exceptions of the
// runtime taking the same way back. When the handler stands in place and what it passes on to
// is in fp_trap_chain.cpp; its entry on x86-64 in fp_trap_entry.S.
#include "nuv_fp_traps.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "fp_trap_chain.h"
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

// What a thread does with the unit's traps, in one word of initial-exec TLS: the signal handler
// reads it without any lazy allocation, also in a thread that never entered a guard. The block
// of a library's thread-local storage comes out of the loader's static TLS, which the copies of
// the unit loaded at the same time share: a word leaves room for dozens of copies. The handler
// only reads the word, and the thread changes it by single stores, so a handler that interrupts
// a change reads the word from before it or from after it.
//   bit 0       armed: the thread counts among those that need the unit's handler
//   bit 1       arming: it is taking the handler and SIGFPE; bits 3-55 then hold the address of
//               the host's mask as the unblocking writes it, and the guard waits aside
//   bit 2       while armed, the host had SIGFPE blocked on the thread
//   bits 3-55   the innermost guard (aligned to 8 bytes; user addresses lie below 2^56)
//   bits 56-63  open signal scopes (exports), at most 255
constexpr uint64_t kArmed = 1;
constexpr uint64_t kArming = 2;
constexpr uint64_t kHostBlockedFpe = 4;
constexpr int kScopeShift = 56;
constexpr uint64_t kScopeBits = ~uint64_t{0} << kScopeShift;
constexpr uint64_t kAddressBits = ~kScopeBits & ~uint64_t{7};
constexpr int kMostScopes = 255;
static_assert(sizeof(uintptr_t) == sizeof(uint64_t) && alignof(GuardFrame) >= 8);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

thread_local std::atomic<uint64_t> t_traps __attribute__((tls_model("initial-exec"))){0};

uint64_t Traps() { return t_traps.load(std::memory_order_acquire); }
// What was written before it (a guard's frame, the mask) is there for a handler that reads it.
void SetTraps(uint64_t word) { t_traps.store(word, std::memory_order_release); }

// The thread's own code reads the guard only while it is not arming; the handler checks.
GuardFrame* GuardOf(uint64_t word) { return reinterpret_cast<GuardFrame*>(word & kAddressBits); }
uint64_t WithGuard(uint64_t word, const GuardFrame* guard) {
  return (word & ~kAddressBits) | reinterpret_cast<uintptr_t>(guard);
}
int ScopesOf(uint64_t word) { return static_cast<int>(word >> kScopeShift); }
uint64_t WithScopes(uint64_t word, int scopes) {
  return (word & ~kScopeBits) | static_cast<uint64_t>(scopes) << kScopeShift;
}
bool Armed(uint64_t word) { return (word & kArmed) != 0; }

void SetGuard(const GuardFrame* guard) { SetTraps(WithGuard(Traps(), guard)); }

}  // namespace

// Handlers of this copy running (their own code): the entry counts them.
extern "C" {
__attribute__((visibility("hidden"))) int nuv_fptraps_handlers_running = 0;
}

namespace {

constexpr const char kHeader[] = "\n\n***Floating Point exception!***\n\n";
constexpr size_t kFilterTextSize = 1024;

sigset_t FpeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGFPE);
  return set;
}

// The bit of SIGFPE in a kernel's signal mask.
constexpr uint64_t kFpeInMask = uint64_t{1} << (SIGFPE - 1);
static_assert(fptrapchain::kKernelMaskBytes == sizeof(uint64_t));

// Whether the host blocks SIGFPE on the thread, which runs the unit's code with it unblocked.
bool HostBlockedFpe(uint64_t word) {
  if (word & kArming)
    return (*reinterpret_cast<const volatile uint64_t*>(word & kAddressBits) & kFpeInMask) != 0;
  return (word & kHostBlockedFpe) != 0;
}

// ---------------------------------------------------------------------------------------------
// Sent signals that the host blocked
//
// While a thread runs the unit's code with traps, SIGFPE is unblocked on it: the kernel ends the
// process for a trap whose signal is blocked. A SIGFPE sent meanwhile that the host had blocked
// on that thread is kept by the handler, with its information, and made pending again once the
// thread has SIGFPE blocked again: for the thread when it was sent to the thread (tgkill, raise,
// pthread_kill), else for the process. The handler keeps it in a record that it takes from a
// list without a lock; before a thread unblocks SIGFPE the list holds a record for every thread
// that runs the unit's code with traps, so that one is free for it. Records are reused and freed
// when the library is unloaded: the list only grows while loaded.
struct KeptSignals {
  std::atomic<pthread_t> owner;  // 0 while free
  KeptSignals* next;
  volatile sig_atomic_t forThread;
  volatile sig_atomic_t forProcess;
  siginfo_t thread;
  siginfo_t process;
};
std::atomic<KeptSignals*> g_kept{nullptr};
std::atomic<int> g_keptRecords{0};

// Before the thread unblocks SIGFPE: as many records as threads with traps (`threads`). Without
// memory a sent signal meets the host's disposition at once.
void MakeRecords(int threads) {
  while (g_keptRecords.load(std::memory_order_relaxed) < threads) {
    auto* k = new (std::nothrow) KeptSignals{};
    if (!k) return;
    k->next = g_kept.load(std::memory_order_relaxed);
    while (!g_kept.compare_exchange_weak(k->next, k, std::memory_order_release)) {
    }
    ++g_keptRecords;
  }
}

KeptSignals* OwnRecord() {
  const pthread_t self = pthread_self();
  for (KeptSignals* k = g_kept.load(std::memory_order_acquire); k; k = k->next)
    if (k->owner.load(std::memory_order_relaxed) == self) return k;
  return nullptr;
}

// In the handler: true when the sent signal is kept for later, in the thread's record (one it
// took for an earlier signal of the same export, or a free one).
bool Keep(const siginfo_t* info) {
  KeptSignals* k = OwnRecord();
  for (KeptSignals* free = g_kept.load(std::memory_order_acquire); !k && free; free = free->next) {
    pthread_t none{};
    if (free->owner.compare_exchange_strong(none, pthread_self())) k = free;
  }
  if (!k) return false;
  if (info->si_code == SI_TKILL) {
    k->thread = *info;
    k->forThread = 1;
  } else {
    k->process = *info;
    k->forProcess = 1;
  }
  return true;
}

// What the thread kept, pending again as it was sent, and its record free. Only the main thread
// may queue a signal with the code of kill (SI_USER) to its own process: another queues it with
// the code of sigqueue, the sender's process and user kept.
void SendKeptAgain() {
  KeptSignals* k = OwnRecord();
  if (!k) return;
  const pid_t pid = getpid();
  if (k->forThread) {
    siginfo_t info = k->thread;
    k->forThread = 0;
    syscall(SYS_rt_tgsigqueueinfo, pid, gettid(), SIGFPE, &info);
  }
  if (k->forProcess) {
    siginfo_t info = k->process;
    k->forProcess = 0;
    if (syscall(SYS_rt_sigqueueinfo, pid, SIGFPE, &info) != 0 && errno == EPERM) {
      info.si_code = SI_QUEUE;
      syscall(SYS_rt_sigqueueinfo, pid, SIGFPE, &info);
    }
  }
  k->owner.store(pthread_t{}, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Threads that run the unit's code with traps
//
// A guarded call that traps arms its thread, which puts the handler in place (fptrapchain) and
// unblocks SIGFPE on the thread; the thread is disarmed when its outermost signal scope (an
// export) ends, or the outermost guard when there is none. Without other copies of the runtime in
// the process an export that traps makes three system calls: the handler swapped in, SIGFPE
// unblocked on the thread (which hands back the thread's mask) and the host's disposition swapped
// back; the mask is set back only when the host had SIGFPE blocked.

// The calling thread starts running the unit's code with traps on: the handler must be in place
// (the host may have replaced it since another thread armed) and SIGFPE deliverable on the
// thread. The handler comes first, so that a SIGFPE that was pending on the thread meets it.
bool ArmThread() {
  const uint64_t before = Traps();
  if (Armed(before)) return true;
  // The system call itself writes the mask it replaces into hostMask, before the kernel delivers
  // a signal that the unblocking lets through, and the word holds its address meanwhile: the
  // handler keeps a sent SIGFPE exactly where the host blocked it. Until then hostMask is empty:
  // a SIGFPE that comes can come only if the host let it through here.
  uint64_t hostMask = 0;
  SetTraps((before & ~kAddressBits) | kArming | reinterpret_cast<uintptr_t>(&hostMask));
  const int threads = fptrapchain::EnterThread();
  if (threads == 0) {
    SetTraps(before);
    return false;
  }
  MakeRecords(threads);
  const sigset_t fpe = FpeSet();
  syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &fpe, &hostMask, fptrapchain::kKernelMaskBytes);
  SetTraps(before | kArmed | ((hostMask & kFpeInMask) ? kHostBlockedFpe : 0));
  return true;
}

// The thread is back in the host's code: its own mask, and the host's disposition once no
// thread runs the unit's code with traps.
void DisarmThread() {
  const uint64_t word = Traps();
  if (!Armed(word)) return;
  if (HostBlockedFpe(word)) {
    const sigset_t fpe = FpeSet();
    pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
  }
  SetTraps(word & ~(kArmed | kHostBlockedFpe));
  fptrapchain::LeaveThread();
  SendKeptAgain();
}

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

// The floating-point message of `what` in `text`, with nothing but strlen and memcpy: a signal
// handler builds it.
void HeaderAnd(const char* what, char* text, size_t size) {
  text[0] = '\0';
  nuv::TextBuffer message(text, size, size - 1);
  message.Append(kHeader);
  message.AppendCut(what);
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

// A signal that is not the unit's meets what the host set: its handler, which the handler's
// entry runs in its place (the answer here), with the mask the kernel would give it; or the
// default action, which ends the process for a trap of the processor also under SIG_IGN, as the
// kernel does.
fptrapchain::SignalAction PassToHost(int sig, siginfo_t* info, void* context) {
  struct sigaction host;
  fptrapchain::DispositionForSignal(&host);
  if (fptrapchain::RunsAHandler(host)) {
    // The mask at delivery, the handler's own mask, and the signal unless SA_NODEFER. The
    // unit's handler runs with the mask at delivery and SIGFPE; the kernel sets the mask at
    // delivery back when the host's handler returns.
    const auto* uc = static_cast<const ucontext_t*>(context);
    sigset_t blocked;
    if (uc) {
      blocked = uc->uc_sigmask;
    } else {
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    }
    bool change = uc == nullptr;
    for (int s = 1; s < NSIG; ++s)
      if (sigismember(&host.sa_mask, s) == 1 && sigismember(&blocked, s) != 1) {
        sigaddset(&blocked, s);
        change |= s != sig;
      }
    if ((host.sa_flags & SA_NODEFER) && sigismember(&host.sa_mask, sig) != 1) {
      sigdelset(&blocked, sig);
      change = true;
    } else {
      sigaddset(&blocked, sig);
    }
    if (change) pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    if (host.sa_flags & SA_SIGINFO) return host.sa_sigaction;
    // A plain handler ignores the two arguments more: the entry jumps with the registers as
    // they are.
    return reinterpret_cast<fptrapchain::SignalAction>(
        reinterpret_cast<void (*)()>(host.sa_handler));
  }
  const bool fault = info && info->si_code > 0;  // raised by the processor, not sent
  if (host.sa_handler == SIG_IGN && !fault) return nullptr;
  struct sigaction defaultAction;
  std::memset(&defaultAction, 0, sizeof defaultAction);
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(sig, &defaultAction, nullptr);
  // A sent signal is sent again (delivered when the handler returns); a fault happens again when
  // the instruction runs again.
  if (!fault) raise(sig);
  return nullptr;
}

// The handler leaves by a jump: it no longer counts as running, and SIGFPE, which the kernel
// blocked for it, is deliverable again (the jump buffers do not hold the mask).
void LeaveHandlerByJump() {
  __atomic_sub_fetch(&nuv_fptraps_handlers_running, 1, __ATOMIC_RELEASE);
  const sigset_t fpe = FpeSet();
  pthread_sigmask(SIG_UNBLOCK, &fpe, nullptr);
}

}  // namespace

// The handler proper, called by its entry: null when the signal is dealt with, else the host's
// handler to run in its place with the same arguments.
extern "C" __attribute__((visibility("hidden"), used)) fptrapchain::SignalAction
nuv_fptraps_on_sigfpe(int sig, siginfo_t* info, void* context) {
  const uint64_t word = Traps();
  const int siCode = info ? info->si_code : 0;
  if (info && siCode <= 0) {
    // Sent by kill, raise, sigqueue or tgkill, not raised by the processor: not the unit's.
    if (HostBlockedFpe(word) && Keep(info)) return nullptr;
    return PassToHost(sig, info, context);
  }
  if (GuardFrame* frame = (word & kArming) ? nullptr : GuardOf(word)) {
    frame->code = CodeOfSignal(siCode);
    LeaveHandlerByJump();
    siglongjmp(frame->jump, 1);
  }
  // Another thread's code, or the host's code on this one.
  if (!Armed(word)) return PassToHost(sig, info, context);
  // The unit's own code with traps on, outside a guarded model call.
  NUV_MessageData* md = NUV_CurrentMessages();
  const int subcode = SubcodeOfSignal(siCode);
  if (md && subcode && (md->secondJumpArmed || md->firstJumpArmed)) {
    LeaveHandlerByJump();
    NUV_FPSignalHandler(SIGFPE, subcode);  // jumps to the armed buffer
  }
  if (IsFloatTrap(siCode) && MaskInContext(context)) {
    char text[kFilterTextSize];
    HeaderAnd("Trapped outside a guarded model call; exceptions are masked again.", text,
              sizeof text);
    if (md) {
      NUV_PushError(text, md);
    } else {
      WriteStderr(text);
      WriteStderr("\n");
    }
    return nullptr;
  }
  // Anything else (an integer division by zero, say) keeps the host's disposition.
  return PassToHost(sig, info, context);
}

#if !defined(__x86_64__)
// Elsewhere the host's handler runs under the unit's: the unit must stay loaded while it runs.
void fptrapchain::UnitHandler(int sig, siginfo_t* info, void* context) {
  // Counted before it reads what the host's disposition is, as the entry on x86-64 does.
  __atomic_add_fetch(&nuv_fptraps_handlers_running, 1, __ATOMIC_SEQ_CST);
  const fptrapchain::SignalAction host = nuv_fptraps_on_sigfpe(sig, info, context);
  __atomic_sub_fetch(&nuv_fptraps_handlers_running, 1, __ATOMIC_RELEASE);
  if (host) host(sig, info, context);
}
#endif

bool fptrapchain::CallingThreadEntered() { return (Traps() & (kArmed | kArming)) != 0; }

bool fptrapchain::NoHandlerRunning() {
  return __atomic_load_n(&nuv_fptraps_handlers_running, __ATOMIC_SEQ_CST) == 0;
}

// A thread outside the unit's exports runs the handler's own code for a few microseconds. A count
// that stays longer than a second is of a handler left by a jump of another one that interrupted
// it (the host's handler with SA_NODEFER, run for a SIGFPE that came while the unit's passed one
// on to it): the unload does not wait for it for ever.
void fptrapchain::WaitForHandlers() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (__atomic_load_n(&nuv_fptraps_handlers_running, __ATOMIC_ACQUIRE) > 0 &&
         std::chrono::steady_clock::now() < until)
    sched_yield();
  g_keptRecords = 0;
  KeptSignals* k = g_kept.exchange(nullptr);
  while (k) {
    KeptSignals* next = k->next;
    delete k;
    k = next;
  }
}

void fptrapchain::ForgetOtherThreads() {
  __atomic_store_n(&nuv_fptraps_handlers_running, 0, __ATOMIC_RELAXED);
  const pthread_t self = pthread_self();
  for (KeptSignals* k = g_kept.load(); k; k = k->next)
    if (k->owner.load() != self) k->owner.store(pthread_t{});
}

namespace {

// After a guard or a trap frame of the generated-code pattern: outside every guard and scope the
// thread is the host's again.
void DisarmOutsideScopes() {
  const uint64_t word = Traps();
  if (!GuardOf(word) && ScopesOf(word) == 0) DisarmThread();
}

void ResetAndTrap() {
  fesetenv(FE_DFL_ENV);
  if (Armed(Traps())) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
}

// The way back from an exception: filter, then the environment of the guard's caller.
__attribute__((noinline)) int32_t Caught(GuardFrame* frame) {
  SetGuard(frame->outer);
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
  if (ArmThread()) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
}

void NUV_MaskFPExceptions(NUV_FPControl* saved, void*) {
  if (saved) fegetenv(&saved->env);
  fesetenv(FE_DFL_ENV);
}

void NUV_RestoreFPControl(const NUV_FPControl* saved, void*) {
  fesetenv(saved ? &saved->env : FE_DFL_ENV);
  DisarmOutsideScopes();
}

// Scopes nest as exports do inside the unit's own code; past the most counted, the thread is
// disarmed early and armed again by its next guarded call that traps.
constexpr uint64_t kOneScope = uint64_t{1} << kScopeShift;

NUV_FPSignalScope::NUV_FPSignalScope() {
  const uint64_t word = Traps();
  if (ScopesOf(word) < kMostScopes) SetTraps(word + kOneScope);
}

NUV_FPSignalScope::~NUV_FPSignalScope() {
  uint64_t word = Traps();
  if (word >= kOneScope) SetTraps(word -= kOneScope);
  if (word < kOneScope && !GuardOf(word)) DisarmThread();
}

NUV_FPSignalPause::NUV_FPSignalPause()
    : depth_(ScopesOf(Traps())), guard_(GuardOf(Traps())), resume_(Armed(Traps())) {
  // An export the host calls meanwhile is an outermost one, and a fault of the host's code is
  // not the guard's.
  SetTraps(WithScopes(WithGuard(Traps(), nullptr), 0));
  DisarmThread();
}

NUV_FPSignalPause::~NUV_FPSignalPause() {
  SetTraps(WithScopes(WithGuard(Traps(), static_cast<GuardFrame*>(guard_)), depth_));
  if (resume_) ArmThread();  // what the host set meanwhile is its disposition now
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
    HeaderAnd(what, text, sizeof text);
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
  if (GuardFrame* frame = GuardOf(Traps())) {
    frame->code = code;
    siglongjmp(frame->jump, 1);
  }
}

int32_t NUV_GuardedCall(NUV_MessageData* md, int32_t mode, int32_t (*body)(void*), void* context) {
  if (!body) return 1;
  const bool trapping = mode == NUV_GUARD_TRAP && ArmThread();
  const uint64_t word = Traps();
  GuardFrame frame;
  frame.md = md;
  frame.outer = GuardOf(word);
  frame.body = body;
  frame.context = context;
  frame.code = 0;
  frame.entry = EnterFPMode(mode, trapping);
  SetTraps(WithGuard(word, &frame));
  if (sigsetjmp(frame.jump, 0) == 0) {
    int32_t result;
    try {
      result = frame.body(frame.context);
    } catch (abi::__forced_unwind&) {
      // The host ends the thread inside the body (pthread_cancel, pthread_exit): the frame goes,
      // and the scope of the export disarms the thread as it unwinds.
      SetGuard(frame.outer);
      RestoreFPWords(frame.entry);
      throw;
    }
    SetGuard(frame.outer);
    RestoreFPWords(frame.entry);
    DisarmOutsideScopes();
    return result;
  }
  const int32_t result = Caught(&frame);
  DisarmOutsideScopes();
  return result;
}

int32_t NUV_InGuard() { return GuardOf(Traps()) ? 1 : 0; }
