// Every packaged unit through the call orders that FMI 2.0 allows a co-simulation master: start
// values (parameters and the unit's settings) and inputs set before fmi2SetupExperiment, after
// it, in initialization mode and there after outputs were read (which computed the initial
// values from the earlier ones), the set-up with and without tolerance and stop time, outputs
// read in initialization mode, Quellmark's state saved, serialized and restored into the same
// instance, into a fresh instance that was never initialized and into a fresh process, at the
// start and mid-run, and a second run after fmi2Reset. The outputs at every communication point
// of each run must equal, bit for bit, those of the order the project's tests use. Orders that
// FMI forbids get each unit's own answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "fresh_unit.h"
#include "model_description_reader.h"
#include "package_units.h"

namespace {

using testmaster::FreshUnit;

// A call's status and the last warning or error it logged ("" for none).
struct Answer {
  fmi2Status status;
  const char* message;
};

// How the sweep drives a unit: start values that differ from the defaults, the inputs at each
// communication point, the outputs it compares.
struct UnitDrive {
  const char* unit;
  std::vector<StartValue> startValues;
  double tolerance;
  // The settings that give what fmi2SetupExperiment's tolerance gives.
  std::vector<StartValue> toleranceSettings;
  bool toleranceChangesOutputs;
  std::vector<fmi2ValueReference> inputs;
  std::vector<double> (*inputsAt)(int k);
  std::vector<fmi2ValueReference> outputs;
  double step;
  int steps;
  int midStep;  // the communication point of a state saved mid-run
  // Outputs read in initialization mode are those the exit from it gives (else 0 until then).
  bool initializationOutputsComputed;
  bool states;          // FMU states can be saved and restored
  bool reset;           // fmi2Reset starts a new run
  Answer stateRefused;  // fmi2GetFMUstate, where states is false
  Answer resetRefused;  // fmi2Reset, where reset is false
};

std::vector<double> OstrandInputs(int k) { return {1.0 - 0.05 * k, 0.3 + 0.01 * k, -0.2}; }
std::vector<double> NoInputs(int) { return {}; }
std::vector<double> TorkvaleInputs(int k) { return {0.0, 1.0, 0.2 + 0.05 * k, 0.0}; }
// Away from rest from the start: initial values computed for a read in initialization mode then
// differ from those the start values give.
std::vector<double> QuellmarkInputs(int k) {
  return {0.3 * std::sin(0.5 * k + 0.7), 500.0 * std::cos(0.3 * k + 0.4)};
}

const std::vector<UnitDrive>& Drives() {
  static const std::vector<UnitDrive> drives = {
      {.unit = "Ostrand",
       // The six initial states (P0, P3, P5, P8, P10, P12) and two gains.
       .startValues = {{6, false, 1.0},
                       {9, false, -0.02},
                       {11, false, 1e-4},
                       {14, false, 0.03},
                       {16, false, -2e-4},
                       {18, false, 5e-5},
                       {7, false, -2.0},
                       {22, false, 3.0}},
       .tolerance = 1e-3,
       .toleranceSettings = {},
       .toleranceChangesOutputs = false,  // the fixed step takes none
       .inputs = {0, 1, 2},
       .inputsAt = OstrandInputs,
       .outputs = {3, 4, 5},
       .step = 1e-3,
       .steps = 30,
       .midStep = 12,
       .initializationOutputsComputed = true,
       .states = false,
       .reset = false,
       .stateRefused = {fmi2Error, "fmi2GetFMUstate is not supported"},
       .resetRefused = {fmi2Error, "fmi2Reset is not supported"}},
      {.unit = "Rydmoor",
       // The first stage of the clutch schedule and the integrator's maximum step.
       .startValues = {{KorRef(3, 1), false, 0.5},
                       {KorRef(3, 2), false, 0.8},
                       {KorRef(3, 3), false, 0.1},
                       {KorRef(4, 0), false, 0.004}},
       .tolerance = 1e-6,
       .toleranceSettings = {{KorRef(4, 1), false, 1e-6}},
       .toleranceChangesOutputs = false,  // the schedule is integrated exactly
       .inputs = {},
       .inputsAt = NoInputs,
       .outputs = {KorRef(2, 0), KorRef(2, 1), KorRef(2, 2), KorRef(2, 3)},
       .step = 0.01,
       .steps = 20,
       .midStep = 8,
       .initializationOutputsComputed = false,
       .states = false,
       .reset = false,
       .stateRefused = {fmi2Warning, "Rydmoorfmi2GetFMUstate: not supported"},
       .resetRefused = {fmi2Error, "Rydmoorfmi2Reset called. This is not allowed"}},
      {.unit = "Torkvale",
       // The engine's initial speed (a global parameter) and a friction coefficient. The unit is
       // the slow one: a few short steps.
       .startValues = {{KorRef(5, 0), false, 1200.0}, {KorRef(3, 1), false, 2e-5}},
       .tolerance = 1e-4,
       .toleranceSettings = {{KorRef(4, 1), false, 1e-4}},
       .toleranceChangesOutputs = false,  // a fixed-step unit
       .inputs = {KorRef(1, 0), KorRef(1, 1), KorRef(1, 2), KorRef(1, 3)},
       .inputsAt = TorkvaleInputs,
       .outputs = {KorRef(2, 0), KorRef(2, 1), KorRef(2, 2)},
       .step = 2e-3,
       .steps = 6,
       .midStep = 3,
       .initializationOutputsComputed = false,
       .states = false,
       .reset = false,
       .stateRefused = {fmi2Warning, "Torkvalefmi2GetFMUstate: not supported"},
       .resetRefused = {fmi2Error, "Torkvalefmi2Reset called. This is not allowed"}},
      {.unit = "Quellmark",
       // A coefficient of the transfer function, the integrator's maximum step and order.
       .startValues = {{NuvRef(6, 2), false, 0.002},
                       {NuvRef(10, 1), false, 0.01},
                       {NuvRef(10, 1), true, 4}},
       .tolerance = 1e-6,
       // Absolute and relative tolerance.
       .toleranceSettings = {{NuvRef(10, 2), false, 1e-6}, {NuvRef(10, 3), false, 1e-6}},
       .toleranceChangesOutputs = true,
       .inputs = {NuvRef(2, 0), NuvRef(2, 1)},
       .inputsAt = QuellmarkInputs,
       .outputs = {NuvRef(4, 0), NuvRef(4, 1)},
       .step = 0.005,
       .steps = 8,
       .midStep = 3,
       .initializationOutputsComputed = true,
       .states = true,
       .reset = true,
       .stateRefused = {},
       .resetRefused = {}},
  };
  return drives;
}

const UnitDrive* DriveOf(const std::string& unit) {
  for (const UnitDrive& d : Drives())
    if (unit == d.unit) return &d;
  return nullptr;
}

enum Moment { kBeforeSetup, kAfterSetup, kInInitialization, kAfterReadInInitialization };
enum Restore { kNoRestore, kSameInstance, kFreshInstance, kFreshProcess };

struct CallOrder {
  const char* name;
  Moment startValues = kBeforeSetup;
  Moment inputs = kInInitialization;
  bool tolerance =
      false;  // given to the set-up: compared with the usual order with toleranceSettings
  bool stopTime = false;              // at the last communication point
  bool readInInitialization = false;  // implied by a moment after the read
  // Before the read, the inputs of the mid-run communication point, as a master iterating over
  // an algebraic loop sets its guesses first.
  bool guessedInputs = false;
  Restore restore = kNoRestore;
  bool restoreAtStart = false;  // right after fmi2ExitInitializationMode, else at midStep
  bool secondRunAfterReset = false;
};

// The usual order first: the runs of the others are compared with its.
constexpr CallOrder kOrders[] = {
    {.name = "the tests' usual order"},
    {.name = "start values after the set-up", .startValues = kAfterSetup},
    {.name = "start values in initialization mode", .startValues = kInInitialization},
    {.name = "inputs before the set-up", .inputs = kBeforeSetup},
    {.name = "inputs after the set-up", .inputs = kAfterSetup},
    {.name = "start values after the set-up, inputs before it",
     .startValues = kAfterSetup,
     .inputs = kBeforeSetup},
    {.name = "outputs read in initialization mode", .readInInitialization = true},
    {.name = "start values after the set-up, outputs read in initialization mode",
     .startValues = kAfterSetup,
     .readInInitialization = true},
    {.name = "all in initialization mode, outputs read there",
     .startValues = kInInitialization,
     .readInInitialization = true},
    {.name = "start values after a read in initialization mode",
     .startValues = kAfterReadInInitialization},
    {.name = "inputs after a read in initialization mode", .inputs = kAfterReadInInitialization},
    {.name = "start values and inputs after a read in initialization mode",
     .startValues = kAfterReadInInitialization,
     .inputs = kAfterReadInInitialization},
    {.name = "start values after a read in initialization mode, inputs before the set-up",
     .startValues = kAfterReadInInitialization,
     .inputs = kBeforeSetup},
    {.name = "guessed inputs read in initialization mode, the inputs set after the read",
     .inputs = kAfterReadInInitialization,
     .guessedInputs = true},
    {.name = "guessed inputs read in initialization mode, start values and inputs after the read",
     .startValues = kAfterReadInInitialization,
     .inputs = kAfterReadInInitialization,
     .guessedInputs = true},
    {.name = "tolerance", .tolerance = true},
    {.name = "tolerance and stop time, start values and inputs after the set-up",
     .startValues = kAfterSetup,
     .inputs = kAfterSetup,
     .tolerance = true,
     .stopTime = true},
    {.name = "state restored into the same instance at the start",
     .restore = kSameInstance,
     .restoreAtStart = true},
    {.name = "state restored into the same instance mid-run", .restore = kSameInstance},
    {.name = "state restored into a fresh instance at the start",
     .restore = kFreshInstance,
     .restoreAtStart = true},
    {.name = "state restored into a fresh instance mid-run", .restore = kFreshInstance},
    {.name = "state of a run with start values after a read restored into a fresh instance mid-run",
     .startValues = kAfterReadInInitialization,
     .restore = kFreshInstance},
    {.name = "state of a run with tolerance and stop time restored into a fresh instance mid-run",
     .startValues = kAfterSetup,
     .tolerance = true,
     .stopTime = true,
     .restore = kFreshInstance},
    {.name = "state restored into a fresh process at the start",
     .restore = kFreshProcess,
     .restoreAtStart = true},
    {.name = "state of a run with tolerance and stop time restored into a fresh process mid-run",
     .tolerance = true,
     .stopTime = true,
     .restore = kFreshProcess},
    {.name = "a second run after fmi2Reset", .secondRunAfterReset = true},
};

fmi2Status SetValues(testmaster::TestMaster& m, fmi2Component c,
                     const std::vector<StartValue>& values) {
  fmi2Status worst = fmi2OK;
  for (const StartValue& v : values) {
    const fmi2Status s =
        v.integer ? m.SetInteger(c, v.vr, static_cast<int>(v.value)) : m.SetReal(c, v.vr, v.value);
    worst = std::max(worst, s);
  }
  return worst;
}

bool ReadsInInitialization(const CallOrder& o) {
  return o.readInInitialization || o.startValues == kAfterReadInInitialization ||
         o.inputs == kAfterReadInInitialization;
}

// The end of the last communication step, as its fmi2DoStep computes it.
double StopTime(const UnitDrive& d) { return (d.steps - 1) * d.step + d.step; }

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// The first place where two traces differ, for the failure message.
std::string Difference(const UnitDrive& d, const std::vector<double>& got,
                       const std::vector<double>& expected) {
  if (got.size() != expected.size())
    return std::to_string(got.size()) + " values instead of " + std::to_string(expected.size());
  const size_t n = d.outputs.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::memcmp(&got[i], &expected[i], sizeof(double)) == 0) continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  "output %zu at communication point %zu: %.17g instead of %.17g", i % n, i / n,
                  got[i], expected[i]);
    return text;
  }
  return "";
}

