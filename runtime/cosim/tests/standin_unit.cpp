// The unit table of the test unit CosimStandIn: the stand-in model under Torkvale's entry
// point names, with a fixed-step fourth-order Runge-Kutta run at 1 ms.
#include "cosim_unit.h"

namespace {

constexpr int32_t kControls[] = {1};   // FOLAG0.u
constexpr int32_t kObservers[] = {3};  // FOLAG0.y
constexpr const char* kInputNames[] = {"u"};
constexpr const char* kOutputNames[] = {"y"};

const CosimUnitDescription kStandIn = {
    "CosimStandIn",
    "First-order lag x' = -x + k u with output y = x (test model)",
    1,
    1,
    5,
    0,
    1,
    1,
    {"0 10 0.01 1e+030 1e-005 0.001 4 0.1", "0 0 0 0 104 0 0 0 0 0"},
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

const CosimUnitDescription& CosimUnit() { return kStandIn; }
