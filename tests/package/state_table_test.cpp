// The state machine of every packaged unit, export by export: each export called in each state a
// master can bring an instance to (including the states a refused call leaves), with the status
// it answers and the state it leaves, seen in what the instance answers next. Quellmark keeps
// the FMI 2.0 state machine: no call but a successful restore of a state brings a terminated or
// failed instance back to stepping, and a refused restore leaves the instance as it was. The
// modelling-tool units keep their system's state word, which no unsupported call changes, and
// Ostrand has no state word: its answers are those of its exports whatever came before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fresh_unit.h"
#include "image_checksum.h"
#include "package_units.h"

namespace {

using testmaster::FreshUnit;
using testmaster::TestMaster;

bool Built(const std::string& unit) {
  for (const std::string& u : PackageUnits())
    if (u == unit) return true;
  return false;
}

// The last warning or error logged since `from`, "" for none.
std::string ProblemSince(const TestMaster& m, size_t from) {
  for (size_t i = m.log().size(); i-- > from;)
    if (m.log()[i].status != fmi2OK) return m.log()[i].message;
  return "";
}

// ---------------------------------------------------------------------------------------------
// Quellmark

namespace quellmark {

// Value references: kind in bits 28 to 31.
constexpr fmi2ValueReference Ref(uint32_t kind, uint32_t index) { return (kind << 28) | index; }
constexpr fmi2ValueReference kAngle = Ref(2, 0), kForce = Ref(2, 1);
constexpr fmi2ValueReference kTorque = Ref(4, 0), kPosition = Ref(4, 1);
constexpr fmi2ValueReference kDenominator2 = Ref(6, 2);
constexpr fmi2ValueReference kDiscrete = Ref(1, 0);
constexpr fmi2ValueReference kMode = Ref(10, 0), kMaxOrder = Ref(10, 1), kDtMax = Ref(10, 1);
constexpr double kStep = 1e-4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The state words of FMI 2.0's state machine as the unit keeps them; kGone: freed.
enum Word {
  kInstantiated = 0,
  kInitializing = 1,
  kInitialized = 2,
  kStepping = 3,
  kTerminated = 4,
  kFailed = 5,
  kGone = 7
};

std::vector<double> InputsAt(int k) { return {0.2 * std::sin(0.7 * k), 300.0 * std::cos(0.4 * k)}; }

using imagechecksum::FixChecksum;

// The model's four real parameters at their defaults, as an image holds them.
constexpr double kDefaultParameters[] = {1.0, 1.0, 0.001, 1e-05};

// One loaded unit and what every case shares: a donor run whose state, taken at communication
// point kSaved, every restore continues; the donor's own step from there is the independent
// result a restored instance must give.
struct Bench {
  static constexpr int kSaved = 4;
  FreshUnit unit{"Quellmark"};
  TestMaster& m = unit.master;
  fmi2Component donor = nullptr;
  std::vector<char> valid;          // the donor's state at kSaved
  std::vector<char> refusedAtSet;   // the same with a parameter the model cannot start from
  std::vector<char> earlierFormat;  // the same with the format version before this one
  std::vector<double> continued;    // the donor's outputs after its step from kSaved

  Bench() {
    donor = unit.Instantiate("donor", false);
    EXPECT_EQ(m.SetupExperiment(donor, 0.0), fmi2OK);
    EXPECT_EQ(m.EnterInitialization(donor), fmi2OK);
    EXPECT_EQ(m.SetReals(donor, {kAngle, kForce}, InputsAt(0)), fmi2OK);
    EXPECT_EQ(m.ExitInitialization(donor), fmi2OK) << m.LogText();
    for (int k = 0; k < kSaved; ++k) EXPECT_EQ(StepAt(donor, k), fmi2OK) << m.LogText();
    valid = Serialized(donor);
    // The image must not change the donor: it steps on as if nothing happened.
    EXPECT_EQ(StepAt(donor, kSaved), fmi2OK);
    continued = Outputs(donor);
    refusedAtSet = valid;
    const char* pattern = reinterpret_cast<const char*>(kDefaultParameters);
    const auto at = std::search(refusedAtSet.begin(), refusedAtSet.end(), pattern,
                                pattern + sizeof kDefaultParameters);
    EXPECT_NE(at, refusedAtSet.end()) << "the parameters are not in the image";
    if (at != refusedAtSet.end()) std::memcpy(&*at + 2 * sizeof(double), &kNaN, sizeof kNaN);
    FixChecksum(refusedAtSet);
    earlierFormat = valid;
    const int32_t earlier = 1;
    std::memcpy(earlierFormat.data() + 4, &earlier, sizeof earlier);
    FixChecksum(earlierFormat);
  }

  // The step from communication point k with that point's inputs (which every live instance
  // takes): the step's answer.
  fmi2Status StepAt(fmi2Component c, int k) {
    m.SetReals(c, {kAngle, kForce}, InputsAt(k));
    return m.DoStep(c, k * kStep, kStep);
  }

  std::vector<double> Outputs(fmi2Component c) {
    std::vector<double> y;
    EXPECT_EQ(m.GetReals(c, {kTorque, kPosition}, &y), fmi2OK) << m.LogText();
    return y;
  }

