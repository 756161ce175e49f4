// The unit table of Torkvale, the powertrain unit: compiled into Torkvale's library next
// to the exports and its generated model.
#include "cosim_unit.h"

namespace {

constexpr int32_t kControls[] = {1170, 1168, 1166, 1167};
constexpr int32_t kObservers[] = {1177, 1176, 1173};
constexpr const char* kInputNames[] = {"Npropshaft", "Gear_position", "Engine_load",
                                       "Clutch_action"};
constexpr const char* kOutputNames[] = {"Neng", "Nclutch", "Tqpropshaft"};

const CosimUnitDescription kTorkvale = {
    "Torkvale",
    "Four-cylinder spark-ignition engine with clutch, gearbox and driveline",
    63,
    63,
    1178,
    5,
    4,
    3,
    {"0 20 0.01 1e+030 1e-005 5e-005 4 0.1", "0 0 0 0 104 0 0 0 0 0"},
    kControls,
    kObservers,
    {0.0, 1.0, 1.0, 0.1},
    kInputNames,
    kOutputNames,
    {ModelEvaluate, ModelJacobianColumn, DeclareGlobalParameters, RegisterEmbeddedFiles,
     ModelPreInitializeSubmodels, ModelInitializeSubmodels, ModelInitialStates, ModelLockedStates,
     ModelTerminateSubmodels, ModelResetStatics},
    &ModelStaticData,
};

}  // namespace

const CosimUnitDescription& CosimUnit() { return kTorkvale; }
