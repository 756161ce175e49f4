/*
 * Builds the FMI model description as one string, from the model-info record, the GUID derived
 * from it, the variable table and a freshly created model. The model is needed for its start time
 * and for the start values read through the variable map. The document is written from top to
 * bottom, with the structure section collected in a second pass over the variables. Model and map
 * are released before the text is returned.
 */
#include "model_description.h"

#include "block_model.h"
#include "model_guid.h"
#include "model_operations.h"
#include "variable_map.h"
#include "model_description_text.h"

#include <string>

namespace {

using fmi2text::Escaped;
using fmi2text::Number;

// Any value other than input or output is named a parameter, so a new causality would need its own
// case here.
const char* CausalityName(BlockCausality causality) {
  switch (causality) {
    case kBlockCausalityInput:
      return "input";
    case kBlockCausalityOutput:
      return "output";
    default:
      return "parameter";
  }
}

// Variability: parameters are tunable because writes reach the model at once.
const char* VariabilityName(BlockCausality causality) {
  return causality == kBlockCausalityParameter ? "tunable" : "continuous";
}

}  // namespace

std::string BuildBlockModelDescription() {
  BlockModelInfo info;
  InitBlockModelInfo(&info);
  // DeriveModelGuid needs at least 33 bytes: 32 digits and the terminating zero.
  char guid[80];
  DeriveModelGuid(&info, guid);

  // Start values come from a model as the unit creates it; without them the inputs and
  // parameters could not carry the start values they must have.
  BlockModel* model = GetBlockModel();
  VariableMap map{};
  // The order matters: the model is tested for null before its error is read, and the map is built
  // only from a model without an error.
  if (!model || model->errorStatus || !BuildVariableMap(model, &map)) {
    // A model that was created but is unusable is still terminated, so the failure path does not
    // leave it behind.
    if (model) BlockModelTerminate(model);
    return "";
  }

  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<fmiModelDescription\n";
  xml += "  fmiVersion=\"2.0\"\n";
  xml += "  modelName=\"" + Escaped(info.name) + "\"\n";
  // The GUID goes in unescaped because it holds hexadecimal digits only; texts from the record and
  // the table pass through Escaped.
  xml += "  guid=\"" + std::string(guid) + "\"\n";
  xml +=
      "  description=\"Block diagram with three controllers, integrated by fourth-order "
      "Runge-Kutta at a fixed step of " +
      Number(info.fixedStepSize) + " s\"\n";
  xml += "  generationTool=\"Ostrand model description generator\"\n";
  xml += "  version=\"" + Escaped(info.modelVersion) + "\"\n";
  xml += "  variableNamingConvention=\"flat\"\n";
  xml += "  numberOfEventIndicators=\"0\">\n";
  xml += "  <CoSimulation\n";
  xml += "    modelIdentifier=\"" + Escaped(info.unitName) + "\"\n";
  xml += "    needsExecutionTool=\"false\"\n";
  // Any step size is accepted; the unit covers it with whole fixed steps.
  xml += "    canHandleVariableCommunicationStepSize=\"true\"\n";
  xml += "    canInterpolateInputs=\"false\"\n";
  xml += "    maxOutputDerivativeOrder=\"0\"\n";
  xml += "    canRunAsynchronuously=\"false\"\n";
  xml += "    canBeInstantiatedOnlyOncePerProcess=\"false\"\n";
  xml += "    canNotUseMemoryManagementFunctions=\"true\"\n";
  xml += "    canGetAndSetFMUstate=\"false\"\n";
  xml += "    canSerializeFMUstate=\"false\"\n";
  xml += "    providesDirectionalDerivative=\"false\"/>\n";
  xml += "  <DefaultExperiment startTime=\"" + Number(model->startTime) + "\" stopTime=\"" +
         Number(kBlockDefaultFinalTime) + "\" stepSize=\"" + Number(info.fixedStepSize) + "\"/>\n";

  xml += "  <ModelVariables>\n";
  // The table position serves as the value reference, so reordering the table renumbers the
  // variables for every host.
  for (uint32_t vr = 0; vr < kBlockRealVariableCount; ++vr) {
    const BlockVariableInfo& variable = kBlockRealVariables[vr];
    xml += "    <!-- index " + std::to_string(vr + 1) + " -->\n";
    xml += "    <ScalarVariable name=\"" + Escaped(variable.name) + "\" valueReference=\"" +
           std::to_string(vr) + "\" description=\"" + Escaped(variable.description) +
           "\" causality=\"" + CausalityName(variable.causality) + "\" variability=\"" +
           VariabilityName(variable.causality) + "\"";
    // Inputs and outputs carry no `initial` attribute: FMI forbids it for inputs and has a default
    // for continuous outputs.
    if (variable.causality == kBlockCausalityParameter) xml += " initial=\"exact\"";
    xml += ">\n";
    // Outputs are calculated by the model, so they are given no start value; inputs and parameters
    // take theirs from the live model.
    if (variable.causality == kBlockCausalityOutput)
      xml += "      <Real/>\n";
    else
      xml += "      <Real start=\"" + Number(GetRealByEntry(map.realEntries[vr])) + "\"/>\n";
    xml += "    </ScalarVariable>\n";
  }
  xml += "  </ModelVariables>\n";

  // Model variables are listed in value-reference order, so index = value reference + 1.
  std::string outputs, initialUnknowns;
  // One pass fills two strings, because the same outputs are listed in two sections.
  for (uint32_t vr = 0; vr < kBlockRealVariableCount; ++vr) {
    const BlockVariableInfo& variable = kBlockRealVariables[vr];
    if (variable.causality != kBlockCausalityOutput) continue;
    const std::string index = std::to_string(vr + 1);
    // A negative feedthroughInput means no direct input and gives an empty list, which states that
    // there is no dependency; 0 gives "1", the index of the first variable.
    const std::string dependencies =
        variable.feedthroughInput < 0 ? "" : std::to_string(variable.feedthroughInput + 1);
    outputs += "      <Unknown index=\"" + index + "\" dependencies=\"" + dependencies + "\"/>\n";
    // Leaving out the dependencies attribute makes no claim about them, so an importer has to
    // assume that all known values may matter.
    initialUnknowns += "      <Unknown index=\"" + index + "\"/>\n";
  }
  xml += "  <ModelStructure>\n";
  xml += "    <Outputs>\n" + outputs + "    </Outputs>\n";
  xml += "    <InitialUnknowns>\n" + initialUnknowns + "    </InitialUnknowns>\n";
  xml += "  </ModelStructure>\n";
  xml += "</fmiModelDescription>\n";

  // Released only now, since the start time and start values above were read from the model; the
  // map goes before the model it was built from.
  FreeVariableMap(&map);
  BlockModelTerminate(model);
  return xml;
}
