// Instances of one unit on threads of one process against the same number of processes of one
// thread each, side by side in one run: the master that gives every instance a thread of its own
// expects the throughput of separate processes, as the instances share nothing.
//
// For Ostrand and Quellmark and 1, 2, 4 and 8 workers, two loops: a step loop (fmi2SetReal of
// the inputs, fmi2DoStep of 1 ms, fmi2GetReal of the outputs) and a getter loop (fmi2GetReal of
// one output). Each worker runs its own instance, made and initialised before the clock starts,
// for --seconds (0.5); processes and threads take turns, --repetitions times (5), the order
// changing each time. Printed: the medians of the loops per second of all workers together and
// the ratio of threads to processes.
//
// --calls: one thread, the cost of a single fmi2DoStep and fmi2GetReal of each unit in wall and
// processor time, over --count calls (200000 getters, a tenth as many steps). Under callgrind with
// --toggle-collect=fmi2DoStep (or fmi2GetReal) the instructions of the calls alone, which the
// program's line "calls: ..." divides by.
//
//   threads_bench [--units=Ostrand,Quellmark] [--workers=1,2,4,8] [--seconds=0.5]
//                 [--repetitions=5] [--calls [--count=N]]
#include "fresh_unit.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMostWorkers = 64;

struct UnitLoops {
  const char* name;
  std::vector<fmi2ValueReference> inputs;
  std::vector<double> inputValues;
  std::vector<fmi2ValueReference> outputs;
};

const UnitLoops kUnits[] = {
    {"Ostrand", {0, 1, 2}, {0.1, 0.2, -0.1}, {3, 4, 5}},
    {"Quellmark", {0x20000000u, 0x20000001u}, {0.1, 1000.0}, {0x40000000u, 0x40000001u}},
};

enum class Loop { kStep, kGetter };
constexpr double kStep = 1e-3;

// What the workers share, in a mapping that forked processes share too.
struct alignas(64) WorkerCount {
  long loops;
  int failed;
};
struct Board {
  std::atomic<int> ready;
  alignas(64) std::atomic<int> go;
  alignas(64) std::atomic<int> stop;
  WorkerCount counts[kMostWorkers];
};

