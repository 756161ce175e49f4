// Wall heat exchange of a cylinder: the mean-piston-speed, Annand and Woschni correlations and
// the cycle phase with the reference state of the Woschni correlation.
#include <cmath>

#include "engine_combustion.h"
#include "engine_gas.h"
#include "korcore.h"

namespace {

// Turns the gas state and crank speed of a cylinder into heat flows to its walls, positive when
// the gas is hotter than the wall. Each correlation first forms one heat transfer coefficient from
// the mean piston speed, then multiplies it by the temperature difference and area of each wall.
// The Woschni functions also need C1, C2 and the reference values p0, p1, T1 and V1, which the
// phase functions write. Nothing is stored here: phase and reference live in the caller's
// variables and must persist between calls.
constexpr double kPi = 3.14159265358979323846;
constexpr double kStefanBoltzmann = 5.67e-8;

// Two strokes per revolution give 2 * S * omega / (2 * pi): a stroke of 0.09 m at 314.16 rad/s
// gives 9 m/s. The absolute value makes the direction of rotation irrelevant and keeps a negative
// base out of the fractional powers built on this speed.
double MeanPistonSpeed(const double* S, const double* omega) {
  return std::fabs(*S * *omega / kPi);
}

double MeanSpeedCoefficient(const double* T, const double* p, const double* S,
                            const double* omega) {
  return MeanPistonSpeed(S, omega) * std::sqrt(*T * *p / 100000);
}

// Solves a Nusselt law, Nu = a * Re^0.7, for the coefficient, with the bore as the length in both
// numbers. At standstill the Reynolds number and so the coefficient are zero, which leaves
// radiation as the only exchange in the Annand functions.
double AnnandCoefficient(const double* T, const double* p, const double* S, const double* omega,
                         const double* B, const double* a, const double* y, const int* n,
                         const int* mixture, const double* r) {
  const double nu = engmixnu_(p, T, y, *n, mixture, r);
  const double lambda = engmixlambda_(p, T, y, *n, mixture);
  const double reynolds = MeanPistonSpeed(S, omega) * *B / nu;
  return *a * std::pow(reynolds, 0.7) * lambda / *B;
}

// Temperatures must be absolute because their fourth powers are subtracted. With c = 1, 2000 K
// gas, a 500 K wall and 0.01 m2 the result is about 9040 W.
double Radiation(const double* c, double T, double Tw, double A) {
  return *c * kStefanBoltzmann * (T * T * T * T - Tw * Tw * Tw * Tw) * A;
}

// Adds to the piston speed term a combustion term: swept volume times T1 / (p1 * V1) times the
// pressure rise over p0. The product p1 * V1 must not be zero, so the reference has to be set
// beforehand.
double WoschniVelocity(const double* p, const double* S, const double* omega, const double* B,
                       const double* C1, const double* C2, const double* p0, const double* p1,
                       const double* T1, const double* V1) {
  // A pressure below p0 counts as no rise; a negative term could make the velocity negative, and
  // its power of 0.8 would then be NaN.
  const double rise = *p - *p0 > 0 ? *p - *p0 : 0;
  return *C1 * MeanPistonSpeed(S, omega) +
         *C2 * (kPi * *B * *B * *S / 4) * *T1 * rise / (*p1 * *V1);
}

// Advances the phase from the valve flows and the combustion flag, then picks the coefficients and
// updates the reference. The tests run in sequence on the same variable, so one call can pass
// through several phases: from 2, with no flow and combustion state 1, it goes to 3 and on to 0.
void WoschniPhase(const double* mdotExhaust, const double* mdotIntake, const double* V,
                  const double* p, const double* T, const double* K1, const double* K2,
                  const double* K3, const double* K4, double* C1, double* C2, double* p1,
                  double* T1, double* V1, double* p0, const int* combustionState, int* phase,
                  bool exhaustGap) {
  const bool exhaust = *mdotExhaust != 0, intake = *mdotIntake != 0;
  int& P = *phase;
  if (P == 0 && exhaust) P = 1;
  if (P == 1 && intake) P = 2;
  if (P == 0 && intake) P = 2;
  if (P == 2 && !exhaust && !intake) P = 3;
  // Placed after the step from 2 to 3, so a gap without flow moves phase 1 only to 2 in this call;
  // the next call without flow reaches 3. Without the option, phase 1 lasts until the intake
  // flows.
  if (exhaustGap && P == 1 && !exhaust && !intake) P = 2;
  if (P == 3 && (*combustionState == 1 || exhaust)) P = 0;
  // Overrides the result of the steps above, including the change from 3 to 0 that exhaust flow
  // has just caused.
  if (exhaust) P = 1;
  if (intake) P = 2;  // the intake wins during the valve overlap

  if (P == 1 || P == 2) {
    *C1 = *K1;
    *C2 = *K4;
  } else if (P == 3) {
    *C1 = *K2;
    *C2 = *K4;
  } else if (P == 0) {
    *C1 = *K2;
    *C2 = *K3;
  }
  // In phase 0 the reference stays frozen and p0 follows a polytropic change from it with exponent
  // 1.3: p1 = 1 bar and a volume ratio V1 / V of 10 give p0 of about 20 bar. Otherwise the
  // reference tracks the present state, so p - p0 is zero. The first call takes this second path
  // even in phase 0, so that p1 and V1 hold values before they are used.
  if (!IsFirstCall() && P == 0) {
    *p0 = *p1 * std::pow(*V1 / *V, 1.3);
  } else {
    *p1 = *p;
    *T1 = *T;
    *V1 = *V;
    *p0 = *p;
  }
}

}  // namespace