  std::vector<char> Serialized(fmi2Component c) {
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(unit.fmi().fmi2GetFMUstate(c, &state), fmi2OK) << m.LogText();
    size_t size = 0;
    EXPECT_EQ(unit.fmi().fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    std::vector<char> bytes(size);
    EXPECT_EQ(unit.fmi().fmi2SerializeFMUstate(c, state, bytes.data(), size), fmi2OK);
    EXPECT_EQ(unit.fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
    return bytes;
  }

  // A live state holding the bytes, made by the donor (whose settings every instance here has).
  fmi2FMUstate Holder(const std::vector<char>& bytes) {
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(donor, bytes.data(), bytes.size(), &state), fmi2OK)
        << m.LogText();
    return state;
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// A refused restore, as a master meets it: deserialized, refused when set, freed.
void RefusedRestore(Bench& b, fmi2Component c) {
  const testmaster::Fmi2Functions& f = b.unit.fmi();
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(f.fmi2DeSerializeFMUstate(c, b.refusedAtSet.data(), b.refusedAtSet.size(), &state),
            fmi2OK)
      << b.m.LogText();
  EXPECT_EQ(f.fmi2SetFMUstate(c, state), fmi2Error);
  EXPECT_EQ(f.fmi2FreeFMUstate(c, &state), fmi2OK);
}

void SetUp(Bench& b, fmi2Component c) { EXPECT_EQ(b.m.SetupExperiment(c, 0.0), fmi2OK); }
void Initialized(Bench& b, fmi2Component c) {
  SetUp(b, c);
  EXPECT_EQ(b.m.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(b.m.SetReals(c, {kAngle, kForce}, InputsAt(0)), fmi2OK);
  EXPECT_EQ(b.m.ExitInitialization(c), fmi2OK) << b.m.LogText();
}
void Stepping(Bench& b, fmi2Component c) {
  Initialized(b, c);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(b.StepAt(c, k), fmi2OK) << b.m.LogText();
}
void Terminated(Bench& b, fmi2Component c) {
  Stepping(b, c);
  EXPECT_EQ(b.m.Terminate(c), fmi2OK);
}
void FailedAfterInitialization(Bench& b, fmi2Component c) {
  Stepping(b, c);
  EXPECT_EQ(b.m.ExitInitialization(c), fmi2Error);
}

// A state a case starts from: the word the unit must then be in, whether it has an integrator
// state to save, whether its outputs are valid, and the next communication point.
struct Start {
  const char* name;
  Word word;
  bool integrator;
  bool outputsValid;
  int next;  // in steps
  void (*build)(Bench& b, fmi2Component c);
};

const Start kStarts[] = {
    {"instantiated", kInstantiated, false, false, 0, SetUp},
    {"instantiated, a valid image deserialized and never set", kInstantiated, false, false, 0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       fmi2FMUstate state = nullptr;
       EXPECT_EQ(b.unit.fmi().fmi2DeSerializeFMUstate(c, b.valid.data(), b.valid.size(), &state),
                 fmi2OK);
     }},
    {"instantiated, after a refused restore", kInstantiated, false, false, 0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       RefusedRestore(b, c);
     }},
    {"instantiated, after a refused deserialization", kInstantiated, false, false, 0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       fmi2FMUstate state = nullptr;
       EXPECT_EQ(b.unit.fmi().fmi2DeSerializeFMUstate(c, b.earlierFormat.data(),
                                                      b.earlierFormat.size(), &state),
                 fmi2Error);
     }},
    {"instantiated, after a refused fmi2GetFMUstate", kInstantiated, false, false, 0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       fmi2FMUstate state = nullptr;
       EXPECT_EQ(b.unit.fmi().fmi2GetFMUstate(c, &state), fmi2Error);
     }},
    {"instantiated, after fmi2Reset while stepping", kInstantiated, false, false, 0,
     [](Bench& b, fmi2Component c) {
       Stepping(b, c);
       EXPECT_EQ(b.unit.fmi().fmi2Reset(c), fmi2OK);
     }},
    {"initialization mode", kInitializing, false, true, 0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       EXPECT_EQ(b.m.EnterInitialization(c), fmi2OK);
     }},
    {"initialization mode, after a refused restore", kInitializing, false, true, 0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       EXPECT_EQ(b.m.EnterInitialization(c), fmi2OK);
       RefusedRestore(b, c);
     }},
    {"initialized", kInitialized, true, true, 0, Initialized},
    {"stepping", kStepping, true, true, 2, Stepping},
    {"stepping, after a refused restore", kStepping, true, true, 2,
     [](Bench& b, fmi2Component c) {
       Stepping(b, c);
       RefusedRestore(b, c);
     }},
    {"stepping, after a refused deserialization", kStepping, true, true, 2,
     [](Bench& b, fmi2Component c) {
       Stepping(b, c);
       fmi2FMUstate state = nullptr;
       EXPECT_EQ(b.unit.fmi().fmi2DeSerializeFMUstate(c, b.earlierFormat.data(),
                                                      b.earlierFormat.size(), &state),
                 fmi2Error);
     }},
    {"stepping, after a refused fmi2EnterInitializationMode", kStepping, true, true, 2,
     [](Bench& b, fmi2Component c) {
       Stepping(b, c);
       EXPECT_EQ(b.m.EnterInitialization(c), fmi2Error);
     }},
    {"stepping, after an ignored fmi2SetupExperiment", kStepping, true, true, 2,
     [](Bench& b, fmi2Component c) {
       Stepping(b, c);
       EXPECT_EQ(b.m.SetupExperiment(c, 0.0), fmi2Warning);
     }},
    {"terminated", kTerminated, true, true, 2, Terminated},
    {"terminated, after a refused restore", kTerminated, true, true, 2,
     [](Bench& b, fmi2Component c) {
       Terminated(b, c);
       RefusedRestore(b, c);
     }},
    {"in error before initialization (a refused fmi2ExitInitializationMode)", kFailed, false, false,
     0,
     [](Bench& b, fmi2Component c) {
       SetUp(b, c);
       EXPECT_EQ(b.m.ExitInitialization(c), fmi2Error);
     }},
    {"in error after initialization (a second fmi2ExitInitializationMode)", kFailed, true, true, 2,
     FailedAfterInitialization},
    {"in error after initialization, after a refused restore", kFailed, true, true, 2,
     [](Bench& b, fmi2Component c) {
       FailedAfterInitialization(b, c);
       RefusedRestore(b, c);
     }},
    {"in error after a failed step (a rack force that is not a number)", kFailed, true, false, 2,
     [](Bench& b, fmi2Component c) {
       Stepping(b, c);
       EXPECT_EQ(b.m.SetReal(c, kForce, kNaN), fmi2OK);
       EXPECT_EQ(b.m.DoStep(c, 2 * kStep, kStep), fmi2Error);
     }},
};

