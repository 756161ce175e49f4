// Reading and writing the model's variables by value reference, the input derivatives and
// the second-order extrapolation of the real inputs during a communication step.
#include <cmath>
#include <cstring>

#include "nuv_cosim_slave.h"
#include "nuv_current_instance.h"
#include "nuv_runtime.h"

namespace {

// Gives the master access to the model's variables through numeric references and computes the
// continuous inputs from their derivatives during a step. An exported read or write finds the
// instance, checks the arrays, decodes each reference into kind and index and hands it to the
// function for its type, stopping at the first failure. Writes and reads meet in the slave's
// flags: a change clears outputsValid, after which a read recomputes in initialization mode and is
// refused later. A refused numeric reference puts the slave in the error state; a refused text
// reference does not.
constexpr const char* kError = "Error";
constexpr const char* kInvalid = "Invalid valueReference!";

// Null unless the component is known and has a slave, so callers can use instance->slave without a
// further check.
NUV_Fmi2Instance* InstanceOf(fmi2Component c) {
  NUV_Fmi2Instance* instance = NUV_KnownInstance(c);
  return instance && instance->slave ? instance : nullptr;
}

// The count is tested first, as a negative one would become a huge limit in the unsigned
// comparison.
bool InRange(uint32_t index, int32_t count) {
  return count > 0 && index < static_cast<uint32_t>(count);
}

bool RealChanged(double stored, double value) {
  return stored != value || std::isnan(stored) || std::isnan(value);
}

// The two states in which parameters and settings can still change. Later writes to them return
// fmi2OK and do nothing.
bool EffectiveInInit(int32_t state) {
  return state == NUV_SLAVE_INSTANTIATED || state == NUV_SLAVE_INITIALIZATION;
}

// States and derivatives live in the solver's own vectors and not in the system data. The pointers
// lead straight to that storage, so a write through them changes what the solver holds.
double* OwnStates(NUV_SolverInstance* si) { return N_VGetArrayPointer(si->y); }
double* OwnDerivatives(NUV_SolverInstance* si) { return N_VGetArrayPointer(si->yDot); }

// Where a real value reference reads from; null when it names nothing.
double* RealToRead(NUV_CoSimSlave* slave, uint32_t kind, uint32_t index) {
  NUV_SolverInstance* si = slave->solver;
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  switch (kind) {
    case NUV_VR_LOCAL:
      return InRange(index, s.nrv) ? &sd->v.reals[index] : nullptr;
    case NUV_VR_DISCRETE_STATE:
      return InRange(index, s.nrz) ? &sd->z.reals[index] : nullptr;
    // This is the value the model works with. A continuous input written by the master goes to
    // inputDerivatives[0] instead and shows up here only after an extrapolation.
    case NUV_VR_INPUT:
    case NUV_VR_DISCRETE_INPUT:
      return InRange(index, s.nru) ? &sd->u.reals[index] : nullptr;
    case NUV_VR_OUTPUT:
    case NUV_VR_DISCRETE_OUTPUT:
      return InRange(index, s.nry) ? &sd->y.reals[index] : nullptr;
    // Both kinds lead to the same storage, so a parameter and a tunable with equal index are one
    // variable. They differ only in when a write takes effect.
    case NUV_VR_PARAMETER:
    case NUV_VR_TUNABLE:
      return InRange(index, s.nrp) ? &sd->p.reals[index] : nullptr;
    case NUV_VR_STATE:
      return InRange(index, s.nx) ? &OwnStates(si)[index] : nullptr;
    case NUV_VR_DERIVATIVE:
      return InRange(index, s.nx) ? &OwnDerivatives(si)[index] : nullptr;
    case NUV_VR_SETTING:
      return NUV_RealSetting(slave->settings, index);
    default:
      return nullptr;
  }
}

// Serves booleans as well. Continuous kinds have no integer storage and end in the default, so
// their references are refused for integer reads even when they are valid for reals.
int32_t* IntegerToRead(NUV_CoSimSlave* slave, uint32_t kind, uint32_t index) {
  NUV_SystemData* sd = &slave->solver->sd;
  const NUV_ModelSizes& s = sd->size;
  switch (kind) {
    case NUV_VR_DISCRETE_STATE:
      return InRange(index, s.niz) ? &sd->z.ints[index] : nullptr;
    case NUV_VR_DISCRETE_INPUT:
      return InRange(index, s.niu) ? &sd->u.ints[index] : nullptr;
    case NUV_VR_DISCRETE_OUTPUT:
      return InRange(index, s.niy) ? &sd->y.ints[index] : nullptr;
    case NUV_VR_PARAMETER:
    case NUV_VR_TUNABLE:
      return InRange(index, s.nip) ? &sd->p.ints[index] : nullptr;
    case NUV_VR_SETTING:
      return NUV_IntegerSetting(slave->settings, index);
    case NUV_VR_DISCRETE_LOCAL:
      return InRange(index, s.niv) ? &sd->v.ints[index] : nullptr;
    default:
      return nullptr;
  }
}

// Returns the address of the slot, not the text, so that a null text in a valid slot can be told
// from an invalid reference.
char** StringToRead(NUV_CoSimSlave* slave, uint32_t kind, uint32_t index) {
  NUV_SystemData* sd = &slave->solver->sd;
  const NUV_ModelSizes& s = sd->size;
  switch (kind) {
    case NUV_VR_DISCRETE_STATE:
      return InRange(index, s.nsz) ? &sd->z.strings[index] : nullptr;
    case NUV_VR_DISCRETE_INPUT:
      return InRange(index, s.nsu) ? &sd->u.strings[index] : nullptr;
    case NUV_VR_DISCRETE_OUTPUT:
      return InRange(index, s.nsy) ? &sd->y.strings[index] : nullptr;
    case NUV_VR_PARAMETER:
    case NUV_VR_TUNABLE:
      return InRange(index, s.nsp) ? &sd->p.strings[index] : nullptr;
    case NUV_VR_DISCRETE_LOCAL:
      return InRange(index, s.nsv) ? &sd->v.strings[index] : nullptr;
    default:
      return nullptr;
  }
}

// The format must take a text and then an unsigned number, in that order, because the arguments
// are fixed here. The slave stays in the error state afterwards, so later calls fail too.
fmi2Status RefuseRead(NUV_Fmi2Instance* instance, const char* format, fmi2ValueReference vr) {
  NUV_Fmi2Log(instance, fmi2Error, kError, format, kInvalid, vr);
  instance->slave->state = NUV_SLAVE_ERROR;
  return fmi2Error;
}

// The outputs of initialization mode recomputed for a read. It runs model code: the instance is
// current for it, in a record of its own (the export made none current). Out of line, so that
// the reads that need none pay nothing for the record.
[[gnu::noinline]] fmi2Status RecomputeForRead(NUV_Fmi2Instance* instance) {
  NUV_CurrentInstanceScope current;
  NUV_MakeCurrent(instance);
  return NUV_RecomputeOutputs(instance);
}

// Outputs must agree with the inputs before they are read: in initialization mode they are
// recomputed, later a stale read is refused.
fmi2Status NeedValidOutputs(NUV_Fmi2Instance* instance, const char* refusal) {
  NUV_CoSimSlave* slave = instance->slave;
  if (slave->state == NUV_SLAVE_INITIALIZATION) {
    // Both flags must hold: outputs that agree with the inputs are not enough while the initial
    // values have not been computed.
    if (slave->outputsValid && slave->initialValuesComputed) return fmi2OK;
    return RecomputeForRead(instance);
  }
  if (slave->outputsValid) return fmi2OK;
  NUV_Fmi2Log(instance, fmi2Error, kError, "%s", refusal);
  // A stale read does more than fail: it ends the use of the slave for stepping, as an invalid
  // reference does.
  slave->state = NUV_SLAVE_ERROR;
  return fmi2Error;
}

// Null arrays are allowed when there is nothing to transfer. A refusal is logged but leaves the
// state alone, so the master can repeat the call with proper arrays.
bool NullArrays(NUV_Fmi2Instance* instance, const char* function, size_t n, const void* a,
                const void* b) {
  if (n == 0 || (a && b)) return false;
  NUV_Fmi2Log(instance, fmi2Error, kError,
              "Error in %s(): The value reference or value array is null.", function);
  return true;
}

// The shared frame of the four exported reads; byKind supplies the part that depends on the type.
// A failure stops the loop, so values before the failing entry have been stored and those after it
// are untouched.
template <class T, class ByKind>
fmi2Status ReadAll(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, T value[],
                   const char* function, const char* stateZeroText, ByKind byKind) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  if (NullArrays(instance, function, nvr, vr, value)) return fmi2Error;
  // Checked once, before any reference, so even a read of zero values is refused in this state and
  // sets the error state.
  if (instance->slave->state == NUV_SLAVE_INSTANTIATED) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "%s", stateZeroText);
    instance->slave->state = NUV_SLAVE_ERROR;
    return fmi2Error;
  }
  for (size_t i = 0; i < nvr; ++i) {
    uint32_t kind = 0, index = 0;
    NUV_DecodeValueReference(instance, vr[i], &kind, &index);
    const fmi2Status r = byKind(instance, vr[i], kind, index, &value[i]);
    if (r != fmi2OK) return r;
  }
  return fmi2OK;
}

