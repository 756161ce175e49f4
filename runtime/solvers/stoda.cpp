// One step of the method: prediction, corrector, local error test, choice of the next
// step and order, the automatic switch between Adams and BDF, and the iteration matrix.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "discon.h"
#include "equilibration.h"
#include "extra.h"
#include "autolinear.h"
#include "korexit.h"
#include "korsystem.h"
#include "lsoda_internal.h"
#include "numerics.h"
#include "perffile.h"
#include "process_vector.h"
#include "runflags.h"
#include "runstats.h"
#include "simoptions.h"
#include "sparse.h"
#include "statestatus.h"

namespace {

constexpr int kAdamsMaxOrder = 12;
constexpr int kBdfMaxOrder = 5;

// Adams stability limits of h times the Lipschitz estimate, by order.
constexpr double kSm1[13] = {0,   0.5,  0.575, 0.55,  0.45, 0.35, 0.25,
                             0.2, 0.15, 0.1,   0.075, 0.05, 0.025};

// Process-wide scratch: grows with the largest system met.
ProcessVector<double> jacobianColumn;
ProcessVector<double> protectedStates;
int protectedFlag = 0;  // the flag of the protected evaluations, never reset
// Block j of the Nordsieck history holds h^j / j! times the j-th derivative of y. Blocks count
// from 0 while el counts from 1, so block j goes with el[j + 1].
inline double* Block(double* yh, int n, int j) { return yh + static_cast<long>(j) * n; }

// Coefficients of the current order (el), and the quantities that follow from them.
void SetCoefficients(LsodaState& s) {
  for (int i = 1; i <= s.l; ++i) s.el[i] = s.elco[s.nq][i];
  // rc is the product h * el[1] relative to its value when the iteration matrix was built. It
  // needs the old el[1], still in el0, so el0 is replaced after it.
  s.rc = s.rc * s.el[1] / s.el0;
  s.el0 = s.el[1];
  s.conit = 0.5 / (s.nq + 2);
}

// Changes h by the ratio rh within the limits (rmax, the Adams stability region, the
// run's maximum step) and rescales the history array.
void Rescale(LsodaState& s, int n, double* yh, double rh, double hmax) {
  rh = std::min(rh, s.rmax);
  // hmxi is the reciprocal of the largest step, and 0 sets no limit. With h = 0.1, hmxi = 5 and rh
  // = 4 the product is 2, so rh becomes 2 and h ends at 0.2.
  rh = rh / std::max(1.0, std::fabs(s.h) * s.hmxi * rh);
  if (s.meth == 1) {
    s.irflag = 0;
    // The floor keeps the division below defined while there is no Lipschitz estimate. At order 1
    // with pdh = 0.4 a ratio of 2 would reach 0.8, past the limit 0.5, so rh becomes 1.25; irflag
    // records for the method switch that stability set the step.
    double pdh = std::max(std::fabs(s.h) * s.pdlast, 0.000001);
    if (rh * pdh * 1.00001 >= kSm1[s.nq]) {
      rh = kSm1[s.nq] / pdh;
      s.irflag = 1;
    }
  }
  if (hmax > 0 && std::fabs(s.h * rh) > hmax) rh = hmax / std::fabs(s.h);
  ScaleNordsieck(n, rh, yh);
  s.h *= rh;
  s.rc *= rh;
  // Puts the next choice of step and order off for l steps, so a caller that changes the order
  // must set l before it calls.
  s.ialth = s.l;
}

double Power(double x, double e) { return std::pow(x, e); }

}  // namespace

