// Geometry of one gear mesh from the teeth data of the local gear and of the mating gear
// at port 1: modules, pitch, base, tip and root radii, the teeth number of the mating
// gear, pressure and helix angles and the path of contact. Lengths in metres, angles in
// radians; every argument by address.
#pragma once

// Teeth geometry: standard teeth derived from the pitch radii, or given module and radii.
constexpr int kTeethFromPitchRadii = 1;
constexpr int kTeethGivenModule = 2;

// Inputs 1 to 5 (normal module, working centre distance, local tip and root radii, tip
// radius of the mating gear) are copied to outputs 15 to 19 first; in teeth geometry 1
// they are then derived. unused9 and unused11 are not read. With check 1 the data are
// verified in a fixed order and a failed check prints what to change and sets *level to 2.
void trgeargeometry_(const double* normalModule, const double* centreDistance,
                     const double* tipRadius, const double* rootRadius,
                     const double* matingTipRadius, const double* workingPitchRadius,
                     const double* matingPitchRadius, const double* helixAngle,
                     const double* unused9, const double* workingPressureAngle,
                     const double* unused11, const int* teeth, const int* teethGeometry,
                     const int* check, double* mn, double* aw, double* ra1, double* rf1,
                     double* ra2, double* z2, double* mt, double* r1, double* rw2, double* rb1,
                     double* rb2, double* approach, double* recession, double* pathLength,
                     double* alphaT, double* alphaN, double* alphaWn, double* betaB, int* level);