// What an export must answer in a start state, and the word it must leave; restored: the
// instance holds the donor's state and must step on as the donor did.
struct Outcome {
  fmi2Status status;
  Word after;
  bool restored = false;
};

// The case: the instance, its start, and a live state of the donor's for the calls that take one.
struct Case {
  Bench& b;
  fmi2Component c;
  const Start& start;
  fmi2FMUstate state;
  const testmaster::Fmi2Functions& f() const { return b.unit.fmi(); }
};

// Reads refuse the state 0; in initialization mode the outputs are computed for them, and later
// they need valid outputs (a refusal fails the instance).
Outcome Read(const Start& s) {
  if (s.word == kInstantiated) return {fmi2Error, kFailed};
  if (s.word == kInitializing || s.outputsValid) return {fmi2OK, s.word};
  return {fmi2Error, kFailed};
}
Outcome Unchanged(const Start& s, fmi2Status status) { return {status, s.word}; }

// An export: its call gives the export's status (where the export hands back a value or bytes,
// one other than it must give turns the status into fmi2Fatal, which no case expects) and what
// it must answer and leave in each start.
struct Export {
  const char* name;
  fmi2Status (*call)(Case& k);
  Outcome (*expect)(const Start& s);
};

const Export kExports[] = {
    {"fmi2GetTypesPlatform",
     [](Case& k) {
       return std::strcmp(k.f().fmi2GetTypesPlatform(), "default") ? fmi2Error : fmi2OK;
     },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2GetVersion",
     [](Case& k) { return std::strcmp(k.f().fmi2GetVersion(), "2.0") ? fmi2Error : fmi2OK; },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SetDebugLogging",
     [](Case& k) { return k.f().fmi2SetDebugLogging(k.c, fmi2True, 0, nullptr); },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SetupExperiment", [](Case& k) { return k.b.m.SetupExperiment(k.c, 0.0); },
     [](const Start& s) {
       if (s.word == kInstantiated) return Unchanged(s, fmi2OK);
       return Unchanged(s, s.word == kFailed ? fmi2Error : fmi2Warning);
     }},
    {"fmi2EnterInitializationMode", [](Case& k) { return k.b.m.EnterInitialization(k.c); },
     [](const Start& s) {
       return s.word == kInstantiated ? Outcome{fmi2OK, kInitializing} : Unchanged(s, fmi2Error);
     }},
    {"fmi2ExitInitializationMode", [](Case& k) { return k.b.m.ExitInitialization(k.c); },
     [](const Start& s) {
       return s.word == kInitializing ? Outcome{fmi2OK, kInitialized} : Outcome{fmi2Error, kFailed};
     }},
    {"fmi2DoStep", [](Case& k) { return k.b.StepAt(k.c, k.start.next); },
     [](const Start& s) {
       return s.word == kInitialized || s.word == kStepping ? Outcome{fmi2OK, kStepping}
                                                            : Outcome{fmi2Error, kFailed};
     }},
    {"fmi2Terminate", [](Case& k) { return k.b.m.Terminate(k.c); },
     [](const Start& s) {
       return s.word == kInitialized || s.word == kStepping ? Outcome{fmi2OK, kTerminated}
                                                            : Unchanged(s, fmi2OK);
     }},
    {"fmi2Reset", [](Case& k) { return k.f().fmi2Reset(k.c); },
     [](const Start&) {
       return Outcome{fmi2OK, kInstantiated};
     }},
    {"fmi2FreeInstance",
     [](Case& k) {
       k.b.m.FreeInstance(k.c);
       return fmi2OK;
     },
     [](const Start&) {
       return Outcome{fmi2OK, kGone};
     }},
    {"fmi2GetReal of an output",
     [](Case& k) {
       double y = 0.0;
       return k.b.m.GetReal(k.c, kTorque, &y);
     },
     Read},
    {"fmi2GetReal of a solver setting",
     [](Case& k) {
       double v = 0.0;
       return k.b.m.GetReal(k.c, kDtMax, &v);
     },
     [](const Start& s) {
       return s.word == kInstantiated ? Outcome{fmi2Error, kFailed} : Unchanged(s, fmi2OK);
     }},
    {"fmi2GetInteger of a discrete state",
     [](Case& k) {
       int v = 0;
       return k.b.m.GetInteger(k.c, kDiscrete, &v);
     },
     Read},
    {"fmi2GetBoolean of a discrete state",
     [](Case& k) {
       bool v = false;
       return k.b.m.GetBoolean(k.c, kDiscrete, &v);
     },
     Read},
    {"fmi2GetString of no values",
     [](Case& k) { return k.f().fmi2GetString(k.c, nullptr, 0, nullptr); },
     [](const Start& s) {
       return s.word == kInstantiated ? Outcome{fmi2Error, kFailed} : Unchanged(s, fmi2OK);
     }},
    {"fmi2SetReal of an input", [](Case& k) { return k.b.m.SetReal(k.c, kAngle, 0.05); },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SetReal of a reference that does not exist",
     [](Case& k) { return k.b.m.SetReal(k.c, Ref(12, 0), 1.0); },
     [](const Start&) {
       return Outcome{fmi2Error, kFailed};
     }},
    {"fmi2SetInteger of the maximum order it has",
     [](Case& k) { return k.b.m.SetInteger(k.c, kMaxOrder, 5); },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SetBoolean of the method it has",
     [](Case& k) { return k.b.m.SetBoolean(k.c, kMode, true); },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SetString of no values",
     [](Case& k) { return k.f().fmi2SetString(k.c, nullptr, 0, nullptr); },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SetRealInputDerivatives",
     [](Case& k) {
       const fmi2Integer order = 1;
       const fmi2Real slope = 0.5;
       return k.f().fmi2SetRealInputDerivatives(k.c, &kAngle, 1, &order, &slope);
     },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2GetRealOutputDerivatives",
     [](Case& k) {
       const fmi2Integer order = 1;
       fmi2Real v = 0.0;
       return k.f().fmi2GetRealOutputDerivatives(k.c, &kTorque, 1, &order, &v);
     },
     [](const Start& s) { return Unchanged(s, fmi2Warning); }},
    {"fmi2GetDirectionalDerivative",
     [](Case& k) {
       const fmi2Real seed = 1.0;
       fmi2Real v = 0.0;
       return k.f().fmi2GetDirectionalDerivative(k.c, &kTorque, 1, &kAngle, 1, &seed, &v);
     },
     [](const Start&) {
       return Outcome{fmi2Error, kFailed};
     }},
    {"fmi2CancelStep", [](Case& k) { return k.f().fmi2CancelStep(k.c); },
     [](const Start& s) { return Unchanged(s, fmi2Warning); }},
    {"fmi2GetStatus",
     [](Case& k) {
       fmi2Status v = fmi2OK;
       return k.f().fmi2GetStatus(k.c, fmi2DoStepStatus, &v);
     },
     [](const Start& s) { return Unchanged(s, fmi2Discard); }},
    {"fmi2GetRealStatus",
     [](Case& k) {
       fmi2Real v = 0.0;
       return k.f().fmi2GetRealStatus(k.c, fmi2LastSuccessfulTime, &v);
     },
     [](const Start& s) { return Unchanged(s, fmi2Discard); }},
    {"fmi2GetIntegerStatus",
     [](Case& k) {
       fmi2Integer v = 0;
       return k.f().fmi2GetIntegerStatus(k.c, fmi2DoStepStatus, &v);
     },
     [](const Start& s) { return Unchanged(s, fmi2Discard); }},
    {"fmi2GetBooleanStatus of fmi2Terminated",
     [](Case& k) {
       fmi2Boolean v = fmi2True;
       const fmi2Status r = k.f().fmi2GetBooleanStatus(k.c, fmi2Terminated, &v);
       return r == fmi2OK && v != fmi2False ? fmi2Fatal : r;  // no start is a model stop
     },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2GetStringStatus",
     [](Case& k) {
       fmi2String v = nullptr;
       return k.f().fmi2GetStringStatus(k.c, fmi2DoStepStatus, &v);
     },
     [](const Start& s) { return Unchanged(s, fmi2Discard); }},
    {"fmi2GetFMUstate",
     [](Case& k) {
       fmi2FMUstate taken = nullptr;
       const fmi2Status r = k.f().fmi2GetFMUstate(k.c, &taken);
       if (taken) k.f().fmi2FreeFMUstate(k.c, &taken);
       return r;
     },
     // Before the integrator exists there is no state to save.
     [](const Start& s) { return Unchanged(s, s.integrator ? fmi2OK : fmi2Error); }},
    {"fmi2SetFMUstate of the donor's state",
     [](Case& k) { return k.f().fmi2SetFMUstate(k.c, k.state); },
     [](const Start&) {
       return Outcome{fmi2OK, kStepping, true};
     }},
    {"fmi2SetFMUstate of a state it refuses",
     [](Case& k) {
       fmi2FMUstate refused = k.b.Holder(k.b.refusedAtSet);
       const fmi2Status r = k.f().fmi2SetFMUstate(k.c, refused);
       k.f().fmi2FreeFMUstate(k.b.donor, &refused);
       return r;
     },
     [](const Start& s) { return Unchanged(s, fmi2Error); }},
    {"fmi2FreeFMUstate", [](Case& k) { return k.f().fmi2FreeFMUstate(k.c, &k.state); },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SerializedFMUstateSize",
     [](Case& k) {
       size_t size = 0;
       const fmi2Status r = k.f().fmi2SerializedFMUstateSize(k.c, k.state, &size);
       return r == fmi2OK && size != k.b.valid.size() ? fmi2Fatal : r;
     },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2SerializeFMUstate",
     [](Case& k) {
       std::vector<char> bytes(k.b.valid.size());
       const fmi2Status r = k.f().fmi2SerializeFMUstate(k.c, k.state, bytes.data(), bytes.size());
       return r == fmi2OK && bytes != k.b.valid ? fmi2Fatal : r;
     },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2DeSerializeFMUstate of the donor's state",
     [](Case& k) {
       fmi2FMUstate made = nullptr;
       const fmi2Status r =
           k.f().fmi2DeSerializeFMUstate(k.c, k.b.valid.data(), k.b.valid.size(), &made);
       if (made) k.f().fmi2FreeFMUstate(k.c, &made);
       return r;
     },
     [](const Start& s) { return Unchanged(s, fmi2OK); }},
    {"fmi2DeSerializeFMUstate of the earlier format",
     [](Case& k) {
       fmi2FMUstate made = nullptr;
       return k.f().fmi2DeSerializeFMUstate(k.c, k.b.earlierFormat.data(), k.b.earlierFormat.size(),
                                            &made);
     },
     [](const Start& s) { return Unchanged(s, fmi2Error); }},
};

