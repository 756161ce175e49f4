/*
 * Answers directional-derivative requests by linearising the model at its present point and
 * multiplying the resulting matrices by the caller's seeds. CosimGetDirectionalDerivative checks
 * the references, makes the instance's system the global one, passes the input and output
 * selection through setLADetailsFromIO, and only then calls getPartialDerivatives, which picks up
 * that global system. The status queries compute nothing: they read a field of the instance or log
 * a refusal. A component that is not live is turned away without a log line.
 */
#include "derivatives_status.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "LAfuncs.h"
#include "component_instance.h"
#include "cosim_unit.h"
#include "korexit.h"
#include "korsystem.h"
#include "linearisation.h"
#include "sparse.h"
#include "value_access.h"

namespace {

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
template <class T>
using Block = std::unique_ptr<T, FreeBlock>;

// A zeroed block of count elements; an empty block is no failure.
template <class T>
bool Allocate(Block<T>* block, int64_t count) {
  // The block stays null then: a model without inputs has null B and D buffers, which
  // getPartialDerivatives passes over.
  if (count <= 0) return true;
  block->reset(static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T))));
  return static_cast<bool>(*block);
}

// Without the test on count, a count of -1 would convert to 4294967295 and let nearly every index
// through.
bool InRange(uint32_t index, int32_t count) {
  return count > 0 && index < static_cast<uint32_t>(count);
}

// The first reference that is not of one of the two kinds or out of its range is
// logged; false then.
bool CheckReferences(const ComponentInstance* instance, const fmi2ValueReference refs[], size_t n,
                     int kindA, int32_t countA, const char* lineA, int kindB, int32_t countB,
                     const char* lineB) {
  const char* id = ModelIdentifier();
  for (size_t i = 0; i < n; ++i) {
    DecodedReference d = DecodeValueReference(refs[i]);
    int vr = static_cast<int>(refs[i]);
    if (d.wrong || (d.kind != kindA && d.kind != kindB)) {
      CosimLog(instance, fmi2Error, "error",
               "%sfmi2GetDirectionalDerivative called with a wrong value reference (%d)", id, vr);
      return false;
    }
    bool a = d.kind == kindA;
    if (!InRange(d.index, a ? countA : countB)) {
      CosimLog(instance, fmi2Error, "error", a ? lineA : lineB, id, vr, static_cast<int>(d.index));
      return false;
    }
  }
  return true;
}

}  // namespace

// *states is set before SetLADetails runs, so the caller gets the count even when the result is
// -1.
int setLADetailsFromIO(int inputCount, int outputCount, const int* inputPositions,
                       const int* outputPositions, int* states) {
  const CosimUnitDescription& unit = CosimUnit();
  *states = unit.states;
  const double* s = unit.linearAnalysisSettings;
  return SetLADetails(unit.states, 0, unit.inputs, unit.outputs, inputCount, outputCount,
                      inputPositions, outputPositions, unit.controlVariables,
                      unit.observerVariables, s[0], s[1], s[2], s[3]);
}

int getPartialDerivatives(double* A, double* B, double* C, double* D) {
  GlobalSystem* system = GetGlobalSystem();
  // Negated so that a NaN time is refused as well as one at or below -1e30; a test for time <=
  // -1e30 would let NaN pass.
  if (!system || !(system->time > -1e30)) return 0;
  SparseMatrix* matrices[4] = {nullptr, nullptr, nullptr, nullptr};
  int ok = ComputeLAMatrices(system, CosimUnit().states, system->time, system->y, &matrices[0],
                             &matrices[1], &matrices[2], &matrices[3]);
  double* arrays[4] = {A, B, C, D};
  for (int k = 0; k < 4; ++k) {
    if (!matrices[k]) continue;
    if (ok && arrays[k]) SparseMatrixToArray(matrices[k], arrays[k]);
    FreeSparseMatrix(matrices[k]);
  }
  return ok;
}

