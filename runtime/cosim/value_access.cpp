/*
 * Serves typed reads and writes of numbered values for a co-simulation instance, covering
 * variables, inputs, outputs, parameters, solver settings, globals, states and derivatives. The
 * real, integer and string calls look up the live instance and hand a small body to
 * ForEachReference, which decodes each reference, runs the body and turns its Access result into a
 * log line and a status. Which kinds a call serves is decided by its ExportLines table as well as
 * by the switch in its body, so the two must be changed together. The string getter also fills a
 * pool owned by the instance, which its next call releases. The Boolean calls stand apart and
 * transfer no values.
 */
#include "value_access.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "component_instance.h"
#include "global_params.h"
#include "korsystem.h"
#include "parameter_ops.h"
#include "system_state.h"
#include "text_convert.h"

namespace {

// Outcome of one body call. kDone lets the loop go on to the next reference, while the other
// results log one error line and end the whole call with fmi2Error.
enum class Access { kDone, kNotServed, kBadIndex, kFailed, kInvalidText };

// The lines of one kind in one export. A null wrongIndex marks a kind the export does
// not serve; an empty one sends the export's general message.
struct KindLines {
  const char* wrongIndex;
  const char* value;
  const char* nan;      // real values only
  const char* failure;  // a store that failed; null: the wrong-index line
};

// Texts for one export. The kinds array is indexed directly by the decoded kind, so its eight
// entries must stay in the order of the kKind constants, from 0 for a variable to 7 for a
// derivative. Swapping two entries would both mislabel log lines and change which kinds are
// served.
struct ExportLines {
  const char* name;
  const char* general;
  const char* summary;
  KindLines kinds[8];
};

// Only the null wrongIndex matters here: ForEachReference tests it before calling the body, so the
// other null texts are never used as formats.
constexpr KindLines kNotServed = {nullptr, nullptr, nullptr, nullptr};

// The value formats take the model prefix, the reference, the value and the index in that order,
// and the NaN formats leave the value out. LogValue passes its arguments to match, so a changed
// placeholder needs the same change there. Variables have an empty wrong-index text because their
// bad indices are reported with the general line, which has no place for an index.
constexpr ExportLines kGetRealLines = {
    "fmi2GetReal",
    "%sfmi2GetReal called with a wrong value reference (%d)",
    "%sfmi2GetReal called at t= %25.18e with %d value(s)",
    {{"", "%sfmi2GetReal, #r%d# = %f (internal variable %d)",
      "%sfmi2GetReal, #r%d# = NaN (internal variable %d)", nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for input %d",
      "%sfmi2GetReal, #r%d# = %f (input variable %d)",
      "%sfmi2GetReal, #r%d# = NaN (input variable %d)", nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for output %d",
      "%sfmi2GetReal, #r%d# = %f (output variable %d)",
      "%sfmi2GetReal, #r%d# = NaN (output variable %d)", nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for parameter %d",
      "%sfmi2GetReal, #r%d# = %f (parameter %d)", "%sfmi2GetReal, #r%d# = NaN (parameter %d)",
      nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for solver setting %d",
      "%sfmi2GetReal, #r%d# = %f (real solver setting %d)",
      "%sfmi2GetReal, #r%d# = NaN (real solver setting %d)", nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for global parameter %d",
      "%sfmi2GetReal, #r%d# = %f (real or integer global parameter %d)",
      "%sfmi2GetReal, #r%d# = NaN (real or integer global parameter %d)", nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for state variable %d",
      "%sfmi2GetReal, #r%d# = %f (state variable %d)",
      "%sfmi2GetReal, #r%d# = NaN (state variable %d)", nullptr},
     {"%sfmi2GetReal called with a wrong value reference (%d) for state variable derivative %d",
      "%sfmi2GetReal, #r%d# = %f (state variable derivative %d)",
      "%sfmi2GetReal, #r%d# = NaN (state variable derivative %d)", nullptr}}};

// Variables, outputs, states and state derivatives are read-only through this call, so their
// entries are kNotServed and a write to them gets the general line. Solver settings and global
// parameters carry a failure text because their index can be good while the value is still
// refused.
constexpr ExportLines kSetRealLines = {
    "fmi2SetReal",
    "%sfmi2SetReal called with a wrong value reference (%d)",
    "%sfmi2SetReal called at t= %25.18e with %d value(s)",
    {kNotServed,
     {"%sfmi2SetReal called with a wrong value reference (%d) for input %d",
      "%sfmi2SetReal, #r%d# = %f (input variable %d)",
      "%sfmi2SetReal, #r%d# = NaN (input variable %d)", nullptr},
     kNotServed,
     {"%sfmi2SetReal called with a wrong value reference (%d) for parameter %d",
      "%sfmi2SetReal, #r%d# = %f (parameter %d)", "%sfmi2SetReal, #r%d# = NaN (parameter %d)",
      nullptr},
     {"%sfmi2SetReal called with a wrong value reference (%d) for solver setting %d",
      "%sfmi2SetReal, #r%d# = %f (real solver setting %d)",
      "%sfmi2SetReal, #r%d# = NaN (real solver setting %d)",
      "%sfmi2SetReal: the value of #r%d# is refused: real solver setting %d must be a finite "
      "number above 0"},
     {"%sfmi2SetReal called with a wrong value reference (%d) for global parameter %d",
      "%sfmi2SetReal, #r%d# = %f (real or integer global parameter %d)",
      "%sfmi2SetReal, #r%d# = NaN (real or integer global parameter %d)",
      "%sfmi2SetReal: cannot set the value of #r%d# (real or integer global parameter %d)"},
     kNotServed,
     kNotServed}};

// The value formats print with %d and have no NaN text, since the integer overload of LogValue
// never looks for one. Global parameters are stored as reals, which is why the line speaks of a
// real or integer one.
constexpr ExportLines kGetIntegerLines = {
    "fmi2GetInteger",
    "%sfmi2GetInteger called with a wrong value reference (%d)",
    "%sfmi2GetInteger called at t= %25.18e with %d value(s)",
    {kNotServed,
     kNotServed,
     kNotServed,
     {"%sfmi2GetInteger called with a wrong value reference (%d) for parameter %d",
      "%sfmi2GetInteger, #i%d# = %d (parameter %d)", nullptr, nullptr},
     {"%sfmi2GetInteger called with a wrong value reference (%d) for solver setting %d",
      "%sfmi2GetInteger, #i%d# = %d (integer solver setting %d)", nullptr, nullptr},
     {"%sfmi2GetInteger called with a wrong value reference (%d) for global parameter %d",
      "%sfmi2GetInteger, #i%d# = %d (real or integer global parameter %d)", nullptr, nullptr},
     kNotServed,
     kNotServed}};

constexpr ExportLines kSetIntegerLines = {
    "fmi2SetInteger",
    "%sfmi2SetInteger called with a wrong value reference (%d)",
    "%sfmi2SetInteger called at t= %25.18e with %d value(s)",
    {kNotServed,
     kNotServed,
     kNotServed,
     {"%sfmi2SetInteger called with a wrong value reference (%d) for parameter %d",
      "%sfmi2SetInteger, #i%d# = %d (parameter %d)", nullptr, nullptr},
     {"%sfmi2Integer called with a wrong value reference (%d) for solver setting %d",
      "%sfmi2SetInteger, #i%d# = %d (integer solver setting %d)", nullptr,
      "%sfmi2SetInteger: the value of #i%d# is refused: integer solver setting %d, the fixed-step "
      "order, must be 1 to 4"},
     {"%sfmi2SetInteger called with a wrong value reference (%d) for global parameter %d",
      "%sfmi2SetInteger, #i%d# = %d (real or integer global parameter %d)", nullptr,
      "%sfmi2SetInteger: cannot set the value of #i%d# (real or integer global parameter %d)"},
     kNotServed,
     kNotServed}};

// Solver settings have no text form and are not served here. With no failure texts, a failed copy
// of a text falls back to the wrong-index line of its kind.
constexpr ExportLines kGetStringLines = {
    "fmi2GetString",
    "%sfmi2GetString called with a wrong value reference (%d)",
    "%sfmi2GetString called at t= %25.18e with %d value(s)",
    {kNotServed,
     kNotServed,
     kNotServed,
     {"%sfmi2GetString called with a wrong value reference (%d) for parameter %d",
      "%sfmi2GetString, #s%d# = \"%s\" (text parameter %d)", nullptr, nullptr},
     kNotServed,
     {"%sfmi2GetString called with a wrong value reference (%d) for global parameter %d",
      "%sfmi2GetString, #s%d# = \"%s\" (text global parameter %d)", nullptr, nullptr},
     kNotServed,
     kNotServed}};

constexpr ExportLines kSetStringLines = {
    "fmi2SetString",
    "%sfmi2SetString called with a wrong value reference (%d)",
    "%sfmi2SetString called at t= %25.18e with %d value(s)",
    {kNotServed,
     kNotServed,
     kNotServed,
     {"%sfmi2SetString called with a wrong value reference (%d) for parameter %d",
      "%sfmi2SetString, #s%d# = \"%s\" (text parameter %d)", nullptr, nullptr},
     kNotServed,
     {"%sfmi2SetString called with a wrong value reference (%d) for text global parameter %d",
      "%sfmi2SetString, #s%d# = \"%s\" (text global parameter %d)", nullptr,
      "%sfmi2SetString: cannot set the value of #s%d# (text global parameter %d)"},
     kNotServed,
     kNotServed}};

// Kept outside the tables because it applies to parameters and global parameters alike and takes
// only the prefix and the reference.
constexpr const char* kInvalidTextLine =
    "%sfmi2SetString: the value of #s%d# is not valid UTF-8 and was not stored";

// The log formats use %d, which needs an int argument. A reference with bit 31 set therefore shows
// as a negative number, for example 0x80000000 as -2147483648.
int AsInt(uint32_t value) { return static_cast<int>(value); }

void LogValue(const ComponentInstance* instance, const KindLines& lines, fmi2ValueReference vr,
              double value, uint32_t index) {
  // NaN has its own line, so the log does not depend on how the C library prints it with %f. That
  // format has one placeholder fewer, which is why the value is not passed.
  if (std::isnan(value))
    CosimLog(instance, fmi2OK, "debug", lines.nan, ModelIdentifier(), AsInt(vr), AsInt(index));
  else
    CosimLog(instance, fmi2OK, "debug", lines.value, ModelIdentifier(), AsInt(vr), value,
             AsInt(index));
}
void LogValue(const ComponentInstance* instance, const KindLines& lines, fmi2ValueReference vr,
              int32_t value, uint32_t index) {
  CosimLog(instance, fmi2OK, "debug", lines.value, ModelIdentifier(), AsInt(vr), value,
           AsInt(index));
}
void LogValue(const ComponentInstance* instance, const KindLines& lines, fmi2ValueReference vr,
              const char* value, uint32_t index) {
  // A null text is logged as an empty one, because passing null to %s is undefined.
  CosimLog(instance, fmi2OK, "debug", lines.value, ModelIdentifier(), AsInt(vr), value ? value : "",
           AsInt(index));
}

// The global-parameter arrays of the instance's system, limited to the counts taken at
// instantiation. Fetched at each use: a later declaration may move the runtime's arrays.
struct GlobalArrays {
  const char* const* numericNames = nullptr;
  const double* numericValues = nullptr;
  int numericCount = 0;
  const char* const* textNames = nullptr;
  const char* const* textValues = nullptr;
  int textCount = 0;
};

// Builds a fresh view on each call. The pointers belong to the runtime and should be used at once,
// not kept across calls that may declare more global parameters.
GlobalArrays CurrentGlobals(const ComponentInstance* instance) {
  // The getters below take no system argument, so the instance's own system has to be selected
  // first; otherwise they could answer for another instance.
  SetGlobalSystem(instance->system);
  GlobalArrays g;
  int n = 0;
  g.numericNames = GetNumericGlobalParamNames(&n);
  g.numericValues = GetNumericGlobalParamValues(&n);
  // The smaller count wins. If 5 numeric globals exist now but 3 were counted at instantiation,
  // only indices 0 to 2 can be reached; if the runtime now reports fewer, the lower number
  // protects the array access.
  g.numericCount = std::min(n, static_cast<int>(instance->numericGlobalCount));
  int m = 0;
  g.textNames = GetTextGlobalParamNames(&m);
  g.textValues = GetTextGlobalParamValues(&m);
  g.textCount = std::min(m, static_cast<int>(instance->textGlobalCount));
  return g;
}

// The count is tested for being positive before the cast, since a negative count turned unsigned
// would be huge and let nearly any index pass. With count 3, indices 0 to 2 pass; with count 0,
// none does.
bool InRange(uint32_t index, int32_t count) {
  return count > 0 && index < static_cast<uint32_t>(count);
}

// The common course of the six typed exports. body(position, reference, value) reads or
// writes one value; T is the type the debug line shows.
template <class T, class Body>
fmi2Status ForEachReference(ComponentInstance* instance, const ExportLines& lines,
                            const fmi2ValueReference vr[], size_t n, bool haveValues, Body&& body) {
  const char* id = ModelIdentifier();
  // Null arrays are allowed when n is 0, as nothing is then read from them. With n above 0 the
  // call fails here, before any value is touched.
  if (n > 0 && (!vr || !haveValues)) {
    CosimLog(instance, fmi2Error, "error", "%s%s called with a null array", id, lines.name);
    return fmi2Error;
  }
  // The loop stops at the first bad reference and undoes nothing. If the third of five fails, the
  // first two values remain read or stored and the last two are not attempted.
  return GuardedExport(instance, lines.name, fmi2Error, [&] {
    for (size_t i = 0; i < n; ++i) {
      DecodedReference d = DecodeValueReference(vr[i]);
      // The decoder masks the kind to three bits, so it is 0 to 7 and cannot run past the eight
      // entries, even for a wrong reference.
      const KindLines& kind = lines.kinds[d.kind];
      Access access = Access::kNotServed;
      // Value-initialised, so it is 0 or null until the body sets it. The body must fill it before
      // returning kDone, because it is what the debug line prints.
      T shown{};
      // The body runs only for a reference without the wrong mark and a kind the table serves;
      // otherwise access keeps kNotServed and the general line is sent.
      if (!d.wrong && kind.wrongIndex) access = body(i, d, shown);
      switch (access) {
        case Access::kDone:
          break;
        case Access::kNotServed:
          CosimLog(instance, fmi2Error, "error", lines.general, id, AsInt(vr[i]));
          return fmi2Error;
        case Access::kBadIndex:
        case Access::kFailed: {
          // The failure text is used only for kFailed and only if the kind has one. A bad index
          // always takes the wrong-index text.
          const char* line =
              access == Access::kFailed && kind.failure ? kind.failure : kind.wrongIndex;
          // An empty text selects the general line, which takes no index, so the two calls pass
          // different argument counts. This is the path of a variable index out of range in
          // CosimGetReal.
          if (*line)
            CosimLog(instance, fmi2Error, "error", line, id, AsInt(vr[i]), AsInt(d.index));
          else
            CosimLog(instance, fmi2Error, "error", lines.general, id, AsInt(vr[i]));
          return fmi2Error;
        }
        case Access::kInvalidText:
          CosimLog(instance, fmi2Error, "error", kInvalidTextLine, id, AsInt(vr[i]));
          return fmi2Error;
      }
      // Runs after the body has succeeded, so a logged value is one that was read or accepted. For
      // a setter it is the value the caller passed, not one read back.
      if (instance->loggingOn) LogValue(instance, kind, vr[i], shown, d.index);
    }
    // The summary comes last and only when all references succeeded; a call with n equal to 0 logs
    // just this line.
    if (instance->loggingOn)
      CosimLog(instance, fmi2OK, "debug", lines.summary, id, instance->lastTime,
               static_cast<int>(n));
    return fmi2OK;
  });
}

// Truncated toward zero; values no int holds are clipped, NaN gives 0.
int32_t TruncateToInteger(double value) {
  // NaN must be handled first, since it fails both comparisons below and would reach the cast,
  // where converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  // Clipping comes before the cast because converting a double outside the int range is undefined.
  // So 3e9 gives 2147483647, while -2.9 passes both tests and becomes -2.
  if (value >= 2147483647.0) return 2147483647;
  // The lowest int is written as a difference because 2147483648 does not fit an int as a literal.
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

// A new UTF-8 copy of a runtime text for the string pool ("" for a text not yet set).
char* PoolText(const char* latin1) { return Latin1ToUtf8(latin1 ? latin1 : ""); }

// Deleter for a unique_ptr holding text that must go back through std::free, not delete.
struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

// Splits a reference without judging the index. For example, 0x28000003 gives kind 5 and index 3,
// a global parameter.
DecodedReference DecodeValueReference(fmi2ValueReference reference) {
  DecodedReference d{};
  d.wrong = (reference & 0x80000000u) != 0;
  d.kind = static_cast<int>((reference >> 27) & 7u);
  // Only the kind bits are cleared, so bit 30 stays in the index and makes it at least 1073741824,
  // which the range tests then refuse. Once references with bit 31 are turned away, the index also
  // fits an int without becoming negative.
  d.index = reference & ~(7u << 27);
  return d;
}

// Strings handed out by an earlier CosimGetString end here, so a caller must copy what it wants to
// keep before asking again.
int RenewStringPool(ComponentInstance* instance, uint64_t count) {
  for (uint64_t i = 0; i < instance->stringPoolSize; ++i) std::free(instance->stringPool[i]);
  std::free(instance->stringPool);
  // The pool is left null with size 0 before the new allocation. If that fails, the instance holds
  // a consistent empty pool and a later call does not free the old texts twice.
  instance->stringPool = nullptr;
  instance->stringPoolSize = 0;
  if (count == 0) return 0;
  // Zeroed entries matter: when a read stops halfway, the unused slots stay null and can be passed
  // to std::free on the next renewal.
  instance->stringPool = static_cast<char**>(std::calloc(count, sizeof(char*)));
  if (!instance->stringPool) return 3;
  instance->stringPoolSize = count;
  return 0;
}

// Serves all eight kinds. Variables, inputs, outputs, settings, globals and states are read
// straight from arrays after a range test, while a parameter is fetched by the system function,
// which reports a bad index through its status.
fmi2Status CosimGetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                        fmi2Real value[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  GlobalSystem* system = instance->system;
  return ForEachReference<double>(
      instance, kGetRealLines, vr, n, value != nullptr,
      [&](size_t i, const DecodedReference& d, double& shown) {
        uint32_t k = d.index;
        switch (d.kind) {
          case kKindVariable:
            if (!InRange(k, system->nVars)) return Access::kBadIndex;
            shown = system->v[k];
            break;
          case kKindInput:
            if (!InRange(k, instance->inputCount)) return Access::kBadIndex;
            shown = instance->inputs[k];
            break;
          case kKindOutput:
            if (!InRange(k, instance->outputCount)) return Access::kBadIndex;
            shown = instance->outputs[k];
            break;
          case kKindParameter: {
            int index = static_cast<int>(k);
            if (GetModelRealParameters(system, 1, &index, &shown) != kSystemOk)
              return Access::kBadIndex;
            break;
          }
          case kKindSolverSetting:
            // There are three real settings, so indices 0 to 2 are valid.
            if (!InRange(k, 3)) return Access::kBadIndex;
            shown = instance->realSettings[k];
            break;
          case kKindGlobalParameter: {
            GlobalArrays g = CurrentGlobals(instance);
            if (!InRange(k, g.numericCount)) return Access::kBadIndex;
            shown = g.numericValues[k];
            break;
          }
          case kKindState:
            if (!InRange(k, system->nUnknowns)) return Access::kBadIndex;
            shown = system->y[k];
            break;
          // Kinds run from 0 to 7 and the others are handled above, so what arrives here is a
          // state derivative. It shares the count of the states.
          default:
            if (!InRange(k, system->nUnknowns)) return Access::kBadIndex;
            shown = system->ydot[k];
            break;
        }
        // Written only after the lookup succeeded, so the caller's entry for a failing reference
        // is left as it was.
        value[i] = shown;
        return Access::kDone;
      });
}

// Inputs and settings are stored in the instance, whereas parameters and globals go through system
// functions that may refuse them.
fmi2Status CosimSetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                        const fmi2Real value[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  GlobalSystem* system = instance->system;
  return ForEachReference<double>(
      instance, kSetRealLines, vr, n, value != nullptr,
      [&](size_t i, const DecodedReference& d, double& shown) {
        uint32_t k = d.index;
        // Taken before the kind is examined, since the same variable supplies both the stored
        // value and the debug line.
        shown = value[i];
        switch (d.kind) {
          case kKindInput:
            if (!InRange(k, instance->inputCount)) return Access::kBadIndex;
            instance->inputs[k] = shown;
            return Access::kDone;
          case kKindParameter: {
            int index = static_cast<int>(k);
            return SetModelRealParameters(system, 1, &index, &shown) == kSystemOk
                       ? Access::kDone
                       : Access::kBadIndex;
          }
          case kKindSolverSetting:
            if (!InRange(k, 3)) return Access::kBadIndex;
            // The tolerance and the fixed step have no meaning at 0, below or not finite.
            if (k != kRealSettingMaxStep && !IsFinitePositive(shown)) return Access::kFailed;
            instance->realSettings[k] = shown;
            return Access::kDone;
          case kKindGlobalParameter: {
            GlobalArrays g = CurrentGlobals(instance);
            if (!InRange(k, g.numericCount)) return Access::kBadIndex;
            // Globals are set by name rather than by index, so the name is looked up in the same
            // fresh arrays whose count was just checked.
            const char* name = g.numericNames[k];
            return SetModelRealGlobalParameters(system, 1, &name, &shown) == kSystemOk
                       ? Access::kDone
                       : Access::kFailed;
          }
          default:
            return Access::kNotServed;
        }
      });
}

fmi2Status CosimGetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                           fmi2Integer value[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  GlobalSystem* system = instance->system;
  return ForEachReference<int32_t>(
      instance, kGetIntegerLines, vr, n, value != nullptr,
      [&](size_t i, const DecodedReference& d, int32_t& shown) {
        uint32_t k = d.index;
        switch (d.kind) {
          case kKindParameter: {
            int index = static_cast<int>(k);
            if (GetModelIntegerParameters(system, 1, &index, &shown) != kSystemOk)
              return Access::kBadIndex;
            break;
          }
          case kKindSolverSetting:
            // There are seven integer settings, so indices 0 to 6 are valid.
            if (!InRange(k, 7)) return Access::kBadIndex;
            shown = instance->integerSettings[k];
            break;
          case kKindGlobalParameter: {
            GlobalArrays g = CurrentGlobals(instance);
            if (!InRange(k, g.numericCount)) return Access::kBadIndex;
            // Numeric globals are held as doubles, so an integer read drops the fraction: a stored
            // 2.7 is returned as 2.
            shown = TruncateToInteger(g.numericValues[k]);
            break;
          }
          default:
            return Access::kNotServed;
        }
        value[i] = shown;
        return Access::kDone;
      });
}

fmi2Status CosimSetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                           const fmi2Integer value[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  GlobalSystem* system = instance->system;
  return ForEachReference<int32_t>(
      instance, kSetIntegerLines, vr, n, value != nullptr,
      [&](size_t i, const DecodedReference& d, int32_t& shown) {
        uint32_t k = d.index;
        shown = value[i];
        switch (d.kind) {
          case kKindParameter: {
            int index = static_cast<int>(k);
            return SetModelIntegerParameters(system, 1, &index, &shown) == kSystemOk
                       ? Access::kDone
                       : Access::kBadIndex;
          }
          case kKindSolverSetting:
            if (!InRange(k, 7)) return Access::kBadIndex;
            // Only the order setting is limited, and the test precedes the store so a refused
            // order keeps the old one. The other integer settings are stored as given.
            if (k == kIntegerSettingOrder && !IsFixedStepOrder(shown)) return Access::kFailed;
            instance->integerSettings[k] = shown;
            return Access::kDone;
          case kKindGlobalParameter: {
            GlobalArrays g = CurrentGlobals(instance);
            if (!InRange(k, g.numericCount)) return Access::kBadIndex;
            const char* name = g.numericNames[k];
            // An index already found good means a refusal here concerns the value or the parameter
            // itself, hence kFailed and not kBadIndex.
            return SetModelIntegerGlobalParameters(system, 1, &name, &shown) == kSystemOk
                       ? Access::kDone
                       : Access::kFailed;
          }
          default:
            return Access::kNotServed;
        }
      });
}

// Asking for no values succeeds, so a caller that loops over types with empty lists is not
// stopped. Any positive count is an error, and the arrays are never read.
fmi2Status CosimGetBoolean(fmi2Component c, const fmi2ValueReference[], size_t n, fmi2Boolean[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  const char* id = ModelIdentifier();
  if (n > 0) {
    CosimLog(instance, fmi2Error, "error",
             "%sfmi2GetBoolean: called at %f with %d value(s), this is not supported since Verdane "
             "Korvin does not export Boolean scalar variables\n",
             id, instance->lastTime, static_cast<int>(n));
    return fmi2Error;
  }
  if (instance->loggingOn)
    CosimLog(instance, fmi2OK, "debug", "%sfmi2GetBoolean called at t= %25.18e with %d value(s)",
             id, instance->lastTime, 0);
  return fmi2OK;
}

fmi2Status CosimSetBoolean(fmi2Component c, const fmi2ValueReference[], size_t,
                           const fmi2Boolean[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  CosimLog(instance, fmi2Discard, "error", "%sfmi2SetBoolean: not supported\n", ModelIdentifier());
  return fmi2Error;
}

fmi2Status CosimGetString(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                          fmi2String value[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  // The pool is renewed before the arrays are checked, so earlier texts are released even if this
  // call then fails. It gets one slot per reference, which makes stringPool[i] valid throughout
  // the loop.
  if (RenewStringPool(instance, n) != 0) {
    CosimLog(instance, fmi2Error, "error", "%sfmi2GetString: memory allocation failed",
             ModelIdentifier());
    return fmi2Error;
  }
  GlobalSystem* system = instance->system;
  return ForEachReference<const char*>(
      instance, kGetStringLines, vr, n, value != nullptr,
      [&](size_t i, const DecodedReference& d, const char*& shown) {
        uint32_t k = d.index;
        const char* latin1 = nullptr;
        switch (d.kind) {
          case kKindParameter: {
            int index = static_cast<int>(k);
            char* text = nullptr;
            if (GetModelStringParameters(system, 1, &index, &text) != kSystemOk)
              return Access::kBadIndex;
            latin1 = text;
            break;
          }
          case kKindGlobalParameter: {
            GlobalArrays g = CurrentGlobals(instance);
            if (!InRange(k, g.textCount)) return Access::kBadIndex;
            // A missing value array is treated like a text not yet set and gives an empty string.
            latin1 = g.textValues ? g.textValues[k] : nullptr;
            break;
          }
          default:
            return Access::kNotServed;
        }
        char* utf8 = PoolText(latin1);
        if (!utf8) return Access::kFailed;
        // The pool takes ownership of the copy and the caller receives the same pointer, which it
        // must not free. A reference listed twice gets two separate copies.
        instance->stringPool[i] = utf8;
        value[i] = utf8;
        shown = utf8;
        return Access::kDone;
      });
}

fmi2Status CosimSetString(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                          const fmi2String value[]) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  GlobalSystem* system = instance->system;
  return ForEachReference<const char*>(
      instance, kSetStringLines, vr, n, value != nullptr,
      [&](size_t i, const DecodedReference& d, const char*& shown) {
        // Repeats what the table already states, so that the code below can assume one of two
        // kinds and tell them apart with a single test.
        if (d.kind != kKindParameter && d.kind != kKindGlobalParameter) return Access::kNotServed;
        uint32_t k = d.index;
        const char* name = nullptr;
        if (d.kind == kKindGlobalParameter) {
          GlobalArrays g = CurrentGlobals(instance);
          // For a global the index is tested before the text is converted, so a bad index is
          // reported first. A parameter's index is checked only by the setter, after the text has
          // been found valid.
          if (!InRange(k, g.textCount)) return Access::kBadIndex;
          name = g.textNames[k];
        }
        // The log shows the caller's own UTF-8 text, not the Latin-1 copy that is stored.
        shown = value[i];
        // Text that is not valid UTF-8 has no Latin-1 form; it is refused, never stored.
        std::unique_ptr<char, FreeText> latin1(value[i] ? Utf8ToLatin1(value[i]) : nullptr);
        if (!latin1) return Access::kInvalidText;
        const char* text = latin1.get();
        int32_t r = kSystemOk;
        if (d.kind == kKindParameter) {
          int index = static_cast<int>(k);
          r = SetModelStringParameters(system, 1, &index, &text);
        } else {
          r = SetModelTextGlobalParameters(system, 1, &name, &text);
        }
        if (r == kSystemOk) return Access::kDone;
        return d.kind == kKindParameter ? Access::kBadIndex : Access::kFailed;
      });
}
