// The iteration matrix of the consistent start and its rank diagnosis. Every matrix here
// holds -dF/dv for the unknowns v (value or derivative by kind) plus the pseudo-time
// term 1/e on the diagonal.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DASSL.h"
#include "dassl_internal.h"
#include "dsparse.h"
#include "equilibration.h"
#include "extra.h"
#include "kormessage.h"
#include "korsystem.h"
#include "linearisation.h"
#include "numerics.h"
#include "perffile.h"
#include "runflags.h"
#include "runstats.h"
#include "sparse.h"
#include "statestatus.h"

namespace {

// Two separate buffers, because both are in use at once: GetColumnOfJac evaluates into
// columnBuffer while it writes its result to the column of myjac.
ProcessVector<double> myjacColumn, columnBuffer;

// Dense storage is by columns: with 3 rows, element (1, 2) is at index 2 * 3 + 1 = 7.
inline double& At(SparseMatrix* m, int r, int c) {
  return m->dense[static_cast<size_t>(c) * static_cast<size_t>(m->nRows) + static_cast<size_t>(r)];
}

double Element(const SparseMatrix* m, int r, int c) {
  return m->isSparse ? GetSparseMatrixElement(m, r, c)
                     : m->dense[static_cast<size_t>(c) * static_cast<size_t>(m->nRows) +
                                static_cast<size_t>(r)];
}

// Column c of source added to the cleared column c of J.
void CopyColumn(SparseMatrix* J, const SparseMatrix* source, int c) {
  if (J->isSparse) {
    AddSparseColumns(source->columnValues[c], source->columnRows[c], source->columnCount[c], J, c,
                     1.0, 0);
  } else {
    size_t n = static_cast<size_t>(J->nRows);
    std::copy(source->dense + c * n, source->dense + (c + 1) * n, J->dense + c * n);
  }
}

// Stored entries of value 0 count as zero, so a sparse column need not be empty to pass.
bool ZeroColumn(const SparseMatrix* m, int c) {
  if (m->isSparse) {
    for (int q = 0; q < m->columnCount[c]; ++q)
      if (m->columnValues[c][q] != 0.0) return false;
    return true;
  }
  const double* column = m->dense + static_cast<size_t>(c) * static_cast<size_t>(m->nRows);
  for (int r = 0; r < m->nRows; ++r)
    if (column[r] != 0.0) return false;
  return true;
}

// Factors J with a condition estimate; true when it succeeded. work: n doubles.
bool FactorWithCondition(SparseMatrix* J, double* work) {
  ConsistentStartSettings& cs = ConsistentStart();
  int info = 0;
  if (J->isSparse)
    SparseLUFactorCond(J, &cs.rcond, work, &info);
  else
    lucond(J->dense, J->nColumns, J->pivotRow, &cs.rcond, work, &info);
  return info == 0;
}

void PrintTitle(int state) { PrintStateTitle(stderr, state); }

}  // namespace

// Between the two limits the damping rises linearly in log10(rcond), from 0.1 at 1e-7 to 0.75 at
// 1e-5; rcond = 1e-6 gives 0.1 + 0.325 * 1 = 0.425.
double SetNewtonDamping(double rcond) {
  double damping;
  if (rcond < 1e-7)
    damping = 0.1;
  else if (rcond > 1e-5)
    damping = 0.75;
  else
    damping = 0.1 + 0.325 * (std::log10(rcond) + 7.0);
  ConsistentStart().damping = damping;
  return damping;
}