namespace {

// The published recurrences for the coefficients of one method, into the entries that the
// method uses: elco[q][1..q+1] and tesco[q][1..3] of each order q.
void ComputeMethodCoefficients(int meth, LsodaElco elco, LsodaTesco tesco) {
  double pc[13];
  if (meth != 2) {
    elco[1][1] = 1.0;
    elco[1][2] = 1.0;
    tesco[1][1] = 0.0;
    // The loop fills tesco across orders: pass nq writes the third entry of order nq - 1 and the
    // first of order nq + 1. The entries at the ends, which no pass reaches, are set here.
    tesco[1][2] = 2.0;
    tesco[2][1] = 1.0;
    tesco[12][3] = 0.0;
    pc[1] = 1.0;
    double rqfac = 1.0;
    for (int nq = 2; nq <= 12; ++nq) {
      // The polynomial p(x) = (x + 1)(x + 2)...(x + nq - 1), built up one factor at a time.
      double rq1fac = rqfac;
      rqfac = rqfac / nq;
      int nqm1 = nq - 1;
      double fnqm1 = nqm1;
      int nqp1 = nq + 1;
      pc[nq] = 0.0;
      // Descending i still finds the old pc[i - 1]. For nq = 3, x + 1 times x + 2 turns 1, 1 into
      // 2, 3, 1. The integral is then 2 - 3/2 + 1/3 = 5/6, and times rq1fac = 1/2 it gives
      // elco[3][1] = 5/12.
      for (int ib = 1; ib <= nqm1; ++ib) {
        int i = nqp1 - ib;
        pc[i] = pc[i - 1] + fnqm1 * pc[i];
      }
      pc[1] = fnqm1 * pc[1];
      // Integrals over [-1, 0] of p(x) and x p(x).
      double pint = pc[1];
      double xpin = pc[1] / 2.0;
      double tsign = 1.0;
      for (int i = 2; i <= nq; ++i) {
        tsign = -tsign;
        pint += tsign * pc[i] / i;
        xpin += tsign * pc[i] / (i + 1);
      }
      elco[nq][1] = pint * rq1fac;
      elco[nq][2] = 1.0;
      for (int i = 2; i <= nq; ++i) elco[nq][i + 1] = rq1fac * pc[i] / i;
      double agamq = rqfac * xpin;
      double ragq = 1.0 / agamq;
      tesco[nq][2] = ragq;
      if (nq < 12) tesco[nqp1][1] = ragq * rqfac / nqp1;
      tesco[nqm1][3] = ragq;
    }
    return;
  }
  pc[1] = 1.0;
  double rq1fac = 1.0;
  for (int nq = 1; nq <= kBdfMaxOrder; ++nq) {
    // p(x) = (x + 1)(x + 2)...(x + nq).
    double fnq = nq;
    int nqp1 = nq + 1;
    pc[nqp1] = 0.0;
    for (int ib = 1; ib <= nq; ++ib) {
      int i = nq + 2 - ib;
      pc[i] = pc[i - 1] + fnq * pc[i];
    }
    pc[1] = fnq * pc[1];
    // Dividing by pc[2] makes the coefficient of the derivative block 1. For order 2, p = 2 + 3x +
    // x^2 gives 2/3, 1, 1/3, and the error constant tesco[2][2] is 3 / (2/3) = 4.5.
    for (int i = 1; i <= nqp1; ++i) elco[nq][i] = pc[i] / pc[2];
    elco[nq][2] = 1.0;
    tesco[nq][1] = rq1fac;
    tesco[nq][2] = nqp1 / elco[nq][1];
    tesco[nq][3] = (nq + 2) / elco[nq][1];
    rq1fac /= fnq;
  }
}

struct MethodCoefficients {
  int maxOrder;
  LsodaElco elco;
  LsodaTesco tesco;
};

MethodCoefficients Computed(int meth) {
  MethodCoefficients c{};
  c.maxOrder = meth == 2 ? kBdfMaxOrder : kAdamsMaxOrder;
  ComputeMethodCoefficients(meth, c.elco, c.tesco);
  return c;
}

}  // namespace

// Every start of the integrator asks for both methods' coefficients: they are computed once
// and copied, entry for entry as the recurrences write them.
void cfode(const int* meth, LsodaElco elco, LsodaTesco tesco) {
  static const MethodCoefficients adams = Computed(1), bdf = Computed(2);
  const MethodCoefficients& c = *meth == 2 ? bdf : adams;
  // Copying stops at the method's highest order, so after a switch to BDF the rows above order 5
  // still hold whatever was there before.
  for (int q = 1; q <= c.maxOrder; ++q) {
    std::memcpy(&elco[q][1], &c.elco[q][1], sizeof(double) * static_cast<size_t>(q + 1));
    std::memcpy(&tesco[q][1], &c.tesco[q][1], sizeof(double) * 3);
  }
}

double vmnorm(const int* n, const double* v, const double* w) {
  double norm = 0.0;
  // w multiplies, so it holds reciprocal tolerances. A NaN component loses the comparison in
  // std::max and leaves the norm as it was, which is why the correctors look for bad numbers
  // before they take the norm.
  for (int i = 0; i < *n; ++i) norm = std::max(norm, std::fabs(v[i]) * w[i]);
  return norm;
}

// The same norm as vmnorm, with the 1-based position of the component that sets it. The first of
// equal components wins, and a zero vector reports 1.
double MaxWeightedComponent(const int* n, const double* v, const double* w, int* index) {
  double norm = 0.0;
  *index = 1;
  for (int i = 0; i < *n; ++i) {
    double a = std::fabs(v[i]) * w[i];
    if (a > norm) {
      norm = a;
      *index = i + 1;
    }
  }
  return norm;
}

double fnorm(const int* np, const double* a, const double* w) {
  int n = *np;
  double norm = 0.0;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    // Row sums over a matrix stored by columns, weighted so that the result is the matrix norm
    // that belongs to vmnorm.
    for (int j = 0; j < n; ++j) sum += std::fabs(a[i + static_cast<long>(j) * n]) / w[j];
    norm = std::max(norm, sum * w[i]);
  }
  return norm;
}

void PredictNordsieck(const int* np, double* yh) {
  int n = *np;
  int nq = CurrentLsodaState().nq;
  // Multiplication by the Pascal triangle: passes of yh[j] += yh[j + 1] over the blocks
  // nq - pass .. nq - 1 in increasing order, so that each pass adds the values that the
  // block above had before it.
  for (int pass = 1; pass <= nq; ++pass)
    for (int j = nq - pass; j <= nq - 1; ++j) {
      double* to = Block(yh, n, j);
      const double* from = Block(yh, n, j + 1);
      for (int i = 0; i < n; ++i) to[i] += from[i];
    }
}