Board* NewBoard() {
  void* memory =
      mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  return new (memory) Board();
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

fmi2Component Start(testmaster::FreshUnit& unit, const UnitLoops& loops) {
  fmi2Component c = unit.Instantiate("bench", false);
  if (!c) return nullptr;
  const testmaster::Fmi2Functions& fmi = unit.fmi();
  if (fmi.fmi2SetReal(c, loops.inputs.data(), loops.inputs.size(), loops.inputValues.data()) !=
          fmi2OK ||
      unit.master.Initialize(c) != fmi2OK) {
    unit.master.FreeInstance(c);
    return nullptr;
  }
  return c;
}

// The loop of one worker from the start signal to the stop signal, counted into its place.
void RunLoop(const testmaster::Fmi2Functions& fmi, const UnitLoops& loops, Loop loop,
             fmi2Component c, Board* board, int worker) {
  const size_t nIn = loops.inputs.size(), nOut = loops.outputs.size();
  double outputs[8] = {};
  double inputs[8];
  std::copy(loops.inputValues.begin(), loops.inputValues.end(), inputs);
  board->ready.fetch_add(1);
  while (!board->go.load(std::memory_order_acquire)) sched_yield();
  long count = 0;
  bool failed = false;
  double t = 0.0;
  // The stop signal is read every step, every 16 getters.
  const int between = loop == Loop::kStep ? 1 : 16;
  while (!board->stop.load(std::memory_order_relaxed)) {
    for (int i = 0; i < between; ++i) {
      if (loop == Loop::kStep) {
        inputs[0] = loops.inputValues[0] * (1.0 + 0.1 * std::sin(6.283185307179586 * t));
        failed = fmi.fmi2SetReal(c, loops.inputs.data(), nIn, inputs) != fmi2OK || failed;
        failed = fmi.fmi2DoStep(c, t, kStep, fmi2True) != fmi2OK || failed;
        failed = fmi.fmi2GetReal(c, loops.outputs.data(), nOut, outputs) != fmi2OK || failed;
        t = static_cast<double>(count + 1) * kStep;
      } else {
        failed = fmi.fmi2GetReal(c, loops.outputs.data(), 1, outputs) != fmi2OK || failed;
      }
      ++count;
    }
  }
  board->counts[worker].loops = count;
  board->counts[worker].failed = failed || !std::isfinite(outputs[0]);
}

// Loops per second of all workers together; negative when one failed.
double Measure(testmaster::FreshUnit& unit, const UnitLoops& loops, Loop loop, int workers,
               bool processes, double seconds) {
  Board* board = NewBoard();
  if (!board) return -1.0;
  std::vector<pid_t> children;
  std::vector<std::thread> threads;
  std::vector<fmi2Component> instances;
  bool failed = false;
  for (int w = 0; w < workers; ++w) {
    if (processes) {
      const pid_t pid = fork();
      if (pid == 0) {
        fmi2Component c = Start(unit, loops);
        if (!c) {
          board->counts[w].failed = 1;
          board->ready.fetch_add(1);
          _exit(1);
        }
        RunLoop(unit.fmi(), loops, loop, c, board, w);
        unit.master.FreeInstance(c);
        _exit(0);
      }
      if (pid < 0) failed = true;
      if (pid > 0) children.push_back(pid);
    } else {
      fmi2Component c = Start(unit, loops);  // one thread makes them all: the log is the master's
      if (!c) {
        failed = true;
        break;
      }
      instances.push_back(c);
    }
  }
  if (!processes && !failed)
    for (int w = 0; w < workers; ++w)
      threads.emplace_back(RunLoop, std::cref(unit.fmi()), std::cref(loops), loop, instances[w],
                           board, w);
  const int started =
      processes ? static_cast<int>(children.size()) : static_cast<int>(threads.size());
  while (board->ready.load() < started) sched_yield();
  board->go.store(1, std::memory_order_release);
  const double begin = Now();
  const timespec pause{static_cast<time_t>(seconds),
                       static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
  nanosleep(&pause, nullptr);
  board->stop.store(1);
  const double elapsed = Now() - begin;
  for (std::thread& thread : threads) thread.join();
  for (pid_t pid : children) {
    int status = 0;
    failed =
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || failed;
  }
  for (fmi2Component c : instances) unit.master.FreeInstance(c);
  long total = 0;
  for (int w = 0; w < workers; ++w) {
    total += board->counts[w].loops;
    failed = failed || board->counts[w].failed;
  }
  failed = failed || started != workers;
  munmap(board, sizeof(Board));
  return failed ? -1.0 : static_cast<double>(total) / elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The value of "--name=value", "1" for a bare "--name", `absent` without either; the last counts.
std::string Flag(int argc, char** argv, const char* name, const char* absent) {
  const char* value = absent;
  const size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) value = "1";
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
      value = argv[i] + length + 1;
  }
  return value;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

const UnitLoops* UnitNamed(const std::string& name) {
  for (const UnitLoops& loops : kUnits)
    if (name == loops.name) return &loops;
  return nullptr;
}

std::string Rate(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f k/s", perSecond / 1e3);
  return text;
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The calls in ten batches: the wall time per call of the quickest batch, which the other work
// of a shared machine disturbs least, and the thread's processor time per call over all.
struct CallCost {
  double wall;
  double cpu;
};
template <class Call>
CallCost TimeCalls(long count, Call call) {
  constexpr int kBatches = 10;
  const long perBatch = std::max(1L, count / kBatches);
  double quickest = INFINITY;
  const double cpuBegin = ThreadSeconds();
  for (int b = 0; b < kBatches; ++b) {
    const double begin = Now();
    for (long i = 0; i < perBatch; ++i) call(b * perBatch + i);
    quickest = std::min(quickest, (Now() - begin) / static_cast<double>(perBatch));
  }
  return {quickest, (ThreadSeconds() - cpuBegin) / static_cast<double>(perBatch * kBatches)};
}

// The cost of single calls of fmi2DoStep and of fmi2GetReal on one thread.
int RunCalls(const std::vector<const UnitLoops*>& units, long count) {
  for (const UnitLoops* loops : units) {
    testmaster::FreshUnit unit(loops->name);
    fmi2Component c = Start(unit, *loops);
    if (!c) return 1;
    const testmaster::Fmi2Functions& fmi = unit.fmi();
    const long steps = std::max(10L, count / 10);
    bool failed = false;
    const CallCost step = TimeCalls(steps, [&](long i) {
      failed =
          fmi.fmi2DoStep(c, static_cast<double>(i) * kStep, kStep, fmi2True) != fmi2OK || failed;
    });
    double value = 0.0;
    const CallCost get = TimeCalls(count, [&](long) {
      failed = fmi.fmi2GetReal(c, loops->outputs.data(), 1, &value) != fmi2OK || failed;
    });
    unit.master.FreeInstance(c);
    if (failed) return 1;
    std::printf(
        "calls: %s fmi2DoStep %ld calls wall %.1f ns cpu %.1f ns each, fmi2GetReal %ld calls "
        "wall %.1f ns cpu %.1f ns each\n",
        loops->name, steps, step.wall * 1e9, step.cpu * 1e9, count, get.wall * 1e9, get.cpu * 1e9);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const UnitLoops*> units;
  for (const std::string& name : Split(Flag(argc, argv, "--units", "Ostrand,Quellmark"))) {
    const UnitLoops* loops = UnitNamed(name);
    if (!loops) {
      std::fprintf(stderr, "unknown unit %s\n", name.c_str());
      return 2;
    }
    units.push_back(loops);
  }
  if (Flag(argc, argv, "--calls", "") == "1")
    return RunCalls(units, std::atol(Flag(argc, argv, "--count", "200000").c_str()));
  std::vector<int> workerCounts;
  for (const std::string& n : Split(Flag(argc, argv, "--workers", "1,2,4,8")))
    workerCounts.push_back(std::clamp(std::atoi(n.c_str()), 1, kMostWorkers));
  const double seconds = std::atof(Flag(argc, argv, "--seconds", "0.5").c_str());
  const int repetitions = std::max(1, std::atoi(Flag(argc, argv, "--repetitions", "5").c_str()));
  std::printf("%-10s %-7s %7s %12s %12s %7s\n", "unit", "loop", "workers", "processes", "threads",
              "ratio");
  for (const UnitLoops* loops : units) {
    testmaster::FreshUnit unit(loops->name);
    for (Loop loop : {Loop::kStep, Loop::kGetter}) {
      for (int workers : workerCounts) {
        std::vector<double> byProcesses, byThreads;
        for (int r = 0; r < repetitions; ++r) {
          for (int turn = 0; turn < 2; ++turn) {
            const bool processes = (turn == 0) == (r % 2 == 0);
            const double rate = Measure(unit, *loops, loop, workers, processes, seconds);
            if (rate < 0.0) {
              std::printf("%s could not run its %s loop on %d %s\n", loops->name,
                          loop == Loop::kStep ? "step" : "getter", workers,
                          processes ? "processes" : "threads");
              return 1;
            }
            (processes ? byProcesses : byThreads).push_back(rate);
          }
        }
        const double p = Median(byProcesses), t = Median(byThreads);
        std::printf("%-10s %-7s %7d %12s %12s %7.2f\n", loops->name,
                    loop == Loop::kStep ? "step" : "getter", workers, Rate(p).c_str(),
                    Rate(t).c_str(), t / p);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
