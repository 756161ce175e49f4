// One Jacobian column of the powertrain model against one full evaluation, on the model as it
// stands after a tenth of a second with the gearbox driven: the narrowest, middling and widest
// columns, and all 63 columns against 63 full evaluations, as the iteration matrix needs them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "component_instance.h"
#include "cosim_model.h"
#include "fmi2_api.h"
#include "torkvale_model.h"
#include "value_access.h"

namespace {

// The model's statics are process-wide: one instance serves every benchmark.
struct Powertrain {
  fmi2Component component = nullptr;
  GlobalSystem* system = nullptr;
  std::vector<double> y, ydot;
  Powertrain() {
    static const fmi2CallbackFunctions callbacks = {nullptr, std::calloc, std::free, nullptr,
                                                    nullptr};
    component =
        fmi2Instantiate("bench", fmi2CoSimulation, "", "", &callbacks, fmi2False, fmi2False);
    if (!component || fmi2SetupExperiment(component, fmi2False, 0, 0, fmi2True, 1.0) != fmi2OK ||
        fmi2EnterInitializationMode(component) != fmi2OK ||
        fmi2ExitInitializationMode(component) != fmi2OK)
      std::abort();
    // Propshaft speed, second gear, part load, a partly closed clutch.
    const fmi2ValueReference inputs[4] = {
        ValueReference(kKindInput, 0), ValueReference(kKindInput, 1), ValueReference(kKindInput, 2),
        ValueReference(kKindInput, 3)};
    const double values[4] = {1000, 2, 0.3, 0.6};
    if (fmi2SetReal(component, inputs, 4, values) != fmi2OK) std::abort();
    for (int k = 0; k < 10; ++k)
      if (fmi2DoStep(component, k * 0.01, 0.01, fmi2True) != fmi2OK) std::abort();
    system = static_cast<ComponentInstance*>(component)->system;
    y.assign(system->y, system->y + torkvale::kStates);
    ydot.assign(torkvale::kStates, 0.0);
    Evaluate();
  }
  ~Powertrain() { fmi2FreeInstance(component); }
  void Evaluate() {
    int flag = 1;
    ModelEvaluate(system, ydot.data(), y.data(), system->time, &flag);
  }
};

Powertrain& Model() {
  static Powertrain model;
  return model;
}

void FullEvaluation(benchmark::State& state) {
  Powertrain& m = Model();
  for (auto _ : state) {
    m.Evaluate();
    benchmark::DoNotOptimize(m.ydot.data());
  }
}
BENCHMARK(FullEvaluation);

// Column 15 runs one call, 9 three, 26 fourteen, 54 forty-three.
void Column(benchmark::State& state) {
  Powertrain& m = Model();
  const int column = static_cast<int>(state.range(0));
  m.Evaluate();
  std::vector<double> rows = m.ydot;
  for (auto _ : state) {
    ModelJacobianColumn(m.system, rows.data(), m.y.data(), m.system->time, column);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(Column)->Arg(15)->Arg(9)->Arg(26)->Arg(13)->Arg(54);

void AllColumns(benchmark::State& state) {
  Powertrain& m = Model();
  m.Evaluate();
  std::vector<double> rows = m.ydot;
  for (auto _ : state)
    for (int column = 0; column < torkvale::kStates; ++column) {
      ModelJacobianColumn(m.system, rows.data(), m.y.data(), m.system->time, column);
      benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(AllColumns);

void AllFullEvaluations(benchmark::State& state) {
  Powertrain& m = Model();
  for (auto _ : state)
    for (int column = 0; column < torkvale::kStates; ++column) {
      m.Evaluate();
      benchmark::DoNotOptimize(m.ydot.data());
    }
}
BENCHMARK(AllFullEvaluations);

}  // namespace

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
