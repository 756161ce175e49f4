// The packaged Quellmark unit through the FMI 2.0 sequence: instantiation with its GUID and
// type refusals, set-up, initialization, steps, termination and release, and instances that
// live side by side without touching each other.
#include <cctype>
#include <cmath>

#include "quellmark_unit.h"

namespace quellmark {
namespace {

TEST(QuellmarkSequence, RegularSequence) {
  Unit unit;
  testmaster::TestMaster& m = unit.master;
  EXPECT_STREQ(unit.fmi().fmi2GetTypesPlatform(), "default");
  EXPECT_STREQ(unit.fmi().fmi2GetVersion(), "2.0");
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(m.SetupExperiment(c, 0.0, true, 1.0, true, 1e-8), fmi2OK);
  ASSERT_EQ(m.EnterInitialization(c), fmi2OK) << m.LogText();
  ASSERT_EQ(m.SetReals(c, {kSteerAngle, kRackForce}, {0.05, 20.0}), fmi2OK);
  // In initialization mode the outputs are computed on demand: the wheel at rest sees the
  // transfer function's acceleration 1e5 steerAngle through the inertia 0.011.
  EXPECT_NEAR(m.Real(c, kSteerTorque), 55.0, 1e-9);
  ASSERT_EQ(m.ExitInitialization(c), fmi2OK) << m.LogText();
  EXPECT_NEAR(m.Real(c, kSteerTorque), 55.0, 1e-9);
  EXPECT_EQ(m.Real(c, kRackPosition), 0.0);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(m.DoStep(c, 0.01 * k, 0.01), fmi2OK) << m.LogText();
  EXPECT_GT(m.Real(c, kRackPosition), 0.0);  // steered to the right and pushed to the right
  EXPECT_EQ(m.Terminate(c), fmi2OK);
  // After termination stepping is refused; terminating again changes nothing.
  EXPECT_EQ(m.Terminate(c), fmi2OK);
  EXPECT_EQ(m.DoStep(c, 0.1, 0.01), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "fmi2DoStep: fmi2DoStep is called without initialization sequence before.");
  m.FreeInstance(c);
  EXPECT_EQ(m.CountLogged(fmi2Error), 1u) << m.LogText();
}

TEST(QuellmarkSequence, GuidAndTypeRefusals) {
  Unit unit;
  ASSERT_EQ(unit.guid, "{7C4E2A91-3B5D-4F86-A0C2-9D1E6F3B8A57}");
  std::string lower = unit.guid;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::string resources = unit.fmu.ResourcesUri();
  for (const std::string& wrong : {lower, unit.guid.substr(0, 37), std::string("")}) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.Instantiate("q", wrong, resources, true), nullptr) << wrong;
    EXPECT_TRUE(unit.LoggedExactly(
        "The given GUID " + wrong + " is not equal to the GUID of the binary (" + unit.guid + ")!",
        fmi2Fatal, "Error"))
        << unit.master.LogText();
  }
  unit.master.ClearLog();
  EXPECT_EQ(unit.fmi().fmi2Instantiate("q", fmi2CoSimulation, nullptr, resources.c_str(),
                                       unit.master.callbacks(), fmi2False, fmi2True),
            nullptr);
  EXPECT_TRUE(unit.LoggedExactly(
      "The given GUID  is not equal to the GUID of the binary (" + unit.guid + ")!", fmi2Fatal,
      "Error"));
  EXPECT_EQ(unit.master.Instantiate("q", unit.guid, resources, true, fmi2ModelExchange), nullptr);
  EXPECT_TRUE(unit.LoggedExactly(
      "This FMU is a fmi2 for Co-Simulation! fmi2Instantiate was called with a wrong fmi2Type argument.",
      fmi2Fatal, "Error"));
  // The right GUID and type are accepted.
  fmi2Component c = unit.Instantiate();
  EXPECT_NE(c, nullptr);
  unit.master.FreeInstance(c);
}

