// A hostile or careless master against every unit's exports: freed and foreign handles, calls
// out of order, communication points that do not meet the unit's time, steps without end, bad
// status kinds and types, null arguments, broken FMU states and tolerances that cannot be met;
// for the modelling-tool units and the block-diagram unit also inputs and parameters that are not
// finite and steps of hours; for the modelling-tool units solver settings that cannot be right,
// fixed steps longer than the communication step, the stabilizing run and broken data files.
// Each case runs in a forked child of its own, so a crash or a hang of the unit is reported as
// such. A unit's row in kUnits names the behaviour its design fixes where units differ (the GUID
// check, the state machine, FMU states) and the values its own probes need.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "c_status_calls.h"
#include "forked_run.h"
#include "fresh_unit.h"

namespace {

using testmaster::Fmi2Functions;
using testmaster::ForkedOutcome;

// How a kind of unit answers where the units differ by design.
struct UnitRules {
  bool checksGuid;        // a wrong or missing GUID is refused at instantiation
  bool checksType;        // a Model Exchange instantiation is refused
  bool refusesEarlyStep;  // a step before initialisation is refused
  bool refusesStepAfterTerminate;
  bool checksEveryPoint;        // every communication point must meet the unit's time
  bool savesStates;             // FMU states can be taken, restored and serialized
  fmi2Status stateCallsAnswer;  // the answer of the FMU-state calls of a unit that saves none
  bool ignoresTolerance;        // fmi2SetupExperiment takes no tolerance
  // A call after a failed step may answer that step's error again: the unit answers the highest
  // status it logged since it last answered one.
  bool repeatsStepError;
  // The export that answers fmi2Fatal, not fmi2Error, to a handle that is none of its instances
  // (null for none).
  const char* fatalWithoutInstance;
};

// The modelling-tool units: the GUID is not examined, fmi2Terminate does nothing.
constexpr UnitRules kModellingTool{
    false, true,        true,  false, true,
    false, fmi2Warning, false, false, "fmi2GetDirectionalDerivative"};
// The steering unit's state machine.
constexpr UnitRules kSteering{true, true,   true,  true,  false,
                              true, fmi2OK, false, false, "fmi2SetRealInputDerivatives"};
// The block-diagram unit checks no order of calls and no instantiation type, integrates at its
// fixed step whatever the tolerance, and answers the highest status logged.
constexpr UnitRules kBlockDiagram{true,  false,     false, false, false,
                                  false, fmi2Error, true,  true,  nullptr};

// A value a careless master may give a unit.
struct SpoiledValue {
  const char* what;
  fmi2ValueReference vr;
  double value;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Value references of a modelling-tool unit: kind in bits 27 to 29, index below.
constexpr fmi2ValueReference Ref(unsigned kind, unsigned index) { return (kind << 27) | index; }
constexpr fmi2ValueReference kTolerance = Ref(4, 1);
constexpr fmi2ValueReference kFixedStep = Ref(4, 2);
constexpr fmi2ValueReference kFlags = Ref(4, 4);
constexpr fmi2ValueReference kOrder = Ref(4, 6);

// A real the master can read, by its name.
struct WatchedValue {
  std::string name;
  fmi2ValueReference vr;
};

// The outputs and states of a modelling-tool unit.
std::vector<WatchedValue> OutputsAndStates(unsigned outputs, unsigned states) {
  std::vector<WatchedValue> watched;
  for (unsigned i = 0; i < outputs; ++i)
    watched.push_back({"output " + std::to_string(i), Ref(2, i)});
  for (unsigned i = 0; i < states; ++i)
    watched.push_back({"state " + std::to_string(i), Ref(6, i)});
  return watched;
}

// What the probes of non-finite values, long steps, solver settings and data files need to know
// of a unit.
struct CarelessValues {
  // What a call that answered fmi2OK must leave finite: the outputs, and the states where the
  // master can read them.
  std::vector<WatchedValue> watched;
  bool fixedStep;       // its run takes fixed steps
  bool solverSettings;  // the modelling tool's solver settings and run flags by value reference
  // Inputs a NaN or an infinity may reach for one step (then 0.3); parameters and global
  // parameters set before the initialisation, each alone.
  std::vector<SpoiledValue> inputs;
  std::vector<SpoiledValue> parameters;
  fmi2ValueReference gasFile;    // a gas data file of the engine, 0 for none
  fmi2ValueReference tableFile;  // a data table read as rows and columns, 0 for none
};

const CarelessValues kRydmoorValues = {
    OutputsAndStates(4, 1), false, true, {}, {{"UD00_1.stage1.end_value", Ref(3, 2), kNaN}}, 0, 0};
const CarelessValues kTorkvaleValues = {
    OutputsAndStates(3, 63),
    true,
    true,
    {{"Engine_load", Ref(1, 2), kNaN},
     {"Npropshaft", Ref(1, 0), kNaN},
     {"Npropshaft", Ref(1, 0), kInf},
     {"Npropshaft", Ref(1, 0), -kInf}},
    {{"TRGT01A_1.working_pitch_radius", Ref(3, 0), kNaN},
     {"globals.Nini_eng", Ref(5, 0), kNaN},
     {"globals.Nini_eng", Ref(5, 0), 1e300}},
    Ref(3, 588),  // ENGMD02_1.air_constant_file
    Ref(3, 468),  // SIGFXA01_1.table_file
};
// The block-diagram unit: value references 0 to 2 the inputs U0 to U2, 3 to 5 the outputs Y0 to
// Y2, 6 + k the parameter Pk. A time constant of 0 makes a derivative 0/0; a NaN initial value
// or an infinite gain spoils the start.
const CarelessValues kOstrandValues = {
    {{"Y0", 3}, {"Y1", 4}, {"Y2", 5}},
    true,
    false,
    {{"U0", 0, kNaN}, {"U1", 1, kInf}, {"U2", 2, -kInf}},
    {{"P24 (time constant of X0)", 30, 0.0},
     {"P0 (initial value of X0)", 6, kNaN},
     {"P4 (gain of Y1)", 10, kInf}},
    0,
    0,
};

struct ProbeUnit {
  const char* name;
  const UnitRules* rules;
  fmi2ValueReference output;  // a real output
  // A repeated fmi2ExitInitializationMode is refused without a line (the variable-step set-up
  // of the modelling-tool units logs nothing when its options are refused).
  bool silentRepeatedExit;
  const CarelessValues* values;  // null for a unit without such probes
};

// One line a unit.
constexpr ProbeUnit kUnits[] = {
    {"Rydmoor", &kModellingTool, (2u << 27) | 3u, true, &kRydmoorValues},
    {"Torkvale", &kModellingTool, (2u << 27) | 2u, false, &kTorkvaleValues},
    {"Quellmark", &kSteering, 4u << 28, false, nullptr},
    {"Ostrand", &kBlockDiagram, 3, false, &kOstrandValues},
};

// A case that has not answered after this long is hung. The sanitizers make the units some ten
// times slower: Torkvale's stabilizing run alone (about 670,000 model evaluations) then takes
// about 100 s.
#ifndef PROBE_SLOWDOWN
#define PROBE_SLOWDOWN 1
#endif
constexpr int kTimeoutSeconds = 60 * PROBE_SLOWDOWN;
constexpr double kStep = 1e-3;

std::string StatusName(int s) {
  static const char* names[] = {"fmi2OK",    "fmi2Warning", "fmi2Discard",
                                "fmi2Error", "fmi2Fatal",   "fmi2Pending"};
  return s >= 0 && s <= 5 ? names[s] : "status " + std::to_string(s);
}

bool Refused(int s) { return s == fmi2Error || s == fmi2Fatal; }

// The child's side of a case: the unit freshly unpacked, the checks collected as text.
class Probe {
 public:
  explicit Probe(const ProbeUnit& unit) : unit_(unit), fresh_(unit.name) {
    // The modelling-tool units warn when their installation variable is missing.
    setenv("KOR", "/tmp", 1);
  }

