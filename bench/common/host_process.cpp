/*
 * Puts the process into the state of a chosen host: a SIGFPE disposition, hundreds of loaded
 * library copies, and threads that disturb both while a benchmark runs. TakeHostOption builds this
 * up from the command line and EndHost takes it down, both working on the two file-level host
 * objects. The signal handlers tell the host's own traps from others by a thread-local jump
 * pointer, and count the two kinds in process-wide atomics that the final report reads.
 */
#include "host_process.h"

#include "bench_support.h"

#include <dlfcn.h>
#include <fenv.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#ifndef BENCH_FILLER_LIBRARY
#error "BENCH_FILLER_LIBRARY names the small library that FillerLibraries copies"
#endif

namespace bench {
namespace {

// Set only while a thread is inside its own trapping code. Being thread-local, it lets a handler,
// which runs on the trapping thread, see null for traps of other code.
thread_local sigjmp_buf* t_hostJump = nullptr;
// Volatile keeps the division by zero from being worked out at compile time, so it really traps.
volatile double g_zero = 0.0, g_one = 1.0, g_sink = 0.0;
std::atomic<long> g_hostTraps{0}, g_maskedTraps{0};

// Changes the saved SSE and x87 state, not the live one: returning from the handler restores it,
// and the interrupted instruction then runs with its exceptions masked. Elsewhere the process ends
// through write and _exit, which a signal handler may call.
void MaskInContext(void* context) {
#if defined(__x86_64__)
  auto* uc = static_cast<ucontext_t*>(context);
  if (uc && uc->uc_mcontext.fpregs) {
    uc->uc_mcontext.fpregs->mxcsr = (uc->uc_mcontext.fpregs->mxcsr | 0x1F80u) & ~0x3Fu;
    uc->uc_mcontext.fpregs->cwd |= 0x3F;
    uc->uc_mcontext.fpregs->swd &= static_cast<unsigned short>(~0x80FFu);
    return;
  }
#endif
  (void)context;
  static const char text[] = "host handler: a trap it cannot mask\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  _exit(3);
}

void InfoHandler(int, siginfo_t*, void* context) {
  if (sigjmp_buf* jump = t_hostJump) {
    ++g_hostTraps;
    siglongjmp(*jump, 1);
  }
  ++g_maskedTraps;
  MaskInContext(context);
}

// Without a context there is nothing to mask, and returning would meet the same trap again, so a
// trap with no jump point ends the process with status 3.
void PlainHandler(int) {
  if (sigjmp_buf* jump = t_hostJump) {
    ++g_hostTraps;
    siglongjmp(*jump, 1);
  }
  static const char text[] = "host handler: a trap not of its own code\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  _exit(3);
}

struct sigaction ActionOf(HostSignals signals) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  if (signals == HostSignals::kInfoHandler) {
    action.sa_sigaction = InfoHandler;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = signals == HostSignals::kPlainHandler ? PlainHandler : SIG_DFL;
  }
  return action;
}

// Copies of the small library in a folder of their own; the files go with the object.
struct FillerFiles {
  std::string folder;
  std::vector<std::string> paths;
  std::string error;

