// The one model that the steering unit's exports drive: the generated steering model.
#include "nuv_cosim_slave.h"
#include "steering_model.h"

const NUV_UnitModel NUV_TheUnitModel = {NUV_SteeringModelGuid(), NUV_SteeringModelFunctions(),
                                        NUV_SteeringModelTables()};
