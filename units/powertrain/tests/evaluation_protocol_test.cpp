// The evaluation protocol of the powertrain model, linked in with the exports: what an update,
// a locating and a perturbation pass do, the time that stabilizing runs and held inputs give to
// the submodels, which submodel a discontinuity is put down to, and the frame of a Jacobian
// column around held inputs and a fatal stop inside its block.
//
// The moving average SIGMOVAVG0 1, a calculation that takes the time, is wrapped at link time
// (its mangled name): the wrapper records the time it receives and can report a discontinuity
// or stop the run before calling it. The model's statics are process-wide, so the suite shares
// one instance, stepped for a while first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "LAfuncs.h"
#include "component_instance.h"
#include "cosim_model.h"
#include "discon.h"
#include "fmi2_api.h"
#include "korexit.h"
#include "korsystem.h"
#include "linearisation.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "simoptions.h"
#include "state_homes.h"
#include "stepped_torkvale.h"
#include "torkvale_model.h"
#include "value_access.h"

namespace {

enum class Action { Pass, ReportChange, Stop };
Action movingAverageAction = Action::Pass;
std::vector<double> movingAverageTimes;

}  // namespace

void RealMovingAverage(
    const int*, double*, const double*, double*, double*, double*, const double*, const int*,
    double*, const int*, const int*,
    const double*) __asm__("__real__Z11sigmovavg0_PKiPdPKdS1_S1_S1_S3_S0_S1_S0_S0_S3_");
void WrappedMovingAverage(
    const int*, double*, const double*, double*, double*, double*, const double*, const int*,
    double*, const int*, const int*,
    const double*) __asm__("__wrap__Z11sigmovavg0_PKiPdPKdS1_S1_S1_S3_S0_S1_S0_S0_S3_");

void WrappedMovingAverage(const int* n, double* average, const double* u, double* integral,
                          double* dintegral, double* delayed, const double* rp, const int* ip,
                          double* rs, const int* is, const int* flag, const double* t) {
  movingAverageTimes.push_back(*t);
  if (movingAverageAction == Action::ReportChange) {
    const int changed = 1;
    ReportDiscontinuity(&changed);
  }
  if (movingAverageAction == Action::Stop) KorExit(1);
  RealMovingAverage(n, average, u, integral, dintegral, delayed, rp, ip, rs, is, flag, t);
}

namespace {

constexpr int kMovingAverageColumn = 59;  // its block is the moving average's call alone

class PowertrainEvaluationProtocol : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartSteppedTorkvale("protocol", &component);
    ASSERT_NE(component, nullptr);
    system = static_cast<ComponentInstance*>(component)->system;
  }
  static void TearDownTestSuite() {
    if (component) fmi2FreeInstance(component);
    component = nullptr;
    system = nullptr;
  }
  void SetUp() override {
    movingAverageAction = Action::Pass;
    movingAverageTimes.clear();
    SetGlobalSystem(system);
  }
  void TearDown() override {
    movingAverageAction = Action::Pass;
    system->runFlags->holdInputs = 0;
    system->runFlags->stabilizing = 0;
    Evaluate(1);  // the variables of the accepted point again
  }
  static std::vector<double> States() { return {system->y, system->y + torkvale::kStates}; }
  // A full evaluation at the accepted point, or at the given states; returns the flag.
  static int Evaluate(int flag, std::vector<double>* states = nullptr, double t = -1) {
    std::vector<double> own = States(), ydot(torkvale::kStates);
    std::vector<double>& y = states ? *states : own;
    ModelEvaluate(system, ydot.data(), y.data(), t < 0 ? system->time : t, &flag);
    derivatives = ydot;
    return flag;
  }
  // The messages recorded since position from: name, instance and time.
  struct Message {
    std::string name;
    int instance;
    double time;
  };
  static std::vector<Message> Messages(int from = 0) {
    const DiscontinuityState* s = system->discontinuity;
    std::vector<Message> out;
    for (int p = from; p < s->messageCount; ++p) {
      const int slot = s->messageOrder[p];
      out.push_back({s->messageName[slot], s->messageInstance[slot], s->messageTimes[p]});
    }
    return out;
  }
  static void AddMessageAt(double t, const char* name) {
    system->discontinuity->messageTime = t;
    AddDisconMessage(KOR_DISCON_MESSAGE_DISCONTINUITY, name, 9);
  }

  static fmi2Component component;
  static GlobalSystem* system;
  static std::vector<double> derivatives;
};

