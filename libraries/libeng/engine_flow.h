// Gas flow between two gas states: restrictions (orifice, throttle plate, valve), pipes treated
// as restrictions with a wall-friction or bend loss, and the momentum equation of a pipe whose
// mass flow is a state.
//
// Every solver takes side 1 (p1, T1, y1) and side 2 (p2, T2, y2) in SI units (Pa, K, mass
// fractions of the n gases of the mixture), the gas constants r of those gases and returns the
// mass flow m [kg/s], positive from side 2 to side 1, with the enthalpy flow H = m h_up [W]
// and the composition delivered at each side: the upstream composition on the side the gas
// enters, zeros on the other. The pressure ratio is always p1/p2. Near equal pressures, inside
// the band eps <= p1/p2 < 1/eps of the flow accuracy eps, the flow passes through zero along a
// straight line in fixed-step runs and along an odd cubic in ln(p1/p2) in other runs.
//
// Every argument is passed by address except n (at most 100 gases). The caller owns the state
// of the pipe solvers (table handle, friction bounds, flow direction 1 from side 2 to side 1,
// 2 the other way) and keeps it between calls; a direction other than 1 or 2 is taken as 1.
// The solvers allocate nothing; the tables are set up at the first evaluation of a run.
#pragma once

#include "flow_loss.h"

// Restriction of area A [m2] and flow coefficient Cq with the exact critical pressure ratio.
// With a nonzero request, cm receives |flux| (the mass flow per unit area and per
// p_up/sqrt(T_up)) and velocity the vena contracta velocity [m/s]; otherwise both are kept.
void engrestrfracc(double* H, double* m, const double* eps, const double* T1, const double* p1,
                   const double* T2, const double* p2, const double* A, const double* Cq,
                   const double* y1, const double* y2, double* delivered1, double* delivered2,
                   int n, const int* mixture, double* cm, double* velocity, const int* request,
                   const double* r);
// A second entry of the same law.
void engrestrfracc2(double* H, double* m, const double* eps, const double* T1, const double* p1,
                    const double* T2, const double* p2, const double* A, const double* Cq,
                    const double* y1, const double* y2, double* delivered1, double* delivered2,
                    int n, const int* mixture, double* cm, double* velocity, const int* request,
                    const double* r);
// The same law with the linear critical pressure ratio 0.76564 - 0.16896 gamma and the
// velocity at the critical density.
void engrestrfracclin(double* H, double* m, const double* eps, const double* T1, const double* p1,
                      const double* T2, const double* p2, const double* A, const double* Cq,
                      const double* y1, const double* y2, double* delivered1, double* delivered2,
                      int n, const int* mixture, double* cm, double* velocity, const int* request,
                      const double* r);

// Pipe of diameter D, length L and area A as a restriction whose coefficient follows from the
// pressure-scaled friction table; mNeg and HNeg receive -m and -H, flux the signed flux. With a
// nonzero hold the stored direction is kept and a reversal of the pressures is reported.
void engpipefracc(const double* p1, const double* T1, const double* p2, const double* T2,
                  const double* eps, const double* D, const double* roughness, const double* L,
                  const double* A, double* reynolds, double* lambda, double* H, double* m,
                  double* HNeg, double* mNeg, double* flux, FrictionScaleBounds* bounds,
                  const double* y1, const double* y2, double* delivered1, double* delivered2, int n,
                  const int* mixture, int* handle, int* direction, const int* hold,
                  const double* r);
// Pipe bend of radius bendRadius and angle bendAngle [degree] (an angle not above 0 becomes
// 1e-5 in the caller's variable) whose flow coefficient Cq comes from the bend table.
void engpipebendfracc(const double* p1, const double* T1, const double* p2, const double* T2,
                      const double* eps, const double* D, const double* roughness,
                      const double* bendRadius, double* bendAngle, const double* A,
                      const double* sideRatio, double* reynolds, double* Cq, double* H, double* m,
                      double* HNeg, double* mNeg, double* flux, const double* y1, const double* y2,
                      double* delivered1, double* delivered2, int n, const int* mixture,
                      int* handle, int* direction, const int* hold, const double* r);

// Momentum equation of a pipe whose mass flow m [kg/s] is a state: dmdt [kg/s2] under the
// pressure difference and the wall friction, with the Reynolds number, the signed velocity,
// the friction factor and the enthalpy flow. lambdaRough receives the friction factor at the
// top of the Reynolds grid when the table is set up.
void engpipifr(const double* p1, const double* T1, const double* p2, const double* T2,
               const double* m, const double* D, const double* roughness, const double* L,
               const double* A, double* reynolds, double* velocity, double* lambda, double* dmdt,
               double* H, double* lambdaRough, const double* y1, const double* y2,
               double* delivered1, double* delivered2, int n, const int* mixture, int* handle,
               int* direction, const double* r);

// a below x0 and b above x1 with a straight line between in fixed-step runs, the tanh blend of
// a and b across [x0, x1] in other runs.
double engrampblend(const double* a, const double* b, const double* x, const double* x0,
                    const double* x1);