  const UnitRules& rules() const { return *unit_.rules; }
  const Fmi2Functions& fmi() const { return fresh_.fmi(); }
  testmaster::TestMaster& master() { return fresh_.master; }
  const std::string& guid() const { return fresh_.guid; }
  fmi2ValueReference output() const { return unit_.output; }
  const ProbeUnit& unit() const { return unit_; }

  fmi2Component Instantiate(const char* guid, fmi2Type type = fmi2CoSimulation) {
    return fmi().fmi2Instantiate("probe", type, guid, fresh_.fmu.ResourcesUri().c_str(),
                                 master().callbacks(), fmi2False, fmi2True);
  }
  fmi2Component Instantiate() { return Instantiate(guid().c_str()); }

  // Instantiated, set up at 0 (with the stop time, when one is given) and initialised.
  fmi2Component Ready(double stopTime = -1.0) {
    fmi2Component c = Instantiate();
    Check(c != nullptr, "instantiation failed");
    if (!c) return nullptr;
    Check(Initialize(c, stopTime) == fmi2OK, "fmi2ExitInitializationMode failed");
    return c;
  }
  // Set up at 0 (with the stop time, when one is given) and initialised: the answer of
  // fmi2ExitInitializationMode.
  int Initialize(fmi2Component c, double stopTime = -1.0) {
    const bool stop = stopTime >= 0.0;
    Check(fmi().fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, stop, stop ? stopTime : 0.0) == fmi2OK,
          "setup failed");
    Check(fmi().fmi2EnterInitializationMode(c) == fmi2OK, "fmi2EnterInitializationMode failed");
    return fmi().fmi2ExitInitializationMode(c);
  }
  // Set up at 0 and initialised, where the set-up may refuse what the master gave: the first
  // refusal, else the answer of fmi2ExitInitializationMode.
  int TryInitialize(fmi2Component c) {
    const Fmi2Functions& f = fmi();
    for (int got : {f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0),
                    f.fmi2EnterInitializationMode(c)})
      if (Refused(got)) return got;
    return f.fmi2ExitInitializationMode(c);
  }
  std::string resourcesUri() const { return fresh_.fmu.ResourcesUri(); }
  // A folder of the child's own for the files a case writes.
  const std::string& folder() const { return fresh_.fmu.folder; }

  void Check(bool ok, const std::string& what) {
    if (!ok) report_ += what + "\n";
  }
  void Expect(int got, int want, const std::string& call) {
    if (got != want)
      report_ += call + ": " + StatusName(got) + " instead of " + StatusName(want) + "\n";
  }
  void ExpectRefused(int got, const std::string& call) {
    if (!Refused(got)) report_ += call + ": " + StatusName(got) + " instead of a refusal\n";
  }
  // A refusal of a live instance, told to the master in a log line of its own.
  template <class Call>
  void ExpectRefusedAndLogged(const std::string& name, Call call) {
    const size_t before = master().log().size();
    const int got = call();
    ExpectRefused(got, name);
    if (Refused(got) && master().log().size() == before)
      report_ += name + ": refused without a log line\n";
  }
  // A call that must come back; its status. A refusal is told in a log line.
  template <class Call>
  int Survives(const std::string& name, Call call, bool maySilentlyRefuse = false) {
    const size_t before = master().log().size();
    const int got = call();
    if (Refused(got) && master().log().size() == before && !maySilentlyRefuse)
      report_ += name + ": refused without a log line\n";
    return got;
  }

  // What deviated, with the unit's log for the reader.
  std::string Report() {
    return report_.empty() ? report_ : report_ + "unit log:\n" + master().LogText();
  }

 private:
  const ProbeUnit& unit_;
  testmaster::FreshUnit fresh_;
  std::string report_;
};

// Every export that takes a component, called with c, which is no live instance: each must
// answer fmi2Error (fmi2Fatal where its unit says so) and log nothing (there is no instance whose
// logger it could tell). Nothing may be written through the unit's (absent) instance.
void EveryCallRefused(Probe& p, fmi2Component c, const std::string& what) {
  const Fmi2Functions& f = p.fmi();
  fmi2ValueReference vr = p.output();
  double real = 0.0;
  int integer = 0;
  fmi2Boolean boolean = fmi2False;
  fmi2String text = "";
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  char bytes[64] = {};
  fmi2Integer order = 1;
  fmi2Status status = fmi2OK;
  size_t logged = p.master().log().size();  // before the call whose answer is checked
  auto refused = [&](const char* call, int got) {
    const char* fatal = p.rules().fatalWithoutInstance;
    p.Expect(got, fatal && std::strcmp(fatal, call) == 0 ? fmi2Fatal : fmi2Error,
             std::string(call) + " with " + what);
    p.Check(p.master().log().size() == logged, std::string(call) + " with " + what + " logged");
    logged = p.master().log().size();
  };
  refused("fmi2SetDebugLogging", f.fmi2SetDebugLogging(c, fmi2True, 0, nullptr));
  refused("fmi2SetupExperiment", f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  refused("fmi2EnterInitializationMode", f.fmi2EnterInitializationMode(c));
  refused("fmi2ExitInitializationMode", f.fmi2ExitInitializationMode(c));
  refused("fmi2DoStep", f.fmi2DoStep(c, 0.0, kStep, fmi2True));
  refused("fmi2CancelStep", f.fmi2CancelStep(c));
  refused("fmi2Terminate", f.fmi2Terminate(c));
  refused("fmi2Reset", f.fmi2Reset(c));
  refused("fmi2GetReal", f.fmi2GetReal(c, &vr, 1, &real));
  refused("fmi2GetInteger", f.fmi2GetInteger(c, &vr, 1, &integer));
  refused("fmi2GetBoolean", f.fmi2GetBoolean(c, &vr, 1, &boolean));
  refused("fmi2GetString", f.fmi2GetString(c, &vr, 1, &text));
  refused("fmi2SetReal", f.fmi2SetReal(c, &vr, 1, &real));
  refused("fmi2SetInteger", f.fmi2SetInteger(c, &vr, 1, &integer));
  refused("fmi2SetBoolean", f.fmi2SetBoolean(c, &vr, 1, &boolean));
  refused("fmi2SetString", f.fmi2SetString(c, &vr, 1, &text));
  refused("fmi2GetFMUstate", f.fmi2GetFMUstate(c, &state));
  refused("fmi2SetFMUstate", f.fmi2SetFMUstate(c, state));
  refused("fmi2FreeFMUstate", f.fmi2FreeFMUstate(c, &state));
  refused("fmi2SerializedFMUstateSize", f.fmi2SerializedFMUstateSize(c, state, &size));
  refused("fmi2SerializeFMUstate", f.fmi2SerializeFMUstate(c, state, bytes, sizeof bytes));
  refused("fmi2DeSerializeFMUstate", f.fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state));
  refused("fmi2GetDirectionalDerivative",
          f.fmi2GetDirectionalDerivative(c, &vr, 1, &vr, 1, &real, &real));
  refused("fmi2SetRealInputDerivatives", f.fmi2SetRealInputDerivatives(c, &vr, 1, &order, &real));
  refused("fmi2GetRealOutputDerivatives", f.fmi2GetRealOutputDerivatives(c, &vr, 1, &order, &real));
  refused("fmi2GetStatus", f.fmi2GetStatus(c, fmi2DoStepStatus, &status));
  refused("fmi2GetRealStatus", f.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real));
  refused("fmi2GetIntegerStatus", f.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer));
  refused("fmi2GetBooleanStatus", f.fmi2GetBooleanStatus(c, fmi2Terminated, &boolean));
  refused("fmi2GetStringStatus", f.fmi2GetStringStatus(c, fmi2DoStepStatus, &text));
  p.Check(state == nullptr, "a state handle was handed out for " + what);
  f.fmi2FreeInstance(c);
}

