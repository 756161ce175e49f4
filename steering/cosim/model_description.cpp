// The model description of a steering-type unit from its tables.
#include "nuv_model_description.h"
#include "model_description_text.h"

#include <string>

namespace {

using fmi2text::Escaped;
using fmi2text::Number;

// Turns a unit's constant tables into the XML text of an FMI 2.0 model description. Variables
// collects the variable elements as one string and numbers them as they arrive. The builder adds
// inputs, outputs, parameters and solver settings in that order, then wraps the collected text in
// the header, capability flags and model structure. The number returned for an output is what the
// model structure refers to, so the order of additions fixes those references.
struct Variables {
  std::string xml;
  int count = 0;

  // Returns the 1-based index of the variable in the list.
  int Add(const char* name, const char* description, fmi2ValueReference vr, const char* causality,
          const char* variability, const char* initial, const std::string& typeElement) {
    ++count;
    xml += "    <!-- index " + std::to_string(count) + " -->\n";
    xml += "    <ScalarVariable name=\"" + Escaped(name) + "\" valueReference=\"" +
           std::to_string(vr) + "\"";
    // A null or empty description leaves the attribute out.
    if (description && *description) xml += " description=\"" + Escaped(description) + "\"";
    xml += std::string(" causality=\"") + causality + "\" variability=\"" + variability + "\"";
    // Null omits the attribute: FMI 2.0 allows no initial on an input, and an output then defaults
    // to "calculated".
    if (initial) xml += std::string(" initial=\"") + initial + "\"";
    // The type element goes in unescaped, so callers must pass finished XML.
    xml += ">\n      " + typeElement + "\n    </ScalarVariable>\n";
    return count;
  }
};

// An empty start gives an element without the attribute, as outputs need: Typed("Real", "") yields
// <Real/>. The start text is not escaped here.
std::string Typed(const char* type, const std::string& start) {
  return start.empty() ? std::string("<") + type + "/>"
                       : std::string("<") + type + " start=\"" + start + "\"/>";
}

}  // namespace

