/*
 * Forwards the data library's requests to the core, turning the by-address arguments of the math
 * helpers into plain values. Two function pointers are the only state: SetDataDisconServices sets
 * both, the header's inline DataDisconMode reads one and DataReportDiscontinuity calls the other.
 * Both start at the current system's functions, so no set-up call is needed before use.
 */
#include "data_services.h"

#include "korsystem.h"
#include "discon.h"
#include "numerics.h"
#include "valuestreams.h"

namespace {

// File-local because only DataReportDiscontinuity calls it, whereas the mode slot is read by an
// inline function in the header.
DataReportFunction disconReport = ReportDiscontinuity;

}  // namespace

DataDisconModeFunction dataDisconMode = GetDisconMode;

void SetDataDisconServices(DataDisconModeFunction mode, DataReportFunction report) {
  // Both slots change on each call, so a null for one resets it even while the other is being
  // installed.
  dataDisconMode = mode ? mode : GetDisconMode;
  disconReport = report ? report : ReportDiscontinuity;
}

void DataReportDiscontinuity(const int* changed) { disconReport(changed); }

// The math helpers are the core's, with their branch reports routed through the slots
// above only where the expression evaluator raises them itself.
double DataLsqrtaFlag(double x, double k, int* branch, int handling) {
  // Only branch points into the caller's memory; the other addresses are those of local copies.
  return lsqrtaflag(&x, &k, branch, &handling);
}

double DataModuloFlag(double x, double offset, double low, double high, double* counter,
                      int handling) {
  return moduloflag(&x, &offset, &low, &high, counter, &handling);
}

double DataSmoothMin(double x, double limit, double band) { return smoothmin(&x, &limit, &band); }
double DataSmoothMax(double x, double limit, double band) { return smoothmax(&x, &limit, &band); }
double DataSmoothAbs(double x, double k) { return smoothabs(&x, &k); }
double DataRoundNearest(double x) { return roundnearest(&x); }
double DataAsinh(double x) { return w32asinh(x); }
double DataAcosh(double x) { return w32acosh(x); }
double DataAtanh(double x) { return w32atanh(x); }
int DataIsBadNumber(double x) { return isbadnum(x); }

char* DataReadLine(FILE* stream, char** buffer, int* capacity, int skipEmpty) {
  return korfgetline(stream, buffer, capacity, skipEmpty);
}

int DataReadRealsAndInts(FILE* stream, double* reals, int n, int* integers, int m,
                         const char* message) {
  return ReadRealsAndInts(stream, reals, n, integers, m, message);
}

bool DataStreamCanHold(FILE* stream, long long count) { return count <= StreamItemRoom(stream); }
long long DataStreamItemRoom(FILE* stream) { return StreamItemRoom(stream); }
