// Torques lost between an idle gear and its shaft: rolling bearings, and the viscous drag
// of oil films on an annular face and in a cylindrical clearance. Torques carry the sign
// of the relative speed through the smooth sign tanh(2 omega / omegaS). SI units (m, rad/s,
// N m, W; kinematic viscosity m2/s, dynamic viscosity Pa s); every argument by address.
#pragma once

// Drag torque of an annulus between radii ri and ro over a film of thickness h, with the
// surface corrective factor k: pi mu omega k (ro^4 - ri^4) / h.
void trannulusdrag_(const double* omega, double* torque, const double* mu, const double* ri,
                    const double* ro, const double* h, const double* k);

// Drag torque of a cylinder of radius r and length l in a radial clearance c, a fraction f
// of whose circumference carries the film: pi mu omega (f / c)(2 r^3 l).
void trcylinderdrag_(double* torque, const double* mu, const double* omega, const double* f,
                     const double* c, const double* r, const double* l);

// Rolling-bearing friction models of trbearingloss_.
constexpr int kBearingSpeedThreshold = 1;  // load-independent torque with a nu n threshold
constexpr int kBearingLumped = 2;
constexpr int kBearingLoadTerms3 = 3;
constexpr int kBearingLoadTerms4 = 4;

// Friction torque m = m0 + m1 + m2 + m3 of a rolling bearing of mean diameter dm at the
// relative speed omega, with its powers |mi omega|; k1..k11 are the coefficients of the
// load-dependent terms and nu the kinematic viscosity. *regime is the speed regime of
// model 1 (1 below the threshold).
void trbearingloss_(double* m, double* m0, double* m1, double* m2, double* m3, double* p,
                    double* p0, double* p1, double* p2, double* p3, const double* omega,
                    const double* omegaS, const double* dm, const double* f0, const double* k1,
                    const double* k2, const double* k3, const double* k4, const double* k5,
                    const double* k6, const double* k7, const double* k8, const double* k9,
                    const double* k10, const double* k11, const double* nu, const int* model,
                    int* regime);

// Detailed frictional moment of a rolling bearing: rolling, sliding, seal and drag terms
// with their reduction factors and powers. *dragRegime is 1 while the speed is above
// 1e-6 rev/min.
void trbearingfriction_(double* m, double* mRolling, double* mSliding, double* mSeal, double* mDrag,
                        double* phiIsh, double* phiRs, double* vM, double* phiBl, double* p,
                        double* pRolling, double* pSliding, double* pSeal, double* pDrag,
                        const double* omega, const double* omegaS, const double* meanDiameter,
                        const double* c0, const double* y, const double* r1, const double* r2,
                        const double* r3, const double* r4, const double* s1, const double* s2,
                        const double* s3, const double* s4, const double* s5, const double* muEhl,
                        const double* muBl, const double* fa, const double* fr, const double* ks1,
                        const double* ds, const double* betaS, const double* ks2, const double* krs,
                        const double* kz, const double* outerDiameter, const double* bore,
                        const double* kl, const double* rows, const double* width,
                        const double* oilLevel, const double* unused45, const double* nu,
                        const int* family, const int* radialType, const int* thrustType,
                        const int* sealOption, const int* halveSeal, const int* doubleDrag,
                        const int* scaleDrag, const int* noInletShear, const int* replenishment,
                        const int* dragOption, int* dragRegime);

// Drag-loss variable of ball bearings at the ratio r of oil level to mean diameter.
double BallBearingDragVariable(double r);
