// FMU states of the packaged unit: save, step on, restore and step again; a serialized image
// continued in a fresh instance of a freshly unpacked unit; wrong images refused when they are
// deserialized.
#include "quellmark_unit.h"

namespace quellmark {
namespace {

constexpr fmi2ValueReference kMode = NUV_ValueReference(NUV_VR_SETTING, 0);
constexpr fmi2ValueReference kMaxOrder = NUV_ValueReference(NUV_VR_SETTING, 1);

// The wheel turned towards the right stop with the rack pushed that way: the stop engages
// near t = 0.58 s and the friction element changes its mode on the way.
constexpr double kTarget = 5.937, kRate = 10.0, kStep = 2e-3;

fmi2Component Driven(Unit& unit, const std::string& name = "quellmark", int mode = 1,
                     int maxOrder = 5) {
  fmi2Component c = unit.Instantiate(name);
  EXPECT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  EXPECT_EQ(unit.master.SetInteger(c, kMode, mode), fmi2OK);
  EXPECT_EQ(unit.master.SetInteger(c, kMaxOrder, maxOrder), fmi2OK);
  EXPECT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.SetReal(c, kRackForce, 1e5), fmi2OK);
  EXPECT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
  return c;
}

// Steps from t0 on the ramp; the outputs, the rack velocity and the stop's mode after each.
std::vector<double> Steps(Unit& unit, fmi2Component c, double t0, int steps) {
  std::vector<double> y;
  for (int k = 0; k < steps; ++k) {
    EXPECT_EQ(unit.RampStep(c, t0 + k * kStep, kStep, kTarget, kRate), fmi2OK)
        << unit.master.LogText();
    y.push_back(unit.master.Real(c, kSteerTorque));
    y.push_back(unit.master.Real(c, kRackPosition));
    y.push_back(unit.master.Real(c, State(4)));
    y.push_back(unit.Integer(c, Discrete(0)));
  }
  return y;
}

std::vector<char> SerializedState(Unit& unit, fmi2Component c, fmi2FMUstate state) {
  size_t size = 0;
  EXPECT_EQ(unit.fmi().fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
  std::vector<char> bytes(size);
  EXPECT_EQ(unit.fmi().fmi2SerializeFMUstate(c, state, bytes.data(), size), fmi2OK);
  return bytes;
}

std::vector<char> Serialized(Unit& unit, fmi2Component c) {
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(unit.fmi().fmi2GetFMUstate(c, &state), fmi2OK);
  std::vector<char> bytes = SerializedState(unit, c, state);
  EXPECT_EQ(unit.fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
  return bytes;
}

// Loads the bytes into the instance; the status of fmi2SetFMUstate.
fmi2Status Load(Unit& unit, fmi2Component c, const std::vector<char>& bytes) {
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &state), fmi2OK);
  const fmi2Status status = unit.fmi().fmi2SetFMUstate(c, state);
  EXPECT_EQ(unit.fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
  return status;
}

TEST(QuellmarkState, RestoreAndStepAgainRepeatTheOutputsBitForBit) {
  // Backward differentiation of order 5 and Adams of order 12: different history lengths.
  for (const auto& [mode, maxOrder] : {std::pair{1, 5}, std::pair{0, 12}}) {
    SCOPED_TRACE(mode);
    Unit unit;
    fmi2Component c = Driven(unit, "quellmark", mode, maxOrder);
    Steps(unit, c, 0.0, 270);
    fmi2FMUstate saved = nullptr;
    ASSERT_EQ(unit.fmi().fmi2GetFMUstate(c, &saved), fmi2OK);
    const double torqueAtSave = unit.master.Real(c, kSteerTorque);
    const std::vector<double> first = Steps(unit, c, 0.54, 60);
    EXPECT_EQ(first.back(), 1.0);  // the stop engaged after the save
    ASSERT_EQ(unit.fmi().fmi2SetFMUstate(c, saved), fmi2OK) << unit.master.LogText();
    EXPECT_EQ(unit.master.Real(c, kSteerTorque), torqueAtSave);
    EXPECT_TRUE(SameBits(first, Steps(unit, c, 0.54, 60)));
    ASSERT_EQ(unit.fmi().fmi2FreeFMUstate(c, &saved), fmi2OK);
  }
}

TEST(QuellmarkState, SerializedImageContinuesInAFreshInstance) {
  Unit unit;
  fmi2Component c = Driven(unit);
  Steps(unit, c, 0.0, 270);
  const std::vector<char> bytes = Serialized(unit, c);
  const std::vector<double> first = Steps(unit, c, 0.54, 60);

  Unit other;  // another copy of the unit, as in another process
  fmi2Component fresh = Driven(other, "fresh");
  ASSERT_EQ(Load(other, fresh, bytes), fmi2OK) << other.master.LogText();
  EXPECT_TRUE(SameBits(first, Steps(other, fresh, 0.54, 60)));
}

TEST(QuellmarkState, WrongImagesAreRefusedAndChangeNothing) {
  Unit unit;
  fmi2Component c = Driven(unit);
  Steps(unit, c, 0.0, 100);
  const std::vector<char> good = Serialized(unit, c);
  ASSERT_GT(good.size(), 1000u);

  std::vector<char> truncated(good.begin(), good.end() - 1);
  std::vector<char> corrupted = good;
  corrupted[good.size() / 3] ^= 0x10;
  std::vector<char> marker = good;
  marker[1] ^= 0x40;
  const std::vector<char> tiny(good.begin(), good.begin() + 16);
  const std::vector<char> longer = [&] {
    std::vector<char> b = good;
    b.push_back(0);
    return b;
  }();
  const struct {
    const std::vector<char>* bytes;
    const char* reason;
  } cases[] = {
      {&truncated, "the image is corrupted or truncated"},
      {&longer, "the image is corrupted or truncated"},
      {&corrupted, "the image is corrupted or truncated"},
      {&marker, "the image has no state format marker"},
      {&tiny, "the image is truncated"},
  };
  Unit twinUnit;  // never sees a refused image
  fmi2Component twin = Driven(twinUnit);
  Steps(twinUnit, twin, 0.0, 100);
  // A holder the master already has keeps the state it held.
  fmi2FMUstate kept = nullptr;
  ASSERT_EQ(unit.fmi().fmi2GetFMUstate(c, &kept), fmi2OK);
  for (const auto& k : cases) {
    const std::string line =
        std::string("fmi2DeSerializeFMUstate: The serialized FMU state is refused: ") + k.reason +
        ".";
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(c, k.bytes->data(), k.bytes->size(), &state),
              fmi2Error);
    EXPECT_EQ(state, nullptr) << k.reason;
    EXPECT_EQ(unit.LastMessage(), line);
    fmi2FMUstate before = kept;
    EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(c, k.bytes->data(), k.bytes->size(), &kept),
              fmi2Error);
    EXPECT_EQ(kept, before);
  }
  EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(c, nullptr, 0, &kept), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image is truncated.");
  ASSERT_EQ(unit.fmi().fmi2SetFMUstate(c, kept), fmi2OK) << unit.master.LogText();
  ASSERT_EQ(unit.fmi().fmi2FreeFMUstate(c, &kept), fmi2OK);
  EXPECT_TRUE(SameBits(Steps(unit, c, 0.2, 50), Steps(twinUnit, twin, 0.2, 50)));

