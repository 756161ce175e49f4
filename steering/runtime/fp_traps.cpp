// Floating-point traps on Linux: feenableexcept around guarded model calls, a SIGFPE handler
// that returns to the innermost guard with siglongjmp, and the software exceptions of the
// runtime taking the same way back.
#include "nuv_fp_traps.h"

#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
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

// What a thread does with the unit's traps. Initial-exec TLS: the signal handler reads it
// without any lazy allocation, also in a thread that never entered a guard.
struct ThreadTraps {
  GuardFrame* guard;  // innermost guard
  int scopeDepth;     // open signal scopes (exports)
  bool armed;         // counts among the threads that need the unit's handler
  bool unblocked;     // SIGFPE was blocked in the thread's mask when it armed
};
thread_local ThreadTraps t_traps
    __attribute__((tls_model("initial-exec"))) = {nullptr, 0, false, false};

constexpr const char kHeader[] = "\n\n***Floating Point exception!***\n\n";
constexpr size_t kFilterTextSize = 1024;

// The handler is in place only while the unit's own code runs with traps on: a guarded call
// that traps arms its thread, which puts the handler there, and the thread is disarmed when its
// outermost signal scope (an export) ends, or the outermost guard when there is none. The host's
// own disposition comes back when the last armed thread is disarmed, so that between exports it
// is in force. A disposition is process-wide while the threads are not: the count and every
// change of the disposition are made under a lock (ChangeChain), which the signal handler never
// takes. Without other copies of the runtime in the process an export that traps makes three
// system calls: SIGFPE unblocked on the thread (which hands back the thread's mask), the handler
// swapped in (which hands back the host's disposition) and the host's swapped back.
std::atomic<int> g_armedThreads{0};  // changed under the lock

// The host's disposition while the handler is in place, for the handler to pass on what is not
// the unit's. Two slots, written under the lock: a new one is written into the slot the handler
// does not read, then published.
struct sigaction g_hostSlots[2];
std::atomic<int> g_hostSlot{0};

struct sigaction& HostDisposition() {
  return g_hostSlots[g_hostSlot.load()];
}

void SetHostDisposition(const struct sigaction& host) {
  const int next = 1 - g_hostSlot.load();
  g_hostSlots[next] = host;
  g_hostSlot.store(next);
}

void OnSigFpe(int sig, siginfo_t* info, void* context);

bool IsUnitHandler(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == OnSigFpe;
}

// ---------------------------------------------------------------------------------------------
// Other copies of this runtime in the process
//
// Each loaded copy of a unit built on this runtime (a second unpacked copy of the package, say)
// has a handler and a record of the host's disposition of its own. When their exports overlap,
// one copy's handler is put in place over the other's and passes on to it what is not its own.
// So that this chain never holds a copy twice (a loop) nor a copy that has been unloaded, every
// change of it while other copies are loaded is made inside dl_iterate_phdr, under the loader's
// lock of the list of loaded libraries: one lock for every copy. A copy's record lies at the same
// offset in its library as this one's here. A copy looks for the others once, when it is loaded,
// and tells each of them that it is there; when it is unloaded it tells them that it is gone. So
// every copy knows the others without looking again, and knows when there are none: then its own
// lock is enough. The loader's lock is always taken before a copy's own, and a copy holding its own
// lock waits for no other.

using SignalAction = void (*)(int, siginfo_t*, void*);

struct TrapPeer {
  char mark[32];
  SignalAction handler;
  const std::atomic<int>* armedThreads;
  void (*hostOf)(struct sigaction* host);
  void (*setHost)(const struct sigaction* host);
  void (*join)(const TrapPeer* peer);
  void (*leave)(const TrapPeer* peer);
};

constexpr int kMaxPeers = 64;  // other copies known; also the longest chain followed

// The other copies of the process, under the lock.
struct PeerList {
  int count;
  const TrapPeer* list[kMaxPeers];
};
PeerList g_peers;  // zero until this copy is loaded: another copy's constructor may join it first