// Undoes PredictNordsieck, up to rounding, by the same passes in the same order with subtraction.
// nq must still be the order of the prediction, so call it before any change of order.
void RetractNordsieck(int n, double* yh) {
  int nq = CurrentLsodaState().nq;
  for (int pass = 1; pass <= nq; ++pass)
    for (int j = nq - pass; j <= nq - 1; ++j) {
      double* to = Block(yh, n, j);
      const double* from = Block(yh, n, j + 1);
      for (int i = 0; i < n; ++i) to[i] -= from[i];
    }
}

void ScaleNordsieck(int n, double rh, double* yh) {
  int nq = CurrentLsodaState().nq;
  double r = 1.0;
  for (int j = 1; j <= nq; ++j) {
    r *= rh;
    double* block = Block(yh, n, j);
    for (int i = 0; i < n; ++i) block[i] *= r;
  }
}

int IsEventTooNearForSwitch(int n) {
  const LsodaState& s = CurrentLsodaState();
  // The limit on n is 5.25 times the step ratio: at a ratio of 2 it is 10.5, so a system of 11
  // states puts off the switch to BDF and one of 10 does not.
  return n > 3.5 * 1.5 * GetNextEventStepRatio(s.tn, s.h) ? 1 : 0;
}

void evalfunc(GlobalSystem* system, double* derivatives, double* y, double t, int* flag) {
  CountLsodaEvaluation();
  // Flags 0 and 5 go straight to the model. Otherwise, with protection on, the model works on a
  // copy, so states it assigns do not reach the integrator's y.
  bool protect =
      system->simOptions && system->simOptions->stateProtection && *flag != 0 && *flag != 5;
  if (!protect) {
    system->evaluateSlot(system, derivatives, y, t, flag);
    return;
  }
  int n = system->nStates;
  double* copy = protectedStates.Ensure(n, "evalfunc");
  std::memcpy(copy, y, sizeof(double) * static_cast<size_t>(n));
  // Cleared just before the evaluation so that the query after it speaks for this evaluation
  // alone. An assignment counts as a discontinuity, flag 3, when the caller asked for events with
  // flag 2.
  ClearStateAssigned();
  system->evaluateSlot(system, derivatives, copy, t, &protectedFlag);
  if (WasStateAssigned() && *flag == 2) {
    *flag = 3;
    AddDisconMessage(3, "none", 0);
  }
}

// Builds the iteration matrix I - h * el0 * J by forward differences, one column per state, and
// factors it. savf must hold the derivatives at the unperturbed y, since every difference is taken
// against it. A factorisation that fails is reported as ierpj = 1.
void jaclu(GlobalSystem* system, SparseMatrix* matrix, int* neq, double* y, double* savf,
           double* ewt, double* tn, double* uround, double* srur, double* el0, double* h,
           double* pdnorm, int* ierpj) {
  int n = *neq;
  double* column = jacobianColumn.Ensure(n, "jaclu");
  // Below 4 states a full evaluation per column costs no more than the column slot; a
  // system without a column slot has only the full evaluation. Chosen for every matrix: the
  // run's own choice, whatever the systems before it chose.
  bool full = n < 4 || IsFullJacobianEvaluation() || !system->jacobianColumnSlot;
  ClearSparseMatrix(matrix);
  CountJacobianEvaluation(system);
  ++CurrentLsodaState().statistics.jacobians;
  SetJacobianInProgress(1);
  double hl0 = *h * *el0;
  double fac = vmnorm(neq, savf, ewt);
  // r0 sets a smallest increment from the rounding error in the derivatives, so a state at 0 is
  // still perturbed. When the derivatives vanish r0 would be 0 too, and 1 takes its place.
  double r0 = 1000.0 * std::fabs(*h) * *uround * n * fac;
  if (r0 == 0.0) r0 = 1.0;
  for (int j = 0; j < n; ++j) {
    std::memcpy(column, savf, sizeof(double) * static_cast<size_t>(n));
    double yj = y[j];
    double r = std::max(*srur * std::fabs(yj), r0 / ewt[j]);
    y[j] += r;
    bool enabled = true;
    if (full) {
      // A flag of its own keeps what the model reports at a perturbed state away from the step's
      // event flag.
      int flag = 1;
      evalfunc(system, column, y, *tn, &flag);
    } else if ((enabled = getStateStatus(&j) != 0)) {
      CountLsodaEvaluation();
      system->jacobianColumnSlot(system, column, y, *tn, j);
    }
    // With hl0 = 0.1, r = 0.001 and a derivative change of 0.002 the scale is -100 and the entry
    // -0.2, that is -hl0 times the slope 2. A state that is not enabled gets a zero column, which
    // the added diagonal turns into a unit column.
    double scale = -hl0 / r;
    if (enabled)
      for (int i = 0; i < n; ++i) column[i] = (column[i] - savf[i]) * scale;
    else
      std::memset(column, 0, sizeof(double) * static_cast<size_t>(n));
    if (matrix->isSparse)
      IncludeExpandedColumnToSparseMatrix(matrix, column, j);
    else
      std::memcpy(matrix->dense + static_cast<long>(j) * n, column,
                  sizeof(double) * static_cast<size_t>(n));
    // The saved value is put back, as subtracting r could leave a rounding error in y.
    y[j] = yj;
  }
  SetJacobianInProgress(0);
  int info = 0;
  // The norm is taken before the unit diagonal is added, so that dividing it by |hl0| gives the
  // norm of J itself. Equilibration comes before the factorisation, and CorrectChord applies the
  // same scales to its right-hand side and solution.
  if (matrix->isSparse) {
    *pdnorm = MatrixNorm(matrix, ewt) / std::fabs(hl0);
    for (int i = 0; i < n; ++i)
      SetSparseMatrixElement(matrix, i, i, GetSparseMatrixElement(matrix, i, i) + 1.0);
    EquilibrateSparseMatrix(matrix);
    SparseLUFactor(matrix, &info);
  } else {
    *pdnorm = fnorm(neq, matrix->dense, ewt) / std::fabs(hl0);
    for (int i = 0; i < n; ++i) matrix->dense[i + static_cast<long>(i) * n] += 1.0;
    EquilibrateDenseMatrix(matrix);
    lufactor(matrix->dense, neq, matrix->pivotRow, &info);
  }
  *ierpj = info != 0 ? 1 : 0;
}

