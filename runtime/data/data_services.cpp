#include "data_services.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korexit.h"
#include "kormessage.h"
#include "korsystem.h"
#include "discon.h"
#include "numerics.h"

namespace {

DataDisconModeFunction disconMode = GetDisconMode;
DataReportFunction disconReport = ReportDiscontinuity;

}  // namespace

void SetDataDisconServices(DataDisconModeFunction mode, DataReportFunction report) {
  disconMode = mode ? mode : GetDisconMode;
  disconReport = report ? report : ReportDiscontinuity;
}

int DataDisconMode() { return disconMode(); }

void DataReportDiscontinuity(const int* changed) { disconReport(changed); }

// The math helpers are the core's, with their branch reports routed through the slots
// above only where the expression evaluator raises them itself.
double DataLsqrtaFlag(double x, double k, int* branch, int handling) {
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
  for (;;) {
    int length = 0;
    int c = std::fgetc(stream);
    if (c == EOF) return nullptr;
    for (; c != EOF; c = std::fgetc(stream)) {
      if (length + 2 > *capacity || !*buffer) {
        int grown = *capacity < 128 ? 128 : *capacity * 2;
        char* bigger = static_cast<char*>(std::realloc(*buffer, static_cast<size_t>(grown)));
        if (!bigger) {
          KorFprintf(stderr, "Memory error in korfgets\n");
          *capacity = 0;
          return nullptr;
        }
        *buffer = bigger;
        *capacity = grown;
      }
      (*buffer)[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    (*buffer)[length] = '\0';
    char* line = *buffer;
    bool bareLineEnd = std::strcmp(line, "\n") == 0 || std::strcmp(line, "\r\n") == 0;
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
      line[--length] = '\0';
    int blanks = 0;
    while (line[blanks] == ' ') ++blanks;
    if (blanks > 0) std::memmove(line, line + blanks, static_cast<size_t>(length - blanks + 1));
    if (line[0] != '\0') return line;
    if (!skipEmpty && bareLineEnd) return line;
  }
}

int DataReadRealsAndInts(FILE* stream, double* reals, int n, int* integers, int m,
                         const char* message) {
  bool ok = true;
  for (int i = 0; ok && i < n; ++i) ok = std::fscanf(stream, "%le", &reals[i]) == 1;
  for (int i = 0; ok && i < m; ++i) ok = std::fscanf(stream, "%d", &integers[i]) == 1;
  if (ok) return 1;
  if (message) KorFatalError(message);
  return 0;
}