void PeerHostOf(struct sigaction* host) { *host = HostDisposition(); }
void PeerSetHost(const struct sigaction* host) { SetHostDisposition(*host); }

// This copy's own lock: of its list of copies, its count of armed threads and its changes to
// the disposition. A plain mutex, statically initialised: nothing to destroy when unloaded.
pthread_mutex_t g_ownLock = PTHREAD_MUTEX_INITIALIZER;

struct OwnLock {
  OwnLock() { pthread_mutex_lock(&g_ownLock); }
  ~OwnLock() { pthread_mutex_unlock(&g_ownLock); }
  OwnLock(const OwnLock&) = delete;
  OwnLock& operator=(const OwnLock&) = delete;
};

// Called by a copy that is being loaded or unloaded, under the loader's lock.
void PeerJoin(const TrapPeer* peer) {
  OwnLock own;
  for (int i = 0; i < g_peers.count; ++i)
    if (g_peers.list[i] == peer) return;
  if (g_peers.count < kMaxPeers) g_peers.list[g_peers.count++] = peer;
}

void PeerLeave(const TrapPeer* peer) {
  OwnLock own;
  for (int i = 0; i < g_peers.count; ++i)
    if (g_peers.list[i] == peer) {
      g_peers.list[i] = g_peers.list[--g_peers.count];
      return;
    }
}

const TrapPeer g_self = {"steering runtime SIGFPE chain 3",
                         OnSigFpe,
                         &g_armedThreads,
                         PeerHostOf,
                         PeerSetHost,
                         PeerJoin,
                         PeerLeave};

// The copy whose handler `a` is, or null (the host's own).
const TrapPeer* PeerOf(const struct sigaction& a) {
  if (!(a.sa_flags & SA_SIGINFO)) return nullptr;
  if (a.sa_sigaction == OnSigFpe) return &g_self;
  for (int i = 0; i < g_peers.count; ++i)
    if (g_peers.list[i]->handler == a.sa_sigaction) return g_peers.list[i];
  return nullptr;
}

bool InReadableSegment(const dl_phdr_info* info, uintptr_t address, size_t size) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    const uintptr_t begin = info->dlpi_addr + p.p_vaddr;
    if (p.p_type == PT_LOAD && (p.p_flags & PF_R) && address >= begin &&
        address + size <= begin + p.p_memsz)
      return true;
  }
  return false;
}

// Whether another library holds a copy's record where this one has its record. What lies there
// is read whatever it is, byte by byte: the sanitizers would take the read for an overflow of a
// global of that library.
__attribute__((no_sanitize("address"))) bool HoldsPeerMark(uintptr_t record) {
  const volatile char* mark = reinterpret_cast<const TrapPeer*>(record)->mark;
  for (size_t i = 0; i < sizeof g_self.mark; ++i)
    if (mark[i] != g_self.mark[i]) return false;
  return true;
}

int FindOwnBias(dl_phdr_info* info, size_t, void* bias) {
  if (!InReadableSegment(info, reinterpret_cast<uintptr_t>(&g_self), sizeof g_self)) return 0;
  *static_cast<uintptr_t*>(bias) = info->dlpi_addr;
  return 1;
}

// Runs body(data) under the loader's lock, which every copy takes for its changes to the chain
// while it knows other copies. The loader takes it again for the same thread.
void UnderLoaderLock(void (*body)(void* data), void* data) {
  struct Call {
    void (*body)(void*);
    void* data;
    bool done;
  } call{body, data, false};
  dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* c) {
        auto* call = static_cast<Call*>(c);
        if (!call->done) {
          call->done = true;
          call->body(call->data);
        }
        return 1;
      },
      &call);
}