// ---------------------------------------------------------------------------------------------
// Handles

void FreedInstance(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  p.Check(p.fmi().fmi2DoStep(c, 0.0, kStep, fmi2True) == fmi2OK, "the first step failed");
  p.fmi().fmi2FreeInstance(c);
  EveryCallRefused(p, c, "a freed instance");  // ends with a second fmi2FreeInstance
}

void ForeignPointer(Probe& p) {
  // Memory that never was an instance: zeros, and a pattern that reads as pointers.
  std::vector<unsigned char> zeros(4096, 0);
  std::vector<unsigned char> pattern(4096, 0xA5);
  EveryCallRefused(p, zeros.data(), "a zero-filled block");
  EveryCallRefused(p, pattern.data(), "a block of 0xA5 bytes");
  EveryCallRefused(p, nullptr, "a null instance");
  // A live instance is still served afterwards.
  fmi2Component c = p.Ready();
  if (c)
    p.Expect(p.fmi().fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2OK, "fmi2DoStep of a live instance");
}

// ---------------------------------------------------------------------------------------------
// FMU states

// The calls that take a state, with a state that is not (or no longer) a live one of the unit.
// Then a step of the instance from t.
void EveryStateCallRefused(Probe& p, fmi2Component c, fmi2FMUstate state, const std::string& what,
                           double t = 0.0) {
  const Fmi2Functions& f = p.fmi();
  size_t size = 0;
  std::vector<char> bytes(64);
  fmi2FMUstate copy = state;
  if (!p.rules().savesStates) {
    // A unit without FMU states answers each call as it always does and never looks at the
    // handle.
    const fmi2Status answer = p.rules().stateCallsAnswer;
    p.Expect(f.fmi2SetFMUstate(c, state), answer, "fmi2SetFMUstate with " + what);
    p.Expect(f.fmi2SerializedFMUstateSize(c, state, &size), answer,
             "fmi2SerializedFMUstateSize with " + what);
    p.Expect(f.fmi2SerializeFMUstate(c, state, bytes.data(), bytes.size()), answer,
             "fmi2SerializeFMUstate with " + what);
    p.Expect(f.fmi2GetFMUstate(c, &copy), answer, "fmi2GetFMUstate into " + what);
    p.Expect(f.fmi2FreeFMUstate(c, &copy), answer, "fmi2FreeFMUstate of " + what);
    p.Expect(f.fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &copy), answer,
             "fmi2DeSerializeFMUstate into " + what);
    p.Check(copy == state, "a call of a unit without FMU states replaced " + what);
    return;
  }
  p.ExpectRefusedAndLogged("fmi2SetFMUstate with " + what,
                           [&] { return f.fmi2SetFMUstate(c, state); });
  p.ExpectRefusedAndLogged("fmi2SerializedFMUstateSize with " + what,
                           [&] { return f.fmi2SerializedFMUstateSize(c, state, &size); });
  p.ExpectRefusedAndLogged("fmi2SerializeFMUstate with " + what, [&] {
    return f.fmi2SerializeFMUstate(c, state, bytes.data(), bytes.size());
  });
  p.ExpectRefusedAndLogged("fmi2GetFMUstate into " + what,
                           [&] { return f.fmi2GetFMUstate(c, &copy); });
  p.Check(copy == state, "fmi2GetFMUstate replaced " + what);
  p.ExpectRefusedAndLogged("fmi2FreeFMUstate of " + what,
                           [&] { return f.fmi2FreeFMUstate(c, &copy); });
  p.ExpectRefusedAndLogged("fmi2DeSerializeFMUstate into " + what, [&] {
    return f.fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &copy);
  });
  // The instance goes on.
  p.Expect(f.fmi2DoStep(c, t, kStep, fmi2True), fmi2OK, "fmi2DoStep after the refusals of " + what);
}

void FreedState(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  fmi2FMUstate state = nullptr;
  const fmi2Status got = p.fmi().fmi2GetFMUstate(c, &state);
  if (!p.rules().savesStates) {
    p.Expect(got, p.rules().stateCallsAnswer, "fmi2GetFMUstate");
    return;
  }
  p.Expect(got, fmi2OK, "fmi2GetFMUstate");
  fmi2FMUstate stale = state;
  p.Expect(p.fmi().fmi2FreeFMUstate(c, &state), fmi2OK, "fmi2FreeFMUstate");
  p.Check(state == nullptr, "fmi2FreeFMUstate left the handle set");
  EveryStateCallRefused(p, c, stale, "a freed state");
}

void ForeignState(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  std::vector<unsigned char> pattern(4096, 0xA5);
  EveryStateCallRefused(p, c, pattern.data(), "a block that is no state");
}