  // An image of another maximum order does not fit the integrator's history: refused when it
  // is deserialized, and when a state of that instance is handed to this one.
  fmi2Component order4 = Driven(unit, "order4", 1, 4);
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(order4, good.data(), good.size(), &state),
            fmi2Error);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(unit.LastMessage(),
            "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image was "
            "written with another maximum order.");
  ASSERT_EQ(unit.fmi().fmi2GetFMUstate(c, &state), fmi2OK);
  EXPECT_EQ(unit.fmi().fmi2SetFMUstate(order4, state), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "fmi2SetFMUstate: The FMU state is refused: the image was written with another maximum order.");

  // Another copy of the unit holds no such state: the handle is refused, not followed.
  Unit third;
  fmi2Component other = Driven(third, "other");
  EXPECT_EQ(third.fmi().fmi2SetFMUstate(other, state), fmi2Error);
  EXPECT_EQ(third.LastMessage(),
            "fmi2SetFMUstate: The FMU state is not a live FMU state of this unit.");
  EXPECT_EQ(unit.fmi().fmi2FreeFMUstate(c, &state), fmi2OK);
}

// A master's run on a grid of step h from 0 (t_n = n * h, each step t_(n+1) - t_n), set up with a
// stop time beyond it, the inputs set in initialization mode.
fmi2Component GridRun(Unit& unit, const std::string& name, double angle, double force) {
  fmi2Component c = unit.Instantiate(name);
  EXPECT_EQ(unit.master.SetupExperiment(c, 0.0, true, 2.0), fmi2OK);
  EXPECT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.SetReals(c, {kSteerAngle, kRackForce}, {angle, force}), fmi2OK);
  EXPECT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
  return c;
}