// e serves twice: first it takes the absolute column sums of J, then the pseudo-time step of each
// unknown. J must therefore hold all its columns before the call, and the diagonal term must not
// have been added yet.
void AddPseudoTimeDiagonal(int n, const int* kinds, double h, SparseMatrix* J, double* e) {
  ConsistentStartSettings& cs = ConsistentStart();
  cs.zeroColumnSeen = 0;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    if (J->isSparse) {
      for (int q = 0; q < J->columnCount[i]; ++q) sum += std::fabs(J->columnValues[i][q]);
    } else {
      for (int r = 0; r < n; ++r) sum += std::fabs(At(J, r, i));
    }
    e[i] = sum;
    if (sum == 0.0) cs.zeroColumnSeen = 1;
  }
  for (int i = 0; i < n; ++i) {
    if (e[i] == 0.0) {
      // A zero column of another kind gets half the step, hence twice the diagonal term, and this
      // entry alone keeps the column from being zero.
      e[i] = kinds[i] == 3 ? 0.0 : 0.5 * h;
    } else if (kinds[i] == 0) {
      e[i] = h;
    } else if (cs.pseudoTimeForAll) {
      // The term takes the sign of the diagonal element, so it enlarges that element and cannot
      // cancel it.
      e[i] = Element(J, i, i) >= 0.0 ? h : -h;
    } else {
      // The reciprocal, 1e-30, is negligible beside ordinary matrix elements.
      e[i] = 1e30;
    }
  }
  // An h of 1e30 stands for no pseudo-time term: J stays as assembled, though e and zeroColumnSeen
  // are already set.
  if (h >= 1e30) return;
  for (int i = 0; i < n; ++i) {
    // e = 0 (a non-propagating unknown with a zero column) gives an infinite diagonal,
    // hence a zero correction.
    double add = 1.0 / e[i];
    if (J->isSparse)
      SetSparseMatrixElement(J, i, i, GetSparseMatrixElement(J, i, i) + add);
    else
      At(J, i, i) += add;
  }
}

// Builds J by choosing each column from A (kinds 2 and 3) or B (kinds 0 and 1). A and B are left
// unchanged, so J can be rebuilt for another h or other kinds without evaluating the residual
// again.
void AssembleConsistentJacobian(int n, int* kinds, double h, double* e, SparseMatrix* J,
                                const SparseMatrix* A, const SparseMatrix* B) {
  ConsistentStartSettings& cs = ConsistentStart();
  ClearSparseMatrix(J);
  for (int i = 0; i < n; ++i) {
    // Kind 3 is a result of the previous assembly, so it is withdrawn and decided afresh from the
    // column of B.
    if (kinds[i] == 3) kinds[i] = 0;
    const SparseMatrix* source = kinds[i] >= 2 ? A : B;
    if (kinds[i] == 0 && cs.lockNonPropagating && ZeroColumn(B, i)) {
      kinds[i] = 3;
      source = A;
    }
    CopyColumn(J, source, i);
  }
  AddPseudoTimeDiagonal(n, kinds, h, J, e);
}

// Brings the largest element of the trailing block to (start, start) by one row and one column
// interchange. perm follows the column interchange, so it still tells which unknown each column
// belongs to. If the block is zero, *max is 0 and nothing moves.
void DoColumnOps(int n, double* data, int start, double* max, int32_t* perm) {
  auto at = [&](int r, int c) -> double& {
    return data[static_cast<size_t>(c) * static_cast<size_t>(n) + static_cast<size_t>(r)];
  };
  *max = 0.0;
  int row = start, column = start;
  // The search leaves out column start, which the caller has already found to be zero from row
  // start down; for the same reason the row interchange begins one column later.
  for (int j = start; j < n; ++j)
    for (int k = start + 1; k < n; ++k) {
      double a = std::fabs(at(j, k));
      if (a > *max) {
        *max = a;
        row = j;
        column = k;
      }
    }
  if (!(*max > 0.0)) return;
  for (int c = start + 1; c < n; ++c) std::swap(at(start, c), at(row, c));
  for (int r = start; r < n; ++r) std::swap(at(r, start), at(r, column));
  std::swap(perm[start], perm[column]);
}

