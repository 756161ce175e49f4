// Trace output of the sparse package: nothing is written to a null stream.
#pragma once

#include <cstdio>

namespace steering_cv {

void MA_Trace(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace steering_cv