// One Newton iteration with the stored factors. y first carries the residual, then the solved
// correction, and last the new iterate; acor sums the corrections. Returns the weighted size of
// the correction, or -1 if it is not finite, in which case acor is untouched.
double CorrectChord(int* neq, double* y, double* yh, double* savf, double* ewt, double* acor,
                    SparseMatrix* matrix, int* zeroDerivativeFlags) {
  const LsodaState& s = CurrentLsodaState();
  int n = *neq;
  const double* yh0 = yh;
  const double* yh1 = yh + n;
  for (int i = 0; i < n; ++i) {
    // A flagged state stays at its prediction while its derivative is exactly 0; the first nonzero
    // derivative clears the flag. The solve can couple a correction into such a state, so it is
    // zeroed again afterwards.
    if (savf[i] == 0.0 && zeroDerivativeFlags[i]) {
      y[i] = 0.0;
    } else {
      zeroDerivativeFlags[i] = 0;
      y[i] = s.h * savf[i] - (yh1[i] + acor[i]);
    }
  }
  if (matrix->rowScaled) ApplyEquilibrationScale(n, y, matrix->rowScale);
  if (matrix->isSparse)
    SparseLUSolve(matrix, y);
  else
    lusolve(matrix->dense, neq, matrix->pivotRow, y);
  if (matrix->columnScaled) ApplyEquilibrationScale(n, y, matrix->columnScale);
  if (findbadnum(n, y)) return -1.0;
  double del = vmnorm(neq, y, ewt);
  for (int i = 0; i < n; ++i) {
    if (zeroDerivativeFlags[i]) y[i] = 0.0;
    acor[i] += y[i];
    y[i] = yh0[i] + s.el[1] * acor[i];
  }
  return del;
}

// Fixed-point iteration without a matrix. savf becomes the whole new correction and replaces acor
// instead of being added to it; y holds their difference just long enough to be measured. The
// return value follows CorrectChord.
double CorrectFunctional(int* neq, double* y, double* yh, double* savf, double* ewt, double* acor,
                         int* zeroDerivativeFlags) {
  const LsodaState& s = CurrentLsodaState();
  int n = *neq;
  const double* yh0 = yh;
  const double* yh1 = yh + n;
  for (int i = 0; i < n; ++i) {
    if (savf[i] != 0.0 || !zeroDerivativeFlags[i]) {
      zeroDerivativeFlags[i] = 0;
      savf[i] = s.h * savf[i] - yh1[i];
    } else {
      savf[i] = 0.0;
    }
    y[i] = savf[i] - acor[i];
  }
  if (findbadnum(n, y)) return -1.0;
  double del = vmnorm(neq, y, ewt);
  for (int i = 0; i < n; ++i) {
    y[i] = yh0[i] + s.el[1] * savf[i];
    acor[i] = savf[i];
  }
  return del;
}