// Pages that were mapped and given back: a handle there, or a few bytes off the edges of one of
// them, is refused as any foreign one is, and never read (a read takes SIGSEGV, and the case
// fails as a crash). Nothing maps the pages again meanwhile, or the case would prove nothing.
class UnmappedPages {
 public:
  UnmappedPages() : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* pages =
        mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || munmap(pages, 3 * size_) != 0) return;
    base_ = static_cast<unsigned char*>(pages);
  }
  bool made() const { return base_ != nullptr; }
  // The middle page, its edges and the last word of the page before it.
  std::vector<std::pair<void*, std::string>> Addresses() const {
    std::vector<std::pair<void*, std::string>> addresses;
    for (ptrdiff_t offset : {ptrdiff_t{-8}, ptrdiff_t{-1}, ptrdiff_t{0}, ptrdiff_t{1}, ptrdiff_t{8},
                             ptrdiff_t{64}, static_cast<ptrdiff_t>(size_ / 2),
                             static_cast<ptrdiff_t>(size_ - 8), static_cast<ptrdiff_t>(size_)})
      addresses.emplace_back(base_ + size_ + offset,
                             "an unmapped address (page start " + std::to_string(offset) + ")");
    return addresses;
  }
  // mincore answers ENOMEM for a range that is not all mapped, page by page.
  bool StillUnmapped() const {
    unsigned char resident = 0;
    for (size_t k = 0; k < 3; ++k)
      if (mincore(base_ + k * size_, size_, &resident) == 0 || errno != ENOMEM) return false;
    return true;
  }

 private:
  size_t size_;
  unsigned char* base_ = nullptr;
};

void UnmappedHandle(Probe& p) {
  fmi2Component c = p.Ready();  // made before, so that the hole stays clear of its storage
  UnmappedPages pages;
  p.Check(pages.made(), "no pages to give back");
  if (!c || !pages.made()) return;
  double t = 0.0;  // each round of state calls ends with a step of the live instance
  for (const auto& [address, what] : pages.Addresses()) {
    EveryCallRefused(p, address, what);
    EveryStateCallRefused(p, c, address, "a state at " + what, t);
    t += kStep;
  }
  p.Check(pages.StillUnmapped(), "the pages were mapped again during the case");
}

void StateOfFreedInstance(Probe& p) {
  fmi2Component a = p.Ready();
  if (!a) return;
  fmi2FMUstate state = nullptr;
  const fmi2Status got = p.fmi().fmi2GetFMUstate(a, &state);
  p.Expect(got, p.rules().savesStates ? fmi2OK : p.rules().stateCallsAnswer, "fmi2GetFMUstate");
  p.fmi().fmi2FreeInstance(a);  // takes its states along
  fmi2Component b = p.Ready();
  if (b && p.rules().savesStates) EveryStateCallRefused(p, b, state, "a state of a freed instance");
}

void BrokenImages(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c || !p.rules().savesStates) return;
  const Fmi2Functions& f = p.fmi();
  fmi2FMUstate state = nullptr;
  p.Expect(f.fmi2GetFMUstate(c, &state), fmi2OK, "fmi2GetFMUstate");
  size_t size = 0;
  p.Expect(f.fmi2SerializedFMUstateSize(c, state, &size), fmi2OK, "fmi2SerializedFMUstateSize");
  std::vector<char> bytes(size);
  p.ExpectRefusedAndLogged("fmi2SerializeFMUstate into a short buffer", [&] {
    return f.fmi2SerializeFMUstate(c, state, bytes.data(), size / 2);
  });
  p.Expect(f.fmi2SerializeFMUstate(c, state, bytes.data(), size), fmi2OK, "fmi2SerializeFMUstate");
  struct Broken {
    const char* what;
    std::vector<char> bytes;
  };
  std::vector<Broken> broken = {
      {"no bytes", {}},
      {"a truncated image", std::vector<char>(bytes.begin(), bytes.end() - 9)},
      {"an image with a byte more", bytes},
      {"a garbage image of the right size", std::vector<char>(size, '\x5a')},
      {"an image with a changed byte", bytes}};
  broken[2].bytes.push_back(0);
  broken[4].bytes[size / 2] ^= 0x10;
  for (const Broken& b : broken) {
    fmi2FMUstate read = nullptr;
    p.ExpectRefusedAndLogged(std::string("fmi2DeSerializeFMUstate of ") + b.what, [&] {
      return f.fmi2DeSerializeFMUstate(c, b.bytes.data(), b.bytes.size(), &read);
    });
    p.Check(read == nullptr, std::string("a state was handed out for ") + b.what);
  }
  p.ExpectRefusedAndLogged("fmi2DeSerializeFMUstate from a null buffer",
                           [&] { return f.fmi2DeSerializeFMUstate(c, nullptr, size, &state); });
  p.Expect(f.fmi2SetFMUstate(c, state), fmi2OK, "fmi2SetFMUstate of the intact state");
  p.Expect(f.fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2OK, "fmi2DoStep after the refusals");
}

void StateBeforeInitialization(Probe& p) {
  fmi2Component c = p.Instantiate();
  p.Check(c != nullptr, "instantiation failed");
  if (!c) return;
  fmi2FMUstate state = nullptr;
  const fmi2Status got = p.fmi().fmi2GetFMUstate(c, &state);
  if (p.rules().savesStates)
    p.ExpectRefused(got, "fmi2GetFMUstate before initialisation");
  else
    p.Expect(got, p.rules().stateCallsAnswer, "fmi2GetFMUstate before initialisation");
  p.Check(state == nullptr, "fmi2GetFMUstate handed out a state before initialisation");
}

// ---------------------------------------------------------------------------------------------
// Steps

// A step without a practical end must come back: refused, or ended early by the stop time.
void HugeStep(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  p.ExpectRefusedAndLogged("fmi2DoStep(0, 1e300)",
                           [&] { return p.fmi().fmi2DoStep(c, 0.0, 1e300, fmi2True); });
  fmi2Component d = nullptr;
  p.fmi().fmi2FreeInstance(c);
  d = p.Ready();
  if (!d) return;
  p.Expect(p.fmi().fmi2DoStep(d, 0.0, kStep, fmi2True), fmi2OK, "fmi2DoStep(0, 1e-3)");
  p.ExpectRefusedAndLogged("fmi2DoStep(1e-3, DBL_MAX)", [&] {
    return p.fmi().fmi2DoStep(d, kStep, std::numeric_limits<double>::max(), fmi2True);
  });
}

// With a stop time the step is ended (or refused) there; a step from beyond it comes back too.
void HugeStepWithStopTime(Probe& p) {
  fmi2Component c = p.Ready(0.01);
  if (!c) return;
  const int first = p.fmi().fmi2DoStep(c, 0.0, 1e300, fmi2True);
  p.Check(first != fmi2OK, "fmi2DoStep(0, 1e300) with a stop time of 0.01 s answered fmi2OK");
  p.Survives("fmi2DoStep(0.01, 1e300)",
             [&] { return p.fmi().fmi2DoStep(c, 0.01, 1e300, fmi2True); });
}

void StepPastStopTime(Probe& p) {
  fmi2Component c = p.Ready(0.01);
  if (!c) return;
  // Steps of 4 ms across the stop time and on; each must come back.
  double t = 0.0;
  for (int k = 0; k < 5; ++k, t += 0.004)
    p.Survives("fmi2DoStep(" + std::to_string(t) + ", 0.004)",
               [&] { return p.fmi().fmi2DoStep(c, t, 0.004, fmi2True); });
}

