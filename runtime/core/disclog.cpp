#include "disclog.h"

#include <cstdlib>

#include "kormemory.h"

DiscLog* NewDiscLog() { return static_cast<DiscLog*>(KorCalloc(1, sizeof(DiscLog), "NewDiscLog")); }

void ReleaseDiscLog(DiscLog* log) { std::free(log); }