// Each result is the sum over the knowns of seed times partial derivative, the partial being taken
// from A, B, C or D by the two kinds. results is written only in the last loop, so an error return
// leaves it untouched.
fmi2Status CosimGetDirectionalDerivative(fmi2Component c, const fmi2ValueReference unknowns[],
                                         size_t nUnknown, const fmi2ValueReference knowns[],
                                         size_t nKnown, const fmi2Real seeds[],
                                         fmi2Real results[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Fatal;
  const char* id = ModelIdentifier();
  // A null array is accepted when its count is zero. Without knowns each result is the empty sum,
  // 0.0.
  if ((nUnknown > 0 && (!unknowns || !results)) || (nKnown > 0 && (!knowns || !seeds))) {
    CosimLog(instance, fmi2Error, "error", "%s%s called with a null array", id,
             "fmi2GetDirectionalDerivative");
    return fmi2Error;
  }
  GlobalSystem* system = instance->system;
  int32_t states = system->nUnknowns;
  int32_t inputs = instance->inputCount;
  int32_t outputs = instance->outputCount;
  if (!CheckReferences(
          instance, unknowns, nUnknown, kKindOutput, outputs,
          "%sfmi2GetDirectionalDerivative called with a wrong value reference (%d) for output %d",
          kKindDerivative, states,
          "%sfmi2GetDirectionalDerivative called with a wrong value reference (%d) for state "
          "variable derivative %d") ||
      !CheckReferences(
          instance, knowns, nKnown, kKindInput, inputs,
          "%sfmi2GetDirectionalDerivative called with a wrong value reference (%d) for input %d",
          kKindState, states,
          "%sfmi2GetDirectionalDerivative called with a wrong value reference (%d) for state "
          "variable %d"))
    return fmi2Error;
  SetGlobalSystem(system);

  Block<double> a, b, cMatrix, d;
  Block<int> inputPositions, outputPositions;
  struct Request {
    bool ok;
    int64_t bytes;
    const char* what;
  };
  // Widened to 64 bits before multiplying: 50000 states give 2500000000 elements for A, more than
  // an int32_t holds.
  const int64_t s = states, in = inputs, out = outputs;
  // All six are attempted before the first failure is reported; on the early return the Block
  // objects free those that succeeded.
  const Request requests[] = {
      {Allocate(&a, s * s), s * s * 8, "the A matrix"},
      {Allocate(&b, s * in), s * in * 8, "the B matrix"},
      {Allocate(&cMatrix, out * s), out * s * 8, "the C matrix"},
      {Allocate(&d, out * in), out * in * 8, "the D matrix"},
      {Allocate(&inputPositions, in), in * 4, "inp_idx"},
      {Allocate(&outputPositions, out), out * 4, "out_idx"},
  };
  for (const Request& r : requests) {
    if (r.ok) continue;
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2GetDirectionalDerivative: error while allocation %d bytes for %s", id,
             static_cast<int>(r.bytes), r.what);
    return fmi2Error;
  }
  // The positions select every input and output in order, so that a decoded index can serve
  // directly as matrix row or column.
  for (int k = 0; k < inputs; ++k) inputPositions.get()[k] = k;
  for (int k = 0; k < outputs; ++k) outputPositions.get()[k] = k;

  int nState = 0;
  int details = -1;
  // A true result from KorGuard means the body was stopped fatally; that is folded into -1 so that
  // one branch reports both failures.
  if (KorGuard([&] {
        details = setLADetailsFromIO(inputs, outputs, inputPositions.get(), outputPositions.get(),
                                     &nState);
      }))
    details = -1;
  if (details == -1) {
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2GetDirectionalDerivative: error while computing the Jacobian matrices "
             "(setLADetailsFromIO)",
             id);
    return fmi2Error;
  }
  // The buffers were sized with the system's nUnknowns, while getPartialDerivatives works with the
  // unit's state count. If the two differed, the copied matrices would not match the buffers or
  // the row stride used below.
  if (nState != states) {
    CosimLog(
        instance, fmi2Error, "error",
        "%sfmi2GetDirectionalDerivative: inconsistent number of continuous-time state variables "
        "(nstate=%d is different from neq=%d)",
        id, nState, states);
    return fmi2Error;
  }
  int computed = 0;
  if (KorGuard([&] { computed = getPartialDerivatives(a.get(), b.get(), cMatrix.get(), d.get()); }))
    computed = 0;
  if (!computed) {
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2GetDirectionalDerivative: error while computing the Jacobian matrices "
             "(getPartialDerivatives)",
             id);
    return fmi2Error;
  }
  for (size_t i = 0; i < nUnknown; ++i) {
    DecodedReference u = DecodeValueReference(unknowns[i]);
    bool derivative = u.kind == kKindDerivative;
    // Rows are the unknown's side of the matrix. With 3 states and 2 outputs, derivative 1 against
    // state 2 reads A at 2 * 3 + 1 = 7, and output 1 against input 2 reads D at 2 * 2 + 1 = 5.
    int64_t rows = derivative ? s : out;
    double sum = 0.0;
    for (size_t j = 0; j < nKnown; ++j) {
      DecodedReference k = DecodeValueReference(knowns[j]);
      bool state = k.kind == kKindState;
      const double* m =
          derivative ? (state ? a.get() : b.get()) : (state ? cMatrix.get() : d.get());
      sum += seeds[j] * m[static_cast<int64_t>(k.index) * rows + u.index];
    }
    results[i] = sum;
  }
  return fmi2OK;
}