void NonFiniteStep(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double t, h;
    const char* what;
  } steps[] = {{0.0, nan, "fmi2DoStep(0, NaN)"},
               {0.0, inf, "fmi2DoStep(0, inf)"},
               {0.0, -kStep, "fmi2DoStep(0, -1e-3)"},
               {nan, kStep, "fmi2DoStep(NaN, 1e-3)"},
               {-inf, kStep, "fmi2DoStep(-inf, 1e-3)"}};
  for (const auto& s : steps) {
    // The steering unit leaves its error state for good after a refused first step.
    if (p.rules().refusesStepAfterTerminate) {
      p.fmi().fmi2FreeInstance(c);
      c = p.Ready();
      if (!c) return;
    }
    p.ExpectRefusedAndLogged(s.what, [&] { return p.fmi().fmi2DoStep(c, s.t, s.h, fmi2True); });
  }
}

// ---------------------------------------------------------------------------------------------
// Order of calls and communication points

void StepBeforeInitialization(Probe& p) {
  fmi2Component c = p.Instantiate();
  p.Check(c != nullptr, "instantiation failed");
  if (!c) return;
  const int got = p.Survives("fmi2DoStep before initialisation",
                             [&] { return p.fmi().fmi2DoStep(c, 0.0, kStep, fmi2True); });
  if (p.rules().refusesEarlyStep) p.ExpectRefused(got, "fmi2DoStep before initialisation");
  fmi2Component d = p.Instantiate();
  if (d && d != c) {
    p.Check(p.fmi().fmi2SetupExperiment(d, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK,
            "setup failed");
    const int early = p.Survives("fmi2DoStep in initialisation mode",
                                 [&] { return p.fmi().fmi2DoStep(d, 0.0, kStep, fmi2True); });
    if (p.rules().refusesEarlyStep) p.ExpectRefused(early, "fmi2DoStep in initialisation mode");
  }
}

void StepAfterTerminate(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  p.Expect(p.fmi().fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2OK, "fmi2DoStep(0, 1e-3)");
  p.Expect(p.fmi().fmi2Terminate(c), fmi2OK, "fmi2Terminate");
  if (p.rules().refusesStepAfterTerminate)
    p.ExpectRefusedAndLogged("fmi2DoStep after fmi2Terminate",
                             [&] { return p.fmi().fmi2DoStep(c, kStep, kStep, fmi2True); });
  else
    p.Expect(p.fmi().fmi2DoStep(c, kStep, kStep, fmi2True), fmi2OK,
             "fmi2DoStep after fmi2Terminate");
  p.Expect(p.fmi().fmi2Terminate(c), fmi2OK, "a second fmi2Terminate");
}

void FirstPointOffTheStart(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  p.ExpectRefusedAndLogged("fmi2DoStep(5, 1e-3) as the first step",
                           [&] { return p.fmi().fmi2DoStep(c, 5.0, kStep, fmi2True); });
  double value = 0.0;
  fmi2ValueReference vr = p.output();
  p.Survives("fmi2GetReal after the refused step",
             [&] { return p.fmi().fmi2GetReal(c, &vr, 1, &value); });
}

void LaterPointOffTheTime(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  p.Expect(p.fmi().fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2OK, "fmi2DoStep(0, 1e-3)");
  for (double t : {5.0, 0.0}) {
    const std::string call = "fmi2DoStep(" + std::to_string(t) + ", 1e-3) after a step to 1e-3";
    if (p.rules().checksEveryPoint)
      p.ExpectRefusedAndLogged(call, [&] { return p.fmi().fmi2DoStep(c, t, kStep, fmi2True); });
    else
      p.Survives(call, [&] { return p.fmi().fmi2DoStep(c, t, kStep, fmi2True); });
  }
}

void InitializationOutOfOrder(Probe& p) {
  const Fmi2Functions& f = p.fmi();
  fmi2Component c = p.Instantiate();
  p.Check(c != nullptr, "instantiation failed");
  if (!c) return;
  // Exit before enter, enter twice, exit twice, set-up after initialisation: each comes back.
  p.Survives("fmi2ExitInitializationMode before fmi2EnterInitializationMode",
             [&] { return f.fmi2ExitInitializationMode(c); });
  f.fmi2FreeInstance(c);
  c = p.Instantiate();
  if (!c) return;
  const auto setup = [&] { return f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0); };
  p.Survives("fmi2SetupExperiment", setup);
  p.Survives("fmi2EnterInitializationMode", [&] { return f.fmi2EnterInitializationMode(c); });
  p.Survives("a second fmi2EnterInitializationMode",
             [&] { return f.fmi2EnterInitializationMode(c); });
  p.Survives("fmi2ExitInitializationMode", [&] { return f.fmi2ExitInitializationMode(c); });
  p.Survives(
      "a second fmi2ExitInitializationMode", [&] { return f.fmi2ExitInitializationMode(c); },
      p.unit().silentRepeatedExit);
  p.Survives("fmi2SetupExperiment after initialisation", setup);
  p.Survives("fmi2DoStep after the repeated calls",
             [&] { return f.fmi2DoStep(c, 0.0, kStep, fmi2True); });
  p.Survives("fmi2Reset", [&] { return f.fmi2Reset(c); });
  p.Survives("fmi2DoStep after fmi2Reset", [&] { return f.fmi2DoStep(c, 0.0, kStep, fmi2True); });
}

void Instantiation(Probe& p) {
  const Fmi2Functions& f = p.fmi();
  fmi2Component me = p.Instantiate(p.guid().c_str(), fmi2ModelExchange);
  p.Check((me == nullptr) == p.rules().checksType,
          me ? "a Model Exchange instantiation was accepted"
             : "a Model Exchange instantiation was refused");
  if (me) f.fmi2FreeInstance(me);
  // Types outside the enumeration, as a C master may pass them.
  for (int type : {7, -1, 1 << 30}) {
    fmi2Component odd = static_cast<fmi2Component>(CallInstantiate(
        reinterpret_cast<CInstantiate>(f.fmi2Instantiate), "probe", type, p.guid().c_str(),
        p.resourcesUri().c_str(), p.master().callbacks(), fmi2False, fmi2True));
    p.Check((odd == nullptr) == p.rules().checksType,
            (odd ? "accepted the type " : "refused the type ") + std::to_string(type));
    if (odd) f.fmi2FreeInstance(odd);
  }
  std::string other = p.guid();
  other[other.size() / 2] = other[other.size() / 2] == '0' ? '1' : '0';
  for (const char* guid : {static_cast<const char*>(nullptr), "", other.c_str()}) {
    fmi2Component c = p.Instantiate(guid);
    const std::string what = guid ? "the GUID '" + std::string(guid) + "'" : "a null GUID";
    p.Check((c == nullptr) == p.rules().checksGuid, (c ? "accepted " : "refused ") + what);
    if (c) f.fmi2FreeInstance(c);
  }
  // No callbacks at all, and no logger.
  fmi2Component bare = f.fmi2Instantiate("probe", fmi2CoSimulation, p.guid().c_str(), "", nullptr,
                                         fmi2False, fmi2True);
  if (bare) f.fmi2FreeInstance(bare);
  fmi2CallbackFunctions silent{};
  fmi2Component quiet = f.fmi2Instantiate(nullptr, fmi2CoSimulation, p.guid().c_str(), nullptr,
                                          &silent, fmi2False, fmi2True);
  if (quiet) f.fmi2FreeInstance(quiet);
}

