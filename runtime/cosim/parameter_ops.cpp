/*
 * Reads and writes lists of parameter values, through the unit's parameter set or, for global
 * parameters, through setters that take a name. The public functions differ in the operation and
 * the lambda they hand to ForEachValue, which does the shared work: it checks the permission once
 * for the whole list, then walks the list until a value fails. Reads and writes are checked as
 * different operations: a system that is set up but not yet initialised (word 0x2) accepts new
 * values and refuses reads, while a terminated one (0x20) does the reverse.
 */
#include "parameter_ops.h"

#include "cosim_unit.h"
#include "discon.h"
#include "global_params.h"
#include "korsystem.h"
#include "set_parameter.h"
#include "system_state.h"

namespace {

// The set belongs to the unit and not to the system passed in, so the systems of one process share
// it.
ParamSet* Parameters() { return CosimUnit().data->parameters; }

// Current system and permission, then access(i) for each value until one fails.
template <class Access>
int32_t ForEachValue(GlobalSystem* system, uint32_t operation, int count, Access&& access) {
  SetGlobalSystem(system);
  if (CheckSystemState(system, operation) != kSystemOk) return kSystemRefused;
  // Nothing is rolled back: with count 3 and a failure at i = 1, value 0 stays stored, value 2 is
  // not tried and the result is -10. A count of 0 gives 0 once the check has passed.
  for (int i = 0; i < count; ++i)
    if (!access(i)) return kSystemParameterFailed;
  return kSystemOk;
}

}  // namespace

int32_t GetModelRealParameters(GlobalSystem* system, int count, const int* indices,
                               double* values) {
  return ForEachValue(system, OP_GET_PARAMETER, count, [&](int i) {
    return GetRealParameter(Parameters(), indices[i], &values[i]) == kParamOk;
  });
}

int32_t GetModelIntegerParameters(GlobalSystem* system, int count, const int* indices,
                                  int32_t* values) {
  return ForEachValue(system, OP_GET_PARAMETER, count, [&](int i) {
    return GetIntegerParameter(Parameters(), indices[i], &values[i]) == kParamOk;
  });
}

int32_t GetModelStringParameters(GlobalSystem* system, int count, const int* indices,
                                 char** values) {
  return ForEachValue(system, OP_GET_PARAMETER, count, [&](int i) {
    return GetStringParameter(Parameters(), indices[i], &values[i]) == kParamOk;
  });
}

int32_t SetModelRealParameters(GlobalSystem* system, int count, const int* indices,
                               const double* values) {
  return ForEachValue(system, OP_SET_PARAMETER, count, [&](int i) {
    if (SetRealParameter(Parameters(), indices[i], values[i]) != kParamOk) return false;
    // Integer and string stores do not trigger a discontinuity. A value that was refused above
    // causes neither the trigger nor the mark.
    TriggerUserDiscontinuity();
    MarkParameterSet(Parameters(), indices[i]);
    return true;
  });
}

int32_t SetModelIntegerParameters(GlobalSystem* system, int count, const int* indices,
                                  const int32_t* values) {
  return ForEachValue(system, OP_SET_PARAMETER, count, [&](int i) {
    if (SetIntegerParameter(Parameters(), indices[i], values[i]) != kParamOk) return false;
    MarkParameterSet(Parameters(), indices[i]);
    return true;
  });
}

int32_t SetModelStringParameters(GlobalSystem* system, int count, const int* indices,
                                 const char* const* values) {
  return ForEachValue(system, OP_SET_PARAMETER, count, [&](int i) {
    // A null text counts as a failed store and is caught before the setter sees it.
    if (!values[i] || SetStringParameter(Parameters(), indices[i], values[i]) != kParamOk)
      return false;
    MarkParameterSet(Parameters(), indices[i]);
    return true;
  });
}

int32_t SetModelRealGlobalParameters(GlobalSystem* system, int count, const char* const* names,
                                     const double* values) {
  // The global setters report success as 1 rather than kParamOk, and no parameter index is marked
  // for them.
  return ForEachValue(system, OP_SET_PARAMETER, count,
                      [&](int i) { return SetRealGlobalParam(names[i], values[i], 1) == 1; });
}

int32_t SetModelIntegerGlobalParameters(GlobalSystem* system, int count, const char* const* names,
                                        const int32_t* values) {
  return ForEachValue(system, OP_SET_PARAMETER, count,
                      [&](int i) { return SetIntegerGlobalParam(names[i], values[i], 1) == 1; });
}

int32_t SetModelTextGlobalParameters(GlobalSystem* system, int count, const char* const* names,
                                     const char* const* values) {
  return ForEachValue(system, OP_SET_PARAMETER, count, [&](int i) {
    return values[i] && SetTextGlobalParam(names[i], values[i], 1) == 1;
  });
}
