// The SIGFPE disposition shared by the trap layer, the host and the other loaded copies of this
// runtime.
#include "fp_trap_chain.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fptrapchain {

namespace {

// The handler is in place only while the unit's own code runs with traps on: a thread that
// enters that code puts it there, and the host's own disposition comes back when the last such
// thread leaves, so that between exports it is in force. A disposition is process-wide while the
// threads are not: the count and every change of the disposition are made under a lock
// (ChangeChain), which the signal handler never takes. Without other copies of the runtime in the
// process a thread's entry and leave make two system calls: the handler swapped in (which hands
// back the host's disposition) and the host's swapped back.
std::atomic<int> g_armedThreads{0};  // changed under the lock

// The host's disposition while the handler is in place, for the handler to pass on what is not
// the unit's. It is recorded when the copy is loaded and again by every swap, so that a signal
// that meets the handler between its swap and the record finds the disposition in force. The
// handler reads it whole, without a lock: each disposition is a record that does not change while
// it is published by one atomic pointer or while a handler reads it. A handler counts itself among
// the record's readers, then checks that the record is still the one published: a record that is
// neither published nor read may be written again under the lock, and a record counts once its
// reader has counted itself, so that no handler reads one being written. A record serves again
// when the host comes back to a disposition it had; the records kept are those published or read
// and a few for reuse, and those beyond are freed once no handler runs (a handler that read a
// record before it was replaced runs until it is done with it). All go when the library is
// unloaded, none at the process's exit, while other threads may still read them.
//
// A record holds the disposition as the host set it and, for a one-shot handler, the same after
// the kernel's reset (the default action with the handler's flags and mask): the first signal
// that takes the handler publishes that part in its place, with a compare-and-swap.
struct HostRecord;
struct Disposition {
  struct sigaction action;
  HostRecord* record;  // the record it is part of; null for the default action below
};
struct HostRecord {
  Disposition set;
  Disposition reset;
  std::atomic<int> readers;  // handlers reading it now
  HostRecord* next;          // under the lock
};
const Disposition kDefaultAction = {};  // SIG_DFL, no flags, an empty mask; never changes
std::atomic<const Disposition*> g_host{&kDefaultAction};
HostRecord* g_records = nullptr;  // under the lock
constexpr int kSpareRecords = 4;

bool SameDisposition(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags &&
         std::memcmp(&a.sa_mask, &b.sa_mask, kKernelMaskBytes) == 0;
}

// A handler that the kernel resets to the default action when it delivers a signal to it.
bool OneShot(const struct sigaction& a) { return (a.sa_flags & SA_RESETHAND) && RunsAHandler(a); }

// Under the lock: a record that no handler can read (neither published nor counted as read) may
// be written. A handler counts itself before it checks what is published, and the record stopped
// being published before this check: one of the two sees the other.
bool Writable(const HostRecord* r, const HostRecord* published) {
  return r != published && r->readers.load(std::memory_order_seq_cst) == 0;
}

// Under the lock: the disposition `host` in a record, which serves it again or is written for it;
// null when there was no memory for a new one.
const Disposition* RecordFor(const struct sigaction& host) {
  if (SameDisposition(kDefaultAction.action, host)) return &kDefaultAction;
  const HostRecord* published = g_host.load(std::memory_order_seq_cst)->record;
  HostRecord* writable = nullptr;
  for (HostRecord* r = g_records; r; r = r->next) {
    if (SameDisposition(r->set.action, host)) return &r->set;
    if (!writable && Writable(r, published)) writable = r;
  }
  HostRecord* r = writable;
  if (!r) {
    r = static_cast<HostRecord*>(std::malloc(sizeof *r));
    if (!r) return nullptr;
    new (r) HostRecord{{{}, r}, {{}, r}, {0}, g_records};
    g_records = r;
  }
  r->set.action = host;
  r->reset.action = host;
  r->reset.action.sa_handler = SIG_DFL;
  return &r->set;
}

// Under the lock, after a record was replaced: records beyond the few kept for reuse freed, once
// no handler runs that may have read one before it was replaced.
void FreeSpareRecords() {
  const HostRecord* published = g_host.load(std::memory_order_seq_cst)->record;
  int spare = 0;
  for (HostRecord* r = g_records; r; r = r->next)
    if (Writable(r, published)) ++spare;
  if (spare <= kSpareRecords || !NoHandlerRunning()) return;
  for (HostRecord** at = &g_records; *at && spare > kSpareRecords;) {
    HostRecord* r = *at;
    if (!Writable(r, published)) {
      at = &r->next;
      continue;
    }
    *at = r->next;
    std::free(r);
    --spare;
  }
}

// Under the lock: `host` published, or false when there was no memory for its record.
bool SetHostDisposition(const struct sigaction& host) {
  if (SameDisposition(g_host.load(std::memory_order_relaxed)->action, host)) return true;
  const Disposition* record = RecordFor(host);
  if (!record) return false;
  g_host.store(record, std::memory_order_seq_cst);
  FreeSpareRecords();
  return true;
}

// Under the lock: the disposition that a swap found published in place of `before`, the one
// published before the swap. A signal may have met the handler in between and taken a one-shot
// handler of `before`: it stays taken, as the kernel's own reset, unless the swap found another
// disposition that the host has set since.
bool SetHostDispositionFoundBy(const struct sigaction& found, const Disposition* before) {
  if (SameDisposition(before->action, found)) return true;
  return SetHostDisposition(found);
}

void FreeRecords() {
  g_host.store(&kDefaultAction);
  while (HostRecord* r = g_records) {
    g_records = r->next;
    std::free(r);
  }
}

bool IsUnitHandler(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == UnitHandler;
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
// and tells each of them that it is there; when it is unloaded it tells them that it is gone, and
// a copy that passed on to it passes on to what it passed on to. So every copy knows all the
// others without looking again, and knows when there are none: then its own lock is enough. The
// loader's lock is always taken before a copy's own, and a copy holding its own lock waits for no
// other.

struct TrapPeer {
  char mark[32];
  SignalAction handler;
  const std::atomic<int>* armedThreads;
  void (*hostOf)(struct sigaction* host);
  void (*setHost)(const struct sigaction* host);
  void (*join)(const TrapPeer* peer);
  void (*leave)(const TrapPeer* peer);
};

// The other copies of the process, under the lock; as many as there are. A copy that could not
// record one of them (no memory) no longer puts its handler in place: it could chain to a copy
// that passes back to it.
struct PeerList {
  int count;
  int capacity;
  const TrapPeer** list;
  bool incomplete;
};
PeerList g_peers;  // zero until this copy is loaded: another copy's constructor may join it first

bool Append(PeerList* peers, const TrapPeer* peer) {
  if (peers->count == peers->capacity) {
    const int capacity = peers->capacity > 0 ? 2 * peers->capacity : 8;
    void* grown = std::realloc(peers->list, static_cast<size_t>(capacity) * sizeof *peers->list);
    if (!grown) {
      peers->incomplete = true;
      return false;
    }
    peers->list = static_cast<const TrapPeer**>(grown);
    peers->capacity = capacity;
  }
  peers->list[peers->count++] = peer;
  return true;
}

void FreeList(PeerList* peers) {
  std::free(peers->list);
  *peers = PeerList{};
}

// This copy's own lock: of its list of copies, its count of armed threads and its changes to
// the disposition. A plain mutex, statically initialised: nothing to destroy when unloaded.
pthread_mutex_t g_ownLock = PTHREAD_MUTEX_INITIALIZER;

struct OwnLock {
  OwnLock() { pthread_mutex_lock(&g_ownLock); }
  ~OwnLock() { pthread_mutex_unlock(&g_ownLock); }
  OwnLock(const OwnLock&) = delete;
  OwnLock& operator=(const OwnLock&) = delete;
};

void PeerHostOf(struct sigaction* host) { *host = HostDisposition(); }

// Called by a copy that is being unloaded, under the loader's lock. A copy that cannot record
// what it is to pass on to no longer puts its handler in place.
void PeerSetHost(const struct sigaction* host) {
  OwnLock own;
  if (!SetHostDisposition(*host)) g_peers.incomplete = true;
}

// Called by a copy that is being loaded or unloaded, under the loader's lock.
void PeerJoin(const TrapPeer* peer) {
  OwnLock own;
  for (int i = 0; i < g_peers.count; ++i)
    if (g_peers.list[i] == peer) return;
  Append(&g_peers, peer);
}

void PeerLeave(const TrapPeer* peer) {
  OwnLock own;
  for (int i = 0; i < g_peers.count; ++i)
    if (g_peers.list[i] == peer) {
      g_peers.list[i] = g_peers.list[--g_peers.count];
      return;
    }
}

const TrapPeer g_self = {"steering runtime SIGFPE chain 4",
                         UnitHandler,
                         &g_armedThreads,
                         PeerHostOf,
                         PeerSetHost,
                         PeerJoin,
                         PeerLeave};

// The copy whose handler `a` is, or null (the host's own).
const TrapPeer* PeerOf(const struct sigaction& a) {
  if (!(a.sa_flags & SA_SIGINFO)) return nullptr;
  if (a.sa_sigaction == UnitHandler) return &g_self;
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
        if (HoldsPeerMark(record)) Append(&s->found, reinterpret_cast<const TrapPeer*>(record));
        return 0;
      },
      &search);
  if (search.found.incomplete) {
    OwnLock own;
    g_peers.incomplete = true;
  }
  for (int i = 0; i < search.found.count; ++i) {
    PeerJoin(search.found.list[i]);
    search.found.list[i]->join(&g_self);
  }
  FreeList(&search.found);
}