// Status kinds outside the enumeration, as a C master may pass them.
void StatusKinds(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  const Fmi2Functions& f = p.fmi();
  for (int kind : {7, -1, 4, 1 << 30}) {
    int status = 0, integer = 0, boolean = 0;
    double real = 0.0;
    const char* text = nullptr;
    const std::string k = "(kind " + std::to_string(kind) + ")";
    const int answers[] = {
        CallStatus(reinterpret_cast<CStatusQuery>(f.fmi2GetStatus), c, kind, &status),
        CallRealStatus(reinterpret_cast<CStatusQuery>(f.fmi2GetRealStatus), c, kind, &real),
        CallIntegerStatus(reinterpret_cast<CStatusQuery>(f.fmi2GetIntegerStatus), c, kind,
                          &integer),
        CallBooleanStatus(reinterpret_cast<CStatusQuery>(f.fmi2GetBooleanStatus), c, kind,
                          &boolean),
        CallStringStatus(reinterpret_cast<CStatusQuery>(f.fmi2GetStringStatus), c, kind, &text)};
    for (int a : answers)
      p.Check(a == fmi2Discard || Refused(a), "a status query " + k + " answered " + StatusName(a));
  }
}

void NullArguments(Probe& p) {
  fmi2Component c = p.Ready();
  if (!c) return;
  const Fmi2Functions& f = p.fmi();
  fmi2ValueReference vr = p.output();
  double real = 0.0;
  int integer = 0;
  const struct {
    const char* what;
    int got;
  } calls[] = {
      {"fmi2GetReal without references", f.fmi2GetReal(c, nullptr, 1, &real)},
      {"fmi2GetReal without values", f.fmi2GetReal(c, &vr, 1, nullptr)},
      {"fmi2SetReal without values", f.fmi2SetReal(c, &vr, 1, nullptr)},
      {"fmi2GetInteger without values", f.fmi2GetInteger(c, &vr, 1, nullptr)},
      {"fmi2SetInteger without references", f.fmi2SetInteger(c, nullptr, 1, &integer)},
      {"fmi2GetBoolean without values", f.fmi2GetBoolean(c, &vr, 1, nullptr)},
      {"fmi2SetBoolean without values", f.fmi2SetBoolean(c, &vr, 1, nullptr)},
      {"fmi2GetString without values", f.fmi2GetString(c, &vr, 1, nullptr)},
      {"fmi2SetString without values", f.fmi2SetString(c, &vr, 1, nullptr)},
      {"fmi2GetRealOutputDerivatives without values",
       f.fmi2GetRealOutputDerivatives(c, &vr, 1, nullptr, nullptr)},
      {"fmi2GetRealStatus without a value",
       f.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr)},
      {"fmi2GetBooleanStatus without a value", f.fmi2GetBooleanStatus(c, fmi2Terminated, nullptr)},
      {"fmi2GetFMUstate without a handle", f.fmi2GetFMUstate(c, nullptr)},
      {"fmi2FreeFMUstate without a handle", f.fmi2FreeFMUstate(c, nullptr)},
      {"fmi2SerializedFMUstateSize without a size",
       f.fmi2SerializedFMUstateSize(c, nullptr, nullptr)},
  };
  for (const auto& call : calls)
    p.Check(call.got != fmi2OK, std::string(call.what) + " answered fmi2OK");
  fmi2FMUstate state = nullptr;
  if (p.rules().savesStates && f.fmi2GetFMUstate(c, &state) == fmi2OK) {
    p.ExpectRefused(f.fmi2SerializedFMUstateSize(c, state, nullptr),
                    "fmi2SerializedFMUstateSize without a size");
    p.ExpectRefused(f.fmi2SerializeFMUstate(c, state, nullptr, 1 << 20),
                    "fmi2SerializeFMUstate without a buffer");
    p.Expect(f.fmi2FreeFMUstate(c, &state), fmi2OK, "fmi2FreeFMUstate");
  }
  p.Expect(f.fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2OK, "fmi2DoStep after the null arguments");
  // Last: the steering unit, which offers no directional derivatives, is in error after the call.
  p.Check(f.fmi2GetDirectionalDerivative(c, &vr, 1, &vr, 1, nullptr, nullptr) != fmi2OK,
          "fmi2GetDirectionalDerivative without seeds answered fmi2OK");
}

// ---------------------------------------------------------------------------------------------
// Tolerances, non-finite values, solver settings and long runs

// A tolerance that no integration can meet, given with the experiment: refused there with a
// line, after which the unit set up without one runs. The block-diagram unit takes no tolerance.
// (The modelling-tool units' refusals are probed with their solver settings.)
void ImpossibleTolerance(Probe& p) {
  if (p.unit().values && p.unit().values->solverSettings) return;
  for (double tolerance : {kNaN, kInf, 0.0, -1.0}) {
    fmi2Component c = p.Instantiate();
    p.Check(c != nullptr, "instantiation failed");
    if (!c) return;
    const std::string call = "fmi2SetupExperiment with the tolerance " + std::to_string(tolerance);
    const auto setup = [&] {
      return p.fmi().fmi2SetupExperiment(c, fmi2True, tolerance, 0.0, fmi2False, 0.0);
    };
    if (p.rules().ignoresTolerance)
      p.Expect(setup(), fmi2OK, call);
    else
      p.ExpectRefusedAndLogged(call, setup);
    p.Check(p.Initialize(c) == fmi2OK, "fmi2ExitInitializationMode failed after " + call);
    for (int k = 0; k < 3; ++k)
      p.Expect(p.fmi().fmi2DoStep(c, 0.01 * k, 0.01, fmi2True), fmi2OK,
               "fmi2DoStep(" + std::to_string(0.01 * k) + ", 0.01) after " + call);
    p.fmi().fmi2FreeInstance(c);
  }
}

// After a call that answered fmi2OK every value the master can watch is a finite number.
void ExpectFiniteAfterOk(Probe& p, fmi2Component c, int status, const std::string& call) {
  if (status != fmi2OK) return;
  const std::vector<WatchedValue>& watched = p.unit().values->watched;
  std::vector<fmi2ValueReference> refs;
  for (const WatchedValue& w : watched) refs.push_back(w.vr);
  std::vector<double> values(refs.size());
  p.Expect(p.fmi().fmi2GetReal(c, refs.data(), refs.size(), values.data()), fmi2OK,
           "fmi2GetReal after " + call);
  for (size_t i = 0; i < refs.size(); ++i)
    p.Check(std::isfinite(values[i]),
            call + " answered fmi2OK with " + watched[i].name + " = " + std::to_string(values[i]));
}

