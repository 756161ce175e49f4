// The README's master commands replayed as each master makes its calls: the two masters'
// sequences are rows of one table, and one replay walks the row of the command's master.
//
// fmusim (co-simulation): instantiate; the start values in the command's order;
// fmi2SetupExperiment, with a tolerance only with --tolerance and a stop time only with
// --set-stop-time; enter initialization mode; the inputs at the start time; exit; then a read of
// every variable the model description declares, Real, Integer, Boolean and String. FMPy's
// simulate_fmu: instantiate; fmi2SetupExperiment with the stop time (and the default
// experiment's tolerance); the start values in the model description's order of variables;
// enter; exit. Both then step from t_n to t_(n+1) = t0 + (n+1) h with the step size
// t_(n+1) - t_n, the last step cut to the stop time unless it ends within rounding of it, and
// read the outputs at the start and after every step. After fmi2Discard both ask
// fmi2GetBooleanStatus(fmi2Terminated), and only when it is true take the unit's last successful
// time as the master's time and end the run.
//
// A replay accepts only fmi2OK, and finite reals, where its master goes on: a strict master.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "readme_text.h"

namespace readme {

enum class Call {
  kInstantiate,
  kStartValues,  // the command's start values, in the master's order
  kSetupExperiment,
  kEnterInitialization,
  kInputsAtStart,  // the input file's values at the start time: none without an input file
  kExitInitialization,
  // The Reals, then the Integers, Booleans and Strings, one a call, in the model description's
  // order.
  kReadEveryVariable,
  kSteps,  // to the stop time, the outputs read at the start and after every step
};

// When a master passes a tolerance or a stop time to fmi2SetupExperiment.
enum class Passed { kWithItsOption, kAlways };

// The order of the start values: the command's, or the model description's order of variables
// (in which a variable the command names twice is set once, to its last value).
enum class StartOrder { kCommand, kModelDescription };

struct MasterSequence {
  const char* master;
  Call calls[8];
  int count;
  Passed tolerance, stopTime;
  StartOrder startOrder;
  // After fmi2Discard: fmi2GetBooleanStatus(fmi2Terminated), which must answer true.
  bool asksTerminated;
};

const MasterSequence& SequenceOf(const std::string& master);
// The sequence with one of its calls left out.
MasterSequence Without(const MasterSequence& sequence, Call call);

// The master's next communication point after the n-th step's start, t0 + (n+1) h, and the stop
// time in its place where that lies beyond it by more than rounding.
double NextPoint(double start, long n, double interval, double stop);
// The master's time has reached the stop time, within rounding.
bool Reached(double t, double stop, double interval);

struct ReplayOptions {
  bool loggingOn = false;
  bool outputsMove = true;  // RunAsTheMaster: every output takes more than one value
  // Called with the unpacked package's folder before its library is loaded.
  std::function<void(const std::filesystem::path&)> prepare;
  // Called with the exports the replay calls, once loaded: a test puts its own in the place of
  // one, as a unit that answers otherwise.
  std::function<void(testmaster::Fmi2Functions*)> intercept;
  // A sequence to make instead of the master's own.
  const MasterSequence* sequence = nullptr;
};

// How far a replay got: each stage's calls answered fmi2OK (fmi2Discard for a step that the
// unit ended, with fmi2Terminated), and every real read was finite.
struct Replay {
  bool instantiated = false, initialised = false, finished = false;
  std::string failure;  // the first call or read that did not, with the unit's log
  Series series;
  std::string callLog;  // every call the replay made, in the form of call_log.h
};

// The run as the command's master makes it, through the test master.
Replay ReplayCommand(const MasterRun& run, const ReplayOptions& options);

// The replay, which must finish: every call answers as above, nothing is logged as an error,
// and (with outputsMove) every output moves.
void RunAsTheMaster(const MasterRun& run, const ReplayOptions& options, Series* series);

}  // namespace readme