// At most this many handlers can stand in a chain without a loop: one of each copy.
int LongestChain() { return g_peers.count + 1; }

// True when a trap meeting `top` reaches this copy's handler, through copies that pass it on.
bool ReachedFrom(struct sigaction top) {
  for (int hop = 0; hop < LongestChain(); ++hop) {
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
  for (int hop = 0; hop < LongestChain(); ++hop) {
    const TrapPeer* peer = PeerOf(host);
    if (!peer || peer == &g_self || peer->armedThreads->load() > 0) break;
    peer->hostOf(&host);
  }
  return host;
}

// The flags of the unit's handler: those that the kernel applies before a handler runs (the stack
// it runs on, whether a system call it interrupts is restarted), as the host's handler has them.
// Where the host runs no handler, the unit's runs on the thread's alternate stack if there is one
// (the default action needs no stack) and restarts.
int UnitHandlerFlags(const struct sigaction& host) {
  constexpr int kApplied = SA_ONSTACK | SA_RESTART;
  return SA_SIGINFO | (RunsAHandler(host) ? host.sa_flags & kApplied : kApplied);
}

// Puts the unit's handler in place; what stood there is the host's (or a copy's passing on to
// the host). SIGFPE stays blocked while the handler runs, so that sent signals do not nest. The
// flags are those of the disposition recorded; when the swap finds that the host set another one
// since, with other flags, the handler is put in place once more with its flags. A disposition
// the host sets between the two calls is written back at once and is the host's from now on, as
// one it sets later in the export.
bool Install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = UnitHandler;
  sigemptyset(&action.sa_mask);
  const Disposition* published = g_host.load(std::memory_order_seq_cst);
  action.sa_flags = UnitHandlerFlags(published->action);
  struct sigaction before;
  if (sigaction(SIGFPE, &action, &before) != 0) return false;
  if (IsUnitHandler(before)) return true;
  if (!SetHostDispositionFoundBy(before, published)) {
    sigaction(SIGFPE, &before, nullptr);
    return false;
  }
  const int flags = UnitHandlerFlags(HostDisposition());
  if (flags == action.sa_flags) return true;
  action.sa_flags = flags;
  struct sigaction replaced;
  if (sigaction(SIGFPE, &action, &replaced) == 0 && !IsUnitHandler(replaced)) {
    sigaction(SIGFPE, &replaced, nullptr);
    SetHostDisposition(replaced);
  }
  return true;
}