// Steps of 10 ms from the last time the unit reached; each comes back, told in a line when
// refused, and never answers fmi2OK with a value that is not finite.
void Steps(Probe& p, fmi2Component c, double* t, int count, const std::string& what) {
  for (int k = 0; k < count; ++k) {
    const std::string call = "fmi2DoStep(" + std::to_string(*t) + ", 0.01) " + what;
    const int got = p.Survives(call, [&] { return p.fmi().fmi2DoStep(c, *t, 0.01, fmi2True); });
    ExpectFiniteAfterOk(p, c, got, call);
    if (!Refused(got)) *t += 0.01;
  }
}

void NonFiniteInput(Probe& p) {
  if (!p.unit().values) return;
  for (const SpoiledValue& input : p.unit().values->inputs) {
    fmi2Component c = p.Ready();
    if (!c) return;
    const std::string what =
        "with " + std::string(input.what) + " = " + std::to_string(input.value);
    double t = 0.0;
    Steps(p, c, &t, 2, "before");
    p.Expect(p.master().SetReal(c, input.vr, input.value), fmi2OK, "fmi2SetReal " + what);
    Steps(p, c, &t, 1, what);
    const int back = p.master().SetReal(c, input.vr, 0.3);
    if (!(p.rules().repeatsStepError && back == fmi2Error))
      p.Expect(back, fmi2OK, "fmi2SetReal back to 0.3");
    Steps(p, c, &t, 2, "after " + what);
    p.fmi().fmi2FreeInstance(c);
  }
}

void NonFiniteParameter(Probe& p) {
  if (!p.unit().values) return;
  for (const SpoiledValue& parameter : p.unit().values->parameters) {
    fmi2Component c = p.Instantiate();
    p.Check(c != nullptr, "instantiation failed");
    if (!c) return;
    const std::string what = std::string(parameter.what) + " = " + std::to_string(parameter.value);
    p.Expect(p.master().SetReal(c, parameter.vr, parameter.value), fmi2OK, "fmi2SetReal " + what);
    const std::string exit = "the initialisation with " + what;
    const int got = p.Survives(exit, [&] { return p.TryInitialize(c); });
    ExpectFiniteAfterOk(p, c, got, exit);
    double t = 0.0;
    if (!Refused(got)) Steps(p, c, &t, 5, "with " + what);
    p.fmi().fmi2FreeInstance(c);
  }
}

void ImpossibleSolverSettings(Probe& p) {
  if (!p.unit().values || !p.unit().values->solverSettings) return;
  fmi2Component c = p.Instantiate();
  p.Check(c != nullptr, "instantiation failed");
  if (!c) return;
  for (fmi2ValueReference vr : {kTolerance, kFixedStep})
    for (double value : {0.0, -1.0, kNaN, kInf})
      p.ExpectRefusedAndLogged("fmi2SetReal of solver setting " + std::to_string(vr & 7u) + " = " +
                                   std::to_string(value),
                               [&] { return p.master().SetReal(c, vr, value); });
  for (int order : {0, -1, 5, 1000})
    p.ExpectRefusedAndLogged("fmi2SetInteger of the fixed-step order " + std::to_string(order),
                             [&] { return p.master().SetInteger(c, kOrder, order); });
  const struct {
    fmi2Boolean toleranceDefined;
    double tolerance, start;
    fmi2Boolean stopDefined;
    double stop;
  } experiments[] = {{1, kNaN, 0, 0, 0}, {1, kInf, 0, 0, 0},  {1, -1, 0, 0, 0},  {1, 0, 0, 0, 0},
                     {0, 0, kNaN, 0, 0}, {0, 0, -kInf, 0, 0}, {0, 0, 0, 1, kNaN}};
  for (const auto& e : experiments)
    p.ExpectRefusedAndLogged("fmi2SetupExperiment(" + std::to_string(e.tolerance) + ", " +
                                 std::to_string(e.start) + ", " + std::to_string(e.stop) + ")",
                             [&] {
                               return p.fmi().fmi2SetupExperiment(c, e.toleranceDefined,
                                                                  e.tolerance, e.start,
                                                                  e.stopDefined, e.stop);
                             });
  // None of them was stored: the run starts at 0 and checks its communication points.
  p.Check(p.Initialize(c) == fmi2OK, "fmi2ExitInitializationMode failed after the refusals");
  double t = 0.0;
  Steps(p, c, &t, 2, "after the refused settings");
  p.ExpectRefusedAndLogged("fmi2DoStep(0.5, 0.01) at 0.02",
                           [&] { return p.fmi().fmi2DoStep(c, 0.5, 0.01, fmi2True); });
}

// A fixed step longer than the communication steps: the model waits for a step that covers
// one, and no step in between answers fmi2OK.
void LongFixedStep(Probe& p) {
  if (!p.unit().values || !p.unit().values->solverSettings || !p.unit().values->fixedStep) return;
  for (double h : {1.0, 1e300}) {
    fmi2Component c = p.Instantiate();
    p.Check(c != nullptr, "instantiation failed");
    if (!c) return;
    p.Expect(p.master().SetReal(c, kFixedStep, h), fmi2OK, "fmi2SetReal of the fixed step");
    p.Check(p.Initialize(c) == fmi2OK, "fmi2ExitInitializationMode failed");
    double t = 0.0;
    for (int k = 0; k < 5; ++k, t += 0.01) {
      const std::string call = "fmi2DoStep(" + std::to_string(t) + ", 0.01) with a fixed step of " +
                               std::to_string(h) + " s";
      const int got = p.Survives(call, [&] { return p.fmi().fmi2DoStep(c, t, 0.01, fmi2True); });
      p.Check(got != fmi2OK, call + " answered fmi2OK without integrating");
    }
    p.fmi().fmi2FreeInstance(c);
  }
}

// A step of 10,000 s comes back at once: refused beyond the work a step may take, or done.
void LongStep(Probe& p) {
  if (!p.unit().values) return;
  fmi2Component c = p.Ready();
  if (!c) return;
  const int got =
      p.Survives("fmi2DoStep(0, 1e4)", [&] { return p.fmi().fmi2DoStep(c, 0.0, 1e4, fmi2True); });
  if (p.unit().values->fixedStep) p.ExpectRefused(got, "fmi2DoStep(0, 1e4) of 2e8 fixed steps");
  ExpectFiniteAfterOk(p, c, got, "fmi2DoStep(0, 1e4)");
}