// What an instance is seen to be in, from what it answers next: fmi2SetupExperiment with the
// experiment it has (accepted only while instantiated, refused in error, ignored otherwise),
// then fmi2DoStep at its next communication point (taken only once initialized); where those
// two cannot tell initialization mode from terminated, fmi2ExitInitializationMode instead of
// the step (accepted only in initialization mode).
std::string Seen(Bench& b, fmi2Component c, int next, bool exitInstead) {
  const size_t from = b.m.log().size();
  const fmi2Status setup = b.m.SetupExperiment(c, 0.0);
  if (exitInstead) {
    const fmi2Status exit = b.m.ExitInitialization(c);
    if (setup == fmi2Warning && exit == fmi2OK) return "in initialization mode";
    if (setup == fmi2Warning && exit == fmi2Error) return "terminated";
    return "answering fmi2SetupExperiment " + std::to_string(setup) +
           " and fmi2ExitInitializationMode " + std::to_string(exit);
  }
  const fmi2Status step = b.StepAt(c, next);
  const std::string problem = ProblemSince(b.m, from);
  if (setup == fmi2Error && step == fmi2Error && problem.empty()) return "gone";
  if (setup == fmi2OK && step == fmi2Error &&
      problem == "fmi2DoStep: fmi2DoStep is called without initialization sequence before.")
    return "instantiated";
  if (setup == fmi2Warning && step == fmi2Error &&
      problem == "fmi2DoStep: fmi2DoStep is called without initialization sequence before.")
    return "in initialization mode or terminated";
  if (setup == fmi2Warning && step == fmi2OK) return "initialized or stepping";
  if (setup == fmi2Error && step == fmi2Error &&
      problem == "fmi2DoStep: An error occurred in a previous call. Unable to proceed.")
    return "in error";
  return "answering fmi2SetupExperiment " + std::to_string(setup) + " and fmi2DoStep " +
         std::to_string(step) + " \"" + problem + "\"";
}