// Gaussian elimination that overwrites J, so the caller has to assemble it again before factoring.
// In the dense case pivotRow ends as a column permutation, whose entries from the rank onward name
// the dependent unknowns. Only an exact zero lowers the rank: rows (1, 2) and (2, 4) pivot on 2,
// the multiplier 0.5 leaves 2 - 0.5 * 4 = 0, and the rank is 1.
int GetJacobianRank(SparseMatrix* J) {
  if (J->isSparse) return SparseRank(J);
  int n = J->nColumns;
  int32_t* perm = J->pivotRow;
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (int i = 0; i < n; ++i) {
    int pivotRow = i;
    double largest = 0.0;
    for (int j = i; j < n; ++j) {
      double a = std::fabs(At(J, j, i));
      if (a > largest) {
        largest = a;
        pivotRow = j;
      }
    }
    // Column i has no pivot left, so a column further right is brought in; if there is none, the i
    // pivots found so far are the rank.
    if (largest == 0.0) {
      double max = 0.0;
      DoColumnOps(n, J->dense, i, &max, perm);
      if (max == 0.0) return i;
      pivotRow = i;
    }
    if (pivotRow != i)
      for (int c = i; c < n; ++c) std::swap(At(J, i, c), At(J, pivotRow, c));
    double pivot = At(J, i, i);
    for (int j = i + 1; j < n; ++j) {
      double m = At(J, j, i) / pivot;
      if (m == 0.0) continue;
      // Column i is not cleared below the pivot, because no later step reads it.
      for (int c = i + 1; c < n; ++c) At(J, j, c) -= m * At(J, i, c);
    }
  }
  return n;
}

void ReportJacobianRank(int n, int rank, double, const double*, const double*, int* kinds, double h,
                        double* e, SparseMatrix* J, const SparseMatrix* A, const SparseMatrix* B) {
  KorFprintf(stderr, "\n\nLinearization indicates that the system with\n");
  KorFprintf(stderr, "current locked variables and starting values\n");
  KorFprintf(stderr, "may not be solvable.\n");
  KorFprintf(stderr, "\nThere are %d states. Rank of Jacobian is %d.\n", n, rank);
  KorFprintf(stderr, "Cannot solve due to the following state variable(s):\n");
  // Copied before the trials below, whose rank computations overwrite pivotRow. The indices are
  // 0-based, the state numbers given to PrintTitle 1-based.
  std::vector<int32_t> culprits(J->pivotRow, J->pivotRow + n);
  for (int i = n - 1; i >= rank; --i) PrintTitle(culprits[static_cast<size_t>(i)] + 1);
  bool helped = false;
  int tried[4] = {0, 0, 0, 0};
  // Each single change of the lock status of one unknown of kind `from` into `to`.
  auto tryChanges = [&](int from, int to, const char* increases, const char* solves) {
    for (int k = 0; k < n; ++k) {
      if (kinds[k] != from) continue;
      ++tried[from];
      kinds[k] = to;
      // Each trial costs a full assembly and elimination, and J is left holding the last
      // eliminated trial.
      AssembleConsistentJacobian(n, kinds, h, e, J, A, B);
      int r = GetJacobianRank(J);
      if (r > rank) {
        helped = true;
        KorFprintf(stderr, increases, r);
        PrintTitle(k + 1);
        if (r == n) KorFprintf(stderr, "%s", solves);
      }
      // Restores the kind even when the assembly has turned a trial 0 into 3.
      kinds[k] = from;
    }
  };
  tryChanges(2, 0, "Unlocking the following state increases the rank of Jacobian: new rank is %d\n",
             "Unlocking the previous state solves the Jacobian ranking problem\n");
  tryChanges(0, 2, "Locking the following state increases the rank of Jacobian: new rank is %d\n",
             "Locking the previous state solves the Jacobian ranking problem\n");
  if (!helped) {
    KorFprintf(stderr, "   Changing the locked/unlocked status of a single\n");
    KorFprintf(stderr, "   state does not help.\n");
    if (tried[2] > 1) KorFprintf(stderr, "   Try unlocking two or more locked states.\n\n");
    if (tried[0] > 1) KorFprintf(stderr, "   Try locking two or more unlocked states.\n\n");
  }
  KorFprintf(stderr, "Will try to do run anyway!\n");
}

