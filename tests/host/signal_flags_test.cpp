// Quellmark's trap layer in a host whose SIGFPE handler has flags and a mask of its own, while
// another thread is inside an export and the layer's handler stands in the host's place: the
// host's handler runs on the stack, under the mask and with the restart of an interrupted system
// call that the kernel gives it without the layer, and as often; a SIGFPE that the host lets
// through arrives as it was sent; the host's disposition, changed between exports, is read whole.
// The table of flags and the races run the layer in a small library of its own
// (fp_trap_copies_probe), whose exports keep a thread inside an export for as long as a case
// needs; the other cases run Quellmark stepping on another thread. Each test runs in a forked
// child, and where the kernel's own behaviour is the answer, its cases run once more without
// the layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fenv.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fp_trap_probe.h"
#if defined(HOST_ADDRESS_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif
#include "quellmark_host.h"

namespace {

using fptrapprobe::Copy;
using fptrapprobe::MaskExceptionsIn;
using quellmarkhost::Instance;
using quellmarkhost::LoadedUnit;
using quellmarkhost::QuellmarkBuilt;
using quellmarkhost::RunInChild;
using quellmarkhost::SendToThread;
using quellmarkhost::SteppingWorker;
using quellmarkhost::ThreadId;
using quellmarkhost::WaitFor;

using SignalAction = void (*)(int, siginfo_t*, void*);

volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_sink = 0.0;

// ---------------------------------------------------------------------------------------------
// The host

void SetDisposition(SignalAction handler, int flags, const sigset_t& mask) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  action.sa_mask = mask;
  sigaction(SIGFPE, &action, nullptr);
}

sigset_t MaskOf(std::initializer_list<int> signals) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : signals) sigaddset(&mask, s);
  return mask;
}

// Whether the process's disposition is the host's handler (else the layer's stands there).
bool DispositionIs(SignalAction handler) {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == handler;
}