// Dereferences the function slots and tables without a check, so both must be set. The variable
// list is built before the header because the model structure needs the finished indexes.
std::string NUV_BuildModelDescription(const NUV_UnitModel& model,
                                      const NUV_ModelDescriptionInfo& info) {
  NUV_ModelSizes s{};
  model.functions->getSizes(&s);
  const NUV_ModelTables& t = *model.tables;
  // Zeroed first because NUV_DefaultSettings leaves outputMask as it finds it.
  NUV_SolverSettings defaults{};
  NUV_DefaultSettings(&defaults);

  Variables v;
  for (int32_t k = 0; t.inputs && k < s.nru; ++k) {
    const NUV_InputEntry& e = t.inputs[k];
    // The reference uses the entry's own index, not its table position: index 3 gives (2 << 28) |
    // 3 = 536870915.
    v.Add(e.name, e.description, NUV_ValueReference(NUV_VR_INPUT, static_cast<uint32_t>(e.index)),
          "input", "continuous", nullptr, Typed("Real", Number(e.start)));
  }
  std::string unknowns;
  for (int32_t k = 0; t.outputs && k < s.nry + s.niy + s.nsy; ++k) {
    const NUV_OutputEntry& e = t.outputs[k];
    const bool real = e.valueType == NUV_TYPE_REAL;
    // Outputs of other types get no variable and use up no list index.
    if (!real && e.valueType != NUV_TYPE_INT) continue;
    const int index = v.Add(e.name, e.description,
                            NUV_ValueReference(real ? NUV_VR_OUTPUT : NUV_VR_DISCRETE_OUTPUT,
                                               static_cast<uint32_t>(e.index)),
                            "output", real ? "continuous" : "discrete", nullptr,
                            Typed(real ? "Real" : "Integer", ""));
    // Uses the position in the whole variable list, not k: after two inputs the first output is 3.
    unknowns += "      <Unknown index=\"" + std::to_string(index) + "\"/>\n";
  }
  // Parameters are numbered per type in table order: Real, Integer, Real get 0, 0, 1. Equal
  // references are fine across types, since FMI reads them per type. Reordering entries of one
  // type changes their references.
  uint32_t realIndex = 0, intIndex = 0, stringIndex = 0;
  for (int32_t k = 0; t.parameters && k < s.nrp + s.nip + s.nsp; ++k) {
    const NUV_ParameterEntry& e = t.parameters[k];
    switch (e.valueType) {
      case NUV_TYPE_REAL:
        v.Add(e.name, e.description, NUV_ValueReference(NUV_VR_PARAMETER, realIndex++), "parameter",
              "fixed", "exact", Typed("Real", Number(e.start)));
        break;
      case NUV_TYPE_INT:
        // Table starts are doubles: 2.9 becomes 2, NaN becomes 0, and values beyond 32 bits are
        // clamped.
        v.Add(e.name, e.description, NUV_ValueReference(NUV_VR_PARAMETER, intIndex++), "parameter",
              "fixed", "exact", Typed("Integer", std::to_string(NUV_TruncateToInt32(e.start))));
        break;
      case NUV_TYPE_STRING:
        // A parameter carries its start value even when that is the empty text.
        v.Add(e.name, e.description, NUV_ValueReference(NUV_VR_PARAMETER, stringIndex++),
              "parameter", "fixed", "exact", "<String start=\"" + Escaped(e.startText) + "\"/>");
        break;
      default:
        break;
    }
  }
  // The array position becomes the setting index in the value reference, from 0 for dtMin to 3 for
  // relTol, so reordering rows changes the references.
  const struct {
    const char* name;
    const char* description;
    double value;
  } realSettings[] = {{"solver.dtMin", "Minimum step size", defaults.dtMin},
                      {"solver.dtMax", "Maximum step size", defaults.dtMax},
                      {"solver.absTol", "Absolute tolerance", defaults.absTol},
                      {"solver.relTol", "Relative tolerance", defaults.relTol}};
  for (uint32_t k = 0; k < 4; ++k)
    v.Add(realSettings[k].name, realSettings[k].description, NUV_ValueReference(NUV_VR_SETTING, k),
          "parameter", "fixed", "exact", Typed("Real", Number(realSettings[k].value)));
  // Integer settings count from 0 again, so solver.mode shares its reference with solver.dtMin and
  // only the type tells them apart.
  v.Add(
      "solver.mode",
      "1: backward differentiation with Newton iteration, otherwise Adams with functional iteration",
      NUV_ValueReference(NUV_VR_SETTING, 0), "parameter", "fixed", "exact",
      Typed("Integer", std::to_string(defaults.mode)));
  v.Add("solver.maxOrder", "Maximum order of the multistep method",
        NUV_ValueReference(NUV_VR_SETTING, 1), "parameter", "fixed", "exact",
        Typed("Integer", std::to_string(defaults.maxOrder)));

  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<fmiModelDescription\n";
  xml += "  fmiVersion=\"2.0\"\n";
  xml += "  modelName=\"" + Escaped(info.modelName) + "\"\n";
  xml += "  guid=\"" + Escaped(model.guid) + "\"\n";
  // Only null drops these optional attributes; an empty text is still written.
  if (info.description) xml += "  description=\"" + Escaped(info.description) + "\"\n";
  if (info.generationTool) xml += "  generationTool=\"" + Escaped(info.generationTool) + "\"\n";
  if (info.version) xml += "  version=\"" + Escaped(info.version) + "\"\n";
  xml += "  variableNamingConvention=\"structured\"\n";
  xml += "  numberOfEventIndicators=\"0\">\n";
  xml += "  <CoSimulation\n";
  xml += "    modelIdentifier=\"" + Escaped(info.modelIdentifier) + "\"\n";
  xml += "    needsExecutionTool=\"false\"\n";
  xml += "    canHandleVariableCommunicationStepSize=\"true\"\n";
  // Real inputs are extrapolated with their first and second derivatives.
  xml += "    canInterpolateInputs=\"true\"\n";
  xml += "    maxOutputDerivativeOrder=\"0\"\n";
  xml += "    canRunAsynchronuously=\"false\"\n";
  xml += "    canBeInstantiatedOnlyOncePerProcess=\"false\"\n";
  xml += "    canNotUseMemoryManagementFunctions=\"true\"\n";
  xml += "    canGetAndSetFMUstate=\"true\"\n";
  xml += "    canSerializeFMUstate=\"true\"\n";
  xml += "    providesDirectionalDerivative=\"false\"/>\n";
  // Times and tolerance come from the solver defaults, so the tolerance equals the start value of
  // solver.relTol.
  xml += "  <DefaultExperiment startTime=\"" + Number(defaults.tStart) + "\" stopTime=\"" +
         Number(defaults.tStop) + "\" tolerance=\"" + Number(defaults.relTol) + "\"/>\n";
  xml += "  <ModelVariables>\n" + v.xml + "  </ModelVariables>\n";
  xml += "  <ModelStructure>\n";
  // Both sections take the same list, which ascends because indexes were appended as they were
  // assigned. Without a dependencies attribute, FMI takes an unknown to depend on all its knowns.
  xml += "    <Outputs>\n" + unknowns + "    </Outputs>\n";
  xml += "    <InitialUnknowns>\n" + unknowns + "    </InitialUnknowns>\n";
  xml += "  </ModelStructure>\n";
  xml += "</fmiModelDescription>\n";
  return xml;
}
