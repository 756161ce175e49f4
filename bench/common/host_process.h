// Host processes for the benchmarks of code that depends on what the host has set up: SIGFPE's
// disposition (the default action, a plain handler, or a handler that takes a siginfo_t, as a
// virtual machine or a host built with the sanitizers installs), many other libraries loaded
// beside the unit, and a busy host whose other threads load and unload libraries, trap in their
// own code and install their SIGFPE handler again and again while the benchmark runs.
#pragma once

#include <string>

namespace bench {

enum class HostSignals { kDefaultAction, kPlainHandler, kInfoHandler };

// Sets SIGFPE's disposition of the process. The handlers take a trap of their own thread's code
// back to the point the thread armed (BusyHost's trapping threads); any other trap is masked in
// the interrupted context, so that the instruction yields its IEEE default result.
void SetHostSignals(HostSignals signals);

// `count` copies of a small library, each loaded from a file of its own (the loader keeps one
// copy of a file however often it is opened), kept loaded until Unload or destruction.
class FillerLibraries {
 public:
  FillerLibraries() = default;
  ~FillerLibraries() { Unload(); }
  FillerLibraries(const FillerLibraries&) = delete;
  FillerLibraries& operator=(const FillerLibraries&) = delete;
  // False (with the reason in error()) when a copy could not be written or loaded.
  bool Load(int count);
  void Unload();
  int loaded() const { return count_; }
  const std::string& error() const { return error_; }

 private:
  void** handles_ = nullptr;
  int count_ = 0;
  std::string error_;
};

// Threads of a busy host, started by Start and joined by Stop: two load and unload copies of the
// small library in a loop, one traps in its own code under its SIGFPE handler in a loop, one
// installs that handler again in a loop.
class BusyHost {
 public:
  BusyHost() = default;
  ~BusyHost() { Stop(); }
  BusyHost(const BusyHost&) = delete;
  BusyHost& operator=(const BusyHost&) = delete;
  bool Start();
  void Stop();
  bool running() const { return threads_ != nullptr; }
  // Traps the host's handler took back to its own thread, and those of other code it masked.
  long hostTraps() const;
  long maskedTraps() const;

 private:
  struct Threads;
  Threads* threads_ = nullptr;
};

// Applies "--host=..." of a benchmark's command line and removes it from argv: "default" (SIGFPE
// at its default action), "plain" (a plain handler), "info" (a siginfo_t handler and 300 other
// libraries loaded before the unit) or "busy" (the info host with BusyHost's threads running).
// Returns the host's name, or an empty string for an unknown host.
std::string TakeHostOption(int* argc, char** argv);
// Ends what TakeHostOption started; for the busy host, what its threads saw: "" otherwise.
std::string EndHost();

}  // namespace bench