bool SignalBlocked(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

// The host's own trap on the calling thread.
void DivideByZeroWithTheTrapOn() {
  feenableexcept(FE_DIVBYZERO);
  g_sink = g_one / g_zero;
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
}

// An object in memory shared with the parent of a forked child: what the child saw before it
// ended by a signal is still there.
template <class T>
class Shared {
 public:
  Shared()
      : memory_(
            mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)),
        object_(new (memory_) T{}) {}
  ~Shared() {
    object_->~T();
    munmap(memory_, sizeof(T));
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  T* get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  void* memory_;
  T* object_;
};

// ---------------------------------------------------------------------------------------------
// A host thread with an alternate signal stack, which waits in read() for a sent SIGFPE or traps
// in its own code, as the main thread tells it.

// The host's handler of the table: where it ran and under what mask.
struct HandlerRun {
  bool onAlternateStack;
  bool fpeBlocked;
  bool usr1Blocked;
};
std::atomic<int> g_runs{0};
HandlerRun g_lastRun;
std::atomic<uintptr_t> g_alternateStackBegin{0};
std::atomic<uintptr_t> g_alternateStackEnd{0};

bool OnAlternateStack(const void* local) {
  const auto at = reinterpret_cast<uintptr_t>(local);
  return at >= g_alternateStackBegin && at < g_alternateStackEnd;
}

void RecordingHandler(int, siginfo_t* info, void* context) {
  const char local = 0;
  g_lastRun = {OnAlternateStack(&local), SignalBlocked(SIGFPE), SignalBlocked(SIGUSR1)};
  MaskExceptionsIn(info, context);
  ++g_runs;
}

// A small alternate stack for the calling thread: room for the kernel's signal frame and a few
// frames of a handler, above a page that no one may touch, so that a handler that needs more
// ends the process instead of writing over what lies below.
class AlternateStack {
 public:
  AlternateStack()
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
        size_((static_cast<size_t>(sysconf(_SC_MINSIGSTKSZ)) + 4096 + page_ - 1) / page_ * page_),
        memory_(static_cast<char*>(mmap(nullptr, page_ + size_, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
    mprotect(memory_, page_, PROT_NONE);
  }
  ~AlternateStack() { munmap(memory_, page_ + size_); }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

  void Use() const {
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = memory_ + page_;
    stack.ss_size = size_;
    sigaltstack(&stack, nullptr);
    g_alternateStackBegin = reinterpret_cast<uintptr_t>(memory_ + page_);
    g_alternateStackEnd = reinterpret_cast<uintptr_t>(memory_ + page_ + size_);
  }

 private:
  size_t page_;
  size_t size_;
  char* memory_;
};

enum class Source { kSent, kOwnTrap };

// Whether thread `tid` of this process waits in read().
bool InRead(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  char text[64] = {};
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  const std::string prefix = std::to_string(SYS_read) + " ";
  return n > 0 && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

class Receiver {
 public:
  Receiver() {
    if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
    while (id_ == 0) std::this_thread::yield();
  }
  ~Receiver() {
    command_ = kQuit;
    thread_.join();
    close(pipe_[0]);
    close(pipe_[1]);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // One SIGFPE for the thread: sent while it waits in read(), or its own trap. What read() did,
  // or why the handler did not run.
  std::string Take(Source source) {
    const int runs = g_runs;
    done_ = false;
    if (source == Source::kOwnTrap) {
      command_ = kTrap;
      WaitFor([&] { return done_.load(); }, 30);
      return g_runs == runs + 1 ? "" : "the handler did not run once";
    }
    command_ = kRead;
    if (!WaitFor([&] { return InRead(id_); }, 30)) return "the thread did not wait in read()";
    SendToThread(id_);
    const bool ran = WaitFor([&] { return g_runs > runs; }, 30);
    if (write(pipe_[1], "x", 1) != 1) return "the pipe could not be written";
    WaitFor([&] { return done_.load(); }, 30);
    return ran ? result_ : "the handler did not run";
  }

 private:
  enum Command { kIdle, kRead, kTrap, kQuit };

  void Serve() {
    stack_.Use();
    id_ = ThreadId();
    for (;;) {
      const int command = command_.exchange(kIdle);
      if (command == kQuit) return;
      if (command == kIdle) {
        std::this_thread::yield();
        continue;
      }
      if (command == kTrap) {
        DivideByZeroWithTheTrapOn();
      } else {
        char byte;
        const ssize_t n = read(pipe_[0], &byte, 1);
        const int error = errno;
        result_ = n == 1           ? "read() restarted"
                  : error == EINTR ? "read() interrupted"
                                   : "read() failed";
        if (n < 0) read(pipe_[0], &byte, 1);  // the byte written after the handler ran
      }
      done_ = true;
    }
  }

  AlternateStack stack_;
  int pipe_[2];
  std::atomic<int> command_{kIdle};
  std::atomic<pid_t> id_{0};
  std::atomic<bool> done_{false};
  std::string result_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// The table of flags

constexpr struct {
  int flag;
  const char* name;
} kFlags[] = {{SA_ONSTACK, "SA_ONSTACK"},
              {SA_RESTART, "SA_RESTART"},
              {SA_NODEFER, "SA_NODEFER"},
              {static_cast<int>(SA_RESETHAND), "SA_RESETHAND"}};
constexpr int kAllFlags = SA_ONSTACK | SA_RESTART | SA_NODEFER | static_cast<int>(SA_RESETHAND);

const struct {
  const char* name;
  sigset_t mask;
} kMasks[] = {{"mask {SIGUSR1}", MaskOf({SIGUSR1})},
              {"mask {SIGUSR1, SIGFPE}", MaskOf({SIGUSR1, SIGFPE})}};

enum class When {
  kBeforeTheLoad,  // the host's disposition is set before the layer's library is loaded
  kAfterTheLoad,   // loaded under a disposition with the other flags and mask, set before an export
  kBetweenExports,           // and set after an export under that other disposition
  kMaskAloneBetweenExports,  // after an export under the same handler and flags, an empty mask
};

struct FlagCase {
  int flags;
  int mask;  // of kMasks
  Source source;
  When when;

  std::string Name() const {
    std::string name;
    for (const auto& f : kFlags)
      if (flags & f.flag) name += std::string(f.name) + " ";
    name += kMasks[mask].name;
    name += source == Source::kSent ? ", sent by tgkill" : ", the host's own trap";
    name += when == When::kBeforeTheLoad    ? ", set before the load"
            : when == When::kAfterTheLoad   ? ", set after the load"
            : when == When::kBetweenExports ? ", set between exports"
                                            : ", its mask alone set between exports";
    return name;
  }
};

std::string Describe(const HandlerRun& run) {
  return std::string(run.onAlternateStack ? "alternate stack" : "the thread's stack") +
         (run.fpeBlocked ? ", SIGFPE blocked" : ", SIGFPE let through") +
         (run.usr1Blocked ? "" : ", SIGUSR1 let through");
}

// The process's SIGFPE disposition as sigaction reports it: the handler word, flags and mask.
std::string ReportedDisposition(SignalAction hostHandler) {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  std::string text = current.sa_handler == SIG_DFL         ? "SIG_DFL"
                     : current.sa_handler == SIG_IGN       ? "SIG_IGN"
                     : current.sa_sigaction == hostHandler ? "the handler"
                                                           : "another handler";
  char flags[32];
  std::snprintf(flags, sizeof flags, ", flags %#x, mask {",
                static_cast<unsigned>(current.sa_flags));
  text += flags;
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&current.sa_mask, s) == 1) text += " " + std::to_string(s);
  return text + " }";
}

// One case, with the layer's library loaded afresh: SIGFPEs for the receiver (two, one under a
// one-shot handler), each as the handler saw it, then the disposition the host has afterwards.
// With the layer, the calling thread is inside an export of the library while they come.
std::string RunFlagCaseOnce(const FlagCase& c, bool withTheLayer, Receiver* receiver) {
  const auto setHosts = [&] { SetDisposition(RecordingHandler, c.flags, kMasks[c.mask].mask); };
  if (c.when == When::kBeforeTheLoad) {
    setHosts();
  } else if (c.when == When::kMaskAloneBetweenExports) {
    SetDisposition(RecordingHandler, c.flags, MaskOf({}));
  } else {
    SetDisposition(RecordingHandler, kAllFlags & ~c.flags, kMasks[1 - c.mask].mask);
  }
  Copy layer(FP_TRAP_PROBE_LIBRARY);
  if (!layer.Load()) return "the layer's library could not be loaded\n";
  if (c.when == When::kBetweenExports || c.when == When::kMaskAloneBetweenExports) {
    layer.arm();
    layer.disarm();
  }
  if (c.when != When::kBeforeTheLoad) setHosts();
  if (withTheLayer) layer.arm();
  std::string seen;
  const int signals = (c.flags & static_cast<int>(SA_RESETHAND)) ? 1 : 2;
  for (int k = 1; k <= signals; ++k) {
    const std::string result = receiver->Take(c.source);
    seen += "signal " + std::to_string(k) + ": " + Describe(g_lastRun) + " " + result + "\n";
  }
  if (withTheLayer) layer.disarm();
  return seen + "afterwards " + ReportedDisposition(RecordingHandler) + "\n";
}

std::string RunFlagCase(const FlagCase& c, bool withTheLayer, Receiver* receiver) {
  const std::string seen = RunFlagCaseOnce(c, withTheLayer, receiver);
  return testmaster::LibraryLoaded(FP_TRAP_PROBE_LIBRARY) ? "the layer's library stayed loaded\n"
                                                          : seen;
}

// Every flag of the host's handler that the kernel applies, with a mask with and without SIGFPE,
// for a sent SIGFPE and for a trap of the host's own code, the disposition set before the layer
// is loaded, after it, between exports, or its mask alone between exports: with a thread inside
// an export, the host's handler runs on the stack, with the mask and the restart that the kernel
// gives it without the layer, a one-shot handler runs once, and afterwards sigaction reports the
// disposition as the kernel leaves it (after a one-shot handler, the default action with the
// handler's flags and mask). The cases run one after the other in one process.
TEST(QuellmarkSignalFlags, TheHostsFlagsAndMaskApplyAsTheKernelAppliesThem) {
  const std::string outcome = RunInChild([]() -> std::string {
    Receiver receiver;
    std::string report, allTruths;
    for (int bits = 0; bits < 16; ++bits) {
      int flags = 0;
      for (int i = 0; i < 4; ++i)
        if (bits & (1 << i)) flags |= kFlags[i].flag;
      for (int mask = 0; mask < 2; ++mask)
        for (Source source : {Source::kSent, Source::kOwnTrap}) {
          // The kernel's answer does not depend on when the host set its disposition.
          const std::string truth =
              RunFlagCase({flags, mask, source, When::kBeforeTheLoad}, false, &receiver);
          allTruths += truth;
          for (When when : {When::kBeforeTheLoad, When::kAfterTheLoad, When::kBetweenExports,
                            When::kMaskAloneBetweenExports}) {
            const FlagCase c{flags, mask, source, when};
            const std::string seen = RunFlagCase(c, true, &receiver);
            if (seen != truth)
              report += c.Name() + ":\n" + seen + "where without the layer:\n" + truth;
            if (seen.find("did not") != std::string::npos ||
                seen.find("stayed") != std::string::npos)
              return report;
          }
        }
    }
    // The cases tell the flags apart: each way a handler can run is among the kernel's answers.
    for (const char* way :
         {"alternate stack", "the thread's stack", "SIGFPE blocked", "SIGFPE let through",
          "read() restarted", "read() interrupted", "afterwards the handler", "afterwards SIG_DFL"})
      if (allTruths.find(way) == std::string::npos) report += std::string("never ") + way + "\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// ---------------------------------------------------------------------------------------------
// The host's disposition of every kind, for a thread that lets SIGFPE through or blocks it

std::atomic<int> g_countedRuns{0};
std::atomic<int> g_fenceRuns{0};
void CountingHandler(int, siginfo_t*, void*) { ++g_countedRuns; }
void FenceHandler(int) { ++g_fenceRuns; }

enum class Disposition {
  kHandler,              // a handler of the host's, SA_RESTART
  kIgnored,              // SIG_IGN
  kIgnoredAfterSiginfo,  // SIG_IGN set over a SA_SIGINFO handler, its flags kept
  kDefault,              // SIG_DFL
  kDefaultAfterSiginfo,  // SIG_DFL set over a SA_SIGINFO handler, its flags kept
};

void SetHostDisposition(Disposition d) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = CountingHandler;
  action.sa_flags = SA_SIGINFO | (d == Disposition::kHandler ? SA_RESTART : 0);
  sigaction(SIGFPE, &action, nullptr);
  if (d == Disposition::kHandler) return;
  if (d == Disposition::kIgnored || d == Disposition::kDefault) action.sa_flags = 0;
  action.sa_handler =
      d == Disposition::kIgnored || d == Disposition::kIgnoredAfterSiginfo ? SIG_IGN : SIG_DFL;
  sigaction(SIGFPE, &action, nullptr);
}

enum class Reader {
  kLetThrough,         // lets SIGFPE through, not inside an export; the main thread is inside
  kBlockedInAnExport,  // inside an export, where the host blocks SIGFPE on it
  kLetThroughAfterABlockedExport,  // as the first, after an export in which it blocked SIGFPE
};

struct PathCase {
  Disposition disposition;
  Reader reader;
};

// One case in a process of its own: a host thread waits in read() for a SIGFPE sent to it, then a
// SIGUSR2 of the host's (whose handler restarts read) by which the SIGFPE has been dealt with,
// then a byte. What read() did, whether the host's handler ran (at once where the thread lets
// SIGFPE through), whether a SIGFPE is pending for the thread once it is out of the export, and
// the disposition afterwards; or how the process ended.
std::string RunPathCase(const PathCase& c, bool withTheLayer) {
  return RunInChild([&]() -> std::string {
    struct sigaction fence;
    std::memset(&fence, 0, sizeof fence);
    fence.sa_handler = FenceHandler;
    fence.sa_flags = SA_RESTART;
    sigemptyset(&fence.sa_mask);
    sigaction(SIGUSR2, &fence, nullptr);
    SetHostDisposition(c.disposition);
    Copy layer(FP_TRAP_PROBE_LIBRARY);
    if (!layer.Load()) return "the layer's library could not be loaded\n";
    const auto arm = [&] {
      if (withTheLayer) layer.arm();
    };
    const auto disarm = [&] {
      if (withTheLayer) layer.disarm();
    };
    int bytes[2];
    if (pipe(bytes) != 0) return "no pipe\n";
    const sigset_t fpe = MaskOf({SIGFPE});
    std::atomic<pid_t> readerId{0};
    std::string seen;
    std::thread reader([&] {
      if (c.reader != Reader::kLetThrough) {
        pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
        arm();
      }
      if (c.reader == Reader::kLetThroughAfterABlockedExport) {
        disarm();
        pthread_sigmask(SIG_UNBLOCK, &fpe, nullptr);
      }
      readerId = ThreadId();
      char byte;
      const ssize_t n = read(bytes[0], &byte, 1);
      seen = n == 1 ? "read() restarted" : errno == EINTR ? "read() interrupted" : "read() failed";
      if (n < 0) read(bytes[0], &byte, 1);
      if (c.reader == Reader::kBlockedInAnExport) disarm();
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGFPE) == 1) {
        seen += ", SIGFPE pending afterwards";
        const timespec none = {0, 0};
        sigtimedwait(&fpe, nullptr, &none);
      }
    });
    WaitFor([&] { return readerId != 0; }, 10);
    if (c.reader != Reader::kBlockedInAnExport) arm();
    if (!WaitFor([&] { return InRead(readerId); }, 10))
      return "the thread did not wait in read()\n";
    SendToThread(readerId);
    syscall(SYS_tgkill, getpid(), readerId.load(), SIGUSR2);
    WaitFor([] { return g_fenceRuns > 0; }, 10);
    const bool atOnce = c.reader != Reader::kBlockedInAnExport &&
                        c.disposition == Disposition::kHandler &&
                        WaitFor([] { return g_countedRuns > 0; }, HOST_SLOWDOWN);
    if (write(bytes[1], "x", 1) != 1) return "the pipe could not be written\n";
    reader.join();
    if (c.reader != Reader::kBlockedInAnExport) disarm();
    return seen + (atOnce ? ", the handler ran at once" : "") + ", the handler ran " +
           std::to_string(g_countedRuns.load()) + " times, afterwards " +
           ReportedDisposition(CountingHandler) + "\n";
  });
}

// A SIGFPE sent to a host thread under each disposition of the host, while the layer's handler
// stands in its place: the thread lets SIGFPE through while another thread is inside an export
// (also after an export of its own in which it blocked SIGFPE), or it is inside an export where
// the host blocks SIGFPE on it. As without the layer: SIG_IGN, also with the SA_SIGINFO flag of an
// earlier handler, discards the signal and read() goes on; SIG_DFL ends the process; a blocked
// signal stays pending and does not interrupt read(); the host's handler runs at once where the
// thread lets SIGFPE through.
TEST(QuellmarkSignalFlags, EachDispositionMeetsASentSigfpeAsWithoutTheLayer) {
  const struct {
    Disposition disposition;
    const char* name;
  } dispositions[] = {{Disposition::kHandler, "a handler with SA_RESTART"},
                      {Disposition::kIgnored, "SIG_IGN"},
                      {Disposition::kIgnoredAfterSiginfo, "SIG_IGN with SA_SIGINFO"},
                      {Disposition::kDefault, "SIG_DFL"},
                      {Disposition::kDefaultAfterSiginfo, "SIG_DFL with SA_SIGINFO"}};
  const struct {
    Reader reader;
    const char* name;
  } readers[] = {{Reader::kLetThrough, "a thread that lets it through"},
                 {Reader::kBlockedInAnExport, "a thread inside an export that blocks it"},
                 {Reader::kLetThroughAfterABlockedExport,
                  "a thread that lets it through after an export in which it blocked it"}};
  for (const auto& d : dispositions)
    for (const auto& r : readers) {
      const std::string name = std::string(d.name) + ", " + r.name;
      const PathCase c{d.disposition, r.reader};
      SCOPED_TRACE(name);
      const std::string truth = RunPathCase(c, false);
      EXPECT_EQ(RunPathCase(c, true), truth);
    }
}

// ---------------------------------------------------------------------------------------------
// The layer's memory while the host sets many dispositions, and after an unload

// Bytes of the heap in use: the C library's figures, or those of the sanitizers' allocator.
size_t HeapInUse() {
#if defined(HOST_ADDRESS_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// The host's handler under a mask of its own for every k: signals up to SIGSYS by the bits of k.
void SetDispositionNumbered(int k) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s = 1; s <= SIGSYS; ++s)
    if (s != SIGKILL && s != SIGSTOP && (k >> (s - 1)) % 2 == 1) sigaddset(&mask, s);
  SetDisposition(CountingHandler, SA_RESTART, mask);
}

struct MemoryCase {
  const char* name;
  int loads;          // of the layer's library, one after another
  int dispositions;   // the host sets in each, each followed by an export
  bool afterUnloads;  // the heap measured after the last unload, else before it
};

// The growth of the heap in use over the case, after a first load of the same kind, in bytes;
// false when the layer's library could not be loaded.
bool HeapGrowth(const MemoryCase& c, bool withTheLayer, long* grown) {
  long growth = 0;
  int k = 0;
  for (int load = -1; load < c.loads; ++load) {
    Copy layer(FP_TRAP_PROBE_LIBRARY);
    if (!layer.Load()) return false;
    if (load == 0) growth = -static_cast<long>(HeapInUse());
    for (int d = 0; d < c.dispositions; ++d) {
      SetDispositionNumbered(++k);
      if (withTheLayer) {
        layer.arm();
        layer.disarm();
      }
    }
    if (load == c.loads - 1 && !c.afterUnloads) growth += static_cast<long>(HeapInUse());
  }
  if (c.afterUnloads) growth += static_cast<long>(HeapInUse());
  *grown = growth;
  return true;
}

// A host that sets a thousand different dispositions (its handler under masks that all differ),
// each followed by an export: the layer's records of them grow the heap by a few at most. A host
// that loads the layer, sets eight of them and unloads it, a hundred times: the heap is as it
// was. Each against the same host without the exports.
TEST(QuellmarkSignalFlags, TheRecordsOfTheHostsDispositionsStayFewAndGoAtTheUnload) {
  constexpr long kFewRecords = 16 * 1024;
  const MemoryCase cases[] = {{"a thousand dispositions in one load", 1, 1000, false},
                              {"a hundred loads of eight dispositions", 100, 8, true}};
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = RunInChild([&]() -> std::string {
      long without = 0;
      long with = 0;
      if (!HeapGrowth(c, false, &without) || !HeapGrowth(c, true, &with))
        return "the layer's library could not be loaded\n";
      if (with - without < kFewRecords) return "";
      return "the heap grew by " + std::to_string(with) + " bytes, " + std::to_string(without) +
             " without the layer\n";
    });
    EXPECT_EQ(outcome, "");
  }
}

// ---------------------------------------------------------------------------------------------
// The host's exit while a thread arms and disarms

void FirstSwitchedHandler(int, siginfo_t*, void*) {}
void SecondSwitchedHandler(int, siginfo_t*, void*) {}

// One process: a thread arms and disarms the layer's library in a loop, another switches the
// host's handler between two all the time, a third sends itself SIGFPE all the time, and after
// `cycles` of the first the main thread calls exit(0). "" when the process ended by its exit,
// else how it ended.
std::string ExitOutcome(Copy* layer, long cycles) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    static std::atomic<long> armed{0};
    std::thread([layer] {
      for (;;) {
        layer->arm();
        layer->disarm();
        ++armed;
      }
    }).detach();
    std::thread([] {
      for (int k = 0;; ++k)
        SetDisposition(k % 2 ? SecondSwitchedHandler : FirstSwitchedHandler, 0, MaskOf({}));
    }).detach();
    std::thread([] {
      const pid_t self = ThreadId();
      for (;;) SendToThread(self);
    }).detach();
    while (armed < cycles) std::this_thread::yield();
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status))
                             : "exited with " + std::to_string(WEXITSTATUS(status));
}

