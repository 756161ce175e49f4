/*
 * Splits the variables that each evaluation step names into reads and produces in one walk, then
 * finds the steps that a state column reaches by one forward pass over those lists. The walk keeps
 * a set of the variables named so far, which is what tells a calculation function's outputs from
 * its inputs, so both passes depend on the steps being in evaluation order.
 */
#include "step_dependencies.h"

#include <set>

namespace powertrain {

namespace {

void AddRange(std::vector<int>* out, int first, int count) {
  for (int k = 0; k < count; ++k) out->push_back(first + k);
}

// The first state column of the vector that state column s belongs to.
int FirstColumnOfVector(const Model& m, int s) {
  int var = m.stateVariables[static_cast<size_t>(s)];
  // Relies on the elements of a vector being consecutive state columns. In the tested model column
  // 18 holds variable 435 of the vector that starts at 434, so the result is 18 - (435 - 434) =
  // 17.
  return s - (var - m.VectorStart(var));
}

}  // namespace

std::vector<StepDependencies> AnalyseSteps(const Model& m) {
  std::set<int> named(m.stateVariables.begin(), m.stateVariables.end());
  named.insert(m.discreteVariables.begin(), m.discreteVariables.end());
  for (const NamedVariable& in : m.inputs) named.insert(in.variable);
  std::vector<StepDependencies> out;
  out.reserve(m.steps.size());
  for (const Step& s : m.steps) {
    StepDependencies d;
    if (s.IsCall()) {
      std::vector<int> names;
      for (const Argument& a : s.args) {
        if (a.kind == Argument::VariableRef) AddRange(&names, a.value, a.extent);
        if (a.kind == Argument::Derivative) AddRange(&d.derivatives, a.value, a.extent);
      }
      if (s.kind == StepKind::Output) {
        d.produces.push_back(s.result);
        d.reads = names;
        d.reads.insert(d.reads.end(), s.gather.begin(), s.gather.end());
      } else if (s.kind == StepKind::Loop) {
        AddRange(&d.produces, s.result, 4);
        d.reads = names;
        d.reads.insert(d.reads.end(), s.gather.begin(), s.gather.end());
      } else {
        // The lookup runs before this call's own names join the set below, so a variable that the
        // call names twice lands in the same list both times.
        for (int v : names) (named.count(v) ? d.reads : d.produces).push_back(v);
        d.reads.insert(d.reads.end(), s.gather.begin(), s.gather.end());
        d.produces.insert(d.produces.end(), s.scatter.begin(), s.scatter.end());
      }
      named.insert(names.begin(), names.end());
      named.insert(s.gather.begin(), s.gather.end());
      named.insert(s.scatter.begin(), s.scatter.end());
      named.insert(d.produces.begin(), d.produces.end());
    } else {
      int n = s.kind == StepKind::VectorCopy ? 3 : 1;
      AddRange(&d.produces, s.target, n);
      if (s.source >= 0) AddRange(&d.reads, s.source, n);
      if (s.a >= 0) d.reads.push_back(s.a);
      if (s.b >= 0) d.reads.push_back(s.b);
      named.insert(d.produces.begin(), d.produces.end());
      // Operands count as named too, so a later calculation function that names one of them reads
      // it.
      named.insert(d.reads.begin(), d.reads.end());
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<int> SelectColumnSteps(const Model& m, const std::vector<StepDependencies>& steps,
                                   int column) {
  std::set<int> reached{m.stateVariables[static_cast<size_t>(column)]};
  std::vector<int> selected;
  for (size_t i = 0; i < steps.size(); ++i) {
    bool hit = false;
    for (int v : steps[i].reads)
      if (reached.count(v)) {
        hit = true;
        break;
      }
    if (!hit) continue;
    selected.push_back(static_cast<int>(i));
    // Reached variables are never dropped again, so the set only grows along the pass.
    reached.insert(steps[i].produces.begin(), steps[i].produces.end());
  }
  return selected;
}

int BlockOfColumn(const Model& m, int column) { return FirstColumnOfVector(m, column); }

}  // namespace powertrain
