// Stiffness of a gear mesh over a mesh period and the force of one tooth flank. The
// discrete states (tooth pairs in contact, flank in contact) live in the caller's integer
// store; they change only at accepted points (discontinuity mode 0) and a pending change
// is reported otherwise. Every argument by address.
#pragma once

// Stiffness of one tooth pair at the position x along its path of contact, counted in
// mesh periods (0 entering, epsilon leaving): km + (ke - km)(2x/epsilon - 1)^2.
double trstiffnessprofile(const double* x, const double* km, const double* ke,
                          const double* epsilon);

// Mesh stiffness at the mesh position p [mesh periods]; *twoPairs is 1 while two pairs
// are in contact (stiffness c2 (k(a) + k(a + 1)), a the fractional position), else 0.
double trmeshstiffness_(const double* p, const double* km, const double* ke, const double* epsilon,
                        const double* c2, int* twoPairs);

// Mean of trmeshstiffness_ over one mesh period, for 1 <= epsilon <= 2.
double trmeanmeshstiffness_(const double* km, const double* ke, const double* epsilon,
                            const double* c2);

// Flank contact states kept by the callers.
constexpr int kFlankFree = -1;
constexpr int kFlankInContact = 0;

// Contact force of a flank at penetration x (negative: clearance) and rate v: linear
// stiffness k, or with hertz nonzero k in series with the Hertz stiffness of modulus e,
// Poisson's ratio nu and contact size d, plus a damping c v that builds up over the
// penetration xd. *hertzStiffness is the Hertz secant stiffness (0 when not used).
void trcontactforce_(const double* x, const double* v, const double* k, const double* c,
                     const double* xd, const double* e, const double* nu, const double* d,
                     const int* hertz, double* force, double* hertzStiffness, int* state);

// a b / (a + b): two stiffnesses in series (0 when both are 0).
double SeriesStiffness(double a, double b);