  bool Write(int count) {
    std::ifstream in(BENCH_FILLER_LIBRARY, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (bytes.empty()) return Fail("cannot read " BENCH_FILLER_LIBRARY);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-fillers-XXXXXX";
    if (!mkdtemp(pattern.data())) return Fail("cannot make a folder for the library copies");
    folder = pattern;
    for (int i = 0; i < count; ++i) {
      // The path is recorded before the file is written, so the destructor also removes a copy
      // that failed halfway.
      paths.push_back(folder + "/filler-" + std::to_string(i) + ".so");
      std::ofstream out(paths.back(), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return Fail("cannot write " + paths.back());
    }
    return true;
  }
  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  ~FillerFiles() {
    for (const std::string& path : paths) unlink(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

}  // namespace

void SetHostSignals(HostSignals signals) {
  const struct sigaction action = ActionOf(signals);
  sigaction(SIGFPE, &action, nullptr);
}

// The files are deleted on return, but the loaded libraries stay mapped. count_ grows only after a
// successful dlopen, so after a failure Unload closes just the handles that were opened.
bool FillerLibraries::Load(int count) {
  Unload();
  FillerFiles files;
  if (!files.Write(count)) {
    error_ = files.error;
    return false;
  }
  handles_ = new void*[static_cast<size_t>(count)];
  for (const std::string& path : files.paths) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error_ = dlerror();
      Unload();
      return false;
    }
    handles_[count_++] = handle;
  }
  return true;
}

void FillerLibraries::Unload() {
  while (count_ > 0) dlclose(handles_[--count_]);
  delete[] handles_;
  handles_ = nullptr;
}

// Owned by BusyHost from Start to Stop. The files must outlive the threads, because the loaders
// open them by path again and again.
struct BusyHost::Threads {
  std::atomic<bool> stop{false};
  FillerFiles files;
  std::vector<std::thread> running;
};

bool BusyHost::Start() {
  Stop();
  constexpr int kLoaders = 2, kCopiesEach = 4;
  threads_ = new Threads;
  if (!threads_->files.Write(kLoaders * kCopiesEach)) {
    std::fprintf(stderr, "busy host: %s\n", threads_->files.error.c_str());
    Stop();
    return false;
  }
  Threads* t = threads_;
  for (int loader = 0; loader < kLoaders; ++loader)
    t->running.emplace_back([t, loader] {
      // Each loader keeps to its own four copies, loader 1 to indices 4 to 7. No other loader
      // holds them open, so dlclose can drop the last reference.
      for (int i = 0; !t->stop.load(); i = (i + 1) % kCopiesEach) {
        void* handle =
            dlopen(t->files.paths[loader * kCopiesEach + i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) dlclose(handle);
      }
    });
  t->running.emplace_back([t] {
    while (!t->stop.load()) {
      sigjmp_buf jump;
      // The second argument saves the signal mask. SIGFPE is blocked while its handler runs, and
      // the jump skips the normal return, so without the restored mask the next trap would kill
      // the process.
      if (sigsetjmp(jump, 1) == 0) {
        t_hostJump = &jump;
        feenableexcept(FE_DIVBYZERO);
        g_sink = g_one / g_zero;
      }
      // Disarmed on every pass, since jump goes out of scope at the end of it.
      t_hostJump = nullptr;
      fedisableexcept(FE_ALL_EXCEPT);
      feclearexcept(FE_ALL_EXCEPT);
    }
  });
  t->running.emplace_back([t] {
    const struct sigaction action = ActionOf(HostSignals::kInfoHandler);
    while (!t->stop.load()) sigaction(SIGFPE, &action, nullptr);
  });
  return true;
}

// Joins before deleting, because the threads read the flag and the paths in this object. Calling
// it when nothing runs is harmless.
void BusyHost::Stop() {
  if (!threads_) return;
  threads_->stop = true;
  for (std::thread& thread : threads_->running) thread.join();
  delete threads_;
  threads_ = nullptr;
}

long BusyHost::hostTraps() const { return g_hostTraps.load(); }
long BusyHost::maskedTraps() const { return g_maskedTraps.load(); }

namespace {
FillerLibraries g_hostLibraries;
BusyHost g_busyHost;
}  // namespace

// The handler goes in first, then the 300 libraries, then the threads. An empty result can also
// mean that loading or starting failed, with the reason on stderr.
std::string TakeHostOption(int* argc, char** argv) {
  const std::string host = TakeFlag(argc, argv, "--host", "default");
  if (host == "default") {
    SetHostSignals(HostSignals::kDefaultAction);
  } else if (host == "plain") {
    SetHostSignals(HostSignals::kPlainHandler);
  } else if (host == "info" || host == "busy") {
    SetHostSignals(HostSignals::kInfoHandler);
    if (!g_hostLibraries.Load(300)) {
      std::fprintf(stderr, "cannot load the host's libraries: %s\n",
                   g_hostLibraries.error().c_str());
      return "";
    }
    if (host == "busy" && !g_busyHost.Start()) return "";
  } else {
    return "";
  }
  return host;
}

// The threads stop first: one of them keeps reinstalling the handler and would undo the return to
// the default action. After the join the counts in the report no longer change through them.
std::string EndHost() {
  std::string report;
  if (g_busyHost.running()) {
    g_busyHost.Stop();
    report = "busy host: " + std::to_string(g_busyHost.hostTraps()) +
             " traps of its own thread taken back by its handler, " +
             std::to_string(g_busyHost.maskedTraps()) + " of other code masked by it";
  }
  g_hostLibraries.Unload();
  SetHostSignals(HostSignals::kDefaultAction);
  return report;
}

}  // namespace bench