// Runs change(data) under this copy's own lock, and under the loader's lock before it while
// there are other copies.
void ChangeChain(void (*change)(void* data), void* data) {
  {
    OwnLock own;
    if (g_peers.count == 0) {
      change(data);
      return;
    }
  }
  struct Call {
    void (*change)(void*);
    void* data;
  } call{change, data};
  UnderLoaderLock(
      [](void* c) {
        auto* call = static_cast<Call*>(c);
        OwnLock own;
        call->change(call->data);
      },
      &call);
}

// Under the loader's lock, when this copy is loaded: the other copies, each told of this one.
// The loader has relocated every library of the list by then, also those whose constructors run
// later.
void JoinCopies() {
  uintptr_t bias = 0;
  dl_iterate_phdr(FindOwnBias, &bias);
  struct Search {
    uintptr_t offset;
    PeerList found;
  } search{reinterpret_cast<uintptr_t>(&g_self) - bias, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const uintptr_t record = info->dlpi_addr + s->offset;
        if (record == reinterpret_cast<uintptr_t>(&g_self)) return 0;
        if (!InReadableSegment(info, record, sizeof(TrapPeer))) return 0;
        if (HoldsPeerMark(record) && s->found.count < kMaxPeers)
          s->found.list[s->found.count++] = reinterpret_cast<const TrapPeer*>(record);
        return 0;
      },
      &search);
  for (int i = 0; i < search.found.count; ++i) {
    PeerJoin(search.found.list[i]);
    search.found.list[i]->join(&g_self);
  }
}

__attribute__((constructor)) void JoinCopiesWhenLoaded() {
  UnderLoaderLock([](void*) { JoinCopies(); }, nullptr);
  // A child forked while another thread held the lock starts with it free, as the loader's
  // own lock. The handler goes with the library when it is unloaded.
  pthread_atfork(nullptr, nullptr, [] { pthread_mutex_init(&g_ownLock, nullptr); });
}

// True when a trap meeting `top` reaches this copy's handler, through copies that pass it on.
bool ReachedFrom(struct sigaction top) {
  for (int hop = 0; hop < kMaxPeers; ++hop) {
    const TrapPeer* peer = PeerOf(top);
    if (!peer) return false;
    if (peer == &g_self) return true;
    peer->hostOf(&top);
  }
  return false;
}

// What to give back when this copy's handler leaves: the recorded host disposition, past copies
// that no longer run trapping code.
struct sigaction HostToRestore() {
  struct sigaction host = HostDisposition();
  for (int hop = 0; hop < kMaxPeers; ++hop) {
    const TrapPeer* peer = PeerOf(host);
    if (!peer || peer == &g_self || peer->armedThreads->load() > 0) break;
    peer->hostOf(&host);
  }
  return host;
}

// ---------------------------------------------------------------------------------------------

// Puts the unit's handler in place; what stood there is the host's (or a copy's passing on to
// the host).
bool Install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSigFpe;
  sigemptyset(&action.sa_mask);
  // SIGFPE stays unblocked inside the handler, so leaving it by siglongjmp needs no mask restore.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  struct sigaction before;
  if (sigaction(SIGFPE, &action, &before) != 0) return false;
  if (!IsUnitHandler(before)) SetHostDisposition(before);
  return true;
}

// Under the lock: the handler in place for one more armed thread.
bool ArmChain() {
  // Without other copies whatever stands there is the host's or this copy's handler: the
  // handler goes on top in one call, which hands back what stood there.
  if (g_peers.count == 0) return Install();
  // Another copy's handler may stand there passing on to this one's: then it is kept.
  struct sigaction current;
  return (sigaction(SIGFPE, nullptr, &current) == 0 && ReachedFrom(current)) || Install();
}

// Under the lock, once no thread runs this copy's code with traps: the host's disposition back,
// unless the host set one of its own meanwhile or another copy's handler stands over this one.
// Without other copies the host's goes back in one call and what it replaced, when it was not
// this copy's handler, is written back at once: there is no compare-and-swap of a disposition.
void Restore() {
  struct sigaction replaced;
  if (g_peers.count > 0) {
    if (sigaction(SIGFPE, nullptr, &replaced) != 0 || !IsUnitHandler(replaced)) return;
  }
  const struct sigaction host = HostToRestore();
  if (sigaction(SIGFPE, &host, &replaced) != 0) return;
  if (!IsUnitHandler(replaced)) sigaction(SIGFPE, &replaced, nullptr);
}