// The outputs after fmi2ExitInitializationMode and after every step of one run.
struct Trace {
  std::vector<double> outputs;
  std::vector<double> inInitialization;  // read there, when the order does
  std::string failure;                   // the first call that went wrong
};

// A serialized state taken into an instance as a master that continues a run from saved bytes
// does it: deserialized, set and freed. False, with what went wrong, when a call is refused.
bool Load(FreshUnit& unit, fmi2Component c, const std::vector<char>& image, std::string* failure) {
  const testmaster::Fmi2Functions& f = unit.fmi();
  fmi2FMUstate state = nullptr;
  const fmi2Status read = f.fmi2DeSerializeFMUstate(c, image.data(), image.size(), &state);
  const fmi2Status set = read == fmi2OK ? f.fmi2SetFMUstate(c, state) : fmi2Error;
  const fmi2Status freed = state ? f.fmi2FreeFMUstate(c, &state) : fmi2OK;
  if (read == fmi2OK && set == fmi2OK && freed == fmi2OK && !state) return true;
  *failure = "the state was not restored (" + std::to_string(read) + ", " + std::to_string(set) +
             ", " + std::to_string(freed) + ")\n" + unit.master.LogText();
  return false;
}

// The outputs of the steps from communication point `first` on of a run whose state the image
// holds, continued by a fresh process: this test program again, which loads the unit afresh
// (CallOrderChild below).
std::vector<double> ContinueInFreshProcess(const UnitDrive& d, const std::vector<char>& image,
                                           int first, std::string* failure);

