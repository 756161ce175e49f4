// The README's master commands replayed as each master makes its calls: the two masters'
// sequences are rows of one table, and one replay walks the row of the command's master.
//
// fmusim (co-simulation): instantiate; the start values; fmi2SetupExperiment, with a tolerance
// only with --tolerance and a stop time only with --set-stop-time; enter initialization mode;
// the inputs at the start time; exit. FMPy's simulate_fmu: instantiate; fmi2SetupExperiment with
// the stop time (and the default experiment's tolerance); the start values; enter; exit. Both
// then step from t_n to t_(n+1) = t0 + (n+1) h with the step size t_(n+1) - t_n, the last step
// cut to the stop time unless it ends within rounding of it; after fmi2Discard the unit's last
// successful time is the master's time.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "readme_text.h"

namespace readme {

enum class Call {
  kInstantiate,
  kStartValues,  // the command's start values, in its order
  kSetupExperiment,
  kEnterInitialization,
  kInputsAtStart,  // the input file's values at the start time: none without an input file
  kExitInitialization,
  kSteps,  // to the stop time, the outputs read at the start and after every step
};

// When a master passes a tolerance or a stop time to fmi2SetupExperiment.
enum class Passed { kWithItsOption, kAlways };

struct MasterSequence {
  const char* master;
  Call calls[7];
  int count;
  Passed tolerance, stopTime;
};

const MasterSequence& SequenceOf(const std::string& master);

// The master's next communication point after the n-th step's start, t0 + (n+1) h, and the stop
// time in its place where that lies beyond it by more than rounding.
double NextPoint(double start, long n, double interval, double stop);
// The master's time has reached the stop time, within rounding.
bool Reached(double t, double stop, double interval);

struct ReplayOptions {
  bool loggingOn = false;
  bool outputsMove = true;  // RunAsTheMaster: every output takes more than one value
  // Called with the unpacked package's folder before the instantiation.
  std::function<void(const std::filesystem::path&)> prepare;
};

// How far a replay got: each stage's calls answered fmi2OK (fmi2Discard for a step that the
// unit ended at its stop time), and every output read was finite.
struct Replay {
  bool instantiated = false, initialised = false, finished = false;
  std::string failure;  // the first call or read that did not, with the unit's log
  Series series;
};

// The run as the command's master makes it, through the test master.
Replay ReplayCommand(const MasterRun& run, const ReplayOptions& options);

// The replay, which must finish: every call answers as above, nothing is logged as an error,
// and (with outputsMove) every output moves.
void RunAsTheMaster(const MasterRun& run, const ReplayOptions& options, Series* series);

}  // namespace readme