// The host exits from its main thread while another thread arms and disarms in a loop, under two
// host handlers that a third thread switches between and SIGFPEs that a fourth sends itself all
// the time: every signal meets one of the host's handlers until the process has ended. A run is
// a process of its own; the runs exit after more and more of the arming thread's cycles.
TEST(QuellmarkSignalFlags, TheHostsExitWhileAThreadArmsLeavesEverySigfpeItsHandler) {
  const std::string outcome = RunInChild([]() -> std::string {
    // The layer records the host's handler when it is loaded: no signal meets the default action
    // even while the first export puts the layer's handler in place.
    SetDisposition(FirstSwitchedHandler, 0, MaskOf({}));
    Copy layer(FP_TRAP_PROBE_LIBRARY);
    if (!layer.Load()) return "the layer's library could not be loaded\n";
    // Under the sanitizers every exit checks the heap for leaks: fewer runs there.
    constexpr int kRuns = 50 / HOST_SLOWDOWN;
    std::string report;
    int failed = 0;
    for (int run = 0; run < kRuns; ++run) {
      const long cycles = 100 + 37L * run;
      const std::string o = ExitOutcome(&layer, cycles);
      if (o.empty()) continue;
      if (failed++ == 0) report = "exit after " + std::to_string(cycles) + " cycles: " + o + "\n";
    }
    if (failed > 1) report += std::to_string(failed) + " of " + std::to_string(kRuns) + " failed\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// ---------------------------------------------------------------------------------------------
// A host thread with its own stack nearly used up, while Quellmark steps

std::atomic<int> g_stackRuns{0};
std::atomic<int> g_onAlternateStack{0};
std::atomic<int> g_passedOn{0};  // with the layer's handler in place: passed on by it

void AlternateStackHandler(int, siginfo_t*, void*) {
  const char local = 0;
  if (OnAlternateStack(&local)) ++g_onAlternateStack;
  if (!DispositionIs(AlternateStackHandler)) ++g_passedOn;
  ++g_stackRuns;
}

// Spins on the calling thread's stack with `left` bytes of it below the stack pointer.
__attribute__((noinline)) void SpinWithStackLeft(uintptr_t stackLow, size_t left,
                                                 const bool* stop) {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  volatile char* rest = static_cast<volatile char*>(__builtin_alloca(here - stackLow - left));
  rest[0] = 0;
  while (!__atomic_load_n(stop, __ATOMIC_RELAXED)) {
  }
}

struct NearlyFullStack {
  AlternateStack alternate;
  std::atomic<pid_t> id{0};
  bool stop = false;
};

void* RunWithStackNearlyUsedUp(void* data) {
  auto* thread = static_cast<NearlyFullStack*>(data);
  thread->alternate.Use();
  pthread_attr_t attr;
  void* low = nullptr;
  size_t size = 0;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  thread->id = ThreadId();
  // The sanitizers' calls around an alloca need more room than the kernel's signal frame.
  SpinWithStackLeft(reinterpret_cast<uintptr_t>(low), HOST_SLOWDOWN > 1 ? 8192 : 256,
                    &thread->stop);
  return nullptr;
}

// A host thread whose own stack has 256 bytes left and whose handler runs on a small alternate
// stack (SA_ONSTACK) takes a thousand sent SIGFPEs on that stack, without Quellmark stepping and
// while another thread steps, sent while Quellmark's handler stands in the host's.
TEST(QuellmarkSignalFlags, AThreadWithItsStackNearlyUsedUpTakesSigfpesOnItsAlternateStack) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  constexpr int kSignals = 1000;
  for (const bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "while another thread steps" : "without a step");
    const std::string outcome = RunInChild([&]() -> std::string {
      SetDisposition(AlternateStackHandler, SA_ONSTACK, MaskOf({}));
      LoadedUnit unit;
      Instance instance(&unit, "worker");
      std::string report = instance.Start();
      if (!report.empty()) return report;
      NearlyFullStack thread;
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setstacksize(&attr, 64 * 1024);
      pthread_t handle;
      if (pthread_create(&handle, &attr, RunWithStackNearlyUsedUp, &thread) != 0)
        return "no thread\n";
      pthread_attr_destroy(&attr);
      WaitFor([&] { return thread.id != 0; }, 10);
      {
        std::unique_ptr<SteppingWorker> worker;
        if (stepping) worker = std::make_unique<SteppingWorker>(&instance);
        for (int i = 0; i < kSignals && report.empty(); ++i) {
          if (stepping &&
              !WaitFor([] { return !DispositionIs(AlternateStackHandler); }, 10 * HOST_SLOWDOWN))
            report = "Quellmark's handler was never seen\n";
          SendToThread(thread.id);
          if (!WaitFor([&] { return g_stackRuns > i; }, 10 * HOST_SLOWDOWN))
            report += "sent SIGFPE " + std::to_string(i) + " did not reach the host's handler\n";
        }
        if (worker) report += worker->Stop();
      }
      __atomic_store_n(&thread.stop, true, __ATOMIC_RELAXED);
      pthread_join(handle, nullptr);
      if (g_onAlternateStack != g_stackRuns)
        report += std::to_string(g_stackRuns - g_onAlternateStack) + " of " +
                  std::to_string(g_stackRuns) + " ran on the thread's own stack\n";
      if (stepping && g_passedOn == 0) report += "Quellmark's handler passed no signal on\n";
      return report;
    });
    EXPECT_EQ(outcome, "");
  }
}

// ---------------------------------------------------------------------------------------------
// A SIGFPE that the host lets through, while Quellmark steps

std::atomic<int> g_codeRuns{0};
std::atomic<int> g_wrongCodes{0};
std::atomic<int> g_expectedCode{0};
std::atomic<int> g_lastWrongCode{0};

void CodeHandler(int, siginfo_t* info, void*) {
  if (info->si_code != g_expectedCode || info->si_pid != getpid()) {
    g_lastWrongCode = info->si_code;
    ++g_wrongCodes;
  }
  ++g_codeRuns;
}

// The main thread blocks SIGFPE and sends it, to the process or to the stepping thread, which lets
// it through: each arrives at the host's handler with the code and the sender it was sent with,
// also while the stepping thread puts Quellmark's handler in place and unblocks SIGFPE.
TEST(QuellmarkSignalFlags, ASigfpeTheHostLetsThroughArrivesAsItWasSent) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const struct {
    const char* name;
    int code;
    void (*send)(pid_t stepper);
  } senders[] = {
      {"kill to the process", SI_USER, [](pid_t) { kill(getpid(), SIGFPE); }},
      {"sigqueue to the process", SI_QUEUE, [](pid_t) { sigqueue(getpid(), SIGFPE, sigval{}); }},
      {"tgkill to the stepping thread", SI_TKILL, [](pid_t stepper) { SendToThread(stepper); }},
  };
  constexpr int kSignals = 2000;
  for (const auto& sender : senders) {
    SCOPED_TRACE(sender.name);
    const std::string outcome = RunInChild([&]() -> std::string {
      g_expectedCode = sender.code;
      SetDisposition(CodeHandler, SA_RESTART, MaskOf({}));
      LoadedUnit unit;
      Instance instance(&unit, "worker");
      std::string report = instance.Start();
      if (!report.empty()) return report;
      SteppingWorker worker(&instance);  // SIGFPE let through on its thread
      const pid_t stepper = worker.Id();
      const sigset_t fpe = MaskOf({SIGFPE});
      pthread_sigmask(SIG_BLOCK, &fpe, nullptr);
      for (int i = 0; i < kSignals && report.empty(); ++i) {
        sender.send(stepper);
        if (!WaitFor([&] { return g_codeRuns > i; }, 10 * HOST_SLOWDOWN))
          report = "SIGFPE " + std::to_string(i) + " did not reach the host's handler\n";
      }
      report += worker.Stop();
      if (g_wrongCodes > 0)
        report += std::to_string(g_wrongCodes.load()) + " of " + std::to_string(g_codeRuns.load()) +
                  " arrived with another code or sender (code " +
                  std::to_string(g_lastWrongCode.load()) + ")\n";
      return report;
    });
    EXPECT_EQ(outcome, "");
  }
}