class OrderRun {
 public:
  OrderRun(FreshUnit& unit, const UnitDrive& drive) : unit_(unit), m_(unit.master), d_(drive) {}

  // The run of the order; the tolerance through the settings instead of the set-up when asked
  // for, without the start values when asked for.
  Trace Of(const CallOrder& order, bool toleranceAsSettings = false, bool startValues = true) {
    std::vector<StartValue> start = startValues ? d_.startValues : std::vector<StartValue>{};
    if (toleranceAsSettings)
      start.insert(start.end(), d_.toleranceSettings.begin(), d_.toleranceSettings.end());
    return Of(order, start);
  }

  // The run of the order with the given start values instead of the drive's.
  Trace Of(const CallOrder& order, const std::vector<StartValue>& start) {
    order_ = &order;
    start_ = start;
    trace_ = Trace{};
    m_.ClearLog();
    c_ = unit_.Instantiate(d_.unit, true);
    if (!c_) {
      Fail("fmi2Instantiate");
      return trace_;
    }
    RunThrough(order);
    // The modelling-tool units allow one instance at a time.
    m_.FreeInstance(c_);
    c_ = nullptr;
    return trace_;
  }

 private:
  void RunThrough(const CallOrder& order) {
    if (!Initialize() || !Steps()) return;
    if (!order.secondRunAfterReset) return;
    if (!d_.reset) {
      Expect(d_.resetRefused, unit_.fmi().fmi2Reset(c_), "fmi2Reset");
      return;
    }
    const Trace first = trace_;
    trace_ = Trace{};
    if (!Ok(unit_.fmi().fmi2Reset(c_), "fmi2Reset") || !Initialize() || !Steps()) return;
    if (!SameBits(first.outputs, trace_.outputs))
      trace_.failure =
          "the second run differs from the first: " + Difference(d_, trace_.outputs, first.outputs);
  }

