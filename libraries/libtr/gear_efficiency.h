// Power lost in a gear mesh: a gear efficiency (constant or 2-D table) turned into a
// factor on the transmitted force, or the sliding-friction and rolling (film) losses
// computed from the tooth geometry, load and oil and averaged along the path of contact.
// SI units; every argument by address.
#pragma once

// Efficiency sources of trgearefficiency_ (any other value: the constant).
constexpr int kEfficiencySourceMagnitudes = 2;
constexpr int kEfficiencySourceSigned = 3;

// Efficiency eta at motion v and load f (constant, or the 2-D spline of handle spline
// read with (|v|, |f|) or (v, f)), and the factor e on the force: eta while the gear
// drives (v and f of one sign), 1/eta while it is driven, smooth through zero over the
// scales vs and fs. An efficiency out of range is reported and sets *warning to 1.
void trgearefficiency_(const double* v, const double* f, const double* vs, const double* fs,
                       const double* constant, const int* spline, const int* disc,
                       const int* source, double* eta, double* factor, int* warning);

// Normal tooth force, load per face width and the mean sliding and rolling power losses
// at the tangential force ft and speed omega, integrated with n trapezoids along the path
// of contact (approach length gf, length g).
void trmeshlosses_(const double* ft, const double* omega, const double* viscosity,
                   const double* pressureViscosity, const double* gf, const double* g,
                   const double* helixAngle, const double* pressureAngle, const double* rw1,
                   const double* rw2, const double* width, const double* modulus, const int* n,
                   double* normalForce, double* load, double* sliding, double* rolling);

// Sliding and rolling power at the position x along the path of contact; valid only
// inside trmeshlosses_, which prepares their data.
double trslidingintegrand(const double* x);
double trrollingintegrand(const double* x);
