// Everything the runtime core offers, for code that uses much of it.
#pragma once

#include "filenames.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korpath.h"
#include "korstring.h"
#include "korsystem.h"
#include "platform.h"
#include "properties.h"
#include "runflags.h"
#include "runparams.h"
#include "runstats.h"
#include "simoptions.h"