  bool Fail(const std::string& call) {
    if (trace_.failure.empty()) trace_.failure = call + " failed\n" + m_.LogText();
    return false;
  }
  bool Ok(fmi2Status s, const std::string& call) {
    return s == fmi2OK || Fail(call + " (status " + std::to_string(s) + ")");
  }
  bool Expect(const Answer& answer, fmi2Status s, const std::string& call) {
    return (s == answer.status && unit_.LastMessage() == answer.message) ||
           Fail(call + " answered " + std::to_string(s) + " \"" + unit_.LastMessage() + "\"");
  }

  fmi2Status SetStart(Moment when) {
    return order_->startValues == when ? SetValues(m_, c_, start_) : fmi2OK;
  }
  fmi2Status SetInputs(int k) {
    return d_.inputs.empty() ? fmi2OK : m_.SetReals(c_, d_.inputs, d_.inputsAt(k));
  }
  fmi2Status SetStartInputs(Moment when) { return order_->inputs == when ? SetInputs(0) : fmi2OK; }
  bool Read(std::vector<double>* into) {
    std::vector<double> values;
    if (!Ok(m_.GetReals(c_, d_.outputs, &values), "fmi2GetReal")) return false;
    into->insert(into->end(), values.begin(), values.end());
    return true;
  }

  bool Initialize() {
    const CallOrder& o = *order_;
    return Ok(SetStart(kBeforeSetup), "start values before the set-up") &&
           Ok(SetStartInputs(kBeforeSetup), "inputs before the set-up") &&
           Ok(m_.SetupExperiment(c_, 0.0, o.stopTime, StopTime(d_), o.tolerance, d_.tolerance),
              "fmi2SetupExperiment") &&
           Ok(SetStart(kAfterSetup), "start values after the set-up") &&
           Ok(SetStartInputs(kAfterSetup), "inputs after the set-up") &&
           Ok(m_.EnterInitialization(c_), "fmi2EnterInitializationMode") &&
           Ok(SetStart(kInInitialization), "start values in initialization mode") &&
           Ok(SetStartInputs(kInInitialization), "inputs in initialization mode") &&
           (!o.guessedInputs || Ok(SetInputs(d_.midStep), "guessed inputs")) &&
           (!ReadsInInitialization(o) || Read(&trace_.inInitialization)) &&
           Ok(SetStart(kAfterReadInInitialization), "start values after a read") &&
           Ok(SetStartInputs(kAfterReadInInitialization), "inputs after a read") &&
           Ok(m_.ExitInitialization(c_), "fmi2ExitInitializationMode") && Read(&trace_.outputs);
  }

  bool Step(int k) {
    return Ok(SetInputs(k), "inputs") && Ok(m_.DoStep(c_, k * d_.step, d_.step), "fmi2DoStep") &&
           Read(&trace_.outputs);
  }

  bool Steps() {
    const int restoreAt = order_->restoreAtStart ? 0 : d_.midStep;
    for (int k = 0; k < d_.steps; ++k) {
      if (order_->restore != kNoRestore && k == restoreAt) {
        bool done = false;
        if (!Restore(k, &done)) return false;
        if (done) return true;
      }
      if (!Step(k)) return false;
    }
    return true;
  }

  std::vector<char> Saved() {
    const testmaster::Fmi2Functions& f = unit_.fmi();
    fmi2FMUstate state = nullptr;
    size_t size = 0;
    std::vector<char> bytes;
    if (!Ok(f.fmi2GetFMUstate(c_, &state), "fmi2GetFMUstate") ||
        !Ok(f.fmi2SerializedFMUstateSize(c_, state, &size), "fmi2SerializedFMUstateSize"))
      return bytes;
    bytes.resize(size);
    Ok(f.fmi2SerializeFMUstate(c_, state, bytes.data(), size), "fmi2SerializeFMUstate");
    Ok(f.fmi2FreeFMUstate(c_, &state), "fmi2FreeFMUstate");
    return bytes;
  }