// Writes are applied one by one and not undone: if the third of five fails, the first two stay in
// effect and the last two are never tried. There is no state check here, because each kind has its
// own rule.
template <class T, class ByKind>
fmi2Status WriteAll(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const T value[],
                    const char* function, ByKind byKind) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Error;
  if (NullArrays(instance, function, nvr, vr, value)) return fmi2Error;
  for (size_t i = 0; i < nvr; ++i) {
    uint32_t kind = 0, index = 0;
    NUV_DecodeValueReference(instance, vr[i], &kind, &index);
    const fmi2Status r = byKind(instance, vr[i], kind, index, value[i]);
    if (r != fmi2OK) return r;
  }
  return fmi2OK;
}

fmi2Status ReadInteger(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                       uint32_t index, fmi2Integer* value) {
  return NUV_GetIntegerByKind(instance, vr, kind, index, value);
}

}  // namespace

// The index is a fixed position that masters address by number, so the order must not change. An
// index past 3 gives null, which callers report as an invalid reference.
double* NUV_RealSetting(NUV_SolverSettings& s, uint32_t index) {
  switch (index) {
    case 0:
      return &s.dtMin;
    case 1:
      return &s.dtMax;
    case 2:
      return &s.absTol;
    case 3:
      return &s.relTol;
    default:
      return nullptr;
  }
}

