// Every function set of the signal and control library, for the generated models.
#pragma once

#include "delay_lines.h"
#include "expression_blocks.h"
#include "lags.h"
#include "moving_average.h"
#include "signal_blocks.h"
#include "table_block.h"
#include "vector_blocks.h"
