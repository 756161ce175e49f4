// The unit table of Torkvale, the powertrain unit: compiled into Torkvale's library next
// to the exports and its generated model. The sizes, the variables of the inputs and outputs
// and their names come from the generated model, so the table cannot drift from it.
#include "cosim_unit.h"
#include "torkvale_model.h"

namespace {

const CosimUnitDescription kTorkvale = {
    "Torkvale",
    "Four-cylinder spark-ignition engine with clutch, gearbox and driveline",
    torkvale::kStates,
    torkvale::kStates,
    torkvale::kVariables,
    torkvale::kDiscreteStates,
    torkvale::kInputs,
    torkvale::kOutputs,
    {"0 20 0.01 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0 0"},
    torkvale::kInputVariables,
    torkvale::kOutputVariables,
    {0.0, 1.0, 1.0, 0.1},
    torkvale::inputNames,
    torkvale::outputNames,
    {ModelEvaluate, ModelJacobianColumn, DeclareGlobalParameters, RegisterEmbeddedFiles,
     ModelPreInitializeSubmodels, ModelInitializeSubmodels, ModelInitialStates, ModelLockedStates,
     ModelTerminateSubmodels, ModelResetStatics},
    &ModelStaticData,
};

}  // namespace

const CosimUnitDescription& CosimUnit() { return kTorkvale; }