std::string Expected(Word w, bool exitInstead) {
  switch (w) {
    case kInstantiated:
      return "instantiated";
    case kInitializing:
      return exitInstead ? "in initialization mode" : "in initialization mode or terminated";
    case kTerminated:
      return exitInstead ? "terminated" : "in initialization mode or terminated";
    case kInitialized:
    case kStepping:
      return "initialized or stepping";
    case kFailed:
      return "in error";
    case kGone:
      return "gone";
  }
  return "";
}

// One case: a fresh instance brought to the start, the export called, then what it is seen in.
// The call's status, the state seen afterwards, and for a restore the outputs of the step the
// restored state takes, against the donor's: what went wrong, or "".
std::string RunCase(Bench& b, const Start& s, const Export& e, bool exitInstead) {
  b.m.ClearLog();
  fmi2Component c = b.unit.Instantiate(s.name, true);
  if (!c) return "no instance";
  s.build(b, c);
  Case k{b, c, s, b.Holder(b.valid)};
  const fmi2Status status = e.call(k);
  const Outcome expected = e.expect(s);
  std::string fault;
  if (status != expected.status)
    fault = "answered " + std::to_string(status) + " instead of " +
            std::to_string(expected.status) + " (" + ProblemSince(b.m, 0) + ")";
  const int next = expected.restored ? Bench::kSaved : s.next;
  const std::string seen = Seen(b, c, next, exitInstead);
  if (seen != Expected(expected.after, exitInstead))
    fault += (fault.empty() ? "" : "; ") + std::string("left it ") + seen + " instead of " +
             Expected(expected.after, exitInstead);
  if (expected.restored && !exitInstead && seen == "initialized or stepping" &&
      b.Outputs(c) != b.continued)
    fault += (fault.empty() ? "" : "; ") + std::string("the restored state stepped otherwise");
  if (k.state) b.unit.fmi().fmi2FreeFMUstate(b.donor, &k.state);
  if (expected.after != kGone) b.m.FreeInstance(c);
  return fault;
}

TEST(QuellmarkStates, EveryExportInEveryStateAnswersAndLeavesTheStateAsFmiSays) {
  if (!Built("Quellmark")) GTEST_SKIP() << "Quellmark is not built";
  Bench& b = TheBench();
  ASSERT_FALSE(b.valid.empty());
  for (const Start& s : kStarts) {
    // The start itself is what it is meant to be.
    {
      b.m.ClearLog();
      fmi2Component c = b.unit.Instantiate(s.name, true);
      s.build(b, c);
      const bool ambiguous = s.word == kInitializing || s.word == kTerminated;
      EXPECT_EQ(Seen(b, c, s.next, ambiguous), Expected(s.word, ambiguous))
          << "the start \"" << s.name << "\"\n"
          << b.m.LogText();
      b.m.FreeInstance(c);
    }
    for (const Export& e : kExports) {
      const Word after = e.expect(s).after;
      const bool ambiguous = after == kInitializing || after == kTerminated;
      EXPECT_EQ(RunCase(b, s, e, false), "") << e.name << " " << s.name;
      if (ambiguous) {
        EXPECT_EQ(RunCase(b, s, e, true), "") << e.name << " " << s.name;
      }
    }
  }
}

