// UD00, the staged signal source.
#include <algorithm>
#include <cmath>

#include "discon.h"
#include "driver_sources.h"
#include "korexit.h"
#include "kormessage.h"
#include "submodel.h"

namespace {

constexpr int kMaxStages = 8;
constexpr int kNotCyclic = 1;

enum IntegerStore { kStage = 0, kCycle = 1, kWarned = 2 };

// Stage k (1 to 8): start value, end value and duration.
inline double StartValue(const double* rp, int k) { return rp[3 * k - 2]; }
inline double EndValue(const double* rp, int k) { return rp[3 * k - 1]; }
inline double Duration(const double* rp, int k) { return rp[3 * k]; }

// The integer parameters may be changed between initialisation and a later evaluation;
// out of range they would index past the parameter and store arrays.
void CheckSettings(int instance, const int* ip) {
  int level = kSubmodelOk;
  CheckIntRange(ip[0], 1, kMaxStages, "number of stages", &level);
  CheckIntRange(ip[1], 1, 2, "cyclic", &level);
  CloseSubmodelInit("UD00", instance, level);
}

// The line of stage s (0 before the first stage, n+1 after the last) at local time tau.
double StageValue(const double* rp, const double* rs, int n, int s, double tau) {
  if (s <= 0) return StartValue(rp, 1);
  if (s > n) return EndValue(rp, n);
  double a = StartValue(rp, s);
  return a + (tau - rs[s - 1]) / Duration(rp, s) * (EndValue(rp, s) - a);
}

// The first stage index i in 0..n whose start time (shifted by offset) lies after t.
int StageAt(const double* rs, int n, double offset, double t) {
  for (int i = 0; i <= n; ++i)
    if (rs[i] + offset > t) return i;
  return n + 1;
}

void WarnUndefinedStage(int instance, const double* rp, const double* rs, int n, double t) {
  KorFprintf(stderr, "\nEntering into stage %d which has not been defined (t=%gs).", n + 1, t);
  KorFprintf(stderr, "\nThe stages are set for time up to %gs.", rs[n]);
  KorFprintf(stderr, "\nOutput value will remain constant to %g.", EndValue(rp, n));
  KorFprintf(stderr, "\nWarning in %s instance %d\n", "UD00", instance);
}

double NotCyclic(int instance, const double* rp, const double* rs, int* is, int n, int flag,
                 double t) {
  if (flag == 0) {
    is[kStage] = StageAt(rs, n, 0.0, t);
    if (is[kStage] == n + 1 && n < kMaxStages && is[kWarned] == 0) {
      WarnUndefinedStage(instance, rp, rs, n, t);
      is[kWarned] = 1;
    }
  }
  int s = std::clamp(is[kStage], 0, n + 1);
  if (s <= n && t >= rs[s]) SetTimeDiscon(&rs[s]);
  return StageValue(rp, rs, n, s, t);
}

double Cyclic(const double* rp, const double* rs, int* is, int n, int flag, double t) {
  if (rp[0] > t) {
    SetTimeDiscon(&rp[0]);
    return StartValue(rp, 1);
  }
  double first = rs[0];
  double last = rs[n];
  double period = last - first;
  int cycle = is[kCycle];
  if (period > 0 && std::isfinite(period) && std::isfinite(t)) {
    // Jump to the cycle of t at once instead of one period at a time; a cycle count an
    // int cannot hold keeps the stored one.
    double whole = std::floor((t - first) / period);
    if (std::fabs(whole) < 1e9) {
      cycle = static_cast<int>(whole);
      double tau = t - cycle * period;
      while (first > tau) {
        --cycle;
        tau += period;
      }
      while (tau >= last) {
        ++cycle;
        tau -= period;
      }
    }
  }
  if (flag == 0) is[kCycle] = cycle;
  int stored = is[kCycle];
  double offset = stored * period;
  int i = StageAt(rs, n, offset, t);
  if (flag == 0) is[kStage] = i;
  int s = std::clamp(is[kStage], 0, n + 1);
  if ((i != s || cycle != stored) && s <= n) {
    double end = rs[s] + offset;
    SetTimeDiscon(&end);
  }
  return StageValue(rp, rs, n, s, t - offset);
}

}  // namespace

void ud00in_(const int* instance, double* rp, int* ip, double* rs, int* is) {
  int level = kSubmodelOk;
  int n = ip[0];
  if (CheckIntRange(n, 1, kMaxStages, "number of stages", &level)) {
    rs[0] = rp[0];
    for (int k = 1; k <= n; ++k) {
      rs[k] = rs[k - 1] + Duration(rp, k);
      // Also refuses a duration that is not a number.
      if (!(rs[k - 1] < rs[k])) {
        KorFprintf(stderr, "Stage %d has duration %g\n", k, Duration(rp, k));
        KorFprintf(stderr, "This is not possible");
        RaiseErrorLevel(&level, kSubmodelFatal);
        break;
      }
    }
  }
  CheckIntRange(ip[1], 1, 2, "cyclic", &level);
  CloseSubmodelInit("UD00", *instance, level);
  is[kCycle] = 0;
  is[kWarned] = 0;
}

void ud00_(const int* instance, double* output, double* rp, int* ip, double* rs, int* is,
           const int* flag, const double* t) {
  int n = ip[0];
  if (n < 1 || n > kMaxStages || ip[1] < 1 || ip[1] > 2) CheckSettings(*instance, ip);
  *output = ip[1] == kNotCyclic ? NotCyclic(*instance, rp, rs, is, n, *flag, *t)
                                : Cyclic(rp, rs, is, n, *flag, *t);
}