// The stabilizing run alone: the initialisation comes back with its progress in the log, and
// the steps keep the outputs it found.
void StabilizingRun(Probe& p) {
  if (!p.unit().values || !p.unit().values->solverSettings) return;
  fmi2Component c = p.Instantiate();
  p.Check(c != nullptr, "instantiation failed");
  if (!c) return;
  p.Expect(p.master().SetInteger(c, kFlags, 4), fmi2OK, "fmi2SetInteger of the flags word");
  const int got = p.Initialize(c);
  p.Expect(got, fmi2OK, "fmi2ExitInitializationMode of the stabilizing run");
  ExpectFiniteAfterOk(p, c, got, "fmi2ExitInitializationMode of the stabilizing run");
  bool progress = false;
  for (const testmaster::LogRecord& r : p.master().log())
    progress = progress || r.message.rfind("Stabilizing run: pass ", 0) == 0;
  p.Check(progress, "the stabilizing run logged no progress");
  fmi2ValueReference out = p.output();
  double start = 0.0, after = 0.0;
  p.fmi().fmi2GetReal(c, &out, 1, &start);
  double t = 0.0;
  Steps(p, c, &t, 3, "of the stabilizing run");
  p.fmi().fmi2GetReal(c, &out, 1, &after);
  p.Check(after == start, "a step of the stabilizing run changed the output");
}

// Writes text into a file of the child's folder; its path.
std::string WriteChildFile(Probe& p, const std::string& name, const std::string& text) {
  const std::string path = p.folder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  p.Check(f != nullptr, "cannot write " + path);
  if (f) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  return path;
}

// Data files the master names: a gas file whose model code no int holds (1e999 reads as
// infinity), and a table of rows and columns whose one long row would make it mostly empty
// cells. The initialisation refuses each at once, for that reason.
void BrokenDataFiles(Probe& p) {
  if (!p.unit().values) return;
  struct BrokenFile {
    fmi2ValueReference vr;
    std::string path;
    std::string reason;  // the start of the line that gives it
  };
  std::vector<BrokenFile> files;
  if (fmi2ValueReference gas = p.unit().values->gasFile)
    for (const char* first : {"1e300", "-1e300", "3e9", "1e999", "-1e999"})
      files.push_back(
          {gas,
           WriteChildFile(p, std::string("air_") + first + ".data",
                          std::string(first) + " 1067.4 3.20103e-05 0.0480227 288.2979 0\n"),
           "\nThe file used for the Air gas properties is corrupted."});
  if (fmi2ValueReference table = p.unit().values->tableFile) {
    std::string text = "# Table format: XY\n";
    for (int r = 0; r < 10000; ++r) text += "1;2\n";
    for (int k = 0; k < 10000; ++k) text += k ? ";3" : "3";
    files.push_back({table, WriteChildFile(p, "uneven.data", text + "\n"), "The rows of file '"});
  }
  for (const BrokenFile& file : files) {
    fmi2Component c = p.Instantiate();
    p.Check(c != nullptr, "instantiation failed");
    if (!c) return;
    p.Expect(p.master().SetString(c, file.vr, file.path), fmi2OK, "fmi2SetString of " + file.path);
    const size_t before = p.master().log().size();
    p.ExpectRefusedAndLogged("fmi2ExitInitializationMode with " + file.path,
                             [&] { return p.Initialize(c); });
    bool told = false;
    for (size_t i = before; i < p.master().log().size(); ++i)
      told = told || p.master().log()[i].message.rfind(file.reason, 0) == 0;
    p.Check(told, "no line \"" + file.reason + "...\" for " + file.path);
    p.fmi().fmi2FreeInstance(c);
  }
}

struct ProbeCase {
  const char* name;
  void (*run)(Probe& p);
};

constexpr ProbeCase kCases[] = {
    {"FreedInstance", FreedInstance},
    {"ForeignPointer", ForeignPointer},
    {"UnmappedHandle", UnmappedHandle},
    {"FreedState", FreedState},
    {"ForeignState", ForeignState},
    {"StateOfFreedInstance", StateOfFreedInstance},
    {"BrokenImages", BrokenImages},
    {"StateBeforeInitialization", StateBeforeInitialization},
    {"HugeStep", HugeStep},
    {"HugeStepWithStopTime", HugeStepWithStopTime},
    {"StepPastStopTime", StepPastStopTime},
    {"NonFiniteStep", NonFiniteStep},
    {"StepBeforeInitialization", StepBeforeInitialization},
    {"StepAfterTerminate", StepAfterTerminate},
    {"FirstPointOffTheStart", FirstPointOffTheStart},
    {"LaterPointOffTheTime", LaterPointOffTheTime},
    {"InitializationOutOfOrder", InitializationOutOfOrder},
    {"Instantiation", Instantiation},
    {"StatusKinds", StatusKinds},
    {"NullArguments", NullArguments},
    {"ImpossibleTolerance", ImpossibleTolerance},
    {"NonFiniteInput", NonFiniteInput},
    {"NonFiniteParameter", NonFiniteParameter},
    {"ImpossibleSolverSettings", ImpossibleSolverSettings},
    {"LongFixedStep", LongFixedStep},
    {"LongStep", LongStep},
    {"StabilizingRun", StabilizingRun},
    {"BrokenDataFiles", BrokenDataFiles},
};

void PrintTo(const ProbeUnit& unit, std::ostream* out) { *out << unit.name; }
void PrintTo(const ProbeCase& probe, std::ostream* out) { *out << probe.name; }

class MisuseProbe : public ::testing::TestWithParam<std::tuple<ProbeUnit, ProbeCase>> {};

TEST_P(MisuseProbe, ComesBackWithTheRefusalItsUnitDefines) {
  const ProbeUnit& unit = std::get<0>(GetParam());
  const ProbeCase& probe = std::get<1>(GetParam());
  if (access(testmaster::FmuArchivePath(unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << unit.name << " is not built";
  const ForkedOutcome outcome = testmaster::RunForked(
      [&] {
        Probe p(unit);
        probe.run(p);
        return p.Report();
      },
      kTimeoutSeconds);
  EXPECT_EQ(outcome.kind, ForkedOutcome::kPassed)
      << unit.name << " " << probe.name << " " << testmaster::Describe(outcome);
}

// A child that a signal ends leaves nothing of what it unpacked in the temporary folder: it
// unpacks into a folder of the parent's, removed when the child has ended. Killed before and
// after it unpacks a package, and at its normal end.
TEST(ForkedChildren, LeaveNoUnpackedPackageBehind) {
  if (access(testmaster::FmuArchivePath("Ostrand").c_str(), R_OK) != 0)
    GTEST_SKIP() << "Ostrand is not built";
  char folder[] = "/tmp/forked-children-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  setenv("TMPDIR", folder, 1);
  for (const int signal : {0, SIGKILL, SIGFPE}) {
    SCOPED_TRACE(signal);
    testmaster::RunForked(
        [signal] {
          const testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath("Ostrand"));
          if (signal) raise(signal);
          return std::string();
        },
        kTimeoutSeconds);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "left in " << folder;
  }
  if (before)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Units, MisuseProbe,
                         ::testing::Combine(::testing::ValuesIn(kUnits),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
