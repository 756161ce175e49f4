// Initialisation functions of the simplest signal blocks. Their equations are written
// inline by the generated models; the initialisations check nothing and change nothing.
#pragma once

void cons00in_(const int* instance, double* rp);
void ga00in_(const int* instance, double* rp);
void mul00in_(const int* instance);
void jun3pin_(const int* instance);
void jun3min_(const int* instance);
void ssinkin_(const int* instance);
void splt0in_(const int* instance);
void twsg01in_(const int* instance);

// Wireless transmitter and receiver: rows x columns values copied from input to output.
// The display label (integer parameter 0) only pairs them in the editor; it is checked.
void sigtrans0in_(const int* instance, const int* rows, const int* columns, const int* ip);
void sigrecei0in_(const int* instance, const int* rows, const int* columns, const int* ip);
void sigtrans0_(const int* instance, const int* rows, const int* columns, double* output,
                const double* input, const int* ip);
void sigrecei0_(const int* instance, const int* rows, const int* columns, double* output,
                const double* input, const int* ip);