// Numbered apart from the real settings: index 1 is maxOrder here and dtMax there.
int32_t* NUV_IntegerSetting(NUV_SolverSettings& s, uint32_t index) {
  switch (index) {
    case 0:
      return &s.mode;
    case 1:
      return &s.maxOrder;
    default:
      return nullptr;
  }
}

// dtMax, index 1, may be zero, while dtMin and both tolerances must be above zero. NaN and
// infinity are refused for each of them.
bool NUV_RealSettingUsable(uint32_t index, double value) {
  if (!std::isfinite(value)) return false;
  return index == 1 ? value >= 0.0 : value > 0.0;
}

// Only maxOrder has a range, 1 to 12; the mode is taken as it is.
bool NUV_IntegerSettingUsable(uint32_t index, int32_t value) {
  return index != 1 || (value >= 1 && value <= 12);
}

// The top four bits are the kind and the low twenty the index, so 0x20000003 gives kind 2 and
// index 3. The bits between play no part. Decoding cannot fail; whether the pair names anything is
// decided by the function for its type.
int32_t NUV_DecodeValueReference(NUV_Fmi2Instance*, fmi2ValueReference vr, uint32_t* kind,
                                 uint32_t* index) {
  *kind = vr >> 28;
  *index = vr & 0xFFFFFu;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reads

fmi2Status NUV_GetRealByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                             uint32_t index, fmi2Real* value) {
  // The slot is looked up before the outputs are checked, so an invalid reference is reported as
  // such even when the outputs are stale. Its content is read only at the end, because the check
  // may recompute it.
  const double* slot = RealToRead(instance->slave, kind, index);
  if (!slot) return RefuseRead(instance, "Error in fmi2GetReal(): %s fmi2ValueReference = %u", vr);
  // Settings do not depend on the model's inputs, so reading one neither runs the model nor fails
  // on stale outputs.
  if (kind != NUV_VR_SETTING) {
    const fmi2Status r = NeedValidOutputs(
        instance,
        "Error in fmi2GetReal(): Wrong calling sequence. Inputs have been changed and fmi2DoStep was not called "
        "before getting outputs.");
    if (r != fmi2OK) return r;
  }
  *value = *slot;
  return fmi2OK;
}