void eng_heat_meanspeed3(const double* T, const double* p, const double* S, const double* omega,
                         const double* Tp, const double* Tl, const double* Th, const double* Ap,
                         const double* Al, const double* Ah, double* Qp, double* Ql, double* Qh) {
  const double h = MeanSpeedCoefficient(T, p, S, omega);
  *Qp = h * (*T - *Tp) * *Ap;
  *Ql = h * (*T - *Tl) * *Al;
  *Qh = h * (*T - *Th) * *Ah;
}

void eng_heat_meanspeed(const double* T, const double* p, const double* S, const double* omega,
                        const double* Tw, const double* A, double* Q) {
  *Q = 2.43 * MeanSpeedCoefficient(T, p, S, omega) * (*T - *Tw) * *A;
}

void eng_heat_annand3(const double* T, const double* p, const double* S, const double* omega,
                      const double* B, const double* a, const double* c, const double* y,
                      const int* n, const int* mixture, const int*, const double* Tp,
                      const double* Tl, const double* Th, const double* Ap, const double* Al,
                      const double* Ah, double* Qp, double* Ql, double* Qh, const double* r) {
  const double h = AnnandCoefficient(T, p, S, omega, B, a, y, n, mixture, r);
  *Qp = h * (*T - *Tp) * *Ap + Radiation(c, *T, *Tp, *Ap);
  *Ql = h * (*T - *Tl) * *Al + Radiation(c, *T, *Tl, *Al);
  *Qh = h * (*T - *Th) * *Ah + Radiation(c, *T, *Th, *Ah);
}

void eng_heat_annand(const double* T, const double* p, const double* S, const double* omega,
                     const double* B, const double* a, const double* c, const double* y,
                     const int* n, const int* mixture, const int*, const double* Tw,
                     const double* A, double* Qconvection, double* Qradiation, const double* r) {
  const double h = AnnandCoefficient(T, p, S, omega, B, a, y, n, mixture, r);
  *Qconvection = h * (*T - *Tw) * *A;
  *Qradiation = Radiation(c, *T, *Tw, *A);
}

void eng_heat_woschni3(const double* T, const double* p, const double* S, const double* omega,
                       const double* B, const double* C1, const double* C2, const double* p0,
                       const double* p1, const double* T1, const double* V1, const double* Tp,
                       const double* Tl, const double* Th, const double* Ap, const double* Al,
                       const double* Ah, double* Qp, double* Ql, double* Qh) {
  const double w = WoschniVelocity(p, S, omega, B, C1, C2, p0, p1, T1, V1);
  // Grouping the bore inside the power and dividing by it once leaves B^-0.2, so this equals the
  // coefficient of the single-wall function. The factor 1e-5 converts Pa to bar.
  const double h = 130 * std::pow(*p * 1e-5 * w * *B, 0.8) / std::pow(*T, 0.53) / *B;
  *Qp = h * (*T - *Tp) * *Ap;
  *Ql = h * (*T - *Tl) * *Al;
  *Qh = h * (*T - *Th) * *Ah;
}

void eng_heat_woschni(const double* T, const double* p, const double* S, const double* omega,
                      const double* B, const double* C1, const double* C2, const double* p0,
                      const double* p1, const double* T1, const double* V1, const double* Tw,
                      const double* A, double* Q) {
  const double w = WoschniVelocity(p, S, omega, B, C1, C2, p0, p1, T1, V1);
  const double h =
      130 * std::pow(*p * 1e-5, 0.8) * std::pow(w, 0.8) / std::pow(*T, 0.53) / std::pow(*B, 0.2);
  *Q = h * (*T - *Tw) * *A;
}

void eng_woschni_phase(const double* mdotExhaust, const double* mdotIntake, const double* V,
                       const double* p, const double* T, const double* K1, const double* K2,
                       const double* K3, const double* K4, double* C1, double* C2, double* p1,
                       double* T1, double* V1, double* p0, const int* combustionState, int* phase) {
  WoschniPhase(mdotExhaust, mdotIntake, V, p, T, K1, K2, K3, K4, C1, C2, p1, T1, V1, p0,
               combustionState, phase, false);
}

void eng_woschni_phase_gap(const double* mdotExhaust, const double* mdotIntake, const double* V,
                           const double* p, const double* T, const double* K1, const double* K2,
                           const double* K3, const double* K4, double* C1, double* C2, double* p1,
                           double* T1, double* V1, double* p0, const int* combustionState,
                           int* phase) {
  WoschniPhase(mdotExhaust, mdotIntake, V, p, T, K1, K2, K3, K4, C1, C2, p1, T1, V1, p0,
               combustionState, phase, true);
}