TEST(QuellmarkSequence, CallsOutOfOrderAreRefused) {
  Unit unit;
  testmaster::TestMaster& m = unit.master;
  fmi2Component c = unit.Instantiate();
  EXPECT_EQ(m.ExitInitialization(c), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "The function fmi2ExitInitializationMode is called at the wrong time. This is not conform to the fmi2 "
      "specification.");
  EXPECT_EQ(m.DoStep(c, 0.0, 0.01), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
  ASSERT_EQ(unit.fmi().fmi2Reset(c), fmi2OK);

  // Without fmi2SetupExperiment the unit starts at 0 and says so.
  ASSERT_EQ(m.EnterInitialization(c), fmi2OK);
  EXPECT_TRUE(unit.LoggedExactly(
      "The function fmi2SetupExperiment was not called before initialization phase. "
      "This is not conform to the fmi2 specification.\nA start time of 0 is used.",
      fmi2Error, "Warning"));
  ASSERT_EQ(m.ExitInitialization(c), fmi2OK);
  EXPECT_EQ(m.SetupExperiment(c, 0.0), fmi2Warning);
  EXPECT_EQ(m.DoStep(c, 0.5, 0.01), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "fmi2DoStep: First communication time != tStart form fmi2SetExperimentSettings");
  m.FreeInstance(c);
}

TEST(QuellmarkSequence, StepsEndAtTheStopTime) {
  Unit unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0, true, 0.05), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kSteerAngle, 0.1), fmi2OK);
  ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK);
  for (int k = 0; k < 5; ++k)
    ASSERT_EQ(unit.master.DoStep(c, 0.01 * k, 0.01), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(unit.master.DoStep(c, 0.05, 0.01), fmi2Discard);
  EXPECT_EQ(unit.LastMessage(), "fmi2DoStep: The stop time (0.05 s) has been reached.");
}

// A model that cannot be evaluated fails the call that needed it, with the model's reason,
// and leaves the instance in the error state until it is reset.
TEST(QuellmarkSequence, ModelFailuresAreReported) {
  Unit unit;
  testmaster::TestMaster& m = unit.master;
  fmi2Component c = unit.Instantiate();
  ASSERT_EQ(m.SetupExperiment(c, 0.0), fmi2OK);
  // gs1.B[3] = 0 divides by zero in the initialization pass.
  ASSERT_EQ(m.SetReal(c, NUV_ValueReference(NUV_VR_PARAMETER, 3), 0.0), fmi2OK);
  ASSERT_EQ(m.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(m.ExitInitialization(c), fmi2Error);
  EXPECT_TRUE(unit.LoggedExactly("CVODE Error: Computation of consistent initial values failed.",
                                 fmi2Error, "Error"))
      << m.LogText();
  EXPECT_EQ(unit.LastMessage(), "Error during initialization of FMU.");
  EXPECT_EQ(m.DoStep(c, 0.0, 0.01), fmi2Error);

  ASSERT_EQ(unit.fmi().fmi2Reset(c), fmi2OK);
  ASSERT_EQ(m.Initialize(c), fmi2OK) << m.LogText();
  ASSERT_EQ(m.DoStep(c, 0.0, 0.01), fmi2OK);
  // A steering angle that is not a number fails the step, not the process.
  ASSERT_EQ(m.SetReal(c, kSteerAngle, std::nan("")), fmi2OK);
  EXPECT_EQ(m.DoStep(c, 0.01, 0.01), fmi2Error);
  EXPECT_TRUE(m.Logged("Invalid Operation")) << m.LogText();
  EXPECT_EQ(m.DoStep(c, 0.02, 0.01), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
  m.FreeInstance(c);
}

// Two instances stepped in turn give what each gives alone, and a reset instance repeats its
// first run: nothing of one run is kept where another one finds it.
TEST(QuellmarkSequence, InstancesAndResetsAreIndependent) {
  const auto alone = [](double angle, double force) {
    Unit unit;
    fmi2Component c = unit.Ready(angle, force);
    return unit.Run(c, 0.0, 0.005, 40);
  };
  const std::vector<double> a = alone(0.3, 0.0);
  const std::vector<double> b = alone(-0.1, 500.0);

  Unit unit;
  fmi2Component first = unit.Ready(0.3, 0.0, 0.0, "first");
  fmi2Component second = unit.Ready(-0.1, 500.0, 0.0, "second");
  std::vector<double> ya, yb;
  for (int k = 0; k < 40; ++k) {
    for (auto [c, y] : {std::pair{first, &ya}, std::pair{second, &yb}}) {
      ASSERT_EQ(unit.master.DoStep(c, 0.005 * k, 0.005), fmi2OK) << unit.master.LogText();
      y->push_back(unit.master.Real(c, kSteerTorque));
      y->push_back(unit.master.Real(c, kRackPosition));
    }
  }
  EXPECT_TRUE(SameBits(ya, a));
  EXPECT_TRUE(SameBits(yb, b));

  ASSERT_EQ(unit.fmi().fmi2Reset(first), fmi2OK);
  ASSERT_EQ(unit.master.SetupExperiment(first, 0.0), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(first), fmi2OK);
  ASSERT_EQ(unit.master.SetReals(first, {kSteerAngle, kRackForce}, {0.3, 0.0}), fmi2OK);
  ASSERT_EQ(unit.master.ExitInitialization(first), fmi2OK);
  EXPECT_TRUE(SameBits(unit.Run(first, 0.0, 0.005, 40), a));
}

}  // namespace
}  // namespace quellmark