// A valid image restored into a fresh instance: the instance is initialised once, with the
// settings and parameters of the image alone, whatever the instance was given before; the step
// after it gives what the run the image was taken from gave.
TEST(QuellmarkStates, AFreshInstanceTakesAnImageWithItsParametersAlone) {
  if (!Built("Quellmark")) GTEST_SKIP() << "Quellmark is not built";
  Bench& b = TheBench();
  const struct {
    const char* given;
    double denominator;  // the parameter the master gives the fresh instance, NaN for none
    bool setUp;
  } cases[] = {
      {"nothing", 0.0, false},
      {"a parameter that cannot start the model", kNaN, false},
      {"another parameter value, and a set-up", 0.002, true},
      {"a parameter that cannot start the model, and a set-up", kNaN, true},
  };
  // With the tolerances of the image each initialization says once that it reduces the
  // tolerance of the equation blocks.
  const std::string initialized = "The tolerance for solving implicit blocks";
  for (const auto& k : cases) {
    b.m.ClearLog();
    fmi2Component c = b.unit.Instantiate("fresh", true);
    if (k.setUp) {
      ASSERT_EQ(b.m.SetupExperiment(c, 0.0), fmi2OK);
    }
    if (k.denominator != 0.0) {
      ASSERT_EQ(b.m.SetReal(c, kDenominator2, k.denominator), fmi2OK);
    }
    const size_t before = b.m.log().size();
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(b.unit.fmi().fmi2DeSerializeFMUstate(c, b.valid.data(), b.valid.size(), &state),
              fmi2OK)
        << k.given << "\n"
        << b.m.LogText();
    EXPECT_EQ(b.unit.fmi().fmi2SetFMUstate(c, state), fmi2OK) << k.given << "\n" << b.m.LogText();
    ASSERT_EQ(b.unit.fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
    size_t initializations = 0;
    for (size_t i = before; i < b.m.log().size(); ++i)
      initializations += b.m.log()[i].message.find(initialized) != std::string::npos;
    EXPECT_EQ(initializations, 1u) << k.given;
    // Taken again, the state is the image; the step from it is the donor's.
    EXPECT_EQ(b.Serialized(c), b.valid) << k.given;
    EXPECT_EQ(b.StepAt(c, Bench::kSaved), fmi2OK) << k.given << "\n" << b.m.LogText();
    EXPECT_EQ(b.Outputs(c), b.continued) << k.given;
    b.m.FreeInstance(c);
  }
}

// An image holds the state word of the instance it was taken from, the word its restore ends
// in: one of an initialized instance (initialized, stepping, terminated, failed, stopped by the
// model). An image forged to any other word, its checksum mended, is refused by an instance
// that steps and by one never initialized, and either stays as it was; forged to a word that the
// rest of the image fits, it is taken, and the instance answers as one in that word.
TEST(QuellmarkStates, ARestoreTakesOnlyTheStateWordsOfAnInitializedInstance) {
  if (!Built("Quellmark")) GTEST_SKIP() << "Quellmark is not built";
  Bench& b = TheBench();
  ASSERT_FALSE(b.valid.empty());
  const testmaster::Fmi2Functions& f = b.unit.fmi();
  // Where the word lies: a second exit from initialization mode is refused and fails the
  // instance, which changes its word and nothing else, so the images before and after it differ
  // in that word alone. Counted from the end: the word is one of the slave's fields, which come
  // after the integrator's image.
  b.m.ClearLog();
  fmi2Component probe = b.unit.Instantiate("probe", false);
  Initialized(b, probe);
  const std::vector<char> initialized = b.Serialized(probe);
  ASSERT_EQ(b.StepAt(probe, 0), fmi2OK);
  const std::vector<double> firstStep = b.Outputs(probe);
  for (int k = 1; k < Bench::kSaved; ++k) ASSERT_EQ(b.StepAt(probe, k), fmi2OK);
  ASSERT_EQ(b.Serialized(probe), b.valid) << "the probe ran as the donor did";
  ASSERT_EQ(b.m.ExitInitialization(probe), fmi2Error);
  const std::vector<char> failed = b.Serialized(probe);
  b.m.FreeInstance(probe);
  ASSERT_EQ(failed.size(), b.valid.size());
  std::vector<size_t> differing;
  for (size_t i = 0; i + imagechecksum::kChecksumBytes < failed.size(); ++i)
    if (failed[i] != b.valid[i]) differing.push_back(i);
  ASSERT_EQ(differing.size(), 1u);
  const size_t fromEnd = failed.size() - differing[0];
  const auto field = [fromEnd](const std::vector<char>& image, int32_t* word, double* time) {
    std::memcpy(word, image.data() + image.size() - fromEnd, sizeof *word);
    std::memcpy(time, image.data() + image.size() - fromEnd + sizeof *word, sizeof *time);
  };
  // The word and the communication time after it, in each of the three images.
  const struct {
    const std::vector<char>* image;
    Word word;
    double time;
  } located[] = {{&initialized, kInitialized, 0.0},
                 {&b.valid, kStepping, (Bench::kSaved - 1) * kStep},
                 {&failed, kFailed, (Bench::kSaved - 1) * kStep}};
  for (const auto& l : located) {
    int32_t word = -1;
    double time = -1.0;
    field(*l.image, &word, &time);
    ASSERT_EQ(word, l.word);
    ASSERT_EQ(time, l.time);
  }
  const auto forged = [fromEnd](const std::vector<char>& base, int32_t word) {
    std::vector<char> image = base;
    std::memcpy(image.data() + image.size() - fromEnd, &word, sizeof word);
    FixChecksum(image);
    return image;
  };

  // The images forged: one taken right after the initialization fits every word of an
  // initialized instance; one taken after steps fits all but initialized, whose first step
  // would have to start at the communication point of the image's last step.
  const struct {
    const char* name;
    const std::vector<char>* image;
    int next;                            // the communication point of the step after it
    const std::vector<double>* stepped;  // the outputs of that step
    int32_t firstWord;                   // the first word of an initialized instance it fits
  } bases[] = {
      {"an image taken right after the initialization", &initialized, 0, &firstStep, kInitialized},
      {"an image taken after steps", &b.valid, Bench::kSaved, &b.continued, kStepping}};
  const struct {
    const char* name;
    void (*build)(Bench& b, fmi2Component c);
    bool initialized;
    int next;
  } targets[] = {{"an instance that steps", Stepping, true, 2},
                 {"an instance never initialized", quellmark::SetUp, false, 0}};
  constexpr int32_t kModelStop = 6;
  const int32_t words[] = {std::numeric_limits<int32_t>::min(),
                           -1,
                           kInstantiated,
                           kInitializing,
                           kInitialized,
                           kStepping,
                           kTerminated,
                           kFailed,
                           kModelStop,
                           7,
                           8,
                           0x100 | kStepping,
                           std::numeric_limits<int32_t>::max()};
  const std::string refusal = "refused: the image holds another state word.";
  for (const auto& base : bases) {
    for (const auto& target : targets) {
      for (const int32_t word : words) {
        const bool valid = word >= kInitialized && word <= kModelStop;
        if (valid && word < base.firstWord) continue;
        const std::string where = std::string(base.name) + " forged to state word " +
                                  std::to_string(word) + ", into " + target.name;
        b.m.ClearLog();
        fmi2Component c = b.unit.Instantiate("target", true);
        target.build(b, c);
        const std::vector<char> before = target.initialized ? b.Serialized(c) : std::vector<char>();
        const std::vector<char> image = forged(*base.image, word);
        const size_t from = b.m.log().size();
        fmi2FMUstate state = nullptr;
        fmi2Status status = f.fmi2DeSerializeFMUstate(c, image.data(), image.size(), &state);
        if (status == fmi2OK) {
          status = f.fmi2SetFMUstate(c, state);
          EXPECT_EQ(f.fmi2FreeFMUstate(c, &state), fmi2OK);
        }
        const bool refusedForTheWord = std::any_of(
            b.m.log().begin() + static_cast<std::ptrdiff_t>(from), b.m.log().end(),
            [&](const auto& r) { return r.message.find(refusal) != std::string::npos; });
        if (!valid) {
          EXPECT_EQ(status, fmi2Error) << where;
          EXPECT_TRUE(refusedForTheWord) << where << "\n" << b.m.LogText();
          // As it was: its state, the word included, and its answers.
          if (target.initialized) {
            EXPECT_EQ(b.Serialized(c), before) << where;
          }
          EXPECT_EQ(Seen(b, c, target.next, false),
                    target.initialized ? "initialized or stepping" : "instantiated")
              << where;
          b.m.FreeInstance(c);
          continue;
        }
        EXPECT_EQ(status, fmi2OK) << where << "\n" << b.m.LogText();
        EXPECT_EQ(b.Serialized(c), image) << where << ": taken again, the state is the image";
        fmi2Boolean stopped = fmi2False;
        EXPECT_EQ(f.fmi2GetBooleanStatus(c, fmi2Terminated, &stopped), fmi2OK);
        EXPECT_EQ(stopped != fmi2False, word == kModelStop) << where;
        switch (word) {
          case kInitialized:
          case kStepping:
            EXPECT_EQ(Seen(b, c, base.next, false), "initialized or stepping") << where;
            EXPECT_EQ(b.Outputs(c), *base.stepped) << where;
            break;
          case kTerminated:
          case kModelStop:
            EXPECT_EQ(Seen(b, c, base.next, true), "terminated") << where;
            break;
          default:
            EXPECT_EQ(Seen(b, c, base.next, false), "in error") << where;
        }
        b.m.FreeInstance(c);
      }
    }
  }
}

}  // namespace quellmark

