// Idle gears TRIG001A and TRIG001B: a gear wheel that turns freely on a shaft (ports 1 and
// 4), meshes with a gear pair at port 2 and is seen by a synchronizer at port 3. Besides
// the mesh (gear_mesh.h) it loses torque in its bearing and in the oil films against its
// side limits and the synchronizer ring; that friction torque passes to the shaft.
// TRIG001A takes the shaft speed at port 1 and gives the torque there; TRIG001B does so
// at port 4.
//
// ip = {contact stiffness, [backlash], slipping and rolling losses, paddling losses,
// [number of teeth], [number of elements], [teeth geometry], [input data out of range],
// [discontinuity handling for variable efficiency], type of bearing 1..3, threaded
// synchronizer ring 1..2, first side limit 1..2, second side limit 1..2, ring 1..2,
// [fluid index], [discontinuity handling for variable stiffness]}; rp: the 25 mesh reals
// of gear_mesh.h, compacted, then the 26 bearing, side-limit and ring reals; rs: 31 reals;
// is: 14 ints.
#pragma once

// angles: pressure and helix angle [degree] published at port 2; axial: the axial
// displacement at port 2 (set to 0); x: the initial relative displacement [mm].
void trig001ain_(const int* instance, double* rp, const int* ip, char** tp, double* rs, int* is,
                 double* angles, double* axial, const double* x, void* unused10, void* unused11,
                 void* unused12, void* unused13, void* unused14, void* unused15, void* unused16,
                 void* unused17);
void trig001bin_(const int* instance, double* rp, const int* ip, char** tp, double* rs, int* is,
                 double* angles, double* axial, const double* x, void* unused10, void* unused11,
                 void* unused12, void* unused13, void* unused14, void* unused15, void* unused16,
                 void* unused17);

// Speed at port 3 [rev/min], the negative of the gear speed: v / r_w when rigid, else
// minus the gear speed state omega [rev/min].
double trig001aout_(const int* instance, const double* v, const double* omega, const double* rp,
                    const int* ip, char** tp, const double* rs, const int* is, const int* flag);
double trig001bout_(const int* instance, const double* v, const double* omega, const double* rp,
                    const int* ip, char** tp, const double* rs, const int* is, const int* flag);

// Optional arguments 14 to 57, null where the options make them absent: normal force and
// load per width, body and teeth flow numbers, contact and rolling loss, paddling powers,
// total losses, the three states with their derivatives, mesh stiffness, damping power,
// magnitudes of the three powers (opened by their request), flank in contact, tooth pairs,
// bearing, ring and side-limit torques and powers, active and signed powers.
#define TRIG001_OPTIONAL_ARGUMENTS                                                               \
  double *normalForce, double *loadPerWidth, double *re, double *fr, double *ret, double *frt,   \
      double *contactLoss, double *rollingLoss, double *powerBody, double *powerTeeth,           \
      double *losses, const double *x, double *dx, const double *omega, double *domega,          \
      const double *theta, double *dtheta, double *meshStiffness, double *dampingPower,          \
      const void *magnitudeRequest, double *lossMagnitude, const double *unused35,               \
      double *kineticMagnitude, const double *unused37, double *contactMagnitude, double *flank, \
      double *pairs, double *bearingTorque, double *ringTorque, double *side1Torque,             \
      double *side2Torque, double *bearingPower, double *ringPower, double *side1Power,          \
      double *side2Power, double *lossPower, const void *signedRequest, double *lossSigned,      \
      double *kineticPower, const double *unused53, double *kineticSigned, double *contactPower, \
      const double *unused56, double *contactSigned, const double *rp, const int *ip, char **tp, \
      double *rs, int *is

void trig001a_(const int* instance, double* torque1, const double* speed1, double* force,
               const double* v, const double* contactData, const double* axial,
               const double* speed3, const double* torque3, const double* torque4,
               double* gearSpeed, double* shaftSpeed, double* efficiency,
               TRIG001_OPTIONAL_ARGUMENTS);
void trig001b_(const int* instance, const double* torque1, double* force, const double* v,
               const double* contactData, const double* axial, const double* speed3,
               const double* torque3, double* torque4, const double* speed4, double* gearSpeed,
               double* shaftSpeed, double* efficiency, TRIG001_OPTIONAL_ARGUMENTS);
