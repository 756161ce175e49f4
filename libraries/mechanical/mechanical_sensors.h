// Rotary sensors MECADS1A and MECADS1B (angle), MECRSS0A (speed) and MECTS0A (torque), and
// the force multiplexer LMECHMUX0 that joins a vector mechanical port of n elements to n
// scalar ports.
//
// A sensor only stores the sign of its convention (rs[0], +1 or -1); the generated model
// writes its duplicates and its signal gain * (sign * measured - offset) inline.
#pragma once

// rp = {offset, gain}; ip = {sign convention "positive from" 1..2}; rs = {sign}.
void mecads1ain_(const int* instance, const double* rp, const int* ip, double* rs);
void mecads1bin_(const int* instance, const double* rp, const int* ip, double* rs);
void mecrss0ain_(const int* instance, const double* rp, const int* ip, double* rs);
void mects0ain_(const int* instance, const double* rp, const int* ip, double* rs);

// LMECHMUX0: ip = {merge forces method, only 1}. The selectors return element index
// (0-based, kept below n by the model) of the forces, velocities or displacements.
void lmechmux0in_(const int* instance, const int* n, const int* ip, const void* = nullptr);
double lmechmux0out1_(const int* instance, const int* n, const double* forces, const int* ip,
                      const int* index);
double lmechmux0out2_(const int* instance, const int* n, const int* index, const double* velocities,
                      const int* ip, const void* = nullptr);
double lmechmux0out3_(const int* instance, const int* n, const int* index,
                      const double* displacements, const int* ip, const void* = nullptr);