fmi2Component PowertrainEvaluationProtocol::component = nullptr;
GlobalSystem* PowertrainEvaluationProtocol::system = nullptr;
std::vector<double> PowertrainEvaluationProtocol::derivatives;

TEST_F(PowertrainEvaluationProtocol, UpdateEvaluationsWriteTheStatesBackFromTheirVariables) {
  // A heat released outside combustion: the chambers past their ignition put it back to 0 in
  // its variable.
  std::vector<double> y = States();
  for (int k = 50; k < 54; ++k) y[k] = 1234.5;
  const std::vector<double> given = y;
  const std::vector<double> discrete(system->discrete, system->discrete + 5);
  EXPECT_EQ(Evaluate(1, &y), 1);
  EXPECT_EQ(y, given) << "a plain evaluation writes no state";
  int moved = 0;
  for (int k = 0; k < torkvale::kStates; ++k) moved += system->v[kStateHome[k]] != y[k];
  EXPECT_GT(moved, 0);
  EXPECT_EQ(Evaluate(0, &y), 0);
  for (int k = 0; k < torkvale::kStates; ++k) EXPECT_EQ(y[k], system->v[kStateHome[k]]) << k;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(system->discrete[k], system->v[kDiscreteHome[k]]) << k;
  std::copy(discrete.begin(), discrete.end(), system->discrete);
}

TEST_F(PowertrainEvaluationProtocol, LocatingDropsLaterMessagesAndNamesTheReportingSubmodel) {
  const double t = system->time;
  const int before = system->discontinuity->messageCount;
  AddMessageAt(t + 0.5, "LATER");
  EXPECT_EQ(Evaluate(1), 1);
  ASSERT_EQ(system->discontinuity->messageCount, before + 1) << "kept outside locating";
  movingAverageAction = Action::ReportChange;
  const int flag = Evaluate(2);
  EXPECT_GE(flag, 3);
  // t is the end of the last communication step, so the step-end event is located here as
  // well and put down to the co-simulation; the moving average's report comes from its call.
  const std::vector<Message> recorded = Messages(before);
  bool stepEnd = false, named = false;
  for (const Message& m : recorded) {
    EXPECT_NE(m.name, "LATER");
    EXPECT_LE(m.time, t) << m.name;
    stepEnd = stepEnd || (m.name == "_Cosimulation" && m.instance == 1);
    if (m.name == "SIGMOVAVG0" && m.instance == 1) {
      named = true;
      EXPECT_EQ(m.time, t);
    }
  }
  EXPECT_TRUE(stepEnd);
  EXPECT_TRUE(named);
}

TEST_F(PowertrainEvaluationProtocol, PerturbationPassesApplyTheirStepOnceAndCheckNothing) {
  // No discontinuity check in a perturbation pass, whatever a submodel reports.
  const int before = system->discontinuity->messageCount;
  movingAverageAction = Action::ReportChange;
  EXPECT_EQ(Evaluate(5), 5);
  EXPECT_EQ(system->discontinuity->messageCount, before);
  movingAverageAction = Action::Pass;
  // The column of the engine-load input, which the model copies into variable 1166, by the
  // perturbation inside the evaluation, against central differences of the input itself.
  const int selection[1] = {0}, controls[1] = {1166};
  ASSERT_EQ(SetLADetails(torkvale::kStates, 0, 1, 1, 1, 0, selection, nullptr, controls, nullptr,
                         0.0, 1.0, 1.0, 0.1),
            0);
  LAWorkArrays work;
  ASSERT_EQ(AllocLAWorkArrays(&work, torkvale::kStates, torkvale::kStates, 2), 1);
  std::vector<double> y = States();
  ComputeLAColumnB(system, torkvale::kStates, system->time, y.data(), 0, &work);
  const std::vector<double> column(work.result, work.result + torkvale::kStates);
  FreeLAWorkArrays(&work);
  const double load = system->inputs[2], h = 1e-6;
  system->inputs[2] = load + h;
  Evaluate(1);
  const std::vector<double> plus = derivatives;
  system->inputs[2] = load - h;
  Evaluate(1);
  const std::vector<double> minus = derivatives;
  system->inputs[2] = load;
  double scale = 0;
  for (int r = 0; r < torkvale::kStates; ++r)
    scale = std::max(scale, std::fabs(plus[r] - minus[r]) / (2 * h));
  ASSERT_GT(scale, 0);
  for (int r = 0; r < torkvale::kStates; ++r) {
    const double central = (plus[r] - minus[r]) / (2 * h);
    EXPECT_NEAR(column[r], central, 1e-4 * std::fabs(central) + 1e-7 * scale) << "row " << r;
  }
}