  // The state saved at communication point k and restored as the order says, before the step
  // from k; *done when a fresh process took the rest of the run.
  bool Restore(int k, bool* done) {
    if (!d_.states) {
      fmi2FMUstate state = nullptr;
      return Expect(d_.stateRefused, unit_.fmi().fmi2GetFMUstate(c_, &state), "fmi2GetFMUstate");
    }
    const std::vector<char> image = Saved();
    if (!trace_.failure.empty()) return false;
    switch (order_->restore) {
      case kSameInstance:
        // The instance runs on with other inputs first.
        for (int j = 0; j < 3; ++j)
          if (!Ok(SetInputs(k + 7 + j), "inputs") ||
              !Ok(m_.DoStep(c_, (k + j) * d_.step, d_.step), "fmi2DoStep"))
            return false;
        return Load(unit_, c_, image, &trace_.failure);
      case kFreshInstance: {
        fmi2Component fresh = unit_.Instantiate(std::string(d_.unit) + " restored", true);
        if (!fresh) return Fail("fmi2Instantiate");
        m_.FreeInstance(c_);
        c_ = fresh;
        return Load(unit_, c_, image, &trace_.failure);
      }
      case kFreshProcess: {
        const std::vector<double> rest = ContinueInFreshProcess(d_, image, k, &trace_.failure);
        trace_.outputs.insert(trace_.outputs.end(), rest.begin(), rest.end());
        *done = true;
        return trace_.failure.empty();
      }
      case kNoRestore:
        break;
    }
    return true;
  }

  FreshUnit& unit_;
  testmaster::TestMaster& m_;
  const UnitDrive& d_;
  const CallOrder* order_ = nullptr;
  std::vector<StartValue> start_;
  Trace trace_;
  fmi2Component c_ = nullptr;
};

constexpr const char* kImageVariable = "CALL_ORDER_IMAGE";
constexpr const char* kFirstStepVariable = "CALL_ORDER_FIRST_STEP";
constexpr const char* kOutputsVariable = "CALL_ORDER_OUTPUTS";
constexpr int kChildSeconds = 60;

std::vector<double> ContinueInFreshProcess(const UnitDrive& d, const std::vector<char>& image,
                                           int first, std::string* failure) {
  using freshprocess::TemporaryFile;
  std::vector<double> outputs;
  const std::string imagePath = TemporaryFile("call-order-image");
  const std::string outputsPath = TemporaryFile("call-order-outputs");
  if (imagePath.empty() || outputsPath.empty() ||
      !freshprocess::WriteBytes(imagePath, image.data(), image.size())) {
    *failure = "cannot hand the image to a fresh process";
    return outputs;
  }
  const freshprocess::Outcome outcome =
      freshprocess::Finish(freshprocess::Start("CallOrderChild.DISABLED_ContinuesASerializedState",
                                               {{kImageVariable, imagePath},
                                                {kFirstStepVariable, std::to_string(first)},
                                                {kOutputsVariable, outputsPath}}),
                           kChildSeconds);
  const std::vector<char> bytes = freshprocess::ReadBytes(outputsPath);
  for (const std::string& path : {imagePath, outputsPath}) std::remove(path.c_str());
  const size_t expected = sizeof(double) * d.outputs.size() * static_cast<size_t>(d.steps - first);
  if (!outcome.passed || bytes.size() != expected) {
    *failure = "the fresh process did not continue the state (" + std::to_string(bytes.size()) +
               " bytes of outputs), " + outcome.account;
    return outputs;
  }
  outputs.resize(bytes.size() / sizeof(double));
  std::memcpy(outputs.data(), bytes.data(), bytes.size());
  return outputs;
}

// The child's side of a fresh process: the unit unpacked and loaded afresh, a fresh instance
// that takes the serialized state as a master continuing a saved run gives it (no set-up, no
// initialization), and the steps from the saved communication point on.
TEST(CallOrderChild, DISABLED_ContinuesASerializedState) {
  const char* imagePath = std::getenv(kImageVariable);
  const char* firstStep = std::getenv(kFirstStepVariable);
  const char* outputsPath = std::getenv(kOutputsVariable);
  if (!imagePath || !firstStep || !outputsPath) GTEST_SKIP() << "run by the sweep only";
  const UnitDrive& d = *DriveOf("Quellmark");
  const std::vector<char> image = freshprocess::ReadBytes(imagePath);
  FreshUnit unit(d.unit);
  fmi2Component c = unit.Instantiate("fresh process", true);
  ASSERT_NE(c, nullptr);
  std::string failure;
  ASSERT_TRUE(Load(unit, c, image, &failure)) << failure;
  std::vector<double> outputs;
  for (int k = std::atoi(firstStep); k < d.steps; ++k) {
    ASSERT_EQ(unit.master.SetReals(c, d.inputs, d.inputsAt(k)), fmi2OK);
    ASSERT_EQ(unit.master.DoStep(c, k * d.step, d.step), fmi2OK) << unit.master.LogText();
    std::vector<double> values;
    ASSERT_EQ(unit.master.GetReals(c, d.outputs, &values), fmi2OK);
    outputs.insert(outputs.end(), values.begin(), values.end());
  }
  ASSERT_TRUE(
      freshprocess::WriteBytes(outputsPath, outputs.data(), sizeof(double) * outputs.size()));
}