// ---------------------------------------------------------------------------------------------
// A one-shot handler and two SIGFPEs at once

struct OneShotTrial {
  std::atomic<int> runs;
};
OneShotTrial* g_trial = nullptr;

void OneShotHandler(int, siginfo_t* info, void* context) {
  MaskExceptionsIn(info, context);
  ++g_trial->runs;
}

// One process: two host threads take a SIGFPE at the same moment (each sends its own, or each
// traps in its own code) under the host's one-shot handler, with the layer's handler in place or
// not. "" when at most one ran the handler and the other ended the process by SIGFPE.
std::string OneShotTrialOutcome(Copy* layer, Source source, bool withTheLayer) {
  g_trial->runs = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    // A mask makes the layer's handler set the thread's mask before it calls the host's.
    SetDisposition(OneShotHandler, static_cast<int>(SA_RESETHAND), MaskOf({SIGUSR1}));
    if (withTheLayer) layer->arm();  // this thread is inside an export from now on
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    const auto hit = [&] {
      ++ready;
      while (!go) {
      }
      if (source == Source::kSent) {
        SendToThread(ThreadId());
      } else {
        DivideByZeroWithTheTrapOn();
      }
    };
    std::thread a(hit);
    std::thread b(hit);
    while (ready < 2) {
    }
    go = true;
    a.join();
    b.join();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int runs = g_trial->runs;
  // The handler's thread may end with the process before the handler has counted its run.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE && runs <= 1) return "";
  return std::string(WIFSIGNALED(status) ? "ended by " + std::string(strsignal(WTERMSIG(status)))
                                         : "lived on") +
         " after " + std::to_string(runs) + " runs of the one-shot handler";
}

