// Vector signal blocks: the multiplexer DYNMUX2, the demultiplexer DYNDMUX2 and the gear
// truth table DYNTRTT.
#pragma once

// DYNMUX2: np input ports of nv variables of dimension d merged into outputs of dimension
// e; ip = {merge vector method 1 concatenate, 2 interleave}; is = {number of output values}.
void dynmux2in_(const int* instance, const int* np, const int* nv, const int* d, const int* e,
                const int* ip, int* is);
void dynmux2_(const int* instance, const int* np, const int* nv, const int* d, const int* e,
              double* output, const double* input, const int* ip, const int* is);

// DYNDMUX2: one input of dimension e spread over np output ports of nv variables of
// dimension d, the ports filled from the last to the first.
void dyndmux2in_(const int* instance, const int* np, const int* nv, const int* d, const int* e,
                 const int* ip, int* is);
void dyndmux2_(const int* instance, const int* np, const int* nv, const int* d, const int* e,
               double* output, const double* input, const int* ip, const int* is);

// DYNTRTT: no outputs from the gear input by a table of ng rows (row g-1 for gear g) of 0/1
// entries in ip; output i = rp[i] where the entry is 1; is = {gear at the last accepted point}.
void dyntrttin_(const int* instance, const int* no, const int* ng, const double* rp, const int* ip,
                int* is);
void dyntrtt_(const int* instance, const int* no, const int* ng, double* output, const double* gear,
              const double* rp, const int* ip, int* is, const int* flag);