class CallOrders : public testing::TestWithParam<std::string> {};

TEST_P(CallOrders, EveryAllowedOrderGivesTheRunOfTheUsualOne) {
  const UnitDrive* d = DriveOf(GetParam());
  ASSERT_NE(d, nullptr);
  FreshUnit unit(d->unit);
  OrderRun run(unit, *d);
  // The usual order with each experiment: tolerance (through the settings) and stop time.
  Trace references[2][2];
  for (int tolerance = 0; tolerance < 2; ++tolerance) {
    for (int stop = 0; stop < 2; ++stop) {
      references[tolerance][stop] =
          run.Of({.name = "usual", .stopTime = stop == 1}, tolerance == 1);
      ASSERT_EQ(references[tolerance][stop].failure, "");
    }
  }
  const Trace& reference = references[0][0];
  // A stop time at the last communication point may end the last step otherwise (Rydmoor's
  // integrator makes it a time event); before it, it changes nothing.
  for (const Trace* withStop : {&references[0][1], &references[1][1]}) {
    const Trace& without = withStop == &references[0][1] ? references[0][0] : references[1][0];
    const size_t last = without.outputs.size() - d->outputs.size();
    ASSERT_EQ(withStop->outputs.size(), without.outputs.size());
    EXPECT_EQ(std::memcmp(withStop->outputs.data(), without.outputs.data(), sizeof(double) * last),
              0)
        << Difference(*d, withStop->outputs, without.outputs);
    for (size_t i = last; i < without.outputs.size(); ++i)
      EXPECT_NEAR(withStop->outputs[i], without.outputs[i], 1e-12 * std::fabs(without.outputs[i]))
          << "output " << i - last << " at the stop time";
  }
  // The start values and the tolerance must show in the outputs, or the orders that set them
  // late prove nothing.
  const Trace defaults = run.Of(kOrders[0], false, false);
  ASSERT_EQ(defaults.failure, "");
  EXPECT_FALSE(SameBits(defaults.outputs, reference.outputs)) << "the start values change nothing";
  EXPECT_EQ(SameBits(references[1][0].outputs, reference.outputs), !d->toleranceChangesOutputs)
      << "the tolerance";
  const size_t n = d->outputs.size();
  for (const CallOrder& order : kOrders) {
    // Start values set late are run a second time with the tolerance settings among them.
    for (const bool toleranceSettings : {false, true}) {
      if (toleranceSettings &&
          (order.tolerance || order.startValues == kBeforeSetup || d->toleranceSettings.empty()))
        continue;
      const std::string name =
          std::string(order.name) + (toleranceSettings ? ", with the tolerance settings" : "");
      const Trace t = run.Of(order, toleranceSettings);
      const Trace& expected = references[order.tolerance || toleranceSettings][order.stopTime];
      EXPECT_EQ(t.failure, "") << name;
      EXPECT_TRUE(SameBits(t.outputs, expected.outputs))
          << name << ": " << Difference(*d, t.outputs, expected.outputs);
      // Read in initialization mode, the outputs are those the start gives, or those of an
      // output buffer the exit from it fills: without the start values where they are set after
      // the read. Inputs set after it have no run to compare the read with.
      if (!ReadsInInitialization(order) || order.inputs == kAfterReadInInitialization) continue;
      const bool startValuesLater = order.startValues == kAfterReadInInitialization;
      if (startValuesLater && order.tolerance) continue;
      const Trace& before = startValuesLater ? defaults : expected;
      const std::vector<double> start =
          d->initializationOutputsComputed
              ? std::vector<double>(before.outputs.begin(), before.outputs.begin() + n)
              : std::vector<double>(n, 0.0);
      EXPECT_TRUE(SameBits(t.inInitialization, start))
          << name << ", read in initialization mode: " << Difference(*d, t.inInitialization, start);
    }
  }
}

// A parameter of a unit's model description, with a value other than its start.
struct Parameter {
  std::string name;
  StartValue value;
};