// Two SIGFPEs at the same moment on two host threads, under a one-shot handler (SA_RESETHAND),
// while another thread is inside an export with the layer's handler in place: one runs the
// handler, the other meets the default action and ends the process, as without the layer.
// Each trial is a process of its own.
TEST(QuellmarkSignalFlags, AOneShotHandlerRunsOnceForTwoSigfpesAtOnce) {
  const struct {
    Source source;
    bool withTheLayer;
    int trials;
  } cases[] = {{Source::kSent, false, 10},
               {Source::kOwnTrap, false, 10},
               {Source::kSent, true, 100},
               {Source::kOwnTrap, true, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source == Source::kSent ? "sent" : "the threads' own traps") +
                 (c.withTheLayer ? ", with the layer's handler in place" : ", without the layer"));
    const std::string outcome = RunInChild([&]() -> std::string {
      Copy layer(FP_TRAP_PROBE_LIBRARY);
      if (!layer.Load()) return "the layer's library could not be loaded\n";
      Shared<OneShotTrial> trial;
      g_trial = trial.get();
      std::string report;
      int failed = 0;
      for (int i = 0; i < c.trials; ++i) {
        const std::string o = OneShotTrialOutcome(&layer, c.source, c.withTheLayer);
        if (o.empty()) continue;
        if (failed++ == 0) report = "trial " + std::to_string(i) + ": " + o + "\n";
      }
      if (failed > 1)
        report += std::to_string(failed) + " of " + std::to_string(c.trials) + " failed\n";
      return report;
    });
    EXPECT_EQ(outcome, "");
  }
}