// Under the lock: the handler in place for one more armed thread.
bool ArmChain() {
  if (g_peers.incomplete) return false;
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
// this copy's handler, is written back at once and is the host's from now on: there is no
// compare-and-swap of a disposition.
void Restore() {
  struct sigaction replaced;
  if (g_peers.count > 0) {
    if (sigaction(SIGFPE, nullptr, &replaced) != 0 || !IsUnitHandler(replaced)) return;
  }
  const struct sigaction host = HostToRestore();
  if (sigaction(SIGFPE, &host, &replaced) != 0) return;
  if (!IsUnitHandler(replaced)) {
    sigaction(SIGFPE, &replaced, nullptr);
    SetHostDisposition(replaced);
  }
}

// A child forked while other threads ran the unit's code has only the forking thread: the lock
// starts free (as the loader's own), the count holds the forking thread alone, and without it
// the host's disposition is back at once. The handler goes with the library when it is unloaded.
void InForkedChild() {
  pthread_mutex_init(&g_ownLock, nullptr);
  ForgetOtherThreads();
  for (HostRecord* r = g_records; r; r = r->next) r->readers.store(0);
  const bool entered = CallingThreadEntered();
  g_armedThreads = entered ? 1 : 0;
  struct sigaction current;
  if (!entered && sigaction(SIGFPE, nullptr, &current) == 0 && IsUnitHandler(current)) Restore();
}

__attribute__((constructor)) void JoinCopiesWhenLoaded() {
  UnderLoaderLock(
      [](void*) {
        JoinCopies();
        // From now on the record holds the disposition in force.
        OwnLock own;
        struct sigaction current;
        if (sigaction(SIGFPE, nullptr, &current) == 0) SetHostDisposition(current);
      },
      nullptr);
  pthread_atfork(nullptr, nullptr, InForkedChild);
}

// The process's exit runs the library's destructor too, while other threads may still be inside
// an export, arm, disarm or run the handler: then everything stays as it is, the handler in
// place where a thread needs it and every record where a handler may read it. An exit runs the
// exit functions of the library (registered with its handle) before the destructors of the
// libraries, an unload (dlclose) runs them after its destructor; the function is registered when
// a thread first arms, once the program runs, after the loader's own exit function.
//
// From the exit on, the library stays loaded until the process has ended: a host's exit-time
// code (an exit function or a destructor of the host's own, registered before the unit was
// loaded, runs after this one) may still unload the unit, and the destructor could not tell that
// unload from the exit's own call, nor leave the other copies' lists and records of this copy's
// handler right at the one without taking them from threads that still need them at the other.
// So the only destructor call after this one is the exit's.
std::atomic<bool> g_exiting{false};
std::atomic<bool> g_unloading{false};  // the destructor has run
bool g_exitNoted = false;              // under the lock

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* library);
extern "C" void* __dso_handle;

