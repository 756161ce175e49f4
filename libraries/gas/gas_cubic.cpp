// Cubic equations of state of the gas library (van der Waals, Redlich-Kwong,
// Soave-Redlich-Kwong, Peng-Robinson): the process-wide options of the real-gas code and the
// closed-form solution of the cubic for the specific volume, with its one-entry cache per gas.
#include <cmath>
#include <limits>

#include "gas_internal.h"
#include "gas_real.h"

namespace {

struct RealGasOptions {
  int isInit = 0;
  int noCache = 0;
  double seriesTol = 0;
};
RealGasOptions OptsRG2;  // set once per process, never reset

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kSixPi = 18.84955592153876;

// v = y + s with y the real root of the depressed cubic y^3 + P y + Q = 0 when it has one,
// else the largest of its three real roots.
double LargestRoot(double P, double Q, double s) {
  const double P3 = 4 * P * P * P / 27;
  const double D = Q * Q + P3;
  if (D >= 0) {
    const double t = P3 / (Q * Q);
    double y;
    if (std::fabs(t) < OptsRG2.seriesTol) {
      const double u = -RealGasCbrt(0.25 * t);
      y = -RealGasCbrt(Q) * (1 + u + t * ((1 - u) / 12 - t / 36));
    } else {
      const double R = std::sqrt(D);
      y = RealGasCbrt(0.5 * (R - Q)) + RealGasCbrt(0.5 * (-Q - R));
    }
    return y + s;
  }
  if (!(D < 0)) return std::numeric_limits<double>::quiet_NaN();
  const double m = std::sqrt(-P / 3);
  const double c = 3 * Q / (2 * P * m);
  double r1, r2, r3;
  if (c >= 1) {
    r1 = r2 = -m + s;
    r3 = 2 * m + s;
  } else if (c <= -1) {
    r1 = -2 * m + s;
    r2 = r3 = m + s;
  } else {
    const double theta = std::acos(c);
    r1 = 2 * m * std::cos((theta + kTwoPi) / 3) + s;
    r2 = 2 * m * std::cos((theta + kFourPi) / 3) + s;
    r3 = 2 * m * std::cos((theta + kSixPi) / 3) + s;
  }
  if (r1 >= r2) return r3 >= r1 ? r3 : r1;
  return r3 >= r2 ? r3 : r2;
}

}  // namespace

void OptsRG2_init() {
  if (!OptsRG2_isInit()) {
    OptsRG2.noCache = 0;
    OptsRG2.seriesTol = OptsRG2_defaultTolerance();
    OptsRG2.isInit = 1;
  }
  GAS_ASSERT(OptsRG2_isInit() == 1);
}

int OptsRG2_isInit() { return OptsRG2.isInit ? 1 : 0; }

double OptsRG2_defaultTolerance() {
  const double eps = 0.04;
  return 4 * eps * eps * eps / 27;
}

void OptsRG2_setNoCache() {
  GAS_ASSERT(OptsRG2_isInit() == 1);
  OptsRG2.noCache = 1;
}

double RealGasCbrt(double x) { return std::pow(std::fabs(x), 1.0 / 3.0) * (x < 0 ? -1.0 : 1.0); }

void RealGasVolume(double* v, const double* p, const double* T, TpGas* gas) {
  GAS_ASSERT(OptsRG2_isInit() == 1);
  const bool cached = !IsGmMixtureKind(gas->gasTypeFlag) && OptsRG2.noCache == 0;
  if (cached) {
    if (*p == gas->lastP && *T == gas->lastT) {
      *v = gas->lastV;
      return;
    }
    gas->lastP = *p;
    gas->lastT = *T;
  }
  const CubicTerms e = CubicTermsAt(gas, *T);
  const double B = e.r * *T / *p;
  double c2, c1, c0;
  switch (e.eos) {
    case EOSIND_PERFECT:
      *v = B;
      if (cached) gas->lastV = *v;
      return;
    case EOSIND_VDW:
      c2 = -(e.b + B);
      c1 = e.a / *p;
      c0 = -e.a * e.b / *p;
      break;
    case EOSIND_RK: {
      const double aT = e.a / (*p * std::sqrt(*T));
      c2 = -B;
      c1 = aT - e.b * (e.b + B);
      c0 = -aT * e.b;
      break;
    }
    case EOSIND_SRK:
      c2 = -B;
      c1 = e.a * e.alpha / *p - e.b * (e.b + B);
      c0 = -e.a * e.alpha * e.b / *p;
      break;
    case EOSIND_PR:
      c2 = e.b - B;
      c1 = e.a * e.alpha / *p - 3 * e.b * e.b - 2 * e.b * B;
      c0 = e.b * e.b * e.b + e.b * e.b * B - e.a * e.alpha * e.b / *p;
      break;
    default:
      GAS_ASSERT(e.eos >= EOSIND_PERFECT && e.eos <= EOSIND_PR);
      return;
  }
  const double s = -c2 / 3;
  const double P = c1 - c2 * c2 / 3;
  const double Q = 2 * c2 * c2 * c2 / 27 - c2 * c1 / 3 + c0;
  *v = LargestRoot(P, Q, s);
  if (cached) gas->lastV = *v;
}

double RealGasDepressedRoot(double P, double Q) { return LargestRoot(P, Q, 0.0); }
