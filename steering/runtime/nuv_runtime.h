// The steering runtime's services in one include.
#pragma once

#include "nuv_big_uint.h"
#include "nuv_delay.h"
#include "nuv_fp_traps.h"
#include "nuv_helpers.h"
#include "nuv_messages.h"
#include "nuv_model.h"
#include "nuv_string_slot.h"
#include "nuv_system_data.h"
#include "nuv_work_memory.h"
#include "nuv_zero_functions.h"
