// Checked allocation: a failed allocation stops the run through memoryerror with the
// name of the routine that asked, instead of handing a null pointer back.
#pragma once

#include <cstddef>

void* KorMalloc(size_t size, const char* where);
// Zeroed storage for count elements of size bytes; count * size must not overflow.
void* KorCalloc(size_t count, size_t size, const char* where);
void* KorRealloc(void* block, size_t size, const char* where);
// New copy of text (null gives null).
char* KorStrdup(const char* text, const char* where);
