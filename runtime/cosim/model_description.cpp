/*
 * Builds the FMI 2.0 model description by creating and setting up the real system and reading its
 * names, parameters and options. Every variable goes into one list, whose order matters: the
 * position, counted from 1, is the index by which the model structure and the derivatives refer to
 * it. The finished list is rendered twice, first to compute the GUID and then with the GUID in
 * place.
 */
#include "model_description.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "cosim_unit.h"
#include "global_params.h"
#include "kormessage.h"
#include "set_parameter.h"
#include "simoptions.h"
#include "system_setup.h"
#include "system_state.h"
#include "text_convert.h"
#include "value_access.h"
#include "model_description_text.h"

namespace {

using fmi2text::Escaped;
using fmi2text::Number;
using fmi2text::StructuredComponent;

// One scalar variable of the document.
struct Variable {
  std::string name;
  // Need only be unique together with the type: a Real and an Integer variable may share a
  // reference.
  fmi2ValueReference reference;
  const char* causality;  // "input", "output", "local", "parameter"
  const char* variability;
  const char* initial;  // null: none
  const char* type;     // "Real", "Integer", "String"
  std::string start;    // "" for none
  std::string description;
  // The index counts positions in the whole variable list, not among the states alone. Since it
  // starts at 1, 0 is free to mean that the variable is not a derivative.
  int derivativeOf = 0;  // 1-based index of the state, for derivatives
};

// Gives an empty string for null text and also when the conversion returns nothing. The converted
// buffer belongs to this function, which frees it after copying.
std::string FromLatin1(const char* text) {
  char* utf8 = Latin1ToUtf8(text ? text : "");
  std::string out = utf8 ? utf8 : "";
  std::free(utf8);
  return out;
}

// The fallback is used when the whole name table is missing as well as when a single entry is
// null.
std::string NameOr(const char* const* names, int i, const std::string& fallback) {
  return names && names[i] ? std::string(names[i]) : fallback;
}

// Only the error stream of the setup reaches the build log.
int ErrorsToStderr(FILE* stream, const char* format, va_list args) {
  // Messages for other streams are dropped and reported as 0 characters printed.
  if (stream != stderr) return 0;
  return std::vfprintf(stderr, format, args);
}

// Two FNV-1a digests of the document make its GUID.
std::string GuidOf(const std::string& text) {
  // The same text gives the same GUID on each build. The second digest differs in its start value
  // and in the constant added per byte, so the two halves do not simply repeat each other.
  uint64_t a = 14695981039346656037ull;
  uint64_t b = 1099511628211ull ^ 0x9E3779B97F4A7C15ull;
  // Reading the bytes as unsigned keeps those above 127 from being sign-extended into the upper
  // bits of the digest.
  for (unsigned char ch : text) {
    a = (a ^ ch) * 1099511628211ull;
    b = (b ^ ch) * 1099511628211ull + 0x632BE59BD9B4E019ull;
  }
  // The first digest fills 8+4+4 hex digits and the second 4+12. With four hyphens and two braces
  // that makes 38 characters, which fit with the terminator.
  char guid[40];
  std::snprintf(guid, sizeof guid, "{%08x-%04x-%04x-%04x-%012llx}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return guid;
}

// The position in the parameter set becomes the index in the value reference, so a skipped entry
// leaves a gap and the later ones keep their numbers.
void AddParameters(std::vector<Variable>* list, const ModelStaticDataRecord& data) {
  ParamSet* set = data.parameters;
  for (int i = 0; i < set->paramInfosSize; ++i) {
    int submodel = set->paramInfos[i].submodelIndex;
    const char* owner =
        set->submodelNames && submodel >= 0 ? set->submodelNames[submodel] : nullptr;
    // An unnamed parameter 4 of a submodel called tank becomes tank.parameter_4; without an owner
    // it becomes model.parameter_4. The type starts as Real and is replaced below for the other
    // kinds.
    Variable v{
        NameOr(data.parameterNames, i,
               StructuredComponent(owner ? owner : "model") + ".parameter_" + std::to_string(i)),
        ValueReference(kKindParameter, static_cast<uint32_t>(i)),
        "parameter",
        "fixed",
        "exact",
        "Real",
        "",
        ""};
    // Starts at a value that matches no branch, so an entry whose kind is not delivered is left
    // out of the list.
    int kind = -1;
    GetParameterKind(set, i, &kind);
    if (kind == 0) {
      int32_t value = 0;
      GetIntegerParameter(set, i, &value);
      v.type = "Integer";
      v.start = std::to_string(value);
    } else if (kind == 2) {
      char* text = nullptr;
      GetStringParameter(set, i, &text);
      v.type = "String";
      v.start = FromLatin1(text);
    } else if (kind == 1) {
      double value = 0.0;
      GetRealParameter(set, i, &value);
      // A value that is not finite leaves the start text empty, and Document then writes 0 for it.
      v.start = std::isfinite(value) ? Number(value) : "";
    } else {
      continue;
    }
    list->push_back(std::move(v));
  }
}

// Numeric and text parameters are both counted from 0, so the first of each has the same
// reference; the types Real and String tell them apart.
void AddGlobalParameters(std::vector<Variable>* list) {
  int n = 0;
  const char* const* names = GetNumericGlobalParamNames(&n);
  const double* values = GetNumericGlobalParamValues(&n);
  for (int i = 0; i < n; ++i)
    list->push_back({"globals." + StructuredComponent(FromLatin1(names[i])),
                     ValueReference(kKindGlobalParameter, i), "parameter", "fixed", "exact", "Real",
                     std::isfinite(values[i]) ? Number(values[i]) : "", ""});
  int m = 0;
  const char* const* textNames = GetTextGlobalParamNames(&m);
  const char* const* texts = GetTextGlobalParamValues(&m);
  for (int i = 0; i < m; ++i)
    list->push_back({"globals." + StructuredComponent(FromLatin1(textNames[i])),
                     ValueReference(kKindGlobalParameter, i), "parameter", "fixed", "exact",
                     "String", FromLatin1(texts ? texts[i] : nullptr), ""});
}

// The position in each table is the index in the value reference, so the order of the entries must
// not change. The first four integers, for example, are those that leaving initialisation mode
// passes as the error type and option words 1 to 3.
void AddSolverSettings(std::vector<Variable>* list, const SimOptions& o) {
  const struct {
    const char* name;
    double value;
  } reals[] = {{"maxStep", o.maxStep}, {"tolerance", o.tolerance}, {"fixedStep", o.fixedStepSize}};
  for (int i = 0; i < 3; ++i)
    list->push_back({std::string("solver.") + reals[i].name, ValueReference(kKindSolverSetting, i),
                     "parameter", "fixed", "exact", "Real", Number(reals[i].value), ""});
  const struct {
    const char* name;
    int32_t value;
  } integers[] = {{"errorTestType", o.errorType},
                  {"optionWord1", o.messageMode},
                  {"optionWord2", o.outputAtDiscontinuities},
                  {"runStatistics", o.runStatistics},
                  {"flags", o.runType},
                  {"optionWord5", o.maxStepFromPrint},
                  {"fixedStepOrder", o.fixedStepOrder}};
  for (int i = 0; i < 7; ++i)
    list->push_back({std::string("solver.") + integers[i].name,
                     ValueReference(kKindSolverSetting, i), "parameter", "fixed", "exact",
                     "Integer", std::to_string(integers[i].value), ""});
}

// Names must be unique: a repeated one gets its value reference appended to its last
// component (inside the quotes of a quoted one, so that the name stays valid).
void MakeNamesUnique(std::vector<Variable>* variables) {
  std::set<std::string> seen;
  for (Variable& v : *variables) {
    if (!seen.insert(v.name).second) {
      // The first holder of a name keeps it. A second x with reference 7 becomes x_7, and a second
      // 'a b' becomes 'a b_7'.
      const std::string suffix = "_" + std::to_string(v.reference);
      if (!v.name.empty() && v.name.back() == '\'')
        v.name.insert(v.name.size() - 1, suffix);
      else
        v.name += suffix;
      // The changed name is recorded too, so that a later variable carrying it by nature is
      // renamed in turn.
      seen.insert(v.name);
    }
  }
}

// Depends on nothing but its arguments, so two calls that differ only in the GUID give documents
// that differ only there.
std::string Document(const CosimUnitDescription& unit, const SimOptions& options,
                     const std::vector<Variable>& variables, const std::string& guid) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<fmiModelDescription\n  fmiVersion=\"2.0\"\n  modelName=\"" + Escaped(unit.identifier) +
         "\"\n";
  xml += "  guid=\"" + guid + "\"\n";
  xml += "  description=\"" + Escaped(unit.description ? unit.description : "") + "\"\n";
  xml += "  generationTool=\"modelling-tool co-simulation layer\"\n";
  xml += "  variableNamingConvention=\"structured\"\n  numberOfEventIndicators=\"0\">\n";
  xml += "  <CoSimulation\n    modelIdentifier=\"" + Escaped(unit.identifier) + "\"\n";
  xml += "    needsExecutionTool=\"false\"\n    canHandleVariableCommunicationStepSize=\"true\"\n";
  xml += "    canInterpolateInputs=\"false\"\n    maxOutputDerivativeOrder=\"0\"\n";
  xml += "    canRunAsynchronuously=\"false\"\n";
  // The generated model's data are single copies in the process.
  xml += "    canBeInstantiatedOnlyOncePerProcess=\"true\"\n";
  xml += "    canNotUseMemoryManagementFunctions=\"true\"\n";
  xml += "    canGetAndSetFMUstate=\"false\"\n    canSerializeFMUstate=\"false\"\n";
  xml += "    providesDirectionalDerivative=\"true\"/>\n";
  xml += "  <LogCategories>\n";
  for (const char* category : {"error", "warning", "debug", "stepping", "model"})
    xml += std::string("    <Category name=\"") + category + "\"/>\n";
  xml += "  </LogCategories>\n";
  // The default step size offered to the master is the print interval, not a solver step.
  xml += "  <DefaultExperiment startTime=\"" + Number(options.startTime) + "\" stopTime=\"" +
         Number(options.finalTime) + "\" tolerance=\"" + Number(options.tolerance) +
         "\" stepSize=\"" + Number(options.printInterval) + "\"/>\n";
  xml += "  <ModelVariables>\n";
  std::vector<size_t> outputs, states, derivatives;
  for (size_t i = 0; i < variables.size(); ++i) {
    const Variable& v = variables[i];
    // The kind is decoded from the reference, so the groups below follow from the list itself.
    // Indices are stored counted from 1, as the model structure expects.
    int kind = DecodeValueReference(v.reference).kind;
    if (kind == kKindOutput) outputs.push_back(i + 1);
    if (kind == kKindState) states.push_back(i + 1);
    if (kind == kKindDerivative) derivatives.push_back(i + 1);
    xml += "    <ScalarVariable name=\"" + Escaped(v.name) + "\" valueReference=\"" +
           std::to_string(v.reference) + "\"";
    if (!v.description.empty()) xml += " description=\"" + Escaped(v.description) + "\"";
    xml += std::string(" causality=\"") + v.causality + "\" variability=\"" + v.variability + "\"";
    if (v.initial) xml += std::string(" initial=\"") + v.initial + "\"";
    xml += std::string(">\n      <") + v.type;
    // FMI wants a start value for inputs and for variables with an exact initial value. An empty
    // one is written as 0 for numbers, while a String keeps its empty text.
    if (!v.start.empty() || (v.initial && std::string(v.initial) == "exact") ||
        std::string(v.causality) == "input")
      xml += " start=\"" +
             Escaped(v.start.empty() && std::string(v.type) != "String" ? "0" : v.start) + "\"";
    if (v.derivativeOf) xml += " derivative=\"" + std::to_string(v.derivativeOf) + "\"";
    xml += "/>\n    </ScalarVariable>\n";
  }
  xml += "  </ModelVariables>\n  <ModelStructure>\n    <Outputs>\n";
  for (size_t i : outputs) xml += "      <Unknown index=\"" + std::to_string(i) + "\"/>\n";
  xml += "    </Outputs>\n    <Derivatives>\n";
  for (size_t i : derivatives) xml += "      <Unknown index=\"" + std::to_string(i) + "\"/>\n";
  xml += "    </Derivatives>\n    <InitialUnknowns>\n";
  // The list is laid out as outputs, states, derivatives, so joining the groups in this order
  // keeps the indices ascending.
  std::vector<size_t> initial = outputs;
  initial.insert(initial.end(), states.begin(), states.end());
  initial.insert(initial.end(), derivatives.begin(), derivatives.end());
  for (size_t i : initial) xml += "      <Unknown index=\"" + std::to_string(i) + "\"/>\n";
  xml += "    </InitialUnknowns>\n  </ModelStructure>\n</fmiModelDescription>\n";
  return xml;
}

}  // namespace