// Looks for the largest pseudo-time step, in steps of a factor of 1000, at which the matrix has
// full rank, then factors that matrix. *jacState is 0 when J holds usable factors and -1
// otherwise; the return value tells whether derivatives of algebraic unknowns are being solved
// for.
int AnalyseJacobianRank(GlobalSystem* system, SparseMatrix* J, int neq, int nStates, double t,
                        double* y, double* yp, double* scratch, int* kinds, double* e,
                        const int* markers, double* h, int* jacState) {
  ConsistentStartSettings& cs = ConsistentStart();
  EvaluateResidual(system, t, y, yp, scratch, 1);
  bool stabilizing = isstabrun() != 0;
  if (cs.firstClassification) {
    // Kind 2 solves for the derivative and keeps the value, kind 0 solves for the value. A
    // stabilization run thus frees the values of all states that are not locked, while other runs
    // keep every state value; marked unknowns beyond the states get kind 1.
    for (int i = 0; i < neq; ++i) {
      if (i < nStates) {
        kinds[i] = stabilizing ? (IsStateLocked(i) == 1 ? 2 : 0) : 2;
      } else if (markers && markers[i] != 0) {
        kinds[i] = 1;
      } else {
        kinds[i] = stabilizing ? 0 : 2;
        cs.algebraicDerivatives = 1;
      }
    }
  } else if (!stabilizing) {
    // Outside stabilization, any kind 0 or 3 goes back to 2; kind 1 keeps its mark.
    for (int i = 0; i < neq; ++i)
      if (kinds[i] != 1) kinds[i] = 2;
  }
  cs.firstClassification = 0;
  // A negative step asks for the search to begin without a pseudo-time term; the attempts then use
  // 1e30, 1e27, 1e24 and so on.
  if (*h < 0) *h = 1e30;
  SparseMatrix* A = GetSparseMatrixPtr(neq, neq, J->isSparse);
  SparseMatrix* B = GetSparseMatrixPtr(neq, neq, J->isSparse);
  int best = -1;
  for (int attempt = 0; attempt < 20; ++attempt) {
    ClearSparseMatrix(J);
    if (attempt == 0) {
      if (BuildConsistentStartMatrices(system, neq, t, y, yp, kinds, *h, J, e, A, B) != 0) {
        *jacState = -1;
        *h = 1.0;
        return cs.algebraicDerivatives;
      }
      CountJacobianEvaluation(system);
    } else {
      AssembleConsistentJacobian(neq, kinds, *h, e, J, A, B);
    }
    int r = GetJacobianRank(J);
    // A smaller step should not lower the rank, so a drop ends the search with less than full
    // rank.
    bool dropped = r < best;
    if (r > best || dropped) best = r;
    if (dropped || best == neq) break;
    // The diagnosis is made only while no pseudo-time term hides the deficiency.
    if (*h == 1e30 && cs.diagnoseRank)
      ReportJacobianRank(neq, best, t, y, yp, kinds, *h, e, J, A, B);
    *h /= 1000.0;
  }
  if (best == neq) {
    // The rank computation destroyed J, so it is assembled again at the step that succeeded.
    AssembleConsistentJacobian(neq, kinds, *h, e, J, A, B);
    if (FactorWithCondition(J, scratch)) {
      *jacState = 0;
      SetNewtonDamping(cs.rcond);
    } else {
      *jacState = -1;
    }
  } else {
    *jacState = -1;
  }
  FreeSparseMatrix(A);
  FreeSparseMatrix(B);
  return cs.algebraicDerivatives;
}

