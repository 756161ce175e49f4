// What every submodel of the modelling-tool libraries shares: the closing texts of an
// initialisation, the range message of an enumeration or count, and the factors that
// turn user units into SI.
//
// Function sets follow one naming rule: the submodel code in lower case with the role
// suffix in_ (initialisation), _ (calculation), out_/outN_ (output), pre_ and end_.
// Every argument is passed by address; a variable that the instance's options make
// absent is a null pointer and is only touched when those options say it exists.
#pragma once

#include <climits>
#include <cmath>

#include "korcore.h"

// Error levels raised by parameter checks: a check never lowers the level.
constexpr int kSubmodelOk = 0;
constexpr int kSubmodelWarning = 1;
constexpr int kSubmodelFatal = 2;

// SI factors applied in place to parameters at initialisation and to port values on entry
// of a calculation (and undone before it returns).
constexpr double kMillimetreToMetre = 0.001;
constexpr double kRevPerMinToRadPerSec = 0.10471975511966;
constexpr double kPerRevPerMinToPerRadPerSec = 9.54929658551372;
constexpr double kDegreeToRadian = 0.0174532925199433;
constexpr double kHertzToRadPerSec = 6.28318530717959;
constexpr double kPerDegreeToPerRadian = 57.2957795130823;  // e.g. Nm/degree to Nm/rad

inline void RaiseErrorLevel(int* level, int to) {
  if (*level < to) *level = to;
}

// Optional power outputs of a calculation function. Each group is opened by a request, a
// pointer-width value that is only compared with zero (the models pass 0): request A asks
// for absolute values, request B for signed ones, and while IsPowerOutputActive() answers
// 1 the signed value goes to the model's hidden power variable. Powers are computed only
// when one of the three asks; a null output is never written.
using PowerRequest = const void*;

struct PowerOutputs {
  bool absolute;
  bool hidden;
  bool signedValue;
  bool Any() const { return absolute || hidden || signedValue; }
  void Write(double power, double* absoluteOut, double* hiddenOut, double* signedOut) const {
    if (absolute && absoluteOut) *absoluteOut = std::fabs(power);
    if (hidden && hiddenOut) *hiddenOut = power;
    if (signedValue && signedOut) *signedOut = power;
  }
};

// Inline, so that the three answers stay in registers: returned from a call, the record
// was put together in memory byte by byte and read back whole, which stalls.
inline PowerOutputs RequestedPowers(PowerRequest a, PowerRequest b) {
  return {a != nullptr, IsPowerOutputActive() == 1, b != nullptr};
}

// "\n<title> must be in range [a..b].\n" and the level raised to fatal when value lies
// outside [a, b]; returns 1 when the value is inside.
int CheckIntRange(int value, int a, int b, const char* title, int* level);

// An integer option less one, as the laws take it, for any value a master may set: INT_MIN
// gives INT_MAX (which the range check refuses) instead of overflowing.
inline int OptionLessOne(int value) { return value == INT_MIN ? INT_MAX : value - 1; }

// The closing of an initialisation after all checks: a warning goes on, a fatal error
// stops the run through KorExit(1). The code is written into the texts as given.
void CloseSubmodelInit(const char* code, int instance, int level);
