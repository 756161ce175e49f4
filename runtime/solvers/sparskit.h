// Sparse matrix toolkit of the incomplete-LU preconditioner, after the published SPARSKIT
// kernels: compressed sparse row (CSR) storage a, ja, ia with every index counted from 1
// (row i holds positions ia(i) .. ia(i+1) - 1), coordinate storage a, ir, jc, and the
// modified sparse row storage alu, jlu, ju of the incomplete factors:
//   alu(i), i = 1..n          inverse of the diagonal of U in row i
//   jlu(1) = n + 2, jlu(i)    first stored off-diagonal position of row i
//   positions jlu(i) .. ju(i) - 1     the multipliers of L (unit diagonal not stored)
//   positions ju(i) .. jlu(i+1) - 1   the off-diagonal entries of U
//   jlu(k), k >= n + 2        the column of the entry at position k
// Every argument is passed by address. No routine allocates or keeps state; the sizes
// and indexes given are trusted.
#pragma once

// ---- Incomplete factorisations and their solve ------------------------------------

// Dual-threshold incomplete LU: at most lfil entries per row in each of L and U, entries
// below droptol (relative to the row's mean magnitude for U) dropped. iwk is the room of
// alu and jlu; w (n + 1 reals) and jw (2n integers) are work. ierr: 0; -1 a row of L or
// U grew beyond n entries; -2 L overflows iwk; -3 U overflows; -4 lfil < 0; -5 a zero row.
void ILUT(const int* n, const double* a, const int* ja, const int* ia, const int* lfil,
          const double* droptol, double* alu, int* jlu, int* ju, const int* iwk, double* w, int* jw,
          int* ierr);
// ILUT with column pivoting inside blocks of mbloc columns (permtol: an entry replaces
// the diagonal when permtol times its magnitude exceeds the diagonal's). iperm (2n):
// the column permutation, new to old, then its inverse. On return the column indexes of
// A (ja) and of the factors are in the new numbering.
void ILUTP(const int* n, const double* a, int* ja, const int* ia, const int* lfil,
           const double* droptol, const double* permtol, const int* mbloc, double* alu, int* jlu,
           int* ju, const int* iwk, double* w, int* jw, int* iperm, int* ierr);
// Partial sort: afterwards |a(i)| >= |a(ncut)| for i < ncut and |a(i)| <= |a(ncut)| for
// i > ncut, ind moved alike; nothing happens for ncut outside 1..n.
void qsplit(double* a, int* ind, const int* n, const int* ncut);
// x = (LU)^-1 y with the factors of ILUT or ILUTP.
void lusol(const int* n, const double* y, double* x, const double* alu, const int* jlu,
           const int* ju);

// ---- Scaling, conversion and permutation ------------------------------------------

// diag(i) = norm of row i: nrm 0 largest magnitude, 1 sum of magnitudes, 2 Euclidean,
// any other value the sum of squares.
void rnrms(const int* nrow, const int* nrm, const double* a, const int* ja, const int* ia,
           double* diag);
// b = Diag A (rows scaled); b = A Diag (columns scaled). job != 0 also copies ja, ia into
// jb, ib. b may be a.
void diamua(const int* nrow, const int* job, const double* a, const int* ja, const int* ia,
            const double* diag, double* b, int* jb, int* ib);
void amudia(const int* nrow, const int* job, const double* a, const int* ja, const int* ia,
            const double* diag, double* b, int* jb, int* ib);
// Rows scaled by their inverse norms (kept in diag); ierr = the first zero row, else 0.
void roscal(const int* nrow, const int* job, const int* nrm, const double* a, const int* ja,
            const int* ia, double* diag, double* b, int* jb, int* ib, int* ierr);
// Coordinate entries to CSR; each row keeps the order of its entries.
void coocsr(const int* nrow, const int* nnz, const double* a, const int* ir, const int* jc,
            double* ao, int* jao, int* iao);
// In place, x(perm(j)) receives the old x(j).
void dvperm(const int* n, double* x, int* perm);
void ivperm(const int* n, int* ix, int* perm);
// Row i becomes row perm(i); values copied only when job = 1.
void rperm(const int* nrow, const double* a, const int* ja, const int* ia, double* ao, int* jao,
           int* iao, const int* perm, const int* job);
// Column j becomes column perm(j); with job = 1 the pointers and values are copied too.
// The output may be the input.
void cperm(const int* nrow, const double* a, const int* ja, const int* ia, double* ao, int* jao,
           int* iao, const int* perm, const int* job);
// rperm (values when job is odd), then cperm in place with perm (job <= 2) or qperm.
void dperm(const int* nrow, const double* a, const int* ja, const int* ia, double* ao, int* jao,
           int* iao, const int* perm, const int* qperm, const int* job);
void atob(const int* n, const double* a, const int* ja, const int* ia, double* ao, int* jao,
          int* iao);

// ---- Level sets -------------------------------------------------------------------

