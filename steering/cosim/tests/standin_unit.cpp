// The stand-in model as the one model of a test-only unit.
#include "standin_model.h"

const NUV_UnitModel NUV_TheUnitModel = standin::UnitModel();