// Also serves fmi2GetBoolean, which is why the text for stale outputs names both functions. The
// order of lookup, check and read is the same as for reals.
fmi2Status NUV_GetIntegerByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                                uint32_t index, fmi2Integer* value) {
  const int32_t* slot = IntegerToRead(instance->slave, kind, index);
  if (!slot)
    return RefuseRead(instance, "Error in fmi2GetInteger():%s fmi2ValueReference = %u", vr);
  if (kind != NUV_VR_SETTING) {
    const fmi2Status r = NeedValidOutputs(
        instance,
        "Error in fmi2GetInteger() or fmi2GetBoolean(): Wrong calling sequence. Inputs have been changed and "
        "fmi2DoStep was not called before getting outputs.");
    if (r != fmi2OK) return r;
  }
  *value = *slot;
  return fmi2OK;
}

// Text is returned without a check of the outputs, so in initialization mode it does not trigger a
// recomputation. The pointer leads to the model's own text and not to a copy: the master must not
// free it, and should copy what it wants to keep.
fmi2Status NUV_GetStringByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                               uint32_t index, fmi2String* value) {
  char** slot = StringToRead(instance->slave, kind, index);
  if (!slot) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "Error in getStringValue():%s fmi2ValueReference = %u",
                kInvalid, vr);
    return fmi2Error;
  }
  *value = *slot ? *slot : "";
  return fmi2OK;
}

fmi2Status NUV_Fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                           fmi2Real value[]) {
  return ReadAll(
      c, vr, nvr, value, "fmi2GetReal",
      "Error in fmi2GetReal(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU "
      "was in Initialization Mode.",
      NUV_GetRealByKind);
}

fmi2Status NUV_Fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Integer value[]) {
  return ReadAll(
      c, vr, nvr, value, "fmi2GetInteger",
      "Error in fmi2GetInteger(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU "
      "was in Initialization Mode.",
      ReadInteger);
}

// Booleans have no storage of their own; they are read from the integers, with the same kinds and
// ranges.
fmi2Status NUV_Fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              fmi2Boolean value[]) {
  return ReadAll(
      c, vr, nvr, value, "fmi2GetBoolean",
      "Error in fmi2GetBoolean(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU "
      "was in Initialization Mode.",
      ReadInteger);
}

fmi2Status NUV_Fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                             fmi2String value[]) {
  return ReadAll(
      c, vr, nvr, value, "fmi2GetString",
      "Error in fmi2GetString(): Wrong calling sequence. It is not allowed to call fmi2GetString() before "
      "FMU was in Initialization Mode.",
      NUV_GetStringByKind);
}

// ---------------------------------------------------------------------------------------------
// Writes