// Breadth-first level sets of the matrix graph from the nfirst nodes in riord; unvisited
// components are entered in natural order (iperm(1) = 0) or in the order iperm. Nodes
// take part while mask(node) = maskval; the masks are restored at the end. riord lists
// the visited nodes level by level, levels(1..nlev+1) the level pointers.
void BFS(const int* n, const int* ja, const int* ia, const int* nfirst, const int* iperm, int* mask,
         const int* maskval, int* riord, int* levels, int* nlev);
void add_lvst(int* istart, int* iend, const int* nlev, int* riord, const int* ja, const int* ia,
              int* mask, const int* maskval);
void rversp(const int* n, int* riord);

// ---- Formats, sums and partitions -------------------------------------------------

// C = A + B, each row A's entries in order then B's new columns; values when job != 0;
// iw (ncol) is work. ierr = 0, or the row where nzmax entries were not enough.
void aplb(const int* nrow, const int* ncol, const int* job, const double* a, const int* ja,
          const int* ia, const double* b, const int* jb, const int* ib, double* c, int* jc, int* ic,
          const int* nzmax, int* iw, int* ierr);
// The same for rows sorted by column, by merging (sorted result).
void aplb1(const int* nrow, const int* ncol, const int* job, const double* a, const int* ja,
           const int* ia, const double* b, const int* jb, const int* ib, double* c, int* jc,
           int* ic, const int* nzmax, int* ierr);
// C = A + s B by the same merge.
void aplsb1(const int* nrow, const int* ncol, const double* a, const int* ja, const int* ia,
            const double* s, const double* b, const int* jb, const int* ib, double* c, int* jc,
            int* ic, const int* nzmax, int* ierr);
// A = A + scal I in place; a and ja need room for the missing diagonal entries; iw
// receives the diagonal positions.
void aplsca(const int* nrow, double* a, int* ja, int* ia, const double* scal, int* iw);
// idiag(i) = position of the diagonal entry of row i (the last one), 0 when absent.
void diapos(const int* n, const int* ja, const int* ia, int* idiag);
// y = A x.
void amux(const int* n, const double* x, double* y, const double* a, const int* ja, const int* ia);
// Dense column-major copy with leading dimension ndns; ierr = row of an entry beyond ncol.
void csrdns(const int* nrow, const int* ncol, const double* a, const int* ja, const int* ia,
            double* dns, const int* ndns, int* ierr);
// Coordinates (ia(k) the row of entry k) to CSR in place; values moved when job = 1.
void coicsr(const int* n, const int* nnz, const int* job, double* a, int* ja, int* ia, int* iwk);
// CSR to coordinates: job 1 rows only, 2 rows and columns, else all; ir may be ia.
void csrcoo(const int* nrow, const int* job, const int* nzmax, const double* a, const int* ja,
            const int* ia, int* nnz, double* ao, int* ir, int* jc, int* ierr);
// Transposition (compressed sparse column); output positions from ipos; values when job = 1.
void csrcsc(const int* n, const int* job, const int* ipos, const double* a, const int* ja,
            const int* ia, double* ao, int* jao, int* iao);
void csrcsc2(const int* n, const int* ncol, const int* job, const int* ipos, const double* a,
             const int* ja, const int* ia, double* ao, int* jao, int* iao);
// CSR to diagonal storage: job = 10 job1 + job2; job1 != 0 chooses the idiag fullest
// diagonals, job2 != 0 keeps the remaining entries in ao, jao, iao.
void csrdia(const int* n, int* idiag, const int* job, const double* a, const int* ja, const int* ia,
            const int* ndiag, double* diag, int* ioff, double* ao, int* jao, int* iao, int* ind);
// ind(n + j - i) counts the entries of each diagonal; idiag the non-empty ones.
void infdia(const int* n, const int* ja, const int* ia, int* ind, int* idiag);
// CSR to LINPACK band storage; job = 1 computes ml and mu. ierr -1 lowd out of range,
// -2 the band does not fit.
void csrbnd(const int* n, const double* a, const int* ja, const int* ia, const int* job,
            double* abd, const int* nabd, int* lowd, int* ml, int* mu, int* ierr);
void getbwd(const int* n, const double* a, const int* ja, const int* ia, int* ml, int* mu);
// Entries of row nod whose mask is maskval.
int maskdeg(const int* ja, const int* ia, const int* nod, const int* mask, const int* maskval);
// Pseudo-peripheral node from init; its level structure in riord, levels, nlev.
void perphn(const int* n, const int* ja, const int* ia, int* init, int* mask, const int* maskval,
            int* nlev, int* riord, int* levels);
// About ip domains of equal size from a level-set order.
void stripes(const int* nlev, const int* riord, const int* levels, const int* ip, int* map,
             int* mapptr, int* ndom);
// Two-way partition into about ip1 ip2 domains.
void dblstr(const int* n, const int* ja, const int* ia, const int* ip1, const int* ip2,
            const int* nfirst, int* riord, int* ndom, int* map, int* mapptr, int* mask, int* levels,
            int* iwk);