// The grid steps from communication point k on, with the outputs after each; empty when a step
// failed.
std::vector<double> GridSteps(Unit& unit, fmi2Component c, int k, double h, int steps) {
  std::vector<double> y;
  for (int n = k; n < k + steps; ++n) {
    const double t = n * h;
    if (unit.master.DoStep(c, t, (n + 1) * h - t) != fmi2OK) return {};
    y.push_back(unit.master.Real(c, kSteerTorque));
    y.push_back(unit.master.Real(c, kRackPosition));
  }
  return y;
}

// The image in an instance never initialized, as a master continuing a saved run hands it over;
// true when it goes on with the steps given.
bool ContinuesInAFreshInstance(Unit& unit, const std::vector<char>& bytes, int k, double h,
                               const std::vector<double>& wentOn) {
  fmi2Component fresh = unit.Instantiate("fresh");
  const bool continues = Load(unit, fresh, bytes) == fmi2OK &&
                         SameBits(GridSteps(unit, fresh, k, h, wentOn.size() / 2), wentOn);
  unit.master.FreeInstance(fresh);
  return continues;
}

// Every state a grid run hands out is taken back: set in the same instance and, serialized, in a
// second one and in a fresh one, it goes on bit for bit as the run went on from it. The
// integrator's last step before a communication point may end a few ulps short of it: the sweep
// takes the state at every point, those included.
TEST(QuellmarkState, EveryStateOfAGridRunIsTakenBackAndGoesOnAsTheRunDid) {
  constexpr int kAfter = 5;
  const struct {
    double h;
    int points;
  } grids[] = {{0.01, 60}, {0.001, 40}};
  const struct {
    double angle, force;
  } inputs[] = {{0.0, 0.0}, {0.0, -1000.0}, {0.5, 0.0}, {0.5, -1000.0}};
  Unit unit;
  for (const auto& grid : grids) {
    for (const auto& in : inputs) {
      SCOPED_TRACE(testing::Message() << "h = " << grid.h << ", steerAngle " << in.angle
                                      << ", rackForce " << in.force);
      fmi2Component run = GridRun(unit, "run", in.angle, in.force);
      fmi2Component other = GridRun(unit, "other", in.angle, in.force);
      std::string failure;
      for (int k = 0; k <= grid.points && failure.empty(); ++k) {
        unit.master.ClearLog();
        const std::string at = "state after " + std::to_string(k) + " steps: ";
        fmi2FMUstate state = nullptr;
        ASSERT_EQ(unit.fmi().fmi2GetFMUstate(run, &state), fmi2OK);
        const std::vector<char> bytes = SerializedState(unit, run, state);
        const std::vector<double> wentOn = GridSteps(unit, run, k, grid.h, kAfter);
        ASSERT_EQ(wentOn.size(), 2u * kAfter) << unit.master.LogText();
        if (unit.fmi().fmi2SetFMUstate(run, state) != fmi2OK) {
          failure = at + "refused by its instance\n" + unit.master.LogText();
        } else if (!SameBits(GridSteps(unit, run, k, grid.h, kAfter), wentOn)) {
          failure = at + "set back, the steps differ";
        } else if (Load(unit, other, bytes) != fmi2OK) {
          failure = at + "refused by a second instance\n" + unit.master.LogText();
        } else if (!SameBits(GridSteps(unit, other, k, grid.h, kAfter), wentOn)) {
          failure = at + "in a second instance, the steps differ";
        } else if (!ContinuesInAFreshInstance(unit, bytes, k, grid.h, wentOn)) {
          failure =
              at + "in a fresh instance, refused or the steps differ\n" + unit.master.LogText();
        } else if (unit.fmi().fmi2SetFMUstate(run, state) != fmi2OK ||
                   GridSteps(unit, run, k, grid.h, 1).empty()) {
          failure = at + "the run does not go on\n" + unit.master.LogText();
        }
        EXPECT_EQ(unit.fmi().fmi2FreeFMUstate(run, &state), fmi2OK);
      }
      EXPECT_EQ(failure, "");
      unit.master.FreeInstance(run);
      unit.master.FreeInstance(other);
    }
  }
}