// ---------------------------------------------------------------------------------------------
// The modelling-tool units and Ostrand

// Value references of the modelling-tool units: kind in bits 27 to 29.
constexpr fmi2ValueReference KorRef(uint32_t kind, uint32_t index) { return (kind << 27) | index; }

// Where an instance of the other units stands: set up or in initialization mode (before
// fmi2ExitInitializationMode), initialized, stepping, after fmi2Terminate, or failed at its
// initialization.
enum class Stage { kSetUp, kInitializing, kInitialized, kStepping, kTerminated, kFailed };

struct OtherStart {
  const char* name;
  Stage stage;
};

const OtherStart kOtherStarts[] = {
    {"set up", Stage::kSetUp},
    {"in initialization mode", Stage::kInitializing},
    {"initialized", Stage::kInitialized},
    {"stepping", Stage::kStepping},
    {"after fmi2Terminate", Stage::kTerminated},
    {"failed at its initialization", Stage::kFailed},
};

bool Running(Stage s) {
  return s == Stage::kInitialized || s == Stage::kStepping || s == Stage::kTerminated;
}

struct OtherUnit {
  const char* unit;
  double step;
  bool modellingTool;  // a system state word; Ostrand has none
  // A flags word without a run type fails the initialization (the modelling-tool units).
  fmi2ValueReference flags;
};

const OtherUnit kOtherUnits[] = {
    {"Rydmoor", 0.01, true, KorRef(4, 4)},
    {"Torkvale", 2e-3, true, KorRef(4, 4)},
    {"Ostrand", 1e-3, false, 0},
};

using Fmi = testmaster::Fmi2Functions;

// An export, its answer in a stage (nullptr, or kNotExamined for a stage: not examined), and
// whether the unit steps afterwards. The modelling-tool units refuse the FMU-state calls and the
// calls they do not support with a warning, refuse fmi2Reset, do nothing in
// fmi2EnterInitializationMode, fmi2Terminate and fmi2CancelStep, and step only once initialized,
// which no call here undoes. Ostrand answers every unsupported call with an error, whatever came
// before.
struct OtherExport {
  const char* name;
  fmi2Status (*call)(const Fmi& f, fmi2Component c, const OtherUnit& u, double t);
  fmi2Status (*modellingTool)(Stage s);
  fmi2Status (*ostrand)(Stage s);
  bool advances = false;  // a step: the next one starts where it ended
};

constexpr fmi2Status kNotExamined = static_cast<fmi2Status>(-1);
constexpr auto kWarning = [](Stage) { return fmi2Warning; };
constexpr auto kError = [](Stage) { return fmi2Error; };
constexpr auto kOk = [](Stage) { return fmi2OK; };
constexpr auto kDiscard = [](Stage) { return fmi2Discard; };