void KeepLoadedFromTheExitOn(void*) {
  if (g_unloading) return;  // run by the unload, after the destructor
  Dl_info self;
  if (dladdr(&g_self, &self) != 0 && self.dli_fname)
    dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  g_exiting = true;
}

void NoteExitOnce() {
  if (g_exitNoted) return;
  g_exitNoted = __cxa_atexit(KeepLoadedFromTheExitOn, nullptr, &__dso_handle) == 0;
}

// When the library goes away (the unit is unloaded) the host's handler comes back, a copy that
// passes on to this one passes on to what this one passes on to instead, and the other copies
// forget this one. The library is unmapped once no thread runs its handler; what the handler read
// goes with it, under the lock.
__attribute__((destructor)) void LeaveCopiesWhenUnloaded() {
  g_unloading = true;
  if (g_exiting) return;
  UnderLoaderLock(
      [](void*) {
        OwnLock own;
        g_armedThreads = 0;
        struct sigaction current;
        if (sigaction(SIGFPE, nullptr, &current) == 0 && IsUnitHandler(current)) Restore();
        const struct sigaction host = HostToRestore();
        for (int i = 0; i < g_peers.count; ++i) {
          struct sigaction theirs;
          g_peers.list[i]->hostOf(&theirs);
          if (IsUnitHandler(theirs)) g_peers.list[i]->setHost(&host);
        }
        // A copy told here waits for its own lock at most while it checks its list: it takes
        // no other lock under it.
        for (int i = 0; i < g_peers.count; ++i) g_peers.list[i]->leave(&g_self);
        FreeList(&g_peers);
      },
      nullptr);
  OwnLock own;
  WaitForHandlers();
  FreeRecords();
}

}  // namespace

const struct sigaction& HostDisposition() { return g_host.load(std::memory_order_acquire)->action; }

void DispositionForSignal(struct sigaction* host) {
  for (;;) {
    const Disposition* d = g_host.load(std::memory_order_seq_cst);
    HostRecord* r = d->record;
    if (!r) {
      *host = d->action;
      return;
    }
    r->readers.fetch_add(1, std::memory_order_seq_cst);
    bool read = g_host.load(std::memory_order_seq_cst) == d;
    if (read) {
      *host = d->action;
      // A one-shot handler is the first taker's; the others see what the kernel's reset leaves.
      const Disposition* taken = d;
      if (d == &r->set && OneShot(d->action))
        read = g_host.compare_exchange_strong(taken, &r->reset, std::memory_order_seq_cst);
    }
    r->readers.fetch_sub(1, std::memory_order_release);
    if (read) return;
  }
}

int EnterThread() {
  int threads = 0;
  ChangeChain(
      [](void* threads) {
        NoteExitOnce();
        if (ArmChain()) *static_cast<int*>(threads) = ++g_armedThreads;
      },
      &threads);
  return threads;
}

void LeaveThread() {
  ChangeChain(
      [](void*) {
        if (--g_armedThreads == 0) Restore();
      },
      nullptr);
}

}  // namespace fptrapchain