fmi2Status NUV_SetRealByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                             uint32_t index, fmi2Real value) {
  // Kinds follow three rules. Locals, discrete states, outputs, states and derivatives can be set
  // only while instantiated. Inputs and tunables can be set in any state handled here. Parameters
  // and settings are stored up to the end of initialization mode and quietly ignored afterwards.
  NUV_CoSimSlave* slave = instance->slave;
  NUV_SolverInstance* si = slave->solver;
  NUV_SystemData* sd = &si->sd;
  const NUV_ModelSizes& s = sd->size;
  const int32_t state = slave->state;
  auto refuse = [&](const char* reason) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "Error in fmi2SetReal():%s fmi2ValueReference = %u",
                reason, vr);
    slave->state = NUV_SLAVE_ERROR;
    return fmi2Error;
  };
  // The range comes first, so a bad index is reported as invalid in any state. The state test
  // admits only the instantiated state, so these writes are already refused in initialization
  // mode.
  auto beforeInit = [&](double* slot, int32_t count, const char* reason) {
    if (!InRange(index, count)) return refuse(kInvalid);
    if (state != NUV_SLAVE_INSTANTIATED) return refuse(reason);
    slot[index] = value;
    return fmi2OK;
  };
  switch (kind) {
    case NUV_VR_LOCAL:
      return beforeInit(
          sd->v.reals, s.nrv,
          "It is not allowed to set a continuous local real variable after initialization!");
    case NUV_VR_DISCRETE_STATE:
      return beforeInit(
          sd->z.reals, s.nrz,
          "It is not allowed to set a discrete local real variable after initialization!");
    case NUV_VR_INPUT: {
      if (!InRange(index, s.nru)) return refuse(kInvalid);
      // The master's value is the order 0 term of the extrapolation and not the input the model
      // reads; NUV_ExtrapolateInputs carries it over. Clearing extrapolationValid is needed
      // because that function otherwise skips a time it has already computed, and the new value
      // would be missed.
      double* order0 = N_VGetArrayPointer(slave->inputDerivatives[0]);
      if (RealChanged(order0[index], value)) {
        order0[index] = value;
        slave->outputsValid = 0;
        slave->extrapolationValid = 0;
      }
      return fmi2OK;
    }
    case NUV_VR_DISCRETE_INPUT:
      if (!InRange(index, s.nru)) return refuse(kInvalid);
      // A discrete input is written straight to the model's inputs and raises inputsChanged, which
      // a continuous input leaves alone.
      if (RealChanged(sd->u.reals[index], value)) {
        sd->u.reals[index] = value;
        slave->inputsChanged = 1;
        slave->outputsValid = 0;
      }
      return fmi2OK;
    case NUV_VR_OUTPUT:
    case NUV_VR_DISCRETE_OUTPUT:
      return beforeInit(sd->y.reals, s.nry,
                        "It is not allowed to set an output after initialization!");
    case NUV_VR_PARAMETER:
      if (!InRange(index, s.nrp)) return refuse(kInvalid);
      // The state is tested before the value, so a late write is dropped without making the
      // outputs stale, and reads go on working.
      if (EffectiveInInit(state) && RealChanged(sd->p.reals[index], value)) {
        sd->p.reals[index] = value;
        slave->outputsValid = 0;
      }
      return fmi2OK;
    case NUV_VR_TUNABLE:
      if (!InRange(index, s.nrp)) return refuse(kInvalid);
      // Stores into the same array as a parameter, but without a limit on the state. Raising
      // inputsChanged is what sets it apart: the next step learns of the change.
      if (RealChanged(sd->p.reals[index], value)) {
        sd->p.reals[index] = value;
        slave->inputsChanged = 1;
        slave->outputsValid = 0;
      }
      return fmi2OK;
    case NUV_VR_STATE:
      return beforeInit(
          OwnStates(si), s.nx,
          "It is not allowed to set a continuous state variable after initialization!");
    case NUV_VR_DERIVATIVE:
      return beforeInit(OwnDerivatives(si), s.nx,
                        "It is not allowed to set a derivative after initialization!");
    case NUV_VR_SETTING: {
      double* slot = NUV_RealSetting(slave->settings, index);
      if (!slot) return refuse(kInvalid);
      // Tested before the value, so after initialization even an unusable one is answered with
      // fmi2OK. Before that, a dtMin of -1 is an error and sets the error state.
      if (!EffectiveInInit(state)) return fmi2OK;
      if (!NUV_RealSettingUsable(index, value))
        return refuse("Invalid value for a solver setting!");
      *slot = value;
      return fmi2OK;
    }
    default:
      return refuse(kInvalid);
  }
}

