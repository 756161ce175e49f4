// Physics routines of the cylinders: wall heat-exchange correlations (mean piston speed,
// Annand, Woschni, each for the three surfaces piston, liner and head and for one surface), the
// cycle phase that feeds the Woschni correlation, the Wiebe combustion laws, a routine for runs
// of equal keys in a table, 3-D rotations, a square-matrix inverse and a library-wide real.
//
// Every argument is passed by address unless marked by value; SI units (Pa, K, m, m2, m3, rad,
// rad/s, W). The mean piston speed is cm = S omega / pi and enters by its magnitude. Heat flows
// are positive from the gas to the wall: Q = h (T - T_wall) A. 3x3 matrices are 9 doubles stored
// column by column (row i, column j at 3 j + i).
#pragma once

// --- Wall heat exchange ------------------------------------------------------------------------
// h = |cm| sqrt(T p / 1e5) for each surface (the caller applies its coefficient).
void eng_heat_meanspeed3(const double* T, const double* p, const double* S, const double* omega,
                         const double* Tp, const double* Tl, const double* Th, const double* Ap,
                         const double* Al, const double* Ah, double* Qp, double* Ql, double* Qh);
// One surface with the coefficient 2.43.
void eng_heat_meanspeed(const double* T, const double* p, const double* S, const double* omega,
                        const double* Tw, const double* A, double* Q);
// Annand: h = a Re^0.7 lambda / B with Re = |cm| B / nu of the gas (mass fractions y of the n
// gases of the mixture, gas constants r), plus the radiation c sigma (T^4 - Tw^4) A. gasList
// (the gas indices 1..n) is passed along and not read.
void eng_heat_annand3(const double* T, const double* p, const double* S, const double* omega,
                      const double* B, const double* a, const double* c, const double* y,
                      const int* n, const int* mixture, const int* gasList, const double* Tp,
                      const double* Tl, const double* Th, const double* Ap, const double* Al,
                      const double* Ah, double* Qp, double* Ql, double* Qh, const double* r);
// One surface, the convective and radiative parts apart.
void eng_heat_annand(const double* T, const double* p, const double* S, const double* omega,
                     const double* B, const double* a, const double* c, const double* y,
                     const int* n, const int* mixture, const int* gasList, const double* Tw,
                     const double* A, double* Qconvection, double* Qradiation, const double* r);
// Woschni: w = C1 |cm| + C2 (pi B^2 S / 4) T1 max(p - p0, 0) / (p1 V1) with the motored pressure
// p0 and the reference state (p1, T1, V1); h = 130 (p 1e-5 w B)^0.8 / T^0.53 / B.
void eng_heat_woschni3(const double* T, const double* p, const double* S, const double* omega,
                       const double* B, const double* C1, const double* C2, const double* p0,
                       const double* p1, const double* T1, const double* V1, const double* Tp,
                       const double* Tl, const double* Th, const double* Ap, const double* Al,
                       const double* Ah, double* Qp, double* Ql, double* Qh);
void eng_heat_woschni(const double* T, const double* p, const double* S, const double* omega,
                      const double* B, const double* C1, const double* C2, const double* p0,
                      const double* p1, const double* T1, const double* V1, const double* Tw,
                      const double* A, double* Q);

// Cycle phase of the Woschni correlation (0 combustion and expansion, 1 exhaust, 2 intake,
// 3 compression) from the exhaust and intake mass flows (compared with 0) and the combustion
// state (1 burning), with the coefficients C1, C2 from the wall coefficients K1..K4 and the
// reference state, which follows the gas until combustion starts and is then frozen: in phase
// 0 after the first evaluation p0 = p1 (V1 / V)^1.3.
void eng_woschni_phase(const double* mdotExhaust, const double* mdotIntake, const double* V,
                       const double* p, const double* T, const double* K1, const double* K2,
                       const double* K3, const double* K4, double* C1, double* C2, double* p1,
                       double* T1, double* V1, double* p0, const int* combustionState, int* phase);
// The same, ending the exhaust phase at once when the exhaust closes before the intake opens.
void eng_woschni_phase_gap(const double* mdotExhaust, const double* mdotIntake, const double* V,
                           const double* p, const double* T, const double* K1, const double* K2,
                           const double* K3, const double* K4, double* C1, double* C2, double* p1,
                           double* T1, double* V1, double* p0, const int* combustionState,
                           int* phase);

// --- Wiebe combustion laws -----------------------------------------------------------------------
// Burned fraction x = 1 - exp(-a u^(f+1)) with u = theta / dtheta (theta since the start of
// combustion, dtheta the duration); rate = dx/dtheta [1/rad], 0 at u <= 0.
void eng_wiebe_rate(const double* theta, const double* a, const double* f, const double* dtheta,
                    double* rate);
// w W(a1, f1) + (1 - w) W(a2, f2).
void eng_wiebe2_rate(const double* theta, const double* a1, const double* f1, const double* a2,
                     const double* f2, const double* w, const double* dtheta, double* rate);
// A law of form factor m placed by the crank angle theta50 [degree] of its 50 % point and
// scaled to the peak rate k per degree; theta is the crank angle [rad].
void eng_wiebe_rate_peak(const double* theta, const double* m, const double* a,
                         const double* theta50, const double* k, double* rate);

// Rewrites columns `column` (keys) and `column` + 1 (values) of a table of n rows of 6 doubles:
// each run of equal keys gets the mean of its key and the next one, its values the means of
// neighbours and 9999 at its end.
void eng_merge_equal_keys(double* table, int n, int column);

// --- Rotations and matrices (c_k, s_k the cosine and sine of angle k) ------------------------
// M = E^T I E with the z-x-z matrix E, the entries mixing the third axis with the first two
// negated.
void eng_rotate_inertia(const double* c1, const double* s1, const double* c2, const double* s2,
                        const double* c3, const double* s3, const double* Ixx, const double* Iyy,
                        const double* Izz, const double* Iyz, const double* Ixz, const double* Ixy,
                        double* M);
// w = E v with the z-x-z (Euler) matrix E.
void eng_rotate_euler(const double* c1, const double* s1, const double* c2, const double* s2,
                      const double* c3, const double* s3, const double* v, double* w);
// The z-y-x (Cardan) matrix G.
void eng_cardan_matrix(const double* c1, const double* s1, const double* c2, const double* s2,
                       const double* c3, const double* s3, double* G);
// w = G v.
void eng_rotate_cardan(const double* c1, const double* s1, const double* c2, const double* s2,
                       const double* c3, const double* s3, const double* v, double* w);
// Inverse of the n x n matrix A (n by value) by Gauss-Jordan elimination with partial
// pivoting; 1, or 0 when a pivot is below 1e-7 in magnitude.
int eng_matrix_inverse(int n, const double* A, double* inverse);

// A library-wide real, 101300 until set. Nothing in the library reads it.
void eng_set_patm_value(const double* value);
double eng_get_patm_value();