// ---------------------------------------------------------------------------------------------
// A one-shot handler taken while an export puts the layer's handler in place

// Keeps the calling thread on one processor of those it may run on; false when it cannot.
bool OnOneProcessor() {
  cpu_set_t cpus;
  sched_getaffinity(0, sizeof cpus, &cpus);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &cpus)) ++cpu;
  CPU_ZERO(&cpus);
  CPU_SET(cpu, &cpus);
  return sched_setaffinity(0, sizeof cpus, &cpus) == 0;
}

// One process: under the host's one-shot handler, a thread that runs only while the main thread
// sleeps (on the same processor) enters an export `delayNanoseconds` after the main thread went
// to sleep, which puts the layer's handler in place. The main thread wakes every 20 us, and once
// it sees the layer's handler, wherever the export has got to, it sends itself a SIGFPE, which
// takes the one-shot handler. When the export has ended, a second SIGFPE meets the default action.
// "" when the process ended by SIGFPE after one run of the handler.
std::string OneShotAtTheSwapOutcome(Copy* layer, long delayNanoseconds) {
  g_trial->runs = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_TIMERSLACK, 1UL);
    SetDisposition(OneShotHandler, static_cast<int>(SA_RESETHAND), MaskOf({}));
    layer->arm();  // the layer's records hold the one-shot handler
    layer->disarm();
    std::atomic<int> stage{0};
    std::thread exporter([&] {
      const sched_param idle = {};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
      stage = 1;
      while (stage != 2) {
      }
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::nanoseconds(delayNanoseconds);
      while (std::chrono::steady_clock::now() < until) {
      }
      layer->arm();
      stage = 3;
      while (stage != 4) {
      }
      layer->disarm();
    });
    // Shorter sleeps let a thread of SCHED_IDLE hardly ever run.
    const timespec tick = {0, 20000};
    while (stage != 1) nanosleep(&tick, nullptr);
    stage = 2;
    do {
      nanosleep(&tick, nullptr);
    } while (DispositionIs(OneShotHandler));
    SendToThread(ThreadId());
    while (stage != 3) nanosleep(&tick, nullptr);
    stage = 4;
    exporter.join();
    SendToThread(ThreadId());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int runs = g_trial->runs;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE && runs == 1) return "";
  return std::string(WIFSIGNALED(status) ? "ended by " + std::string(strsignal(WTERMSIG(status)))
                                         : "lived on") +
         " after " + std::to_string(runs) + " runs of the one-shot handler";
}