// Follows the rules of the real writes for integers and booleans, except that no continuous kind
// is accepted and a plain comparison detects a change.
fmi2Status NUV_SetIntegerByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                                uint32_t index, fmi2Integer value) {
  NUV_CoSimSlave* slave = instance->slave;
  NUV_SystemData* sd = &slave->solver->sd;
  const NUV_ModelSizes& s = sd->size;
  const int32_t state = slave->state;
  auto refuse = [&](const char* reason) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "Error in fmi2SetInteger():%s fmi2ValueReference = %u",
                reason, vr);
    slave->state = NUV_SLAVE_ERROR;
    return fmi2Error;
  };
  auto beforeInit = [&](int32_t* slot, int32_t count, const char* reason) {
    if (!InRange(index, count)) return refuse(kInvalid);
    if (state != NUV_SLAVE_INSTANTIATED) return refuse(reason);
    slot[index] = value;
    return fmi2OK;
  };
  switch (kind) {
    case NUV_VR_DISCRETE_STATE:
      return beforeInit(
          sd->z.ints, s.niz,
          "It is not allowed to set a discrete local state variable after initialization!");
    case NUV_VR_DISCRETE_INPUT:
      if (!InRange(index, s.niu)) return refuse(kInvalid);
      if (sd->u.ints[index] != value) {
        sd->u.ints[index] = value;
        slave->inputsChanged = 1;
        slave->outputsValid = 0;
      }
      return fmi2OK;
    case NUV_VR_DISCRETE_OUTPUT:
      return beforeInit(sd->y.ints, s.niy,
                        "It is not allowed to set a discrete output after initialization!");
    case NUV_VR_PARAMETER:
      if (!InRange(index, s.nip)) return refuse(kInvalid);
      // As with reals, a late write returns fmi2OK, and the stored value and the flags stay as
      // they are.
      if (EffectiveInInit(state) && sd->p.ints[index] != value) {
        sd->p.ints[index] = value;
        slave->outputsValid = 0;
      }
      return fmi2OK;
    case NUV_VR_TUNABLE:
      if (!InRange(index, s.nip)) return refuse(kInvalid);
      if (sd->p.ints[index] != value) {
        sd->p.ints[index] = value;
        slave->inputsChanged = 1;
        slave->outputsValid = 0;
      }
      return fmi2OK;
    case NUV_VR_SETTING: {
      int32_t* slot = NUV_IntegerSetting(slave->settings, index);
      if (!slot) return refuse(kInvalid);
      if (!EffectiveInInit(state)) return fmi2OK;
      // A maxOrder of 12 is stored, while 13 is refused and puts the slave in the error state.
      if (!NUV_IntegerSettingUsable(index, value))
        return refuse("Invalid value for a solver setting!");
      *slot = value;
      return fmi2OK;
    }
    case NUV_VR_DISCRETE_LOCAL:
      return beforeInit(sd->v.ints, s.niv,
                        "It is not allowed to set a discrete local variable after initialization!");
    default:
      return refuse(kInvalid);
  }
}

fmi2Status NUV_SetStringByKind(NUV_Fmi2Instance* instance, fmi2ValueReference vr, uint32_t kind,
                               uint32_t index, fmi2String value) {
  NUV_CoSimSlave* slave = instance->slave;
  NUV_SystemData* sd = &slave->solver->sd;
  // Unlike its counterparts for numbers, this leaves the state alone, so the slave can go on after
  // a refused text.
  auto refuse = [&](const char* reason) {
    NUV_Fmi2Log(instance, fmi2Error, kError, "Error in fmi2SetString():%s fmi2ValueReference = %u",
                reason, vr);
    return fmi2Error;
  };
  // Null is taken as empty text, which keeps strcmp below from reading through a null pointer. The
  // stored text is treated the same way, so null and empty count as equal.
  if (!value) value = "";
  switch (kind) {
    case NUV_VR_DISCRETE_STATE:
    case NUV_VR_DISCRETE_LOCAL:
      return refuse("The FMU does not contain a local string string variable!");
    case NUV_VR_INPUT:
    case NUV_VR_DISCRETE_INPUT:
      return refuse("The FMU does not contain a string input!");
    case NUV_VR_OUTPUT:
    case NUV_VR_DISCRETE_OUTPUT:
      return refuse("The FMU does not contain a string a string output!");
    case NUV_VR_PARAMETER:
    case NUV_VR_TUNABLE: {
      if (!InRange(index, sd->size.nsp)) return refuse(kInvalid);
      const char* stored = sd->p.strings[index] ? sd->p.strings[index] : "";
      // Equal text leaves the flags alone, so the outputs stay readable after a write that changes
      // nothing.
      if (std::strcmp(stored, value) == 0) return fmi2OK;
      // Only the parameter kind is dropped after initialization; a tunable goes on to be stored
      // and raises inputsChanged.
      if (kind == NUV_VR_PARAMETER && !EffectiveInInit(slave->state)) return fmi2OK;
      NUV_SetStringValue(&sd->p, value, static_cast<int32_t>(index), nullptr);
      slave->outputsValid = 0;
      if (kind == NUV_VR_TUNABLE) slave->inputsChanged = 1;
      return fmi2OK;
    }
    default:
      return refuse("");
  }
}

fmi2Status NUV_Fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                           const fmi2Real value[]) {
  return WriteAll(c, vr, nvr, value, "fmi2SetReal", NUV_SetRealByKind);
}

fmi2Status NUV_Fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Integer value[]) {
  return WriteAll(c, vr, nvr, value, "fmi2SetInteger", NUV_SetIntegerByKind);
}