// A run set up with its own tolerance and stop time, settings and a parameter of its own, whose
// state is taken on the ramp.
constexpr fmi2ValueReference kDtMax = NUV_ValueReference(NUV_VR_SETTING, 1);
constexpr fmi2ValueReference kDenominator2 = NUV_ValueReference(NUV_VR_PARAMETER, 2);
constexpr double kOwnTolerance = 1e-6, kOwnStop = 2.0;

fmi2Component OwnRun(Unit& unit, const std::string& name, bool ownParameter) {
  fmi2Component c = unit.Instantiate(name);
  EXPECT_EQ(unit.master.SetupExperiment(c, 0.0, true, kOwnStop, true, kOwnTolerance), fmi2OK);
  EXPECT_EQ(unit.master.SetInteger(c, kMode, 0), fmi2OK);
  EXPECT_EQ(unit.master.SetInteger(c, kMaxOrder, 7), fmi2OK);
  EXPECT_EQ(unit.master.SetReal(c, kDtMax, 0.02), fmi2OK);
  if (ownParameter) {
    EXPECT_EQ(unit.master.SetReal(c, kDenominator2, 0.002), fmi2OK);
  }
  EXPECT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.SetReal(c, kRackForce, 1e5), fmi2OK);
  EXPECT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
  return c;
}

// The state of a run continues bit for bit in an instance of any state that takes it as a master
// continuing a saved run hands it over (deserialized, set, freed; no set-up, no initialization):
// one never initialized sets up what its initialization would have with the settings of the
// image; an initialized one of the same settings and another parameter value takes the image's.
TEST(QuellmarkState, AStateContinuesInAnInstanceOfEveryState) {
  Unit unit;
  fmi2Component c = OwnRun(unit, "saved", true);
  Steps(unit, c, 0.0, 80);
  const std::vector<char> bytes = Serialized(unit, c);
  const std::vector<double> first = Steps(unit, c, 0.16, 20);

  const struct {
    const char* state;
    fmi2Component (*make)(Unit& other);
  } receivers[] = {
      {"instantiated", [](Unit& o) { return o.Instantiate("fresh"); }},
      {"instantiated after a reset",
       [](Unit& o) {
         fmi2Component r = OwnRun(o, "reset", true);
         EXPECT_EQ(o.fmi().fmi2Reset(r), fmi2OK);
         return r;
       }},
      {"in initialization mode",
       [](Unit& o) {
         fmi2Component r = o.Instantiate("initializing");
         EXPECT_EQ(o.master.SetupExperiment(r, 0.0), fmi2OK);
         EXPECT_EQ(o.master.EnterInitialization(r), fmi2OK);
         return r;
       }},
      {"in error before initialization",
       [](Unit& o) {
         fmi2Component r = o.Instantiate("failed");
         EXPECT_EQ(o.master.ExitInitialization(r), fmi2Error);
         return r;
       }},
      {"initialized, with the parameter's default",
       [](Unit& o) { return OwnRun(o, "own", false); }},
      {"stepping",
       [](Unit& o) {
         fmi2Component r = OwnRun(o, "stepping", false);
         Steps(o, r, 0.0, 5);
         return r;
       }},
      {"terminated",
       [](Unit& o) {
         fmi2Component r = OwnRun(o, "terminated", true);
         EXPECT_EQ(o.master.Terminate(r), fmi2OK);
         return r;
       }},
      {"in error after initialization",
       [](Unit& o) {
         fmi2Component r = OwnRun(o, "failed later", true);
         EXPECT_EQ(o.master.ExitInitialization(r), fmi2Error);
         return r;
       }},
  };
  for (const auto& r : receivers) {
    Unit other;  // another copy of the unit, as in another process
    fmi2Component receiver = r.make(other);
    EXPECT_EQ(Load(other, receiver, bytes), fmi2OK) << r.state;
    EXPECT_TRUE(SameBits(first, Steps(other, receiver, 0.16, 20))) << r.state;
  }
}

