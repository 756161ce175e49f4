// The integration layer on the stand-in model, against the model's closed-form solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "layer_support.h"
#include "nuv_model_description.h"

using standin::Layer;

namespace {

// Lag response to a unit step at t = 0 from rest: k (1 - exp(-a t)).
double LagTorque(double t) {
  return standin::kStartGain * (1.0 - std::exp(-standin::kStartRate * t));
}

void Accurate(NUV_SolverSettings& s) { s.absTol = s.relTol = 1e-9; }

TEST(StandInLayer, CreationSizesEverythingFromTheModel) {
  Layer layer;
  NUV_SolverInstance* si = layer.si;
  ASSERT_NE(si, nullptr);
  EXPECT_EQ(si->sd.size.nx, 3);
  EXPECT_EQ(si->sd.size.nzf, 2);
  EXPECT_EQ(si->sd.blockCount, 1);
  EXPECT_STREQ(si->sd.blocks[0].varNames[0], "standin.guess");
  // Parameters come from the table: reals in order, the text into the string slot.
  EXPECT_EQ(layer.Parameter(standin::kGain), standin::kStartGain);
  EXPECT_STREQ(si->sd.p.strings[0], standin::kStartLabel);
  EXPECT_EQ(si->settings.outputMask, 0x100);
  EXPECT_EQ(si->cvodeMem, nullptr);
}

TEST(StandInLayer, OptionalSlotsMayBeLeftOut) {
  NUV_ModelFunctions functions = standin::Functions();
  functions.exitInitHook = functions.validStepHook = functions.eventStepHook = nullptr;
  functions.terminate = functions.createHook = functions.freeHook = nullptr;
  functions.jacobianPattern = nullptr;
  functions.blockVariables = nullptr;
  NUV_SolverInstance* si = nullptr;
  ASSERT_EQ(NUV_CreateSolverInstance(&si, &functions, &standin::Tables(), nullptr, nullptr, nullptr,
                                     standin::Collect),
            1);
  NUV_SolverSettings settings;
  NUV_DefaultSettings(&settings);
  settings.stopTimeDefined = 0;
  NUV_SetSettings(si, &settings);
  ASSERT_EQ(NUV_EnterInitialization(si), 1);
  ASSERT_EQ(NUV_ConsistentInitialValues(si), 1);
  ASSERT_EQ(NUV_ExitInitEvents(si), 1);
  ASSERT_EQ(NUV_ExitInitialization(si), 1);
  // Without the model's pattern all columns conflict: one group per state.
  EXPECT_EQ(si->stats.groups, 3u);
  si->sd.u.reals[0] = 1.0;
  EXPECT_EQ(NUV_DoStep(si, 1, 0.5), 1);
  EXPECT_NEAR(N_VGetArrayPointer(si->y)[2], standin::kStartX2 + 0.5, 1e-6);
  NUV_FreeSolverInstance(si);

  functions.equations = nullptr;
  EXPECT_EQ(NUV_CreateSolverInstance(&si, &functions, &standin::Tables(), nullptr, nullptr, nullptr,
                                     nullptr),
            0);
  EXPECT_EQ(si, nullptr);
}

TEST(StandInLayer, StaticGainRightAfterInitialization) {
  Layer layer(Accurate);
  layer.Input(0) = 0.4;
  ASSERT_EQ(layer.Initialize(), 1);
  EXPECT_DOUBLE_EQ(layer.Output(0), standin::kStartGain * 0.4);
  EXPECT_EQ(layer.Output(1), 0.0);
  // The state table gives the integral its start value.
  EXPECT_EQ(layer.State(2), standin::kStartX2);
  // The default block tolerance is not below the tolerances, so it is reduced.
  EXPECT_TRUE(standin::Sent(
      "CVODE Warning: The tolerance for solving implicit blocks (1e-07) must be smaller than "
      "absolute and relative tolerance. It is reduced to 1e-10."));
}

// Every linear-solver choice and both methods follow the lag's step response.
class StepResponse : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(StepResponse, MatchesTheClosedForm) {
  const int effJac = GetParam().first, mode = GetParam().second;
  Layer layer([&](NUV_SolverSettings& s) {
    Accurate(s);
    s.effJac = effJac;
    s.mode = mode;
  });
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = 1.0;
  for (int k = 1; k <= 10; ++k) {
    const double t = 0.1 * k;
    ASSERT_EQ(layer.Step(t), 1) << "step to " << t;
    EXPECT_EQ(layer.Time(), t);
    EXPECT_NEAR(layer.Output(0), LagTorque(t), 2e-6) << "t = " << t;
    EXPECT_NEAR(layer.State(2), standin::kStartX2 + t, 1e-7);
  }
  char text[2000];
  NUV_FormatStatistics(layer.si, text, sizeof text);
  EXPECT_EQ(std::strstr(text, "Code Gen.:") != nullptr, effJac == 2) << text;
  // Column 0 is the only one with a dependence: all three columns form one group.
  if (effJac > 0) {
    EXPECT_NE(std::strstr(text, "    Groups:\t1\n"), nullptr) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(LinearSolvers, StepResponse,
                         ::testing::Values(std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 1},
                                           std::pair{2, 0}));

TEST(StandInLayer, EndStopHoldsTheRackAfterTheStateEvent) {
  Layer layer(Accurate);
  layer.Input(1) = 2.0;  // reaches the stop L = 1 at t = 0.5
  ASSERT_EQ(layer.Initialize(), 1);
  ASSERT_EQ(layer.Step(0.3), 1);
  EXPECT_NEAR(layer.Output(1), 0.6, 1e-7);
  EXPECT_EQ(layer.si->sd.z.ints[0], 0);
  for (double t : {0.6, 0.8, 1.2}) {
    ASSERT_EQ(layer.Step(t), 1);
    EXPECT_NEAR(layer.Output(1), standin::kStartStop, 1e-6) << "t = " << t;
  }
  EXPECT_EQ(layer.si->sd.z.ints[0], 1);
  EXPECT_EQ(layer.si->stats.stateEvents, 1u);
  // Pushing back releases the stop: the rack moves with the force again.
  layer.Input(1) = -1.0;
  ASSERT_EQ(layer.Step(1.5), 1);
  EXPECT_EQ(layer.si->sd.z.ints[0], 0);
  EXPECT_NEAR(layer.Output(1), standin::kStartStop - 0.3, 1e-6);
}

TEST(StandInLayer, StopTimeEndsTheStepExactlyThere) {
  Layer layer([](NUV_SolverSettings& s) {
    s.stopTimeDefined = 1;
    s.tStop = 0.35;
  });
  ASSERT_EQ(layer.Initialize(), 1);
  // Time events are whole counts of dtMin: 35000000 x 1e-8 s.
  EXPECT_EQ(layer.si->tNext, 35000000 * 1e-8);
  EXPECT_EQ(layer.Step(1.0), NUV_STATUS_STOP);
  EXPECT_EQ(layer.Time(), layer.si->tNext);
}

// Output rows of the every-step mask, by time.
std::vector<double> g_rows;
void RecordRow(NUV_SolverInstance* si) { g_rows.push_back(si->sd.time); }

long IntegratorSteps(const Layer& layer) {
  long steps = 0;
  steering_cv::CVodeGetNumSteps(layer.si->cvodeMem, &steps);
  return steps;
}

// A step that does not move forward goes to the integrator like any other: one of length 0
// comes back from it at once and is accepted (a valid-step pass with its output row) without an
// integrator step; one that ends behind the integrator's time, however little, is refused.
TEST(StandInLayer, StepsThatDoNotMoveForwardGoToTheIntegrator) {
  Layer layer([](NUV_SolverSettings& s) {
    Accurate(s);
    s.saveMode = 0;
  });
  NUV_SetOutputCallbacks(layer.si, nullptr, RecordRow, nullptr);
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = 1.0;
  ASSERT_EQ(layer.Step(0.1), 1);
  const uint32_t accepted = layer.si->stats.validSteps;
  const long steps = IntegratorSteps(layer);
  g_rows.clear();
  EXPECT_EQ(layer.Step(0.1), 1);
  EXPECT_EQ(layer.Time(), 0.1);
  EXPECT_EQ(layer.si->stats.validSteps, accepted + 1);
  EXPECT_EQ(g_rows, std::vector<double>{0.1});
  EXPECT_EQ(IntegratorSteps(layer), steps);
  EXPECT_NEAR(layer.Output(0), LagTorque(0.1), 1e-6);
  // Behind by a tenth of dtMin.
  EXPECT_EQ(layer.Step(0.1 - 1e-9), NUV_STATUS_FAILURE);
  EXPECT_TRUE(standin::Sent("tstop is behind current t = 0.1in the direction of integration."));
}

// A fresh integrator (right after initialization, or restarted as after changed inputs) is not
// handed an empty interval: it would cut its first step to zero length and never move again.
TEST(StandInLayer, ZeroLengthStepOfAFreshIntegratorStaysWhereItIs) {
  Layer layer(Accurate);
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = 1.0;
  for (double t : {0.0, 0.1}) {
    SCOPED_TRACE(t);
    const uint32_t accepted = layer.si->stats.validSteps;
    EXPECT_EQ(layer.Step(t), 1);
    EXPECT_EQ(layer.Time(), t);
    EXPECT_EQ(layer.si->stats.validSteps, accepted);
    ASSERT_EQ(layer.Step(t + 0.1), 1);
    EXPECT_NEAR(layer.Output(0), LagTorque(t + 0.1), 1e-6);
    EXPECT_LT(IntegratorSteps(layer), 1000);
    NUV_ReinitIntegrator(layer.si);
  }
}

// A step that would take more than a million integrator steps of the maximum step is refused
// before it starts.
TEST(StandInLayer, StepBeyondAMillionMaximumStepsIsRefused) {
  Layer layer;
  ASSERT_EQ(layer.Initialize(), 1);
  EXPECT_EQ(layer.Step(1e5), NUV_STATUS_FAILURE);
  EXPECT_TRUE(standin::Sent(
      "CVODE Error: The communication step from t = 0 s to 100000 s would take more than 1000000 "
      "steps of at most 0.06 s."));
  EXPECT_EQ(IntegratorSteps(layer), 0);
}

// A lag with a time constant of a hundredth of the minimum step, integrated by the explicit
// method: the integrator can only crawl along in steps below dtMin, and the communication step
// ends once 20000 of them were taken, not after a million.
TEST(StandInLayer, IntegratorCrawlingBelowTheMinimumStepEndsTheStep) {
  Layer layer([](NUV_SolverSettings& s) { s.mode = 0; });
  layer.Parameter(standin::kRate) = 1e10;
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = 1.0;
  EXPECT_EQ(layer.Step(1e-3), NUV_STATUS_FAILURE);
  EXPECT_TRUE(
      standin::Sent(" steps shorter than dtMin (1e-08 s) were taken before reaching the "
                    "end of the communication step."));
  EXPECT_LE(IntegratorSteps(layer), 20001);
  EXPECT_LT(layer.Time(), 1e-3);
}

// Equidistant output: every grid point of dtProtMin gets an interpolated pass and an output.
std::vector<std::pair<double, double>> g_grid;
void RecordGrid(NUV_SolverInstance* si) { g_grid.push_back({si->sd.time, si->sd.y.reals[0]}); }

TEST(StandInLayer, GridOutputInterpolatesEveryGridPoint) {
  Layer layer([](NUV_SolverSettings& s) {
    Accurate(s);
    s.saveMode = 1;
    s.dtProtMin = 0.05;
  });
  NUV_SetOutputCallbacks(layer.si, nullptr, RecordGrid, nullptr);
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = 1.0;
  g_grid.clear();
  ASSERT_EQ(layer.Step(0.5), 1);
  ASSERT_EQ(g_grid.size(), 10u);
  for (size_t k = 0; k < g_grid.size(); ++k) {
    EXPECT_NEAR(g_grid[k].first, 0.05 * static_cast<double>(k + 1), 1e-15);
    EXPECT_NEAR(g_grid[k].second, LagTorque(g_grid[k].first), 1e-6);
  }
}

// The validated-event mode steps over time events and handles them at their exact times.
TEST(StandInLayer, ValidatedEventModeMeetsTheStopTime) {
  Layer layer([](NUV_SolverSettings& s) {
    Accurate(s);
    s.EventHandlingMode = 1;
    s.stopTimeDefined = 1;
    s.tStop = 0.35;
  });
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = 1.0;
  ASSERT_EQ(layer.Step(0.2), 1);
  EXPECT_NEAR(layer.Output(0), LagTorque(0.2), 2e-6);
  EXPECT_EQ(layer.Step(1.0), NUV_STATUS_STOP);
  EXPECT_EQ(layer.Time(), 35000000 * 1e-8);
  EXPECT_NEAR(layer.State(0), LagTorque(0.35) / standin::kStartGain, 1e-6);
  EXPECT_EQ(layer.si->stats.timeEvents, 1u);
}

TEST(StandInLayer, WithoutStopTimeTheNextTimeEventIsBeyondReach) {
  Layer layer;
  ASSERT_EQ(layer.Initialize(), 1);
  // All 96 bits of the count times dtMin = 1e-8 s.
  EXPECT_NEAR(layer.si->tNext, 7.922816251426434e20, 1e6);
}

TEST(StandInLayer, TerminateRequestEndsTheStep) {
  Layer layer;
  layer.Parameter(standin::kStopAt) = 0.5;
  layer.Input(0) = 1.0;  // the integral 0.25 + t passes 0.5 at t = 0.25
  ASSERT_EQ(layer.Initialize(), 1);
  EXPECT_EQ(NUV_DoStep(layer.si, 1, 1.0), NUV_STATUS_TERMINATE);
  EXPECT_GT(layer.Time(), 0.25);
  EXPECT_LT(layer.Time(), 1.0);
  EXPECT_EQ(layer.si->sd.messages.stepFlag, 1);
}

TEST(StandInLayer, EventThatNeverSettlesIsACycle) {
  Layer layer;
  layer.Parameter(standin::kChatter) = 1.0;
  EXPECT_EQ(layer.Initialize(), NUV_STATUS_INIT_FAILURE);
  EXPECT_EQ(layer.si->eventIterations, 1000u);
  EXPECT_TRUE(standin::Sent("CVODE Error: Cycle in Event Iteration"));
}

TEST(StandInLayer, FailingModelPassesFailTheStep) {
  Layer layer;
  ASSERT_EQ(layer.Initialize(), 1);
  layer.Input(0) = std::nan("");
  EXPECT_EQ(NUV_DoStep(layer.si, 1, 0.1), NUV_STATUS_FAILURE);
  EXPECT_TRUE(standin::Sent("CVODE"));
}

TEST(StandInLayer, FailedIntegratorCreationFailsInitialization) {
  // Backward differentiation exists up to order 5 only.
  Layer layer([](NUV_SolverSettings& s) { s.maxOrder = 12; });
  EXPECT_EQ(layer.Initialize(), NUV_STATUS_INIT_FAILURE);
  EXPECT_EQ(layer.si->cvodeMem, nullptr);
  EXPECT_TRUE(standin::Sent("CVODE Error: The integrator could not be set up."));
}

TEST(StandInLayer, ExitInitializationInstallsTheRootsAndTheModelBlock) {
  Layer layer;
  ASSERT_EQ(layer.Initialize(), 1);
  auto* m = static_cast<steering_cv::CVodeMemRec*>(layer.si->cvodeMem);
  EXPECT_EQ(m->nrtfn, 2);
  EXPECT_EQ(m->signMemory, layer.si->sd.zfOldSign);
  EXPECT_EQ(m->userSerialData, layer.si);
  EXPECT_EQ(m->qmax, 5);
  EXPECT_EQ(m->lmm, steering_cv::CV_BDF);
}

TEST(StandInLayer, RootCountersFile) {
  Layer layer(Accurate);
  layer.Input(1) = 2.0;
  ASSERT_EQ(layer.Initialize(), 1);
  ASSERT_EQ(layer.Step(1.0), 1);
  const std::string path = ::testing::TempDir() + "standin_roots.txt";
  ASSERT_EQ(NUV_WriteRootCounters(layer.si, path.c_str()), 0);
  FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char text[256] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(std::string(text, n), "zero(0)\t1\nSum = 1\n1 from 2 roots switched\n");
}

}  // namespace

namespace {

TEST(ModelDescription, VariablesCarryTheWrappersValueReferences) {
  const NUV_ModelDescriptionInfo info{"StandIn", "steering_standin_unit", "stand-in model", nullptr,
                                      "1.0"};
  const std::string xml = NUV_BuildModelDescription(standin::UnitModel(), info);
  const char* expected[] = {
      "guid=\"{5D0C7B2E-9A41-4F36-B8E2-0C1D2E3F4A5B}\"",
      "<ScalarVariable name=\"angle\" valueReference=\"536870912\" description=\"'input Real' as connector\" "
      "causality=\"input\" variability=\"continuous\">\n      <Real start=\"0\"/>",
      "<ScalarVariable name=\"position\" valueReference=\"1073741825\" description=\"'output Real' as connector\" "
      "causality=\"output\" variability=\"continuous\">\n      <Real/>",
      "<ScalarVariable name=\"gain.k\" valueReference=\"1610612737\" description=\"Torque per angle\" "
      "causality=\"parameter\" variability=\"fixed\" initial=\"exact\">\n      <Real start=\"3\"/>",
      "name=\"label\" valueReference=\"1610612736\"",
      "<String start=\"stand-in\"/>",
      "name=\"solver.dtMin\" valueReference=\"2684354560\"",
      "name=\"solver.maxOrder\" valueReference=\"2684354561\"",
      "canGetAndSetFMUstate=\"true\"",
      "canSerializeFMUstate=\"true\"",
      "canInterpolateInputs=\"true\"",
      "<Outputs>\n      <Unknown index=\"3\"/>\n      <Unknown index=\"4\"/>\n    </Outputs>",
  };
  for (const char* part : expected)
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
}

}  // namespace