// Difference quotient of the residual for one perturbed unknown, with the sign turned: a residual
// going from 3 to 5 for del = 0.5 gives (3 - 5) / 0.5 = -4. Returns the number of zero elements,
// so n means that the unknown had no effect.
int GetColumnOfJac(GlobalSystem* system, int n, int column, double del, double t, double* y,
                   double* yp, const double* delta, double* out) {
  ConsistentStartSettings& cs = ConsistentStart();
  double* buffer = columnBuffer.Ensure(n, "GetColumnOfJac");
  if (cs.fullEvaluation < 0) cs.fullEvaluation = (n < 4 || IsFullJacobianEvaluation()) ? 1 : 0;
  // Starting from the unperturbed residual makes rows that the column evaluation leaves alone come
  // out exactly 0, and the whole column when the evaluation is skipped.
  std::copy(delta, delta + n, buffer);
  if (cs.fullEvaluation || !system->residualColumnSlot) {
    EvaluateResidual(system, t, y, yp, buffer, 1);
  } else if (column >= GetNumberOfUnknowns() || getStateStatus(&column)) {
    system->residualColumnSlot(system, t, y, yp, buffer, column);
  }
  const int* kinds = ConsistentStartKinds(n);
  int zeros = 0;
  for (int k = 0; k < n; ++k) {
    // Rows of kind 2 or 3 keep just their diagonal element, so an unknown that acts on such rows
    // alone counts as having no effect.
    out[k] = (k != column && kinds[k] >= 2) ? 0.0 : (delta[k] - buffer[k]) / del;
    if (out[k] == 0.0) ++zeros;
  }
  return zeros;
}

// Builds the matrix column by column from perturbed residuals, adds the pseudo-time diagonal and
// factors it. delta must be the residual at the unperturbed y and yp, and both vectors are
// restored after each column.
void myjac(GlobalSystem* system, SparseMatrix* J, const int* neq, const double* t, double* y,
           double* yp, const double* delta, int* singular, const double* wt, int*,
           const double* uround, const double* h, const double*, int* kinds, double* e) {
  ConsistentStartSettings& cs = ConsistentStart();
  const int n = *neq;
  double* column = myjacColumn.Ensure(n, "myjac");
  ClearSparseMatrix(J);
  *singular = 0;
  CountJacobianEvaluation(system);
  SetJacobianInProgress(1);
  if (cs.sqrtRound == 0.0) cs.sqrtRound = std::sqrt(*uround);
  for (int i = 0; i < n; ++i) {
    if (kinds[i] == 3) kinds[i] = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      double* entry = kinds[i] >= 2 ? &yp[i] : &y[i];
      double v = *entry;
      // A value and weight both 0 would give no increment at all: take sqrt(uround).
      double magnitude = std::max(std::fabs(v), std::fabs(wt[i]));
      double raw = magnitude > 0.0 ? cs.sqrtRound * magnitude : cs.sqrtRound;
      raw = kor_d_sign(&raw, &v);
      // The increment is what survives rounding in v + raw, so the quotient divides by the change
      // really made to the unknown.
      double del = (v + raw) - v;
      // An increment lost in rounding would mean a division by zero, so raw grows tenfold until v
      // changes.
      for (int grow = 0; del == 0.0 && grow < 400; ++grow) {
        raw *= 10.0;
        del = (v + raw) - v;
      }
      double ySaved = y[i], ypSaved = yp[i];
      *entry = v + del;
      bool allZero = true;
      for (int evaluation = 0; evaluation < 3; ++evaluation) {
        if (kinds[i] < 2) yp[i] = 0.0;
        // A column of zeros may come from too small an increment, so it is tried again with 100
        // and then 10000 times the first one.
        if (GetColumnOfJac(system, n, i, del, *t, y, yp, delta, column) < n) {
          allZero = false;
          break;
        }
        del *= 100.0;
        *entry = (kinds[i] >= 2 ? ypSaved : ySaved) + del;
      }
      y[i] = ySaved;
      yp[i] = ypSaved;
      if (cs.lockNonPropagating && kinds[i] == 0 && allZero && attempt == 0) {
        // The value has no effect, so the second attempt perturbs the derivative instead, as kind
        // 3 selects yp.
        kinds[i] = 3;
        continue;
      }
      StoreLAColumn(J, i, column);
      break;
    }
  }
  // This has to follow the loop, as the step of each unknown depends on the sum of its finished
  // column.
  AddPseudoTimeDiagonal(n, kinds, *h, J, e);
  SetJacobianInProgress(0);
  *singular = FactorWithCondition(J, column) ? 0 : 1;
}