// An initialized instance set up otherwise refuses the image, and goes on as it was.
TEST(QuellmarkState, AnInitializedInstanceOfOtherSettingsRefusesTheImage) {
  Unit unit;
  fmi2Component c = OwnRun(unit, "saved", false);
  Steps(unit, c, 0.0, 20);
  const std::vector<char> bytes = Serialized(unit, c);
  const struct {
    const char* difference;
    double tolerance, stop;
    const char* reason;
  } cases[] = {
      {"tolerance", 1e-5, kOwnStop, "the image was written with other tolerances"},
      {"stop time", kOwnTolerance, 3.0, "the image was written with other solver settings"},
  };
  for (const auto& k : cases) {
    fmi2Component other = unit.Instantiate(k.difference);
    ASSERT_EQ(unit.master.SetupExperiment(other, 0.0, true, k.stop, true, k.tolerance), fmi2OK);
    ASSERT_EQ(unit.master.SetInteger(other, kMode, 0), fmi2OK);
    ASSERT_EQ(unit.master.SetInteger(other, kMaxOrder, 7), fmi2OK);
    ASSERT_EQ(unit.master.SetReal(other, kDtMax, 0.02), fmi2OK);
    ASSERT_EQ(unit.master.EnterInitialization(other), fmi2OK);
    ASSERT_EQ(unit.master.ExitInitialization(other), fmi2OK);
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(other, bytes.data(), bytes.size(), &state),
              fmi2Error);
    EXPECT_EQ(unit.LastMessage(),
              std::string("fmi2DeSerializeFMUstate: The serialized FMU state is refused: ") +
                  k.reason + ".");
    EXPECT_EQ(unit.master.DoStep(other, 0.0, kStep), fmi2OK) << k.difference;
  }
}

TEST(QuellmarkState, NoStateBeforeTheIntegratorExists) {
  Unit unit;
  fmi2Component c = unit.Instantiate();
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(unit.fmi().fmi2GetFMUstate(c, &state), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "fmi2GetFMUstate: The FMU state can only be saved and restored after fmi2ExitInitializationMode.");
  EXPECT_EQ(state, nullptr);
  // Bytes can be deserialized before: they are checked as far as that needs no integrator.
  const char image[64] = {};
  EXPECT_EQ(unit.fmi().fmi2DeSerializeFMUstate(c, image, sizeof image, &state), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "fmi2DeSerializeFMUstate: The serialized FMU state is refused: the image has no state "
            "format marker.");
  EXPECT_EQ(state, nullptr);
  // The state word did not move: the regular sequence still works.
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 0.01), fmi2OK);
}

}  // namespace
}  // namespace quellmark