// Returns an empty string on failure and, if error is given, puts the reason there. While it runs,
// the process-wide print callback is replaced by one that passes on errors only.
std::string BuildCosimModelDescription(std::string* error) {
  const CosimUnitDescription& unit = CosimUnit();
  PrintCallback previous = GetPrintCallback();
  SetPrintCallback(ErrorsToStderr);
  GlobalSystem* system = nullptr;
  std::string xml;
  if (CreateModelSystem(&system) != kSystemOk) {
    if (error) *error = "the system cannot be created";
  } else if (SetupModelSystem(system, 1) != kSystemOk) {
    if (error) *error = "the model cannot be set up";
  } else {
    const ModelStaticDataRecord& data = *unit.data;
    std::vector<Variable> variables;
    // The order of these groups fixes the indices: inputs, outputs, states, derivatives, model
    // variables, and then the parameters and settings.
    for (int i = 0; i < unit.inputs; ++i)
      variables.push_back({NameOr(unit.inputNames, i, "input_" + std::to_string(i)),
                           ValueReference(kKindInput, i), "input", "continuous", nullptr, "Real",
                           "0", ""});
    for (int i = 0; i < unit.outputs; ++i)
      variables.push_back({NameOr(unit.outputNames, i, "output_" + std::to_string(i)),
                           ValueReference(kKindOutput, i), "output", "continuous", "calculated",
                           "Real", "", ""});
    // With 2 inputs and 1 output the list holds 3 entries, so state_0 has index 4 and der(state_1)
    // refers to index 5.
    size_t firstState = variables.size() + 1;
    for (int i = 0; i < unit.unknowns; ++i)
      variables.push_back({"state_" + std::to_string(i), ValueReference(kKindState, i), "local",
                           "continuous", "calculated", "Real", "", ""});
    for (int i = 0; i < unit.unknowns; ++i) {
      Variable v{"der(state_" + std::to_string(i) + ")",
                 ValueReference(kKindDerivative, i),
                 "local",
                 "continuous",
                 "calculated",
                 "Real",
                 "",
                 ""};
      v.derivativeOf = static_cast<int>(firstState) + i;
      variables.push_back(std::move(v));
    }
    for (int i = 0; i < unit.variables; ++i) {
      const char* description =
          data.descriptions && i < data.descriptionCount ? data.descriptions[i] : nullptr;
      variables.push_back({NameOr(data.variableNames, i, "variable_" + std::to_string(i)),
                           ValueReference(kKindVariable, i), "local", "continuous", "calculated",
                           "Real", "", FromLatin1(description)});
    }
    AddParameters(&variables, data);
    // The getters for the global parameters take no system argument, so this system is made the
    // current one before they are called.
    SetGlobalSystem(system);
    AddGlobalParameters(&variables);
    AddSolverSettings(&variables, *system->simOptions);
    SimOptions options = *system->simOptions;
    // Waits until all groups are in the list, so that names are compared across groups, and comes
    // before both renderings so that the GUID covers the final names.
    MakeNamesUnique(&variables);
    // The GUID cannot be part of the text it is computed from, so the digest is taken over a
    // rendering with that field empty.
    std::string body = Document(unit, options, variables, "");
    xml = Document(unit, options, variables, GuidOf(body));
  }
  // Also reached after a failed setup, when a system exists and must be released; after a failed
  // creation the pointer may still be null.
  if (system) {
    TerminateModelSystem(system);
    DestroyModelSystem(&system);
  }
  SetPrintCallback(previous);
  return xml;
}