// Only fmi2LastSuccessfulTime is answered with a value. kind is a plain integer, so a number
// outside the enumeration falls through to the last return. value is tested for null only in the
// case that writes it.
fmi2Status CosimGetRealStatus(fmi2Component c, int32_t kind, fmi2Real* value) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  const char* id = ModelIdentifier();
  switch (kind) {
    case fmi2LastSuccessfulTime:
      if (!value) return fmi2Error;
      *value = instance->lastTime;
      return fmi2OK;
    case fmi2DoStepStatus:
      CosimLog(instance, fmi2Discard, "error",
               "%sfmi2GetRealStatus: fmi2DoStepStatus argument not supported\n", id);
      return fmi2Discard;
    case fmi2PendingStatus:
      CosimLog(instance, fmi2Discard, "error",
               "%sfmi2GetRealStatus: fmi2PendingStatus argument not supported\n", id);
      return fmi2Discard;
    case fmi2Terminated:
      CosimLog(instance, fmi2Discard, "error",
               "%sfmi2GetRealStatus: fmi2Terminated argument not supported\n", id);
      return fmi2Discard;
  }
  return fmi2Discard;
}

fmi2Status CosimGetBooleanStatus(fmi2Component c, int32_t kind, fmi2Boolean* value) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  const char* id = ModelIdentifier();
  switch (kind) {
    case fmi2Terminated:
      // Termination is reported once a step was clipped to the stop time; the flag is turned into
      // one of the two FMI constants rather than passed on as an integer.
      if (!value) return fmi2Error;
      *value = instance->finalTimeFlag ? fmi2True : fmi2False;
      return fmi2OK;
    case fmi2DoStepStatus:
      CosimLog(instance, fmi2Discard, "error",
               "%sfmi2GetBooleanStatus: fmi2DoStepStatus argument not supported\n", id);
      return fmi2Discard;
    case fmi2PendingStatus:
      CosimLog(instance, fmi2Discard, "error",
               "%sfmi2GetBooleanStatus: fmi2PendingStatus argument not supported\n", id);
      return fmi2Discard;
    case fmi2LastSuccessfulTime:
      CosimLog(instance, fmi2Discard, "error",
               "%sfmi2GetBooleanStatus: fmi2LastSuccessfulTime argument not supported\n", id);
      return fmi2Discard;
  }
  return fmi2Discard;
}

fmi2Status CosimRefuseStatus(fmi2Component c, const char* exportName) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  CosimLog(instance, fmi2Discard, "warning", "%s%s: not supported", ModelIdentifier(), exportName);
  return fmi2Discard;
}

// Differs from CosimRefuseStatus in its milder status: a master that goes on after fmi2Warning
// must not use the output arguments of the call.
fmi2Status CosimNotSupported(fmi2Component c, const char* exportName) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  CosimLog(instance, fmi2Warning, "warning", "%s%s: not supported", ModelIdentifier(), exportName);
  return fmi2Warning;
}

// Nothing in the instance is changed by the refusal; it stays live and still has to be freed.
fmi2Status CosimReset(fmi2Component c) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  CosimLog(instance, fmi2Error, "error", "%sfmi2Reset called. This is not allowed",
           ModelIdentifier());
  return fmi2Error;
}
