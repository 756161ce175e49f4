// Common ground of the fuzz targets: each input runs in a system of its own, with the
// runtime's messages discarded, and reaches the readers as a file.
//
//     int FuzzTableFiles(const uint8_t* data, size_t size) {
//       std::string path = FuzzWriteFile("table.txt", data, size);
//       FuzzRun([&] { ... read path, check what came back with FUZZ_CHECK ... });
//       return 0;
//     }
//
// A fatal stop of the runtime is an answer like any other; only a crash, a sanitizer
// report or a failed FUZZ_CHECK (which aborts) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korexit.h"

// Writes the input into a scratch folder of this process; the path of the file.
std::string FuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// Creates a current system (3 states, 12 variables), runs body under the runtime's guard,
// ends the run, which releases the process-wide registries, and frees the system.
void FuzzRunGuarded(void (*body)(void* context), void* context);
template <class Body>
void FuzzRun(Body&& body) {
  FuzzRunGuarded([](void* c) { (*static_cast<Body*>(c))(); }, &body);
}

// Reports a broken promise of a reader and aborts.
[[noreturn]] void FuzzFail(const char* file, int line, const char* condition);
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : FuzzFail(__FILE__, __LINE__, #condition))

// Reads every value so that the sanitizers see an array shorter than its count.
double FuzzTouch(const double* values, long long count);
double FuzzTouch(const int* values, long long count);
size_t FuzzTouch(char* const* texts, long long count);
