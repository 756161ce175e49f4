// Paddling (oil churning) losses of a gear that dips into the gear-box oil: the immersed
// volume and the speed-independent parts of the loss correlations, computed once, and
// the body and teeth losses at the current speed. SI units; every argument by address.
#pragma once

// Immersed volume of the disc of radius rs at depth h times the width b, the tooth height
// ht = rt - rr, the factors aRe = rt^2/nu, aFr = rt/g, bt = rho rp^3 b ht, bb = rho rt^4 b,
// aFrt = rp^2/(g ht), aRet = rp ht/nu and the coefficients c1..c5 of the correlations.
// With check 1 every dimensionless group outside its validity range is reported and
// raises *warning to 1.
void trgearpaddling_(const double* v0, const double* g, const double* rho, const double* nu,
                     const double* rs, const double* rt, const double* rr, const double* rp,
                     const double* b, const double* h, double* vp, double* ht, double* aRe,
                     double* aFr, double* bt, double* bb, double* aFrt, double* aRet, double* c1,
                     double* c2, double* c3, double* c4, double* c5, const int* check,
                     int* warning);

// Body and teeth paddling powers at the speed omega (its absolute value) from the data of
// trgearpaddling_; unused1..unused4 are not read.
void trpaddlingloss_(const double* omega, const double* h, const double* ht, const double* rt,
                     const double* aRe, const double* aFr, const double* bt, const double* bb,
                     const double* aFrt, const double* aRet, const double* c1, const double* c2,
                     const double* c3, const double* c4, const double* c5, const int* unused1,
                     const int* unused2, const int* unused3, const int* unused4, double* re,
                     double* fr, double* ret, double* frt, double* powerBody, double* powerTeeth);

// The speed-independent factors without the gravity terms and coefficients.
void trdragfactors_(const double* rho, const double* nu, const double* rt, const double* rp,
                    const double* b, const double* ht, double* aRe, double* bt, double* bb,
                    double* aRet);
