// Helpers shared by the sources of the two-phase library.
#pragma once

#include "tpf_records.h"

// The registered root; stops the run when no fluid was ever loaded in this system.
TpfIconesp* TpfRoot(const char* where);
// The user-fluid root of the current system, created when missing.
TpfFluidprops* TpfUserRoot();

// A model index of a module table outside 0..size-1 stops the run with a message that
// names the table.
void TpfCheckModel(int model, int size, const char* table);

// Prints "\nAssertion failed: %s (%s)\n" and stops the run when the condition is false.
void TpfAssert(bool condition, const char* text, const char* source);

// The module record kept under a property name: created zeroed (failure: memoryerror with
// the creator's name), stored in the registry of the current system and reset at the end of
// every run by reset(record). The cached registry position belongs to the caller.
void* TpfModuleRecord(int* cachedIndex, const char* property, const char* creator,
                      unsigned long size, void (*reset)(int code, void* record));
// The record when it exists in the current system, else null.
void* TpfFindModuleRecord(const int* cachedIndex);

// 1000 / M with the molar mass molarMassT (g/mol) of EOS record e: turns a molar quantity
// into a specific one.
double TpfMolarToSpecific(int e);

// The next user set of a heat-capacity module, first + *count, counted in *count; at limit
// sets prints message with the count to the error output and returns -1.
int TpfTakeUserSet(int32_t* count, int first, int limit, const char* message);

// Reads the first `needed` values of a numbers file into `to`. A file that cannot be read
// prints `unreadable`, one with fewer values "Not enough coefficients ..."; both give false.
bool TpfReadCoefficientSet(const char* file, int needed, double* to, const char* unreadable);

// x ** (1/3) for x >= 0.
double TpfCbrt(double x);

// The ethylene transport sum of the composite conductivity and viscosity at T and molar
// density x, with the nine G and seven j coefficients of the property.
double TpfEthyleneSum(double T, double x, const double* G, const double* j);

// Cuts the line end ("\n", "\r\n") off a line read from an expression file: the
// expression parser takes the expression text alone.
void TpfStripLineEnd(char* line);

// Phase tracking of the volume inversions at (p, T): state is the side of the saturation
// curve now (0 liquid, 1 vapour), *phase the caller's flag (-1: no tracking). On the first
// evaluation of a run the flag takes the state; later, on an accepted point, a change updates
// it and, when subcritical, prints warning and sets *crossed; a change while a discontinuity
// is being located is reported to the solver instead.
void TpfTrackPhase(int state, int* phase, int* crossed, bool subcritical, const char* warning);