const OtherExport kOtherExports[] = {
    {"fmi2GetFMUstate",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       fmi2FMUstate s = nullptr;
       return f.fmi2GetFMUstate(c, &s);
     },
     kWarning, kError},
    {"fmi2SetFMUstate",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       return f.fmi2SetFMUstate(c, nullptr);
     },
     kWarning, kError},
    {"fmi2FreeFMUstate",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       fmi2FMUstate s = nullptr;
       return f.fmi2FreeFMUstate(c, &s);
     },
     kWarning, kError},
    {"fmi2SerializedFMUstateSize",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       size_t size = 0;
       return f.fmi2SerializedFMUstateSize(c, nullptr, &size);
     },
     kWarning, kError},
    {"fmi2SerializeFMUstate",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       fmi2Byte bytes[8] = {};
       return f.fmi2SerializeFMUstate(c, nullptr, bytes, sizeof bytes);
     },
     kWarning, kError},
    {"fmi2DeSerializeFMUstate",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       const fmi2Byte bytes[8] = {};
       fmi2FMUstate s = nullptr;
       return f.fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &s);
     },
     kWarning, kError},
    {"fmi2Reset",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) { return f.fmi2Reset(c); }, kError,
     kError},
    // Ostrand refuses it once it has stepped (its run cannot start again), and does nothing
    // before: not examined.
    {"fmi2EnterInitializationMode",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       return f.fmi2EnterInitializationMode(c);
     },
     kOk, nullptr},
    {"fmi2ExitInitializationMode",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       return f.fmi2ExitInitializationMode(c);
     },
     // The solver settings are taken only at the first exit: later they are refused. Once the
     // unit stepped, a refused exit still takes its last time back to the start time, so that
     // the next step is refused for its communication point: not a state, not examined.
     [](Stage s) {
       if (s == Stage::kStepping || s == Stage::kTerminated) return kNotExamined;
       return s == Stage::kSetUp || s == Stage::kInitializing ? fmi2OK : fmi2Error;
     },
     nullptr},
    {"fmi2DoStep",
     [](const Fmi& f, fmi2Component c, const OtherUnit& u, double t) {
       return f.fmi2DoStep(c, t, u.step, fmi2True);
     },
     [](Stage s) { return Running(s) ? fmi2OK : fmi2Error; }, [](Stage) { return fmi2OK; }, true},
    {"fmi2Terminate",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) { return f.fmi2Terminate(c); },
     kOk, kOk},
    {"fmi2CancelStep",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) { return f.fmi2CancelStep(c); },
     kOk, kError},
    {"fmi2GetStatus",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       fmi2Status v = fmi2OK;
       return f.fmi2GetStatus(c, fmi2DoStepStatus, &v);
     },
     kDiscard, kError},
    {"fmi2GetBooleanStatus of fmi2Terminated",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       fmi2Boolean v = fmi2False;
       return f.fmi2GetBooleanStatus(c, fmi2Terminated, &v);
     },
     kOk, kError},
    {"fmi2SetRealInputDerivatives",
     [](const Fmi& f, fmi2Component c, const OtherUnit&, double) {
       const fmi2ValueReference vr = 0;
       const fmi2Integer order = 1;
       const fmi2Real v = 0.0;
       return f.fmi2SetRealInputDerivatives(c, &vr, 1, &order, &v);
     },
     kWarning, kWarning},
};

// Brings a fresh instance to the stage; false when a call on the way went wrong.
bool BringTo(TestMaster& m, fmi2Component c, const OtherUnit& u, Stage stage) {
  bool ok = m.SetupExperiment(c, 0.0) == fmi2OK;
  if (stage == Stage::kFailed)
    return ok && m.SetInteger(c, u.flags, 0) == fmi2OK && m.EnterInitialization(c) == fmi2OK &&
           m.ExitInitialization(c) == fmi2Fatal;
  if (stage == Stage::kSetUp) return ok;
  ok = ok && m.EnterInitialization(c) == fmi2OK;
  if (stage == Stage::kInitializing) return ok;
  ok = ok && m.ExitInitialization(c) == fmi2OK;
  if (stage == Stage::kStepping || stage == Stage::kTerminated)
    ok = ok && m.DoStep(c, 0.0, u.step) == fmi2OK;
  if (stage == Stage::kTerminated) ok = ok && m.Terminate(c) == fmi2OK;
  return ok;
}

class OtherUnitStates : public testing::TestWithParam<size_t> {};

// Each export in each stage, then the next fmi2DoStep: it steps where the unit was initialized
// (or, the modelling-tool units, an exit took their settings), and is refused where it was not.
// Ostrand is examined only once initialized: before that its answers are those of its start.
TEST_P(OtherUnitStates, EveryExportLeavesTheStateAsItWas) {
  const OtherUnit& u = kOtherUnits[GetParam()];
  if (!Built(u.unit)) GTEST_SKIP() << u.unit << " is not built";
  FreshUnit unit(u.unit);
  for (const OtherStart& s : kOtherStarts) {
    if (!u.modellingTool && !Running(s.stage)) continue;
    const double next = s.stage == Stage::kStepping || s.stage == Stage::kTerminated ? u.step : 0.0;
    for (const OtherExport& e : kOtherExports) {
      fmi2Status (*answer)(Stage) = u.modellingTool ? e.modellingTool : e.ostrand;
      if (!answer || answer(s.stage) == kNotExamined) continue;
      unit.master.ClearLog();
      fmi2Component c = unit.Instantiate(u.unit, true);
      ASSERT_NE(c, nullptr) << unit.master.LogText();
      ASSERT_TRUE(BringTo(unit.master, c, u, s.stage)) << s.name << "\n" << unit.master.LogText();
      const fmi2Status got = e.call(unit.fmi(), c, u, next);
      EXPECT_EQ(got, answer(s.stage)) << e.name << " " << s.name << "\n" << unit.master.LogText();
      const bool exited = std::strcmp(e.name, "fmi2ExitInitializationMode") == 0 && got == fmi2OK;
      const bool steps = Running(s.stage) || exited;
      const double after = e.advances && got == fmi2OK ? next + u.step : next;
      EXPECT_EQ(unit.master.DoStep(c, after, u.step), steps ? fmi2OK : fmi2Error)
          << "fmi2DoStep after " << e.name << " " << s.name << "\n"
          << unit.master.LogText();
      unit.master.FreeInstance(c);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Units, OtherUnitStates, testing::Range<size_t>(0, 3),
                         [](const auto& info) {
                           return std::string(kOtherUnits[info.param].unit);
                         });

}  // namespace
