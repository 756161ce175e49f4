// Every gear function set and gear computation of the transmission library, for the
// generated models: gear pairs, detailed gear contact, idle gears, the gear-box oil table
// and the geometry, stiffness, loss and numeric routines they share.
#pragma once

#include "bearing_losses.h"
#include "detailed_gear_contact.h"
#include "gear_efficiency.h"
#include "gear_geometry.h"
#include "gear_oil_table.h"
#include "gear_pair.h"
#include "gear_stiffness.h"
#include "idle_gear.h"
#include "paddling_losses.h"
#include "tr_numeric.h"