TEST_F(PowertrainEvaluationProtocol, StabilizingRunsAndHeldInputsReplaceTheTime) {
  const double t = system->time, start = GetStartTime();
  ASSERT_GT(t, start);
  std::vector<double> y = States(), rows(torkvale::kStates);
  // Held inputs: the submodels see the start of the run, the discontinuity time is t; in a
  // Jacobian column too.
  system->runFlags->holdInputs = 1;
  Evaluate(1);
  ASSERT_EQ(movingAverageTimes.size(), 1u);
  EXPECT_EQ(movingAverageTimes.back(), start);
  EXPECT_EQ(GetDisconTime(), t);
  ModelJacobianColumn(system, rows.data(), y.data(), t, kMovingAverageColumn);
  ASSERT_EQ(movingAverageTimes.size(), 2u);
  EXPECT_EQ(movingAverageTimes.back(), start);
  EXPECT_EQ(GetDisconTime(), t);
  system->runFlags->holdInputs = 0;
  // A stabilizing run: both times are the stabilizing time, and a locating pass keeps the
  // messages after t. The Jacobian column keeps the caller's time.
  system->runFlags->stabilizing = 1;
  system->simOptions->stabilizingTime = 0.0375;
  const int before = system->discontinuity->messageCount;
  AddMessageAt(t + 0.5, "LATER");
  Evaluate(2);
  EXPECT_EQ(movingAverageTimes.back(), 0.0375);
  EXPECT_EQ(GetDisconTime(), 0.0375);
  const std::vector<Message> kept = Messages(before);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front().name, "LATER");
  ModelJacobianColumn(system, rows.data(), y.data(), t, kMovingAverageColumn);
  EXPECT_EQ(movingAverageTimes.back(), t);
  EXPECT_EQ(GetDisconTime(), t);
}

TEST_F(PowertrainEvaluationProtocol, FatalStopInsideAColumnBlockLeavesTheVariablesAsTheyWere) {
  const double t = system->time;
  std::vector<double> y = States(), rows(torkvale::kStates, 0.0);
  Evaluate(1);
  const std::vector<double> before(system->v, system->v + torkvale::kVariables);
  const int64_t count = GetFunctionEvaluationCount(system);
  std::vector<double> perturbed = y;
  perturbed[kMovingAverageColumn] += 0.5;
  movingAverageAction = Action::Stop;
  const std::optional<int> code = KorGuard(
      [&] { ModelJacobianColumn(system, rows.data(), perturbed.data(), t, kMovingAverageColumn); });
  system->exitCode = 0;
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  // Left at once: the state written, no restore, no count.
  EXPECT_EQ(system->v[kStateHome[kMovingAverageColumn]], perturbed[kMovingAverageColumn]);
  EXPECT_EQ(std::memcmp(system->vPrevious, before.data(), sizeof(double) * before.size()), 0);
  EXPECT_EQ(GetFunctionEvaluationCount(system), count);
  EXPECT_EQ(rows, std::vector<double>(torkvale::kStates, 0.0));
  // The next full evaluation writes the variable again.
  movingAverageAction = Action::Pass;
  Evaluate(1);
  EXPECT_EQ(system->v[kStateHome[kMovingAverageColumn]], y[kMovingAverageColumn]);
}

}  // namespace