sigset_t FpeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGFPE);
  return set;
}

// The calling thread starts running the unit's code with traps on: the handler must be in place
// (the host may have replaced it since another thread armed) and SIGFPE deliverable on the
// thread, since the kernel ends the process for a trap whose signal is blocked.
bool ArmThread() {
  ThreadTraps& t = t_traps;
  if (t.armed) return true;
  const sigset_t fpe = FpeSet();
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &fpe, &before);
  bool inPlace = false;
  ChangeChain(
      [](void* inPlace) {
        bool& armed = *static_cast<bool*>(inPlace);
        armed = ArmChain();
        if (armed) ++g_armedThreads;
      },
      &inPlace);
  t.unblocked = sigismember(&before, SIGFPE) == 1;
  if (!inPlace) {
    if (t.unblocked) pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
    t.unblocked = false;
    return false;
  }
  t.armed = true;
  return true;
}

// The thread is back in the host's code: its own mask, and the host's disposition once no
// thread runs the unit's code with traps.
void DisarmThread() {
  ThreadTraps& t = t_traps;
  if (!t.armed) return;
  t.armed = false;
  ChangeChain(
      [](void*) {
        if (--g_armedThreads == 0) Restore();
      },
      nullptr);
  if (t.unblocked) {
    const sigset_t fpe = FpeSet();
    pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
    t.unblocked = false;
  }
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

// A fault that is not the unit's meets what the host set: its handler, with its mask and
// flags, or the default action, which ends the process for a trap of the processor also under
// SIG_IGN, as the kernel does.
void PassToHost(int sig, siginfo_t* info, void* context) {
  struct sigaction& host = HostDisposition();
  const bool withInfo = (host.sa_flags & SA_SIGINFO) != 0;
  if (withInfo ? host.sa_sigaction != nullptr
               : host.sa_handler != SIG_DFL && host.sa_handler != SIG_IGN) {
    sigset_t blocked = host.sa_mask;
    if (!(host.sa_flags & SA_NODEFER)) sigaddset(&blocked, sig);
    void (*handler)(int) = host.sa_handler;
    void (*infoHandler)(int, siginfo_t*, void*) = host.sa_sigaction;
    if (host.sa_flags & SA_RESETHAND) {
      host.sa_handler = SIG_DFL;
      host.sa_flags = 0;
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    if (withInfo) {
      infoHandler(sig, info, context);
    } else {
      handler(sig);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  const bool fault = info && info->si_code > 0;  // raised by the processor, not sent
  if (host.sa_handler == SIG_IGN && !fault) return;
  struct sigaction defaultAction;
  std::memset(&defaultAction, 0, sizeof defaultAction);
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(sig, &defaultAction, nullptr);
  // A sent signal is sent again; a fault happens again when the instruction runs again.
  if (!fault) raise(sig);
}

void OnSigFpe(int sig, siginfo_t* info, void* context) {
  ThreadTraps& t = t_traps;
  const int siCode = info ? info->si_code : 0;
  if (info && siCode <= 0) {
    // Sent by kill, raise, sigqueue or tgkill, not raised by the processor: not the unit's.
    PassToHost(sig, info, context);
    return;
  }
  if (GuardFrame* frame = t.guard) {
    frame->code = CodeOfSignal(siCode);
    siglongjmp(frame->jump, 1);
  }
  if (!t.armed) {
    // Another thread's code, or the host's code on this one.
    PassToHost(sig, info, context);
    return;
  }
  // The unit's own code with traps on, outside a guarded model call.
  NUV_MessageData* md = NUV_CurrentMessages();
  const int subcode = SubcodeOfSignal(siCode);
  if (md && subcode && (md->secondJumpArmed || md->firstJumpArmed))
    NUV_FPSignalHandler(SIGFPE, subcode);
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
  // Anything else (an integer division by zero, say) keeps the host's disposition.
  PassToHost(sig, info, context);
}

// When the library goes away (the unit is unloaded) the host's handler comes back, a copy that
// passes on to this one passes on to the host's instead, and the other copies forget this one.
__attribute__((destructor)) void RemoveHandler() {
  UnderLoaderLock(
      [](void*) {
        OwnLock own;
        g_armedThreads = 0;
        struct sigaction at;
        if (sigaction(SIGFPE, nullptr, &at) == 0) {
          if (IsUnitHandler(at)) {
            Restore();
          } else {
            for (int hop = 0; hop < kMaxPeers; ++hop) {
              const TrapPeer* peer = PeerOf(at);
              if (!peer || peer == &g_self) break;
              peer->hostOf(&at);
              if (IsUnitHandler(at)) {
                const struct sigaction host = HostToRestore();
                peer->setHost(&host);
                break;
              }
            }
          }
        }
        // A copy told here waits for its own lock at most while it checks its list: it takes
        // no other lock under it.
        for (int i = 0; i < g_peers.count; ++i) g_peers.list[i]->leave(&g_self);
        g_peers.count = 0;
      },
      nullptr);
}

// After a guard or a trap frame of the generated-code pattern: outside every guard and scope the
// thread is the host's again.
void DisarmOutsideScopes() {
  const ThreadTraps& t = t_traps;
  if (!t.guard && t.scopeDepth == 0) DisarmThread();
}

void ResetAndTrap() {
  fesetenv(FE_DFL_ENV);
  if (t_traps.armed) feenableexcept(NUV_TRAPPED_EXCEPTIONS);
}

// The way back from an exception: filter, then the environment of the guard's caller.
__attribute__((noinline)) int32_t Caught(GuardFrame* frame) {
  t_traps.guard = frame->outer;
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

NUV_FPSignalScope::NUV_FPSignalScope() { ++t_traps.scopeDepth; }

NUV_FPSignalScope::~NUV_FPSignalScope() {
  ThreadTraps& t = t_traps;
  if (--t.scopeDepth == 0 && !t.guard) DisarmThread();
}

NUV_FPSignalPause::NUV_FPSignalPause()
    : depth_(t_traps.scopeDepth), guard_(t_traps.guard), resume_(t_traps.armed) {
  ThreadTraps& t = t_traps;
  t.scopeDepth = 0;   // an export the host calls meanwhile is an outermost one
  t.guard = nullptr;  // a fault of the host's code is not the guard's
  DisarmThread();
}

NUV_FPSignalPause::~NUV_FPSignalPause() {
  ThreadTraps& t = t_traps;
  t.scopeDepth = depth_;
  t.guard = static_cast<GuardFrame*>(guard_);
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
  if (GuardFrame* frame = t_traps.guard) {
    frame->code = code;
    siglongjmp(frame->jump, 1);
  }
}

int32_t NUV_GuardedCall(NUV_MessageData* md, int32_t mode, int32_t (*body)(void*), void* context) {
  if (!body) return 1;
  ThreadTraps& t = t_traps;
  const bool trapping = mode == NUV_GUARD_TRAP ? ArmThread() : t.armed;
  GuardFrame frame;
  frame.md = md;
  frame.outer = t.guard;
  frame.body = body;
  frame.context = context;
  frame.code = 0;
  frame.entry = EnterFPMode(mode, trapping);
  t.guard = &frame;
  if (sigsetjmp(frame.jump, 0) == 0) {
    const int32_t result = frame.body(frame.context);
    t.guard = frame.outer;
    RestoreFPWords(frame.entry);
    DisarmOutsideScopes();
    return result;
  }
  const int32_t result = Caught(&frame);
  DisarmOutsideScopes();
  return result;
}

int32_t NUV_InGuard() { return t_traps.guard ? 1 : 0; }