// A SIGFPE takes the host's one-shot handler (SA_RESETHAND) through the layer's handler while an
// export puts that handler in place: the handler runs once, and a later SIGFPE meets the default
// action, as without the layer. The trials sweep where in the export the main thread wakes and
// sends, from before the swap to after it; each trial is a process of its own.
TEST(QuellmarkSignalFlags, AOneShotHandlerTakenAsAnExportArmsStaysTaken) {
  const std::string outcome = RunInChild([]() -> std::string {
    if (!OnOneProcessor()) return "no processor of its own\n";
    Copy layer(FP_TRAP_PROBE_LIBRARY);
    if (!layer.Load()) return "the layer's library could not be loaded\n";
    Shared<OneShotTrial> trial;
    g_trial = trial.get();
    constexpr int kTrials = 300 / HOST_SLOWDOWN;
    // A thread of SCHED_IDLE runs only while its processor has nothing else to run: on a loaded
    // machine the trials stop after 20 s, however many have run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string report;
    int failed = 0;
    for (int i = 0; i < kTrials && std::chrono::steady_clock::now() < until; ++i) {
      // 0 to 29.9 us (in longer steps under the sanitizers): a wake-up of the main thread and more
      const long delay = i * 100L * HOST_SLOWDOWN;
      const std::string o = OneShotAtTheSwapOutcome(&layer, delay);
      if (o.empty()) continue;
      if (failed++ == 0) report = "arming after " + std::to_string(delay) + " ns: " + o + "\n";
    }
    if (failed > 1)
      report += std::to_string(failed) + " of " + std::to_string(kTrials) + " failed\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// ---------------------------------------------------------------------------------------------
// The disposition read whole while the host changes it between exports

std::atomic<long> g_wholeRuns{0};
std::atomic<long> g_tornRuns{0};
std::atomic<long> g_throughTheLayer{0};

void DeferringHandler(int, siginfo_t*, void*);
void NodeferHandler(int, siginfo_t*, void*);

bool ThroughTheLayer() {
  return !DispositionIs(DeferringHandler) && !DispositionIs(NodeferHandler);
}

// Each handler runs under its own flags: SIGFPE blocked without SA_NODEFER, let through with it.
// Whether the layer's handler passed the signal on is asked of every 64th: the fewer system calls
// the handler makes, the larger the part of its time in which a wake-up interrupts it.
void CountRun(bool wrongFlags) {
  if (wrongFlags) ++g_tornRuns;
  if ((++g_wholeRuns & 63) == 0 && ThroughTheLayer()) ++g_throughTheLayer;
}
void DeferringHandler(int, siginfo_t*, void*) { CountRun(!SignalBlocked(SIGFPE)); }
void NodeferHandler(int, siginfo_t*, void*) { CountRun(SignalBlocked(SIGFPE)); }

void SetCycledDisposition(int k) {
  switch (k % 3) {
    case 0:
      SetDisposition(NodeferHandler, SA_NODEFER, MaskOf({}));
      break;
    case 1:
      SetDisposition(DeferringHandler, 0, MaskOf({}));
      break;
    default:
      signal(SIGFPE, SIG_IGN);  // a handler's flags with SIG_IGN's address would jump to it
      break;
  }
}

// A host thread sends itself SIGFPE all the time while the main thread, between exports of the
// layer's library, changes the disposition among three with different handlers and flags: every
// signal meets one disposition whole, never one's handler under another's flags. The host thread
// runs only while the main thread sleeps inside an export, on the same processor, so that each
// wake-up interrupts the layer's handler wherever it is, also while it reads the disposition, and
// two exports change it before the handler goes on.
TEST(QuellmarkSignalFlags, ADispositionChangedBetweenExportsIsReadWhole) {
  const std::string outcome = RunInChild([]() -> std::string {
    if (!OnOneProcessor()) return "no processor of its own\n";
    Copy layer(FP_TRAP_PROBE_LIBRARY);
    if (!layer.Load()) return "the layer's library could not be loaded\n";
    int k = 0;
    SetCycledDisposition(k);
    layer.arm();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      const sched_param idle = {};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
      const pid_t self = ThreadId();
      while (!stop) SendToThread(self);
    });
    prctl(PR_SET_TIMERSLACK, 1UL);  // wake-ups as often as the sleep says
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    long wakeUps = 0;
    while (std::chrono::steady_clock::now() < until) {
      const timespec pause = {0, 20000};
      nanosleep(&pause, nullptr);
      ++wakeUps;
      for (int e = 0; e < 2; ++e) {
        layer.disarm();
        SetCycledDisposition(++k);
        layer.arm();
      }
    }
    layer.disarm();
    stop = true;
    sender.join();
    std::string report;
    if (g_tornRuns > 0)
      report += std::to_string(g_tornRuns.load()) + " of " + std::to_string(g_wholeRuns.load()) +
                " signals met a handler under another disposition's flags\n";
    if (g_throughTheLayer == 0)
      report += "no signal went through the layer's handler in " + std::to_string(wakeUps) +
                " wake-ups\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// ---------------------------------------------------------------------------------------------
// A handler the host installs while an export puts the layer's handler in place

void InstalledHandler(int, siginfo_t*, void*) {}

// The host changes its disposition between exports to the default action, whose flags for the
// layer's handler differ from those of the handler recorded before, so that the next export puts
// the layer's handler in place and then gives it those flags. The host installs its handler as
// soon as it sees the layer's: in some trials between those two calls, in others after them.
// Either way the handler is installed during the export and stands when the export ends.
TEST(QuellmarkSignalFlags, AHandlerTheHostInstallsWhileAnExportArmsStandsAfterwards) {
  const std::string outcome = RunInChild([]() -> std::string {
    Copy layer(FP_TRAP_PROBE_LIBRARY);
    if (!layer.Load()) return "the layer's library could not be loaded\n";
    const sigset_t none = MaskOf({});
    SetDisposition(InstalledHandler, 0, none);
    constexpr int kTrials = 3000;
    int lost = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      signal(SIGFPE, SIG_DFL);
      std::atomic<bool> release{false};
      std::thread exporter([&] {
        layer.arm();
        while (!release) {
        }
        layer.disarm();
      });
      struct sigaction current;
      do {
        sigaction(SIGFPE, nullptr, &current);
      } while (current.sa_handler == SIG_DFL);
      SetDisposition(InstalledHandler, 0, none);
      release = true;
      exporter.join();
      if (!DispositionIs(InstalledHandler)) ++lost;
    }
    return lost == 0 ? ""
                     : std::to_string(lost) + " of " + std::to_string(kTrials) +
                           " handlers installed during an export were replaced at its end\n";
  });
  EXPECT_EQ(outcome, "");
}

// ---------------------------------------------------------------------------------------------
// A program started from a child forked during a step

// Whether the SigIgn mask in a /proc/<pid>/status text holds SIGFPE.
bool StatusIgnoresSigfpe(const std::string& status) {
  const size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long ignored = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return (ignored >> (SIGFPE - 1)) & 1;
}

// A host that ignores SIGFPE starts a program by fork and exec while another thread steps with
// Quellmark's handler in place: the program ignores SIGFPE as the host does.
TEST(QuellmarkSignalFlags, AProgramStartedByForkAndExecDuringAStepIgnoresSigfpeAsTheHost) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    signal(SIGFPE, SIG_IGN);
    LoadedUnit unit;
    Instance instance(&unit, "worker");
    std::string report = instance.Start();
    if (!report.empty()) return report;
    SteppingWorker worker(&instance);
    for (int program = 0; program < 20 && report.empty(); ++program) {
      if (!worker.WaitForUnitHandler()) return "Quellmark's handler was never seen\n";
      int out[2];
      if (pipe(out) != 0) return "no pipe\n";
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t child = fork();
      if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl("/bin/cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(out[1]);
      std::string status;
      char buffer[4096];
      for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        status.append(buffer, static_cast<size_t>(n));
      close(out[0]);
      waitpid(child, nullptr, 0);
      if (!StatusIgnoresSigfpe(status))
        report = "program " + std::to_string(program) + " does not ignore SIGFPE\n";
    }
    return report + worker.Stop();
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
