// The unit table of Rydmoor, the driver unit: compiled into Rydmoor's library next to
// the exports and its generated driver model.
#include "cosim_unit.h"

namespace {

constexpr int32_t kObservers[] = {0, 1, 2, 3};
constexpr const char* kOutputNames[] = {"Clutch_action", "Engine_load", "Gear_position",
                                        "Steering_angle"};

const CosimUnitDescription kRydmoor = {
    "Rydmoor",
    "Driving schedule: clutch action, engine load, gear position and steering angle",
    1,
    1,
    15,
    0,
    0,
    4,
    {"0 10 0.01 1e+30 1e-07 0.001 1 0.1", "0 0 0 0 8 0 0 0 0 0"},
    nullptr,
    kObservers,
    {0.0, 1.0, 1.0, 0.1},
    nullptr,
    kOutputNames,
    {DriverModelEvaluate, DriverModelJacobianColumn, DriverDeclareGlobalParameters,
     DriverRegisterEmbeddedFiles, DriverModelPreInitializeSubmodels, DriverModelInitializeSubmodels,
     DriverModelInitialStates, DriverModelLockedStates, DriverModelTerminateSubmodels,
     DriverModelResetStatics},
    &ModelStaticData,
};

}  // namespace

const CosimUnitDescription& CosimUnit() { return kRydmoor; }
