// Every function set of the mechanical library and its friction and contact laws, for the
// generated models.
#pragma once

#include "end_stops.h"
#include "friction_laws.h"
#include "mechanical_sensors.h"
#include "rotary_components.h"
#include "rotary_friction.h"
