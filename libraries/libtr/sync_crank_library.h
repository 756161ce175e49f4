// The transmission function sets of the synchronizers, the locking friction, the crank train
// and the dog-chamfer contact, for the generated models.
#pragma once

#include "crank_slider.h"
#include "crankshaft.h"
#include "dog_chamfer.h"
#include "locking_friction.h"
#include "synchronizers.h"