// Repeats the step with smaller h or lower order until it is accepted or given up. kflag tells the
// driver the outcome: 0 accepted, -1 error test failures, -2 corrector failures, -4 a stop
// request; too many panics set panicFlag instead. After a failed attempt tn and yh are taken back
// before anything is rescaled.
void stoda(GlobalSystem* system, SparseMatrix* matrix, int* neq, double* y, double* yh, double* ewt,
           double* savf, double* acor, double* tmp, double* told, double* hmax, int* forcedMethod,
           int* zeroDerivativeFlags, int* discFlag, int* stepCount) {
  LsodaState& s = CurrentLsodaState();
  const int n = *neq;
  double* yh0 = yh;
  double* yh1 = yh + n;
  *forcedMethod = 0;
  s.kflag = 0;
  *told = s.told = s.tn;
  s.ncf = 0;
  s.ierpj = 0;
  s.jcur = 0;
  s.panicFlag = 0;
  double delp = 0.0;
  double dsm = 0.0, pnorm = 0.0, rh = 0.0;

  // Leaves the call: the error estimate scaled as the driver reports it.
  auto finish = [&](bool scaleEstimate) {
    if (scaleEstimate) {
      // nqu is the order the step was taken with; nq may already be the one chosen for the next
      // step.
      double r = 1.0 / s.tesco[s.nqu][2];
      for (int i = 0; i < n; ++i) acor[i] *= r;
    }
    s.hold = s.h;
    s.jstart = 1;
  };
  auto retract = [&] {
    s.tn = s.told;
    RetractNordsieck(n, yh);
  };

  if (s.jstart == 0) {
    // Start: order 1, both methods' coefficients, the switching constants.
    s.lmax = s.maxord + 1;
    s.nq = 1;
    s.l = 2;
    s.ialth = 2;
    s.rmax = 10000.0;
    s.rc = 0.0;
    s.el0 = 1.0;
    s.crate = 0.7;
    s.hold = s.h;
    s.nslp = 0;
    s.ipup = s.miter;
    s.icount = 20;
    s.irflag = 0;
    s.pdest = 0.0;
    s.pdlast = 0.0;
    s.ratio = 5.0;
    const int bdf = 2, adams = 1;
    cfode(&bdf, s.elco, s.tesco);
    // cm2 is read off before the Adams tables replace the BDF ones. Adams is copied last, so
    // SetCoefficients below starts from its coefficients.
    for (int i = 1; i <= 5; ++i) s.cm2[i] = s.tesco[i][2] * s.elco[i][i + 1];
    cfode(&adams, s.elco, s.tesco);
    for (int i = 1; i <= 12; ++i) s.cm1[i] = s.tesco[i][2] * s.elco[i][i + 1];
    SetCoefficients(s);
  } else if (s.jstart == -1) {
    // Continuation after a method switch or changed inputs.
    s.ipup = s.miter;
    s.lmax = s.maxord + 1;
    // A choice of order compares two successive corrections, so it waits one more step and both
    // come from after the change.
    if (s.ialth == 1) s.ialth = 2;
    if (s.meth != s.mused) {
      cfode(&s.meth, s.elco, s.tesco);
      s.ialth = s.l;
      SetCoefficients(s);
    }
    // The driver changed h, but yh is still scaled for hold. h goes back to hold so that Rescale
    // moves the step and the history together and within the limits.
    if (s.h != s.hold) {
      rh = s.h / s.hold;
      s.h = s.hold;
      s.iredo = 3;
      Rescale(s, n, yh, rh, *hmax);
    }
  }

  for (;;) {  // one attempt of the step
    // The matrix is renewed when h * el[1] has drifted too far from the value it was built with,
    // or when it has served msbp steps. With miter 0 ipup stays 0 and none is built.
    if (std::fabs(s.rc - 1.0) > s.ccmax) s.ipup = s.miter;
    if (s.nst >= s.nslp + s.msbp) s.ipup = s.miter;
    double tnew = s.tn + s.h;
    // A step lost in rounding would leave time standing still, so tn moves to the next number
    // above it.
    if (tnew == s.tn) tnew = nextnumber(s.tn, 2 * std::fabs(s.tn) + 0.1);
    s.tn = tnew;
    PredictNordsieck(neq, yh);
    pnorm = vmnorm(neq, yh0, ewt);

    bool converged = false, panic = false;
    double del = 0.0;
    int m = 0;
    for (;;) {  // corrector, restarted once with a fresh Jacobian
      m = 0;
      double rate = 0.0;
      del = 0.0;
      std::memcpy(y, yh0, sizeof(double) * static_cast<size_t>(n));
      SetInJacobian();
      evalfunc(system, savf, y, s.tn, discFlag);
      ClearInJacobian();
      if (TestPanicStepReduction()) panic = true;
      if (s.ipup > 0) {
        jaclu(system, matrix, neq, y, savf, ewt, &s.tn, &s.uround, &s.srur, &s.el0, &s.h, &s.pdnorm,
              &s.ierpj);
        s.jcur = 1;
        if (ALA_IsActive() && (ALA_IsEveryStep() || ALA_StepTrigger(s.tn)) &&
            !(ALA_GetFinalTime() < s.tn)) {
          int k = 0, iflag = 0;
          intdy(neq, &s.tn, &k, yh, tmp, &iflag);
          ALA_DoLinearAnalysis(2, system, n, s.tn, tmp, nullptr);
        }
        s.ipup = 0;
        // The fresh matrix matches the present h and el[1], so drift and age are counted from
        // here.
        s.rc = 1.0;
        s.nslp = s.nst;
        s.crate = 0.7;
        if (s.ierpj != 0) break;  // singular: a corrector failure
      }
      std::memset(acor, 0, sizeof(double) * static_cast<size_t>(n));
      bool retryWithJacobian = false;
      while (!panic) {
        del = s.miter != 0 ? CorrectChord(neq, y, yh, savf, ewt, acor, matrix, zeroDerivativeFlags)
                           : CorrectFunctional(neq, y, yh, savf, ewt, acor, zeroDerivativeFlags);
        if (del < 0) {  // a correction that is not finite
          panic = true;
          break;
        }
        // A correction at the rounding level of the state cannot shrink further, so it counts as
        // converged whatever the rate.
        if (del <= 100.0 * pnorm * s.uround) {
          converged = true;
          break;
        }
        // The first Adams iteration has no earlier correction to give a rate, so it can pass by
        // the rounding test above alone. The rate is needed for the Lipschitz estimate that limits
        // the Adams step.
        if (!(m == 0 && s.meth == 1)) {
          if (m != 0) {
            double rm = 1024.0;
            if (del <= 1024.0 * delp) rm = del / delp;
            rate = std::max(rate, rm);
            s.crate = std::max(0.2 * s.crate, rm);
          }
          // At order 1 tesco is 2 and conit 1/6. With crate = 0.7 the factor is capped at 1 and
          // del may reach 0.33; with crate = 0.2 the factor is 0.3 and del may reach 1.11, as fast
          // convergence leaves less error behind.
          double dcon = del * std::min(1.0, 1.5 * s.crate) / (s.tesco[s.nq][2] * s.conit);
          if (dcon <= 1.0) {
            s.pdest = std::max(s.pdest, rate / std::fabs(s.h * s.el[1]));
            if (s.pdest != 0.0) s.pdlast = s.pdest;
            converged = true;
            break;
          }
        }
        ++m;
        // Gives up at the iteration limit or when the correction more than doubles. A second try
        // pays off just when the matrix came from an earlier attempt or step; otherwise a smaller
        // step is needed.
        if (m == s.maxcor || (m >= 2 && del > 2.0 * delp)) {
          retryWithJacobian = s.miter != 0 && s.jcur != 1;
          break;
        }
        delp = del;
        evalfunc(system, savf, y, s.tn, discFlag);
        if (TestPanicStepReduction()) panic = true;
      }
      if (!retryWithJacobian || panic) break;
      s.ipup = s.miter;
    }

    if (converged && !panic) {
      s.jcur = 0;
      int index = 1;
      double largest = MaxWeightedComponent(neq, acor, ewt, &index);
      dsm = (m == 0 ? del : largest) / s.tesco[s.nq][2];
      if (dsm <= 1.0) {
        // Passed: the end-of-step evaluation tells the events of the step.
        IncrementStepControlCount(system, index);
        *discFlag = 2;
        SetDisconTime(s.tn);
        evalfunc(system, savf, y, s.tn, discFlag);
        // A panic in this last evaluation throws the step away as a corrector failure, although it
        // passed the error test.
        if (TestPanicStepReduction()) {
          panic = true;
          *discFlag = 1;
        } else {
          RecordStepSize(system, s.h);
        }
      }
    }

    if (panic || !converged) {
      // Corrector failure (a panic request or a non-finite correction cuts harder).
      ++s.ncf;
      ++s.statistics.correctorFailures;
      s.rmax = 2.0;
      retract();
      if (ALA_IsActive()) ALA_DropJobsAfter(s.tn);
      if (panic) {
        // Panics are counted when 1 to 4 steps were accepted since the last one, and the twentieth
        // ends the call. Repeated panics within one step leave the count alone, and 5 accepted
        // steps clear it.
        if (s.stepsSincePanic >= 1 && s.stepsSincePanic <= 4) {
          if (++s.panicCount >= 20) {
            s.panicFlag = 1;
            finish(false);
            return;
          }
        } else if (s.stepsSincePanic >= 5) {
          s.panicCount = 0;
        }
        s.stepsSincePanic = 0;
      }
      if (system->stopRequest) {
        s.kflag = -4;
        finish(false);
        return;
      }
      // No smaller step is possible, or mxncf failures have used up this call.
      if (std::fabs(s.h) <= s.hmin * 1.00001 || s.ncf == s.mxncf) {
        s.kflag = -2;
        finish(false);
        return;
      }
      rh = panic ? 0.1 : 0.25;
      s.ipup = s.miter;
      s.iredo = 1;
      Rescale(s, n, yh, std::max(rh, s.hmin / std::fabs(s.h)), *hmax);
      continue;
    }

    double rhup = 0.0;
    if (dsm > 1.0) {
      // Error test failed.
      --s.kflag;
      ++s.statistics.errorTestFailures;
      retract();
      s.rmax = 2.0;
      if (system->stopRequest) {
        s.kflag = -4;
        finish(false);
        return;
      }
      if (std::fabs(s.h) <= s.hmin * 1.00001) {
        s.kflag = -1;
        finish(false);
        return;
      }
      // The first two failures go on to the choice of step and order below; from the third on the
      // history is rebuilt, and the tenth gives up.
      if (s.kflag <= -3) {
        // The history has errors of the wrong order: restart at order 1 with a tenth of h.
        if (s.kflag == -10) {
          s.kflag = -1;
          finish(false);
          return;
        }
        rh = std::max(s.hmin / std::fabs(s.h), 0.1);
        if (*hmax > 0) rh = std::min(rh, *hmax / std::fabs(s.h));
        // h is scaled directly, without Rescale: block 0 does not depend on h, block 1 is rebuilt
        // from a fresh derivative, and order 1 uses no others.
        s.h *= rh;
        std::memcpy(y, yh0, sizeof(double) * static_cast<size_t>(n));
        evalfunc(system, savf, y, s.tn, discFlag);
        for (int i = 0; i < n; ++i) yh1[i] = s.h * savf[i];
        s.ipup = s.miter;
        s.ialth = 5;
        if (s.nq != 1) {
          s.nq = 1;
          s.l = 2;
          SetCoefficients(s);
        }
        continue;
      }
      s.iredo = 2;
    } else {
      // Accepted.
      s.kflag = 0;
      s.iredo = 0;
      ++s.nst;
      ++s.statistics.steps;
      s.hu = s.h;
      s.nqu = s.nq;
      s.mused = s.meth;
      // Up to here yh holds the prediction; adding el[j + 1] * acor to block j makes it the
      // history at the new time.
      for (int j = 0; j < s.l; ++j) {
        double* block = Block(yh, n, j);
        double e = s.el[j + 1];
        for (int i = 0; i < n; ++i) block[i] += e * acor[i];
      }
      if (s.stepsSincePanic < 1000000) ++s.stepsSincePanic;
      if (*discFlag > 2) {  // an event: the step stands, h and the order stay
        finish(true);
        return;
      }
      *discFlag = 1;

      --s.icount;
      bool switched = false;
      // The new method takes over its coefficients at the start of the next step.
      auto switchTo = [&](int method, int order, double ratio) {
        rh = ratio;
        s.icount = 20;
        s.meth = method;
        // miter 2 sends the corrector to CorrectChord with a matrix, 0 to CorrectFunctional
        // without one.
        s.miter = method == 2 ? 2 : 0;
        s.pdlast = 0.0;
        s.nq = order;
        s.l = s.nq + 1;
        switched = true;
      };
      // The count starts at 20 and is tested after the decrement, so the first comparison of the
      // methods comes with the 21st accepted step after a start or switch.
      if (s.icount < 0) {
        if (s.meth == 1) {
          // Adams: is BDF worth it?
          if (s.nq <= 5 && std::fabs(s.h) != *hmax && !IsEventTooNearForSwitch(n)) {
            double rh1 = 0.0, rh2 = 0.0;
            int nqm2 = std::min(s.nq, s.mxords);
            bool doSwitch = false;
            if (dsm > 100.0 * pnorm * s.uround && s.pdest != 0.0) {
              double exsm = 1.0 / s.l;
              rh1 = 1.0 / (1.2 * Power(dsm, exsm) + 0.0000012);
              double rh1it = 2.0 * rh1;
              double pdh = s.pdlast * std::fabs(s.h);
              if (pdh * rh1 > 0.00001) rh1it = kSm1[s.nq] / pdh;
              rh1 = std::min(rh1, rh1it);
              if (s.nq > s.mxords) {
                int lm2 = s.mxords + 1;
                double dm2 = vmnorm(neq, Block(yh, n, lm2), ewt) / s.cm2[s.mxords];
                rh2 = 1.0 / (1.2 * Power(dm2, 1.0 / lm2) + 0.0000012);
              } else {
                // The same correction measured with the BDF error constant gives the error that
                // BDF would make at this order. BDF must then promise a step ratio times larger, 5
                // as set at the start, to be worth its matrix.
                double dm2 = dsm * (s.cm1[s.nq] / s.cm2[s.nq]);
                rh2 = 1.0 / (1.2 * Power(dm2, exsm) + 0.0000012);
                nqm2 = s.nq;
              }
              doSwitch = rh2 >= s.ratio * rh1;
            } else if (s.irflag == 1 || *stepCount % 100 == 0) {
              // Estimates polluted by round-off: switch when stability limited the step.
              rh2 = 2.0;
              doSwitch = true;
            }
            if (doSwitch) {
              switchTo(2, nqm2, rh2);
              ++s.statistics.switchesToBdf;
            }
          }
        } else {
          // BDF: would Adams do as well?
          double exsm = 1.0 / s.l;
          double rh1, dm1, exm1;
          int nqm1;
          if (s.mxordn < s.nq) {
            nqm1 = s.mxordn;
            int lm1 = s.mxordn + 1;
            exm1 = 1.0 / lm1;
            dm1 = vmnorm(neq, Block(yh, n, lm1), ewt) / s.cm1[s.mxordn];
            rh1 = 1.0 / (1.2 * Power(dm1, exm1) + 0.0000012);
          } else {
            dm1 = dsm * (s.cm2[s.nq] / s.cm1[s.nq]);
            rh1 = 1.0 / (1.2 * Power(dm1, exsm) + 0.0000012);
            nqm1 = s.nq;
            exm1 = exsm;
          }
          double rh1it = 2.0 * rh1;
          // BDF has a matrix at hand, so its norm serves as the Lipschitz estimate here.
          double pdh = s.pdnorm * std::fabs(s.h);
          if (pdh * rh1 > 0.00001) rh1it = kSm1[nqm1] / pdh;
          rh1 = std::min(rh1, rh1it);
          double rh2 = 1.0 / (1.2 * Power(dsm, exsm) + 0.0000012);
          // With ratio = 5 this reads rh1 >= rh2: Adams takes over once its step is at least as
          // long.
          if (rh1 * s.ratio >= 5.0 * rh2) {
            double alpha = std::max(0.001, rh1);
            dm1 = Power(alpha, exm1) * dm1;
            // The error expected after the change must stay above rounding, or the estimates that
            // steer Adams would be noise.
            if (dm1 > 1000.0 * s.uround * pnorm) {
              switchTo(1, nqm1, rh1);
              ++s.statistics.switchesToAdams;
            }
          }
        }
      }
      if (switched) {
        Rescale(s, n, yh, std::max(rh, s.hmin / std::fabs(s.h)), *hmax);
        s.rmax = 10.0;
        finish(true);
        return;
      }
      // The usual step and order selection, every ialth steps.
      --s.ialth;
      if (s.ialth != 0) {
        // The block above the current order is free, so it keeps this correction. At the next step
        // the difference of the two corrections estimates the error one order higher.
        if (s.ialth == 1 && s.l != s.lmax)
          std::memcpy(Block(yh, n, s.lmax - 1), acor, sizeof(double) * static_cast<size_t>(n));
        finish(true);
        return;
      }
      if (s.l != s.lmax) {
        for (int i = 0; i < n; ++i) savf[i] = acor[i] - Block(yh, n, s.lmax - 1)[i];
        double dup = vmnorm(neq, savf, ewt) / s.tesco[s.nq][3];
        rhup = 1.0 / (1.4 * Power(dup, 1.0 / (s.l + 1)) + 0.0000014);
      }
    }

    // Factors for order nq - 1, nq and nq + 1; the largest wins.
    double rhsm = 1.0 / (1.2 * Power(dsm, 1.0 / s.l) + 0.0000012);
    // rhup is still 0 after a failed error test or at the highest order, so no raise can be chosen
    // then. The safety factors 1.2, 1.3 and 1.4 favour the present order over lowering, and
    // lowering over raising.
    double rhdn = 0.0;
    if (s.nq != 1) {
      double ddn = vmnorm(neq, Block(yh, n, s.l - 1), ewt) / s.tesco[s.nq][1];
      rhdn = 1.0 / (1.3 * Power(ddn, 1.0 / s.nq) + 0.0000013);
    }
    double pdh = 0.0;
    if (s.meth == 1) {
      pdh = std::max(std::fabs(s.h) * s.pdlast, 0.000001);
      // Each candidate is held to the stability limit of its own order. pdest starts again from 0
      // for the steps that follow, while pdlast keeps the last estimate.
      if (s.l < s.lmax) rhup = std::min(rhup, kSm1[s.l] / pdh);
      rhsm = std::min(rhsm, kSm1[s.nq] / pdh);
      if (s.nq > 1) rhdn = std::min(rhdn, kSm1[s.nq - 1] / pdh);
      s.pdest = 0.0;
    }
    int newq;
    bool keep = false;  // the step stays (ratio below 1.1)
    if (rhsm >= rhup && rhsm >= rhdn) {
      newq = s.nq;
      rh = rhsm;
    } else if (rhsm < rhup && rhup > rhdn) {
      newq = s.l;
      rh = rhup;
      if (rh < 1.1) {
        keep = true;
      } else {
        // A higher order needs one more history block, and this multiple of the correction
        // supplies it. It must be in place before Rescale, which scales it with the others.
        double r = s.el[s.l] / s.l;
        double* block = Block(yh, n, newq);
        for (int i = 0; i < n; ++i) block[i] = acor[i] * r;
      }
    } else {
      newq = s.nq - 1;
      rh = rhdn;
      // Lowering the order after a failed test must not lengthen the step as well.
      if (s.kflag < 0 && rh > 1.0) rh = 1.0;
    }
    if (!keep && newq != s.l) {
      // A gain below 10 percent is not worth a rescaling, but a step bound by stability is changed
      // all the same. From the second failure on the step is cut to a fifth at most.
      bool stabilityBound = s.meth == 1 && rh * pdh * 1.00001 >= kSm1[newq];
      if (!stabilityBound && s.kflag == 0 && rh < 1.1) keep = true;
      if (!keep && s.kflag <= -2) rh = std::min(rh, 0.2);
    }
    if (keep) {
      // The same choice would come out again at once, so it is put off for three steps.
      s.ialth = 3;
      finish(true);
      return;
    }
    if (newq != s.nq) {
      s.nq = newq;
      s.l = s.nq + 1;
      SetCoefficients(s);
    }
    Rescale(s, n, yh, std::max(rh, s.hmin / std::fabs(s.h)), *hmax);
    // iredo 0 marks an accepted step, whose new h and order are for the next call; growth is then
    // limited to a factor of 10.
    if (s.iredo == 0) {
      s.rmax = 10.0;
      finish(true);
      return;
    }
    // After an error-test failure: try again with the new step and order.
  }
}
