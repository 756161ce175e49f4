// One communication step of Torkvale, with the exports, the unit table and the model linked
// into this program: every evaluation the step makes is recorded through the evaluation slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "component_instance.h"
#include "cosim_model.h"
#include "fmi2_api.h"
#include "korsystem.h"

namespace {

std::vector<double> evaluations;  // the time of each evaluation

void RecordedEvaluate(GlobalSystem* system, double* ydot, double* y, double t, int* flag) {
  evaluations.push_back(t);
  ModelEvaluate(system, ydot, y, t, flag);
}

void Silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// The compiled-in run: the fourth-order Runge-Kutta scheme with a fixed step of 5e-5 s, so a
// communication step of 0.01 s is 200 steps of three stage evaluations (at t + h/2, t + h/2,
// t + h) and the update evaluation at the accepted point. The first step of the run also
// evaluates at its start: the scheme's first stage has no derivatives from before.
TEST(TorkvaleStep, OneStepOfTenMillisecondsIsTwoHundredRungeKuttaStepsOfFiftyMicroseconds) {
  setenv("KOR", "/nonexistent", 1);
  fmi2CallbackFunctions callbacks{Silent, std::calloc, std::free, nullptr, nullptr};
  fmi2Component c = fmi2Instantiate("powertrain", fmi2CoSimulation, "", "file:///nonexistent",
                                    &callbacks, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0, 0.0, fmi2False, 0), fmi2OK);
  ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
  ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
  GlobalSystem* system = static_cast<ComponentInstance*>(c)->system;
  system->evaluateSlot = RecordedEvaluate;
  constexpr double h = 5e-5;
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    evaluations.clear();
    const double t0 = 0.01 * step;
    ASSERT_EQ(fmi2DoStep(c, t0, 0.01, fmi2True), fmi2OK);
    if (step == 0) {
      ASSERT_FALSE(evaluations.empty());
      EXPECT_EQ(evaluations.front(), 0.0);
      evaluations.erase(evaluations.begin());
    }
    ASSERT_EQ(evaluations.size(), 800u);
    for (int k = 0; k < 200; ++k) {
      const double start = t0 + k * h;
      const double at[4] = {start + h / 2, start + h / 2, start + h, start + h};
      for (int e = 0; e < 4; ++e)
        ASSERT_NEAR(evaluations[static_cast<size_t>(4 * k + e)], at[e], 1e-12)
            << "fixed step " << k << ", evaluation " << e;
    }
  }
  fmi2FreeInstance(c);
}

}  // namespace