// The real and integer parameters of the unit's model description, every stride-th of them:
// each moved off its start (reals by a quarter, or to 0.1 from 0; positive integers one down,
// others one up).
std::vector<Parameter> ParametersOf(const FreshUnit& unit, size_t stride) {
  std::vector<Parameter> parameters;
  size_t seen = 0;
  for (const mdreader::ScalarVariable& v :
       mdreader::ParseModelDescription(unit.fmu.modelDescription).variables) {
    if (mdreader::Get(v.attributes, "causality") != "parameter") continue;
    if (v.type != "Real" && v.type != "Integer") continue;
    if (seen++ % stride != 0) continue;
    const auto vr =
        static_cast<fmi2ValueReference>(std::stoul(mdreader::Get(v.attributes, "valueReference")));
    const double start = std::stod(mdreader::Get(v.typeAttributes, "start", "0"));
    double value = start != 0.0 ? 0.75 * start : 0.1;
    if (v.type == "Integer") value = start > 0.0 ? start - 1.0 : start + 1.0;
    parameters.push_back({mdreader::Get(v.attributes, "name"), {vr, v.type == "Integer", value}});
  }
  return parameters;
}

// How the parameter table reads a unit: every stride-th parameter, and how many of those must
// move the outputs of the drive's short run for the table to show anything (Quellmark's maximum
// step does not; most of the modelling-tool units' parameters belong to parts the run does not
// reach).
struct ParameterSample {
  const char* unit;
  size_t stride;
  size_t moving;
};

constexpr ParameterSample kParameterSamples[] = {
    {"Quellmark", 1, 9}, {"Ostrand", 1, 20}, {"Rydmoor", 1, 24}, {"Torkvale", 9, 20}};

// Each parameter set after fmi2SetupExperiment, or in initialization mode (before or after a read
// of the outputs there), gives the run it gives set before the set-up, as the masters set start
// values (FMPy after the set-up, fmusim before it): the same outputs bit for bit.
TEST_P(CallOrders, EachParameterSetAtAnyAllowedMomentGivesTheRunOfItSetBeforeTheSetUp) {
  const UnitDrive* d = DriveOf(GetParam());
  ASSERT_NE(d, nullptr);
  const ParameterSample* sample = nullptr;
  for (const ParameterSample& p : kParameterSamples)
    if (GetParam() == p.unit) sample = &p;
  ASSERT_NE(sample, nullptr);
  FreshUnit unit(d->unit);
  OrderRun run(unit, *d);
  const Trace defaults = run.Of(kOrders[0], std::vector<StartValue>{});
  ASSERT_EQ(defaults.failure, "");
  const CallOrder later[] = {
      {.name = "after the set-up", .startValues = kAfterSetup},
      {.name = "in initialization mode", .startValues = kInInitialization},
      {.name = "in initialization mode after a read", .startValues = kAfterReadInInitialization},
  };
  size_t moving = 0;
  for (const Parameter& p : ParametersOf(unit, sample->stride)) {
    const std::vector<StartValue> start = {p.value};
    const Trace reference = run.Of(kOrders[0], start);
    // A value the unit does not run with is no case of this table.
    if (!reference.failure.empty()) continue;
    if (!SameBits(reference.outputs, defaults.outputs)) ++moving;
    for (const CallOrder& order : later) {
      const Trace t = run.Of(order, start);
      EXPECT_EQ(t.failure, "") << p.name << " " << order.name;
      EXPECT_TRUE(SameBits(t.outputs, reference.outputs))
          << p.name << " = " << p.value.value << " set " << order.name << ": "
          << Difference(*d, t.outputs, reference.outputs);
    }
  }
  EXPECT_GE(moving, sample->moving) << "too few parameters move the outputs";
}

// The last warning or error a call logged, "" for none.
std::string LoggedProblem(const testmaster::TestMaster& m) {
  for (auto r = m.log().rbegin(); r != m.log().rend(); ++r)
    if (r->status != fmi2OK) return r->message;
  return "";
}

struct ForbiddenOrder {
  const char* name;
  // Brings a fresh instance to the forbidden call and makes it: the call's status.
  fmi2Status (*call)(testmaster::TestMaster& m, fmi2Component c, const UnitDrive& d);
  // Each unit's answer, in the order of Drives(): the modelling-tool units check no order but
  // their system's state word, Ostrand checks none, Quellmark keeps FMI 2.0's state machine.
  // Where a unit answers fmi2OK to a call FMI forbids, that is the unit's own rule, given with
  // the row.
  Answer answers[4];
};