// The value is stored as the integer it is, without reduction to 0 or 1, so writing 2 over 1
// counts as a change.
fmi2Status NUV_Fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                              const fmi2Boolean value[]) {
  return WriteAll(c, vr, nvr, value, "fmi2SetBoolean", NUV_SetIntegerByKind);
}

fmi2Status NUV_Fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                             const fmi2String value[]) {
  return WriteAll(c, vr, nvr, value, "fmi2SetString", NUV_SetStringByKind);
}

// A refused entry costs a warning and not the call: the loop goes on, accepted entries take
// effect, and the state is left alone. Only an unknown component or null arrays stop it before the
// first entry.
fmi2Status NUV_Fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                           size_t nvr, const fmi2Integer order[],
                                           const fmi2Real value[]) {
  NUV_Fmi2Instance* instance = InstanceOf(c);
  if (!instance) return fmi2Fatal;
  if (nvr > 0 && (!vr || !order || !value)) {
    NUV_Fmi2Log(
        instance, fmi2Error, kError,
        "Error in fmi2SetRealInputDerivatives(): The value reference, order or value array is null.");
    return fmi2Error;
  }
  NUV_CoSimSlave* slave = instance->slave;
  const int32_t nru = slave->solver->sd.size.nru;
  fmi2Status result = fmi2OK;
  for (size_t i = 0; i < nvr; ++i) {
    uint32_t kind = 0, index = 0;
    NUV_DecodeValueReference(instance, vr[i], &kind, &index);
    const int32_t k = order[i];
    if (kind == NUV_VR_INPUT && InRange(index, nru) && k >= 0 && k <= 2) {
      // Order 0 is allowed and sets the value itself, in the same vector that a real input write
      // uses. Orders 1 and 2 go to their own vectors.
      N_VGetArrayPointer(slave->inputDerivatives[k])[index] = value[i];
      continue;
    }
    // Later tests overwrite earlier ones, so one reason is reported, and a bad order wins over a
    // bad reference: order -1 on an unknown input is reported as negative.
    const char* reason = "";
    if (kind != NUV_VR_INPUT) reason = "ValueReference is not real continuous input.\n";
    if (!InRange(index, nru)) reason = "ValueReference is unknown.\n";
    if (k > 2) reason = "Order is greater 2.\n";
    if (k < 0) reason = "Order is negative.\n";
    NUV_Fmi2Log(instance, fmi2Warning, "Warning",
                "fmiSetRealInputDerivatives(): %s fmiValueReference = %u", reason, vr[i]);
    result = fmi2Warning;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Input extrapolation

int32_t NUV_ExtrapolateInputs(NUV_SolverInstance* si, double time, NUV_ValueSet*) {
  const int32_t nru = si->sd.size.nru;
  if (nru <= 0) return 0;
  auto* instance = static_cast<NUV_Fmi2Instance*>(si->component);
  NUV_CoSimSlave* slave = instance ? instance->slave : nullptr;
  if (!slave) return 0;
  // The same time may be asked for repeatedly, so the sum is reused while it is valid. The
  // comparison is exact, and any other time computes it anew.
  if (time == slave->lastExtrapolationTime && slave->extrapolationValid) return 0;
  // Makes the vector use the model's input array as its data, so the values written below are
  // visible through both without copying.
  N_VSetArrayPointer(si->sd.u.reals, slave->inputView);
  double* u = si->sd.u.reals;
  const double dt = time - slave->communicationTime;
  // The terms of a Taylor series around the last communication time. With value 1, first
  // derivative 2, second derivative 4 and dt = 0.1, the input is 1 + 0.2 + 0.005 * 4 = 1.22.
  const double coefficients[3] = {1.0, dt, 0.5 * (dt * dt)};
  // The orders are added up one after another, so what an earlier time left behind must be cleared
  // first.
  for (int32_t i = 0; i < nru; ++i) u[i] = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double* d = N_VGetArrayPointer(slave->inputDerivatives[k]);
    const double ck = coefficients[k];
    for (int32_t i = 0; i < nru; ++i) u[i] += ck * d[i];
  }
  // Time and flag belong together: the check at the top trusts the stored inputs only when both
  // agree.
  slave->lastExtrapolationTime = time;
  slave->extrapolationValid = 1;
  return 0;
}
