// Detailed gear contact TRGT01C: a gear on a shaft (ports 2 and 3) that meshes at port 1
// with the gear of a gear pair and owns the tooth contact: the contact force, the speed
// of its shaft and the mesh losses. The contact is rigid (the speed follows the mating
// gear) or elastic with three states (relative displacement x [mm], gear speed [rev/min],
// angle [degree]) and optional backlash.
//
// ip = {contact stiffness 1..5, [backlash 1..2], slipping and rolling losses 1..5,
// paddling losses 1..2, [fluid index], [number of teeth], [number of elements],
// [teeth geometry], [input data out of range], [discontinuity handling for variable
// efficiency], [discontinuity handling for variable stiffness]}; tp = {[efficiency table],
// [stiffness table]}; rp: the 25 mesh reals of gear_mesh.h, compacted; rs: 26 reals;
// is: 13 ints.
#pragma once

// angles: pressure and helix angle [degree] published at port 1; axial: the axial
// displacement at port 1 (set to 0); x: the initial relative displacement [mm].
void trgt01cin_(const int* instance, double* rp, const int* ip, char** tp, double* rs, int* is,
                double* angles, double* axial, const double* x, void* unused10, void* unused11,
                void* unused12, void* unused13, void* unused14, void* unused15, void* unused16,
                void* unused17);

// Speed at port 2 [rev/min]: -v1 / R when rigid, else the gear speed state.
double trgt01cout_(const int* instance, const double* v1, const double* omega, const double* rp,
                   const int* ip, char** tp, const double* rs, const int* is, const int* flag);

// Arguments after the ports, all null where the options make them absent: normal force
// and load per width (losses 5), flow numbers (paddling), efficiency or sliding loss,
// rolling loss, paddling powers, total losses, the three states with their derivatives,
// mesh stiffness, damping power, the power outputs (magnitudes opened by their request,
// contact balance (backlash), tooth pairs (varying stiffness), active and signed powers).
void trgt01c_(const int* instance, double* force, const double* v1, const double* contactData,
              const double* axial, const double* speed2, const double* torque2,
              const double* torque3, double* gearSpeed, double* efficiency, double* normalForce,
              double* loadPerWidth, double* re, double* fr, double* ret, double* frt,
              double* contactLoss, double* rollingLoss, double* powerBody, double* powerTeeth,
              double* losses, const double* x, double* dx, const double* omega, double* domega,
              const double* theta, double* dtheta, double* meshStiffness, double* dampingPower,
              const void* magnitudeRequest, double* lossMagnitude, const double* unused32,
              double* kineticMagnitude, const double* unused34, double* contactMagnitude,
              double* flankBalance, double* pairs, double* lossPower, const void* signedRequest,
              double* lossSigned, double* kineticPower, const double* unused42,
              double* kineticSigned, double* contactPower, const double* unused45,
              double* contactSigned, const double* rp, const int* ip, char** tp, double* rs,
              int* is);