// Calls that FMI 2.0 forbids in the state they are made in, and the one call it allows there that
// no unit can serve.
const ForbiddenOrder kForbidden[] = {
    // Ostrand checks no order: its first step, at 0, runs. The others refuse a step before their
    // initialization.
    {"fmi2DoStep before initialization",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive& d) {
       m.SetupExperiment(c, 0.0);
       m.ClearLog();
       return m.DoStep(c, 0.0, d.step);
     },
     {{fmi2OK, ""},
      {fmi2Error, "Rydmoorfmi2DoStep failed at 0.000000"},
      {fmi2Error, "Torkvalefmi2DoStep failed at 0.000000"},
      {fmi2Error, "fmi2DoStep: fmi2DoStep is called without initialization sequence before."}}},
    // Ostrand's exit only marks it initialized; in the modelling-tool units
    // fmi2EnterInitializationMode does nothing, and their exit initialises from the set-up.
    {"fmi2ExitInitializationMode without fmi2EnterInitializationMode",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive&) {
       m.SetupExperiment(c, 0.0);
       m.ClearLog();
       return m.ExitInitialization(c);
     },
     {{fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2Error,
       "The function fmi2ExitInitializationMode is called at the wrong time. This is not conform "
       "to the fmi2 specification."}}},
    // fmi2EnterInitializationMode does nothing in Ostrand and the modelling-tool units.
    {"fmi2EnterInitializationMode twice",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive&) {
       m.SetupExperiment(c, 0.0);
       m.EnterInitialization(c);
       m.ClearLog();
       return m.EnterInitialization(c);
     },
     {{fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2Error,
       "The function fmi2EnterInitializationMode is called at the wrong time. This is not conform "
       "to the fmi2 specification."}}},
    // Ostrand marks itself initialized again; the modelling-tool units refuse their solver
    // settings once initialized (Rydmoor without a line of its own).
    {"fmi2ExitInitializationMode twice",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive&) {
       m.Initialize(c);
       m.ClearLog();
       return m.ExitInitialization(c);
     },
     {{fmi2OK, ""},
      {fmi2Error, ""},
      {fmi2Error, "Torkvalefmi2ExitInitializationMode: error during fixed step solver setup"},
      {fmi2Error,
       "The function fmi2ExitInitializationMode is called at the wrong time. This is not conform "
       "to the fmi2 specification."}}},
    // Ostrand sets its run up again; the modelling-tool units take an experiment at any time and
    // use it at their exit only; Quellmark ignores it with a warning.
    {"fmi2SetupExperiment after initialization",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive&) {
       m.Initialize(c);
       m.ClearLog();
       return m.SetupExperiment(c, 0.0);
     },
     {{fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2Warning,
       "The function fmi2SetupExperiment was called after initialization. This is not conform to "
       "the fmi2 specification.\nThe function call is ignored."}}},
    // FMI allows it: no unit has a state to save here. Ostrand and the modelling-tool units keep
    // no FMU states; Quellmark's integrator, whose state an image holds, exists only from the
    // exit on.
    {"fmi2GetFMUstate in initialization mode",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive&) {
       m.SetupExperiment(c, 0.0);
       m.EnterInitialization(c);
       m.ClearLog();
       fmi2FMUstate state = nullptr;
       return m.fmi().fmi2GetFMUstate(c, &state);
     },
     {{fmi2Error, "fmi2GetFMUstate is not supported"},
      {fmi2Warning, "Rydmoorfmi2GetFMUstate: not supported"},
      {fmi2Warning, "Torkvalefmi2GetFMUstate: not supported"},
      {fmi2Error,
       "fmi2GetFMUstate: The FMU state can only be saved and restored after "
       "fmi2ExitInitializationMode."}}},
    // fmi2Terminate does nothing in Ostrand and the modelling-tool units (their run ends when the
    // instance is freed): the step runs.
    {"fmi2DoStep after fmi2Terminate",
     [](testmaster::TestMaster& m, fmi2Component c, const UnitDrive& d) {
       m.Initialize(c);
       m.DoStep(c, 0.0, d.step);
       m.Terminate(c);
       m.ClearLog();
       return m.DoStep(c, d.step, d.step);
     },
     {{fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2OK, ""},
      {fmi2Error, "fmi2DoStep: fmi2DoStep is called without initialization sequence before."}}},
};

TEST_P(CallOrders, ForbiddenOrdersGetTheUnitsAnswer) {
  const UnitDrive* d = DriveOf(GetParam());
  ASSERT_NE(d, nullptr);
  const size_t unit = static_cast<size_t>(d - Drives().data());
  FreshUnit fresh(d->unit);
  for (const ForbiddenOrder& order : kForbidden) {
    fmi2Component c = fresh.Instantiate(d->unit, true);
    ASSERT_NE(c, nullptr) << fresh.master.LogText();
    const fmi2Status status = order.call(fresh.master, c, *d);
    const Answer& expected = order.answers[unit];
    EXPECT_EQ(status, expected.status) << order.name << "\n" << fresh.master.LogText();
    // An accepted call may pass on the model's own warnings.
    if (expected.status != fmi2OK) {
      EXPECT_EQ(LoggedProblem(fresh.master), expected.message) << order.name;
    }
    fresh.master.FreeInstance(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Units, CallOrders, testing::ValuesIn(PackageUnits()),
                         [](const auto& info) { return info.param; });

}  // namespace
