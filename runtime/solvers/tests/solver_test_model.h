// A model for the integrator and linear-analysis tests: derivatives, an optional
// submodel that takes part in the discontinuity protocol, an optional Jacobian column,
// and a record of what the integrator asked of it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "discon_test_model.h"
#include "korcore.h"

// Lets a test supply the mathematics of a model as std::function objects while the integrator sees
// an ordinary GlobalSystem. The constructor creates the system, makes it current and installs
// static callbacks, which find their TestModel again through a map keyed by the system pointer. An
// evaluation is recorded if asked, passes through the discontinuity protocol unless its flag is 5,
// and then computes the derivatives. The derivatives must be assigned before the first evaluation.
struct Evaluation {
  double t;
  int flag;  // the flag the evaluation was entered with
  std::vector<double> y;
};

class TestModel {
 public:
  using Derivatives = std::function<void(double t, const double* y, double* ydot)>;
  using Submodel = std::function<void(double t, const double* y)>;
  using Column = std::function<void(double t, const double* y, double* column, int state)>;

  TestModel(int nStates, int nVars = 0, int nOutputs = 0) {
    KorGuard([&] { system = InitGlobalSystem(nStates, nVars, nStates, 0); });
    SetGlobalSystem(system);
    // The callbacks look the model up here and use the pointer unchecked, so the entry has to
    // exist before one of them can run.
    Registry()[system] = this;
    system->evaluateSlot = Evaluate;
    system->outputCallSlot = RecordOutput;
    if (nOutputs > 0) {
      system->nOutputs = nOutputs;
      system->outputs =
          static_cast<double*>(std::calloc(static_cast<size_t>(nOutputs), sizeof(double)));
    }
    KorGuard([] { SetRunType(KOR_RUN_DYNAMIC); });
  }
  ~TestModel() {
    // Drops the entry with the system, so that a later system at the same address cannot find a
    // dead model.
    Registry().erase(system);
    DestroySystem(system);
  }
  // The map holds this object's address and the destructor destroys the system, so a copy would
  // destroy it twice.
  TestModel(const TestModel&) = delete;
  TestModel& operator=(const TestModel&) = delete;

  // Run options of a variable-step run: mixed tolerance, quiet, no maximum step.
  void SetOptions(double tolerance, double printInterval, double finalTime) {
    // Another model built since then would have made its own system current.
    SetGlobalSystem(system);
    SimOptions* o = system->simOptions;
    o->tolerance = tolerance;
    o->errorType = 0;
    o->printInterval = printInterval;
    o->finalTime = finalTime;
    o->maxStep = 1e30;
    o->messageMode = 2;
    // Matches errorType above; the tolerance goes to both the options and the integrator.
    int type = 0;
    setintol(&tolerance, &type);
    SetFinalTime(finalTime);
    SetTimeSteppingInitialValue(0);
  }
  void UseColumnSlot(Column c) {
    // ColumnSlot calls this without a check, so it must not be empty.
    column = std::move(c);
    system->jacobianColumnSlot = ColumnSlot;
  }
  double* y() { return system->y; }

  MessageCapture capture;  // first, so that it outlives the system
  GlobalSystem* system = nullptr;
  Derivatives derivatives;
  Submodel submodel;
  Column column;
  // Off by default, since recording copies the whole state vector at each evaluation.
  bool record = false;
  std::vector<Evaluation> evaluations;
  std::vector<double> outputTimes;
  int columnCalls = 0;

 private:
  static std::map<GlobalSystem*, TestModel*>& Registry() {
    static std::map<GlobalSystem*, TestModel*> registry;
    return registry;
  }
  static void Evaluate(GlobalSystem* s, double* ydot, double* y, double t, int* flag) {
    TestModel* m = Registry()[s];
    // Recorded before the protocol runs, because that gets the flag by pointer and may change it.
    if (m->record) m->evaluations.push_back({t, *flag, std::vector<double>(y, y + s->nStates)});
    std::vector<TestSubmodel> submodels;
    // The lambda refers to this call's t and y, so it must not be kept beyond the call.
    if (m->submodel) submodels.push_back({"TESTSUB", 1, [&] { m->submodel(t, y); }});
    if (*flag == 5) {
      m->derivatives(t, y, ydot);
    } else {
      // Runs before the derivatives, so they can use what the submodel has just set.
      EvaluateTestModel(s, t, flag, submodels);
      m->derivatives(t, y, ydot);
    }
    CountFunctionEvaluation(s);
  }
  static int64_t ColumnSlot(GlobalSystem* s, double* column, double* y, double t, int state) {
    TestModel* m = Registry()[s];
    ++m->columnCalls;
    m->column(t, y, column, state);
    // A Jacobian column counts as one function evaluation, just like a call of Evaluate.
    CountFunctionEvaluation(s);
    return 1;
  }
  static void RecordOutput(GlobalSystem* s, double t, double*, double*, int*) {
    Registry()[s]->outputTimes.push_back(t);
  }
};
