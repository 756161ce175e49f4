// Runtime services that this library reaches through one seam: the discontinuity mode and
// report (the current system's by default; tests install their own), the branch-holding
// math helpers, which are the core's, and the line and number readers of data files.
#pragma once

#include <cstdio>

#include "discon.h"

// Discontinuity protocol. Defaults: GetDisconMode and ReportDiscontinuity of the current
// system. SetDataDisconServices installs other functions (null restores the default).
using DataDisconModeFunction = int (*)();
using DataReportFunction = void (*)(const int* changed);
void SetDataDisconServices(DataDisconModeFunction mode, DataReportFunction report);
// The installed mode function; the default's answer is read inline, since every
// expression evaluation asks.
extern DataDisconModeFunction dataDisconMode;
inline int DataDisconMode() {
  return dataDisconMode == GetDisconMode ? GetDisconMode() : dataDisconMode();
}
void DataReportDiscontinuity(const int* changed);

// Square root with a linear middle part of half-width k > 0 that keeps its branch while
// the integrator locates a discontinuity; k <= 0 stops the run.
double DataLsqrtaFlag(double x, double k, int* branch, int handling);
// x + offset brought into [low, high] by whole periods; counter holds the periods.
double DataModuloFlag(double x, double offset, double low, double high, double* counter,
                      int handling);
double DataSmoothMin(double x, double limit, double band);
double DataSmoothMax(double x, double limit, double band);
double DataSmoothAbs(double x, double k);
// Nearest integral value, halves upward.
double DataRoundNearest(double x);
double DataAsinh(double x);
double DataAcosh(double x);  // NaN below 1
double DataAtanh(double x);  // NaN beyond 1 in magnitude, infinite at 1
int DataIsBadNumber(double x);

// The core's line and number readers (korfgetline, ReadRealsAndInts).
// Next line of any length in the growing buffer (malloc'ed, *capacity bytes), without its
// line end and leading blanks; with skipEmpty, empty lines are skipped. Null at the end.
char* DataReadLine(FILE* stream, char** buffer, int* capacity, int skipEmpty);
// Reads n reals ("%le") and then m integers ("%d"), separated by any white space.
// 1 when all were read; otherwise KorFatalError(message) when message is set, else 0.
int DataReadRealsAndInts(FILE* stream, double* reals, int n, int* integers, int m,
                         const char* message);
// Whether the rest of a file could hold count numbers or lines (StreamItemRoom): a count
// read from a file is refused before it drives an allocation.
bool DataStreamCanHold(FILE* stream, long long count);
long long DataStreamItemRoom(FILE* stream);
