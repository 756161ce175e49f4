// Dense LU factorisation with partial pivoting of an n x n matrix stored by columns
// (element (i, j) at i + j n), in the LINPACK conventions: pivot indexes from 1, the
// multipliers stored negated below the diagonal, zero pivots reported through info.
#pragma once

// In place; ipvt[k] the 1-based pivot row of column k, ipvt[n-1] = n; info 0 or the
// 1-based index of the last zero pivot met (the factorisation goes on past it).
void lufactor(double* a, const int* n, int* ipvt, int* info);
// Solves A x = b in place with the factors of lufactor (no transpose).
void lusolve(const double* a, const int* n, const int* ipvt, double* b);
// Factors a and estimates the reciprocal condition number in the 1-norm (z: n doubles of
// work). A zero pivot gives rcond 0 at once with info as reported; otherwise info is 1
// when 1 + rcond == 1 (numerically singular), else 0.
void lucond(double* a, int n, int* ipvt, double* rcond, double* z, int* info);
