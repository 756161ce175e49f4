// Gear pairs TRGT01A and TRGT01B: a gear wheel fixed on a shaft that passes through it.
// Port 1 is the mesh (the pair imposes the tooth velocity and receives the contact force
// from the submodel that owns the contact); ports 2 and 3 are the shaft ends. TRGT01A
// takes the shaft speed at port 2 and gives the torque there, TRGT01B does so at port 3.
// Losses: viscous friction and, as an option, paddling in the gear-box oil.
//
// ip = {contact assumption 1..4, paddling losses 1..2, [fluid index 1..10]};
// rp (compacted) = {R, [tip radius], [root radius], [face width], [immersed height],
// [Poisson's ratio], [Young's modulus], [velocity threshold], viscous coefficient};
// rs: 17 reals (oil data 0..4, paddling data 5..16); is: 4 ints.
#pragma once

void trgt01ain_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* contactData, void* unused1, void* unused2);
void trgt01bin_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* contactData, void* unused1, void* unused2);

// power: written while power outputs are active; magnitude/signed: optional outputs opened
// by their requests (null: not requested).
void trgt01a_(const int* instance, const double* v, const double* force, double* torque2,
              const double* speed2, const double* torque3, double* gearSpeed, double* re,
              double* fr, double* ret, double* frt, double* powerBody, double* powerTeeth,
              double* losses, const void* magnitudeRequest, double* magnitude, double* power,
              const void* signedRequest, double* signedPower, const double* rp, const int* ip,
              double* rs, int* is);
void trgt01b_(const int* instance, const double* v, const double* force, const double* torque2,
              double* torque3, const double* speed3, double* gearSpeed, double* re, double* fr,
              double* ret, double* frt, double* powerBody, double* powerTeeth, double* losses,
              const void* magnitudeRequest, double* magnitude, double* power,
              const void* signedRequest, double* signedPower, const double* rp, const int* ip,
              double* rs, int* is);

// Tooth velocity at port 1 [m/s] from the shaft speed [rev/min].
double trgt01aout_(const int* instance, const double* speed, const double* rp, const int* ip,
                   const double* rs, const int* is, const int* flag);
double trgt01bout_(const int* instance, const double* speed, const double* rp, const int* ip,
                   const double* rs, const int* is, const int* flag);
